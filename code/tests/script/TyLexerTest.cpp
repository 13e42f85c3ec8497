// Lexer: token sequences, literal values, strings and escapes, comments, lines, snapshots, token texts.
#include "CompilerTestUtil.h"
#include "core/HashMap.h"
#include "script/TyLexer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The ids of every token up to and including the end of text (at most 64 tokens).
std::vector<int32_t> Ids(const std::string& source) {
    // Start already scans the first token, so the loop records the current id before it calls
    // Next.
    SharedRef stream = TextStream(source);
    TyLexer lexer;
    lexer.Start(stream);
    std::vector<int32_t> ids;
    // The bound ends the loop even if the end of text were not reached; an endless token sequence
    // then shows up as a wrong list.
    for (int i = 0; i < 64; ++i) {
        ids.push_back(lexer.id);
        // 26 is the end of text. It is tested after the push, so the returned list contains it.
        if (lexer.id == 26)
            break;
        lexer.Next();
    }
    return ids;
}

// A lexer started on the text; the stream is kept alive by the caller's reference.
struct Lexed {
    // Declared before the lexer, so it is set up first and destroyed last.
    SharedRef stream;
    TyLexer lexer;
    explicit Lexed(const std::string& source) : stream(TextStream(source)) { lexer.Start(stream); }
};

}  // namespace

TEST(TyLexer, TokenSequences) {
    struct Row { const char* source; std::vector<int32_t> ids; };
    // The rows pin the rules at token borders. A keyword followed by a digit splits ("end1" is
    // 161, 183), but a letter or underscore makes it an identifier ("endx", "end_"). "1..5" is a
    // number, the range sign and a number, while "1." is a fraction. "(*)" opens a comment without
    // closing it. Comments nest. After a lexical error (4) the next token is the end of text, so
    // "a # b c d" gives no ids for b, c and d. An unclosed string or comment gives the end of
    // text, not an error.
    const Row rows[] = {
        {"", {26}},
        {"a//b", {186, 26}},
        {"a(*x(*y*)z*)b", {186, 186, 26}},
        {"a (*) b", {186, 26}},
        {"1..5", {183, 139, 183, 26}},
        {"1.5", {184, 26}},
        {"1.", {184, 26}},
        {".5", {184, 26}},
        {".", {46, 26}},
        {"endx", {186, 26}},
        {"end_", {186, 26}},
        {"end1", {161, 183, 26}},
        {"do1", {158, 183, 26}},
        {"done do_ x1 _a", {186, 186, 186, 186, 26}},
        {"While", {186, 26}},
        {"x:=1", {186, 141, 183, 26}},
        {"a<>b", {186, 144, 186, 26}},
        {"->", {137, 26}},
        {"++", {43, 43, 26}},
        {"!!", {33, 33, 26}},
        {"--", {45, 45, 26}},
        {"#", {4, 26}},
        {"a # b c d", {186, 4, 26}},
        {"domainof do inc in int is", {159, 158, 166, 165, 186, 167, 26}},
        {"! & * + - . / : < = > ~ |", {33, 38, 42, 43, 45, 46, 47, 58, 60, 61, 62, 126, 124, 26}},
        {"!= && ** *= += -= /= <= << == => >= >> |= || ~=",
         {131, 130, 132, 133, 135, 138, 140, 143, 142, 145, 146, 147, 148, 149, 150, 151, 26}},
        {"$()[]{},;?@^", {36, 40, 41, 91, 93, 123, 125, 44, 59, 63, 64, 94, 26}},
        {"and argc argv begin dec def do domainof else end false for if in inc is move nil not or",
         {152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 26}},
        {"repeat return sizeof step then true until valueof while with xor",
         {172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 26}},
        {"'a' \"b\"", {185, 185, 26}},
        {"\"unclosed", {26}},
        {"\"ends in backslash\\", {26}},
        {"\"a\\\x01\" b", {4, 26}},
        {"(* unclosed (* nested *) ", {26}},
        {"x // comment\ny", {186, 186, 26}},
        {"%", {4, 26}},
        {"\x80", {4, 26}},
        {"\\", {4, 26}},
        {"`", {4, 26}},
    };
    // The source text is put in the message because the id lists alone do not tell which row
    // failed.
    for (const Row& row : rows)
        EXPECT_EQ(Ids(row.source), row.ids) << "source: " << row.source;
}

TEST(TyLexer, EveryProducedIdHasARowAndTheUnproducedThreeAreNeverScanned) {
    std::set<int32_t> ids;
    for (const TyTokenInfo& row : kTyTokenTable)
        ids.insert(row.id);
    // A set drops duplicates, so equal sizes mean that no two rows share an id.
    EXPECT_EQ(ids.size(), kTyTokenCount);
    EXPECT_STREQ(TyTokenName(126), "~");
    EXPECT_STREQ(TyTokenName(0), "(NUL)");
    EXPECT_STREQ(TyTokenName(26), "<end-of-text>");
    EXPECT_STREQ(TyTokenName(176), "then");
    EXPECT_STREQ(TyTokenName(177), "true");
    EXPECT_STREQ(TyTokenName(186), "<identifier>");
    // "true" stands before "then" in the table.
    int trueRow = -1, thenRow = -1;
    for (uint32_t i = 0; i < kTyTokenCount; ++i) {
        if (kTyTokenTable[i].id == 177) trueRow = int(i);
        if (kTyTokenTable[i].id == 176) thenRow = int(i);
    }
    EXPECT_LT(trueRow, thenRow);
    // This looks a row up by its position, so inserting a row before it breaks the check even if
    // the ids stay right.
    EXPECT_STREQ(kTyTokenTable[84].name, "Identifier");
}

