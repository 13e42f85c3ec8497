// GameProgramStart: the game's start, or the box telling the player why it did not start.
#include "app/GameProgramStart.h"

#include "game/Game.h"
#include "game/GameStartup.h"
#include "platform/SysWindow.h"

int GameProgramStart(Game& game, const GameStartupFolders& folders) {
    if (game.Startup(folders))
        return 0;
    // The log has said why, but a player who started the game from a menu or a double click
    // sees no log: only a box before the program ends.
    SysMessageBox("Aquasim", game.startRefusal);
    return kGameExitNotStarted;
}
