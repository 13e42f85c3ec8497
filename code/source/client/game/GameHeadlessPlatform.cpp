// GameHeadlessPlatform: registry values in memory, a fixed mode list, the user's folders; and
// GameSoundPlatform's sound through the program's audio output.
#include "game/GameHeadlessPlatform.h"

#include "core/HostServices.h"
#include "game/GameSound.h"
#include "platform/SysUserFolder.h"

GameHeadlessPlatform::GameHeadlessPlatform() {
    // These five names can be read from the start; any other name is missing until it is written.
    registry.InsertOrAssign(String(kGameRegistryWindowSizeX), 1280);
    registry.InsertOrAssign(String(kGameRegistryWindowSizeY), 720);
    registry.InsertOrAssign(String(kGameRegistryIsFullscreen), 0);
    registry.InsertOrAssign(String(kGameRegistryFullscreenModeIndex), 0);
    registry.InsertOrAssign(String(kGameRegistryActiveProfileSlot), 1);
    modes.Append(GameDisplayMode{0, kGameModeLayoutRgb, kGameModeTypeUnorm8Srgb, 1280, 720, 60.0f, 0});
}

bool GameHeadlessPlatform::ReadRegistryValue(StringView name, int64_t& value) {
    HashMap<String, int64_t>::Node* node = registry.Find(name);
    // A missing name leaves value untouched, so what the caller put there beforehand survives.
    if (!node)
        return false;
    value = node->value;
    return true;
}

bool GameHeadlessPlatform::WriteRegistryValue(StringView name, int64_t value) {
    // Adds the name or replaces its value; it lasts only as long as this object.
    registry.InsertOrAssign(name.ToString(), value);
    return true;
}

void GameHeadlessPlatform::EnumDisplayModes(Array<GameDisplayMode>& out) {
    // Appends without clearing, so entries already in out stay in front.
    for (const GameDisplayMode& mode : modes)
        out.Append(mode);
}

bool GameHeadlessPlatform::EnterFullscreen(const GameDisplayMode& mode) {
    fullscreenMode = mode;
    fullscreen = true;
    return true;
}

// Only the flag drops: FullscreenMode() still answers the last mode entered.
void GameHeadlessPlatform::LeaveFullscreen() { fullscreen = false; }

String GameHeadlessPlatform::ModulePath() {
    String path = GetCallerModulePath();
    const char* text = path.CStr();
    // Ends as the index of the last '/', or -1 when there is none, which gives an empty string.
    // The slash itself is kept: for "/opt/game/bin" it is 9, so the first 10 characters,
    // "/opt/game/", are returned.
    int32_t slash = -1;
    for (int32_t i = 0; text[i]; ++i)
        if (text[i] == '/')
            slash = i;
    return slash >= 0 ? String(text, uint32_t(slash + 1)) : String();
}

String GameHeadlessPlatform::SavedGamesFolder() { return SysUserFolder(kSysFolder_SavedGames, false); }

void GameHeadlessPlatform::Quit() { quitRequested = true; }

void GameHeadlessPlatform::PlaySound(StringView) { ++soundsPlayed; }

// Replaces the counting version, so SoundsPlayed() stays 0 on this platform; the two overrides
// below do the same to the start and stop counts.
void GameSoundPlatform::PlaySound(StringView name) { GameSoundInstance().PlaySound(name); }

void GameSoundPlatform::StartSound() { GameSoundOpenOutput(); }

void GameSoundPlatform::StopSound() { GameSoundCloseOutput(); }
