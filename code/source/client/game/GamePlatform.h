// GamePlatform: what the game state asks of the platform layer (registry values, display modes,
// full screen, folders, quit, sounds), filled in at start-up.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/String.h"

// One display mode: seven 32-bit fields as the platform lists them. flags bits 1-2 are the
// fixed-output setting (0 default, 1 stretched, 2 centred).
struct GameDisplayMode {
    uint32_t index;
    uint32_t layout;    // pixel layout code (0x5007 RGB)
    uint32_t type;      // component type code (0x600D unsigned normalised 8-bit sRGB)
    uint32_t width;
    uint32_t height;
    float refresh;      // Hz; 0 when the display does not tell
    uint32_t flags;
};

// The pixel layout and component type of the modes the game lists.
const uint32_t kGameModeLayoutRgb = 0x5007;
const uint32_t kGameModeTypeUnorm8Srgb = 0x600D;

// The five registry values of the game ("g_game.ty_..."), 8-byte values under the application's key.
extern const char* const kGameRegistryWindowSizeX;           // default 1280
extern const char* const kGameRegistryWindowSizeY;           // default 720
extern const char* const kGameRegistryIsFullscreen;          // default 0
extern const char* const kGameRegistryFullscreenModeIndex;   // default 0
extern const char* const kGameRegistryActiveProfileSlot;     // default 1

// The platform services the game calls. Without a platform (none registered with the game) each
// call fails as a missing service does: no registry value, no modes, no folders, nothing happens.
class GamePlatform {
public:
    virtual ~GamePlatform() = default;

    // The 8-byte registry value of that name; false when it is missing or unreadable.
    virtual bool ReadRegistryValue(StringView name, int64_t& value) = 0;
    // Stores the 8-byte registry value; false when it could not be written.
    virtual bool WriteRegistryValue(StringView name, int64_t value) = 0;
    // Appends the display's modes to the list.
    virtual void EnumDisplayModes(Array<GameDisplayMode>& modes) = 0;
    // Switches the display and the window into the mode; false when refused.
    virtual bool EnterFullscreen(const GameDisplayMode& mode) = 0;
    // Restores the desktop mode and the window's former style and place.
    virtual void LeaveFullscreen() = 0;
    // The folder of the running program, ending in "/".
    virtual String ModulePath() = 0;
    // The user's saved-games folder, without a trailing "/"; empty when unknown.
    virtual String SavedGamesFolder() = 0;
    // Clears the run flag so the message pump returns.
    virtual void Quit() = 0;
    // Plays the named game sound once; unknown names are ignored.
    virtual void PlaySound(StringView name) = 0;
    // Start-up's sound steps (the audio output opened and resumed, then the sounds loaded) and
    // shutdown's (output paused and closed, then the sounds released). Without a sound device
    // they do nothing.
    virtual void StartSound() {}
    virtual void StopSound() {}
    // Shows the player the text in the warning box and returns once it is answered; without a
    // display nothing is shown (the log has the text too).
    virtual void ShowWarning(StringView text) { (void)text; }
    // Asks the player the text's question in a box with two answers and returns once one is chosen:
    // true for yes. Where the box cannot label its buttons they read Yes and No, so the text ends in
    // the question yes answers. No is what Return, Escape and closing the box choose, and the answer
    // without a display: the one that changes nothing.
    virtual bool AskPlayer(StringView text, StringView yes, StringView no) {
        (void)text;
        (void)yes;
        (void)no;
        return false;
    }
};
