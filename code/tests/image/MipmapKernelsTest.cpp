// Mipmap kernels: the downsampling and sharpening cases on bordered rows (taps, ties and NaN,
// narrow and odd levels, in-place results, guards) and the row operations.
#include "image/MipmapDownsample.h"
#include "image/MipmapSharpen.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Arguments are the rows, the pitch, width and height in pixels, the number of taps and the taps.
// The pitch counts the margins, so it is width + 4 here, and the result replaces the source in the
// same buffer.
typedef void (*Kernel)(float*, uint32_t, uint32_t, uint32_t, uint32_t, const float*);

const float kBox[2] = {0.5f, 0.5f};
// For minimum and maximum, taps multiply the values before the comparison, so ones leave them
// unchanged.
const float kOnes[2] = {1.0f, 1.0f};
const float kFour[4] = {0.125f, 0.375f, 0.375f, 0.125f};
const float kSharpen[3] = {-0.2f, 1.4f, -0.2f};

// A one-channel level as bordered rows (two margin pixels a side) with room behind for the ring.
std::vector<float> Bordered(const std::vector<std::vector<float>>& rows) {
    // Four rows are added behind the level as working room, and -777 marks whatever is not part of
    // a bordered row. The row {1, 2} becomes 1, 1, 1, 2, 2, 2.
    const size_t w = rows[0].size(), h = rows.size();
    std::vector<float> b((w + 4) * (h + 4), -777.0f);
    for (size_t y = 0; y < h; ++y)
        for (size_t p = 0; p < w + 4; ++p)
            b[y * (w + 4) + p] = rows[y][p < 2 ? 0 : (p - 2 < w ? p - 2 : w - 1)];
    return b;
}

// Results are packed from the start of the buffer at their own smaller pitch, so a prefix is
// enough to see them with their margins.
std::vector<float> Prefix(const std::vector<float>& b, size_t n) { return std::vector<float>(b.begin(), b.begin() + n); }

// Compares bit patterns, because == takes +0 and -0 as equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

TEST(MipmapDownsample, NextPowerOfTwo) {
    // Zero gives 1, a power of two gives itself, and 0x80000000 is the largest power that 32 bits
    // can hold.
    const uint32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {1000, 1024}, {0x80000000u, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(MipmapDownsample, WeightedRowOfFour) {
    std::vector<float> b = Bordered({{1, 2, 3, 4}});
    ASSERT_EQ(Prefix(b, 8), (std::vector<float>{1, 1, 1, 2, 3, 4, 4, 4}));
    DownsampleWeightedx1(b.data(), 8, 4, 1, 2, kBox);
    // Two result pixels with two margin pixels a side give a pitch of 6. The means are (1 + 2) / 2
    // and (3 + 4) / 2.
    EXPECT_EQ(Prefix(b, 6), (std::vector<float>{1.5f, 1.5f, 1.5f, 3.5f, 3.5f, 3.5f}));
    b = Bordered({{1, 2, 3, 4}});
    DownsampleWeightedx1(b.data(), 8, 4, 1, 4, kFour);
    // The window starts one pixel to the left: 0.125 * 1 + 0.375 * 1 + 0.375 * 2 + 0.125 * 3 =
    // 1.625. The second one ends in the right margin, with 2, 3, 4, 4 giving 3.375.
    EXPECT_EQ(Prefix(b, 6), (std::vector<float>{1.625f, 1.625f, 1.625f, 3.375f, 3.375f, 3.375f}));
}

TEST(MipmapDownsample, MinimumAndMaximumOfABlock) {
    std::vector<float> b = Bordered({{5, 2}, {7, 3}});
    DownsampleMinimumx1(b.data(), 6, 2, 2, 2, kOnes);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, 2.0f)));
    b = Bordered({{5, 2}, {7, 3}});
    DownsampleMaximumx1(b.data(), 6, 2, 2, 2, kOnes);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, 7.0f)));
    // A 1 x 1 level stays itself under both.
    DownsampleMaximumx1(b.data(), 5, 1, 1, 2, kOnes);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, 7.0f)));
    b = Bordered({{-3}});
    DownsampleMinimumx1(b.data(), 5, 1, 1, 2, kOnes);
    EXPECT_EQ(b[2], -3.0f);
}

