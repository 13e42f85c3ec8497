// Vertex attribute storage: per-type stores, the 10-10-10-2 words, refused counts, sizes.
#include "image/VertexAttribute.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/GrFormat.h"

namespace {

// Runs one store into a marked buffer and hands back the bytes it wrote, which the table test
// compares with little-endian byte lists. The other tests call the packers and the size function
// directly, so the 10-10-10-2 layout is checked both as bytes and as a number. An empty result
// means that nothing was stored.
std::vector<uint8_t> Store(const Vec4& v, uint32_t type, uint32_t count) {
    // Four doubles, the widest attribute here, take 32 bytes, so marker bytes remain behind them.
    std::vector<uint8_t> out(40, 0xEE);
    StoreAttribute(out.data(), v, type, count);
    // Trims the untouched tail. A written value ending in 0xEE would lose that byte too, so no
    // expected list may end in it.
    while (!out.empty() && out.back() == 0xEE)
        out.pop_back();
    return out;
}

TEST(VertexAttribute, Stores) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        Vec4 value;
        uint32_t type, count;
        std::vector<uint8_t> bytes;
    };
    // Signed normals round halves upwards: -0.5 * 127 = -63.5 gives -63 (0xC1), while 63.5 gives
    // 64. Integers drop the fraction and keep the low bits: 70000.7 becomes 0x11170, stored as
    // 0x1170. For unorm32, 0.75 gives 3221225471 (0xBFFFFFFF), which a float product would round
    // to 0xC0000000. The half 65520 lies midway between 65504 and 65536 and becomes infinity.
    const Case cases[] = {
        {"float x3", {0.25f, -0.5f, 1.0f, 0.0f}, kType_Float, 3, {0, 0, 0x80, 0x3E, 0, 0, 0, 0xBF, 0, 0, 0x80, 0x3F}},
        {"float x2", {0.25f, -0.5f, 1.0f, 0.0f}, kType_Float, 2, {0, 0, 0x80, 0x3E, 0, 0, 0, 0xBF}},
        {"unorm8 BGRA keeps order", {1, 0.5f, 0, 1}, kType_Unorm8, kLayout_BGRA, {255, 128, 0, 255}},
        {"snorm8 -1", {-1, 0, 0, 0}, kType_Snorm8, 1, {0x81}},
        {"snorm8 -0.5", {-0.5f, 0, 0, 0}, kType_Snorm8, 1, {0xC1}},
        {"snorm8 0.5", {0.5f, 0, 0, 0}, kType_Snorm8, 1, {64}},
        {"snorm16 -1", {-1, 0, 0, 0}, kType_Snorm16, 1, {0x01, 0x80}},
        {"int16 70000.7", {70000.7f, 0, 0, 0}, kType_Int16, 1, {0x70, 0x11}},
        {"int16 -1.9", {-1.9f, 0, 0, 0}, kType_Int16, 1, {0xFF, 0xFF}},
        {"int32 NaN", {nan, 0, 0, 0}, kType_Int32, 1, {0, 0, 0, 0x80}},
        {"uint8 -1", {-1, 0, 0, 0}, kType_Uint8, 1, {0xFF}},
        {"uint32 3e9", {3.0e9f, 0, 0, 0}, kType_Uint32, 1, {0x00, 0x5E, 0xD0, 0xB2}},
        {"half 1", {1, 0, 0, 0}, kType_Half, 1, {0x00, 0x3C}},
        {"half 65504", {65504, 0, 0, 0}, kType_Half, 1, {0xFF, 0x7B}},
        {"half 65520", {65520, 0, 0, 0}, kType_Half, 1, {0x00, 0x7C}},
        {"half 1e-8", {1e-8f, 0, 0, 0}, kType_Half, 1, {0x00, 0x00}},
        {"half -2^-24", {-std::ldexp(1.0f, -24), 0, 0, 0}, kType_Half, 1, {0x01, 0x80}},
        {"half exponent 254", {3.0e38f, 0, 0, 0}, kType_Half, 1, {0x00, 0x7C}},
        {"double 0.5", {0.5f, 0, 0, 0}, kType_Double, 1, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"unorm8 NaN", {nan, 0, 0, 0}, kType_Unorm8, 1, {255}},
        {"unorm16 0.5", {0.5f, 0, 0, 0}, kType_Unorm16, 1, {0x00, 0x80}},
        {"unorm32 0.75", {0.75f, 0, 0, 0}, kType_Unorm32, 1, {0xFF, 0xFF, 0xFF, 0xBF}},
        {"unorm32 NaN", {nan, 0, 0, 0}, kType_Unorm32, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"snorm 10-10-10-2 (-1,0,0,0)", {-1, 0, 0, 0}, kType_Packed1010102Snorm, 4, {0x01, 0x02, 0, 0}},
        {"snorm 10-10-10-2 (0,0,0,-1)", {0, 0, 0, -1}, kType_Packed1010102Snorm, 4, {0, 0, 0, 0xC0}},
        {"unorm 10-10-10-2 ones", {1, 1, 1, 1}, kType_Packed1010102Unorm, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"unorm 10-10-10-2 w 0.5", {0, 0, 0, 0.5f}, kType_Packed1010102Unorm, kLayout_BGRA, {0, 0, 0, 0x80}},
        {"int 10-10-10-2 wraps per field", {1023, -1, 512, 5}, kType_Packed1010102Int, 4, {0xFF, 0xFF, 0x0F, 0x60}},
        {"int 10-10-10-2 count 3", {1, 2, 3, 1}, kType_Packed1010102Int, 3, {}},
        {"count 0", {1, 2, 3, 4}, kType_Float, 0, {}},
        {"count 5", {1, 2, 3, 4}, kType_Float, 5, {}},
        {"unorm8 sRGB stores nothing", {1, 2, 3, 4}, kType_Unorm8Srgb, 4, {}},
        {"unorm24 stores nothing", {1, 2, 3, 4}, kType_Unorm24, 4, {}},
        {"packed565 stores nothing", {1, 2, 3, 4}, kType_Packed565, 3, {}},
        {"dxt1 stores nothing", {1, 2, 3, 4}, kType_Dxt1, 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Store(c.value, c.type, c.count), c.bytes) << c.name;
}

