// SysAudioWin32: the audio output on the system's waveOut device, a ring of buffers that a feeder thread refills.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Array.h"
#include "platform/SysAudio.h"

// One open output. A waveOut callback must not call waveOut functions (queuing a buffer again from
// inside the device notification can deadlock the system's audio thread), so SysAudioProc only marks
// the finished buffer and wakes the feeder thread, which refills and queues it.
struct SysAudioOutput {
    HWAVEOUT device;
    WAVEFORMATEX format;
    Array<WAVEHDR> headers;  // one per buffer; each header's data pointer owns its buffer
    SysAudioCallback callback;
    uint64_t user;
    // Set by SysAudioProc when the system hands a buffer back, cleared by the feeder as it refills.
    std::unique_ptr<std::atomic<bool>[]> finished;
    HANDLE wake;  // auto-reset: a buffer finished, playing resumed, or the feeder is to end
    std::thread feeder;
    std::atomic<bool> stopping;
    // Held around each refill, so pausing and closing wait for a callback in progress.
    std::mutex feeding;
    bool running;  // guarded by feeding: set when the output is complete, cleared by SysAudioClose
    bool playing;  // guarded by feeding: between SysAudioResume and SysAudioPause
    uint32_t next; // the feeder's: the buffer of the ring that finishes next
};

namespace {

// The device callback given to the system: it runs on the system's audio thread, where only a few
// calls are safe; SetEvent is one of them.
void CALLBACK SysAudioProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param, DWORD_PTR) {
    SysAudioOutput* output = reinterpret_cast<SysAudioOutput*>(instance);
    const WAVEHDR* header = reinterpret_cast<const WAVEHDR*>(param);
    if (message != WOM_DONE || !output || !header || header->dwUser >= output->headers.Count())
        return;
    output->finished[header->dwUser].store(true, std::memory_order_release);
    SetEvent(output->wake);
}

// Refills the finished buffers in the order they play and queues each again, while playing.
void Feed(SysAudioOutput* output) {
    for (;;) {
        WaitForSingleObject(output->wake, INFINITE);
        if (output->stopping.load(std::memory_order_acquire))
            return;
        for (;;) {
            std::lock_guard<std::mutex> lock(output->feeding);
            uint32_t index = output->next;
            if (!output->running || !output->playing || !output->finished[index].load(std::memory_order_acquire))
                break;
            output->finished[index].store(false, std::memory_order_relaxed);
            WAVEHDR& header = output->headers[index];
            output->callback(output, output->user, header.lpData, header.dwBufferLength);
            waveOutWrite(output->device, &header, sizeof header);
            output->next = (index + 1) % output->headers.Count();
        }
    }
}

// Stops the device, which hands back every queued buffer, unprepares the first `prepared` headers
// and frees every buffer from the last to the first, closes the device and frees the record.
void Release(SysAudioOutput* output, uint32_t prepared) {
    waveOutReset(output->device);
    for (uint32_t i = output->headers.Count(); i-- > 0;) {
        WAVEHDR& header = output->headers[i];
        if (i < prepared)
            waveOutUnprepareHeader(output->device, &header, sizeof header);
        std::free(header.lpData);
    }
    waveOutClose(output->device);
    CloseHandle(output->wake);
    delete output;
}

}  // namespace

SysAudioOutput* SysAudioOpen(SysAudioCallback callback, uint64_t user, uint32_t rate, uint32_t bits,
                             uint32_t channels, uint32_t bytes, uint32_t count) {
    if (!callback || (bits != 8 && bits != 16) || channels == 0 || channels > 0xFFFF || rate == 0 ||
        bytes == 0 || count == 0)
        return nullptr;
    const uint32_t frameBytes = bits / 8 * channels;
    // The device's byte rate is a 32-bit count; a ring beyond 1 GiB is no request a caller means.
    if (bytes % frameBytes != 0 || uint64_t(rate) * frameBytes > 0xFFFFFFFFu ||
        uint64_t(bytes) * count > (uint64_t(1) << 30))
        return nullptr;

    SysAudioOutput* output = new SysAudioOutput();
    output->format.wFormatTag = WAVE_FORMAT_PCM;
    output->format.nChannels = WORD(channels);
    output->format.nSamplesPerSec = rate;
    output->format.nAvgBytesPerSec = rate * frameBytes;
    output->format.nBlockAlign = WORD(frameBytes);
    output->format.wBitsPerSample = WORD(bits);
    output->format.cbSize = 0;
    output->finished.reset(new std::atomic<bool>[count]);
    for (uint32_t i = 0; i < count; ++i)
        output->finished[i].store(false);
    output->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!output->wake) {
        delete output;
        return nullptr;
    }
    if (waveOutOpen(&output->device, WAVE_MAPPER, &output->format, reinterpret_cast<DWORD_PTR>(&SysAudioProc),
                    reinterpret_cast<DWORD_PTR>(output), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        CloseHandle(output->wake);
        delete output;
        return nullptr;
    }
    // Nothing plays before SysAudioResume: the buffers are queued on a paused device.
    waveOutPause(output->device);

    output->headers.Resize(count);
    std::memset(output->headers.Data(), 0, sizeof(WAVEHDR) * count);
    for (uint32_t i = 0; i < count; ++i) {
        WAVEHDR& header = output->headers[i];
        header.lpData = static_cast<LPSTR>(std::calloc(bytes, 1));
        header.dwBufferLength = bytes;
        header.dwUser = i;
        if (!header.lpData) {
            Release(output, i);
            return nullptr;
        }
        if (waveOutPrepareHeader(output->device, &header, sizeof header) != MMSYSERR_NOERROR) {
            Release(output, i);
            return nullptr;
        }
        if (waveOutWrite(output->device, &header, sizeof header) != MMSYSERR_NOERROR) {
            Release(output, i + 1);
            return nullptr;
        }
    }
    output->callback = callback;
    output->user = user;
    try {
        output->feeder = std::thread(Feed, output);
    } catch (...) {
        Release(output, count);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(output->feeding);
    output->running = true;
    return output;
}

void SysAudioPause(SysAudioOutput* output) {
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->feeding);
    output->playing = false;
    waveOutPause(output->device);
}

void SysAudioResume(SysAudioOutput* output) {
    if (!output)
        return;
    {
        std::lock_guard<std::mutex> lock(output->feeding);
        output->playing = true;
        waveOutRestart(output->device);
    }
    // Buffers handed back while refills were held are refilled now.
    SetEvent(output->wake);
}

void SysAudioClose(SysAudioOutput* output) {
    if (!output)
        return;
    {
        // Waits for a refill in progress; none follows, and the reset's buffers are not queued again.
        std::lock_guard<std::mutex> lock(output->feeding);
        output->running = false;
    }
    output->stopping.store(true, std::memory_order_release);
    SetEvent(output->wake);
    output->feeder.join();
    Release(output, output->headers.Count());
}
