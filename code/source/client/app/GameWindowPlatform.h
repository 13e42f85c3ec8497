// GameWindowPlatform: the platform services of the program with a window: registry values, display
// modes, full screen through the window's context, the user's folders, the message pump's end and
// the sounds.
#pragma once
#include "game/GamePlatform.h"

class GamePresentation;

// The registry values live under the application identifier's key; full screen goes to the
// presentation's window (refused without one).
class GameWindowPlatform final : public GamePlatform {
public:
    // Full screen switches the presentation's window; null refuses it.
    void SetPresentation(GamePresentation* shown) { presentation = shown; }

    bool ReadRegistryValue(StringView name, int64_t& value) override;   // SysRegistryKey::Find
    bool WriteRegistryValue(StringView name, int64_t value) override;   // SysRegistryKey::Write
    void EnumDisplayModes(Array<GameDisplayMode>& modes) override;      // SysEnumDisplayModes
    bool EnterFullscreen(const GameDisplayMode& mode) override;
    void LeaveFullscreen() override;
    String ModulePath() override;             // the running program's folder
    String SavedGamesFolder() override;       // SysUserFolder of saved games for the current user
    void Quit() override;                     // SysQuit; QuitRequested() becomes true
    void PlaySound(StringView name) override; // the sound player's PlaySound
    void StartSound() override;               // GameSoundOpenOutput
    void StopSound() override;                // GameSoundCloseOutput
    void ShowWarning(StringView text) override; // SysMessageBox, captioned "Aquasim"
    bool AskPlayer(StringView text, StringView yes, StringView no) override;   // SysQuestionBox, the same

    // True once Quit was called (the headless frames of a run without a window end on it).
    bool QuitRequested() const { return quitRequested; }

private:
    GamePresentation* presentation = nullptr;
    bool quitRequested = false;
};
