// Tank record layout: the state's length, the walk over a tank's items with its positions, and the
// hardware slots as the game state fills them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "sim/SimItemIndex.h"
#include "sim/SimItemWalk.h"
#include "sim/SimTank.h"
#include "sim/TankSim.h"

namespace {

// Checks how a tank's items map onto its state vector and how hardware slots tie to inventory
// items. StateSize sums 27 water entries, 11 per fish and 2 per decoration with chem, and
// SimItemWalk hands out the matching positions in inventory order, so both must agree on which
// items belong to a tank. They reach the inventory through the linked game state, which must be
// filled first. The last test adds SimItemIndex, a snapshot the walks use while it exists, and
// compares walks with and without it.
const char* const kPrototypes = R"([
  {pid: "neon", category: "population"},
  {pid: "fern", category: "vegetation"},
  {pid: "rock", category: "decoration", chem: {area: 10, DOM: 1, IOX: 1}},
  {pid: "castle", category: "decoration"},
  {pid: "lamp", category: "hardware"}
])";

// Tank 2: fish 1, rock 2, fern 3, castle 4 (no chem), lamp 5, fish 6; item 7 lies in tank 3, item 8
// names its tank as text, item 9 has no tank, item 10 has an unknown prototype.
const char* const kInventory = R"([
  {id: 1, pid: "neon", tank: 2},
  {id: 2, pid: "rock", tank: 2},
  {id: 3, pid: "fern", tank: 2},
  {id: 4, pid: "castle", tank: 2},
  {id: 5, pid: "lamp", tank: 2},
  {id: 6, pid: "neon", tank: 2.0},
  {id: 7, pid: "neon", tank: 3},
  {id: 8, pid: "rock", tank: "2"},
  {id: 9, pid: "neon"},
  {id: 10, pid: "ghost", tank: 2},
  17
])";

TankSim TankOf(int32_t id) {
    TankSim tank;
    tank.id = id;
    return tank;
}

TEST(SimTankLayout, StateSizeCountsFishAndChemicalDecorations) {
    LinkedGameState game;
    game.SetPrototypes(kPrototypes);
    game.SetInventory(kInventory);
    struct Case {
        const char* what;
        int32_t tank;
        uint32_t size;
    } cases[] = {
        {"2 fish, 2 rocks with chem; fern, castle, lamp and unknown take none", 2, 27 + 2 * 11 + 2 * 2},
        {"one fish in another tank", 3, 27 + 11},
        {"tank 0 holds the item without a tank", 0, 27 + 11},
        {"empty tank", 4, 27},
    };
    // Tank 2 comes to 53: the rock whose tank is the text "2" counts like the one with a number,
    // while the bare 17 and the unknown prototype add nothing.
    for (const Case& c : cases)
        EXPECT_EQ(TankOf(c.tank).StateSize(), c.size) << c.what;

    game.SetInventory(R"([{id: 1, pid: "fern", tank: 1}, {id: 2, pid: "fern", tank: 1}, {id: 3, pid: "fern", tank: 1},
      {id: 4, pid: "fern", tank: 1}, {id: 5, pid: "fern", tank: 1}, {id: 6, pid: "fern", tank: 1},
      {id: 7, pid: "fern", tank: 1}, {id: 8, pid: "fern", tank: 1}])");
    EXPECT_EQ(TankOf(1).StateSize(), 27u) << "8 plants and no fish";
}

// Keeps the id instead of the item pointer that Next hands out, so saved visits can still be
// compared after the inventory has changed.
struct Visit {
    int32_t id;
    SimItemKind kind;
    bool chem;
    uint32_t position, entries;
};

std::vector<Visit> Walk(const TankSim& tank, uint32_t n) {
    std::vector<Visit> visits;
    // The walk ends at the first item whose entries would pass n, the length of the state vector,
    // even if a smaller item after it would fit.
    SimItemWalk walk(tank, n);
    SimTankItem item;
    while (walk.Next(item)) {
        int32_t id = 0;
        JsonValue::GetInt(item.item->Find("id"), id);
        visits.push_back(Visit{id, item.kind, item.chem, item.position, item.entries});
    }
    return visits;
}

