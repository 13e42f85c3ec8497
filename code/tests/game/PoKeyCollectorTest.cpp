// The translation export: the key scan, the tree walk, and the catalogue the worker writes.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../support/LogCapture.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"
#include "game/PoKeyCollector.h"
#include "game/Worker.h"

using fstest::ReadHostText;
using fstest::Std;
using fstest::WriteHostText;

namespace {

// The order is part of the comparison, so equal lists also prove that the entries came out sorted.
typedef std::vector<std::pair<std::string, std::string>> KeyList;   // key, reference

// The keys of one text scanned as the file "f", sorted.
KeyList ScanText(const std::string& text, PoKeyCollector& collector) {
    MemoryStream stream(const_cast<char*>(text.data()), uint32_t(text.size()), false);
    // The name given here becomes the start of each reference, followed by the line and a trailing
    // space, as in "f:1 ". The collector belongs to the caller, which can read its file counters
    // afterwards.
    EXPECT_TRUE(collector.ScanStream(stream, "f"));
    Array<PoEntry> entries;
    PoTakeSortedEntries(collector, entries);
    KeyList keys;
    for (const PoEntry& entry : entries)
        keys.push_back({Std(entry.key), Std(entry.reference)});
    return keys;
}

// A checkout as the run script lays it out: "/repo" is <folder>/repo/, and the game's sources lie
// at <folder>/code beside it.
struct Checkout {
    // Declared first and so destroyed last: the folder is still there while the file system
    // mounted over it is taken down.
    fstest::TempFolder folder;
    SharedRef root{new FsMountTable};
    Checkout() {
        // Just the repo folder is mounted. The sources beside it are reached by going up from the
        // mount, which is why their references read "/repo/../code/...".
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String((folder / "repo/").c_str()))), "");
        // Writing a placeholder creates the lang folder, into which the export puts its
        // catalogues.
        WriteHostText(folder / "repo/lang/.keep", "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // The global pointer is cleared in the destructor's body, before the member that keeps the
    // mount table alive is released.
    ~Checkout() { SetCurrentFsSystem(nullptr); }
    // Names are relative to the checkout and not to the mount, so they start with "repo/" or
    // "code/".
    void Write(const std::string& name, const std::string& text) { WriteHostText(folder / name, text); }
};

// The header is kept in two pieces because the part between them differs: a template has the fuzzy
// mark there and a language file has its "Language" line.
const char* const kHeaderTop = "# Fintide Main Language File\n# \n\n";
const char* const kHeaderTail =
    "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";

// Builds the expected text of one entry. The id and translation go in as given, so callers pass
// them already escaped, and the reference brings its own trailing space before the line end.
std::string Block(const std::string& reference, const std::string& id, const std::string& translation) {
    return "#: " + reference + "\nmsgid \"" + id + "\"\nmsgstr \"" + translation + "\"\n\n";
}

}  // namespace

// A key starts where a quote is followed directly by @ and ends at the same kind of quote or at
// the end of the file. Characters outside the printable ASCII range drop the try, and scanning
// goes on after its opening quote.
TEST(PoKeyCollector, KeysOfAFile) {
    struct Case {
        const char* name;
        std::string text;
        KeyList keys;
    };
    const std::vector<Case> cases = {
        {"double and single quotes, not inside a literal", "\"@a\" '@b' \"x@c\"", {{"@a", "f:1 "}, {"@b", "f:1 "}}},
        {"a space belongs to the key", "\"@a b\"", {{"@a b", "f:1 "}}},
        {"a tab ends the try", "\"@a\tb\"", {}},
        {"a line end ends the try", "\"@a\nb\"", {}},
        {"a byte above 126 ends the try", "\"@caf\xc3\xa9\"", {}},
        {"a key running to the end of the file", "x = \"@tail end", {{"@tail end", "f:1 "}}},
        {"a lone @", "'@'", {{"@", "f:1 "}}},
        {"the other quote inside", "'@it\"s' \"@say 'hi'\"", {{"@it\"s", "f:1 "}, {"@say 'hi'", "f:1 "}}},
        {"line ends of every kind", "a\n\"@x\"\r\n'@y'\r\r\"@z\"", {{"@x", "f:2 "}, {"@y", "f:3 "}, {"@z", "f:5 "}}},
        {"a failed try goes on after its quote", "\"@a\tb\" \"@c\"", {{"@c", "f:1 "}}},
        {"the closing quote of a literal opens the next try", "\"x\"@d\"", {{"@d", "f:1 "}}},
        {"a repeated key keeps its last line", "'@k'\n\n'@k'", {{"@k", "f:3 "}}},
        {"sorted by bytes", "'@b' '@ab' '@a'", {{"@a", "f:1 "}, {"@ab", "f:1 "}, {"@b", "f:1 "}}},
        {"nothing", "", {}},
        {"a quote at the very end", "\"", {}},
    };
    for (const Case& c : cases) {
        PoKeyCollector collector;
        EXPECT_EQ(ScanText(c.text, collector), c.keys) << c.name;
        EXPECT_EQ(collector.filesConsidered, 1u) << c.name;
        // Counts files and not keys, so a text with three keys still gives 1.
        EXPECT_EQ(collector.filesWithKeys, c.keys.empty() ? 0u : 1u) << c.name;
    }
}

