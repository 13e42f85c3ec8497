// Row kernels of the normalised types: code / S in the float rows (S the largest code); encoders
// round half up and clamp (the signed types round down, toward minus infinity), kType_Unorm32 works
// in double precision, and kType_Unorm8Srgb passes its colour channels through the sRGB curve.
#pragma once
#include <cstdint>

// Row layout and margins as for the integer kernels (PixelRowsInteger.h).
// Snorm8: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsSnorm8x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// S is 127, so 1.0 is stored as 127, -1.0 as -127 and 0.0 as 0. Input above 1.0 is clamped to 127
// instead of wrapping as in the integer kernels.
void EncodeRowsSnorm8x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Colour and alpha classes share one conversion per type; the class only sets how many components
// make a pixel and in which order they are stored.
void EncodeRowsSnorm8RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsSnorm8BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// A pixel is four bytes, so pitch has to be at least 4 x width. Pitch is in bytes and padded in
// pixels; neither can stand in for the other.
void EncodeRowsSnorm8RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsSnorm8BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Codes are divided by 127: 64 gives about 0.5039, and -127 gives exactly -1.0. The code -128
// gives about -1.0079, so code that relies on values within -1..1 has to clamp the decoded rows
// itself.
void DecodeRowsSnorm8x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsSnorm8x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// With padded 8 and width 6 the image starts at pixel (8 - 6) / 2 = 1, that is, at float 3 of each
// row; pixels 0 and 7 are copies of the first and last image pixel.
void DecodeRowsSnorm8RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsSnorm8BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsSnorm8RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Alpha is signed like the colours: the byte 0x81 is -127 and decodes to an alpha of -1.0.
void DecodeRowsSnorm8BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Snorm16: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsSnorm16x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// S is 32767, so 1.0 is stored as 32767 and -1.0 as -32767. A pixel takes 4 bytes, so pitch has to
// be at least 4 x width.
void EncodeRowsSnorm16x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsSnorm16RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Red and blue change places as whole 16-bit components: bytes 0 and 1 of a pixel hold blue, bytes
// 4 and 5 red.
void EncodeRowsSnorm16BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsSnorm16RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void EncodeRowsSnorm16BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// The lowest code, -32768, gives -32768 / 32767, about -1.00003. The excess is far smaller than
// for Snorm8, but a strict test against -1.0 still fails.
void DecodeRowsSnorm16x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsSnorm16x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsSnorm16RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsSnorm16BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The 8 stored bytes of a pixel become four floats, 16 bytes, so the float rows need height x
// padded x 16 bytes.
void DecodeRowsSnorm16RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void DecodeRowsSnorm16BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// Unorm8: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUnorm8x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// The float is scaled by 255 and rounded half up: 0.5 gives 127.5 and is stored as 128. Input of
// 1.2 is clamped to 255 and -0.1 to 0, so filtering overshoot does not wrap around.
void EncodeRowsUnorm8x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Margins in the float rows are skipped, not stored: with padded 8 and width 5 only 5 of the 8
// pixels, 15 bytes, reach the destination row.
void EncodeRowsUnorm8RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUnorm8BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUnorm8RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The floats 1.0, 0.0, 0.0, 1.0, an opaque red, are stored as the bytes 0, 0, 255, 255.
void EncodeRowsUnorm8BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The ends are exact: 0 gives 0.0 and 255 gives 1.0. Between them 128 gives about 0.50196, which
// the encoder scales and rounds back to 128, so the two kernels are inverse for stored codes.
void DecodeRowsUnorm8x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUnorm8x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUnorm8RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm8BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Alpha is neither applied to the colours nor removed from them; the four components are converted
// independently of each other.
void DecodeRowsUnorm8RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUnorm8BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Unorm8Srgb: x1, x2, RGB, BGR, RGBA, BGRA, and LA (sRGB luminance, linear alpha).
void EncodeRowsUnorm8Srgbx1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
// Both components pass through the curve, as two colour channels do. Data whose second component
// is alpha belongs in the LA kernel, or its alpha would be stored curved.
void EncodeRowsUnorm8Srgbx2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
// The curve spends more codes on dark values: a linear 0.5 is stored as about 188, where the plain
// Unorm8 encoder stores 128. Bytes from one family must therefore not be decoded by the other.
void EncodeRowsUnorm8SrgbRGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
void EncodeRowsUnorm8SrgbBGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
// Colour and alpha of one pixel differ here: with all four floats at 0.5, the colour bytes are
// about 188 and the alpha byte is 128.
void EncodeRowsUnorm8SrgbRGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
void EncodeRowsUnorm8SrgbBGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// The storage is the same two bytes per pixel as for x2; only the treatment of the second one
// differs.
void EncodeRowsUnorm8SrgbLA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
// The curve is undone on decoding, so the float rows hold linear values: 188 gives about 0.503,
// not 188 / 255 = 0.737. Filtering or averaging these rows thus works on linear light.
void DecodeRowsUnorm8Srgbx1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void DecodeRowsUnorm8Srgbx2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
void DecodeRowsUnorm8SrgbRGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
void DecodeRowsUnorm8SrgbBGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height);
// Alpha is decoded as a plain code / 255, so an alpha byte of 128 gives about 0.502 beside colours
// that went through the curve.
void DecodeRowsUnorm8SrgbRGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
void DecodeRowsUnorm8SrgbBGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height);
// This must be paired with EncodeRowsUnorm8SrgbLA. Decoding the same bytes with the x2 kernel
// would bend alpha: the byte 128 would come out near 0.216 instead of 0.502.
void DecodeRowsUnorm8SrgbLA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                            uint32_t height);
// Unorm16: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUnorm16x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// S is 65535, so 0.5 scales to 32767.5 and is stored as 32768; anything above 1.0 is stored as
// 65535.
void EncodeRowsUnorm16x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUnorm16RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUnorm16BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Four 16-bit components take 8 bytes, so a row of width 5 needs a pitch of at least 40.
void EncodeRowsUnorm16RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void EncodeRowsUnorm16BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// Single precision is enough here: the rounding error of code / 65535 stays far below half a code,
// so encoding a decoded value returns the code it came from.
void DecodeRowsUnorm16x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm16x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm16RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The 16-bit components are taken from the stored order blue, green, red and written red-first,
// margins included.
void DecodeRowsUnorm16BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUnorm16RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void DecodeRowsUnorm16BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// Unorm24: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUnorm24x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// S is 16777215, the largest odd integer up to which a float can count without gaps, so single
// precision can still hold the scale exactly.
void EncodeRowsUnorm24x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// At 0.5 the scaled value is 8388607.5, which still fits a float and rounds up to 8388608.
void EncodeRowsUnorm24RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUnorm24BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUnorm24RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void EncodeRowsUnorm24BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// Just below 1.0 neighbouring floats are 1 / 16777216 apart, almost the same as the step between
// two codes. Arithmetic on decoded values can therefore easily move them by a code.
void DecodeRowsUnorm24x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm24x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm24RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUnorm24BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// All four components, alpha included, are 24-bit codes here; this is not a layout with a 24-bit
// value beside an 8-bit one.
void DecodeRowsUnorm24RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void DecodeRowsUnorm24BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// Unorm32: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUnorm32x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// S is 4294967295, which a float cannot hold: it would round to 4294967296, one past the largest
// code. That is why the scaling is done in double.
void EncodeRowsUnorm32x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// The input is still a float, so not all codes can be reached: just below 1.0 one float step spans
// about 256 codes.
void EncodeRowsUnorm32RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUnorm32BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// A pixel takes 16 bytes, the same as its four floats, yet the values are codes and not floats, so
// rows cannot simply be copied across.
void EncodeRowsUnorm32RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void EncodeRowsUnorm32BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
// The quotient is narrowed to a float in the rows, so close codes merge: 4294967294 and 4294967295
// both give 1.0. Decoding and then encoding does not restore each code.
void DecodeRowsUnorm32x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm32x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUnorm32RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUnorm32BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The loss by narrowing applies to each component on its own; the ends 0 and 4294967295 still give
// exactly 0.0 and 1.0.
void DecodeRowsUnorm32RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);
void DecodeRowsUnorm32BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                           uint32_t height);

