// GameProgramStart: the game's start as the program makes it, with the warning box a player sees
// when the game cannot start.
#pragma once

class Game;
struct GameStartupFolders;

// The exit status of a program whose game could not start.
const int kGameExitNotStarted = 1;
// The exit statuses of a game whose display ended under it, after it saved (or logged why not):
// the connection to the display broke or the display failed the game's requests, or another
// program destroyed the game's window; and of an end that did not finish within its limit then, the
// process ended by its watchdog without the save said done.
const int kGameExitDisplayLost = 3;
const int kGameExitWindowDestroyed = 4;
const int kGameExitEndTimedOut = 5;

// Starts the game on the folders: 0 when it runs (Shutdown must follow). When it cannot start
// (another game holds the save folder, no data tree, no start page), shows the warning box with
// the reason start-up logged, after start-up has taken down all it had set up (no window stays
// behind the box), and answers kGameExitNotStarted.
int GameProgramStart(Game& game, const GameStartupFolders& folders);
