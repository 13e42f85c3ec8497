// The item operations: tanks and items added, ids issued, moves between the container and the
// open tank (the fish's entry, the drag start), removal, selection, hatching, switching tanks and
// the hardware slots of a tank record.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "GameItemSupport.h"
#include "sim/SimTank.h"
#include "sim/TankSim.h"

using namespace gametest;

namespace {

// Returning the whole vector lets a test compare every captured line at once, so a missing, extra
// or reordered message fails as well as a wrong one.
std::vector<std::string> Lines(const LogCapture& capture) { return capture.Lines(); }

// Quest procs under "/repo/quests/q<id>.proc" of the bound repo (each text is a proc's source),
// every one of them ongoing in the fixture's profile.
void OngoingQuests(ItemFixture& f, fstest::BoundRepo& repo, const std::vector<std::pair<int, std::string>>& procs) {
    // Two texts grow together: the quest database's records and the profile's id list. For quest 3
    // they become {id: 3, proc: "/repo/quests/q3.proc"} and 3, and both lists are wrapped in
    // brackets below.
    std::string list, ids;
    for (const auto& quest : procs) {
        const std::string id = std::to_string(quest.first);
        // The database document holds only the path of a proc, so the source has to be on disk
        // before LoadProcs is called.
        fstest::WriteHostText(repo.Host("quests/q" + id + ".proc"), quest.second);
        list += (list.empty() ? "" : ", ") + std::string("{id: ") + id + ", proc: \"/repo/quests/q" + id + ".proc\"}";
        ids += (ids.empty() ? "" : ", ") + id;
    }
    g_questDb.SetDocument(JsonOf("[" + list + "]"));
    g_questDb.LoadProcs();
    // The ids must match the records installed above, since a quest is meant to hear events here
    // because the current profile lists it as ongoing.
    f.game.CurrentProfile()->GetOrAddObject("quests")->AddMember("ongoing")->Assign(JsonOf("[" + ids + "]"));
}

}  // namespace

// Refusal is checked from three sides: the message, the unchanged data and the listener. The
// inventory case and the tank cases share one log, so the expected lines also fix their order.
TEST(GameInventory, AddingRefusesIdsHeldAlready) {
    ItemFixture f;
    LogCapture log;
    // The whole document is kept as text, so a refused addition that changed some field of the
    // existing item 12 would show up, not only one that added a record.
    const std::string before = f.Json(f.game.inventoryDb.Document());
    EXPECT_EQ(f.game.AddInventoryItem(JsonOf("{id: 12, pid: \"rock\", location: \"container\"}")), nullptr);
    f.game.AddTankItem(JsonOf("{id: 2}"));
    f.game.AddTankItem(JsonOf("{id: -3}"));   // new: added
    f.game.AddTankItem(JsonOf("{id: -3}"));
    // A record without an id is dropped without a message: the expected log below has no line for
    // it and the tank count does not include it.
    f.game.AddTankItem(JsonOf("{name: \"no id\"}"));
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Item with id 12already exists.", "Tank with id 2already exists.",
                                                    "Tank with id -3already exists."}));
    EXPECT_EQ(f.Json(f.game.inventoryDb.Document()), before);
    EXPECT_EQ(f.listener.tanks, (std::vector<int32_t>{-3})) << "only the new tank is told";
    // Three are the two tanks of the fixture plus tank -3; the repeated ids and the record without
    // an id add nothing.
    EXPECT_EQ(f.game.tankDb.Count(), 3u);
    // Records are looked up by unsigned id, so the signed -3 has to be converted in the same way
    // as when it was stored, to 4294967293.
    EXPECT_NE(f.game.tankDb.FindRecord(uint32_t(-3)), nullptr) << "with its record";
}

// An actor is returned only when the item's tank is the one on screen; the item record and the
// tank's list are handled apart from that. Each block adds with fresh ids, so the lists grow from
// one block to the next.
TEST(GameInventory, AddedItemsJoinTheirTank) {
    ItemFixture f;
    // Into the open tank: an actor and the tank's "items".
    GameActorView* actor = f.game.AddInventoryItem(JsonOf("{id: 40, pid: \"rock\", location: \"tank\", tank: 1}"));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(f.View()->FindActor(40), actor);
    EXPECT_EQ(f.TankItems(1), "[10,12,40]");
    // Into a tank that is not open: "items" only, no actor.
    EXPECT_EQ(f.game.AddInventoryItem(JsonOf("{id: 41, pid: \"fern\", location: \"tank\", tank: 2}")), nullptr);
    EXPECT_EQ(f.TankItems(2), "[20,41]");
    EXPECT_EQ(f.View()->FindActor(41), nullptr);
    // Into an unknown tank, or a tank without "items": the item is added, no list is created.
    f.Tank(2).RemoveMember("items");
    f.game.AddInventoryItem(JsonOf("{id: 42, location: \"tank\", tank: 2}"));
    f.game.AddInventoryItem(JsonOf("{id: 43, location: \"tank\", tank: 9}"));
    // The lookup of tank 2 must still find no member after an item naming that tank was added,
    // which tells a missing list from an empty one.
    EXPECT_EQ(f.Tank(2).Find("items"), nullptr) << "AddInventoryItem does not create \"items\"";
    for (int32_t id : {40, 41, 42, 43})
        EXPECT_TRUE(f.game.inventoryDb.Contains(uint32_t(id))) << id;
    // A view that cannot make the actor: the line, and the id still joins the list.
    f.View()->noActors = true;
    // The capture begins only here, so the expected log holds just the line of the failed actor
    // and nothing from the additions above.
    LogCapture log;
    f.game.AddInventoryItem(JsonOf("{id: 44, pid: \"rock\", location: \"tank\", tank: 1}"));
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Could not create actor for item with id 44."}));
    EXPECT_EQ(f.TankItems(1), "[10,12,40,44]");
}

