// Message pump: a pass over 100,000 queued input events and an idle pass, beside a raw SDL loop
// that polls the same events and translates them into a record of its own.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <cstdlib>

#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"

namespace {

const int kBatch = 50000;  // SDL's queue holds at most 65535 events: two batches per iteration

uint64_t gSeen = 0;

bool Count(SysWindow*, WindowEvent* event, uint64_t) {
    gSeen += uint64_t(event->type);
    return true;
}

struct PumpFixture {
    SysWindow* window;
    PumpFixture() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        window = SysCreateWindow(&Count, 64, 64, 0);
    }
    ~PumpFixture() { SysDestroyWindow(window); }
};

void QueueInput(SysWindow* window) {
    for (int i = 0; i < kBatch; ++i) {
        switch (i & 3) {
        case 0: SysTestPostMotion(window, i & 63, 7); break;
        case 1: SysTestPostButton(window, 1, true, i & 63, 7); break;
        case 2: SysTestPostButton(window, 1, false, i & 63, 7); break;
        default: SysTestPostWheel(window, 0, 1, false); break;
        }
    }
}

struct RawEvent {
    int32_t type;
    float x, y, wheelX, wheelY;
    int32_t character, key;
    uint32_t flags;
};

// The same work without the layer: poll, route by window id, translate, call.
void RawPass(uint32_t windowId) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        RawEvent out = {};
        switch (e.type) {
        case SDL_MOUSEMOTION:
            if (e.motion.windowID != windowId) continue;
            out.type = 6, out.x = float(e.motion.x), out.y = float(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != windowId) continue;
            out.type = e.type == SDL_MOUSEBUTTONDOWN ? 7 : 8;
            out.x = float(e.button.x), out.y = float(e.button.y), out.key = 129;
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.windowID != windowId) continue;
            out.type = 11, out.wheelY = e.wheel.preciseY;
            break;
        default:
            continue;
        }
        gSeen += uint64_t(out.type);
        benchmark::DoNotOptimize(out);
    }
}

// SDL's id of the fixture's window: ids only grow, so it is the largest one in use.
uint32_t NewestWindowId() {
    uint32_t newest = 0;
    for (uint32_t id = 1; id < 4096; ++id)
        if (SDL_GetWindowFromID(id))
            newest = id;
    return newest;
}

void BM_PumpPass100kEvents(benchmark::State& state) {
    PumpFixture f;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            state.PauseTiming();
            QueueInput(f.window);
            state.ResumeTiming();
            SysTestPumpPass();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}
BENCHMARK(BM_PumpPass100kEvents)->Unit(benchmark::kMillisecond);

void BM_RawPoll100kEvents(benchmark::State& state) {
    PumpFixture f;
    uint32_t id = NewestWindowId();
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            state.PauseTiming();
            QueueInput(f.window);
            state.ResumeTiming();
            RawPass(id);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}
BENCHMARK(BM_RawPoll100kEvents)->Unit(benchmark::kMillisecond);

void BM_PumpPassIdle(benchmark::State& state) {
    PumpFixture f;
    for (auto _ : state)
        SysTestPumpPass();
}
BENCHMARK(BM_PumpPassIdle);

void BM_RawPollIdle(benchmark::State& state) {
    PumpFixture f;
    uint32_t id = NewestWindowId();
    for (auto _ : state)
        RawPass(id);
}
BENCHMARK(BM_RawPollIdle);

}  // namespace
