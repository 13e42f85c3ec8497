// The in-memory streams: MemoryStream over a fixed block, GrowableMemoryStream over a growing vector.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/Stream.h"

// A stream over a fixed-size block, owned (freed with the stream) or borrowed. Reads and writes
// never pass the end of the block; seeks outside [0, size] land at the end. The end flag is only
// informational here: it is never cleared and does not stop later reads.
class MemoryStream : public Stream {
public:
    // A stream over a new owned block of size bytes (contents not initialised), position 0.
    // When the heap refuses the block the stream is empty.
    explicit MemoryStream(uint32_t size);
    // A stream over a block of size bytes. With owns set the block came from std::malloc and is
    // freed with the stream; otherwise the caller keeps it alive for the stream's whole life.
    MemoryStream(void* block, uint32_t size, bool owns);
    // Frees an owned block.
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // "MemoryStream".
    StringView TypeName() const override;
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override;
    // Stores only whole elements that fit before the end of the block; never sets the end flag.
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override;
    uint32_t Tell() override { return position; }
    // Always kSeekSuccess; an unknown origin leaves the position unchanged.
    uint32_t Seek(int32_t offset, uint32_t origin) override;

    // The block (null when empty) and its size in bytes.
    uint8_t* Data() const { return block; }
    uint32_t Size() const { return size; }

private:
    uint8_t* block;
    uint32_t size;
    uint32_t position;
    bool owns;
};

// A stream over a byte vector that grows with every write; used to build text in memory. Built in
// place by its users (on the stack or as a member); its type name is the base's, "Stream".
class GrowableMemoryStream : public Stream {
public:
    // An empty stream at position 0.
    GrowableMemoryStream() : position(0) {}
    GrowableMemoryStream(const GrowableMemoryStream&) = delete;
    GrowableMemoryStream& operator=(const GrowableMemoryStream&) = delete;

    // As MemoryStream::Read over the bytes written so far.
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override;
    // Stores all count elements at the position, growing the vector by the Array growth rule, and
    // returns count; a write that would carry the size past 4 GiB - 1 stores nothing and returns 0.
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override;
    uint32_t Tell() override { return position; }
    // As MemoryStream::Seek.
    uint32_t Seek(int32_t offset, uint32_t origin) override;

    // The bytes written so far; their count is the stream's size.
    Array<uint8_t>& Bytes() { return bytes; }
    const Array<uint8_t>& Bytes() const { return bytes; }
    // The size in bytes.
    uint32_t Size() const { return bytes.Count(); }

private:
    Array<uint8_t> bytes;
    uint32_t position;
};