// Per-type dispatchers. kType_Unorm8Srgb sends kLayout_A to the linear Unorm8 x1 kernels and
// kLayout_LA to its LA kernels.
void EncodePixelsSnorm8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
// The padded width is not a parameter here, as it is for the kernels, so the caller's float buffer
// has to be laid out with the padded width the dispatchers use.
void DecodePixelsSnorm8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
void EncodePixelsSnorm16(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
void DecodePixelsSnorm16(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
// Alpha-only data goes through the same linear conversion as colour here, which is why the sRGB
// dispatchers can borrow the x1 kernels of this type.
void EncodePixelsUnorm8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
void DecodePixelsUnorm8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
// The type alone does not decide whether a component is curved; the layout does too. A
// one-component value of 0.5 is stored as 128 for kLayout_A, but as about 188 for the other x1
// layouts.
void EncodePixelsUnorm8Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout);
// The layout has to be the one used for encoding: bytes written as kLayout_A and read as another
// one-component layout would be bent by the curve, with no error reported.
void DecodePixelsUnorm8Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout);
void EncodePixelsUnorm16(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
void DecodePixelsUnorm16(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
// The dispatcher returns nothing, so a layout without a class shows only in an unchanged
// destination.
void EncodePixelsUnorm24(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
void DecodePixelsUnorm24(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
void EncodePixelsUnorm32(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
// Precision is bounded by the float rows, not by the type: a copy that must keep all 32 bits
// should not be routed through this decoder and its encoder.
void DecodePixelsUnorm32(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                         uint32_t layout);
