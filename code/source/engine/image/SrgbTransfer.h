// The engine's fast power (a bit-level log2 and a polynomial exp2) and the sRGB transfer curve on it.
// Stored sRGB data follows these approximations, not the exact curve: keep every operation in
// single precision and in the order written.
#pragma once
#include <cmath>
#include <cstdint>

#include "image/HalfFloat.h"

// Base-2 logarithm of x > 0 from its exponent and a quartic in the mantissa. Reads the sign bit as
// part of the exponent, so negative inputs and NaNs give finite values near -128 or 128.
inline float FastLog2(float x) {
    uint32_t w = FloatBits(x);
    float e = (float)(((int32_t)w >> 23) - 127);
    float t = FloatFromBits((w & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
    float a = 0.3211f - t * 0.0821f;
    a = a * (t * t);
    float b = 1.43872f - t * 0.67772f;
    float l = (a + b) * t;
    return e + l;
}

// 2^y for y clamped to [-127, 126] (a NaN is taken as -127): the nearest integer power, halves to
// even, times a cubic in the remaining fraction.
inline float FastExp2(float y) {
    if (!(y >= -127.0f))
        y = -127.0f;
    if (y > 126.0f)
        y = 126.0f;
    // Adding and taking away 1.5 x 2^23 rounds to the nearest integer, halves to even, exactly as
    // nearbyintf does for |y| < 2^22, without a library call (a -0 result is +0, which nothing sees).
    float whole = (y + 12582912.0f) - 12582912.0f;
    float f = y - whole;
    float s = FloatFromBits((uint32_t)((int32_t)whole + 127) << 23);  // 2^-127 comes out as 0
    float p = (f * 0.69398f + 1.0f) + (f * f) * (f * 0.05199f + 0.241865f);
    return s * p;
}

// b^p for b > 0; exactly 0 for a base of 0.
inline float FastPow(float b, float p) {
    if (b == 0.0f)
        return 0.0f;
    return FastExp2(FastLog2(b) * p);
}

// sRGB-coded value of a linear value, not yet quantised.
inline float LinearToSrgb(float x) {
    if (x <= 0.00313067f)
        return x * 12.92f;
    return FastPow(x, 0.416667f) * 1.055f - 0.055f;
}

// Linear value of an sRGB-coded value (a code already divided by its maximum).
inline float SrgbToLinear(float v) {
    if (v <= 0.0404482f)
        return v * 0.0773994f;
    float u = v * 0.9478673f + 0.0521327f;
    return FastPow(u, 2.4f);
}
