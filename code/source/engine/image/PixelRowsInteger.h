// Row kernels of the unnormalised integer types: values pass unscaled, encoders truncate toward
// zero and keep the type's low bits (wrap-around), decoders extend and round to the nearest float.
#pragma once
#include <cstdint>

// Each kernel converts height rows: stored row i at byte i x pitch, float row i at float
// i x padded x N, image pixel j at float position (padded - width) / 2 + j. Decoders fill the
// margins with the row's first and last pixel; encoders never read them. Blue-first classes
// exchange red and blue on the stored side only.
// Int8: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsInt8x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// With padded 8 and width 5 the image starts at pixel (8 - 5) / 2 = 1. Row 1 is then read from
// float 1 x 8 x 2 + 1 x 2 = 18 through float 27, and stored in the 10 bytes from byte pitch on.
// The subtraction is unsigned, so padded must not be smaller than width.
void EncodeRowsInt8x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// A stored pixel takes three bytes, so a row of width 5 takes 15. With a pitch below 15, row i + 1
// would overwrite the end of row i.
void EncodeRowsInt8RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// The float side stays red-first: the floats 1, 2, 3 are stored as the bytes 3, 2, 1.
void EncodeRowsInt8BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// Alpha is converted like the colours and is not scaled either: an alpha of 1.0 is stored as 1,
// not as 127.
void EncodeRowsInt8RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Only the first and third components change places; alpha stays fourth. The floats 1, 2, 3, 4 are
// stored as 3, 2, 1, 4.
void EncodeRowsInt8BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Sign extension makes the byte 0xC8 decode to -56.0. A float of 200.7, which the encoder cuts to
// 200 = 0xC8, therefore comes back as -56.0. An 8-bit code always fits a float exactly, so
// decoding and then encoding restores the byte.
void DecodeRowsInt8x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// The output pointer comes first in both directions, so floats and bytes change places against the
// encoder. The four counts keep one order and one type, so an exchanged pitch and padded would
// still compile.
void DecodeRowsInt8x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                      uint32_t height);
// The output is padded pixels wide, not width. With padded 8 and width 5, each row fills 8 x 3 =
// 24 floats: the image lies at pixels 1 to 5, pixel 0 repeats the first image pixel, and pixels 6
// and 7 repeat the last.
void DecodeRowsInt8RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsInt8BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// An alpha byte of 0xFF is the signed value -1 and decodes to -1.0, not to 255.0 or 1.0.
void DecodeRowsInt8RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsInt8BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Int16: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsInt16x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// Pitch counts bytes, not components: at width 5 two 16-bit components per pixel need a pitch of
// at least 5 x 2 x 2 = 20.
void EncodeRowsInt16x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// Nothing is clamped: 40000.0 is stored as 40000 - 65536 = -25536. A caller that wants saturation
// has to limit the floats to -32768..32767 first.
void EncodeRowsInt16RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// The exchange moves whole 16-bit components, not single bytes: in each 6-byte pixel blue takes
// bytes 0 and 1, red bytes 4 and 5.
void EncodeRowsInt16BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsInt16RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsInt16BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// 16-bit codes fit the 24-bit significand of a float, so no rounding takes place and the extremes
// arrive as -32768.0 and 32767.0.
void DecodeRowsInt16x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsInt16x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsInt16RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsInt16BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// A stored pixel of 8 bytes grows to 16 bytes of floats, so the float buffer needs height x padded
// x 16 bytes whatever the pitch is.
void DecodeRowsInt16RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsInt16BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Int32: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsInt32x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// For this type the 32-bit intermediate is already the whole stored value, so there are no higher
// bits to drop. Input has to lie from -2147483648 up to, but not including, 2147483648 to be
// representable in it.
void EncodeRowsInt32x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void EncodeRowsInt32RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsInt32BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsInt32RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsInt32BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// A float holds 24 significant bits, so larger codes may be rounded: 16777217 decodes to
// 16777216.0. Decoding and then encoding is therefore not a lossless copy for this type.
void DecodeRowsInt32x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsInt32x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// The top code 2147483647 rounds to 2147483648.0, one past the largest int32, so a decoded value
// is not always valid encoder input.
void DecodeRowsInt32RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsInt32BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Stored and float pixels are both 16 bytes here, but the rows still differ: stored rows advance
// by pitch, float rows by padded x 16 bytes.
void DecodeRowsInt32RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsInt32BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Uint8: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUint8x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
// The 64-bit intermediate lets negative input wrap: -1.0 becomes -1, whose low 8 bits are 255.
// Likewise 300.7 is cut to 300 and stored as 300 - 256 = 44.
void EncodeRowsUint8x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void EncodeRowsUint8RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsUint8BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// Full alpha is 255.0 in these rows. Rows prepared for a normalised type, with alpha 1.0, would be
// stored with alpha 1.
void EncodeRowsUint8RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUint8BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Zero extension gives 200.0 for the byte 0xC8, where the Int8 decoder gives -56.0. The bytes do
// not tell the two types apart, so the caller has to pick the right kernel.
void DecodeRowsUint8x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsUint8x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height);
void DecodeRowsUint8RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint8BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint8RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// The stored bytes 3, 2, 1, 4 become the floats 1, 2, 3, 4. The margins repeat decoded pixels, so
// they are red-first too.
void DecodeRowsUint8BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
// Uint16: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUint16x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// 70000.0 is stored as 70000 - 65536 = 4464, and -1.0 as 65535.
void EncodeRowsUint16x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsUint16RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUint16BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUint16RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUint16BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// The codes 0 to 65535 are exact in a float, so decoding and then encoding returns the same 16
// bits.
void DecodeRowsUint16x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint16x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint16RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUint16BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUint16RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUint16BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Uint32: x1, x2, RGB, BGR, RGBA, BGRA.
void EncodeRowsUint32x1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
// The upper half of the range needs the 64-bit intermediate: 3000000000.0 does not fit a signed
// 32-bit integer, but in 64 bits it is exact and its low 32 bits are the wanted code.
void EncodeRowsUint32x2(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void EncodeRowsUint32RGB(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUint32BGR(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void EncodeRowsUint32RGBA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void EncodeRowsUint32BGRA(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
// Rounding can carry past the range: 4294967295 decodes to 4294967296.0, whose low 32 bits are all
// zero, so encoding it again stores 0.
void DecodeRowsUint32x1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint32x2(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height);
void DecodeRowsUint32RGB(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUint32BGR(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                         uint32_t height);
void DecodeRowsUint32RGBA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);
void DecodeRowsUint32BGRA(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                          uint32_t height);

// Per-type dispatchers: the kernel of the layout's class, or nothing for a layout of no class.
void EncodePixelsInt8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
// Unlike the kernels, the dispatchers take no padded width. The caller's float buffer has to
// follow the padded width they use, not the bare image width.
void DecodePixelsInt8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout);
// There is no return value, so a layout without a class goes unreported and leaves the destination
// as it was. A caller that has to know must check the layout beforehand.
void EncodePixelsInt16(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void DecodePixelsInt16(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void EncodePixelsInt32(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void DecodePixelsInt32(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void EncodePixelsUint8(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
// On decoding, an unsupported layout leaves the float rows unwritten, so whatever they held before
// would be read as pixels.
void DecodePixelsUint8(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t layout);
void EncodePixelsUint16(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
void DecodePixelsUint16(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
void EncodePixelsUint32(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
void DecodePixelsUint32(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                        uint32_t layout);
