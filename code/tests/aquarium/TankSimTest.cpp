// The tank record: building it from a tank's JSON (stored or tap water, the gas phase, the history),
// the integrator's sub-steps and clamp, the step's reload and write-back, and steps that must not run.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "SimTestSupport.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// The game's thermodynamic database for the test's lifetime, and linked game documents.
struct TankSimTest : testing::Test {
    LinkedGameState game;

    void SetUp() override {
        // SetUp runs before the body of each test, so a TankSim built there finds the database
        // loaded and the index caches reset.
        g_simThermoDb.Load(ParseJson(ReadSourceFile("repo/db/thermo.json")));
        SimIndexCache::ResetAll();
    }
    // Both calls touch state that outlives the fixture, so one test's database and caches are not
    // carried into the next.
    void TearDown() override {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
};

// A complete stored "sim" block with the given "g" object.
std::string TankWithGas(const std::string& g) {
    // The stored water is at 298.15, not the 291.15 that a tank without a sim block gets, so a
    // test can tell that the block was read. The text of g is pasted in unchanged, which lets a
    // row give members of the wrong type.
    return "{id: 1, dimensions: {width: 50, height: 30, depth: 30, liters: 45},"
           " sim: {dyn: {T: 298.15, H2O: 2490, DIC: 0.15}, aq: {}, r: {}, hw: {}, g: " + g + "}}";
}

TEST_F(TankSimTest, StoredGasMembersThatAreMissingTakeTheStandardAir) {
    // Each row gives the stored g object and the four values expected from it. A missing member,
    // an object, an array or a nil takes the default of that member alone; the string "0.003" is
    // still read as a number, and a stored 0 counts as a value.
    struct Row {
        const char* g;
        double T, P, O2, CO2;
        const char* what;
    } rows[] = {
        {"{T: 300, P: 90000, O2: 0.2, CO2: 0.001}", 300, 90000, 0.2, 0.001, "all stored"},
        {"{}", 293.15, 101325, 0.21141, 0.00036, "none stored"},
        {"{T: 280, CO2: 0.002}", 280, 101325, 0.21141, 0.002, "pressure and oxygen missing"},
        {"{T: {}, P: [1], O2: <nil>, CO2: \"0.003\"}", 293.15, 101325, 0.21141, 0.003, "no numbers"},
        {"{T: 0, P: 0}", 0, 0, 0.21141, 0.00036, "stored zeros stay"},
    };
    for (const Row& row : rows) {
        // The record is built straight from JSON and never stepped, so these values come from
        // construction alone.
        const TankSim tank(JsonOf(TankWithGas(row.g)));
        EXPECT_EQ(tank.state.gas[kGas_T], row.T) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_P], row.P) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_O2], row.O2) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_CO2], row.CO2) << row.what;
        EXPECT_EQ(tank.state.water[kWater_T], 298.15) << row.what << ": the stored water";
    }
}

TEST_F(TankSimTest, TheHistoryIsReadWithItsSeriesTrimmed) {
    // Level 0 starts empty and is filled past its limit below; level 1 has two entries and must
    // come through uncut.
    JsonValue json = JsonOf("{id: 1, history: {dyn: {T: [[], [1, 2]]}}}");
    JsonValue* level0 = json.GetMutable("history.dyn.T[0]");
    // Appends 0 to 124, which is 125 entries. Trimming to 120 drops the five oldest, 0 to 4, so
    // the first one left is 5.
    for (int32_t j = 0; j < 125; ++j)
        level0->AppendDouble(j);
    const TankSim tank(json);
    const JsonValue* series = tank.history.history.Find("dyn.T[0]");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->ElementCount(), 120u);
    EXPECT_EQ(series->GetElement(0)->DoubleValue(), 5.0) << "the newest 120 are kept";
    EXPECT_EQ(tank.history.history.Find("dyn.T[1]")->ElementCount(), 2u);
    // Building the record takes no sample, so neither a current nor a previous one exists yet.
    EXPECT_TRUE(tank.history.current.IsNil());
    EXPECT_TRUE(tank.history.previous.IsNil());
}

