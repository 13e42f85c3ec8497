// GameHeadless: start-up, fixed frames and shutdown on given folders.
#include "game/GameHeadless.h"

#include "core/FsSystem.h"
#include "core/HostServices.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameStartup.h"
#include "game/Worker.h"

namespace {

// Waits until the worker has handled every posted request, at most about 10 s.
void AwaitWorker(const Worker& worker) {
    // An ended worker also stops the wait, since it may never report idle. After 10000 sleeps of 1
    // ms the frame goes ahead anyway.
    for (int i = 0; i < 10000 && !worker.IsIdle() && !worker.HasEnded(); ++i)
        SleepMs(1);
}

}  // namespace

bool GameHeadless::RunFrames(const GameHeadlessRun& run) {
    Game& game = GameInstance();
    // The game is process-wide while the three replacements below are locals, so the old pointers
    // are kept and put back before the locals are destroyed.
    GamePlatform* const oldPlatform = game.platform;
    GamePresentation* const oldPresentation = game.presentation;
    Worker* const oldWorker = game.worker;

    GameHeadlessPlatform platform;
    GameHeadlessPresentation presentation;
    Worker worker;
    game.platform = &platform;
    game.presentation = &presentation;
    game.worker = &worker;

    GameStartupFolders folders;
    folders.repo = run.repo;
    folders.repo.AppendChar('/');
    folders.saves = run.saves;
    game.ReadWindowSettings();
    const bool started = game.Startup(folders);
    if (started) {
        GameSetNumber(game.fforward, run.speed);
        // A quit request ends the run early, but the frame in which it came is still finished,
        // hook included.
        for (uint32_t i = 0; i < run.frames && !platform.QuitRequested(); ++i) {
            AwaitWorker(worker);
            game.Update(run.dt);
            game.UpdateScriptVariables();
            game.FinishFrame();
            if (run.afterFrame)
                run.afterFrame(game, run.user);
        }
        // Shutdown and the settings write need the headless services, so both come before the old
        // ones return.
        game.Shutdown();
        game.WriteWindowSettings();
    }

    // Reached after a failed start-up too, so the game never keeps pointers to this function's
    // locals.
    game.platform = oldPlatform;
    game.presentation = oldPresentation;
    game.worker = oldWorker;
    SetCurrentFsSystem(nullptr);
    return started;
}
