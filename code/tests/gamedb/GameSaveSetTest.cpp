// Saves of several files: the journal's text and its reading, and what the next start makes of a
// folder that a crash left in the middle of a save.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../support/FailingReadStream.h"
#include "../support/FaultStream.h"
#include "core/Crc32.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/Stream.h"
#include "gamedb/GameSaveSet.h"

using fstest::ReadHostText;
using fstest::WriteHostText;

namespace {

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), uint32_t(bytes.size())); }

std::string JournalFor(const std::vector<std::pair<std::string, std::string>>& files) {
    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    for (const auto& file : files) {
        names.Append(String(file.first.c_str()));
        sizes.Append(uint32_t(file.second.size()));
        crcs.Append(Crc(file.second));
    }
    const String text = GameSaveJournalText(names, sizes, crcs);
    return std::string(text.CStr(), text.Length());
}

bool Parses(const std::string& text, std::vector<std::string>* names = nullptr) {
    Array<String> n;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    const bool whole =
        GameSaveJournalParse(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), n, sizes, crcs);
    if (names)
        for (const String& name : n)
            names->push_back(name.CStr());
    return whole;
}

// A journal whose last line's checksum is made to match whatever stands before it.
std::string Sealed(const std::string& body) {
    char end[16];
    std::snprintf(end, sizeof end, "end %08x\n", Crc(body));
    return body + end;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The bytes a pass read of a file, or "<none>".
std::string Text(const GameSaveFile* file) {
    return file ? std::string(reinterpret_cast<const char*>(file->bytes.Data()), file->bytes.Count()) : "<none>";
}

}  // namespace

// The journal reads back as written; anything cut short, changed or naming a path beyond a plain
// file name of its folder does not read at all.
TEST(GameSaveSet, AJournalReadsOnlyWhenWholeAndPlain) {
    const std::string journal = JournalFor({{"tanks.json", "[1]"}, {"profiles.json", ""}});
    std::vector<std::string> names;
    ASSERT_TRUE(Parses(journal, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"tanks.json", "profiles.json"}));
    for (size_t cut = 0; cut < journal.size(); ++cut)
        EXPECT_FALSE(Parses(journal.substr(0, cut))) << "cut at " << cut;
    for (size_t at = 0; at < journal.size(); ++at) {
        std::string changed = journal;
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_FALSE(Parses(changed)) << "changed at " << at;
    }
    const char* const refused[] = {
        "aquasim save 1\n../profiles.json 3 00000000\n",
        "aquasim save 1\nsub/profiles.json 3 00000000\n",
        "aquasim save 1\n.hidden 3 00000000\n",
        "aquasim save 1\nC:profiles.json 3 00000000\n",
        "aquasim save 1\nname\\back 3 00000000\n",
        "aquasim save 1\nprofiles.json 4294967296 00000000\n",
        "aquasim save 1\nprofiles.json 3 0000000G\n",
        "aquasim save 1\nprofiles.json 3 00000000 extra\n",
        "aquasim save 1\nprofiles.json  3 00000000\n",
        "aquasim save 2\nprofiles.json 3 00000000\n",
    };
    for (const char* body : refused)
        EXPECT_FALSE(Parses(Sealed(body))) << body;
    EXPECT_TRUE(Parses(Sealed("aquasim save 1\n"))) << "a journal of no files is whole";
    std::string many = "aquasim save 1\n";
    for (int i = 0; i < 16; ++i)
        many += "f" + std::to_string(i) + " 1 0\n";
    EXPECT_TRUE(Parses(Sealed(many)));
    EXPECT_FALSE(Parses(Sealed(many + "g 1 0\n"))) << "at most 16 files";
    EXPECT_FALSE(Parses(Sealed(many) + "\n")) << "nothing after the end";
}

