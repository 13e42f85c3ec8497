// The layout undo: pushes, undos and redos over `undostack` and `undoindex`, and restoring a
// snapshot into the inventory, the tank's record and the view.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameItemSupport.h"
#include "sim/TankSim.h"

using namespace gametest;

namespace {

// The stack's snapshots (element 1 on) as compact JSON texts, and the cursor.
struct StackState {
    std::vector<std::string> entries;
    double cursor;
    // Compares texts and cursor exactly, which suits the cursor because the tests compare it at
    // whole numbers.
    bool operator==(const StackState& o) const { return entries == o.entries && cursor == o.cursor; }
};

// Slot 0 is the stack's prototype, so the loop starts at 1 and n snapshots mean a SlotCount() of n
// + 1. The cast relies on the stack holding database items only.
StackState StateOf(ItemFixture& f) {
    StackState state{{}, f.game.undoindex.Value()};
    for (uint32_t i = 1; i < f.game.undostack.SlotCount(); ++i)
        state.entries.push_back(f.Json(static_cast<DomDbItem*>(f.game.undostack.Slot(i))->ReadJson()));
    return state;
}

// What the player sees: the open tank's "items" and each of its items' place.
std::string Layout(ItemFixture& f) {
    // An item without a position counts as x = 0, so items in the container can be listed along
    // with those in a tank.
    std::string text = f.TankItems(1);
    for (int32_t id : {10, 11, 12, 13, 14})
        text += " " + std::to_string(id) + ":" + f.Json(f.Item(id).Find("location")) + "/" +
                std::to_string(JsonValue::GetDoubleOr(f.Item(id).Find("position.x"), 0.0));
    return text;
}

// One change as the player makes it: a move into the tank (snapshot pushed), then the frame.
void PutIn(ItemFixture& f, int32_t id) {
    f.game.MoveToTank(id, false);
    f.Poll();
}

void Undo(ItemFixture& f) {
    f.game.UndoBackward();
    f.Poll();
}

void Redo(ItemFixture& f) {
    f.game.UndoForward();
    f.Poll();
}

}  // namespace

// Each change pushes the layout from before it: [10,12], then [10,12,11], with the cursor at 2.
// The first undo also stores the live [10,12,11,13], or the last redo would have nothing to return
// to; three snapshots and the prototype make 4 slots. The last redo has to take that extra
// snapshot off again, since the stack must equal the one with two entries.
TEST(GameUndo, TwoChangesTwoUndosTwoRedos) {
    ItemFixture f;
    PutIn(f, 11);
    PutIn(f, 13);
    const StackState afterChanges = StateOf(f);
    const std::string layout = Layout(f);
    EXPECT_EQ(afterChanges.cursor, 2.0);
    EXPECT_EQ(f.TankItems(1), "[10,12,11,13]");

    Undo(f);
    EXPECT_EQ(f.TankItems(1), "[10,12,11]");
    EXPECT_EQ(f.game.undoindex.Value(), 2.0);
    EXPECT_EQ(f.game.undostack.SlotCount(), 4u) << "the live layout was captured";
    Undo(f);
    EXPECT_EQ(f.TankItems(1), "[10,12]");
    EXPECT_EQ(f.Json(f.Item(13).Find("location")), "container");
    EXPECT_EQ(f.View()->FindActor(11), nullptr) << "the view was rebuilt from the record";
    Redo(f);
    EXPECT_EQ(f.TankItems(1), "[10,12,11]");
    Redo(f);
    EXPECT_EQ(StateOf(f), afterChanges);
    EXPECT_EQ(Layout(f), layout);
    EXPECT_NE(f.View()->FindActor(13), nullptr);
}

