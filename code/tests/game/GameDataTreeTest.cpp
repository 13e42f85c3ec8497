// The shipped data tree repo/ as the game reads it, and soak runs of a headless game on it.
#include <algorithm>
#include <filesystem>
// GCC 12 at -O1 with AddressSanitizer warns that std::regex's compiler moves a state whose
// std::function "may be used uninitialized" (GCC bug 105616): a false positive inside the library,
// silenced for its header only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../support/GameHeadlessPlayer.h"
#include "../support/LogCapture.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostServices.h"
#include "core/MemoryStream.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "game/GameHeadless.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameProcResource.h"
#include "game/GameStartup.h"
#include "game/PoKeyCollector.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimTable.h"
#include "vis/VisRenderer.h"

using fstest::ReadHostText;
using fstest::Std;

namespace {

// The path comes from a build-time macro, so the tests find the data whatever folder they run in.
// It ends without a slash: code that needs one adds it, as ShippedTree does for its startup
// folder.
const std::string kRepo = std::string(AQUASIM_SOURCE_DIR) + "/repo";

// Writes the value into a memory stream and copies the bytes out by length. A null value writes
// nothing and gives "", so a comparison with a missing member fails as text instead of stopping
// the test run.
std::string JsonText(const JsonValue* value) {
    GrowableMemoryStream out;
    if (value)
        value->Write(out, 0, StringView(), false);
    return std::string(reinterpret_cast<const char*>(out.Bytes().Data()), out.Size());
}

// The result of GetInt decides, not n alone, so the fallback comes back even if a refused read
// touched n. With the default fallback a missing id reads as 0, which callers here treat as "no
// item".
int32_t IntOf(const JsonValue* value, int32_t fallback = 0) {
    int32_t n = fallback;
    return JsonValue::GetInt(value, n) ? n : fallback;
}

std::string TextOf(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return Std(text);
}

// Lines of the log that report a fault of the data: database and compile errors.
std::vector<std::string> ErrorLines(const LogCapture& log) {
    // The match is case-sensitive: a line that says only "failed" is not collected, so a test that
    // cares about those must search for them itself. Whole lines are returned so that a comparison
    // with an empty vector prints the offending ones.
    std::vector<std::string> errors;
    for (const std::string& line : log.Lines())
        if (line.find("Error") != std::string::npos)
            errors.push_back(line);
    return errors;
}

// A number the JSON writer wrote for a value that is not finite.
bool HoldsNonFinite(const std::string& text) {
    // The word must follow a colon, comma or opening bracket, with an optional minus, and end at a
    // word boundary. So `"pH": -nan` matches, while `"name": "Nancy"` does not, because the quote
    // stands between the colon and the word.
    static const std::regex number(R"([:,\[]\s*-?(nan|inf)\b)", std::regex::icase);
    return std::regex_search(text, number);
}

// The game started up on the shipped tree with a scratch save folder, a new "easy" game made and
// loaded, and its tank on screen.
struct ShippedTree {
    // Members are destroyed in reverse order after the destructor's body has run, so the save
    // folder, declared first, outlasts the shutdown and all the other members.
    fstest::TempFolder saves;
    // A reference to the one shared game object, not a copy: what a test leaves in it reaches the
    // next test unless the destructor puts it back.
    Game& game = GameInstance();
    GameHeadlessPlatform platform;
    GameHeadlessPresentation presentation;
    Worker worker;
    // Members are built before the constructor's body runs, so the capture already listens when
    // Startup is called and sees errors of the loading too.
    LogCapture log;
    bool started = false;   // a refused start is not shut down

