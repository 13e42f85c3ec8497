// GameSound: loading the game's sounds, starting them by name and from the game's state, and
// mixing the voices into 16-bit samples.
#include "game/GameSound.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/JsonValue.h"
#include "game/Game.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "platform/SndResource.h"
#include "platform/SysAudio.h"
#include "sim/TankSim.h"

namespace {

// The order must match the Entry enum, because Load fills table[i] from row i and StartEntry looks
// sounds up by enum value: row 0 is kBell, and row 9, kSplash1, is the first of four splash files
// that must stay adjacent.
const char* const kEntryFiles[] = {
    "/repo/sound/bell.wav",       "/repo/sound/menu_ack.wav",   "/repo/sound/menu_beep.wav",
    "/repo/sound/menu_click.wav", "/repo/sound/menu_enter.wav", "/repo/sound/menu_exit.wav",
    "/repo/sound/level_up.wav",   "/repo/sound/woosh_in.wav",   "/repo/sound/woosh_out.wav",
    "/repo/sound/splash_01.wav",  "/repo/sound/splash_02.wav",  "/repo/sound/splash_03.wav",
    "/repo/sound/splash_04.wav"};
const char* const kAmbienceFile = "/repo/sound/tank_03.wav";
const char* const kMusicFile = "/repo/sound/fintide_music.wav";

// The pages during which the music may be heard, tested in this order.
const char* const kMenuPages[] = {"credits.ui", "profiles.ui", "start.ui", "settings.ui", "newgame.ui",
                                  "newgame-warning.ui"};

// Plain case-sensitive substring search. A part longer than the text gives false, because i + n <=
// length then fails at once. "newgame.ui" is not found in "newgame-warning.ui", which is why
// kMenuPages lists both.
bool Contains(const String& text, const char* part) {
    const uint32_t n = uint32_t(std::strlen(part));
    const uint32_t length = text.Length();
    const char* data = text.Data();
    for (uint32_t i = 0; i + n <= length; ++i)
        if (std::memcmp(data + i, part, n) == 0)
            return true;
    return false;
}

bool Loaded(const SharedRef& sound) {
    return sound && sound.As<SndResource>()->State() == kState_LoadSuccess;
}

// Reads a volume: integers, doubles and numeric text; anything else leaves it. A value that is not
// finite (the text "nan", say) would drive every sample to full scale, so it counts as 0.
void ReadVolume(const JsonValue* profile, const char* path, float& volume) {
    if (!profile)
        return;
    // Starts from the current volume, and the result is stored only when GetFloat succeeds, so a
    // missing or unreadable setting keeps the last good value.
    float value = volume;
    if (JsonValue::GetFloat(profile->Get(path), value))
        volume = std::isfinite(value) ? value : 0.0f;
}

}  // namespace

// All three volumes start at 0, so the menu and tank sums stay silent until an update has read a
// profile.
GameSound::GameSound()
    : menuVolume(0.0f), tankVolume(0.0f), musicVolume(0.0f), lock(1), lastHotItem(0), lastActiveItem(0),
      tankEnvelope(SndEnvelope::Rate(3.125e-5f), SndEnvelope::Rate(1.25e-4f), 0.5f),
      musicEnvelope(SndEnvelope::Rate(1.5625e-5f), SndEnvelope::Rate(6.25e-5f), 0.125f), splashIndex(0),
      playlistCount(0), playlistIndex(0) {
    for (SndVoice& v : voices) {
        v.gain = 0.5f;
        v.k = 1.0f;
    }
    voices[7].gain = 0.25f;
    voices[7].k = 0.015625f;
}

GameSound::~GameSound() {}

// Leaves position, loop and playing as they were, so callers must set them afterwards, usually
// through Rewind. Takes no lock itself; UpdateLocked and PlaySound call it with the lock already
// held.
void GameSound::StartVoice(uint32_t voice, SharedRef sound) {
    SndVoice& v = voices[voice];
    v.sound = std::move(sound);
    if (v.sound)
        v.sound.As<SndResource>()->Load();  // nothing when already loaded or failed
}

void GameSound::Rewind(uint32_t voice) {
    SndVoice& v = voices[voice];
    v.position = 0;
    v.loop = false;
    // A missing sound or one that failed to load leaves the voice stopped, so callers need no
    // check of their own.
    v.playing = Loaded(v.sound);
}

// Each voice holds one sound, so a new entry cuts off whatever the voice was playing. StartVoice
// must come before Rewind, which decides from the new sound's state whether to play.
void GameSound::StartEntry(uint32_t voice, uint32_t entry) {
    StartVoice(voice, table[entry]);
    voices[voice].k = 1.0f;
    voices[voice].gain = 0.5f;
    Rewind(voice);
}

