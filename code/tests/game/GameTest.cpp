// The game object: member table, variables, built-in entries, set-up, mode list, script
// variables, translation and the listener map.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameScriptSupport.h"
#include "GameTestDoubles.h"
#include "game/Game.h"
#include "game/GameBuiltins.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "core/HostServices.h"
#include "game/GameListener.h"
#include "game/Worker.h"
#include "script/DomArrayDomain.h"
#include "script/DomDomain.h"

using gametest::CallLog;
using gametest::RunGameScript;

namespace {

// Copies by explicit length rather than up to a terminator, so the result holds exactly Length()
// characters and gtest can compare and print it.
std::string Std(const String& s) { return std::string(s.Data(), s.Length()); }

// The stream is built over the text's own bytes, and both live until the parse is over. A failed
// parse is reported together with the text but does not stop the test; the value is then returned
// in whatever state Parse left it.
JsonValue Parse(const std::string& text) {
    JsonValue value;
    SharedRef stream(new MemoryStream(const_cast<char*>(text.data()), uint32_t(text.size()), false));
    EXPECT_TRUE(value.Parse(stream)) << text;
    return value;
}

std::string JsonText(const JsonValue* value) {
    String text;
    if (!value || !JsonValue::ToString(value, text))
        return "<none>";
    return Std(text);
}

// The callbacks are empty because the tests below use a listener only for its address, as the key
// in the game's listener map.
class NullListener final : public GameListener {
public:
    void OnExperience(int32_t, int32_t) override {}
    void OnLevelUp(int32_t) override {}
    void OnIncomeAcquired(double, double) override {}
    void OnItemAcquired(int32_t, uint32_t) override {}
    void OnTankAcquired(int32_t) override {}
    void OnWeeklyStatus() override {}
    void OnQuestAvailable(int32_t) override {}
    void OnQuestAccepted(int32_t, bool) override {}
    void OnQuestFinished(int32_t, bool) override {}
};

}  // namespace

// Indices 0 to 45 are the built-ins and 46 to 86 the variables, which makes the 87 members.
// Adding, removing or moving a member shifts the numbers after it, so the count and the table of
// cases have to change together.
TEST(Game, MemberTable) {
    Game game;
    DomContext context;
    EXPECT_EQ(game.MemberCount(), 87u);
    // The table is not in strict alphabetical order: NotifyQuestAvailable (30) stands before
    // NotifyQuestAccepted (31), so a lookup that relies on sorted names could miss entries. The -1
    // rows are near misses of "fforward": another case, one letter short, one letter long, and
    // then the empty name.
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {
        {"AddTank", 0}, {"Newgame", 24}, {"NewItemId", 25}, {"NotifyQuestAvailable", 30},
        {"NotifyQuestAccepted", 31}, {"UndoRestoreState", 45}, {"activeprofileslot", 46},
        {"fforward", 50}, {"tutorialelementrecth", 71}, {"tutorialelementrecty", 74},
        {"uioverlay", 78}, {"uiwidth", 80}, {"workerbusy", 86}, {"Fforward", -1}, {"fforwar", -1},
        {"fforwardx", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game.MemberIndex(c.name), c.index) << c.name;
        // A name that is not found has index -1, which as uint32_t would become 4294967295, so
        // only real indices are turned back into names.
        if (c.index >= 0) {
            EXPECT_EQ(Std(game.MemberName(uint32_t(c.index))), c.name);
        }
    }
    // 87 is one past the last member, the first index that has to fall back.
    EXPECT_EQ(Std(game.MemberName(87)), "");
    EXPECT_EQ(game.MemberAt(context, 87), &gDomNil) << "member chains must never get null";
    EXPECT_EQ(game.MemberAt(context, 1000), &gDomNil);
    EXPECT_EQ(game.MemberAt(context, 50), &game.fforward);
    EXPECT_EQ(game.MemberAt(context, 86), &game.workerbusy);
    EXPECT_EQ(game.MemberAt(context, 80), &game.uiwidth);
    EXPECT_EQ(game.MemberByName(context, "nothing", false), &gDomNil);
    // Built-ins come first and variables follow, so variable k is found at kGameBuiltinCount + k.
    // The checks compare addresses, not values: a copy of a variable would read the same but would
    // not pass a script's assignment on to the game.
    for (uint32_t i = 0; i < kGameBuiltinCount; ++i) {
        DomValue* builtin = game.MemberAt(context, i);
        EXPECT_EQ(builtin->Domain(), DOM_BUILTIN) << i;
        EXPECT_EQ(Std(builtin->ToString()), "<builtin>") << i;
        EXPECT_EQ(builtin->ByteSize(), 8u) << i;
        EXPECT_EQ(builtin, GameBuiltinAt(i)) << "one static object per built-in";
    }
    for (uint32_t k = 0; k < kGameVariableCount; ++k)
        EXPECT_EQ(game.MemberAt(context, kGameBuiltinCount + k), game.Variable(k)) << k;
    // The object itself: no copy, no truth, no number, no text.
    EXPECT_EQ(game.ByteSize(), 0u);
    EXPECT_FALSE(game.ToBool());
    EXPECT_EQ(game.ToNumber(), 0.0);
    EXPECT_EQ(Std(game.ToString()), "");
    EXPECT_EQ(game.AsDomain(), &game);
}

