// Entry points: routing by type and layout on canary-filled buffers.
#include "image/PixelRows.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/GrFormat.h"
#include "platform/SysTestSupport.h"

namespace {

// Exercises the generic encode and decode entry points for what they write and what they must
// leave alone. Buffers are filled with a canary byte or end in a sentinel, so a stray write shows
// up as a changed value. The tests go from unsupported pairs and empty rectangles, which must
// write nothing, to routing over layouts and component types, and end with a pitch so large that
// row offsets need more than 32 bits.
const uint8_t kCanary = 0xA5;

TEST(PixelRows, PairsWithoutARoutineLeaveTheDestination) {
    const float rows[64] = {0.5f, 0.25f, 1.0f, 0.75f};
    struct Case {
        uint32_t layout, type;
    };
    // The first six pairs vary the layout, the rest keep RGBA and vary the type, so a rejection
    // can be traced to one of the two arguments.
    const Case cases[] = {
        {kLayout_P, kType_Uint8},        {kLayout_None, kType_Float},  {kLayout_Stencil, kType_Int16},
        {kLayout_AP, kType_Half},        {0x500D, kType_Double},       {0x5010, kType_Uint8},
        {kLayout_RGBA, kType_Bptc},      {kLayout_RGBA, kType_BptcFloat}, {kLayout_RGBA, kType_SizedBlock1},
        {kLayout_RGBA, 0x6011},          {kLayout_RGBA, kType_None},   {kLayout_RGBA, 0x6049},
        {kLayout_RGBA, 0xFFFFFFFF},      {kLayout_RGBA, 0},
    };
    for (const Case& c : cases) {
        uint8_t stored[64];
        std::memset(stored, kCanary, sizeof stored);
        EncodePixels(stored, rows, 16, 2, 2, c.layout, c.type);
        for (uint8_t b : stored)
            ASSERT_EQ(b, kCanary) << std::hex << c.layout << " " << c.type;
        float decoded[64];
        std::memset(decoded, kCanary, sizeof decoded);
        // The source still holds only canary bytes, as the loop above has just asserted; what
        // matters is that no float is written.
        DecodePixels(decoded, stored, 16, 2, 2, c.layout, c.type);
        // Compared as bytes, so that a change to any bit of a float counts.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded);
        for (size_t i = 0; i < sizeof decoded; ++i)
            ASSERT_EQ(bytes[i], kCanary) << std::hex << c.layout << " " << c.type;
    }
}

TEST(PixelRows, EmptyRectanglesWriteNothing) {
    const float rows[16] = {1, 2, 3, 4};
    for (uint32_t type : {(uint32_t)kType_Uint8, (uint32_t)kType_Float, (uint32_t)kType_Half}) {
        uint8_t stored[32];
        std::memset(stored, kCanary, sizeof stored);
        // Zero width and zero height are tried separately, since a row loop and a pixel loop each
        // have to cope with running no times.
        EncodePixels(stored, rows, 8, 0, 2, kLayout_RGBA, type);
        EncodePixels(stored, rows, 8, 2, 0, kLayout_RGBA, type);
        float decoded[16];
        std::memset(decoded, kCanary, sizeof decoded);
        DecodePixels(decoded, stored, 8, 0, 2, kLayout_RGBA, type);
        DecodePixels(decoded, stored, 8, 2, 0, kLayout_RGBA, type);
        for (uint8_t b : stored)
            EXPECT_EQ(b, kCanary) << type;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded);
        for (size_t i = 0; i < sizeof decoded; ++i)
            EXPECT_EQ(bytes[i], kCanary) << type;
    }
}

