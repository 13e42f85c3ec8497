// RingStream: stream calls over the ring, unconverted bytes, and the fixed position and seeks.
#include "core/RingStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Zero from kSeekCurrent is the single accepted request. Zero from the start is refused even
// though Tell() reports 0, so callers cannot use it as a rewind.
TEST(RingStreamTest, SeekAnswersSuccessOnlyForStayingPut) {
    RingStream stream;
    stream.Ring().Init(64);
    struct Row { int32_t offset; uint32_t origin; uint32_t result; const char* name; };
    const Row rows[] = {
        {0, kSeekCurrent, kSeekSuccess, "(0, current)"},
        {0, kSeekStart, kSeekUnsupported, "(0, start)"},
        {0, kSeekEnd, kSeekUnsupported, "(0, end)"},
        {4, kSeekCurrent, kSeekUnsupported, "(4, current)"},
        {0, 12345, kSeekUnsupported, "(0, unknown origin)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(stream.Seek(row.offset, row.origin), row.result) << row.name;
    // Checked after all five seeks, so neither the accepted one nor the refused ones may move the
    // position.
    EXPECT_EQ(stream.Tell(), 0u);
    EXPECT_EQ(stream.TypeName().Compare(StringView("Stream")), 0);
}

TEST(RingStreamTest, ElementsPassUnconvertedAndPeeksTakeNothing) {
    RingStream stream;
    stream.Ring().Init(64);
    stream.dataByteOrder = kByteOrder_Big; // not applied by a ring
    const uint32_t values[2] = {0x12345678u, 0x9ABCDEF0u};
    // This runs while the ring is still empty, so the zero count below can only mean that nothing
    // was stored.
    EXPECT_EQ(stream.Write(values, 4, 2, false), 0u) << "a write without advance stores nothing";
    EXPECT_EQ(stream.Ring().BufferedCount(), 0u);
    EXPECT_EQ(stream.Write(values, 4, 2, true), 2u);
    // Read and Write count elements while BufferedCount counts bytes: 2 elements of 4 bytes make
    // 8.
    EXPECT_EQ(stream.Ring().BufferedCount(), 8u);
    EXPECT_EQ(stream.Tell(), 0u);
    uint32_t out[2] = {0, 0};
    EXPECT_EQ(stream.Read(out, 4, 2, false), 0u) << "a ring cannot be peeked through the stream";
    EXPECT_EQ(stream.Ring().BufferedCount(), 8u);
    EXPECT_EQ(stream.Read(out, 4, 2, true), 2u);
    // A swap in one direction only would turn 0x12345678 into 0x78563412 here.
    EXPECT_EQ(out[0], values[0]);
    EXPECT_EQ(out[1], values[1]);
    EXPECT_EQ(stream.Ring().BufferedCount(), 0u);
}

} // namespace
