// A planted tank with fish, lamp, filter and heater stepped through three game days, and a run that is
// stopped, kept as JSON and built again.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "SimTestSupport.h"
#include "core/MemoryStream.h"
#include "sim/SimIndexCache.h"
#include "sim/SimItemIndex.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// The scenario files of data/scenario: tank 1 holds 100 litres of soft water at 23 C, a lamp on from
// 08:00 to 20:00, a filter, a heater set to 25 C, six fish and three plants; the clock starts at 06:00.
struct ScenarioTest : testing::Test {
    LinkedGameState game;
    int32_t clock = 21600;

    void SetUp() override {
        g_simThermoDb.Load(ParseJson(ReadSourceFile("repo/db/thermo.json")));
        SimIndexCache::ResetAll();
        game.SetPrototypes(ReadSourceFile("code/tests/aquarium/data/scenario/prototypes.json"));
        game.SetInventory(ReadSourceFile("code/tests/aquarium/data/scenario/inventory.json"));
        game.SetTanks(ReadSourceFile("code/tests/aquarium/data/scenario/tanks.json"));
        game.SetClock(clock);
    }
    void TearDown() override {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }

    // Advances the game clock, then steps the tank, as the game's update does.
    void Step(TankSim& tank, int32_t dt) {
        clock += dt;
        game.SetClock(clock);
        tank.Step(double(dt));
    }
    const JsonValue& Sim() { return *game.tanks.Find(1)->Find("sim"); }
    double At(const char* path) { return JsonValue::GetDoubleOr(Sim().Find(path), NAN); }
};

// Every number of an object, with its key, for the finite and non-negative checks.
void ExpectFiniteMembers(const JsonValue& object, const char* block, bool nonNegative, const std::string& when) {
    ASSERT_TRUE(object.IsObject()) << block;
    for (const JsonMemberMap::Node& member : *object.Members()) {
        const double v = JsonValue::GetDoubleOr(&member.value, NAN);
        EXPECT_TRUE(std::isfinite(v)) << block << "." << member.key.CStr() << " at " << when;
        if (nonNegative) {
            EXPECT_GE(v, 0.0) << block << "." << member.key.CStr() << " at " << when;
        }
    }
}