// A change after an undo discards what could have been redone. Before item 14 goes in, the stack
// holds [10,12], [10,12,11] and the captured [10,12,11,13]. The new change stores the current
// [10,12,11] as the second entry and drops the third, so two entries remain and the first is
// untouched.
TEST(GameUndo, ChangeUndoChange) {
    ItemFixture f;
    PutIn(f, 11);
    const std::string beforeFirst = StateOf(f).entries[0];
    PutIn(f, 13);
    Undo(f);
    PutIn(f, 14);
    const StackState state = StateOf(f);
    EXPECT_EQ(state.cursor, 2.0);
    ASSERT_EQ(state.entries.size(), 2u);
    EXPECT_EQ(state.entries[0], beforeFirst);
    EXPECT_NE(state.entries[1].find("\"items\":[10,12,11]"), std::string::npos) << state.entries[1];
}

TEST(GameUndo, TheEndsDoNothing) {
    ItemFixture f;
    const std::string layout = Layout(f);
    f.game.UndoBackward();
    f.game.UndoForward();
    // Only the prototype is there: an undo on an empty stack must not capture the live layout
    // either.
    EXPECT_EQ(f.game.undostack.SlotCount(), 1u);
    EXPECT_EQ(f.game.undoindex.Value(), 0.0);
    PutIn(f, 11);
    Redo(f);   // nothing undone
    EXPECT_EQ(StateOf(f).entries.size(), 1u);
    Undo(f);
    Undo(f);   // at 0
    EXPECT_EQ(f.game.undoindex.Value(), 0.0);
    EXPECT_EQ(Layout(f), layout);
    // Cursors outside the stack are kept within it.
    GameSetNumber(f.game.undoindex, 1e300);
    // A script can put any number into the cursor, and 1e300 fits no integer type, so it has to be
    // bounded before it serves as an index. The 3 slots are the prototype, the one snapshot and
    // the layout captured by the first undo; neither odd cursor may change that.
    Redo(f);
    EXPECT_EQ(f.game.undostack.SlotCount(), 3u);
    GameSetNumber(f.game.undoindex, -7);
    Undo(f);
    EXPECT_EQ(f.game.undostack.SlotCount(), 3u);
    // The undo cannot go below the bottom, so the redo after it ends one step up, at 1.
    EXPECT_EQ(f.Run("game.UndoBackward(); game.UndoForward(); return game.undoindex"), "1");
}

TEST(GameUndo, RestoreLayout) {
    ItemFixture f;
    // The lamp is entered both in the tank's JSON data and in the simulation's record, because a
    // restore has to bring the two into line.
    f.Tank(1).AddMember("hardware")->Assign(JsonOf("{lampid: 14}"));
    f.game.tankDb.FindRecord(1)->hardware[kSlot_Lamp] = 14;
    // Item 13 enters from the container and 11 comes over from tank 2; 12 leaves; 99 was removed
    // from the inventory since; the filter 98 no longer exists.
    f.Item(11).SetStringAt("location", String("tank"));
    // Being in a tank is stored in three places: the item's location, its tank number and the
    // tank's "items" list. A restore has to update all of them, or item 11 would be listed in two
    // tanks.
    f.Item(11).SetIntAt("tank", 2);
    f.Tank(2).GetMutable("items")->AppendInt(11);
    const char* snapshot = R"({items: [10, 13, 99, 11],
      table: {"10": {id: 10, location: "tank", tank: 1, position: {x: 7}},
              "13": {id: 13, location: "tank", tank: 1, position: {x: 8, fixed: 1}},
              "99": {id: 99}, "11": {id: 11, tank: 1, position: {x: 9}}},
      hardware: {lampid: 14, filterid: 98, heaterid: "13"}})";
    f.game.RestoreLayout(JsonOf(snapshot));
    // The order is the snapshot's, without 99, which the inventory no longer has; one vanished
    // item does not spoil the rest of the restore.
    EXPECT_EQ(f.TankItems(1), "[10,13,11]");
    EXPECT_EQ(f.TankItems(2), "[20]") << "11 left the other tank";
    EXPECT_EQ(f.Json(f.Item(10).Find("position.x")), "7");
    EXPECT_EQ(f.Json(f.Item(13).Find("position.fixed")), "1");
    EXPECT_EQ(f.Json(f.Item(13).Find("location")), "tank");
    EXPECT_EQ(f.Json(f.Item(11).Find("tank")), "1");
    EXPECT_EQ(f.Json(f.Item(12).Find("location")), "container");
    EXPECT_EQ(f.Item(12).Find("position"), nullptr) << "an item leaving loses its position";
    // The heater id given as the string "13" becomes the number 13, the vanished filter 98 becomes
    // 0, and slots the snapshot leaves out are written as 0.
    EXPECT_EQ(f.Json(f.Tank(1).Find("hardware")),
              "{\"airpumpid\":0,\"feederid\":0,\"filterid\":0,\"heaterid\":13,\"lampid\":14,\"sensorid\":0}");
    const TankSim& record = *f.game.tankDb.FindRecord(1);
    EXPECT_EQ(record.hardware[kSlot_Lamp], 14u);
    EXPECT_EQ(record.hardware[kSlot_Heater], 13u) << "the record's slots follow the data";
    EXPECT_EQ(record.hardware[kSlot_Filter], 0u);
    // Single actors are neither added nor removed; the view is replaced as a whole.
    EXPECT_EQ(f.log, (std::vector<std::string>{"Freeze", "NewTankView"}))
        << "frozen, then rebuilt directly";
}