// NewItemId hands out the counter's present value and stores the next one, so a first call gives
// 10000 and leaves 10001. The C++ method and the script builtin are expected to draw from the same
// counter.
TEST(GameInventory, NewItemIds) {
    ItemFixture f;
    EXPECT_EQ(f.game.NewItemId(), 10000) << "a profile without a counter";
    EXPECT_EQ(f.Json(f.game.CurrentProfile()->Find("idcounter")), "10001");
    EXPECT_EQ(f.game.NewItemId(), 10001);
    // A counter of the wrong kind does not stop the numbering: "x" reads as 0, so 0 is handed out,
    // 1 is stored, and the script call that follows gets 1.
    f.game.CurrentProfile()->SetStringAt("idcounter", String("x"));
    EXPECT_EQ(f.game.NewItemId(), 0) << "a string reads as its number";
    EXPECT_EQ(f.Run("return game.NewItemId()"), "1");
    // Without a profile there is nowhere to store the next number, so both calls give 0 instead of
    // counting on.
    f.game.profileDb.Reset();
    EXPECT_EQ(f.game.NewItemId(), 0) << "no profile";
    EXPECT_EQ(f.Run("return game.NewItemId()"), "0");
}

// A move to the container changes four things together: the tank's list, the item's location
// fields, the view's actor and the global pointers to that actor. The test looks at each of them
// after one call.
TEST(GameInventory, MovesToTheContainer) {
    ItemFixture f;
    // Item 12 is listed twice on purpose. Removing one occurrence from [12, 10, 12] leaves
    // [10,12]; removing all of them would leave [10].
    f.Tank(1).AddMember("items")->Assign(JsonOf("[12, 10, 12]"));
    ItemActor* rock = static_cast<ItemActor*>(f.View()->FindActor(12));
    // Both globals point straight at the actor that the move deletes, so they would dangle if the
    // move did not set them to null. The local pointer must not be used after the move either.
    g_selectedactor = rock;
    g_gameCamera.focusActor = rock;
    LogCapture log;
    f.game.MoveToContainer(12);
    EXPECT_EQ(f.TankItems(1), "[10,12]") << "the first occurrence leaves";
    EXPECT_EQ(f.Json(f.Item(12).Find("location")), "container");
    EXPECT_EQ(f.Item(12).Find("tank"), nullptr);
    EXPECT_EQ(f.Item(12).Find("position"), nullptr);
    EXPECT_EQ(f.View()->FindActor(12), nullptr);
    EXPECT_EQ(g_selectedactor, nullptr) << "no pointer to the removed actor stays";
    EXPECT_EQ(g_gameCamera.focusActor, nullptr);

    f.game.MoveToContainer(12);   // container to container
    f.game.MoveToContainer(99);
    // A location that is neither "tank" nor "container" makes the move do nothing and log nothing,
    // which is why the expected log has only two lines.
    f.Item(20).SetStringAt("location", String("shelf"));
    f.game.MoveToContainer(20);   // neither place: nothing
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Item with id 12 already is in the container.",
                                                    "Could not move non-existing item with id 99 to container."}));
    EXPECT_EQ(f.TankItems(2), "[20]");
    // The builtin gives the script nil. The list goes from [10,12] to [12], where the remaining 12
    // is the second entry of the duplicate set up above.
    EXPECT_EQ(f.Run("game.MoveToContainer(10)"), "<nil>");
    EXPECT_EQ(f.TankItems(1), "[12]");
}

