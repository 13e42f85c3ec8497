// XmlLexer: the tokenizer's cases as one table, each run through the memory and the text-cursor instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/data/collada/XmlLexer.h"

using colladatest::Describe;
using colladatest::LexCursor;
using colladatest::LexMemory;
using colladatest::Token;

namespace {

// Short aliases keep each expected list on a line or two. A table entry reads kind, text, line. ET
// stands for both ways an element ends: with empty text for "/>" and with the name for a closing
// tag such as "</a>". CL is the '>' of a start tag that stays open, so "<a/>" gives ST, ET while
// "<a></a>" gives ST, CL, ET.
const uint32_t V = kToken_Version, E = kToken_Encoding, S = kToken_Standalone, ST = kToken_StartTag,
               ET = kToken_EndTag, AN = kToken_AttributeName, TX = kToken_Text, ER = kToken_EntityRef,
               CL = kToken_StartTagClose, EOI = kToken_EndOfInput, ERR = kToken_LexicalError,
               DN = kToken_DoctypeName, SL = kToken_SystemLiteral, PI = kToken_PublicId,
               IS = kToken_InternalSubset;

// One row of the table: an input and the full token sequence expected from it, including the
// end-of-input token that closes each list.
struct Case {
    // Printed with a failed comparison. Since all rows share one test, it is what tells a reader
    // which row went wrong.
    const char* name;
    // A std::string rather than a char pointer because one row holds NUL bytes. That row passes
    // its length, 13, explicitly, since a plain literal would be cut at the first NUL.
    std::string input;
    std::vector<Token> tokens;
};

// The table is a function-local static, built on the first call and handed out by reference, so
// callers must not expect a fresh copy.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"empty input", "", {{EOI, "", 1}}},
        {"declaration with all three values, empty-element root",
         "<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?><a/>",
         {{V, "1.0", 1}, {E, "UTF-8", 1}, {S, "yes", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"declaration after a blank is a processing instruction", " <?xml version=\"1.0\"?><a/>",
         {{ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"byte-order mark is text, the declaration a processing instruction",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>",
         {{TX, "\xEF\xBB\xBF", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"declaration with an encoding but no version", "<?xml encoding=\"x\"?><a/>",
         {{ERR, "", 1}, {TX, " encoding=\"x\"?>", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"declaration without its closing", "<?xml version=\"1\" x?><a/>",
         {{V, "1", 1}, {ERR, "", 1}, {TX, "x?>", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"declaration, line break, comment and DOCTYPE",
         "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE COLLADA>\n<COLLADA/>",
         {{V, "1.0", 1}, {DN, "COLLADA", 3}, {ST, "COLLADA", 4}, {ET, "", 4}, {EOI, "", 4}}},
        {"DOCTYPE with SYSTEM and a subset holding a quoted bracket",
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY x \"]\">]><a/>",
         {{DN, "a", 1}, {SL, "a.dtd", 1}, {IS, "<!ENTITY x \"]\">", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"DOCTYPE with PUBLIC and a system literal", "<!DOCTYPE a PUBLIC 'p' \"s\"><a/>",
         {{DN, "a", 1}, {PI, "p", 1}, {SL, "s", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"DOCTYPE with PUBLIC but no system literal", "<!DOCTYPE a PUBLIC \"p\"><a/>",
         {{DN, "a", 1}, {PI, "p", 1}, {ERR, "", 1}, {TX, ">", 1}, {ST, "a", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"DOCTYPE without a name", "<!DOCTYPE>", {{ERR, "", 1}, {TX, ">", 1}, {EOI, "", 1}}},
        {"DOCTYPE with an unclosed subset", "<!DOCTYPE a [\"]",
         {{DN, "a", 1}, {ERR, "", 1}, {TX, "[\"]", 1}, {EOI, "", 1}}},
        {"attributes without a blank between them", "<a x=\"1\"y=\"2\"/>",
         {{ST, "a", 1}, {AN, "x", 1}, {TX, "1", 1}, {ERR, "", 1}, {TX, "y=\"2\"/>", 1}, {EOI, "", 1}}},
        {"blanks around '=' and before '>'", "<a x = \"1\" >t</a >",
         {{ST, "a", 1}, {AN, "x", 1}, {TX, "1", 1}, {CL, "", 1}, {TX, "t", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"attribute value of a run, a reference and a run", "<a x=\"b&amp;c\"/>",
         {{ST, "a", 1}, {AN, "x", 1}, {TX, "b", 1}, {ER, "amp", 1}, {TX, "c", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"empty attribute value", "<a x=\"\"/>", {{ST, "a", 1}, {AN, "x", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"content with blanks, a line feed and trailing blanks", "<a>  1 2\n3  </a>",
         {{ST, "a", 1}, {CL, "", 1}, {TX, "1 2\n3  ", 2}, {ET, "a", 2}, {EOI, "", 2}}},
        {"content with a reference between words", "<a>x &lt; y</a>",
         {{ST, "a", 1}, {CL, "", 1}, {TX, "x ", 1}, {ER, "lt", 1}, {TX, "y", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"CDATA section", "<a><![CDATA[x]]></a>",
         {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, "![CDATA[x]]>", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"comment containing --", "<a><!-- x -- y --></a>",
         {{ST, "a", 1}, {CL, "", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"comment still open at the end", "<a><!-- x\n",
         {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 2}, {EOI, "", 2}}},
        {"end tag before any start tag", "</a>", {{ERR, "", 1}, {TX, "/a>", 1}, {EOI, "", 1}}},
        {"end tag of another name", "<a></b>", {{ST, "a", 1}, {CL, "", 1}, {ET, "b", 1}, {EOI, "", 1}}},
        {"carriage-return line feeds between tags", "<a>\r\n<b>\r\n<c/></b></a>",
         {{ST, "a", 1}, {CL, "", 1}, {ST, "b", 2}, {CL, "", 2}, {ST, "c", 3}, {ET, "", 3}, {ET, "b", 3},
          {ET, "a", 3}, {EOI, "", 3}}},
        {"line feed inside an attribute value is not counted", "<a x=\"1\n2\"><b/></a>",
         {{ST, "a", 1}, {AN, "x", 1}, {TX, "1\n2", 1}, {CL, "", 1}, {ST, "b", 1}, {ET, "", 1}, {ET, "a", 1},
          {EOI, "", 1}}},
        {"NUL bytes after a line end go with it", std::string("\n\0\0<a/>\r\0<b/>", 13),
         {{ST, "a", 2}, {ET, "", 2}, {ST, "b", 3}, {ET, "", 3}, {EOI, "", 3}}},
        {"'<' as the last character", "<a>x<", {{ST, "a", 1}, {CL, "", 1}, {TX, "x", 1}, {ERR, "", 1}, {EOI, "", 1}}},
        {"'<' inside an attribute value", "<a x=\"<\"/>",
         {{ST, "a", 1}, {AN, "x", 1}, {ERR, "", 1}, {TX, "", 1}, {ERR, "", 1}, {TX, "\"/>", 1}, {EOI, "", 1}}},
        {"attribute value running into the end", "<a x=\"ab",
         {{ST, "a", 1}, {AN, "x", 1}, {ERR, "", 1}, {TX, "ab", 1}, {EOI, "", 1}}},
        {"reference without ';'", "<a>&amp", {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, "amp", 1}, {EOI, "", 1}}},
        {"reference text is taken unchecked", "<a>&x <\ny;z</a>",
         {{ST, "a", 1}, {CL, "", 1}, {ER, "x <\ny", 1}, {TX, "z", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"processing instructions are skipped, one without ?> fails", "<a><?t x?><?pi x</a>",
         {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, "pi x", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"processing instruction without a target", "<a><? x?></a>",
         {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, " x?>", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"attribute name without '='", "<a x/>", {{ST, "a", 1}, {AN, "x", 1}, {ERR, "", 1}, {TX, "/>", 1}, {EOI, "", 1}}},
        {"start tag ended by the end of input", "<a ", {{ST, "a", 1}, {ERR, "", 1}, {EOI, "", 1}}},
        {"end tag without '>'", "<a></a b>", {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, "b>", 1}, {EOI, "", 1}}},
        {"'<' followed by a digit", "<a><1/></a>",
         {{ST, "a", 1}, {CL, "", 1}, {ERR, "", 1}, {TX, "1/>", 1}, {ET, "a", 1}, {EOI, "", 1}}},
        {"bytes of 128 and above end a name", "<a\xC3\xA9/>",
         {{ST, "a", 1}, {ERR, "", 1}, {TX, "\xC3\xA9/>", 1}, {EOI, "", 1}}},
        {"references and text before the first element", "&a;  x <b/>",
         {{ER, "a", 1}, {TX, "x ", 1}, {ST, "b", 1}, {ET, "", 1}, {EOI, "", 1}}},
        {"several top-level elements", "<a/><b/>", {{ST, "a", 1}, {ET, "", 1}, {ST, "b", 1}, {ET, "", 1}, {EOI, "", 1}}},
    };
    return cases;
}

// The expected list is checked only against the memory lexer, and the cursor lexer is then checked
// against the memory result. A wrong rule shared by both therefore fails the first comparison
// alone, while a difference between the two input sources fails the second.
TEST(XmlLexerTest, TableThroughBothInstances) {
    for (const Case& c : Cases()) {
        std::vector<Token> memory = LexMemory(c.input);
        std::vector<Token> cursor = LexCursor(c.input);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each failing row.
        EXPECT_EQ(Describe(memory), Describe(c.tokens)) << c.name;
        EXPECT_EQ(Describe(cursor), Describe(memory)) << c.name << " (text cursor)";
    }
}

// Callers may keep calling Next after the end: the lexer must stay there and report the same kind
// again.
TEST(XmlLexerTest, EndOfInputRepeats) {
    const char* text = "<a/>";
    const char* end = text + 4;
    XmlLexer<CharRange> lexer(text, &end);
    // Uses up the two real tokens of "<a/>", the start tag and the empty end tag, so the next call
    // is the first to reach the end.
    for (int i = 0; i < 2; ++i)
        lexer.Next();
    for (int i = 0; i < 3; ++i) {
        lexer.Next();
        EXPECT_EQ(lexer.kind, uint32_t(kToken_EndOfInput));
        EXPECT_TRUE(lexer.AtEnd());
    }
}

// After an error the lexer is not stuck. It switches to the text state and keeps its position, so
// the characters it could not accept come back as ordinary text.
TEST(XmlLexerTest, ErrorResumesInTextAtTheStopPosition) {
    const char* text = "<a><!x</a>";
    const char* end = text + std::strlen(text);
    XmlLexer<CharRange> lexer(text, &end);
    // Start tag, its '>', then the error, because "<!" here opens no comment. The chain works only
    // because Next returns the lexer itself and not a copy.
    lexer.Next().Next().Next();
    // ASSERT, since the position checks below mean nothing unless the third token is the error.
    ASSERT_EQ(lexer.kind, uint32_t(kToken_LexicalError));
    EXPECT_EQ(lexer.state, uint32_t(kScan_Text));
    // Offsets 0 to 2 hold "<a>" and offset 3 the '<', so the '!' is at 4. The '<' is consumed,
    // otherwise the next call would run into the same error again.
    EXPECT_EQ(lexer.textBegin, text + 4);  // just after the '<'
    lexer.Next();
    // The run ends at the '<' of "</a>", which is left for the following token.
    EXPECT_EQ(std::string(lexer.textBegin, lexer.textEnd), "!x");
}

TEST(XmlLexerTest, SamePlaceComparesTokenStarts) {
    const char* text = "<a><b/></a>";
    const char* end = text + std::strlen(text);
    XmlLexer<CharRange> a(text, &end);
    a.Next();
    // A copied lexer holds its own position: advancing b must leave a where it is, which the two
    // checks below depend on.
    XmlLexer<CharRange> b = a;
    EXPECT_TRUE(a.SamePlace(b));
    b.Next();
    EXPECT_FALSE(a.SamePlace(b));
    // Both run to the end separately and in different numbers of steps, yet must compare as the
    // same place there.
    while (!a.AtEnd())
        a.Next();
    while (!b.AtEnd())
        b.Next();
    EXPECT_TRUE(a.SamePlace(b));
}

// The function moves the pointer and the line counter it is given, and returns whether it passed
// over anything.
TEST(XmlLexerTest, WhitespaceRangeCountsLineEnds) {
    // The explicit length keeps the two NULs and the 'x' in the string.
    const std::string text(" \t\r\n\n\r\0\0x", 9);
    uint32_t line = 1;
    const char* p = text.data();
    EXPECT_TRUE(MatchWhitespaceRange(line, p, text.data() + text.size()));
    EXPECT_EQ(*p, 'x');
    // From 1: "\r\n" counts once and gives 2, the lone '\n' gives 3, and '\r' with the NULs behind
    // it gives 4.
    EXPECT_EQ(line, 4u);
    // Nothing to skip at the 'x', so the result is false, as it is for the empty range below.
    EXPECT_FALSE(MatchWhitespaceRange(line, p, text.data() + text.size()));
    const char* q = text.data() + text.size();
    EXPECT_FALSE(MatchWhitespaceRange(line, q, q));
}

TEST(XmlLexerTest, CursorInstanceReadsPastItsWindow) {
    // Tokens that straddle the 108-byte window and a long document agree with the memory lexer.
    std::string doc = "<?xml version=\"1.0\"?>\n<root>";
    // Text lengths cycle through 0 to 149, so some runs fit in the window and those above 108
    // cannot. The growing numbers also shift where each tag falls relative to a window edge.
    for (int i = 0; i < 200; ++i)
        doc += "<item id=\"n" + std::to_string(i) + "&amp;x\">" + std::string(size_t(i % 150), 'v') + "\n</item>";
    doc += "</root>";
    std::vector<Token> memory = LexMemory(doc, 100000);
    std::vector<Token> cursor = LexCursor(doc, 100000);
    // Shows that the whole document was read; two lists cut short at the same point would
    // otherwise also compare equal.
    EXPECT_EQ(memory.back().kind, uint32_t(kToken_EndOfInput));
    EXPECT_EQ(memory.back().line, 202u);
    EXPECT_TRUE(memory == cursor);
}

}  // namespace

namespace {

// Text runs are passed over in blocks of eight bytes: a stop or a line end at any place of a
// block, and runs ending short of a block, give the tokens and lines of the byte-wise reader.
TEST(XmlLexerTest, TextRunsStopAtEveryPlaceOfABlock) {
    for (char stop : {'<', '&', '\n'}) {
        // Lengths up to 25 cover three full blocks of eight and one byte more, as well as runs
        // shorter than a block.
        for (size_t length = 0; length < 26; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                std::string text(length, 'x');
                // When at equals length no stop is written, which adds the plain run of that
                // length to the cases.
                if (at < length)
                    text[at] = stop;
                // The ';' closes the reference that '&' opens; without it the lexer would look for
                // one through the rest of the document. The tail adds line ends and blanks after
                // the run, so a miscounted line shows up in later tokens.
                const std::string doc = "<a>" + text + (stop == '&' ? ";" : "") + "\n1 2\n3</a>";
                const auto memory = colladatest::LexMemory(doc);
                EXPECT_EQ(memory, colladatest::LexCursor(doc)) << int(stop) << " " << length << " " << at;
            }
        }
    }
}

}  // namespace
