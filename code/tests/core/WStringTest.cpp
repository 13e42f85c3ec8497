// WString: 16-bit storage rules, copy-on-write and its own spare slot.
#include "core/WString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WString Units(uint32_t n) {
    std::u16string s;
    for (uint32_t i = 0; i < n; i++)
        s += static_cast<char16_t>(0x3B1 + i % 20); // Greek letters: no byte of the text is ASCII
    return WString(s.data(), n);
}

std::u16string Text(const WString& s) { return std::u16string(s.Data(), s.Length()); }

class WStringTest : public ::testing::Test {
protected:
    // A block left in a spare slot could satisfy a later allocation, so both slots are emptied
    // before and after each test to keep the pointer comparisons independent of test order.
    void SetUp() override { StringBlock::FreeSpare(1); StringBlock::FreeSpare(2); }
    void TearDown() override { StringBlock::FreeSpare(1); StringBlock::FreeSpare(2); }
};

TEST_F(WStringTest, BlockSizesCountSixteenBitUnits) {
    struct Row { uint32_t n; bool inlined; uint32_t capacity; };
    // Up to 15 units stay inline. A block gives up 13 units of its size: 32 units leave 19 for
    // text and 64 leave 51, so 19 to 20 is where the larger block starts.
    const Row rows[] = {{15, true, 15}, {16, false, 19}, {19, false, 19}, {20, false, 51}};
    for (const Row& r : rows) {
        WString s = Units(r.n);
        EXPECT_EQ(s.Block() == nullptr, r.inlined) << "length " << r.n;
        EXPECT_EQ(s.Capacity(), r.capacity) << "length " << r.n;
        EXPECT_EQ(Text(s), Text(Units(r.n))) << "length " << r.n;
    }
}

TEST_F(WStringTest, ResizeMoveAndCopyOnWrite) {
    WString s = Units(16);
    // Kept for comparing addresses only, since the resize to 20 gives this block up.
    const StringBlock* first = s.Block();
    s.Resize(19);
    EXPECT_EQ(s.Block(), first);
    s.Resize(20);
    EXPECT_NE(s.Block(), first);
    EXPECT_EQ(Text(s).substr(0, 16), Text(Units(16)));

    WString copy(s);
    EXPECT_EQ(copy.Block(), s.Block());
    // Writing through the shared text must first give copy a block of its own, or s would change
    // with it.
    copy.Data()[0] = u'X';
    EXPECT_NE(copy.Block(), s.Block());
    EXPECT_EQ(s[0], Units(1)[0]);

    const StringBlock* b = s.Block();
    // The cast does what std::move would: the block changes hands and s is left empty.
    WString moved(static_cast<WString&&>(s));
    EXPECT_EQ(moved.Block(), b);
    EXPECT_TRUE(s.IsEmpty());

    // An inline text has no block to hand over, so this move has to carry the units themselves.
    WString shortText = Units(5);
    shortText.Resize(14);
    EXPECT_EQ(shortText.Block(), nullptr);
    shortText.Resize(3);
    WString m2(static_cast<WString&&>(shortText));
    EXPECT_EQ(Text(m2), Text(Units(3)));

    WString appended;
    for (int i = 0; i < 40; i++)
        appended.AppendChar(u'z');
    appended.Append(appended.Data(), 10); // units from its own storage
    EXPECT_EQ(Text(appended), std::u16string(50, u'z'));
}

TEST_F(WStringTest, SixteenBitBlocksUseTheirOwnSpareSlot) {
    WString w = Units(40); // capacity 51
    const StringBlock* block = w.Block();
    w.Clear();
    EXPECT_EQ(StringBlock::Spare(2), block);
    EXPECT_EQ(StringBlock::Spare(1), nullptr);
    // The freed 16-bit block is waiting at this point, and a narrow string must not pick it up.
    String narrow("a text long enough for a block");
    EXPECT_NE(narrow.Block(), block);
    WString again = Units(3);
    EXPECT_EQ(again.Block(), nullptr) << "short texts stay inline";
    again.Resize(16); // a 32-unit block: at most half the spare's 64
    EXPECT_EQ(again.Block(), block);
    EXPECT_EQ(Text(again).substr(0, 3), Text(Units(3)));
}

} // namespace