TEST(SimTankLayout, WalkHandsOutPositionsInInventoryOrder) {
    LinkedGameState game;
    game.SetPrototypes(kPrototypes);
    game.SetInventory(kInventory);
    const TankSim tank = TankOf(2);

    const std::vector<Visit> full = Walk(tank, 0xFFFFFFFFu);
    // Each position is 27 plus the entries handed out before it: 38 after the first fish, 40 after
    // the rock. Plant, castle and lamp report 40 without moving it, so the second fish starts
    // there and the next rock at 51. The end, 53, equals StateSize for this tank.
    const Visit expected[] = {
        {1, kSimItem_Fish, false, 27, 11},        {2, kSimItem_Decoration, true, 38, 2},
        {3, kSimItem_Plant, false, 40, 0},        {4, kSimItem_Decoration, false, 40, 0},
        {5, kSimItem_Other, false, 40, 0},        {6, kSimItem_Fish, false, 40, 11},
        {8, kSimItem_Decoration, true, 51, 2},    {10, kSimItem_Other, false, 53, 0},
    };
    ASSERT_EQ(full.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(full[i].id, expected[i].id) << "visit " << i;
        EXPECT_EQ(full[i].kind, expected[i].kind) << "item " << expected[i].id;
        EXPECT_EQ(full[i].chem, expected[i].chem) << "item " << expected[i].id;
        EXPECT_EQ(full[i].position, expected[i].position) << "item " << expected[i].id;
        EXPECT_EQ(full[i].entries, expected[i].entries) << "item " << expected[i].id;
    }

    // A vector of 45 entries holds the first fish and the rock; the walk ends at the second fish,
    // after the items without entries before it.
    const std::vector<Visit> cut = Walk(tank, 45);
    // The second fish would fill 40 to 50 and needs a length of 51. The assert also keeps back()
    // from running on an empty vector.
    ASSERT_EQ(cut.size(), 5u);
    EXPECT_EQ(cut.back().id, 5);
    EXPECT_EQ(Walk(tank, 26).size(), 0u) << "a vector shorter than the water holds no fish";
    EXPECT_EQ(Walk(tank, 27).size(), 0u) << "the first fish does not fit";
}

TEST(SimTankLayout, InstallAndRemoveHardware) {
    LinkedGameState game;
    game.SetPrototypes(kPrototypes);
    game.SetInventory(R"([{id: 5, pid: "lamp"}, {id: 6, pid: "lamp", hardware: {user_mains: 1}},
      {id: 7, pid: "lamp", hardware: 3}])");
    TankSim tank = TankOf(2);

    // Items 5, 6 and 7 cover three forms of the hardware member: absent, an object and a number.
    // Each must end as an object, and an object already there must keep its content.
    SimTank::InstallHardware(tank, kSlot_Lamp, 5);
    EXPECT_EQ(tank.hardware[kSlot_Lamp], 5u);
    ASSERT_NE(game.Item(5).Find("hardware"), nullptr);
    EXPECT_TRUE(game.Item(5).Find("hardware")->IsObject()) << "an empty hardware object is added";

    SimTank::InstallHardware(tank, kSlot_Filter, 6);
    EXPECT_EQ(tank.hardware[kSlot_Filter], 6u);
    EXPECT_NE(game.Item(6).Find("hardware.user_mains"), nullptr) << "an existing hardware object is kept";

    SimTank::InstallHardware(tank, kSlot_Heater, 7);
    EXPECT_TRUE(game.Item(7).Find("hardware")->IsObject()) << "a hardware member of another kind becomes an object";

    SimTank::InstallHardware(tank, kSlot_Sensor, 99);
    EXPECT_EQ(tank.hardware[kSlot_Sensor], 0u) << "an unknown item is refused";
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "and nothing is written into the shared nil";

    // kSlot_Count is one past the last slot. Both calls must be ignored, and the loop below shows
    // that the valid slots keep their values too.
    SimTank::InstallHardware(tank, kSlot_Count, 5);
    SimTank::RemoveHardware(tank, kSlot_Count);
    SimTank::RemoveHardware(tank, kSlot_Filter);
    const uint32_t expected[kSlot_Count] = {0, 5, 0, 7, 0, 0, 0};
    for (uint32_t slot = 0; slot < kSlot_Count; ++slot)
        EXPECT_EQ(tank.hardware[slot], expected[slot]) << "slot " << slot;
}

