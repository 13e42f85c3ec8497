// The game's start as the program makes it, on copies of the data tree whole and not: a tree that
// is not found, or whose start page does not load, ends the start with the warning box naming the
// folder and what is missing there, the same line in the log, nothing left running and the
// program's failure status; a whole tree starts without a box.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/HostRangeLock.h"
#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "app/GameProgramStart.h"
#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameStartup.h"
#include "game/Worker.h"
#include "platform/SysWindow.h"
#include "ui/UiGameServices.h"
#include "vis/VisRenderer.h"

namespace {

// The boxes shown, as "caption: text"; the replacement answers OK at once.
std::vector<std::string> g_boxes;

bool RecordBox(StringView caption, StringView text) {
    g_boxes.push_back(caption.ToString().CStr() + std::string(": ") + text.ToString().CStr());
    return true;
}

// What is at the repo folder: the shipped tree copied there whole, without its start page or with
// the page cut before its last "end"; an empty folder; nothing.
enum class Tree { kNone, kEmptyFolder, kNoStartPage, kStartPageCutShort, kWhole };

// The program's window (SDL's offscreen driver, a real window under wine) on headless services, a
// worker of its own and the box's replacement; a program folder "bin" beside the repo folder, which
// the program reaches through its own folder ("bin/../repo/").
class GameProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        ASSERT_FALSE(scratch.Path().empty());
        ASSERT_TRUE(MakeTestFolders(scratch / "bin"));
        game.platform = &platform;
        game.presentation = &presentation;
        game.worker = &worker;
        game.ReadWindowSettings();
        g_boxes.clear();
        SysSetMessageBoxOverride(&RecordBox);
    }
    void TearDown() override {
        SysSetMessageBoxOverride(nullptr);
        presentation.Shutdown();
        game.platform = nullptr;
        game.presentation = nullptr;
        game.worker = &g_worker;
        SetCurrentFsSystem(nullptr);
    }

    // Lays the tree out; the folder as the program computes it from its own path.
    std::string MakeTree(Tree tree) {
        const std::string repo = scratch / "repo";
        if (tree != Tree::kNone) {
            EXPECT_TRUE(MakeTestFolders(repo));
        }
        if (tree != Tree::kNone && tree != Tree::kEmptyFolder) {
            EXPECT_TRUE(CopyTestTree(std::string(AQUASIM_SOURCE_DIR) + "/repo", repo));
        }
        if (tree == Tree::kNoStartPage) {
            EXPECT_TRUE(RemoveTestTree(repo + "/ui/start.ui"));
        }
        if (tree == Tree::kStartPageCutShort) {
            const std::string page = ReadTestFile(repo + "/ui/start.ui").value_or("");
            const size_t lastEnd = page.rfind("end");
            EXPECT_NE(lastEnd, std::string::npos);
            EXPECT_TRUE(WriteTestFile(repo + "/ui/start.ui", page.substr(0, lastEnd)));
        }
        return scratch / "bin/../repo/";
    }

    // A folder of the scratch folder as the player reads it in the box: whole, without "..", in the
    // system's own separators ("C:\...\repo\" on Windows).
    std::string Shown(const std::string& folder) const {
        std::string shown = scratch / folder;
#ifdef _WIN32
        std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
        return shown;
    }

    GameStartupFolders Folders(const std::string& repo) const {
        GameStartupFolders folders;
        folders.repo = String(repo.c_str());
        folders.saves = String((scratch / "saves").c_str());
        folders.dataRequired = true;
        return folders;
    }

    ScratchFolder scratch{"programstart"};
    Game& game = GameInstance();
    GameHeadlessPlatform platform;
    VisRenderer presentation{game};
    Worker worker;
};

}  // namespace