TEST(MipmapDownsample, TiesAndNaNTakeTheLaterValue) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float a, b, expected;
    };
    // When neither value wins the comparison, the later one is kept. Comparisons with NaN are
    // false, so NaN survives when it comes second and is lost when it comes first.
    const Case cases[] = {{"+0 -0", 0.0f, -0.0f, -0.0f}, {"NaN 1", nan, 1.0f, 1.0f}, {"1 NaN", 1.0f, nan, nan}};
    const Kernel kernels[] = {DownsampleMaximumx1, DownsampleMinimumx1};
    for (const Case& c : cases) {
        for (Kernel k : kernels) {
            std::vector<float> b = Bordered({{c.a, c.b}});
            k(b.data(), 6, 2, 1, 2, kOnes);
            // The single source row serves both vertical taps, so the vertical pass combines a
            // value with itself and the horizontal choice remains visible. NaN is matched by kind
            // and sign, not by its other bits.
            EXPECT_TRUE(SameBits(b[2], c.expected) || (std::isnan(c.expected) && std::isnan(b[2]))) << c.name;
            EXPECT_EQ(std::signbit(b[2]), std::signbit(c.expected)) << c.name;
        }
    }
}

TEST(MipmapDownsample, NarrowAndShortLevels) {
    // Width 1: the horizontal taps read the margin copies; the level stays one pixel wide.
    const float a = 0.3f, c = 0.7f;
    std::vector<float> b = Bordered({{a}, {c}});
    DownsampleWeightedx1(b.data(), 5, 1, 2, 2, kBox);
    // Written in the order of the two passes, as 0.3 and 0.7 are not exact in binary and the
    // comparison allows no rounding difference.
    const float expected = 0.5f * (0.5f * a + 0.5f * a) + 0.5f * (0.5f * c + 0.5f * c);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, expected)));
    // Height 1: every vertical tap reads row 0; the result is written over the source row.
    b = Bordered({{1, 2, 3, 4, 5, 6, 7, 8}});
    // The source pitch is 12 and the result pitch 8, so the new margins land where source pixels
    // were; the right values show that these had been read before.
    DownsampleWeightedx1(b.data(), 12, 8, 1, 2, kBox);
    EXPECT_EQ(Prefix(b, 8), (std::vector<float>{1.5f, 1.5f, 1.5f, 3.5f, 5.5f, 7.5f, 7.5f, 7.5f}));
}

TEST(MipmapDownsample, OddSizes) {
    const float nan = std::nanf("");
    // Five pixels give two; with 2 taps pixel 4 is never read.
    std::vector<float> b = Bordered({{1, 2, 3, 4, nan}});
    // The last pixel and its margin copies are NaN, so one read of them would turn a result into
    // NaN.
    DownsampleWeightedx1(b.data(), 9, 5, 1, 2, kBox);
    EXPECT_EQ(Prefix(b, 6), (std::vector<float>{1.5f, 1.5f, 1.5f, 3.5f, 3.5f, 3.5f}));
    // With 4 taps from pixels -1 .. 2 and 1 .. 4.
    b = Bordered({{1, 2, 3, 4, 5}});
    DownsampleWeightedx1(b.data(), 9, 5, 1, 4, kFour);
    const float p0 = ((0.125f * 1 + 0.375f * 1) + 0.375f * 2) + 0.125f * 3;
    const float p1 = ((0.125f * 2 + 0.375f * 3) + 0.375f * 4) + 0.125f * 5;
    // With one row the four vertical taps meet the same value. The sum is still spelled out, to
    // repeat the kernel's rounding.
    auto vertical = [](float x) { return ((0.125f * x + 0.375f * x) + 0.375f * x) + 0.125f * x; };
    EXPECT_EQ(b[2], vertical(p0));
    EXPECT_EQ(b[3], vertical(p1));
    // Three rows with 4 taps: one row from rows 0, 0, 1 and 2.
    b = Bordered({{1}, {10}, {100}});
    DownsampleWeightedx1(b.data(), 5, 1, 3, 4, kFour);
    auto horizontal = [](float x) { return ((0.125f * x + 0.375f * x) + 0.375f * x) + 0.125f * x; };
    // Rows are filtered horizontally first and then combined. The row above the first is taken as
    // row 0 again, which is why the value 1 appears twice.
    const float row = ((0.125f * horizontal(1) + 0.375f * horizontal(1)) + 0.375f * horizontal(10)) +
                      0.125f * horizontal(100);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, row)));
}

