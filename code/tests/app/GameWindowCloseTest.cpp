// The player's close of the game's window, at the window's own close event as its close box sends
// it: the game's Quit, saved first; when that save fails the player is asked in the system's box,
// owned by the game's window on Windows, and each answer does what it says.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/LogCapture.h"
#include "../support/NativeBoxAnswer.h"
#include "../support/ScratchFolder.h"
#include "app/GameProgramStart.h"
#include "app/GameWindowPlatform.h"
#include "core/HostServices.h"
#include "core/FsSystem.h"
#include "game/Game.h"
#include "game/GameStartup.h"
#include "game/Worker.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "vis/VisRenderer.h"
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#endif

namespace {

// The replacement of the box: what it was shown, and its answer.
std::vector<std::string> g_asked;
bool g_answer = false;

bool AnswerBox(StringView caption, StringView text) {
    g_asked.push_back(caption.ToString().CStr() + std::string(": ") + text.ToString().CStr());
    return g_answer;
}

const char* const kSaveFiles[] = {"profiles.json", "inventory.json", "tanks.json", "histories.json"};

// The game as the program starts it, its window (SDL's offscreen driver, a real window under wine)
// on the window's own platform, from a copy of the data tree, with a saved game in slot 1 whose
// save fails: a folder stands where the save writes the new profile.
class GameWindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        ASSERT_FALSE(scratch.Path().empty());
        ASSERT_TRUE(MakeTestFolders(scratch / "bin"));
        ASSERT_TRUE(CopyTestTree(std::string(AQUASIM_SOURCE_DIR) + "/repo", scratch / "repo"));
        const std::string slot = scratch / "saves/1";
        ASSERT_TRUE(MakeTestFolders(slot));
        ASSERT_TRUE(WriteTestFile(slot + "/profiles.json", "[{\"username\": \"ann\", \"settings\": {}}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/inventory.json", "[{\"id\": 1, \"pid\": \"a\"}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/tanks.json", "[{\"id\": 7, \"items\": []}]"));
        ASSERT_TRUE(WriteTestFile(slot + "/histories.json", "[]"));
        ASSERT_TRUE(MakeTestFolders(slot + "/profiles.json.tmp"));
        for (const char* name : kSaveFiles)
            saved.push_back(ReadTestFile(slot + "/" + name).value_or(""));
        game.platform = &platform;
        game.presentation = &presentation;
        game.worker = &worker;
        game.ReadWindowSettings();
        GameSetNumber(game.activeprofileslot, 1.0);
        g_asked.clear();
        GameStartupFolders folders;
        folders.repo = String((scratch / "bin/../repo/").c_str());
        folders.saves = String((scratch / "saves").c_str());
        folders.dataRequired = true;
        ASSERT_EQ(GameProgramStart(game, folders), 0);
        ASSERT_TRUE(presentation.HasWindow());
        ASSERT_TRUE(game.slotLoaded);
        ASSERT_GT(game.profileDb.Count(), 0u);
    }
    void TearDown() override {
        SysSetMessageBoxOverride(nullptr);
        presentation.Shutdown();
        game.platform = nullptr;
        game.presentation = nullptr;
        game.worker = &g_worker;
        SetCurrentFsSystem(nullptr);
    }

    // The player closes the window, and the window's events are taken.
    void Close() {
        SysTestPostClose(presentation.Window());
        SysTestPumpPass();
    }
    // The save slot's files as they are now, in kSaveFiles' order.
    std::vector<std::string> SlotFiles() const {
        std::vector<std::string> files;
        for (const char* name : kSaveFiles)
            files.push_back(ReadTestFile(scratch / (std::string("saves/1/") + name)).value_or("<gone>"));
        return files;
    }
    // The question the failing save asks, as the box shows it.
    std::string Question() const {
        std::string folder = scratch / "saves/1/";
#ifdef _WIN32
        std::replace(folder.begin(), folder.end(), '/', '\\');
#endif
        return "Aquasim: The game could not be saved: a folder stands where the file profiles.json.tmp of the saved "
               "game in " + folder + " should be.\n\nWhat was played since the last save is lost if the game ends "
               "now. Quit without saving?";
    }

    ScratchFolder scratch{"windowclose"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch.Path()};   // read on POSIX only
    ScopedEnvironment sound{"SDL_AUDIODRIVER", "dummy"};            // likewise: no sound device needed
    std::vector<std::string> saved;
    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer presentation{game};
    Worker worker;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

}  // namespace

