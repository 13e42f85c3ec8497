// A save that fails is told to the player: the words for each cause, one line on the message line
// while a cause lasts, and the choice at Quit between going back to the game and quitting unsaved.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostFile.h"
#include "core/HostServices.h"
#include "core/Resource.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GameSaveSet.h"
#include "GameScriptSupport.h"
#include "GameTestPage.h"
#include "GameTestReset.h"

using fstest::ReadHostText;
using fstest::WriteHostText;

namespace {

// How the save folder's disk fails: the user may not make files in it, it is full, or another
// program holds "tanks.json" so that nothing can take its place.
enum class Disk { kWorks, kDenied, kFull, kHeld };

// A stream that takes nothing, as a full disk.
class FullStream : public Stream {
public:
    explicit FullStream(SharedRef inner) : inner(std::move(inner)) {}
    uint32_t Read(void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Write(const void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Tell() override { return inner.As<Stream>()->Tell(); }
    uint32_t Seek(int32_t offset, uint32_t origin) override { return inner.As<Stream>()->Seek(offset, origin); }

private:
    SharedRef inner;
};

// The host tree of the save folder, failing as `disk` says; counts the files opened for writing.
class SaveDisk : public FsHostTree {
public:
    explicit SaveDisk(String base) : FsHostTree(std::move(base)) {}
    SharedRef Open(String path, uint32_t mode) override {
        if (!(mode & kOpenFlagWrite))
            return FsHostTree::Open(std::move(path), mode);
        ++writes;
        if (disk == Disk::kDenied) {
            SetHostFileError(HostFileFault::kDenied, "Permission denied");
            return SharedRef();
        }
        if (disk == Disk::kFull)
            return SharedRef(new FullStream(FsHostTree::Open(std::move(path), mode)));
        return FsHostTree::Open(std::move(path), mode);
    }
    bool Rename(String from, String to) override {
        if (disk == Disk::kHeld && StringView(to).Find("/tanks.json") != kStringNotFound)
            return false;
        return FsHostTree::Rename(std::move(from), std::move(to));
    }
    Disk disk = Disk::kWorks;
    int writes = 0;
};

// The presentation whose overlay keeps the lines the message line was given.
class MessageLine : public GameHeadlessPresentation {
public:
    bool CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) override {
        if (count == 1 && !StringView(name).Differs("OnIncomingMessage")) {
            const String text = arguments[0]->ToString();
            lines.emplace_back(text.CStr(), text.Length());
        }
        return true;
    }
    std::vector<std::string> lines;
};

// The process-wide game on slot 1 of "/saves" over a SaveDisk, with a headless platform and a
// message line; the profile's diary holds one entry. Everything is put back at the end.
struct ToldFixture {
    fstest::TempFolder saves;
    fstest::TempFolder repo;
    SharedRef root{new FsMountTable};
    SaveDisk* disk = new SaveDisk(String(saves.Path().c_str()));
    Game& game = GameInstance();
    Worker worker;
    GameHeadlessPlatform platform;
    MessageLine line;