TEST(MipmapDownsample, ChannelsStayApart) {
    // The same one-channel level in every channel of x2 to x4, each channel scaled differently.
    const std::vector<std::vector<float>> level = {{1, 9, 2, 8, 3}, {4, 4, 6, 0, 5}, {7, 1, 1, 2, 9}};
    const Kernel weighted[] = {DownsampleWeightedx1, DownsampleWeightedx2, DownsampleWeightedx3, DownsampleWeightedx4};
    const Kernel maximum[] = {DownsampleMaximumx1, DownsampleMaximumx2, DownsampleMaximumx3, DownsampleMaximumx4};
    const Kernel minimum[] = {DownsampleMinimumx1, DownsampleMinimumx2, DownsampleMinimumx3, DownsampleMinimumx4};
    const Kernel* families[] = {weighted, maximum, minimum};
    for (const Kernel* family : families) {
        for (uint32_t taps = 2; taps <= 4; taps += 2) {
            // Two taps use means for the weighted family and ones for the others. Four taps use
            // the same weights for the three families, so minimum and maximum are also tried on
            // scaled values.
            const float* t = taps == 2 ? (family == weighted ? kBox : kOnes) : kFour;
            std::vector<float> one = Bordered(level);
            family[0](one.data(), 9, 5, 3, taps, t);
            for (uint32_t n = 2; n <= 4; ++n) {
                const std::vector<float> plain = Bordered(level);
                std::vector<float> many(plain.size() * n);
                // Interleaves the level with channel c multiplied by c + 1, so a value that leaks
                // into another channel changes the result.
                for (size_t i = 0; i < plain.size(); ++i)
                    for (uint32_t c = 0; c < n; ++c)
                        many[i * n + c] = plain[i] * (float)(c + 1);
                family[n - 1](many.data(), 9, 5, 3, taps, t);
                for (size_t i = 0; i < 6; ++i)  // one row of 2 pixels at pitch 6
                    for (uint32_t c = 0; c < n; ++c) {
                        // The level is scaled and filtered again for comparison. Multiplying a
                        // finished result could round differently, for example by 3, and the check
                        // is exact.
                        std::vector<float> scaled = Bordered(level);
                        for (float& x : scaled)
                            x *= (float)(c + 1);
                        family[0](scaled.data(), 9, 5, 3, taps, t);
                        ASSERT_EQ(many[i * n + c], scaled[i]) << "channels " << n << " taps " << taps;
                    }
            }
        }
    }
}

TEST(MipmapDownsample, GuardsLeaveTheBufferAlone) {
    const std::vector<float> before = Bordered({{1, 2, 3, 4}, {5, 6, 7, 8}});
    struct Case {
        const char* name;
        bool nullTaps;
        uint32_t pitch, width, height, taps;
    };
    // The last case has a pitch of 3 for a width of 4, where rows would overlap.
    const Case cases[] = {{"null taps", true, 8, 4, 2, 2}, {"width 0", false, 8, 0, 2, 2}, {"height 0", false, 8, 4, 0, 2},
                          {"no taps", false, 8, 4, 2, 0},  {"pitch below width", false, 3, 4, 2, 2}};
    for (const Case& c : cases) {
        std::vector<float> b = before;
        // Both kernel kinds get the same bad arguments. Sharpening uses its own three taps unless
        // the case asks for none.
        DownsampleWeightedx1(b.data(), c.pitch, c.width, c.height, c.taps, c.nullTaps ? nullptr : kBox);
        SharpenRowsx1(b.data(), c.pitch, c.width, c.height, c.taps > 0 ? 3 : 0, c.nullTaps ? nullptr : kSharpen);
        EXPECT_EQ(b, before) << c.name;
    }
    // A null buffer must simply return; there is nothing to compare, so a crash would be the
    // failure.
    DownsampleWeightedx4(nullptr, 8, 4, 2, 2, kBox);
    SharpenRowsx4(nullptr, 8, 4, 2, 3, kSharpen);
}

TEST(MipmapDownsample, RowOperations) {
    const float source[] = {1, 10, 2, 20, 3, 30, 4, 40, 5, 50};
    float out[2] = {};
    // One pixel of two channels: 1 and 2 give 1.5, while 10 and 20 give 15.
    DecimateRowWeightedx2(out, source, 1, 2, kBox);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 15.0f);
    // Windows advance by two pixels. The products are compared, so the first window has 0.125,
    // 3.75 and 0.75, and the largest is 0.375 * 10.
    DecimateRowMaximumx1(out, source, 2, 3, kFour);  // pixels 0..2 and 2..4 of the flat row
    EXPECT_EQ(out[0], 0.375f * 10);
    EXPECT_EQ(out[1], 0.375f * 20);
    DecimateRowMinimumx1(out, source, 1, 2, kOnes);
    EXPECT_EQ(out[0], 1.0f);
}

