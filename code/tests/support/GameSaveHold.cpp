// GameSaveHold: linked into a test build of the game, it holds every save at its first step until a
// file appears, so that a test can act while the game is in the middle of a save.
//
// AQUASIM_SAVE_HOLD names the file (a host path); unset, saves run as in the game. Each step of a
// save says "Save step: " with its name and path on the standard output; a held save waits for
// the file for at most two minutes, then goes on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/String.h"
#include "gamedb/GameSaveSet.h"

namespace {

const int kHoldLimitMs = 120000;
const int kPollMs = 20;

bool Exists(const char* path) {
    if (std::FILE* file = std::fopen(path, "rb")) {
        std::fclose(file);
        return true;
    }
    return false;
}

void HoldStep(const char* step, const String& path) {
    std::printf("Save step: %s %s\n", step, path.CStr());
    std::fflush(stdout);
    const char* release = std::getenv("AQUASIM_SAVE_HOLD");
    for (int waited = 0; waited < kHoldLimitMs && !Exists(release); waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

struct InstallHold {
    InstallHold() {
        const char* release = std::getenv("AQUASIM_SAVE_HOLD");
        if (release && release[0] != 0)
            SetGameSaveStepHook(HoldStep);
    }
};

const InstallHold gInstallHold;

}  // namespace
