// longplay: plays the game for a long time on a copy of a save slot, in its window or headless, with
// the player at the UI feeding the fish and reading the weekly summaries, prints a sample of its
// memory, game clock and tank history every minute, and checks the saves it leaves behind.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "GameHeadlessPlayer.h"
#include "../ToolArguments.h"
#include "app/GameWindowPlatform.h"
#include "core/EngineTeardown.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "game/GameHeadless.h"
#include "game/GameStartup.h"
#include "platform/SysWindow.h"
#include "vis/VisRenderer.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
    std::fprintf(stderr,
                 "usage: longplay window REPO SLOT SAVES SECONDS\n"
                 "       longplay headless REPO SLOT SAVES GAMEDAYS SECONDS\n"
                 "  REPO     host folder of the data tree (mounted as /repo)\n"
                 "  SLOT     host folder of a save slot, copied to SAVES/1 (SAVES must not exist)\n"
                 "  window   the game in its window at 1280 x 720, the slot's tank on screen at speed 4,\n"
                 "           for SECONDS of real time from the tank's coming on screen\n"
                 "  headless frames of 0.1 s at speed 4 (the most game time a frame of the game takes)\n"
                 "           until GAMEDAYS game days have passed or SECONDS of real time, whichever\n"
                 "           comes first\n"
                 "SIGINT or SIGTERM end either run early, with the game shut down and saved.\n");
    return 2;
}

constexpr double kSpeed = 4.0;          // the fastest speed the game offers
constexpr double kHeadlessDt = 0.1;     // the longest frame the game's clock takes
constexpr double kSamplePeriod = 60.0;  // seconds of real time between samples (shorter runs: a tenth)
constexpr double kLongestStartUp = 900.0;  // seconds of real time the window's tank may take to show
constexpr double kLongestWarmUp = 600.0;  // seconds of real time before the memory baseline at most
// Resident bytes a byte of history text may take: measured about 6 (the series' values and blocks
// in the sampler's tree and the tank's, and the allocator's slack around them).
constexpr double kHistoryResidentFactor = 8.0;
constexpr long kSlackKb = 16384;  // growth that needs no explanation (allocator and driver noise)

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// VmRSS of this process in kB; -1 when it cannot be read.
long ResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

std::atomic<bool> g_endAsked{false};

void OnEndSignal(int) { g_endAsked = true; }

// What the run has seen so far and when it ends.
struct LongPlay {
    GameHeadlessPlayer player{stdout};
    double start = 0.0;           // real time of the run's start
    double nextSample = 0.0;      // real time of the next sample
    double limitSeconds = 0.0;    // real time the play may take
    double playStart = -1.0;      // real time play began (window: the tank on screen); -1 before
    double samplePeriod = kSamplePeriod;
    double targetDays = 0.0;      // game days to play (headless)
    double firstGameSeconds = -1; // the profile's clock at the first frame
    uint64_t frames = 0;
    uint32_t samples = 0;
    bool tankShown = false;       // window: the tank and its page on screen, speed set
    bool pageAsked = false;
    bool ended = false;
    uint32_t logLines = 0;        // lines of the engine's log scanned
    uint32_t logProblems = 0;     // warnings and errors among them
    struct Point {
        double seconds;           // real time since the start
        long rssKb;
        uint64_t historyBytes;
        double gameDays;
        bool playing;             // the game is being played (window: the tank on screen)
    };
    bool headless = false;
    std::vector<Point> points;

    static double GameSeconds(Game& game) {
        const JsonValue* profile = game.CurrentProfile();
        if (!profile)
            return 0.0;
        return JsonValue::GetDoubleOr(profile->Find("time.seconds"), 0.0) +
               JsonValue::GetDoubleOr(profile->Find("time.microseconds"), 0.0) * 1e-6;
    }

