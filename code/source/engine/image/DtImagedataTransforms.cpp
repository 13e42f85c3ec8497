// DtImagedata transforms in place: dropping leading levels, mirroring, flipping and premultiplying
// alpha, with their row kernels.
#include <cstring>
#include <vector>

#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "image/PixelRowKernel.h"
#include "image/SrgbTransfer.h"

namespace {

// Edits an image's pixel buffer in place, finding levels, faces and rows through the level tables.
// Row kernels are templates over pixel size or component type; mirroring and premultiplying pick
// one kernel per call and run it over the rows of each face, while flipping swaps whole rows
// through a scratch row. Those three leave extents and tables alone, whereas dropping levels
// rewrites both and shortens the buffer. All of them rely on tables that match the buffer.
uint32_t AtLeastOne(uint32_t x) { return x ? x : 1; }

// Exchanges pixels l and w - 1 - l of a row of w pixels of `unit` bytes.
template <uint32_t unit>
void ReverseRow(uint8_t* row, uint32_t w) {
    // Stopping at w / 2 keeps a pair from being swapped back: with w = 5 pixels 0 and 4, then 1
    // and 3 trade places and pixel 2 stays. Widths 0 and 1 do nothing.
    for (uint32_t l = 0; l < w / 2; ++l) {
        uint8_t t[unit];
        uint8_t* a = row + (size_t)l * unit;
        uint8_t* b = row + (size_t)(w - 1 - l) * unit;
        std::memcpy(t, a, unit);
        std::memcpy(a, b, unit);
        std::memcpy(b, t, unit);
    }
}

// T(N, lo, hi): clamped, then truncated toward zero.
int32_t Truncated(float n, float low, float high) {
    if (n < low)
        n = low;
    if (n > high)
        n = high;
    // The clamp has to come first, since converting a float outside the integer's range is
    // undefined. For non-negative values the callers' added 0.5 turns this truncation into
    // rounding to nearest.
    return (int32_t)n;
}

struct PremultiplyUnorm8 {
    static const uint32_t kBytes = 1;
    static void Apply(uint8_t* v, const uint8_t* a) {
        // Colour 200 with alpha 128 gives 100.39, plus 0.5 is 100.89, stored as 100.
        float n = ((float)v[0] / 255.0f) * ((float)a[0] / 255.0f) * 255.0f + 0.5f;
        v[0] = (uint8_t)Truncated(n, 0.0f, 255.0f);
    }
};

struct PremultiplyUnorm8Srgb {
    static const uint32_t kBytes = 1;
    static void Apply(uint8_t* v, const uint8_t* a) {
        // The stored colour is already sRGB-encoded while alpha is linear, so alpha is put through
        // the curve instead of decoding the colour. Alpha 128 becomes about 0.74, and colour 200
        // ends near 147 rather than the 100 of the plain kernel.
        float n = ((float)v[0] / 255.0f) * LinearToSrgb((float)a[0] / 255.0f) * 255.0f + 0.5f;
        v[0] = (uint8_t)Truncated(n, 0.0f, 255.0f);
    }
};

struct PremultiplySnorm8 {
    static const uint32_t kBytes = 1;
    static void Apply(uint8_t* v, const uint8_t* a) {
        float n = ((float)(int8_t)v[0] / 127.0f) * ((float)(int8_t)a[0] / 127.0f) * 127.0f + 0.5f;
        // The cast to uint8_t wraps modulo 256 and so keeps the two's complement byte: -127 is
        // stored as 0x81. The lower bound is -127, so -128 is not produced.
        v[0] = (uint8_t)Truncated(n, -127.0f, 127.0f);
    }
};

struct PremultiplyUnorm16 {
    static const uint32_t kBytes = 2;
    static void Apply(uint8_t* v, const uint8_t* a) {
        float n = ((float)LoadLE16(v) / 65535.0f) * ((float)LoadLE16(a) / 65535.0f) * 65535.0f + 0.5f;
        StoreLE16(v, (uint32_t)Truncated(n, 0.0f, 65535.0f));
    }
};

struct PremultiplySnorm16 {
    static const uint32_t kBytes = 2;
    static void Apply(uint8_t* v, const uint8_t* a) {
        float n = ((float)(int16_t)LoadLE16(v) / 32767.0f) * ((float)(int16_t)LoadLE16(a) / 32767.0f) * 32767.0f +
                  0.5f;
        // A negative result converts modulo 2^32, and its low 16 bits are the signed value to
        // store: -2 becomes 0xFFFFFFFE, hence 0xFFFE.
        StoreLE16(v, (uint32_t)Truncated(n, -32767.0f, 32767.0f));
    }
};

struct PremultiplyHalf {
    static const uint32_t kBytes = 2;
    static void Apply(uint8_t* v, const uint8_t* a) {
        // Neither this kernel nor the float one clamps, so colours above 1 or below 0 are scaled
        // like the rest.
        StoreLE16(v, FloatToHalf(HalfToFloat((uint16_t)LoadLE16(v)) * HalfToFloat((uint16_t)LoadLE16(a))));
    }
};

struct PremultiplyFloat {
    static const uint32_t kBytes = 4;
    static void Apply(uint8_t* v, const uint8_t* a) {
        StoreLE32(v, FloatBits(FloatFromBits(LoadLE32(v)) * FloatFromBits(LoadLE32(a))));
    }
};

// Components 0 .. colours-1 of every pixel of `colours + 1` components times the last one.
template <class P, uint32_t colours>
void PremultiplyRows(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch) {
    const uint32_t pixelBytes = (colours + 1) * P::kBytes;
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t* p = row + (size_t)r * pitch;
        for (uint32_t x = 0; x < w; ++x, p += pixelBytes) {
            // The loop ends before alpha, which therefore stays unchanged while each colour is
            // multiplied by it. For four 16-bit components a pixel is 8 bytes, with colours at 0,
            // 2 and 4 and alpha at 6.
            for (uint32_t c = 0; c < colours; ++c)
                P::Apply(p + c * P::kBytes, p + colours * P::kBytes);
        }
    }
}