TEST_F(ScenarioTest, APlantedTankBehavesOverThreeDays) {
    TankSim tank(*game.tanks.Find(1));
    ASSERT_EQ(tank.StateSize(), 27u + 6u * 11u) << "six fish; plants and hardware take no entries";
    const double setPoint = 273.15 + 25.0;
    const double startNitrate = tank.state.water[kWater_TNO3];
    const double startNitrogen = tank.state.water[kWater_TAN] + tank.state.water[kWater_TNO2] + startNitrate;

    double lightOxygen[3] = {}, darkOxygen[3] = {};
    int lightSteps[3] = {}, darkSteps[3] = {};
    double lowest = 1e9, highest = 0.0;
    for (int step = 0; step < 3 * 96; ++step) {
        Step(tank, 900);
        const std::string when = std::to_string(clock) + " s";
        ExpectFiniteMembers(*Sim().Find("dyn"), "dyn", true, when);
        ExpectFiniteMembers(*Sim().Find("aq"), "aq", true, when);
        ExpectFiniteMembers(*Sim().Find("r"), "r", false, when);
        ExpectFiniteMembers(*Sim().Find("info"), "info", false, when);
        if (HasFailure())
            return;

        const double T = At("dyn.T");
        if (clock >= 21600 + 43200) {  // heated up from 23 C within the first half day
            lowest = std::min(lowest, T);
            highest = std::max(highest, T);
        }
        const int32_t timeOfDay = clock % 86400;
        const bool lampOn = timeOfDay >= 28800 && timeOfDay < 72000;
        if (lampOn) {
            EXPECT_GT(At("r.RPO"), 0.0) << "plants produce oxygen in the light at " << when;
        } else {
            EXPECT_LT(At("r.RPO"), 0.0) << "plants respire in the dark at " << when;
        }
        const int day = (clock - 1 - 21600) / 86400;  // the step ending on a day boundary belongs to it
        (lampOn ? lightOxygen : darkOxygen)[day] += At("dyn.DO");
        ++(lampOn ? lightSteps : darkSteps)[day];
        EXPECT_GT(At("r.RMA"), 0.0) << "the fish excrete ammonia at " << when;
        EXPECT_GT(At("r.RAO"), 0.0) << "and the bacteria oxidise it at " << when;
    }

    EXPECT_GT(lowest, setPoint - 1.0) << "the water stays at the heater's set point";
    EXPECT_LT(highest, setPoint + 1.0);
    EXPECT_LT(lowest, setPoint) << "the thermostat switches around the set point";
    EXPECT_GT(highest, setPoint);
    for (int day = 0; day < 3; ++day)
        EXPECT_GT(lightOxygen[day] / lightSteps[day], darkOxygen[day] / darkSteps[day])
            << "more oxygen while the lamp is on, day " << day;

    const SimWater& w = tank.state.water;
    EXPECT_GT(w[kWater_TNO3], startNitrate) << "nitrite is oxidised to nitrate";
    EXPECT_GT(w[kWater_TNO2], 0.0) << "ammonia is oxidised to nitrite";
    EXPECT_GT(w[kWater_TAN] + w[kWater_TNO2] + w[kWater_TNO3], startNitrogen) << "the fish add nitrogen";
    EXPECT_GT(tank.state.info.pH, 6.5);
    EXPECT_LT(tank.state.info.pH, 8.5);

    for (uint32_t id : {201u, 202u, 203u, 204u, 205u, 206u}) {
        const JsonValue& fish = game.Item(id);
        EXPECT_GT(JsonValue::GetDoubleOr(fish.Find("health"), 0.0), 0.9) << "fish " << id;
        ExpectFiniteMembers(*fish.Find("sim"), "fish sim", false, "the end");
    }
    for (uint32_t id : {301u, 302u, 303u})
        EXPECT_EQ(JsonValue::GetDoubleOr(game.Item(id).Find("health"), 0.0), 1.0) << "plant " << id;
    EXPECT_TRUE(game.Item(401).Find("sim") == nullptr) << "the fish of tank 2 is not touched";

    const JsonValue* series = game.tanks.Find(1)->Find("history.dyn.T[0]");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->ElementCount(), 120u) << "the 15 s series is full";
    EXPECT_EQ(game.tanks.Find(1)->Find("history.dyn.T")->ElementCount(), 9u) << "up to the 3-day level";
}

// True when two documents hold the same values (objects compared member by member, whatever the
// order of their maps).
bool SameJson(const JsonValue& a, const JsonValue& b) {
    if (a.Type() != b.Type())
        return false;
    switch (a.Type()) {
    case kJsonInteger:
        return a.IntValue() == b.IntValue();
    case kJsonDouble:
        return a.DoubleValue() == b.DoubleValue();
    case kJsonString:
        return a.StringValue().Equals(b.StringValue());
    case kJsonArray:
        if (a.ElementCount() != b.ElementCount())
            return false;
        for (uint32_t i = 0; i < a.ElementCount(); ++i)
            if (!SameJson(*a.GetElement(i), *b.GetElement(i)))
                return false;
        return true;
    case kJsonObject:
        if (a.ElementCount() != b.ElementCount())
            return false;
        for (const JsonMemberMap::Node& member : *a.Members()) {
            const JsonValue* other = b.FindMember(member.key);
            if (!other || !SameJson(member.value, *other))
                return false;
        }
        return true;
    default:
        return true;
    }
}

// The tank's "sim" block and the inventory after a run; the history is left out, since a record built
// from JSON takes no samples in its first step.
struct RunResult {
    JsonValue sim;
    JsonValue inventory;
};

