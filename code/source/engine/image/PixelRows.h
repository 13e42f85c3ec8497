// The two entry points of pixel conversion: a rectangle of stored pixels of any (layout, type) pair
// to and from rows of 32-bit floats. Pairs without a routine leave the destination untouched.
#pragma once
#include <cstdint>

// Float rows hold LayoutChannelCount floats per pixel for plain and block types, and
// PackedComponentCount floats for packed types; stored row i begins at byte i x pitch (block
// types: block row i at 4 x i x pitch).

// Writes width x height stored pixels of (layout, type) from the float rows.
void EncodePixels(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t layout, uint32_t type);
// Writes the float rows of width x height stored pixels of (layout, type).
void DecodePixels(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t layout, uint32_t type);

// The argument lists of every row kernel and block codec.
typedef void (*PixelRowEncoder)(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                uint32_t width, uint32_t height);
typedef void (*PixelRowDecoder)(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded,
                                uint32_t width, uint32_t height);

// The kernel for layouts 0x5001-0x500C from a table of twelve (null: no kernel), called with
// padded = width; any other layout does nothing.
void EncodeByLayout(const PixelRowEncoder byLayout[12], uint8_t* destination, const float* rows, uint32_t pitch,
                    uint32_t width, uint32_t height, uint32_t layout);
void DecodeByLayout(const PixelRowDecoder byLayout[12], float* rows, const uint8_t* source, uint32_t pitch,
                    uint32_t width, uint32_t height, uint32_t layout);

// The twelve-entry table of a type whose six kernels are Prefix##x1 ... Prefix##BGRA, in layout
// order A, L, LA, I, R, RG, RGB, BGR, RGBA, BGRA, Depth, DepthStencil.
#define PIXEL_ROWS_BY_LAYOUT(Prefix)                                                                         \
    {Prefix##x1, Prefix##x1, Prefix##x2, Prefix##x1,   Prefix##x1, Prefix##x2,                              \
     Prefix##RGB, Prefix##BGR, Prefix##RGBA, Prefix##BGRA, Prefix##x1, Prefix##x2}

// Defines Encode/DecodeRows<Type><Class> for the six classes from the conversion Conv.
#define DEFINE_PIXEL_ROW_KERNELS(Type, Conv)                                                                  \
    void EncodeRows##Type##x1(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 1, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void EncodeRows##Type##x2(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 2, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void EncodeRows##Type##RGB(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 3, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void EncodeRows##Type##BGR(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 3, true>(d, s, p, pw, w, h);                                                      \
    }                                                                                                        \
    void EncodeRows##Type##RGBA(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 4, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void EncodeRows##Type##BGRA(uint8_t* d, const float* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        EncodeRowsOf<Conv, 4, true>(d, s, p, pw, w, h);                                                      \
    }                                                                                                        \
    void DecodeRows##Type##x1(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 1, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void DecodeRows##Type##x2(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 2, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void DecodeRows##Type##RGB(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 3, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void DecodeRows##Type##BGR(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 3, true>(d, s, p, pw, w, h);                                                      \
    }                                                                                                        \
    void DecodeRows##Type##RGBA(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 4, false>(d, s, p, pw, w, h);                                                     \
    }                                                                                                        \
    void DecodeRows##Type##BGRA(float* d, const uint8_t* s, uint32_t p, uint32_t pw, uint32_t w, uint32_t h) { \
        DecodeRowsOf<Conv, 4, true>(d, s, p, pw, w, h);                                                      \
    }

// Defines the dispatchers Encode/DecodePixels<Type> over the six kernels of the type.
#define DEFINE_PIXEL_DISPATCHERS(Type)                                                                         \
    void EncodePixels##Type(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width,        \
                            uint32_t height, uint32_t layout) {                                              \
        static const PixelRowEncoder byLayout[12] = PIXEL_ROWS_BY_LAYOUT(EncodeRows##Type);                 \
        EncodeByLayout(byLayout, destination, rows, pitch, width, height, layout);                          \
    }                                                                                                        \
    void DecodePixels##Type(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width,             \
                            uint32_t height, uint32_t layout) {                                              \
        static const PixelRowDecoder byLayout[12] = PIXEL_ROWS_BY_LAYOUT(DecodeRows##Type);                 \
        DecodeByLayout(byLayout, rows, source, pitch, width, height, layout);                               \
    }
