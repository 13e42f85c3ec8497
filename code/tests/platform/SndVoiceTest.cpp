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
    // Nibble 3 at step index 10 (step 19): the difference (3 * 2 + 1) * 19 >> 3 = 133 >> 3 = 16.
    EXPECT_EQ(out[1], float(1016) / 32767.0f);
    EXPECT_EQ(voice.decodedBlock, 2u);
    EXPECT_EQ(out[3 * 65], 0.0f);
    // Looping starts over at block 0's header.
    Start(voice, first, true);
    for (int i = 0; i < 7; ++i)
        voice.Render();  // 224 frames: past the end of 195
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(voice.block[(195 - 192)], 1000.0f / 32767.0f);
}

// Differences worked out by hand as ((nibble & 7) * 2 + 1) * step >> 3; a sum of the step's
// shifted parts differs (step 7, nibble 1: 0 + 1 = 1, not 2).
TEST_F(SndVoiceTest, AdpcmStepMultipliesTheStepExactly) {
    struct Case {
        int32_t stepIndex, step;
        int32_t difference[8];  // nibbles 0..7
    } cases[] = {
        {0, 7, {0, 2, 4, 6, 7, 9, 11, 13}},
        {10, 19, {2, 7, 11, 16, 21, 26, 30, 35}},
        {40, 337, {42, 126, 210, 294, 379, 463, 547, 631}},
        {88, 32767, {4095, 12287, 20479, 28671, 36862, 45054, 53246, 61438}},
    };
    const int32_t adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    for (const Case& c : cases) {
        for (uint32_t nibble = 0; nibble < 16; ++nibble) {
            SndVoice voice;
            voice.stepIndex = c.stepIndex;
            voice.predictor = 0;
            voice.AdpcmStep(nibble);
            const int32_t d = c.difference[nibble & 7];
            const int32_t want = (nibble & 8) ? (d > 32768 ? -32768 : -d) : (d > 32767 ? 32767 : d);
            EXPECT_EQ(voice.predictor, want) << "step " << c.step << " nibble " << nibble;
            EXPECT_EQ(voice.step, c.step);
            int32_t index = c.stepIndex + adjust[nibble & 7];
            EXPECT_EQ(voice.stepIndex, index < 0 ? 0 : (index > 88 ? 88 : index)) << nibble;
        }
    }
    // Clamped at both ends of the sample range.
    SndVoice voice;
    voice.predictor = 32760;
    voice.stepIndex = 88;
    voice.AdpcmStep(7);
    EXPECT_EQ(voice.predictor, 32767);
    EXPECT_EQ(voice.stepIndex, 88);
    voice.predictor = -32760;
    voice.AdpcmStep(15);
    EXPECT_EQ(voice.predictor, -32768);
}

// A file of three blocks of alignment 8 (nine frames each), the last cut by "fact" after five
// frames, against samples worked out by hand step by step.
TEST_F(SndVoiceTest, AdpcmFileDecodesToHandWorkedSamples) {
    Bytes data;
    auto block = [&](int16_t first, uint16_t index, std::vector<uint8_t> nibblePairs) {
        Put16(data, uint16_t(first));
        Put16(data, index);
        data.insert(data.end(), nibblePairs.begin(), nibblePairs.end());
    };
    block(1000, 20, {0x37, 0x0C, 0xF9, 0x52});  // nibbles 7 3 12 0 9 15 2 5
    block(-500, 0, {0x54, 0x76, 0x77, 0x77});   // nibbles 4 5 6 7 7 7 7 7
    block(32700, 88, {0xF7, 0x10, 0x00, 0x00}); // nibbles 7 15 0 1 (then cut)
    SharedRef sound = Sound(Riff({Chunk("fmt ", FmtBody(0x11, 1, 32000, 4, 8, 20)), Fact(23), Chunk("data", data)}));
    const int32_t want[23] = {
        // step index 20 (step 50): 7 gives 750 >> 3 = 93 and index 28 (step 107); 3 gives
        // 749 >> 3 = 93 and index 27 (step 97); 12 subtracts 873 >> 3 = 109; and so on.
        1000, 1093, 1186, 1077, 1091, 1051, 870, 1000, 1261,
        // step index 0 (step 7): 4 gives 63 >> 3 = 7 and index 2; 5 gives 99 >> 3 = 12 ...
        -500, -493, -481, -460, -417, -324, -124, 307, 1233,
        // step 32767: 7 adds 61438 (clamped), 15 subtracts it, 0 adds 4095, 1 at step 29794 adds 11172.
        32700, 32767, -28671, -24576, -13404};
    SndVoice voice;
    Start(voice, sound);
    voice.Render();
    for (uint32_t i = 0; i < 23; ++i)
        EXPECT_EQ(voice.block[i], float(want[i]) / 32767.0f) << "frame " << i;
    EXPECT_EQ(voice.block[23], 0.0f);
    EXPECT_FALSE(voice.playing);
    EXPECT_EQ(voice.decodedBlock, 2u);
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
