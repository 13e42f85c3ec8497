// Floating-point row kernels: bit-exact single floats, double widening and narrowing, half rows.
#include "image/PixelRowsFloat.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "image/HalfFloat.h"

namespace {

// Comparing patterns tells -0 from +0, which compare equal as floats.
uint32_t Bits(float x) { return FloatBits(x); }

// Values enter and leave through memcpy and are compared as words, because a NaN never equals
// itself and -0 equals +0. A kernel that did arithmetic on the value could quiet the signalling
// NaN, turning 0x7F800001 into 0x7FC00001.
TEST(PixelRowsFloat, SingleFloatsPassBitForBit) {
    const uint32_t patterns[] = {0x7F800001u /* signalling NaN, payload 1 */, 0x80000000u /* -0 */,
                                 0x00000001u /* smallest subnormal */, 0x807FFFFFu, 0xFFC00001u, 0x3F800000u};
    for (uint32_t w : patterns) {
        float x;
        std::memcpy(&x, &w, 4);
        uint8_t stored[4];
        EncodeRowsFloatx1(stored, &x, 4, 1, 1, 1);
        // Building the word byte by byte checks the little-endian storage order itself, whatever
        // the order of the host.
        uint32_t s = (uint32_t)stored[0] | (uint32_t)stored[1] << 8 | (uint32_t)stored[2] << 16 |
                     (uint32_t)stored[3] << 24;
        EXPECT_EQ(s, w) << std::hex << w;
        float back;
        DecodeRowsFloatx1(&back, stored, 4, 1, 1, 1);
        uint32_t b;
        std::memcpy(&b, &back, 4);
        EXPECT_EQ(b, w) << std::hex << w;
    }
}

double EncodeDouble(float x) {
    uint8_t stored[8];
    EncodeRowsDoublex1(stored, &x, 8, 1, 1, 1);
    double d;
    std::memcpy(&d, stored, 8);  // the test host is little-endian like the stored data
    return d;
}

float DecodeDouble(double d) {
    uint8_t stored[8];
    std::memcpy(stored, &d, 8);
    float x;
    DecodeRowsDoublex1(&x, stored, 8, 1, 1, 1);
    return x;
}

// Widening is exact, so 0.1f shows the float's full value. Narrowing rounds: 1e39 exceeds the
// largest float, about 3.4e38, and becomes infinity; 1e-46 is less than half the smallest
// subnormal, about 1.4e-45, and becomes a zero that keeps its sign.
TEST(PixelRowsFloat, Doubles) {
    EXPECT_EQ(EncodeDouble(0.1f), 0.100000001490116119384765625);
    EXPECT_EQ(DecodeDouble(0.1), 0.1f);
    EXPECT_EQ(DecodeDouble(1e39), INFINITY);
    EXPECT_EQ(DecodeDouble(-1e39), -INFINITY);
    EXPECT_EQ(Bits(DecodeDouble(1e-46)), 0u);
    EXPECT_EQ(Bits(DecodeDouble(-1e-46)), 0x80000000u);
    EXPECT_TRUE(std::isnan(DecodeDouble(std::nan(""))));
    EXPECT_TRUE(std::isnan(EncodeDouble(std::nanf(""))));
    EXPECT_TRUE(std::signbit(EncodeDouble(-std::nanf(""))));
}

TEST(PixelRowsFloat, HalfRowsUseTheBitRules) {
    // The largest finite half is 65504, and 65520 lies midway between it and 65536, so it rounds
    // to infinity, 0x7C00.
    const float rgba[4] = {1.0f, -2.0f, 0.1f, 65520.0f};
    uint8_t stored[8];
    EncodeRowsHalfBGRA(stored, rgba, 8, 1, 1, 1);
    const uint16_t want[4] = {0x2E66, 0xC000, 0x3C00, 0x7C00};  // B, G, R, A
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(stored[2 * s] | stored[2 * s + 1] << 8, want[s]) << "slot " << s;
    float back[4];
    DecodeRowsHalfBGRA(back, stored, 8, 1, 1, 1);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -2.0f);
    // 0.1f has no exact half, so the value that comes back is that of 0x2E66, about 0.09998, and
    // not 0.1f.
    EXPECT_EQ(back[2], HalfToFloat(0x2E66));
    EXPECT_EQ(back[3], INFINITY);
}

// Blue and red swap places while alpha stays last, and decoding must undo the swap.
TEST(PixelRowsFloat, StorageOrdersAndMargins) {
    const float rgba[4] = {1, 2, 3, 4};
    float stored[4];
    EncodeRowsFloatBGR(reinterpret_cast<uint8_t*>(stored), rgba, 12, 1, 1, 1);
    EXPECT_EQ(stored[0], 3.0f);
    EXPECT_EQ(stored[1], 2.0f);
    EXPECT_EQ(stored[2], 1.0f);
    double d[4];
    EncodeRowsDoubleBGRA(reinterpret_cast<uint8_t*>(d), rgba, 32, 1, 1, 1);
    EXPECT_EQ(d[0], 3.0);
    EXPECT_EQ(d[3], 4.0);
    float back[4];
    DecodeRowsDoubleBGRA(back, reinterpret_cast<const uint8_t*>(d), 32, 1, 1, 1);
    EXPECT_EQ(std::memcmp(back, rgba, 16), 0);

    // Width 3 in padded 7: positions 0-1 pixel 0, 2-4 pixels 0-2, 5-6 pixel 2.
    const float pixels[3] = {5.0f, 6.0f, 7.0f};
    float rows[8];
    // Sentinel just past the seven padded positions; it must survive the decode.
    rows[7] = -1.0f;
    DecodeRowsFloatx1(rows, reinterpret_cast<const uint8_t*>(pixels), 12, 7, 3, 1);
    const float want[8] = {5, 5, 5, 6, 7, 7, 7, -1};
    EXPECT_EQ(std::memcmp(rows, want, sizeof want), 0);
}

}  // namespace
