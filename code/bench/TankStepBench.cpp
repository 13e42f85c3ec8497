// Tank steps per second for a tank with 10 fish, 3 plants, lamp, filter and heater at a frame's dt,
// a minute's and an hour's; game seconds per CPU second of the scenario's soft-water tank and of its
// hard-water variant under error control and in the fixed sub-steps alone; and the cost of the
// history update a step ends with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../tests/support/HostFileBytes.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "game/TankDb.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// A file of the source tree, found from this file's place in it (code/bench/).
std::string SourceFile(const char* path) {
    std::string here = __FILE__;
    return ReadHostFileText(here.substr(0, here.rfind('/')) + "/../../" + path);
}

JsonValue Parse(std::string text) {
    JsonValue doc;
    doc.Parse(SharedRef(new MemoryStream(&text[0], uint32_t(text.size()), false)));
    return doc;
}

// The databases a stepped tank reads, linked into the game while they live, with the game's
// thermodynamic data and the scenario's prototypes loaded.
struct LinkedTankData {
    InventoryDb inventory;
    TankDb tanks;
    JsonValue profile;

    void LoadShared() {
        g_simThermoDb.Load(Parse(SourceFile("repo/db/thermo.json")));
        SimIndexCache::ResetAll();
        g_prototypeDb.SetDocument(Parse(SourceFile("code/tests/aquarium/data/scenario/prototypes.json")));
        g_gameDatabases.inventory = &inventory;
        g_gameDatabases.tanks = &tanks;
        g_gameDatabases.profile = &profile;
    }
    ~LinkedTankData() {
        g_gameDatabases = GameDatabases();
        tanks.Reset();
        inventory.Reset();
        g_prototypeDb.Reset();
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
    // Advances the game clock by dt, as the game does before it steps the tanks.
    void Advance(double dt) {
        const double t = JsonValue::GetDoubleOr(profile.Find("time.seconds"), 0.0) +
                         JsonValue::GetDoubleOr(profile.Find("time.microseconds"), 0.0) / 1e6 + dt;
        profile.SetIntAt("time.seconds", int32_t(t));
        profile.SetIntAt("time.microseconds", int32_t((t - double(int32_t(t))) * 1e6));
    }
};

// The scenario tank of the aquarium tests with ten fish.
struct BenchTank : LinkedTankData {
    bool Open() {
        LoadShared();
        std::string items =
            "[{id: 101, pid: \"scenario-lamp\", tank: 1, hardware: {user_mains: 1, user_dimmer: 1}},"
            " {id: 102, pid: \"scenario-filter\", tank: 1, hardware: {user_mains: 1, user_nozzlepos: 0.5,"
            "  user_venturi: 0.3}},"
            " {id: 103, pid: \"scenario-heater\", tank: 1, hardware: {user_mains: 1, user_setpos: 0.5}}";
        for (int i = 0; i < 10; ++i)
            items += ", {id: " + std::to_string(201 + i) + ", pid: \"scenario-fish\", tank: 1, age: 0.8, health: 1," +
                     (i % 2 ? " sex: \"male\"}" : " sex: \"female\"}");
        for (int i = 0; i < 3; ++i)
            items += ", {id: " + std::to_string(301 + i) + ", pid: \"scenario-plant\", tank: 1, age: 0.6, health: 1}";
        items += "]";
        inventory.SetDocument(Parse(items));
        profile = Parse("{time: {seconds: 36000, microseconds: 0}}");
        tanks.SetDocument(Parse(SourceFile("code/tests/aquarium/data/scenario/tanks.json")));
        return g_simThermoDb.speciesCount > 0 && tanks.RecordCount() >= 1;
    }
};

// dt is the benchmark argument's millionths of a second.
void BM_TankStep(benchmark::State& state) {
    BenchTank tank;
    if (!tank.Open()) {
        state.SkipWithError("the game's thermo.json or the scenario files could not be loaded");
        return;
    }
    const double dt = double(state.range(0)) / 1e6;
    TankSim& record = *tank.tanks.RecordAt(0);
    if (state.range(1) != 0)
        record.integrator = kSimIntegrator_Fixed;
    for (int i = 0; i < 20; ++i) {  // a history with samples at several levels
        tank.Advance(15.0);
        record.Step(15.0);
    }
    for (auto _ : state) {
        tank.Advance(dt);
        record.Step(dt);
    }
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["state"] = record.StateSize();
}
// Args: dt in millionths of a second; 0 error control / 1 fixed sub-steps.
BENCHMARK(BM_TankStep)
    ->ArgNames({"dt_us", "fixed"})
    ->ArgsProduct({{16667, 60000000, 3600000000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The scenario's tank 1 with its six fish, three plants, lamp, filter and heater: soft water as
// stored, or the hard-water variant filled with tap water.
struct ScenarioTank : LinkedTankData {
    std::string inventoryText, tanksText;

    bool Open(bool hard) {
        LoadShared();
        inventoryText = SourceFile("code/tests/aquarium/data/scenario/inventory.json");
        tanksText = SourceFile(hard ? "code/tests/aquarium/data/scenario/hardwater-tanks.json"
                                    : "code/tests/aquarium/data/scenario/tanks.json");
        Reset();
        return g_simThermoDb.speciesCount > 0 && tanks.RecordCount() >= 1;
    }
    // The tank and its items as the files hold them, at 06:00 of day 0.
    void Reset() {
        profile = Parse("{time: {seconds: 21600, microseconds: 0}}");
        inventory.SetDocument(Parse(inventoryText));
        tanks.SetDocument(Parse(tanksText));
    }
};

// Args: 0 soft / 1 hard water; dt in millionths of a second; 0 error control / 1 fixed sub-steps.
// Each iteration starts the tank afresh and runs it for a game day (a game minute at frame steps),
// so a new hard-water tank's first crystals are part of every run.
void BM_GameTime(benchmark::State& state) {
    ScenarioTank tank;
    if (!tank.Open(state.range(0) != 0)) {
        state.SkipWithError("the game's thermo.json or the scenario files could not be loaded");
        return;
    }
    const double dt = double(state.range(1)) / 1e6;
    const double span = dt < 1.0 ? 60.0 : 86400.0;
    const int steps = int(span / dt + 0.5);
    double gameSeconds = 0.0, pH = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        tank.Reset();
        TankSim& record = *tank.tanks.RecordAt(0);
        if (state.range(2) != 0)
            record.integrator = kSimIntegrator_Fixed;
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) {
            tank.Advance(dt);
            record.Step(dt);
        }
        gameSeconds += steps * dt;
        pH = record.state.info.pH;
    }
    state.counters["game s/CPU s"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
    state.counters["pH"] = pH;
}
BENCHMARK(BM_GameTime)
    ->ArgNames({"hard", "dt_us", "fixed"})
    ->ArgsProduct({{0, 1}, {16667, 60000000, 3600000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// A "sim" snapshot of the tank's 106 numbers whose every series is full (9 levels x 120 samples),
// updated by a frame's dt: arg 0 a frame that crosses no boundary, arg 1 one that crosses a 15 s one.
void BM_HistoryUpdate(benchmark::State& state) {
    BenchTank tank;
    if (!tank.Open()) {
        state.SkipWithError("the game's thermo.json or the scenario files could not be loaded");
        return;
    }
    TankSim& record = *tank.tanks.RecordAt(0);
    record.WriteBack();
    SimHistory history;
    history.current = *record.TankJson()->Find("sim");
    history.previous = history.current;
    history.Update(259200.0 * 120.0);  // fills every level
    JsonValue target;
    target.SetObject();
    history.Store(target);
    const bool crossing = state.range(0) != 0;
    for (auto _ : state) {
        history.time = crossing ? 14.99 : 1.0;
        target.Clear();  // as the step lets go of the tank's share before it samples
        history.Update(1.0 / 60.0);
        history.Store(target);
    }
    state.counters["updates/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HistoryUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
