// Tests of the RIFF WAVE reader and the sound resources: byte-built chunk layouts, sox-written
// files of every kind decoded against sox's own decoding, and the registry flags.
//
// The sox files in data/sox were made once with
//   sox -D -n -r 32000 -c 1 <encoding> <name>.wav synth 0.05 sine 300-3000 vol 0.8
//   sox <name>.wav -t raw -e signed-integer -b 16 -L <name>.raw
// for u8 (-e unsigned-integer -b 8), s16 (-e signed-integer -b 16), alaw (-e a-law),
// ulaw (-e u-law) and ima (-e ima-adpcm): the .raw file is sox's own decoding of the .wav.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "SoundTestSupport.h"
#include "core/FsSystem.h"
#include "platform/DtSoundWav.h"
#include "platform/SndResource.h"
#include "platform/SndVoice.h"

using namespace soundtest;

namespace {

// LoggedCorrupt looks for this text inside each captured line, so a prefix added by the logger
// does no harm. If the reader's message is reworded, the cases that expect it fail, while those
// that expect silence would go on passing.
const char* const kCorrupt = "RiffWaveParser: Corrupt chunk structure.";

// The step of 7 is odd, so the bytes repeat only after 256 and a shifted or cut copy shows up.
// Filled(101)[100] is 700 mod 256 = 188.
Bytes Filled(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i * 7);
    return b;
}

// The block alignment follows the channel count: 2 bytes a frame for mono, 4 for stereo. The
// length sets the size of the format body, which lets the tests build bodies of 14, 16 and 18
// bytes.
Bytes Pcm16Fmt(uint32_t channels = 1, uint32_t length = 16) {
    return Chunk("fmt ", FmtBody(1, channels, 32000, 16, 2 * channels, length));
}

bool LoggedCorrupt(const fstest::LogCapture& log) {
    for (const std::string& line : log.Lines())
        if (line.find(kCorrupt) != std::string::npos)
            return true;
    return false;
}

TEST(DtSoundWav, CanonicalPcmFileLoads) {
    DtSoundWav wav;
    // 64000 bytes at 2 bytes a frame give 32000 frames, one second at this rate, which is why the
    // byte rate below is 64000 as well.
    ASSERT_TRUE(ReadWave(Riff({Pcm16Fmt(), Chunk("data", Filled(64000))}), wav));
    EXPECT_EQ(wav.kind, kSoundKind_Pcm16);
    EXPECT_EQ(wav.frames, 32000u);
    EXPECT_EQ(wav.channels, 1u);
    EXPECT_EQ(wav.rate, 32000u);
    EXPECT_EQ(wav.data.Count(), 64000u);
    EXPECT_EQ(wav.formatTag, 1);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.byteRate, 64000u);
}