TEST(GameInventory, BubblesFollowTheBox) {
    struct Case {
        Box3 box;
        float volume;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The volume is the product of the three extents, and an extent that is not positive makes it
    // 0: {2, 3, 4} gives 24, while {2, -3, 4} gives 0 and not -24. A NaN extent must also end as
    // 0, because the bubble count is derived from the volume.
    const std::vector<Case> cases = {
        {{{0, 0, 0}, {2, 3, 4}}, 24},   {{{1, 1, 1}, {1, 3, 4}}, 0},  // flat: 0
        {{{0, 0, 0}, {2, -3, 4}}, 0},   // one inverted extent
        {{{0, 0, 0}, {nan, 3, 4}}, 0},  {{{-1, -1, -1}, {1, 1, 1}}, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxVolume(c.box), c.volume) << c.box.max.x << " " << c.box.max.y;
    // Entering the tank: ceil(24 / 12) bubbles with radii 0.0625 to 0.25.
    ItemFixture f;
    // The cast holds because the fixture's view creates nothing but ItemActors. Their default box
    // of 2 by 3 by 4 is what gives the 24 units.
    ItemActor* rock = static_cast<ItemActor*>(f.game.MoveItemToTank(13));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->bubbles, 2u);
    EXPECT_EQ(rock->bubbleLow, 0.0625f);
    EXPECT_EQ(rock->bubbleHigh, 0.25f);
}

// The refusals are tried one after another on the same fixture: item already in a tank, unknown
// item, id already listed, actor refused, no tank open. Each returns null, and only the first
// three log a line.
TEST(GameInventory, MovesIntoTheOpenTank) {
    ItemFixture f;
    LogCapture log;
    GameActorView* rock = f.game.MoveItemToTank(13);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(f.TankItems(1), "[10,12,13]");
    EXPECT_EQ(f.Json(f.Item(13).Find("location")), "tank");
    EXPECT_EQ(f.Json(f.Item(13).Find("tank")), "1");
    EXPECT_TRUE(f.View()->ripples.empty()) << "only fish make ripples";

    // The first move set the location to "tank", so the repeated call is stopped by the item's own
    // record, before the tank's list matters.
    EXPECT_EQ(f.game.MoveItemToTank(13), nullptr);
    EXPECT_EQ(f.game.MoveItemToTank(77), nullptr);
    // With its location gone, item 14 no longer counts as lying in a tank, so the call gets as far
    // as the check of the tank's list, where the id was put by hand.
    f.Item(14).RemoveMember("location");
    f.Tank(1).GetMutable("items")->AppendInt(14);
    EXPECT_EQ(f.game.MoveItemToTank(14), nullptr) << "already in the open tank's list";
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Item with id 13 already is in a tank.",
                                                    "Could not move non-existing item with id 77 to tank.",
                                                    "Error: Item with id 14 already exists in current tank."}));
    // A refused actor: the item stays in the container.
    f.View()->refuse = true;
    // The view creates the actor but AddActor returns false. The item's record must be changed
    // only after the view has accepted the actor, or the item would claim a tank it is not shown
    // in.
    EXPECT_EQ(f.game.MoveItemToTank(11), nullptr);
    EXPECT_EQ(f.Json(f.Item(11).Find("location")), "container");
    f.View()->refuse = false;
    // No tank open.
    f.presentation.AttachTank(nullptr);
    // Attaching null deletes the view, so View() is null from here on and no further check may go
    // through it.
    EXPECT_EQ(f.game.MoveItemToTank(11), nullptr);
}

// Each block has a fixture of its own, because the tank document must be in place when the fixture
// opens tank 1. The blocks differ only in what tank 1's record offers as a list.
TEST(GameInventory, TankRecordsWithoutItemsOrRecord) {
    {
        ItemFixture f(kItemInventory, "[{id: 1, dimensions: {width: 100}}]");
        ASSERT_NE(f.game.MoveItemToTank(13), nullptr);
        EXPECT_EQ(f.TankItems(1), "[13]") << "\"items\" created by the move";
    }
    {
        ItemFixture f(kItemInventory, "[{id: 1, items: 7}]");
        ASSERT_NE(f.game.MoveItemToTank(13), nullptr);
        EXPECT_EQ(f.TankItems(1), "[13]") << "an \"items\" of another kind is replaced";
    }
    {
        ItemFixture f(kItemInventory, "[{id: 2, items: [20]}]");   // the open tank 1 is not in the database
        EXPECT_EQ(f.game.MoveItemToTank(13), nullptr);
        // A failed lookup ends at one nil value shared by the whole process. A move that created
        // "items" in it would change what every later failed lookup sees, so the move has to stop
        // first.
        EXPECT_TRUE(gJsonSharedNil.IsNil()) << "nothing written into the shared nil";
        EXPECT_EQ(f.Json(f.Item(13).Find("location")), "container");
    }
}

// The fish starts at mid-depth (y = 40 / 2 = 20) on the surface (z = 50, the view's height),
// turned by the entry code and moving down. Position, orientation, velocity, ripples and the order
// of calls are each checked.
TEST(GameInventory, FishEnterFromTheSurface) {
    ItemFixture f;
    ItemActor* fish = static_cast<ItemActor*>(f.game.MoveItemToTank(11));
    ASSERT_NE(fish, nullptr);
    EXPECT_EQ(fish->position.x, 0.0f);
    EXPECT_EQ(fish->position.y, 20.0f);
    EXPECT_EQ(fish->position.z, 50.0f);
    // The forward axis x turned onto (5, 0, -1) / sqrt(26): a rotation about y.
    const Quat q = fish->orientation;
    EXPECT_NEAR(q.x, 0.0f, 1e-6);
    EXPECT_NEAR(q.z, 0.0f, 1e-6);
    // A quaternion stores half the angle. The turn is atan2(1, 5), about 0.197 radians, so half is
    // about 0.099, which gives w about 0.995 and y about 0.0985. The sign of y is positive because
    // a positive turn about y takes the x axis toward -z.
    const float half = 0.5f * std::atan2(1.0f, 5.0f);
    EXPECT_NEAR(q.w, std::cos(half), 1e-6);
    EXPECT_NEAR(q.y, std::sin(half), 1e-6);
    EXPECT_EQ(fish->physics.velocity.z, -100.0f);
    ASSERT_EQ(f.View()->ripples.size(), 4u);
    // The cells lie around column 32, row 16, offset by (-2, -2), (2, -2), (-1, 1) and (1, 1). The
    // radii 8, 4, 2 and 1 are scaled from tank units to cells by 64 columns over a width of 100,
    // so 8 becomes 5.12.
    const float cells[4][3] = {{30, 14, 8 * 64 / 100.0f}, {34, 14, 4 * 64 / 100.0f}, {31, 17, 2 * 64 / 100.0f},
                               {33, 17, 64 / 100.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.View()->ripples[i].x, cells[i][0]) << i;
        EXPECT_EQ(f.View()->ripples[i].y, cells[i][1]) << i;
        EXPECT_FLOAT_EQ(f.View()->ripples[i].radius, cells[i][2]) << i;
        EXPECT_EQ(f.View()->ripples[i].amount, 0.5f) << i;
    }
    // The full log is compared, so the actor has to be in the view before the splash is played.
    // Opening the tank in the fixture adds its actors without logging, so nothing precedes these
    // two lines.
    EXPECT_EQ(f.log, (std::vector<std::string>{"AddActor 11", "PlaySound splash"}));
}

