// JsonNodeArena: chunk carving, the chunks' live counts and their release.
#include "core/JsonNodeArena.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/LeakChecker.h"
#include "core/SpinLock.h"

namespace {

// The head of a chunk: the nodes carved from it and not yet returned, plus kCarving while the
// carver still holds it.
struct ChunkHead {
    std::atomic<uint32_t> live;
};

const uint32_t kCarving = 0x40000000u;
// Nodes begin behind the head, 8-aligned.
const uint32_t kFirstSlot = 8;

ChunkHead* ChunkOf(const void* node) {
    return reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(node) & ~uintptr_t(kJsonNodeChunkBytes - 1));
}

// Chunks of dropped documents, kept for the next documents read: a large document takes and drops
// hundreds of chunks, and handing them to the C library's heap and taking them back each time
// leaves its aligned remainders scattered through the heap, so that reading and dropping documents
// in a loop gets slower with every round.
const uint32_t kSpareChunks = 512;
struct SpareChunks {
    SpinLockWord lockWord{1};
    void* chunks[kSpareChunks];
    uint32_t count = 0;
};
SpareChunks gSpareChunks;

// Chunks are aligned to their size, so a node finds its chunk by masking its address; C++'s aligned
// allocation is the one every C library offers (Windows' has no aligned_alloc).
void* AllocateChunk() {
    void* chunk = nullptr;
    {
        SpinLock lock(&gSpareChunks.lockWord);
        lock.Acquire();
        if (gSpareChunks.count)
            chunk = gSpareChunks.chunks[--gSpareChunks.count];
    }
    if (chunk)
        return chunk;
    return ::operator new(kJsonNodeChunkBytes, std::align_val_t(kJsonNodeChunkBytes), std::nothrow);
}

void FreeChunk(ChunkHead* head) {
    head->~ChunkHead();
#ifdef AQUASIM_LEAK_CHECKER
    // Stale pointers in a parked chunk would hide a real leak from the checker.
    std::memset(static_cast<void*>(head), 0, kJsonNodeChunkBytes);
#endif
    bool parked;
    {
        SpinLock lock(&gSpareChunks.lockWord);
        lock.Acquire();
        parked = gSpareChunks.count < kSpareChunks;
        if (parked)
            gSpareChunks.chunks[gSpareChunks.count++] = head;
    }
    if (!parked)
        ::operator delete(head, std::align_val_t(kJsonNodeChunkBytes));
}

void Release(ChunkHead* head, uint32_t n) {
    if (head->live.fetch_sub(n, std::memory_order_acq_rel) == n)
        FreeChunk(head);
}

}  // namespace

void JsonNodeArena::NewChunk() {
    LetGo();
    void* memory = AllocateChunk();
    if (!memory) {  // as the node pools: a node without memory is fatal
        std::fprintf(stderr, "JsonNodeArena: out of memory.\n");
        std::abort();
    }
    new (memory) ChunkHead{{kCarving}};
    chunk = static_cast<uint8_t*>(memory);
    offset = kFirstSlot;
    carved = 0;
}

void JsonNodeArena::LetGo() {
    if (!chunk)
        return;
    ChunkHead* head = reinterpret_cast<ChunkHead*>(chunk);
    // The carved nodes join the count and the carver's hold leaves it; returns made meanwhile
    // (a repeated member replacing an object) have already been taken off.
    uint32_t before = head->live.fetch_add(carved - kCarving, std::memory_order_acq_rel);
    if (before + (carved - kCarving) == 0)
        FreeChunk(head);
    chunk = nullptr;
    offset = kJsonNodeChunkBytes;
    carved = 0;
}

void JsonNodeArena::Return(void* const* nodes, uint32_t n) {
    // Nodes of one map mostly share a chunk: one count update per run of them.
    uint32_t i = 0;
    while (i < n) {
        ChunkHead* head = ChunkOf(nodes[i]);
        uint32_t run = 1;
        while (i + run < n && ChunkOf(nodes[i + run]) == head)
            ++run;
        Release(head, run);
        i += run;
    }
}
