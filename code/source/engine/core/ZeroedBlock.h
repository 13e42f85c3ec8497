// Large zero-filled scratch blocks: on Linux fresh anonymous pages advised for transparent huge
// pages, since touching tens of MB of fresh 4 KiB pages costs more than a short pass over them.
#pragma once
#include <cstddef>
#include <new>

// A zero-filled block of `bytes` bytes (at least 1), or null when the system refuses it.
void* AllocateZeroedBlock(size_t bytes);
// Returns a block of AllocateZeroedBlock, given the same byte count; null is ignored.
void ReleaseZeroedBlock(void* block, size_t bytes);

// A standard allocator over zeroed blocks, for containers that grow to tens of MB for a moment
// (mesh compilation's per-corner records).
template <typename T>
struct ZeroedBlockAllocator {
    using value_type = T;
    ZeroedBlockAllocator() = default;
    template <typename U>
    ZeroedBlockAllocator(const ZeroedBlockAllocator<U>&) {}
    // Room for n values; throws std::bad_alloc when the system refuses it.
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* block = AllocateZeroedBlock(n * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    // Returns the room of allocate(n).
    void deallocate(T* p, size_t n) { ReleaseZeroedBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const ZeroedBlockAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const ZeroedBlockAllocator<U>&) const { return false; }
};
