// DtSoundWav: one sound sample as read from a RIFF WAVE file, its data bytes kept undecoded.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"

// Sample kinds: how the mixer decodes the data bytes.
const int32_t kSoundKind_None = 0;
const int32_t kSoundKind_Pcm8 = 1;     // unsigned 8-bit PCM
const int32_t kSoundKind_Alaw = 2;     // G.711 A-law bytes
const int32_t kSoundKind_Mulaw = 3;    // G.711 mu-law bytes
const int32_t kSoundKind_Pcm16 = 4;    // signed 16-bit little-endian PCM
const int32_t kSoundKind_ImaAdpcm = 7; // IMA ADPCM blocks of blockAlign bytes

// A sound sample: the kind and frame count derived from the "fmt " and "fact" chunks, and the
// "data" chunk's bytes. The frame count never exceeds what the data bytes hold.
class DtSoundWav : public DataObj {
public:
    DtSoundWav();
    ~DtSoundWav() override;

    // "DtSoundWav".
    StringView TypeName() const override;
    // Kind, frames, channels and rate 0; the data freed.
    void Clear() override;
    // Reads a whole RIFF WAVE stream from its start; false, with the object cleared, when the
    // chunk structure is corrupt (logged), the format is not one of the five kinds, the channels
    // or the rate are 0, or bytes follow the RIFF chunk. Consumes the stream reference.
    bool Read(SharedRef stream) override;

    // A new empty sample when the 16 bytes at the stream's position start a RIFF WAVE file (the
    // stream is not moved back), else null. Consumes the stream reference.
    static DtSoundWav* CreateFromStream(SharedRef stream);

    int32_t kind;
    uint32_t frames;
    uint32_t channels;
    uint32_t rate;
    uint32_t blockAlign;     // bytes of one ADPCM block (kind 7 only)
    Array<uint8_t> data;
    // The "fmt " and "fact" fields as read.
    uint16_t formatTag;
    uint16_t fmtChannels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t fmtBlockAlign;
    uint16_t bitsPerSample;
    uint32_t factFrames;
};
