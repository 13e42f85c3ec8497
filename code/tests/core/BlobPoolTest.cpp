// BlobPool: span pairs, string entries, raw byte entries, empty entries and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BlobPool.h"
#include "core/String.h"

namespace {

// Checks a pool that keeps the bytes of all entries in one buffer, with a flat list of two numbers
// per entry: start offset and length. SpansOf copies that list into a vector so that it can be
// compared whole. AddString makes an entry in one call, while AppendByte and AppendBytes gather
// bytes that CloseEntry then turns into one. The second test ends with copy construction and copy
// assignment.
std::vector<uint32_t> SpansOf(const BlobPool& pool) {
    return std::vector<uint32_t>(pool.Spans().begin(), pool.Spans().end());
}

}  // namespace

TEST(BlobPool, StringEntriesCarryTheirNul) {
    BlobPool pool;
    EXPECT_EQ(pool.AddString("ab"), 0u);
    EXPECT_EQ(pool.Spans().Capacity(), 16u) << "the first entry makes room for 16 span elements";
    String c("c");
    EXPECT_EQ(pool.AddString(StringView(c)), 1u);
    // "ab" and its NUL fill bytes 0 to 2, giving the pair 0, 3; "c" starts at byte 3 and takes 2.
    EXPECT_EQ(SpansOf(pool), (std::vector<uint32_t>{0, 3, 3, 2}));
    const uint8_t expected[] = {'a', 'b', 0, 'c', 0};
    ASSERT_EQ(pool.Bytes().Count(), 5u);
    EXPECT_EQ(std::memcmp(pool.Bytes().Data(), expected, 5), 0);
    EXPECT_STREQ(pool.Text(0), "ab");
    EXPECT_STREQ(pool.Text(1), "c");
    EXPECT_EQ(pool.Text(2), nullptr) << "an index beyond the last entry is no text";

    String withNul("x\0y", 3);
    EXPECT_STREQ(pool.Text(pool.AddString(StringView(withNul))), "x") << "a String's text stops at its NUL";
    EXPECT_EQ(pool.AddString(StringView()), 3u) << "an absent text adds just the NUL";
    EXPECT_EQ(pool.EntryLength(3), 1u);
}

TEST(BlobPool, ByteEntriesCloseWhatWasAppendedSinceThePreviousEntry) {
    BlobPool code;
    code.AppendByte(0x10);
    code.AppendByte(0x34);
    code.AppendByte(0x12);
    EXPECT_EQ(code.CloseEntry(), 0u);
    EXPECT_EQ(code.CloseEntry(), 1u) << "an entry with nothing appended";
    code.AppendBytes("\x01\x02", 2);
    EXPECT_EQ(code.CloseEntry(), 2u);
    // The empty entry starts at 3 with length 0 and uses no bytes, so the third entry starts at 3
    // as well.
    EXPECT_EQ(SpansOf(code), (std::vector<uint32_t>{0, 3, 3, 0, 3, 2}));
    EXPECT_EQ(code.EntryData(1), nullptr) << "an empty entry is no text";
    EXPECT_EQ(code.EntryData(2)[1], 0x02);
    EXPECT_EQ(code.Bytes().Capacity(), 64u) << "byte growth minimum";

    BlobPool copy(code);
    EXPECT_EQ(copy.Spans().Capacity(), 6u) << "a copy has capacity for exactly the source's count";
    EXPECT_EQ(SpansOf(copy), SpansOf(code));
    copy.AppendByte(9);
    copy.CloseEntry();
    EXPECT_EQ(code.EntryCount(), 3u) << "copies are independent";

    BlobPool assigned;
    // This text needs far more room than the 5 bytes of code, so the assignment below must reuse
    // the buffer.
    assigned.AddString("a longer name than the source has bytes, to keep the buffer");
    uint32_t bytesCapacity = assigned.Bytes().Capacity();
    assigned = code;
    EXPECT_EQ(assigned.Bytes().Capacity(), bytesCapacity) << "copy-assignment grows only when too small";
    EXPECT_EQ(SpansOf(assigned), SpansOf(code));
}