void GameSound::Load() {
    StartVoice(0, SndResource::FindOrCreate(kAmbienceFile, kResource_Create | kResource_Find));
    voices[0].k = 1.0f;
    voices[0].gain = 0.5f;
    voices[0].position = 0;
    // The ambience runs from here on and is made audible by the tank envelope alone. Nothing later
    // restarts voice 0, so if the file fails to load now, the ambience stays silent.
    bool ambience = Loaded(voices[0].sound);
    voices[0].loop = ambience;
    voices[0].playing = ambience;

    // The fanfare shares its file with the "level_up" entry but has its own voice, so it skips the
    // menu volume. It waits here until PlaySound rewinds it.
    StartVoice(6, SndResource::FindOrCreate("/repo/sound/level_up.wav", kResource_Create | kResource_Find));
    voices[6].gain = 0.5f;
    voices[6].k = 1.0f;
    voices[6].playing = false;
    voices[7].gain = 0.25f;
    voices[7].k = 0.015625f;
    // Left empty and stopped on purpose: the next update sees voice 7 idle and starts the playlist
    // on it.
    voices[7].sound.Reset();
    voices[7].playing = false;

    for (uint32_t i = 0; i < kEntries; ++i)
        table[i] = SndResource::FindOrCreate(kEntryFiles[i], kResource_Create | kResource_Find);
    playlist[0] = SndResource::FindOrCreate(kMusicFile, kResource_Create | kResource_Find);
    playlistCount = 1;
    splashIndex = 0;
    playlistIndex = 0;
}

void GameSound::Release() {
    // Waits for a Mix in progress to finish its buffer before any sound is dropped.
    SpinLock holder(&lock);
    holder.Acquire();
    for (SndVoice& v : voices) {
        v.sound.Reset();
        v.playing = false;
    }
    for (SharedRef& entry : table)
        entry.Reset();
    for (SharedRef& slot : playlist)
        slot.Reset();
}

void GameSound::PlaySound(StringView name) {
    struct Named {
        const char* name;
        uint32_t voice;
        uint32_t entry;
    };
    // Names that share a voice interrupt one another: "click" cuts off "beep" on voice 2, while
    // "bell" has voice 5 to itself.
    static const Named kNames[] = {{"ack", 3, kAck},          {"beep", 2, kBeep},          {"click", 2, kClick},
                                   {"enter", 3, kEnter},      {"exit", 3, kExit},          {"level_up", 4, kLevelUp},
                                   {"woosh_in", 4, kWooshIn}, {"woosh_out", 4, kWooshOut}, {"bell", 5, kBell}};
    const char* chars = name.Chars();
    if (!chars)
        return;
    const uint32_t length = name.Length();
    // Lengths are compared first, so memcmp stays inside both texts and name needs no terminating
    // zero.
    auto is = [&](const char* text) { return std::strlen(text) == length && std::memcmp(chars, text, length) == 0; };
    SpinLock holder(&lock);
    holder.Acquire();
    for (const Named& n : kNames) {
        if (is(n.name)) {
            StartEntry(n.voice, n.entry);
            return;
        }
    }
    if (is("splash")) {
        // Splashes rotate: index 0 plays entry 9 (splash_01), index 3 plays entry 12 (splash_04),
        // then it wraps to 0.
        StartEntry(1, kSplash1 + splashIndex);
        splashIndex = (splashIndex + 1) % 4;
    } else if (is("fanfare")) {
        Rewind(6);
    }
}

// Runs before Update takes the lock, so the mixer is not held up while the game is queried. The
// profile pointer is borrowed, so the frame should be used at once and not kept.
GameSoundFrame GameSound::FrameOf(Game& game) {
    GameSoundFrame frame;
    GamePresentation* presentation = game.presentation;
    GameTankView* view = presentation ? presentation->TankOnScreen() : nullptr;
    TankSim* record = view ? view->TankRecord() : nullptr;
    if (record && game.tankDb.Contains(uint32_t(record->id))) {
        int32_t mains = 0;
        const JsonValue* tank = game.tankDb.Find(uint32_t(record->id));
        frame.mainsOn = JsonValue::GetInt(tank->Get("hardware.user_mains"), mains) && mains != 0;
    }
    if (presentation) {
        frame.hasUi = presentation->UiItems(frame.hotItem, frame.activeItem);
        frame.hasPage = presentation->MainPageName(frame.page);
    }
    frame.profile = game.CurrentProfile();
    return frame;
}

void GameSound::Update(Game& game) { Update(FrameOf(game)); }

void GameSound::Update(const GameSoundFrame& frame) {
    SpinLock holder(&lock);
    holder.Acquire();
    UpdateLocked(frame);
}

