// Tanks database: one simulation record per listed tank, built from the tank's JSON; records
// appended with the tanks that are added; lookups by id and position.
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "game/TankDb.h"

namespace {

// Links a TankDb of the test's own as the model's tanks database, beside a linked inventory.
struct LinkedTanks {
    LinkedGameState game;
    TankDb tanks;
    // The body runs after `game` has been constructed, so this assignment has the last word on
    // which tanks database is linked.
    LinkedTanks() { g_gameDatabases.tanks = &tanks; }
};

// The first tank fills every field, with a fractional filterid to show the conversion. The second
// has only an id and so shows the defaults, and the third repeats id 4.
const char* const kTanks = R"([
  {id: 4, pid: "tank", dimensions: {width: 100, height: 50, depth: 40, liters: 200},
   hardware: {lampid: 10, filterid: 20.7, heaterid: 30, feederid: 40, airpumpid: 50, sensorid: 60},
   history: {dyn: {T: [[290, 291]]}}},
  {id: 9},
  {id: 4, name: "repeated id"}
])";

TEST(TankDb, BuildsOneRecordPerTankInListOrder) {
    LinkedTanks linked;
    // Taken before the document is set, so that only lines logged by this call are searched.
    const uint32_t first = LogLineCount();
    linked.tanks.SetDocument(JsonOf(kTanks));
    uint32_t repeats = 0;
    for (const std::string& line : LogLinesSince(first))
        repeats += line == "Error in tanks: duplicate item 4";
    EXPECT_EQ(repeats, 1u) << "the repeated id is logged";
    ASSERT_EQ(linked.tanks.RecordCount(), 3u) << "a tank with a repeated id still has its record";

    const TankSim* tank = linked.tanks.FindRecord(4);
    ASSERT_EQ(tank, linked.tanks.RecordAt(0)) << "the first tank of a repeated id";
    EXPECT_EQ(tank->id, 4);
    EXPECT_EQ(tank->width, 100.0);
    EXPECT_EQ(tank->height, 50.0);
    EXPECT_EQ(tank->depth, 40.0);
    EXPECT_EQ(tank->litres, 200.0);
    // The areas are products of two dimensions each: 100 * 50 = 5000, 50 * 40 = 2000 and 100 * 40
    // = 4000.
    EXPECT_EQ(tank->area_wh, 5000.0);
    EXPECT_EQ(tank->area_dh, 2000.0);
    EXPECT_EQ(tank->area_dw, 4000.0);
    // Slot 0 has no member in the JSON and stays 0. The filter's 20.7 is cut to 20, not rounded to
    // 21.
    const uint32_t slots[kSlot_Count] = {0, 10, 20, 30, 40, 50, 60};
    for (uint32_t slot = 0; slot < kSlot_Count; ++slot)
        EXPECT_EQ(tank->hardware[slot], slots[slot]) << "slot " << slot;
    EXPECT_TRUE(tank->history.history.Find("dyn.T[0][1]")->IsNumber()) << "the history is copied";
    EXPECT_TRUE(tank->history.current.IsNil());
    EXPECT_TRUE(tank->history.previous.IsNil());

    const TankSim* plain = linked.tanks.FindRecord(9);
    ASSERT_EQ(plain, linked.tanks.RecordAt(1));
    EXPECT_EQ(plain->width + plain->height + plain->depth + plain->litres, 4.0) << "dimensions default to 1";
    EXPECT_EQ(plain->area_dw, 1.0);
    // Three records occupy positions 0 to 2, so position 3 is the first past the end. An unknown
    // id gives null in the same way.
    EXPECT_EQ(linked.tanks.RecordAt(3), nullptr);
    EXPECT_EQ(linked.tanks.FindRecord(5), nullptr);
}

