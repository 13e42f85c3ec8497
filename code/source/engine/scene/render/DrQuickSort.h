// DrQuickSort: the render scene's quicksort (insertion below 8, in-order scan, median of three).
#pragma once
#include <cstdint>
#include <utility>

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
        // Hoare partition: the pivot value lies inside the range, so both scans stop in it and
        // both parts are non-empty.
        uint32_t lo = 0, hi = n - 1;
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
        uint32_t split = hi + 1;   // [0, split) and [split, n)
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