TEST(MipmapSharpen, ModeFourTaps) {
    // A one-row step overshoots on both sides.
    std::vector<float> b = Bordered({{0, 0, 1, 1}});
    SharpenRowsx1(b.data(), 8, 4, 1, 3, kSharpen);
    // Across the step, -0.2 * 1 gives -0.2 on the low side and 1.4 - 0.2 gives 1.2 on the high
    // side. The vertical pass then scales by the tap sum, which explains the last digits.
    EXPECT_EQ(Prefix(b, 8), (std::vector<float>{0, 0, 0, -0.19999999f, 1.1999998f, 0.9999998f, 0.9999998f, 0.9999998f}));
    // A constant level loses a little: the taps sum to 0.99999997.
    float row[7] = {1, 1, 1, 1, 1, 1, 1}, once[5];
    // Five results with three taps need seven inputs: the source pointer stands at the first tap
    // of the first result, one pixel to its left.
    FilterRowx1(once, row, 5, 3, kSharpen);
    EXPECT_EQ(once[0], 0.99999994f);
    b = Bordered({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    SharpenRowsx1(b.data(), 7, 3, 3, 3, kSharpen);
    // The 21 floats are three rows at pitch 7, margins included. Two passes lose more than the
    // single one checked above.
    for (size_t i = 0; i < 21; ++i)
        EXPECT_EQ(b[i], 0.9999998f) << i;
}

TEST(MipmapSharpen, TwoRowsAndNarrowLevels) {
    const float a[2] = {0.25f, 0.75f}, c[2] = {0.5f, 0.125f};
    std::vector<float> b = Bordered({{a[0], a[1]}, {c[0], c[1]}});
    SharpenRowsx1(b.data(), 6, 2, 2, 3, kSharpen);
    // Grouped like the kernel's sum, because adding the three products in another order could
    // change the last bit.
    auto h = [](float l, float m, float r) { return (-0.2f * l + 1.4f * m) + -0.2f * r; };
    // At the ends the missing neighbour is the edge pixel itself, as the margins hold copies of
    // it.
    const float h0[2] = {h(a[0], a[0], a[1]), h(a[0], a[1], a[1])};
    const float h1[2] = {h(c[0], c[0], c[1]), h(c[0], c[1], c[1])};
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(b[2 + x], h(h0[x], h0[x], h1[x])) << x;
        // Row 1 needs the horizontally filtered row 0, not its final value, although the final row
        // 0 is written into the same buffer.
        EXPECT_EQ(b[6 + 2 + x], h(h0[x], h1[x], h1[x])) << x;
    }
    // Margins are rewritten from the sharpened pixels, so a following step reads borders that
    // match them.
    EXPECT_EQ(b[0], b[2]);
    EXPECT_EQ(b[5], b[3]);
    // A 1 x 1 level is scaled by the tap sum twice; its margins follow.
    b = Bordered({{0.5f}});
    SharpenRowsx1(b.data(), 5, 1, 1, 3, kSharpen);
    const float once = h(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(Prefix(b, 5), (std::vector<float>(5, h(once, once, once))));
    // A single tap of 1 keeps the pixels and rewrites the margins from them.
    const float one = 1.0f;
    b = Bordered({{3, 4}, {5, 6}});
    // Spoils the four margin pixels of the first row. They must come back from pixels 3 and 4, not
    // from what stood there.
    b[0] = b[1] = b[4] = b[5] = -1.0f;
    SharpenRowsx1(b.data(), 6, 2, 2, 1, &one);
    EXPECT_EQ(Prefix(b, 12), (std::vector<float>{3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));
}

TEST(MipmapSharpen, ChannelsStayApart) {
    const Kernel kernels[] = {SharpenRowsx1, SharpenRowsx2, SharpenRowsx3, SharpenRowsx4};
    const std::vector<std::vector<float>> level = {{0.1f, 0.9f, 0.4f}, {0.6f, 0.2f, 0.8f}, {0.3f, 0.3f, 0.7f}};
    for (uint32_t n = 2; n <= 4; ++n) {
        const std::vector<float> plain = Bordered(level);
        std::vector<float> many(plain.size() * n);
        // Channels differ by an added constant here, which shifts the rounding as well, so the
        // reference below is sharpened from equally shifted values.
        for (size_t i = 0; i < plain.size(); ++i)
            for (uint32_t c = 0; c < n; ++c)
                many[i * n + c] = plain[i] + (float)c;
        kernels[n - 1](many.data(), 7, 3, 3, 3, kSharpen);
        for (uint32_t c = 0; c < n; ++c) {
            std::vector<float> one = plain;
            for (float& x : one)
                x += (float)c;
            SharpenRowsx1(one.data(), 7, 3, 3, 3, kSharpen);
            // Covers the three whole rows at pitch 7, so the margins of the multi-channel kernels
            // are compared too.
            for (size_t i = 0; i < 21; ++i)
                ASSERT_EQ(many[i * n + c], one[i]) << "channels " << n;
        }
    }
}

}  // namespace
