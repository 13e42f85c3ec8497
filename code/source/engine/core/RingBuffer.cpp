// RingBuffer: chunked transfers that shrink a chunk which does not fit and wait by polling.
#include "core/RingBuffer.h"

#include <cstdlib>
#include <cstring>

#include "core/HostServices.h"

namespace {

const uint32_t kWaitSpins = 0x4000; // pause instructions before each look at the other side

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void SpinWait() {
    for (uint32_t i = 0; i < kWaitSpins; i++)
        CpuPause();
}

// Waits until chunk <= available() or gives up by halving; the answer is the chunk to move, which
// may be 0 when the wait halved it away (the caller starts over with a full chunk).
template <typename Available>
uint32_t WaitForChunk(uint32_t chunk, Available available) {
    // Halving lets a transfer progress in small pieces: a chunk of 8 with 3 bytes available
    // becomes 4, then 2, which fits. With nothing available it goes 8, 4, 2, 1, 0 over four
    // sleeps.
    while (chunk > available()) {
        SpinWait();
        if (chunk <= available())
            break;
        SleepMs(1);
        if (chunk <= available())
            break;
        chunk /= 2;
        if (chunk == 0)
            break;
    }
    return chunk;
}

} // namespace

RingBuffer::RingBuffer()
    : storage(nullptr), capacity(0), freeBytes(0), readPosition(0), writePosition(0), readerLock(1),
      writerLock(1) {}

RingBuffer::~RingBuffer() {
    std::free(storage);
}

void RingBuffer::Init(uint32_t n) {
    Free();
    if (n < 1 || n > kRingBufferMaxCapacity)
        return;
    storage = static_cast<uint8_t*>(std::malloc(n));
    if (!storage)
        return;
    capacity = n;
    freeBytes.store(n, std::memory_order_release);
}

// Takes neither lock, so no transfer may be running: it would copy through the freed block.
void RingBuffer::Free() {
    std::free(storage);
    storage = nullptr;
    capacity = 0;
    freeBytes.store(0, std::memory_order_release);
    readPosition = 0;
    writePosition = 0;
}

void RingBuffer::Reset() {
    SpinLock hold(&readerLock);
    hold.Acquire();
    freeBytes.store(capacity, std::memory_order_release);
    readPosition = 0;
    // This position belongs to the producer, whose lock is not held here, hence the ban on
    // concurrent writes.
    writePosition = 0;
}

void RingBuffer::Write(const void* source, uint32_t n) {
    // Held for the whole transfer, so the bytes of two writers never interleave. The reader has
    // its own lock and can make room while this side waits.
    SpinLock hold(&writerLock);
    hold.Acquire();
    if (!storage)
        return;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint32_t remaining = n;
    while (remaining > 0) {
        // With capacity 10, a write of 12 bytes moves as 5, 5 and 2, so requests larger than the
        // ring still pass.
        uint32_t chunk = remaining < ChunkLimit() ? remaining : ChunkLimit();
        chunk = WaitForChunk(chunk, [this] { return freeBytes.load(std::memory_order_acquire); });
        if (chunk == 0)
            continue;
        // Splits the chunk at the end of the block: capacity 10, position 8 and chunk 5 put 2
        // bytes at the end and 3 at the start, and the position becomes 3. Without a wrap the
        // second copy has length 0.
        uint32_t first = capacity - writePosition;
        if (first > chunk)
            first = chunk;
        std::memcpy(storage + writePosition, from, first);
        std::memcpy(storage, from + first, chunk - first);
        writePosition = (writePosition + chunk) % capacity;
        // Must follow the copies: the release pairs with the reader's acquire, so counted bytes
        // are already in place.
        freeBytes.fetch_sub(chunk, std::memory_order_release);
        from += chunk;
        remaining -= chunk;
    }
}

void RingBuffer::Read(void* destination, uint32_t n) {
    SpinLock hold(&readerLock);
    hold.Acquire();
    if (!storage)
        return;
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint32_t remaining = n;
    while (remaining > 0) {
        uint32_t chunk = remaining < ChunkLimit() ? remaining : ChunkLimit();
        chunk = WaitForChunk(chunk, [this] { return capacity - freeBytes.load(std::memory_order_acquire); });
        if (chunk == 0)
            continue;
        uint32_t first = capacity - readPosition;
        if (first > chunk)
            first = chunk;
        std::memcpy(to, storage + readPosition, first);
        std::memcpy(to + first, storage, chunk - first);
        readPosition = (readPosition + chunk) % capacity;
        // Space is given back only after the bytes are copied out; earlier, the producer could
        // overwrite them.
        freeBytes.fetch_add(chunk, std::memory_order_release);
        to += chunk;
        remaining -= chunk;
    }
}

bool RingBuffer::Peek(void* destination, uint32_t n) {
    SpinLock hold(&readerLock);
    hold.Acquire();
    if (!storage || n == 0)
        return true;
    // Looks once and never waits, so an n above the capacity is always false. Position and free
    // count stay as they are, and the next Read returns the same bytes.
    if (capacity - freeBytes.load(std::memory_order_acquire) < n)
        return false;
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint32_t first = capacity - readPosition;
    if (first > n)
        first = n;
    std::memcpy(to, storage + readPosition, first);
    std::memcpy(to + first, storage, n - first);
    return true;
}
