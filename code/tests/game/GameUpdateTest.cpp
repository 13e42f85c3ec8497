// The frame update: the pause rule, the game clock with its energy and weekly process, the tank
// steps, screensaver mode, the camera smoothing and focus, the worker poll and CameraFocus.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "GameScriptSupport.h"
#include "GameTestDoubles.h"
#include "core/HostServices.h"
#include "core/ResourceFinder.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameListener.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "gamedb/WorkerPort.h"

using gametest::CallLog;
using gametest::RecordingActorView;
using gametest::RecordingPresentation;
using gametest::RecordingTankView;

namespace {

// Counts weekly notices and swallows the other events, so a test can tell exactly how often the
// end of a week was announced.
struct WeeklyListener : GameListener {
    int weekly = 0;
    void OnExperience(int32_t, int32_t) override {}
    void OnLevelUp(int32_t) override {}
    void OnIncomeAcquired(double, double) override {}
    void OnItemAcquired(int32_t, uint32_t) override {}
    void OnTankAcquired(int32_t) override {}
    void OnWeeklyStatus() override { ++weekly; }
    void OnQuestAvailable(int32_t) override {}
    void OnQuestAccepted(int32_t, bool) override {}
    void OnQuestFinished(int32_t, bool) override {}
};

// A UI document standing for the user interface's: it loads when told to.
class TestUiDocument : public Resource {
public:
    explicit TestUiDocument(String path) : Resource(std::move(path)) {}
    // The entry is taken out by name and by pointer while the object still exists, so the registry
    // is not left pointing at a destroyed document.
    ~TestUiDocument() override {
        Orphan();
        Registry().Remove(name, this);
    }
    // The outcome of a load is whatever the static flag says at that moment, which lets a test
    // have a document that exists but failed to load.
    bool DoLoad() override { return loads; }
    void DoUnload() override {}
    // The registry is allocated once and not deleted, so a document destroyed late, even during
    // process exit, can still remove itself from it.
    static ResourceRegistry<TestUiDocument>& Registry() {
        static ResourceRegistry<TestUiDocument>* registry = new ResourceRegistry<TestUiDocument>;
        return *registry;
    }
    static SharedRef FindOrCreate(String path, uint32_t flags) { return Registry().FindOrCreate(std::move(path), flags); }
    // Shared by all documents and not put back by UpdateFixture; a test that sets it to false has
    // to set it to true again.
    static bool loads;
};
bool TestUiDocument::loads = true;

// A script cannot touch a C++ counter, so it adds to a numeric game field instead.
// UpdateFixture::Counter reads that field back, and the fixture's destructor returns it to 0.
const char* const kCountingProc = "def process()\n game.tutorialid := game.tutorialid + 1\nend\n";

// The process-wide game (the one scripts see) with "/repo" over a temporary folder, a profile, a
// recording presentation (no tank shown until a test attaches one) and game speed 1; everything
// is put back at the end.
struct UpdateFixture {
    // Members are built in this order and destroyed in reverse. The log has to come before the
    // presentation, which is constructed with it, and the bound folder is the last to go.
    fstest::BoundRepo repo;
    Game& game = GameInstance();
    CallLog log;
    RecordingPresentation presentation{log};
    WeeklyListener listener;

