// A new tank filled with tap water, which is supersaturated with calcite, stepped at every game speed:
// close to runs in fine fixed sub-steps, its calcium kept, never a value that is not finite or that
// is negative; and stored water that is not finite, repaired.
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "core/MemoryStream.h"
#include "SimTestSupport.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// The scenario's lamp (on 08:00 to 20:00), filter and heater (25 C) in tank 1.
const char* const kHardware = R"([
  {id: 101, pid: "scenario-lamp", tank: 1,
   hardware: {user_mains: 1, user_dimmer: 1, user_time_switch: 1, user_time_interval1: 28800,
              user_time_interval2: 72000}},
  {id: 102, pid: "scenario-filter", tank: 1, hardware: {user_mains: 1, user_nozzlepos: 0.5, user_venturi: 0.3}},
  {id: 103, pid: "scenario-heater", tank: 1, hardware: {user_mains: 1, user_setpos: 0.5}}])";

// Tank 1 of data/scenario/hardwater-tanks.json: 100 litres of tap water with the hardware above; the
// clock starts at 06:00.
struct HardWaterTest : testing::Test {
    LinkedGameState game;
    int64_t clock = 21600000000;  // microseconds

    void SetUp() override {
        g_simThermoDb.Load(ParseJson(ReadSourceFile("repo/db/thermo.json")));
        SimIndexCache::ResetAll();
        game.SetPrototypes(ReadSourceFile("code/tests/aquarium/data/scenario/prototypes.json"));
        game.SetInventory(kHardware);
        game.SetTanks(ReadSourceFile("code/tests/aquarium/data/scenario/hardwater-tanks.json"));
        SetClock();
    }
    void TearDown() override {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
    void SetClock() { game.SetClock(int32_t(clock / 1000000), int32_t(clock % 1000000)); }
    // Advances the game clock by dt in whole microseconds, then steps the tank, as the game does.
    void Step(TankSim& tank, double dt) {
        clock += int64_t(std::llround(dt * 1e6));
        SetClock();
        tank.Step(dt);
    }
    const JsonValue& Sim() { return *game.tanks.Find(1)->Find("sim"); }
};

double Calcium(const SimWater& water) {
    return water[kWater_TCA] + water[kWater_CCM];
}

// Counts the members of an object that are not finite numbers, and those below 0.
void CountBadMembers(const JsonValue* object, int& notFinite, int& negative) {
    if (!object || !object->IsObject()) {
        ++notFinite;
        return;
    }
    for (const JsonMemberMap::Node& member : *object->Members()) {
        const double v = JsonValue::GetDoubleOr(&member.value, NAN);
        notFinite += !std::isfinite(v);
        negative += v < 0.0;
    }
}

// A run of the tank at one game step over a span, and the pH that the same game steps give in fixed
// sub-steps of at most 1/16 s (the tankstep tool with --fixed 0.0625 on the same files).
struct HardWaterRun {
    double dt, span, pH;
};

// Runs the tank from its start and checks it against the fine run: pH within 0.01, the calcium of
// water and crystals kept to 1e-6 after every step, and after every step no value in the "sim" block
// that is not finite, and no amount below 0.
void CheckRuns(HardWaterTest& test, std::initializer_list<HardWaterRun> runs) {
    for (const HardWaterRun& run : runs) {
        SCOPED_TRACE("game step " + std::to_string(run.dt) + " s over " + std::to_string(run.span) + " s");
        test.game.SetInventory(kHardware);
        test.game.SetTanks(ReadSourceFile("code/tests/aquarium/data/scenario/hardwater-tanks.json"));
        test.clock = 21600000000;
        test.SetClock();
        TankSim tank(*test.game.tanks.Find(1));
        const double calcium = Calcium(tank.state.water);
        ASSERT_GT(tank.state.water[kWater_TCA], 0.005) << "hard water";
        ASSERT_EQ(tank.state.water[kWater_CCM], 0.0) << "no crystals yet";
        double worstCalcium = 0.0;
        int notFinite = 0, negative = 0;
        const int steps = int(std::lround(run.span / run.dt));
        for (int i = 0; i < steps; ++i) {
            test.Step(tank, run.dt);
            worstCalcium = std::max(worstCalcium, std::fabs(Calcium(tank.state.water) - calcium) / calcium);
            int ignored = 0;
            CountBadMembers(test.Sim().Find("dyn"), notFinite, negative);
            CountBadMembers(test.Sim().Find("aq"), notFinite, negative);
            CountBadMembers(test.Sim().Find("r"), notFinite, ignored);
            CountBadMembers(test.Sim().Find("info"), notFinite, ignored);
        }
        EXPECT_NEAR(tank.state.info.pH, run.pH, 0.01);
        EXPECT_LT(worstCalcium, 1e-6) << "calcium only moves between the water and the crystals";
        EXPECT_GT(tank.state.water[kWater_CCM], 0.0) << "calcite crystallises";
        EXPECT_EQ(notFinite, 0);
        EXPECT_EQ(negative, 0);
    }
}

// The shortest game steps over the first minutes only, for the time that sanitizer builds take; the
// first seconds, when the crystals start, are the hard part for the integrator.
TEST_F(HardWaterTest, FrameAndSecondStepsOverTheFirstMinutes) {
    CheckRuns(*this, {{1.0 / 60.0, 30.0, 7.802}, {1.0, 600.0, 7.587}});
}

TEST_F(HardWaterTest, LongerStepsOverTheFirstHour) {
    // The fixed sub-steps alone lose all calcium here from 10 s steps on (pH 3.86).
    CheckRuns(*this, {{10.0, 3600.0, 7.515}, {60.0, 3600.0, 7.515}, {600.0, 3600.0, 7.515}, {3600.0, 3600.0, 7.515}});
}

TEST_F(HardWaterTest, TenMinuteStepsOverADay) {
    CheckRuns(*this, {{600.0, 86400.0, 8.137}});
}

TEST_F(HardWaterTest, HourStepsOverThreeDays) {
    CheckRuns(*this, {{3600.0, 259200.0, 8.237}});
}

// The text of a document as the game saves it.
std::string SavedText(const JsonValue& document) {
    GrowableMemoryStream* text = new GrowableMemoryStream;
    SharedRef keep(text);
    document.Write(*text, 0, "id", true);
    return std::string(reinterpret_cast<const char*>(text->Bytes().Data()), text->Size());
}

// True when the text holds "nan" or "inf" as a word of its own (not inside a key such as "info").
bool HasNonFiniteNumber(const std::string& text) {
    for (const char* word : {"nan", "inf"}) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool letterBefore = at > 0 && (std::isalnum((unsigned char)text[at - 1]) || text[at - 1] == '"');
            const bool letterAfter = at + 3 < text.size() && std::isalnum((unsigned char)text[at + 3]);
            if (!letterBefore && !letterAfter)
                return true;
        }
    }
    return false;
}

