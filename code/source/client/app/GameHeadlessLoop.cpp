// GameHeadlessLoop: the frame clock, the tick and the paced loop that ends on Quit or a signal.
#include "app/GameHeadlessLoop.h"

#include <pthread.h>
#include <signal.h>

#include "core/HostServices.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"

namespace {

volatile sig_atomic_t sStop = 0;

void OnSignal(int) { sStop = 1; }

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

void GameHeadlessLoop::InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

namespace {

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void GameHeadlessLoop::HoldSignals() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void GameHeadlessLoop::ReleaseSignals() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool GameHeadlessLoop::StopRequested() { return sStop != 0; }

void GameHeadlessLoop::RequestStop() { sStop = 1; }

void GameHeadlessLoop::ClearStop() { sStop = 0; }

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
