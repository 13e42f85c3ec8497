// A full particle pool on the 3.2 device: one frame's update of 16384 particles (bubbles spiralling
// and rising, flakes sinking, those that leave replaced) and one draw of them into a pass's queue,
// which writes their squares into the stream buffer. No library moves and draws this game's
// particles, so there is no peer; the goal is 1.5 ms for the update and the draw together.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchGlWindow.h"
#include "BenchTankFolder.h"
#include "core/MemoryStream.h"
#include "game/GameHeadlessPresentation.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisParticleSystem.h"

namespace {

// A fixed sequence of fractions in [0, 1).
float Next(uint32_t& state) {
    state *= 0xEA8965F5u;
    return float(state >> 8) / 16777216.0f;
}

// Fills the pool up to 16384 with a mixture of the three motions in a 60 x 40 x 30 tank.
void Refill(VisParticleSystem& system, uint32_t& state) {
    for (;;) {
        const float u = Next(state);
        const Vec3 position{(Next(state) - 0.5f) * 58.0f, Next(state) * 28.0f + 1.0f, Next(state) * 38.0f + 1.0f};
        const float size = 0.0625f + 0.5f * Next(state);
        int32_t index;
        if (u < 0.4f)
            index = system.Spawn(size, position, Vec3{Next(state) - 0.5f, Next(state) - 0.5f, BubbleRiseSpeed(size)},
                                 kMotion_Spiral, kParticle_Bubble);
        else if (u < 0.7f)
            index = system.Spawn(size, position, Vec3{64.0f * (Next(state) - 0.5f), 64.0f * Next(state), 10.0f},
                                 kMotion_Rise, kParticle_Bubble);
        else
            index = system.Spawn(size, position, Vec3{0.25f, 0.25f, -0.5f * std::sqrt(size)}, kMotion_Spiral,
                                 kParticle_Food);
        if (index < 0)
            return;
    }
}

void BM_ParticlesUpdateDraw16384_Ours(benchmark::State& st) {
    BenchGlWindow gl;
    if (!gl.ok) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    GameHeadlessTankView tank(JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}}"));
    VisParticleSystem system;
    uint32_t state = 1;
    Refill(system, state);
    DrRenderQueue queue;
    for (auto _ : st) {
        queue.Reset();
        DrPassConstants* constants = AllocPassConstants(queue);
        constants->camera.linear = Mat3{{1, 0, 0, 0, 0, 1, 0, 1, 0}};
        constants->camera.translation = Vec3{0, -90, 20};
        system.Update(0.016f, &tank);
        system.Draw(&queue);
        Refill(system, state);
        benchmark::DoNotOptimize(queue.CommandBytes());
    }
    st.counters["living"] = double(system.LivingCount());
    st.counters["ripples"] = benchmark::Counter(double(tank.ripples), benchmark::Counter::kIsRate);
    queue.Release();
}
BENCHMARK(BM_ParticlesUpdateDraw16384_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
