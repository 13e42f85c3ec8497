// TextCursor and the character primitives: windows, end cursors, comparison, line counting,
// fixed-width and bulk reads.
#include "core/CharPrimitives.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A memory stream over a text that counts the stream calls the cursor makes.
class TextStream : public MemoryStream {
public:
    explicit TextStream(const std::string& text)
        : MemoryStream(nullptr, 0, false), bytes(text.begin(), text.end()) {
        SetRefCount(0x40000000);
        inner = new MemoryStream(bytes.data(), uint32_t(bytes.size()), false);
        innerRef = inner;
    }
    uint32_t Read(void* d, uint32_t es, uint32_t n, bool advance) override {
        ++reads;
        return inner->Read(d, es, n, advance);
    }
    uint32_t Seek(int32_t offset, uint32_t origin) override {
        ++seeks;
        return inner->Seek(offset, origin);
    }
    uint32_t Tell() override { return inner->Tell(); }

    std::vector<uint8_t> bytes;
    MemoryStream* inner;
    SharedRef innerRef;
    int reads = 0;
    int seeks = 0;
};

TextCursor OpenOn(Stream& s) {
    TextCursor c;
    c.Open(&s);
    return c;
}

std::string Letters(size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + i % 26);
    return s;
}

TEST(TextCursor, EmptyStreamIsAtTheEndAtOnce) {
    TextStream s("");
    TextCursor c = OpenOn(s);
    EXPECT_EQ(c.windowLength, 0u);
    EXPECT_TRUE(TextCursor::Equals(c, TextCursor::End()));
    EXPECT_EQ(c.CurrentByte(), 0);
}

TEST(TextCursor, OpensAtTheStreamPositionWithoutMovingIt) {
    TextStream s("0123456789");
    s.Seek(4, kSeekStart);
    TextCursor c = OpenOn(s);
    EXPECT_EQ(c.position, 4u);
    EXPECT_EQ(c.Current(), '4');
    EXPECT_EQ(c.windowLength, 6u);
    EXPECT_EQ(s.Tell(), 4u);
}

TEST(TextCursor, WindowOf108BytesRefillsOnlyWhenLeft) {
    TextStream s(Letters(108));
    TextCursor c = OpenOn(s);
    EXPECT_EQ(c.windowLength, 108u);
    int reads = s.reads;
    for (int i = 0; i < 107; ++i)
        c.Advance();
    EXPECT_EQ(c.position, 107u);
    EXPECT_EQ(s.reads, reads) << "the whole stream was in the first window";
    EXPECT_EQ(c.Current(), Letters(108)[107]);
    c.Advance();
    EXPECT_EQ(s.reads, reads + 1);
    EXPECT_TRUE(c.AtEnd());
    EXPECT_TRUE(TextCursor::Equals(c, TextCursor::End()));
    c.Advance();  // a cursor at the end stays there
    EXPECT_TRUE(c.AtEnd());
}

TEST(TextCursor, ForwardScanReadsEveryByteWithOneRefillPerWindow) {
    std::string text = Letters(1000);
    TextStream s(text);
    TextCursor c = OpenOn(s);
    std::string seen;
    int reads = s.reads;
    while (!c.AtEnd()) {
        seen += c.Current();
        c.Advance();
    }
    EXPECT_EQ(seen, text);
    EXPECT_EQ(s.reads - reads, 1000 / 108 + 1);
}

TEST(TextCursor, CopiesBacktrackWithoutTheStream) {
    TextStream s(Letters(300));
    TextCursor c = OpenOn(s);
    for (int i = 0; i < 50; ++i)
        c.Advance();
    TextCursor saved = c;
    for (int i = 0; i < 150; ++i)
        c.Advance();
    int reads = s.reads;
    c = saved;
    EXPECT_EQ(s.reads, reads);
    EXPECT_EQ(c.position, 50u);
    EXPECT_EQ(c.Current(), Letters(300)[50]);
}

