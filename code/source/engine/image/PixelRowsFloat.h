// Row kernels of the floating-point types: half through FloatToHalf and HalfToFloat, single as its
// bits unchanged, double widened exactly and narrowed to nearest.
#pragma once
#include <cstdint>

// Row layout and margins as for the integer kernels (PixelRowsInteger.h).
// Half: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsHalfx1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// Two floats per pixel, used by the dispatcher for LA, RG and DepthStencil. Padded must be at
// least width, because the margin is the unsigned difference halved. An odd difference puts the
// extra pixel on the right: padded 7 and width 4 leave one pixel before the row and two after.
void EncodeRowsHalfx2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// Pitch counts bytes of the stored image while padded counts pixels of the float rows, so the two
// are independent. With padded 8 and width 4, row 1 is read from float (8 + 2) x 3 = 30.
void EncodeRowsHalfRGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// Float rows stay red first; only the stored order changes, with slot 0 taking component 2 and
// slot 2 taking component 0.
void EncodeRowsHalfBGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void EncodeRowsHalfRGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Only the three colour slots are reordered; alpha stays in slot 3.
void EncodeRowsHalfBGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Decoding writes all padded pixels, margins included. Width 4 in padded 8 reads source pixels 0 0
// 0 1 2 3 3 3.
void DecodeRowsHalfx1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// A zero width returns before the last-pixel index, width - 1, could wrap.
void DecodeRowsHalfx2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
void DecodeRowsHalfRGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// Exchanging slots 0 and 2 is its own inverse, so this restores the component order that the BGR
// encoder changed.
void DecodeRowsHalfBGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsHalfRGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsHalfBGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Float: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsFloatx1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void EncodeRowsFloatx2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// A pixel takes 12 bytes, so width 5 fills 60 bytes of a row; with a pitch of 64 the last 4 bytes
// are left as they were.
void EncodeRowsFloatRGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsFloatBGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsFloatRGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsFloatBGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// One float per pixel, shared by the A, L, I, R and Depth layouts.
void DecodeRowsFloatx1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsFloatx2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsFloatRGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsFloatBGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsFloatRGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsFloatBGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Double: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsDoublex1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Encoding reads only the width pixels inside the margins, so the margins need not be filled
// beforehand.
void EncodeRowsDoublex2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsDoubleRGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsDoubleBGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// A pixel takes 32 bytes, so width 4 needs a pitch of at least 128 to keep rows from overlapping.
void EncodeRowsDoubleRGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsDoubleBGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Narrowing loses precision for doubles that no float represents, yet any finite float written by
// the encoder comes back with the same value.
void DecodeRowsDoublex1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsDoublex2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsDoubleRGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsDoubleBGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsDoubleRGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsDoubleBGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);

// Per-type dispatchers: the kernel of the layout's class, or nothing for a layout of no class.
void EncodePixelsHalf(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
// Dispatchers pass padded equal to width, so no margins are written; a caller that wants them has
// to call a row kernel directly.
void DecodePixelsHalf(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
// Several layouts share a kernel: A, L, I, R and Depth all store one component, so their stored
// bytes are the same for the same floats.
void EncodePixelsFloat(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void DecodePixelsFloat(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void EncodePixelsDouble(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
// The float rows need room for width x height pixels at the layout's component count, for example
// 4 x 4 x 3 = 48 floats for a 4 by 4 RGB rectangle.
void DecodePixelsDouble(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
