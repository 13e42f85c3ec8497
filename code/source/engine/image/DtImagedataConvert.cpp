// DtImagedata::Convert and Reinterpret: re-encoding every level and face through float rows, and
// relabelling bytes without touching them.
#include <cstring>
#include <vector>

#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/PixelRows.h"

namespace {

bool IsClassLayout(uint32_t layout) { return layout >= kLayout_A && layout <= kLayout_DepthStencil; }

bool IsDxtAlphaType(uint32_t type) { return type >= kType_Dxt3 && type <= kType_Dxt5Srgb; }

bool IsBlueFirst(uint32_t layout) { return layout == kLayout_BGR || layout == kLayout_BGRA; }

// True when rows of the pair can be both decoded and encoded.
bool HasCodec(uint32_t layout, uint32_t type) {
    if ((type >= kType_Int8 && type <= kType_Unorm32) || IsPackedType(type))
        return type != 0x6020 && IsClassLayout(layout);
    if (type == kType_Dxt1 || type == kType_Dxt1Srgb)
        return layout == kLayout_RGB || layout == kLayout_RGBA;
    if (IsDxtAlphaType(type))
        return IsClassLayout(layout);
    if (type == kType_Rgtc || type == kType_RgtcSigned)
        return layout == kLayout_L || layout == kLayout_R || layout == kLayout_LA || layout == kLayout_RG;
    return false;
}

// Floats a pixel of the pair occupies in the codecs' rows.
uint32_t RowFloats(uint32_t layout, uint32_t type) {
    if (IsPackedType(type))
        return PackedComponentCount(type);
    if (IsDxtAlphaType(type))
        return 4;
    return LayoutChannelCount(layout);
}

// The channels of a layout in the order the float rows hold them (blue-first layouts as R, G, B).
void RowChannels(uint32_t layout, uint32_t channels[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t c = LayoutChannelAt(k, layout);
        channels[k] = c > 0 ? (uint32_t)c : kChannel_None;
    }
    if (IsBlueFirst(layout)) {
        channels[0] = kChannel_R;
        channels[2] = kChannel_B;
    }
}

// Value of channel `want` from a pixel of the given channels: the channel itself, luminance or
// intensity for a missing colour, red for a missing luminance, 1 for a missing alpha, else 0.
float ChannelValue(const float* values, const uint32_t* channels, uint32_t count, uint32_t want) {
    auto find = [&](uint32_t c) -> int {
        for (uint32_t k = 0; k < count; ++k)
            if (channels[k] == c)
                return (int)k;
        return -1;
    };
    int k = find(want);
    if (k >= 0)
        return values[k];
    if (want == kChannel_R || want == kChannel_G || want == kChannel_B) {
        if ((k = find(kChannel_L)) >= 0 || (k = find(kChannel_I)) >= 0)
            return values[k];
    }
    if ((want == kChannel_L || want == kChannel_I) && (k = find(kChannel_R)) >= 0)
        return values[k];
    return want == kChannel_A ? 1.0f : 0.0f;
}

// Moves one pixel from the decoder's floats of the old pair to the encoder's floats of the new.
struct PixelReshape {
    uint32_t oldLayout, oldType, newLayout, newType;
    uint32_t oldFloats, newFloats, oldChannels, newChannels;
    uint32_t oldNames[4], newNames[4];

    PixelReshape(uint32_t ol, uint32_t ot, uint32_t nl, uint32_t nt)
        : oldLayout(ol), oldType(ot), newLayout(nl), newType(nt) {
        oldFloats = RowFloats(ol, ot);
        newFloats = RowFloats(nl, nt);
        oldChannels = LayoutChannelCount(ol);
        newChannels = LayoutChannelCount(nl);
        RowChannels(ol, oldNames);
        RowChannels(nl, newNames);
    }

    void Apply(const float* in, float* out) const {
        // The old pixel as its layout's channels in row order: packed fields of blue-first layouts
        // are exchanged into R, G, B; spare fields dropped, missing ones (an alpha) taken as 1.
        float old[4];
        for (uint32_t k = 0; k < oldChannels; ++k)
            old[k] = k < oldFloats ? in[k] : 1.0f;
        if (IsPackedType(oldType) && IsBlueFirst(oldLayout) && oldFloats >= 3) {
            old[0] = in[2];
            old[2] = in[0];
        }
        // The new layout's channels: cut to the first values (RGB to L keeps red), or widened by
        // channel meaning (L copied into R, G, B; an added alpha 1).
        float now[4];
        if (newChannels <= oldChannels) {
            for (uint32_t k = 0; k < newChannels; ++k)
                now[k] = old[k];
        } else {
            for (uint32_t k = 0; k < newChannels; ++k)
                now[k] = ChannelValue(old, oldNames, oldChannels, newNames[k]);
        }
        if (IsPackedType(newType)) {
            for (uint32_t k = 0; k < newFloats; ++k)
                out[k] = k < newChannels ? now[k] : 1.0f;
            if (IsBlueFirst(newLayout) && newFloats >= 3) {
                out[0] = now[2];
                out[2] = now[0];
            }
        } else if (IsDxtAlphaType(newType)) {
            static const uint32_t kRgba[4] = {kChannel_R, kChannel_G, kChannel_B, kChannel_A};
            for (uint32_t k = 0; k < 4; ++k)
                out[k] = ChannelValue(now, newNames, newChannels, kRgba[k]);
        } else {
            for (uint32_t k = 0; k < newFloats; ++k)
                out[k] = now[k];
        }
    }
};

uint32_t AtLeastOne(uint32_t x) { return x ? x : 1; }

// Slices a level-0 face stands for: the depth of a 3-D image, 1 for every other dimension.
uint32_t SliceCount(uint32_t dimension, uint32_t depth) { return dimension == kDimension_3D ? AtLeastOne(depth) : 1; }

}  // namespace

