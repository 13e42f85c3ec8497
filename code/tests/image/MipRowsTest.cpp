// Plain mipmap rows: borders, untouched row tails, stored order, the read-write-back and writer
// lists of the integer, normalised, floating-point and sRGB members.
#include "image/MipRows.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/HalfFloat.h"

namespace {

// Both signatures take destination, source, bytes from one stored row to the next, padded width
// and width in pixels, then height. Float rows are packed at the padded width, so the pitch
// applies to the stored side only.
typedef void (*MipReader)(float*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*MipWriter)(uint8_t*, const float*, uint32_t, uint32_t, uint32_t, uint32_t);

struct Member {
    const char* name;
    MipReader read;
    MipWriter write;
    // Size of one stored pixel. It sets how many bytes Write gathers, how wide Mask cuts, and how
    // far the exhaustive round trip counts.
    uint32_t bytes;
};

const Member kInt8 = {"Int8", ReadMipRowsInt8x1, WriteMipRowsInt8x1, 1};
const Member kInt16 = {"Int16", ReadMipRowsInt16x1, WriteMipRowsInt16x1, 2};
const Member kInt32 = {"Int32", ReadMipRowsInt32x1, WriteMipRowsInt32x1, 4};
const Member kUint8 = {"Uint8", ReadMipRowsUint8x1, WriteMipRowsUint8x1, 1};
const Member kUint16 = {"Uint16", ReadMipRowsUint16x1, WriteMipRowsUint16x1, 2};
const Member kUint32 = {"Uint32", ReadMipRowsUint32x1, WriteMipRowsUint32x1, 4};
const Member kSnorm8 = {"Snorm8", ReadMipRowsSnorm8x1, WriteMipRowsSnorm8x1, 1};
const Member kSnorm16 = {"Snorm16", ReadMipRowsSnorm16x1, WriteMipRowsSnorm16x1, 2};
const Member kUnorm8 = {"Unorm8", ReadMipRowsUnorm8x1, WriteMipRowsUnorm8x1, 1};
const Member kUnorm16 = {"Unorm16", ReadMipRowsUnorm16x1, WriteMipRowsUnorm16x1, 2};
const Member kUnorm24 = {"Unorm24", ReadMipRowsUnorm24x1, WriteMipRowsUnorm24x1, 4};
const Member kUnorm32 = {"Unorm32", ReadMipRowsUnorm32x1, WriteMipRowsUnorm32x1, 4};
const Member kHalf = {"Half", ReadMipRowsHalfx1, WriteMipRowsHalfx1, 2};
const Member kSrgb = {"Unorm8Srgb", ReadMipRowsUnorm8Srgbx1, WriteMipRowsUnorm8Srgbx1, 1};

// Stores one float as a 1 x 1 level and gathers the result low byte first, so a two-byte member
// holding 0x7BFF must have written FF, then 7B.
uint64_t Write(const Member& m, float x) {
    uint8_t out[8] = {};
    m.write(out, &x, 8, 1, 1, 1);
    uint64_t w = 0;
    for (uint32_t i = 0; i < m.bytes; ++i)
        w |= (uint64_t)out[i] << (8 * i);
    return w;
}

// Spreads the value over eight bytes, low byte first, and decodes one pixel from them. The odd
// starting value of x exposes a reader that writes nothing.
float Read(const Member& m, uint64_t w) {
    uint8_t in[8];
    for (uint32_t i = 0; i < 8; ++i)
        in[i] = (uint8_t)(w >> (8 * i));
    float x = -12345.0f;
    m.read(&x, in, 8, 1, 1, 1);
    return x;
}

// Cuts a signed expectation to the stored width, so -56 becomes 200 for a one-byte member. The
// shift needs a size below eight bytes, since shifting a 64-bit one by 64 is undefined.
uint64_t Mask(const Member& m, int64_t v) { return (uint64_t)v & ((1ull << (8 * m.bytes)) - 1); }

TEST(MipRows, WriterLists) {
    const float nan = std::nanf("");
    struct Case {
        const Member& m;
        float x;
        int64_t stored;
    };
    // Small integer members drop the fraction and keep the low bits: 300 gives 300 - 256 = 44, and
    // -1.5 gives -1, stored as 255. Normalised members limit the range first and send NaN to the
    // top value. Signed ones fit scaling by 127, adding 0.5 and cutting towards zero: -0.5 gives
    // -63.5 + 0.5 = -63, and -1 gives -126.5, cut to -126, while values below -1 give -127.
    const Case cases[] = {
        {kUint8, 1.5f, 1},         {kInt8, -1.5f, -1},         {kInt8, 128.0f, -128},     {kInt8, 200.0f, -56},
        {kInt8, -129.0f, 127},     {kInt16, 40000.0f, -25536}, {kUint8, 256.0f, 0},       {kUint8, 300.0f, 44},
        {kUint8, -1.0f, 255},      {kUint8, -1.5f, 255},       {kUint8, -0.5f, 0},        {kUint16, 70000.0f, 4464},
        {kUint16, -1.0f, 65535},   {kInt32, nan, INT32_MIN},   {kInt32, 3e9f, INT32_MIN}, {kUint32, INFINITY, 0},
        {kSnorm8, 2.0f, 127},      {kSnorm8, INFINITY, 127},   {kSnorm8, nan, 127},       {kSnorm8, -2.0f, -127},
        {kSnorm8, -INFINITY, -127}, {kSnorm8, -0.5f, -63},     {kSnorm8, -1.0f, -126},    {kSnorm8, -0.25f, -31},
        {kSnorm16, -1.0f, -32766}, {kSnorm16, nan, 32767},     {kUnorm8, 0.5f, 128},      {kUnorm8, 0.998f, 254},
        {kUnorm8, 0.5f / 255, 1},  {kUnorm8, 0.49f / 255, 0},  {kUnorm8, nan, 255},       {kUnorm8, -0.5f, 0},
        {kUnorm16, INFINITY, 65535}, {kUnorm24, 2.0f, 16777215}, {kUnorm24, -0.5f, 0},    {kUnorm32, nan, 4294967295},
        {kUnorm32, -INFINITY, 0},  {kHalf, 65519.99f, 0x7BFF}, {kHalf, 1e20f, 0x7C00},    {kHalf, -0.0f, 0x8000},
        {kHalf, std::ldexp(1.0f, -26), 0}, {kHalf, FloatFromBits(0x33000001u), 0}, {kHalf, FloatFromBits(0xFFC00000u), 0xFE00},
        {kSrgb, 0.0f, 0},          {kSrgb, 0.001f, 3},         {kSrgb, 0.01f, 25},        {kSrgb, 0.1f, 89},
        {kSrgb, 0.5f, 187},        {kSrgb, 1.0f, 255},         {kSrgb, 7.0f, 255},        {kSrgb, -0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.m, c.x), Mask(c.m, c.stored)) << c.m.name << " " << c.x;
}

TEST(MipRows, ReadAndWriteBack) {
    // Every value back for these.
    for (const Member* m : {&kInt8, &kInt16, &kUint8, &kUint16, &kUnorm8, &kUnorm16, &kSrgb, &kHalf}) {
        // Walks 256 or 65536 stored values. The comparison is on stored bits, so the NaN patterns
        // of the half format have to come back too, which a float comparison could not show.
        for (uint64_t w = 0; w < (1ull << (8 * m->bytes)); ++w)
            ASSERT_EQ(Write(*m, Read(*m, w)), w) << m->name << " " << w;
    }
    struct Case {
        const Member& m;
        int64_t stored, back;
    };
    // These members lose values on the way. Snorm8 -127 reads as -1 and is written as -126. A
    // float carries 24 significant bits, so 16777217 becomes 16777216, and 4294967168 rounds up to
    // 2^32, which no longer fits a Uint32 and is stored as 0. For Unorm24, 0x12345678 reads as far
    // above 1 and is limited to 16777215.
    const Case cases[] = {
        {kSnorm8, -128, -127},       {kSnorm8, -127, -126},     {kSnorm8, -1, 0},         {kSnorm8, 127, 127},
        {kSnorm8, 0, 0},             {kSnorm16, -32768, -32767}, {kSnorm16, -1, 0},       {kSnorm16, 32767, 32767},
        {kUnorm24, 8388608, 8388608}, {kUnorm24, 8388609, 8388610}, {kUnorm24, 16777213, 16777214},
        {kUnorm24, 16777215, 16777215}, {kUnorm24, 0x12345678, 16777215},
        {kInt32, 16777217, 16777216}, {kInt32, -16777216, -16777216}, {kUint32, 4294967168, 0},
        {kUint32, 4294967295, 0},    {kUnorm32, 8388607, 8388607}, {kUnorm32, 4294967295, 4294967295},
        {kUnorm32, 2147483647, 2147483648},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.m, Read(c.m, Mask(c.m, c.stored))), Mask(c.m, c.back)) << c.m.name << " " << c.stored;
}

