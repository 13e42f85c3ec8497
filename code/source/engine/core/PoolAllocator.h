// Fixed-size slot pools for small nodes: four global pools carving 16 KB blocks, with free lists.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/SpinLock.h"

class String;

// Bytes of every block a pool takes from the platform.
const uint32_t kPoolBlockBytes = 16384;
// Empty blocks an emptied pool keeps for reuse (64 KB per pool).
const uint32_t kPoolSpareBlocks = 4;

// A pool of slots of one size. Slots come from the free list (last freed first), else from the
// current block. The free list is a stack of slot addresses beside the blocks rather than links
// inside the slots: taking a run of slots reads one contiguous array instead of chasing a link
// through every slot, which costs a cache miss per slot once the slots lie scattered. When the live count returns to 0 every block goes back to the platform at once,
// except the kPoolSpareBlocks carved last: they stay parked, empty, as spares that the next
// allocations carve first (the last carved first), so a pool that is emptied and filled again in
// a loop does not map and unmap its memory each time. Trim and the destructor release the spares.
// Every operation takes the pool's lock word, so slots may be taken and returned on any thread; the
// batch forms take it once.
class PoolAllocator {
public:
    // An empty pool: no blocks, no spares, no current block (next = 0xFFFFFFFF), one lock permit.
    constexpr PoolAllocator()
        : current(nullptr), spares{}, spareCount(0), live(0), next(0xFFFFFFFFu), lock(1) {}
    // Releases the spares and frees the blocks buffer and the free list; blocks that still hold
    // live slots are left to the operating system.
    ~PoolAllocator();
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // An uninitialised slot of slotSize bytes (at least 8), carving blocks of slotSize x
    // slotsPerBlock bytes; never null. Every call on one pool passes the same two numbers.
    void* Allocate(uint32_t slotSize, uint32_t slotsPerBlock);
    // n slots at once, as n calls of Allocate, under one lock; written to slots[0] to slots[n - 1].
    void AllocateBatch(uint32_t slotSize, uint32_t slotsPerBlock, void** slots, uint32_t n);
    // Returns a slot of this pool; the last live slot releases every block but the spares. Null is
    // ignored.
    void Free(void* slot);
    // Returns n slots (n > 0) chained through their first 8 bytes from head to tail (whose link is
    // not read) under one lock; the same as freeing them one by one from tail to head.
    void FreeChain(void* head, void* tail, uint32_t n);
    // Returns slots[0] to slots[n - 1] under one lock; the same as freeing them one by one from the
    // last to the first, so slots[0] is the next one handed out.
    void FreeMany(void* const* slots, uint32_t n);
    // Releases the spare blocks.
    void Trim();

    // Slots handed out and not yet returned.
    uint32_t LiveCount() const { return live; }
    // Blocks taken from the platform that are carved for slots since the pool was last empty; the
    // parked spares are not among them.
    uint32_t BlockCount() const { return blocks.Count(); }
    // Empty blocks parked as spares (at most kPoolSpareBlocks).
    uint32_t SpareBlockCount() const { return spareCount; }

    // "PoolAllocator summary: n/a\n": the pools keep no statistics.
    static String Summary();

private:
    // The lock word's one permit, taken by a single compare-exchange when it is free.
    void Lock() {
        int32_t free = 1;
        if (!lock.compare_exchange_weak(free, 0, std::memory_order_acquire, std::memory_order_relaxed))
            LockSlowly();
    }
    void LockSlowly();
    // Only the holder gives the permit back, so a store does it.
    void Unlock() { lock.store(1, std::memory_order_release); }
    // Allocate and Free with the lock held.
    void* TakeSlot(uint32_t slotSize, uint32_t slotsPerBlock);
    void* CarveSlot(uint32_t slotSize, uint32_t slotsPerBlock);
    // Room for n more free slots on the stack; returns where they go (the first pops last).
    void** PushRoom(uint32_t n);
    void ReleaseAllButSpares();
    void ReleaseSpares();

    Array<Pointer> blocks;          // every block carved since the pool was last empty
    uint8_t* current;               // block being carved
    uint8_t* spares[kPoolSpareBlocks]; // empty blocks kept from the last time the pool was empty
    uint32_t spareCount;
    Array<Pointer> freeSlots;       // free slots, the next one handed out last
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

// The global pool that serves records of size bytes, with its slot size and slots per block.
struct PoolClass {
    PoolAllocator* pool;
    uint32_t slotSize;
    uint32_t slotsPerBlock;
};
inline PoolClass PoolClassFor(size_t size) {
    if (size <= 32)
        return PoolClass{&gPool32, 32, 512};
    if (size <= 64)
        return PoolClass{&gPool64, 64, 256};
    if (size <= 128)
        return PoolClass{&gPool128, 128, 128};
    return PoolClass{&gPool256, 256, 64};
}

// Releases the spare blocks of every global pool (engine teardown, or a caller that wants the
// memory of emptied pools back at once).
void TrimGlobalPools();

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
// n slots for records of type T under one lock of their pool.
template <typename T>
inline void PoolAllocateBatchFor(void** slots, uint32_t n) {
    static_assert(sizeof(T) <= 256, "pool records are at most 256 bytes");
    PoolClass c = PoolClassFor(sizeof(T));
    c.pool->AllocateBatch(c.slotSize, c.slotsPerBlock, slots, n);
}
// Returns a chain of n records of type T (see PoolAllocator::FreeChain) under one lock.
template <typename T>
inline void PoolFreeChainFor(void* head, void* tail, uint32_t n) {
    PoolClassFor(sizeof(T)).pool->FreeChain(head, tail, n);
}
// Returns n records of type T (see PoolAllocator::FreeMany) under one lock.
template <typename T>
inline void PoolFreeManyFor(void* const* slots, uint32_t n) {
    PoolClassFor(sizeof(T)).pool->FreeMany(slots, n);
}
