// Normalised row kernels. Single precision throughout except kType_Unorm32; decoders divide (never
// multiply by a reciprocal) and do not clamp, so -128 decodes below -1.
#include "image/PixelRowsNormalized.h"

#include <cmath>

#include "image/PackedFields.h"
#include "image/ComponentConv.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"
#include "image/SrgbTransfer.h"

// Each line ties one conversion to a name and uses it for all classes of that type. The sRGB type
// cannot be built this way, because its conversion changes with the class; its kernels are written
// out below.
DEFINE_PIXEL_ROW_KERNELS(Snorm8, ConvSnorm8)
DEFINE_PIXEL_ROW_KERNELS(Snorm16, ConvSnorm16)
DEFINE_PIXEL_ROW_KERNELS(Unorm8, ConvUnorm8)
DEFINE_PIXEL_ROW_KERNELS(Unorm16, ConvUnorm16)
DEFINE_PIXEL_ROW_KERNELS(Unorm24, ConvUnorm24)
DEFINE_PIXEL_ROW_KERNELS(Unorm32, ConvUnorm32)

void EncodeRowsUnorm8Srgbx1(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    // The template arguments are the conversion, the components per pixel and whether blue is
    // stored first. kAllSrgb puts each component through the curve.
    EncodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 1, false>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8Srgbx2(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    EncodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 2, false>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8SrgbLA(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    // The argument 1 limits the curve to component 0. A luminance of 0.5 is stored as about 188,
    // while an alpha of 0.5 stays linear and is stored as 128.
    EncodeRowsOf<ConvUnorm8Srgb<1>, 2, false>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8SrgbRGB(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    EncodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 3, false>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8SrgbBGR(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    EncodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 3, true>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8SrgbRGBA(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    // The limit 3 covers components 0 to 2, so alpha, component 3, is stored linearly.
    EncodeRowsOf<ConvUnorm8Srgb<3>, 4, false>(d, s, p, pw, w, h);
}
void EncodeRowsUnorm8SrgbBGRA(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    // The exchange touches components 0 and 2 only. Both lie below the limit 3, so the same
    // conversion serves either colour order and alpha stays linear.
    EncodeRowsOf<ConvUnorm8Srgb<3>, 4, true>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8Srgbx1(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 1, false>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8Srgbx2(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 2, false>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8SrgbLA(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    // The limit has to equal the encoder's, or alpha would pass through the curve in one direction
    // only.
    DecodeRowsOf<ConvUnorm8Srgb<1>, 2, false>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8SrgbRGB(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 3, false>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8SrgbBGR(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<kAllSrgb>, 3, true>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8SrgbRGBA(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<3>, 4, false>(d, s, p, pw, w, h);
}
void DecodeRowsUnorm8SrgbBGRA(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) {
    DecodeRowsOf<ConvUnorm8Srgb<3>, 4, true>(d, s, p, pw, w, h);
}

// kType_Unorm8Srgb is absent here because its tables mix linear and sRGB kernels; its two
// dispatchers follow by hand.
DEFINE_PIXEL_DISPATCHERS(Snorm8)
DEFINE_PIXEL_DISPATCHERS(Snorm16)
DEFINE_PIXEL_DISPATCHERS(Unorm8)
DEFINE_PIXEL_DISPATCHERS(Unorm16)
DEFINE_PIXEL_DISPATCHERS(Unorm24)
DEFINE_PIXEL_DISPATCHERS(Unorm32)

// Alpha alone is never sRGB-coded; luminance-alpha codes only the luminance.
void EncodePixelsUnorm8Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width,
                            uint32_t height, uint32_t layout) {
    // The position in the table selects the kernel, so the entries must stay in the order of the
    // layout constants. Entry 0 is the linear alpha kernel and entry 2 the LA kernel, unlike the
    // plain x2 kernels at 5 and 11.
    static const PixelRowEncoder byLayout[12] = {
        EncodeRowsUnorm8x1,       EncodeRowsUnorm8Srgbx1,  EncodeRowsUnorm8SrgbLA,   EncodeRowsUnorm8Srgbx1,
        EncodeRowsUnorm8Srgbx1,   EncodeRowsUnorm8Srgbx2,  EncodeRowsUnorm8SrgbRGB,  EncodeRowsUnorm8SrgbBGR,
        EncodeRowsUnorm8SrgbRGBA, EncodeRowsUnorm8SrgbBGRA, EncodeRowsUnorm8Srgbx1,  EncodeRowsUnorm8Srgbx2};
    EncodeByLayout(byLayout, destination, rows, pitch, width, height, layout);
}

void DecodePixelsUnorm8Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout) {
    // This table has to match the encoder's entry by entry; a difference would make a layout
    // decode with another curve or channel order than it was stored with.
    static const PixelRowDecoder byLayout[12] = {
        DecodeRowsUnorm8x1,       DecodeRowsUnorm8Srgbx1,  DecodeRowsUnorm8SrgbLA,   DecodeRowsUnorm8Srgbx1,
        DecodeRowsUnorm8Srgbx1,   DecodeRowsUnorm8Srgbx2,  DecodeRowsUnorm8SrgbRGB,  DecodeRowsUnorm8SrgbBGR,
        DecodeRowsUnorm8SrgbRGBA, DecodeRowsUnorm8SrgbBGRA, DecodeRowsUnorm8Srgbx1,  DecodeRowsUnorm8Srgbx2};
    DecodeByLayout(byLayout, rows, source, pitch, width, height, layout);
}
