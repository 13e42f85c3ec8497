// Tests of the game's sound player: loading, sounds by name, UI and page sounds, volumes, the
// music gate and playlist, and the mixer's block and clamping rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../support/ScratchFolder.h"
#include "../support/StubTankView.h"
#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "../platform/SoundTestSupport.h"
#include "core/FsHostTree.h"
#include "core/HostServices.h"
#include "core/FsMountTable.h"
#include "core/JsonValue.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GamePresentation.h"
#include "game/GameSound.h"
#include "game/GameTankView.h"
#include "platform/SndResource.h"

using namespace soundtest;

namespace {

const char* const kSoundNames[] = {"tank_03",    "level_up",   "bell",       "menu_ack",  "menu_beep",
                                   "menu_click", "menu_enter", "menu_exit",  "woosh_in",  "woosh_out",
                                   "splash_01",  "splash_02",  "splash_03",  "splash_04", "fintide_music"};

// 16-bit mono at 32000 Hz: frames samples of one value.
Bytes Constant(int16_t value, uint32_t frames) {
    Bytes data;
    for (uint32_t i = 0; i < frames; ++i)
        Put16(data, uint16_t(value));
    return Riff({Chunk("fmt ", FmtBody(1, 1, 32000, 16, 2)), Chunk("data", data)});
}

class GameSoundTest : public ::testing::Test {
protected:
    fstest::BoundRepo repo;
    GameSound sound;

    GameSoundTest() {
        std::filesystem::create_directories(std::filesystem::u8path(repo.Host("sound")));
        for (const char* name : kSoundNames)
            WriteHostFile(repo.Host(std::string("sound/") + name + ".wav"), Constant(1000, 4000));
    }
    ~GameSoundTest() override { sound.Release(); }

