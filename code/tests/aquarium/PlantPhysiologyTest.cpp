// Plant physiology: photosynthesis and respiration, size, stress, death at full stress and growth
// by "magic".
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "sim/PlantPhysiology.h"
#include "sim/TankSim.h"

namespace {

// Each stress table lists pairs of value and stress, read linearly in between: pH 8.5 lies halfway
// from (8, 0) to (9, 1) and gives 0.5. The temp table is in °C while the tank water holds kelvin,
// so 305.65 K is looked up as 32.5.
const char* const kPlantPrototype = R"({pid: "plant", category: "vegetation",
  physio: {adult_mass: 10, adult_length: 30},
  stress: {ph: [5, 1, 6, 0, 8, 0, 9, 1], temp: [10, 1, 20, 0, 30, 0, 35, 1]}})";

// 100 litres at 25 °C with oxygen; CO2 of 0.5 mmol/L in the species.
class PlantTest : public ::testing::Test {
protected:
    // pH 7 and 25 °C sit on the zero plateaus of both stress tables, so a test gets stress only
    // from what it changes itself. The species are set by hand to fix the CO2: 0.05 mol in 100
    // litres is 0.5 mmol/L.
    void SetUp() override {
        tank.state.water[kWater_T] = 298.15;
        tank.state.water[kWater_H2O] = 5534.64;
        tank.state.water[kWater_DO] = 0.025;
        tank.state.info.pH = 7.0;
        species[kSp_H2O] = 5534.64;
        species[kSp_CO2] = 0.05;
    }
    // Leaves the given PAR in the shared tank, so it still applies to later calls in the same
    // test. The item is parsed afresh on each call.
    double Rpo(const char* item, double par) {
        tank.state.hardware[kHw_PAR] = par;
        return PlantPhotosynthesis(tank, tank.state.water, species, JsonOf(item), prototype)[kRate_RPO];
    }
    // A missing entry becomes NAN, which compares unequal to everything, so an absent value can't
    // pass an expectation.
    static double Num(const JsonValue& value, const char* path) {
        return JsonValue::GetDoubleOr(value.Find(path), NAN);
    }

    TankSim tank;
    SimSpecies species = {};
    JsonValue prototype = JsonOf(kPlantPrototype);
};

TEST_F(PlantTest, PhotosynthesisAndRespiration) {
    const double H2O = 5534.64, DO = 0.025;
    // Without light only respiration: rd / P = 1.
    const double a = 0.125 * 0.5 + 0.5;
    // Respiration saturates with oxygen. At full half-saturation 1.12e-6 * 5534.64 = 0.0062, so
    // the factor is 0.025 / 0.0312, about 0.80.
    const double fDark = DO / (DO + 1.12e-6 * H2O);
    // The size factor runs from 0.125 at age 0 to 1 at age 1. At age 0.5 it is 0.5625, and mass
    // goes with its square: 0.316 * 10 = 3.16.
    EXPECT_NEAR(Rpo("{id: 1, health: 1, age: 0.5}", 0.0), -a * a * 10.0 * fDark * 25.0 * 24.0 / 1000000.0, 1e-18)
        << "dark";

    // PAR 100 at k = 0.5 mmol/L with the default constants 450, 25, 775 and 0.1.
    const double t = 0.5 * 100.0 / (100.0 * 0.1 + 0.5 * 775.0 + 0.5 * 100.0);
    // Here t = 50 / 447.5 = 0.112, so P is about 75.3. The ratio 25 / P then lowers the oxygen
    // half-saturation to a third, which lifts f to about 0.92.
    const double P = t * 450.0 + 25.0;
    const double f = DO / (DO + 25.0 / P * 1.12e-6 * H2O);
    EXPECT_NEAR(Rpo("{id: 1, health: 1}", 100.0), 10.0 * (t * 450.0 - f * 25.0) * 24.0 / 1000000.0, 1e-18)
        << "lit adult (age missing reads 1)";

    // Health that is missing, zero or nil gives an exact zero even in the light: respiration stops
    // as well.
    for (const char* item : {"{id: 1, age: 1}", "{id: 1, health: 0}", "{id: 1, health: <nil>}"})
        EXPECT_EQ(Rpo(item, 100.0), 0.0) << item;
    EXPECT_GT(Rpo("{id: 1, health: 0.2}", 100.0), 0.0) << "any non-zero health";

    // The rate record carries RPO alone.
    tank.state.hardware[kHw_PAR] = 100.0;
    const SimRates rates = PlantPhotosynthesis(tank, tank.state.water, species, JsonOf("{health: 1}"), prototype);
    for (uint32_t i = 1; i < kRate_Count; ++i)
        EXPECT_EQ(rates[i], 0.0) << "rate " << i;

    // The CO2 concentration is taken relative to the water in the species, so zero water there
    // counts as no CO2 and t becomes 0. Oxygen is taken from the tank water, which is unchanged,
    // so fDark still holds.
    species[kSp_H2O] = 0.0;
    EXPECT_NEAR(Rpo("{id: 1, health: 1}", 100.0), -10.0 * fDark * 25.0 * 24.0 / 1000000.0, 1e-18)
        << "no water species: no CO2, respiration only";
}

