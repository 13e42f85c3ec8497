// GameHeadlessLoop: the frame clock, the tick and the paced loop that ends on Quit or a signal.
#include "app/GameHeadlessLoop.h"

#include <atomic>

#include "core/HostServices.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "platform/SysWindow.h"

namespace {

// Set from a signal handler or the console's thread: lock-free atomics are safe in both.
std::atomic<bool> sStop{false};
std::atomic<int32_t> sRequest{0};

// A window's pump, where one runs, ends on the request as the headless frames do.
void OnEndRequest(int32_t request) {
    sRequest = request;
    sStop = true;
    SysRequestQuit();
}

}  // namespace

float GameFrameClock::Tick() {
    float raw;
    if (last == 0) {
        last = uint64_t(PerfCounter());
        raw = 0.0333f;
    } else {
        const uint64_t now = uint64_t(PerfCounter());
        raw = float(now - last) / float(uint64_t(PerfFrequency()));
        last = now;
        if (!(raw <= 0.1f))
            raw = 0.1f;
    }
    const float dt = (previousRaw + raw) / 2.0f;
    previousRaw = raw;
    return dt;
}

void GameHeadlessLoop::InstallSignalHandlers() { InstallEndRequestHandler(OnEndRequest); }

void GameHeadlessLoop::HoldSignals() { HoldEndRequests(); }

void GameHeadlessLoop::ReleaseSignals() { ReleaseEndRequests(); }

bool GameHeadlessLoop::StopRequested() { return sStop; }

void GameHeadlessLoop::RequestStop() { sStop = true; }

int32_t GameHeadlessLoop::StopRequest() { return sRequest; }

void GameHeadlessLoop::ClearStop() {
    sStop = false;
    sRequest = 0;
}

void GameHeadlessLoop::Tick(Game& game, GameFrameClock& clock) {
    game.Update(double(clock.Tick()));
    game.UpdateScriptVariables();
    game.FinishFrame();
}

void GameHeadlessLoop::Run(Game& game, GameHeadlessPlatform& platform) {
    Run(game, [](void* user) { return static_cast<GameHeadlessPlatform*>(user)->QuitRequested(); }, &platform);
}

void GameHeadlessLoop::Run(Game& game, bool (*quitRequested)(void* user), void* user) {
    GameFrameClock clock;
    const int64_t frequency = PerfFrequency();
    const int64_t period = frequency / 60;
    int64_t next = PerfCounter();
    while (!StopRequested() && !quitRequested(user)) {
        Tick(game, clock);
        next += period;
        const int64_t now = PerfCounter();
        if (next > now)
            SleepMs(uint32_t((next - now) * 1000 / frequency));
        else
            next = now;   // late: no burst of frames to catch up
    }
}
