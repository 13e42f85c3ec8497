// String: inline and block storage, copy-on-write sharing, the spare slot, comparisons and trims.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

String Repeat(char c, uint32_t n) {
    std::string s(n, c);
    return String(s.data(), n);
}

// The alphabet repeats after 26 characters, so Letters(30) ends in "abcd" and index 30 would be
// 'e' again.
String Letters(uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return String(s.data(), n);
}

// Goes by the length and not by a NUL, so it also shows embedded NULs and asks for no terminator,
// which could itself change the storage under test.
std::string Text(const String& s) { return std::string(s.Data(), s.Length()); }

// Each test starts with empty spare slots so block identities are predictable.
class StringTest : public ::testing::Test {
protected:
    void SetUp() override { StringBlock::FreeSpare(1); }
    void TearDown() override { StringBlock::FreeSpare(1); }
};

// Up to 15 characters stay inline. A block is the smallest power of two that holds the characters
// plus 13 bytes, at least 16: 19 + 13 = 32 fits exactly, while 20 + 13 = 33 needs 64. The capacity
// is the size less those 13 bytes, hence 19, 51 and 115.
TEST_F(StringTest, BlockSizesFollowThePowerOfTwoRule) {
    struct Row { uint32_t n; bool inlined; uint32_t capacity; };
    const Row rows[] = {
        {0, true, 15}, {1, true, 15}, {15, true, 15},
        {16, false, 19}, {19, false, 19}, {20, false, 51}, {51, false, 51}, {52, false, 115},
    };
    for (const Row& r : rows) {
        String s = Repeat('x', r.n);
        EXPECT_EQ(s.Block() == nullptr, r.inlined) << "length " << r.n;
        EXPECT_EQ(s.Capacity(), r.capacity) << "length " << r.n;
        EXPECT_EQ(s.Length(), r.n) << "length " << r.n;
    }
    struct SizeRow { uint32_t n; uint64_t size; };
    // The largest length needs 64-bit arithmetic: 0xFFFFFFFF + 13 passes 2^32 and rounds up to
    // 2^33, whereas a 32-bit sum would wrap to 12 and ask for 16 bytes.
    const SizeRow sizes[] = {{0, 16}, {3, 16}, {4, 32}, {19, 32}, {20, 64}, {4083, 4096},
                             {4084, 8192}, {0xFFFFFFFFu, 0x200000000ull}};
    for (const SizeRow& r : sizes)
        EXPECT_EQ(StringBlock::SizeFor(r.n), r.size) << "block size for " << r.n;
}

TEST_F(StringTest, ResizeKeepsTheBlockUntilItsCapacity) {
    String s = Letters(16);
    const StringBlock* first = s.Block();
    ASSERT_NE(first, nullptr);
    s.Resize(19);
    EXPECT_EQ(s.Block(), first) << "19 characters fit the 32-character block";
    s.Resize(20);
    EXPECT_NE(s.Block(), first) << "20 characters need a 64-character block";
    EXPECT_EQ(s.Capacity(), 51u);
    // Only the first 16 characters are compared, because the four that Resize added were never
    // written by the test.
    EXPECT_EQ(Text(s).substr(0, 16), Text(Letters(16)));
}

TEST_F(StringTest, InlineTrimThenGrowStaysInline) {
    String s("abcdefghij");
    // The trim moves the start instead of the characters: 'e' is at index 4, so the text now
    // begins at 5 with 5 characters left.
    s.SkipPastFirst('e');
    EXPECT_EQ(Text(s), "fghij");
    EXPECT_EQ(s.Start(), 5u);
    s.Resize(12);
    EXPECT_EQ(s.Block(), nullptr);
    EXPECT_EQ(s.Start(), 0u) << "start + length would pass 15, so the text moved to the front";
    EXPECT_EQ(std::string(s.Data(), 5), "fghij");
}