bool DtImagedata::ConvertFits() const {
    return HasNoPixel() || (uint64_t)AtLeastOne(width) * AtLeastOne(height) <= kImageConvertMaxPixels;
}

bool DtImagedata::HasNoPixel() const { return width == 0 || (height == 0 && dimension != kDimension_1D); }

bool DtImagedata::Convert(uint32_t newLayout, uint32_t newComponentType) {
    if (newLayout == layout && newComponentType == componentType)
        return true;

    if (state != kImageState_Data) {
        if (IsCompressedType(componentType) || IsCompressedType(newComponentType))
            return false;  // the header alone says nothing reliable about block storage
        const int32_t oldSize = PixelByteSize(layout, componentType);
        const int32_t newSize = PixelByteSize(newLayout, newComponentType);
        if (oldSize != newSize) {
            uint64_t pitch = (uint64_t)width * (uint32_t)newSize;
            uint64_t bytes = pitch * AtLeastOne(height);
            bool overflow = __builtin_mul_overflow(bytes, (uint64_t)SliceCount(dimension, depth), &bytes);
            layout = newLayout;
            componentType = newComponentType;
            if (overflow || bytes > 0xFFFFFFFFull) {
                levelCount = faceCount = 0;
            } else {
                levelRowPitch[0] = (uint32_t)pitch;
                levelSize[0] = (uint32_t)bytes;
                BuildLevelTables(levelCount, 1);
            }
        }
        layout = newLayout;
        componentType = newComponentType;
        return true;
    }

    if (!HasCodec(layout, componentType) || !HasCodec(newLayout, newComponentType) || levelCount == 0)
        return false;
    if (HasNoPixel()) {
        // No pixel to decode: sizing the work by sides of at least 1 would let the other side
        // alone, a header value, decide the allocation.
        data.Reallocate(0);
        std::memset(levelSize, 0, sizeof levelSize);
        std::memset(levelOffset, 0, sizeof levelOffset);
        std::memset(levelRowPitch, 0, sizeof levelRowPitch);
        std::memset(levelFaceSize, 0, sizeof levelFaceSize);
        layout = newLayout;
        componentType = newComponentType;
        return true;
    }
    if (!ConvertFits())
        return false;
    // Target tables for this image's own dimension and faces; only a 3-D image's depth is slices.
    DtImagedata target;
    target.dimension = dimension;
    target.width = width;
    target.height = height;
    target.depth = dimension == kDimension_3D ? depth : 0;
    target.layout = newLayout;
    target.componentType = newComponentType;
    if (!target.BuildLevelTables(levelCount, faceCount))
        return false;
    const uint32_t n = levelCount;
    const uint32_t newTotal = target.levelOffset[n - 1] + target.levelSize[n - 1];

    const PixelReshape reshape(layout, componentType, newLayout, newComponentType);
    const size_t pixels = (size_t)AtLeastOne(width) * AtLeastOne(height);
    std::vector<float> decoded(pixels * (reshape.oldFloats ? reshape.oldFloats : 1));
    std::vector<float> encoded(pixels * (reshape.newFloats ? reshape.newFloats : 1));
    Array<uint8_t> fresh;
    fresh.SetCount(newTotal, false);
    if (newTotal)
        std::memset(fresh.Data(), 0, newTotal);

    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = LevelWidth(i), h = LevelHeight(i);
        for (uint32_t j = 0; j < LevelFaceCount(i); ++j) {
            DecodePixels(decoded.data(), LevelData(i, j), levelRowPitch[i], w, h, layout, componentType);
            for (size_t k = 0; k < (size_t)w * h; ++k)
                reshape.Apply(&decoded[k * reshape.oldFloats], &encoded[k * reshape.newFloats]);
            uint8_t* destination = fresh.Data() + target.levelOffset[i] + (size_t)j * target.levelFaceSize[i];
            EncodePixels(destination, encoded.data(), target.levelRowPitch[i], w, h, newLayout, newComponentType);
        }
    }
    data = static_cast<Array<uint8_t>&&>(fresh);
    layout = newLayout;
    componentType = newComponentType;
    std::memcpy(levelSize, target.levelSize, sizeof levelSize);
    std::memcpy(levelOffset, target.levelOffset, sizeof levelOffset);
    std::memcpy(levelRowPitch, target.levelRowPitch, sizeof levelRowPitch);
    std::memcpy(levelFaceSize, target.levelFaceSize, sizeof levelFaceSize);
    return true;
}

bool DtImagedata::Reinterpret(uint32_t newLayout, uint32_t newComponentType) {
    const int32_t oldSize = PixelByteSize(layout, componentType);
    const int32_t newSize = PixelByteSize(newLayout, newComponentType);
    if ((oldSize == -1) != (newSize == -1))
        return false;
    if (oldSize != newSize) {
        if (newSize == 0)
            return false;
        for (uint32_t i = 0; i < levelCount && i < kImageMaxLevels; ++i) {
            uint64_t rowBytes = (uint64_t)AtLeastOne(i < 32 ? width >> i : 0) * (uint32_t)oldSize;
            if (rowBytes % (uint32_t)newSize != 0)
                return false;
        }
        width = (uint32_t)((uint64_t)(uint32_t)oldSize * width / (uint32_t)newSize);
    }
    layout = newLayout;
    componentType = newComponentType;
    return true;
}