    ShippedTree() {
        // The game gets plain pointers to members of this struct. They are set before the settings
        // are read and the game starts, and the destructor must take them back before the members
        // go.
        game.platform = &platform;
        game.presentation = &presentation;
        game.worker = &worker;
        game.ReadWindowSettings();
        GameStartupFolders folders;
        folders.repo = String((kRepo + "/").c_str());
        folders.saves = String(saves.Path().c_str());
        started = game.Startup(folders);
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // failure is recorded and the return written out. With started still false the destructor
        // skips Shutdown.
        if (!started) {
            ADD_FAILURE() << "the game did not start";
            return;
        }
        game.CreateNewGame(StringView("Player"), StringView("easy"));
        // Frames of zero length let the loading advance without passing time to the game. The loop
        // gives up after 5000 frames, so a load that hangs becomes a failed check on TankOnScreen
        // in the test and not an endless wait. The sleep yields to the worker only while it has
        // jobs.
        for (int frame = 0; frame < 5000 && !presentation.TankOnScreen(); ++frame) {
            game.Update(0.0);
            game.FinishFrame();
            if (!worker.IsIdle())
                SleepMs(1);
        }
    }
    ~ShippedTree() {
        // Shutdown comes first, while the platform, presentation and worker it may still use are
        // attached. Only then are the pointers detached.
        if (started)
            game.Shutdown();
        game.platform = nullptr;
        game.presentation = nullptr;
        // The worker goes back to the global one, unlike the other two pointers, which become
        // null.
        game.worker = &g_worker;
        // Both numbers live in the shared game. A fast-forward of 60 left over from a quest test,
        // for example, would otherwise carry into the next game started in this process.
        GameSetNumber(game.activeprofileslot, 0.0);
        GameSetNumber(game.fforward, 0.0);
        SetCurrentFsSystem(nullptr);
    }
};

}  // namespace

