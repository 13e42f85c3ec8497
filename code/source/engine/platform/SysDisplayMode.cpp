// SysDisplayMode: the pixel formats of bit depths and the display request of a full-screen mode.
#include <cmath>

#include "platform/SysDisplay.h"

void SysDisplayModeFormat(uint32_t bitsPerPixel, GrPixelLayout* layout, GrComponentType* type) {
    GrPixelLayout l = kLayout_RGB;
    GrComponentType t = kType_None;
    switch (bitsPerPixel) {
    case 0: l = GrPixelLayout(0), t = GrComponentType(0); break;  // not reported
    case 8: l = kLayout_P, t = kType_Uint8; break;
    case 15: t = kType_Packed5551Srgb; break;
    case 16: t = kType_Packed565Srgb; break;
    case 24: case 32: t = kType_Unorm8Srgb; break;
    case 30: t = kType_Packed1010102Unorm; break;
    default: l = kLayout_None, t = kType_None; break;
    }
    if (layout)
        *layout = l;
    if (type)
        *type = t;
}

SysFullscreenRequest SysFullscreenRequestFor(const SysDisplayMode& mode) {
    SysFullscreenRequest request = {mode.width, mode.height, 0, int32_t((mode.flags >> 1) & 3),
                                    kDisplayField_BitsPerPixel | kDisplayField_Width | kDisplayField_Height};
    // Only a plausible rate is asked for; anything else (NaN, infinities, 0) leaves it free.
    if (std::isfinite(mode.refresh) && mode.refresh >= 1.0f && mode.refresh <= 1000.0f) {
        request.refresh = int32_t(mode.refresh);
        request.fields |= kDisplayField_Frequency;
    }
    if (request.fixedOutput != 0)
        request.fields |= kDisplayField_FixedOutput;
    return request;
}
