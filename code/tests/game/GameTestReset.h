// ResetTestGame: the process-wide game put back as a test found it, its databases and resources dropped.
#pragma once
#include "core/ResourceFinder.h"
#include "game/Game.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"

// Drops the page, the databases, the loaded resources and the configuration, and puts back the
// worker, the language, the play state, the choice to quit without saving and the active slot that a
// test of saves changed; unregisters the test's page finder.
inline void ResetTestGame(Game& game) {
    game.worker = &g_worker;
    game.uipage.Clear();
    game.tankDb.Reset();
    game.inventoryDb.Reset();
    game.profileDb.Reset();
    g_gameDatabases = GameDatabases();
    game.ReleaseResources();
    game.configuration.Reset();
    game.language.Text() = String();
    game.playingBefore = false;
    game.quitWithoutSaving = false;
    game.slotLoaded = false;
    game.savedAtQuit = Array<GameSaveFile>();
    game.endCause = String();
    game.toldSaveFailure = GameSaveFailure();
    game.pendingNewGame = GameSaveFolder();
    GameSetNumber(game.activeprofileslot, 0.0);
    RegisterResourceFinder("UiScriptResource", nullptr);
}
