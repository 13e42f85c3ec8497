// GameWindowPlatform: the game's platform services on the real registry, display, folders and sound.
#include "app/GameWindowPlatform.h"

#include "game/GamePresentation.h"
#include "core/HostServices.h"
#include "game/GameSound.h"
#include "game/GameStartup.h"
#include "platform/SysDisplay.h"
#include "platform/SysRegistry.h"
#include "platform/SysUserFolder.h"
#include "platform/SysWindow.h"

// Leaves value untouched when the name is not found. The registry holds unsigned 64-bit numbers;
// the casts here and in WriteRegistryValue bring a negative back intact, so -1 is stored as all
// ones and read as -1.
bool GameWindowPlatform::ReadRegistryValue(StringView name, int64_t& value) {
    uint64_t stored = 0;
    if (!SysRegistryKey(kGameApplicationId).Find(name, stored))
        return false;
    value = int64_t(stored);
    return true;
}

bool GameWindowPlatform::WriteRegistryValue(StringView name, int64_t value) {
    SysRegistryKey(kGameApplicationId).Write(name, uint64_t(value));
    return true;   // the registry reports no failures
}

// Appends to modes without emptying it first, so entries already there stay.
void GameWindowPlatform::EnumDisplayModes(Array<GameDisplayMode>& modes) {
    Array<SysDisplayMode> list;
    SysEnumDisplayModes(list);
    for (const SysDisplayMode& m : list)
        modes.Append(GameDisplayMode{m.index, uint32_t(m.layout), uint32_t(m.type), m.width, m.height, m.refresh,
                                     m.flags});
}

// Answers false when no presentation is set, so a caller must not take the switch for granted.
bool GameWindowPlatform::EnterFullscreen(const GameDisplayMode& mode) {
    return presentation && presentation->EnterFullscreen(mode);
}

void GameWindowPlatform::LeaveFullscreen() {
    if (presentation)
        presentation->LeaveFullscreen();
}

// Keeps the path up to and including its last '/': "/opt/game/bin" has it at index 9, so the first
// 10 characters, "/opt/game/", are returned. The -1 start tells "no slash", which gives an empty
// string, from a slash at index 0, which gives "/".
String GameWindowPlatform::ModulePath() {
    String path = GetCallerModulePath();
    const char* text = path.CStr();
    int32_t slash = -1;
    for (int32_t i = 0; text[i]; ++i)
        if (text[i] == '/')
            slash = i;
    return slash >= 0 ? String(text, uint32_t(slash + 1)) : String();
}

String GameWindowPlatform::SavedGamesFolder() { return SysUserFolder(kSysFolder_SavedGames, false); }

// The flag is set before SysQuit, so whatever that call sets off already finds it true.
void GameWindowPlatform::Quit() {
    quitRequested = true;
    SysQuit();
}

void GameWindowPlatform::ShowWarning(StringView text) { SysMessageBox("Aquasim", text); }

bool GameWindowPlatform::AskPlayer(StringView text, StringView yes, StringView no) {
    return SysQuestionBox("Aquasim", text, yes, no);
}

void GameWindowPlatform::PlaySound(StringView name) { GameSoundInstance().PlaySound(name); }

void GameWindowPlatform::StartSound() { GameSoundOpenOutput(); }

void GameWindowPlatform::StopSound() { GameSoundCloseOutput(); }
