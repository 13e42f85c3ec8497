// The game's start-up and shutdown, the headless run with the player at the UI, and the program's
// frame clock and loop.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../support/GameHeadlessPlayer.h"
#include "app/GameHeadlessLoop.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostServices.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadless.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameStartup.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "core/ResourceFinder.h"
#include "game/GameProcResource.h"
#include "ui/UiGameServices.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimThermoDb.h"

using fstest::ReadHostText;
using fstest::Std;
using fstest::WriteHostText;

namespace {

std::string Text(const String& s) { return Std(s); }

// A data tree of the test's own: the game's configuration and thermodynamic data, one prototype,
// one quest, the weekly process, a language file and the "easy" new game with one tank, whose clock
// starts 800 s before the end of its first week.
void WriteTree(const fstest::TempFolder& repo) {
    // The configuration and the thermodynamic data are the real files of the source tree, so these
    // tests also depend on their content. The rest of the tree is made up here.
    const std::string source = AQUASIM_SOURCE_DIR;
    WriteHostText(repo / "config/game.ini", ReadHostText(source + "/repo/config/game.ini"));
    WriteHostText(repo / "db/thermo.json", ReadHostText(source + "/repo/db/thermo.json"));
    WriteHostText(repo / "db/ground.json", "[{\"pid\": \"sand\"}]");
    WriteHostText(repo / "db/prototypes.json", "[{\"pid\": \"guppy\", \"category\": \"population\"}]");
    WriteHostText(repo / "db/quests.json", "[{\"id\": 5, \"info\": {\"name\": \"First steps\"}}]");
    WriteHostText(repo / "lang/en.json", "{\"@ui_newgame_label_easy_title\": \"My first tank\"}");
    // The note written here is what the headless run later expects as the player's last summary,
    // which proves that the process ran at the week's end.
    WriteHostText(repo / "proc/weekly.proc",
                  "def process()\n game.profile.weeklysummary.note := \"week ended\"\nend\n");
    // A week is 7 * 86400 = 604800 s, so a start at 604000 leaves 800 s. Quest 5 is the one
    // defined in quests.json, and the username "template" must have become "Player" by the time
    // the game is saved.
    WriteHostText(repo / "db/newgame-easy/profiles.json",
                  "[{\"username\": \"template\", \"level\": 1, \"xp\": 0, \"time\": {\"seconds\": 604000, "
                  "\"microseconds\": 0}, \"quests\": {\"available\": [5]}, \"settings\": {}, \"log\": []}]");
    WriteHostText(repo / "db/newgame-easy/inventory.json", "[]");
    WriteHostText(repo / "db/newgame-easy/tanks.json",
                  "[{\"id\": 1, \"dimensions\": {\"width\": 0.6, \"height\": 0.4, \"depth\": 0.3}, \"items\": []}]");
}

// The process-wide game on headless seams and a worker of the test's own; put back at the end.
struct StartupFixture {
    fstest::TempFolder repo;
    fstest::TempFolder saves;
    // This is a reference to the one game of the process and not a fresh object, so whatever a
    // test changes in it lasts until someone puts it back.
    Game& game = GameInstance();
    GameHeadlessPlatform platform;
    GameHeadlessPresentation presentation;
    Worker worker;

    StartupFixture() {
        WriteTree(repo);
        game.platform = &platform;
        game.presentation = &presentation;
        game.worker = &worker;
        // Called once the platform is set, because the settings are read from the platform's
        // registry. A test that changes registry values afterwards has to call it again.
        game.ReadWindowSettings();
    }
    ~StartupFixture() {
        // The game outlives this fixture, so its pointers are cleared before the platform,
        // presentation and worker they lead to are destroyed. The worker goes back to the global
        // one and not to null.
        game.platform = nullptr;
        game.presentation = nullptr;
        game.worker = &g_worker;
        // Script variables keep their values between tests; a leftover slot or speed would change
        // how the next start-up behaves.
        GameSetNumber(game.activeprofileslot, 0.0);
        GameSetNumber(game.fforward, 0.0);
        SetCurrentFsSystem(nullptr);
    }
    GameStartupFolders Folders() const {
        GameStartupFolders folders;
        // The repo folder carries its closing slash and the saves folder does not, in the same
        // form as the results of RepoBaseOf and SavesBaseOf.
        folders.repo = String((repo.Path() + "/").c_str());
        folders.saves = String(saves.Path().c_str());
        return folders;
    }
};

}  // namespace