void GameSound::UpdateLocked(const GameSoundFrame& frame) {
    // The tank ambience fades in while the shown tank's mains power is on.
    tankEnvelope.gate = frame.mainsOn;

    if (frame.hasUi) {
        // Values from 0xFFFF0000 up count as no item, so they make no click.
        uint32_t hot = frame.hotItem >= 0xFFFF0000u ? 0 : frame.hotItem;
        // The hot item is frozen while something is pressed. Example: hovering item 5 clicks;
        // pressing it sets lastActiveItem to 5; releasing over it finds both at 5 and beeps.
        // Releasing over item 7 first moves lastHotItem to 7, so it clicks instead.
        if (hot != lastHotItem && frame.activeItem == 0) {
            if (hot != 0)
                StartEntry(2, kClick);
            lastHotItem = hot;
        }
        // A press released over the item that was pressed.
        if (lastHotItem != 0 && lastHotItem == lastActiveItem && frame.activeItem == 0)
            StartEntry(2, kBeep);
        // Must follow the release test, which needs the previous frame's value; storing 0 here
        // also keeps the beep from repeating.
        lastActiveItem = frame.activeItem;
    }

    // The first page shown makes no sound, nor does one that follows a frame without a page, since
    // lastPage is then empty.
    if (!lastPage.IsEmpty() && frame.hasPage && !frame.page.Equals(lastPage)) {
        if (Contains(frame.page, "start.ui"))
            StartEntry(3, kAck);
        else if (Contains(frame.page, "quit.ui"))
            StartEntry(3, kExit);
        else
            StartEntry(3, kEnter);
    }
    lastPage = frame.hasPage ? frame.page : String();

    ReadVolume(frame.profile, "settings.sound_menu_volume", menuVolume);
    ReadVolume(frame.profile, "settings.sound_tank_volume", tankVolume);
    ReadVolume(frame.profile, "settings.sound_music_volume", musicVolume);

    bool menuPage = false;
    if (frame.hasPage)
        for (const char* name : kMenuPages)
            if (Contains(frame.page, name)) {
                menuPage = true;
                break;
            }
    // The gate affects only loudness: voice 7 keeps advancing on other pages, so the music is not
    // restarted on return to a menu.
    musicEnvelope.gate = musicVolume != 0.0f && menuPage;
    musicEnvelope.target = musicVolume * 0.5f;

    // The count test also guards the modulo below. With one track the index stays 0, so the same
    // music repeats.
    if (!voices[7].playing && playlistCount != 0) {
        StartVoice(7, playlist[playlistIndex]);
        Rewind(7);
        playlistIndex = (playlistIndex + 1) % playlistCount;
    }
}

void GameSound::Mix(int16_t* samples, uint32_t count) {
    SpinLock holder(&lock);
    holder.Acquire();
    // A 2048-byte buffer holds 1024 samples, which makes 32 blocks; a count of 100 would fill 96
    // samples.
    const uint32_t blocks = count / kSndBlock;
    for (uint32_t b = 0; b < blocks; ++b) {
        float tank[kSndBlock] = {0};
        float menu[kSndBlock] = {0};
        // Voices and envelopes are rendered once per block whatever the volumes are, so muted
        // sounds keep time. The envelope must be rendered before it is multiplied into voice 0;
        // the splash on voice 1 bypasses it and is heard with the mains off.
        tankEnvelope.Render();
        voices[0].Render();
        MultiplyBlock(voices[0].block, tankEnvelope.block);
        AddBlock(tank, voices[0].block);
        voices[1].Render();
        AddBlock(tank, voices[1].block);
        for (uint32_t v = 2; v <= 5; ++v) {
            voices[v].Render();
            AddBlock(menu, voices[v].block);
        }
        voices[7].Render();
        musicEnvelope.Render();
        voices[6].Render();
        int16_t* out = samples + size_t(b) * kSndBlock;
        for (uint32_t i = 0; i < kSndBlock; ++i) {
            float s = menu[i] * menuVolume + tank[i] * tankVolume;
            // Music volume is already in the envelope's target, so it is not applied again here.
            s += musicEnvelope.block[i] * voices[7].block[i];
            s += voices[6].block[i];
            // The half makes the truncating cast round positive values to nearest: 0.5 becomes
            // 16383.5, then 16384.
            s = s * 32767.0f + 0.5f;
            // Clamping has to come before the cast, since converting an out-of-range float to
            // int16_t is undefined; full scale 1.0 gives 32767.5 and is cut to 32767.
            if (s < -32767.0f)
                s = -32767.0f;
            else if (!(s <= 32767.0f))
                s = 32767.0f;  // a NaN too
            out[i] = int16_t(s);
        }
    }
}

GameSound& GameSoundInstance() {
    // Never destroyed: the audio thread may still hold it while the program exits.
    static GameSound* sound = new GameSound;
    return *sound;
}

void GameAudioCallback(SysAudioOutput*, uint64_t, void* samples, uint32_t bytes) {
    GameSoundInstance().Mix(static_cast<int16_t*>(samples), bytes / 2);
}

namespace {

// The output start-up opened, until shutdown closes it. Main thread only.
SysAudioOutput* sOutput = nullptr;

}  // namespace

void GameSoundOpenOutput() {
    // An output that is already open is kept. Each buffer lasts 32 ms (1024 samples at 32000 Hz).
    if (!sOutput)
        sOutput = SysAudioOpen(GameAudioCallback, 0, 32000, 16, 1, 2048, 3);
    SysAudioResume(sOutput);
    GameSoundInstance().Load();
}

void GameSoundCloseOutput() {
    // The output is closed before Release because the callback mixes from the voices that Release
    // empties.
    SysAudioPause(sOutput);
    SysAudioClose(sOutput);
    sOutput = nullptr;
    GameSoundInstance().Release();
}

SysAudioOutput* GameSoundOutput() { return sOutput; }
