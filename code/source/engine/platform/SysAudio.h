// SysAudio: a PCM output stream that a fill callback refills from the system's audio thread.
#pragma once
#include <cstdint>

struct SysAudioOutput;

// Fills one whole buffer of `bytes` bytes (signed 16-bit samples for 16-bit output, unsigned bytes
// for 8-bit) on the audio thread; user is the value given at open.
typedef void (*SysAudioCallback)(SysAudioOutput* output, uint64_t user, void* samples, uint32_t bytes);

// Opens the default output paused, with `count` buffers of `bytes` bytes at `rate` frames a
// second, `bits` (8 or 16) bits a sample and `channels` channels; every callback receives exactly
// `bytes` bytes. Null when the device cannot be opened or the request is not a valid format (bits
// other than 8 or 16, no channels, a buffer length of 0 or not whole frames): the caller then runs
// silent, as every other operation accepts null.
SysAudioOutput* SysAudioOpen(SysAudioCallback callback, uint64_t user, uint32_t rate, uint32_t bits,
                             uint32_t channels, uint32_t bytes, uint32_t count);
// Stops the callbacks: returns only after a callback in progress has finished, and none follows
// until SysAudioResume; the buffers stay queued. Nothing for null.
void SysAudioPause(SysAudioOutput* output);
// Starts or continues playing; every finished buffer is refilled by the callback. Nothing for null.
void SysAudioResume(SysAudioOutput* output);
// Ends the output: returns only after a callback in progress has finished, and no callback follows.
// The record is freed; nothing for null.
void SysAudioClose(SysAudioOutput* output);