TEST(PixelRows, RoutesByTypeAndLayout) {
    // 2 x 2 pixels, pitch above the row: the gap bytes stay.
    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A row is 2 pixels * 4 bytes = 8 bytes, and the pitch of 11 leaves a gap of 3 after it.
    uint8_t stored[2 * 11];
    std::memset(stored, kCanary, sizeof stored);
    EncodePixels(stored, rows, 11, 2, 2, kLayout_BGRA, kType_Uint8);
    const uint8_t want[22] = {3,  2,  1,  4,  7,  6,  5,  8,  kCanary, kCanary, kCanary,
                              11, 10, 9,  12, 15, 14, 13, 16, kCanary, kCanary, kCanary};
    EXPECT_EQ(std::memcmp(stored, want, sizeof want), 0);
    float back[16];
    DecodePixels(back, stored, 11, 2, 2, kLayout_BGRA, kType_Uint8);
    // The values 1 to 16 are exact both as bytes and as floats, so the round trip can be compared
    // bit for bit. The decoded rows are tightly packed, without the gap.
    EXPECT_EQ(std::memcmp(back, rows, sizeof back), 0);

    // Each layout reaches its class: a one-channel layout stores one component per pixel.
    struct Case {
        uint32_t layout;
        uint32_t n;
    };
    const Case layouts[] = {{kLayout_A, 1}, {kLayout_L, 1},  {kLayout_LA, 2},  {kLayout_I, 1},
                            {kLayout_R, 1}, {kLayout_RG, 2}, {kLayout_RGB, 3}, {kLayout_BGR, 3},
                            {kLayout_RGBA, 4}, {kLayout_BGRA, 4}, {kLayout_Depth, 1}, {kLayout_DepthStencil, 2}};
    for (const Case& c : layouts) {
        // Walks the numeric range of type codes, so it relies on every value from kType_Int8 to
        // kType_Double being a component type that PixelByteSize knows.
        for (uint32_t type = kType_Int8; type <= kType_Double; ++type) {
            uint32_t bytes = (uint32_t)PixelByteSize(c.layout, type);
            // Components of a pixel share one size, so the pixel size must be a multiple of their
            // count.
            ASSERT_EQ(bytes % c.n, 0u);
            // Room for two rows of one pixel with no gap, plus one canary byte to catch an
            // overrun.
            std::vector<uint8_t> out(2 * bytes + 1, kCanary);
            EncodePixels(out.data(), rows, bytes, 1, 2, c.layout, type);
            EXPECT_EQ(out.back(), kCanary) << std::hex << c.layout << " " << type;
            // The inputs are positive, so a trailing -1 cannot be mistaken for a decoded value.
            std::vector<float> decoded(2 * c.n + 1, -1.0f);
            DecodePixels(decoded.data(), out.data(), bytes, 1, 2, c.layout, type);
            // At most 2 * 4 = 8 floats are compared, the integers 1 to 8, small enough to survive
            // the integer types unscaled.
            for (uint32_t k = 0; k < 2 * c.n; ++k)
                EXPECT_EQ(decoded[k], rows[k]) << std::hex << c.layout << " " << type << " float " << k;
            EXPECT_EQ(decoded.back(), -1.0f);
        }
    }
}

}  // namespace

namespace {

// Row 2 of pitch 2^31 begins at byte 2^32: the offset must not wrap to row 0.
TEST(PixelRows, RowOffsetsPastFourGigabytes) {
    // Reaches 4096 bytes past 2^32, enough for the third row. The shift needs a 64-bit size_t.
    const size_t size = ((size_t)1 << 32) + 4096;
    // Only address space is reserved here; the loop below commits one small block per row, so the
    // test does not need 4 GiB of real memory.
    uint8_t* stored = static_cast<uint8_t*>(SysTestReserveMemory(size));
    ASSERT_NE(stored, nullptr) << "4 GiB of address space";
    for (size_t row = 0; row < 3; ++row)   // the pages the three rows of one pixel touch
        ASSERT_TRUE(SysTestCommitMemory(stored + (row << 31), 4096)) << "row " << row;
    const float rows[3] = {1.0f, 2.0f, 3.0f};
    // Computed in 32 bits, 2 * 0x80000000 would be 0 and the third row would land on the first,
    // leaving 3 in stored[0] where 1 is expected.
    EncodePixels(stored, rows, 0x80000000u, 1, 3, kLayout_R, kType_Uint8);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[(size_t)1 << 31], 2);
    EXPECT_EQ(stored[(size_t)1 << 32], 3);
    float back[3] = {};
    DecodePixels(back, stored, 0x80000000u, 1, 3, kLayout_R, kType_Uint8);
    // With a wrapped offset the decoder would read row 0 again and return 1 here.
    EXPECT_EQ(back[2], 3.0f);
    SysTestReleaseMemory(stored, size);
}

}  // namespace
