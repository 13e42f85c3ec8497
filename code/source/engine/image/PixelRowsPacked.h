// Row kernels of the packed types: one little-endian word per pixel, PackedComponentCount floats per
// pixel in field order (field 0 in the lowest bits), whatever the layout. kType_Packed8888 is decoded
// by DecodeRowsUnorm8RGBA.
#pragma once
#include <cstdint>

// Row layout and margins as for the integer kernels (PixelRowsInteger.h), N being the field count.
void EncodeRowsPacked332(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Yields three floats per pixel in 0..1, in steps of 1/7, 1/7 and 1/3.
void DecodeRowsPacked332(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsPacked4444(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Yields four floats per pixel, each a multiple of 1/15.
void DecodeRowsPacked4444(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Alpha is not rounded, so threshold it to 0 or 1 beforehand: 0.5 is stored as 0.
void EncodeRowsPacked5551(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Alpha comes back as exactly 0 or 1, the colours as multiples of 1/31.
void DecodeRowsPacked5551(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Expects linear colours and applies the sRGB curve itself; passing values already encoded would
// apply it twice.
void EncodeRowsPacked5551Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// Returns linear colours. Alpha is the stored bit, untouched by the curve.
void DecodeRowsPacked5551Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// Reads three floats per pixel and no alpha. The middle field has 63 steps, the outer two 31.
void EncodeRowsPacked565(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsPacked565(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsPacked565Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
void DecodeRowsPacked565Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
// Stores the colours without a transfer curve. The Srgb variant writes the same layout and differs
// in the first three fields.
void EncodeRowsPacked8888(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsPacked8888Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// Linearises the three colours; alpha is simply divided by 255.
void DecodeRowsPacked8888Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// Takes integer values, not fractions: 0.5 stores 0. The fields hold -512..511 and, for the last,
// -2..1; values beyond that wrap, so 512 reads back as -512.
void EncodeRowsPacked1010102Int(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                uint32_t width, uint32_t height);
void DecodeRowsPacked1010102Int(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                uint32_t height);
// Takes integer values of 0..1023, and 0..3 for the last field. Clamp beforehand if saturation is
// wanted, since larger values wrap.
void EncodeRowsPacked1010102Uint(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                 uint32_t width, uint32_t height);
void DecodeRowsPacked1010102Uint(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                 uint32_t height);
// Takes fractions in -1..1. Values outside are clamped and NaN is stored as 1.
void EncodeRowsPacked1010102Snorm(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                  uint32_t width, uint32_t height);
// The last field has no fractional steps: Encode writes it as -1, 0 or 1.
void DecodeRowsPacked1010102Snorm(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                  uint32_t height);
void EncodeRowsPacked1010102Unorm(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                  uint32_t width, uint32_t height);
// The last field returns 0, 1/3, 2/3 or 1.
void DecodeRowsPacked1010102Unorm(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                  uint32_t height);
// Reads two floats per pixel on different scales: depth as a fraction of 1, stencil as an integer
// of 0..255.
void EncodeRowsPackedDepth24Stencil8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                     uint32_t width, uint32_t height);
void DecodeRowsPackedDepth24Stencil8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded,
                                     uint32_t width, uint32_t height);
// The third component has one mantissa bit fewer than the other two, so it is stored more
// coarsely.
void EncodeRowsPackedFloat111110(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                 uint32_t width, uint32_t height);
void DecodeRowsPackedFloat111110(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                 uint32_t height);
// Precision follows the pixel's largest component. With a largest value of 1.0 the step is 1/256,
// so a component of 0.001 beside it is stored as 0.
void EncodeRowsPackedSharedExp9995(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                   uint32_t width, uint32_t height);
void DecodeRowsPackedSharedExp9995(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                                   uint32_t height);
// Reads three floats per pixel: depth, stencil and the 24 upper bits. The third must be set as
// well, to 0 if those bits are to be clear.
void EncodeRowsPackedDepth32FStencil8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded,
                                      uint32_t width, uint32_t height);
// The three floats hold every bit of the 64-bit word, so encoding them unmodified reproduces it.
// Depth may be any bit pattern, NaN included.
void DecodeRowsPackedDepth32FStencil8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded,
                                      uint32_t width, uint32_t height);