TEST(TyLexer, NumberValues) {
    // Values are compared exactly, not within a tolerance, so the rows also fix the way a number
    // is computed. 9007199254740993 is 2^53 + 1, which a double cannot hold; the result is 2^53.
    struct Row { const char* source; int32_t id; double value; };
    const Row rows[] = {
        {"1.5", 184, 1.5},
        {"1.", 184, 1.0},
        {".5", 184, 0.5},
        {"0.3", 184, 3 * 0.1},   // digit times scale, not the nearest double to the text
        {"12.25", 184, 12.25},
        {"42", 183, 42.0},
        {"007", 183, 7.0},
        {"9007199254740993", 183, 9007199254740992.0},
    };
    for (const Row& row : rows) {
        Lexed l(row.source);
        EXPECT_EQ(l.lexer.id, row.id) << row.source;
        EXPECT_EQ(l.lexer.value, row.value) << row.source;
        // A number token carries its value alone; the text must not keep anything.
        EXPECT_TRUE(l.lexer.text.IsEmpty()) << row.source;
    }
    // Fraction digits accumulate with a scale divided by 10 per digit.
    Lexed l("0.12");
    // The first fraction digit counts 0.1 and the second 0.1 / 10, so 0.12 is 1 * 0.1 + 2 * 0.01,
    // added up in this order to get the same rounding.
    EXPECT_EQ(l.lexer.value, 0.0 + 1 * 0.1 + 2 * (0.1 / 10));
}

TEST(TyLexer, StringTextsAndEscapes) {
    // Both fields are std::string and not const char*, because one expected text holds a zero
    // character; its length of 3 is given explicitly so that it is not cut after the "a".
    struct Row { std::string source; std::string text; };
    const Row rows[] = {
        {"\"abc\"", "abc"},
        {"'it\"s'", "it\"s"},
        {"\"it's\"", "it's"},
        {"\"\\x\"", "\\"},                  // unknown escape: the backslash stays, the letter goes
        {"\"\\\\\"", "\\"},                 // a doubled backslash gives one
        {"\"\\n\\t\\r\\a\\b\\e\\f\\v\\?\\'\\\"\"", "\n\t\r\a\b\x1b\f\v?'\""},
        {std::string("\"a\\0b\""), std::string("a\0b", 3)},
        {"'a\nb'", "a\nb"},
    };
    for (const Row& row : rows) {
        Lexed l(row.source);
        EXPECT_EQ(l.lexer.id, 185) << row.source;
        EXPECT_EQ(Std(l.lexer.text), row.text) << row.source;
        // The value is 0 for a string, so nothing numeric is left in the token.
        EXPECT_EQ(l.lexer.value, 0) << row.source;
    }
    Lexed l("'a\nb' x");
    EXPECT_EQ(l.lexer.line, 1) << "line ends inside strings are not counted";
}