TEST(MipRows, ReaderValues) {
    // Stored 10 is 0.0392 and lies on the straight part of the sRGB curve. Stored 11 is 0.0431,
    // past the 0.04045 threshold, and takes the power part, so the two lines pin both branches.
    EXPECT_EQ(FloatBits(Read(kSrgb, 10)), 0x3B46EB65u);
    EXPECT_EQ(FloatBits(Read(kSrgb, 11)), 0x3B5B4A6Du);
    EXPECT_EQ(FloatBits(Read(kSrgb, 128)), 0x3E5CFA4Au);
    EXPECT_EQ(Read(kSrgb, 0), 0.0f);
    EXPECT_EQ(Read(kSrgb, 255), 1.0f);
    // Readers do not limit the range: 0x80 is -128, and -128 / 127 is below -1.
    EXPECT_FLOAT_EQ(Read(kSnorm8, 0x80), -1.007874f);
    // The fourth stored byte takes part in the value: 2^24 / (2^24 - 1) comes out just above 1
    // instead of 0.
    EXPECT_FLOAT_EQ(Read(kUnorm24, 1u << 24), 1.0000001f);
    EXPECT_EQ(FloatBits(Read(kHalf, 0x7E00)), 0x7FC00000u);
    // Alpha of the luminance-alpha and four-channel sRGB pairs is linear.
    const uint8_t la[2] = {128, 128};
    float rows[2];
    ReadMipRowsUnorm8SrgbLA(rows, la, 2, 1, 1, 1);
    EXPECT_EQ(FloatBits(rows[0]), 0x3E5CFA4Au);
    // Plain division by 255 is expected here; the sRGB curve would have given the value checked
    // for the luminance.
    EXPECT_EQ(rows[1], 128.0f / 255.0f);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    uint8_t out[4];
    WriteMipRowsUnorm8SrgbLA(out, half, 2, 1, 1, 1);
    // The same 0.5 is stored as 187 through the curve and as 128 without it, which shows which
    // channel went which way.
    EXPECT_EQ(out[0], 187);
    EXPECT_EQ(out[1], 128);
    WriteMipRowsUnorm8Srgbx4(out, half, 4, 1, 1, 1);
    const uint8_t want[4] = {187, 187, 187, 128};
    EXPECT_EQ(std::memcmp(out, want, 4), 0);
    // Doubles.
    double d = 1e300;
    float f;
    // 1e300 is beyond the float range, so narrowing gives infinity.
    ReadMipRowsDoublex1(&f, reinterpret_cast<const uint8_t*>(&d), 8, 1, 1, 1);
    EXPECT_EQ(f, INFINITY);
    const float snan = FloatFromBits(0x7F800001u);
    uint32_t stored;
    // A signalling NaN must arrive with its bits unchanged. Arithmetic on the value would usually
    // set the quiet bit and give 0x7FC00001.
    WriteMipRowsFloatx1(reinterpret_cast<uint8_t*>(&stored), &snan, 4, 1, 1, 1);
    EXPECT_EQ(stored, 0x7F800001u);
}

