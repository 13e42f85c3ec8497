// Fuzz target for the RIFF WAVE reader: any bytes read as a sound, then every frame rendered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "platform/DtSoundWav.h"
#include "platform/SndVoice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef stream(new MemoryStream(block, uint32_t(size), true));
    SharedRef wavRef(new DtSoundWav);
    DtSoundWav* wav = wavRef.As<DtSoundWav>();
    bool ok = wav->Read(stream);
    if (!ok) {
        if (wav->kind != kSoundKind_None || wav->frames != 0 || wav->data.Count() != 0)
            __builtin_trap();
        return 0;
    }
    if (wav->data.Count() > size)
        __builtin_trap();
    SndVoice voice;
    voice.gain = 0.5f;
    voice.playing = true;
    uint64_t rendered = 0;
    while (voice.playing) {
        voice.Render(wav);
        rendered += kSndBlock;
        if (rendered > uint64_t(wav->frames) + kSndBlock)
            __builtin_trap();  // a voice must stop at the end of a sound it does not loop
    }
    // Once more looping, to pass the end and start over at the first frame.
    voice.playing = true;
    voice.loop = true;
    voice.position = wav->frames > 16 ? wav->frames - 16 : 0;
    voice.Render(wav);
    return 0;
}
