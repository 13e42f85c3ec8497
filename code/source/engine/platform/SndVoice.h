// SndVoice: one mixer voice that renders a sound resource's frames in blocks of 32 floats.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

class DtSoundWav;

// Samples in one mixer block.
const uint32_t kSndBlock = 32;

// a[i] = a[i] * b[i] for the 32 floats of two blocks, in place in a.
void MultiplyBlock(float* a, const float* b);
// a[i] += b[i] for the 32 floats of two blocks.
void AddBlock(float* a, const float* b);

// The G.711 expansions of one byte to a signed 16-bit value.
int16_t AlawToLinear(uint8_t code);
int16_t MulawToLinear(uint8_t code);

// The IMA ADPCM step size at a step index of 0..88.
int32_t ImaStepSize(int32_t index);

// A voice plays one sound (a SndResource) one frame per output sample, without resampling, through
// a one-pole filter: state = (1 - k) * state + x, output state * gain.
struct SndVoice {
    float block[kSndBlock];
    SharedRef sound;          // the SndResource played, or none
    float gain;
    uint32_t position;        // the next frame to play
    bool playing;
    bool loop;
    // IMA ADPCM decoder state.
    int32_t predictor;
    int32_t stepIndex;        // 0..88
    int32_t step;             // the last step size used
    uint32_t decodedBlock;    // the block whose header was loaded last
    float k;
    float state;

    SndVoice();

    // Renders the next 32 samples into block: zeros when not playing; a voice that reaches the end
    // of a sound starts over when looping (and the sound has frames), else stops with the rest 0.
    // A sound of an unknown kind renders zeros while the voice stays playing.
    void Render();
    // Render with the given sample in place of the resource's (null renders zeros and stops).
    void Render(const DtSoundWav* wav);
    // One IMA ADPCM step: moves predictor by the nibble's difference at the current step index.
    void AdpcmStep(uint32_t nibble);
};

// A gain curve: the level moves exponentially towards target at onRate while the gate is open and
// towards 0 at offRate while it is closed.
struct SndEnvelope {
    float block[kSndBlock];
    float onRate;
    float offRate;
    float target;
    float level;
    bool gate;

    // Closed, at level 0, with the rates and target given.
    SndEnvelope(float onRate, float offRate, float target);

    // Renders the next 32 levels into block.
    void Render();
    // 1 - e^(-x), computed as -expm1f(-x).
    static float Rate(float x);
};