TEST(PoKeyCollector, EscapesAndCatalogueLines) {
    // Control characters, quotes and backslashes get a backslash form, while the two UTF-8 bytes
    // of the accented letter pass through unchanged.
    EXPECT_EQ(Std(PoEscape("a\tb\nc\vd\fe\rf\"g\\h\xc3\xa9")), "a\\tb\\nc\\vd\\fe\\rf\\\"g\\\\h\xc3\xa9");
    Array<PoEntry> entries;
    entries.Append(PoEntry{String("@q\"x\\y"), String("/repo/ui/a.ui:2 "), String(), String(), 0});
    const std::string text = Std(PoCatalogueText("", entries));
    // The raw key @q"x\y has to come out as @q\"x\\y; unescaped, its quote would end the msgid
    // early and the rest of the line would be broken syntax.
    EXPECT_NE(text.find("msgid \"@q\\\"x\\\\y\"\n"), std::string::npos)
        << "a key holding a quote and a backslash stays one closed string";
}

// Of the seven files two are read. Names starting with a dot are passed over for files and folders
// alike, and the extension test is case-sensitive, so x.PROC does not count.
TEST(PoKeyCollector, WalkSkipsHiddenNamesAndOtherExtensionsAndStopsAtDepth) {
    Checkout checkout;
    checkout.Write("repo/ui/main.ui", "'@ui'");
    checkout.Write("repo/ui/deep/a/b.json", "\"@deep\"");
    checkout.Write("repo/ui/.hidden.json", "\"@hidden\"");
    checkout.Write("repo/ui/.secret/x.ui", "\"@secret\"");
    checkout.Write("repo/ui/x.PROC", "\"@caps\"");
    checkout.Write("repo/ui/notes.txt", "\"@txt\"");
    checkout.Write("repo/ui/noext", "\"@noext\"");
    PoKeyCollector collector;
    collector.ScanTree("/repo/ui", GetCurrentFsSystem());
    Array<PoEntry> entries;
    PoTakeSortedEntries(collector, entries);
    ASSERT_EQ(entries.Count(), 2u);
    EXPECT_EQ(Std(entries[0].key), "@deep");
    EXPECT_EQ(Std(entries[0].reference), "/repo/ui/deep/a/b.json:1 ");
    EXPECT_EQ(Std(entries[1].key), "@ui");
    EXPECT_EQ(collector.filesConsidered, 2u);

    // A chain of folders deeper than the limit: the walk reads the files down to its last level.
    std::string chain = "repo/ui/chain";
    // Writes four levels more than the walk may descend, each with a key of its own. The expected
    // total is the two earlier files plus one for each allowed level, so the four deepest stay
    // unread.
    for (uint32_t level = 1; level <= kPoMaxTreeDepth + 4; ++level, chain += "/c")
        checkout.Write(chain + "/k.json", "\"@level" + std::to_string(level) + "\"");
    PoKeyCollector deep;
    deep.ScanTree("/repo/ui", GetCurrentFsSystem());
    EXPECT_EQ(deep.filesConsidered, 2u + kPoMaxTreeDepth);
    EXPECT_EQ(deep.keys.Count(), 2u + kPoMaxTreeDepth);
    // The error_code overloads report a failure instead of throwing. The chain has to go because
    // the link test below expects just the two original files.
    std::error_code removed;
    std::filesystem::remove_all(std::filesystem::u8path(checkout.folder / "repo/ui/chain"), removed);
    ASSERT_FALSE(removed) << removed.message();

#ifndef _WIN32
    // A folder link back up: the walk ends 32 levels down instead of exhausting the stack. (The
    // Windows C++ library makes no folder links.)
    std::error_code linkError;
    // The target is relative to the link's own folder, so "up" inside ui/deep leads back to ui and
    // each round meets the same two files again.
    std::filesystem::create_directory_symlink("..", checkout.folder / "repo/ui/deep/up", linkError);
    ASSERT_FALSE(linkError) << linkError.message();
    PoKeyCollector looping;
    looping.ScanTree("/repo/ui", GetCurrentFsSystem());
    EXPECT_GT(looping.filesConsidered, 2u);
    // At most two files on each of the start level and the allowed levels below it. The keys stay
    // at 2 because a repeated key replaces its entry instead of adding one.
    EXPECT_LE(looping.filesConsidered, 2u * (kPoMaxTreeDepth + 1));
    EXPECT_EQ(looping.keys.Count(), 2u);
#endif
}