// Layouts the walk accepts, with the frames and data they give.
TEST(DtSoundWav, ChunkLayoutsThatLoad) {
    Bytes list = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'a', 'b', 'c'});  // odd: padded
    // A block of 256 bytes holds 2 * 256 - 7 = 505 frames: one in the 4-byte header and two in
    // each of the other 252 bytes. The 768 data bytes used below are three blocks, room for 1515
    // frames, so a "fact" of 1000 decides the count.
    Bytes adpcm = Chunk("fmt ", FmtBody(0x11, 1, 32000, 4, 256, 20));
    Bytes eight = Chunk("fmt ", FmtBody(1, 1, 8000, 8, 1));
    // The expected frames are whole frames, while dataBytes is what the chunk holds: nine bytes of
    // mu-law stereo give 4 frames and still keep 9 bytes. For ADPCM cut to its data, 600 bytes are
    // two blocks and 88 bytes over, so 2 * 505 + (2 * 88 - 7) = 1179 frames. With 515 bytes the 3
    // left over cannot hold a block header and add nothing.
    struct Case {
        const char* name;
        Bytes file;
        int32_t kind;
        uint32_t frames, channels, dataBytes;
    } cases[] = {
        {"LIST before data", Riff({Pcm16Fmt(), list, Chunk("data", Filled(100))}), 4, 50, 1, 100},
        {"LIST after data", Riff({Pcm16Fmt(), Chunk("data", Filled(100)), list}), 4, 50, 1, 100},
        {"fmt of 18 bytes", Riff({Pcm16Fmt(1, 18), Chunk("data", Filled(10))}), 4, 5, 1, 10},
        {"fmt of 14 skipped, then 16", Riff({Pcm16Fmt(1, 14), Pcm16Fmt(), Chunk("data", Filled(10))}), 4, 5, 1, 10},
        {"odd 8-bit data, pad byte, another chunk", Riff({eight, Chunk("data", Filled(101)), list}), 1, 101, 1, 101},
        {"IMA ADPCM fact 1000 align 256", Riff({adpcm, Fact(1000), Chunk("data", Filled(768))}), 7, 1000, 1, 768},
        {"fact after data", Riff({adpcm, Chunk("data", Filled(768)), Fact(1000)}), 7, 1000, 1, 768},
        {"fact over the data is cut to it", Riff({adpcm, Fact(100000), Chunk("data", Filled(600))}), 7, 2 * 505 + 2 * 88 - 7, 1, 600},
        {"last ADPCM block under 4 bytes holds nothing", Riff({adpcm, Fact(100000), Chunk("data", Filled(515))}), 7, 2 * 505, 1, 515},
        {"16-bit stereo", Riff({Pcm16Fmt(2), Chunk("data", Filled(4000))}), 4, 1000, 2, 4000},
        {"A-law", Riff({Chunk("fmt ", FmtBody(6, 1, 8000, 8, 1, 18)), Chunk("data", Filled(9))}), 2, 9, 1, 9},
        {"mu-law stereo", Riff({Chunk("fmt ", FmtBody(7, 2, 8000, 8, 2, 18)), Chunk("data", Filled(9))}), 3, 4, 2, 9},
        {"second data chunk skipped", Riff({Pcm16Fmt(), Chunk("data", Filled(4)), Chunk("data", Filled(8))}), 4, 2, 1, 4},
        {"data running past the stream keeps what is there",
         Riff({Pcm16Fmt(), Chunk("data", Filled(10), 1000000)}, 1000000), 4, 5, 1, 10},
        {"empty data", Riff({Pcm16Fmt(), Chunk("data", Bytes())}), 4, 0, 1, 0},
        {"RIFF size beyond 4 GiB: a stream ending early ends the list",
         Riff({Pcm16Fmt(), Chunk("data", Filled(100))}, 0xFFFFFFFFu), 4, 50, 1, 100},
    };
    for (const Case& c : cases) {
        DtSoundWav wav;
        // The assertion ends the whole test at the first layout that is refused, since the fields
        // compared below would mean nothing; the name tells which case it was.
        ASSERT_TRUE(ReadWave(c.file, wav)) << c.name;
        EXPECT_EQ(wav.kind, c.kind) << c.name;
        EXPECT_EQ(wav.frames, c.frames) << c.name;
        EXPECT_EQ(wav.channels, c.channels) << c.name;
        EXPECT_EQ(wav.data.Count(), c.dataBytes) << c.name;
    }
    DtSoundWav wav;
    ASSERT_TRUE(ReadWave(Riff({eight, Chunk("data", Filled(101)), list}), wav));
    EXPECT_EQ(wav.data[100], Filled(101)[100]);  // the last byte, not the pad
    // The object still holds the 8-bit sound from the read above, so the values checked next have
    // to come from this second file.
    ASSERT_TRUE(ReadWave(Riff({adpcm, Fact(7), Fact(1000), Chunk("data", Filled(768))}), wav));
    EXPECT_EQ(wav.factFrames, 1000u);  // a later "fact" overwrites
    EXPECT_EQ(wav.blockAlign, 256u);
}

