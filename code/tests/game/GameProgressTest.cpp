// Experience and levels, the balance, the quest moves, the listener notifications, the quest
// events raised in quest procs, and the game log's lines.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "GameScriptSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameListener.h"
#include "game/QuestDb.h"

using fstest::Std;
using gametest::RunGameScript;

namespace {

typedef std::vector<std::string> Calls;

// Writes each notification as one line.
struct RecordingListener : GameListener {
    Calls calls;
    void OnExperience(int32_t total, int32_t gained) override {
        calls.push_back("xp " + std::to_string(total) + " " + std::to_string(gained));
    }
    void OnLevelUp(int32_t level) override { calls.push_back("level " + std::to_string(level)); }
    // std::to_string prints a double with six decimals, so a balance of 10.13 is recorded as
    // "10.130000".
    void OnIncomeAcquired(double balance, double amount) override {
        calls.push_back("income " + std::to_string(balance) + " " + std::to_string(amount));
    }
    void OnItemAcquired(int32_t id, uint32_t count) override {
        calls.push_back("item " + std::to_string(id) + " " + std::to_string(count));
    }
    void OnTankAcquired(int32_t id) override { calls.push_back("tank " + std::to_string(id)); }
    void OnWeeklyStatus() override { calls.push_back("weekly"); }
    void OnQuestAvailable(int32_t id) override { calls.push_back("available " + std::to_string(id)); }
    void OnQuestAccepted(int32_t id, bool accepted) override {
        calls.push_back("accepted " + std::to_string(id) + (accepted ? " true" : " false"));
    }
    void OnQuestFinished(int32_t id, bool success) override {
        calls.push_back("finished " + std::to_string(id) + (success ? " true" : " false"));
    }
};

// The process-wide game (the one quest procs see as `game`) with a profile of the test's own,
// "/repo" over a temporary folder and a recording listener; everything is put back at the end.
struct ProgressFixture {
    fstest::BoundRepo repo;
    Game& game = GameInstance();
    RecordingListener listener;

