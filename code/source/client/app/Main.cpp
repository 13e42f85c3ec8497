// The program's entry point: window settings, the game's start-up, its frames, shutdown and the
// engine's teardown.
#include <cstdio>

#include "app/GameHeadlessLoop.h"
#include "core/EngineTeardown.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"

int main() {
    GameHeadlessLoop::InstallSignalHandlers();
    std::printf("%s", "\n---- Startup ----\n");
    std::fflush(stdout);

    // Until the window exists the game runs on the headless services, with real sound.
    GameSoundPlatform platform;
    GameHeadlessPresentation presentation;
    Game& game = GameInstance();
    game.platform = &platform;
    game.presentation = &presentation;

    game.ReadWindowSettings();
    game.Startup();
    GameHeadlessLoop::Run(game, platform);
    game.Shutdown();
    game.WriteWindowSettings();
    game.platform = nullptr;
    game.presentation = nullptr;

    ReleaseEngineGlobals();
    std::printf("%s", "\n---- Finished ----\n");
    std::printf("%s", SharedObj::Summary().CStr());
    ReleaseEngineGlobals();
    std::printf("%s", PoolAllocator::Summary().CStr());
    ReleaseEngineGlobals();
    return 0;
}