// A snapshot is checked before anything is applied, so a bad one changes neither data nor view. An
// item listed without a table entry, such as 12 in the first row, makes the whole snapshot
// invalid, unlike item 99 in the test above, which has an entry but is gone from the inventory.
TEST(GameUndo, IgnoredSnapshots) {
    const char* const snapshots[] = {
        "{items: [10, 12], table: {\"10\": {id: 10, tank: 1}}, hardware: {}}",    // one member short
        "{items: [10], table: {\"10\": {id: 10, tank: 2}}, hardware: {}}",        // taken in tank 2
        "{items: [10], table: {\"10\": {id: 10}}}",                               // no hardware
        "{items: {}, table: {}, hardware: {}}",
        "[1, 2]",
    };
    for (const char* text : snapshots) {
        // A new fixture for each row, so a layout changed by one snapshot cannot distort the next
        // comparison.
        ItemFixture f;
        const std::string layout = Layout(f);
        f.game.RestoreLayout(JsonOf(text));
        EXPECT_EQ(Layout(f), layout) << text;
        EXPECT_TRUE(f.log.empty()) << text;
    }
    ItemFixture f;
    // This snapshot is well formed and would empty the tank, so the unchanged list shows that the
    // missing view alone stops it.
    f.presentation.AttachTank(nullptr);
    f.game.RestoreLayout(JsonOf("{items: [], table: {}, hardware: {}}"));
    EXPECT_EQ(f.TankItems(1), "[10,12]") << "no tank open";
}

TEST(GameUndo, Builtins) {
    ItemFixture f;
    EXPECT_EQ(f.Run("var s := game.UndoCollectState()\nreturn s.items"), "[ 10, 12 ]");
    PutIn(f, 13);
    EXPECT_EQ(f.TankItems(1), "[10,12,13]");
    // Index 1 is the first snapshot, since 0 is the prototype. Restoring it directly takes item 13
    // out again without going through UndoBackward.
    EXPECT_EQ(f.Run("game.UndoRestoreState(game.undostack[1])\nreturn 1"), "1");
    EXPECT_EQ(f.TankItems(1), "[10,12]") << "the snapshot taken before the move";
    // An argument that is not a snapshot, and no argument at all, both pass without an error and
    // without a result.
    EXPECT_EQ(f.Run("game.UndoRestoreState(5)\nreturn game.UndoRestoreState()"), "<nil>");
    f.presentation.AttachTank(nullptr);
    EXPECT_EQ(f.Run("return game.UndoCollectState()"), "<nil>");
}