TEST(TankDb, NewTankGetsTapWaterAndStandardAir) {
    LinkedTanks linked;
    // The three tanks have no sim block, one that lacks only hw, and one with all five parts dyn,
    // g, aq, r and hw.
    linked.tanks.SetDocument(JsonOf(R"([{id: 1, dimensions: {liters: 120}},
      {id: 2, dimensions: {liters: 120}, sim: {dyn: {T: 300, H2O: 10}, g: {T: 280}, aq: {}, r: {}}},
      {id: 3, dimensions: {liters: 120}, sim: {dyn: {T: 300, H2O: 10, DO: "0.5"}, g: {T: 280, P: 90000},
       aq: {}, r: {}, hw: {}}}])"));
    const SimState& fresh = linked.tanks.RecordAt(0)->state;
    EXPECT_EQ(fresh.water[kWater_T], 291.15);
    // Amounts in new water are a value per litre times the tank's litres: 55.3464 * 120 =
    // 6641.568.
    EXPECT_DOUBLE_EQ(fresh.water[kWater_H2O], 55.3464 * 120.0);
    EXPECT_DOUBLE_EQ(fresh.water[kWater_TCA], 0.001796 * 120.0);
    EXPECT_EQ(fresh.water[kWater_CCM], 0.0);
    EXPECT_EQ(fresh.gas[kGas_T], 293.15);
    EXPECT_EQ(fresh.gas[kGas_P], 101325.0);
    EXPECT_EQ(fresh.gas[kGas_O2], 0.21141);
    EXPECT_EQ(fresh.gas[kGas_CO2], 0.00036);
    EXPECT_GT(fresh.species[kSp_H2O], 0.0) << "the water is speciated";
    EXPECT_DOUBLE_EQ(fresh.hardware[kHw_DZ], 0.00055) << "the hardware inputs are set";
    EXPECT_EQ(fresh.hardware[kHw_LCR], 1.0) << "no lamp is white light";

    const SimState& partial = linked.tanks.RecordAt(1)->state;
    // Tank 2 stores T 300 and H2O 10, but neither is used; one missing part discards the whole
    // block.
    EXPECT_EQ(partial.water[kWater_T], 291.15) << "a sim block without hw is treated as new";
    EXPECT_DOUBLE_EQ(partial.water[kWater_H2O], 55.3464 * 120.0);

    const SimState& stored = linked.tanks.RecordAt(2)->state;
    EXPECT_EQ(stored.water[kWater_T], 300.0) << "a complete sim block is read";
    // A stored amount is taken as it stands and is not multiplied by the 120 litres.
    EXPECT_EQ(stored.water[kWater_H2O], 10.0);
    // The document holds this number as the text "0.5", which is converted on reading.
    EXPECT_EQ(stored.water[kWater_DO], 0.5);
    EXPECT_EQ(stored.water[kWater_TCA], 0.0) << "a missing member reads 0";
    EXPECT_EQ(stored.gas[kGas_T], 280.0);
    EXPECT_EQ(stored.gas[kGas_P], 90000.0);
    EXPECT_EQ(stored.gas[kGas_O2], 0.21141) << "a missing gas member takes the standard air's value";
}

TEST(TankDb, AddedTanksGetRecordsOnlyWhenListed) {
    LinkedTanks linked;
    // Without a document there is no list to append to, so the tank is dropped and no record is
    // made.
    linked.tanks.AddTank(JsonOf("{id: 1}"));
    EXPECT_EQ(linked.tanks.RecordCount(), 0u) << "no list held";

    linked.tanks.SetDocument(JsonOf("[]"));
    // Six additions make the record array grow. Each tank gets values derived from its id, such as
    // width 30 for id 3, so a record that was mixed up or damaged by the growth would show.
    for (int32_t id = 1; id <= 6; ++id) {
        linked.tanks.AddTank(JsonOf("{id: " + std::to_string(id) + ", dimensions: {width: " + std::to_string(id * 10) +
                                    "}, history: {n: " + std::to_string(id) + "}}"));
    }
    // Refused for want of an id. Both counts stay at 6, which keeps list and records in step.
    linked.tanks.AddTank(JsonOf("{name: \"no id\"}"));
    ASSERT_EQ(linked.tanks.Count(), 6u);
    ASSERT_EQ(linked.tanks.RecordCount(), 6u) << "record i belongs to list element i";
    for (uint32_t i = 0; i < 6; ++i) {
        // Looked up only after all additions, so no record pointer is held across a growth of the
        // array.
        const TankSim* tank = linked.tanks.RecordAt(i);
        EXPECT_EQ(tank->id, int32_t(i + 1)) << "after the array grew";
        EXPECT_EQ(tank->width, (i + 1) * 10.0) << "after the array grew";
        int32_t n = 0;
        EXPECT_TRUE(JsonValue::GetInt(tank->history.history.Find("n"), n));
        EXPECT_EQ(n, int32_t(i + 1)) << "history values survive the growth";
        // Ids start at 1 and positions at 0, so id i + 1 has to lead to the record at position i.
        EXPECT_EQ(linked.tanks.FindRecord(i + 1), tank);
    }

    // The new document replaces the six tanks. It is an object and not an array, so there is no
    // list that tank 2 could join.
    linked.tanks.SetDocument(JsonOf("{a: {id: 1}}"));
    linked.tanks.AddTank(JsonOf("{id: 2}"));
    EXPECT_EQ(linked.tanks.FindRecord(2), nullptr) << "an object document takes no tanks";

    linked.tanks.Reset();
    EXPECT_EQ(linked.tanks.RecordCount(), 0u);
    EXPECT_EQ(linked.tanks.FindRecord(1), nullptr);
}

}  // namespace