    // The given text is one profile record without a name; "ann" is added and the record becomes
    // the whole profile list, which is what makes CurrentProfile usable in Profile(). The default
    // level of 1 lets the weekly process run, while tests that want the clock alone pass level 0.
    explicit UpdateFixture(const std::string& profile = "{time: {seconds: 0, microseconds: 0}, level: 1}") {
        game.LinkDatabases();
        JsonValue list;
        list.SetArray();
        JsonValue record = JsonOf(profile);
        record.SetStringAt("username", String("ann"));
        list.Append(record);
        game.profileDb.SetDocument(list);
        game.presentation = &presentation;
        game.RegisterListener(&listener);
        GameSetNumber(game.fforward, 1.0);
        // The camera is a global that carries smoothed values from frame to frame, so each fixture
        // starts from a fresh one; otherwise the exact camera expectations would depend on the
        // test before.
        g_gameCamera = GameCamera();
        // From here on, a path set on uipage or uioverlay resolves to a TestUiDocument, so no real
        // user interface is needed.
        RegisterResourceFinder("UiScriptResource", &TestUiDocument::FindOrCreate);
    }
    // The game outlives the fixture, so its pointers to the listener, the presentation and a
    // test's local Worker have to be dropped here. Not covered are g_selectedactor,
    // g_awaitedRequest, g_prototypeDb and TestUiDocument::loads; a test that changes one of them
    // must leave it reset itself.
    ~UpdateFixture() {
        game.UnregisterListener(&listener);
        game.presentation = nullptr;
        game.worker = nullptr;
        game.profileDb.Reset();
        game.inventoryDb.Reset();
        game.tankDb.Reset();
        // The two documents are let go before their finder is unregistered below.
        game.uipage.Clear();
        game.uioverlay.Clear();
        RegisterResourceFinder("UiScriptResource", nullptr);
        g_questDb.Reset();
        g_gameCamera = GameCamera();
        GameSetNumber(game.fforward, 0.0);
        GameSetNumber(game.tutorialid, 0.0);
        GameSetNumber(game.dt, 0.0);
        GameSetBool(game.weeklypending, false);
        GameSetBool(game.ispaused, false);
        GameSetBool(game.screensaver_mode, false);
    }
    // The new view is handed to the presentation and no pointer is kept here; a test that needs
    // the view reads presentation.tank.
    void ShowTank(int32_t id = 1) { presentation.AttachTank(new RecordingTankView(log, id)); }
    void WeeklyProc(const std::string& text) { fstest::WriteHostText(repo.Host("proc/weekly.proc"), text); }
    // Dereferences the current profile unchecked, which holds as long as the record stored by the
    // constructor is still in profileDb.
    JsonValue& Profile() { return *game.CurrentProfile(); }
    // Starts from a number no test expects, so a path that yields no integer cannot pass for a
    // stored 0.
    int32_t Int(const char* path) {
        int32_t value = -12345;
        JsonValue::GetInt(Profile().Find(path), value);
        return value;
    }
    // The fallback of -1 cannot be mistaken for an energy total, since the totals compared here
    // are positive.
    double Number(const char* path) { return JsonValue::GetDoubleOr(Profile().Find(path), -1.0); }
    double Counter() { return game.tutorialid.Value(); }
    // Quest 3 ongoing, counting its frame updates in tutorialid.
    void CountingQuest() {
        // The script file has to exist before LoadProcs runs, and the quest list has to be set
        // before it too, because LoadProcs works from the list's proc paths.
        fstest::WriteHostText(repo.Host("quests/q3.proc"),
                              "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 1\nend\n");
        g_questDb.SetDocument(JsonOf("[{id: 3, proc: \"/repo/quests/q3.proc\"}]"));
        g_questDb.LoadProcs();
        // The default profile has no "quests" object, so it is made on demand. Listing id 3 as
        // ongoing is what makes the quest receive frame updates.
        Profile().GetOrAddObject("quests")->AddMember("ongoing")->Assign(JsonOf("[3]"));
    }
};

}  // namespace