// The next start finishes a save whose journal is whole: each new file, as a temporary or already in
// place, ends in place, and nothing of the save keeps a byte of the disk; a set aside file that
// holds anything is not the save's and stays.
TEST(GameSaveSet, RecoverFinishesASaveWhoseJournalIsWhole) {
    fstest::BoundRepo repo;
    WriteHostText(repo.Host("1/a.json"), "new a");              // renamed before the crash
    WriteHostText(repo.Host("1/a.json.old"), "");               // an older build's leftover
    WriteHostText(repo.Host("1/b.json"), "old b");
    WriteHostText(repo.Host("1/b.json.tmp"), "new b");
    WriteHostText(repo.Host("1/b.json.old"), "the player's copy");
    WriteHostText(repo.Host("1/c.json"), "same c");             // the save left it as it was
    WriteHostText(repo.Host("1/c.json.tmp"), "same c");
    WriteHostText(repo.Host("1/save.journal"),
                  JournalFor({{"a.json", "new a"}, {"b.json", "new b"}, {"c.json", "same c"}}));
    fstest::LogCapture log;
    EXPECT_EQ(GameSaveSet::Recover(String("/repo/1/")), GameSaveRecovery::kWhole);
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json")), "new a");
    EXPECT_EQ(ReadHostText(repo.Host("1/b.json")), "new b");
    EXPECT_EQ(ReadHostText(repo.Host("1/c.json")), "same c");
    EXPECT_EQ(ReadHostText(repo.Host("1/b.json.old")), "the player's copy");
    for (const char* left : {"1/a.json.old", "1/save.journal", "1/b.json.tmp", "1/c.json.tmp"})
        EXPECT_EQ(ReadHostText(repo.Host(left)), "<missing>") << left;
    EXPECT_TRUE(HasLine(log.Lines(), "Finished the save that was cut short in /repo/1/"));
    // Once done, a second start finds nothing to do.
    fstest::LogCapture quiet;
    EXPECT_EQ(GameSaveSet::Recover(String("/repo/1/")), GameSaveRecovery::kWhole);
    EXPECT_TRUE(quiet.Lines().empty());
}

// A journal cut short means the save never counted: the old files stay. A journal naming a file
// that is neither the old nor the new one (a folder changed by hand) changes nothing.
TEST(GameSaveSet, RecoverKeepsTheOldFilesOtherwise) {
    fstest::BoundRepo repo;
    WriteHostText(repo.Host("1/a.json"), "\"old a\"");
    WriteHostText(repo.Host("1/a.json.tmp"), "\"new a\"");
    const std::string journal = JournalFor({{"a.json", "\"new a\""}});
    WriteHostText(repo.Host("1/save.journal"), journal.substr(0, journal.size() - 3));
    {
        fstest::LogCapture log;
        EXPECT_EQ(GameSaveSet::Recover(String("/repo/1/")), GameSaveRecovery::kWhole);
        EXPECT_TRUE(HasLine(log.Lines(), "Dropped the save that was cut short in /repo/1/"));
    }
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json")), "\"old a\"");
    EXPECT_EQ(ReadHostText(repo.Host("1/save.journal")), "<missing>");

    WriteHostText(repo.Host("1/a.json.tmp"), "\"edited\"");
    WriteHostText(repo.Host("1/save.journal"), journal);
    fstest::LogCapture log;
    EXPECT_EQ(GameSaveSet::Recover(String("/repo/1/")), GameSaveRecovery::kStale);
    EXPECT_TRUE(HasLine(log.Lines(), "Could not finish the save in /repo/1/: a.json is neither"));
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json")), "\"old a\"");
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json.tmp")), "\"edited\"");
    const char* const names[] = {"a.json"};
    const GameSaveFolder asItStands = GameSaveSet::ReadyToRead(String("/repo/1/"), names, 1);
    EXPECT_EQ(asItStands.outcome, GameSaveRecovery::kStale);
    EXPECT_EQ(asItStands.SourceOf(String("/repo/1/a.json")), String("/repo/1/a.json")) << "read as it stands";

    // A save over such a folder replaces its journal with its own and goes through.
    JsonValue two;
    two.SetInt(2);
    GameSaveSet save;
    save.Add(String("/repo/1/a.json"), two, StringView(), false);
    save.Add(String("/repo/1/b.json"), two, StringView(), false);
    EXPECT_TRUE(save.Commit());
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json")), "2");
    EXPECT_EQ(ReadHostText(repo.Host("1/save.journal")), "<missing>");
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json.tmp")), "<missing>");
}

