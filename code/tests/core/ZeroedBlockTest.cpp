// Zeroed scratch blocks: every size from a byte to several huge pages arrives zeroed, aligned for
// any value, and whole; blocks come back in any order; the allocator serves containers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ZeroedBlock.h"

TEST(ZeroedBlock, EverySizeArrivesZeroedAndWhole) {
    const size_t mib = size_t(1) << 20;
    const size_t sizes[] = {0, 1, 4095, 4096, 2 * mib - 1, 2 * mib, 2 * mib + 1, 5 * mib + 12345, 9 * mib};
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (size_t bytes : sizes) {
        uint8_t* block = static_cast<uint8_t*>(AllocateZeroedBlock(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
        const size_t n = bytes ? bytes : 1;
        for (size_t i = 0; i < n; i += 4093)
            ASSERT_EQ(block[i], 0) << bytes << " " << i;
        ASSERT_EQ(block[n - 1], 0) << bytes;
        std::memset(block, 0xA5, n);   // every byte is the caller's
        blocks.push_back({block, bytes});
    }
    // Released out of order, then the same sizes come back zeroed again.
    for (size_t i = 0; i < blocks.size(); i += 2)
        ReleaseZeroedBlock(blocks[i].first, blocks[i].second);
    for (size_t i = 1; i < blocks.size(); i += 2)
        ReleaseZeroedBlock(blocks[i].first, blocks[i].second);
    ReleaseZeroedBlock(nullptr, 100);
    for (size_t bytes : sizes) {
        uint8_t* block = static_cast<uint8_t*>(AllocateZeroedBlock(bytes));
        ASSERT_NE(block, nullptr);
        const size_t n = bytes ? bytes : 1;
        for (size_t i = 0; i < n; i += 4093)
            ASSERT_EQ(block[i], 0) << bytes << " " << i;
        ReleaseZeroedBlock(block, bytes);
    }
}

TEST(ZeroedBlock, AllocatorServesGrowingVectors) {
    std::vector<uint64_t, ZeroedBlockAllocator<uint64_t>> values;
    for (uint64_t i = 0; i < 700000; ++i)   // grows through small and huge-page blocks
        values.push_back(i * 3);
    for (uint64_t i = 0; i < values.size(); i += 997)
        ASSERT_EQ(values[i], i * 3);
    values.resize(2000000);
    EXPECT_EQ(values.back(), 0u);
    EXPECT_EQ(values[699999], 699999u * 3);
}
