// RingBuffer: the bounded single-producer single-consumer byte pipe between two threads.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/SpinLock.h"

// Largest ring, in bytes.
const uint32_t kRingBufferMaxCapacity = 0x3FFFF;

// Bytes in arrival order in a fixed block that never grows. The producer owns the write position,
// the consumer the read position; the free count is the only field both change, atomically: a side
// copies its bytes first and publishes them through free afterwards (release), and reads free
// (acquire) before it touches bytes. Transfers move in chunks of at most half the capacity and
// wait by polling (pause spins, then 1 ms sleeps). A ring without storage passes nothing.
class RingBuffer {
public:
    // No storage; capacity, free count and positions 0.
    RingBuffer();
    // Frees the storage.
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Drops any storage, then allocates n bytes when 1 <= n <= kRingBufferMaxCapacity; any other n
    // (or a refused allocation) leaves the ring without storage. The content is lost.
    void Init(uint32_t n);
    // Frees the storage and zeroes capacity, free count and positions.
    void Free();
    // Discards the content under the reader lock. Must not run while a producer writes.
    void Reset();
    // Stores all n bytes, waiting as long as the consumer needs to make room; returns at once
    // without storage.
    void Write(const void* source, uint32_t n);
    // Takes n bytes, waiting as long as the producer needs to deliver them; returns at once
    // without storage.
    void Read(void* destination, uint32_t n);
    // Copies n bytes from the read position without consuming or waiting: true when they were
    // buffered (and copied), or without storage, or for n 0; false, with nothing copied, otherwise.
    bool Peek(void* destination, uint32_t n);

    // Size of the storage in bytes, 0 without storage.
    uint32_t Capacity() const { return capacity; }
    // Bytes not holding data (a snapshot; the other side may change it at once).
    uint32_t FreeCount() const { return freeBytes.load(std::memory_order_acquire); }
    // Bytes buffered (a snapshot).
    uint32_t BufferedCount() const { return capacity - FreeCount(); }
    // Offset of the next byte to read, in [0, capacity).
    uint32_t ReadPosition() const { return readPosition; }
    // Offset of the next byte to write, in [0, capacity).
    uint32_t WritePosition() const { return writePosition; }

private:
    // The largest chunk a transfer moves at once: half the capacity, 1 for capacities up to 3.
    uint32_t ChunkLimit() const { return capacity <= 3 ? 1 : capacity / 2; }

    uint8_t* storage;
    uint32_t capacity;
    std::atomic<uint32_t> freeBytes;
    uint32_t readPosition;
    uint32_t writePosition;
    SpinLockWord readerLock;
    SpinLockWord writerLock;
};
