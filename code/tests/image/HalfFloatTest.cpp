// 16-bit float conversions: every pattern round-trips, the listed roundings, exact widening.
#include "image/HalfFloat.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the two conversions between 16-bit and 32-bit floats, first against each other and then
// each against values worked out independently. The round trip covers every 16-bit pattern and
// compares integers, so NaNs and both zeros must come back bit for bit. Widening is then compared
// with the exact value built from exponent and fraction. Narrowing is checked on chosen edge
// values and on a regular sweep of the normal range.
TEST(HalfFloat, EveryPatternRoundTrips) {
    // The counter is wider than 16 bits because a uint16_t could never reach 65536 and the loop
    // would not end.
    for (uint32_t h = 0; h < 65536; ++h)
        ASSERT_EQ(FloatToHalf(HalfToFloat((uint16_t)h)), h) << std::hex << h;
}

TEST(HalfFloat, WideningIsExact) {
    // Stops before 0x7C00, where infinities and NaNs begin and the formula no longer applies.
    for (uint32_t h = 0; h < 0x7C00; ++h) {
        uint32_t e = h >> 10, f = h & 0x3FF;
        // Subnormals are f * 2^-24, and normal values add the implicit 1024. For 0x3C00, e is 15
        // and f is 0, giving 1024 * 2^-10 = 1.
        double want = e == 0 ? std::ldexp((double)f, -24) : std::ldexp(1024.0 + f, (int)e - 25);
        ASSERT_EQ((double)HalfToFloat((uint16_t)h), want) << std::hex << h;
        // For h = 0 this accepts either zero, since -0 == 0; WideningCases checks the sign bit.
        ASSERT_EQ((double)HalfToFloat((uint16_t)(h | 0x8000)), -want) << std::hex << h;
    }
}

TEST(HalfFloat, NarrowingCases) {
    struct Case {
        const char* name;
        float value;
        uint16_t want;
    };
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so it goes to infinity
    // while 65519 still rounds down.
    const Case cases[] = {
        {"1", 1.0f, 0x3C00},
        {"-2", -2.0f, 0xC000},
        {"0.1", 0.1f, 0x2E66},
        {"65504", 65504.0f, 0x7BFF},
        {"65519", 65519.0f, 0x7BFF},
        {"65520", 65520.0f, 0x7C00},
        {"3e38 (exponent 254)", 3.0e38f, 0x7C00},
        {"+inf", INFINITY, 0x7C00},
        {"-inf", -INFINITY, 0xFC00},
        {"default quiet NaN", FloatFromBits(0x7FC00000u), 0x7E00},
        {"NaN without top fraction bits", FloatFromBits(0x7F800001u), 0x7C00},
        {"-0", -0.0f, 0x8000},
        {"1 + 2^-11 (tie to even)", 1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {"1 + 3 * 2^-11 (tie to even)", 1.0f + 3.0f * std::ldexp(1.0f, -11), 0x3C02},
        {"2^-24", std::ldexp(1.0f, -24), 0x0001},
        {"2^-25", std::ldexp(1.0f, -25), 0x0000},
        {"3 * 2^-25", 3.0f * std::ldexp(1.0f, -25), 0x0002},
        {"2^-25 (1 + 2^-23): dropped bit before the tie", std::ldexp(1.0f + std::ldexp(1.0f, -23), -25), 0x0000},
        {"1e-8", 1e-8f, 0x0000},
        {"-2^-24", -std::ldexp(1.0f, -24), 0x8001},
        {"2^-14", std::ldexp(1.0f, -14), 0x0400},
        {"largest subnormal rounds up to 2^-14", std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), 0x0400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.value), c.want) << c.name;
}

TEST(HalfFloat, WideningCases) {
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x03FF), 1023.0f * std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x0400), std::ldexp(1.0f, -14));
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfToFloat(0xFC00), -INFINITY);
    // Bits are compared because a NaN never equals itself and -0 would equal +0.
    EXPECT_EQ(FloatBits(HalfToFloat(0x7E00)), 0x7FC00000u);
    EXPECT_EQ(FloatBits(HalfToFloat(0x8000)), 0x80000000u);
}

TEST(HalfFloat, NormalRangeRoundsToNearestEven) {
    // Every float pattern step of 2^9 across the normal half range, against exact rounding.
    for (uint32_t w = 0x38800000u; w < 0x477FE000u; w += 0x200u) {
        float x = FloatFromBits(w);
        int exponent;
        std::frexp((double)x, &exponent);                 // x = f * 2^exponent, 0.5 <= f < 1
        double unit = std::ldexp(1.0, exponent - 11);     // spacing of halves around x
        // The division by a power of two is exact, and nearbyint sends ties to even in the default
        // rounding mode: 1 + 2^-11 gives 1024.5, then 1024, then 1.
        double q = std::nearbyint((double)x / unit) * unit;
        uint16_t h = FloatToHalf(x);
        ASSERT_EQ((double)HalfToFloat(h), q) << std::hex << w;
    }
}

}  // namespace
