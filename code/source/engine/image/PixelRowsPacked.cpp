// Packed row kernels: each type's fields converted one by one, reduced to their width before they
// are shifted into place so that no value reaches a neighbouring field.
#include "image/PixelRowsPacked.h"

#include <cmath>
#include <cstring>

#include "image/PackedFields.h"
#include "image/PixelRowKernel.h"
#include "image/SrgbTransfer.h"

namespace {

// Truncated toward zero through 64 bits, low `bits` bits kept.
uint64_t IntegerField64(float x, uint32_t bits) { return (uint64_t)TruncateToInt64(x) & ((1ull << bits) - 1); }
// Wraps instead of saturating: with 10 bits, -1 gives 1023 and 1025 gives 1. NaN and values
// outside int32 truncate to -2^31, whose low bits are zero, so they store 0. The 64-bit version
// differs above that range: 2^31 + 256 gives 256 there and 0 here.
uint32_t IntegerField32(float x, uint32_t bits) { return (uint32_t)TruncateToInt32(x) & ((1u << bits) - 1); }

// x x s + 0.5 clamped to [low, s] (NaN gives s), rounded down, low `bits` bits kept.
uint32_t SnormFieldFloor(float x, float s, float low, uint32_t bits) {
    // Adding 0.5 before the floor rounds to nearest with ties upward. For s = 511, x = -1 gives
    // -510.5, floored to -511 and masked to 513. The cast goes through int32_t because converting
    // a negative float straight to an unsigned type is undefined.
    return (uint32_t)(int32_t)std::floor(ClampNanHigh(x * s + 0.5f, low, s)) & ((1u << bits) - 1);
}

// Applied before quantising, so the stored steps are spaced along the sRGB curve. Alpha fields
// bypass it.
template <bool srgb>
float Colour(float x) {
    return srgb ? LinearToSrgb(x) : x;
}

// Inverse of Colour, applied after the field has been divided down to 0..1.
template <bool srgb>
float Linear(float v) {
    return srgb ? SrgbToLinear(v) : v;
}

struct Packed332 {
    static const uint32_t kBytes = 1, kFields = 3;
    static uint64_t Pack(const float* x) {
        return UnormField(x[0], 7.0f) | UnormField(x[1], 7.0f) << 3 | UnormField(x[2], 3.0f) << 6;
    }
    static void Unpack(uint64_t w, float* x) {
        // Each divisor is the field's largest code, so full codes return exactly 1: 0xC7 unpacks
        // to 1, 0, 1.
        x[0] = (float)(w & 7) / 7.0f;
        x[1] = (float)((w >> 3) & 7) / 7.0f;
        x[2] = (float)((w >> 6) & 3) / 3.0f;
    }
};

struct Packed4444 {
    static const uint32_t kBytes = 2, kFields = 4;
    static uint64_t Pack(const float* x) {
        return UnormField(x[0], 15.0f) | UnormField(x[1], 15.0f) << 4 | UnormField(x[2], 15.0f) << 8 |
               UnormField(x[3], 15.0f) << 12;
    }
    static void Unpack(uint64_t w, float* x) {
        // Field k sits at bit 4k: 0xF084 unpacks to 4/15, 8/15, 0 and 1.
        for (uint32_t k = 0; k < 4; ++k)
            x[k] = (float)((w >> (4 * k)) & 15) / 15.0f;
    }
};

// The alpha bit is the lowest bit of the alpha truncated toward zero, not a rounded value.
template <bool srgb>
struct Packed5551 {
    static const uint32_t kBytes = 2, kFields = 4;
    static uint64_t Pack(const float* x) {
        // Alpha 0.99 therefore stores 0 and 1.0 stores 1, while 2.0 stores 0 again because its
        // lowest bit is clear.
        return UnormField(Colour<srgb>(x[0]), 31.0f) | UnormField(Colour<srgb>(x[1]), 31.0f) << 5 |
               UnormField(Colour<srgb>(x[2]), 31.0f) << 10 | IntegerField64(x[3], 1) << 15;
    }
    static void Unpack(uint64_t w, float* x) {
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = Linear<srgb>((float)((w >> (5 * k)) & 31) / 31.0f);
        // A single bit is already 0 or 1, so it needs neither a divisor nor the curve.
        x[3] = (float)((w >> 15) & 1);
    }
};

template <bool srgb>
struct Packed565 {
    static const uint32_t kBytes = 2, kFields = 3;
    static uint64_t Pack(const float* x) {
        // Green has six bits, hence the scale of 63 and the shift of 11, not 10, for blue.
        return UnormField(Colour<srgb>(x[0]), 31.0f) | UnormField(Colour<srgb>(x[1]), 63.0f) << 5 |
               UnormField(Colour<srgb>(x[2]), 31.0f) << 11;
    }
    static void Unpack(uint64_t w, float* x) {
        x[0] = Linear<srgb>((float)(w & 31) / 31.0f);
        x[1] = Linear<srgb>((float)((w >> 5) & 63) / 63.0f);
        x[2] = Linear<srgb>((float)((w >> 11) & 31) / 31.0f);
    }
};

template <bool srgb>
struct Packed8888 {
    static const uint32_t kBytes = 4, kFields = 4;
    static uint64_t Pack(const float* x) {
        // The top field is widened before its shift, so it moves in the same 64-bit arithmetic as
        // the returned word.
        return UnormField(Colour<srgb>(x[0]), 255.0f) | UnormField(Colour<srgb>(x[1]), 255.0f) << 8 |
               UnormField(Colour<srgb>(x[2]), 255.0f) << 16 | (uint64_t)UnormField(x[3], 255.0f) << 24;
    }
    static void Unpack(uint64_t w, float* x) {
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = Linear<srgb>((float)((w >> (8 * k)) & 255) / 255.0f);
        x[3] = (float)((w >> 24) & 255) / 255.0f;
    }
};

struct Packed1010102Int {
    static const uint32_t kBytes = 4, kFields = 4;
    static uint64_t Pack(const float* x) {
        // Signed fields keep their two's complement low bits: -1 becomes 1023 in a ten-bit field
        // and 3 in the two-bit one.
        return IntegerField32(x[0], 10) | IntegerField32(x[1], 10) << 10 | IntegerField32(x[2], 10) << 20 |
               (uint64_t)IntegerField32(x[3], 2) << 30;
    }
    static void Unpack(uint64_t w, float* x) {
        // The shifted word still carries the higher fields above this one; the width argument
        // tells SignExtend where the sign bit is.
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = (float)SignExtend((uint32_t)(w >> (10 * k)), 10);
        x[3] = (float)SignExtend((uint32_t)(w >> 30), 2);
    }
};

struct Packed1010102Uint {
    static const uint32_t kBytes = 4, kFields = 4;
    static uint64_t Pack(const float* x) {
        // Out-of-range values wrap here too: 1024 stores 0 and -1 stores 1023.
        return IntegerField64(x[0], 10) | IntegerField64(x[1], 10) << 10 | IntegerField64(x[2], 10) << 20 |
               IntegerField64(x[3], 2) << 30;
    }
    static void Unpack(uint64_t w, float* x) {
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = (float)((w >> (10 * k)) & 1023);
        x[3] = (float)((w >> 30) & 3);
    }
};

struct Packed1010102Snorm {
    static const uint32_t kBytes = 4, kFields = 4;
    static uint64_t Pack(const float* x) {
        // The lower bound of -511 keeps the codes symmetric about zero, so -512 is not produced.
        // The two-bit field uses scale 1 and holds just -1, 0 or 1.
        return SnormFieldFloor(x[0], 511.0f, -511.0f, 10) | SnormFieldFloor(x[1], 511.0f, -511.0f, 10) << 10 |
               SnormFieldFloor(x[2], 511.0f, -511.0f, 10) << 20 |
               (uint64_t)SnormFieldFloor(x[3], 1.0f, -1.0f, 2) << 30;
    }
    static void Unpack(uint64_t w, float* x) {
        // Codes -511 to 511 map onto -1 to 1, matching the range Pack writes.
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = (float)SignExtend((uint32_t)(w >> (10 * k)), 10) / 511.0f;
        x[3] = (float)SignExtend((uint32_t)(w >> 30), 2);
    }
};

struct Packed1010102Unorm {
    static const uint32_t kBytes = 4, kFields = 4;
    static uint64_t Pack(const float* x) {
        return UnormField(x[0], 1023.0f) | UnormField(x[1], 1023.0f) << 10 | UnormField(x[2], 1023.0f) << 20 |
               (uint64_t)UnormField(x[3], 3.0f) << 30;
    }
    static void Unpack(uint64_t w, float* x) {
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = (float)((w >> (10 * k)) & 1023) / 1023.0f;
        x[3] = (float)((w >> 30) & 3) / 3.0f;
    }
};

struct PackedDepth24Stencil8 {
    static const uint32_t kBytes = 4, kFields = 2;
    // The scale is 2^24 - 1, the largest depth code, and is exact in a float. The stencil is taken
    // as a plain integer, so 255 stores 255 and 256 wraps to 0.
    static uint64_t Pack(const float* x) { return UnormField(x[0], 16777215.0f) | IntegerField64(x[1], 8) << 24; }
    static void Unpack(uint64_t w, float* x) {
        x[0] = (float)(w & 0xFFFFFF) / 16777215.0f;
        x[1] = (float)((w >> 24) & 255);
    }
};

struct PackedFloat111110 {
    static const uint32_t kBytes = 4, kFields = 3;
    static uint64_t Pack(const float* x) {
        // The second argument is the mantissa width: six bits in the 11-bit fields and five in the
        // 10-bit one, leaving five exponent bits in each.
        return EncodeSmallFloat(x[0], 6) | EncodeSmallFloat(x[1], 6) << 11 | (uint64_t)EncodeSmallFloat(x[2], 5) << 22;
    }
    static void Unpack(uint64_t w, float* x) {
        // The masks strip the neighbouring fields before decoding, 11 bits wide for the first two
        // and 10 for the last.
        x[0] = DecodeSmallFloat((uint32_t)w & 0x7FF, 6);
        x[1] = DecodeSmallFloat((uint32_t)(w >> 11) & 0x7FF, 6);
        x[2] = DecodeSmallFloat((uint32_t)(w >> 22) & 0x3FF, 5);
    }
};

// Rounded mantissas; components limited to 511 x 2^7, the largest value the word holds.
struct PackedSharedExp9995 {
    // A field of mantissa m under shared exponent E stands for m x 2^(E - 24), with the nine-bit
    // mantissas at bits 0, 9 and 18 and E in the top five bits.
    static const uint32_t kBytes = 4, kFields = 3;
    static uint64_t Pack(const float* x) {
        float c[3];
        // The comparison with zero is false for NaN, so NaN becomes 0 like negative input, and
        // +inf becomes 65408.
        for (uint32_t k = 0; k < 3; ++k)
            c[k] = x[k] > 0.0f ? (x[k] < 65408.0f ? x[k] : 65408.0f) : 0.0f;
        float largest = c[0] > c[1] ? c[0] : c[1];
        largest = largest > c[2] ? largest : c[2];
        int32_t p = 0;
        if (largest != 0.0f) {
            // The float's own exponent field gives floor(log2(largest)). Clamping it at -16 keeps
            // p at 0 or more; smaller values then share exponent 0 and lose mantissa bits.
            int32_t e = (int32_t)((FloatBits(largest) >> 23) & 0xFF) - 127;
            p = (e > -16 ? e : -16) + 16;
        }
        // Trial rounding of the largest component. For 1.999, p is 16 and s is floor(511.744 +
        // 0.5) = 512, one more than nine bits hold, so the exponent becomes 17 and the mantissa is
        // recomputed as 256, decoding to 2.0. The 65408 limit gives s = 511 at p = 31, so the
        // exponent stays within five bits.
        float s = std::floor(largest * PowerOfTwo(24 - p) + 0.5f);
        int32_t exponent = s == 512.0f ? p + 1 : p;
        // Widened before the shift, since 31 << 27 does not fit a signed 32-bit int.
        uint64_t word = (uint64_t)exponent << 27;
        for (uint32_t k = 0; k < 3; ++k) {
            // Uses the final exponent, not p, so all three mantissas agree with the exponent
            // stored in the word.
            float m = std::floor(c[k] * PowerOfTwo(24 - exponent) + 0.5f);
            word |= (uint64_t)(m < 511.0f ? (uint32_t)m : 511u) << (9 * k);
        }
        return word;
    }
    // DecodeSharedExp takes the whole word for each field because the exponent lies outside the
    // field's own bits.
    static void Unpack(uint64_t w, float* x) {
        for (uint32_t k = 0; k < 3; ++k)
            x[k] = DecodeSharedExp((uint32_t)w, k);
    }
};

// The depth float's bits pass unchanged; the 24 bits above the stencil travel as an integer.
struct PackedDepth32FStencil8 {
    static const uint32_t kBytes = 8, kFields = 3;
    static uint64_t Pack(const float* x) {
        uint32_t depth;
        // Copying the bytes avoids any numeric conversion, and the unsigned type means a negative
        // depth does not spread its sign into the upper 32 bits.
        std::memcpy(&depth, x, 4);
        // The 64-bit helper is required here: shifting a 32-bit value by 32 or 40 is undefined.
        return depth | IntegerField64(x[1], 8) << 32 | IntegerField64(x[2], 24) << 40;
    }
    static void Unpack(uint64_t w, float* x) {
        uint32_t depth = (uint32_t)w;
        std::memcpy(x, &depth, 4);
        x[1] = (float)((w >> 32) & 255);
        // No mask is needed, as the shift leaves 24 bits, and a float holds every 24-bit integer
        // exactly.
        x[2] = (float)(w >> 40);
    }
};

}  // namespace