// Runs the whole export three times over one checkout: as a template, with a dictionary and for a
// language that has none. A last call uses a language that is no plain name.
TEST(PoKeyCollector, ExportWritesTheCatalogues) {
    Checkout checkout;
    checkout.Write("code/source/client/game_log/GameLog.cpp", "Entry(\"@log_key\");\n");
    checkout.Write("repo/db/a.json", "{\"name\": \"@db_name\",\n \"x\": \"@shared\"}");
    checkout.Write("repo/quests/q.proc", "// quest\n\nSay(\"@shared\");");
    checkout.Write("repo/ui/main.ui", "title = '@ui_title'\nhint = '@q\"x\\y'\n");

    LogCapture log;
    // An empty language asks for the template, in which each translation is left empty.
    Worker::ExportPO("");
    const std::string templateText = ReadHostText(checkout.folder / "repo/lang/fintide.pot");
    // The whole file is compared, so header, escaping and byte order of the keys are all fixed
    // here: @db_name, @log_key, @q, @shared, @ui_title.
    EXPECT_EQ(templateText,
              std::string(kHeaderTop) + "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Fintide\\n\"\n" +
                  kHeaderTail + Block("/repo/db/a.json:1 ", "@db_name", "") +
                  Block("/repo/../code/source/client/game_log/GameLog.cpp:1 ", "@log_key", "") +
                  Block("/repo/ui/main.ui:2 ", "@q\\\"x\\\\y", "") +
                  Block("/repo/quests/q.proc:3 ", "@shared", "") + Block("/repo/ui/main.ui:1 ", "@ui_title", ""));
    const std::vector<std::string> templateLines = {
        "Export PO Template", "------------------", "Number of files considered: 4",
        "Number of files containing keys: 3", "Number of keys: 5"};   // q.proc adds no new key
    EXPECT_EQ(log.Lines(), templateLines);

    // The JSON escapes are decoded when the dictionary is read and made again for the catalogue,
    // so the line feed and quotes in "Titel" must come out as \n and \" in msgstr. The three keys
    // it lacks keep an empty translation.
    checkout.Write("repo/lang/de.json", "{\"@ui_title\": \"Titel\\n\\\"X\\\"\", \"@shared\": \"geteilt\"}");
    LogCapture languageLog;
    Worker::ExportPO("de");
    EXPECT_EQ(ReadHostText(checkout.folder / "repo/lang/fintide-de.po"),
              std::string(kHeaderTop) + "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Fintide\\n\"\n" +
                  "\"Language: de\\n\"\n" + kHeaderTail + Block("/repo/db/a.json:1 ", "@db_name", "") +
                  Block("/repo/../code/source/client/game_log/GameLog.cpp:1 ", "@log_key", "") +
                  Block("/repo/ui/main.ui:2 ", "@q\\\"x\\\\y", "") +
                  Block("/repo/quests/q.proc:3 ", "@shared", "geteilt") +
                  Block("/repo/ui/main.ui:1 ", "@ui_title", "Titel\\n\\\"X\\\""));
    std::vector<std::string> lines = languageLog.Lines();
    // Stops the test before the indexed reads below if the log is too short.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Export PO");
    EXPECT_EQ(lines[1], "---------");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Number of keys with existing translation: 2"), lines.end());

    LogCapture missingLog;
    // Without a dictionary the file is still written, with its language line and without the fuzzy
    // mark of a template.
    Worker::ExportPO("fr");
    const std::string french = ReadHostText(checkout.folder / "repo/lang/fintide-fr.po");
    EXPECT_NE(french.find("\"Language: fr\\n\""), std::string::npos);
    EXPECT_EQ(french.find("#, fuzzy"), std::string::npos);
    for (const std::string& line : missingLog.Lines())
        EXPECT_EQ(line.find("existing translation"), std::string::npos) << "no dictionary, no line";

    // Creates the folder that the odd path passes through. Without it the write could fail merely
    // because the folder is absent, and the check would prove nothing about the language name.
    checkout.Write("repo/lang/fintide-x/.keep", "");
    Worker::ExportPO("x/../../escape");   // would be "/repo/lang/fintide-x/../../escape.po"
    // Going up twice from /repo/lang/fintide-x gives /repo, so this is where the file would have
    // landed.
    EXPECT_EQ(ReadHostText(checkout.folder / "repo/escape.po"), "<missing>") << "a language that is no name writes nothing";
}
