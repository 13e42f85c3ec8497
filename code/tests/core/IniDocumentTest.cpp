// Ini documents: the reader's states, limits and error codes, nested blocks and lookups.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/IniDocument.h"

namespace {

// Passes the string's size as the byte count, so the text counts to its last byte whether or not a
// line end or terminator follows. With add left at false each call starts the document afresh; the
// tests that build on earlier sections must pass true.
int ParseInto(IniDocument& doc, const std::string& text, bool add = false) {
    return doc.Parse(text.data(), uint32_t(text.size()), add);
}

std::string Text(const char* value) { return value ? value : "<null>"; }

}  // namespace

TEST(IniDocument, LookupTable) {
    IniDocument doc;
    // Each line tries one rule. The doubled backslashes reach the reader as single ones, so it
    // sees the two characters \t and not a tab. "multi" has no = on its line, so the key runs on
    // over the line end and is stored as "multi\nline".
    const char* text =
        "# configuration\n"
        "[Game]\n"
        "EP_Delta_Base = 5\n"
        "ep_delta_per_level=  12.5   ; trailing comment\n"
        "padded = \"  x  \"\n"
        "hashed = \"a # b ; c\"\n"
        "cut = a # b\n"
        "escapes = one\\ttwo\\nthree\\\\\n"
        "multi\n"
        "line = joined\n"
        "[  Other Section  ]\n"
        "key=other\n"
        "last = no line end";
    ASSERT_EQ(ParseInto(doc, text), kIniOk);
    struct Row { const char* name; const char* expected; };
    const Row rows[] = {
        {"game:ep_delta_base", "5"},
        {"game:ep_delta_per_level", "12.5"},
        {"game:padded", "  x  "},
        {"game:hashed", "a # b ; c"},
        {"game:cut", "a"},
        {"game:escapes", "one\ttwo\nthree\\"},
        {"game:multi\nline", "joined"},
        {"other section:key", "other"},
        {"other section:last", "no line end"},
        {"Game:ep_delta_base", nullptr},   // the section part is compared exactly
        {"game:EP_Delta_Base", nullptr},   // keys are stored in lower case
        {"game:missing", nullptr},
        {"nosuch:key", nullptr},
        {"game", nullptr},                  // no colon
    };
    for (const Row& row : rows)
        EXPECT_EQ(Text(doc.Lookup(row.name)), Text(row.expected)) << row.name;
    EXPECT_EQ(doc.Lookup(nullptr), nullptr);
    EXPECT_EQ(doc.SectionCount(), 2u);
    // The header was written "[  Other Section  ]": outer blanks are dropped and letters lowered,
    // while the blank between the words stays.
    EXPECT_STREQ(doc.Section(1).name, "other section");
}

TEST(IniDocument, ErrorCodes) {
    struct Row { const char* text; int code; const char* what; };
    // The code depends on where the character stands: outside a section name, key or value it is
    // stray text, inside one it is a bad character. A C++ \x escape swallows every hex digit after
    // it, so keep a character such as a blank or the closing quote behind each one.
    const Row rows[] = {
        {"key = 1\n", kIniStrayText, "key before the first section"},
        {"{ [a] }\n", kIniStrayText, "block before the first section"},
        {"[a]\n\x01", kIniStrayText, "control character between lines"},
        {"[a]\n\x80", kIniStrayText, "high byte between lines"},
        {"[a\tb]\n", kIniBadCharacter, "tab in a section name"},
        {"[a]\nk\x01 = 1\n", kIniBadCharacter, "control character in a key"},
        {"[a]\nk = \x80\n", kIniBadCharacter, "high byte in a value"},
        {"[a]\n\n", kIniOk, "empty lines"},
        {"", kIniOk, "empty text"},
    };
    for (const Row& row : rows) {
        // A new document for each row, so that no section of an earlier row can make a key or
        // block legal.
        IniDocument doc;
        EXPECT_EQ(doc.Parse(row.text, uint32_t(std::strlen(row.text)), false), row.code) << row.what;
    }
}

