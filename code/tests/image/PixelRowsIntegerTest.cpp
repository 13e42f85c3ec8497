// Integer row kernels: truncation and wrap-around, decoding, storage orders, margins, pitch gaps.
#include "image/PixelRowsInteger.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "PixelRowTestSupport.h"
#include "image/PixelRows.h"

namespace {

using IntType = ScalarRowType;

// These constants pair each type's x1 kernels with its stored size. The size matters: EncodeOne
// assembles only that many bytes into the word it returns, and RoundTrips derives its range of
// codes from it.
const IntType kInt8 = {"Int8", EncodeRowsInt8x1, DecodeRowsInt8x1, 1};
const IntType kInt16 = {"Int16", EncodeRowsInt16x1, DecodeRowsInt16x1, 2};
const IntType kInt32 = {"Int32", EncodeRowsInt32x1, DecodeRowsInt32x1, 4};
const IntType kUint8 = {"Uint8", EncodeRowsUint8x1, DecodeRowsUint8x1, 1};
const IntType kUint16 = {"Uint16", EncodeRowsUint16x1, DecodeRowsUint16x1, 2};
const IntType kUint32 = {"Uint32", EncodeRowsUint32x1, DecodeRowsUint32x1, 4};

// Fractions are cut toward zero and the low bits of the integer are kept, so nothing saturates in
// the narrow types: 300.7 becomes 300 - 256 = 44, -129 becomes 127, and 70000.5 becomes 70000 -
// 65536 = 4464. Int32 gives 0x80000000 for NaN and for values out of range, while the unsigned
// types and the narrow signed ones store 0 for NaN and infinities.
TEST(PixelRowsInteger, EncodingTruncatesAndWraps) {
    const float nan = std::nanf("");
    struct Case {
        const IntType& type;
        float value;
        uint64_t stored;
    };
    // Expected words are unsigned bit patterns of the stored size, so -1 appears as 0xFF or
    // 0xFFFF. The value 2147483520 is 2^31 - 128, the largest float below 2^31 and so the last one
    // Int32 can hold.
    const Case cases[] = {
        {kInt8, 1.9f, 1},           {kInt8, -1.9f, 0xFF},         {kInt8, 0.99f, 0},
        {kInt8, -0.5f, 0},          {kInt8, 128.0f, 0x80},        {kInt8, -129.0f, 127},
        {kInt8, 300.7f, 44},        {kUint8, 256.0f, 0},          {kUint8, -1.0f, 255},
        {kInt16, 32768.0f, 0x8000}, {kInt16, 70000.5f, 4464},     {kUint16, 65536.0f, 0},
        {kUint16, -1.0f, 65535},    {kInt16, -1.9f, 0xFFFF},      {kUint32, -1.0f, 4294967295u},
        {kInt32, 2147483648.0f, 0x80000000u}, {kInt32, -3.0e9f, 0x80000000u},
        {kInt32, 1.0e20f, 0x80000000u},       {kInt32, nan, 0x80000000u},
        {kInt32, INFINITY, 0x80000000u},      {kInt32, -INFINITY, 0x80000000u},
        {kInt32, -2147483648.0f, 0x80000000u}, {kInt32, 2147483520.0f, 2147483520u},
        {kUint32, 3.0e9f, 3000000000u},       {kUint32, 4294967296.0f, 0},
        {kUint32, 1.0e10f, 10000000000ull % 4294967296ull},
        {kUint32, 1.0e20f, 0},      {kUint32, nan, 0},            {kUint32, INFINITY, 0},
        {kUint32, -INFINITY, 0},    {kInt8, nan, 0},              {kInt16, INFINITY, 0},
        {kUint8, -INFINITY, 0},     {kUint16, nan, 0},
        {kInt16, -2147483904.0f, 0},          // -(2^31 + 256): outside 32 bits, so -2^31, low bits 0
        {kUint16, -2147483904.0f, 65280},     // 64-bit truncation keeps its low bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeOne(c.type.encode, c.type.bytes, c.value), c.stored) << c.type.name << " " << c.value;
}

TEST(PixelRowsInteger, Decoding) {
    struct Case {
        const IntType& type;
        uint64_t stored;
        float value;
    };
    // A float has 24 significant bits. 16777217 lies midway between two floats and goes to the
    // even one, 16777216; the largest 32-bit codes round up to 2^31 and 2^32, one beyond the
    // integer range.
    const Case cases[] = {
        {kInt8, 0xFF, -1.0f},          {kUint8, 0xFF, 255.0f},         {kInt16, 0x8000, -32768.0f},
        {kInt32, 16777217, 16777216.0f}, {kInt32, 2147483647, 2147483648.0f},
        {kUint32, 0x80000000u, 2147483648.0f}, {kUint32, 0xFFFFFFFFu, 4294967296.0f},
        {kUint16, 0xFFFF, 65535.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeOne(c.type.decode, c.type.bytes, c.stored), c.value) << c.type.name << " " << c.stored;
}

TEST(PixelRowsInteger, RoundTrips) {
    // Every 8-bit and 16-bit code fits a float exactly, so all 256 or 65536 of them must come back
    // unchanged.
    for (const IntType* t : {&kInt8, &kUint8, &kInt16, &kUint16}) {
        for (uint64_t w = 0; w < (1ull << (8 * t->bytes)); ++w)
            ASSERT_EQ(EncodeOne(t->encode, t->bytes, DecodeOne(t->decode, t->bytes, w)), w) << t->name;
    }
    // These 32-bit values need no more than 24 significant bits, so they too survive the trip.
    for (int64_t v : {0ll, 1ll, -1ll, 16777216ll, -16777216ll, 12345678ll}) {
        uint64_t w = (uint32_t)v;
        EXPECT_EQ(EncodeOne(kInt32.encode, 4, DecodeOne(kInt32.decode, 4, w)), w) << v;
        // Negative values are left out for Uint32: -1 would be the word 0xFFFFFFFF, which decodes
        // to 2^32 and wraps to 0 on the way back.
        if (v >= 0) {
            EXPECT_EQ(EncodeOne(kUint32.encode, 4, DecodeOne(kUint32.decode, 4, w)), w) << v;
        }
    }
    // Their floats round to 2^32 and 2^31.
    for (uint64_t w : {4294967168ull, 4294967295ull})
        EXPECT_EQ(EncodeOne(kUint32.encode, 4, DecodeOne(kUint32.decode, 4, w)), 0u) << w;
    // 2147483584 is 2^31 - 64, midway between the floats 2^31 - 128 and 2^31. The tie goes to
    // 2^31, which Int32 cannot hold, so 0x80000000 is stored.
    for (uint64_t w : {2147483584ull, 2147483647ull})
        EXPECT_EQ(EncodeOne(kInt32.encode, 4, DecodeOne(kInt32.decode, 4, w)), 0x80000000u) << w;
}

// The input components 1 to 4 all differ, so the stored bytes show directly which component went
// to which place.
TEST(PixelRowsInteger, StorageOrders) {
    const float rgba[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        PixelRowEncoder encode;
        PixelRowDecoder decode;
        uint32_t n;
        uint8_t stored[4];
    };
    const Case cases[] = {
        {"x1", EncodeRowsUint8x1, DecodeRowsUint8x1, 1, {1}},
        {"x2", EncodeRowsUint8x2, DecodeRowsUint8x2, 2, {1, 2}},
        {"RGB", EncodeRowsUint8RGB, DecodeRowsUint8RGB, 3, {1, 2, 3}},
        {"BGR", EncodeRowsUint8BGR, DecodeRowsUint8BGR, 3, {3, 2, 1}},
        {"RGBA", EncodeRowsUint8RGBA, DecodeRowsUint8RGBA, 4, {1, 2, 3, 4}},
        {"BGRA", EncodeRowsUint8BGRA, DecodeRowsUint8BGRA, 4, {3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        // One byte more than the widest pixel, so that out[c.n] is a valid sentinel even for four
        // components; back is sized the same way.
        uint8_t out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        c.encode(out, rgba, 16, 1, 1, 1);
        EXPECT_EQ(std::memcmp(out, c.stored, c.n), 0) << c.name;
        EXPECT_EQ(out[c.n], 0xAA) << c.name << ": nothing past the pixel";
        float back[5] = {-7, -7, -7, -7, -7};
        c.decode(back, c.stored, 16, 1, 1, 1);
        for (uint32_t k = 0; k < c.n; ++k)
            EXPECT_EQ(back[k], rgba[k]) << c.name << " component " << k;
        EXPECT_EQ(back[c.n], -7.0f) << c.name << ": no component synthesised";
    }
    // Every width of component: BGRA of 16 and 32 bits stores 3, 2, 1, 4.
    uint8_t out16[8];
    // The components are below 256, so the low byte of each little-endian word holds the whole
    // value; the words start at every second byte here and at every fourth in the 32-bit check.
    EncodeRowsInt16BGRA(out16, rgba, 8, 1, 1, 1);
    EXPECT_EQ(out16[0], 3);
    EXPECT_EQ(out16[2], 2);
    EXPECT_EQ(out16[4], 1);
    EXPECT_EQ(out16[6], 4);
    uint8_t out32[16];
    EncodeRowsUint32BGRA(out32, rgba, 16, 1, 1, 1);
    EXPECT_EQ(out32[0], 3);
    EXPECT_EQ(out32[12], 4);
}

TEST(PixelRowsInteger, DecodingMarginsRepeatEdgePixels) {
    const uint8_t stored[2][6] = {{10, 11, 20, 21, 30, 31}, {40, 41, 50, 51, 60, 61}};
    struct Case {
        uint32_t padded;
        std::vector<int> pixels;  // stored pixel at each position
    };
    // The left margin is (padded - width) / 2 rounded down and the right one takes the rest:
    // padded 7 gives 2 and 2, padded 8 gives 2 and 3, and padded 3 has no margins.
    const Case cases[] = {{7, {0, 0, 0, 1, 2, 2, 2}}, {8, {0, 0, 0, 1, 2, 2, 2, 2}}, {3, {0, 1, 2}}};
    for (const Case& c : cases) {
        // Two rows of padded pixels with two components each, plus one float at the end as
        // sentinel.
        std::vector<float> rows(2 * c.padded * 2 + 1, -1.0f);
        DecodeRowsUint8x2(rows.data(), &stored[0][0], 6, c.padded, 3, 2);
        for (uint32_t i = 0; i < 2; ++i) {
            for (uint32_t p = 0; p < c.padded; ++p) {
                // Traced for padded 7, row 1, position 4, component 0: the float is rows[(7 + 4) *
                // 2] = rows[22], the pixel is number 2, and the expected value is stored[1][4] =
                // 60.
                for (uint32_t k = 0; k < 2; ++k)
                    EXPECT_EQ(rows[(i * c.padded + p) * 2 + k], stored[i][c.pixels[p] * 2 + k])
                        << "padded " << c.padded << " row " << i << " position " << p;
            }
        }
        EXPECT_EQ(rows.back(), -1.0f) << "padded " << c.padded << ": nothing past the rows";
    }
}

TEST(PixelRowsInteger, EncodingReadsOnlyThePixelsAndKeepsGaps) {
    // Width 3 in padded 8 (offset 2); margins hold values that would show if read.
    std::vector<float> rows(2 * 8, 99.0f);
    // Fills only the three real pixels of each row. A kernel that started at the margin would
    // store 99 where 0 or 10 is expected.
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            rows[i * 8 + 2 + j] = (float)(10 * i + j);
    uint8_t out[2 * 5];
    std::memset(out, 0xAA, sizeof out);
    EncodeRowsInt8x1(out, rows.data(), 5, 8, 3, 2);
    // The pitch of 5 leaves two bytes behind the three pixels of each row, and they must keep
    // their 0xAA.
    const uint8_t want[10] = {0, 1, 2, 0xAA, 0xAA, 10, 11, 12, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(out, want, 10), 0);
    // Height 0 writes nothing.
    EncodeRowsInt8x1(out, rows.data(), 5, 8, 3, 0);
    EXPECT_EQ(std::memcmp(out, want, 10), 0);
}

}  // namespace
