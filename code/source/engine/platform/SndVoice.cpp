// SndVoice: sample decoding of the five kinds, IMA ADPCM steps, envelopes and block arithmetic.
#include "platform/SndVoice.h"

#include <cmath>
#include <cstring>

#include "platform/DtSoundWav.h"
#include "platform/SndResource.h"

namespace {

const int32_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a nibble: magnitudes 0 to 3 move one entry down the step table,
// 4 to 7 move two to eight entries up.
const int32_t kImaIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void MultiplyBlock(float* a, const float* b) {
    for (uint32_t i = 0; i < kSndBlock; ++i)
        a[i] = a[i] * b[i];
}

void AddBlock(float* a, const float* b) {
    for (uint32_t i = 0; i < kSndBlock; ++i)
        a[i] = a[i] + b[i];
}

// Codes are stored XORed with 0x55. Segments 0 and 1 share a step of 16 and each later one doubles
// it; the added 8 lands mid-step. Code 0xAA becomes 0xFF, giving (0xF0 + 0x108) << 6 = 32256.
int16_t AlawToLinear(uint8_t code) {
    uint32_t a = code ^ 0x55u;
    int32_t t = int32_t((a & 0x0F) << 4);
    uint32_t segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    return int16_t((a & 0x80) ? t : -t);
}

// The bias 0x84 goes in before the segment shift and comes out after it, so code 0xFF decodes to 0
// and code 0x00 to 132 - 32256 = -32124.
int16_t MulawToLinear(uint8_t code) {
    uint32_t u = ~uint32_t(code) & 0xFFu;
    int32_t t = int32_t(((u & 0x0F) << 3) + 0x84);
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

SndVoice::SndVoice()
    : gain(0.0f), position(0), playing(false), loop(false), predictor(0), stepIndex(0), step(0), decodedBlock(0),
      k(1.0f), state(0.0f) {
    std::memset(block, 0, sizeof block);
}

int32_t ImaStepSize(int32_t index) { return kImaSteps[Clamp(index, 0, 88)]; }

// The step is read before the index moves, so a nibble changes the step size only for the one
// after it. At index 0, nibble 7 adds 15 * 7 >> 3 = 13 and leaves the index at 8.
void SndVoice::AdpcmStep(uint32_t nibble) {
    step = kImaSteps[stepIndex];
    stepIndex = Clamp(stepIndex + kImaIndexAdjust[nibble & 7], 0, 88);
    // The exact product, with no bit-by-bit sum of the step's shifted parts.
    const uint32_t difference = ((nibble & 7u) * 2u + 1u) * uint32_t(step) >> 3;
    if (nibble & 8)
        predictor -= int32_t(difference);
    else
        predictor += int32_t(difference);
    predictor = Clamp(predictor, -32768, 32767);
}

void SndVoice::Render() {
    const SndResource* resource = sound.As<SndResource>();
    Render(resource ? resource->Sound() : nullptr);
}

void SndVoice::Render(const DtSoundWav* wav) {
    // Cleared first so that the early returns, and the tail after the sound's end, are silence.
    std::memset(block, 0, sizeof block);
    if (!playing)
        return;
    if (!wav) {
        playing = false;
        return;
    }
    const int32_t kind = wav->kind;
    const uint32_t frames = wav->frames;
    const uint8_t* bytes = wav->data.Data();
    const uint32_t align = wav->blockAlign;
    if (kind != kSoundKind_Pcm8 && kind != kSoundKind_Alaw && kind != kSoundKind_Mulaw &&
        kind != kSoundKind_Pcm16 && !(kind == kSoundKind_ImaAdpcm && align >= 4)) {
        return;  // still playing, but nothing to decode
    }
    // The 4-byte block header carries one frame and each later byte two, so 36 bytes hold 65
    // frames. The align test above keeps this divisor from wrapping or being 0.
    const uint32_t perBlock = kind == kSoundKind_ImaAdpcm ? 2 * align - 7 : 0;
    // Decode runs of frames up to the end of the sound into block, then filter what was decoded.
    uint32_t done = 0;
    while (done < kSndBlock) {
        if (position >= frames) {
            // Without the frames test, an empty looping sound would spin here forever.
            if (loop && frames != 0) {
                position = 0;
            } else {
                playing = false;
                break;
            }
        }
        uint32_t run = frames - position < kSndBlock - done ? frames - position : kSndBlock - done;
        float* x = block + done;
        switch (kind) {
            // Byte 128 maps to about 0 and the span is roughly -0.5 to 0.5, half that of the other
            // kinds.
            case kSoundKind_Pcm8: {
                const uint8_t* b = bytes + position;
                for (uint32_t i = 0; i < run; ++i)
                    x[i] = float(b[i]) / 255.0f - 0.50196081f;
                break;
            }
            case kSoundKind_Alaw: {
                const uint8_t* b = bytes + position;
                for (uint32_t i = 0; i < run; ++i)
                    x[i] = float(AlawToLinear(b[i])) / 32767.0f;
                break;
            }
            case kSoundKind_Mulaw: {
                const uint8_t* b = bytes + position;
                for (uint32_t i = 0; i < run; ++i)
                    x[i] = float(MulawToLinear(b[i])) / 32767.0f;
                break;
            }
            case kSoundKind_Pcm16: {
                const uint8_t* b = bytes + 2 * size_t(position);
                for (uint32_t i = 0; i < run; ++i)
                    x[i] = float(int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)))) / 32767.0f;
                break;
            }
            default:  // IMA ADPCM
                // Decoder state carries over between calls, so frames must be visited in order
                // from a block's start.
                for (uint32_t i = 0; i < run; ++i) {
                    uint32_t p = position + i;
                    uint32_t n = p / perBlock;
                    uint32_t j = p - n * perBlock;
                    const uint8_t* b = bytes + size_t(n) * align;
                    if (j == 0) {
                        predictor = int16_t(uint16_t(b[0] | (b[1] << 8)));
                        stepIndex = Clamp(int16_t(uint16_t(b[2] | (b[3] << 8))), 0, 88);
                        decodedBlock = n;
                    }
                    x[i] = float(predictor) / 32767.0f;
                    // The nibble read after frame j yields frame j + 1, low half first. A block's
                    // last frame has none: with 36-byte blocks, j = 64 would read byte 36, already
                    // in the next block.
                    if (j + 1 != perBlock && p + 1 != frames) {
                        uint8_t byte = b[4 + j / 2];
                        AdpcmStep((j & 1) ? uint32_t(byte >> 4) : uint32_t(byte & 0x0F));
                    }
                }
                break;
        }
        position += run;
        done += run;
    }
    if (k == 1.0f) {
        // (1 - 1) * state + x is x for every finite state, which the filter keeps.
        if (done)
            state = block[done - 1];
        for (uint32_t i = 0; i < done; ++i)
            block[i] = block[i] * gain;
        return;
    }
    for (uint32_t i = 0; i < done; ++i) {
        // Gain is applied after the filter, so state stays free of it. With k at 0.5, a constant
        // input of 1 gives 1, 1.5, 1.75 and approaches 2.
        state = (1.0f - k) * state + block[i];
        block[i] = state * gain;
    }
}

SndEnvelope::SndEnvelope(float on, float off, float aim)
    : onRate(on), offRate(off), target(aim), level(0.0f), gate(false) {
    std::memset(block, 0, sizeof block);
}

void SndEnvelope::Render() {
    for (uint32_t i = 0; i < kSndBlock; ++i) {
        float rate = gate ? onRate : offRate;
        float aim = gate ? target : 0.0f;
        // The level persists between calls, so blocks join without a jump. From 0 toward 1 at a
        // rate of 0.25 it goes 0.25, then 0.4375.
        level = (aim - level) * rate + level;
        block[i] = level;
    }
}

// Equals 1 - exp(-x); expm1 keeps the precision that subtracting from 1 would lose for small x.
float SndEnvelope::Rate(float x) { return -::expm1f(-x); }