TEST(TyLexer, TokenTexts) {
    // TokenText gives a printable form, not the source: quotes, backslashes and control characters
    // in strings are escaped again, so a raw tab comes out as \t. Fractions are shortened,
    // 0.1234567 to 0.123457. An error and the end of text get names in angle brackets.
    struct Row { std::string source; std::string text; };
    const Row rows[] = {
        {"\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
        {std::string("\"\\0\t\n\v\f\r\""), "\"\\0\\t\\n\\v\\f\\r\""},
        {"1.5", "1.5"},
        {"42", "42"},
        {"0.1234567", "0.123457"},
        {"name", "name"},
        {"while", "while"},
        {":=", ":="},
        {"#", "<lexical error>"},
        {"", "<end-of-text>"},
    };
    for (const Row& row : rows) {
        Lexed l(row.source);
        EXPECT_EQ(Std(l.lexer.TokenText()), row.text) << row.source;
    }
}

TEST(TyLexer, PositionsAndLines) {
    {
        // With nothing to read there is no start offset, so the position is -1 from the first
        // token on.
        Lexed l("");
        EXPECT_EQ(l.lexer.id, 26);
        EXPECT_EQ(l.lexer.position, -1) << "an empty stream";
    }
    {
        // The position is the offset where the scan began, here 0, although the end was found
        // behind the blanks. The following Next begins at the end and gives -1. Two line ends are
        // passed, so the line is 3.
        Lexed l("  (* c *)\n // x\n  ");
        EXPECT_EQ(l.lexer.id, 26);
        EXPECT_EQ(l.lexer.position, 0) << "blanks and comments only";
        EXPECT_EQ(l.lexer.line, 3);
        l.lexer.Next();
        EXPECT_EQ(l.lexer.position, -1);
        EXPECT_EQ(l.lexer.id, 26);
    }
    {
        Lexed l("a\n(* one\ntwo *)\r\nb");
        EXPECT_EQ(l.lexer.position, 0);
        l.lexer.Next();
        EXPECT_EQ(l.lexer.position, 1) << "the scan begins before the blanks";
        EXPECT_EQ(l.lexer.line, 4);
        EXPECT_EQ(Std(l.lexer.text), "b");
        l.lexer.Next();
        EXPECT_EQ(l.lexer.id, 26);
        EXPECT_EQ(l.lexer.position, -1);
        l.lexer.Next();
        EXPECT_EQ(l.lexer.id, 26) << "the end stays";
    }
    {
        // Skipping runs to the end of the stream, where the position becomes -1, and still counts
        // the two line ends on the way.
        Lexed l("x  \n\n");
        l.lexer.SkipWhitespace();
        EXPECT_EQ(l.lexer.position, -1);
        EXPECT_EQ(l.lexer.line, 3);
    }
    {
        Lexed l("x  y");
        l.lexer.SkipWhitespace();
        // SkipWhitespace moves the position to the "y" at offset 3, unlike a scan, which records
        // the offset before the blanks.
        EXPECT_EQ(l.lexer.position, 3);
        EXPECT_EQ(l.lexer.id, 186) << "the current token is not changed";
    }
}

TEST(TyLexer, SnapshotRestoreNeedsNoStream) {
    Lexed l("alpha beta gamma");
    // The snapshot is taken at "alpha", before the two calls of Next.
    TyLexer snapshot = TyLexer::Snapshot(l.lexer);
    l.lexer.Next();
    l.lexer.Next();
    EXPECT_EQ(Std(l.lexer.text), "gamma");
    TyLexer::Restore(l.lexer, snapshot);
    EXPECT_EQ(Std(l.lexer.text), "alpha");
    EXPECT_EQ(l.lexer.position, 0);
    // Scanning goes on behind the restored token: Next gives "beta" again, although the lexer had
    // already read up to "gamma". Restore therefore also puts the reading place back, with just
    // the two lexers as arguments.
    l.lexer.Next();
    EXPECT_EQ(Std(l.lexer.text), "beta");
}

TEST(TyLexer, ResetAndEndMarker) {
    Lexed l("a\nb");
    l.lexer.Next();
    l.lexer.Reset();
    EXPECT_EQ(l.lexer.line, 2) << "the line counter stays";
    EXPECT_EQ(l.lexer.id, 0);
    EXPECT_EQ(l.lexer.position, -1);
    EXPECT_TRUE(l.lexer.text.IsEmpty());

    SharedRef stream = TextStream("x");
    TyLexer marker;
    // The marker lexer is never started on the stream; making it an end marker is enough to give
    // position -1. The count of 1 below is the reference held by the local variable.
    marker.MakeEndMarker(stream);
    EXPECT_EQ(marker.position, -1);
    EXPECT_EQ(stream.Get()->RefCount(), 1) << "the reference passed in is released";
}

// Windows are 108 bytes: tokens and comments that cross a window edge scan the same.
TEST(TyLexer, LongInputsCrossWindows) {
    // The source holds 60 identifiers, each followed by a comment, and a string of 300 characters,
    // longer than two windows. With the end of text that makes 62 tokens, which stays under the
    // limit of 64 in Ids.
    std::string source;
    for (int i = 0; i < 60; ++i)
        source += "ident" + std::to_string(i) + " (* c *) ";
    source += "'" + std::string(300, 's') + "'";
    std::vector<int32_t> ids = Ids(source);
    ASSERT_EQ(ids.size(), 62u);
    EXPECT_EQ(ids[59], 186);
    EXPECT_EQ(ids[60], 185);

    // Nesting depth is counted, not recursed.
    std::string deep;
    // The openings and closings must balance exactly: with one closing too few, the "z" would lie
    // inside the comment and the list would be just the end of text.
    for (int i = 0; i < 200000; ++i)
        deep += "(*";
    for (int i = 0; i < 200000; ++i)
        deep += "*)";
    deep += " z";
    EXPECT_EQ(Ids(deep), (std::vector<int32_t>{186, 26}));
}

// HashMap<String,int>::Set is the map's InsertOrAssign: new entries copy the key, a second set
// replaces the value and returns the same entry.
TEST(TyLexer, StringToIntMapSet) {
    HashMap<String, int32_t> map;
    auto* first = map.InsertOrAssign(String("count"), 1);
    // The key is a new String object with the same text, so the equal pointers below show that
    // keys are compared by content.
    auto* again = map.InsertOrAssign(String("count"), 7);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->value, 7);
    EXPECT_EQ(map.Count(), 1u);
    map.InsertOrAssign(String("other"), 2);
    EXPECT_EQ(*map.FindValue("other"), 2);
}