// "Back to the game" leaves the game running with its window, nothing saved; "Quit without saving"
// ends the run, and the end saves nothing over the save that stands.
TEST_F(GameWindowCloseTest, TheCloseAsksAsQuitWhenTheSaveFails) {
    SysSetMessageBoxOverride(&AnswerBox);
    g_answer = false;
    LogCapture back;
    Close();
    EXPECT_EQ(g_asked, std::vector<std::string>{Question()});
    EXPECT_FALSE(platform.QuitRequested());
    EXPECT_TRUE(presentation.HasWindow());
    EXPECT_FALSE(game.quitWithoutSaving);
    EXPECT_TRUE(HasLine(back.Lines(), "Quit: the player went back to the game, which was not saved"));
    SysTestPumpPass();
    EXPECT_TRUE(presentation.HasWindow()) << "the game goes on";

    g_asked.clear();
    g_answer = true;
    LogCapture quit;
    Close();
    EXPECT_EQ(g_asked, std::vector<std::string>{Question()});
    EXPECT_TRUE(platform.QuitRequested());
    EXPECT_TRUE(game.quitWithoutSaving);
    EXPECT_TRUE(HasLine(quit.Lines(), "Quit: the player quits without saving"));
    game.Shutdown();
    EXPECT_TRUE(HasLine(quit.Lines(), "Shutdown: not saved, as the player chose to quit without saving"));
    EXPECT_EQ(SlotFiles(), saved);
}

// The close whose save goes through asks nothing and quits, its save said once.
TEST_F(GameWindowCloseTest, TheCloseWithASaveThatGoesThroughQuits) {
    ASSERT_TRUE(RemoveTestTree(scratch / "saves/1/profiles.json.tmp"));
    SysSetMessageBoxOverride(&AnswerBox);
    LogCapture log;
    Close();
    EXPECT_TRUE(g_asked.empty());
    EXPECT_TRUE(platform.QuitRequested());
    game.Shutdown();
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved the game in /saves/1/"), 1);
    EXPECT_NE(SlotFiles(), saved);
}

// The player quits while the start still opens the last tank: the save names that tank as the one
// to go back to, and what the worker delivers after Quit's save changes nothing, so the end writes
// nothing more (a tank shown late made the end save again, its last tank then set).
TEST_F(GameWindowCloseTest, ATankArrivingAfterTheQuitsSaveChangesNothing) {
    ASSERT_TRUE(RemoveTestTree(scratch / "saves/1/profiles.json.tmp"));
    ASSERT_NE(game.openTankRequest, 0) << "the start asks for the last tank";
    ASSERT_EQ(presentation.TankOnScreen(), nullptr) << "no frame ran yet";
    LogCapture log;
    game.QuitAfterSave();
    ASSERT_TRUE(platform.QuitRequested());
    const std::vector<std::string> atQuit = SlotFiles();
    EXPECT_NE(atQuit[0].find("\"last_tankid\": 7"), std::string::npos) << "the tank asked for\n" << atQuit[0];
    for (int waited = 0; !worker.IsIdle() && waited < 60000; ++waited)
        SleepMs(1);
    ASSERT_TRUE(worker.IsIdle());
    game.Update(1.0 / 60.0);
    game.FinishFrame();
    EXPECT_EQ(presentation.TankOnScreen(), nullptr) << "the tank came after Quit's save";
    game.Shutdown();
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved the game in /saves/1/"), 1);
    EXPECT_EQ(SlotFiles(), atQuit);
}

#ifdef _WIN32
// The system's own box, answered as a player would: it is owned by the game's window, which is
// active again once the box is gone (a box without an owner left no window active under wine without
// a window manager, the game's window dead to the keys until clicked); each answer does what it says.
TEST_F(GameWindowCloseTest, TheSystemsBoxIsOwnedByTheGamesWindow) {
    void* hwnd = presentation.Window()->hwnd;
    ASSERT_NE(hwnd, nullptr);
    {
        NativeBoxAnswer player(false);
        Close();
        EXPECT_TRUE(player.Answered());
        EXPECT_EQ(player.Owner(), hwnd);
    }
    EXPECT_FALSE(platform.QuitRequested());
    EXPECT_EQ(ActiveNativeWindow(), hwnd);
    {
        NativeBoxAnswer player(true);
        Close();
        EXPECT_TRUE(player.Answered());
        EXPECT_EQ(player.Owner(), hwnd);
    }
    EXPECT_TRUE(platform.QuitRequested());
    EXPECT_TRUE(game.quitWithoutSaving);
    game.Shutdown();
    EXPECT_EQ(SlotFiles(), saved);
}
#endif