    // Bytes of the JSON text of every tank's history, as the saves write it.
    static uint64_t HistoryBytes(Game& game) {
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < game.tankDb.Count(); ++i) {
            const JsonValue* tank = game.tankDb.ItemAt(int32_t(i));
            const JsonValue* history = tank ? tank->FindMember("history") : nullptr;
            if (!history)
                continue;
            GrowableMemoryStream text;
            history->Write(text, 0, StringView(), false);
            bytes += text.Size();
        }
        return bytes;
    }

    double GameDays(Game& game) const {
        return firstGameSeconds < 0 ? 0.0 : (GameSeconds(game) - firstGameSeconds) / 86400.0;
    }

    // Counts the lines of the engine's log seen so far and the warnings and errors among them,
    // printing each new warning or error.
    void ScanLog() {
        Log* log = Log::Global();
        if (!log || !log->EnterRead())
            return;
        const uint32_t count = log->GetLineCount();
        if (count < logLines)  // cleared: start again
            logLines = 0;
        for (; logLines < count; ++logLines) {
            const int32_t level = log->GetLevel(logLines);
            if (level < kLogWarning)
                continue;
            ++logProblems;
            const char* text = log->GetLine(logLines);
            std::printf("longplay log %s: %s\n", level >= kLogError ? "error" : "warning", text ? text : "");
        }
        log->Leave();
    }

    void Sample(Game& game, double now) {
        ScanLog();
        const JsonValue* profile = game.CurrentProfile();
        const JsonValue* log = profile ? profile->Find("log") : nullptr;
        const Point point{now - start, ResidentKb(), HistoryBytes(game), GameDays(game), headless || tankShown};
        points.push_back(point);
        std::printf("longplay sample %u: %.0f s, rss %ld kB, game days %.4f, frames %llu, history %llu bytes, "
                    "game log entries %u, engine log lines %u, warnings and errors %u\n",
                    samples, point.seconds, point.rssKb, point.gameDays, (unsigned long long)frames,
                    (unsigned long long)point.historyBytes, log ? log->ElementCount() : 0u, logLines, logProblems);
        std::fflush(stdout);
        ++samples;
        nextSample = start + samplePeriod * (std::floor(point.seconds / samplePeriod) + 1.0);
    }

    // The growth of resident memory from the first sample after the warm-up (a fifth of the run, at
    // most ten minutes, from the start of play: the window's tank on screen) to the last, against
    // what the growth of the history explains; false when it grew more or fewer than two samples
    // came in play.
    bool JudgeMemory() const {
        size_t base = 0;
        while (base < points.size() && !points[base].playing)
            ++base;
        if (points.size() < base + 2) {  // a run too short to judge has not shown the memory holds
            std::printf("longplay memory: too few samples in play to judge\n");
            return false;
        }
        const double warmUp = points[base].seconds +
                              std::min(kLongestWarmUp, std::max(0.2 * limitSeconds, samplePeriod));
        while (base + 2 < points.size() && points[base].seconds < warmUp)
            ++base;
        const Point& from = points[base];
        const Point& to = points.back();
        long peak = 0;
        for (const Point& p : points)
            peak = std::max(peak, p.rssKb);
        const double historyGrowth = double(to.historyBytes) - double(from.historyBytes);
        const long allowedKb = kSlackKb + long(std::max(0.0, historyGrowth) * kHistoryResidentFactor / 1024.0);
        const long growthKb = to.rssKb - from.rssKb;
        const bool ok = from.rssKb > 0 && to.rssKb > 0 && growthKb <= allowedKb;
        std::printf("longplay memory: rss %ld kB at %.0f s (after the warm-up), %ld kB at %.0f s, peak %ld kB; "
                    "growth %ld kB, history %llu to %llu bytes; allowed %ld kB: %s\n",
                    from.rssKb, from.seconds, to.rssKb, to.seconds, peak, growthKb,
                    (unsigned long long)from.historyBytes, (unsigned long long)to.historyBytes, allowedKb,
                    ok ? "ok" : "TOO MUCH");
        return ok;
    }

    // After every frame of the game: the player, a sample when one is due, and whether to end.
    bool AfterFrame(Game& game) {
        if (firstGameSeconds < 0 && game.CurrentProfile())
            firstGameSeconds = GameSeconds(game);
        ++frames;
        player.AfterFrame(game);
        const double now = NowSeconds();
        if (now >= nextSample)
            Sample(game, now);
        if (playStart < 0 && (headless || tankShown))
            playStart = now;
        // The play's time counts from its start, so a slow start-up on a busy machine does not
        // shorten it; a start-up that never ends gives up after kLongestStartUp.
        const bool timeUp = playStart >= 0 ? now - playStart >= limitSeconds : now - start >= kLongestStartUp;
        const bool done = g_endAsked || timeUp || (targetDays > 0.0 && GameDays(game) >= targetDays);
        if (done && !ended) {
            ended = true;
            Sample(game, now);
        }
        return done;
    }
};

LongPlay g_run;

// Window: the renderer's frames, observed through the window's event callback.
struct WindowObserver {
    Game* game = nullptr;
    VisRenderer* renderer = nullptr;
    SysEventCallback inner = nullptr;
    uint64_t innerUser = 0;

