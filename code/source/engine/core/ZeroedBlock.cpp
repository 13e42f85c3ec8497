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
const size_t kLargeBlock = (size_t)8 << 20;
const size_t kPage = 4096;

size_t MappedLength(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }
#endif

}  // namespace

void* AllocateZeroedBlock(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock && bytes <= SIZE_MAX - kPage) {
        const size_t length = MappedLength(bytes);
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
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
#endif
    std::free(block);
}