TEST(GameStartup, FoldersOfTheProgram) {
    struct Case {
        const char* program;
        const char* repo;
    };
    // The path is cut at its last slash and "/../repo/" is added: "/opt/aquasim/bin/aquasim"
    // becomes "/opt/aquasim/bin" plus that ending, and "/aquasim" leaves nothing before it. A name
    // without a slash is kept whole, which gives "aquasim/../repo/".
    for (const Case& c : std::vector<Case>{{"/opt/aquasim/bin/aquasim", "/opt/aquasim/bin/../repo/"},
                                          {"/aquasim", "/../repo/"},
                                          {"aquasim", "aquasim/../repo/"},
                                          {"", "/../repo/"}})
        EXPECT_EQ(Text(GameStartupFolders::RepoBaseOf(StringView(c.program))), c.repo) << c.program;
    EXPECT_EQ(Text(GameStartupFolders::SavesBaseOf(StringView("/home/ann/.local/share"))),
              "/home/ann/.local/share/org.aquasim.aquasim");
    EXPECT_EQ(Text(GameStartupFolders::SavesBaseOf(StringView(""))), "")
        << "no saved-games folder: no save folder, never one at the root";
    const GameStartupFolders program = GameStartupFolders::ForProgram();
    const std::string repo = Text(program.repo);
    // The ending "/../repo/" has 9 characters. A shorter string would make size() - 9 wrap around
    // in the next line, so the test stops here instead.
    ASSERT_GE(repo.size(), 9u);
    EXPECT_EQ(repo.substr(repo.size() - 9), "/../repo/");
    EXPECT_EQ(repo.find("tests_game"), std::string::npos) << "the program's folder, not its file";
}