// An item that leaves the open tank takes the interaction's references to its actor with it (the
// view owns its actors outright); references to other actors stay.
TEST(GameInventory, AnItemLeavingTheTankTakesTheReferencesToItsActor) {
    ItemFixture f;
    GameActorView* gone = f.View()->FindActor(10);
    GameActorView* kept = f.View()->FindActor(12);
    ASSERT_TRUE(gone && kept);
    // The references are split over two actors: item 10 is held by three of them and item 12 by
    // one. Clearing all of them without comparing would therefore fail the check on the kept
    // actor.
    g_hotactor = gone;
    g_activeactor = gone;
    g_activeactorR = kept;
    f.game.SetSelectedActor(gone, false);
    f.game.RemoveFromInventory(10);
    EXPECT_EQ(g_hotactor, nullptr);
    EXPECT_EQ(g_activeactor, nullptr);
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(g_activeactorR, kept);

    g_hotactor = kept;
    f.game.SetSelectedActor(kept, false);
    f.game.MoveToContainer(12, false);
    EXPECT_EQ(g_hotactor, nullptr);
    // This reference has pointed at item 12 since the first half of the test, survived the removal
    // of item 10, and is cleared only now that its own actor goes.
    EXPECT_EQ(g_activeactorR, nullptr);
    EXPECT_EQ(g_selectedactor, nullptr);
}

// A plain move pushes the undo snapshot at once, while a move that starts a drag keeps it in
// g_undosnapshot until the drag ends. The undo index tells the two apart: it goes 0, 1, stays at 1
// for the drag, then 2 and 3.
TEST(GameInventory, MoveToTankSnapshotsAndDrags) {
    ItemFixture f;
    EXPECT_EQ(f.Run("game.MoveToTank(13)"), "<nil>");
    EXPECT_EQ(f.game.undoindex.Value(), 1.0) << "the snapshot before the move is pushed";
    ASSERT_EQ(f.game.undostack.SlotCount(), 2u);

    // A drag: left button held, the ray from (0, 10, 30) down meets the floor at z = 0.
    f.presentation.leftButton = true;
    EXPECT_EQ(f.Run("game.MoveToTank(14, true)"), "<nil>");
    ItemActor* lamp = static_cast<ItemActor*>(f.View()->FindActor(14));
    ASSERT_NE(lamp, nullptr);
    // Starting a drag deactivates the actor and marks it held. Actors start out active, so a false
    // here can only come from the drag.
    EXPECT_FALSE(lamp->active);
    EXPECT_TRUE(lamp->held);
    EXPECT_EQ(g_selectedactor, lamp);
    EXPECT_EQ(g_activeactor, lamp);
    EXPECT_EQ(lamp->position.z, 0.0f);
    EXPECT_EQ(lamp->position.y, 10.0f);
    EXPECT_EQ(g_draganchor.y, 10.0f);
    EXPECT_EQ(g_mousebutton_mode, 1);
    EXPECT_EQ(g_mousemove_mode, 1);
    // Item 13 is in the snapshot but the lamp 14 is not, which shows that it was taken after the
    // first move and before the second.
    EXPECT_EQ(f.Json(g_undosnapshot.Find("items")), "[10,12,13]");
    EXPECT_EQ(f.game.undoindex.Value(), 1.0) << "the editor pushes it when the drag ends";

    // A fish never starts a drag; a ray missing the plane starts none either: both push.
    EXPECT_EQ(f.Run("game.MoveToTank(11, true)"), "<nil>");
    EXPECT_EQ(f.game.undoindex.Value(), 2.0);
    // Items 13 and 14 already lie in the tank by now, so the next case needs a new item in the
    // container that is not a fish.
    f.game.AddInventoryItem(JsonOf("{id: 15, pid: \"rock\", location: \"container\"}"));
    // The ray starts at z = 30 and now points up, so it never reaches the plane z = 0 and there is
    // no point to drag from.
    f.presentation.rayDirection = {0, 0, 1000};
    f.presentation.hud = GameViewState();
    // The lamp's drag is still under way. Without this release, g_activeactor would go on pointing
    // at the lamp and the null check below would say nothing about item 15.
    GameReleaseInteraction();
    EXPECT_EQ(f.Run("game.MoveToTank(15, true)"), "<nil>");
    EXPECT_EQ(f.game.undoindex.Value(), 3.0);
    EXPECT_EQ(g_activeactor, nullptr);
    EXPECT_TRUE(static_cast<ItemActor*>(f.View()->FindActor(15))->active);

    f.presentation.AttachTank(nullptr);
    EXPECT_EQ(f.Run("game.MoveToTank(13)"), "<nil>");
    EXPECT_EQ(f.game.undoindex.Value(), 3.0) << "no tank: no snapshot";
}

