// Normalised row kernels: rounding and clamping lists, decoding lists, exhaustive round trips,
// the sRGB channels and the entry point's routing of kType_Unorm8Srgb and kType_Packed8888.
#include "image/PixelRowsNormalized.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "PixelRowTestSupport.h"
#include "image/PixelRows.h"
#include "image/SrgbTransfer.h"

namespace {

using NormType = ScalarRowType;

// Each constant ties x1 kernels to the bytes one code takes in storage. Unorm24 occupies four
// bytes although its largest code is 2^24 - 1, so the helpers must move all four.
const NormType kSnorm8 = {"Snorm8", EncodeRowsSnorm8x1, DecodeRowsSnorm8x1, 1};
const NormType kSnorm16 = {"Snorm16", EncodeRowsSnorm16x1, DecodeRowsSnorm16x1, 2};
const NormType kUnorm8 = {"Unorm8", EncodeRowsUnorm8x1, DecodeRowsUnorm8x1, 1};
const NormType kSrgb8 = {"Unorm8Srgb", EncodeRowsUnorm8Srgbx1, DecodeRowsUnorm8Srgbx1, 1};
const NormType kUnorm16 = {"Unorm16", EncodeRowsUnorm16x1, DecodeRowsUnorm16x1, 2};
const NormType kUnorm24 = {"Unorm24", EncodeRowsUnorm24x1, DecodeRowsUnorm24x1, 4};
const NormType kUnorm32 = {"Unorm32", EncodeRowsUnorm32x1, DecodeRowsUnorm32x1, 4};

// Values are clamped to the range, scaled by the largest code and rounded with halves going up.
// For Snorm8, 0.5 scales to 63.5 and gives 64, while -0.5 scales to -63.5 and gives -63. NaN ends
// at the largest code, and negative values stop at -127, so -128 is not produced.
TEST(PixelRowsNormalized, Encoding) {
    const float nan = std::nanf("");
    struct Case {
        const NormType& type;
        float value;
        int64_t code;  // signed codes as their value
    };
    // Some values sit close to a rounding limit: 0.998 * 255 is about 254.49 and gives 254, while
    // 0.002 * 255 is 0.51 and gives 1. For Unorm32, 0.75 must give 3221225471, which no float can
    // represent, so the scaled value cannot be held in single precision.
    const Case cases[] = {
        {kUnorm8, 1.0f, 255},      {kUnorm8, 0.5f, 128},       {kUnorm8, 0.25f, 64},     {kUnorm8, 0.998f, 254},
        {kUnorm8, 0.999f, 255},    {kUnorm8, 0.002f, 1},       {kUnorm8, 0.0019f, 0},    {kUnorm8, -0.5f, 0},
        {kUnorm8, -INFINITY, 0},   {kUnorm8, 1.5f, 255},       {kUnorm8, INFINITY, 255}, {kUnorm8, nan, 255},
        {kUnorm16, 0.5f, 32768},   {kUnorm16, 0.75f, 49151},   {kUnorm16, 1.0f, 65535},
        {kSnorm8, 1.0f, 127},      {kSnorm8, 0.5f, 64},        {kSnorm8, -0.5f, -63},    {kSnorm8, 0.75f, 95},
        {kSnorm8, -0.75f, -95},    {kSnorm8, -1.0f, -127},     {kSnorm8, -0.004f, -1},   {kSnorm8, -0.001f, 0},
        {kSnorm8, -2.0f, -127},    {kSnorm8, -INFINITY, -127}, {kSnorm8, INFINITY, 127}, {kSnorm8, nan, 127},
        {kSnorm16, 0.5f, 16384},   {kSnorm16, -0.5f, -16383},  {kSnorm16, -1.0f, -32767},
        {kUnorm24, 0.25f, 4194304}, {kUnorm24, 0.5f, 8388608}, {kUnorm24, 0.75f, 12582912},
        {kUnorm24, 1.0f, 16777215}, {kUnorm24, nan, 16777215}, {kUnorm24, 2.0f, 16777215},
        {kUnorm32, 0.25f, 1073741824}, {kUnorm32, 0.5f, 2147483648}, {kUnorm32, 0.75f, 3221225471},
        {kUnorm32, 1.0f, 4294967295}, {kUnorm32, nan, 4294967295}, {kUnorm32, -1.0f, 0},
        {kSrgb8, 0.5f, 187},       {kSrgb8, 0.2f, 124},        {kSrgb8, 1.0f, 255},      {kSrgb8, -1.0f, 0},
    };
    for (const Case& c : cases) {
        uint64_t stored = EncodeOne(c.type.encode, c.type.bytes, c.value);
        // Cuts a signed code down to its stored bytes: -63 in one byte is 0xC1. The separate
        // branch for 8 bytes avoids a shift by 64, which is undefined.
        uint64_t want = (uint64_t)c.code & (c.type.bytes == 8 ? ~0ull : ((1ull << (8 * c.type.bytes)) - 1));
        EXPECT_EQ(stored, want) << c.type.name << " " << c.value;
    }
}

TEST(PixelRowsNormalized, Decoding) {
    struct Case {
        const NormType& type;
        uint64_t stored;
        uint32_t bits;  // the float's pattern
    };
    // Decoding does not clamp. Snorm8 0x80 gives -128 / 127, slightly below -1, and Unorm24 does
    // not mask the fourth byte, so 0xFFFFFFFF comes out near 256 instead of 1.
    const Case cases[] = {
        {kSnorm8, 0x80, FloatBits(-128.0f / 127.0f)}, {kSnorm8, 0x81, FloatBits(-1.0f)},
        {kSnorm8, 127, FloatBits(1.0f)},              {kSnorm16, 0x8000, FloatBits(-32768.0f / 32767.0f)},
        {kUnorm8, 128, FloatBits(128.0f / 255.0f)},   {kUnorm8, 255, FloatBits(1.0f)},
        {kUnorm16, 32768, FloatBits(32768.0f / 65535.0f)},
        {kUnorm24, 16777215, FloatBits(1.0f)},        {kUnorm24, 16777216, FloatBits(16777216.0f / 16777215.0f)},
        {kUnorm24, 0xFFFFFFFFu, FloatBits(4294967296.0f / 16777215.0f)},
        {kUnorm32, 0x80000000u, FloatBits(0.5f)},     {kUnorm32, 0xFFFFFFFEu, FloatBits(1.0f)},
        {kUnorm32, 0xFFFFFFFFu, FloatBits(1.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatBits(DecodeOne(c.type.decode, c.type.bytes, c.stored)), c.bits)
            << c.type.name << " " << c.stored;
    // The Part's decimal figures for the same codes.
    EXPECT_FLOAT_EQ(DecodeOne(kSnorm8.decode, 1, 0x80), -1.0078740f);
    // The decimals are rounded, so these checks use EXPECT_FLOAT_EQ, which accepts a difference of
    // up to 4 units in the last place; the table above demands exact bits.
    EXPECT_FLOAT_EQ(DecodeOne(kSnorm16.decode, 2, 0x8000), -1.0000305f);
    EXPECT_FLOAT_EQ(DecodeOne(kUnorm8.decode, 1, 128), 0.50196081f);
    EXPECT_FLOAT_EQ(DecodeOne(kUnorm16.decode, 2, 32768), 0.50000763f);
    EXPECT_FLOAT_EQ(DecodeOne(kUnorm24.decode, 4, 0xFFFFFFFFu), 256.00003f);
}

TEST(PixelRowsNormalized, RoundTrips) {
    for (const NormType* t : {&kUnorm8, &kSrgb8, &kUnorm16}) {
        for (uint64_t w = 0; w < (1ull << (8 * t->bytes)); ++w)
            ASSERT_EQ(EncodeOne(t->encode, t->bytes, DecodeOne(t->decode, t->bytes, w)), w) << t->name;
    }
    // The lowest code is left out of both signed loops because it cannot come back: 0x80 decodes
    // below -1, is clamped when encoded and returns as -127, that is 0x81. The two checks after
    // the loops pin this.
    for (int32_t v = -127; v <= 127; ++v)
        ASSERT_EQ(EncodeOne(kSnorm8.encode, 1, DecodeOne(kSnorm8.decode, 1, (uint8_t)v)), (uint8_t)v) << v;
    for (int32_t v = -32767; v <= 32767; ++v)
        ASSERT_EQ(EncodeOne(kSnorm16.encode, 2, DecodeOne(kSnorm16.decode, 2, (uint16_t)v)), (uint16_t)v) << v;
    EXPECT_EQ(EncodeOne(kSnorm8.encode, 1, DecodeOne(kSnorm8.decode, 1, 0x80)), 0x81u);
    EXPECT_EQ(EncodeOne(kSnorm16.encode, 2, DecodeOne(kSnorm16.decode, 2, 0x8000)), 0x8001u);
    // Unorm24: every code below 2^23 back; odd codes above 2^23 one higher; the maximum unchanged.
    for (uint64_t w : {0ull, 1ull, 4194305ull, 8388607ull, 8388608ull})
        EXPECT_EQ(EncodeOne(kUnorm24.encode, 4, DecodeOne(kUnorm24.decode, 4, w)), w) << w;
    for (uint64_t w : {8388609ull, 12345679ull, 16777213ull})
        EXPECT_EQ(EncodeOne(kUnorm24.encode, 4, DecodeOne(kUnorm24.decode, 4, w)), w + 1) << w;
    EXPECT_EQ(EncodeOne(kUnorm24.encode, 4, DecodeOne(kUnorm24.decode, 4, 16777215)), 16777215u);
    // Near 2^-8 neighbouring floats are 2^-31 apart, which is about two codes of Unorm32, so the
    // odd code 16777217 shares a float with 16777218 and returns as that.
    EXPECT_EQ(EncodeOne(kUnorm32.encode, 4, DecodeOne(kUnorm32.decode, 4, 16777217)), 16777218u);
}

// With 0.5 in every channel the stored byte tells the path taken: 187 for an sRGB channel, 128 for
// a linear one. LA and the four-channel orders keep their last channel linear, whereas x2 treats
// both as sRGB.
TEST(PixelRowsNormalized, SrgbChannels) {
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        PixelRowEncoder encode;
        PixelRowDecoder decode;
        uint32_t n;
        uint8_t want[4];
    };
    const Case cases[] = {
        {"x1", EncodeRowsUnorm8Srgbx1, DecodeRowsUnorm8Srgbx1, 1, {187}},
        {"x2", EncodeRowsUnorm8Srgbx2, DecodeRowsUnorm8Srgbx2, 2, {187, 187}},
        {"LA", EncodeRowsUnorm8SrgbLA, DecodeRowsUnorm8SrgbLA, 2, {187, 128}},
        {"RGB", EncodeRowsUnorm8SrgbRGB, DecodeRowsUnorm8SrgbRGB, 3, {187, 187, 187}},
        {"BGR", EncodeRowsUnorm8SrgbBGR, DecodeRowsUnorm8SrgbBGR, 3, {187, 187, 187}},
        {"RGBA", EncodeRowsUnorm8SrgbRGBA, DecodeRowsUnorm8SrgbRGBA, 4, {187, 187, 187, 128}},
        {"BGRA", EncodeRowsUnorm8SrgbBGRA, DecodeRowsUnorm8SrgbBGRA, 4, {187, 187, 187, 128}},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        c.encode(out, half, 4, 1, 1, 1);
        EXPECT_EQ(std::memcmp(out, c.want, c.n), 0) << c.name;
        // Every code of both kinds of channel comes back.
        for (uint32_t code = 0; code < 256; ++code) {
            // The same code goes into each channel, so one pass over the 256 codes covers the sRGB
            // and linear channels of a kernel together, and their order plays no part.
            uint8_t stored[4] = {(uint8_t)code, (uint8_t)code, (uint8_t)code, (uint8_t)code};
            float rows[4];
            c.decode(rows, stored, 4, 1, 1, 1);
            uint8_t back[4] = {};
            c.encode(back, rows, 4, 1, 1, 1);
            ASSERT_EQ(std::memcmp(back, stored, c.n), 0) << c.name << " code " << code;
            if (c.n == 4) {
                ASSERT_EQ(rows[3], (float)code / 255.0f) << c.name << ": alpha is linear";
            }
        }
    }
    // Here the channels differ, which the equal values above could not check: red 0.2 becomes 124
    // and must land third, blue 255 first, and alpha 0.5 stays linear at 128.
    const float pixel[4] = {0.2f, 0.5f, 1.0f, 0.5f};
    uint8_t bgra[4];
    EncodeRowsUnorm8SrgbBGRA(bgra, pixel, 4, 1, 1, 1);
    const uint8_t want[4] = {255, 187, 124, 128};
    EXPECT_EQ(std::memcmp(bgra, want, 4), 0);
    float lum;
    // 11 / 255 is about 0.0431, just above 0.04045, where the sRGB curve changes from its straight
    // piece to the power curve, so this is the lowest code on the curved part.
    const uint8_t eleven = 11;
    DecodeRowsUnorm8Srgbx1(&lum, &eleven, 1, 1, 1, 1);
    EXPECT_EQ(lum, SrgbToLinear(11.0f / 255.0f));
}

TEST(PixelRowsNormalized, EntryPointRouting) {
    // kLayout_A takes the linear kernels; kLayout_L the sRGB ones.
    const float half = 0.5f;
    uint8_t stored = 0;
    // Both calls use the same type and differ only in the layout, so the change from 128 to 187
    // comes from the layout alone.
    EncodePixels(&stored, &half, 1, 1, 1, kLayout_A, kType_Unorm8Srgb);
    EXPECT_EQ(stored, 128);
    EncodePixels(&stored, &half, 1, 1, 1, kLayout_L, kType_Unorm8Srgb);
    EXPECT_EQ(stored, 187);
    // kType_Packed8888 decodes in stored order through the Unorm8 RGBA kernel, whatever the layout.
    const uint8_t bytes[4] = {255, 128, 0, 51};
    for (uint32_t layout : {(uint32_t)kLayout_BGRA, (uint32_t)kLayout_RGB, (uint32_t)kLayout_None}) {
        // Four floats are needed even for kLayout_RGB, since the layout is ignored and four
        // components are written. The bytes 255 and 0 in the first and third places would reveal a
        // swap for kLayout_BGRA.
        float rows[4] = {};
        DecodePixels(rows, bytes, 4, 1, 1, layout, kType_Packed8888);
        EXPECT_EQ(rows[0], 1.0f);
        EXPECT_EQ(rows[1], 128.0f / 255.0f);
        EXPECT_EQ(rows[2], 0.0f);
        EXPECT_EQ(rows[3], 51.0f / 255.0f);
        EXPECT_FLOAT_EQ(rows[3], 0.2f);
    }
    // Every normalised layout class reaches a kernel; the unclassified layouts do not.
    for (uint32_t type = kType_Snorm8; type <= kType_Unorm32; ++type) {
        // Sixteen bytes hold the widest case, four components of four bytes.
        uint8_t out[16];
        std::memset(out, 0xA5, sizeof out);
        const float one[4] = {1, 1, 1, 1};
        EncodePixels(out, one, 16, 1, 1, kLayout_P, type);
        // An untouched canary shows that no kernel ran for this layout.
        EXPECT_EQ(out[0], 0xA5) << type;
        EncodePixels(out, one, 16, 1, 1, kLayout_RGBA, type);
        // The value 1 is stored as the largest code, whose first byte is 0x7F for Snorm8 and 0xFF
        // for the wider and unsigned types, so a written pixel cannot be mistaken for the canary.
        EXPECT_NE(out[0], 0xA5) << type;
    }
}

TEST(PixelRowsNormalized, StorageOrderAndMargins) {
    // The thirds give whole codes in Unorm8, 85 and 170, so the expected bytes do not hang on
    // rounding. In Snorm16, 2/3 scales to about 21844.67 and rounds to 21845.
    const float rgba[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    uint8_t out[4];
    EncodeRowsUnorm8BGRA(out, rgba, 4, 1, 1, 1);
    const uint8_t want[4] = {170, 85, 0, 255};
    EXPECT_EQ(std::memcmp(out, want, 4), 0);
    uint16_t out16[3];
    EncodeRowsSnorm16BGR(reinterpret_cast<uint8_t*>(out16), rgba, 6, 1, 1, 1);
    EXPECT_EQ(out16[0], 21845);
    EXPECT_EQ(out16[2], 0);
    const uint8_t stored[3] = {0, 51, 255};
    float rows[8];
    rows[7] = -1.0f;
    // Width 3 in padded 7 puts two copies of the edge pixel on either side; the code 51 in the
    // middle decodes to 51 / 255 = 0.2, and rows[7] must stay -1.
    DecodeRowsUnorm8x1(rows, stored, 3, 7, 3, 1);
    const float wantRows[8] = {0, 0, 0, 0.2f, 1, 1, 1, -1};
    for (int p = 0; p < 8; ++p)
        EXPECT_FLOAT_EQ(rows[p], wantRows[p]) << p;
}

}  // namespace
