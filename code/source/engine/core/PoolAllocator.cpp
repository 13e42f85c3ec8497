// The four global slot pools and their block carving, free-slot stacks and release on empty.
#include "core/PoolAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "core/String.h"

// Under the leak checker the pools' blocks are mapped pages it would not scan, so whatever a live
// slot points to (a key's characters, a value's block) would look leaked: each block is reported
// as a root region while it is mapped, and a block parked as a spare is wiped so that stale
// pointers in it cannot hide a real leak.
#include "core/LeakChecker.h"
#ifdef AQUASIM_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Every block is kPoolBlockBytes long; the same length registers and unregisters it.
void* MapBlock(size_t bytes) {
    void* block = PageAlloc(bytes);
#ifdef AQUASIM_LEAK_CHECKER
    if (block)
        __lsan_register_root_region(block, kPoolBlockBytes);
#endif
    return block;
}

void UnmapBlock(void* block) {
#ifdef AQUASIM_LEAK_CHECKER
    __lsan_unregister_root_region(block, kPoolBlockBytes);
#endif
    PageFree(block);
}

void WipeSpare(uint8_t* block) {
#ifdef AQUASIM_LEAK_CHECKER
    std::memset(block, 0, kPoolBlockBytes);
#else
    (void)block;
#endif
}

}  // namespace

PoolAllocator gPool32;
PoolAllocator gPool64;
PoolAllocator gPool128;
PoolAllocator gPool256;

PoolAllocator::~PoolAllocator() {
    Lock();
    // Late frees from other static destructors still find a consistent, empty block list.
    blocks.Clear();
    freeSlots.Clear();
    ReleaseSpares();
    Unlock();
}

void PoolAllocator::LockSlowly() {
    // The waits of SpinLock::Acquire: pause spins first, then growing sleeps.
    for (uint32_t failures = 1;; ++failures) {
        int32_t ms = SpinLock::AcquireBackoffMs(failures);
        if (ms >= 0)
            SleepMs(uint32_t(ms));
#if defined(__x86_64__) || defined(__i386__)
        else
            __builtin_ia32_pause();
#endif
        int32_t free = 1;
        if (lock.load(std::memory_order_relaxed) == 1 &&
            lock.compare_exchange_weak(free, 0, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}

void* PoolAllocator::CarveSlot(uint32_t slotSize, uint32_t slotsPerBlock) {
    if (next >= slotsPerBlock) {
        void* block = spareCount ? spares[--spareCount] : MapBlock(size_t(slotSize) * slotsPerBlock);
        if (!block) {  // the pools have no failure path; a node without memory is fatal
            std::fprintf(stderr, "PoolAllocator: out of memory.\n");
            std::abort();
        }
        current = static_cast<uint8_t*>(block);
        blocks.Append(block);
        // Room for every slot carved so far, so that returning slots never allocates under the lock.
        freeSlots.Reserve(blocks.Count() * slotsPerBlock);
        next = 0;
    }
    return current + size_t(slotSize) * next++;
}

void* PoolAllocator::TakeSlot(uint32_t slotSize, uint32_t slotsPerBlock) {
    void* slot;
    uint32_t count = freeSlots.Count();
    if (count) {
        slot = freeSlots[count - 1];
        freeSlots.RemoveLast(1);
    } else {
        slot = CarveSlot(slotSize, slotsPerBlock);
    }
    ++live;
    return slot;
}

void** PoolAllocator::PushRoom(uint32_t n) {
    uint32_t count = freeSlots.Count();
    freeSlots.Resize(count + n);
    return freeSlots.Data() + count;
}

void* PoolAllocator::Allocate(uint32_t slotSize, uint32_t slotsPerBlock) {
    Lock();
    void* slot = TakeSlot(slotSize, slotsPerBlock);
    Unlock();
    return slot;
}

void PoolAllocator::AllocateBatch(uint32_t slotSize, uint32_t slotsPerBlock, void** slots, uint32_t n) {
    Lock();
    uint32_t count = freeSlots.Count();
    uint32_t reused = n < count ? n : count;
    void* const* top = freeSlots.Data() + count;
    for (uint32_t i = 0; i < reused; ++i)
        slots[i] = top[-1 - int64_t(i)];
    freeSlots.RemoveLast(reused);
    for (uint32_t i = reused; i < n; ++i)
        slots[i] = CarveSlot(slotSize, slotsPerBlock);
    live += n;
    Unlock();
}

void PoolAllocator::ReleaseSpares() {
    for (uint32_t i = 0; i < spareCount; ++i)
        UnmapBlock(spares[i]);
    spareCount = 0;
}

void PoolAllocator::ReleaseAllButSpares() {
    // Spares still parked, then the blocks in the order they were carved: the last kPoolSpareBlocks
    // of them stay, the very last on top, as the likeliest to be in the cache.
    uint32_t count = blocks.Count();
    uint32_t total = spareCount + count;
    uint32_t drop = total > kPoolSpareBlocks ? total - kPoolSpareBlocks : 0;
    uint8_t* kept[kPoolSpareBlocks];
    uint32_t keptCount = 0;
    for (uint32_t i = 0; i < total; ++i) {
        uint8_t* block = i < spareCount ? spares[i] : static_cast<uint8_t*>(blocks[i - spareCount]);
        if (i < drop) {
            UnmapBlock(block);
        } else {
            WipeSpare(block);
            kept[keptCount++] = block;
        }
    }
    for (uint32_t i = 0; i < keptCount; ++i)
        spares[i] = kept[i];
    spareCount = keptCount;
    blocks.Clear();
    freeSlots.Clear();
    current = nullptr;
    next = 0xFFFFFFFFu;
}

void PoolAllocator::Free(void* slot) {
    if (!slot)
        return;
    Lock();
    if (--live == 0)
        ReleaseAllButSpares();
    else
        freeSlots.Append(slot);
    Unlock();
}

void PoolAllocator::FreeChain(void* head, void* tail, uint32_t n) {
    Lock();
    live -= n;
    if (live == 0) {
        ReleaseAllButSpares();
    } else {
        // The tail is freed first, so it lies deepest; the head goes on top.
        void** room = PushRoom(n);
        void* slot = head;
        for (uint32_t i = n; i-- > 0;) {
            room[i] = slot;
            if (i)
                std::memcpy(&slot, slot, sizeof slot);
        }
    }
    (void)tail;
    Unlock();
}

void PoolAllocator::FreeMany(void* const* slots, uint32_t n) {
    if (!n)
        return;
    Lock();
    live -= n;
    if (live == 0) {
        ReleaseAllButSpares();
    } else {
        void** room = PushRoom(n);
        for (uint32_t i = 0; i < n; ++i)
            room[n - 1 - i] = slots[i];
    }
    Unlock();
}

void PoolAllocator::Trim() {
    Lock();
    ReleaseSpares();
    Unlock();
}

void TrimGlobalPools() {
    gPool32.Trim();
    gPool64.Trim();
    gPool128.Trim();
    gPool256.Trim();
}

String PoolAllocator::Summary() {
    String text("PoolAllocator summary: ");
    text.AppendCString("n/a\n");
    return text;
}