// Removal takes the id out of the list of the item's own tank, whether or not that tank is open,
// and drops the record. Containers have no list, so item 30 needs only the record removed.
TEST(GameInventory, RemovesItems) {
    ItemFixture f;
    LogCapture log;
    f.game.RemoveFromInventory(20);   // lies in tank 2, which is not open: the view of 1 is asked anyway
    EXPECT_EQ(f.TankItems(2), "[]");
    EXPECT_FALSE(f.game.inventoryDb.Contains(20));
    f.game.RemoveFromInventory(10);
    EXPECT_EQ(f.TankItems(1), "[12]");
    EXPECT_EQ(f.View()->FindActor(10), nullptr);
    f.game.RemoveFromInventory(30);   // in the container
    f.game.RemoveFromInventory(10);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Could not remove non-existing item with id 10."}));
    // The view is asked for the two items that lay in a tank. Neither the container item 30 nor
    // the second, refused removal of 10 reaches it.
    EXPECT_EQ(f.log, (std::vector<std::string>{"RemoveActorById 20", "RemoveActorById 10"}));
    EXPECT_EQ(f.Run("game.RemoveFromInventory(31)"), "<nil>");
    EXPECT_FALSE(f.game.inventoryDb.Contains(31));
}

// The listener hears one report for a whole call, however many items it names. The report carries
// the id of the last argument and the number of arguments, not the number actually added.
TEST(GameInventory, NotifyAddToInventoryTellsOnce) {
    ItemFixture f;
    EXPECT_EQ(f.Run("var a := game.FindInventoryItem(13)\n"
                    "game.NotifyAddToInventory(game.FindPrototypeItem(\"rock\"), a, game.FindTank(2))\n"),
              "<nil>");
    // The prototype and tank have no free id of their own to add: (the copy of 13 is refused).
    EXPECT_EQ(f.listener.items, (std::vector<std::pair<int32_t, uint32_t>>{{2, 3}})) << "the third item's id, 3";
    f.listener.items.clear();
    // Changing the id of the script's copy to 50 makes it a new item. The second argument, 7, has
    // no id to read, so the report says id 0 but still counts two arguments.
    EXPECT_EQ(f.Run("var x := game.FindInventoryItem(13)\nx.id := 50\ngame.NotifyAddToInventory(x, 7)"), "<nil>");
    EXPECT_TRUE(f.game.inventoryDb.Contains(50));
    EXPECT_EQ(f.listener.items, (std::vector<std::pair<int32_t, uint32_t>>{{0, 2}})) << "a number reads as nil";
    f.listener.items.clear();
    EXPECT_EQ(f.Run("game.NotifyAddToInventory()"), "<nil>");
    EXPECT_TRUE(f.listener.items.empty());
}

TEST(GameInventory, SelectionFollowsTheInventory) {
    ItemFixture f;
    GameSetNumber(f.game.tutorialid, 0.0);
    EXPECT_EQ(f.Run("game.SelectActor(12)\nreturn game.selectedactor.pid"), "rock");
    EXPECT_EQ(g_selectedactor, f.View()->FindActor(12));
    // Selecting without the second argument opens the context status, and selecting with true
    // opens the info control, as the later check shows. The cut at 40 characters keeps the item's
    // JSON out of this comparison.
    EXPECT_EQ(f.log.back().substr(0, 40), "CallOverlayFunction OnOpenContextStatus ") << "notify false";
    EXPECT_NE(f.log.back().find("\"pid\": \"rock\""), std::string::npos);
    EXPECT_EQ(f.log.back().substr(f.log.back().size() - 6), "} true");
    // Set to a value other than 0 so that the check after the next selection proves that it was
    // reset.
    f.presentation.hud.selectionHighlightTime = 3;
    EXPECT_EQ(f.Run("game.SelectActor(10, true)\nreturn game.selectedactor.pid"), "guppy");
    EXPECT_EQ(f.presentation.hud.selectionHighlightTime, 0.0f);
    EXPECT_EQ(f.log.back().substr(0, 37), "CallOverlayFunction OnOpenInfoControl");
    // Adding items moves the list: the reference follows the selected item.
    for (int32_t id = 100; id < 140; ++id)
        f.game.AddInventoryItem(JsonOf("{id: " + std::to_string(id) + ", location: \"container\"}"));
    // Item 11 stands after the selected item 10 in the list, and 40 items were added behind both.
    // The script's reference must still read item 10 after the list has grown and shrunk, so it
    // cannot be a plain address into the list.
    f.game.RemoveFromInventory(11);
    EXPECT_EQ(f.Run("return game.selectedactor.pid"), "guppy");
    // An unknown id, and 0, close the panels.
    EXPECT_EQ(f.Run("game.SelectActor(0)"), "<nil>");
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(f.Run("return game.selectedactor.pid"), "") << "the undefined value";
}

