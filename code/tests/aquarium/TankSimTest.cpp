// The tank record built from a tank's JSON: stored or tap water, the gas phase and the history.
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
        g_simThermoDb.Load(ParseJson(ReadSourceFile("repo/db/thermo.json")));
        SimIndexCache::ResetAll();
    }
    void TearDown() override {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
};

// A complete stored "sim" block with the given "g" object.
std::string TankWithGas(const std::string& g) {
    return "{id: 1, dimensions: {width: 50, height: 30, depth: 30, liters: 45},"
           " sim: {dyn: {T: 298.15, H2O: 2490, DIC: 0.15}, aq: {}, r: {}, hw: {}, g: " + g + "}}";
}

TEST_F(TankSimTest, StoredGasMembersThatAreMissingTakeTheStandardAir) {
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
        const TankSim tank(JsonOf(TankWithGas(row.g)));
        EXPECT_EQ(tank.state.gas[kGas_T], row.T) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_P], row.P) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_O2], row.O2) << row.what;
        EXPECT_EQ(tank.state.gas[kGas_CO2], row.CO2) << row.what;
        EXPECT_EQ(tank.state.water[kWater_T], 298.15) << row.what << ": the stored water";
    }
}

TEST_F(TankSimTest, TheHistoryIsReadWithItsSeriesTrimmed) {
    JsonValue json = JsonOf("{id: 1, history: {dyn: {T: [[], [1, 2]]}}}");
    JsonValue* level0 = json.GetMutable("history.dyn.T[0]");
    for (int32_t j = 0; j < 125; ++j)
        level0->AppendDouble(j);
    const TankSim tank(json);
    const JsonValue* series = tank.history.history.Find("dyn.T[0]");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->ElementCount(), 120u);
    EXPECT_EQ(series->GetElement(0)->DoubleValue(), 5.0) << "the newest 120 are kept";
    EXPECT_EQ(tank.history.history.Find("dyn.T[1]")->ElementCount(), 2u);
    EXPECT_TRUE(tank.history.current.IsNil());
    EXPECT_TRUE(tank.history.previous.IsNil());
}

}  // namespace