// Files the reader refuses, whether the corrupt-structure message is logged, and a cleared result.
TEST(DtSoundWav, RefusedFiles) {
    Bytes data = Chunk("data", Filled(100));
    Bytes adpcmNoFact = Chunk("fmt ", FmtBody(0x11, 1, 32000, 4, 256, 20));
    // An alignment of 3 is less than the 4-byte header of an ADPCM block, so no block could hold
    // even its first sample.
    Bytes tiny = Chunk("fmt ", FmtBody(0x11, 1, 32000, 4, 3, 20));
    Bytes trailing = Riff({Pcm16Fmt(), data});
    // The RIFF size was written before this byte was added, so the byte lies outside the chunk.
    trailing.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
        // True where the chunk list itself is at fault: a needed chunk missing, out of order or
        // cut short. Formats that cannot be played, a bad outer header and a RIFF with no chunks
        // are refused silently. In the wrapping case, 0xFFFFFFF8 plus the 8-byte chunk header is 0
        // in 32 bits, so a walk adding in 32 bits would stay on the same chunk for ever.
        bool logged;
    } cases[] = {
        {"fmt of 14 only", Riff({Pcm16Fmt(1, 14), data}), true},
        {"data before fmt", Riff({data, Pcm16Fmt()}), true},
        {"no data", Riff({Pcm16Fmt()}), true},
        {"no chunks", Riff({}), false},
        {"IMA ADPCM without fact", Riff({adpcmNoFact, data}), false},
        {"IMA ADPCM with block alignment 3", Riff({tiny, Fact(10), data}), false},
        {"float tag 3", Riff({Chunk("fmt ", FmtBody(3, 1, 32000, 32, 4)), data}), false},
        {"PCM of 24 bits", Riff({Chunk("fmt ", FmtBody(1, 1, 32000, 24, 3)), data}), false},
        {"zero channels", Riff({Chunk("fmt ", FmtBody(1, 0, 32000, 16, 2)), data}), false},
        {"zero rate", Riff({Chunk("fmt ", FmtBody(1, 1, 0, 16, 2)), data}), false},
        {"bytes after the RIFF chunk", trailing, false},
        {"chunk size wrapping 32 bits", Riff({Pcm16Fmt(), Chunk("LIST", Filled(4), 0xFFFFFFF8u), data}), true},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"empty", Bytes(), false},
        {"cut inside a chunk header", Bytes(trailing.begin(), trailing.begin() + 14), true},
    };
    for (const Case& c : cases) {
        // A new capture for each case, made before the read, keeps the message of an earlier case
        // from counting for this one.
        fstest::LogCapture log;
        DtSoundWav wav;
        EXPECT_FALSE(ReadWave(c.file, wav)) << c.name;
        EXPECT_EQ(LoggedCorrupt(log), c.logged) << c.name;
        // Several of these files have a valid format chunk and fail later, so this also checks
        // that nothing already parsed is left in the result.
        EXPECT_EQ(wav.kind, kSoundKind_None) << c.name;
        EXPECT_EQ(wav.frames, 0u) << c.name;
        EXPECT_EQ(wav.data.Count(), 0u) << c.name;
    }
    DtSoundWav wav;
    // A null stream is refused like a bad file, with no need for the caller to test it first.
    EXPECT_FALSE(wav.Read(SharedRef()));
}

// Creation looks at the header and leaves the chunks unparsed: the new object has no kind until
// Read is called on it.
TEST(DtSoundWav, CreateFromStreamRecognisesTheHeader) {
    Bytes good = Riff({Pcm16Fmt(), Chunk("data", Filled(4))});
    SharedRef made(DtSoundWav::CreateFromStream(StreamOf(good)));
    ASSERT_TRUE(made);
    EXPECT_EQ(made.As<DtSoundWav>()->kind, kSoundKind_None);
    EXPECT_STREQ(made->TypeName().Chars(), "DtSoundWav");
    Bytes wrong = good;
    // Offset 8 is the first letter of the WAVE tag, after the four letters of RIFF and the 4-byte
    // size.
    wrong[8] = 'X';
    EXPECT_EQ(DtSoundWav::CreateFromStream(StreamOf(wrong)), nullptr);
    // Fifteen bytes hold the complete 12-byte RIFF header but end inside the id of the first
    // chunk, and that is still too short to be recognised.
    EXPECT_EQ(DtSoundWav::CreateFromStream(StreamOf(Bytes(good.begin(), good.begin() + 15))), nullptr);
    EXPECT_EQ(DtSoundWav::CreateFromStream(SharedRef()), nullptr);
}