// An empty 50 x 30 x 30 cm tank of 45 litres without hardware or items.
const char* const kBareTank = "{id: 1, dimensions: {width: 50, height: 30, depth: 30, liters: 45}}";

// The classical Runge-Kutta step of the record's derivative, count sub-steps of h, with the clamp.
std::vector<double> ReferenceIntegration(const TankSim& tank, double h, int count) {
    // y is the state, z the trial state of each stage, k1 to k4 the slopes and s their weighted
    // sum. AddScaledVectors writes last argument + factor * third argument, and its target may
    // also be its last argument, as with s and y below.
    const uint32_t n = tank.StateSize();
    std::vector<double> y(n), z(n), k1(n), k2(n), k3(n), k4(n), s(n);
    // Works on a copy of the packed state. The tank is const and keeps its own state, so a caller
    // can integrate the same record afterwards and compare.
    tank.PackState(y.data(), n);
    auto clamp = [&](std::vector<double>& v) {
        // Written as x > 0 rather than x < 0 so that a NaN, which fails every comparison, also
        // becomes 0.
        for (double& x : v)
            x = x > 0.0 ? x : 0.0;
    };
    for (int step = 0; step < count; ++step) {
        // The first slope uses y, which is already clamped from the sub-step before; the later
        // slopes use a trial state clamped just before the call.
        tank.Derivative(k1.data(), y.data(), n);
        AddScaledVectors(n, z.data(), k1.data(), h / 2.0, y.data());
        clamp(z);
        tank.Derivative(k2.data(), z.data(), n);
        AddScaledVectors(n, z.data(), k2.data(), h / 2.0, y.data());
        clamp(z);
        tank.Derivative(k3.data(), z.data(), n);
        AddScaledVectors(n, z.data(), k3.data(), h, y.data());
        clamp(z);
        tank.Derivative(k4.data(), z.data(), n);
        // Builds k1 + 2 k2 + 2 k3 + k4 in this order. The tests compare with exact equality, so a
        // different order of additions could change the last bits and fail them.
        AddScaledVectors(n, s.data(), k2.data(), 2.0, k1.data());
        AddScaledVectors(n, s.data(), k3.data(), 2.0, s.data());
        AddScaledVectors(n, s.data(), k4.data(), 1.0, s.data());
        AddScaledVectors(n, y.data(), s.data(), h / 6.0, y.data());
        clamp(y);
    }
    return y;
}

TEST_F(TankSimTest, SubStepsAreTheLargestHalvingsBelowOneMinute) {
    game.SetTanks(std::string("[") + kBareTank + "]");
    // dt is halved until it is strictly below 60: 100 gives 2 x 50, 300 goes through 150 and 75 to
    // 8 x 37.5, and 60 itself is still halved to 2 x 30, while 59.9 stays whole.
    struct Row {
        double dt, h;
        int count;
    } rows[] = {{100.0, 50.0, 2}, {59.9, 59.9, 1}, {60.0, 30.0, 2}, {7.5, 7.5, 1}, {300.0, 37.5, 8},
                // 32 sub-steps although 1000.0000000000001 - 32 h leaves a rounding remainder above 0
                {1000.0000000000001, 1000.0000000000001 / 32.0, 32}};
    // Guards the rows below: if one step of 60 and two of 30 gave the same water, a wrong number
    // of sub-steps would go unnoticed.
    EXPECT_NE(ReferenceIntegration(TankSim(*game.tanks.Find(1)), 60.0, 1),
              ReferenceIntegration(TankSim(*game.tanks.Find(1)), 30.0, 2))
        << "the water tells the sub-steps apart";
    for (const Row& row : rows) {
        TankSim tank(*game.tanks.Find(1));
        // Taken before Integrate, which changes the state that the reference starts from.
        const std::vector<double> expected = ReferenceIntegration(tank, row.h, row.count);
        // The fixed method: tap water starts to crystallise calcite, which the error control would
        // take in shorter sub-steps.
        tank.integrator = kSimIntegrator_Fixed;
        tank.Integrate(row.dt);
        for (uint32_t i = 0; i < kWater_Count; ++i)
            EXPECT_EQ(tank.state.water[i], expected[i]) << "dt " << row.dt << ": " << SimWater::kKeys[i];
    }
}

