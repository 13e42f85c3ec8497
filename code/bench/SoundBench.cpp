// Benchmarks of the RIFF WAVE reader and the voices: reading 10 MB PCM and IMA ADPCM files and
// decoding IMA ADPCM, beside libsndfile; and one second of eight voices with their envelopes, as
// voices alone and through the game's player.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "game/GameSound.h"
#include "platform/DtSoundWav.h"
#include "platform/SndVoice.h"

#ifdef AQUASIM_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

// Times the sound code on input it makes itself. WAVE images are assembled byte by byte in memory
// and go to our reader through a MemoryStream, or to libsndfile through callbacks over the same
// bytes, so both sides measure identical input. File keeps the two large images, which keeps their
// making out of the timed loops. The player benchmark writes small files to a temporary folder
// instead, mounts it as the game's file system and clears it away afterwards.
typedef std::vector<uint8_t> Bytes;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Steps the caller's seed, wrapping modulo 2^32, and returns the upper 24 bits, since the low bits
// of such a generator repeat after short periods. A fixed starting seed gives the same bytes in
// every run.
uint32_t Random(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A mono WAVE file at 32000 Hz with about 10 MB of data: 16-bit PCM of a noisy tone, or IMA
// ADPCM blocks of 1024 bytes with random nibbles (every nibble sequence is valid ADPCM).
Bytes MakeFile(bool adpcm) {
    const uint32_t dataBytes = 10u << 20;
    const uint32_t align = adpcm ? 1024 : 2;
    Bytes data(dataBytes);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < dataBytes; ++i)
        data[i] = uint8_t(Random(seed));
    uint32_t frames = dataBytes / 2;
    if (adpcm) {
        // A block starts with a 4-byte header: a 16-bit sample, the step index and a zero byte.
        // The step table has 89 entries, so a random 200 becomes 200 % 89 = 22.
        for (uint32_t b = 0; b < dataBytes; b += align)
            data[b + 2] = uint8_t(data[b + 2] % 89), data[b + 3] = 0;  // a valid step index
        // The header's sample counts as a frame and the other 1020 bytes hold two nibbles each: 1
        // + 2040 = 2041, which is 2 * 1024 - 7. With 10240 blocks that makes 20,899,840 frames.
        frames = dataBytes / align * (2 * align - 7);
    }
    Bytes f{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put32(f, 20);
    Put16(f, adpcm ? 0x11 : 1);
    Put16(f, 1);
    Put32(f, 32000);
    Put32(f, adpcm ? 16220 : 64000);
    Put16(f, align);
    Put16(f, adpcm ? 4 : 16);
    Put16(f, 2);
    Put16(f, adpcm ? 2041 : 0);
    if (adpcm) {
        f.insert(f.end(), {'f', 'a', 'c', 't'});
        Put32(f, 4);
        Put32(f, frames);
    }
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    Put32(f, dataBytes);
    f.insert(f.end(), data.begin(), data.end());
    // The size leaves out the tag and the size field itself: 48 header bytes and 10485760 data
    // bytes give 10485800 for PCM. memcpy stores it in the host's byte order, so this needs a
    // little-endian host.
    uint32_t riff = uint32_t(f.size() - 8);
    std::memcpy(&f[4], &riff, 4);
    return f;
}

// Builds both images on the first call, whichever is asked for, and keeps them until the program
// ends, so streams and callbacks can be given the vectors' own memory. Callers fetch the file
// before their timed loop.
const Bytes& File(bool adpcm) {
    static const Bytes pcm = MakeFile(false);
    static const Bytes ima = MakeFile(true);
    return adpcm ? ima : pcm;
}

void ReadOurs(benchmark::State& state, bool adpcm) {
    const Bytes& file = File(adpcm);
    for (auto _ : state) {
        SharedRef wav(new DtSoundWav);
        bool ok = wav.As<DtSoundWav>()->Read(SharedRef(new MemoryStream(const_cast<uint8_t*>(file.data()),
                                                                           uint32_t(file.size()), false)));
        if (!ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(wav.As<DtSoundWav>()->data.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
void BM_WaveReadPcm_Ours(benchmark::State& state) { ReadOurs(state, false); }
void BM_WaveReadAdpcm_Ours(benchmark::State& state) { ReadOurs(state, true); }
BENCHMARK(BM_WaveReadPcm_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReadAdpcm_Ours)->Unit(benchmark::kMillisecond);

// Reads the file once, untimed, then plays it with a new voice per pass. Nothing here clears
// playing, so the inner loop counts on Render to do so at the end of the sound.
void BM_AdpcmDecode_Ours(benchmark::State& state) {
    SharedRef wavRef(new DtSoundWav);
    const Bytes& file = File(true);
    wavRef.As<DtSoundWav>()->Read(
        SharedRef(new MemoryStream(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), false)));
    const DtSoundWav* wav = wavRef.As<DtSoundWav>();
    for (auto _ : state) {
        SndVoice voice;
        voice.gain = 1.0f;
        voice.playing = true;
        float sum = 0;
        while (voice.playing) {
            voice.Render(wav);
            sum += voice.block[7];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * wav->frames);
}
BENCHMARK(BM_AdpcmDecode_Ours)->Unit(benchmark::kMillisecond);

// One second at 32000 Hz of all eight voices playing 16-bit PCM, two of them through envelopes,
// summed into blocks as the game's mixer does.
void BM_EightVoicesOneSecond(benchmark::State& state) {
    SharedRef wavRef(new DtSoundWav);
    const Bytes& file = File(false);
    wavRef.As<DtSoundWav>()->Read(
        SharedRef(new MemoryStream(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), false)));
    const DtSoundWav* wav = wavRef.As<DtSoundWav>();
    SndVoice voices[8];
    for (SndVoice& v : voices) {
        v.gain = 0.5f;
        v.playing = true;
        // The file holds 5,242,880 frames, about 164 seconds at 32000 Hz, which a long run can
        // outlast; looping keeps the voices going.
        v.loop = true;
    }
    voices[7].k = 0.015625f;
    SndEnvelope tank(SndEnvelope::Rate(3.125e-5f), SndEnvelope::Rate(1.25e-4f), 0.5f);
    SndEnvelope music(SndEnvelope::Rate(1.5625e-5f), SndEnvelope::Rate(6.25e-5f), 0.125f);
    tank.gate = music.gate = true;
    int16_t out[kSndBlock];
    for (auto _ : state) {
        // 1000 blocks are one second at 32000 Hz if a block has 32 samples; another kSndBlock
        // needs another count here.
        for (int block = 0; block < 1000; ++block) {
            float t[kSndBlock] = {0}, m[kSndBlock] = {0};
            tank.Render();
            voices[0].Render(wav);
            MultiplyBlock(voices[0].block, tank.block);
            AddBlock(t, voices[0].block);
            voices[1].Render(wav);
            AddBlock(t, voices[1].block);
            for (int v = 2; v <= 5; ++v) {
                voices[v].Render(wav);
                AddBlock(m, voices[v].block);
            }
            voices[7].Render(wav);
            music.Render();
            voices[6].Render(wav);
            for (uint32_t i = 0; i < kSndBlock; ++i) {
                float s = m[i] * 0.5f + t[i] * 0.5f;
                s += music.block[i] * voices[7].block[i];
                s += voices[6].block[i];
                s = s * 32767.0f + 0.5f;
                // Clamping comes before the cast, as converting a float outside the int16_t range
                // is undefined: a sum of 1.5 gives 49151 and is held at 32767.
                s = s < -32767.0f ? -32767.0f : (s < 32767.0f ? s : 32767.0f);
                out[i] = int16_t(s);
            }
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_EightVoicesOneSecond)->Unit(benchmark::kMicrosecond);

// The game's player itself: one second (32000 samples in 1024-sample buffers) with all eight voices
// playing looped one-second sounds, both envelopes open and every volume up.
void BM_GameSoundMixOneSecond(benchmark::State& state) {
    char folder[] = "/tmp/aquasim-soundbench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string sounds = std::string(folder) + "/sound";
    mkdir(sounds.c_str(), 0755);
    Bytes data;
    uint32_t seed = 99;
    // Samples run from -10000 to 9999. The casts keep the two's complement bits, so -10000 goes in
    // as 0xD8F0.
    for (uint32_t i = 0; i < 32000; ++i)
        Put16(data, uint16_t(int16_t(int32_t(Random(seed) % 20000) - 10000)));
    Bytes file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    Put32(file, 32000);
    Put32(file, 64000);
    Put16(file, 2);
    Put16(file, 16);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    uint32_t riff = uint32_t(file.size() - 8);
    std::memcpy(&file[4], &riff, 4);
    const char* names[] = {"tank_03", "level_up", "bell", "menu_ack", "menu_beep", "menu_click", "menu_enter",
                           "menu_exit", "woosh_in", "woosh_out", "splash_01", "splash_02", "splash_03",
                           "splash_04", "fintide_music"};
    std::vector<std::string> written;
    for (const char* name : names) {
        written.push_back(sounds + "/" + name + ".wav");
        FILE* f = std::fopen(written.back().c_str(), "wb");
        if (f) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    SharedRef root(new FsMountTable);
    // The folder takes the place of repo, so /repo/sound/bell.wav leads to a file written above.
    // root has to outlive its time as the current file system, which is set through a plain
    // pointer.
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    {
        GameSound sound;
        sound.Load();
        for (const char* name : {"splash", "click", "ack", "level_up", "bell", "fanfare"})
            sound.PlaySound(name);
        GameSoundFrame frame;
        frame.mainsOn = true;
        frame.hasPage = true;
        frame.page = "/repo/ui/start.ui";
        sound.Update(frame);
        // Set after Update, and the timed loop calls Mix alone, so no later Update runs to change
        // these levels.
        sound.menuVolume = sound.tankVolume = sound.musicVolume = 1.0f;
        sound.MusicEnvelope().gate = true;
        bool all = true;
        for (uint32_t v = 0; v < kGameSoundVoices; ++v) {
            // Without looping, the one-second sounds would run out early and the remaining passes
            // would have nothing to mix.
            sound.Voice(v).loop = true;
            all = all && sound.Voice(v).playing;
        }
        if (!all)
            state.SkipWithError("a voice is not playing");
        std::vector<int16_t> buffer(1024);
        for (auto _ : state) {
            for (int i = 0; i < 31; ++i)  // 31.25 buffers make a second
                sound.Mix(buffer.data(), 1024);
            sound.Mix(buffer.data(), 256);
            benchmark::DoNotOptimize(buffer.data());
        }
        sound.Release();
    }
    SetCurrentFsSystem(nullptr);
    for (const std::string& path : written)
        std::remove(path.c_str());
    // rmdir takes only an empty folder, so the files go first, then sound, then its parent.
    rmdir(sounds.c_str());
    rmdir(folder);
}
BENCHMARK(BM_GameSoundMixOneSecond)->Unit(benchmark::kMicrosecond);

#ifdef AQUASIM_HAVE_SNDFILE
// What the callbacks get as their user pointer: a borrowed file image and the read position. It
// has to live until sf_close, since libsndfile calls back through it.
struct Memory {
    const Bytes* bytes;
    sf_count_t position;
};
sf_count_t MemLength(void* user) { return sf_count_t(static_cast<Memory*>(user)->bytes->size()); }
// Works out the base from whence, then adds the offset: with 100 bytes, SEEK_END and -10 give 90.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    Memory* m = static_cast<Memory*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : sf_count_t(m->bytes->size());
    m->position = base + offset;
    return m->position;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    // Near the end the count shrinks to what is left: 20 bytes asked for at position 90 of 100
    // give 10. At the end it is 0, which tells libsndfile that the data is over.
    sf_count_t left = sf_count_t(m->bytes->size()) - m->position;
    if (count > left)
        count = left > 0 ? left : 0;
    std::memcpy(out, m->bytes->data() + m->position, size_t(count));
    m->position += count;
    return count;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<Memory*>(user)->position; }

// The callbacks stand in the order of SF_VIRTUAL_IO's fields. info is cleared because libsndfile
// wants a zero format when it opens a file with a header. Returns null on failure; otherwise the
// caller closes the handle.
SNDFILE* OpenPeer(Memory& memory, SF_INFO& info) {
    static SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    std::memset(&info, 0, sizeof info);
    return sf_open_virtual(&io, SFM_READ, &info, &memory);
}

void ReadPeer(benchmark::State& state, bool adpcm) {
    const Bytes& file = File(adpcm);
    for (auto _ : state) {
        // A fresh buffer each time, as our reader gives each sound its own data array.
        std::unique_ptr<uint8_t[]> out(new uint8_t[file.size()]);
        Memory memory{&file, 0};
        SF_INFO info;
        SNDFILE* sf = OpenPeer(memory, info);
        if (!sf) {
            state.SkipWithError("sf_open_virtual failed");
            break;
        }
        // Takes the stored bytes undecoded, so ADPCM stays ADPCM. The file's size is more than the
        // data chunk holds, so n comes back smaller than the count asked for.
        sf_count_t n = sf_read_raw(sf, out.get(), sf_count_t(file.size()));
        benchmark::DoNotOptimize(n);
        sf_close(sf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
void BM_WaveReadPcm_PeerSndfile(benchmark::State& state) { ReadPeer(state, false); }
void BM_WaveReadAdpcm_PeerSndfile(benchmark::State& state) { ReadPeer(state, true); }
BENCHMARK(BM_WaveReadPcm_PeerSndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReadAdpcm_PeerSndfile)->Unit(benchmark::kMillisecond);

void BM_AdpcmDecode_PeerSndfile(benchmark::State& state) {
    const Bytes& file = File(true);
    // Room for 4096 frames of one channel; sf_readf_float counts frames, so a stereo file would
    // need twice as much.
    std::vector<float> out(4096);
    sf_count_t frames = 0;
    for (auto _ : state) {
        Memory memory{&file, 0};
        SF_INFO info;
        SNDFILE* sf = OpenPeer(memory, info);
        if (!sf) {
            state.SkipWithError("sf_open_virtual failed");
            break;
        }
        float sum = 0;
        frames = 0;
        sf_count_t n;
        while ((n = sf_readf_float(sf, out.data(), sf_count_t(out.size()))) > 0) {
            sum += out[7];
            frames += n;
        }
        benchmark::DoNotOptimize(sum);
        sf_close(sf);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_AdpcmDecode_PeerSndfile)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