// This is the state between construction and Setup(): fforward is still 0 here and becomes 1 only
// in Setup(), and the mode list is nil rather than an empty array.
TEST(Game, InitialValues) {
    Game game;
    EXPECT_EQ(game.fforward.Value(), 0.0);
    EXPECT_EQ(game.activeprofileslot.Value(), 0.0);
    EXPECT_FALSE(game.isfullscreen.ToBool());
    EXPECT_EQ(Std(game.language.Text()), "");
    EXPECT_TRUE(game.loca.Json().IsNil());
    EXPECT_TRUE(game.modelist.Json().IsNil());
    EXPECT_FALSE(game.uioverlay.ToBool());
    EXPECT_EQ(game.pendingProfileSlot, 0);
    // Two different nils are in play. Scripts can write through a reference that stands on the
    // game's undefined value, and that write is cleared later; the shared nil must stay nil. If
    // they were one object, such a write would show up wherever the shared nil is used.
    JsonValue* undefined = &Game::UndefinedValue();
    EXPECT_NE(undefined, &gJsonSharedNil) << "the game's undefined value is not the shared nil";
    // A fresh reference has a real target rather than a null pointer, so a script can go through
    // it before any document is loaded.
    for (DomDbItemRef* ref : {&game.currtank, &game.inventory, &game.profile, &game.selectedactor, &game.tanks})
        EXPECT_EQ(ref->Target(), undefined);
}

// The scripts share one game, so what one script assigns is still there for the next and for the
// direct reads of the fields.
TEST(Game, ScriptsReachTheLiveVariables) {
    Game game;
    EXPECT_EQ(RunGameScript(game, "game.fforward := 3; return game.fforward"), "3");
    EXPECT_EQ(game.fforward.Value(), 3.0) << "assignment changes the game speed";
    EXPECT_EQ(RunGameScript(game, "game.language := \"de\"; game.analyze_mode := true; return game.language"), "de");
    EXPECT_EQ(Std(game.language.Text()), "de");
    EXPECT_TRUE(game.analyze_mode.ToBool());
    EXPECT_EQ(RunGameScript(game, "game.AddTank := 5; return domainof game.AddTank"), "DOM_BUILTIN")
        << "assigning to a built-in member does nothing";
    EXPECT_EQ(RunGameScript(game, "return game.nothing"), "<nil>");
    EXPECT_EQ(RunGameScript(game, "return game[51]"), "<nil>") << "index by value is nil for the game";
    // Whatever a script writes through a reference to nothing is dropped the next time one is cleared.
    EXPECT_EQ(RunGameScript(game, "game.profile.name := \"x\"; return game.profile.name"), "x");
    // The script above wrote its name through `profile`, which still stands on the undefined
    // value. Pointing a different reference at null sends it to that same value and resets it to
    // nil, which is why selectedactor can wipe what was written through profile.
    game.PointReference(game.selectedactor, nullptr);
    EXPECT_TRUE(Game::UndefinedValue().IsNil());
}