TEST_F(ScenarioTest, ARunBuiltAgainFromItsJsonResumesIdentically) {
    const int32_t half = 8;
    TankSim tank(*game.tanks.Find(1));
    for (int i = 0; i < half; ++i)
        Step(tank, 900);
    const JsonValue tanks = *game.tanks.Document();
    const JsonValue inventory = *game.inventory.Document();
    const int32_t middle = clock;

    for (int i = 0; i < half; ++i)
        Step(tank, 900);
    const RunResult straight{Sim(), *game.inventory.Document()};

    // Built again from the documents as they were in the middle.
    game.tanks.SetDocument(tanks);
    game.inventory.SetDocument(inventory);
    clock = middle;
    game.SetClock(clock);
    TankSim resumed(*game.tanks.Find(1));
    for (int i = 0; i < half; ++i)
        Step(resumed, 900);
    EXPECT_TRUE(SameJson(Sim(), straight.sim)) << "the same sim block";
    EXPECT_TRUE(SameJson(*game.inventory.Document(), straight.inventory)) << "the same fish, plants and hardware";
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_EQ(At((std::string("dyn.") + SimWater::kKeys[i]).c_str()),
                  JsonValue::GetDoubleOr(straight.sim.Find((std::string("dyn.") + SimWater::kKeys[i]).c_str()), NAN))
            << SimWater::kKeys[i];

    // Built again from the JSON text of the files: the text keeps 12 decimals of a number of the
    // fixed form, so the run resumes to within what the dynamics make of that.
    for (const JsonValue* document : {&tanks, &inventory}) {
        GrowableMemoryStream* text = new GrowableMemoryStream;
        SharedRef keep(text);
        document->Write(*text, 0, "id", true);
        std::string bytes(reinterpret_cast<const char*>(text->Bytes().Data()), text->Size());
        (document == &tanks ? game.tanks : game.inventory).SetDocument(ParseJson(bytes));
    }
    clock = middle;
    game.SetClock(clock);
    TankSim reread(*game.tanks.Find(1));
    for (int i = 0; i < half; ++i)
        Step(reread, 900);
    for (uint32_t i = 0; i < kWater_Count; ++i) {
        const std::string key = std::string("dyn.") + SimWater::kKeys[i];
        const double expected = JsonValue::GetDoubleOr(straight.sim.Find(key.c_str()), NAN);
        EXPECT_NEAR(At(key.c_str()), expected, 1e-7 * std::fabs(expected) + 1e-12) << SimWater::kKeys[i];
    }
}

// The game steps its tanks under an inventory snapshot by tank: every number written must be what
// the walks over the whole inventory give.
TEST_F(ScenarioTest, StepsUnderAnItemSnapshotMatchWholeInventoryWalks) {
    const JsonValue tanks = *game.tanks.Document();
    const JsonValue inventory = *game.inventory.Document();
    const int32_t start = clock;
    JsonValue results[2][2];
    for (int snapshot = 0; snapshot < 2; ++snapshot) {
        game.tanks.SetDocument(tanks);
        game.inventory.SetDocument(inventory);
        clock = start;
        game.SetClock(clock);
        TankSim tank(*game.tanks.Find(1));
        if (snapshot) {
            SimItemIndex items;
            for (int i = 0; i < 4; ++i)
                Step(tank, 900);
            tank.Step(1.0 / 60.0);
        } else {
            for (int i = 0; i < 4; ++i)
                Step(tank, 900);
            tank.Step(1.0 / 60.0);
        }
        results[snapshot][0] = *game.tanks.Document();
        results[snapshot][1] = *game.inventory.Document();
    }
    EXPECT_TRUE(SameJson(results[1][0], results[0][0])) << "the tank's sim block and history";
    EXPECT_TRUE(SameJson(results[1][1], results[0][1])) << "the fish, plants and hardware";
}

}  // namespace
