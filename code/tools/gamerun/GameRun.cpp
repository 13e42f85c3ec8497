// gamerun: start-up on a data tree and a save folder, frames of a fixed dt and game speed with the
// headless player at the UI, shutdown. Prints the game log's lines and the weekly summaries.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <thread>

#include "GameHeadlessPlayer.h"
#include "../ToolArguments.h"
#include "core/EngineTeardown.h"
#include "game/GameHeadless.h"
#include "gamedb/GameSaveSet.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: gamerun REPO SAVES FRAMES DT SPEED [SAVE_STEP_MS]\n"
                 "  REPO   host folder of the data tree (mounted as /repo)\n"
                 "  SAVES  host folder of the saves (mounted as /saves)\n"
                 "  FRAMES number of frames, DT seconds a frame, SPEED the game speed\n"
                 "  SAVE_STEP_MS  each step of every save says \"Save step: \" and its name and path, then\n"
                 "                waits this long, so that a kill can be aimed inside a save\n");
    return 2;
}

double gSaveStepMs = 0.0;

void AnnounceSaveStep(const char* step, const String& path) {
    std::printf("Save step: %s %s\n", step, path.CStr());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(gSaveStepMs * 1000.0)));
}

}  // namespace

int main(int argc, char** argv) {
    double frames = 0.0, dt = 0.0, speed = 0.0;
    if ((argc != 6 && argc != 7) || !ParseToolNumber(argv[3], frames) || !ParseToolNumber(argv[4], dt) ||
        !ParseToolNumber(argv[5], speed) || frames < 0.0 || frames > 4294967295.0 || frames != std::floor(frames) ||
        dt < 0.0 || speed < 0.0 || argv[1][0] == 0 || argv[2][0] == 0 ||
        (argc == 7 && (!ParseToolNumber(argv[6], gSaveStepMs) || gSaveStepMs < 0.0 || gSaveStepMs > 60000.0)))
        return Usage();
    if (argc == 7)
        SetGameSaveStepHook(AnnounceSaveStep);
    GameHeadlessPlayer player(stdout);
    GameHeadlessRun run;
    run.repo = String(argv[1]);
    run.saves = String(argv[2]);
    run.frames = uint32_t(frames);
    run.dt = dt;
    run.speed = speed;
    run.afterFrame = GameHeadlessPlayer::Hook;
    run.user = &player;
    const bool ran = GameHeadless::RunFrames(run);
    ReleaseEngineGlobals();  // the log's echo is written out by now
    if (!ran) {
        std::fflush(stdout);
        std::fprintf(stderr, "gamerun: the game did not start; see the log above\n");
    }
    return ran ? 0 : 1;
}
