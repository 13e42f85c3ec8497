// GeoWalkStack: the pending entries of a tree walk; 64 live on the call stack, more go to the heap.
#pragma once
#include <cstdint>

#include "core/Array.h"

// Last in, first out. Walks of read trees and deep built trees may hold any number of entries, so
// the stack never refuses one; walks of ordinary trees never touch the heap.
template <typename T>
class GeoWalkStack {
public:
    // Adds an entry on top.
    void Push(const T& entry) {
        if (count < kLocal)
            local[count] = entry;
        else
            spill.Append(entry);
        ++count;
    }
    // Removes and returns the top entry; the stack must not be empty.
    T Pop() {
        --count;
        if (count < kLocal)
            return local[count];
        T entry = spill.Last();
        spill.RemoveLast();
        return entry;
    }
    // Whether nothing is pending.
    bool IsEmpty() const { return count == 0; }

private:
    static const uint32_t kLocal = 64;
    T local[kLocal];
    Array<T> spill;
    uint32_t count = 0;
};
