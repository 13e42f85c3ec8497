// Mipmap row readers and writers of the plain component types, one pair per type and channel count:
// a reader fills a float row buffer with a border of replicated edge pixels, a writer stores the
// filtered rows back. Floats keep the stored channel order (no red-blue exchange).
#pragma once
#include <cstdint>

// Row i of the float buffer begins at float i x paddedWidth x N; image pixel j sits at position
// (paddedWidth - width) / 2 + j, the border positions repeat pixel 0 and pixel width - 1. Stored
// row i begins at byte i x rowPitch; bytes past width pixels are neither read nor written.
// Integer writers truncate and wrap; normalised writers add 0.5, clamp (NaN to the top) and truncate
// toward zero, so negative signed values land one step nearer zero (-1.0 stores -126 as Snorm8).
// kType_Unorm8Srgb codes every channel through the sRGB curve except the fourth of x4.
void ReadMipRowsInt8x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
// Channels of a pixel lie side by side in the buffer. With paddedWidth 8 and width 4 the image
// starts at position (8 - 4) / 2 = 2, so pixel 0 fills floats 4 and 5 of the row, and the two
// positions before it repeat both of its channels as a pair.
void ReadMipRowsInt8x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
// An odd surplus leaves the wider border on the right: width 5 in a paddedWidth of 8 gives 3 / 2 =
// 1 position before the image and 2 after it. paddedWidth must not be less than width, since their
// difference is unsigned.
void ReadMipRowsInt8x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
// The buffer has to hold height x paddedWidth x 4 floats, so 4 rows of 8 positions need 128. Only
// the row ends get a border; no rows are added above the first or below the last.
void ReadMipRowsInt8x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
// The destination comes first in readers and writers alike, so the level and the float buffer swap
// places between the two. Fractions are dropped, not rounded: 2.9 stores 2 and -2.9 stores -2. A
// value of 200.0 wraps to -56.
void WriteMipRowsInt8x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// paddedWidth describes the buffer and width the stored level. A paddedWidth that differs from the
// one the buffer was laid out with moves both the row starts and the offset of pixel 0, so pixels
// would be taken from the wrong floats.
void WriteMipRowsInt8x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// Pixels of 3 bytes often end a row short of a multiple of 4: width 5 uses 15 bytes, and with a
// rowPitch of 16 the last byte of the row keeps its old content.
void WriteMipRowsInt8x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void WriteMipRowsInt8x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// A float has 24 significant bits, so every 16-bit integer fits exactly and reading costs no
// precision; what is lost is lost at the write, where fractions go.
void ReadMipRowsInt16x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsInt16x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// rowPitch counts bytes, not components or pixels. Three two-byte channels make 6 bytes per pixel,
// so a width of 4 needs a pitch of at least 24 to keep rows from overlapping.
void ReadMipRowsInt16x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsInt16x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// A filter with negative weights can overshoot the range, and the result then wraps instead of
// stopping at the limit: 40000.0 is stored as 40000 - 65536 = -25536.
void WriteMipRowsInt16x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsInt16x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsInt16x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// The channel count is part of the name and cannot be checked at run time, so the caller has to
// choose by the layout's channel count. Used on a three-channel level, this one would step 8 bytes
// per pixel instead of 6 and run past the pixels of the row.
void WriteMipRowsInt16x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// Large values lose low bits on the way into the buffer: from 2^24 neighbouring floats are 2
// apart, and from 2^30 they are 128 apart.
void ReadMipRowsInt32x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsInt32x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsInt32x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsInt32x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// A level can change here even if the filter leaves its values alone: 16777217 has no float of its
// own, so after a read and a write it can only come back as a neighbour such as 16777216.
void WriteMipRowsInt32x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsInt32x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsInt32x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsInt32x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint8x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsUint8x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsUint8x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsUint8x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// The mean of 2 and 3 is 2.5 and stores 2, so averages lean downward, and more so with each level
// made from the one before. Out of range values wrap: 300.0 stores 44.
void WriteMipRowsUint8x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsUint8x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsUint8x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsUint8x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// Has the component size of Int16 but not its meaning: the bytes FF FF read as 65535.0 here and as
// -1.0 through the Int16 readers. The wrong choice gives no error, only wrong averages.
void ReadMipRowsUint16x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint16x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint16x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint16x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// Truncation keeps 65535.9 at 65535, but 65536.0 is already past the range and wraps to 0, turning
// the largest value into the smallest.
void WriteMipRowsUint16x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint16x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint16x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint16x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// The largest code, 4294967295, is not a float; the nearest one is 4294967296.0, which already
// lies one above the range of the type.
void ReadMipRowsUint32x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint32x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint32x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUint32x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// In the upper half of the range neighbouring floats are 256 apart, so what is stored there is a
// multiple of 256, whatever the filter computed.
void WriteMipRowsUint32x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint32x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint32x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUint32x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Each 16-bit float has an exact 32-bit counterpart. Even the smallest subnormal half, 2^-24, is a
// normal float, so filtering starts from the true values.
void ReadMipRowsHalfx1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
void ReadMipRowsHalfx2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
void ReadMipRowsHalfx3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
void ReadMipRowsHalfx4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                       uint32_t width, uint32_t height);
// A half has 11 significant bits and 65504 as its largest finite value. FloatToHalf shows what
// that means: 2049 is a tie and becomes 2048, while 65520 becomes infinity.
void WriteMipRowsHalfx1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void WriteMipRowsHalfx2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void WriteMipRowsHalfx3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void WriteMipRowsHalfx4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// The read is more than a copy even though stored and buffered type agree: it removes the slack
// between rows that rowPitch leaves and adds the border that the filter reads.
void ReadMipRowsFloatx1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsFloatx2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsFloatx3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
void ReadMipRowsFloatx4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                        uint32_t width, uint32_t height);
// The type can hold infinities and NaNs, and in a weighted sum a single NaN makes every result it
// enters a NaN, so one bad pixel spreads further with each level.
void WriteMipRowsFloatx1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsFloatx2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsFloatx3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// A pixel takes 16 bytes, so rows of width 3 need a rowPitch of at least 48.
void WriteMipRowsFloatx4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// The buffer holds 32-bit floats, so a double is cut from 53 to 24 significant bits before any
// filtering, and magnitudes above about 3.4e38 have no finite float.
void ReadMipRowsDoublex1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsDoublex2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsDoublex3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsDoublex4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// Widening back fills 8 bytes but cannot bring back the lost digits: a stored 0.1 that is read and
// written again becomes about 0.1000000015.
void WriteMipRowsDoublex1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsDoublex2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsDoublex3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// The stored components are twice as wide as the buffered floats: a row of width 4 takes 4 x 4 x 8
// = 128 bytes, against 64 bytes of floats without the border.
void WriteMipRowsDoublex4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Reading uses the same ConvSnorm8 as the pixel kernels. Only the write side has a rule of its
// own, so the two directions are not mirror images of each other.
void ReadMipRowsSnorm8x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsSnorm8x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsSnorm8x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsSnorm8x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void WriteMipRowsSnorm8x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsSnorm8x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Code -128 is never stored, because the clamp ends at -127. Even -127 takes an input of about
// -1.004 or lower, as -2.0 does: -253.5 is clamped to -127.
void WriteMipRowsSnorm8x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsSnorm8x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Shares ConvSnorm16 with the pixel kernels, as the Snorm8 readers do with their own conversion.
void ReadMipRowsSnorm16x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsSnorm16x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsSnorm16x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsSnorm16x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsSnorm16x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsSnorm16x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsSnorm16x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsSnorm16x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// Components come in as fractions of 255, with no curve applied. Colour that was stored with the
// sRGB curve would be averaged in its coded form here and belongs to the Unorm8Srgb readers.
void ReadMipRowsUnorm8x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUnorm8x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUnorm8x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
void ReadMipRowsUnorm8x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                         uint32_t width, uint32_t height);
// The added 0.5 turns truncation into rounding: 0.25 gives 63.75 + 0.5 = 64.25 and stores 64.
// Overshoot is clamped and not wrapped, so 1.2 stores 255 where the Uint8 writers would wrap.
void WriteMipRowsUnorm8x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUnorm8x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUnorm8x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void WriteMipRowsUnorm8x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Decoding looks up a table of 256 floats that is filled during static initialisation of
// MipRows.cpp. The order of initialisation between source files is not fixed, so a static
// initialiser elsewhere must not call the sRGB readers: it could find the table still zero.
void ReadMipRowsUnorm8Srgbx1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                             uint32_t width, uint32_t height);
// Both channels go through the curve, which suits two colour channels. For luminance with alpha
// use ReadMipRowsUnorm8SrgbLA, which leaves the second channel linear.
void ReadMipRowsUnorm8Srgbx2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                             uint32_t width, uint32_t height);
void ReadMipRowsUnorm8Srgbx3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                             uint32_t width, uint32_t height);
// Channels 0 to 2 use the table and channel 3 is divided by 255: byte 128 reads as about 0.216 in
// a colour channel and about 0.502 in alpha. Since only the position counts, RGBA and BGRA both
// work.
void ReadMipRowsUnorm8Srgbx4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                             uint32_t width, uint32_t height);
// Averages are taken on linear values and coded afterwards: black and white average to 0.5, which
// the curve turns into about 0.7354 and so into code 188, not 128. Writers compute the curve and
// do not use the decoding table.
void WriteMipRowsUnorm8Srgbx1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
// Has to be paired with the x2 reader. After the LA reader, an alpha of 0.5 would be stored here
// as 188 instead of 128.
void WriteMipRowsUnorm8Srgbx2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
void WriteMipRowsUnorm8Srgbx3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
// Alpha skips the curve, so a pixel of 0.5 in all four channels stores 188, 188, 188, 128.
void WriteMipRowsUnorm8Srgbx4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
// Floats just below 1.0 are 2^-24 apart, far finer than one step of 1/65535, so the codes stay
// distinct in the buffer.
void ReadMipRowsUnorm16x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm16x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm16x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm16x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// 0.5 gives 32767.5 + 0.5 and stores 32768; a NaN stores 65535.
void WriteMipRowsUnorm16x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm16x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm16x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm16x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// A component occupies 4 bytes and not 3, as PlainComponentByteSize reports for kType_Unorm24. A
// rowPitch worked out from 3 bytes per component would make the rows overlap.
void ReadMipRowsUnorm24x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm24x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Pixels are therefore 12 bytes apart, and a row of width 5 takes 60.
void ReadMipRowsUnorm24x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm24x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// The format has about as many codes as a float has steps near 1.0, so there is no spare
// precision: a rounding error in the filter can show up as a change of one code.
void WriteMipRowsUnorm24x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm24x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm24x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm24x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// Has the same component size as Unorm24 but a different scale, so the two are not interchangeable
// although their strides agree.
void ReadMipRowsUnorm32x1(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm32x2(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm32x3(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
void ReadMipRowsUnorm32x4(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                          uint32_t width, uint32_t height);
// Between 0.5 and 1.0 neighbouring floats are 2^-24 apart, which is 256 codes of a 32-bit scale,
// so the low eight bits of a bright value carry nothing from the source level.
void WriteMipRowsUnorm32x1(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm32x2(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
void WriteMipRowsUnorm32x3(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// The bodies come from DEFINE_MIP_ROWS in MipRows.cpp, which builds each name from type and
// channel count. A new plain type needs a line there and its eight declarations here, with
// identical parameter types, or callers fail to compile or link.
void WriteMipRowsUnorm32x4(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                           uint32_t width, uint32_t height);
// sRGB luminance, linear alpha.
void ReadMipRowsUnorm8SrgbLA(float* rowBuffer, const uint8_t* levelPixels, uint32_t rowPitch, uint32_t paddedWidth,
                             uint32_t width, uint32_t height);
// Exists beside the x2 writer because two channels alone do not tell whether the second is colour
// or alpha. Only channel 0 is coded through the curve: a pixel (0.5, 0.5) stores 188 and 128.
void WriteMipRowsUnorm8SrgbLA(uint8_t* levelPixels, const float* rowBuffer, uint32_t rowPitch, uint32_t paddedWidth,
                              uint32_t width, uint32_t height);
