// The program's entry point: window settings, the game's start-up, the message pump (or the
// headless frames when no window can be made), shutdown, the settings written back and the
// engine's teardown; the same end when the user's session ends with the game running.
#include <cstdlib>

#include "app/GameHeadlessLoop.h"
#include "app/GameProgramStart.h"
#include "app/GameWindowPlatform.h"
#include "vis/VisRenderer.h"
#include "core/EngineTeardown.h"
#include "core/HostServices.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "game/Game.h"
#include "game/GameStartup.h"
#include "platform/SysSession.h"
#include "platform/SysWindow.h"

namespace {

// What the program's end needs, reachable from the session's end.
struct Program {
    Game& game;
    GameWindowPlatform& platform;
    VisRenderer& presentation;
    bool finished;
};

// Shutdown with its save, the settings written back, the teardown and the closing lines, once;
// then a closing console that waits for the save may let the process end.
void Finish(Program& program) {
    if (program.finished)
        return;
    program.finished = true;
    program.game.Shutdown();
    program.game.WriteWindowSettings();
    program.game.platform = nullptr;
    program.game.presentation = nullptr;
    program.platform.SetPresentation(nullptr);

    ReleaseEngineGlobals();
    SysWriteStandardOutput("\n---- Finished ----\n");
    SysWriteStandardOutput(SharedObj::Summary().CStr());
    ReleaseEngineGlobals();
    SysWriteStandardOutput(PoolAllocator::Summary().CStr());
    ReleaseEngineGlobals();
    ConfirmProgramEnd();
}

// The system may end the process as soon as the message of the session's end returns, and that
// message may come inside a frame (a message box's loop delivers it): the game ends here.
void FinishAtSessionEnd(void* user) {
    Finish(*static_cast<Program*>(user));
    std::exit(0);
}

}  // namespace

int main() {
    SysAttachStartingConsole();
    SysWriteStandardOutput("\n---- Startup ----\n");

    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer presentation(game);
    platform.SetPresentation(&presentation);
    game.platform = &platform;
    game.presentation = &presentation;

    GameHeadlessLoop::HoldSignals();
    game.ReadWindowSettings();
    if (const int status = GameProgramStart(game, GameStartupFolders::ForProgram())) {
        game.platform = nullptr;
        game.presentation = nullptr;
        platform.SetPresentation(nullptr);
        ReleaseEngineGlobals();
        return status;
    }
    Program program = {game, platform, presentation, false};
    SysSetSessionEndHandler(FinishAtSessionEnd, &program);
    if (presentation.HasWindow()) {
        // SIGINT and SIGTERM arrive as the window's close, through the video system's own handlers.
        GameHeadlessLoop::ReleaseSignals();
        SysPumpMessages();
    } else {
        GameHeadlessLoop::InstallSignalHandlers();
        GameHeadlessLoop::ReleaseSignals();
        GameHeadlessLoop::Run(
            game, [](void* user) { return static_cast<GameWindowPlatform*>(user)->QuitRequested(); }, &platform);
    }
    SysSetSessionEndHandler(nullptr, nullptr);
    Finish(program);
    return 0;
}
