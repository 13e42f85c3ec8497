// GameSound: the game's sound player: eight voices, two envelopes, the sound table and the mixer.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/SpinLock.h"
#include "core/String.h"
#include "platform/SndVoice.h"

class Game;
class JsonValue;
struct SysAudioOutput;

// What one frame's update reads of the game: the tank's mains switch, the user interface's items,
// the main page and the profile.
struct GameSoundFrame {
    bool mainsOn = false;            // a tank is shown and its "hardware.user_mains" is not 0
    bool hasUi = false;              // the user interface exists
    uint32_t hotItem = 0;            // as the user interface reports them
    uint32_t activeItem = 0;
    bool hasPage = false;            // a main page is shown
    String page;                     // its path
    const JsonValue* profile = nullptr;  // the current profile, or null
};

// Voices: 0 tank ambience (looped, through the tank envelope), 1 splash, 2 UI feedback, 3 page
// changes, 4 events, 5 bell, 6 fanfare (unscaled), 7 music (through the music envelope).
const uint32_t kGameSoundVoices = 8;

// The sound player. Load and Release run on the main thread with the output resumed and closed
// respectively; Mix runs on the audio thread. PlaySound, Update, Mix and Release hold the lock for
// their whole run, so a buffer is always mixed from one consistent state.
class GameSound {
public:
    GameSound();
    ~GameSound();
    GameSound(const GameSound&) = delete;
    GameSound& operator=(const GameSound&) = delete;

    // Finds or creates the sound resources under "/repo/sound/" and sets up the voices; the
    // ambience and the fanfare load now, the rest when first played. Takes no lock.
    void Load();
    // Drops every voice's sound, the table and the playlist; the mixer must not run afterwards.
    void Release();
    // Starts the sound of that name ("ack", "beep", "click", "enter", "exit", "level_up",
    // "woosh_in", "woosh_out", "bell", "splash", "fanfare"; exact case); others do nothing.
    void PlaySound(StringView name);
    // The per-frame logic from what the game shows: the mains gate, UI and page sounds, volumes,
    // the music gate and the playlist.
    void Update(Game& game);
    void Update(const GameSoundFrame& frame);
    // Writes count / 32 whole blocks of 32 signed 16-bit samples; samples past them are untouched.
    void Mix(int16_t* samples, uint32_t count);
    // Makes sound (a SndResource, or none) the voice's sound and loads it now when it is not loaded.
    void StartVoice(uint32_t voice, SharedRef sound);

    // What the frame's update reads of the game.
    static GameSoundFrame FrameOf(Game& game);

    // For inspection.
    const SndVoice& Voice(uint32_t i) const { return voices[i]; }
    SndVoice& Voice(uint32_t i) { return voices[i]; }
    SndEnvelope& TankEnvelope() { return tankEnvelope; }
    SndEnvelope& MusicEnvelope() { return musicEnvelope; }
    uint32_t SplashIndex() const { return splashIndex; }

    float menuVolume;
    float tankVolume;
    float musicVolume;
    SpinLockWord lock;
    String lastPage;
    uint32_t lastHotItem;
    uint32_t lastActiveItem;

private:
    enum Entry { kBell, kAck, kBeep, kClick, kEnter, kExit, kLevelUp, kWooshIn, kWooshOut, kSplash1, kEntries = kSplash1 + 4 };
    static const uint32_t kPlaylistSlots = 5;

    // Starts the entry's sound on the voice with gain 0.5 and k 1, from frame 0, not looping.
    void StartEntry(uint32_t voice, uint32_t entry);
    // Rewinds the voice and lets it play when its sound loaded.
    void Rewind(uint32_t voice);
    void UpdateLocked(const GameSoundFrame& frame);

    SndVoice voices[kGameSoundVoices];
    SndEnvelope tankEnvelope;
    SndEnvelope musicEnvelope;
    SharedRef table[kEntries];
    uint32_t splashIndex;
    SharedRef playlist[kPlaylistSlots];
    uint32_t playlistCount;
    uint32_t playlistIndex;
};

// The program's sound player.
GameSound& GameSoundInstance();

// The audio fill callback: mixes the buffer's 16-bit samples with the program's sound player.
void GameAudioCallback(SysAudioOutput* output, uint64_t user, void* samples, uint32_t bytes);

// Start-up's sound steps: opens the audio output (32000 Hz, 16 bits, one channel, three buffers of
// 2048 bytes, GameAudioCallback), keeps it in the process-wide slot, resumes it, then loads the
// sounds. Without a device the slot stays empty and the game runs silent.
void GameSoundOpenOutput();
// Shutdown's sound steps: pauses and closes the output in the slot (none: nothing), empties the
// slot, then releases the sounds; no callback runs once it returns.
void GameSoundCloseOutput();
// The output in the process-wide slot, or null.
SysAudioOutput* GameSoundOutput();
