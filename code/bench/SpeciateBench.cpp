// Speciations per second of a tank's water with the game's thermo.json, the simulation's hot path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "sim/SimIndexCache.h"
#include "sim/SimState.h"
#include "sim/SimThermoDb.h"

namespace {

// repo/db/thermo.json, found from this file's place in the source tree (code/bench/).
bool LoadGameDatabase() {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../../repo/db/thermo.json";
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    JsonValue doc;
    if (text.empty() || !doc.Parse(SharedRef(new MemoryStream(&text[0], uint32_t(text.size()), false))))
        return false;
    g_simThermoDb.Load(doc);
    SimIndexCache::ResetAll();
    return g_simThermoDb.speciesCount > 0;
}

// A 100-litre tank of tap water with some ammonia, nitrite, phosphate, silicate and organic matter.
SimWater TankWater() {
    SimWater w;
    for (uint32_t i = 0; i < kWater_Count; ++i)
        w[i] = SimWater::kTapWaterPerLitre[i];
    w[kWater_TAN] = 5e-5;
    w[kWater_TNO2] = 2e-6;
    w[kWater_TPP] = 1e-5;
    w[kWater_DSI] = 1e-4;
    w[kWater_DOM] = 0.01;
    w.Scale(100.0);
    return w;
}

void BM_Speciate(benchmark::State& state) {
    if (!LoadGameDatabase()) {
        state.SkipWithError("repo/db/thermo.json could not be loaded");
        return;
    }
    SimWater w = TankWater();
    const double dic = w[kWater_DIC];
    uint32_t step = 0;
    for (auto _ : state) {
        w[kWater_DIC] = dic * (1.0 + 1e-6 * (step++ & 15));  // a state that moves, as in the integrator
        SimSpecies species = SimState::Speciate(w);
        benchmark::DoNotOptimize(species);
    }
    state.counters["speciations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Speciate);

// The equilibrium constants alone (42 Gibbs energies and 29 exponentials per call).
void BM_Equilibria(benchmark::State& state) {
    if (!LoadGameDatabase()) {
        state.SkipWithError("repo/db/thermo.json could not be loaded");
        return;
    }
    double T = 291.15;
    for (auto _ : state) {
        SimEquilibria k = SimEquilibria::At(T);
        benchmark::DoNotOptimize(k);
        T = T < 300.0 ? T + 0.01 : 291.15;
    }
}
BENCHMARK(BM_Equilibria);

}  // namespace
