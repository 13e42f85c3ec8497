// The game's window settings: the five registry values, the window size and the UI units; the
// last tank kept for the next start.
#include <cstdint>

#include "game/Game.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "script/DomValue.h"

namespace {

const int64_t kDefaultWidth = 1280;
const int64_t kDefaultHeight = 720;
const int64_t kMinimumWidth = 64;    // one UI unit across
const int64_t kMinimumHeight = 36;

int64_t ReadValue(GamePlatform* platform, const char* name, int64_t fallback) {
    int64_t value = fallback;
    if (!platform || !platform->ReadRegistryValue(name, value))
        value = fallback;
    return value;
}

}  // namespace

void Game::ReadWindowSettings() {
    int64_t width = ReadValue(platform, kGameRegistryWindowSizeX, kDefaultWidth);
    int64_t height = ReadValue(platform, kGameRegistryWindowSizeY, kDefaultHeight);
    const int64_t fullscreen = ReadValue(platform, kGameRegistryIsFullscreen, 0);
    const int64_t modeIndex = ReadValue(platform, kGameRegistryFullscreenModeIndex, 0);
    const int64_t slot = ReadValue(platform, kGameRegistryActiveProfileSlot, 1);
    // A window smaller than one unit each way would make the unit 0 and the UI sizes NaN.
    if (width < kMinimumWidth)
        width = kDefaultWidth;
    if (height < kMinimumHeight)
        height = kDefaultHeight;
    GameSetNumber(windowsizex, double(width));
    GameSetNumber(windowsizey, double(height));
    GameSetBool(isfullscreen, fullscreen != 0);
    GameSetNumber(fullscreenmodeindex, double(modeIndex));
    GameSetNumber(activeprofileslot, double(slot));
    windowWidth = float(windowsizex.Value());
    windowHeight = float(windowsizey.Value());
    g_uiUnits = GameUiUnits::ForWindow(windowWidth, windowHeight);
}

void Game::WriteWindowSettings() {
    if (!platform)
        return;
    // A failing write is ignored: the next start reads the defaults or the older values.
    platform->WriteRegistryValue(kGameRegistryWindowSizeX, DomTruncate(windowsizex.Value()));
    platform->WriteRegistryValue(kGameRegistryWindowSizeY, DomTruncate(windowsizey.Value()));
    platform->WriteRegistryValue(kGameRegistryIsFullscreen, isfullscreen.ToBool() ? 1 : 0);
    platform->WriteRegistryValue(kGameRegistryFullscreenModeIndex, DomTruncate(fullscreenmodeindex.Value()));
    platform->WriteRegistryValue(kGameRegistryActiveProfileSlot, DomTruncate(activeprofileslot.Value()));
}

void Game::StoreLastTank() {
    if (profileDb.Count() == 0)
        return;
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return;
    GameTankView* shown = presentation ? presentation->TankOnScreen() : nullptr;
    // A tank asked of the worker and not yet shown (a quit while the start still opens it) is the one
    // the player goes back to.
    const int32_t last = shown ? shown->TankId() : openTankRequest != 0 ? openTankId : 0;
    profile->GetOrAddObject("settings")->AddMember("last_tankid")->SetInt(last);
}