TEST(MipRows, BordersTailsAndOrder) {
    // Width 1 in padded 5: every position holds the pixel. Width 3 in padded 8: borders 2 and 3.
    const uint8_t bgra[2][16] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE},
                                 {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 0xEE, 0xEE, 0xEE, 0xEE}};
    struct Case {
        uint32_t width, padded;
        std::vector<int> pixels;
    };
    // The list names the source pixel expected at each padded position. For width 3 in 8 the five
    // spare positions split into 2 on the left and 3 on the right, filled from the nearest edge
    // pixel.
    const Case cases[] = {{1, 5, {0, 0, 0, 0, 0}}, {3, 8, {0, 0, 0, 1, 2, 2, 2, 2}}, {3, 3, {0, 1, 2}}};
    for (const Case& c : cases) {
        // One float more than the two rows need; it must still be -1 after the read, or the reader
        // ran past its end.
        std::vector<float> rows(2 * c.padded * 4 + 1, -1.0f);
        // The pitch of 16 is larger than the 12 bytes of three pixels. A reader that stepped by
        // width would take the 0xEE tail for pixels.
        ReadMipRowsUint8x4(rows.data(), &bgra[0][0], 16, c.padded, c.width, 2);
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t p = 0; p < c.padded; ++p)
                for (uint32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(rows[(i * c.padded + p) * 4 + k], bgra[i][c.pixels[p] * 4 + k])
                        << "width " << c.width << " row " << i << " position " << p << ": stored order kept";
        EXPECT_EQ(rows.back(), -1.0f);
        // Writing back: borders hold junk that must not show; tails keep their bytes.
        for (uint32_t i = 0; i < 2; ++i) {
            for (uint32_t p = 0; p < c.padded; ++p) {
                // The left border is the halved difference rounded down, so an odd spare position
                // falls to the right side, as in the reader.
                bool border = p < (c.padded - c.width) / 2 || p >= (c.padded - c.width) / 2 + c.width;
                if (border)
                    for (uint32_t k = 0; k < 4; ++k)
                        rows[(i * c.padded + p) * 4 + k] = 99.0f;
            }
        }
        uint8_t back[2][16];
        std::memset(back, 0xEE, sizeof back);
        WriteMipRowsUint8x4(&back[0][0], rows.data(), 16, c.padded, c.width, 2);
        for (uint32_t i = 0; i < 2; ++i) {
            // The stored pixels are at most 32, so a 99 taken from a border would show here.
            EXPECT_EQ(std::memcmp(back[i], bgra[i], 4 * c.width), 0) << "width " << c.width;
            for (uint32_t b = 4 * c.width; b < 16; ++b)
                EXPECT_EQ(back[i][b], 0xEE) << "width " << c.width << " tail byte " << b;
        }
    }
    // Height 0 touches nothing.
    uint8_t none[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    float r[4] = {7, 7, 7, 7};
    // With one row these calls would change both buffers: 7 is limited to 255, and 0xEE reads as
    // about 0.93.
    WriteMipRowsUnorm8x4(none, r, 4, 1, 1, 0);
    ReadMipRowsUnorm8x4(r, none, 4, 1, 1, 0);
    EXPECT_EQ(none[0], 0xEE);
    EXPECT_EQ(r[0], 7.0f);
}

}  // namespace
