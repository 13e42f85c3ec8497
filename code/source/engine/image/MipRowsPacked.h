// Mipmap row readers and writers of the packed types, one pair per type whatever the layout (floats
// in field order, field 0 in the lowest bits), and the packers that build one pixel word.
#pragma once
#include <cstdint>

// Row conventions as in MipRows.h, with PackedComponentCount floats per pixel.
void ReadMipRowsPacked332(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// The destination comes first in both directions, so the two pointers swap places between a reader
// and its writer. The pixels come from the EncodeRowsPacked332 kernel.
void WriteMipRowsPacked332(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void ReadMipRowsPacked4444(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// Builds each 16-bit word with Pack4444 from four floats, so values outside 0 to 1 are clamped and
// do not wrap.
void WriteMipRowsPacked4444(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                            uint32_t width, uint32_t height);
void ReadMipRowsPacked5551(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// Runs Pack5551 on each pixel. Colour is rounded and clamped, but alpha is not: coverage such as
// 0.5 is stored as 0, so threshold or round alpha beforehand if it should survive.
void WriteMipRowsPacked5551(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                            uint32_t width, uint32_t height);
void ReadMipRowsPacked5551Srgb(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                               uint32_t width, uint32_t height);
// Expects linear colour: the first three floats pass through LinearToSrgb before Pack5551, and
// alpha goes in unconverted. Passing colour that is already sRGB would apply the curve twice.
void WriteMipRowsPacked5551Srgb(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                                uint32_t width, uint32_t height);
void ReadMipRowsPacked565(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Kernel writer: the words come from EncodeRowsPacked565, so changing the packers below has no
// effect on it.
void WriteMipRowsPacked565(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void ReadMipRowsPacked565Srgb(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
// Has its own kernel, EncodeRowsPacked565Srgb, whereas the 5551 and 8888 sRGB writers reuse the
// plain packer.
void WriteMipRowsPacked565Srgb(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                               uint32_t width, uint32_t height);
// Yields byte k / 255 in float k: a byte of 128 becomes about 0.502.
void ReadMipRowsPacked8888(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsPacked8888(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                            uint32_t width, uint32_t height);
void ReadMipRowsPacked8888Srgb(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                               uint32_t width, uint32_t height);
// Shares Pack8888 with the plain writer and differs only in the curve applied to the first three
// floats. An alpha of 0.5 therefore gives 128 in both.
void WriteMipRowsPacked8888Srgb(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                                uint32_t width, uint32_t height);
void ReadMipRowsPacked1010102Int(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                                 uint32_t width, uint32_t height);
// The floats are integer values, not fractions, and out-of-range ones wrap: 512 sets the same bits
// as -512. Clamp beforehand where saturation is wanted.
void WriteMipRowsPacked1010102Int(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                                  uint32_t width, uint32_t height);
void ReadMipRowsPacked1010102Uint(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                                  uint32_t width, uint32_t height);
// Also takes integer values and wraps them: 1024 in a ten-bit field gives 0, and 4 in the two-bit
// field gives 0.
void WriteMipRowsPacked1010102Uint(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                   uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPacked1010102Snorm(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch,
                                   uint32_t paddedWidth, uint32_t width, uint32_t height);
// Uses Pack1010102Snorm, whose added 0.5 is followed by truncation toward zero, so negative values
// are not rounded to nearest.
void WriteMipRowsPacked1010102Snorm(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                    uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPacked1010102Unorm(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch,
                                   uint32_t paddedWidth, uint32_t width, uint32_t height);
// Uses Pack1010102Unorm: colour has 1023 steps but alpha only 3, so alpha is stored as one of 0,
// 1/3, 2/3 and 1.
void WriteMipRowsPacked1010102Unorm(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                    uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPackedDepth24Stencil8(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch,
                                      uint32_t paddedWidth, uint32_t width, uint32_t height);
// Kernel writer, run through EncodeRowsPackedDepth24Stencil8 with the arguments unchanged.
void WriteMipRowsPackedDepth24Stencil8(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                       uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPackedFloat111110(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                                  uint32_t width, uint32_t height);
// Kernel writer as well; the packers below do not cover this type.
void WriteMipRowsPackedFloat111110(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                   uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPackedSharedExp9995(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch,
                                    uint32_t paddedWidth, uint32_t width, uint32_t height);
// Consumes three floats per pixel, not four, so the row buffer must be laid out with a step of
// three.
void WriteMipRowsPackedSharedExp9995(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                     uint32_t paddedWidth, uint32_t width, uint32_t height);
void ReadMipRowsPackedDepth32FStencil8(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch,
                                       uint32_t paddedWidth, uint32_t width, uint32_t height);
// Kernel writer; its pixel is not built by any of the packers declared below.
void WriteMipRowsPackedDepth32FStencil8(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch,
                                        uint32_t paddedWidth, uint32_t width, uint32_t height);

// Each packer builds the word of one pixel from its floats (float 0 into the lowest field) and
// returns the word pointer. Normalised fields add 0.5, clamp (NaN to the top) and truncate toward
// zero; integer fields keep the low bits of the truncated value.
uint16_t* Pack4444(uint16_t* word, const float* x);
// Alpha is the exception to the normalised rule: it is an integer field of one bit, so 1.0 sets it
// and 2.0 clears it. (1, 0, 0, 1) gives 0x801F.
uint16_t* Pack5551(uint16_t* word, const float* x);
// Reads all four floats and applies no curve; the sRGB writer converts the colours before calling
// it.
uint32_t* Pack8888(uint32_t* word, const float* x);
// Negative values are stored in two's complement: -1 fills a field with ones. The conversion runs
// through 32 bits, so inputs should fit an int32_t.
uint32_t* Pack1010102Int(uint32_t* word, const float* x);
// Differs from the Int packer only in converting through 64 bits, which matters for values beyond
// the int32_t range. For values inside it both give the same word.
uint32_t* Pack1010102Uint(uint32_t* word, const float* x);
// Truncating: (-1, 0, 0, 0) gives field -510 (0x202).
uint32_t* Pack1010102Snorm(uint32_t* word, const float* x);
// NaN gives the top value of its field, 1023 for colour and 3 for alpha, while negative values
// give 0.
uint32_t* Pack1010102Unorm(uint32_t* word, const float* x);
// Truncated mantissas under the exponent of the largest component; components of 65536 and more
// (infinity included) are taken as 65408, the largest value the word holds.
uint32_t* PackSharedExp9995(uint32_t* word, const float* x);
