// framebench: starts the game in a real window on a data tree and a copy of a save slot, opens the
// slot's tank as "Continue" on the start page does, draws frames through the window's message pump
// for a given time and prints where a frame's time goes, then the frame-time summary line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "../ToolArguments.h"
#include "../ToolLog.h"
#include "core/EngineTeardown.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GamePlatform.h"
#include "game/GameStartup.h"
#include "platform/SysWindow.h"
#include "vis/VisRenderer.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
    std::fprintf(stderr,
                 "usage: framebench REPO SLOT WIDTH HEIGHT SECONDS\n"
                 "  REPO    host folder of the data tree (mounted as /repo)\n"
                 "  SLOT    host folder of a save slot; a copy of it becomes the active slot\n"
                 "  WIDTH, HEIGHT  the window's size in pixels\n"
                 "  SECONDS how long frames are drawn once the tank is on screen\n");
    return 2;
}

int64_t BootTimeNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of every thread of the process so far, in ns: less sensitive to a busy machine than
// the time on the clock.
int64_t ProcessCpuNs() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return (int64_t(usage.ru_utime.tv_sec) + int64_t(usage.ru_stime.tv_sec)) * 1000000000 +
           (int64_t(usage.ru_utime.tv_usec) + int64_t(usage.ru_stime.tv_usec)) * 1000;
}

// The clock of the renderer's frame split.
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long ago the process started, in ns (field 22 of /proc/self/stat, clock ticks since boot);
// -1 when it cannot be read.
int64_t SinceProcessStartNs() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* p = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (text[i] == ')')
            p = text + i + 1;
    if (!p)
        return -1;
    unsigned long long start = 0;
    int field = 2;
    while (*p && field < 22) {
        while (*p == ' ')
            ++p;
        ++field;
        if (field == 22) {
            start = std::strtoull(p, nullptr, 10);
            break;
        }
        while (*p && *p != ' ')
            ++p;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    if (field != 22 || ticks <= 0)
        return -1;
    const int64_t startNs = int64_t(start) * (1000000000 / ticks);
    const int64_t since = BootTimeNs() - startNs;
    return since >= 0 ? since : -1;
}

// One timed frame: the renderer's split and the time from the previous frame's tick to this one's.
struct Frame {
    VisFrameTiming split;
    int64_t interval = 0;
};

struct Bench {
    Game* game = nullptr;
    VisRenderer* renderer = nullptr;
    SysEventCallback inner = nullptr;
    uint64_t innerUser = 0;
    int64_t mainStartNs = 0;        // steady clock at main's start
    int64_t startOffsetNs = 0;      // process start to main's start
    double seconds = 0.0;
    int64_t firstPresentNs = -1;    // process start to the first present
    int64_t firstPresentCpuNs = 0;  // CPU time of the process by then
    int64_t measureCpuNs = 0;       // CPU time of the process when timing began
    int64_t endCpuNs = 0;           // and when it ended
    int64_t tankOnScreenNs = -1;    // process start to the first frame with the tank and its page
    int64_t startupEndNs = -1;      // process start to the end of the game's start-up
    int64_t measureStart = 0;       // tick start of the first timed frame
    VisFrameTiming last;            // the frame presented before, recorded with the next one
    bool held = false;
    bool pageAsked = false;
    bool timedOut = false;
    std::vector<Frame> frames;

    int64_t SinceStart(int64_t steady) const { return startOffsetNs + (steady - mainStartNs); }

    bool TankShown() const {
        if (!renderer->TankOnScreen())
            return false;
        Resource* page = game->uipage.Get();
        return page && page->Name().EqualsCString("/repo/ui/tank.ui");
    }