namespace {

// The pauses of the series of waits the tests' saves spend, counted instead of slept.
int gPauses = 0;
void CountPause(uint32_t) { ++gPauses; }

// A host tree in which renames onto or from the files named in held are refused, as when another
// program holds them; the files named exactly in closed cannot even be opened, but still exist, and
// those named exactly in unreadable open but fail part way through a read. A file named in goneUntil
// looks missing until the series has paused that many times, as one that another program replaces by
// removing it and writing it anew. One named in replacedOnOpen is replaced by another file of that
// text, with a later write time, right after its next opening for a read, which still reads the old.
class HoldingTree : public FsHostTree {
public:
    using FsHostTree::FsHostTree;
    bool Exists(String path) override { return !Gone(path) && FsHostTree::Exists(std::move(path)); }
    FileInfo GetInfo(String path) override { return Gone(path) ? FileInfo{} : FsHostTree::GetInfo(std::move(path)); }
    bool Rename(String from, String to) override {
        for (const std::string& name : held)
            if (Std(to).find(name) != std::string::npos || Std(from).find(name) != std::string::npos)
                return false;
        if (Closed(from) || Closed(to))
            return false;
        return FsHostTree::Rename(std::move(from), std::move(to));
    }
    SharedRef Open(String path, uint32_t mode) override {
        if (Closed(path))
            return SharedRef();
        if (Gone(path)) {
            SetHostFileError(HostFileFault::kMissing, "No such file or directory");
            return SharedRef();
        }
        const std::string name = Std(path).substr(Std(path).rfind('/') + 1);
        if (!(mode & kOpenFlagWrite))
            ++readOpens[name];
        const auto replaced = replacedOnOpen.find(name);
        if (replaced != replacedOnOpen.end() && !(mode & kOpenFlagWrite)) {
            const std::string native = GetNativePath(path).CStr();
            const std::string bytes = ReadHostText(native);
            const auto before = std::filesystem::last_write_time(std::filesystem::u8path(native));
            WriteHostText(native, replaced->second);
            std::filesystem::last_write_time(std::filesystem::u8path(native), before + std::chrono::seconds(2));
            replacedOnOpen.erase(replaced);
            return SharedRef(new FaultStream(bytes, uint32_t(bytes.size())));
        }
        const auto lying = claims.find(name);
        if (lying != claims.end() && !(mode & kOpenFlagWrite)) {
            const std::string bytes = ReadHostText(GetNativePath(path).CStr());
            return SharedRef(new FaultStream(bytes, uint32_t(int64_t(bytes.size()) + lying->second)));
        }
        const std::string text = Std(path);
        const bool failing = std::find(unreadable.begin(), unreadable.end(), text.substr(text.rfind('/') + 1)) !=
                             unreadable.end();
        SharedRef file = FsHostTree::Open(std::move(path), mode);
        return file && failing ? SharedRef(new FailingReadStream(std::move(file), HostFileFault::kReadError)) : file;
    }
    bool Remove(String path) override { return !Closed(path) && FsHostTree::Remove(std::move(path)); }
    static std::string Std(const String& s) { return std::string(s.CStr(), s.Length()); }
    bool Closed(const String& path) const {
        const std::string text = Std(path);
        return std::find(closed.begin(), closed.end(), text.substr(text.rfind('/') + 1)) != closed.end();
    }
    bool Gone(const String& path) const {
        const std::string text = Std(path);
        const auto gone = goneUntil.find(text.substr(text.rfind('/') + 1));
        return gone != goneUntil.end() && gPauses < gone->second;
    }
    std::vector<std::string> held;
    std::vector<std::string> closed;
    std::vector<std::string> unreadable;
    std::map<std::string, int> goneUntil;
    std::map<std::string, int> claims;   // a file named here says it holds that many bytes more (or fewer)
    std::map<std::string, std::string> replacedOnOpen;
    std::map<std::string, int> readOpens;
};

// A slot folder over a holding tree, mounted as "/saves" and bound to the thread, with no waits.
struct HoldingFolder {
    fstest::TempFolder folder;
    SharedRef root{new FsMountTable};
    HoldingTree* tree = new HoldingTree(String(folder.Path().c_str()));
    // A series of that many waits, each one a pause counted, not slept.
    explicit HoldingFolder(uint32_t waits = 1) {
        root.As<FsSystem>()->Mount("saves", SharedRef(tree), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        static const uint32_t kNoWaits[] = {0, 0, 0, 0, 0, 0, 0, 0};
        SetGameSaveWaits(kNoWaits, waits < 8 ? waits : 8, &CountPause);
        gPauses = 0;
    }
    ~HoldingFolder() {
        SetGameSaveWaits(nullptr, 0);
        SetCurrentFsSystem(nullptr);
    }
};

}  // namespace

// A whole journal whose file is held waits: the files already in place stay, the held file's new copy
// is the one to read, and the journal stays until a later try puts it in place.
TEST(GameSaveSet, RecoverWaitsForAHeldFileAndNamesItsNewCopy) {
    HoldingFolder slot;
    const fstest::TempFolder& folder = slot.folder;
    WriteHostText(folder / "1/a.json", "\"new a\"");
    WriteHostText(folder / "1/b.json", "\"old b\"");
    WriteHostText(folder / "1/b.json.tmp", "\"new b\"");
    const std::string journal = JournalFor({{"a.json", "\"new a\""}, {"b.json", "\"new b\""}});
    WriteHostText(folder / "1/c.json", "\"c\"");   // of the save, not of the journal
    WriteHostText(folder / "1/save.journal", journal);
    slot.tree->held = {"b.json"};
    const char* const names[] = {"a.json", "b.json", "c.json"};
    {
        fstest::LogCapture log;
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 3);
        EXPECT_EQ(found.outcome, GameSaveRecovery::kWaiting);
        EXPECT_TRUE(HasLine(log.Lines(), "Could not finish the save in /saves/1/: b.json could not be replaced"));
        EXPECT_EQ(found.held, String("/saves/1/b.json"));
        EXPECT_EQ(found.SourceOf(String("/saves/1/a.json")), String("/saves/1/a.json"));
        EXPECT_EQ(found.SourceOf(String("/saves/1/b.json")), String("/saves/1/b.json.tmp"));
        EXPECT_EQ(found.SourceOf(String("/saves/1/c.json")), String("/saves/1/c.json")) << "not in the journal";
    }
    EXPECT_EQ(ReadHostText(folder / "1/save.journal"), journal);