TEST_F(GameProgramStartTest, WithoutItsDataOrStartPageTheGameSaysWhatIsMissingAndEnds) {
    struct Case {
        const char* name;
        Tree tree;
        const char* before;   // the box's text before the folder
        const char* after;    // and after it
    };
    const std::vector<Case> cases = {
        {"no repo folder", Tree::kNone, "The game's data was not found: there is no folder ", ""},
        {"an empty repo folder", Tree::kEmptyFolder, "The game's data was not found: there is no config/game.ini in ",
         ""},
        {"a copy without its start page", Tree::kNoStartPage,
         "The game's start page was not found: there is no ui/start.ui in ", ""},
        {"a copy whose start page was cut short", Tree::kStartPageCutShort,
         "The game's start page could not be loaded: ui/start.ui in ", " is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RemoveTestTree(scratch / "repo"));
        const std::string repo = MakeTree(c.tree);
        g_boxes.clear();
        LogCapture log;
        EXPECT_EQ(GameProgramStart(game, Folders(repo)), 1);
        const std::string text = c.before + Shown("repo/") + c.after;
        EXPECT_EQ(g_boxes, std::vector<std::string>{"Aquasim: " + text});
        EXPECT_EQ(std::string(game.startRefusal.CStr()), text);
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), text) << "the log's last line is the box's";

        // Nothing of the start stays behind: no window, no binding, no services, no hold on the
        // save folder, no worker, no sound.
        EXPECT_FALSE(presentation.HasWindow());
        EXPECT_EQ(GetCurrentFsSystem().Get(), nullptr);
        EXPECT_EQ(UiGetGameServices(), nullptr);
        EXPECT_FALSE(game.configuration);
        EXPECT_EQ(game.saveFolderLock, nullptr);
        bool elsewhere = false;
        HostFileLock* lock = LockHostFile(String((scratch / "saves/game.lock").c_str()), elsewhere);
        EXPECT_NE(lock, nullptr) << "the save folder is free again";
        UnlockHostFile(lock);
        EXPECT_EQ(worker.ThreadId(), 0u);
        EXPECT_EQ(platform.SoundStarts(), 0u);
    }
}

TEST_F(GameProgramStartTest, AWholeTreeStartsWithoutABox) {
    const std::string repo = MakeTree(Tree::kWhole);
    EXPECT_EQ(GameProgramStart(game, Folders(repo)), 0);
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
    EXPECT_TRUE(game.startRefusal.IsEmpty());
    EXPECT_TRUE(presentation.HasWindow());
    String page;
    EXPECT_TRUE(presentation.MainPageName(page));
    EXPECT_STREQ(page.CStr(), "/repo/ui/start.ui");
    EXPECT_EQ(platform.SoundStarts(), 1u);
    game.Shutdown();
    EXPECT_FALSE(presentation.HasWindow());
}

// A save of which a file the start must read cannot be read (the journal, so that which save counts
// cannot be told, or a file the save is read from) ends the start before anything shows, with the box
// saying why, naming the file and its folder and what to do, and leaves the save as it stood and
// nothing running. A folder where the file should be is told as such; on Windows, a file another
// program holds open without sharing, or whose bytes it locked, is told as held.
TEST_F(GameProgramStartTest, ASaveThatCannotBeReadEndsTheStartWithABox) {
    const std::string repo = MakeTree(Tree::kWhole);
    const std::string slot = scratch / "saves/1";
    enum class Hold { kFolder, kOpen, kRange };
    struct Case {
        const char* name;
        const char* held;
        Hold hold;
    };
    std::vector<Case> cases = {{"a folder where the journal stands", "save.journal", Hold::kFolder},
                               {"a folder where the profile stands", "profiles.json", Hold::kFolder}};
#ifdef _WIN32
    cases.push_back({"the tanks held open without sharing", "tanks.json", Hold::kOpen});
    cases.push_back({"the journal's bytes locked", "save.journal", Hold::kRange});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RemoveTestTree(slot));
        ASSERT_TRUE(MakeTestFolders(slot));
        for (const char* name : {"profiles.json", "inventory.json", "tanks.json", "histories.json"}) {
            if (std::string(name) != c.held || c.hold != Hold::kFolder) {
                ASSERT_TRUE(WriteTestFile(slot + "/" + name, "[]"));
            }
        }
        ASSERT_TRUE(WriteTestFile(slot + "/tanks.json.tmp", "[1]"));
        if (c.hold == Hold::kRange) {
            ASSERT_TRUE(WriteTestFile(slot + "/save.journal", "aquasim save 1\n"));
        }
        HostFileLock* hold = nullptr;
        HostRangeLock* range = nullptr;
        if (c.hold == Hold::kOpen) {
            bool elsewhere = false;
            hold = LockHostFile(String((slot + "/" + c.held).c_str()), elsewhere);
            ASSERT_NE(hold, nullptr);
        } else if (c.hold == Hold::kRange) {
            range = LockHostFileRange(slot + "/" + c.held);
            if (!range) {
                std::printf("(the reads of this system ignore another holder's range lock: that case is left out)\n");
                continue;
            }
        } else {
            ASSERT_TRUE(MakeTestFolders(slot + "/" + c.held));
        }
        const std::vector<std::string> before = TestTreeFiles(slot);
        g_boxes.clear();
        LogCapture log;
        EXPECT_EQ(GameProgramStart(game, Folders(repo)), 1);
        const std::string text =
            c.hold == Hold::kFolder
                ? std::string("The saved game cannot be read: a folder stands where the file ") + c.held +
                      " of the saved game in " + Shown("saves/1/") +
                      " should be. Move that folder away and start the game again; the saved game is kept as it is."
                : std::string("The saved game cannot be read: another program holds the file ") + c.held +
                      " of the saved game in " + Shown("saves/1/") +
                      ". Close that program and start the game again; the saved game is kept as it is.";
        EXPECT_EQ(g_boxes, std::vector<std::string>{"Aquasim: " + text});
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), text);
        UnlockHostFile(hold);
        UnlockHostFileRange(range);
        EXPECT_EQ(TestTreeFiles(slot), before) << "nothing of the save was written";
        EXPECT_EQ(ReadTestFile(slot + "/tanks.json.tmp").value_or(""), "[1]");
        EXPECT_FALSE(presentation.HasWindow());
        EXPECT_EQ(GetCurrentFsSystem().Get(), nullptr);
        EXPECT_EQ(game.saveFolderLock, nullptr);
        EXPECT_EQ(worker.ThreadId(), 0u);
        EXPECT_EQ(platform.SoundStarts(), 0u);
    }
}