    // The file name of the sound the voice plays, or "" when it is silent.
    std::string Playing(uint32_t voice) {
        const SndVoice& v = sound.Voice(voice);
        if (!v.playing || !v.sound)
            return "";
        const String& name = v.sound.As<SndResource>()->Name();
        std::string path(name.Data(), name.Length());
        return path.substr(path.rfind('/') + 1);
    }
    // Silences a voice so that the next start on it shows.
    void Silence(uint32_t voice) { sound.Voice(voice).playing = false; }
    static GameSoundFrame Frame(const char* page = nullptr) {
        GameSoundFrame frame;
        if (page) {
            frame.hasPage = true;
            frame.page = page;
        }
        return frame;
    }
    static GameSoundFrame Ui(uint32_t hot, uint32_t active) {
        GameSoundFrame frame;
        frame.hasUi = true;
        frame.hotItem = hot;
        frame.activeItem = active;
        return frame;
    }
};

TEST_F(GameSoundTest, MixWritesWholeBlocksAndSilenceAfterLoad) {
    std::vector<int16_t> out(1000, 0x5555);
    sound.Mix(out.data(), 1000);  // before Load: every voice silent
    for (uint32_t i = 0; i < 992; ++i)
        ASSERT_EQ(out[i], 0) << i;
    for (uint32_t i = 992; i < 1000; ++i)
        EXPECT_EQ(out[i], 0x5555) << i;

    sound.Load();
    EXPECT_EQ(Playing(0), "tank_03.wav");
    EXPECT_TRUE(sound.Voice(0).loop);
    EXPECT_EQ(Playing(6), "");
    EXPECT_EQ(sound.Voice(7).gain, 0.25f);
    EXPECT_EQ(sound.Voice(7).k, 0.015625f);
    std::vector<int16_t> buffer(1024, 0x5555);
    for (int round = 0; round < 8; ++round) {  // longer than the ambience: it loops
        sound.Mix(buffer.data(), 1024);
        for (int16_t s : buffer)
            ASSERT_EQ(s, 0);
    }
    EXPECT_EQ(Playing(0), "tank_03.wav");
}

TEST_F(GameSoundTest, SumsAreScaledRoundedAndClamped) {
    WriteHostFile(repo.Host("sound/level_up.wav"), Constant(32767, 64));
    sound.Load();
    struct Case {
        float gain;
        int16_t expected;
    } cases[] = {{1.0f, 32767}, {-1.0f, -32766}, {2.0f, 32767}, {-2.0f, -32767}, {0.5f, 16384}, {0.0f, 0}};
    for (const Case& c : cases) {
        sound.PlaySound("fanfare");  // the fanfare is mixed at full scale
        sound.Voice(6).gain = c.gain;
        int16_t out[32];
        sound.Mix(out, 32);
        EXPECT_EQ(out[0], c.expected) << c.gain;
        EXPECT_EQ(out[31], c.expected) << c.gain;
    }
}

TEST_F(GameSoundTest, SoundsByName) {
    sound.Load();
    std::vector<std::string> splashes;
    for (int i = 0; i < 5; ++i) {
        sound.PlaySound("splash");
        splashes.push_back(Playing(1));
    }
    EXPECT_EQ(splashes, (std::vector<std::string>{"splash_01.wav", "splash_02.wav", "splash_03.wav",
                                                  "splash_04.wav", "splash_01.wav"}));
    EXPECT_EQ(sound.SplashIndex(), 1u);

    sound.PlaySound("Bell");
    EXPECT_EQ(Playing(5), "");
    sound.PlaySound("bell");
    EXPECT_EQ(Playing(5), "bell.wav");
    EXPECT_EQ(sound.Voice(5).gain, 0.5f);

    struct Case {
        const char* name;
        uint32_t voice;
        const char* file;
    } cases[] = {{"ack", 3, "menu_ack.wav"},        {"beep", 2, "menu_beep.wav"},    {"click", 2, "menu_click.wav"},
                 {"enter", 3, "menu_enter.wav"},    {"exit", 3, "menu_exit.wav"},    {"level_up", 4, "level_up.wav"},
                 {"woosh_in", 4, "woosh_in.wav"},   {"woosh_out", 4, "woosh_out.wav"}, {"fanfare", 6, "level_up.wav"}};
    for (const Case& c : cases) {
        Silence(c.voice);
        sound.PlaySound(c.name);
        EXPECT_EQ(Playing(c.voice), c.file) << c.name;
    }
    // One resource serves the fanfare and the "level_up" entry.
    sound.PlaySound("level_up");
    EXPECT_EQ(sound.Voice(4).sound, sound.Voice(6).sound);
    Silence(2);
    sound.PlaySound("unknown");
    sound.PlaySound("");
    EXPECT_EQ(Playing(2), "");
}

TEST_F(GameSoundTest, MissingFilesLeaveTheirVoicesSilent) {
    remove(repo.Host("sound/bell.wav").c_str());
    WriteHostFile(repo.Host("sound/menu_ack.wav"), Bytes{'n', 'o', 'p', 'e'});
    sound.Load();
    sound.PlaySound("bell");
    sound.PlaySound("ack");
    EXPECT_EQ(Playing(5), "");
    EXPECT_EQ(Playing(3), "");
    EXPECT_EQ(sound.Voice(5).sound.As<SndResource>()->State(), kState_LoadFailure);
}

TEST_F(GameSoundTest, UiClickAndBeep) {
    sound.Load();
    sound.Update(Ui(5, 0));  // hovering a new item
    EXPECT_EQ(Playing(2), "menu_click.wav");
    Silence(2);
    sound.Update(Ui(5, 5));  // pressed: nothing
    EXPECT_EQ(Playing(2), "");
    sound.Update(Ui(7, 5));  // moving while pressed does not count as hovering
    EXPECT_EQ(Playing(2), "");
    EXPECT_EQ(sound.lastHotItem, 5u);
    sound.Update(Ui(5, 0));  // released over the pressed item
    EXPECT_EQ(Playing(2), "menu_beep.wav");
    Silence(2);
    sound.Update(Ui(0, 0));  // off the items
    sound.Update(Ui(0xFFFF0001u, 0));  // ids from 0xFFFF0000 up count as none
    EXPECT_EQ(Playing(2), "");
    sound.Update(Frame());  // no UI: no sounds, nothing recorded
    EXPECT_EQ(sound.lastHotItem, 0u);
    EXPECT_EQ(Playing(2), "");
}

TEST_F(GameSoundTest, PageSounds) {
    sound.Load();
    sound.Update(Frame("/repo/ui/start.ui"));  // the first page is only recorded
    EXPECT_EQ(Playing(3), "");
    sound.Update(Frame("/repo/ui/quit.ui"));
    EXPECT_EQ(Playing(3), "menu_exit.wav");
    Silence(3);
    sound.Update(Frame("/repo/ui/quit.ui"));
    EXPECT_EQ(Playing(3), "");
    sound.Update(Frame("/repo/ui/start.ui"));
    EXPECT_EQ(Playing(3), "menu_ack.wav");
    sound.Update(Frame("/repo/ui/inventory.ui"));
    EXPECT_EQ(Playing(3), "menu_enter.wav");
    Silence(3);
    sound.Update(Frame());  // no page: recorded as none, so the next page is only recorded
    EXPECT_TRUE(sound.lastPage.IsEmpty());
    sound.Update(Frame("/repo/ui/settings.ui"));
    EXPECT_EQ(Playing(3), "");
}

TEST_F(GameSoundTest, VolumesMusicGateAndPlaylist) {
    sound.Load();
    JsonValue profile = JsonOf("{\"settings\": {\"sound_menu_volume\": 1, \"sound_tank_volume\": 0.25, "
                               "\"sound_music_volume\": \"0.5\"}}");
    GameSoundFrame frame = Frame("/repo/ui/start.ui");
    frame.profile = &profile;
    sound.Update(frame);
    EXPECT_EQ(sound.menuVolume, 1.0f);
    EXPECT_EQ(sound.tankVolume, 0.25f);
    EXPECT_EQ(sound.musicVolume, 0.5f);
    EXPECT_TRUE(sound.MusicEnvelope().gate);
    EXPECT_EQ(sound.MusicEnvelope().target, 0.25f);
    EXPECT_EQ(Playing(7), "fintide_music.wav");

    // Two seconds of music with the gate open, then the volume set to 0: a 0.5 s fall.
    std::vector<int16_t> buffer(1024);
    for (int i = 0; i < 62; ++i) {
        sound.Update(frame);  // the playlist restarts the music as it ends
        sound.Mix(buffer.data(), 1024);
    }
    EXPECT_EQ(Playing(7), "fintide_music.wav");
    float open = sound.MusicEnvelope().level;
    EXPECT_GT(open, 0.1f);
    profile.SetIntAt("settings.sound_music_volume", 0);
    sound.Update(frame);
    EXPECT_FALSE(sound.MusicEnvelope().gate);
    for (int i = 0; i < 500; ++i)  // 16000 samples
        sound.Mix(buffer.data(), 32);
    EXPECT_NEAR(sound.MusicEnvelope().level, open * std::exp(-1.0f), 1e-3f);

    // Only the menu pages let the music be heard.
    profile.SetIntAt("settings.sound_music_volume", 1);
    for (const char* page : {"credits.ui", "profiles.ui", "settings.ui", "newgame.ui", "newgame-warning.ui"}) {
        frame.page = page;
        sound.Update(frame);
        EXPECT_TRUE(sound.MusicEnvelope().gate) << page;
    }
    frame.page = "inventory.ui";
    sound.Update(frame);
    EXPECT_FALSE(sound.MusicEnvelope().gate);

    // Text that is not a finite number counts as 0; arrays and objects leave the volume alone.
    profile.SetStringAt("settings.sound_menu_volume", String("nan"));
    profile.Set("settings.sound_tank_volume", JsonOf("[1]"));
    sound.Update(frame);
    EXPECT_EQ(sound.menuVolume, 0.0f);
    EXPECT_EQ(sound.tankVolume, 0.25f);
}

TEST_F(GameSoundTest, TankAmbienceFollowsTheMainsGate) {
    WriteHostFile(repo.Host("sound/tank_03.wav"), Constant(32767, 320));
    sound.Load();
    sound.tankVolume = 1.0f;
    GameSoundFrame frame;
    frame.mainsOn = true;
    sound.Update(frame);
    EXPECT_TRUE(sound.TankEnvelope().gate);
    std::vector<int16_t> buffer(32000);
    sound.tankVolume = 1.0f;
    sound.Mix(buffer.data(), 32000);  // one second: the envelope reaches 1 - 1/e of 0.5
    float expected = 0.5f * (1.0f - std::exp(-1.0f)) * 0.5f * 32767.0f;
    EXPECT_NEAR(buffer[31999], expected, 40.0f);
    sound.Update(GameSoundFrame());
    EXPECT_FALSE(sound.TankEnvelope().gate);
}

// The game's own sounds under repo/sound: all load, all five kinds are used, every name plays, and
// the music comes back from the music voice's integrator at a sound level while its stored
// samples are small differences.
TEST(GameSoundRepo, TheGamesSoundsLoadAndPlay) {
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    {
        GameSound sound;
        sound.Load();
        EXPECT_TRUE(sound.Voice(0).playing);
        std::set<int32_t> kinds;
        for (const char* name : {"ack", "beep", "click", "enter", "exit", "level_up", "woosh_in", "woosh_out",
                                 "bell", "splash", "splash", "splash", "splash", "fanfare"}) {
            sound.PlaySound(name);
            bool playing = false;
            for (uint32_t v = 1; v < 7; ++v) {
                const SndVoice& voice = sound.Voice(v);
                if (voice.playing && voice.position == 0) {
                    playing = true;
                    kinds.insert(voice.sound.As<SndResource>()->Sound()->kind);
                }
            }
            EXPECT_TRUE(playing) << name;
            for (uint32_t v = 1; v < 7; ++v)
                sound.Voice(v).playing = false;
        }
        kinds.insert(sound.Voice(0).sound.As<SndResource>()->Sound()->kind);
        sound.Update(GameSoundFrame());
        ASSERT_TRUE(sound.Voice(7).playing);
        const DtSoundWav* music = sound.Voice(7).sound.As<SndResource>()->Sound();
        kinds.insert(music->kind);
        EXPECT_EQ(kinds, (std::set<int32_t>{1, 2, 3, 4, 7}));
        EXPECT_EQ(music->rate, 32000u);

        SndVoice integrator;
        integrator.k = 0.015625f;
        integrator.gain = 1.0f;
        integrator.playing = true;
        SndVoice plain = integrator;
        plain.k = 1.0f;
        float peak = 0, plainPeak = 0;
        double sum = 0;
        while (integrator.playing) {
            integrator.Render(music);
            plain.Render(music);
            for (uint32_t i = 0; i < kSndBlock; ++i) {
                peak = std::max(peak, std::fabs(integrator.block[i]));
                plainPeak = std::max(plainPeak, std::fabs(plain.block[i]));
                sum += integrator.block[i];
            }
        }
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(peak, 1.0f);
        EXPECT_LT(plainPeak, 0.1f);
        EXPECT_LT(std::fabs(sum / music->frames), 0.01);  // no drift
        EXPECT_LT(std::fabs(integrator.state), 0.001f);    // back at rest for the restart
        sound.Release();
    }
    SetCurrentFsSystem(nullptr);
}

TEST(GameAudioCallback, MixesTheBuffersSamplesWithTheProgramsPlayer) {
    std::vector<int16_t> buffer(1024, 0x5555);
    GameAudioCallback(nullptr, 0, buffer.data(), 2048);  // the player is not loaded: silence
    for (int16_t s : buffer)
        ASSERT_EQ(s, 0);
    buffer.assign(1024, 0x5555);
    GameAudioCallback(nullptr, 0, buffer.data(), 1000);  // 500 samples: 15 blocks
    EXPECT_EQ(buffer[479], 0);
    EXPECT_EQ(buffer[480], 0x5555);
}

// A presentation with a tank on screen (only its simulation record matters here), UI item ids and
// a main page.
class ShownTank final : public StubTankView {
public:
    explicit ShownTank(TankSim* record) : StubTankView(1, 1, 1, record) {}
    int32_t TankId() const override { return 0; }
};

class SoundPresentation final : public GamePresentation {
public:
    GameTankView* TankOnScreen() override { return tank; }
    void AttachTank(GameTankView*) override {}
    GameTankView* NewTankView(JsonValue&) override { return nullptr; }
    void Update(float) override {}
    void RenderFrame() override {}
    bool PickRay(float, Vec3&, Vec3&) override { return false; }
    bool CallOverlayFunction(StringView, DomValue* const*, uint32_t) override { return false; }
    void MousePosition(float& x, float& y) override { x = y = 0; }
    String TooltipText() override { return String(); }
    bool LeftButtonHeld() override { return false; }
    GameViewState& ViewState() override { return hud; }
    bool EnterFullscreen(const GameDisplayMode&) override { return false; }
    void LeaveFullscreen() override {}
    bool UiItems(uint32_t& hot, uint32_t& active) override {
        hot = 9;
        active = 4;
        return true;
    }
    bool MainPageName(String& name) override {
        name = "/repo/ui/start.ui";
        return true;
    }
    GameTankView* tank = nullptr;
    GameViewState hud;
};

TEST(GameSoundFrame, ReadsTheShownTanksMainsTheUiThePageAndTheProfile) {
    Game& game = GameInstance();
    game.tankDb.SetDocument(JsonOf("[{id: 3, hardware: {user_mains: 1}}, {id: 4, hardware: {user_mains: 0}},"
                                   " {id: 5, hardware: {user_mains: \"on\"}}, {id: 6}]"));
    game.profileDb.SetDocument(JsonOf("[{settings: {sound_menu_volume: 0.75}}]"));
    GameSoundFrame none = GameSound::FrameOf(game);  // no presentation: no tank, no UI, no page
    EXPECT_FALSE(none.mainsOn);
    EXPECT_FALSE(none.hasUi);
    EXPECT_FALSE(none.hasPage);

    SoundPresentation presentation;
    game.presentation = &presentation;
    struct Case {
        uint32_t id;
        bool mains;
    } cases[] = {{3, true}, {4, false}, {5, false}, {6, false}};
    for (const Case& c : cases) {
        ShownTank tank(game.tankDb.FindRecord(c.id));
        ASSERT_NE(tank.record, nullptr) << c.id;
        presentation.tank = &tank;
        EXPECT_EQ(GameSound::FrameOf(game).mainsOn, c.mains) << c.id;
    }
    ShownTank unrecorded(nullptr);
    presentation.tank = &unrecorded;
    GameSoundFrame frame = GameSound::FrameOf(game);
    EXPECT_FALSE(frame.mainsOn);
    EXPECT_TRUE(frame.hasUi);
    EXPECT_EQ(frame.hotItem, 9u);
    EXPECT_EQ(frame.activeItem, 4u);
    EXPECT_TRUE(frame.hasPage);
    EXPECT_TRUE(frame.page.EqualsCString("/repo/ui/start.ui"));
    GameSound sound;
    sound.Update(frame);
    EXPECT_EQ(sound.menuVolume, 0.75f);

    game.presentation = nullptr;
    game.tankDb.Reset();
    game.profileDb.Reset();
}

}  // namespace

