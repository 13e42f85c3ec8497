// The game's databases: loading through resources, indexes and their messages, adding and
// removing, profile defaults, quest procs, and the four files of a save slot byte for byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "GameScriptSupport.h"
#include "GameTestDoubles.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "game/Game.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"

using fstest::ReadHostText;
using fstest::Std;
using fstest::WriteHostText;

namespace {

typedef std::vector<std::string> Lines;

// "/saves" and "/repo" over two temporary folders, bound to the calling thread.
struct BoundFolders {
    // The temporary folders are declared before the mount table, so they are destroyed after it
    // and no mounted tree outlives its folder.
    fstest::TempFolder saves;
    fstest::TempFolder repo;
    SharedRef root{new FsMountTable};
    BoundFolders() {
        root.As<FsSystem>()->Mount("saves", SharedRef(new FsHostTree(String(saves.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(repo.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // The destructor body runs before the members go, so the thread is unbound while the mount
    // table still exists, and the next test starts with no file system bound.
    ~BoundFolders() { SetCurrentFsSystem(nullptr); }
    // Copies the fixture slot's files into save folder n.
    void CopyFixtureSlot(int n) {
        // histories.json is copied along with the other three although no database is ever loaded
        // from it by name; the tank database picks it up beside tanks.json.
        for (const char* name : {"inventory.json", "profiles.json", "tanks.json", "histories.json"})
            WriteHostText(saves / (std::to_string(n) + "/" + name),
                          ReadHostText(std::string(AQUASIM_TEST_DATA) + "/slot/" + name));
    }
};

// The path is what identifies a resource: asking again for one that is still held gives the same
// object, with its document as it stands in memory. The reload case in EdgeCases depends on this.
SharedRef DbRef(const std::string& path) { return DbResource::FindOrCreate(String(path.c_str()), 3); }

// A null pointer and a value that has no text both become "<nil>", so a missing member shows up as
// a readable mismatch and not as a crash. Chained calls such as Find(2)->Find("history.pH") can
// rely on this, because a database lookup that fails returns the shared nil object, and only the
// member lookup after it can return a null pointer.
std::string Text(const JsonValue* value) {
    String text;
    if (!value || !JsonValue::ToString(value, text))
        return "<nil>";
    return Std(text);
}

// The four databases of one slot, loaded as the profile load does.
struct Slot {
    // Three databases cover the four files, because TankDb reads and writes histories.json
    // together with tanks.json.
    ProfileDb profiles;
    InventoryDb inventory;
    TankDb tanks;
    void Load(int n) {
        std::string folder = "/saves/" + std::to_string(n) + "/";
        profiles.Load(DbRef(folder + "profiles.json"));
        inventory.Load(DbRef(folder + "inventory.json"));
        tanks.Load(DbRef(folder + "tanks.json"));
    }
    // SaveAs writes to paths given by the caller and leaves each database attached to the resource
    // it was loaded from, so a later Save still goes to the original slot.
    void SaveAs(int n) {
        std::string folder = "/saves/" + std::to_string(n) + "/";
        tanks.SaveAs(String((folder + "tanks.json").c_str()));
        inventory.SaveAs(String((folder + "inventory.json").c_str()));
        profiles.SaveAs(String((folder + "profiles.json").c_str()));
    }
    // A text snapshot of all three documents, taken before and after a save to show that saving
    // changed nothing in memory.
    std::string Documents() {
        return Text(profiles.Document()) + "\n" + Text(inventory.Document()) + "\n" + Text(tanks.Document());
    }
};

}  // namespace

// Loads the fixture slot, saves it as slot 2 and compares the bytes with a stored expected slot.
// It then reloads the copy, saves again, makes a save fail, and finally writes back to slot 1. The
// steps build on each other: the failing save needs the good file of the earlier one, and the last
// step works on the list that has already lost item 30.
TEST(GameDatabases, SlotFilesByteForByte) {
    BoundFolders folders;
    folders.CopyFixtureSlot(1);
    Slot slot;
    fstest::LogCapture log;
    slot.Load(1);
    ASSERT_EQ(slot.inventory.Count(), 3u);
    // The pH and T series are read through the tank itself, so loading must have put the histories
    // back under each tank's "history" member.
    EXPECT_EQ(Text(slot.tanks.Find(2)->Find("history.pH")), "[ 7.1, 7.05 ]") << "histories merged back";
    EXPECT_EQ(Text(slot.tanks.Find(1)->Find("history.T")), "[ 297 ]");
    // Taken after loading, so it already includes whatever the load merged in or filled in as
    // defaults.
    const std::string before = slot.Documents();

    folders.root.As<FsSystem>()->MakeDirectory("/saves/2");
    slot.SaveAs(2);
    for (const char* name : {"inventory.json", "profiles.json", "tanks.json", "histories.json"}) {
        EXPECT_EQ(ReadHostText(folders.saves / (std::string("2/") + name)),
                  ReadHostText(std::string(AQUASIM_TEST_DATA) + "/slot-saved/" + name))
            << name;
        // A save writes to a ".tmp" name first, and that name must be gone once the save has
        // succeeded. ReadHostText answers "<missing>" for a file that does not exist.
        EXPECT_EQ(ReadHostText(folders.saves / (std::string("2/") + name + ".tmp")), "<missing>") << name;
    }
    EXPECT_EQ(slot.Documents(), before) << "saving leaves the documents in memory as they were";
    // The fixture's list runs 30, 10, 20, so the first place holding 30 shows that saving did not
    // sort or otherwise rearrange the list in memory.
    EXPECT_EQ(Text(slot.inventory.ItemAt(0)->Find("id")), "30") << "the list keeps its order";
    EXPECT_EQ(Text(slot.inventory.Find(20)->Find("pid")), "java_fern") << "and its index";

    Slot reloaded;
    reloaded.Load(2);
    EXPECT_EQ(Text(reloaded.profiles.Document()), Text(slot.profiles.Document()));
    EXPECT_EQ(Text(reloaded.tanks.Document()), Text(slot.tanks.Document())) << "histories come back";
    // The items are compared one by one through the index, so this check does not depend on the
    // order in which the saved file lists them.
    for (uint32_t id : {10u, 20u, 30u})
        EXPECT_EQ(Text(reloaded.inventory.Find(id)), Text(slot.inventory.Find(id))) << id;
    EXPECT_EQ(reloaded.tanks.RecordCount(), 2u);
    EXPECT_NE(reloaded.tanks.FindRecord(1), nullptr);

    // A second save of the same documents writes the same bytes (nothing was moved out).
    slot.SaveAs(2);
    // histories.json is the file to watch here: its content comes out of the tanks' own history
    // members, and would come out empty if the first save had taken them away.
    EXPECT_EQ(ReadHostText(folders.saves / "2/histories.json"),
              ReadHostText(std::string(AQUASIM_TEST_DATA) + "/slot-saved/histories.json"));

    // A write that cannot be made leaves the former file whole (here its temporary name is taken).
    const std::string saved = ReadHostText(folders.saves / "2/inventory.json");
    // A directory with the temporary file's name makes it impossible to open that name for
    // writing.
    folders.root.As<FsSystem>()->MakeDirectory("/saves/2/inventory.json.tmp");
    slot.inventory.Remove(30);
    slot.inventory.SaveAs(String("/saves/2/inventory.json"));
    // Item 30 is gone from memory but still in the file on disk, so equal bytes mean the failed
    // save did not touch the old file.
    EXPECT_EQ(ReadHostText(folders.saves / "2/inventory.json"), saved);

    // Save writes back to the resource's own file.
    slot.inventory.AddItem(*slot.inventory.Find(10));
    // Save takes its path from the loaded resource, here slot 1, and not from the last SaveAs,
    // which went to slot 2.
    slot.inventory.Save();
    EXPECT_NE(ReadHostText(folders.saves / "1/inventory.json").find("\"id\": 10"), std::string::npos);
}

TEST(GameDatabases, EdgeCases) {
    BoundFolders folders;
    folders.CopyFixtureSlot(1);
    // Five items covering each indexing case: id 5 at place 0, 6 at 1, a second 5 at 2, one
    // without id at 3, and 7 at 4. The "n" members tell the two items with id 5 apart.
    WriteHostText(folders.saves / "3/inventory.json",
                  "[{\"id\": 5, \"n\": \"first\"}, {\"id\": 6}, {\"id\": 5, \"n\": \"second\"}, {\"n\": \"none\"}, {\"id\": 7}]");
    WriteHostText(folders.saves / "3/tanks.json", "[{\"id\": 4}]");

    {   // A database that failed to load: every lookup is the shared nil.
        fstest::LogCapture log;
        InventoryDb inventory;
        inventory.Load(DbRef("/saves/9/inventory.json"));
        TankDb tanks;
        tanks.Load(DbRef("/saves/9/tanks.json"));
        EXPECT_EQ(inventory.Count(), 0u);
        EXPECT_FALSE(inventory.Contains(5));
        // The addresses are compared, not the contents: each failed lookup must return the one
        // shared nil object itself.
        EXPECT_EQ(inventory.Find(5), &gJsonSharedNil);
        EXPECT_EQ(inventory.ItemAt(0), &gJsonSharedNil);
        EXPECT_EQ(inventory.Document(), &gJsonSharedNil);
        EXPECT_EQ(tanks.FindRecord(4), nullptr);
        // Adding, removing and saving without a document must do nothing. The shared nil is the
        // same object for every failed lookup, so a write that reached it would show up in all
        // later ones.
        inventory.AddItem(JsonValue());
        inventory.Remove(5);
        tanks.Save();
        EXPECT_TRUE(gJsonSharedNil.IsNil());
    }
    {   // Duplicates and items without id: logged, kept, unindexed; removal rebuilds by the load rule.
        fstest::LogCapture log;
        InventoryDb inventory;
        inventory.Load(DbRef("/saves/3/inventory.json"));
        // The lines are compared exactly and in order: the load line first, then the indexing
        // errors in list order, the duplicate at place 2 before the item without id at place 3.
        EXPECT_EQ(log.Lines(), (Lines{"Loading:   /saves/3/inventory.json", "Error in inventory: duplicate item id 5",
                                      "Error in inventory: item without id."}));
        EXPECT_EQ(Text(inventory.Find(5)->Find("n")), "first");
        EXPECT_EQ(inventory.Count(), 5u);
        // A second capture that starts empty, so the errors already logged by the load do not
        // count against the removal.
        fstest::LogCapture quiet;
        // Removing id 6 from place 1 moves the rest down: the second 5 goes to 1, the item without
        // id to 2, and 7 from 4 to 3. The index has to be rebuilt, or id 7 would still lead to
        // place 4, past the end of the list.
        inventory.Remove(6);
        EXPECT_FALSE(inventory.Contains(6));
        EXPECT_EQ(Text(inventory.Find(5)->Find("n")), "first") << "the later duplicate does not win";
        EXPECT_FALSE(inventory.Contains(0)) << "an item without id is not found as 0";
        EXPECT_EQ(Text(inventory.ItemAt(3)->Find("id")), "7");
        EXPECT_EQ(Text(inventory.Find(7)), Text(inventory.ItemAt(3)));
        EXPECT_EQ(quiet.Lines(), Lines{}) << "removal logs nothing";
        inventory.AddItem(*inventory.ItemAt(3));
        // Four items were left after the removal, and the append makes five again. A second item
        // with id 7 is accepted, just as duplicates in a file are kept.
        EXPECT_EQ(inventory.Count(), 5u);
        EXPECT_EQ(Text(inventory.Find(7)), Text(inventory.ItemAt(4))) << "an added item's id points at it";
    }
    {   // Removing the middle one of three.
        InventoryDb inventory;
        inventory.Load(DbRef("/saves/1/inventory.json"));
        inventory.Remove(10);
        EXPECT_FALSE(inventory.Contains(10));
        EXPECT_EQ(Text(inventory.ItemAt(1)->Find("id")), "20");
        // Item 20 has moved from place 2 to place 1. Comparing pointers shows that the index leads
        // to the element in its new place and not to an equal copy.
        EXPECT_EQ(inventory.Find(20), inventory.ItemAt(1));
    }
    {   // Reloading the resource already held keeps the document in memory and indexes it again.
        InventoryDb inventory;
        inventory.Load(DbRef("/saves/1/inventory.json"));
        // The id is changed only in memory and the file still says 10. Finding 11 and not 10 after
        // the second Load therefore shows both that the file was not read again and that the index
        // was built anew.
        inventory.ItemAt(1)->SetIntAt("id", 11);
        inventory.Load(DbRef("/saves/1/inventory.json"));
        EXPECT_TRUE(inventory.Contains(11));
        EXPECT_FALSE(inventory.Contains(10));
        inventory.UnloadDocument();
        EXPECT_EQ(inventory.Count(), 0u);
        EXPECT_EQ(inventory.Find(11), &gJsonSharedNil);
    }
}

TEST(GameDatabases, ProfileDefaults) {
    BoundFolders folders;
    folders.CopyFixtureSlot(1);
    // One good profile, a second with the same username and one without a username, to show which
    // of them are given default settings.
    WriteHostText(folders.saves / "4/profiles.json",
                  "[{\"username\": \"ann\"}, {\"username\": \"ann\", \"xp\": 1}, {\"xp\": 2}]");
    ProfileDb profiles;
    profiles.Load(DbRef("/saves/1/profiles.json"));
    // The whole settings object is compared, so a changed default, a lost stored value or an extra
    // key all fail here.
    EXPECT_EQ(Text(profiles.Find("ann")->Find("settings")),
              "{ \"ground_relief\": 1, \"last_tankid\": 2, \"physdrag_left\": 0, \"sound_menu_volume\": 0.3, "
              "\"sound_music_volume\": 1, \"sound_tank_volume\": 1, \"tumble_invert\": 1, \"voxel_shadows\": 1 }");
    EXPECT_EQ(Text(profiles.Find("bob")->Find("settings.physdrag_left")), "0") << "a settings number became an object";
    EXPECT_EQ(profiles.Find("carl"), &gJsonSharedNil);
    EXPECT_EQ(Text(profiles.Current()->Find("username")), "ann");

    fstest::LogCapture log;
    profiles.Load(DbRef("/saves/4/profiles.json"));
    // Moving to another file lets go of the old resource before the new one is loaded, so
    // "Unloading" comes first in the log.
    EXPECT_EQ(log.Lines(), (Lines{"Unloading: /saves/1/profiles.json", "Loading:   /saves/4/profiles.json",
                                  "Error in profiles: duplicate username ann",
                                  "Error in profiles: item without username."}));
    // Defaults go only to profiles that enter the index; the second "ann" and the nameless item
    // stay as the file has them. A missing member gives a null pointer here, unlike a failed
    // database lookup, which gives the shared nil.
    EXPECT_EQ(profiles.ItemAt(1)->Find("settings"), nullptr) << "no defaults for a duplicate";
    EXPECT_EQ(profiles.ItemAt(2)->Find("settings"), nullptr);
    profiles.Unload();
    EXPECT_EQ(profiles.Count(), 0u);
}

TEST(GameDatabases, TanksAndTheGame) {
    BoundFolders folders;
    folders.CopyFixtureSlot(1);
    Game game;
    gametest::CallLog log;
    gametest::RecordingPresentation presentation(log);
    // The fixture brings tanks 1 and 2. The test adds 7, 8 and 9, so the record count goes from 2
    // to 3, 4 and 5.
    game.tankDb.Load(DbRef("/saves/1/tanks.json"));
    JsonValue tank;
    tank.SetObject();
    tank.SetIntAt("id", 7);
    game.tankDb.AddTank(tank);
    EXPECT_EQ(game.currtank.Target(), &gJsonSharedNil) << "no presentation: the shared nil";
    game.presentation = &presentation;
    presentation.AttachTank(new gametest::RecordingTankView(log, 2));
    tank.SetIntAt("id", 8);
    game.tankDb.AddTank(tank);
    // After the call currtank leads to tank 2, the one in the attached view, and not to tank 8,
    // which was just added.
    EXPECT_EQ(game.currtank.Target(), game.tankDb.Find(2)) << "the tank on screen";
    EXPECT_EQ(game.tankDb.RecordCount(), 4u);
    presentation.AttachTank(nullptr);
    tank.SetIntAt("id", 9);
    game.tankDb.AddTank(tank);
    EXPECT_EQ(game.currtank.Target(), &gJsonSharedNil) << "no tank shown";
    // With no tank shown, currtank is the shared nil. The script's assignment must be dropped, so
    // the member reads back as empty and the shared object keeps its value.
    EXPECT_EQ(gametest::RunGameScript(game, "game.currtank.x := 1; return game.currtank.x"), "");
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "never written";
    tank.RemoveMember("id");
    game.tankDb.AddTank(tank);
    EXPECT_EQ(game.tankDb.RecordCount(), 5u) << "a tank without id is not appended, nor its record";

    // The links of the model follow the game's databases.
    game.profileDb.Load(DbRef("/saves/1/profiles.json"));
    game.LinkDatabases();
    EXPECT_EQ(g_gameDatabases.ClockSeconds(), 86400);
    game.profileDb.Reset();
    // Without a profile the clock reads 0 and does not keep the last value it had.
    EXPECT_EQ(g_gameDatabases.ClockSeconds(), 0);
    game.profileDb.Load(DbRef("/saves/1/profiles.json"));
    EXPECT_EQ(&g_gameDatabases.Tanks(), &game.tankDb);
    // LinkDatabases is not called again after the reload, yet the clock is back at 86400: the link
    // is to the database object, not to the document it held at the time.
    EXPECT_EQ(g_gameDatabases.ClockSeconds(), 86400);
}

TEST(GameDatabases, TankHistoriesWithoutTheirFile) {
    BoundFolders folders;
    // The history stands inside tanks.json itself and the histories file has no content, so the
    // load must leave the tank's own history as it is.
    WriteHostText(folders.saves / "5/tanks.json", "[{\"id\": 3, \"history\": {\"T\": [1]}}]");
    WriteHostText(folders.saves / "5/histories.json", "");
    TankDb tanks;
    tanks.Load(DbRef("/saves/5/tanks.json"));
    EXPECT_EQ(Text(tanks.Find(3)->Find("history.T")), "[ 1 ]") << "an empty histories file is no error";
}

// Quest events find each quest's proc by id: small ids directly, any id through the map; a quest
// of the same id replaces the proc, and a reset forgets them all.
TEST(GameDatabases, QuestProcsById) {
    BoundFolders folders;
    WriteHostText(folders.repo / "proc/a.proc", "var a := 1\n");
    WriteHostText(folders.repo / "proc/b.proc", "var b := 2\n");
    // In the first case id 2 appears twice and the later proc wins, while id 0 counts as an
    // ordinary id. The second case mixes small ids with 5000 and also asks for the unused
    // neighbour 4999, which must find nothing.
    const struct {
        const char* quests;
        std::vector<std::pair<uint32_t, const char*>> procs;   // id, proc path (null: none)
    } cases[] = {
        {"[{id: 2, proc: \"/repo/proc/a.proc\"}, {id: 2, proc: \"/repo/proc/b.proc\"}, {id: 0, proc: \"/repo/proc/a.proc\"}]",
         {{0, "/repo/proc/a.proc"}, {1, nullptr}, {2, "/repo/proc/b.proc"}, {3, nullptr}, {4096, nullptr}}},
        {"[{id: 1, proc: \"/repo/proc/a.proc\"}, {id: 5000, proc: \"/repo/proc/b.proc\"}, {id: 7, proc: \"/repo/proc/b.proc\"}]",
         {{1, "/repo/proc/a.proc"}, {5000, "/repo/proc/b.proc"}, {7, "/repo/proc/b.proc"}, {2, nullptr}, {4999, nullptr}}},
    };
    // One QuestDb serves both cases, so a proc left over from the first would show up in the
    // second, where id 2 must have none.
    QuestDb quests;
    for (const auto& c : cases) {
        WriteHostText(folders.repo / "db/quests.json", c.quests);
        quests.Load(DbRef("/repo/db/quests.json"));
        for (const auto& expected : c.procs) {
            GameProcResource* proc = quests.PinnedProc(expected.first);
            // Both lookups must agree, also on finding nothing. The reference from FindProc is a
            // temporary, and the plain pointer stays usable after it because the database itself
            // holds the proc until Reset.
            EXPECT_EQ(proc, quests.FindProc(expected.first).As<GameProcResource>()) << c.quests << " " << expected.first;
            EXPECT_EQ(proc ? std::string(proc->Name().Data(), proc->Name().Length()) : "<none>",
                      expected.second ? expected.second : "<none>")
                << c.quests << " " << expected.first;
        }
        // Reset also lets go of the quest file, so the next case loads its newly written text and
        // not the document still in memory.
        quests.Reset();
        EXPECT_EQ(quests.PinnedProc(1), nullptr);
        EXPECT_EQ(quests.PinnedProc(2), nullptr);
        EXPECT_EQ(quests.PinnedProc(5000), nullptr);
    }
}

TEST(GameDatabases, PrototypesQuestsAndGround) {
    BoundFolders folders;
    WriteHostText(folders.repo / "db/prototypes.json", "[{\"pid\": \"neon\"}, {\"pid\": \"neon\"}, {\"x\": 1}]");
    // Five quests: one with a working proc, one whose proc does not parse, one with no proc, a
    // repeat of id 1, and one with a proc but no id.
    WriteHostText(folders.repo / "db/quests.json",
                  "[{\"id\": 1, \"proc\": \"/repo/proc/q1.proc\"}, {\"id\": 2, \"proc\": \"/repo/proc/broken.proc\"},"
                  " {\"id\": 3}, {\"id\": 1}, {\"proc\": \"/repo/proc/q1.proc\"}]");
    WriteHostText(folders.repo / "proc/q1.proc", "println(\"quest one\");\n");
    WriteHostText(folders.repo / "proc/broken.proc", "var := ;\n");
    WriteHostText(folders.repo / "db/ground.json", "{\"sand\": 1}");

    fstest::LogCapture log;
    PrototypeDb prototypes;
    prototypes.Load(DbRef("/repo/db/prototypes.json"));
    // Both entries have the pid "neon", and the first one, at place 0, is the one indexed.
    EXPECT_EQ(prototypes.IndexOf("neon"), 0);
    WriteHostText(folders.repo / "db/prototypes.json", "[{\"pid\": \"tetra\"}, {\"pid\": \"neon\"}]");
    // The write time is moved explicitly, because two writes this close together could otherwise
    // carry the same time and the change would go unnoticed.
    fstest::AgeWriteTime(folders.repo / "db/prototypes.json", 10);
    prototypes.ReloadIfChanged();
    EXPECT_EQ(prototypes.IndexOf("neon"), 1) << "reindexed after the live reload";

    QuestDb quests;
    quests.Load(DbRef("/repo/db/quests.json"));
    EXPECT_TRUE(quests.Contains(3)) << "quests are indexed whether or not their proc loads";
    EXPECT_TRUE(quests.FindProc(1));
    EXPECT_FALSE(quests.FindProc(2)) << "a proc that failed to load is not kept";
    EXPECT_FALSE(quests.FindProc(3));
    // Only quest 1 counts. Quest 2's proc failed, quest 3 names none, and the last entry has no id
    // to file its proc under. The repeated id 1 has no proc and does not clear the one already
    // there.
    EXPECT_EQ(quests.ProcCount(), 1u);
    quests.RunProcTopLevels();

    g_groundDb.Load(DbRef("/repo/db/ground.json"));
    EXPECT_EQ(Text(g_groundDb.Document().Find("sand")), "1");
    // g_groundDb belongs to the whole process, so it is emptied here for the tests that follow.
    g_groundDb.Reset();
    EXPECT_TRUE(g_groundDb.Document().IsNil());

    std::vector<std::string> messages;
    for (const std::string& line : log.Lines())
        if (line.rfind("Error in", 0) == 0 || line == "quest one")
            messages.push_back(line);
    // The order shows the sequence of the load: all quests are indexed first, which gives the two
    // quest errors, and then the procs load. "quest one" appears twice because the script runs
    // once while loading, before the broken proc's error, and once more from RunProcTopLevels.
    EXPECT_EQ(messages, (Lines{"Error in prototype db: duplicate pid neon", "Error in prototype db: prototype without pid.",
                               "Error in quests db: duplicate quest id 1", "Error in quests db: quest without id.",
                               "quest one", "Error in line 1: Missing operand at ':='.", "quest one"}));
    quests.Reset();
    EXPECT_EQ(quests.ProcCount(), 0u);
    // kResource_Find looks up without creating, so an empty result means nobody holds the proc any
    // longer.
    EXPECT_FALSE(GameProcResource::FindOrCreate("/repo/proc/q1.proc", kResource_Find)) << "procs released";
}