TEST(GameInventory, HatchFish) {
    struct Case {
        const char* parentPid;
        bool hatches;
    };
    ItemFixture f;
    // A counter set by hand makes the young fish's id known in advance: it must be 500, leaving
    // 501 for the check at the end.
    f.game.CurrentProfile()->SetIntAt("idcounter", 500);
    GameActorView* young = f.game.HatchFish(f.Item(10));
    ASSERT_NE(young, nullptr) << "the parent lies in the open tank";
    EXPECT_EQ(young->ItemId(), 500);
    const JsonValue& item = f.Item(500);
    // The age is hatch_length / adult_length raised to exp(e * hatch_time / (24 * growth_t50)).
    // With the guppy's values that is 0.2 to the power exp(0.0566), or about 0.2 to the 1.058,
    // which is about 0.182.
    const double expected = std::pow(0.6 / 3.0, std::exp(std::exp(1.0) * 24.0 / (24.0 * 48.0)));
    EXPECT_DOUBLE_EQ(JsonValue::GetDoubleOr(item.Find("age"), -1), expected);
    EXPECT_EQ(f.Json(item.Find("tank")), "1") << "the young keeps its parent's place";
    EXPECT_EQ(f.Json(item.Find("position.x")), "1");
    EXPECT_EQ(item.Find("sim"), nullptr);
    EXPECT_EQ(f.TankItems(1), "[10,12,500]");

    // Missing or non-positive physio values, and an age that is not finite, make nothing.
    const char* const physios[] = {
        "{hatch_length: 0.5, growth_t50: 48, adult_length: 2}",                // tetra-like: no hatch_time
        "{hatch_time: 0, hatch_length: 0.5, growth_t50: 48, adult_length: 2}",
        "{hatch_time: 24, hatch_length: 0.5, growth_t50: 48, adult_length: -2}",
        "{hatch_time: 1e9, hatch_length: 5, growth_t50: 1, adult_length: 1e-300}",
    };
    for (const char* physio : physios) {
        // Replacing the prototypes leaves parent 10 as it is but gives its kind unusable physio
        // values. In the last case the ratio 5e300 is raised to an infinite power, so the age
        // overflows.
        g_prototypeDb.SetDocument(JsonOf(std::string("[{pid: \"guppy\", physio: ") + physio + "}]"));
        const uint32_t count = f.game.inventoryDb.Count();
        EXPECT_EQ(f.game.HatchFish(f.Item(10)), nullptr) << physio;
        EXPECT_EQ(f.game.inventoryDb.Count(), count) << physio;
    }
    // One successful hatching took 500, and the four failures after it left the counter alone, so
    // the values have to be checked before an id is drawn.
    EXPECT_EQ(f.Json(f.game.CurrentProfile()->Find("idcounter")), "501") << "no id spent on a failure";
}

// The second argument chooses between posting the work to the worker and doing it in the call.
// Either way the new view only replaces the old one when the queued result is polled. The unknown
// tank 9 returns false and posts nothing, as the count of 1 after the next call shows.
TEST(GameInventory, SwitchToTank) {
    ItemFixture f;
    EXPECT_FALSE(f.game.SwitchToTank(9, true));
    EXPECT_TRUE(f.game.SwitchToTank(2, true));
    EXPECT_EQ(f.worker.Posted(), 1) << "through the worker";
    EXPECT_EQ(f.Run("game.SwitchToTank(2)"), "<nil>");
    EXPECT_EQ(f.worker.Posted(), 2);
    EXPECT_TRUE(f.game.SwitchToTank(2, false)) << "directly: the view is queued as a result";
    EXPECT_EQ(f.View()->TankId(), 1);
    // Polling attaches the new view and deletes the old one, so pointers to the former view or its
    // actors are invalid afterwards.
    f.Poll();
    ASSERT_NE(f.View(), nullptr);
    EXPECT_EQ(f.View()->TankId(), 2);
    EXPECT_NE(f.View()->FindActor(20), nullptr);
}

// All steps work on one tank record, and the messages are compared together at the end, so the
// order of the calls must match the order of the expected lines.
TEST(GameInventory, HardwareSlots) {
    ItemFixture f;
    TankSim& tank = *f.game.tankDb.FindRecord(1);
    LogCapture log;
    SimTank::InstallHardware(tank, kSlot_Lamp, 14);
    EXPECT_EQ(tank.hardware[kSlot_Lamp], 14u);
    EXPECT_EQ(f.Json(f.Item(14).Find("hardware")), "{}");
    // Installing the item that already fills the slot is not a replacement: no line is logged for
    // it, and the lamp stays in place.
    SimTank::InstallHardware(tank, kSlot_Lamp, 14);   // the same item: nothing but "hardware"
    SimTank::InstallHardware(tank, 7, 14);
    SimTank::InstallHardware(tank, -1, 14);
    // The slot is valid but the item is not, so nothing is stored. The last check of the test
    // finds the filter slot still at 0.
    SimTank::InstallHardware(tank, kSlot_Filter, 99);
    // Replacing: the lamp 14, lying in tank 1, goes to the container.
    f.game.MoveItemToTank(14);
    SimTank::InstallHardware(tank, kSlot_Lamp, 13);
    EXPECT_EQ(tank.hardware[kSlot_Lamp], 13u);
    EXPECT_EQ(f.Json(f.Item(14).Find("location")), "container");
    SimTank::RemoveHardware(tank, kSlot_Lamp);
    SimTank::RemoveHardware(tank, -5);
    // The id is above the largest signed 32-bit value, 2147483647, so the message would show a
    // negative number if the id were read as signed. The slot must be emptied although no item has
    // this id.
    tank.hardware[kSlot_Sensor] = 4000000000u;
    SimTank::RemoveHardware(tank, kSlot_Sensor);
    EXPECT_EQ(tank.hardware[kSlot_Sensor], 0u);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{
                              "Error: invalid hardware slot 7.",
                              "Error: invalid hardware slot -1.",
                              "Error: tried in install hardware for non-existent item with id 99",
                              "Hardware for slot 1 being replaced with item 13",
                              "Error: invalid hardware slot -5.",
                              "Warning: tried to remove hardware for non-existent item with id 4000000000",
                          }));
    EXPECT_EQ(tank.hardware[kSlot_Filter], 0u);
}

