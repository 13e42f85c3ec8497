// PoolAllocator: block carving, free-list reuse, release on empty, and use from several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/PoolAllocator.h"
#include "core/String.h"

TEST(PoolAllocator, BlocksAreTakenPerSlotsPerBlockAndAllReleasedWhenTheLastSlotReturns) {
    PoolAllocator pool;
    std::vector<void*> slots;
    slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 1u) << "the first allocation takes one block";
    while (slots.size() < 512)
        slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 1u) << "512 slots fit the first block";
    EXPECT_EQ(static_cast<uint8_t*>(slots[511]) - static_cast<uint8_t*>(slots[0]), 511 * 32)
        << "slots are carved in order";
    slots.push_back(pool.Allocate(32, 512));
    EXPECT_EQ(pool.BlockCount(), 2u) << "the 513th live slot takes a second block";
    EXPECT_EQ(pool.LiveCount(), 513u);
    for (void* slot : slots)
        pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 0u) << "returning every slot releases both blocks";
    EXPECT_EQ(pool.LiveCount(), 0u);
    void* fresh = pool.Allocate(32, 512);
    EXPECT_EQ(pool.BlockCount(), 1u) << "the next allocation takes a fresh block";
    pool.Free(fresh);
}

TEST(PoolAllocator, SlotsAreReusedLastFreedFirst) {
    PoolAllocator pool;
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
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i) {
                    void* slot = pool.Allocate(128, 128);
                    std::memset(slot, t, 128);  // a slot handed out twice would be overwritten
                    mine.push_back(slot);
                }
                for (void* slot : mine)
                    EXPECT_EQ(*static_cast<uint8_t*>(slot), uint8_t(t));
                for (size_t i = 0; i < mine.size(); i += 2)
                    pool.Free(mine[i]);
                std::vector<void*> kept;
                for (size_t i = 1; i < mine.size(); i += 2)
                    kept.push_back(mine[i]);
                mine.swap(kept);
            }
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
    EXPECT_EQ(pool.LiveCount(), total + 1);
    for (void* slot : all)
        pool.Free(slot);
    pool.Free(anchor);
    EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(PoolAllocator, GlobalPoolsServeNodesBySizeAndSummaryHasNoStatistics) {
    uint32_t before = gPool128.LiveCount();
    void* slot = PoolAllocateSlot(65);
    EXPECT_EQ(gPool128.LiveCount(), before + 1) << "65 bytes come from the 128-byte pool";
    PoolFreeSlot(slot, 65);
    EXPECT_EQ(gPool128.LiveCount(), before);
    EXPECT_EQ(PoolAllocator::Summary(), "PoolAllocator summary: n/a\n");
}