TEST_F(StringTest, CopyOnWriteLeavesTheOriginalUnchanged) {
    String a = Letters(20);
    String b(a);
    EXPECT_EQ(a.Block(), b.Block());
    EXPECT_EQ(a.Block()->References(), 2u);
    // Writable access to a shared block must copy it first. b moves to its own block and gives up
    // its reference, which is why a's count returns to 1.
    b.Data()[0] = 'X';
    EXPECT_NE(a.Block(), b.Block());
    EXPECT_EQ(Text(a), Text(Letters(20)));
    EXPECT_EQ(Text(b), "X" + Text(Letters(20)).substr(1));
    EXPECT_EQ(a.Block()->References(), 1u);

    // Sixteen characters are just too many for inline storage, so this range begins as a share of
    // a's block and the write below has to separate it.
    String sub = a.Substring(3, 16);
    sub.Data()[0] = 'Y';
    EXPECT_EQ(sub.Start(), 0u) << "the written substring copied exactly its own range";
    EXPECT_EQ(Text(sub), "Y" + Text(Letters(20)).substr(4, 15));
    EXPECT_EQ(Text(a), Text(Letters(20)));
}

TEST_F(StringTest, ShortCopiesOfBlockTextsShareButMarkedBlocksCopy) {
    String longText = Letters(30);
    String shortSub = longText.Substring(0, 20);
    shortSub.Resize(10); // keeps the block: a short text may still have one
    String copy(shortSub);
    EXPECT_EQ(copy.Block(), shortSub.Block()) << "an unmarked block is shared whatever the length";

    String marked = Letters(25);
    // Asking for writable data marks the block: the count word is one reference plus the mark
    // 0x40000000. Copies of a marked block get storage of their own, so a later write through the
    // pointer handed out cannot reach them.
    marked.WritableData();
    EXPECT_EQ(marked.Block()->countWord.load(), 0x40000001u);
    String c1(marked);
    EXPECT_NE(c1.Block(), marked.Block()) << "copy of a marked text";
    String c2 = marked.Substring(2, 20);
    EXPECT_NE(c2.Block(), marked.Block()) << "long substring of a marked text";
    EXPECT_EQ(Text(c2), Text(marked).substr(2, 20));
    String c3 = marked.Substring(0, 5);
    EXPECT_EQ(c3.Block(), nullptr) << "short substring goes inline";
}

TEST_F(StringTest, SubstringSharesAndClamps) {
    String s = Letters(30);
    // A start past the end is pulled back to the length, and the count is then cut to what
    // remains: from 25 only 5 of the 100 requested characters are left. Sharing depends on the
    // clamped length, not on the requested count.
    struct Row { uint32_t first, count; const char* name; bool shares; uint32_t length; };
    const Row rows[] = {
        {5, 20, "long range shares", true, 20},
        {5, 10, "short range is inline", false, 10},
        {25, 100, "count clamped", false, 5},
        {100, 5, "start clamped", false, 0},
        {0, 0xFFFFFFFFu, "whole text", true, 30},
    };
    for (const Row& r : rows) {
        String sub = s.Substring(r.first, r.count);
        EXPECT_EQ(sub.Block() == s.Block(), r.shares) << r.name;
        EXPECT_EQ(sub.Length(), r.length) << r.name;
        // std::string::substr throws for a start beyond the size but accepts one equal to it, so
        // the expected value caps the start at 30.
        EXPECT_EQ(Text(sub), Text(s).substr(r.first < 30 ? r.first : 30, r.length)) << r.name;
    }
    String shared = s.Substring(5, 20);
    EXPECT_EQ(shared.Start(), 5u);
}

TEST_F(StringTest, CStrOfASharedSubstringLeavesTheParentIntact) {
    String parent = Letters(30);
    String sub = parent.Substring(2, 20);
    // The range ends at index 22, where the parent still has a 'w'. A terminator written in place
    // would destroy that character.
    EXPECT_EQ(std::string(sub.CStr()), Text(parent).substr(2, 20));
    EXPECT_EQ(std::string(parent.CStr()), Text(Letters(30)));
    EXPECT_NE(sub.Block(), parent.Block()) << "the NUL went into a block of the substring's own";

    // This range ends exactly where the parent ends, so one terminator serves both and no copy is
    // needed.
    String tail = parent.Substring(10, 20);
    EXPECT_EQ(std::string(tail.CStr()), Text(parent).substr(10));
    EXPECT_EQ(tail.Block(), parent.Block()) << "a NUL is already behind the tail";
    EXPECT_STREQ(String().CStr(), "");
}