TEST(GameInventory, TankAndRemovalBuiltins) {
    ItemFixture f;
    fstest::BoundRepo repo;
    LogCapture log;
    // Four calls in one script: a copy of tank 2 is refused for its id, the same copy renumbered
    // to 5 is added, and a number and a missing argument are ignored without a message.
    EXPECT_EQ(f.Run("game.AddTank(game.FindTank(2))\nvar t := game.FindTank(2)\nt.id := 5\ngame.AddTank(t)\n"
                    "game.AddTank(5)\nreturn game.AddTank()"),
              "<nil>");
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"Tank with id 2already exists."}));
    EXPECT_EQ(f.listener.tanks, (std::vector<int32_t>{5}));
    EXPECT_EQ(f.TankItems(5), "[20]") << "a copy of the item's JSON";

    // NotifyRemoveFromInventory raises the quest event with the item and the count; nothing is removed.
    OngoingQuests(f, repo, {{3, "def OnItemRemoved(item, n)\n game.tutorialelementid := item.id + n\nend\n"}});
    EXPECT_EQ(f.Run("game.NotifyRemoveFromInventory(game.FindInventoryItem(13), 4)\nreturn game.tutorialelementid"),
              "17");
    EXPECT_EQ(f.Run("game.NotifyRemoveFromInventory(game.FindInventoryItem(13))\nreturn game.tutorialelementid"),
              "13");
    EXPECT_TRUE(f.game.inventoryDb.Contains(13));
    GameSetNumber(f.game.tutorialelementid, 0.0);
}

// The item operations raise OnInventoryChange in every ongoing quest once per change, and nothing
// when they refuse; hatching raises OnItemSpawned with the young fish's record before it joins the
// inventory, and what the quest writes into that record is what joins.
TEST(GameInventory, ItemOperationsRaiseTheQuestEvents) {
    ItemFixture f;
    fstest::BoundRepo repo;
    // Quest 3 adds 1 and quest 4 adds 100 to the same counter, so one full round adds exactly 101.
    // A quest that was skipped leaves 1 or 100, and a round raised twice leaves 202. During
    // hatching quest 3 also copies the counter into game.dt, which records how many rounds had run
    // by then.
    OngoingQuests(f, repo,
                  {{3, "def OnInventoryChange()\n game.tutorialid := game.tutorialid + 1\nend\n"
                       "def OnItemSpawned(item)\n game.tutorialelementid := item.id;\n"
                       " game.dt := game.tutorialid;\n item.nickname := \"spawned\"\nend\n"},
                   {4, "def OnInventoryChange()\n game.tutorialid := game.tutorialid + 100\nend\n"}});
    GameSetNumber(f.game.tutorialid, 0.0);
    GameSetNumber(f.game.tutorialelementid, 0.0);
    GameSetNumber(f.game.dt, 0.0);
    LogCapture log;
    struct Step {
        const char* what;
        std::function<void()> run;
        double raised;  // OnInventoryChange rounds
    };
    // The steps share one fixture and depend on their order: the refused ones repeat an id that an
    // earlier step added, moved or removed. Reordering them changes which calls are refused.
    const std::vector<Step> steps = {
        {"add to the container", [&] { f.game.AddInventoryItem(JsonOf("{id: 60, pid: \"rock\", location: \"container\"}")); }, 1},
        {"add into the open tank", [&] { f.game.AddInventoryItem(JsonOf("{id: 61, pid: \"rock\", location: \"tank\", tank: 1}")); }, 1},
        {"add an id held already", [&] { f.game.AddInventoryItem(JsonOf("{id: 60, location: \"container\"}")); }, 0},
        {"move into the tank", [&] { f.game.MoveItemToTank(13); }, 1},
        {"move into the tank again", [&] { f.game.MoveItemToTank(13); }, 0},
        {"move a missing item into the tank", [&] { f.game.MoveItemToTank(99); }, 0},
        {"move to the container", [&] { f.game.MoveToContainer(12); }, 1},
        {"move to the container again", [&] { f.game.MoveToContainer(12); }, 0},
        {"remove from a tank", [&] { f.game.RemoveFromInventory(20); }, 1},
        {"remove from the container", [&] { f.game.RemoveFromInventory(30); }, 1},
        {"remove a missing item", [&] { f.game.RemoveFromInventory(30); }, 0},
        {"the script's move to the tank", [&] { f.Run("game.MoveToTank(14)"); }, 1},
        {"the script's two additions (copies of the tank records, ids 1 and 2)",
         [&] { f.Run("game.NotifyAddToInventory(game.FindTank(1), game.FindTank(2))"); }, 2},
    };
    double count = 0;
    for (const Step& step : steps) {
        step.run();
        // The counter is never reset between steps, so the expected value adds up as well. The
        // steps raise nine rounds in all, which makes 909 at the end.
        count += 101 * step.raised;
        EXPECT_EQ(f.game.tutorialid.Value(), count) << step.what;
    }
    EXPECT_EQ(f.game.tutorialelementid.Value(), 0.0) << "no hatching yet";

    f.game.CurrentProfile()->SetIntAt("idcounter", 800);
    GameActorView* young = f.game.HatchFish(f.Item(10));
    ASSERT_NE(young, nullptr);
    EXPECT_EQ(f.game.tutorialelementid.Value(), 800.0) << "the young fish's record";
    // The spawn event sees 909, the count before hatching, and the addition then raises one more
    // round, which makes 1010.
    EXPECT_EQ(f.game.dt.Value(), count) << "raised before the young fish joined the inventory";
    EXPECT_EQ(f.game.tutorialid.Value(), count + 101) << "then its addition";
    EXPECT_EQ(f.Json(f.Item(800).Find("nickname")), "spawned") << "the quest wrote into the record that joined";
    EXPECT_EQ(f.Item(10).Find("nickname"), nullptr) << "not into the parent";
    GameSetNumber(f.game.tutorialid, 0.0);
    GameSetNumber(f.game.tutorialelementid, 0.0);
    GameSetNumber(f.game.dt, 0.0);
}

