// MemoryStream and GrowableMemoryStream: reads, writes and clamped seeks over memory.
#include "core/MemoryStream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Whole elements of elementSize among the bytes from position to size, at most count.
uint32_t WholeElementsLeft(uint32_t size, uint32_t position, uint32_t elementSize, uint32_t count) {
    uint64_t wanted = uint64_t(elementSize) * count;  // 64 bits: the product may pass 4 GiB
    uint64_t left = size - position;
    return uint32_t((left < wanted ? left : wanted) / elementSize);
}

// The shared read of both memory kinds; sets the end flag on a short read.
uint32_t ReadMemory(Stream& stream, const uint8_t* block, uint32_t size, uint32_t& position,
                    void* destination, uint32_t elementSize, uint32_t count, bool advance) {
    uint32_t n = 0;
    if (block && size && elementSize && count) {
        n = WholeElementsLeft(size, position, elementSize, count);
        uint32_t bytes = n * elementSize;
        std::memcpy(destination, block + position, bytes);
        if (stream.dataByteOrder != stream.hostByteOrder)
            SwapElements(destination, elementSize, n);
        if (advance)
            position += bytes;
    }
    if (n < count)
        stream.endFlag = true;
    return n;
}

// Seek rule of both memory kinds: a target outside [0, size] lands at the end.
uint32_t SeekMemory(uint32_t size, uint32_t& position, int32_t offset, uint32_t origin) {
    int64_t target;
    switch (origin) {
    case kSeekStart: target = offset; break;
    case kSeekEnd: target = int64_t(size) + offset; break;
    case kSeekCurrent: target = int64_t(position) + offset; break;
    default: return kSeekSuccess;
    }
    position = (target >= 0 && target <= int64_t(size)) ? uint32_t(target) : size;
    return kSeekSuccess;
}

}  // namespace

MemoryStream::MemoryStream(uint32_t n)
    : block(static_cast<uint8_t*>(n ? std::malloc(n) : nullptr)), size(block ? n : 0), position(0), owns(true) {}

MemoryStream::MemoryStream(void* memory, uint32_t n, bool ownsMemory)
    : block(static_cast<uint8_t*>(memory)), size(memory ? n : 0), position(0), owns(ownsMemory) {}

MemoryStream::~MemoryStream() {
    if (owns)
        std::free(block);
}

StringView MemoryStream::TypeName() const { return "MemoryStream"; }

uint32_t MemoryStream::Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) {
    return ReadMemory(*this, block, size, position, destination, elementSize, count, advance);
}

uint32_t MemoryStream::Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) {
    if (!block || !size || !elementSize || !count)
        return 0;
    uint32_t n = WholeElementsLeft(size, position, elementSize, count);
    if (n == 0)
        return 0;
    uint32_t bytes = n * elementSize;
    std::memcpy(block + position, source, bytes);
    if (NeedsConversion(elementSize))
        SwapElements(block + position, elementSize, n);
    if (advance)
        position += bytes;
    return n;
}

uint32_t MemoryStream::Seek(int32_t offset, uint32_t origin) {
    return SeekMemory(size, position, offset, origin);
}

uint32_t GrowableMemoryStream::Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) {
    return ReadMemory(*this, bytes.Data(), bytes.Count(), position, destination, elementSize, count, advance);
}

uint32_t GrowableMemoryStream::Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) {
    if (!elementSize || !count)
        return 0;
    // Sizes in 64 bits: position + elementSize × count can pass 4 GiB, and a wrapped size would
    // leave the copy below writing past the vector. A stream never holds 4 GiB or more.
    uint64_t total = uint64_t(elementSize) * count;
    if (total > 0xFFFFFFFFu - uint64_t(position))
        return 0;
    uint32_t length = uint32_t(total);
    uint32_t end = position + length;
    if (end > bytes.Count())
        bytes.Resize(end);
    std::memcpy(bytes.Data() + position, source, length);
    if (NeedsConversion(elementSize))
        SwapElements(bytes.Data() + position, elementSize, count);
    if (advance)
        position = end;
    return count;
}

uint32_t GrowableMemoryStream::Seek(int32_t offset, uint32_t origin) {
    return SeekMemory(bytes.Count(), position, offset, origin);
}