    // After each presented frame.
    void Presented() {
        const VisFrameTiming& t = renderer->timing;
        const int64_t now = SteadyNs();
        if (firstPresentNs < 0) {
            firstPresentNs = SinceStart(now);
            firstPresentCpuNs = ProcessCpuNs();
        }
        if (!pageAsked) {
            // What "Continue" on the start page does: the tank's page.
            pageAsked = true;
            game->uipage.SetPath(String("/repo/ui/tank.ui"), 3);
            if (Resource* page = game->uipage.Get())
                page->Load();
        }
        if (tankOnScreenNs < 0) {
            if (TankShown()) {
                tankOnScreenNs = SinceStart(now);
                measureStart = 0;
            } else if (SinceStart(now) > int64_t(60) * 1000000000) {
                timedOut = true;
                SysQuit();
            }
            return;
        }
        // A frame's time runs from its tick to the next frame's tick, so each frame is recorded when
        // the next one is presented. The attach frame itself is not timed.
        if (measureStart == 0) {
            measureStart = t.tickStart;
            measureCpuNs = ProcessCpuNs();
        }
        if (held)
            frames.push_back(Frame{last, t.tickStart - last.tickStart});
        last = t;
        held = true;
        // At least one timed frame, however long the first ones take (shader compiles on a slow machine).
        if (!frames.empty() && double(now - measureStart) >= seconds * 1e9) {
            endCpuNs = ProcessCpuNs();
            SysQuit();
        }
    }

    static bool Observe(SysWindow* window, WindowEvent* event, uint64_t user) {
        Bench& bench = *reinterpret_cast<Bench*>(uintptr_t(user));
        const uint32_t before = bench.renderer->presented;
        const bool handled = bench.inner ? bench.inner(window, event, bench.innerUser) : false;
        if (event && event->type == kEvent_Tick && bench.renderer->presented != before)
            bench.Presented();
        return handled;
    }
};

double Ms(double ns) { return ns / 1e6; }

// The nearest-rank percentile (q in (0, 1]) of the values; 0 for none.
double Percentile(std::vector<int64_t> values, double q) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(q * double(values.size()));
    const size_t index = rank < 1.0 ? 0 : size_t(rank) - 1;
    return double(values[std::min(index, values.size() - 1)]);
}