// The game pauses for any one of three reasons: a speed that is not above zero, one of the menu
// pages, or a pending week. The tank page, or no page, at speed 1 with nothing pending keeps it
// running.
TEST(GameUpdate, PauseRule) {
    struct Case {
        double speed;
        const char* page;   // null: no page
        bool weekly;
        bool paused;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows change one reason at a time. NaN is listed because it compares false with
    // everything, so a test written as "speed <= 0" would let it through as running; the row
    // expects a pause.
    const std::vector<Case> cases = {
        {0.0, nullptr, false, true},           {0.0, "/repo/ui/tank.ui", false, true},
        {2.0, "/repo/ui/start.ui", false, true}, {1.0, "/repo/ui/restart.ui", false, true},
        {1.0, "/repo/ui/credits.ui", false, true}, {1.0, "/repo/ui/profiles.ui", false, true},
        {1.0, "/repo/ui/settings.ui", false, true}, {1.0, "/repo/ui/newgame.ui", false, true},
        {1.0, "/repo/ui/newgame-warning.ui", false, true}, {1.0, "/repo/ui/tank.ui", false, false},
        {1.0, nullptr, false, false},          {1.0, "/repo/ui/tank.ui", true, true},
        {nan, "/repo/ui/tank.ui", false, true}, {-1.0, "/repo/ui/tank.ui", false, true},
    };
    for (const Case& c : cases) {
        // A fixture per row, because the game is process-wide and a page or flag from one row
        // would otherwise decide the next.
        UpdateFixture f;
        GameSetNumber(f.game.fforward, c.speed);
        GameSetBool(f.game.weeklypending, c.weekly);
        if (c.page)
            f.game.uipage.SetPath(String(c.page), kResource_Create | kResource_Find);
        f.game.Update(0.016);
        EXPECT_EQ(f.game.ispaused.ToBool(), c.paused) << c.speed << " " << (c.page ? c.page : "<none>");
        // dt holds the raw frame time, neither scaled by the speed nor zeroed by the pause: the
        // rows with speed 0 still expect 0.016.
        EXPECT_EQ(f.game.dt.Value(), 0.016);
    }
}

// Starts 10 ms before the end of the first week (7 * 86400 = 604800 s) and steps 16 ms. The
// notice, the flag and the pause depend on the level and not on the script: a missing, broken or
// process-less weekly.proc still ends the week, while level 0 passes the boundary silently.
TEST(GameUpdate, ClockCrossesTheWeek) {
    struct Case {
        int32_t level;
        const char* proc;   // null: no weekly.proc
        int32_t runs;
        bool pending;
    };
    const std::vector<Case> cases = {
        {1, kCountingProc, 1, true},
        {0, kCountingProc, 0, false},
        {1, nullptr, 0, true},
        {1, "def process(\n", 0, true},            // does not compile
        {1, "def other()\nend\n", 0, true},        // no process
    };
    for (const Case& c : cases) {
        // 990000 + 16000 = 1006000 microseconds, so one second is carried and 6000 remain.
        UpdateFixture f("{time: {seconds: 604799, microseconds: 990000}, level: " + std::to_string(c.level) + "}");
        if (c.proc)
            f.WeeklyProc(c.proc);
        f.ShowTank();
        f.game.Update(0.016);
        EXPECT_EQ(f.Int("time.seconds"), 604800);
        EXPECT_EQ(f.Int("time.microseconds"), 6000);
        EXPECT_EQ(f.Counter(), double(c.runs)) << c.level;
        EXPECT_EQ(f.game.weeklypending.ToBool(), c.pending);
        EXPECT_EQ(f.game.ispaused.ToBool(), c.pending);
        EXPECT_EQ(f.listener.weekly, c.pending ? 1 : 0);
        // The summary object is expected in every row, including level 0, where no week's end is
        // announced.
        EXPECT_TRUE(f.Profile().Find("weeklysummary")->IsObject());
        if (c.pending) {   // the week's end holds the game until a script clears the flag
            f.game.Update(0.016);
            // The pending flag pauses the second update before the clock moves; had it run, the
            // field would read 22000.
            EXPECT_EQ(f.Int("time.microseconds"), 6000);
        }
    }
}

// Checks the clock arithmetic alone: elapsed time is dt times speed, rounded to whole microseconds
// and carried into seconds. For example 0.5 s at speed 4 adds 2 s, giving 12 s and the same 5
// microseconds.
TEST(GameUpdate, ClockRoundingAndSpeeds) {
    struct Case {
        const char* time;
        double dt;
        double speed;
        int32_t seconds;
        int32_t micro;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, negative and infinite speeds leave the time as it was, while a huge finite one stops at
    // the largest 32-bit second count with the microseconds at 0.
    const std::vector<Case> cases = {
        {"{seconds: 10, microseconds: 0}", 0.0000005, 1.0, 10, 1},           // half a microsecond rounds up
        {"{seconds: 10, microseconds: 999999}", 0.000001, 1.0, 11, 0},
        {"{seconds: 10, microseconds: 5}", 0.5, 4.0, 12, 5},
        {"{seconds: 10, microseconds: 5}", 0.5, nan, 10, 5},
        {"{seconds: 10, microseconds: 5}", 0.5, -3.0, 10, 5},
        {"{seconds: 2147483000, microseconds: 0}", 1.0, 1e12, 2147483647, 0},  // saturates
        {"{seconds: 2147483000, microseconds: 0}", 1.0, inf, 2147483000, 0},
        {"{seconds: \"x\", microseconds: []}", 1.0, 1.0, 1, 0},                // unreadable: 0
    };
    for (const Case& c : cases) {
        // Level 0 keeps the weekly process out, so nothing but the clock acts on these times.
        UpdateFixture f(std::string("{level: 0, time: ") + c.time + "}");
        GameSetNumber(f.game.fforward, c.speed);
        // Called directly rather than through Update, whose pause rule would already stop a NaN or
        // negative speed; here AdvanceClock has to cope with such speeds itself.
        f.game.AdvanceClock(c.dt);
        EXPECT_EQ(f.Int("time.seconds"), c.seconds) << c.time << " " << c.speed;
        EXPECT_EQ(f.Int("time.microseconds"), c.micro) << c.time << " " << c.speed;
        // The stored energy must stay a finite number even when the speed was NaN or infinite,
        // because one bad sum would spoil every later addition.
        EXPECT_TRUE(std::isfinite(f.Number("weeklyaccu.kWh")));
    }
    // Neither profile is usable as it stands: the first has no members and the second has a number
    // or an array where objects belong. In both the clock starts at 0 and ends at 2.
    for (const char* profile : {"{}", "{time: 5, weeklyaccu: 3, weeklysummary: []}"}) {
        UpdateFixture f(profile);   // "time" missing or no object: created
        f.game.AdvanceClock(2.0);
        EXPECT_EQ(f.Int("time.seconds"), 2) << profile;
        EXPECT_TRUE(f.Profile().Find("weeklyaccu")->IsObject());
        EXPECT_TRUE(f.Profile().Find("weeklysummary")->IsObject());
    }
}

// Each tank's hardware slots name inventory items whose sim_power is added to the weekly energy.
// The lamp (60) and heater (20) count; the item without hardware (12), the id with no item (99)
// and the power stored as text (13) add nothing and must not upset the sum.
TEST(GameUpdate, HardwareEnergyOfEveryTank) {
    UpdateFixture f("{level: 0, time: {seconds: 0, microseconds: 0}, weeklyaccu: {kWh: 0.5}}");
    f.game.tankDb.SetDocument(JsonOf(R"([{id: 1, hardware: {}},
        {id: 2, hardware: {lampid: 10, heaterid: 11, filterid: 12, sensorid: 99, airpumpid: 13}}])"));
    // After the tanks: building their records runs the hardware models, which write the powers.
    f.game.inventoryDb.SetDocument(JsonOf(R"([{id: 10, hardware: {sim_power: 60}},
        {id: 11, hardware: {sim_power: 20}}, {id: 12}, {id: 13, hardware: {sim_power: "9"}}])"));
    f.ShowTank(1);   // the lamp's tank is not on screen
    // These assertions stop the test when the setup is not as assumed, so a wrong total below can
    // be blamed on the energy sum. RecordAt takes an index: 1 is the tank with id 2.
    ASSERT_EQ(f.game.tankDb.RecordCount(), 2u);
    ASSERT_EQ(f.game.tankDb.RecordAt(1)->hardware[kSlot_Lamp], 10u);
    ASSERT_TRUE(f.game.inventoryDb.Find(10)->IsObject());
    f.game.AdvanceClock(0.016);
    // Watts times seconds divided by 3600000 gives kWh: 0.016 * 60 / 3600000 is about 2.7e-7. The
    // terms are added in slot order with the same operations as in the game, because the
    // comparison is exact and another grouping could differ in the last bit.
    const double expected = 0.5 + 0.016 * 1.0 * 60.0 / 3600000.0 + 0.016 * 1.0 * 20.0 / 3600000.0;
    EXPECT_EQ(f.Number("weeklyaccu.kWh"), expected);
    GameSetNumber(f.game.fforward, std::numeric_limits<double>::quiet_NaN());
    f.game.AdvanceClock(0.016);
    EXPECT_EQ(f.Number("weeklyaccu.kWh"), expected) << "a speed that is no number adds nothing";
    // The speed goes back to 1 as well, so the pause flag is the one thing left that can hold the
    // total.
    GameSetBool(f.game.ispaused, true);
    GameSetNumber(f.game.fforward, 1.0);
    f.game.AdvanceClock(0.016);
    EXPECT_EQ(f.Number("weeklyaccu.kWh"), expected) << "paused";
}

// Two ways to stop the clock with different side effects. Screensaver mode drops the quest updates
// but keeps the camera moving; a missing tank drops the camera but keeps the quest updates.
TEST(GameUpdate, ScreensaverAndNoTank) {
    {
        UpdateFixture f;
        f.CountingQuest();
        f.ShowTank();
        GameSetBool(f.game.screensaver_mode, true);
        // A yaw away from rest, so that camera movement shows: an update of the camera brings it
        // below 1.
        f.presentation.hud.orbitYaw = 1.0f;
        f.game.Update(0.5);
        EXPECT_EQ(f.Int("time.seconds"), 0) << "no clock";
        EXPECT_EQ(f.Counter(), 0.0) << "no OnFrameUpdate";
        EXPECT_LT(f.presentation.hud.orbitYaw, 1.0f) << "the camera moves";
        EXPECT_EQ(f.log.back(), "Update");
        // Leaving the mode resumes at once, and the earlier frame is not made up: one 0.5 s step
        // gives 500000 microseconds and one quest call.
        GameSetBool(f.game.screensaver_mode, false);
        f.game.Update(0.5);
        EXPECT_EQ(f.Int("time.microseconds"), 500000);
        EXPECT_EQ(f.Counter(), 1.0);
    }
    {
        UpdateFixture f;
        f.CountingQuest();
        f.presentation.hud.orbitYaw = 1.0f;
        f.game.Update(0.5);
        EXPECT_EQ(f.Int("time.microseconds"), 0) << "no tank on screen, no clock";
        // Compared exactly, since a camera step of any size would have changed the value.
        EXPECT_EQ(f.presentation.hud.orbitYaw, 1.0f) << "nor camera";
        EXPECT_EQ(f.Counter(), 1.0) << "the quests still see the frame";
    }
}

// Both tanks are stepped but the quest hook fires for the one on screen, so two tanks must give a
// count of 1.
TEST(GameUpdate, StepTanksRaisesSimulationUpdateForTheShownTank) {
    UpdateFixture f("{level: 0, time: {seconds: 0, microseconds: 0}, quests: {ongoing: [3]}}");
    fstest::WriteHostText(f.repo.Host("quests/q3.proc"),
                          "def OnSimulationUpdate()\n game.tutorialid := game.tutorialid + 1\nend\n");
    g_questDb.SetDocument(JsonOf("[{id: 3, proc: \"/repo/quests/q3.proc\"}]"));
    g_questDb.LoadProcs();
    f.game.tankDb.SetDocument(JsonOf("[{id: 1, dimensions: {liters: 50}}, {id: 2, dimensions: {liters: 50}}]"));
    // The second tank is shown, so a hook tied to the first record instead of the shown one would
    // not go unnoticed in the "sim" check below.
    f.ShowTank(2);
    f.game.StepTanks(1.0);
    EXPECT_EQ(f.Counter(), 1.0) << "once, for tank 2";
    EXPECT_NE(f.game.tankDb.Find(2)->Find("sim"), nullptr) << "the records were stepped and written back";
}

// The tanks are stepped from one inventory snapshot, taken again after a quest's script has run:
// a fish the shown tank's quest moves into a later tank is stepped there in the same frame.
TEST(GameUpdate, StepTanksSeesItemsAQuestMoved) {
    // The false round is the control: the same setup with a script that moves nothing must leave
    // the fish in tank 1 with a single step.
    for (bool moves : {false, true}) {
        UpdateFixture f("{level: 0, time: {seconds: 0, microseconds: 0}, quests: {ongoing: [3]}}");
        fstest::WriteHostText(f.repo.Host("quests/q3.proc"),
                              moves ? "def OnSimulationUpdate()\n game.FindInventoryItem(10).tank := 2\nend\n"
                                    : "def OnTankChange()\nend\n");
        g_questDb.SetDocument(JsonOf("[{id: 3, proc: \"/repo/quests/q3.proc\"}]"));
        g_questDb.LoadProcs();
        // The item's pid leads to this prototype, whose category makes it part of the population.
        g_prototypeDb.SetDocument(JsonOf("[{pid: \"guppy\", category: \"population\"}]"));
        f.game.inventoryDb.SetDocument(JsonOf("[{id: 10, pid: \"guppy\", tank: 1, health: 1, stressw: 0}]"));
        // The order matters: tank 1 is shown and comes first, so its quest runs while tank 2 is
        // still to be stepped.
        f.game.tankDb.SetDocument(JsonOf("[{id: 1, dimensions: {liters: 50}}, {id: 2, dimensions: {liters: 50}}]"));
        f.ShowTank(1);
        f.game.StepTanks(1.0);
        EXPECT_EQ(JsonValue::GetDoubleOr(f.game.inventoryDb.Find(10)->Find("tank"), 0.0), moves ? 2.0 : 1.0);
        // One step of 1.0 raises stressw by 1, which makes the value a count of how many tanks
        // stepped the fish.
        EXPECT_EQ(JsonValue::GetDoubleOr(f.game.inventoryDb.Find(10)->Find("stressw"), 0.0), moves ? 2.0 : 1.0)
            << "stepped in tank 1, then again in tank 2 when moved there";
        // The prototypes are global and the fixture does not reset them, so they are cleared here.
        g_prototypeDb.Reset();
    }
}

// The focus weight blends the look-at target between the origin and the middle of the selected
// actor's box: ((1+3)/2, (2+4)/2, (3+5)/2) = (2, 3, 4) at weight 1, and the origin at weight 0.
TEST(GameUpdate, CameraFocusBox) {
    for (float weight : {1.0f, 0.0f}) {
        UpdateFixture f;
        f.ShowTank();
        RecordingActorView actor(f.log, 5);
        actor.box = {{1, 2, 3}, {3, 4, 5}};
        g_selectedactor = &actor;
        f.presentation.hud.focusWeight = weight;
        f.game.UpdateCamera(0.1);
        const Vec3 expected = weight == 1.0f ? Vec3{2, 3, 4} : Vec3{0, 0, 0};
        EXPECT_EQ(g_gameCamera.lookAtTarget.x, expected.x) << weight;
        EXPECT_EQ(g_gameCamera.lookAtTarget.y, expected.y) << weight;
        EXPECT_EQ(g_gameCamera.lookAtTarget.z, expected.z) << weight;
        EXPECT_EQ(g_gameCamera.focusActor, &actor);
        // Exponential smoothing: in 0.1 s at rate 1.2 the look-at covers 1 - exp(-0.12), about
        // 0.113 of the way, so y goes from 0 to about 0.339. The float formula is repeated as it
        // is because the next check is exact.
        const float a = -std::expm1(-1.2f * 0.1f);
        EXPECT_EQ(g_gameCamera.smoothedLookAt.y, (expected.y - 0.0f) * a);
        // The actor is a local that dies before the fixture does, so both globals must let go of
        // it first.
        g_selectedactor = nullptr;
        g_gameCamera.focusActor = nullptr;
    }
    UpdateFixture f;   // an upside-down box is not used; the orbit turns the eye about the look-at
    f.ShowTank();
    RecordingActorView actor(f.log, 5);
    // The x range runs from 1 down to 0, which makes the box invalid; the target stays at the
    // origin in spite of the full weight.
    actor.box = {{1, 2, 3}, {0, 4, 5}};
    g_selectedactor = &actor;
    f.presentation.hud.focusWeight = 1.0f;
    f.presentation.hud.orbitYaw = float(kTestPi / 2);
    // With no time passing the smoothing factor is 1 - exp(0) = 0, so the yaw set above is seen at
    // its full quarter turn instead of partly run down.
    f.game.UpdateCamera(0.0);
    EXPECT_EQ(g_gameCamera.lookAtTarget.x, 0.0f);
    EXPECT_NEAR(g_gameCamera.eye.x, 5.0f, 1e-5f) << "(0, -5, 0) turned a quarter about z";
    EXPECT_NEAR(g_gameCamera.eye.y, 0.0f, 1e-5f);
    EXPECT_EQ(g_gameCamera.smoothedZoom, 3.0f);
    g_selectedactor = nullptr;
    g_gameCamera.focusActor = nullptr;
}

// Focusing the same actor twice releases it. The later pairs of calls focus first, so that the
// unknown id and the missing id have something to release.
TEST(GameUpdate, CameraFocusBuiltInToggles) {
    UpdateFixture f;
    f.ShowTank();
    // The downcast holds because ShowTank attached a RecordingTankView and nothing has replaced
    // it.
    auto* tank = static_cast<RecordingTankView*>(f.presentation.tank);
    tank->actors.push_back(new RecordingActorView(f.log, 5));
    gametest::RunGameScript(f.game, "game.CameraFocus(5)");
    EXPECT_EQ(g_gameCamera.focusActor, tank->actors[0]);
    EXPECT_EQ(f.presentation.hud.focusWeight, 1.0f);
    gametest::RunGameScript(f.game, "game.CameraFocus(5)");
    EXPECT_EQ(g_gameCamera.focusActor, nullptr);
    EXPECT_EQ(f.presentation.hud.focusWeight, 0.0f);
    gametest::RunGameScript(f.game, "game.CameraFocus(5)");
    gametest::RunGameScript(f.game, "game.CameraFocus(6)");
    EXPECT_EQ(g_gameCamera.focusActor, nullptr) << "no such actor releases";
    gametest::RunGameScript(f.game, "game.CameraFocus(5)");
    gametest::RunGameScript(f.game, "game.CameraFocus()");
    EXPECT_EQ(f.presentation.hud.focusWeight, 0.0f) << "no id releases";
}

// Posts results straight into a Worker that was not started, so no thread is involved. Attaching a
// tank must also clear what belonged to the old one: the selection, its placement drag and the
// clone panel.
TEST(GameUpdate, PollWorkerAttachesTheOpenedTank) {
    UpdateFixture f;
    Worker worker;
    f.game.worker = &worker;
    f.game.tankDb.SetDocument(JsonOf("[{id: 4}]"));
    RecordingActorView actor(f.log, 9);
    actor.placementDrag = true;
    g_selectedactor = &actor;
    f.presentation.hud.clonePanelState = 2;
    // Results posted without a request carry sequence 0; the awaited 5 must survive such a result,
    // or a wait for a later request would end too early.
    g_awaitedRequest = 5;
    worker.PostTankResult(new RecordingTankView(f.log, 4));
    f.game.FinishFrame();
    EXPECT_EQ(g_awaitedRequest, 5u) << "sequence 0 is below the awaited number";
    ASSERT_NE(f.presentation.tank, nullptr);
    EXPECT_EQ(f.presentation.tank->TankId(), 4);
    EXPECT_EQ(f.game.currtank.Target(), f.game.tankDb.Find(4));
    EXPECT_FALSE(actor.placementDrag);
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(f.presentation.hud.clonePanelState, 0u);
    // The order counts: the context status is closed before the new tank is attached, and the
    // frame is drawn with the new tank already in place.
    EXPECT_EQ(f.log, (CallLog{"CallOverlayFunction OnCloseContextStatus 0", "AttachTank", "RenderFrame"}));
    // Also puts the global back, which the fixture does not do.
    g_awaitedRequest = 0;
    worker.PostTankResult(nullptr);
    f.game.PollWorker();
    EXPECT_EQ(f.presentation.tank, nullptr);
    // A null result takes the tank away, and currtank then refers to the shared undefined value
    // rather than to the old record.
    EXPECT_EQ(f.game.currtank.Target(), &Game::UndefinedValue());
}

// An id found in the inventory opens the status and id 0 closes it, both by calls to the overlay.
TEST(GameUpdate, DisplayContextStatusBuiltIn) {
    UpdateFixture f;
    f.game.inventoryDb.SetDocument(JsonOf("[{id: 7}]"));
    gametest::RunGameScript(f.game, "game.DisplayContextStatus(7)");
    gametest::RunGameScript(f.game, "game.DisplayContextStatus(0)");
    EXPECT_EQ(f.log, (CallLog{"CallOverlayFunction OnOpenContextStatus 2", "CallOverlayFunction OnCloseContextStatus 0"}));
}

// Each PostOpenTank gets the next number, and a result is attached when its number is still the
// latest one asked for. Results that were overtaken are destroyed without touching the tank on
// screen.
TEST(GameUpdate, StaleOpenedTanksAreReleasedUnattached) {
    UpdateFixture f;
    Worker worker;
    f.game.worker = &worker;
    f.game.tankDb.SetDocument(JsonOf("[{id: 1}, {id: 2}]"));
    worker.Start();
    // Waits up to 1000 * 2 ms for the real worker thread, then empties the log before polling, so
    // the log shows what this one poll did.
    const auto drain = [&] {
        for (int i = 0; i < 1000 && !worker.IsIdle(); ++i)
            SleepMs(2);
        f.log.clear();
        f.game.PollWorker();
    };
    // The numbers start at 1, which relies on openTankRequest being 0 when the test begins.
    EXPECT_EQ(f.game.PostOpenTank(1), 1);
    EXPECT_EQ(f.game.PostOpenTank(2), 2);
    drain();
    // Both results are handled in one poll: tank 1 carries request 1 while the latest is 2, so it
    // goes first and unattached.
    EXPECT_EQ(f.log, (CallLog{"~TankView", "CallOverlayFunction OnCloseContextStatus 0",
                              "AttachTank"}))
        << "the superseded tank is released, the later one attached";
    f.game.PostOpenTank(1);
    // With the counter back at 0, the number carried by the pending result no longer matches.
    f.game.openTankRequest = 0;   // as a profile load does
    drain();
    EXPECT_EQ(f.log, (CallLog{"~TankView"})) << "asked for before the load";
    // The tank attached by the first drain is still there; dropping a stale result is not the same
    // as receiving a null one.
    ASSERT_NE(f.presentation.tank, nullptr);
    // The thread is stopped while the worker and the game it serves still exist.
    worker.Stop();
}

// The overlay's functions are called when its document has loaded; after a failed load the call
// does nothing at all, not even closing the context status.
TEST(GameUpdate, CloseInfoControlCallsTheLoadedOverlay) {
    for (bool loads : {true, false}) {
        UpdateFixture f;
        TestUiDocument::loads = loads;
        f.game.uioverlay.SetPath(String("/repo/ui/overlay.ui"), kResource_Create | kResource_Find);
        // The document exists in both rounds, so the empty log of the second one comes from the
        // failed load and not from a missing overlay.
        ASSERT_NE(f.game.uioverlay.Get(), nullptr);
        f.game.CloseInfoControl();
        const CallLog expected = loads ? CallLog{"CallOverlayFunction OnCloseInfoControl 0",
                                                 "CallOverlayFunction OnCloseContextStatus 0"}
                                       : CallLog{};
        EXPECT_EQ(f.log, expected) << loads;
        TestUiDocument::loads = true;
    }
}
