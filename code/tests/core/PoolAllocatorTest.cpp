// PoolAllocator: block carving, free-list reuse, release on empty with one spare kept, batches, and use
// from several threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/PoolAllocator.h"
#include "core/String.h"

// Drives a PoolAllocator through single, batch, chain and many-slot calls and checks slot
// addresses and counts along the way. A request is served from freed slots first, the last freed
// leading, and then carved in order from the current block. LiveCount is the slots out with
// callers and BlockCount the blocks being carved; when the live count reaches 0 the carved blocks
// go, but up to kPoolSpareBlocks of them stay parked, counted by SpareBlockCount. A test that
// needs its blocks to stay carved therefore holds one slot back. Each pool is used with one slot
// size and one block size throughout.
TEST(PoolAllocator, BlocksAreTakenPerSlotsPerBlockAndAllReleasedWhenTheLastSlotReturns) {
    PoolAllocator pool;
    std::vector<void*> slots;
    slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 1u) << "the first allocation takes one block";
    while (slots.size() < 512)
        slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 1u) << "512 slots fit the first block";
    // Slot 511 starts 511 × 32 = 16352 bytes after slot 0, so there is no gap or header between
    // slots.
    EXPECT_EQ(static_cast<uint8_t*>(slots[511]) - static_cast<uint8_t*>(slots[0]), 511 * 32)
        << "slots are carved in order";
    slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 2u) << "the 513th live slot takes a second block";
    EXPECT_EQ(pool.LiveCount(), 513u);
    for (void* slot : slots)
        pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 0u) << "returning every slot releases both blocks";
    EXPECT_EQ(pool.LiveCount(), 0u);
    // BlockCount leaves parked spares out, so it reads 1 below wherever this block came from.
    void* fresh = pool.Allocate(32, 512);
    EXPECT_EQ(pool.BlockCount(), 1u) << "the next allocation takes a fresh block";
    pool.Free(fresh);
}

TEST(PoolAllocator, AnEmptiedPoolKeepsTheBlocksCarvedLastAsSparesUntilTrimmed) {
    PoolAllocator pool;
    std::vector<void*> slots;
    // Two blocks more than the limit, so that emptying the pool has to park some and let others
    // go.
    for (uint32_t i = 0; i < (kPoolSpareBlocks + 2) * 256; ++i)
        slots.push_back(pool.Allocate(64, 256));
    EXPECT_EQ(pool.BlockCount(), kPoolSpareBlocks + 2);
    EXPECT_EQ(pool.SpareBlockCount(), 0u);
    // A block holds 256 slots of 64 bytes, so going back 255 slots from its last slot gives its
    // first.
    uint8_t* last = static_cast<uint8_t*>(slots.back()) - 255 * 64;
    // The 257th slot from the end is the last one of the block before: with 1024 slots, index 767
    // closes the third block.
    uint8_t* beforeLast = static_cast<uint8_t*>(slots[slots.size() - 257]) - 255 * 64;
    for (void* slot : slots)
        pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 0u) << "live count 0 releases the carved blocks";
    EXPECT_EQ(pool.SpareBlockCount(), kPoolSpareBlocks) << "but those carved last stay parked";
    void* again = pool.Allocate(64, 256);
    EXPECT_EQ(again, last) << "the next allocation carves the last block from its first slot";
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_EQ(pool.SpareBlockCount(), kPoolSpareBlocks - 1);
    std::vector<void*> more;
    // One slot of the last block is already out, so 255 of these fill it up and the 256th opens
    // the next spare.
    for (int i = 0; i < 256; ++i)
        more.push_back(pool.Allocate(64, 256));
    EXPECT_EQ(more.back(), beforeLast) << "then the one carved before it";
    pool.Free(again);
    for (void* slot : more)
        pool.Free(slot);
    // The live count is 0 again, so the two blocks just used rejoin the spares and bring them back
    // to the limit.
    EXPECT_EQ(pool.SpareBlockCount(), kPoolSpareBlocks) << "never more than the limit";
    pool.Trim();
    EXPECT_EQ(pool.SpareBlockCount(), 0u) << "an explicit trim releases the spares";
    EXPECT_EQ(pool.BlockCount(), 0u);
    pool.Trim();  // nothing left to release
    void* fresh = pool.Allocate(64, 256);
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.Free(fresh);
    EXPECT_EQ(pool.SpareBlockCount(), 1u);
}

