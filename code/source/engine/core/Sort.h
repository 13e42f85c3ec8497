// The system's unstable in-place sort: quicksort with a median-of-three pivot that recurses only
// into the smaller side, insertion sort below 8 elements, and a scan that stops on sorted input.
#pragma once
#include <cstddef>

class String;

// Element of SortFloatPairs: a value carried along with the key it sorts by.
struct FloatPair {
    float value;
    float key;
};

// Sorts float pairs ascending by key.
void SortFloatPairs(FloatPair* begin, FloatPair* end);

// Comparison of two String pointers for SortStringPointers: true when a sorts before b.
typedef bool (*StringPointerLess)(const String* a, const String* b);

// Sorts an array of String pointers ascending under less.
void SortStringPointers(String** begin, String** end, StringPointerLess less);

// The insertion-sort stage of SortStringPointers, for short ranges.
void SortPointersInsertion(String** begin, String** end, StringPointerLess less);

// Swaps two elements by copy.
template <typename T>
inline void SortExchange(T& a, T& b) {
    T t = a;
    a = b;
    b = t;
}

// Insertion sort of [begin, end): an element below the first goes straight to the front,
// any other walks down while it is below its predecessor.
template <typename T, typename Less>
void SortInsertion(T* begin, T* end, Less less) {
    if (end - begin < 2)
        return;
    for (T* p = begin + 1; p < end; ++p) {
        T v = *p;
        if (less(v, *begin)) {
            for (T* q = p; q > begin; --q)
                *q = *(q - 1);
            *begin = v;
            continue;
        }
        T* q = p;
        while (less(v, *(q - 1))) {  // stops at the latest at begin, which v is not below
            *q = *(q - 1);
            --q;
        }
        *q = v;
    }
}

// Sorts [begin, end) ascending under less (a strict ordering); not stable.
template <typename T, typename Less>
void SortRange(T* begin, T* end, Less less) {
    for (;;) {
        ptrdiff_t n = end - begin;
        if (n < 2)
            return;
        if (n == 2) {
            if (less(begin[1], begin[0]))
                SortExchange(begin[0], begin[1]);
            return;
        }
        if (n == 3) {
            if (less(begin[1], begin[0]))
                SortExchange(begin[0], begin[1]);
            if (less(begin[2], begin[1]))
                SortExchange(begin[1], begin[2]);
            if (less(begin[1], begin[0]))
                SortExchange(begin[0], begin[1]);
            return;
        }
        if (n < 8) {
            SortInsertion(begin, end, less);
            return;
        }
        ptrdiff_t k = 1;
        while (k < n && !less(begin[k], begin[k - 1]))
            ++k;
        if (k == n)
            return;

        // Median of first, middle and last becomes the pivot, parked at the end.
        ptrdiff_t last = n - 1;
        ptrdiff_t mid = (n - 1) / 2;
        ptrdiff_t median;
        if (less(begin[0], begin[mid]))
            median = less(begin[mid], begin[last]) ? mid : (less(begin[0], begin[last]) ? last : 0);
        else
            median = less(begin[0], begin[last]) ? 0 : (less(begin[mid], begin[last]) ? last : mid);
        SortExchange(begin[median], begin[last]);
        T pivot = begin[last];

        ptrdiff_t i = 0, j = last - 1;
        for (;;) {
            while (i < last && less(begin[i], pivot))
                ++i;
            while (j > i && !less(begin[j], pivot))
                --j;
            if (j <= i)
                break;
            SortExchange(begin[i], begin[j]);
        }
        SortExchange(begin[i], begin[last]);

        // Elements equal to the pivot just right of it join the left side up to the middle,
        // which keeps runs of equal keys from unbalancing the split.
        ptrdiff_t split = i;
        while (split < mid && !less(pivot, begin[split + 1]))
            ++split;

        if (split < n - split - 1) {
            SortRange(begin, begin + split, less);
            begin = begin + split + 1;
        } else {
            SortRange(begin + split, end, less);
            end = begin + split;
        }
    }
}
