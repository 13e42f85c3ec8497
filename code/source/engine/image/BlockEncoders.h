// DXT1, DXT3, DXT5 and RGTC block encoders from float rows. Colour endpoints lie on the principal
// axis of the block's weighted colour covariance, pulled toward the mean; channel endpoints are the
// extremes about the mean; indices are the nearest palette entries by rounding. sRGB types fit and
// store the colour after LinearToSrgb and keep alpha linear.
#pragma once
#include <cstdint>

// Row routines (the pixel kernel argument list; no margin offset): block row i written at byte
// 4 x i x pitch, block j at j x block bytes, from float row 4 x i, pixel 4 x j.
void EncodeRowsDxt1RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void EncodeRowsDxt1RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsDxt1SrgbRGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void EncodeRowsDxt1SrgbRGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void EncodeRowsDxt3(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                    uint32_t height);
void EncodeRowsDxt3Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsDxt5(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                    uint32_t height);
void EncodeRowsDxt5Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsRgtcx1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
void EncodeRowsRgtcx2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
void EncodeRowsRgtcSignedx1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void EncodeRowsRgtcSignedx2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);

// Layout choice as for the decoders: DXT1 kLayout_RGB / kLayout_RGBA, RGTC kLayout_L, kLayout_R /
// kLayout_LA, kLayout_RG; any other layout writes nothing.
void EncodeBlocksDxt1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
void EncodeBlocksDxt1Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                          uint32_t layout);
void EncodeBlocksRgtc(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
void EncodeBlocksRgtcSigned(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout);

// Per-block routines: gather pixel (u, v), u < min(4, rowsLeft), v < min(4, columnsLeft), from float
// pixel u x stride + v of `pixels`; pixels outside the image take no part (weight 0).
void EncodeBlockDxt1RGB(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                        uint32_t rowsLeft);
// Pixels of alpha below 0.5 (or NaN) take no part and make the block three-colour, index 3.
void EncodeBlockDxt1RGBA(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void EncodeBlockDxt1SrgbRGB(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                            uint32_t rowsLeft);
void EncodeBlockDxt1SrgbRGBA(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);
void EncodeBlockDxt3(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                     uint32_t rowsLeft);
void EncodeBlockDxt3Srgb(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void EncodeBlockDxt5(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                     uint32_t rowsLeft);
void EncodeBlockDxt5Srgb(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void EncodeBlockRgtcx1(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                       uint32_t rowsLeft);
void EncodeBlockRgtcx2(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                       uint32_t rowsLeft);
void EncodeBlockRgtcSignedx1(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);
void EncodeBlockRgtcSignedx2(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);

// The 8-byte colour block of 16 weighted colours (R, G, B); four-colour mode when fourColour is set,
// else three-colour with weight-0 pixels at index 3 (transparent black).
void EncodeColorBlock(uint8_t* block, const float colours[16][3], const float weights[16], bool fourColour);
// The same block by the whole fit every time; EncodeColorBlock only answers blocks of nearly one
// colour without the eigen solve, with the same bytes (kept callable so tests can compare the two).
void FitColorBlock(uint8_t* block, const float colours[16][3], const float weights[16], bool fourColour);
// The 8-byte channel block of 16 weighted values in the eight-value mode: unsigned codes (x 255) or
// signed codes (x 127, rounded down).
void EncodeChannelBlock(uint8_t* block, const float values[16], const float weights[16]);
void EncodeChannelBlockSigned(uint8_t* block, const float values[16], const float weights[16]);
