// soundgen: writes the game's fifteen sounds as 32000 Hz mono RIFF WAVE files into a folder.
//
//   soundgen DIR
//
// The output depends on nothing but this program: noise comes from a fixed linear congruential
// generator and every sound is synthesised sample by sample. The sounds use all five sample kinds
// the game reads: 8-bit PCM (clicks), A-law (menu tones, bell), mu-law (wooshes, splashes), 16-bit
// PCM (fanfare, music) and IMA ADPCM (the tank ambience). The music voice runs a leaky integrator
// (state = (1 - 1/64) * state + x), so the music file holds the tune pre-differenced against the
// integrator's own single-precision state and the voice gives the tune back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/SndVoice.h"

namespace {

const uint32_t kRate = 32000;
const double kPi = 3.14159265358979323846;

typedef std::vector<float> Signal;
typedef std::vector<uint8_t> Bytes;

struct Noise {
    uint32_t seed;
    explicit Noise(uint32_t s) : seed(s) {}
    // Uniform in [-1, 1).
    float Next() {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
};

uint32_t Frames(double seconds) { return uint32_t(seconds * kRate + 0.5); }

// A sine partial with an exponential decay (time constant tau seconds) starting at t0.
void AddTone(Signal& s, double t0, double freq, double amp, double tau, double length) {
    uint32_t start = Frames(t0);
    uint32_t n = Frames(length);
    for (uint32_t i = 0; i < n && start + i < s.size(); ++i) {
        double t = double(i) / kRate;
        double attack = t < 0.004 ? t / 0.004 : 1.0;
        s[start + i] += float(amp * attack * std::exp(-t / tau) * std::sin(2 * kPi * freq * t));
    }
}

// Noise through a one-pole low-pass whose cutoff and level follow the given curves.
template <typename Cutoff, typename Level>
void AddFilteredNoise(Signal& s, uint32_t seed, Cutoff cutoff, Level level) {
    Noise noise(seed);
    double y = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double u = double(i) / double(s.size());
        double a = 1 - std::exp(-2 * kPi * cutoff(u) / kRate);
        y += a * (noise.Next() - y);
        s[i] += float(y * level(u));
    }
}

// A bubble: a short sine whose pitch rises as it decays.
void AddBubble(Signal& s, uint32_t start, double freq, double amp) {
    double phase = 0;
    uint32_t n = Frames(0.04);
    for (uint32_t i = 0; i < n && start + i < s.size(); ++i) {
        double t = double(i) / kRate;
        phase += 2 * kPi * freq * (1 + 12 * t) / kRate;
        s[start + i] += float(amp * std::exp(-t / 0.008) * std::sin(phase));
    }
}

int16_t ToPcm16(float x) {
    double v = std::floor(double(x) * 32767.0 + 0.5);
    return int16_t(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
}

uint8_t ToPcm8(float x) {
    double v = std::floor(double(x) * 127.5 + 128.0);
    return uint8_t(v > 255 ? 255 : (v < 0 ? 0 : v));
}

int SegmentOf(int value, const int* ends) {
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i])
            return i;
    return 8;
}

uint8_t ToAlaw(int16_t pcm) {
    static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int value = pcm >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    int seg = SegmentOf(value, kEnds);
    if (seg >= 8)
        return uint8_t(0x7F ^ mask);
    int code = seg << 4;
    code |= seg < 2 ? (value >> 1) & 0xF : (value >> seg) & 0xF;
    return uint8_t(code ^ mask);
}

uint8_t ToMulaw(int16_t pcm) {
    static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int value = pcm >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > 8159)
        value = 8159;
    value += 0x84 >> 2;
    int seg = SegmentOf(value, kEnds);
    if (seg >= 8)
        return uint8_t(0x7F ^ mask);
    return uint8_t(((seg << 4) | ((value >> (seg + 1)) & 0xF)) ^ mask);
}

// IMA ADPCM blocks of `align` bytes: each block's header holds its first sample and the step index;
// nibble j codes frame j + 1, reconstructed by the game's own voice so the two never drift apart.
Bytes ToImaAdpcm(const std::vector<int16_t>& pcm, uint32_t align) {
    const uint32_t perBlock = 2 * align - 7;
    Bytes out;
    SndVoice coder;
    for (size_t start = 0; start < pcm.size(); start += perBlock) {
        size_t base = out.size();
        out.resize(base + align, 0);
        coder.predictor = pcm[start];
        out[base] = uint8_t(coder.predictor & 0xFF);
        out[base + 1] = uint8_t((coder.predictor >> 8) & 0xFF);
        out[base + 2] = uint8_t(coder.stepIndex);
        for (uint32_t j = 0; j + 1 < perBlock; ++j) {
            size_t n = start + j + 1;
            int target = n < pcm.size() ? pcm[n] : coder.predictor;
            int step = ImaStepSize(coder.stepIndex);
            int diff = target - coder.predictor;
            uint32_t code = 0;
            if (diff < 0) {
                code = 8;
                diff = -diff;
            }
            if (diff >= step) {
                code |= 4;
                diff -= step;
            }
            if (diff >= step >> 1) {
                code |= 2;
                diff -= step >> 1;
            }
            if (diff >= step >> 2)
                code |= 1;
            coder.AdpcmStep(code);
            out[base + 4 + j / 2] |= uint8_t((j & 1) ? code << 4 : code);
        }
    }
    return out;
}

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(id[i]));
}

