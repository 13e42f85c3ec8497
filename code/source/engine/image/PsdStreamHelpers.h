// The element reads, long seeks and log line shared by the two passes of the PSD reader.
#pragma once
#include <cstdint>

#include "core/HostFile.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/String.h"

// One element in the stream's data order; 0 where the stream ends first.
inline uint8_t PsdRead8(Stream& stream) {
    uint8_t v = 0;
    stream.Read(&v, 1, 1, true);
    return v;
}
inline uint16_t PsdRead16(Stream& stream) {
    uint16_t v = 0;
    stream.Read(&v, 2, 1, true);
    return v;
}
inline uint32_t PsdRead32(Stream& stream) {
    uint32_t v = 0;
    stream.Read(&v, 4, 1, true);
    return v;
}
inline uint64_t PsdRead64(Stream& stream) {
    uint64_t v = 0;
    stream.Read(&v, 8, 1, true);
    return v;
}

// Moves to an absolute position in steps a signed 32-bit seek can take; no stream reaches past
// 4 GiB - 1, so a position beyond that goes no further.
inline void PsdSeekTo(Stream& stream, uint64_t position) {
    const uint64_t kStep = 0x40000000u;
    if (position > 0xFFFFFFFFu)
        position = 0xFFFFFFFFu;
    uint64_t step = position < kStep ? position : kStep;
    if (stream.Seek((int32_t)step, kSeekStart) != kSeekSuccess)
        return;
    for (position -= step; position > 0; position -= step) {
        step = position < kStep ? position : kStep;
        if (stream.Seek((int32_t)step, kSeekCurrent) != kSeekSuccess)
            return;
    }
}

// Skips n bytes forward from the position.
inline void PsdSkip(Stream& stream, uint64_t n) { PsdSeekTo(stream, (uint64_t)stream.Tell() + n); }

inline void PsdLogError(const char* text) { LogMessage(kLogError, String(text)); }