    // Puts one record straight into the profile database, without slot files or LoadProfile. The
    // text must be an object, as the user name is added to it.
    explicit ProgressFixture(const std::string& profile = "{}") {
        JsonValue record = JsonOf(profile);
        record.SetStringAt("username", String("ann"));
        JsonValue list;
        list.SetArray();
        list.Append(record);
        game.profileDb.SetDocument(list);
        // This is the first registration of the listener. The destructor takes back exactly one,
        // so a test that registers it again must balance that itself.
        game.RegisterListener(&listener);
    }
    ~ProgressFixture() {
        // The game outlives the fixture, so it must let go of the listener before the listener is
        // destroyed.
        game.UnregisterListener(&listener);
        game.profileDb.Reset();
        game.inventoryDb.Reset();
        game.configuration.Reset();
        // A test may have set this to a local object of its own, which is gone once the test ends.
        game.presentation = nullptr;
        game.loca.Clear();
        g_questDb.Reset();
        GameSetNumber(game.tutorialid, 0.0);
        GameSetNumber(game.dt, 0.0);
    }
    // Requires a current profile. After a new game CurrentProfile() is null, so such a test must
    // ask the game directly.
    JsonValue& Profile() { return *game.CurrentProfile(); }
    // Reads a member of the profile by path, such as "quests.ongoing" or "log[0]", as text. A
    // missing member gives "<nil>" because ToString refuses it, and `value` is dereferenced after
    // that check alone.
    std::string Member(const char* path) {
        String text;
        const JsonValue* value = Profile().Find(path);
        if (!JsonValue::ToString(value, text))
            return "<nil>";
        if (!value->IsArray() && !value->IsObject())
            return Std(text);
        // Blanks inside strings of a list or object are dropped too, so expected texts must be
        // written without them. Plain strings were returned above with their blanks intact.
        std::string compact;   // lists and objects without the writer's blanks
        for (char c : Std(text))
            if (c != ' ' && c != '\n')
                compact += c;
        return compact;
    }
    // Writes the file before loading it. Must run before the notification under test, which takes
    // its thresholds from `game.configuration`.
    void Config(const std::string& ini) {
        fstest::WriteHostText(repo.Host("config/game.ini"), ini);
        game.configuration = TxInifileResource::FindOrCreate("/repo/config/game.ini", 3);
        game.configuration.As<Resource>()->Load();
    }
    // Quests with procs under "/repo/quests/<id>.proc"; each text is the proc's source.
    void Quests(const std::vector<std::pair<int, std::string>>& procs) {
        // Builds the quest list as text. Quest 5, for example, gets the proc
        // "/repo/quests/q5.proc" and the name "@quest_5", which the log tests expect to see.
        std::string list = "[";
        for (const auto& quest : procs) {
            const std::string path = "quests/q" + std::to_string(quest.first) + ".proc";
            fstest::WriteHostText(repo.Host(path), quest.second);
            // The list starts as "[", so a length above 1 means that a quest is already in it and
            // a comma is due.
            list += (list.size() > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(quest.first) +
                    ", \"proc\": \"/repo/" + path + "\", \"info\": {\"name\": \"@quest_" +
                    std::to_string(quest.first) + "\"}}";
        }
        // Replaces the whole quest list, so quests of an earlier call are dropped. LoadProcs then
        // compiles the files written above and runs their top levels.
        g_questDb.SetDocument(JsonOf(list + "]"));
        g_questDb.LoadProcs();
    }
    // The procs of these tests use `tutorialid` as a counter that scripts and C++ can both reach.
    // The destructor sets it back to 0, where the next test expects it.
    double Counter() { return game.tutorialid.Value(); }
};

}  // namespace

TEST(GameProgress, ExperienceAndLevels) {
    struct Case {
        const char* name;
        std::string ini;
        std::string profile;
        int32_t gained;
        std::string xp;
        std::string level;
    };
    // The rows without configuration fit a total of 50 * L * (L - 1) for level L: 100 for level 2,
    // 1000 for level 5. In the last row the sum is 2147483700; level 6554 needs 2147418100 and
    // 6555 needs 2148073500, so 6554 is reached while the stored total stops at the largest 32-bit
    // integer.
    const std::vector<Case> cases = {
        {"90 + 10 reaches level 2", "", "{\"xp\": 90, \"level\": 1}", 10, "100", "2"},
        {"90 + 9 stays at 1", "", "{\"xp\": 90, \"level\": 1}", 9, "99", "1"},
        {"level 0 reaches 1 on a gain of 0", "", "{\"xp\": 0, \"level\": 0}", 0, "0", "1"},
        {"missing members", "", "{}", 0, "0", "1"},
        {"1000 at once from level 1 ends at 5", "", "{\"xp\": 0, \"level\": 1}", 1000, "1000", "5"},
        {"a negative gain never lowers the level", "", "{\"xp\": 500, \"level\": 3}", -400, "100", "3"},
        {"configured thresholds", "[game]\nep_delta_base = 50\nep_delta_per_level = 10\n",
         "{\"xp\": 0, \"level\": 1}", 60, "60", "2"},
        {"thresholds that stop growing raise the level once", "[game]\nep_delta_base = 0\nep_delta_per_level = 0\n",
         "{\"xp\": 0, \"level\": 1}", 5, "5", "2"},
        {"no integer: the default", "[game]\nep_delta_per_level = lots\n", "{\"xp\": 90, \"level\": 1}", 10, "100", "2"},
        {"the total saturates, the levels follow the whole sum", "", "{\"xp\": 2147483600, \"level\": 6000}", 100,
         "2147483647", "6554"},
    };
    for (const Case& c : cases) {
        ProgressFixture f(c.profile);
        // Without an ini text no configuration is set at all, so these rows test the built-in
        // defaults.
        if (!c.ini.empty())
            f.Config(c.ini);
        f.game.NotifyAddExperience(c.gained);
        EXPECT_EQ(f.Member("xp"), c.xp) << c.name;
        EXPECT_EQ(f.Member("level"), c.level) << c.name;
    }

    // 10.9 counts as 10, and 90 + 10 just reaches level 2. The listener hears of the experience
    // before the level.
    ProgressFixture f("{\"xp\": 90, \"level\": 1}");
    RunGameScript(f.game, "game.NotifyAddExperience(10.9)");
    EXPECT_EQ(f.listener.calls, (Calls{"xp 100 10", "level 2"})) << "the built-in truncates";
}

TEST(GameProgress, BalanceInCents) {
    struct Case {
        const char* name;
        std::string profile;
        double amount;
        std::string balance;
    };
    // 0.125 is exact in binary, so 10.125 is a true half cent and the rounding rule decides:
    // 10.13, and -10.13 on the negative side. An amount that is not finite must leave the balance
    // alone, since it could not be recovered from NaN or infinity.
    const std::vector<Case> cases = {
        {"halves up", "{\"balance\": 10}", 0.125, "10.13"},
        {"halves away from zero", "{\"balance\": -10}", -0.125, "-10.13"},
        {"missing balance", "{}", 2.5, "2.5"},
        {"not a number changes nothing", "{\"balance\": 3}", std::nan(""), "3"},
        {"infinity changes nothing", "{\"balance\": 3}", HUGE_VAL, "3"},
    };
    for (const Case& c : cases) {
        ProgressFixture f(c.profile);
        f.game.NotifyBalanceChange(c.amount);
        EXPECT_EQ(f.Member("balance"), c.balance) << c.name;
        EXPECT_TRUE(f.listener.calls.empty()) << c.name << ": no listener";
        // Both fixtures share the one game. This constructor replaces the profile that `f` set up,
        // so the checks on `f` have to come first.
        ProgressFixture g(c.profile);
        g.game.NotifyIncomeAcquired(c.amount);
        EXPECT_EQ(g.Member("balance"), c.balance) << c.name;
        // A finite amount is told once, and a refused one is not told at all.
        EXPECT_EQ(g.listener.calls.size(), std::isfinite(c.amount) ? 1u : 0u) << c.name;
    }
    ProgressFixture f("{\"balance\": 10}");
    // The balance is rounded to cents, but the amount is reported as it was passed: 10.13 and
    // 0.125.
    f.game.NotifyIncomeAcquired(0.125);
    EXPECT_EQ(f.listener.calls, (Calls{"income 10.130000 0.125000"}));
}

TEST(GameProgress, QuestMoves) {
    // The doubled 7 and the id 0 are there on purpose: one tests that a single entry moves, the
    // other that quest 0 is moved without a notification.
    const std::string lists =
        "{\"quests\": {\"future\": [4], \"available\": [7, 7, 8], \"ongoing\": [2, 0], \"completed\": []}}";
    struct Case {
        const char* name;
        std::string profile;
        std::string script;
        std::string quests;
        Calls calls;
    };
    // Expected texts list the members in name order, not in the order of the profile above. A
    // moved id goes to the end of its target list, and accepting a quest also adds an empty object
    // under its id, as in "7". When the target is no array the id stays in its source list, so a
    // failed move loses nothing.
    const std::vector<Case> cases = {
        {"available", lists, "game.NotifyQuestAvailable(4)",
         "{\"available\":[7,7,8,4],\"completed\":[],\"future\":[],\"ongoing\":[2,0]}", {"available 4"}},
        {"a doubled id moves once", lists, "game.NotifyQuestAccepted(7)",
         "{\"7\":{},\"available\":[7,8],\"completed\":[],\"future\":[4],\"ongoing\":[2,0,7]}", {"accepted 7 true"}},
        {"an id not available does nothing", lists, "game.NotifyQuestAccepted(2)",
         "{\"available\":[7,7,8],\"completed\":[],\"future\":[4],\"ongoing\":[2,0]}", {}},
        {"failed", lists, "game.NotifyQuestFailed(2)",
         "{\"available\":[7,7,8],\"completed\":[2],\"future\":[4],\"ongoing\":[0]}", {"finished 2 false"}},
        {"completed", lists, "game.NotifyQuestCompleted(2)",
         "{\"available\":[7,7,8],\"completed\":[2],\"future\":[4],\"ongoing\":[0]}", {"finished 2 true"}},
        {"quest 0 moves untold", lists, "game.NotifyQuestCompleted(0)",
         "{\"available\":[7,7,8],\"completed\":[0],\"future\":[4],\"ongoing\":[2]}", {}},
        {"a missing target is made", "{\"quests\": {\"future\": [4]}}", "game.NotifyQuestAvailable(4)",
         "{\"available\":[4],\"future\":[]}", {"available 4"}},
        {"a target that is no array stops the move", "{\"quests\": {\"future\": [4], \"available\": 3}}",
         "game.NotifyQuestAvailable(4)", "{\"available\":3,\"future\":[4]}", {}},
        {"a missing source does nothing", "{}", "game.NotifyQuestAvailable(4)", "<nil>", {}},
    };
    for (const Case& c : cases) {
        ProgressFixture f(c.profile);
        // The moves go through the script built-ins, which covers the argument passing along with
        // the move itself.
        RunGameScript(f.game, c.script);
        EXPECT_EQ(f.Member("quests"), c.quests) << c.name;
        EXPECT_EQ(f.listener.calls, c.calls) << c.name;
    }
}

TEST(GameProgress, AcceptRunsOnAccept) {
    ProgressFixture f("{\"quests\": {\"available\": [3, 5], \"ongoing\": []}}");
    // Quest 3 counts its acceptance, while quest 5 has no OnAccept and must still be accepted
    // without an error.
    f.Quests({{3, "def OnAccept()\n game.tutorialid := game.tutorialid + 1\nend\n"}, {5, "var x := 1;\n"}});
    f.game.NotifyQuestAccepted(5);
    EXPECT_EQ(f.Counter(), 0.0) << "no OnAccept: accepted all the same";
    f.game.NotifyQuestAccepted(3);
    EXPECT_EQ(f.Counter(), 1.0);
    // Quest 3 went to the ongoing list with the first call, so this one finds nothing to move and
    // must not run OnAccept again.
    f.game.NotifyQuestAccepted(3);
    EXPECT_EQ(f.Counter(), 1.0) << "no longer available";
}

TEST(GameProgress, ListenersInMapOrderOnce) {
    ProgressFixture f;
    RecordingListener second;
    // The fixture's constructor has registered this listener once already, so this makes two
    // registrations.
    f.game.RegisterListener(&f.listener);   // twice: still told once
    f.game.RegisterListener(&second);
    f.game.NotifyWeeklyStatus();
    f.game.NotifyItemAcquired(5, 3);
    f.game.NotifyTankAcquired(2);
    EXPECT_EQ(f.listener.calls, (Calls{"weekly", "item 5 3", "tank 2"}));
    EXPECT_EQ(second.calls, f.listener.calls);
    f.game.UnregisterListener(&f.listener);
    // `second` is destroyed before the fixture, so it has to be taken out here and cannot be left
    // to the fixture's destructor.
    f.game.UnregisterListener(&second);
    f.game.NotifyWeeklyStatus();
    // Three calls from before and one more weekly status. The registration still left is the one
    // the fixture's destructor removes.
    EXPECT_EQ(f.listener.calls.size(), 4u) << "registered twice, unregistered once: still told";
    EXPECT_EQ(second.calls.size(), 3u);
}

TEST(QuestEvents, RaisedInTheQuestsOfTheList) {
    ProgressFixture f("{\"quests\": {\"ongoing\": [3, 9, 5], \"future\": [6]}}");
    // Quest 3 overwrites `item.x` with 99. Quest 5, called later in the same round, would then
    // compute 99 + 2 = 101 if the two shared one record, instead of 1 + 2 = 3.
    f.Quests({{3, "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 1\n game.dt := dt\nend\n"
                  "def OnItemRemoved(item, n)\n item.x := 99\nend\n"},
              {5, "def OnItemRemoved(item, n)\n game.tutorialelementid := item.x + n\nend\n"
                  "def OnAvailabilityCheck()\n game.tutorialid := 100\nend\n"},
              {6, "def OnAvailabilityCheck()\n game.tutorialid := game.tutorialid + 10\nend\n"}});
    f.game.questEvents.OnFrameUpdate(0.25);
    EXPECT_EQ(f.Counter(), 1.0) << "quest 3 once; 9 unknown and 5 without the function skipped";
    EXPECT_EQ(f.game.dt.Value(), 0.25);

    JsonValue item = JsonOf("{\"x\": 1}");
    f.game.questEvents.OnItemRemoved(item, 2);
    EXPECT_EQ(f.game.tutorialelementid.Value(), 3.0) << "quest 5 gets its own copy";
    int32_t x = 0;
    EXPECT_TRUE(JsonValue::GetInt(item.Find("x"), x));
    EXPECT_EQ(x, 1) << "the caller's record is not changed";

    // The frame update left the counter at 1. From 0, quest 6 alone gives 10, while a wrongly
    // asked quest 5 would set it to 100.
    GameSetNumber(f.game.tutorialid, 0.0);
    f.game.questEvents.OnSimulationUpdate();
    EXPECT_EQ(f.Counter(), 10.0) << "the availability check only for the future quests";
}

TEST(QuestEvents, AQuestLeavingItsListSkipsTheNextOnce) {
    ProgressFixture f("{\"quests\": {\"ongoing\": [3, 5], \"completed\": []}}");
    // The round walks the list by position. Quest 3 at position 0 completes itself, quest 5 slides
    // from 1 to 0, and the round goes on at position 1, which is past the end.
    f.Quests({{3, "def OnSimulationUpdate()\n game.NotifyQuestCompleted(3)\nend\n"},
              {5, "def OnSimulationUpdate()\n game.tutorialid := game.tutorialid + 1\nend\n"}});
    f.game.questEvents.OnSimulationUpdate();
    EXPECT_EQ(f.Counter(), 0.0) << "quest 5 moved into position 0 during the round";
    EXPECT_EQ(f.Member("quests.ongoing"), "[5]");
    f.game.questEvents.OnSimulationUpdate();
    EXPECT_EQ(f.Counter(), 1.0) << "and is called in the next one";
}

TEST(GameLog, LinesStampedNewestFirst) {
    ProgressFixture f("{\"log\": [], \"time\": {\"seconds\": 0}}");
    f.game.loca.Json() = JsonOf("{\"@log_timestamp_week\": \"Week\", \"@log_timestamp_day\": \"Day\", "
                                "\"@log_message_income_acquired\": \"Income:\"}");
    struct Case {
        int32_t t;
        std::string stamp;
    };
    // Weeks and days count from 1. 604800 seconds are 7 * 86400, so one second less is still the
    // end of day 7, and 3723 is 3600 + 2 * 60 + 3.
    const std::vector<Case> cases = {
        {0, "Week 1, Day 1, 00:00:00 &mdash; "},
        {604799, "Week 1, Day 7, 23:59:59 &mdash; "},
        {604800, "Week 2, Day 1, 00:00:00 &mdash; "},
        {3723, "Week 1, Day 1, 01:02:03 &mdash; "},
    };
    for (const Case& c : cases) {
        // The stamp is taken from the profile's own clock, not from the time of day on the
        // machine.
        f.Profile().SetIntAt("time.seconds", c.t);
        f.game.gameLog.AddEntry(String("m"));
        // Index 0 is the newest line, as new entries go to the front.
        EXPECT_EQ(f.Member("log[0]"), c.stamp + "m") << c.t;
    }
    EXPECT_EQ(f.Profile().Find("log")->ElementCount(), 4u);

    f.Profile().SetIntAt("time.seconds", 0);
    f.game.gameLog.OnIncomeAcquired(0, 12.5);
    EXPECT_EQ(f.Member("log[0]"), "Week 1, Day 1, 00:00:00 &mdash; Income: 12.5 \xE2\x82\xAC");
    // A whole amount is written without decimals, and 12.5 above without a trailing zero.
    f.game.gameLog.OnIncomeAcquired(0, 12);
    EXPECT_EQ(f.Member("log[0]"), "Week 1, Day 1, 00:00:00 &mdash; Income: 12 \xE2\x82\xAC");
    // The gain is printed as an unsigned number, so -1 appears as 2^32 - 1 = 4294967295. The
    // message key has no translation here and stands as it is.
    f.game.gameLog.OnExperience(0, -1);
    EXPECT_EQ(f.Member("log[0]"), "Week 1, Day 1, 00:00:00 &mdash; @log_message_experience_points_gained 4294967295");
}

TEST(GameLog, NamesCountsAndTheOverlay) {
    ProgressFixture f("{\"log\": [], \"time\": {\"seconds\": 0}}");
    // This database is global and not part of the fixture's cleanup, so the test resets it at its
    // end.
    g_prototypeDb.SetDocument(JsonOf("[{\"pid\": \"guppy\", \"info\": {\"name\": \"@guppy\"}}, {\"pid\": \"bare\"}]"));
    // An item's name is found in steps: id 1 has the pid "guppy", that prototype's info names
    // "@guppy", and the translation gives "Guppy". Item 2 stops at the prototype, which has no
    // info.
    f.game.inventoryDb.SetDocument(JsonOf("[{\"id\": 1, \"pid\": \"guppy\"}, {\"id\": 2, \"pid\": \"bare\"}]"));
    f.game.loca.Json() = JsonOf("{\"@guppy\": \"Guppy\"}");
    f.Quests({{4, "var x := 1;\n"}});
    // No stamp words are translated in this test, so the keys themselves appear in the lines.
    const std::string stamp = "@log_timestamp_week 1, @log_timestamp_day 1, 00:00:00 &mdash; ";
    f.game.gameLog.OnItemAcquired(1, 1);
    EXPECT_EQ(f.Member("log[0]"), stamp + "@log_message_item_acquired Guppy");
    // A count is added in brackets when it is more than one; the line for a single item above has
    // none.
    f.game.gameLog.OnItemAcquired(1, 3);
    EXPECT_EQ(f.Member("log[0]"), stamp + "@log_message_item_acquired Guppy (3)");
    f.game.gameLog.OnItemAcquired(2, 1);
    EXPECT_EQ(f.Profile().Find("log")->ElementCount(), 2u) << "a prototype without info gives no line";
    f.game.gameLog.OnQuestAccepted(4, false);
    EXPECT_EQ(f.Member("log[0]"), stamp + "@log_quest_rejected @quest_4");
    f.game.gameLog.OnQuestFinished(4, true);
    EXPECT_EQ(f.Member("log[0]"), stamp + "@log_message_quest_completed @quest_4");
    f.game.gameLog.OnQuestAvailable(77);
    // Two item lines, the rejected quest and the completed one make four.
    EXPECT_EQ(f.Profile().Find("log")->ElementCount(), 4u) << "an unknown quest gives no line";

    // The experience line of an event stays when the item line is skipped.
    f.game.RegisterListener(&f.game.gameLog);
    // The profile has no experience and no level yet, so even a gain of 0 raises the level from 0
    // to 1 and writes two lines: 4 + 2 = 6.
    f.game.NotifyAddExperience(0);
    f.game.NotifyItemAcquired(2, 1);
    // The log is part of the process-wide game. Left registered, it would go on writing lines in
    // later tests.
    f.game.UnregisterListener(&f.game.gameLog);
    EXPECT_EQ(f.Profile().Find("log")->ElementCount(), 6u) << "experience and level lines only";

    // Without an array nothing is stored, but the overlay still hears the message.
    f.Profile().SetIntAt("log", 0);
    GameHeadlessPresentation presentation;
    f.game.presentation = &presentation;
    // The headless presentation prints the overlay message to standard output, which is how the
    // test sees it.
    testing::internal::CaptureStdout();
    f.game.gameLog.AddEntry(String("hello"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
    EXPECT_EQ(f.Member("log"), "0");
    g_prototypeDb.Reset();
}

TEST(QuestEvents, AnEventRaisedInsideAnotherGetsAContextOfItsOwn) {
    ProgressFixture f("{\"balance\": 0, \"quests\": {\"ongoing\": [3, 5]}}");
    // Quest 3 keeps `dt` in a local, raises a balance event in the middle of its call and reads
    // the local afterwards. A context shared with the inner event could have overwritten it.
    f.Quests({{3, "def OnFrameUpdate(dt)\n var before := dt\n game.NotifyBalanceChange(2)\n game.dt := before\nend\n"},
              {5, "def OnBalanceChange(x)\n game.tutorialid := game.tutorialid + x\nend\n"
                  "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 100\nend\n"}});
    f.game.questEvents.OnFrameUpdate(0.5);
    f.game.questEvents.OnFrameUpdate(0.5);
    // In each round the inner event adds 2 and the frame update of quest 5 adds 100, so two rounds
    // give 2 * 102 = 204.
    EXPECT_EQ(f.Counter(), 204.0) << "the inner round and the outer one both complete, twice";
    EXPECT_EQ(f.game.dt.Value(), 0.5) << "the outer call's values outlive the inner round";
    EXPECT_EQ(f.Member("balance"), "4");
}

TEST(QuestEvents, AQuestThatReplacesTheProfileEndsTheRound) {
    // Quest 3 starts a new game from its frame update: the profile document the round walks is
    // unloaded. The list is looked up again for every quest, so the round finds no profile and stops.
    // (A list held across the call would point into freed pool nodes, which the sanitizer cannot see.)
    ProgressFixture f("{\"quests\": {\"ongoing\": [3, 5]}}");
    fstest::WriteHostText(f.repo.Host("db/newgame-easy/profiles.json"), "[{\"username\": \"t\"}]");
    f.Quests({{3, "def OnFrameUpdate(dt)\n game.Newgame(\"zed\", \"easy\")\nend\n"},
              {5, "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 1\nend\n"}});
    f.game.questEvents.OnFrameUpdate(0.5);
    EXPECT_EQ(f.Counter(), 0.0) << "no profile left: quest 5 is not reached";
    // Asks the game directly, because Profile() would dereference the null pointer.
    EXPECT_EQ(f.game.CurrentProfile(), nullptr);
    // Starting a new game can set this, and the destructor of this fixture does not put it back.
    f.game.pendingProfileSlot = 0;
}

TEST(QuestEvents, APinKeepsDroppedProcsUntilTheLastPinGoes) {
    // A round holds one pin instead of a reference per quest: procs the database drops meanwhile
    // (a reset, a reload replacing a quest's proc) must outlive every pin, and then be released.
    ProgressFixture f("{\"quests\": {\"ongoing\": [3, 4]}}");
    f.Quests({{3, "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 1\nend\n"}});
    // The test's own reference keeps the proc alive after the database lets go of it, so its count
    // can still be read at the end.
    SharedRef watched(g_questDb.PinnedProc(3));
    ASSERT_TRUE(watched);
    // The count with both the database's reference and the test's own. Releasing the proc must
    // lower it by exactly one.
    const int32_t held = watched->RefCount();
    {
        QuestProcPin outer(g_questDb);
        {
            QuestProcPin inner(g_questDb);
            g_questDb.Reset();
            // The lookup forgets the proc at once, although the object itself is kept for the
            // pins.
            EXPECT_EQ(g_questDb.PinnedProc(3), nullptr);
            EXPECT_EQ(watched->RefCount(), held) << "dropped while pinned: the map's reference stays";
        }
        // The inner pin has ended, but dropped procs are let go with the last pin, not the first.
        EXPECT_EQ(watched->RefCount(), held) << "the outer pin still holds it";
    }
    EXPECT_EQ(watched->RefCount(), held - 1) << "released with the last pin";

    f.Quests({{3, "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 1\nend\n"}});
    {
        QuestProcPin pin(g_questDb);
        // The new list has no quest 3, so its proc is dropped while the pin holds it in memory.
        f.Quests({{4, "def OnFrameUpdate(dt)\n game.tutorialid := game.tutorialid + 10\nend\n"}});
        f.game.questEvents.OnFrameUpdate(0.5);
        // The dropped proc of quest 3 would have made this 11, as quest 3 is still in the ongoing
        // list.
        EXPECT_EQ(f.Counter(), 10.0) << "a round under a pin calls the procs loaded now, not the dropped ones";
    }
    f.game.questEvents.OnFrameUpdate(0.5);
    EXPECT_EQ(f.Counter(), 20.0);
    // Just quest 4 is left, so procs that were kept for a pin do not count as loaded.
    EXPECT_EQ(g_questDb.ProcCount(), 1u);
}
