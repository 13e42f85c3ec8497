// Heap behind array buffers: a refused allocation is a fatal out-of-memory stop.
#include "core/Array.h"

#include <cstdio>

void* ArrayHeapAllocate(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) {  // the containers have no failure path; running on would corrupt data
        std::fprintf(stderr, "Array: out of memory (%zu bytes).\n", bytes);
        std::abort();
    }
    return block;
}

void ArrayHeapFree(void* block) {
    std::free(block);
}

void* ArrayHeapResize(void* block, size_t bytes) {
    void* resized = std::realloc(block, bytes ? bytes : 1);
    if (!resized) {
        std::fprintf(stderr, "Array: out of memory (%zu bytes).\n", bytes);
        std::abort();
    }
    return resized;
}
