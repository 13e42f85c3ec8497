// OpenGL binding: make-current plus done-current (the worker's lock path) and a buffer swap,
// beside the same SDL calls made directly.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <cstdlib>

#include "platform/SysGlContext.h"
#include "platform/SysWindow.h"

namespace {

bool Ignore(SysWindow*, WindowEvent*, uint64_t) { return true; }

struct GlFixture {
    SysWindow* window = nullptr;
    SysGlContext* context = nullptr;
    GlFixture() {
        // SDL reads this variable when its video part starts, so it must be set before the window
        // is created. The offscreen driver needs no display, and the final 1 replaces a value
        // already set.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        window = SysCreateWindow(&Ignore, 64, 64, 0);
        const SysPixelFormatRequest request = {6, 24, 0, 24, 0, 4};
        context = SysGlCreateContext(window, &request, 302);
    }
    ~GlFixture() {
        // The context goes before the window it was created for.
        SysGlDestroyContext(context);
        SysDestroyWindow(window);
    }
};

void BM_SysMakeDoneCurrent(benchmark::State& state) {
    GlFixture f;
    for (auto _ : state) {
        bool ok = SysGlMakeCurrent(f.context);
        SysGlDoneCurrent(f.context);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SysMakeDoneCurrent);

void BM_RawMakeDoneCurrent(benchmark::State& state) {
    GlFixture f;
    // The SDL handles are taken out of our own context, so both variants work on the same kind of
    // window and context.
    SDL_Window* surface = static_cast<SDL_Window*>(f.context->dc);
    SDL_GLContext context = f.context->glrc;
    for (auto _ : state) {
        SDL_Window* savedWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext saved = SDL_GL_GetCurrentContext();
        int ok = SDL_GL_MakeCurrent(surface, context);
        // Puts back whatever was current before. When nothing was, both arguments are null, which
        // releases the context.
        SDL_GL_MakeCurrent(saved ? savedWindow : nullptr, saved);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_RawMakeDoneCurrent);

void BM_SysSwap(benchmark::State& state) {
    GlFixture f;
    // A swap needs the window's context to be current, so it is bound once here and the loop times
    // the swap alone.
    SysGlMakeCurrent(f.context);
    for (auto _ : state)
        SysGlSwapBuffers(f.context);
    SysGlDoneCurrent(f.context);
}
BENCHMARK(BM_SysSwap);

void BM_RawSwap(benchmark::State& state) {
    GlFixture f;
    SysGlMakeCurrent(f.context);
    SDL_Window* surface = static_cast<SDL_Window*>(f.context->dc);
    for (auto _ : state)
        SDL_GL_SwapWindow(surface);
    SysGlDoneCurrent(f.context);
}
BENCHMARK(BM_RawSwap);

}  // namespace
