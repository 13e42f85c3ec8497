// The four global slot pools and their block carving, free lists and release on empty.
#include "core/PoolAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "core/String.h"

PoolAllocator gPool32;
PoolAllocator gPool64;
PoolAllocator gPool128;
PoolAllocator gPool256;

PoolAllocator::~PoolAllocator() {
    SpinLock holder(&lock);
    holder.Acquire();
    // Late frees from other static destructors still find a consistent, empty block list.
    blocks.Clear();
}

void* PoolAllocator::Allocate(uint32_t slotSize, uint32_t slotsPerBlock) {
    SpinLock holder(&lock);
    holder.Acquire();
    void* slot;
    if (freeHead) {
        slot = freeHead;
        std::memcpy(&freeHead, slot, sizeof freeHead);
    } else {
        if (next >= slotsPerBlock) {
            void* block = PageAlloc(size_t(slotSize) * slotsPerBlock);
            if (!block) {  // the pools have no failure path; a node without memory is fatal
                std::fprintf(stderr, "PoolAllocator: out of memory.\n");
                std::abort();
            }
            current = static_cast<uint8_t*>(block);
            blocks.Append(block);
            next = 0;
        }
        slot = current + size_t(slotSize) * next;
        ++next;
    }
    ++live;
    return slot;
}

void PoolAllocator::Free(void* slot) {
    if (!slot)
        return;
    SpinLock holder(&lock);
    holder.Acquire();
    if (--live == 0) {
        for (Pointer block : blocks)
            PageFree(block);
        blocks.Clear();
        current = nullptr;
        freeHead = nullptr;
        next = 0xFFFFFFFFu;
        return;
    }
    std::memcpy(slot, &freeHead, sizeof freeHead);
    freeHead = slot;
}

String PoolAllocator::Summary() {
    String text("PoolAllocator summary: ");
    text.AppendCString("n/a\n");
    return text;
}
