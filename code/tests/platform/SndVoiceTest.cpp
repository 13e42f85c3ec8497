// Tests of the mixer's voices and envelopes: per-kind sample values, IMA ADPCM block handling,
// looping and stopping, the music voice's integrator and the envelope time constants.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "SoundTestSupport.h"
#include "platform/SndResource.h"
#include "platform/SndVoice.h"

using namespace soundtest;

namespace {

class SndVoiceTest : public ::testing::Test {
protected:
    fstest::BoundRepo repo;
    int serial = 0;

    // The bytes as a loaded sound resource.
    SharedRef Sound(const Bytes& file) {
        std::string name = "v" + std::to_string(serial++) + ".wav";
        WriteHostFile(repo.Host(name), file);
        SharedRef r = SndResource::FindOrCreate(String(("/repo/" + name).c_str()), kResource_Create);
        r.As<SndResource>()->Load();
        EXPECT_EQ(r.As<SndResource>()->State(), kState_LoadSuccess) << name;
        return r;
    }
    static void Start(SndVoice& voice, const SharedRef& sound, bool loop = false) {
        voice.sound = sound;
        voice.gain = 1.0f;
        voice.k = 1.0f;
        voice.position = 0;
        voice.loop = loop;
        voice.playing = true;
    }
    static Bytes ByteSound(uint32_t tag, const Bytes& data) {
        return Riff({Chunk("fmt ", FmtBody(tag, 1, 32000, 8, 1)), Chunk("data", data)});
    }
    // IMA ADPCM of block alignment 36: blocks with header samples 1000 * (block + 1), step index
    // 10 and all nibbles 3.
    static Bytes Adpcm36(uint32_t blocks, uint32_t frames, int16_t base) {
        Bytes data;
        for (uint32_t b = 0; b < blocks; ++b) {
            Put16(data, uint16_t(int16_t(base * int16_t(b + 1))));
            Put16(data, 10);
            data.insert(data.end(), 32, 0x33);
        }
        return Riff({Chunk("fmt ", FmtBody(0x11, 1, 32000, 4, 36, 20)), Fact(frames), Chunk("data", data)});
    }
};

TEST_F(SndVoiceTest, ByteKindsDecodeToTheirValues) {
    SndVoice voice;
    Start(voice, Sound(ByteSound(1, Bytes{128, 255, 0})));
    voice.Render();
    EXPECT_NEAR(voice.block[0], 0.0f, 1e-7f);
    EXPECT_NEAR(voice.block[1], 0.498f, 1e-3f);
    EXPECT_NEAR(voice.block[2], -0.502f, 1e-3f);
    EXPECT_EQ(voice.block[1], 255.0f / 255.0f - 0.50196081f);
    EXPECT_FALSE(voice.playing);
    EXPECT_EQ(voice.block[3], 0.0f);

    EXPECT_EQ(MulawToLinear(0xFF), 0);
    EXPECT_EQ(MulawToLinear(0x7F), 0);
    EXPECT_EQ(MulawToLinear(0x80), 32124);
    EXPECT_EQ(MulawToLinear(0x00), -32124);
    EXPECT_EQ(AlawToLinear(0xD5), 8);
    EXPECT_EQ(AlawToLinear(0x55), -8);
    EXPECT_EQ(AlawToLinear(0xAA), 32256);
    Start(voice, Sound(ByteSound(7, Bytes{0xFF, 0x80})));
    voice.Render();
    EXPECT_EQ(voice.block[0], 0.0f);
    EXPECT_EQ(voice.block[1], 32124.0f / 32767.0f);
    Start(voice, Sound(ByteSound(6, Bytes{0xD5})));
    voice.Render();
    EXPECT_EQ(voice.block[0], 8.0f / 32767.0f);
}

TEST_F(SndVoiceTest, SixteenBitFullScaleAndStereoPlaysOneSampleAFrame) {
    Bytes data;
    for (int16_t v : {int16_t(32767), int16_t(-32768), int16_t(1), int16_t(-1)})
        Put16(data, uint16_t(v));
    SndVoice voice;
    Start(voice, Sound(Riff({Chunk("fmt ", FmtBody(1, 2, 32000, 16, 4)), Chunk("data", data)})));
    voice.Render();
    EXPECT_EQ(voice.block[0], 1.0f);
    EXPECT_EQ(voice.block[1], -32768.0f / 32767.0f);
    EXPECT_EQ(voice.block[2], 0.0f);  // two frames of stereo data: two samples, then the end
    EXPECT_FALSE(voice.playing);
}

TEST_F(SndVoiceTest, AdpcmBlocksOfAlignment36HoldSixtyFiveFrames) {
    SharedRef first = Sound(Adpcm36(3, 3 * 65, 1000));
    SharedRef other = Sound(Adpcm36(1, 40, -2000));
    SndVoice voice;
    Start(voice, other);
    voice.Render();  // leaves the decoder inside the other sound's block
    Start(voice, first);
    std::vector<float> out;
    while (voice.playing) {
        voice.Render();
        out.insert(out.end(), voice.block, voice.block + kSndBlock);
    }
    ASSERT_GE(out.size(), 3u * 65);
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_EQ(out[b * 65], float(1000 * (b + 1)) / 32767.0f) << "block " << b;
    // Nibble 3 at step index 10 (step 19): the reference difference 19/8 + 19/2 + 19/4 = 2 + 9 + 4.
    EXPECT_EQ(out[1], float(1015) / 32767.0f);
    EXPECT_EQ(voice.decodedBlock, 2u);
    EXPECT_EQ(out[3 * 65], 0.0f);
    // Looping starts over at block 0's header.
    Start(voice, first, true);
    for (int i = 0; i < 7; ++i)
        voice.Render();  // 224 frames: past the end of 195
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(voice.block[(195 - 192)], 1000.0f / 32767.0f);
}

TEST_F(SndVoiceTest, AdpcmStepFollowsTheTables) {
    SndVoice voice;
    voice.predictor = 0;
    voice.stepIndex = 0;
    voice.AdpcmStep(7);  // step 7: 7/8 + 7 + 7/2 + 7/4 = 0 + 7 + 3 + 1
    EXPECT_EQ(voice.step, 7);
    EXPECT_EQ(voice.predictor, 11);
    EXPECT_EQ(voice.stepIndex, 8);
    voice.AdpcmStep(8);  // sign bit alone: minus step / 8 (16 / 8)
    EXPECT_EQ(voice.predictor, 9);
    EXPECT_EQ(voice.stepIndex, 7);
    voice.predictor = 32760;
    voice.stepIndex = 88;
    voice.AdpcmStep(7);
    EXPECT_EQ(voice.predictor, 32767);
    EXPECT_EQ(voice.stepIndex, 88);
    voice.predictor = -32760;
    voice.AdpcmStep(15);
    EXPECT_EQ(voice.predictor, -32768);
    voice.stepIndex = 0;
    voice.AdpcmStep(0);
    EXPECT_EQ(voice.stepIndex, 0);
}

TEST_F(SndVoiceTest, LoopingEmptySoundsAndTheIntegrator) {
    SndVoice voice;
    Start(voice, Sound(ByteSound(1, Bytes{200, 100, 50})), true);
    voice.Render();
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(voice.block[0], voice.block[3]);
    EXPECT_EQ(voice.block[1], voice.block[31]);
    EXPECT_EQ(voice.position, 2u);  // 32 frames of a 3-frame loop

    Start(voice, Sound(ByteSound(1, Bytes())), true);  // no frames stops even when looping
    voice.Render();
    EXPECT_FALSE(voice.playing);

    // k = 1/64: state = (1 - k) * state + x, gain applied after.
    Start(voice, Sound(ByteSound(1, Bytes(40, 255))));
    voice.k = 0.015625f;
    voice.gain = 0.25f;
    voice.state = 0.0f;
    voice.Render();
    float state = 0.0f;
    float x = 255.0f / 255.0f - 0.50196081f;
    for (uint32_t i = 0; i < kSndBlock; ++i) {
        state = (1.0f - 0.015625f) * state + x;
        EXPECT_EQ(voice.block[i], state * 0.25f) << i;
    }

    voice.playing = false;
    voice.Render();
    for (float v : voice.block)
        EXPECT_EQ(v, 0.0f);
}

TEST(SndEnvelope, RatesAndTimeConstants) {
    EXPECT_EQ(SndEnvelope::Rate(3.125e-5f), -expm1f(-3.125e-5f));
    EXPECT_NEAR(SndEnvelope::Rate(3.125e-5f), 1.0 - std::exp(-1.0 / 32000), 1e-10);
    SndEnvelope tank(SndEnvelope::Rate(3.125e-5f), SndEnvelope::Rate(1.25e-4f), 0.5f);
    tank.gate = true;
    for (int i = 0; i < 1000; ++i)  // one second
        tank.Render();
    EXPECT_NEAR(tank.level, 0.5f * (1.0f - std::exp(-1.0f)), 1e-3f);
    float open = tank.level;
    tank.gate = false;
    for (int i = 0; i < 250; ++i)  // a quarter second
        tank.Render();
    EXPECT_NEAR(tank.level, open * std::exp(-1.0f), 1e-3f);
    EXPECT_EQ(tank.block[31], tank.level);

    float a[kSndBlock], b[kSndBlock];
    for (uint32_t i = 0; i < kSndBlock; ++i) {
        a[i] = float(i);
        b[i] = 0.5f;
    }
    MultiplyBlock(a, b);
    EXPECT_EQ(a[31], 15.5f);
    AddBlock(a, b);
    EXPECT_EQ(a[0], 0.5f);
}

}  // namespace