TEST(Game, BuiltinEntryChecks) {
    Game game;
    CallLog log;
    gametest::RecordingPlatform platform(log);
    gametest::RecordingPresentation presentation(log);
    game.platform = &platform;
    game.presentation = &presentation;

    // This built-in answers nil both as a method call and when it is taken into a variable and
    // called plainly, whereas MakeProfileCurrent below does nothing without its receiver.
    EXPECT_EQ(RunGameScript(game, "return game.NotifyQuestCompleted()"), "<nil>");
    EXPECT_EQ(RunGameScript(game, "var f := game.NotifyQuestCompleted; return f(5)"), "<nil>");

    // The number is cut to a 64-bit integer and its low 32 bits are stored: 4294967298 is 2^32 +
    // 2, so 2 remains. In the first four rows the call is turned away before it stores a slot.
    // Taking the function into a variable loses the receiver, and passing the game by hand does
    // not bring it back.
    struct Case {
        const char* script;
        int32_t pending;
        const char* why;
    } cases[] = {
        {"game.MakeProfileCurrent()", 0, "needs 1 argument"},
        {"var m := game.MakeProfileCurrent; m(4)", 0, "a plain call has no receiver"},
        {"var m := game.MakeProfileCurrent; m(1, 4)", 0, "argument 0 that is not the game"},
        {"var m := game.MakeProfileCurrent; m(game, 7)", 0, "arguments are copies, and the game copies as nil"},
        {"game.MakeProfileCurrent(3.9)", 3, "truncated toward zero"},
        {"game.MakeProfileCurrent(-2.7)", -2, "truncated toward zero"},
        {"game.MakeProfileCurrent(4294967298)", 2, "int64 stored as 32 bits"},
        {"game.MakeProfileCurrent(0/0)", 0, "NaN gives 0"},
    };
    for (const Case& c : cases) {
        // Each row starts from 0, so a slot left by the row before cannot pass for a result.
        // Without this, the NaN row would start with the 2 stored just above it.
        game.pendingProfileSlot = 0;
        RunGameScript(game, c.script);
        EXPECT_EQ(game.pendingProfileSlot, c.pending) << c.script << ": " << c.why;
    }

    // The flag is set first so that the two calls differ visibly: the plain call has to leave it
    // true and the method call has to clear it.
    GameSetBool(game.isfullscreen, true);
    RunGameScript(game, "var l := game.LeaveFullscreen; l()");
    EXPECT_TRUE(game.isfullscreen.ToBool()) << "needs the receiver";
    RunGameScript(game, "game.LeaveFullscreen()");
    EXPECT_FALSE(game.isfullscreen.ToBool());
    RunGameScript(game, "game.PlaySound(); game.PlaySound(\"bubble\"); game.Quit()");
    // The log counts the calls that got through: LeaveFullscreen appears once although it was
    // called twice, and PlaySound without a name leaves no line. Platform and presentation write
    // to the same log with the same word for LeaveFullscreen, so the line does not tell which of
    // them was called.
    EXPECT_EQ(log, (CallLog{"LeaveFullscreen", "PlaySound bubble", "Quit"}));

    // 2147483648 is 2^31; its low 32 bits have just the sign bit set, which reads as the smallest
    // int32_t. That value is written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int.
    EXPECT_EQ(GameTruncateInt(2147483648.0), -2147483647 - 1) << "the low 32 bits";
    EXPECT_EQ(GameTruncateInt(-0.9), 0);
    EXPECT_EQ(GameTruncateInt(1e300), 0) << "beyond 64 bits DomTruncate gives 0";
}