// The file: "fmt " (16 bytes for PCM, 18 for G.711, 20 for IMA ADPCM), "fact" for the compressed
// kinds, then "data" with its pad byte.
Bytes Wave(uint16_t tag, uint16_t bits, uint16_t align, uint32_t byteRate, uint32_t frames, const Bytes& data) {
    Bytes fmt;
    Put16(fmt, tag);
    Put16(fmt, 1);
    Put32(fmt, kRate);
    Put32(fmt, byteRate);
    Put16(fmt, align);
    Put16(fmt, bits);
    if (tag == 6 || tag == 7) {
        Put16(fmt, 0);
    } else if (tag == 0x11) {
        Put16(fmt, 2);
        Put16(fmt, uint16_t(2 * align - 7));
    }
    Bytes f;
    PutId(f, "RIFF");
    Put32(f, 0);
    PutId(f, "WAVE");
    PutId(f, "fmt ");
    Put32(f, uint32_t(fmt.size()));
    f.insert(f.end(), fmt.begin(), fmt.end());
    if (tag != 1) {
        PutId(f, "fact");
        Put32(f, 4);
        Put32(f, frames);
    }
    PutId(f, "data");
    Put32(f, uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    if (data.size() & 1)
        f.push_back(0);
    uint32_t riff = uint32_t(f.size() - 8);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(riff >> (8 * i));
    return f;
}

enum Kind { kPcm8, kAlaw, kMulaw, kPcm16, kAdpcm };

Bytes Encode(const Signal& s, Kind kind) {
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        pcm[i] = ToPcm16(s[i]);
    Bytes data;
    switch (kind) {
        case kPcm8:
            for (float x : s)
                data.push_back(ToPcm8(x));
            return Wave(1, 8, 1, kRate, uint32_t(s.size()), data);
        case kAlaw:
            for (int16_t v : pcm)
                data.push_back(ToAlaw(v));
            return Wave(6, 8, 1, kRate, uint32_t(s.size()), data);
        case kMulaw:
            for (int16_t v : pcm)
                data.push_back(ToMulaw(v));
            return Wave(7, 8, 1, kRate, uint32_t(s.size()), data);
        case kPcm16:
            for (int16_t v : pcm)
                Put16(data, uint16_t(v));
            return Wave(1, 16, 2, 2 * kRate, uint32_t(s.size()), data);
        case kAdpcm:
        default: {
            const uint16_t align = 1024;
            data = ToImaAdpcm(pcm, align);
            return Wave(0x11, 4, align, kRate * align / (2 * align - 7), uint32_t(s.size()), data);
        }
    }
}

Signal Click() {
    Signal s(Frames(0.03));
    AddFilteredNoise(s, 11, [](double) { return 6000.0; }, [](double u) { return 0.5 * std::exp(-u * 8); });
    AddTone(s, 0, 2200, 0.35, 0.005, 0.03);
    return s;
}

Signal Beep() {
    Signal s(Frames(0.09));
    AddTone(s, 0, 1320, 0.45, 0.05, 0.09);
    return s;
}

Signal TwoTone(double f0, double f1) {
    Signal s(Frames(0.22));
    AddTone(s, 0, f0, 0.4, 0.06, 0.11);
    AddTone(s, 0.09, f1, 0.4, 0.08, 0.13);
    return s;
}

Signal Enter() {
    Signal s(Frames(0.16));
    AddTone(s, 0, 880, 0.35, 0.05, 0.16);
    AddTone(s, 0, 1760, 0.1, 0.03, 0.16);
    return s;
}

Signal Bell() {
    Signal s(Frames(1.6));
    const double base = 1046.5;
    const double partials[][3] = {{1.0, 0.35, 0.6}, {2.76, 0.18, 0.3}, {5.40, 0.10, 0.15}, {0.5, 0.12, 0.8}};
    for (const auto& p : partials)
        AddTone(s, 0, base * p[0], p[1], p[2], 1.6);
    return s;
}

Signal Woosh(bool in) {
    Signal s(Frames(0.6));
    AddFilteredNoise(
        s, in ? 21 : 22, [in](double u) { return 300 + 4000 * (in ? u : 1 - u); },
        [in](double u) { return 0.9 * std::pow(std::sin(kPi * (in ? std::sqrt(u) : 1 - std::sqrt(1 - u))), 2); });
    return s;
}

Signal Splash(uint32_t n) {
    Signal s(Frames(0.45 + 0.05 * n));
    AddFilteredNoise(s, 100 + n, [n](double u) { return 2500 + 500 * n - 2000 * u; },
                     [](double u) { return 0.8 * (u < 0.02 ? u / 0.02 : std::exp(-(u - 0.02) * 6)); });
    Noise pick(200 + n);
    for (int i = 0; i < 6; ++i) {
        double at = 0.05 + 0.3 * (pick.Next() * 0.5 + 0.5);
        AddBubble(s, Frames(at), 600 + 500 * (pick.Next() * 0.5 + 0.5), 0.25);
    }
    return s;
}

Signal LevelUp() {
    Signal s(Frames(1.3));
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 4; ++i) {
        AddTone(s, 0.11 * i, notes[i], 0.22, i == 3 ? 0.35 : 0.12, 1.3 - 0.11 * i);
        AddTone(s, 0.11 * i, notes[i] * 2, 0.06, 0.08, 1.3 - 0.11 * i);
    }
    return s;
}