TEST(GameStartup, BringsEverythingUpAndTakesItDown) {
    StartupFixture f;
    // A profile in slot 1 whose last tank is 2.
    WriteHostText(f.saves / "1/profiles.json",
                  "[{\"username\": \"ann\", \"level\": 1, \"settings\": {\"last_tankid\": 2}}]");
    WriteHostText(f.saves / "1/inventory.json", "[]");
    WriteHostText(f.saves / "1/tanks.json", "[{\"id\": 1, \"items\": []}, {\"id\": 2, \"items\": []}]");
    WriteHostText(f.saves / "1/histories.json", "[]");

    ASSERT_TRUE(f.game.Startup(f.Folders()));
    // Holds a reference of its own, so the file system can be examined whatever the game does with
    // its binding.
    SharedRef bound = GetCurrentFsSystem();
    ASSERT_TRUE(bound);
    std::vector<std::string> mounts;
    for (const auto& mount : static_cast<FsMountTable*>(bound.As<FsSystem>())->Mounts())
        mounts.push_back(Std(mount.key));
    // Sorted because only the set of mounts matters, not the order in which they are listed.
    std::sort(mounts.begin(), mounts.end());
    EXPECT_EQ(mounts, (std::vector<std::string>{"libkrt", "models", "repo", "saves", "sys"}));
    EXPECT_TRUE(bound.As<FsSystem>()->Exists("/libkrt/fonts/"));
    EXPECT_TRUE(f.game.configuration) << "game.ini";
    // The fallback of -1 is not positive, so the check passes only with a value really read from
    // game.ini.
    EXPECT_GT(f.game.ConfigInt("game:ep_delta_base", -1), 0);
    EXPECT_GT(g_simThermoDb.speciesCount, 0u);
    EXPECT_EQ(f.game.fforward.Value(), 1.0) << "Setup ran";
    EXPECT_EQ(f.game.uigrid.Value(), 20.0);
    EXPECT_TRUE(g_groundDb.resource);
    EXPECT_EQ(g_prototypeDb.Count(), 1u);
    EXPECT_EQ(g_questDb.Count(), 1u);
    // One profile and two tanks are the content of save slot 1, so Startup has loaded the slot
    // along with the game's own data.
    EXPECT_EQ(f.game.profileDb.Count(), 1u);
    EXPECT_EQ(f.game.tankDb.Count(), 2u);
    EXPECT_EQ(f.game.ListenerCount(&f.game.gameLog), 1);
    EXPECT_EQ(f.platform.SoundStarts(), 1u);
    EXPECT_EQ(f.worker.ThreadId() != 0, true) << "the worker runs";
    UiGameServices* ui = UiGetGameServices();
    ASSERT_NE(ui, nullptr) << "the user interface reaches the game";
    EXPECT_EQ(ui->GameValue(), &f.game);
    EXPECT_EQ(ui->Gettext(), GameGettextBuiltin());
    EXPECT_NE(ui->ConfigValue("game:ep_delta_base"), nullptr);
    EXPECT_EQ(ui->ConfigValue("game:nothing"), nullptr);
    // A key without a translation comes back unchanged, so the interface always has some text to
    // show.
    EXPECT_EQ(Std(ui->Translate("no such key")), "no such key");
    // The cast to const selects the read-only access. The pointer it returns is then compared with
    // the one from FindQuest, which must lead to the same element and not to a copy.
    const JsonValue* quest = static_cast<const QuestDb&>(g_questDb).ItemAt(0);
    int32_t questId = 0;
    ASSERT_TRUE(JsonValue::GetInt(quest->Find("id"), questId));
    EXPECT_EQ(ui->FindQuest(questId), quest) << "the quest in place, read-only";
    EXPECT_EQ(ui->FindQuest(questId + 1000), nullptr);
    EXPECT_EQ(ui->FindQuest(-1), nullptr);
    // Adding 2^32 leaves the low 32 bits as they were: for id 5 the sum is 4294967301, which cut
    // to 32 bits is 5 again. A lookup that narrowed the number before checking its range would
    // wrongly find the quest.
    EXPECT_EQ(ui->FindQuest(int64_t(questId) + (int64_t(1) << 32)), nullptr) << "no wrap to 32 bits";
    EXPECT_TRUE(GetResourceFinder("UiScriptResource"));

    // The reopened tank arrives through the worker.
    for (int i = 0; i < 2000 && !f.worker.IsIdle(); ++i)
        SleepMs(1);
    // The worker being idle is not enough; the loaded tank is expected on screen only after the
    // main thread has finished a frame.
    f.game.FinishFrame();
    ASSERT_NE(f.presentation.TankOnScreen(), nullptr);
    EXPECT_EQ(f.presentation.TankOnScreen()->TankId(), 2);

    f.game.Shutdown();
    EXPECT_EQ(UiGetGameServices(), nullptr);
    EXPECT_EQ(f.platform.SoundStops(), 1u);
    EXPECT_TRUE(f.worker.HasEnded());
    // The count was 1 after Startup, so Shutdown must remove the listener it added. The
    // process-wide game would otherwise collect one more with each start.
    EXPECT_EQ(f.game.ListenerCount(&f.game.gameLog), 0);
    EXPECT_EQ(f.game.profileDb.Count(), 0u);
    EXPECT_EQ(f.game.tankDb.Count(), 0u);
    EXPECT_EQ(g_prototypeDb.Count(), 0u);
    EXPECT_EQ(g_questDb.Count(), 0u);
    EXPECT_FALSE(g_groundDb.resource);
    EXPECT_EQ(g_simThermoDb.speciesCount, 0u);
    EXPECT_FALSE(f.game.configuration);
    EXPECT_EQ(f.presentation.TankOnScreen(), nullptr) << "the renderer's shutdown released the view";
    // Read from the disk, because the databases in memory are empty by now. Releasing the view
    // during shutdown must not wipe the record of the last tank.
    const std::string saved = ReadHostText(f.saves / "1/profiles.json");
    EXPECT_NE(saved.find("\"last_tankid\": 2"), std::string::npos) << saved;
}

