// Conversions of one stored component to and from a working float, shared by the pixel row
// kernels and the mipmap rows wherever both give the same results. Each provides kBytes,
// Store(uint8_t*, const float*, component) and Load(float*, const uint8_t*, component).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/HalfFloat.h"
#include "image/PackedFields.h"
#include "image/PixelRowKernel.h"
#include "image/PixelTruncate.h"
#include "image/SrgbTransfer.h"

// Unnormalised integers: truncation to a 32-bit (signed types) or 64-bit (unsigned types)
// intermediate of which the low bits are stored; decoding extends and rounds to the nearest float.
struct ConvInt8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)TruncateToInt32(*x); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int8_t)p[0]; }
};

struct ConvInt16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, (uint32_t)TruncateToInt32(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int16_t)LoadLE16(p); }
};

struct ConvInt32 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE32(p, (uint32_t)TruncateToInt32(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int32_t)LoadLE32(p); }
};

struct ConvUint8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)TruncateToInt64(*x); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)p[0]; }
};

struct ConvUint16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, (uint32_t)TruncateToInt64(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE16(p); }
};

struct ConvUint32 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE32(p, (uint32_t)TruncateToInt64(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE32(p); }
};

// Floating point.
struct ConvHalf {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, FloatToHalf(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = HalfToFloat((uint16_t)LoadLE16(p)); }
};

struct ConvFloat {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        uint32_t w;
        std::memcpy(&w, x, 4);
        StoreLE32(p, w);
    }
    static void Load(float* out, const uint8_t* p, uint32_t) {
        uint32_t w = LoadLE32(p);
        std::memcpy(out, &w, 4);
    }
};

struct ConvDouble {
    static const uint32_t kBytes = 8;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        double d = (double)*x;
        uint64_t w;
        std::memcpy(&w, &d, 8);
        StoreLE64(p, w);
    }
    static void Load(float* out, const uint8_t* p, uint32_t) {
        uint64_t w = LoadLE64(p);
        double d;
        std::memcpy(&d, &w, 8);
        *out = (float)d;  // to nearest; beyond the float range an infinity of the sign
    }
};

// Normalised.
// x x s + 0.5 clamped to [-s, s] (NaN gives s), rounded down.
inline int32_t SnormCode(float x, float s) { return (int32_t)std::floor(ClampNanHigh(x * s + 0.5f, -s, s)); }

struct ConvSnorm8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)SnormCode(*x, 127.0f); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int8_t)p[0] / 127.0f; }
};

struct ConvSnorm16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, (uint32_t)SnormCode(*x, 32767.0f)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int16_t)LoadLE16(p) / 32767.0f; }
};

struct ConvUnorm8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)UnormField(*x, 255.0f); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)p[0] / 255.0f; }
};

// Components from `linear` on keep the plain 8-bit coding (alpha); the others are sRGB-coded.
template <uint32_t linear>
struct ConvUnorm8Srgb {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t k) {
        p[0] = (uint8_t)UnormField(k >= linear ? *x : LinearToSrgb(*x), 255.0f);
    }
    static void Load(float* out, const uint8_t* p, uint32_t k) {
        float v = (float)p[0] / 255.0f;
        *out = k >= linear ? v : SrgbToLinear(v);
    }
};

struct ConvUnorm16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, UnormField(*x, 65535.0f)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE16(p) / 65535.0f; }
};

// The whole 32-bit word is decoded: a top byte left set reads above 1.
struct ConvUnorm24 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE32(p, UnormField(*x, 16777215.0f)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE32(p) / 16777215.0f; }
};

struct ConvUnorm32 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        double t = ClampNanHigh((double)*x * 4294967295.0 + 0.5, 0.0, 4294967295.0);
        StoreLE32(p, (uint32_t)t);
    }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)((double)LoadLE32(p) / 4294967295.0); }
};

// Every component sRGB-coded.
static const uint32_t kAllSrgb = 4;