    static bool Observe(SysWindow* window, WindowEvent* event, uint64_t user) {
        WindowObserver& o = *reinterpret_cast<WindowObserver*>(uintptr_t(user));
        const uint32_t before = o.renderer->presented;
        const bool handled = o.inner ? o.inner(window, event, o.innerUser) : false;
        if (!event || event->type != kEvent_Tick || o.renderer->presented == before)
            return handled;
        Game& game = *o.game;
        if (!g_run.pageAsked) {
            // What "Continue" on the start page does: the tank's page.
            g_run.pageAsked = true;
            game.uipage.SetPath(String("/repo/ui/tank.ui"), 3);
            if (Resource* page = game.uipage.Get())
                page->Load();
        }
        if (!g_run.tankShown) {
            Resource* page = game.uipage.Get();
            if (o.renderer->TankOnScreen() && page && page->Name().EqualsCString("/repo/ui/tank.ui")) {
                g_run.tankShown = true;
                GameSetNumber(game.fforward, kSpeed);
                std::printf("longplay: the tank is on screen at speed %g\n", kSpeed);
                g_run.Sample(game, NowSeconds());
            }
        }
        if (g_run.AfterFrame(game))
            SysQuit();
        return handled;
    }
};

void HeadlessHook(Game& game, void*) {
    if (g_run.AfterFrame(game) && game.platform)
        game.platform->Quit();
}