// The slot's files copied into saves/1 of a new temporary folder; empty on failure.
std::string CopySlot(const std::string& slot) {
    char pattern[] = "/tmp/framebench-XXXXXX";
    if (!mkdtemp(pattern))
        return std::string();
    const std::string root = pattern;
    std::error_code error;
    fs::create_directories(root + "/1", error);
    if (!error)
        fs::copy(slot, root + "/1", fs::copy_options::recursive, error);
    if (error) {
        fs::remove_all(root, error);
        return std::string();
    }
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    bench.mainStartNs = SteadyNs();
    bench.startOffsetNs = std::max<int64_t>(0, SinceProcessStartNs());
    double width = 0.0, height = 0.0;
    if (argc != 6 || !ParseToolNumber(argv[3], width) || !ParseToolNumber(argv[4], height) ||
        !ParseToolNumber(argv[5], bench.seconds) || width < 64.0 || height < 36.0 || width > 16384.0 ||
        height > 16384.0 || bench.seconds <= 0.0 || bench.seconds > 86400.0 || argv[1][0] == 0 || argv[2][0] == 0)
        return Usage();
    std::error_code error;
    if (!fs::is_directory(argv[1], error) || !fs::is_directory(argv[2], error)) {
        std::fprintf(stderr, "framebench: REPO and SLOT must be folders\n");
        return 2;
    }
    const std::string saves = CopySlot(argv[2]);
    if (saves.empty()) {
        std::fprintf(stderr, "framebench: the slot could not be copied\n");
        return 1;
    }

    Game& game = GameInstance();
    GameHeadlessPlatform platform;
    platform.WriteRegistryValue(kGameRegistryWindowSizeX, int64_t(width));
    platform.WriteRegistryValue(kGameRegistryWindowSizeY, int64_t(height));
    platform.WriteRegistryValue(kGameRegistryActiveProfileSlot, 1);
    VisRenderer renderer(game);
    game.platform = &platform;
    game.presentation = &renderer;
    bench.game = &game;
    bench.renderer = &renderer;

    GameStartupFolders folders;
    folders.repo = String(argv[1]);
    folders.repo.AppendChar('/');
    folders.saves = String(saves.c_str());
    game.ReadWindowSettings();
    const bool started = game.Startup(folders);
    bench.startupEndNs = bench.SinceStart(SteadyNs());
    int status = 0;
    if (!started) {  // a refused start has started nothing, so no shutdown follows it
        std::fprintf(stderr, "framebench: the game did not start: %s\n", LastLogError().c_str());
        status = 1;
    } else if (!renderer.HasWindow()) {
        std::fprintf(stderr, "framebench: no window could be made (a display is needed)\n");
        status = 1;
    } else {
        SysWindowState* state = SysGetWindowState(renderer.Window());
        bench.inner = state->callback;
        bench.innerUser = state->user;
        state->callback = &Bench::Observe;
        state->user = uint64_t(uintptr_t(&bench));
        SysPumpMessages();
        if (SysWindowState* still = SysGetWindowState(renderer.Window())) {
            still->callback = bench.inner;
            still->user = bench.innerUser;
        }
    }
    if (started)
        game.Shutdown();
    game.platform = nullptr;
    game.presentation = nullptr;
    fs::remove_all(saves, error);
    if (status != 0)
        return status;
    if (bench.timedOut || bench.frames.empty()) {
        std::fprintf(stderr, "framebench: the tank did not come on screen\n");
        return 1;
    }

    // The split: means over the timed frames.
    const double n = double(bench.frames.size());
    double sum[9] = {};
    std::vector<int64_t> intervals;
    for (const Frame& f : bench.frames) {
        const VisFrameTiming& t = f.split;
        const int64_t drawn = t.uploads + t.passes + t.hud + t.queue + t.present;
        const double parts[9] = {double(t.update - t.tankUpdate), double(t.tankUpdate), double(t.uploads),
                                 double(t.passes), double(t.hud), double(t.queue), double(t.present),
                                 double(f.interval - t.update - drawn), double(f.interval)};
        for (int i = 0; i < 9; ++i)
            sum[i] += parts[i];
        intervals.push_back(f.interval);
    }
    static const char* const kNames[9] = {"game update", "tank update", "voxels and uploads", "passes", "HUD",
                                          "queue execution", "present", "other (worker, HUD tick, events)",
                                          "whole frame"};
    std::printf("split of a frame at %d x %d, mean of %zu frames:\n", int(width), int(height), bench.frames.size());
    for (int i = 0; i < 9; ++i)
        std::printf("  %-34s %8.3f ms  %5.1f%%\n", kNames[i], Ms(sum[i] / n), sum[8] > 0 ? 100.0 * sum[i] / sum[8] : 0.0);
    // Where the time up to the first present went: the renderer's steps, the game's own start-up
    // around them (its data, the profile and the worker) and the first frame itself.
    const VisStartupTiming& s = renderer.startupTiming;
    const int64_t before = bench.SinceStart(s.start);
    const int64_t rendererSteps = s.window + s.device + s.targets + s.hud;
    std::printf("start-up (ms): before the renderer %.0f, window %.0f, device %.0f, images, proxies and targets "
                "%.0f, HUD %.0f, game data and profile %.0f, worker device %.0f, first frame %.0f\n",
                Ms(double(before)), Ms(double(s.window)), Ms(double(s.device)), Ms(double(s.targets)),
                Ms(double(s.hud)), Ms(double(bench.startupEndNs - before - rendererSteps - s.workerDevice)),
                Ms(double(s.workerDevice)), Ms(double(bench.firstPresentNs - bench.startupEndNs)));
    std::printf("tank on screen: %.0f ms\n", Ms(double(bench.tankOnScreenNs)));
    // CPU time of all threads (the driver's rendering threads too), which a busy machine changes little.
    std::printf("CPU time: %.0f ms up to the first frame, %.1f ms a timed frame\n", Ms(double(bench.firstPresentCpuNs)),
                Ms(double(bench.endCpuNs - bench.measureCpuNs) / n));
    const double median = Ms(Percentile(intervals, 0.5));
    const double p95 = Ms(Percentile(intervals, 0.95));
    std::printf("frames: %zu, first frame: %.0f ms, median: %.2f ms, p95: %.2f ms, fps: %.1f\n", bench.frames.size(),
                Ms(double(bench.firstPresentNs)), median, p95, median > 0 ? 1000.0 / median : 0.0);
    std::fflush(stdout);
    ReleaseEngineGlobals();
    return 0;
}
