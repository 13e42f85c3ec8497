// RingStream: the Stream over a RingBuffer through which the worker takes requests and hands back results.
#pragma once
#include <cstdint>

#include "core/RingBuffer.h"
#include "core/Stream.h"

// Reads and writes wait on the embedded ring as RingBuffer::Read and RingBuffer::Write do; bytes
// pass unchanged (the byte orders are not applied), the position is always 0 and nothing can be
// peeked or sought. Built in place by its owner, which sizes the ring with Ring().Init; its type
// name is the base's, "Stream". Destruction frees the ring's storage.
class RingStream : public Stream {
public:
    // A stream over a ring without storage.
    RingStream() = default;
    RingStream(const RingStream&) = delete;
    RingStream& operator=(const RingStream&) = delete;

    // With advance, takes elementSize * count bytes from the ring (waiting for them) and answers
    // count; without advance, answers 0 and leaves the ring alone.
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override;
    // With advance, stores elementSize * count bytes in the ring (waiting for room) and answers
    // count; without advance, answers 0 and stores nothing.
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override;
    // Always 0.
    uint32_t Tell() override { return 0; }
    // kSeekSuccess for offset 0 from the current position, kSeekUnsupported for anything else.
    uint32_t Seek(int32_t offset, uint32_t origin) override;

    // The ring the stream moves bytes through.
    RingBuffer& Ring() { return ring; }

private:
    RingBuffer ring;
};