TEST_F(StringTest, CStrOfASharedBlockReadsTheNulWrittenWhenItWasFirstShared) {
    String grown;
    grown.Resize(20);  // a block whose bytes behind the text were never written
    std::memcpy(grown.Data(), "abcdefghijklmnopqrst", 20);
    String copy = grown;
    ASSERT_EQ(copy.Block(), grown.Block());
    EXPECT_STREQ(copy.CStr(), "abcdefghijklmnopqrst");
    EXPECT_EQ(copy.Block(), grown.Block()) << "sharing put the NUL behind the text, so the copy keeps sharing";
    EXPECT_STREQ(grown.CStr(), "abcdefghijklmnopqrst");
    // Sixteen characters keep this range in the shared block, and the byte after it is the 'q' of
    // the full text.
    String head = grown.Substring(0, 16);
    EXPECT_STREQ(head.CStr(), "abcdefghijklmnop");
    EXPECT_NE(head.Block(), grown.Block()) << "inside the text the next byte is a character: a block of its own";
    String alone = Letters(40);
    // Shrinking keeps the block and leaves an old 'e' at index 30, so CStr must write a terminator
    // there; as the only holder the string may do so in place.
    alone.Resize(30);
    EXPECT_EQ(std::string(alone.CStr()), Text(Letters(30))) << "an unshared block is terminated in place";
}

TEST_F(StringTest, MoveHandsOverLongBlocksAndCopiesShortTexts) {
    String a = Letters(20);
    const StringBlock* b = a.Block();
    String moved(static_cast<String&&>(a));
    EXPECT_EQ(moved.Block(), b);
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.Block(), nullptr);

    String longText = Letters(30);
    String shortOfBlock = longText.Substring(0, 20);
    // Eight characters fit inline although the string still refers to longText's block. Moving it
    // therefore copies the characters and drops that reference, taking the count from 2 to 1 while
    // shortOfBlock is still in scope.
    shortOfBlock.Resize(8);
    String m2(static_cast<String&&>(shortOfBlock));
    EXPECT_EQ(m2.Block(), nullptr) << "a short text is copied inline";
    EXPECT_EQ(Text(m2), "abcdefgh");
    EXPECT_EQ(longText.Block()->References(), 1u) << "the short source's reference was released";

    String target("old");
    // The block allocated for a has now passed through moved to target without being copied, and
    // each source is left empty.
    target.AssignMove(moved);
    EXPECT_EQ(target.Block(), b);
    EXPECT_TRUE(moved.IsEmpty());
}