// Runs the sox files through the full path: Put copies a fixture into the repository, Load reads
// it as a resource, Render plays it through a voice, and SoxDecoded supplies the samples to
// compare with. Put has to come before Load, which sees only the repository.
class SoxFiles : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one gets its own repository
    // binding.
    fstest::BoundRepo repo;

    // The sox file of that name copied into the repository; false when the fixture is missing.
    bool Put(const std::string& name) {
        Bytes bytes = ReadHostFileBytes(AQUASIM_TEST_DATA "/sox/" + name);
        if (bytes.empty())
            return false;
        WriteHostFile(repo.Host(name), bytes);
        return true;
    }
    // The sound at /repo/<name>, loaded; null when it did not load.
    SharedRef Load(const std::string& name) {
        // With both flags a name that is still registered gives the existing resource instead of
        // null. A missing file still gives a resource here; the failure shows in its state after
        // Load.
        SharedRef r = SndResource::FindOrCreate(String(("/repo/" + name).c_str()), kResource_Create | kResource_Find);
        r.As<SndResource>()->Load();
        return r.As<SndResource>()->State() == kState_LoadSuccess ? r : SharedRef();
    }
    // Every frame of the sound through a voice with gain 1 and k 1.
    static std::vector<float> Render(const SharedRef& sound) {
        // Position, k and loop are left as a new voice has them. The loop below ends only when the
        // voice stops itself, so a looping voice would never leave it.
        SndVoice voice;
        voice.sound = sound;
        voice.gain = 1.0f;
        voice.playing = true;
        std::vector<float> out;
        while (voice.playing) {
            voice.Render();
            // The last block is filled only up to where the sound ended, and the position tells
            // how far. A sound of 100 frames with blocks of 32 gives three full blocks and 100 %
            // 32 = 4 samples. A remainder of 0 means that the last block was full.
            uint32_t n = voice.playing ? kSndBlock : (voice.position % kSndBlock ? voice.position % kSndBlock : kSndBlock);
            out.insert(out.end(), voice.block, voice.block + n);
        }
        // Makes the length exact, also when the voice needs one more, silent block to notice the
        // end.
        out.resize(sound.As<SndResource>()->Sound()->frames);
        return out;
    }
    // sox's decoding of the named file, signed 16-bit samples.
    static std::vector<int16_t> SoxDecoded(const std::string& name) {
        // The extension is replaced, so "u8.wav" reads "u8.raw". A missing file gives an empty
        // vector, which the caller has to check.
        Bytes raw = ReadHostFileBytes(AQUASIM_TEST_DATA "/sox/" + name.substr(0, name.rfind('.')) + ".raw");
        std::vector<int16_t> samples(raw.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8)));
        return samples;
    }
};

TEST_F(SoxFiles, EveryKindDecodesAsSoxDecodesIt) {
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"u8.wav", kSoundKind_Pcm8},    {"s16.wav", kSoundKind_Pcm16},        {"alaw.wav", kSoundKind_Alaw},
        {"ulaw.wav", kSoundKind_Mulaw}, {"ima.wav", kSoundKind_ImaAdpcm},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Put(c.name)) << c.name;
        SharedRef sound = Load(c.name);
        ASSERT_TRUE(sound) << c.name;
        const DtSoundWav* wav = sound.As<SndResource>()->Sound();
        EXPECT_EQ(wav->kind, c.kind) << c.name;
        EXPECT_EQ(wav->rate, 32000u) << c.name;
        std::vector<int16_t> expected = SoxDecoded(c.name);
        ASSERT_FALSE(expected.empty()) << c.name;
        // sox decodes a last partial ADPCM block in whole; the "fact" count ends the sound earlier
        if (c.kind == kSoundKind_ImaAdpcm) {
            EXPECT_LT(wav->frames, expected.size()) << "the fixture ends inside a block";
            // Taking the smaller size keeps resize from padding with zeros when sox has too few
            // samples; the size comparison below then reports the difference.
            expected.resize(wav->frames < expected.size() ? wav->frames : expected.size());
        }
        ASSERT_EQ(wav->frames, expected.size()) << c.name;
        std::vector<float> got = Render(sound);
        // sox sums the step's shifted parts where the voice multiplies the step exactly, so inside
        // an IMA ADPCM block its signal drifts a few units from ours; every block starts from the
        // same header sample.
        const bool adpcm = c.kind == kSoundKind_ImaAdpcm;
        // The frames that start a block are the multiples of this number, 505 for an alignment of
        // 256. The other kinds use 1, which makes i % perBlock 0 for every frame.
        const uint32_t perBlock = adpcm ? 2 * wav->blockAlign - 7 : 1;
        int mismatches = 0;
        float worst = 0;
        // For 8-bit sound the byte is recovered from sox's sample first: 255 was widened to 127 <<
        // 8 = 32512, and (32512 >> 8) + 128 is 255 again. It is then scaled as the voice does it,
        // about 0.498 here, because dividing the widened sample by 32767 would give a different
        // value.
        for (size_t i = 0; i < expected.size(); ++i) {
            // sox widens 8-bit samples to (b - 128) << 8
            float want = c.kind == kSoundKind_Pcm8 ? float((expected[i] >> 8) + 128) / 255.0f - 0.50196081f
                                                   : float(expected[i]) / 32767.0f;
            // Measured in 16-bit sample units, so that the tolerance below reads as a number of
            // sample steps.
            const float apart = std::fabs(got[i] - want) * 32767.0f;
            worst = std::max(worst, apart);
            // Only frames inside an ADPCM block get a tolerance. The rest must be equal to the
            // last bit, so a change to the order of the voice's float arithmetic can fail this
            // test.
            const float allowed = adpcm && i % perBlock != 0 ? 64.0f : 0.0f;
            // The count goes up only for a frame that is out of range, as && evaluates the
            // increment last. The first four are printed and later ones just counted, which keeps
            // a broken decoder from flooding the output.
            if (apart > allowed && ++mismatches < 5)
                ADD_FAILURE() << c.name << " frame " << i << ": " << got[i] * 32767.0f << " against " << expected[i];
        }
        EXPECT_EQ(mismatches, 0) << c.name << " worst " << worst;
    }
}

