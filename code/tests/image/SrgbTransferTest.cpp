// Fast power and the sRGB curve: the listed single-precision results and 8-bit quantisation.
#include "image/SrgbTransfer.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Pins the fast logarithm, exponential and sRGB conversions to exact single-precision results,
// then checks them as 8-bit codes. This helper does the final rounding for the encoding table and
// for the round trip over all 256 codes.
uint32_t Quantise8(float v) {
    float s = v * 255.0f + 0.5f;
    if (!(s >= 0.0f))  // a NaN here comes from a NaN input only; the encoders map it to the top
        return s != s ? 255u : 0u;
    // Must come before the cast, since converting a float too large for the integer type is
    // undefined.
    if (s > 255.0f)
        s = 255.0f;
    return (uint32_t)s;
}

TEST(SrgbTransfer, FastFunctionValues) {
    struct Case {
        const char* name;
        float got, want;
    };
    // Compared with ==, so any change to the approximation or to its order of operations shows
    // here. FastExp2(2.5) splits into 2 and 0.5, giving 4 * 1.4139550 = 5.65582. The codes 10 and
    // 11 lie on either side of the sRGB threshold: 10 / 255 = 0.0392 is linear, 11 / 255 = 0.0431
    // uses the power.
    const Case cases[] = {
        {"FastLog2(1)", FastLog2(1.0f), 0.0f},
        {"FastLog2(2)", FastLog2(2.0f), 1.0f},
        {"FastLog2(0.5)", FastLog2(0.5f), -1.0f},
        {"FastLog2(1.5)", FastLog2(1.5f), 0.58493620f},
        {"FastLog2(10)", FastLog2(10.0f), 3.3220191f},
        {"FastExp2(0)", FastExp2(0.0f), 1.0f},
        {"FastExp2(1)", FastExp2(1.0f), 2.0f},
        {"FastExp2(0.5)", FastExp2(0.5f), 1.4139550f},
        {"FastExp2(-0.5)", FastExp2(-0.5f), 0.70697749f},
        {"FastExp2(2.5) rounds 2.5 to 2", FastExp2(2.5f), 5.6558199f},
        {"FastExp2(-200) clamps to 2^-127 = 0", FastExp2(-200.0f), 0.0f},
        {"FastPow(0, 2.4)", FastPow(0.0f, 2.4f), 0.0f},
        {"LinearToSrgb(0.5)", LinearToSrgb(0.5f), 0.73526990f},
        {"LinearToSrgb(1)", LinearToSrgb(1.0f), 0.99999994f},
        {"LinearToSrgb(threshold)", LinearToSrgb(0.00313067f), 0.040448256f},
        {"SrgbToLinear(0)", SrgbToLinear(0.0f), 0.0f},
        {"SrgbToLinear(10/255)", SrgbToLinear(10.0f / 255.0f), 0.0030352708f},
        {"SrgbToLinear(11/255)", SrgbToLinear(11.0f / 255.0f), 0.0033461109f},
        {"SrgbToLinear(128/255)", SrgbToLinear(128.0f / 255.0f), 0.21579853f},
        {"SrgbToLinear(254/255)", SrgbToLinear(254.0f / 255.0f), 0.99112809f},
        {"SrgbToLinear(255/255)", SrgbToLinear(255.0f / 255.0f), 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // The linear segment ends exactly at the threshold; above it the power segment takes over.
    EXPECT_EQ(SrgbToLinear(0.0404482f), 0.0404482f * 0.0773994f);
    EXPECT_EQ(LinearToSrgb(-INFINITY), -INFINITY);
}

TEST(SrgbTransfer, QuantisedEncoding) {
    struct Case {
        const char* name;
        float linear;
        uint32_t code;
    };
    // For 0.5 the fast curve gives 0.7352699 * 255 + 0.5 = 187.99, which truncates to 187.
    // Quantise8 turns a NaN into 255, so code 0 for the NaN with its sign bit set requires
    // LinearToSrgb to return an ordinary low number for it.
    const Case cases[] = {
        {"0.001", 0.001f, 3},   {"threshold", 0.00313067f, 10}, {"0.01", 0.01f, 25},
        {"0.1", 0.1f, 89},      {"0.2", 0.2f, 124},             {"0.5 (exact curve: 188)", 0.5f, 187},
        {"0.75", 0.75f, 225},   {"1", 1.0f, 255},               {"2", 2.0f, 255},
        {"-0.1", -0.1f, 0},     {"+inf", INFINITY, 255},        {"NaN", FloatFromBits(0x7FC00000u), 255},
        {"NaN with sign", FloatFromBits(0xFFC00000u), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quantise8(LinearToSrgb(c.linear)), c.code) << c.name;
}

TEST(SrgbTransfer, EveryCodeSurvives) {
    // Both approximations together must stay within half a code. Code 255 decodes to 1 and encodes
    // to 0.99999994, and still rounds to 255.
    for (uint32_t code = 0; code < 256; ++code)
        EXPECT_EQ(Quantise8(LinearToSrgb(SrgbToLinear((float)code / 255.0f))), code) << code;
}

}  // namespace
