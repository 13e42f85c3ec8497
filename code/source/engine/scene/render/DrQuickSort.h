// DrQuickSort: the render scene's quicksort (insertion below 8, in-order scan, median of three).
#pragma once
#include <cstdint>
#include <utility>

namespace DrQuickSortDetail {

// Hoare's partition of items[0, n) around pivot, a value equal to one of the items: the scan from
// the left stops on an item not below the pivot, the scan from the right on one not above it, the
// two are exchanged and both scans go on past them until they meet. Answers where the right part
// starts; both parts are non-empty.
//
// While the unscanned middle holds at least a block, the items a scan would stop on are found a
// block at a time, without a branch per item (the comparisons on random keys are unpredictable),
// and the k-th stop from the left is exchanged with the k-th stop from the right: every left stop
// lies below every right stop there, so these are the very exchanges of the item-by-item scans, in
// the same order. The last items go item by item from where the last exchange left the scans.
template <typename T, typename Less>
uint32_t HoarePartition(T* items, uint32_t n, const T& pivot, Less less) {
    const uint32_t kBlock = 64;
    uint8_t leftStops[kBlock], rightStops[kBlock];
    uint32_t leftCount = 0, leftUsed = 0, rightCount = 0, rightUsed = 0;
    uint32_t leftBase = 0, rightBase = 0;
    uint32_t scanLo = 0, scanHi = n;   // the unscanned middle
    for (;;) {
        if (leftUsed == leftCount) {
            if (scanHi - scanLo < kBlock)
                break;
            leftBase = scanLo;
            leftCount = 0;
            leftUsed = 0;
            const T* block = items + scanLo;
            for (uint32_t k = 0; k < kBlock; ++k) {
                leftStops[leftCount] = uint8_t(k);
                leftCount += !less(block[k], pivot);
            }
            scanLo += kBlock;
        }
        if (rightUsed == rightCount) {
            if (scanHi - scanLo < kBlock)
                break;
            rightBase = scanHi - 1;
            rightCount = 0;
            rightUsed = 0;
            const T* block = items + rightBase;
            for (uint32_t k = 0; k < kBlock; ++k) {
                rightStops[rightCount] = uint8_t(k);
                rightCount += !less(pivot, *(block - k));
            }
            scanHi -= kBlock;
        }
        uint32_t pairs = leftCount - leftUsed < rightCount - rightUsed ? leftCount - leftUsed : rightCount - rightUsed;
        if (pairs == 0)
            continue;
        for (uint32_t k = 0; k < pairs; ++k)
            std::swap(items[leftBase + leftStops[leftUsed + k]], items[rightBase - rightStops[rightUsed + k]]);
        leftUsed += pairs;
        rightUsed += pairs;
    }
    // The item-by-item scans would pass every scanned item up to the next stop found.
    uint32_t lo = leftUsed < leftCount ? leftBase + leftStops[leftUsed] : scanLo;
    uint32_t hi = rightUsed < rightCount ? rightBase - rightStops[rightUsed] : scanHi - 1;
    for (;;) {
        while (less(items[lo], pivot))
            ++lo;
        while (less(pivot, items[hi]))
            --hi;
        if (lo >= hi)
            break;
        std::swap(items[lo], items[hi]);
        ++lo;
        --hi;
    }
    return hi + 1;
}

}  // namespace DrQuickSortDetail

// Sorts n elements ascending by less. Ranges of fewer than 8 elements are insertion-sorted; a
// larger range already in order is left alone after one scan; the pivot is the median of the
// first, middle and last elements; the smaller part recurses and the larger one loops, so the
// depth stays below log2(n). Equal elements keep no fixed order.
template <typename T, typename Less>
void DrQuickSort(T* items, uint32_t n, Less less) {
    while (n >= 8) {
        uint32_t i = 1;
        while (i < n && !less(items[i], items[i - 1]))
            ++i;
        if (i == n)
            return;
        const T& a = items[0];
        const T& b = items[n / 2];
        const T& c = items[n - 1];
        T pivot = less(a, b) ? (less(b, c) ? b : (less(a, c) ? c : a)) : (less(a, c) ? a : (less(b, c) ? c : b));
        uint32_t split = DrQuickSortDetail::HoarePartition(items, n, pivot, less);   // [0, split) and [split, n)
        if (split < n - split) {
            DrQuickSort(items, split, less);
            items += split;
            n -= split;
        } else {
            DrQuickSort(items + split, n - split, less);
            n = split;
        }
    }
    for (uint32_t i = 1; i < n; ++i) {
        T value = items[i];
        uint32_t j = i;
        for (; j > 0 && less(value, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = value;
    }
}