TEST_F(TankSimTest, WhereEverySubStepPassesTheControlTheResultIsTheFixedMethods) {
    // Soft water run in with bacteria, far from saturation with calcite: every sub-step is within
    // the tolerance, so the controlled step takes the fixed sub-steps and gets the same numbers.
    game.SetTanks("[{id: 1, dimensions: {width: 50, height: 30, depth: 30, liters: 45},"
                  " sim: {dyn: {T: 296.15, H2O: 2490.6, TCA: 0.007, TMG: 0.002, TNA: 0.02, TK: 0.002,"
                  " TAN: 0.0005, DIC: 0.016, TCL: 0.018, TSS: 0.005, TNO3: 0.001, DO: 0.012, AOB: 0.02,"
                  " NOB: 0.02}, aq: {}, g: {}, r: {}, hw: {}}}]");
    // The same halving rule as for the fixed method, up to an hour: 3600 / 64 = 56.25, since 3600
    // / 32 = 112.5 is still too long.
    struct Row {
        double dt, h;
        int count;
    } rows[] = {{1.0 / 60.0, 1.0 / 60.0, 1}, {100.0, 50.0, 2}, {59.9, 59.9, 1}, {300.0, 37.5, 8},
                {3600.0, 56.25, 64}};
    for (const Row& row : rows) {
        TankSim tank(*game.tanks.Find(1));
        const std::vector<double> expected = ReferenceIntegration(tank, row.h, row.count);
        // The integrator member is left as the constructor set it, so this runs the
        // error-controlled method.
        tank.Integrate(row.dt);
        for (uint32_t i = 0; i < kWater_Count; ++i)
            EXPECT_EQ(tank.state.water[i], expected[i]) << "dt " << row.dt << ": " << SimWater::kKeys[i];
        // A smaller value would mean that the control had shortened a sub-step, even if the water
        // happened to agree.
        EXPECT_GE(tank.goodSubStep, row.h) << "dt " << row.dt << ": the next step starts with the whole sub-step";
    }
}

TEST_F(TankSimTest, AZeroStepAppliesAndWritesBack) {
    game.SetTanks(std::string("[") + kBareTank + "]");
    TankSim tank(*game.tanks.Find(1));
    EXPECT_EQ(tank.state.water[kWater_T], 291.15) << "tap water";
    // 55.3464 per litre times 45 litres gives 2490.588.
    EXPECT_DOUBLE_EQ(tank.state.water[kWater_H2O], 55.3464 * 45.0);
    // Building the record leaves the document alone; the block appears only with the first step.
    EXPECT_EQ(game.tanks.Find(1)->Find("sim"), nullptr);
    tank.Step(0.0);
    const JsonValue& json = *game.tanks.Find(1);
    ASSERT_NE(json.Find("sim"), nullptr) << "the first step writes the block";
    for (const char* block : {"dyn", "g", "aq", "hw", "r", "info"})
        EXPECT_TRUE(json.Find("sim")->FindMember(block) && json.Find("sim")->FindMember(block)->IsObject()) << block;
    EXPECT_EQ(json.Find("sim.dyn.T")->DoubleValue(), 291.15) << "nothing integrated";
    EXPECT_EQ(json.Find("sim.dyn.H2O")->DoubleValue(), tank.state.water[kWater_H2O]);
    // A tolerance of 0.0 demands the very value held in the record.
    EXPECT_NEAR(json.Find("sim.info.pH")->DoubleValue(), tank.state.info.pH, 0.0);
    EXPECT_GT(tank.state.info.pH, 6.0);
    EXPECT_NE(tank.state.rates[kRate_QEV], 0.0) << "the rates are computed";
    // The tank has no hardware object, yet the step creates one with all six slots, an empty slot
    // being stored as the double 0.
    struct Slot {
        const char* key;
    } slots[] = {{"lampid"}, {"airpumpid"}, {"filterid"}, {"heaterid"}, {"feederid"}, {"sensorid"}};
    for (const Slot& slot : slots) {
        const JsonValue* id = json.Find("hardware")->FindMember(slot.key);
        ASSERT_TRUE(id && id->Type() == kJsonDouble) << slot.key;
        EXPECT_EQ(id->DoubleValue(), 0.0) << slot.key;
    }
}