    slot.tree->held.clear();
    const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 3);
    EXPECT_EQ(found.outcome, GameSaveRecovery::kWhole);
    EXPECT_EQ(ReadHostText(folder / "1/b.json"), "\"new b\"");
    EXPECT_EQ(ReadHostText(folder / "1/save.journal"), "<missing>");
    EXPECT_EQ(found.SourceOf(String("/saves/1/b.json")), String("/saves/1/b.json"));
}

// A file that exists but cannot be opened is held, never missing nor changed by hand: a journal that
// cannot be read, a file it names or that file's temporary that may hold the new copy, or a file the
// start must read. The folder is then left exactly as it is and the held file named; a file whose new
// copy is whole beside it waits for its place, read from that copy.
TEST(GameSaveSet, AFileThatCannotBeOpenedIsHeldNeverMissing) {
    struct Case {
        const char* closed;
        GameSaveRecovery outcome;
        const char* held;
    };
    const Case cases[] = {
        {"save.journal", GameSaveRecovery::kUnreadable, "/saves/1/save.journal"},
        {"a.json", GameSaveRecovery::kUnreadable, "/saves/1/a.json"},             // in place, no temporary
        {"b.json", GameSaveRecovery::kWaiting, "/saves/1/b.json"},          // the new copy waits whole
        {"b.json.tmp", GameSaveRecovery::kUnreadable, "/saves/1/b.json.tmp"},
        {"c.json", GameSaveRecovery::kUnreadable, "/saves/1/c.json"},             // the save is finished first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        HoldingFolder slot;
        const fstest::TempFolder& folder = slot.folder;
        const std::string journal = JournalFor({{"a.json", "\"new a\""}, {"b.json", "\"new b\""}});
        WriteHostText(folder / "1/a.json", "\"new a\"");
        WriteHostText(folder / "1/b.json", "\"old b\"");
        WriteHostText(folder / "1/b.json.tmp", "\"new b\"");
        WriteHostText(folder / "1/c.json", "\"c\"");
        WriteHostText(folder / "1/save.journal", journal);
        slot.tree->closed = {c.closed};
        const char* const names[] = {"a.json", "b.json", "c.json"};
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 3);
        EXPECT_EQ(found.outcome, c.outcome);
        EXPECT_EQ(found.held, String(c.held));
        const bool finished = std::string(c.closed) == "c.json";
        EXPECT_EQ(ReadHostText(folder / "1/save.journal"), finished ? "<missing>" : journal);
        EXPECT_EQ(ReadHostText(folder / "1/b.json.tmp"), finished ? "<missing>" : "\"new b\"");
        EXPECT_EQ(ReadHostText(folder / "1/b.json"), finished ? "\"new b\"" : "\"old b\"");
        if (c.outcome == GameSaveRecovery::kWaiting) {
            EXPECT_EQ(found.SourceOf(String("/saves/1/b.json")), String("/saves/1/b.json.tmp"));
        }
        // No save goes over the folder while it stands so.
        JsonValue two;
        two.SetInt(2);
        GameSaveSet save;
        save.Add(String("/saves/1/a.json"), two, StringView(), false);
        save.Add(String("/saves/1/b.json"), two, StringView(), false);
        const bool saved = save.Commit();
        EXPECT_EQ(saved, finished) << "only once no save waits";
        if (!saved) {
            EXPECT_EQ(ReadHostText(folder / "1/b.json.tmp"), "\"new b\"");
            EXPECT_FALSE(save.Counts());
        }
    }
}

