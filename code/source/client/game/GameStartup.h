// GameStartup: the application identifier and the host folders that the game's start-up mounts.
#pragma once
#include "core/String.h"

// The application identifier: it names the registry key and the save folder.
extern const char* const kGameApplicationId;   // "org.aquasim.aquasim"

// Where start-up finds the data tree and keeps the saves.
struct GameStartupFolders {
    String repo;    // host base of /repo; /models is this text + "/models"
    String saves;   // host base of /saves; empty: the save folder is not mounted
    // The program's own start: a data tree without "config/game.ini", or whose start page the HUD
    // cannot load, stops it. Tools and tests may start on a tree without content.
    bool dataRequired = false;

    // The folders of the running program: RepoBaseOf its file's path, SavesBaseOf the current
    // user's saved-games folder; its data is required.
    static GameStartupFolders ForProgram();
    // The program file's folder (the path cut before its last "/", the whole path without one)
    // followed by "/../repo/".
    static String RepoBaseOf(StringView programPath);
    // The saved-games folder + "/" + the application identifier; empty for an empty folder (no
    // save folder rather than one at the file system's root).
    static String SavesBaseOf(StringView savedGames);
};
