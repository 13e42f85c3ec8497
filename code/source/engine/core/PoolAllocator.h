// Fixed-size slot pools for small nodes: four global pools carving 16 KB blocks, with free lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Array.h"
#include "core/SpinLock.h"

class String;

// Bytes of every block a pool takes from the platform.
const uint32_t kPoolBlockBytes = 16384;

// A pool of slots of one size. Slots come from the free list (last freed first), else from the
// current block; when the live count returns to 0 every block goes back to the platform at once.
// Allocate and Free take the pool's lock word, so slots may be taken and returned on any thread.
class PoolAllocator {
public:
    // An empty pool: no blocks, no current block (next = 0xFFFFFFFF), lock word with one permit.
    constexpr PoolAllocator() : current(nullptr), freeHead(nullptr), live(0), next(0xFFFFFFFFu), lock(1) {}
    // Frees the blocks buffer; blocks that still hold live slots are left to the operating system.
    ~PoolAllocator();
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // An uninitialised slot of slotSize bytes (at least 8), carving blocks of slotSize x
    // slotsPerBlock bytes; never null. Every call on one pool passes the same two numbers.
    void* Allocate(uint32_t slotSize, uint32_t slotsPerBlock);
    // Returns a slot of this pool; the last live slot releases every block. Null is ignored.
    void Free(void* slot);

    // Slots handed out and not yet returned.
    uint32_t LiveCount() const { return live; }
    // Blocks taken from the platform and not yet released.
    uint32_t BlockCount() const { return blocks.Count(); }

    // "PoolAllocator summary: n/a\n": the pools keep no statistics.
    static String Summary();

private:
    Array<Pointer> blocks;          // every block taken since the pool was last empty
    uint8_t* current;               // block being carved
    void* freeHead;                 // first free slot; a free slot's first 8 bytes link the next
    uint32_t live;
    uint32_t next;                  // next uncarved slot of current; 0xFFFFFFFF without a block
    SpinLockWord lock;              // one permit
};

// The four global pools: 32 B x 512, 64 B x 256, 128 B x 128 and 256 B x 64 slots per 16 KB block.
extern PoolAllocator gPool32;
extern PoolAllocator gPool64;
extern PoolAllocator gPool128;
extern PoolAllocator gPool256;

// A slot from the smallest global pool whose slots hold size bytes (size <= 256).
inline void* PoolAllocateSlot(size_t size) {
    if (size <= 32)
        return gPool32.Allocate(32, 512);
    if (size <= 64)
        return gPool64.Allocate(64, 256);
    if (size <= 128)
        return gPool128.Allocate(128, 128);
    return gPool256.Allocate(256, 64);
}

// Returns a slot taken by PoolAllocateSlot with the same size.
inline void PoolFreeSlot(void* slot, size_t size) {
    if (size <= 32)
        gPool32.Free(slot);
    else if (size <= 64)
        gPool64.Free(slot);
    else if (size <= 128)
        gPool128.Free(slot);
    else
        gPool256.Free(slot);
}

// Typed forms for node records: the record must fit a 256-byte slot.
template <typename T>
inline void* PoolAllocateFor() {
    static_assert(sizeof(T) <= 256, "pool records are at most 256 bytes");
    return PoolAllocateSlot(sizeof(T));
}
template <typename T>
inline void PoolFreeFor(void* slot) {
    PoolFreeSlot(slot, sizeof(T));
}
