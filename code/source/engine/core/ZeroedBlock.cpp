// Zero-filled scratch blocks: small ones from calloc, large ones straight from the kernel, whose
// fresh pages are zero already.
#include "core/ZeroedBlock.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// From one huge page up: blocks read at random (per-vertex tables of a large mesh) also spare
// the translation misses of 4 KiB pages.
const size_t kLargeBlock = (size_t)2 << 20;
const size_t kPage = 4096;
const size_t kHugePage = (size_t)2 << 20;

size_t MappedLength(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }
#endif

}  // namespace

void* AllocateZeroedBlock(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock && bytes <= SIZE_MAX - kPage) {
        // Huge pages only back whole aligned 2 MiB spans: the block starts on one, the spare
        // head and tail of the larger mapping going back at once.
        const size_t length = MappedLength(bytes);
        if (length > SIZE_MAX - kHugePage)
            return nullptr;
        void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (aligned + length < start + length + kHugePage)
            munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
        void* block = reinterpret_cast<void*>(aligned);
        madvise(block, length, MADV_HUGEPAGE);  // only a hint: refusal leaves ordinary pages
        return block;
    }
#endif
    return std::calloc(1, bytes ? bytes : 1);
}

void ReleaseZeroedBlock(void* block, size_t bytes) {
    if (!block)
        return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock && bytes <= SIZE_MAX - kPage) {
        munmap(block, MappedLength(bytes));
        return;
    }
#else
    (void)bytes;
#endif
    std::free(block);
}