TEST(Game, ModeList) {
    Game game;
    CallLog log;
    gametest::RecordingPlatform platform(log);
    const uint32_t rgb = kGameModeLayoutRgb, srgb = kGameModeTypeUnorm8Srgb;
    // The rows are deliberately out of order, and their first field does not match their position,
    // so the test sees filtering, sorting and index keeping separately. Five of the seven have
    // both the wanted layout and the wanted component type.
    platform.modes = {
        {7, rgb, srgb, 1920, 1080, 60.0f, 4},
        {3, rgb, 0x6024, 1024, 768, 60.0f, 0},   // other component type: left out
        {5, 0x500E, 0x6004, 640, 480, 60.0f, 0}, // other layout: left out
        {6, rgb, srgb, 1920, 1080, 50.0f, 0},
        {2, rgb, srgb, 1280, 1024, 75.0f, 2},
        {1, rgb, srgb, 800, 600, 0.0f, 0},
        {8, rgb, srgb, 1920, 1080, 60.0f, 0},
    };
    game.platform = &platform;
    game.BuildModeList();
    const JsonValue& list = game.modelist.Json();
    ASSERT_TRUE(list.IsArray());
    std::vector<std::string> descriptions;
    for (uint32_t i = 0; i < list.ElementCount(); ++i)
        descriptions.push_back(Std(list.GetElement(i)->Find("description")->StringValue()));
    // Sizes rise first, then the refresh rate (50 before 60), then the plain mode before its
    // centered twin. A rate of 0 leaves out the "@" part, as in 800x600. The last field of a mode
    // picks the suffix: 0 gives none, 2 gives "(stretched)" and 4 gives "(centered)".
    EXPECT_EQ(descriptions, (std::vector<std::string>{"800&times;600", "1280&times;1024@75 (stretched)",
                                                      "1920&times;1080@50", "1920&times;1080@60",
                                                      "1920&times;1080@60 (centered)"}));
    // "index" is the mode's own first field, 7, and not its place in the list, 4, so an entry
    // still names the platform's mode after sorting. "scaling" is not copied as it stands: the
    // mode's 4 comes out as 2.
    EXPECT_EQ(JsonText(list.GetElement(4)),
              "{ \"description\": \"1920&times;1080@60 (centered)\", \"format\": 20487, \"height\": 1080, "
              "\"index\": 7, \"refreshrate\": 60, \"scaling\": 2, \"type\": 24589, \"width\": 1920 }");

    // The five entries from before must be gone too: rebuilding replaces the list instead of
    // keeping the old one when nobody can be asked for modes.
    game.platform = nullptr;
    game.BuildModeList();
    EXPECT_TRUE(game.modelist.Json().IsArray()) << "no platform: an empty list";
    EXPECT_EQ(game.modelist.Json().ElementCount(), 0u);
}

TEST(Game, SetupAndRelease) {
    Game game;
    GameHeadlessPlatform platform;
    game.platform = &platform;
    // The units have to be in place before Setup(), which takes the script variables from them: a
    // unit of 20 pixels makes a 1280 by 720 window 64 units wide and 36 high.
    g_uiUnits = GameUiUnits::ForWindow(1280.0f, 720.0f);
    EXPECT_EQ(g_uiUnits.unit, 20.0f);
    EXPECT_EQ(g_uiUnits.scale, 1.0f);
    game.Setup();
    EXPECT_EQ(game.uigrid.Value(), 20.0);
    EXPECT_EQ(game.uiwidth.Value(), 64.0);
    EXPECT_EQ(game.uiheight.Value(), 36.0);
    EXPECT_EQ(game.fforward.Value(), 1.0);
    EXPECT_EQ(game.undostack.Size(), 0u);
    EXPECT_EQ(game.undostack.Domain(), GetArrayDomain(DOM_DB_ITEM));
    EXPECT_EQ(game.modelist.Json().ElementCount(), 1u);
    // sizeof counts the appended elements without the prototype slot, hence 1. The append also
    // gives ReleaseResources() something to remove.
    EXPECT_EQ(RunGameScript(game, "game.undostack.append(game.modelist); return sizeof game.undostack"), "1");

    // Filled so that the nil seen after the release is the work of the release and not the initial
    // state.
    game.loca.Json() = Parse("{\"a\": \"b\"}");
    game.ReleaseResources();
    EXPECT_TRUE(game.modelist.Json().IsNil());
    EXPECT_TRUE(game.loca.Json().IsNil());
    EXPECT_EQ(game.undostack.Size(), 0u);
    EXPECT_EQ(game.undostack.SlotCount(), 1u) << "the prototype stays";
    // The units are process-wide, so they are put back to their defaults for the tests that run
    // after this one.
    g_uiUnits = GameUiUnits();
}