TEST(TextCursor, EqualsAndLess) {
    TextStream s(Letters(200));
    TextCursor start = OpenOn(s);
    TextCursor later = start.AdvancedBy(150);
    TextCursor end = TextCursor::End();
    TextCursor atEnd = start.AdvancedBy(200);

    EXPECT_TRUE(TextCursor::Equals(end, atEnd)) << "two cursors at the end";
    EXPECT_FALSE(TextCursor::Equals(start, end)) << "valid against end";
    EXPECT_TRUE(TextCursor::NotEquals(start, later));
    EXPECT_TRUE(TextCursor::Less(start, later));
    EXPECT_FALSE(TextCursor::Less(later, start));
    EXPECT_TRUE(TextCursor::Less(later, end)) << "valid before end";
    EXPECT_FALSE(TextCursor::Less(end, later)) << "end not before valid";
    EXPECT_FALSE(TextCursor::Less(end, atEnd)) << "end against end";

    // Same position, different windows: one walked there, one refilled there near the end.
    TextCursor walked = start;
    for (int i = 0; i < 100; ++i)
        walked.Advance();
    TextCursor refilled = start;
    refilled.SeekTo(100);
    EXPECT_NE(walked.windowLength, refilled.windowLength);
    EXPECT_TRUE(TextCursor::Equals(walked, refilled));
}

TEST(TextCursor, AdvancedByLeavesTheCursorAndEndsPastTheData) {
    TextStream s(Letters(50));
    TextCursor c = OpenOn(s);
    TextCursor inside = c.AdvancedBy(10);
    EXPECT_EQ(c.position, 0u);
    EXPECT_EQ(inside.position, 10u);
    EXPECT_EQ(inside.windowStart, 0u) << "inside the window only the position moves";
    TextCursor beyond = c.AdvancedBy(500);
    EXPECT_TRUE(TextCursor::Equals(beyond, TextCursor::End()));
    EXPECT_TRUE(TextCursor::Less(c, beyond));
    EXPECT_TRUE(TextCursor::Less(inside, beyond));
    TextCursor far = c.AdvancedBy(0xFFFFFFFFu);
    EXPECT_TRUE(far.AtEnd());
    // An end cursor has no stream: stepping it stays at the end.
    TextCursor end = TextCursor::End();
    end.Advance();
    EXPECT_TRUE(end.AtEnd());
    EXPECT_TRUE(end.AdvancedBy(5).AtEnd());
}

TEST(TextCursor, FixedWidthReads) {
    TextStream s(std::string("\x89PNG\x01\x02\x03\x04\xAA\xBB", 10));
    TextCursor c = OpenOn(s);
    EXPECT_EQ(c.ReadUInt32BigEndian(), 0x89504E47u);
    EXPECT_EQ(c.ReadUInt16BigEndian(), 0x0102u);
    EXPECT_EQ(c.ReadUInt16(), 0x0403u);
    EXPECT_EQ(c.position, 8u);
    c.SeekTo(0);
    EXPECT_EQ(c.ReadUInt32LittleEndian(), 0x474E5089u);
}

TEST(TextCursor, FixedWidthReadsAtTheEndGiveZeroNotStaleBytes) {
    TextStream s("AB");
    TextCursor c = OpenOn(s);
    EXPECT_EQ(c.ReadUInt16(), 0x4241u);
    ASSERT_TRUE(c.AtEnd());
    // The window still holds "AB" from before; none of it may come back.
    EXPECT_EQ(c.ReadUInt16(), 0u);
    EXPECT_EQ(c.ReadUInt32LittleEndian(), 0u);
    EXPECT_EQ(c.ReadUInt32BigEndian(), 0u);
    c.SeekTo(1);
    EXPECT_EQ(c.ReadUInt32BigEndian(), 0x42000000u) << "bytes past the end read as 0";
}