TEST(PoolAllocator, BatchesTakeAndReturnSlotsAsSingleCallsDo) {
    PoolAllocator pool;
    // Takes the first slot of the first block, so the batch gets the other 511 there and 89 more
    // from a second block.
    void* keep = pool.Allocate(32, 512);
    void* slots[600];
    pool.AllocateBatch(32, 512, slots, 600);
    EXPECT_EQ(pool.LiveCount(), 601u);
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_EQ(static_cast<uint8_t*>(slots[0]) - static_cast<uint8_t*>(keep), 32) << "carved in order";
    std::set<void*> distinct(slots, slots + 600);
    EXPECT_EQ(distinct.size(), 600u);
    // A chain of three slots, linked through their first bytes from head to tail.
    void* head = slots[2];
    // The link of the tail, slots[0], is left unset; the tail is passed to FreeChain separately.
    std::memcpy(slots[2], &slots[1], sizeof(void*));
    std::memcpy(slots[1], &slots[0], sizeof(void*));
    pool.FreeChain(head, slots[0], 3);
    EXPECT_EQ(pool.LiveCount(), 598u);
    EXPECT_EQ(pool.Allocate(32, 512), slots[2]) << "as if freed one by one from tail to head";
    EXPECT_EQ(pool.Allocate(32, 512), slots[1]);
    EXPECT_EQ(pool.Allocate(32, 512), slots[0]);
    // The three chained slots were taken again above, so each of the 600 is live and goes back
    // exactly once.
    for (void* slot : slots)
        pool.Free(slot);
    pool.Free(keep);
    EXPECT_EQ(pool.LiveCount(), 0u);
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_EQ(pool.SpareBlockCount(), 2u);
}

TEST(PoolAllocator, ManyFreedAtOnceComeBackFirstToLastAndBatchesTakeTheFreedFirst) {
    PoolAllocator pool;
    void* keep = pool.Allocate(128, 128);
    void* slots[300];
    // With keep that makes 301 slots, 128 + 128 + 45, so slots[299] is the 45th slot of the third
    // block.
    pool.AllocateBatch(128, 128, slots, 300);
    // Freed ahead of the 200 below, so it has to come back after them.
    pool.Free(slots[299]);
    pool.FreeMany(slots, 200);  // as freeing slots[199] first and slots[0] last
    EXPECT_EQ(pool.LiveCount(), 100u);
    void* again[205];
    // 200 slots come from FreeMany, one is slots[299] and the last 4 are newly carved; 100 + 205
    // gives the 305 live slots below.
    pool.AllocateBatch(128, 128, again, 205);
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(again[i], slots[i]) << "slot " << i << ": the last freed comes back first";
    EXPECT_EQ(again[200], slots[299]) << "then what was freed before them";
    EXPECT_EQ(static_cast<uint8_t*>(again[201]) - static_cast<uint8_t*>(slots[299]), 128)
        << "then carving goes on where it stopped";
    EXPECT_EQ(pool.LiveCount(), 305u);
    pool.FreeMany(again, 205);
    // Returns slots[200] to slots[298] only: slots[299] has already gone back as again[200].
    pool.FreeMany(slots + 200, 99);
    EXPECT_EQ(pool.LiveCount(), 1u);
    EXPECT_EQ(pool.BlockCount(), 3u) << "free slots keep their blocks while a slot lives";
    pool.FreeMany(&keep, 1);
    EXPECT_EQ(pool.LiveCount(), 0u);
    EXPECT_EQ(pool.BlockCount(), 0u) << "the last slot, returned with the others, empties the pool";
    pool.FreeMany(nullptr, 0);  // nothing to return
    EXPECT_EQ(pool.LiveCount(), 0u);
}