// P must contain no top-level comma, because the preprocessor would split it into two arguments;
// Packed5551<false> passes as one. Name has to match the header's declaration, or callers of the
// declared function fail to link.
#define DEFINE_PACKED_ENCODER(Name, P)                                                                       \
    void EncodeRows##Name(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodePackedRowsOf<P>(d, s, p, pw, w, h);                                                        \
    }
#define DEFINE_PACKED_DECODER(Name, P)                                                                       \
    void DecodeRows##Name(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodePackedRowsOf<P>(d, s, p, pw, w, h);                                                        \
    }
// Kept apart from the two single macros so that a type can have an encoder without a decoder, as
// the linear Packed8888 does.
#define DEFINE_PACKED_KERNELS(Name, P) DEFINE_PACKED_ENCODER(Name, P) DEFINE_PACKED_DECODER(Name, P)

DEFINE_PACKED_KERNELS(Packed332, Packed332)
DEFINE_PACKED_KERNELS(Packed4444, Packed4444)
DEFINE_PACKED_KERNELS(Packed5551, Packed5551<false>)
DEFINE_PACKED_KERNELS(Packed5551Srgb, Packed5551<true>)
DEFINE_PACKED_KERNELS(Packed565, Packed565<false>)
DEFINE_PACKED_KERNELS(Packed565Srgb, Packed565<true>)
DEFINE_PACKED_ENCODER(Packed8888, Packed8888<false>)
DEFINE_PACKED_KERNELS(Packed8888Srgb, Packed8888<true>)
DEFINE_PACKED_KERNELS(Packed1010102Int, Packed1010102Int)
DEFINE_PACKED_KERNELS(Packed1010102Uint, Packed1010102Uint)
DEFINE_PACKED_KERNELS(Packed1010102Snorm, Packed1010102Snorm)
DEFINE_PACKED_KERNELS(Packed1010102Unorm, Packed1010102Unorm)
DEFINE_PACKED_KERNELS(PackedDepth24Stencil8, PackedDepth24Stencil8)
DEFINE_PACKED_KERNELS(PackedFloat111110, PackedFloat111110)
DEFINE_PACKED_KERNELS(PackedSharedExp9995, PackedSharedExp9995)
DEFINE_PACKED_KERNELS(PackedDepth32FStencil8, PackedDepth32FStencil8)