TEST(GameStartup, EmptyTreeStartsAndStops) {
    // Nothing loads: every database stays empty, nothing is written, nothing fails.
    fstest::TempFolder empty;
    StartupFixture f;
    GameStartupFolders folders;
    // The fixture has written a full tree of its own, but Startup is pointed at a folder with
    // nothing in it.
    folders.repo = String((empty.Path() + "/repo/").c_str());
    folders.saves = String();   // no saved-games folder
    ASSERT_TRUE(f.game.Startup(folders));
    EXPECT_FALSE(GetCurrentFsSystem().As<FsSystem>()->Exists("/saves"));
    EXPECT_EQ(g_simThermoDb.speciesCount, 0u);
    EXPECT_EQ(f.game.profileDb.Count(), 0u);
    // One full frame is run without configuration, profile or tank, to show that the update and
    // the drawing cope with having no data.
    f.game.Update(0.016);
    f.game.FinishFrame();
    f.game.Shutdown();
    EXPECT_EQ(f.presentation.TankOnScreen(), nullptr);
}

TEST(GameHeadless, NewGameAWeekAndTheSavesLoadedBack) {
    fstest::TempFolder repo;
    fstest::TempFolder saves;
    WriteTree(repo);
    GameHeadlessPlayer player(nullptr);
    GameHeadlessRun run;
    run.repo = String(repo.Path().c_str());
    run.saves = String(saves.Path().c_str());
    // Twelve frames of 0.1 s at speed 1000 give at most 1200 game seconds. Eight are enough to
    // pass the 800 s that are left, and the other four leave room for frames spent before the new
    // game is running.
    run.frames = 12;
    run.dt = 0.1;
    run.speed = 1000.0;   // 100 game seconds a frame; the new game starts 800 s before its week ends
    run.afterFrame = GameHeadlessPlayer::Hook;
    // The hook is a plain function and finds its player through this pointer, so the player has to
    // live until RunFrames returns.
    run.user = &player;
    ASSERT_TRUE(GameHeadless::RunFrames(run));

    EXPECT_TRUE(player.newGameAsked);
    EXPECT_EQ(player.questsAccepted, 1u);
    // Exactly one: the next week ends at 1209600 s, far beyond what these frames can reach.
    EXPECT_EQ(player.weeks, 1u);
    EXPECT_EQ(player.lastSummary, "{ \"note\": \"week ended\" }");
    EXPECT_EQ(GetCurrentFsSystem().Get(), nullptr) << "unbound after the run";

    // What the saves hold.
    SharedRef root(new FsMountTable);
    // The run has unbound its own file system, so the test mounts the saves folder again to read
    // what was written.
    root.As<FsSystem>()->Mount("saves", SharedRef(new FsHostTree(run.saves)), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    SharedRef profiles = DbResource::FindOrCreate("/saves/1/profiles.json", 3);
    profiles.As<Resource>()->Load();
    // This refers into the resource's own document, so "profiles" has to be held for as long as
    // "saved" is read.
    const JsonValue& saved = profiles.As<DbResource>()->Document();
    int32_t seconds = 0, lastTank = 0, ongoing = 0;
    String name;
    EXPECT_TRUE(JsonValue::GetInt(saved.Find("[0].time.seconds"), seconds));
    // Only a lower bound is checked, since the exact time depends on how many of the frames the
    // new game was already running.
    EXPECT_GE(seconds, 604800) << "a week went by";
    EXPECT_TRUE(JsonValue::GetInt(saved.Find("[0].settings.last_tankid"), lastTank));
    EXPECT_EQ(lastTank, 1);
    EXPECT_TRUE(JsonValue::GetInt(saved.Find("[0].quests.ongoing[0]"), ongoing));
    // The quest was offered under "available" in the template, and accepting it has put it under
    // "ongoing".
    EXPECT_EQ(ongoing, 5);
    EXPECT_TRUE(JsonValue::ToString(saved.Find("[0].username"), name));
    EXPECT_EQ(Std(name), "Player");
    // Released before the second run, which must load the slot from disk and not find this
    // document still in memory. "saved" is no longer valid from here on.
    profiles = SharedRef();
    SetCurrentFsSystem(nullptr);

    // A second run loads the slot back: no new game, the clock goes on from the saved time.
    GameHeadlessPlayer again(nullptr);
    // At most 4 * 0.1 = 0.4 s pass at speed 1, too little to reach the next whole second, so the
    // saved "seconds" must be the same as after the first run.
    run.frames = 4;
    run.speed = 1.0;
    run.user = &again;
    ASSERT_TRUE(GameHeadless::RunFrames(run));
    EXPECT_FALSE(again.newGameAsked);
    EXPECT_EQ(again.weeks, 0u);
    const std::string text = ReadHostText(saves / "1/profiles.json");
    EXPECT_NE(text.find("\"seconds\": " + std::to_string(seconds)), std::string::npos)
        << "0.2 s of play: the same second (" << seconds << ")\n" << text;
    EXPECT_NE(text.find("\"username\": \"Player\""), std::string::npos);
}

TEST(GameHeadlessLoop, FrameClock) {
    // Static, so that the lambda below can read it without a capture; only a lambda without
    // captures converts to a plain function pointer.
    static int64_t now = 0;
    // With 1000 counts a second, each count of "now" is one millisecond.
    SetPerfCounterSource([] { return now; }, 1000);
    GameFrameClock clock;
    now = 5000;
    // There is no earlier reading to subtract from, so the step counts as 0 whatever the counter
    // shows, and 5000 has no effect.
    EXPECT_FLOAT_EQ(clock.Tick(), 0.01665f) << "the first tick: (0 + 0.0333) / 2";
    now += 17;
    // The result is the mean of the previous step and this one: (0.0333 + 0.017) / 2 = 0.02515 s.
    // Averaging evens out single uneven frames.
    EXPECT_FLOAT_EQ(clock.Tick(), (0.0333f + 0.017f) / 2.0f);
    now += 4000;   // a stall
    // The 4 s step is cut to 0.1 s before averaging, which gives 0.0585 s and keeps a stall from
    // turning into one huge step of the simulation.
    EXPECT_FLOAT_EQ(clock.Tick(), (0.017f + 0.1f) / 2.0f) << "clamped to 0.1";
    now += 16;
    // Gives (0.1 + 0.016) / 2 = 0.058 s. Had the full 4 s been remembered, the stall would still
    // show in this frame.
    EXPECT_FLOAT_EQ(clock.Tick(), (0.1f + 0.016f) / 2.0f) << "the clamped step is the previous one";
    // The counter source is shared by the whole process and is put back for the tests that follow.
    SetPerfCounterSource(nullptr, 0);
}

TEST(GameHeadlessLoop, QuitAndSignalsEndTheRun) {
    StartupFixture f;
    // The Quit built-in.
    f.platform.Quit();
    GameHeadlessLoop::Run(f.game, f.platform);
    // The request is checked before the first frame, so a game told to quit beforehand draws
    // nothing.
    EXPECT_EQ(f.presentation.frames, 0u);

    // Installing the handlers requests nothing.
    GameHeadlessLoop::ClearStop();
    GameHeadlessLoop::InstallSignalHandlers();
    EXPECT_FALSE(GameHeadlessLoop::StopRequested());
#ifndef _WIN32
    // SIGINT and SIGTERM only set the flag that ends the loop. (Windows delivers the console's
    // Ctrl+C instead, which a program run through a pipe under wine has no console to receive.)
    // SIGHUP too: the terminal the game was started from closed. Each says which it was.
    GameHeadlessPlatform running;
    const std::pair<int, int32_t> requests[] = {
        {SIGINT, kEndRequest_Interrupt}, {SIGTERM, kEndRequest_Terminate}, {SIGHUP, kEndRequest_Hangup}};
    // Inside the loop "signal" is the number being tested and hides the library function of that
    // name, which is used again after the loop.
    for (const auto& [signal, request] : requests) {
        // Cleared in each round, so that the request from the previous signal cannot pass for this
        // one's.
        GameHeadlessLoop::ClearStop();
        GameHeadlessLoop::InstallSignalHandlers();
        EXPECT_EQ(GameHeadlessLoop::StopRequest(), 0);
        raise(signal);
        EXPECT_TRUE(GameHeadlessLoop::StopRequested()) << signal;
        EXPECT_EQ(GameHeadlessLoop::StopRequest(), request) << signal;
        // Returning at all is the check here: without the stop request the loop would go on
        // running.
        GameHeadlessLoop::Run(f.game, running);
    }
    EXPECT_STREQ(EndRequestName(kEndRequest_Hangup), "SIGHUP");
    // The default handling is restored, so that the test program itself can again be ended by
    // these signals.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
#endif
    GameHeadlessLoop::ClearStop();

    // A tick runs the frame: update, script variables, the frame drawn.
    GameFrameClock clock;
    GameHeadlessLoop::Tick(f.game, clock);
    EXPECT_EQ(f.presentation.frames, 1u);
    // The first tick of a new clock does not depend on real time, so the exact value can be
    // expected: 0.0333 / 2.
    EXPECT_FLOAT_EQ(float(f.game.dt.Value()), 0.01665f);
}

TEST(GameStartup, FullScreenFromTheRegistry) {
    // The registry's flag and mode index; index 0 selects no mode: windowed, the flag kept and
    // written back as 1. Without a presentation the platform switches the display.
    struct Case {
        const char* name;
        int64_t flag;
        int64_t index;
        bool switched;
        int64_t writtenFlag;
    };
    // The third case separates what was asked from what was done: the display stays windowed, yet
    // the flag is written back as 1. The last shows that any non-zero flag counts as set, so -7
    // comes back as 1.
    const std::vector<Case> cases = {
        {"windowed", 0, 1, false, 0},
        {"full screen in mode 1", 1, 1, true, 1},
        {"full screen asked, index 0: windowed", 1, 0, false, 1},
        {"any non-zero flag", -7, 1, true, 1},
    };
    for (const Case& c : cases) {
        fstest::TempFolder empty;
        StartupFixture f;
        f.game.presentation = nullptr;
        f.platform.WriteRegistryValue(kGameRegistryIsFullscreen, c.flag);
        f.platform.WriteRegistryValue(kGameRegistryFullscreenModeIndex, c.index);
        // The fixture's constructor read the settings before these registry values existed, so
        // they have to be read again before Startup acts on them.
        f.game.ReadWindowSettings();
        GameStartupFolders folders;
        folders.repo = String((empty.Path() + "/repo/").c_str());
        ASSERT_TRUE(f.game.Startup(folders)) << c.name;
        EXPECT_EQ(f.platform.IsFullscreen(), c.switched) << c.name;
        if (c.switched) {
            EXPECT_EQ(f.platform.FullscreenMode().width, 1280u) << c.name;
        }
        f.game.Shutdown();
        f.game.WriteWindowSettings();
        // Starts as -1, which no case expects, so a read that leaves the variable alone cannot
        // pass for a stored 0 or 1.
        int64_t flag = -1;
        EXPECT_TRUE(f.platform.ReadRegistryValue(kGameRegistryIsFullscreen, flag));
        EXPECT_EQ(flag, c.writtenFlag) << c.name;
        // The fixture does not put these two variables back, and the game is shared by all cases,
        // so they are reset here before the next one.
        GameSetBool(f.game.isfullscreen, false);
        GameSetNumber(f.game.fullscreenmodeindex, 0.0);
    }
}
