// Conversions between 32-bit floats and 16-bit float bit patterns, on the bits alone.
#pragma once
#include <cstdint>
#include <cstring>

inline uint32_t FloatBits(float x) {
    uint32_t w;
    std::memcpy(&w, &x, 4);
    return w;
}

inline float FloatFromBits(uint32_t w) {
    float x;
    std::memcpy(&x, &w, 4);
    return x;
}

// Rounds to nearest, ties to even in the normal range; zero below 2^-25, infinity for finite values
// too large, infinities and NaNs keep the top ten fraction bits. A subnormal result drops the bits
// shifted out before its tie test, so it can differ from exact rounding where they broke a tie.
inline uint16_t FloatToHalf(float x) {
    uint32_t w = FloatBits(x);
    uint32_t sign = (w >> 16) & 0x8000u;
    uint32_t e = (w >> 23) & 0xFFu;
    uint32_t m = w & 0x7FFFFFu;
    uint32_t magnitude;
    if (e < 102) {
        magnitude = 0;
    } else if (e < 143) {
        uint32_t kept, exponent;
        if (e < 113) {
            kept = (m + 0x800000u) >> (113 - e);
            exponent = 0;
        } else {
            kept = m;
            exponent = e - 112;
        }
        uint32_t rounded = (kept & 0x3FFFu) == 0x1000u ? kept : kept + 0x1000u;
        magnitude = (exponent << 10) + (rounded >> 13);  // a fraction carry raises the exponent
    } else if (e < 255) {
        magnitude = 0x7C00u;
    } else {
        magnitude = 0x7C00u + (m >> 13);
    }
    return (uint16_t)(sign | magnitude);
}

// Exact widening of a 16-bit float pattern.
inline float HalfToFloat(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 0x1Fu;
    uint32_t f = h & 0x3FFu;
    uint32_t w;
    if (e == 0) {
        if (f == 0) {
            w = 0;
        } else {
            uint32_t p = 9;
            while (!(f & (1u << p)))
                --p;
            w = ((103 + p) << 23) | ((f << (23 - p)) & 0x7FFFFFu);
        }
    } else if (e < 31) {
        w = ((e + 112) << 23) | (f << 13);
    } else {
        w = 0x7F800000u | (f << 13);
    }
    return FloatFromBits(sign | w);
}
