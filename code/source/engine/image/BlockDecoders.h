// DXT1, DXT3, DXT5 and RGTC block decoders into float rows. Palettes follow the published formats;
// endpoints and interpolants are single-precision divisions, sRGB palettes are interpolated in sRGB
// and then linearised, and pixels of a block outside the image are never written.
#pragma once
#include <cstdint>

// Row routines (the pixel kernel argument list; padded = width from the entry points, no margins):
// block row i at byte 4 x i x pitch, block j of it at j x block bytes, decoded to float row 4 x i,
// pixel 4 x j.
void DecodeRowsDxt1RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsDxt1RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsDxt1SrgbRGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void DecodeRowsDxt1SrgbRGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void DecodeRowsDxt3(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                    uint32_t height);
void DecodeRowsDxt3Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsDxt5(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                    uint32_t height);
void DecodeRowsDxt5Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsRgtcx1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
void DecodeRowsRgtcx2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
void DecodeRowsRgtcSignedx1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void DecodeRowsRgtcSignedx2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);

// Layout choice: DXT1 takes kLayout_RGB (3 floats) and kLayout_RGBA (4 floats), RGTC kLayout_L and
// kLayout_R (1 float) and kLayout_LA and kLayout_RG (2 floats); any other layout writes nothing.
void DecodeBlocksDxt1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
void DecodeBlocksDxt1Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                          uint32_t layout);
void DecodeBlocksRgtc(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
void DecodeBlocksRgtcSigned(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout);

// Per-block routines: pixel (u, v) of the block, u < min(4, rowsLeft), v < min(4, columnsLeft), goes
// to float pixel u x stride + v of destination.
// DXT1 colour blocks in the mode their endpoint order selects (RGBA: alpha 0 only for the
// three-colour black).
void DecodeBlockDxt1RGB(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                        uint32_t rowsLeft);
void DecodeBlockDxt1RGBA(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void DecodeBlockDxt1SrgbRGB(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                            uint32_t rowsLeft);
void DecodeBlockDxt1SrgbRGBA(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);
// 16-byte blocks, 4 floats (R, G, B, A) a pixel.
void DecodeBlockDxt3(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                     uint32_t rowsLeft);
void DecodeBlockDxt3Srgb(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void DecodeBlockDxt5(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                     uint32_t rowsLeft);
void DecodeBlockDxt5Srgb(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
// Two channel blocks, 2 floats a pixel.
void DecodeBlockRgtcx2(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                       uint32_t rowsLeft);
void DecodeBlockRgtcSignedx2(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);

// Parts: the colour half of DXT3 and DXT5 (always four-colour; 3 floats R, G, B a pixel), the DXT3
// explicit alpha (1 float a pixel), and channel blocks (1 float a pixel; unsigned code / 255 or
// signed code / 127, six-value mode when code 0 <= code 1).
void DecodeColorBlock(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                      uint32_t rowsLeft);
void DecodeColorBlockSrgb(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                          uint32_t rowsLeft);
void DecodeExplicitAlpha(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                         uint32_t rowsLeft);
void DecodeChannelBlock(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                        uint32_t rowsLeft);
void DecodeChannelBlockSigned(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                              uint32_t rowsLeft);