TEST(Game, UpdateScriptVariables) {
    Game game;
    CallLog log;
    gametest::RecordingPresentation presentation(log);
    // Item 5 exists and item 7 does not, which lets the two actors below select one present and
    // one absent record.
    game.inventoryDb.SetDocument(Parse("[{\"id\": 5, \"name\": \"five\"}, {\"id\": 6}]"));
    game.profileDb.SetDocument(Parse("[{\"username\": \"ann\"}]"));
    game.presentation = &presentation;
    presentation.mouseX = 12.5f;
    presentation.mouseY = 7.0f;
    presentation.tooltip = "Hello";
    presentation.hud.tooltipState = 3;
    gametest::RecordingActorView five(log, 5), seven(log, 7);
    // The selection is a global actor pointer. The update takes its item id and points
    // game.selectedactor at the inventory record with that id, which is how the script reaches the
    // name "five".
    g_selectedactor = &five;
    Worker worker;
    game.worker = &worker;
    worker.SetProgress(0.25f);
    worker.PostSync();
    worker.PostSync();   // the thread is not started: both wait

    game.UpdateScriptVariables();
    EXPECT_EQ(game.mousex.Value(), 12.5);
    EXPECT_EQ(game.mousey.Value(), 7.0);
    EXPECT_TRUE(game.hasprofile.ToBool());
    EXPECT_EQ(game.loadingtodo.Value(), 0.25);
    EXPECT_TRUE(game.workerbusy.ToBool());
    EXPECT_EQ(game.tooltipstate.Value(), 3.0);
    EXPECT_EQ(Std(game.tooltipstring.Text()), "Hello");
    EXPECT_EQ(RunGameScript(game, "return game.selectedactor.name"), "five");

    // Two kinds of "no item" are kept apart: an actor whose id is not in the inventory gives the
    // shared nil, while no actor at all, further down, gives the game's own undefined value.
    g_selectedactor = &seven;
    game.UpdateScriptVariables();
    EXPECT_EQ(game.selectedactor.Target(), &gJsonSharedNil) << "an absent item is the shared nil";

    RunGameScript(game, "game.selectedactor.x := 1");
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "the shared nil is never written";
    // The pointer is global and the actors are locals of this test, so it must not still hold one
    // of them when the test returns.
    g_selectedactor = nullptr;
    worker.Start();
    // Starting the thread lets it work off the two waiting syncs. The wait is bounded at 500
    // rounds of 2 ms, about a second, so a worker that does not finish fails the workerbusy check
    // below instead of hanging the run.
    for (int i = 0; i < 500 && !worker.IsIdle(); ++i)
        SleepMs(2);
    game.profileDb.Reset();
    game.UpdateScriptVariables();
    EXPECT_EQ(game.selectedactor.Target(), &Game::UndefinedValue());
    EXPECT_FALSE(game.workerbusy.ToBool());
    EXPECT_FALSE(game.hasprofile.ToBool());

    // The earlier 12.5 and "Hello" must not linger once the user interface is gone; the update
    // overwrites them with neutral values.
    game.presentation = nullptr;
    game.UpdateScriptVariables();
    EXPECT_EQ(game.mousex.Value(), 0.0) << "no UI: mouse at 0";
    EXPECT_EQ(Std(game.tooltipstring.Text()), "");
}

TEST(Game, Translate) {
    Game game;
    EXPECT_EQ(Std(game.Translate("menu.start")), "menu.start") << "no dictionary";
    // A key is a path into this document, with dots for members and zero-based brackets for
    // arrays, so "list[1]" finds "one". Only a string counts as a translation: the number at
    // "count" and the object at "menu" are found, yet the key itself comes back, just as for a
    // missing key.
    game.loca.Json() = Parse("{\"menu\": {\"start\": \"Start\"}, \"count\": 5, \"list\": [\"zero\", \"one\"]}");
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"menu.start", "Start"}, {"count", "count"}, {"menu", "menu"}, {"list[1]", "one"}, {"missing", "missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Std(game.Translate(c.key)), c.text) << c.key;
}

// The map holds a count for each listener, not a plain presence flag, so a listener registered
// twice has to be unregistered twice. When its count reaches 0 the entry itself goes away, which
// leaves b as the only entry.
TEST(Game, ListenerMap) {
    Game game;
    NullListener a, b;
    game.RegisterListener(&a);
    game.RegisterListener(&a);
    game.RegisterListener(&b);
    EXPECT_EQ(game.ListenerCount(&a), 2);
    game.UnregisterListener(&a);
    EXPECT_EQ(game.ListenerCount(&a), 1) << "still registered";
    game.UnregisterListener(&a);
    EXPECT_EQ(game.ListenerCount(&a), 0);
    EXPECT_EQ(game.Listeners().Count(), 1u);

    // Many entries, then removals: the map shrinks once it falls below a quarter of its buckets.
    std::vector<NullListener> many(200);
    // The map is keyed by address, so the vector must keep its size while its elements are
    // registered; growing it would move them. With b still there, the map now holds 201 entries.
    for (NullListener& l : many)
        game.SetListenerCount(&l, 1);
    uint32_t full = game.Listeners().BucketCount();
    for (uint32_t i = 0; i < 190; ++i)
        game.RemoveListener(&many[i]);
    // Shrinking moves the remaining entries to other buckets. The checks after it make sure that
    // none got lost: 201 - 190 leaves 11, among them number 195 and b, which was there before the
    // growth.
    EXPECT_LT(game.Listeners().BucketCount(), full);
    EXPECT_EQ(game.Listeners().Count(), 11u);
    EXPECT_EQ(game.ListenerCount(&many[195]), 1);
    EXPECT_EQ(game.ListenerCount(&b), 1);
}