// Filter hum and bubbles from an air stone, four seconds to loop.
Signal Ambience() {
    Signal s(Frames(4.0));
    AddFilteredNoise(s, 31, [](double) { return 400.0; }, [](double) { return 0.5; });
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += float(0.04 * std::sin(2 * kPi * 100 * double(i) / kRate));
    Noise pick(32);
    for (int i = 0; i < 60; ++i) {
        double at = 3.95 * (pick.Next() * 0.5 + 0.5);
        AddBubble(s, Frames(at), 500 + 900 * (pick.Next() * 0.5 + 0.5), 0.12);
    }
    return s;
}

// A calm tune of eight seconds: a melody of quarter-second notes over a bass line.
Signal Tune() {
    Signal s(Frames(8.0));
    const double beat = 0.25;
    const int melody[] = {0, 4, 7, 4, 9, 7, 4, 2, 0, 4, 7, 12, 11, 7, 4, 2,
                          5, 9, 12, 9, 7, 4, 2, -1, 0, 4, 7, 4, 2, 0, -3, 0};
    const int bass[] = {-12, -12, -7, -7, -15, -15, -10, -10};
    const double root = 392.0;  // G4
    for (int i = 0; i < 32; ++i)
        AddTone(s, i * beat, root * std::pow(2.0, melody[i] / 12.0), 0.18, 0.25, 0.6);
    for (int i = 0; i < 8; ++i)
        AddTone(s, i * 1.0, root * std::pow(2.0, bass[i] / 12.0), 0.16, 0.7, 1.2);
    // Fade the ends so the restart of the loop does not click.
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kRate;
        double edge = std::min(1.0, std::min(t / 0.05, (8.0 - t) / 0.3));
        s[i] = float(s[i] * edge);
    }
    return s;
}

// The tune pre-differenced for the music voice's integrator: each stored sample is chosen against
// the integrator's own single-precision state, so the rounding never accumulates.
Signal PreDifferenced(const Signal& tune) {
    const float k = 0.015625f;
    Signal stored(tune.size());
    float state = 0.0f;
    for (size_t i = 0; i < tune.size(); ++i) {
        float wanted = tune[i] - (1.0f - k) * state;
        float x = float(ToPcm16(wanted)) / 32767.0f;
        stored[i] = wanted;
        state = (1.0f - k) * state + x;
    }
    return stored;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Sound {
        const char* name;
        Signal signal;
        Kind kind;
    } sounds[] = {
        {"tank_03.wav", Ambience(), kAdpcm},
        {"level_up.wav", LevelUp(), kPcm16},
        {"bell.wav", Bell(), kAlaw},
        {"menu_ack.wav", TwoTone(660, 990), kAlaw},
        {"menu_beep.wav", Beep(), kPcm8},
        {"menu_click.wav", Click(), kPcm8},
        {"menu_enter.wav", Enter(), kAlaw},
        {"menu_exit.wav", TwoTone(990, 660), kAlaw},
        {"woosh_in.wav", Woosh(true), kMulaw},
        {"woosh_out.wav", Woosh(false), kMulaw},
        {"splash_01.wav", Splash(1), kMulaw},
        {"splash_02.wav", Splash(2), kMulaw},
        {"splash_03.wav", Splash(3), kMulaw},
        {"splash_04.wav", Splash(4), kMulaw},
        {"fintide_music.wav", PreDifferenced(Tune()), kPcm16},
    };
    for (const Sound& s : sounds)
        if (!WriteFile(dir + "/" + s.name, Encode(s.signal, s.kind)))
            return 1;
    return 0;
}