TEST_F(TankSimTest, WriteBackStoresTheSlotIds) {
    game.SetTanks("[{id: 1, hardware: {lampid: 7, extra: 1}}]");
    TankSim tank(*game.tanks.Find(1));
    // Only the lamp's id comes from the document. The other slots are set on the record by hand,
    // and WriteBack is called without a step, so the ids below show what it stores by itself.
    tank.hardware[kSlot_Filter] = 8;
    tank.hardware[kSlot_Heater] = 9;
    tank.hardware[kSlot_Feeder] = 10;
    tank.hardware[kSlot_AirPump] = 11;
    tank.hardware[kSlot_Sensor] = 12;
    tank.WriteBack();
    const JsonValue& hw = *game.tanks.Find(1)->Find("hardware");
    struct Row {
        const char* key;
        double id;
    } rows[] = {{"lampid", 7}, {"filterid", 8}, {"heaterid", 9}, {"feederid", 10}, {"airpumpid", 11}, {"sensorid", 12}};
    for (const Row& row : rows)
        EXPECT_EQ(hw.FindMember(row.key)->DoubleValue(), row.id) << row.key;
    EXPECT_EQ(JsonValue::GetDoubleOr(hw.FindMember("extra"), 0.0), 1.0) << "other members stay";
}

TEST_F(TankSimTest, AStepReloadsTheStoredWaterButNotTheGas) {
    game.SetTanks(std::string("[") + kBareTank + "]");
    TankSim tank(*game.tanks.Find(1));
    // This first step writes the sim block that the edits below change.
    tank.Step(0.0);
    JsonValue& json = *game.tanks.Find(1);
    // The two edits have opposite fates: dyn is read again at the start of a step, so 0.5 reaches
    // the record, while g is not, so 250 is overwritten with the record's 293.15.
    json.SetDoubleAt("sim.dyn.TNO3", 0.5);  // a water change made by the game
    json.SetDoubleAt("sim.g.T", 250.0);
    tank.Step(0.0);
    EXPECT_EQ(tank.state.water[kWater_TNO3], 0.5);
    EXPECT_EQ(game.tanks.Find(1)->Find("sim.dyn.TNO3")->DoubleValue(), 0.5);
    EXPECT_EQ(tank.state.gas[kGas_T], 293.15) << "the gas phase is the record's";
    EXPECT_EQ(game.tanks.Find(1)->Find("sim.g.T")->DoubleValue(), 293.15) << "and is written back";
}

TEST_F(TankSimTest, NoEntryGoesBelowZero) {
    // Little oxygen and many fish: a long step would drive the oxygen and the fish's pools negative.
    game.SetPrototypes(R"([{pid: "fish", category: "population", physio: {adult_length: 5, adult_mass: 20}}])");
    std::string items = "[";
    for (int i = 1; i <= 8; ++i)
        items += "{id: " + std::to_string(i) + ", pid: \"fish\", tank: 1, age: 1, health: 1},";
    // The list ends in a comma before the bracket, which the parser of these documents accepts.
    game.SetInventory(items + "]");
    game.SetTanks("[{id: 1, dimensions: {width: 20, height: 20, depth: 20, liters: 5},"
                  " sim: {dyn: {T: 300, H2O: 276.7, DIC: 0.01, DO: 1e-7, TAN: 1e-6}, aq: {}, g: {}, r: {}, hw: {}}}]");
    TankSim tank(*game.tanks.Find(1));
    const uint32_t n = tank.StateSize();
    // 27 entries for the tank itself and 11 for each of the eight fish, 115 in all.
    ASSERT_EQ(n, 27u + 8u * 11u);
    std::vector<double> y(n), k(n);
    tank.PackState(y.data(), n);
    tank.Derivative(k.data(), y.data(), n);
    // 46.875 is the sub-step of the 3000 s below after six halvings, 3000 / 64. The check proves
    // that a plain step of that length would go negative, so the clamp really has work to do.
    ASSERT_LT(y[kWater_DO] + 46.875 * k[kWater_DO], 0.0) << "a sub-step would take more oxygen than there is";
    tank.Integrate(3000.0);
    // Packs the state again so that the loop covers the fish's entries as well as the water.
    tank.PackState(y.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(y[i])) << "entry " << i;
        EXPECT_GE(y[i], 0.0) << "entry " << i;
    }
    EXPECT_GE(tank.state.water[kWater_DO], 0.0);
}