// The program's platform on SDL's dummy driver: start-up's sound steps open and resume the output
// and load the sounds, PlaySound reaches the player, the mixer is called from the audio thread,
// and shutdown's steps close the output before the sounds are released.
TEST(GameSoundPlatform, OpensPlaysThroughTheMixerAndCloses) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");   // read by SDL only
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    GameSound& sound = GameSoundInstance();
    GameSoundPlatform platform;
    platform.StartSound();
    ASSERT_NE(GameSoundOutput(), nullptr);
    {
        SpinLock hold(&sound.lock);
        hold.Acquire();
        EXPECT_TRUE(sound.Voice(0).playing) << "the tank's loop is loaded";
    }
    platform.PlaySound("bell");
    bool mixed = false;
    for (int i = 0; i < 2000 && !mixed; ++i) {
        SleepMs(1);
        SpinLock hold(&sound.lock);
        hold.Acquire();
        mixed = sound.Voice(5).sound && (sound.Voice(5).position > 0 || !sound.Voice(5).playing);
    }
    EXPECT_TRUE(mixed) << "the bell plays on voice 5 and the audio thread mixes it";
    platform.StopSound();
    EXPECT_EQ(GameSoundOutput(), nullptr);
    EXPECT_FALSE(sound.Voice(0).sound) << "released after the output closed";
    platform.StopSound();   // nothing open: nothing happens
    SetCurrentFsSystem(nullptr);
}
