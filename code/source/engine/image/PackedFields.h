// Conversions of one stored field shared by the pixel kernels and the mipmap rows where both give
// the same results: rounded unsigned codes, small unsigned floats, shared-exponent mantissas.
#pragma once
#include <cstdint>

#include "image/HalfFloat.h"
#include "image/PixelTruncate.h"

// x x s + 0.5 clamped to [0, s] (NaN and +inf give s), truncated: rounding half up.
inline uint32_t UnormField(float x, float s) {
    float t = x * s + 0.5f;
    return (uint32_t)ClampNanHigh(t, 0.0f, s);
}

// The two's-complement value of the low `bits` bits of w.
inline int32_t SignExtend(uint32_t w, uint32_t bits) {
    uint32_t sign = 1u << (bits - 1);
    w &= (sign << 1) - 1;
    return (int32_t)(w ^ sign) - (int32_t)sign;
}

// 2^n as a float for -126 <= n <= 127.
inline float PowerOfTwo(int32_t n) { return FloatFromBits((uint32_t)(n + 127) << 23); }

// An unsigned float field of 5 exponent bits (bias 15) over `fraction` bits (6 or 5): negative
// values and tiny magnitudes give 0, rounding is to nearest even on the bits kept (a subnormal
// result drops the shifted-out bits first), too large gives infinity, infinity and NaN all ones.
inline uint32_t EncodeSmallFloat(float x, uint32_t fraction) {
    if (x < 0.0f)
        return 0;
    uint32_t u = FloatBits(x);
    uint32_t e = (u >> 23) & 0xFFu;
    uint32_t m = u & 0x7FFFFFu;
    if (e < 112 - fraction)  // half the smallest subnormal of the field
        return 0;
    if (e < 143) {
        uint32_t kept, exponent;
        if (e < 113) {
            kept = (m + 0x800000u) >> (113 - e);
            exponent = 0;
        } else {
            kept = m;
            exponent = e - 112;
        }
        uint32_t tie = 1u << (22 - fraction);
        uint32_t mask = (1u << (24 - fraction)) - 1;
        uint32_t rounded = (kept & mask) == tie ? kept : kept + tie;
        return (exponent << fraction) + (rounded >> (23 - fraction));
    }
    if (e < 255)
        return 31u << fraction;
    return (1u << (fraction + 5)) - 1;
}

// The exact value of a small float field.
inline float DecodeSmallFloat(uint32_t field, uint32_t fraction) {
    uint32_t e = field >> fraction;
    uint32_t f = field & ((1u << fraction) - 1);
    if (e == 0)
        return (float)f * PowerOfTwo(-14 - (int32_t)fraction);
    if (e < 31)
        return FloatFromBits(((e + 112) << 23) | (f << (23 - fraction)));
    return FloatFromBits(0x7F800000u | (f << (23 - fraction)));
}

// Component k of a 9-9-9-5 shared-exponent word: mantissa x 2^(exponent - 24), exact.
inline float DecodeSharedExp(uint32_t word, uint32_t k) {
    int32_t exponent = (int32_t)(word >> 27);
    return (float)((word >> (9 * k)) & 0x1FFu) * PowerOfTwo(exponent - 24);
}