TEST(TextCursor, ReadBytesAcrossTheWindow) {
    std::string text = Letters(300);
    TextStream s(text);
    TextCursor c = OpenOn(s);
    std::vector<char> out(200);
    EXPECT_EQ(c.ReadBytes(out.data(), 200, false), 200u) << "108 from the window, 92 from the stream";
    EXPECT_EQ(std::string(out.data(), 200), text.substr(0, 200));
    EXPECT_EQ(c.position, 0u);

    c.SeekTo(250);
    EXPECT_EQ(c.ReadBytes(out.data(), 100, true), 50u) << "the stream ends first";
    EXPECT_EQ(std::string(out.data(), 50), text.substr(250));
    EXPECT_TRUE(c.AtEnd());

    c.SeekTo(20);
    EXPECT_EQ(c.ReadBytes(out.data(), 10, true), 10u);
    EXPECT_EQ(c.position, 30u);
    EXPECT_EQ(c.windowStart, 30u) << "advancing refills at the new position";
    EXPECT_EQ(c.Current(), text[30]);
}

TEST(TextCursor, SeekFailurePutsTheCursorAtTheEnd) {
    struct NoSeek : TextStream {
        NoSeek() : TextStream("abc") {}
        uint32_t Seek(int32_t, uint32_t) override { return kSeekError; }
    } s;
    TextCursor c = OpenOn(s);
    c.position = 1;
    c.SeekTo(2);
    EXPECT_TRUE(c.AtEnd());
    EXPECT_EQ(c.position, 1u) << "position and window start stay as they were";
}

struct LineCase {
    const char* name;
    std::string text;
    int lines;
    uint32_t stop;  // position after SkipWhitespace
};

TEST(CharPrimitives, LineEndsCountedBySkipWhitespace) {
    const LineCase cases[] = {
        {"CR LF is one line end", "\r\nx", 1, 2},
        {"LF CR is two", "\n\rx", 2, 2},
        {"a lone CR is one", "\rx", 1, 1},
        {"CR at the end of the input", "\r", 1, 1},
        {"NULs after a line end are skipped", std::string("\n\0\0b", 4), 1, 3},
        {"NULs elsewhere stop", std::string(" \0\n", 3), 0, 1},
        {"blanks", "\t\v\f x", 0, 4},
        {"backslash stops", " \\\n", 0, 1},
        {"mixed", " \r\n\t\n\r\r\nq", 4, 8},
    };
    for (const LineCase& c : cases) {
        TextStream s(c.text);
        TextCursor cursor = OpenOn(s);
        ParseContext context;
        EXPECT_TRUE(SkipWhitespace(context, cursor, TextCursor::End())) << c.name;
        EXPECT_EQ(context.line, c.lines) << c.name;
        if (cursor.AtEnd())
            EXPECT_EQ(c.stop, c.text.size()) << c.name << " ended early";
        else
            EXPECT_EQ(cursor.position, c.stop) << c.name;

        // The in-memory range skipper agrees.
        ParseContext rangeContext;
        const char* p = c.text.data();
        SkipWhitespaceRange(rangeContext, p, c.text.data() + c.text.size());
        EXPECT_EQ(rangeContext.line, c.lines) << c.name << " (range)";
        EXPECT_EQ(uint32_t(p - c.text.data()), c.stop) << c.name << " (range)";
    }
}

TEST(CharPrimitives, TextWithNulsAfterALineEnd) {
    TextStream s(std::string("a\n\0\0b", 5));
    TextCursor c = OpenOn(s);
    c.Advance();
    ParseContext context;
    SkipWhitespace(context, c, TextCursor::End());
    EXPECT_EQ(context.line, 1);
    EXPECT_EQ(c.Current(), 'b');
}