TEST_F(HardWaterTest, ANewSmallTankAtFastGameSpeedKeepsItsWater) {
    // The scenario's tank 2: 20 litres of tap water and one fish, no hardware, at 20 s steps, which
    // the fixed sub-steps turn into a tank without calcium at pH 3.9 (and "nan" in the file).
    game.SetInventory(ReadSourceFile("code/tests/aquarium/data/scenario/inventory.json"));
    game.SetTanks(ReadSourceFile("code/tests/aquarium/data/scenario/tanks.json"));
    TankSim tank(*game.tanks.Find(2));
    const double calcium = Calcium(tank.state.water);
    for (int i = 0; i < 360; ++i)
        Step(tank, 20.0);
    EXPECT_NEAR(Calcium(tank.state.water), calcium, 1e-6 * calcium);
    EXPECT_GT(tank.state.water[kWater_CCM], 0.0);
    EXPECT_GT(tank.state.water[kWater_TCA], 0.3 * calcium) << "calcium stays dissolved near saturation";
    EXPECT_GT(tank.state.info.pH, 7.0);
    EXPECT_LT(tank.state.info.pH, 8.5);
    EXPECT_GT(tank.state.water[kWater_TNO3], 0.0) << "nitrate is not wiped";
    EXPECT_FALSE(HasNonFiniteNumber(SavedText(*game.tanks.Document())));
    ASSERT_NE(game.tanks.Find(2)->Find("history.dyn.TCA[1]"), nullptr) << "the history has minute samples";
    EXPECT_FALSE(HasNonFiniteNumber(SavedText(*game.inventory.Document())));
}

TEST_F(HardWaterTest, StoredWaterThatIsNotFiniteIsReplacedByTapWater) {
    game.SetTanks("[{id: 1, pid: \"scenario-tank\", dimensions: {width: 80, height: 40, depth: 35, liters: 100},"
                  " hardware: {lampid: 101, filterid: 102, heaterid: 103},"
                  " sim: {dyn: {T: 298.15, H2O: 5534.64, TCA: 0.1, DIC: 0.3}, aq: {}, hw: {}, r: {},"
                  " g: {T: 293.15, P: 101325, O2: 0.21141, CO2: 0.00036}}}]");
    JsonValue& json = *game.tanks.Find(1);
    json.SetDoubleAt("sim.dyn.TCA", NAN);
    json.SetDoubleAt("sim.g.P", INFINITY);
    const LogCapture log;
    TankSim tank(json);
    const SimWater tap = tank.TapWater();
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_EQ(tank.state.water[i], tap[i]) << SimWater::kKeys[i];
    EXPECT_EQ(tank.state.water[kWater_T], 291.15);
    EXPECT_DOUBLE_EQ(tank.state.water[kWater_H2O], 5534.64);
    EXPECT_EQ(tank.state.gas[kGas_P], 101325.0) << "the standard air's pressure";
    ASSERT_EQ(log.Lines().size(), 1u) << "one line for the repair";
    EXPECT_TRUE(AnyLineHas(log.Lines(), "tank 1")) << log.Lines()[0];
    EXPECT_TRUE(AnyLineHas(log.Lines(), "\"TCA\""));

    // Water the game stores between steps is checked when the step reloads it.
    Step(tank, 60.0);
    EXPECT_EQ(log.Lines().size(), 1u) << "sound water is not reported";
    game.tanks.Find(1)->SetDoubleAt("sim.dyn.DIC", -INFINITY);
    Step(tank, 60.0);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(AnyLineHas(log.Lines(), "\"DIC\""));
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_TRUE(std::isfinite(tank.state.water[i])) << SimWater::kKeys[i];
    EXPECT_GT(tank.state.water[kWater_DIC], 0.3) << "tap water";
    EXPECT_FALSE(HasNonFiniteNumber(SavedText(*game.tanks.Document())));
    Step(tank, 60.0);
    EXPECT_EQ(log.Lines().size(), 2u) << "once per repair";
}

}  // namespace