// Works from the whole to the details: databases, scripts, names, translations, item placement,
// then the simulation's values. ASSERT guards what later lines dereference, and EXPECT lets the
// remaining checks go on after a failure.
TEST(DataTree, LoadsAsTheGameReadsIt) {
    ShippedTree tree;
    Game& game = tree.game;
    ASSERT_NE(tree.presentation.TankOnScreen(), nullptr) << "the new game's tank opens";
    EXPECT_EQ(ErrorLines(tree.log), std::vector<std::string>()) << "no database or script error";

    // Every database holds its content.
    EXPECT_GE(g_prototypeDb.Count(), 12u);
    EXPECT_EQ(g_questDb.Count(), 3u);
    for (uint32_t quest : {1u, 2u, 3u})
        EXPECT_TRUE(g_questDb.FindProc(quest)) << "quest " << quest << "'s script compiled";
    ASSERT_TRUE(g_groundDb.resource);
    EXPECT_EQ(game.profileDb.Count(), 1u);
    EXPECT_EQ(game.tankDb.Count(), 1u);
    EXPECT_GE(game.inventoryDb.Count(), 10u);
    // The fallback of -1 makes a missing setting fail the check just as a zero or negative one
    // does.
    EXPECT_GT(game.ConfigInt("game:ep_delta_base", -1), 0);
    EXPECT_GT(game.ConfigInt("game:ep_delta_per_level", -1), 0);

    // Every script of the tree compiles.
    uint32_t procs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRepo)) {
        if (entry.path().extension() != ".proc")
            continue;
        // Turns the host path into the path the game's file system knows: the part below kRepo is
        // kept and put behind "/repo/".
        const std::string path = "/repo/" + std::filesystem::relative(entry.path(), kRepo).string();
        SharedRef proc = GameProcResource::FindOrCreate(String(path.c_str()), 3);
        ASSERT_TRUE(proc) << path;
        proc.As<Resource>()->Load();
        EXPECT_EQ(proc.As<Resource>()->State(), kState_LoadSuccess) << path;
        ++procs;
    }
    // An exact count, so a walk that finds nothing cannot pass unnoticed. Adding or removing a
    // .proc file under repo/ means changing this number.
    EXPECT_EQ(procs, 4u);
    EXPECT_EQ(ErrorLines(tree.log), std::vector<std::string>());

    // Every pid the templates and the content update name exists, and pids are plain names.
    const std::regex plain("[A-Za-z0-9_-]+");
    for (uint32_t i = 0; i < g_prototypeDb.Count(); ++i)
        EXPECT_TRUE(std::regex_match(TextOf(g_prototypeDb.ItemAt(int32_t(i))->FindMember("pid")), plain));
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        const std::string pid = TextOf(game.inventoryDb.ItemAt(int32_t(i))->FindMember("pid"));
        EXPECT_TRUE(g_prototypeDb.Contains(StringView(pid.c_str()))) << pid;
    }
    const JsonValue* tank = game.tankDb.ItemAt(0);
    EXPECT_TRUE(g_prototypeDb.Contains(StringView(TextOf(tank->FindMember("pid")).c_str())));
    SharedRef update = DbResource::FindOrCreate("/repo/db/update.json", 3);
    update.As<Resource>()->Load();
    // Each key is a retired pid and each value its replacement. The two checks in the loop rule
    // out chains: with a to b and b to c, b would have to exist as a replacement and be gone as a
    // key.
    const JsonValue* renames = update.As<DbResource>()->Document().FindMember("pid");
    ASSERT_NE(renames, nullptr);
    ASSERT_NE(renames->Members(), nullptr);
    ASSERT_GE(renames->ElementCount(), 1u);
    for (const auto& rename : *renames->Members()) {
        EXPECT_TRUE(std::regex_match(Std(rename.key), plain));
        const std::string to = TextOf(&rename.value);
        EXPECT_TRUE(g_prototypeDb.Contains(StringView(to.c_str()))) << to;
        EXPECT_FALSE(g_prototypeDb.Contains(rename.key)) << "a retired pid is gone";
    }

    // Every translation key of the program and the data has an English text.
    PoKeyCollector collector;
    // The path climbs out of the mounted repo folder into the source tree. The scan's result is
    // checked, so moving that source file shows up here and does not quietly drop its keys.
    EXPECT_TRUE(collector.ScanFile("/repo/../code/source/client/game_log/GameLog.cpp"));
    for (const char* folder : {"/repo/db", "/repo/quests", "/repo/ui", "/repo/proc"})
        collector.ScanTree(folder, GetCurrentFsSystem());
    // This key is added by hand beside the scanned ones. 28 is its length in characters, without
    // the closing zero, and must change with the text.
    collector.AddKey("@ui_newgame_label_easy_title", 28);
    Array<PoEntry> keys;
    PoTakeSortedEntries(collector, keys);
    EXPECT_GE(keys.Count(), 30u);
    const JsonValue& english = game.loca.Json();
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        const JsonValue* text = english.FindMember(keys[i].key);
        EXPECT_TRUE(text && text->IsString() && TextOf(text) != "") << Std(keys[i].key);
    }
    EXPECT_EQ(TextOf(tank->FindMember("name")), "My first tank");

    // Every item lies where the tank's lists say: in one tank's "items" exactly when its
    // "location" is "tank"; each installed hardware id names an item of that tank.
    const int32_t tankId = IntOf(tank->FindMember("id"));
    // A multiset keeps duplicates: an item listed twice counts 2 and fails the "exactly once"
    // check below, which a plain set would hide.
    std::multiset<int32_t> listed;
    for (uint32_t i = 0; i < tank->FindMember("items")->ElementCount(); ++i)
        listed.insert(IntOf(tank->FindMember("items")->GetElement(i)));
    const int32_t idcounter = IntOf(game.CurrentProfile()->FindMember("idcounter"));
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
        const int32_t id = IntOf(item->FindMember("id"));
        const std::string location = TextOf(item->FindMember("location"));
        // Strictly below: an item whose id equals the profile's counter fails as well.
        EXPECT_LT(id, idcounter);
        if (location == "tank") {
            // The fallback is -1 because tankId falls back to 0: if both members were missing,
            // equal fallbacks would look like a match.
            EXPECT_EQ(IntOf(item->FindMember("tank"), -1), tankId) << id;
            EXPECT_EQ(listed.count(id), 1u) << id;
            EXPECT_NE(item->FindMember("position"), nullptr) << id;
        } else {
            EXPECT_EQ(location, "container") << id;
            EXPECT_EQ(listed.count(id), 0u) << id;
            EXPECT_EQ(item->FindMember("tank"), nullptr) << id;
            EXPECT_EQ(item->FindMember("position"), nullptr) << id;
        }
    }
    // The opposite direction of the loop above, which starts from the inventory and so cannot
    // notice a listed id that has no item.
    for (int32_t id : listed)
        EXPECT_TRUE(game.inventoryDb.Contains(uint32_t(id))) << id;
    const JsonValue* hardware = tank->FindMember("hardware");
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(hardware->Members(), nullptr);
    for (const auto& slot : *hardware->Members()) {
        const int32_t id = IntOf(&slot.value);
        // A slot holding 0 has nothing installed and is passed over.
        if (id != 0) {
            EXPECT_EQ(listed.count(id), 1u) << Std(slot.key);
        }
    }

    // No fish starts outside its species' temperature range.
    const double celsius = JsonValue::GetDoubleOr(tank->Find("sim.dyn.T"), 0.0) - 273.15;
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        const JsonValue* prototype = InventoryDb::PrototypeOfItem(*game.inventoryDb.ItemAt(int32_t(i)));
        if (TextOf(prototype->FindMember("category")) == "population") {
            // The comparison is exact on purpose of the rule: the temperature must lie where the
            // table gives zero stress, and even the foot of a slope, say 0.01, fails.
            EXPECT_EQ(InterpolateTable(prototype->Find("stress.temp"), celsius), 0.0)
                << TextOf(prototype->FindMember("pid"));
        }
    }

    // A previewed water change changes nothing and gives sound water.
    int32_t freshWater = 0;
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
        if (TextOf(InventoryDb::PrototypeOfItem(*item)->Find("medication.type")) == "waterchange")
            freshWater = IntOf(item->FindMember("id"));
    }
    ASSERT_NE(freshWater, 0);
    // Both databases are compared as full text, so a change to any written member shows, not only
    // to those a water change is expected to touch.
    const std::string inventoryBefore = JsonText(game.inventoryDb.Document());
    const std::string tankBefore = JsonText(game.tankDb.ItemAt(0));
    JsonValue result;
    // The last argument, false, asks for a preview: the outcome goes into result and is not
    // applied. A missing pH reads as 0.0 below and fails the lower bound.
    game.UseMedication(result, freshWater, 0.3, false);
    EXPECT_EQ(JsonText(game.inventoryDb.Document()), inventoryBefore);
    EXPECT_EQ(JsonText(game.tankDb.ItemAt(0)), tankBefore);
    const double ph = JsonValue::GetDoubleOr(result.Find("info.pH"), 0.0);
    EXPECT_GE(ph, 6.0) << JsonText(&result);
    EXPECT_LE(ph, 8.5) << JsonText(&result);
}