// A quest that takes the new item out again while its addition is announced: the operations hand
// back no actor that its removal destroyed.
TEST(GameInventory, AQuestRemovingTheNewItemLeavesNoActorBehind) {
    ItemFixture f;
    fstest::BoundRepo repo;
    // The quest removes the item whose id is in game.tutorialid at each inventory change; 0
    // switches it off. The removal raises the event too, but a second removal of the same id is
    // refused and raises nothing, so this cannot go on without end.
    OngoingQuests(f, repo, {{3, "def OnInventoryChange()\n if game.tutorialid > 0 then\n"
                                "  game.RemoveFromInventory(game.tutorialid)\n end\nend\n"}});

    GameSetNumber(f.game.tutorialid, 61.0);
    EXPECT_EQ(f.game.AddInventoryItem(JsonOf("{id: 61, pid: \"rock\", location: \"tank\", tank: 1}")), nullptr);
    EXPECT_FALSE(f.game.inventoryDb.Contains(61));
    EXPECT_EQ(f.View()->FindActor(61), nullptr);

    GameSetNumber(f.game.tutorialid, 13.0);
    EXPECT_EQ(f.game.MoveItemToTank(13), nullptr);
    EXPECT_EQ(f.View()->FindActor(13), nullptr);

    // The id of the young fish has to be known before it exists, so that the quest can be told to
    // remove 900 as soon as it is added.
    f.game.CurrentProfile()->SetIntAt("idcounter", 900);
    GameSetNumber(f.game.tutorialid, 900.0);
    EXPECT_EQ(f.game.HatchFish(f.Item(10)), nullptr);
    EXPECT_FALSE(f.game.inventoryDb.Contains(900));

    // Left alone, the actor is handed back.
    GameSetNumber(f.game.tutorialid, 0.0);
    GameActorView* kept = f.game.AddInventoryItem(JsonOf("{id: 62, pid: \"rock\", location: \"tank\", tank: 1}"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(f.View()->FindActor(62), kept);
}

// A quest that keeps the reference OnItemSpawned gave it: once hatching has ended, the reference
// finds nothing, so reading it gives nil and writing through it changes nothing.
TEST(GameInventory, ASpawnedItemKeptByAQuestFindsNothingAfterTheEvent) {
    ItemFixture f;
    fstest::BoundRepo repo;
    // The quest moves the reference into a variable that outlives the event. The frame update then
    // writes through it and adds the age it reads to 5, so a result of exactly 5 means that the
    // age read as nil.
    OngoingQuests(f, repo, {{3, "var kept := nil;\n"
                                "def OnItemSpawned(item)\n game.tutorialid := item.age > 0;\n kept := move item\nend\n"
                                "def OnFrameUpdate(dt)\n kept.nickname := \"late\";\n"
                                " game.tutorialelementid := 5 + kept.age\nend\n"}});
    GameSetNumber(f.game.tutorialid, 0.0);
    GameSetNumber(f.game.tutorialelementid, 0.0);
    f.game.CurrentProfile()->SetIntAt("idcounter", 800);
    ASSERT_NE(f.game.HatchFish(f.Item(10)), nullptr);
    EXPECT_EQ(f.game.tutorialid.Value(), 1.0) << "the record is there during the event";
    // The event is raised by hand after HatchFish has returned, which is the earliest moment at
    // which the kept reference should no longer find the record.
    f.game.questEvents.OnFrameUpdate(0.5);
    EXPECT_EQ(f.game.tutorialelementid.Value(), 5.0) << "and gone after it: its age reads as nothing";
    // The late write must reach neither the item that joined the inventory nor the parent it was
    // made from.
    EXPECT_EQ(f.Item(800).Find("nickname"), nullptr);
    EXPECT_EQ(f.Item(10).Find("nickname"), nullptr);
    GameSetNumber(f.game.tutorialid, 0.0);
    GameSetNumber(f.game.tutorialelementid, 0.0);
}