TEST(IniDocument, Limits) {
    struct Row { std::string text; int code; const char* what; };
    // Each limit is tried at the last accepted length and one beyond: 254 for names, 62 for keys,
    // 1022 for values. Blanks are counted before they are trimmed: 1021 characters and 2 blanks
    // make 1023, which fails although the trimmed value would fit. An escape counts as the one
    // character it yields, here the 1023rd.
    const Row rows[] = {
        {"[" + std::string(254, 'n') + "]", kIniOk, "254-character section name"},
        {"[" + std::string(255, 'n') + "]", kIniNameTooLong, "255-character section name"},
        {"[a]\n" + std::string(62, 'k') + "=1", kIniOk, "62-character key"},
        {"[a]\n" + std::string(63, 'k') + "=1", kIniKeyTooLong, "63-character key"},
        {"[a]\nk=" + std::string(1022, 'v'), kIniOk, "1022-character value"},
        {"[a]\nk=" + std::string(1023, 'v') + "\n", kIniValueTooLong, "1023-character value"},
        {"[a]\nk=" + std::string(1021, 'v') + "  \n", kIniValueTooLong, "trailing blanks count"},
        {"[a]\nk=" + std::string(1022, 'v') + "\\nx", kIniValueTooLong, "an escape fills the value"},
    };
    for (const Row& row : rows) {
        IniDocument doc;
        EXPECT_EQ(ParseInto(doc, row.text), row.code) << row.what;
    }
    // The table compares codes alone; this shows that a value of the greatest length is also
    // stored whole and not cut short.
    IniDocument doc;
    ASSERT_EQ(ParseInto(doc, "[a]\nk=" + std::string(1022, 'v')), kIniOk);
    EXPECT_EQ(std::strlen(doc.Lookup("a:k")), 1022u);
}

TEST(IniDocument, ValuesAndKeysOverTime) {
    IniDocument doc;
    // Lines take effect in order, so each key's history can be read from top to bottom. The result
    // must stay kIniOk: an empty value or an unknown escape costs its own line and is no error for
    // the text.
    ASSERT_EQ(ParseInto(doc,
                        "[s]\n"
                        "k = 1\n"
                        "gone = 2\n"
                        "kept = old\n"
                        "k = 3\n"
                        "gone =\n"
                        "kept = new\\x and the rest\n"
                        "fresh = \\q\n"),
              kIniOk);
    EXPECT_EQ(Text(doc.Lookup("s:k")), "3") << "a later value replaces an earlier one";
    EXPECT_EQ(Text(doc.Lookup("s:gone")), "<null>") << "an empty value removes the key";
    EXPECT_EQ(Text(doc.Lookup("s:kept")), "old") << "an unknown escape abandons the line";
    EXPECT_EQ(Text(doc.Lookup("s:fresh")), "<null>") << "an abandoned first value stores nothing";
}

TEST(IniDocument, RepeatedSectionsAndErrorsKeepWhatWasRead) {
    IniDocument doc;
    // [A] is lowered to "a" and opens a second section of that name instead of reopening the
    // first, which gives a, a, b at indices 0, 1, 2. The control character stands in a key after z
    // was stored, so the error comes when there is already something to keep.
    EXPECT_EQ(ParseInto(doc, "[a]\nx = 1\n[A]\nx = 2\ny = 3\n[b]\nz = 4\nbad\x01"), kIniBadCharacter);
    ASSERT_EQ(doc.SectionCount(), 3u);
    EXPECT_EQ(doc.Section(0).repeated, 0);
    EXPECT_EQ(doc.Section(1).repeated, 1);
    EXPECT_EQ(Text(doc.Lookup("a:x")), "2") << "lookups reach the last section of a name";
    EXPECT_EQ(Text(doc.GetValue(0, "x")), "1") << "the first section is kept";
    EXPECT_EQ(Text(doc.Lookup("b:z")), "4") << "what was stored before the error stays";

    // Section indices at or beyond the count find nothing.
    EXPECT_EQ(doc.GetValue(3, "z"), nullptr);
    // The largest index is tried as well because a bounds test that adds 1 to it would wrap round
    // to 0 and let it through.
    EXPECT_EQ(doc.GetValue(0xFFFFFFFFu, "z"), nullptr);

    // add keeps the earlier sections; without it the document starts empty.
    EXPECT_EQ(ParseInto(doc, "[c]\nw = 5\n", true), kIniOk);
    EXPECT_EQ(doc.SectionCount(), 4u);
    EXPECT_EQ(ParseInto(doc, "[c]\nw = 5\n", false), kIniOk);
    EXPECT_EQ(doc.SectionCount(), 1u);
    // Null data is taken as an empty text despite the length of 10, and since add is false the
    // earlier section is dropped.
    EXPECT_EQ(doc.Parse(nullptr, 10, false), kIniOk);
    EXPECT_EQ(doc.SectionCount(), 0u);
}