// The world database that the live update (F5) reloads is in the tree: it loads, and a live update
// with it held unchanged, then with it to be read again, logs no failure.
TEST(DataTree, LiveUpdateReloadsTheWorldDatabase) {
    ShippedTree tree;
    for (int i = 0; i < 5000 && !tree.worker.IsIdle(); ++i)
        SleepMs(1);
    // The reference is held for the whole test, so the resource stays alive through both passes,
    // also after Unload.
    SharedRef world = DbResource::FindOrCreate(String("/repo/db/tidepool.json"), 3);
    ASSERT_TRUE(world);
    world.As<Resource>()->Load();
    ASSERT_EQ(world.As<Resource>()->State(), kState_LoadSuccess);
    EXPECT_TRUE(world.As<DbResource>()->Document().IsObject());

    VisRenderer renderer{tree.game};
    // Pass 0 runs with the file loaded and unchanged and must not report an update. Pass 1 unloads
    // it first and must report one, ending with the resource loaded again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1)
            world.As<Resource>()->Unload();  // a watched file not loaded: the update reads it again
        // The worker has to be idle before the capture below begins, or lines from background jobs
        // could come ahead of the header that lines[0] must hold.
        for (int i = 0; i < 5000 && !tree.worker.IsIdle(); ++i)
            SleepMs(1);
        LogCapture log;
        renderer.LiveUpdateWorld();
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "--- F5 live update ---");
        // Searched for separately because ErrorLines looks only for "Error".
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("failed"), std::string::npos) << line;
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>());
        EXPECT_EQ(world.As<Resource>()->State(), kState_LoadSuccess);
        const bool updated = std::find(lines.begin(), lines.end(), "Updating: /repo/db/tidepool.json") != lines.end();
        // Checks both directions: the update line must be absent in pass 0 and present in pass 1.
        EXPECT_EQ(updated, pass == 1);
    }
}

