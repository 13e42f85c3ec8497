// GameHeadless: a whole run of the game without a window on given folders, for tests and tools.
#pragma once
#include <cstdint>

#include "core/String.h"

class Game;

// What one run does: the host folders, the frames and a hook after each frame.
struct GameHeadlessRun {
    String repo;                  // host folder mounted as /repo
    String saves;                 // host folder mounted as /saves
    uint32_t frames = 0;
    double dt = 1.0 / 60.0;       // every frame's dt
    double speed = 1.0;           // fforward after start-up
    // Called after each frame with the game and user (the player at the UI); may be null.
    void (*afterFrame)(Game& game, void* user) = nullptr;
    void* user = nullptr;
};

class GameHeadless {
public:
    // On the process-wide game with a headless platform and presentation and a worker of its own:
    // the window settings, start-up on the folders, fforward := speed, the frames (Update,
    // UpdateScriptVariables, FinishFrame, the hook), shutdown, the settings written back; then the
    // game's seams are put back and the file system unbound. Before each frame it waits (up to
    // 10 s) until the worker has answered what was posted, so a run does not depend on the
    // machine's speed. False, with nothing run, when another game holds the save folder.
    [[nodiscard]] static bool RunFrames(const GameHeadlessRun& run);
};