// A save of which a file is damaged or missing while the others stand ends the start before anything
// shows, with the box naming the file, its folder and what to do; the files stay as they stood and
// nothing is left running.
TEST_F(GameProgramStartTest, ADamagedOrMissingSaveEndsTheStartWithABox) {
    const std::string repo = MakeTree(Tree::kWhole);
    const std::string slot = scratch / "saves/1";
    struct Case {
        const char* name;
        const char* file;
        const char* text;   // null: the file is missing
        const char* told;
    };
    const Case cases[] = {
        {"a stray character in the inventory", "inventory.json", "[{\"id\": 1, \"pid\": \"a\"}]x",
         "the file inventory.json of the saved game in FOLDER is damaged (its text is broken). It is kept as it "
         "is: put back a copy of it"},
        {"the tanks cut short", "tanks.json", "[{\"id\": 7, \"items\": []}",
         "the file tanks.json of the saved game in FOLDER is damaged (it is cut short). It is kept as it is: put "
         "back a copy of it"},
        {"the profiles emptied", "profiles.json", "",
         "the file profiles.json of the saved game in FOLDER is damaged (it is empty). It is kept as it is: put "
         "back a copy of it"},
        {"the histories missing", "histories.json", nullptr,
         "the file histories.json is missing from the saved game in FOLDER. The other files are kept as they "
         "are: put back a copy of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RemoveTestTree(slot));
        ASSERT_TRUE(MakeTestFolders(slot));
        ASSERT_TRUE(WriteTestFile(slot + "/profiles.json", "[{\"username\": \"ann\", \"settings\": {}}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/inventory.json", "[{\"id\": 1, \"pid\": \"a\"}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/tanks.json", "[{\"id\": 7, \"items\": []}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/histories.json", "[{\"id\": 7, \"sim\": <nil>}]"));
        const std::string good = ReadTestFile(slot + "/" + c.file).value_or("");
        if (c.text) {
            ASSERT_TRUE(WriteTestFile(slot + "/" + c.file, c.text));
        } else {
            ASSERT_TRUE(RemoveTestTree(slot + "/" + c.file));
        }
        const std::vector<std::string> before = TestTreeFiles(slot);
        const std::string folder = Shown("saves/1/");
        std::string told = c.told;
        told.replace(told.find("FOLDER"), 6, folder);
        const std::string text = "The saved game cannot be read: " + told + ", or move the folder " + folder +
                                 " away to start anew, and start the game again.";
        g_boxes.clear();
        LogCapture log;
        EXPECT_EQ(GameProgramStart(game, Folders(repo)), 1);
        EXPECT_EQ(g_boxes, std::vector<std::string>{"Aquasim: " + text});
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), text);
        EXPECT_EQ(TestTreeFiles(slot), before) << "nothing of the save was written";
        if (c.text) {
            EXPECT_EQ(ReadTestFile(slot + "/" + c.file).value_or("<gone>"), c.text);
        }
        EXPECT_FALSE(presentation.HasWindow());
        EXPECT_EQ(GetCurrentFsSystem().Get(), nullptr);
        EXPECT_EQ(game.saveFolderLock, nullptr);
        EXPECT_EQ(worker.ThreadId(), 0u);
        EXPECT_EQ(platform.SoundStarts(), 0u);
    }
}