// The quests of a new game, played through: the first offered half a minute in, each later one once
// the one before is done; a feed, a water change and clear water end them, each with its reward.
TEST(DataTree, QuestsLeadThroughFeedingAndWaterCare) {
    ShippedTree tree;
    Game& game = tree.game;
    ASSERT_NE(tree.presentation.TankOnScreen(), nullptr);
    // Gives the list as written text, so the expected strings follow the writer's spacing: "[ 1
    // ]", not "[1]".
    auto list = [&](const char* name) { return JsonText(game.CurrentProfile()->Find(name)); };
    // Each frame passes one second sped up by the given factor, so frames(60, 60.0) is 60 times 60
    // s, an hour of game time. The factor stays set after the call.
    auto frames = [&](int n, double seconds) {
        GameSetNumber(game.fforward, seconds);
        for (int i = 0; i < n; ++i) {
            game.Update(1.0);
            game.FinishFrame();
        }
    };
    auto itemOf = [&](const char* medication) {
        for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
            const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
            if (TextOf(InventoryDb::PrototypeOfItem(*item)->Find("medication.type")) == medication)
                return IntOf(item->FindMember("id"));
        }
        return 0;
    };
    // Looks the item up afresh on each call, so no id is kept across uses that change the
    // inventory. Returns whether the game filled in a result; time does not move until the next
    // frames call.
    auto use = [&](const char* medication, double amount, bool apply) {
        JsonValue result;
        game.UseMedication(result, itemOf(medication), amount, apply);
        return result.IsObject();
    };
    auto count = [&](const char* name) { return game.CurrentProfile()->Find(name)->ElementCount(); };
    EXPECT_EQ(list("quests.future"), "[ 1, 2, 3 ]");
    EXPECT_EQ(count("quests.available"), 0u);

    // 20 s and then 10 s place the offer between the two checks: absent at 20 s, there at 30 s.
    frames(1, 20.0);
    EXPECT_EQ(count("quests.available"), 0u) << "not offered at once";
    frames(1, 10.0);
    EXPECT_EQ(list("quests.available"), "[ 1 ]") << "offered half a minute in";
    // Accepting moves the quest to the ongoing list at once; the check follows without a frame in
    // between.
    game.NotifyQuestAccepted(1);
    EXPECT_EQ(list("quests.ongoing"), "[ 1 ]");
    EXPECT_EQ(TextOf(game.CurrentProfile()->Find("quests.1.status")), "Feed your fish once.");
    ASSERT_TRUE(use("food", 0.05, false));
    frames(3, 1.0);
    EXPECT_EQ(list("quests.ongoing"), "[ 1 ]") << "a preview is no feed";
    ASSERT_TRUE(use("food", 0.05, true));
    // The feed itself does not end the quest. The next frame does, when the quest is looked at
    // again.
    frames(1, 1.0);
    EXPECT_EQ(list("quests.completed"), "[ 1 ]");
    EXPECT_EQ(TextOf(game.CurrentProfile()->Find("quests.1.status")), "Your fish have eaten.");
    // Experience adds up through the test: 60 here, 160 after the second quest's 100 and 310 after
    // the third's 150. Level 2 begins at 150, so 60 stays at level 1 and 160 reaches level 2.
    EXPECT_EQ(IntOf(game.CurrentProfile()->FindMember("xp")), 60);
    EXPECT_EQ(IntOf(game.CurrentProfile()->FindMember("level")), 1);
    EXPECT_DOUBLE_EQ(JsonValue::GetDoubleOr(game.CurrentProfile()->FindMember("balance"), 0.0), 260.0);

    // The next quest needs a frame of its own: the one that completed the first does not yet have
    // to show the offer.
    frames(1, 1.0);
    EXPECT_EQ(list("quests.available"), "[ 2 ]") << "offered once the first is done";
    game.NotifyQuestAccepted(2);
    ASSERT_TRUE(use("waterchange", 0.25, false));
    frames(60, 60.0);
    EXPECT_EQ(list("quests.ongoing"), "[ 2 ]") << "an hour of the tank's own life is no water change";
    ASSERT_TRUE(use("waterchange", 0.25, true));
    frames(1, 1.0);
    EXPECT_EQ(list("quests.completed"), "[ 1, 2 ]");
    EXPECT_EQ(IntOf(game.CurrentProfile()->FindMember("xp")), 160);
    EXPECT_EQ(IntOf(game.CurrentProfile()->FindMember("level")), 2);

    frames(1, 1.0);
    EXPECT_EQ(list("quests.available"), "[ 3 ]");
    game.NotifyQuestAccepted(3);
    frames(1, 60.0);
    EXPECT_EQ(TextOf(game.CurrentProfile()->Find("quests.3.status")), "Nitrite 0.00 mg/l, low for 0 of 2 hours.");
    // 120 frames of 60 s are 7200 s, the two hours asked for, on top of the minute already played
    // for the status text.
    frames(2 * 60, 60.0);
    EXPECT_EQ(list("quests.completed"), "[ 1, 2, 3 ]") << TextOf(game.CurrentProfile()->Find("quests.3.status"));
    EXPECT_EQ(count("quests.future"), 0u);
    EXPECT_EQ(IntOf(game.CurrentProfile()->FindMember("xp")), 310);
    EXPECT_EQ(ErrorLines(tree.log), std::vector<std::string>());
}