TEST(IniDocument, NestedBlocks) {
    IniDocument doc;
    // A block belongs to the section open at its {, so both the three-line block and "{ [second]
    // }" go to panel, while "after" is again a key of panel itself. The last } has no { to match
    // it; it ends the reading without an error, and [ignored] is not read.
    ASSERT_EQ(ParseInto(doc,
                        "[panel]\n"
                        "kind = group\n"
                        "{\n"
                        "  [child]\n"
                        "  kind = x\n"
                        "  {\n"
                        "    [grandchild]\n"
                        "  }\n"
                        "}\n"
                        "after = 1\n"
                        "{ [second] }\n"
                        "[next]\n"
                        "k = v\n"
                        "}\n"
                        "[ignored]\n"),
              kIniOk);
    ASSERT_EQ(doc.SectionCount(), 2u) << "the top-level } ends reading";
    EXPECT_EQ(Text(doc.Lookup("panel:after")), "1") << "reading goes on after the block";
    EXPECT_EQ(Text(doc.Lookup("next:k")), "v");
    const IniDocument* nested = doc.Section(0).nested;
    // ASSERT and not EXPECT, since the lines below follow the pointer and a null one has to end
    // the test here.
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->SectionCount(), 2u) << "a later block adds to the same document";
    EXPECT_STREQ(nested->Section(0).name, "child");
    EXPECT_STREQ(nested->Section(1).name, "second");
    EXPECT_EQ(Text(nested->Lookup("child:kind")), "x");
    ASSERT_NE(nested->Section(0).nested, nullptr);
    EXPECT_STREQ(nested->Section(0).nested->Section(0).name, "grandchild");
    EXPECT_EQ(doc.Section(1).nested, nullptr);
}

TEST(IniDocument, NestingIsBounded) {
    std::string deep;
    // With <= the loop opens kIniMaxNesting + 1 blocks, one more than is allowed; the loop below
    // uses < and stops exactly at the limit.
    for (uint32_t i = 0; i <= kIniMaxNesting; ++i)
        deep += "[s]{";
    IniDocument doc;
    EXPECT_EQ(ParseInto(doc, deep), kIniStrayText);

    std::string allowed;
    for (uint32_t i = 0; i < kIniMaxNesting; ++i)
        allowed += "[s]{";
    allowed += "[leaf]\nk = v\n";
    // None of these blocks is closed, and the result is still kIniOk: the end of the text may
    // close them.
    EXPECT_EQ(ParseInto(doc, allowed), kIniOk);
    const IniDocument* level = &doc;
    // Goes down one block per step, through the single section "s" of each level, and so arrives
    // at the document that holds [leaf].
    for (uint32_t i = 0; i < kIniMaxNesting; ++i) {
        ASSERT_NE(level->Section(0).nested, nullptr) << "level " << i;
        level = level->Section(0).nested;
    }
    EXPECT_EQ(Text(level->Lookup("leaf:k")), "v");
}

TEST(IniDocument, NestedErrorIsNotTheEnclosingResult) {
    IniDocument doc;
    // The nested reader stops at the tab in its section name; the enclosing reader goes on after it.
    EXPECT_EQ(ParseInto(doc, "[a]\n{ [b\t# rest of the line\n[c]\nk = v\n"), kIniOk);
    EXPECT_EQ(Text(doc.Lookup("c:k")), "v");
    ASSERT_NE(doc.Section(0).nested, nullptr);
    EXPECT_EQ(doc.Section(0).nested->SectionCount(), 0u);
}

TEST(IniDocument, IndexInList) {
    struct Row { const char* word; const char* list; int expected; };
    // 7 is the fallback and lies outside the indices of these lists, so it can't be mistaken for a
    // match. A word matches an item that begins with it: "ri" finds "right", and the empty word
    // finds item 0, but "rightmost" is longer than the item and fails. Empty items keep their
    // place, so in "a||b" the b is item 2.
    const Row rows[] = {
        {"le", "left|right", 0},
        {"up", "left|right", 7},
        {"right", "left|right", 1},
        {"ri", "left|right", 1},
        {"rightmost", "left|right", 7},
        {"", "left|right", 0},
        {"x", "", 7},
        {"b", "a||b", 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IndexInList(row.word, row.list, 7), row.expected) << row.word << " in " << row.list;
}