TEST(Game, HeadlessServices) {
    GameHeadlessPlatform platform;
    int64_t value = 0;
    // The headless platform starts with values for the names it knows, here 1 and 1280; an unknown
    // name is reported by the return value. A write replaces the starting value for later reads.
    EXPECT_TRUE(platform.ReadRegistryValue(kGameRegistryActiveProfileSlot, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(platform.ReadRegistryValue(kGameRegistryWindowSizeX, value));
    EXPECT_EQ(value, 1280);
    EXPECT_FALSE(platform.ReadRegistryValue("g_game.other", value));
    platform.WriteRegistryValue(kGameRegistryWindowSizeX, 1920);
    EXPECT_TRUE(platform.ReadRegistryValue(kGameRegistryWindowSizeX, value));
    EXPECT_EQ(value, 1920);
    String module = platform.ModulePath();
    ASSERT_GT(module.Length(), 0u);
    // The path ends in a slash, so a file name can be appended to it directly.
    EXPECT_EQ(module.Data()[module.Length() - 1], '/');

    GameHeadlessPresentation presentation;
    JsonValue tank = Parse("{\"id\": 4, \"dimensions\": {\"width\": 80, \"height\": 40, \"depth\": 30}, \"items\": [10, 11]}");
    // The view builds its actors from the record's "items", which is why actor 11 can be found
    // without being added by hand.
    presentation.AttachTank(presentation.NewTankView(tank));
    GameTankView* view = presentation.TankOnScreen();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TankId(), 4);
    EXPECT_EQ(view->Width(), 80.0f);
    ASSERT_NE(view->FindActor(11), nullptr);
    view->RemoveActorById(11);
    EXPECT_EQ(view->FindActor(11), nullptr);
    JsonValue state;
    view->CollectState(state);
    // Actor 11 was removed above, so it is missing from both "items" and "table". Actor 10 has not
    // been placed and shows the default pose: the origin, with only "r" at 1.
    EXPECT_EQ(JsonText(&state), "{ \"hardware\": {  }, \"items\": [ 10 ], \"table\": { \"10\": { \"id\": 10, "
                                "\"location\": \"tank\", \"position\": { \"fixed\": 0, \"i\": 0, \"j\": 0, \"k\": 0, "
                                "\"r\": 1, \"x\": 0, \"y\": 0, \"z\": 0 }, \"tank\": 4 } } }")
        << "each actor's place in the table";
    presentation.AttachTank(nullptr);
    EXPECT_EQ(presentation.TankOnScreen(), nullptr);
}

TEST(Game, ProcessWideObjectLivesUntilExit) {
    Game& game = GameInstance();
    EXPECT_EQ(&game, &GameInstance());
    EXPECT_EQ(game.MemberCount(), 87u);
    // A heap game with everything filled is torn down cleanly (the sanitizers watch).
    auto filled = std::make_unique<Game>();
    filled->inventoryDb.SetDocument(Parse("[{\"id\": 1}]"));
    filled->tankDb.SetDocument(Parse("[{\"id\": 2}]"));
    filled->loca.Json() = Parse("{\"a\": 1}");
    // The reference points into a document that the same game owns, so tearing the game down has
    // to cope with both ends of that link.
    filled->PointReference(filled->inventory, filled->inventoryDb.Document());
    GameHeadlessPlatform platform;
    filled->platform = &platform;
    filled->Setup();
    NullListener listener;
    filled->RegisterListener(&listener);
    EXPECT_EQ(RunGameScript(*filled, "game.undostack.append(game.inventory); return game.inventory[1].id"), "1");
    // Destroyed explicitly while the platform and the listener still exist. Locals go in reverse
    // order of declaration, so at the end of the scope both would be gone before the game that
    // holds pointers to them.
    filled.reset();
}