// Quests taken on in a save from before their scripts kept data count from the first frame they see:
// none ends at once, none is stuck.
TEST(DataTree, QuestsOfAnOlderSaveCountFromNow) {
    ShippedTree tree;
    Game& game = tree.game;
    ASSERT_NE(tree.presentation.TankOnScreen(), nullptr);
    JsonValue* profile = game.CurrentProfile();
    // Imitates the older save by writing the lists directly. Quests 1 and 3 become ongoing without
    // NotifyQuestAccepted, and quest 2 is in neither list, so no new offer mixes into the checks.
    JsonValue none, ongoing;
    none.SetArray();
    ongoing.SetArray();
    ongoing.AppendInt(1);
    ongoing.AppendInt(3);
    profile->Set("quests.future", none);
    profile->Set("quests.ongoing", ongoing);
    GameSetNumber(game.fforward, 60.0);
    // Three minutes of game time: enough frames for a quest to end wrongly, far too few for the
    // two hours of quest 3.
    for (int i = 0; i < 3; ++i) {
        game.Update(1.0);
        game.FinishFrame();
    }
    EXPECT_EQ(JsonText(profile->Find("quests.ongoing")), "[ 1, 3 ]");
    EXPECT_EQ(TextOf(profile->Find("quests.3.status")), "Nitrite 0.00 mg/l, low for 0 of 2 hours.");
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
        if (TextOf(InventoryDb::PrototypeOfItem(*item)->Find("medication.type")) == "food") {
            JsonValue result;
            game.UseMedication(result, IntOf(item->FindMember("id")), 0.05, true);
            // Leaves the loop right after the applied feed, since that use may change the
            // inventory being walked. If no food was found, the check of the ongoing list below
            // fails.
            break;
        }
    }
    game.Update(1.0);
    game.FinishFrame();
    EXPECT_EQ(JsonText(profile->Find("quests.ongoing")), "[ 3 ]") << "the feed ends the first quest";
    EXPECT_EQ(ErrorLines(tree.log), std::vector<std::string>());
}