bool SameVisits(const std::vector<Visit>& a, const std::vector<Visit>& b) {
    // Sizes are compared first, since the loop indexes b by the length of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].kind != b[i].kind || a[i].chem != b[i].chem ||
            a[i].position != b[i].position || a[i].entries != b[i].entries)
            return false;
    return true;
}

TEST(SimTankLayout, SnapshotWalksVisitWhatWholeInventoryWalksVisit) {
    LinkedGameState game;
    game.SetPrototypes(kPrototypes);
    // The layout inventory, interleaved with a tank given as -0 and as 0, and more items of tank 2.
    game.SetInventory(R"([
      {id: 1, pid: "neon", tank: 2}, {id: 2, pid: "rock", tank: 2}, {id: 21, pid: "neon", tank: -0},
      {id: 3, pid: "fern", tank: 2}, {id: 4, pid: "castle", tank: 2}, {id: 5, pid: "lamp", tank: 2},
      {id: 6, pid: "neon", tank: 2.0}, {id: 7, pid: "neon", tank: 3}, {id: 8, pid: "rock", tank: "2"},
      {id: 9, pid: "neon"}, {id: 22, pid: "neon", tank: 2.5}, {id: 10, pid: "ghost", tank: 2},
      17, {id: 23, pid: "rock", tank: -2}, {id: 24, pid: "neon", tank: 0}, {id: 25, pid: "neon", tank: 2}
    ])");
    // Tank 2 needs 64 entries here, so length 60 cuts off its last fish, 45 its second and 27 its
    // first. Tanks 4 and 1 have no items.
    const int32_t tanks[] = {2, 3, 0, -2, 4, 1};
    const uint32_t lengths[] = {0xFFFFFFFFu, 60, 45, 27, 0};
    std::vector<Visit> whole[6][5];
    // These reference walks must run before a SimItemIndex exists, otherwise they would come from
    // the snapshot they are meant to check.
    for (int t = 0; t < 6; ++t)
        for (int n = 0; n < 5; ++n)
            whole[t][n] = Walk(TankOf(tanks[t]), lengths[n]);
    // Two equal mistakes would pass the comparison below, so the counts are pinned here. Item 22
    // with tank 2.5 is not cut down to tank 2, which would make ten.
    ASSERT_EQ(whole[0][0].size(), 9u);
    ASSERT_EQ(whole[2][0].size(), 3u) << "no tank, -0 and 0";

    SimItemIndex items;
    for (int t = 0; t < 6; ++t)
        for (int n = 0; n < 5; ++n)
            EXPECT_TRUE(SameVisits(Walk(TankOf(tanks[t]), lengths[n]), whole[t][n]))
                << "tank " << tanks[t] << ", length " << lengths[n];

    // The snapshot answers until it is refreshed; a changed inventory count is noticed by itself.
    const_cast<JsonValue&>(game.Item(7)).SetDoubleAt("tank", 2.0);
    // Moving item 7 leaves the inventory count unchanged, so the snapshot still counts as valid
    // and keeps the old tanks.
    EXPECT_TRUE(SameVisits(Walk(TankOf(2), 0xFFFFFFFFu), whole[0][0])) << "before the refresh";
    items.Refresh();
    EXPECT_EQ(Walk(TankOf(2), 0xFFFFFFFFu).size(), 10u) << "item 7 moved into tank 2";
    EXPECT_EQ(Walk(TankOf(3), 0xFFFFFFFFu).size(), 0u);
    // The inventory drops from 16 elements to 1, so the outer snapshot no longer matches and the
    // walk has to read the inventory itself.
    game.SetInventory(R"([{id: 1, pid: "neon", tank: 3}])");
    EXPECT_EQ(Walk(TankOf(3), 0xFFFFFFFFu).size(), 1u) << "a snapshot of another count is not used";
    {
        SimItemIndex inner;
        EXPECT_EQ(Walk(TankOf(3), 0xFFFFFFFFu).size(), 1u) << "an inner snapshot";
    }
    // The end of the inner scope restores the outer snapshot, which was taken for 16 elements;
    // Usable gives null rather than hand out outdated items.
    EXPECT_EQ(SimItemIndex::Usable(), nullptr) << "the outer one is back, and stale";
}

}  // namespace