TEST(CharPrimitives, MatchAndSkipLineRules) {
    ParseContext context;
    TextCursor end = TextCursor::End();
    {
        TextStream s("x");
        TextCursor c = OpenOn(s);
        EXPECT_FALSE(MatchWhitespace(context, c, end));
        EXPECT_EQ(c.position, 0u);
        EXPECT_TRUE(SkipWhitespace(context, c, end));
        EXPECT_EQ(c.position, 0u);
        EXPECT_FALSE(MatchLineEnd(context, c, end));
        EXPECT_TRUE(SkipBlanks(context, c, end));
        EXPECT_EQ(c.position, 0u);
    }
    {
        TextStream s("  \n");
        TextCursor c = OpenOn(s);
        EXPECT_TRUE(MatchWhitespace(context, c, end));
        EXPECT_TRUE(c.AtEnd());
        EXPECT_FALSE(MatchWhitespace(context, c, end)) << "nothing left to consume";
    }
    {
        // A comment on the last line without a line end is still closed.
        TextStream s("# note");
        TextCursor c = OpenOn(s);
        int before = context.line;
        EXPECT_TRUE(SkipRestOfLine(context, c, end));
        EXPECT_TRUE(c.AtEnd());
        EXPECT_TRUE(MatchLineEnd(context, c, end)) << "the end of the input closes a line";
        EXPECT_EQ(context.line, before);
    }
    {
        TextStream s("abc\r\ndef");
        TextCursor c = OpenOn(s);
        int before = context.line;
        EXPECT_TRUE(SkipRestOfLine(context, c, end));
        EXPECT_EQ(c.Current(), 'd');
        EXPECT_EQ(context.line, before + 1);
    }
    {
        TextStream s(" \t x");
        TextCursor c = OpenOn(s);
        SkipBlanks(context, c, end);
        EXPECT_EQ(c.Current(), 'x');
        TextStream t(" \n x");
        TextCursor d = OpenOn(t);
        SkipBlanks(context, d, end);
        EXPECT_EQ(d.Current(), '\n') << "SkipBlanks stops at line ends";
    }
}

TEST(CharPrimitives, OneCharacterFamily) {
    typedef bool (*Primitive)(ParseContext&, TextCursor&, const TextCursor&);
    struct Case {
        const char* name;
        Primitive primitive;
        const char* accepted;
        const char* refused;
    } cases[] = {
        {"MatchCharQuote", MatchCharQuote, "\"", "'a"},
        {"MatchCharApostrophe", MatchCharApostrophe, "'", "\"`"},
        {"MatchCharComma", MatchCharComma, ",", ".;"},
        {"MatchCharColon", MatchCharColon, ":", ";="},
        {"MatchCharCloseBracket", MatchCharCloseBracket, "]", "[)"},
        {"MatchCharCloseBrace", MatchCharCloseBrace, "}", "{)"},
        {"MatchCharUnderscore", MatchCharUnderscore, "_", "-a"},
        {"MatchCharLowercase", MatchCharLowercase, "amz", "A`{0"},
        {"MatchCharUppercase", MatchCharUppercase, "AMZ", "a@[0"},
        {"MatchKeySeparator", MatchKeySeparator, "=:", ";-"},
    };
    for (const Case& c : cases) {
        ParseContext context;
        for (const char* p = c.accepted; *p; ++p) {
            TextStream s(std::string(1, *p) + "!");
            TextCursor cursor = OpenOn(s);
            EXPECT_TRUE(c.primitive(context, cursor, TextCursor::End())) << c.name << " on " << *p;
            EXPECT_EQ(cursor.position, 1u) << c.name << " steps over " << *p;
        }
        for (const char* p = c.refused; *p; ++p) {
            TextStream s(std::string(1, *p));
            TextCursor cursor = OpenOn(s);
            EXPECT_FALSE(c.primitive(context, cursor, TextCursor::End())) << c.name << " on " << *p;
            EXPECT_EQ(cursor.position, 0u) << c.name << " stays on " << *p;
        }
        TextCursor end = TextCursor::End();
        EXPECT_FALSE(c.primitive(context, end, TextCursor::End())) << c.name << " at the end";
        EXPECT_EQ(context.line, 0) << c.name << " leaves the line counter alone";
    }
}

TEST(CharPrimitives, BoundedRegionEndsAtARealCursor) {
    TextStream s("ab  cd");
    TextCursor c = OpenOn(s);
    TextCursor regionEnd = c.AdvancedBy(3);  // inside the blanks
    c.SeekTo(2);
    ParseContext context;
    SkipWhitespace(context, c, regionEnd);
    EXPECT_EQ(c.position, 3u) << "the skipper stops at the region's end";
    EXPECT_FALSE(MatchCharLowercase(context, c, regionEnd));
}

}  // namespace