// Eight game days of a new "easy" game at 15 s of game time a frame, the player at the UI; then the
// saves are loaded back and played for another day.
TEST(DataTree, SoakEightDaysAndOneMore) {
    fstest::TempFolder saves;
    // The player is passed to the run as a plain pointer through run.user and collects what the
    // checks below read, so it must outlive RunFrames.
    GameHeadlessPlayer player(nullptr);
    GameHeadlessRun run;
    run.repo = String(kRepo.c_str());
    run.saves = String(saves.Path().c_str());
    run.frames = 8 * 5760;   // 5760 frames of 15 s are a day
    // 0.25 s a frame at speed 60 gives the 15 s of game time. Changing either number means
    // recomputing the frame counts, since 86400 / 15 = 5760.
    run.dt = 0.25;
    run.speed = 60.0;
    run.afterFrame = GameHeadlessPlayer::Hook;
    run.user = &player;
    {
        // The capture lives only for this run, so the second run is judged by its own log.
        LogCapture log;
        ASSERT_TRUE(GameHeadless::RunFrames(run));
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>());
    }
    EXPECT_TRUE(player.newGameAsked);
    // Eight days contain one full week and the start of another, so the count must be exactly 1.
    EXPECT_EQ(player.weeks, 1u) << "the weekly process ran once";
    EXPECT_EQ(player.questsAccepted, 3u);
    EXPECT_GE(player.waterChanges, 3u);
    EXPECT_NE(player.lastSummary.find("\"energy_cost\""), std::string::npos) << player.lastSummary;

    auto savedFiles = [&] {
        std::vector<std::string> texts;
        // The order matters: profiles.json comes first because the end of the test reads the game
        // time from texts[0].
        for (const char* name : {"profiles.json", "inventory.json", "tanks.json", "histories.json"})
            texts.push_back(ReadHostText(saves / (std::string("1/") + name)));
        return texts;
    };
    for (const std::string& text : savedFiles()) {
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(HoldsNonFinite(text)) << text.substr(0, 2000);
    }

    // The saved profile: the three quests offered by their scripts one after the other and done,
    // the experience they gave with the level it reached, the week billed, the log stamped.
    SharedRef root(new FsMountTable);
    // Only the save folder is mounted, which is enough to read the profile back through the game's
    // own loader as "/saves/1/...".
    root.As<FsSystem>()->Mount("saves", SharedRef(new FsHostTree(run.saves)), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    int32_t seconds = 0;
    {
        // The enclosing block releases this reference before the file system is taken away and
        // before the second run works on the same saves. The profile below points into its
        // document, so only the copied seconds leave the block.
        SharedRef profiles = DbResource::FindOrCreate("/saves/1/profiles.json", 3);
        profiles.As<Resource>()->Load();
        const JsonValue& profile = *profiles.As<DbResource>()->Document().GetElement(0);
        seconds = IntOf(profile.Find("time.seconds"));
        EXPECT_GE(seconds, 8 * 86400);
        EXPECT_EQ(JsonText(profile.Find("quests.completed")), "[ 1, 2, 3 ]");
        EXPECT_EQ(IntOf(profile.FindMember("xp")), 60 + 100 + 150);
        EXPECT_EQ(IntOf(profile.FindMember("level")), 2) << "the second level begins at 150 points";
        EXPECT_EQ(profile.Find("quests.future")->ElementCount(), 0u);
        EXPECT_GT(JsonValue::GetDoubleOr(profile.FindMember("balance"), 0.0), 250.0);
        EXPECT_EQ(IntOf(profile.Find("weeklysummary.week")), 1);
        const JsonValue* log = profile.FindMember("log");
        ASSERT_NE(log, nullptr);
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < log->ElementCount(); ++i)
            lines.push_back(TextOf(log->GetElement(i)));
        // The whole line must match: week, a day from 1 to 7, a clock time, then the dash as the
        // literal entity text and a message that is not empty.
        const std::regex stamped(R"(Week \d+, Day [1-7], \d\d:\d\d:\d\d &mdash; .+)");
        for (const std::string& line : lines)
            EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        // Each message is looked for as part of some line, so the time stamps do not matter here,
        // and neither does the order.
        const std::vector<std::string> expected = {
            "New quest available: First meal", "Quest accepted: First meal", "Quest completed: First meal",
            "New quest available: Fresh water", "Quest accepted: Fresh water", "Quest completed: Fresh water",
            "New quest available: Clear water", "Quest accepted: Clear water", "Quest completed: Clear water",
            "You advanced to level 2",
            "A week has passed: the weekly summary is ready."};
        for (const std::string& message : expected)
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.find(message) != std::string::npos; }),
                      lines.end())
                << message;
    }
    SetCurrentFsSystem(nullptr);

    // The saves load back and play on for a day.
    GameHeadlessPlayer again(nullptr);
    // The run settings are used again with the same save folder, speed and hook; only the length,
    // now one day, and the player change.
    run.frames = 5760;
    run.user = &again;
    {
        LogCapture log;
        ASSERT_TRUE(GameHeadless::RunFrames(run));
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>());
    }
    // With a save present the player must not have had to ask for a new game, which shows that the
    // first run's game was picked up.
    EXPECT_FALSE(again.newGameAsked);
    // Kept in a named vector because the match found below points into texts[0] and must not
    // outlive it.
    const std::vector<std::string> texts = savedFiles();
    for (const std::string& text : texts)
        EXPECT_FALSE(HoldsNonFinite(text)) << text.substr(0, 2000);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(texts[0], found, std::regex(R"("seconds": (\d+))")));
    // Allows a minute, four frames, of slack: from 691200 s the second save must show at least
    // 777540 s.
    EXPECT_GE(std::stoi(found[1].str()), seconds + 86400 - 60) << "a day later";
}
