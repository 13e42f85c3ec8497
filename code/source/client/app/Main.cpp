// The program's entry point: window settings, the game's start-up, the message pump (or the
// headless frames when no window can be made), shutdown, the settings written back and the
// engine's teardown.
#include <cstdio>

#include "app/GameHeadlessLoop.h"
#include "app/GameWindowPlatform.h"
#include "vis/VisRenderer.h"
#include "core/EngineTeardown.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "game/Game.h"
#include "platform/SysWindow.h"

int main() {
    std::printf("%s", "\n---- Startup ----\n");
    std::fflush(stdout);

    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer presentation(game);
    platform.SetPresentation(&presentation);
    game.platform = &platform;
    game.presentation = &presentation;

    GameHeadlessLoop::HoldSignals();
    game.ReadWindowSettings();
    if (!game.Startup()) {
        // The log has said why; the player who started the game from a menu sees it too.
        SysMessageBox("Aquasim", "The game is already running on this computer's saved games. "
                                 "Close it before starting the game again.");
        game.platform = nullptr;
        game.presentation = nullptr;
        platform.SetPresentation(nullptr);
        ReleaseEngineGlobals();
        return 1;
    }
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
    game.Shutdown();
    game.WriteWindowSettings();
    game.platform = nullptr;
    game.presentation = nullptr;
    platform.SetPresentation(nullptr);

    ReleaseEngineGlobals();
    std::printf("%s", "\n---- Finished ----\n");
    std::printf("%s", SharedObj::Summary().CStr());
    ReleaseEngineGlobals();
    std::printf("%s", PoolAllocator::Summary().CStr());
    ReleaseEngineGlobals();
    return 0;
}