TEST(VertexAttribute, NullDestinationWritesNothing) {
    // Nothing is asserted: the test passes by reaching its end. Count 4 is one the packed words
    // accept, so their count check does not hide the null case.
    for (uint32_t type = 0x6000; type <= 0x6052; ++type)
        StoreAttribute(nullptr, Vec4{1, 2, 3, 4}, type, 4);  // must not crash
}

TEST(VertexAttribute, Packers) {
    // -1 maps to -511, which is 0x201 in ten bits; x sits in the lowest bits.
    EXPECT_EQ(Pack1010102Snorm({-1, 0, 0, 0}), 0x00000201u);
    EXPECT_EQ(Pack1010102Snorm({0, 0, 0, -1}), 0xC0000000u);
    // 511 in each ten-bit field and 1 in the top two bits.
    EXPECT_EQ(Pack1010102Snorm({1, 1, 1, 1}), 0x5FF7FDFFu);
    EXPECT_EQ(Pack1010102Unorm({1, 1, 1, 1}), 0xFFFFFFFFu);
    // 0.5 * 3 = 1.5 rounds to 2, the upper of w's two bits.
    EXPECT_EQ(Pack1010102Unorm({0, 0, 0, 0.5f}), 0x80000000u);
    // NaN packs as the field's maximum, and -1 clamps to 0.
    EXPECT_EQ(Pack1010102Unorm({std::nanf(""), -1, 0, 0}), 0x3FFu);
}

// A size does not promise a store: sRGB bytes and unorm24 have sizes here, yet the table above
// expects nothing written for them. The packed word is 4 bytes whatever the count, and the BGRA
// layout counts as four components.
TEST(VertexAttribute, ByteSizes) {
    EXPECT_EQ(AttributeByteSize(kType_Half, 3), 6u);
    EXPECT_EQ(AttributeByteSize(kType_Unorm8, kLayout_BGRA), 4u);
    EXPECT_EQ(AttributeByteSize(kType_Packed1010102Unorm, 1), 4u);
    EXPECT_EQ(AttributeByteSize(kType_Packed1010102Int, kLayout_BGRA), 4u);
    EXPECT_EQ(AttributeByteSize(kType_Packed565, 3), 0u);
    EXPECT_EQ(AttributeByteSize(kType_Dxt1, 4), 0u);
    EXPECT_EQ(AttributeByteSize(kType_None, 4), 0u);
    EXPECT_EQ(AttributeByteSize(kType_Unorm24, 2), 8u);
    EXPECT_EQ(AttributeByteSize(kType_Unorm8Srgb, 3), 3u);
    EXPECT_EQ(AttributeByteSize(kType_Double, 4), 32u);
}

}  // namespace