TEST_F(TankSimTest, AStateWhoseChangeIsNotFiniteIsKept) {
    // Water at 1e300 K radiates more heat than a double holds: no sub-step, however short, gives a
    // finite state, so the step keeps the state it had rather than storing infinities.
    game.SetTanks("[{id: 1, dimensions: {width: 50, height: 30, depth: 30, liters: 45},"
                  " sim: {dyn: {T: 1e300, H2O: 2490, DIC: 0.15}, aq: {}, g: {}, r: {}, hw: {}}}]");
    TankSim tank(*game.tanks.Find(1));
    const uint32_t n = tank.StateSize();
    std::vector<double> y(n), k(n);
    tank.PackState(y.data(), n);
    tank.Derivative(k.data(), y.data(), n);
    // Even a thousandth of a second overflows, so shortening the sub-step cannot rescue the step.
    ASSERT_FALSE(std::isfinite(y[kWater_T] + 1e-3 * k[kWater_T])) << "the fixture's change is not finite";
    tank.Step(3600.0);
    EXPECT_EQ(tank.state.water[kWater_T], 1e300);
    // DIC is checked too because the whole state is kept, not just the entry that overflowed.
    EXPECT_EQ(tank.state.water[kWater_DIC], 0.15);
    const JsonValue* T = game.tanks.Find(1)->Find("sim.dyn.T");
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->DoubleValue(), 1e300);
}

TEST_F(TankSimTest, StepsThatCannotRunDoNothingHarmful) {
    // Tank 2 has the same size as tank 1, so records of the two start from equal water.
    game.SetTanks(std::string("[") + kBareTank + ", {id: 2, dimensions: {width: 50, height: 30, depth: 30, liters: 45}}]");
    game.SetClock(1000);
    TankSim reference(*game.tanks.Find(1));
    TankSim tank(*game.tanks.Find(1));

    // A step that is not finite is taken as a pause.
    reference.Step(0.0);
    // Each of these must leave the same water as the zero step of the reference record, with the
    // history time still at the game clock's 1000.
    for (double dt : {double(INFINITY), -double(INFINITY), double(NAN)}) {
        tank.Step(dt);
        for (uint32_t i = 0; i < kWater_Count; ++i)
            EXPECT_EQ(tank.state.water[i], reference.state.water[i]) << "dt " << dt << ": " << SimWater::kKeys[i];
        EXPECT_EQ(tank.history.time, 1000.0) << "dt " << dt;
    }

    // A huge step integrates one day of game time at most.
    TankSim day(*game.tanks.Find(2));
    day.Step(kSimMaxStepSeconds);
    tank.Step(1e300);
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_EQ(tank.state.water[i], day.state.water[i]) << SimWater::kKeys[i];
    // The history time advances by the capped length, not by the 1e300 asked for.
    EXPECT_EQ(tank.history.time, 1000.0 + kSimMaxStepSeconds);

    // A record whose tank is not in the database steps nothing and writes nowhere.
    const uint32_t before = game.tanks.Document()->Hash();
    TankSim lost(*game.tanks.Find(1));
    // The record is built from a real tank and then given an id that no tank has, so its lookup
    // fails at step time, not at construction.
    lost.id = 99;
    lost.Step(10.0);
    lost.WriteBack();
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "the shared nil is never written";
    EXPECT_EQ(game.tanks.Document()->Hash(), before);
    // The time is still 0 although the game clock stands at 1000, so the step ended before it
    // touched the history.
    EXPECT_EQ(lost.history.time, 0.0);
}

}  // namespace
