// SysAudioSdl: the audio output on an SDL audio device with a fixed format and buffer length.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

#include "platform/SysAudio.h"

// One open output. The device's own thread calls SdlAudioProc with SDL's device lock held.
struct SysAudioOutput {
    SDL_AudioDeviceID device;
    SDL_AudioSpec format;
    uint32_t bufferBytes;
    uint32_t bufferCount;
    SysAudioCallback callback;
    uint64_t user;
    // Read by the audio thread before each refill; cleared by SysAudioClose before anything is freed.
    std::atomic<bool> running;
};

namespace {

void SdlAudioProc(void* instance, Uint8* stream, int length) {
    SysAudioOutput* output = static_cast<SysAudioOutput*>(instance);
    if (output && output->running.load(std::memory_order_acquire) &&
        uint32_t(length) == output->bufferBytes) {
        output->callback(output, output->user, stream, uint32_t(length));
        return;
    }
    std::memset(stream, output ? output->format.silence : 0, size_t(length));
}

}  // namespace

SysAudioOutput* SysAudioOpen(SysAudioCallback callback, uint64_t user, uint32_t rate, uint32_t bits,
                             uint32_t channels, uint32_t bytes, uint32_t count) {
    if (!callback || (bits != 8 && bits != 16) || channels == 0 || channels > 255 || rate == 0 ||
        rate > 0x7FFFFFFF || bytes == 0)
        return nullptr;
    uint32_t frameBytes = bits / 8 * channels;
    if (bytes % frameBytes != 0 || bytes / frameBytes > 0xFFFF)
        return nullptr;  // SDL counts a buffer's frames in 16 bits
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;

    SysAudioOutput* output = new SysAudioOutput();
    output->bufferBytes = bytes;
    output->bufferCount = count;
    output->callback = callback;
    output->user = user;
    output->running.store(false);

    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = int(rate);
    wanted.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = Uint8(channels);
    wanted.samples = Uint16(bytes / frameBytes);
    wanted.callback = SdlAudioProc;
    wanted.userdata = output;
    // No format changes allowed: SDL converts behind the callback, so the callback always gets
    // exactly the buffer length asked for.
    output->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &output->format, 0);
    if (output->device == 0) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL opens paused; the flag is set last, once the record is complete.
    output->running.store(true, std::memory_order_release);
    return output;
}

void SysAudioPause(SysAudioOutput* output) {
    if (output)
        SDL_PauseAudioDevice(output->device, 1);
}

void SysAudioResume(SysAudioOutput* output) {
    if (output)
        SDL_PauseAudioDevice(output->device, 0);
}

void SysAudioClose(SysAudioOutput* output) {
    if (!output)
        return;
    output->running.store(false, std::memory_order_release);
    // The callback runs under the device lock: taking it waits for one in progress, and any later
    // one sees the cleared flag and writes silence into SDL's own buffer.
    SDL_LockAudioDevice(output->device);
    SDL_UnlockAudioDevice(output->device);
    SDL_CloseAudioDevice(output->device);  // joins the device's thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete output;
}
