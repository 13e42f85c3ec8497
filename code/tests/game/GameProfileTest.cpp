// Profiles: loading and saving the active slot, reopening the last tank, the content update, the
// language, and new games.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "GameScriptSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "game/Game.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"

using fstest::ReadHostText;
using fstest::Std;
using fstest::WriteHostText;
using gametest::RunGameScript;

namespace {

// "/saves" and "/repo" over two temporary folders, the process-wide game (the one quest procs see)
// posting to a worker of the test's own; everything is put back at the end.
struct ProfileFixture {
    fstest::TempFolder saves;
    fstest::TempFolder repo;
    // Declared after both folders and so destroyed before them. The destructor body has by then
    // taken the file system out of use.
    SharedRef root{new FsMountTable};
    Game& game = GameInstance();
    Worker worker;

    ProfileFixture() {
        root.As<FsSystem>()->Mount("saves", SharedRef(new FsHostTree(String(saves.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(repo.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        // Requests the game posts land in this worker's ring, where OpenRequests reads them back
        // on the test's own thread.
        game.worker = &worker;
        // Slot 1 is the default, so tests that write to slot 1 need not choose it.
        // LoadsTheActiveSlot and NewGame switch to other slots.
        GameSetNumber(game.activeprofileslot, 1.0);
        // The language fallback needs a file for "en" to land on, and NewGame expects this title
        // as the name of the first tank.
        WriteHostText(repo / "lang/en.json", "{\"@ui_newgame_label_easy_title\": \"My first tank\"}");
    }
    ~ProfileFixture() {
        // The fixture's worker dies with the fixture while the game lives on, so the game must
        // point at the global worker again before that.
        game.worker = &g_worker;
        game.tankDb.Reset();
        game.inventoryDb.Reset();
        game.profileDb.Reset();
        g_questDb.Reset();
        // The global holds pointers to the game's databases, as LoadsTheActiveSlot checks. A fresh
        // value keeps a later test from reading through them.
        g_gameDatabases = GameDatabases();
        game.ReleaseResources();
        game.language.Text() = String();
        game.pendingProfileSlot = 0;
        GameSetNumber(game.activeprofileslot, 0.0);
        GameSetNumber(game.tutorialid, 0.0);
        SetCurrentFsSystem(nullptr);
    }
    // Writes the files of slot `n`. An empty text leaves that file out altogether, which differs
    // from "[]", a file that exists and holds an empty list.
    void Slot(int n, const std::string& profiles, const std::string& inventory, const std::string& tanks) {
        const std::string folder = "/" + std::to_string(n) + "/";
        if (!profiles.empty())
            WriteHostText(saves / (folder + "profiles.json"), profiles);
        if (!inventory.empty())
            WriteHostText(saves / (folder + "inventory.json"), inventory);
        // The tanks bring an empty histories file along, so a slot with tanks has both.
        if (!tanks.empty()) {
            WriteHostText(saves / (folder + "tanks.json"), tanks);
            WriteHostText(saves / (folder + "histories.json"), "[]");
        }
    }
    // Gives "<nil>" for a null value as well as for one that has no text form, so a missing member
    // can be compared like any other.
    std::string Text(const JsonValue* value) {
        String text;
        return value && JsonValue::ToString(value, text) ? Std(text) : "<nil>";
    }
    // The tank ids of the open-tank requests waiting for the worker.
    std::vector<int32_t> OpenRequests() {
        std::vector<int32_t> ids;
        RingBuffer& ring = worker.Requests().Ring();
        // One request takes 20 bytes: three 32-bit words and an 8-byte pointer. The loop stops
        // when less than a whole request is left. Reading consumes the requests, so a second call
        // returns just those posted since.
        while (ring.BufferedCount() >= 20) {
            int32_t words[3];
            ring.Read(words, 12);
            JsonValue* copy = nullptr;
            ring.Read(&copy, 8);
            // The pointer in a request belongs to whoever reads it, so it is freed here for
            // requests of other kinds too.
            delete copy;
            if (words[1] == kWorkerRequest_OpenTank)
                ids.push_back(words[2]);
        }
        return ids;
    }
};

const std::string kTanks = "[{\"id\": 7, \"items\": []}, {\"id\": 9, \"items\": []}]";

}  // namespace

TEST(GameProfile, LoadsTheActiveSlot) {
    ProfileFixture f;
    f.Slot(3, "[{\"username\": \"three\", \"language\": \"en\"}]", "[{\"id\": 4, \"pid\": \"guppy\"}]", kTanks);
    // Slot 3 instead of the fixture's 1 shows that the folder follows the active slot and is not
    // fixed.
    GameSetNumber(f.game.activeprofileslot, 3.0);
    EXPECT_EQ(Std(f.game.SlotFolder()), "/saves/3/");
    // False loads without asking for a tank to be reopened, so the ring stays empty and `currtank`
    // undefined.
    f.game.LoadProfile(false);
    EXPECT_EQ(RunGameScript(f.game, "return game.profile.username"), "three");
    EXPECT_EQ(RunGameScript(f.game, "return game.inventory[1].pid"), "guppy");
    EXPECT_EQ(RunGameScript(f.game, "return game.tanks[2].id"), "9") << "script lists count from 1";
    EXPECT_EQ(f.game.currtank.Target(), &Game::UndefinedValue());
    EXPECT_EQ(g_gameDatabases.tanks, &f.game.tankDb) << "the model reads the game's databases";
    EXPECT_EQ(&g_gameDatabases.Profile(), f.game.CurrentProfile());
    EXPECT_TRUE(f.OpenRequests().empty()) << "not asked to reopen";
}

TEST(GameProfile, ReopensTheLastTank) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<int32_t> opened;
    };
    // The tanks are 7 and 9. A missing id and 0 both mean "no last tank" and open 7, the first in
    // the list, while 12 names a tank that does not exist and gets no substitute.
    const std::vector<Case> cases = {
        {"no last tank: the first", "{}", {7}},
        {"the last tank", "{\"last_tankid\": 9}", {9}},
        {"a tank that is gone: none", "{\"last_tankid\": 12}", {}},
        {"0: the first", "{\"last_tankid\": 0}", {7}},
    };
    for (const Case& c : cases) {
        // A fixture per case starts with an empty ring and fresh databases, so requests of one
        // case cannot show up in the next.
        ProfileFixture f;
        f.Slot(1, "[{\"username\": \"ann\", \"settings\": " + c.settings + "}]", "[]", kTanks);
        f.game.LoadProfile(true);
        EXPECT_EQ(f.OpenRequests(), c.opened) << c.name;
    }
}

TEST(GameProfile, ContentUpdateRenamesPids) {
    ProfileFixture f;
    // The update maps old pids to new ones. "gone" maps to an empty text, which must not wipe the
    // pid of an item.
    WriteHostText(f.repo / "db/update.json", "{\"pid\": {\"oldfish\": \"newfish\", \"gone\": \"\"}}");
    // The five items cover a renamed pid, one the update does not mention, a missing one, an empty
    // one and one mapped to nothing. The tank shows that the renaming is not limited to the
    // inventory.
    f.Slot(1, "[{\"username\": \"ann\"}]",
           "[{\"id\": 1, \"pid\": \"oldfish\"}, {\"id\": 2, \"pid\": \"other\"}, {\"id\": 3}, {\"id\": 4, \"pid\": \"\"},"
           " {\"id\": 5, \"pid\": \"gone\"}]",
           "[{\"id\": 7, \"pid\": \"oldfish\"}]");
    // The capture has to stand before the load, because the update writes its lines while the
    // profile loads.
    LogCapture log;
    f.game.LoadProfile(false);
    EXPECT_EQ(f.Text(f.game.inventoryDb.Find(1)->Find("pid")), "newfish");
    EXPECT_EQ(f.Text(f.game.inventoryDb.Find(2)->Find("pid")), "other");
    // An item without a pid is not given one.
    EXPECT_EQ(f.Text(f.game.inventoryDb.Find(3)->Find("pid")), "<nil>");
    EXPECT_EQ(f.Text(f.game.inventoryDb.Find(5)->Find("pid")), "gone") << "an empty new pid is skipped";
    EXPECT_EQ(f.Text(f.game.tankDb.Find(7)->Find("pid")), "newfish");
    int updates = 0;
    for (const std::string& line : log.Lines())
        if (line == "   Db update: pid 'oldfish' -> 'newfish'")
            ++updates;
    // The two lines come from item 1 and tank 7, the two records that held "oldfish".
    EXPECT_EQ(updates, 2) << "one line per changed item";
}

TEST(GameProfile, LanguageFallsBackAndIsSaved) {
    ProfileFixture f;
    WriteHostText(f.repo / "lang/de.json", "{\"@hello\": \"Hallo\"}");
    f.Slot(1, "[{\"username\": \"ann\", \"language\": \"xx\"}]", "[]", "[]");
    f.game.LoadProfile(false);
    EXPECT_EQ(Std(f.game.language.Text()), "en") << "no file for xx";
    f.game.SaveProfile();
    // The language in use goes into the saved profile, so "en" replaces the "xx" that had no file.
    EXPECT_NE(ReadHostText(f.saves / "1/profiles.json").find("\"language\": \"en\""), std::string::npos);

    RunGameScript(f.game, "game.SetLanguage(\"de\")");
    EXPECT_EQ(Std(f.game.language.Text()), "de");
    EXPECT_EQ(Std(f.game.Translate("@hello")), "Hallo");
    // Codes that hold a path, an empty one and one of 33 characters are turned down. The first
    // comes while "de" is active, so a refused code falls back to "en" and does not keep the
    // current language.
    for (const char* code : {"../lang/de", "", "de/x", "waytoolongwaytoolongwaytoolongway"}) {
        f.game.SetLanguage(code);
        EXPECT_EQ(Std(f.game.language.Text()), "en") << code;
    }
}

// A slot whose profiles file is missing while its other files stand is no save to play on: nothing of
// it loads, and a save writes nothing over the files that stand.
TEST(GameProfile, ASlotWithoutItsProfilesLoadsAndSavesNothing) {
    ProfileFixture f;
    // The empty first text leaves profiles.json out while the other files of the slot are written.
    f.Slot(1, "", "[{\"id\": 2}]", "[{\"id\": 7}]");
    f.game.LoadProfile(false);
    EXPECT_EQ(f.game.profile.Target(), &Game::UndefinedValue());
    EXPECT_EQ(f.game.inventoryDb.Count(), 0u);
    EXPECT_EQ(f.game.tankDb.Count(), 0u);
    // Having nothing to save counts as success, so the result alone does not tell that files were
    // written.
    EXPECT_TRUE(f.game.SaveProfile());
    // The whole text is compared, so even rewriting the same records in the writer's own layout
    // would fail here.
    EXPECT_EQ(ReadHostText(f.saves / "1/inventory.json"), "[{\"id\": 2}]");
    EXPECT_EQ(ReadHostText(f.saves / "1/tanks.json"), "[{\"id\": 7}]");
    EXPECT_EQ(ReadHostText(f.saves / "1/profiles.json"), "<missing>");
}

TEST(GameProfile, NoReferenceOutlivesTheDocumentsItPointsInto) {
    // A quest's top level runs again with the language; it reads `currtank` after the tanks of the
    // former slot are gone. The references are undefined by then (a dangling one fails here under
    // the address sanitizer).
    ProfileFixture f;
    // Tank 7 and item 3 exist in slot 1 alone, so after the switch to slot 2 a reference still
    // aimed at them would point into unloaded documents.
    f.Slot(1, "[{\"username\": \"one\"}]", "[{\"id\": 3}]", "[{\"id\": 7, \"name\": \"old\"}]");
    f.Slot(2, "[{\"username\": \"two\"}]", "[]", "[{\"id\": 8}]");
    // The proc counts its runs in `tutorialid` and then reads through both references, which makes
    // the top level itself the probe.
    WriteHostText(f.repo / "quests/q1.proc", "game.tutorialid := game.tutorialid + 1\nvar n := game.currtank.name;\n"
                                             "var s := game.selectedactor.id;\n");
    f.game.LoadProfile(false);
    g_questDb.SetDocument(JsonOf("[{\"id\": 1, \"proc\": \"/repo/quests/q1.proc\"}]"));
    g_questDb.LoadProcs();
    // Loading leaves the references undefined, so they are aimed by hand at records of slot 1
    // before the slot changes.
    f.game.PointReference(f.game.currtank, f.game.tankDb.Find(7));
    f.game.PointReference(f.game.selectedactor, f.game.inventoryDb.Find(3));
    GameSetNumber(f.game.activeprofileslot, 2.0);
    const double before = f.game.tutorialid.Value();
    f.game.LoadProfile(false);
    EXPECT_EQ(f.game.tutorialid.Value(), before + 1) << "the top level ran again";
    EXPECT_EQ(f.game.currtank.Target(), &Game::UndefinedValue());
    EXPECT_EQ(f.game.selectedactor.Target(), &Game::UndefinedValue());
}

TEST(GameProfile, ALanguageSetByATopLevelDoesNotRecurse) {
    ProfileFixture f;
    // Setting a language runs the top levels, and this top level sets a language. Without a guard
    // the two would call each other without end.
    WriteHostText(f.repo / "quests/q1.proc", "game.tutorialid := game.tutorialid + 1\ngame.SetLanguage(\"en\")\n");
    g_questDb.SetDocument(JsonOf("[{\"id\": 1, \"proc\": \"/repo/quests/q1.proc\"}]"));
    g_questDb.LoadProcs();   // runs the top level once
    // Taken after LoadProcs, whose own run of the top level must not count towards the one
    // expected from SetLanguage.
    const double before = f.game.tutorialid.Value();
    f.game.SetLanguage("en");
    EXPECT_EQ(f.game.tutorialid.Value(), before + 1) << "once, not again from inside";
}

TEST(GameProfile, NewGame) {
    ProfileFixture f;
    WriteHostText(f.repo / "db/newgame-easy/profiles.json", "[{\"username\": \"template\", \"xp\": 0}]");
    // The ids stand in descending order on purpose, so the check below can tell a saved database
    // from a copied file.
    WriteHostText(f.repo / "db/newgame-easy/inventory.json", "[{\"id\": 2, \"pid\": \"guppy\"}, {\"id\": 1}]");
    // The name "x" has to give way to the translated title, and the history inside the tank shows
    // up in a histories file that the template folder does not have.
    WriteHostText(f.repo / "db/newgame-easy/tanks.json", "[{\"id\": 1, \"name\": \"x\", \"history\": {\"t\": 1}}]");
    f.Slot(1, "[{\"username\": \"old\"}]", "[{\"id\": 9}]", "[{\"id\": 5}]");
    f.game.SetLanguage("en");
    f.game.LoadProfile(false);

    // An empty kind, a kind without templates and a kind that holds a path must leave both the
    // pending slot and the old save as they were.
    for (const char* kind : {"", "hard", "../db/newgame-easy"}) {
        f.game.CreateNewGame("zed", kind);
        EXPECT_EQ(f.game.pendingProfileSlot, 0) << kind;
        EXPECT_NE(ReadHostText(f.saves / "1/profiles.json").find("old"), std::string::npos) << kind;
    }
    EXPECT_EQ(RunGameScript(f.game, "game.Newgame(\"zed\"); return game.pendingProfileSlot"), "<nil>")
        << "one argument: nothing";

    RunGameScript(f.game, "game.Newgame(\"zed\", \"easy\")");
    // The pending slot becomes the active one, here 1.
    EXPECT_EQ(f.game.pendingProfileSlot, 1);
    const std::string profiles = ReadHostText(f.saves / "1/profiles.json");
    EXPECT_NE(profiles.find("\"username\": \"zed\""), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("old"), std::string::npos);
    EXPECT_NE(ReadHostText(f.saves / "1/tanks.json").find("\"name\": \"My first tank\""), std::string::npos);
    EXPECT_NE(ReadHostText(f.saves / "1/histories.json").find("\"sim\""), std::string::npos);
    const std::string inventory = ReadHostText(f.saves / "1/inventory.json");
    EXPECT_LT(inventory.find("\"id\": 1"), inventory.find("\"id\": 2")) << "written as the database saves it";
    // The new game exists just as files at this point. The former documents are unloaded, so the
    // references into them must be undefined until a profile is loaded.
    for (DomDbItemRef* reference : {&f.game.profile, &f.game.inventory, &f.game.tanks, &f.game.currtank,
                                    &f.game.selectedactor})
        EXPECT_EQ(reference->Target(), &Game::UndefinedValue());

    // Nothing has been written under slot 4 yet, so creating the game has to make the folder as
    // well.
    GameSetNumber(f.game.activeprofileslot, 4.0);
    f.game.CreateNewGame("newcomer", "easy");
    EXPECT_NE(ReadHostText(f.saves / "4/profiles.json").find("newcomer"), std::string::npos) << "a new slot folder";
}
