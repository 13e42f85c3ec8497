// One-value round trips through x1 row kernels, shared by the integer and normalised kernel tests.
#pragma once
#include <cstdint>

#include "image/PixelRows.h"

// A scalar row type under test: its kernels and the bytes one value takes.
struct ScalarRowType {
    const char* name;
    PixelRowEncoder encode;
    PixelRowDecoder decode;
    uint32_t bytes;
};

// Encodes one value through an x1 kernel and returns the stored little-endian word.
inline uint64_t EncodeOne(PixelRowEncoder kernel, uint32_t bytes, float x) {
    uint8_t out[8] = {};
    kernel(out, &x, 8, 1, 1, 1);
    uint64_t w = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        w |= (uint64_t)out[i] << (8 * i);
    return w;
}

// Decodes one little-endian stored word through an x1 kernel.
inline float DecodeOne(PixelRowDecoder kernel, uint32_t bytes, uint64_t w) {
    uint8_t in[8];
    for (uint32_t i = 0; i < bytes; ++i)
        in[i] = (uint8_t)(w >> (8 * i));
    float x = -12345.0f;
    kernel(&x, in, 8, 1, 1, 1);
    return x;
}