typedef void (*PremultiplyKernel)(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);

}  // namespace

// The template argument is the whole pixel in bytes (3 x 1, 3 x 2, 3 x 4), so components keep
// their order inside a pixel.
void ReverseRow3x8(uint8_t* row, uint32_t w) { ReverseRow<3>(row, w); }
void ReverseRow3x16(uint8_t* row, uint32_t w) { ReverseRow<6>(row, w); }
void ReverseRow3x32(uint8_t* row, uint32_t w) { ReverseRow<12>(row, w); }

void PremultiplyRowsHalfRgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyHalf, 3>(r, w, h, p); }
void PremultiplyRowsHalfLA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyHalf, 1>(r, w, h, p); }
void PremultiplyRowsFloatRgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyFloat, 3>(r, w, h, p); }
void PremultiplyRowsFloatLA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyFloat, 1>(r, w, h, p); }
void PremultiplyRowsSnorm8Rgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplySnorm8, 3>(r, w, h, p); }
void PremultiplyRowsSnorm8LA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplySnorm8, 1>(r, w, h, p); }
void PremultiplyRowsSnorm16Rgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplySnorm16, 3>(r, w, h, p); }
void PremultiplyRowsSnorm16LA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplySnorm16, 1>(r, w, h, p); }
void PremultiplyRowsUnorm8Rgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm8, 3>(r, w, h, p); }
void PremultiplyRowsUnorm8LA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm8, 1>(r, w, h, p); }
void PremultiplyRowsUnorm8SrgbRgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm8Srgb, 3>(r, w, h, p); }
void PremultiplyRowsUnorm8SrgbLA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm8Srgb, 1>(r, w, h, p); }
void PremultiplyRowsUnorm16Rgba(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm16, 3>(r, w, h, p); }
void PremultiplyRowsUnorm16LA(uint8_t* r, uint32_t w, uint32_t h, uint32_t p) { PremultiplyRows<PremultiplyUnorm16, 1>(r, w, h, p); }

void DtImagedata::DropLevels(uint32_t n) {
    if (n == 0 || data.IsEmpty())
        return;
    // Layout, component type, dimension and gamma keep their values here, unlike after Clear.
    if (n >= levelCount) {
        width = height = depth = 0;
        levelCount = 0;
        data.Reallocate(0);
        state = kImageState_Empty;
        return;
    }
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. Extents round down but
    // not below 1: width 5 becomes 2 for n = 1 and 1 for n = 3.
    width = AtLeastOne(n < 32 ? width >> n : 0);
    if (dimension >= kDimension_2D)
        height = AtLeastOne(n < 32 ? height >> n : 0);
    if (dimension >= kDimension_3D)
        depth = AtLeastOne(n < 32 ? depth >> n : 0);
    const uint32_t base = levelOffset[n];
    const uint32_t m = levelCount - n;
    // Ascending order matters: data moves towards the front, and entry n + i is read before a
    // later pass overwrites it. Source and destination may overlap, so memmove is required. With
    // offsets 0, 64, 80 and sizes 64, 16, 4, dropping one level gives offsets 0 and 16 and 20
    // bytes in total.
    for (uint32_t i = 0; i < m; ++i) {
        std::memmove(data.Data() + levelOffset[n + i] - base, data.Data() + levelOffset[n + i], levelSize[n + i]);
        levelOffset[i] = levelOffset[n + i] - base;
        levelSize[i] = levelSize[n + i];
        levelRowPitch[i] = levelRowPitch[n + i];
        levelFaceSize[i] = levelFaceSize[n + i];
    }
    levelCount = m;
    // The early return for n >= levelCount guarantees m is at least 1, so m - 1 is a valid index.
    data.SetCount(levelOffset[m - 1] + levelSize[m - 1], false);
}