TEST_F(SoxFiles, ImaAdpcmHeaderHasFactAndTwentyByteFormat) {
    Bytes file = ReadHostFileBytes(AQUASIM_TEST_DATA "/sox/ima.wav");
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "fmt ");
    // Low byte of the little-endian format chunk size, which follows the chunk id at offset 12.
    EXPECT_EQ(file[16], 20);
    DtSoundWav wav;
    ASSERT_TRUE(ReadWave(file, wav));
    EXPECT_EQ(wav.formatTag, 0x11);
    // 0.05 seconds at 32000 frames a second.
    EXPECT_EQ(wav.factFrames, 1600u);
    EXPECT_EQ(wav.frames, 1600u);
}

TEST_F(SoxFiles, ResourcesLoadFailAndLeaveTheRegistry) {
    EXPECT_FALSE(Load("missing.wav"));
    WriteHostFile(repo.Host("text.wav"), Bytes{'h', 'e', 'l', 'l', 'o'});
    // A valid RIFF header with a data chunk and no format: it is recognised as a sound and then
    // fails in the chunk walk, unlike the text file above.
    WriteHostFile(repo.Host("corrupt.wav"), Riff({Chunk("data", Filled(4))}));
    {
        SharedRef text = SndResource::FindOrCreate("/repo/text.wav", kResource_Create);
        text.As<SndResource>()->Load();
        EXPECT_EQ(text.As<SndResource>()->State(), kState_LoadFailure);
        // The header was not recognised, so no sound object was made. The corrupt file below does
        // get one, left cleared, so a sound that is not null does not mean that the load
        // succeeded; the state does.
        EXPECT_EQ(text.As<SndResource>()->Sound(), nullptr);
        // Started after the text file was loaded, so the message found below belongs to the
        // corrupt file.
        fstest::LogCapture log;
        SharedRef corrupt = SndResource::FindOrCreate("/repo/corrupt.wav", kResource_Create);
        corrupt.As<SndResource>()->Load();
        EXPECT_EQ(corrupt.As<SndResource>()->State(), kState_LoadFailure);
        ASSERT_NE(corrupt.As<SndResource>()->Sound(), nullptr);
        EXPECT_EQ(corrupt.As<SndResource>()->Sound()->kind, kSoundKind_None);
        EXPECT_TRUE(LoggedCorrupt(log));
        EXPECT_STREQ(corrupt->TypeName().Chars(), "SndResource");
    }
    // Both references ended with the block above, so the failed resource is gone from the registry
    // and a later request can create it anew.
    EXPECT_FALSE(SndResource::FindOrCreate("/repo/text.wav", kResource_Find));
}

// No file is written for this path: registering a resource does not read it, and its state stays
// unloaded.
TEST(SndResource, FindOrCreateFlags) {
    const char* path = "/repo/flags.wav";
    EXPECT_FALSE(SndResource::FindOrCreate("", kResource_Create | kResource_Find));
    EXPECT_FALSE(SndResource::FindOrCreate(path, kResource_Find));  // creates nothing
    // Compared as a difference, so that resources other tests may still hold do not matter.
    uint32_t before = SndResource::Registry().Count();
    SharedRef made = SndResource::FindOrCreate(path, kResource_Create);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.As<SndResource>()->State(), kState_Unloaded);
    EXPECT_EQ(SndResource::Registry().Count(), before + 1);
    // Create without Find refuses a path that is already registered, so it never hands out a
    // shared resource as a new one.
    EXPECT_FALSE(SndResource::FindOrCreate(path, kResource_Create));
    EXPECT_EQ(SndResource::FindOrCreate(path, kResource_Find), made);
    EXPECT_EQ(SndResource::FindOrCreate(path, kResource_Create | kResource_Find), made);
    made.Reset();  // the last reference: the resource leaves the registry
    EXPECT_EQ(SndResource::Registry().Count(), before);
}

}  // namespace