// A save writes every file or none; files of two folders are refused as a whole.
TEST(GameSaveSet, CommitWritesAllFilesOfOneFolder) {
    fstest::BoundRepo repo;
    JsonValue one;
    one.SetInt(1);
    GameSaveSet save;
    save.Add(String("/repo/1/a.json"), one, StringView(), false);
    save.Add(String("/repo/1/b.json"), one, StringView(), true);
    EXPECT_EQ(save.Count(), 2u);
    ASSERT_TRUE(MakeTestFolders(repo.Host("1")));
    EXPECT_TRUE(save.Commit());
    EXPECT_EQ(ReadHostText(repo.Host("1/a.json")), "1");
    EXPECT_EQ(ReadHostText(repo.Host("1/b.json")), "1");
    EXPECT_EQ(ReadHostText(repo.Host("1/save.journal")), "<missing>");

    GameSaveSet mixed;
    mixed.Add(String("/repo/1/a.json"), one, StringView(), false);
    mixed.Add(String("/repo/2/a.json"), one, StringView(), false);
    fstest::LogCapture log;
    EXPECT_FALSE(mixed.Commit());
    EXPECT_TRUE(HasLine(log.Lines(), "Could not write /repo/2/a.json: the save's files lie in more than one folder"));
    EXPECT_EQ(ReadHostText(repo.Host("2/a.json")), "<missing>");
}

// A read that fails part way is a failure, never an empty, short or changed file: a journal whose read
// fails is no journal dropped, a waiting copy whose read fails is no folder changed by hand, and a file
// in place whose read fails is not read as short. The folder is left exactly as it stood, the file is
// named with why, and no save goes over it.
TEST(GameSaveSet, AReadThatFailsIsNeverAShortFile) {
    struct Case {
        const char* unreadable;
        bool saveWaits;   // a journal stands with b.json's new copy beside it
    };
    const Case cases[] = {
        {"save.journal", true},   // its checksum would fail: the save that counts would be dropped
        {"b.json.tmp", true},     // the only whole copy of the new b.json
        {"a.json", true},         // in place and new: read to compare
        {"c.json", false},        // a file the start reads, no save under way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unreadable);
        HoldingFolder slot;
        const fstest::TempFolder& folder = slot.folder;
        const std::string journal = JournalFor({{"a.json", "new a"}, {"b.json", "new b"}});
        WriteHostText(folder / "1/a.json", "new a");
        WriteHostText(folder / "1/b.json", "old b");
        WriteHostText(folder / "1/c.json", "the c file");
        if (c.saveWaits) {
            WriteHostText(folder / "1/b.json.tmp", "new b");
            WriteHostText(folder / "1/save.journal", journal);
        }
        slot.tree->unreadable = {c.unreadable};
        const char* const names[] = {"a.json", "b.json", "c.json"};
        fstest::LogCapture log;
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 3);
        EXPECT_EQ(found.outcome, GameSaveRecovery::kUnreadable);
        EXPECT_EQ(found.held, String((std::string("/saves/1/") + c.unreadable).c_str()));
        EXPECT_EQ(found.cause.fault, HostFileFault::kReadError);
        EXPECT_STREQ(found.cause.text, "Input/output error");
        EXPECT_EQ(found.read.Count(), 0u) << "nothing of it is to be loaded";
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::string(c.unreadable) + " cannot be read (Input/output error)") != std::string::npos;
        }));
        EXPECT_EQ(ReadHostText(folder / "1/save.journal"), c.saveWaits ? journal : "<missing>");
        EXPECT_EQ(ReadHostText(folder / "1/b.json"), "old b");
        EXPECT_EQ(ReadHostText(folder / "1/b.json.tmp"), c.saveWaits ? "new b" : "<missing>");

        if (!c.saveWaits)
            continue;
        JsonValue two;
        two.SetInt(2);
        GameSaveSet save;
        save.Add(String("/saves/1/a.json"), two, StringView(), false);
        save.Add(String("/saves/1/b.json"), two, StringView(), false);
        EXPECT_FALSE(save.Commit()) << "no save over a folder that cannot be read";
        EXPECT_EQ(save.Failure().fault, GameSaveFault::kUnreadable);
        EXPECT_EQ(save.Failure().path, found.held);
        EXPECT_EQ(ReadHostText(folder / "1/b.json.tmp"), "new b");
    }
}