    ToldFixture() {
        root.As<FsSystem>()->Mount("saves", SharedRef(disk), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(repo.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        RegisterResourceFinder("UiScriptResource", &TestPage::FindOrCreate);
        static const uint32_t kNoWaits[] = {0};   // a held file here stays held
        SetGameSaveWaits(kNoWaits, 1);
        WriteHostText(repo / "config/game.ini", "[game]\nautosave_seconds = 60\n");
        WriteHostText(repo / "lang/en.json", "{}");
        WriteHostText(saves / "1/profiles.json",
                      "[{\"username\": \"ann\", \"xp\": 1, \"settings\": {}, \"log\": [\"Week 1 &mdash; hello\"]}]");
        WriteHostText(saves / "1/inventory.json", "[{\"id\": 10, \"pid\": \"a\"}]");
        WriteHostText(saves / "1/tanks.json", "[{\"id\": 7, \"items\": []}]");
        WriteHostText(saves / "1/histories.json", "[]");
        game.worker = &worker;
        game.platform = &platform;
        game.presentation = &line;
        game.configuration =
            TxInifileResource::FindOrCreate(String("/repo/config/game.ini"), kResource_Create | kResource_Find);
        game.configuration.As<Resource>()->Load();
        GameSetNumber(game.activeprofileslot, 1.0);
        game.LoadProfile(false);
        game.toldSaveFailure = GameSaveFailure();
    }
    ~ToldFixture() {
        game.platform = nullptr;
        game.presentation = nullptr;
        ResetTestGame(game);
        SetGameSaveWaits(nullptr, 0);
        SetCurrentFsSystem(nullptr);
    }
    // The profile's "xp" as the file has it (-1 when the file has none).
    int32_t SavedXp() const {
        const std::string text = ReadHostText(saves / "1/profiles.json");
        const size_t at = text.find("\"xp\": ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
    }
    void SetXp(int32_t xp) { game.CurrentProfile()->AddMember("xp")->SetInt(xp); }
    int32_t Xp() {
        int32_t xp = -1;
        JsonValue::GetInt(game.CurrentProfile()->Find("xp"), xp);
        return xp;
    }
    uint32_t DiaryEntries() { return game.CurrentProfile()->Find("log")->ElementCount(); }
    // A line of the diary as the game log dates it at the start of the game (no translations here).
    static std::string Dated(const std::string& text) {
        return "@log_timestamp_week 1, @log_timestamp_day 1, 00:00:00 &mdash; " + text;
    }
    // The newest line of the profile's diary.
    std::string NewestEntry() {
        String entry;
        JsonValue::ToString(game.CurrentProfile()->Find("log")->GetElement(0), entry);
        return std::string(entry.CStr(), entry.Length());
    }
    void ShowPage(const char* path) { game.uipage.SetPath(String(path), kResource_Create | kResource_Find); }
    // The slot folder as the player's system writes it.
    std::string Folder() const {
        const String folder = game.PlayerPath(String("/saves/1/"));
        return std::string(folder.CStr(), folder.Length());
    }
};

std::string Text(const String& text) { return std::string(text.CStr(), text.Length()); }

}  // namespace

// Each cause in the player's words, with the file's name and its folder as the system writes it; the
// system's own words only where the game has none of its own.
TEST(GameSaveTold, EachCauseInThePlayersWords) {
    ToldFixture f;
    const std::string folder = f.Folder();
    ASSERT_NE(folder.rfind("/saves/", 0), 0u) << "the host's folder, not the game's own path: " << folder;
    struct Case {
        GameSaveFault fault;
        HostFileFault cause;
        const char* system;
        const char* file;
        bool counts;
        std::string told;
    };
    const std::string lead = "The game could not be saved: ";
    const Case cases[] = {
        {GameSaveFault::kRefused, HostFileFault::kDenied, "Permission denied", "histories.json", false,
         lead + "your user may not write in the folder " + folder + " (histories.json)."},
        {GameSaveFault::kRefused, HostFileFault::kFolder, "", "tanks.json.tmp", false,
         lead + "a folder stands where the file tanks.json.tmp of the saved game in " + folder + " should be."},
        {GameSaveFault::kRefused, HostFileFault::kFolderDenied, "Permission denied", "profiles.json.tmp", false,
         lead + "your user may not open the folder " + folder + " (profiles.json.tmp)."},
        {GameSaveFault::kRefused, HostFileFault::kMissing, "", "tanks.json", false,
         lead + "the folder " + folder + " is gone (tanks.json)."},
        {GameSaveFault::kRefused, HostFileFault::kOther, "Read-only file system", "tanks.json", false,
         lead + "the folder " + folder + " does not take the new file tanks.json (Read-only file system)."},
        {GameSaveFault::kDiskFull, HostFileFault::kNone, "", "inventory.json", false,
         lead + "the disk is full (inventory.json in " + folder + ")."},
        {GameSaveFault::kNotKept, HostFileFault::kNone, "", "save.journal", false,
         lead + "the disk did not confirm that it keeps the file save.journal of the saved game in " + folder + "."},
        {GameSaveFault::kHeld, HostFileFault::kNone, "", "tanks.json", false,
         lead + "another program holds the file tanks.json of the saved game in " + folder + "."},
        {GameSaveFault::kHeld, HostFileFault::kNone, "", "tanks.json", true,
         "The game was saved, but not all of it is in place yet: another program holds the file tanks.json of "
         "the saved game in " + folder + "; the new copy waits beside it and takes its place once that program "
         "lets it go."},
        {GameSaveFault::kEarlierWaits, HostFileFault::kNone, "", "tanks.json", false,
         lead + "an earlier save waits for the file tanks.json of the saved game in " + folder +
             ", which another program holds."},
        {GameSaveFault::kUnreadable, HostFileFault::kDenied, "Permission denied", "save.journal", false,
         lead + "your user may not read the file save.journal of the saved game in " + folder + "."},
        {GameSaveFault::kUnreadable, HostFileFault::kFolderDenied, "Permission denied", "save.journal", false,
         lead + "your user may not open the folder " + folder + " of the saved game."},
        {GameSaveFault::kUnreadable, HostFileFault::kReadError, "I/O error", "tanks.json.tmp", false,
         lead + "the disk could not read the file tanks.json.tmp of the saved game in " + folder + "."},
        {GameSaveFault::kUnreadable, HostFileFault::kOther, "Stale file handle", "save.journal", false,
         lead + "the file save.journal of the saved game in " + folder + " cannot be read (Stale file handle)."},
        {GameSaveFault::kNoFileSystem, HostFileFault::kNone, "", "tanks.json", false,
         lead + "the game has no folder to save in."},
    };
    for (const Case& c : cases) {
        GameSaveFailure failure;
        failure.fault = c.fault;
        failure.path = String("/saves/1/");
        failure.path.AppendCString(c.file);
        failure.cause.fault = c.cause;
        std::snprintf(failure.cause.text, sizeof failure.cause.text, "%s", c.system);
        EXPECT_EQ(Text(f.game.SaveFailureText(failure, c.counts)), c.told) << c.told;
    }
}

// The message line's words for each cause: that the game was not saved (or that a file of a save
// that counts waits), the cause with the file's name and no folder, and where the rest is. The pages
// tests hold them against the line's width.
TEST(GameSaveTold, EachCauseInShortWordsForTheMessageLine) {
    ToldFixture f;
    struct Case {
        GameSaveFault fault;
        HostFileFault cause;
        const char* file;
        bool counts;
        const char* told;
    };
    const Case cases[] = {
        {GameSaveFault::kRefused, HostFileFault::kDenied, "histories.json", false,
         "Not saved: your user may not write histories.json."},
        {GameSaveFault::kRefused, HostFileFault::kFolderDenied, "tanks.json.tmp", false,
         "Not saved: your user may not reach tanks.json.tmp."},
        {GameSaveFault::kRefused, HostFileFault::kHeld, "tanks.json", false, "Not saved: another program holds tanks.json."},
        {GameSaveFault::kRefused, HostFileFault::kFolder, "profiles.json.tmp", false,
         "Not saved: a folder is where profiles.json.tmp should be."},
        {GameSaveFault::kRefused, HostFileFault::kMissing, "tanks.json", false, "Not saved: its folder is gone (tanks.json)."},
        {GameSaveFault::kRefused, HostFileFault::kOther, "tanks.json", false,
         "Not saved: the folder does not take tanks.json."},
        {GameSaveFault::kDiskFull, HostFileFault::kNone, "inventory.json", false,
         "Not saved: the disk is full (inventory.json)."},
        {GameSaveFault::kNotKept, HostFileFault::kNone, "save.journal", false, "Not saved: the disk did not confirm save.journal."},
        {GameSaveFault::kNotKept, HostFileFault::kNone, "tanks.json", true, "Saved, but the disk did not confirm tanks.json."},
        {GameSaveFault::kHeld, HostFileFault::kNone, "tanks.json", false, "Not saved: another program holds tanks.json."},
        {GameSaveFault::kHeld, HostFileFault::kNone, "tanks.json", true,
         "Saved, but tanks.json waits: another program holds it."},
        {GameSaveFault::kEarlierWaits, HostFileFault::kNone, "tanks.json", false,
         "Not saved: an earlier save waits for tanks.json."},
        {GameSaveFault::kUnreadable, HostFileFault::kHeld, "save.journal", false,
         "Not saved: another program holds save.journal."},
        {GameSaveFault::kUnreadable, HostFileFault::kDenied, "save.journal", false,
         "Not saved: your user may not read save.journal."},
        {GameSaveFault::kUnreadable, HostFileFault::kFolder, "tanks.json.tmp", false,
         "Not saved: a folder is where tanks.json.tmp should be."},
        {GameSaveFault::kUnreadable, HostFileFault::kFolderDenied, "save.journal", false,
         "Not saved: your user may not reach save.journal."},
        {GameSaveFault::kUnreadable, HostFileFault::kReadError, "tanks.json.tmp", false,
         "Not saved: the disk could not read tanks.json.tmp."},
        {GameSaveFault::kUnreadable, HostFileFault::kOther, "save.journal", false, "Not saved: save.journal cannot be read."},
        {GameSaveFault::kNoFileSystem, HostFileFault::kNone, "tanks.json", false,
         "Not saved: the game has no folder to save in."},
    };
    for (const Case& c : cases) {
        GameSaveFailure failure;
        failure.fault = c.fault;
        failure.path = String("/saves/1/");
        failure.path.AppendCString(c.file);
        failure.cause.fault = c.cause;
        std::snprintf(failure.cause.text, sizeof failure.cause.text, "%s", "Stale file handle");
        EXPECT_EQ(Text(f.game.SaveFailureLine(failure, c.counts)), std::string(c.told) + " See the Game log.");
    }
}

// Failing autosaves are told once while the cause stays the same: the message line gets the short
// words, the diary a dated line with the whole text. A save that goes through says nothing, and
// makes the next failure news again, as does a new cause.
TEST(GameSaveTold, AnAutosaveThatFailsIsToldOncePerCause) {
    ToldFixture f;
    const std::string denied = "The game could not be saved: your user may not write in the folder " + f.Folder();
    const std::string full = "The game could not be saved: the disk is full (";
    struct Step {
        Disk disk;
        const char* told;   // the start of the whole text told, or null for none
        const char* line;   // what the message line gets with it
        const char* why;
    };
    const Step steps[] = {
        {Disk::kDenied, denied.c_str(), "Not saved: your user may not write histories.json.tmp. See the Game log.",
         "the first failure"},
        {Disk::kDenied, nullptr, nullptr, "the same cause again"},
        {Disk::kDenied, nullptr, nullptr, "and again"},
        {Disk::kFull, full.c_str(), "Not saved: the disk is full (histories.json.tmp). See the Game log.", "a new cause"},
        {Disk::kFull, nullptr, nullptr, "the new cause again"},
        {Disk::kWorks, nullptr, nullptr, "a save that goes through"},
        {Disk::kWorks, nullptr, nullptr, "and another"},
        {Disk::kFull, full.c_str(), "Not saved: the disk is full (histories.json.tmp). See the Game log.",
         "the cause told before, after a save that went through"},
    };
    int32_t xp = 1;
    int32_t saved = 1;
    uint32_t entries = f.DiaryEntries();
    for (const Step& s : steps) {
        f.disk->disk = s.disk;
        f.SetXp(++xp);
        if (s.disk == Disk::kWorks)
            saved = xp;
        f.line.lines.clear();
        f.game.Autosave();
        EXPECT_EQ(f.SavedXp(), saved) << s.why;
        if (!s.told) {
            EXPECT_TRUE(f.line.lines.empty()) << s.why << ": " << (f.line.lines.empty() ? "" : f.line.lines[0]);
            EXPECT_EQ(f.DiaryEntries(), entries) << s.why;
            continue;
        }
        ASSERT_EQ(f.line.lines.size(), 1u) << s.why;
        EXPECT_EQ(f.line.lines[0], s.line) << s.why;
        ASSERT_EQ(f.DiaryEntries(), ++entries) << s.why << ": the whole text in the diary";
        const std::string entry = f.NewestEntry();
        EXPECT_EQ(entry.rfind(f.Dated(""), 0), 0u) << s.why << ": dated: " << entry;
        EXPECT_NE(entry.find(s.told), std::string::npos) << s.why << ": " << entry;
        EXPECT_EQ(entry.back(), '.') << s.why << ": whole: " << entry;
    }
    EXPECT_TRUE(f.platform.Warnings().Count() == 0 && f.platform.Questions().Count() == 0)
        << "no box interrupts play";
}

// A folder where a file of the save is written first (its temporary) is named as the file in the way,
// and the log gives the same cause as the player's words. The same cause in another file is news again.
TEST(GameSaveTold, TheFileInTheWayIsNamed) {
    ToldFixture f;
    int32_t xp = 1;
    for (const char* name : {"profiles.json", "inventory.json"}) {
        SCOPED_TRACE(name);
        const std::string temporary = std::string(name) + ".tmp";
        ASSERT_TRUE(RemoveTestTree(f.saves / "1/profiles.json.tmp"));
        ASSERT_TRUE(MakeTestFolders(f.saves / ("1/" + temporary)));
        fstest::LogCapture log;
        f.line.lines.clear();
        f.SetXp(++xp);
        f.game.Autosave();
        EXPECT_EQ(f.SavedXp(), 1);
        ASSERT_EQ(f.line.lines.size(), 1u);
        EXPECT_EQ(f.line.lines[0], "Not saved: a folder is where " + temporary + " should be. See the Game log.");
        EXPECT_EQ(f.NewestEntry(), f.Dated("The game could not be saved: a folder stands where the file " + temporary +
                                           " of the saved game in " + f.Folder() + " should be."));
        const std::vector<std::string> lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Could not write /saves/1/" + temporary +
                                ": a folder stands in its place; the file as last saved is kept"),
                  lines.end());
        f.line.lines.clear();
        f.game.Autosave();
        EXPECT_TRUE(f.line.lines.empty()) << "the same file for the same cause is told once";
    }
}

// Leaving play for the start page saves; when that save fails, the message line tells why.
TEST(GameSaveTold, ALeaveForTheStartPageThatFailsIsTold) {
    ToldFixture f;
    f.ShowPage("/repo/ui/tank.ui");
    f.game.Update(0.016);
    f.disk->disk = Disk::kDenied;
    f.SetXp(2);
    f.ShowPage("/repo/ui/start.ui");
    f.game.Update(0.016);
    EXPECT_EQ(f.SavedXp(), 1);
    ASSERT_EQ(f.line.lines.size(), 1u);
    EXPECT_EQ(f.line.lines[0], "Not saved: your user may not write histories.json.tmp. See the Game log.");
    EXPECT_EQ(f.NewestEntry(), f.Dated("The game could not be saved: your user may not write in the folder " +
                                       f.Folder() + " (histories.json.tmp)."));
}

// A switch to another slot saves the game it leaves; when that fails the message line says so, and
// the game log of the game switched to holds the whole text, naming the folder of the game left (the
// one left, whose diary that line would have gone into, is not kept). The switch goes on.
TEST(GameSaveTold, ASlotSwitchThatCannotSaveTheGameItLeavesIsTold) {
    ToldFixture f;
    const std::string left = f.Folder();
    WriteHostText(f.saves / "2/profiles.json", "[{\"username\": \"bo\", \"log\": []}]");
    WriteHostText(f.saves / "2/inventory.json", "[]");
    WriteHostText(f.saves / "2/tanks.json", "[]");
    f.disk->disk = Disk::kFull;
    f.SetXp(2);
    f.game.MakeProfileCurrent(2);
    f.game.Update(0.016);
    EXPECT_EQ(f.game.activeprofileslot.Value(), 2.0);
    EXPECT_EQ(f.SavedXp(), 1);
    ASSERT_EQ(f.line.lines.size(), 1u);
    EXPECT_EQ(f.line.lines[0], "Not saved: the disk is full (histories.json.tmp). See the Game log.");
    String player;
    JsonValue::ToString(f.game.CurrentProfile()->Find("username"), player);
    EXPECT_EQ(Text(player), "bo");
    ASSERT_EQ(f.DiaryEntries(), 1u) << "in the diary of the game now played";
    EXPECT_EQ(f.NewestEntry(),
              f.Dated("The game could not be saved: the disk is full (histories.json.tmp in " + left + ")."));
}

// A save that counts while another program holds one of its files keeps the game: the line says so
// once, and the saves that then wait for the same file say nothing more, though what they would have
// saved is not kept: a Quit then asks. A Quit whose own save is the one that counts quits as usual.
TEST(GameSaveTold, ASaveThatWaitsForAHeldFileIsToldOnce) {
    ToldFixture f;
    f.disk->disk = Disk::kHeld;
    for (int autosave = 0; autosave < 3; ++autosave) {
        f.SetXp(2 + autosave);
        f.game.Autosave();
    }
    ASSERT_EQ(f.line.lines.size(), 1u);
    EXPECT_EQ(f.line.lines[0], "Saved, but tanks.json waits: another program holds it. See the Game log.");
    EXPECT_EQ(f.NewestEntry(), f.Dated("The game was saved, but not all of it is in place yet: another program holds "
                                       "the file tanks.json of the saved game in " + f.Folder() +
                                       "; the new copy waits beside it and takes its place once that program lets it go."));
    EXPECT_EQ(f.DiaryEntries(), 2u) << "once";
    f.game.QuitAfterSave();
    ASSERT_EQ(f.platform.Questions().Count(), 1u);
    EXPECT_EQ(Text(f.platform.Questions()[0]).rfind("The game could not be saved: an earlier save waits for the file "
                                                    "tanks.json of the saved game in " + f.Folder() +
                                                        ", which another program holds.\n\n", 0),
              0u) << Text(f.platform.Questions()[0]);
    EXPECT_FALSE(f.platform.QuitRequested());
}

TEST(GameSaveTold, AQuitWhoseSaveCountsQuitsWithoutAsking) {
    ToldFixture f;
    f.disk->disk = Disk::kHeld;
    f.SetXp(2);
    f.game.QuitAfterSave();
    EXPECT_TRUE(f.platform.QuitRequested());
    EXPECT_EQ(f.platform.Questions().Count(), 0u);
    EXPECT_FALSE(f.game.quitWithoutSaving) << "Shutdown saves as usual";
}

// Quit saves first. When that save fails the box names the cause and asks whether to quit without
// saving: going back leaves the game running as it was, with nothing quit and nothing lost in memory
// (the next save that goes through has it); quitting without saving quits, and Shutdown then writes
// nothing, not even once the disk takes files again.
TEST(GameSaveTold, AQuitWhoseSaveFailsAsksTheQuestion) {
    for (const bool quitUnsaved : {false, true}) {
        SCOPED_TRACE(quitUnsaved ? "quit without saving" : "back to the game");
        ToldFixture f;
        f.ShowPage("/repo/ui/quit.ui");
        f.disk->disk = Disk::kDenied;
        f.SetXp(2);
        f.platform.answerYes = quitUnsaved;
        f.game.QuitAfterSave();
        ASSERT_EQ(f.platform.Questions().Count(), 1u);
        EXPECT_EQ(Text(f.platform.Questions()[0]),
                  "The game could not be saved: your user may not write in the folder " + f.Folder() +
                      " (histories.json.tmp).\n\nWhat was played since the last save is lost if the game ends now. "
                      "Quit without saving?");
        ASSERT_EQ(f.platform.Answers().Count(), 2u);
        EXPECT_EQ(Text(f.platform.Answers()[0]), "Quit without saving");
        EXPECT_EQ(Text(f.platform.Answers()[1]), "Back to the game");
        EXPECT_EQ(f.platform.QuitRequested(), quitUnsaved);
        EXPECT_EQ(f.SavedXp(), 1);
        f.disk->disk = Disk::kWorks;
        if (!quitUnsaved) {
            EXPECT_EQ(Text(f.game.uipage.Get()->Name()), "/repo/ui/quit.ui") << "the page stays";
            EXPECT_EQ(f.Xp(), 2);
            f.game.Autosave();
            EXPECT_TRUE(f.line.lines.empty()) << "the box told it already";
            EXPECT_EQ(f.SavedXp(), 2) << "the game went on from where it was";
            f.game.QuitAfterSave();
            EXPECT_TRUE(f.platform.QuitRequested()) << "a Quit whose save goes through quits";
            EXPECT_EQ(f.platform.Questions().Count(), 1u) << "without asking";
            continue;
        }
        const int writes = f.disk->writes;
        f.game.worker = nullptr;   // never started here
        f.game.Shutdown();
        EXPECT_EQ(f.disk->writes, writes) << "Shutdown tries no save";
        EXPECT_EQ(f.SavedXp(), 1);
        EXPECT_EQ(f.platform.Questions().Count(), 1u) << "nor asks again";
        EXPECT_EQ(f.platform.Warnings().Count(), 0u);
    }
}

// The script's Quit is the game's: on a disk that refuses the save it asks before anything quits.
TEST(GameSaveTold, TheScriptsQuitSavesFirst) {
    ToldFixture f;
    f.disk->disk = Disk::kFull;
    f.SetXp(2);
    gametest::RunGameScript(f.game, "game.Quit()");
    ASSERT_EQ(f.platform.Questions().Count(), 1u);
    const std::string asked = Text(f.platform.Questions()[0]);
    EXPECT_EQ(asked.rfind("The game could not be saved: the disk is full (histories.json.tmp in ", 0), 0u) << asked;
    EXPECT_FALSE(f.platform.QuitRequested()) << "the player who cannot be asked goes back to the game";
}

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

}  // namespace

// Every save the player causes says so in the log, as an autosave does: Quit's (the window's close
// is Quit) is the end's, said once, and the frame that quit plays on no further. Only what differs
// from it is saved again at the end, and said again.
TEST(GameSaveTold, QuitsSaveIsTheEndsSaidOnce) {
    for (const bool changedAfter : {false, true}) {
        ToldFixture f;
        f.SetXp(2);
        fstest::LogCapture log;
        f.game.QuitAfterSave();
        EXPECT_TRUE(f.platform.QuitRequested());
        EXPECT_EQ(f.SavedXp(), 2);
        const std::string profile = ReadHostText(f.saves / "1/profiles.json");
        f.game.lastSaveCounter = 0;   // an autosave is due, were the game still played
        f.game.Update(1.0);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Saved the game in /saves/1/"});
        if (changedAfter)
            f.SetXp(3);   // what a script did after its Quit in the same frame
        f.game.worker = nullptr;   // never started here
        fstest::LogCapture shutdown;
        f.game.Shutdown();
        const std::vector<std::string> lines = shutdown.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved the game in /saves/1/"), changedAfter ? 1 : 0)
            << ::testing::PrintToString(lines);
        if (changedAfter)
            EXPECT_EQ(f.SavedXp(), 3);
        else
            EXPECT_EQ(ReadHostText(f.saves / "1/profiles.json"), profile) << "nothing written again";
        EXPECT_TRUE(f.game.savedAtQuit.Count() == 0);
    }
}

// An end that cannot ask (a signal, the session's end, the display's end) and whose save fails logs
// that nothing was saved, why nobody was asked and why the save failed; one whose save counts says
// what waits.
TEST(GameSaveTold, AnEndThatCannotAskLogsWhyNothingWasSaved) {
    for (const Disk disk : {Disk::kDenied, Disk::kHeld}) {
        ToldFixture f;
        f.disk->disk = disk;
        f.SetXp(2);
        f.game.worker = nullptr;
        f.game.endCause = String("the game ends on SIGTERM");
        fstest::LogCapture log;
        f.game.Shutdown();
        const std::vector<std::string> lines = log.Lines();
        if (disk == Disk::kDenied) {
            EXPECT_TRUE(HasLine(lines, "Shutdown: not saved, as the game ends on SIGTERM and the player cannot be "
                                       "asked: The game could not be saved: your user may not write in the folder " +
                                           f.Folder() + " (histories.json.tmp)."))
                << ::testing::PrintToString(lines);
            EXPECT_EQ(f.SavedXp(), 1);
        } else {
            EXPECT_TRUE(HasLine(lines, "Shutdown: The game was saved, but not all of it is in place yet: another "
                                       "program holds the file tanks.json of the saved game in " +
                                           f.Folder() +
                                           "; the new copy waits beside it and takes its place once that program "
                                           "lets it go."))
                << ::testing::PrintToString(lines);
        }
        EXPECT_EQ(f.platform.Questions().Count(), 0u) << "nobody is asked at the end";
        f.game.endCause = String();
    }
}

// Without the display the end saves as Shutdown does, and lets the save folder go; a worker that
// does not end within the wait is left behind.
TEST(GameSaveTold, TheEndWithoutTheDisplaySavesAndLetsTheFolderGo) {
    ToldFixture f;
    f.SetXp(3);
    f.game.worker = nullptr;
    fstest::LogCapture log;
    f.game.ShutdownWithoutDisplay(100);
    EXPECT_TRUE(HasLine(log.Lines(), "Saved the game in /saves/1/"));
    EXPECT_EQ(f.SavedXp(), 3);
    EXPECT_EQ(f.game.saveFolderLock, nullptr);
}