std::string ReadFile(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    return ok ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

// Parses one save file as a JSON array; prints what is wrong and returns false otherwise.
bool ParseSave(const fs::path& path, JsonValue& value) {
    bool ok = false;
    std::string text = ReadFile(path, ok);
    if (!ok || text.empty()) {
        std::printf("longplay saves: %s is missing or empty\n", path.c_str());
        return false;
    }
    SharedRef stream(new MemoryStream(text.data(), uint32_t(text.size()), false));
    if (!value.Parse(stream) || !value.IsArray()) {
        std::printf("longplay saves: %s is not a whole JSON array\n", path.c_str());
        return false;
    }
    return true;
}

// The four files of the slot parse, the profile is there, the items and tanks have ids, and the
// histories belong to the tanks, one each.
bool CheckSaves(const fs::path& slot) {
    JsonValue profiles, inventory, tanks, histories;
    bool ok = ParseSave(slot / "profiles.json", profiles);
    ok = ParseSave(slot / "inventory.json", inventory) && ok;
    ok = ParseSave(slot / "tanks.json", tanks) && ok;
    ok = ParseSave(slot / "histories.json", histories) && ok;
    if (!ok)
        return false;
    if (profiles.ElementCount() == 0 || profiles.GetElement(0)->Find("time.seconds")->IsNil()) {
        std::printf("longplay saves: no profile with a clock\n");
        ok = false;
    }
    std::set<int32_t> items;
    for (uint32_t i = 0; i < inventory.ElementCount(); ++i) {
        int32_t id = 0;
        if (!JsonValue::GetInt(inventory.GetElement(i)->FindMember("id"), id) || !items.insert(id).second) {
            std::printf("longplay saves: inventory item %u has no id of its own\n", i);
            ok = false;
        }
    }
    std::set<int32_t> tankIds;
    for (uint32_t i = 0; i < tanks.ElementCount(); ++i) {
        int32_t id = 0;
        if (!JsonValue::GetInt(tanks.GetElement(i)->FindMember("id"), id) || !tankIds.insert(id).second) {
            std::printf("longplay saves: tank %u has no id of its own\n", i);
            ok = false;
        }
    }
    if (histories.ElementCount() != tanks.ElementCount()) {
        std::printf("longplay saves: %u histories for %u tanks\n", histories.ElementCount(), tanks.ElementCount());
        ok = false;
    }
    for (uint32_t i = 0; i < histories.ElementCount(); ++i) {
        int32_t id = 0;
        const JsonValue* entry = histories.GetElement(i);
        if (!JsonValue::GetInt(entry->FindMember("id"), id) || !tankIds.count(id) || !entry->FindMember("sim") ||
            !entry->FindMember("sim")->IsObject()) {
            std::printf("longplay saves: history %u belongs to no tank or holds no series\n", i);
            ok = false;
        }
    }
    std::printf("longplay saves: %s: %u profiles, %u items, %u tanks, %u histories\n", ok ? "whole" : "BROKEN",
                profiles.ElementCount(), inventory.ElementCount(), tanks.ElementCount(), histories.ElementCount());
    return ok;
}

// The window run; started is false when the game refused to start (nothing ran, nothing to shut down).
int RunWindow(const std::string& repo, const std::string& saves, bool& started) {
    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer renderer(game);
    platform.SetPresentation(&renderer);
    game.platform = &platform;
    game.presentation = &renderer;

    GameStartupFolders folders;
    folders.repo = String(repo.c_str());
    folders.repo.AppendChar('/');
    folders.saves = String(saves.c_str());
    game.ReadWindowSettings();
    started = game.Startup(folders);
    int status = 0;
    if (!started) {
        status = 1;
    } else if (!renderer.HasWindow()) {
        std::fprintf(stderr, "longplay: no window could be made (a display is needed)\n");
        status = 1;
    } else {
        WindowObserver observer;
        observer.game = &game;
        observer.renderer = &renderer;
        SysWindowState* state = SysGetWindowState(renderer.Window());
        observer.inner = state->callback;
        observer.innerUser = state->user;
        state->callback = &WindowObserver::Observe;
        state->user = uint64_t(uintptr_t(&observer));
        SysPumpMessages();
        if (SysWindowState* still = SysGetWindowState(renderer.Window())) {
            still->callback = observer.inner;
            still->user = observer.innerUser;
        }
        if (!g_run.tankShown) {
            std::fprintf(stderr, "longplay: the tank did not come on screen\n");
            status = 1;
        }
    }
    if (started) {
        game.Shutdown();
        game.WriteWindowSettings();
    }
    game.platform = nullptr;
    game.presentation = nullptr;
    platform.SetPresentation(nullptr);
    return status;
}

// The headless run; false when the game refused to start.
bool RunHeadless(const std::string& repo, const std::string& saves) {
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    GameHeadlessRun run;
    run.repo = String(repo.c_str());
    run.saves = String(saves.c_str());
    run.frames = UINT32_MAX;
    run.dt = kHeadlessDt;
    run.speed = kSpeed;
    run.afterFrame = HeadlessHook;
    return GameHeadless::RunFrames(run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    const bool window = mode == "window";
    if ((window && argc != 6) || (!window && (mode != "headless" || argc != 7)))
        return Usage();
    double seconds = 0.0, days = 0.0;
    if (!ParseToolNumber(argv[argc - 1], seconds) || seconds <= 0.0 || seconds > 1e7)
        return Usage();
    if (!window && (!ParseToolNumber(argv[5], days) || days <= 0.0 || days > 10000.0))
        return Usage();
    const std::string repo = argv[2], slot = argv[3], saves = argv[4];
    std::error_code error;
    if (!fs::is_directory(repo, error) || !fs::is_directory(slot, error) || saves.empty() || fs::exists(saves, error)) {
        std::fprintf(stderr, "longplay: REPO and SLOT must be folders and SAVES must not exist yet\n");
        return 2;
    }
    fs::create_directories(fs::path(saves) / "1", error);
    if (!error)
        fs::copy(slot, fs::path(saves) / "1", fs::copy_options::recursive, error);
    if (error) {
        std::fprintf(stderr, "longplay: the slot could not be copied: %s\n", error.message().c_str());
        return 1;
    }

    g_run.start = NowSeconds();
    g_run.nextSample = g_run.start;
    g_run.limitSeconds = seconds;
    g_run.samplePeriod = std::min(kSamplePeriod, std::max(1.0, seconds / 10.0));
    g_run.targetDays = days;
    int status = 0;
    bool started = false;
    if (window)
        status = RunWindow(repo, saves, started);
    else {
        g_run.headless = true;
        started = RunHeadless(repo, saves);
    }
    g_run.ScanLog();
    ReleaseEngineGlobals();
    if (!started) {  // nothing was played: no verdict on memory or saves to give
        std::fflush(stdout);  // the log's lines stand before the verdict in a shared output
        std::fprintf(stderr, "longplay: the game did not start; see the log above\n");
        return 1;
    }
    std::printf("longplay: %s, %.0f s, %llu frames, %u fed days, %u weekly summaries, %u quests accepted\n",
                window ? "window" : "headless", NowSeconds() - g_run.start, (unsigned long long)g_run.frames,
                g_run.player.feedings, g_run.player.weeks, g_run.player.questsAccepted);
    std::printf("longplay log: %u lines, %u warnings and errors\n", g_run.logLines, g_run.logProblems);
    if (g_run.logProblems > 0)
        status = 1;
    if (!g_run.JudgeMemory())
        status = 1;
    if (!CheckSaves(fs::path(saves) / "1"))
        status = 1;
    ReleaseEngineGlobals();
    return status;
}