// A journal that names a copy changed by hand leaves the files in place to be read as they stand, each
// opened once: what was read to compare with the journal is what the start reads.
TEST(GameSaveSet, AFolderChangedByHandIsReadOnce) {
    HoldingFolder slot;
    const std::string newA = "[\"new a\"]";
    WriteHostText(slot.folder / "1/a.json", "[\"old a\"]");
    WriteHostText(slot.folder / "1/a.json.tmp", "[\"edited\"]");
    WriteHostText(slot.folder / "1/b.json", "[\"b\"]");
    WriteHostText(slot.folder / "1/save.journal", JournalFor({{"a.json", newA}, {"b.json", "[\"b\"]"}}));
    const char* const names[] = {"a.json", "b.json"};
    const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 2);
    EXPECT_EQ(found.outcome, GameSaveRecovery::kStale);
    EXPECT_EQ(Text(found.Read(String("/saves/1/a.json"))), "[\"old a\"]");
    EXPECT_EQ(found.Read(String("/saves/1/a.json.tmp")), nullptr) << "a copy the journal does not own";
    for (const char* name : {"a.json", "b.json", "a.json.tmp"})
        EXPECT_EQ(slot.tree->readOpens[name], 1) << name;
}

// A read that gives fewer bytes than the file says it holds, without a word of the host, or more (the file
// grew while it was read) is never taken for the file: it fails as a read error that says so.
TEST(GameSaveSet, AReadOfAnotherSizeThanTheFilesIsNeverTheFile) {
    struct Case {
        const char* what;
        int claim;
        const char* said;
    };
    const Case cases[] = {
        {"fewer bytes, no error", 3, "it gave fewer bytes than it holds"},
        {"more bytes: it grew", -2, "it changed while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoldingFolder slot;
        WriteHostText(slot.folder / "1/a.json", "[1, 2, 3]");
        WriteHostText(slot.folder / "1/b.json", "[4]");
        slot.tree->claims["a.json"] = c.claim;
        const char* const names[] = {"a.json", "b.json"};
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 2);
        EXPECT_EQ(found.outcome, GameSaveRecovery::kUnreadable);
        EXPECT_EQ(found.held, String("/saves/1/a.json"));
        EXPECT_EQ(found.cause.fault, HostFileFault::kReadError);
        EXPECT_STREQ(found.cause.text, c.said);
        EXPECT_EQ(found.read.Count(), 0u);
    }
}

// A file replaced by another of the same size between the look at it and the end of its read is read
// again: what the start takes is the new file's bytes with the new file's write time, never the old
// bytes under the new time (a write time decides which of two histories is newer).
TEST(GameSaveSet, AFileReplacedWhileItIsReadIsReadAgain) {
    HoldingFolder slot(2);
    WriteHostText(slot.folder / "1/a.json", "[1, 2, 3]");
    WriteHostText(slot.folder / "1/b.json", "[4]");
    slot.tree->replacedOnOpen["a.json"] = "[7, 8, 9]";
    const char* const names[] = {"a.json", "b.json"};
    const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 2);
    EXPECT_EQ(found.outcome, GameSaveRecovery::kWhole);
    EXPECT_EQ(Text(found.Read(String("/saves/1/a.json"))), "[7, 8, 9]");
    ASSERT_NE(found.Read(String("/saves/1/a.json")), nullptr);
    EXPECT_EQ(found.Read(String("/saves/1/a.json"))->writeTime,
              slot.root.As<FsSystem>()->GetInfo(String("/saves/1/a.json")).writeTime);
    EXPECT_EQ(slot.tree->readOpens["a.json"], 2);
}

// A save counts from the moment its journal is down, even while a file of it cannot take its place;
// a save of one file counts once its rename went through, and one refused leaves nothing beside it.
TEST(GameSaveSet, ASaveCountsFromItsJournalOrItsOneRename) {
    HoldingFolder slot;
    const fstest::TempFolder& folder = slot.folder;
    WriteHostText(folder / "1/a.json", "old a");
    WriteHostText(folder / "1/b.json", "old b");
    JsonValue two;
    two.SetInt(2);

    slot.tree->held = {"b.json"};
    GameSaveSet both;
    both.Add(String("/saves/1/a.json"), two, StringView(), false);
    both.Add(String("/saves/1/b.json"), two, StringView(), false);
    EXPECT_FALSE(both.Commit());
    EXPECT_TRUE(both.Counts()) << "its journal is down";
    EXPECT_EQ(both.Failure().fault, GameSaveFault::kHeld);
    EXPECT_EQ(both.Failure().path, String("/saves/1/b.json"));
    EXPECT_EQ(ReadHostText(folder / "1/b.json.tmp"), "2") << "the new copy waits";
    const GameSaveFolder saved = both.AsRead();
    ASSERT_EQ(saved.read.Count(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.read[1].bytes.Data()), saved.read[1].bytes.Count()), "2");
    slot.tree->held.clear();
    EXPECT_EQ(GameSaveSet::Recover(String("/saves/1/")), GameSaveRecovery::kWhole);

    slot.tree->held = {"a.json"};
    GameSaveSet one;
    one.Add(String("/saves/1/a.json"), JsonValue(), StringView(), false);
    EXPECT_FALSE(one.Commit());
    EXPECT_FALSE(one.Counts()) << "its one rename was refused";
    EXPECT_EQ(ReadHostText(folder / "1/a.json"), "2");
    EXPECT_EQ(ReadHostText(folder / "1/a.json.tmp"), "<missing>") << "nothing left beside it";

    slot.tree->held.clear();
    EXPECT_TRUE(one.Commit());
    EXPECT_TRUE(one.Counts());
    EXPECT_EQ(ReadHostText(folder / "1/a.json.tmp"), "<missing>");
    EXPECT_EQ(one.Failure().fault, GameSaveFault::kNone);
}