TEST_F(PlantTest, StepWritesSizeStressAndRate) {
    JsonValue item = JsonOf("{id: 1, health: 1, age: 0.5, stressm: 2, stressw: 10}");
    tank.state.hardware[kHw_PAR] = 100.0;
    tank.state.info.pH = 8.5;            // SH = 0.5
    tank.state.water[kWater_T] = 305.65; // 32.5 °C: ST = 0.5
    PlantStep(tank, 4.0, item, species, prototype);
    const double a = 0.5625;
    EXPECT_DOUBLE_EQ(Num(item, "sim.L"), a * 30.0);
    EXPECT_DOUBLE_EQ(Num(item, "sim.W"), a * a * 10.0);
    EXPECT_DOUBLE_EQ(Num(item, "sim.SH"), 0.5);
    EXPECT_DOUBLE_EQ(Num(item, "sim.ST"), 0.5);
    // The rate is recomputed from the item after the step. Exact equality holds because this step
    // changes neither age nor health.
    EXPECT_EQ(Num(item, "sim.RPO"),
              PlantPhotosynthesis(tank, tank.state.water, species, item, prototype)[kRate_RPO]);
    // Two stresses of 0.5 give 0.5, so they are not added up. Over 4 seconds stressm gains 0.5 * 4
    // = 2 and stressw gains the 4 seconds themselves.
    EXPECT_DOUBLE_EQ(Num(item, "stress"), 0.5);
    EXPECT_DOUBLE_EQ(Num(item, "stressm"), 4.0);
    EXPECT_DOUBLE_EQ(Num(item, "stressw"), 14.0);
    EXPECT_EQ(Num(item, "health"), 1.0);
    EXPECT_EQ(Num(item, "age"), 0.5) << "no magic, no growth";

    // A plant without health neither photosynthesises nor respires, but is still updated.
    JsonValue bare = JsonOf("{id: 2}");
    PlantStep(tank, 1.0, bare, species, prototype);
    EXPECT_DOUBLE_EQ(Num(bare, "sim.L"), 30.0) << "age missing reads 1";
    EXPECT_EQ(Num(bare, "sim.RPO"), 0.0);
    EXPECT_DOUBLE_EQ(Num(bare, "stress"), 0.5);
    EXPECT_EQ(bare.Find("health"), nullptr);
}

TEST_F(PlantTest, FullStressKills) {
    struct Case {
        const char* what;
        double pH;
        double health;
    } cases[] = {
        {"stress 0.999 leaves it alive", 8.999, 1.0},
        {"stress exactly 1 kills", 9.0, 0.0},
        {"beyond the table: 1", 10.0, 0.0},
    };
    for (const Case& c : cases) {
        JsonValue item = JsonOf("{id: 1, health: 1}");
        tank.state.info.pH = c.pH;
        // The temperature stays at 25 °C and adds no stress, so pH alone is enough to kill. Past
        // the last table point the end value 1 holds.
        PlantStep(tank, 1.0, item, species, prototype);
        EXPECT_EQ(Num(item, "health"), c.health) << c.what;
    }
}

TEST_F(PlantTest, MagicGrowth) {
    // Magic is spent second for second, and each second spent adds 1/57600 to the age. With 0.05
    // left and a step of 0.1 only 0.05 is spent. The age cap does not save magic: the plant at
    // 0.99999 still pays the full 10 seconds.
    struct Case {
        const char* what;
        const char* item;
        double dt;
        double magic, age;
    } cases[] = {
        {"magic 100, dt 0.1", "{age: 0.5, sim: {magic: 100}}", 0.1, 99.9, 0.5 + 0.1 / 57600.0},
        {"magic runs out within the step", "{age: 0.5, sim: {magic: 0.05}}", 0.1, 0.0, 0.5 + 0.05 / 57600.0},
        {"grown up: capped at 1", "{age: 0.99999, sim: {magic: 100}}", 10.0, 90.0, 1.0},
        {"no magic left", "{age: 0.5, sim: {magic: 0}}", 10.0, 0.0, 0.5},
        {"negative magic stays", "{age: 0.5, sim: {magic: -3}}", 10.0, -3.0, 0.5},
    };
    for (const Case& c : cases) {
        // These items have no health entry, so growth by magic does not depend on health.
        JsonValue item = JsonOf(c.item);
        PlantStep(tank, c.dt, item, species, prototype);
        EXPECT_NEAR(Num(item, "sim.magic"), c.magic, 1e-12) << c.what;
        EXPECT_DOUBLE_EQ(Num(item, "age"), c.age) << c.what;
    }
    JsonValue item = JsonOf("{age: 0, sim: {magic: 57600}}");
    PlantStep(tank, 28800.0, item, species, prototype);
    EXPECT_DOUBLE_EQ(Num(item, "age"), 0.5) << "half grown in 8 hours";
    // The step writes the size before it advances the age, so sim.W still belongs to age 0
    // although the age already reads 0.5.
    EXPECT_DOUBLE_EQ(Num(item, "sim.W"), 0.125 * 0.125 * 10.0) << "the size before the growth";
}

TEST(PlantPhysiology, PrototypeFoundThroughTheInventory) {
    LinkedGameState game;
    game.SetPrototypes(std::string("[") + kPlantPrototype + "]");
    game.SetInventory("[{id: 4, pid: \"plant\", tank: 1, age: 0}]");
    TankSim tank;
    JsonValue& item = *g_gameDatabases.Inventory().Find(4);
    // Without a prototype argument the step looks it up by the item's pid, so the prototypes must
    // be loaded first. The item is a reference into the inventory, and reading it back through the
    // game shows that the record itself was written.
    PlantStep(tank, 1.0, item, SimSpecies{});
    EXPECT_DOUBLE_EQ(JsonValue::GetDoubleOr(game.Item(4).Find("sim.L"), NAN), 0.125 * 30.0);
}

}  // namespace