TEST_F(StringTest, AssignmentAndSwap) {
    String a = Letters(20);
    // Dropping the old block before taking the new reference would free the text being assigned,
    // as a is its only holder.
    a.Assign(a);
    EXPECT_EQ(Text(a), Text(Letters(20))) << "self-assignment";
    EXPECT_EQ(a.Block()->References(), 1u);

    String b("xy");
    b = a;
    EXPECT_EQ(b.Block(), a.Block());
    b.AssignChar('q');
    EXPECT_EQ(Text(b), "q");
    b.AssignCString(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    String c = Letters(25);
    // The source pointer leads into the block that this assignment replaces, so the characters
    // must be taken before that block is released or overwritten. Text from index 3 on, 22
    // characters, remains.
    c.AssignCString(c.CStr() + 3); // the text lies in c's own block
    EXPECT_EQ(Text(c), Text(Letters(25)).substr(3));

    String s1("short");
    String s2 = Letters(40);
    s1.Swap(s2);
    EXPECT_EQ(Text(s1), Text(Letters(40)));
    EXPECT_EQ(Text(s2), "short");
    // The character constructor makes a text of length one even for NUL; it does not produce an
    // empty string.
    String ch('\0');
    EXPECT_EQ(ch.Length(), 1u);
}

TEST_F(StringTest, EqualityWithStringsAndTexts) {
    EXPECT_TRUE(String().EqualsCString(nullptr));
    EXPECT_TRUE(String().EqualsCString(""));
    EXPECT_FALSE(String("a").EqualsCString(nullptr));
    EXPECT_TRUE(String("abc").EqualsCString("abc"));
    EXPECT_FALSE(String("abc").EqualsCString("abcd"));
    EXPECT_FALSE(String("abc").EqualsCString("ab"));
    // The explicit length keeps the embedded NUL, so three characters are compared with a text of
    // one.
    EXPECT_FALSE(String("a\0b", 3).EqualsCString("a")) << "a text ends at its NUL";
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_TRUE(String("abc") != String("abd"));
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_TRUE(String("abc").NotEqualsCString("ab"));
}

// Every length up to past the word-compare sizes, equal and with one byte changed at each place
// (including a change only in the high bit), against memcmp. The texts sit at the very end of
// their buffers, so a read past the n bytes would show under the address sanitizer.
TEST_F(StringTest, SameBytesAgreesWithMemcmp) {
    for (uint32_t n = 0; n <= 40; ++n) {
        // The extra byte keeps the allocation nonempty for n = 0 and makes the compared range
        // start one byte in, so the pointers are not word-aligned either.
        std::unique_ptr<char[]> a(new char[n + 1]), b(new char[n + 1]);
        char* x = a.get() + 1;   // n bytes, ending where the allocation ends
        char* y = b.get() + 1;
        for (uint32_t i = 0; i < n; ++i)
            x[i] = y[i] = char('a' + (i * 7) % 26);
        EXPECT_TRUE(SameBytes(x, y, n)) << "equal, n = " << n;
        for (uint32_t at = 0; at < n; ++at) {
            for (char flip : {char(1), char(0x80)}) {
                y[at] = char(y[at] ^ flip);
                EXPECT_FALSE(SameBytes(x, y, n)) << "n = " << n << ", byte " << at << " differs";
                EXPECT_FALSE(SameBytes(y, x, n)) << "n = " << n << ", byte " << at << " differs";
                // The same exclusive-or a second time restores the byte, so exactly one byte
                // differs in each comparison.
                y[at] = char(y[at] ^ flip);
            }
        }
        EXPECT_TRUE(SameBytes(x, y, n)) << "restored, n = " << n;
    }
    EXPECT_TRUE(SameBytes(nullptr, nullptr, 0)) << "nothing to compare reads nothing";
}

// Characters compare as signed bytes: 0xE9 is -23 and sorts before 'a' at 97, while as an unsigned
// 233 it would sort after. A text that is a prefix of another is the smaller one.
TEST_F(StringTest, OrderUsesSignedBytes) {
    struct Row { const char* a; const char* b; bool less; };
    const Row rows[] = {
        {"ab", "abc", true}, {"abc", "ab", false}, {"\xE9", "a", true}, {"a", "\xE9", false},
        {"a", "a", false}, {"", "a", true}, {"b", "a", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(String(r.a).Less(String(r.b)), r.less) << "'" << r.a << "' < '" << r.b << "'";

    struct LeRow { const char* s; const char* text; bool le; };
    const LeRow le[] = {
        {"ab", "abc", true}, {"abc", "abc", true}, {"abd", "abc", false}, {"abc", "ab", false},
        {"\xE9", "a", true}, {"", "", true}, {"a", nullptr, false},
    };
    // Both functions ask the same question from opposite sides, so one expected column serves
    // both, the null text included.
    for (const LeRow& r : le) {
        EXPECT_EQ(String(r.s).LessOrEqualCString(r.text), r.le) << "'" << r.s << "' <= text";
        EXPECT_EQ(CStringGreaterOrEqual(r.text, String(r.s)), r.le) << "text >= '" << r.s << "'";
    }
}

TEST_F(StringTest, StartsWithAndPrefixMatches) {
    String s("hello world");
    struct Row { const char* text; uint32_t position; bool expected; };
    // A position past the end acts as an empty remainder: the empty text matches there and "d"
    // does not. A text that runs beyond the end, such as "world!", fails as well.
    const Row rows[] = {
        {"hello", 0, true}, {"world", 6, true}, {"world", 5, false}, {"", 11, true},
        {"", 99, true}, {"d", 99, false}, {"world!", 6, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(s.StartsWith(r.text, r.position), r.expected) << r.text << " at " << r.position;

    struct PRow { const char* text; uint32_t n; bool expected; };
    // The first n characters of the text are skipped, then it is compared with the string over the
    // shorter of the two lengths. "xxhello" and "xxhello world and more" therefore both match
    // after 2, and "ab" after 9 has nothing left to differ. A null text never matches.
    const PRow prows[] = {
        {nullptr, 0, false}, {"xxhello", 2, true}, {"xxhello world and more", 2, true},
        {"xxhelp", 2, false}, {"ab", 9, true}, {"hel", 0, true},
    };
    for (const PRow& r : prows)
        EXPECT_EQ(s.PrefixMatches(r.text, r.n), r.expected) << (r.text ? r.text : "null") << " skip " << r.n;
}

TEST_F(StringTest, SearchesAndTrims) {
    String s("a/b/c");
    EXPECT_EQ(s.FindLast('/'), 3u);
    EXPECT_EQ(s.FindLast('x'), kStringNotFound);

    struct Row { const char* name; void (String::*op)(char); char c; const char* expected; };
    // When the character is absent, SkipToFirst empties the text while the other three leave it
    // unchanged.
    const Row rows[] = {
        {"SkipPastFirst", &String::SkipPastFirst, '/', "b/c"},
        {"SkipPastFirst absent", &String::SkipPastFirst, 'x', "a/b/c"},
        {"SkipPastLast", &String::SkipPastLast, '/', "c"},
        {"SkipPastLast absent", &String::SkipPastLast, 'x', "a/b/c"},
        {"SkipToFirst", &String::SkipToFirst, '/', "/b/c"},
        {"SkipToFirst absent", &String::SkipToFirst, 'x', ""},
        {"CutAtLast", &String::CutAtLast, '/', "a/b"},
        {"CutAtLast absent", &String::CutAtLast, 'x', "a/b/c"},
    };
    for (const Row& r : rows) {
        // The operations change the string in place, so each row works on a fresh copy.
        String t(s);
        (t.*r.op)(r.c);
        EXPECT_EQ(Text(t), r.expected) << r.name;
    }

    String longPath = Letters(20);
    // The 20 letters and 9 more characters need a block. The trim below leaves only 8 characters,
    // which would fit inline, yet the text stays in that block with a later start.
    longPath.AppendCString("/file.txt");
    const StringBlock* b = longPath.Block();
    longPath.SkipPastLast('/');
    EXPECT_EQ(Text(longPath), "file.txt");
    EXPECT_EQ(longPath.Block(), b) << "a trim copies nothing";
    EXPECT_EQ(std::string(longPath.CStr()), "file.txt");
}

TEST_F(StringTest, AppendingGrowsAndDetaches) {
    String s("abc");
    s.Append(s);
    EXPECT_EQ(Text(s), "abcabc");
    String l = Letters(12);
    // 12 + 12 = 24 passes the inline limit of 15, so the text moves to a block while its own
    // inline storage is still the source.
    l.Append(l);
    EXPECT_EQ(Text(l), Text(Letters(12)) + Text(Letters(12))) << "self-append across the inline limit";

    String a = Letters(20);
    String shared(a);
    // The block has room for 51 characters, so the 21st would fit in place. Only the sharing
    // forces a copy here.
    shared.AppendChar('!');
    EXPECT_EQ(Text(a), Text(Letters(20)));
    EXPECT_EQ(Text(shared), Text(Letters(20)) + "!");

    String n("x");
    n.AppendCString(nullptr);
    n.AppendCString("");
    EXPECT_EQ(Text(n), "x");
    String own = Letters(20);
    // 40 characters fit the capacity of 51, so the text can grow in place. The first appended
    // character then lands on the source's own terminator, so the length must be known before
    // copying starts.
    own.AppendCString(own.CStr()); // appending a text that lies in the string's own block
    EXPECT_EQ(Text(own), Text(Letters(20)) + Text(Letters(20)));

    String grown;
    for (int i = 0; i < 100; i++)
        grown += 'z';
    EXPECT_EQ(Text(grown), std::string(100, 'z'));
    // 100 + 13 = 113 rounds up to a block of 128, which leaves 115.
    EXPECT_EQ(grown.Capacity(), 115u);

    EXPECT_EQ(Text(String::Concat(String("ab"), "cd")), "abcd");
    EXPECT_EQ(Text(String::Concat(String(), String("cd"))), "cd");
}

TEST_F(StringTest, ReleasedBlocksParkInTheSpareSlot) {
    String small = Letters(16); // capacity 19
    const StringBlock* smallBlock = small.Block();
    small.Clear();
    EXPECT_EQ(StringBlock::Spare(1), smallBlock) << "an empty slot takes the block";

    String bigger = Letters(40); // capacity 51: the 32-character spare is too small for it
    const StringBlock* biggerBlock = bigger.Block();
    EXPECT_NE(biggerBlock, smallBlock);
    bigger.Clear();
    EXPECT_EQ(StringBlock::Spare(1), biggerBlock) << "a larger block replaces the parked one";

    // This request needs 32 bytes, exactly half of the parked 64. Taking the block empties the
    // slot.
    String smaller = Letters(16);
    EXPECT_EQ(smaller.Block(), biggerBlock) << "a request of at most half the spare's size reuses it";
    EXPECT_EQ(StringBlock::Spare(1), nullptr);
    EXPECT_EQ(smaller.Capacity(), 51u) << "the spare keeps its own capacity";

    // 5000 + 13 rounds up to 8192, a capacity of 8179. The slot is empty at this point because
    // smaller still holds its block, so a null afterwards means that this one was not parked.
    String huge = Repeat('h', 5000);
    huge.Clear();
    EXPECT_EQ(StringBlock::Spare(1), nullptr) << "capacity 4096 or more goes to the heap";
}

TEST_F(StringTest, AReusedSpareBlockIsNotUnshareable) {
    String marked = Letters(40);
    marked.WritableData();
    const StringBlock* block = marked.Block();
    ASSERT_EQ(block->countWord.load(), 0x40000001u);
    marked.Clear();
    ASSERT_EQ(StringBlock::Spare(1), block);

    // Reuse must reset the count word to a plain 1. If the mark from WritableData survived
    // parking, each copy of this unrelated text would be duplicated instead of shared.
    String reused = Letters(16);
    ASSERT_EQ(reused.Block(), block);
    EXPECT_EQ(reused.Block()->countWord.load(), 1u);
    String copy(reused);
    EXPECT_EQ(copy.Block(), reused.Block()) << "copies share the reused block again";
}

} // namespace

TEST_F(StringTest, OverwriteTerminatedReusesItsOwnStorage) {
    String s;
    // The call sets the length and the terminator and returns the storage; the caller then fills
    // in exactly that many characters and no NUL.
    std::memcpy(s.OverwriteTerminated(3), "abc", 3);
    EXPECT_STREQ(s.CStr(), "abc");
    EXPECT_EQ(s.Block(), nullptr);
    String long30 = Letters(30);
    s = long30;  // shared: the block is not written
    // The shared block could hold 19 characters, so it is the second reference, not the size, that
    // calls for a new block.
    char* chars = s.OverwriteTerminated(19);
    EXPECT_EQ(chars[19], 0);
    std::memcpy(chars, "0123456789012345678", 19);
    EXPECT_STREQ(s.CStr(), "0123456789012345678");
    EXPECT_NE(s.Block(), long30.Block());
    EXPECT_EQ(Text(long30), Text(Letters(30)));
    const StringBlock* own = s.Block();
    // Now s is the only holder and 18 characters fit, so the same block is overwritten and
    // terminated one place earlier.
    std::memcpy(s.OverwriteTerminated(18), "x01234567890123456", 18);
    EXPECT_EQ(Text(s), "x01234567890123456");
    EXPECT_EQ(s.Block(), own) << "room in a block of its own is reused";
    EXPECT_EQ(s.OverwriteTerminated(0)[0], 0);
    EXPECT_EQ(s.Length(), 0u);
}