namespace {

// The names in a folder with their bytes.
std::map<std::string, std::string> FolderBytes(const fstest::TempFolder& folder, const std::string& sub) {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder / sub)))
        bytes[entry.path().filename().u8string()] = ReadHostText(ScratchPathText(entry.path()));
    return bytes;
}

}  // namespace

// A file of the save whose text does not read whole as the writer wrote it (emptied, cut short, a
// character too many or too few) is looked at again while the waits last, as one half written a
// moment by another program, and then makes the folder damaged: the file is named with how, nothing
// is read, and the folder stays as it stood.
TEST(GameSaveSet, AFileThatDoesNotReadWholeIsDamaged) {
    struct Case {
        const char* what;
        const char* text;
        const char* damage;
    };
    const Case cases[] = {
        {"emptied", "", "it is empty"},
        {"blanks only", "  \n", "it is empty"},
        {"cut inside its list", "[{\"id\": 1}, {\"id\": 2", "it is cut short"},
        {"cut inside a number", "[{\"id\": 1}, 2", "it is cut short"},
        {"a stray character", "[{\"id\": 1}]x", "its text is broken"},
        {"a character lost", "[{\"id\" 1}]", "its text is broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoldingFolder slot(4);
        WriteHostText(slot.folder / "1/a.json", "[1]");
        WriteHostText(slot.folder / "1/b.json", c.text);
        WriteHostText(slot.folder / "1/c.json", "[]");
        const auto before = FolderBytes(slot.folder, "1");
        const char* const names[] = {"a.json", "b.json", "c.json"};
        fstest::LogCapture log;
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 3);
        EXPECT_EQ(found.outcome, GameSaveRecovery::kDamaged);
        EXPECT_FALSE(found.Loadable());
        EXPECT_EQ(found.held, String("/saves/1/b.json"));
        EXPECT_STREQ(found.cause.text, c.damage);
        EXPECT_EQ(found.read.Count(), 0u);
        EXPECT_EQ(gPauses, 4) << "looked at again after each wait";
        EXPECT_TRUE(HasLine(log.Lines(), std::string("Could not read the save in /saves/1/: b.json is damaged (") +
                                             c.damage + ")"));
        EXPECT_EQ(FolderBytes(slot.folder, "1"), before);
    }
    // A whole save reads at once, each file's text read whole.
    HoldingFolder slot(4);
    WriteHostText(slot.folder / "1/a.json", "[1]");
    WriteHostText(slot.folder / "1/b.json", "[ {\"id\": 2} ]\n");
    const char* const names[] = {"a.json", "b.json"};
    const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 2);
    EXPECT_EQ(found.outcome, GameSaveRecovery::kWhole);
    ASSERT_NE(found.Read(String("/saves/1/b.json")), nullptr);
    EXPECT_TRUE(found.Read(String("/saves/1/b.json"))->parsed);
    EXPECT_EQ(found.Read(String("/saves/1/b.json"))->document.ElementCount(), 1u);
    EXPECT_EQ(gPauses, 0);
}

