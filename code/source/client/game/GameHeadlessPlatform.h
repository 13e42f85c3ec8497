// GameHeadlessPlatform: the platform services without a display or sound device (registry values in
// memory, a settable mode list, the program's folder and the user's data folder), and
// GameSoundPlatform, the same with the real sound output.
#pragma once
#include "core/HashMap.h"
#include "game/GamePlatform.h"

// For tools, tests and runs without a window. Registry values start at the game's defaults;
// full screen is only recorded; sounds are counted, not played.
class GameHeadlessPlatform : public GamePlatform {
public:
    // The default registry values and one 1280 x 720 mode at 60 Hz in RGB 8-bit sRGB.
    GameHeadlessPlatform();

    bool ReadRegistryValue(StringView name, int64_t& value) override;
    bool WriteRegistryValue(StringView name, int64_t value) override;
    void EnumDisplayModes(Array<GameDisplayMode>& modes) override;   // a copy of Modes()
    bool EnterFullscreen(const GameDisplayMode& mode) override;      // records the mode
    void LeaveFullscreen() override;
    String ModulePath() override;             // the running program's folder
    String SavedGamesFolder() override;       // SysUserFolder of saved games for the current user
    void Quit() override;                     // QuitRequested() becomes true
    void PlaySound(StringView name) override; // counted
    void StartSound() override { ++soundStarts; }
    void StopSound() override { ++soundStops; }
    void ShowWarning(StringView text) override { warnings.Append(text.ToString()); }   // kept, not shown
    // Kept with the answers' labels, not shown; answered from `answerYes`.
    bool AskPlayer(StringView text, StringView yes, StringView no) override {
        questions.Append(text.ToString());
        answers.Append(yes.ToString());
        answers.Append(no.ToString());
        return answerYes;
    }

    // The modes EnumDisplayModes lists.
    Array<GameDisplayMode>& Modes() { return modes; }
    bool IsFullscreen() const { return fullscreen; }
    const GameDisplayMode& FullscreenMode() const { return fullscreenMode; }
    bool QuitRequested() const { return quitRequested; }
    uint32_t SoundsPlayed() const { return soundsPlayed; }
    uint32_t SoundStarts() const { return soundStarts; }
    uint32_t SoundStops() const { return soundStops; }
    // The texts ShowWarning was given, oldest first.
    const Array<String>& Warnings() const { return warnings; }
    // The texts AskPlayer was given, oldest first, and the labels of their answers, yes then no.
    const Array<String>& Questions() const { return questions; }
    const Array<String>& Answers() const { return answers; }
    // What AskPlayer answers: no, as a player who cannot be asked, unless a test says yes.
    bool answerYes = false;

private:
    HashMap<String, int64_t> registry;
    Array<GameDisplayMode> modes;
    Array<String> warnings;
    Array<String> questions;
    Array<String> answers;
    GameDisplayMode fullscreenMode{};
    bool fullscreen = false;
    bool quitRequested = false;
    uint32_t soundsPlayed = 0;
    uint32_t soundStarts = 0;
    uint32_t soundStops = 0;
};

// The headless services with the real audio output and the game's sounds: what the program runs
// on until it has a window.
class GameSoundPlatform final : public GameHeadlessPlatform {
public:
    void PlaySound(StringView name) override;   // the sound player's PlaySound
    void StartSound() override;                 // GameSoundOpenOutput
    void StopSound() override;                  // GameSoundCloseOutput
};