TEST(PoolAllocator, SlotsAreReusedLastFreedFirst) {
    PoolAllocator pool;
    // Sits at offset 0 and keeps the live count above 0, so that freeing a and b does not empty
    // the pool and restart the carving.
    void* keep = pool.Allocate(64, 256);
    void* a = pool.Allocate(64, 256);
    void* b = pool.Allocate(64, 256);
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Allocate(64, 256), b);
    EXPECT_EQ(pool.Allocate(64, 256), a);
    void* carved = pool.Allocate(64, 256);
    EXPECT_EQ(static_cast<uint8_t*>(carved) - static_cast<uint8_t*>(keep), 3 * 64)
        << "with the free list empty, carving continues where it stopped";
    pool.Free(nullptr);
    EXPECT_EQ(pool.LiveCount(), 4u) << "a null slot is ignored";
    for (void* slot : {keep, a, b, carved})
        pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(PoolAllocator, SlotsMayBeTakenAndReturnedOnSeveralThreads) {
    PoolAllocator pool;
    void* anchor = pool.Allocate(128, 128);  // keeps the blocks alive between the threads' rounds
    std::vector<std::thread> threads;
    std::vector<std::set<void*>> owned(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &owned, t] {
            std::vector<void*> mine;
            // About half of what a thread holds goes back each round, so its stock settles: 20,
            // 30, 35, 37, 38, 39 slots after the first six rounds, and 39 from then on.
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i) {
                    void* slot = pool.Allocate(128, 128);
                    std::memset(slot, t, 128);  // a slot handed out twice would be overwritten
                    mine.push_back(slot);
                }
                // Covers slots kept from earlier rounds too, which other threads' allocations must
                // not have touched since.
                for (void* slot : mine)
                    EXPECT_EQ(*static_cast<uint8_t*>(slot), uint8_t(t));
                for (size_t i = 0; i < mine.size(); i += 2)
                    pool.Free(mine[i]);
                std::vector<void*> kept;
                for (size_t i = 1; i < mine.size(); i += 2)
                    kept.push_back(mine[i]);
                mine.swap(kept);
            }
            // Each thread writes only its own element, and owned got its size before the threads
            // started, so no lock is needed; the elements are read after the joins.
            owned[t].insert(mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> all;
    size_t total = 0;
    for (const std::set<void*>& slots : owned) {
        total += slots.size();
        all.insert(slots.begin(), slots.end());
    }
    EXPECT_EQ(all.size(), total) << "no slot was handed to two threads";
    // Four threads with 39 slots each make 156, and the anchor is the one more.
    EXPECT_EQ(pool.LiveCount(), total + 1);
    for (void* slot : all)
        pool.Free(slot);
    pool.Free(anchor);
    EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(PoolAllocator, GlobalPoolsServeNodesBySizeAndSummaryHasNoStatistics) {
    // The pool is global and other code may hold slots in it, so the counts are compared with the
    // starting value and not with 0.
    uint32_t before = gPool128.LiveCount();
    void* slot = PoolAllocateSlot(65);
    EXPECT_EQ(gPool128.LiveCount(), before + 1) << "65 bytes come from the 128-byte pool";
    PoolFreeSlot(slot, 65);
    EXPECT_EQ(gPool128.LiveCount(), before);
    EXPECT_EQ(PoolAllocator::Summary(), "PoolAllocator summary: n/a\n");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// The test is nested in its own #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() in the same condition.
#define POOL_TEST_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(POOL_TEST_LEAK_CHECKER)
// GCC announces AddressSanitizer with this macro; the second condition skips the definition when
// __has_feature has already led to it.
#define POOL_TEST_LEAK_CHECKER 1
#endif

#ifdef POOL_TEST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>

namespace {

// Leaves the only pointer to a heap block in a pool slot (out of line, so no copy stays in the
// caller's frame).
__attribute__((noinline)) void* SlotHoldingHeapBlock(PoolAllocator& pool) {
    void** slot = static_cast<void**>(pool.Allocate(64, 256));
    // The block's address goes straight into the slot and into no variable, so the leak checker
    // can reach the block only by scanning the slot.
    slot[1] = std::malloc(100);
    return slot;
}

}  // namespace

// The leak checker scans the pools' mapped blocks: what a live node points to is reachable.
TEST(PoolAllocator, WhatALiveSlotPointsToIsNoLeak) {
    PoolAllocator pool;
    void* slot = SlotHoldingHeapBlock(pool);
    // Returns non-zero if a leak was found and, unlike the fatal check, lets the program go on.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    // The slot holds the only pointer to the block, so the block has to be freed before the slot
    // is given up.
    std::free(static_cast<void**>(slot)[1]);
    pool.Free(slot);
}
#endif