// A file of the save missing while another file of it, a new copy or the journal stands is looked for
// again while the waits last before anything is decided, so a file another program replaces a moment
// (removed, then written anew) never makes a smaller save nor a mix of two; missing for good, it makes
// the folder one that is missing a file. A folder of none of the files is a new player's, at once; a
// new copy without a journal, once the waits are spent, a save cut short before it counted.
TEST(GameSaveSet, AFileMissingWhileOthersStandIsLookedForAgain) {
    struct Case {
        const char* what;
        void (*lay)(HoldingFolder&);
        GameSaveMayLack mayLack;
        GameSaveRecovery outcome;
        const char* held;
        int pauses;
        const char* b;   // the text read of b.json
    };
    static const std::string kNewA = "[\"new a\"]", kOldB = "[\"old b\"]", kNewB = "[\"new b\"]";
    // A crash cut this save after a.json took its place: b.json's new copy waits beside it.
    static void (*const cutSave)(HoldingFolder&) = [](HoldingFolder& f) {
        WriteHostText(f.folder / "1/a.json", kNewA);
        WriteHostText(f.folder / "1/b.json", kOldB);
        WriteHostText(f.folder / "1/b.json.tmp", kNewB);
        WriteHostText(f.folder / "1/save.journal", JournalFor({{"a.json", kNewA}, {"b.json", kNewB}}));
    };
    const Case cases[] = {
        {"b.json gone a moment",
         [](HoldingFolder& f) {
             WriteHostText(f.folder / "1/a.json", kNewA);
             WriteHostText(f.folder / "1/b.json", kOldB);
             f.tree->goneUntil["b.json"] = 2;
         },
         nullptr, GameSaveRecovery::kWhole, "", 2, "[\"old b\"]"},
        {"b.json gone for good",
         [](HoldingFolder& f) { WriteHostText(f.folder / "1/a.json", kNewA); }, nullptr, GameSaveRecovery::kMissing,
         "/saves/1/b.json", 4, "<none>"},
        {"b.json gone for good, which the save may lack",
         [](HoldingFolder& f) { WriteHostText(f.folder / "1/a.json", kNewA); },
         [](const GameSaveFolder&, const String& path) { return path.Equals(String("/saves/1/b.json")); },
         GameSaveRecovery::kWhole, "", 0, "<none>"},
        {"none of the files", [](HoldingFolder&) {}, nullptr, GameSaveRecovery::kWhole, "", 0, "<none>"},
        {"only a new copy, no journal",
         [](HoldingFolder& f) { WriteHostText(f.folder / "1/b.json.tmp", kNewB); }, nullptr,
         GameSaveRecovery::kWhole, "", 4, "<none>"},
        {"a new copy, no journal, for good",
         [](HoldingFolder& f) {
             WriteHostText(f.folder / "1/a.json", kNewA);
             WriteHostText(f.folder / "1/b.json", kOldB);
             WriteHostText(f.folder / "1/b.json.tmp", kNewB);
         },
         nullptr, GameSaveRecovery::kWhole, "", 4, "[\"old b\"]"},
        {"the journal of a cut save gone a moment",
         [](HoldingFolder& f) {
             cutSave(f);
             f.tree->goneUntil["save.journal"] = 1;
         },
         nullptr, GameSaveRecovery::kWhole, "", 1, "[\"new b\"]"},
        {"the waiting copy gone a moment",
         [](HoldingFolder& f) {
             cutSave(f);
             f.tree->goneUntil["b.json.tmp"] = 1;
         },
         nullptr, GameSaveRecovery::kWhole, "", 1, "[\"new b\"]"},
        {"a file the cut save put in place gone a moment",
         [](HoldingFolder& f) {
             cutSave(f);
             f.tree->goneUntil["a.json"] = 1;
         },
         nullptr, GameSaveRecovery::kWhole, "", 1, "[\"new b\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoldingFolder slot(4);
        ASSERT_TRUE(MakeTestFolders(slot.folder / "1"));
        c.lay(slot);
        const char* const names[] = {"a.json", "b.json"};
        fstest::LogCapture log;
        const GameSaveFolder found = GameSaveSet::ReadyToRead(String("/saves/1/"), names, 2, c.mayLack);
        EXPECT_EQ(found.outcome, c.outcome);
        EXPECT_EQ(found.held, String(c.held));
        EXPECT_EQ(gPauses, c.pauses);
        EXPECT_EQ(Text(found.Read(found.SourceOf(String("/saves/1/b.json")))), c.b);
        if (c.outcome == GameSaveRecovery::kMissing) {
            EXPECT_EQ(found.cause.fault, HostFileFault::kMissing);
            EXPECT_EQ(found.read.Count(), 0u);
            EXPECT_TRUE(HasLine(log.Lines(), "Could not read the save in /saves/1/: b.json is missing while other "
                                             "files of the save stand"));
        }
        if (std::string(c.b) == kNewB) {
            EXPECT_EQ(Text(found.Read(String("/saves/1/a.json"))), kNewA) << "never a mix of two saves";
            EXPECT_EQ(ReadHostText(slot.folder / "1/save.journal"), "<missing>") << "the cut save is finished";
        }
    }
}