void DtImagedata::MirrorHorizontally() {
    // A size of -1 marks block types, whose pixels have no bytes of their own to exchange.
    const int32_t s = PixelByteSize(layout, componentType);
    if (!IsLoaded() || s == -1)
        return;
    void (*reverse)(uint8_t*, uint32_t);
    switch (s) {
    case 1: reverse = ReverseRow<1>; break;
    case 2: reverse = ReverseRow<2>; break;
    case 3: reverse = ReverseRow3x8; break;
    case 4: reverse = ReverseRow<4>; break;
    case 6: reverse = ReverseRow3x16; break;
    case 8: reverse = ReverseRow<8>; break;
    case 12: reverse = ReverseRow3x32; break;
    case 16: reverse = ReverseRow<16>; break;
    default: return;
    }
    for (uint32_t i = 0; i < levelCount; ++i) {
        for (uint32_t j = 0; j < LevelFaceCount(i); ++j) {
            uint8_t* face = LevelData(i, j);
            // Only LevelWidth pixels are reversed, so padding up to the row pitch stays at the end
            // of the row.
            for (uint32_t r = 0; r < LevelHeight(i); ++r)
                reverse(face + (size_t)r * levelRowPitch[i], LevelWidth(i));
        }
    }
}

void DtImagedata::FlipVertically() {
    if (!IsLoaded() || IsCompressedType(componentType) || data.IsEmpty() || levelCount == 0 ||
        levelRowPitch[0] == 0)
        return;
    std::vector<uint8_t> scratch(levelRowPitch[0]);  // a level-0 row can outgrow a thread's stack
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint32_t pitch = levelRowPitch[i];
        // ReadHeader takes the tables as stored, so a later level may have a longer row than level
        // 0.
        if (pitch > scratch.size())
            scratch.resize(pitch);
        const uint32_t h = LevelHeight(i);
        for (uint32_t j = 0; j < LevelFaceCount(i); ++j) {
            uint8_t* face = LevelData(i, j);
            // Rows are exchanged over their full pitch, padding included; the middle row of an odd
            // height stays in place.
            for (uint32_t r = 0; r < h / 2; ++r) {
                uint8_t* top = face + (size_t)r * pitch;
                uint8_t* bottom = face + (size_t)(h - 1 - r) * pitch;
                std::memcpy(scratch.data(), top, pitch);
                std::memcpy(top, bottom, pitch);
                std::memcpy(bottom, scratch.data(), pitch);
            }
        }
    }
}

void DtImagedata::PremultiplyAlpha() {
    if (!IsLoaded() || !LayoutHasAlpha(layout) || IsCompressedType(componentType))
        return;
    // Both orders share a kernel because alpha is the last component in each and the colours are
    // treated alike.
    const bool rgba = layout == kLayout_RGBA || layout == kLayout_BGRA;
    if (!rgba && layout != kLayout_LA)
        return;
    PremultiplyKernel kernel;
    switch (componentType) {
    case kType_Half: kernel = rgba ? PremultiplyRowsHalfRgba : PremultiplyRowsHalfLA; break;
    case kType_Float: kernel = rgba ? PremultiplyRowsFloatRgba : PremultiplyRowsFloatLA; break;
    case kType_Snorm8: kernel = rgba ? PremultiplyRowsSnorm8Rgba : PremultiplyRowsSnorm8LA; break;
    case kType_Snorm16: kernel = rgba ? PremultiplyRowsSnorm16Rgba : PremultiplyRowsSnorm16LA; break;
    case kType_Unorm8: kernel = rgba ? PremultiplyRowsUnorm8Rgba : PremultiplyRowsUnorm8LA; break;
    case kType_Unorm8Srgb: kernel = rgba ? PremultiplyRowsUnorm8SrgbRgba : PremultiplyRowsUnorm8SrgbLA; break;
    case kType_Unorm16: kernel = rgba ? PremultiplyRowsUnorm16Rgba : PremultiplyRowsUnorm16LA; break;
    default: return;
    }
    // Nothing records that the colours have been multiplied, so a second call darkens them again:
    // 200 with alpha 128 becomes 100, then 50.
    for (uint32_t i = 0; i < levelCount; ++i) {
        for (uint32_t j = 0; j < LevelFaceCount(i); ++j)
            kernel(LevelData(i, j), LevelWidth(i), LevelHeight(i), levelRowPitch[i]);
    }
}
