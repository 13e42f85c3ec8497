// Sorting of JSON values: the key-path comparator JsonKeyLess and the quicksort SortJsonValues.
#pragma once
#include "core/JsonValue.h"

// Compares two values by JsonValue::Less of their values at a key path, the shared nil standing
// in for a missing one. The path must outlive the comparator.
class JsonKeyLess {
public:
    explicit JsonKeyLess(const String& keyPath) : path(keyPath) {}
    // True when a's value at the path sorts before b's.
    bool operator()(const JsonValue& a, const JsonValue& b) const {
        return JsonValue::Less(*a.Get(path), *b.Get(path));
    }

private:
    const String& path;
};

// Sorts [first, last) ascending under less, a strict weak order; not stable. Quicksort with a
// median-of-three pivot that recurses only into the smaller side, insertion sort below 8 items and
// a scan that stops on sorted input. Items are exchanged, never copied. Every scan is bounded by
// the range, so even a comparator that is not a strict weak order cannot lead it astray.
template <typename Less>
void SortJsonValues(JsonValue* first, JsonValue* last, const Less& less);

// The insertion-sort stage: an item below the first goes to the front, any other moves down while
// it is below its left neighbour.
template <typename Less>
void InsertionSortJsonValues(JsonValue* first, JsonValue* last, const Less& less) {
    for (JsonValue* p = first + 1; p < last; ++p) {
        if (less(*p, *first)) {
            for (JsonValue* q = p; q > first; --q)
                q->Swap(q[-1]);
            continue;
        }
        for (JsonValue* q = p; q > first + 1 && less(*q, q[-1]); --q)
            q->Swap(q[-1]);
    }
}

template <typename Less>
void SortJsonValues(JsonValue* first, JsonValue* last, const Less& less) {
    for (;;) {
        ptrdiff_t n = last - first;
        if (n < 2)
            return;
        if (n == 2) {
            if (less(first[1], first[0]))
                first[0].Swap(first[1]);
            return;
        }
        if (n == 3) {
            if (less(first[1], first[0]))
                first[0].Swap(first[1]);
            if (less(first[2], first[1]))
                first[1].Swap(first[2]);
            if (less(first[1], first[0]))
                first[0].Swap(first[1]);
            return;
        }
        if (n < 8) {
            InsertionSortJsonValues(first, last, less);
            return;
        }
        ptrdiff_t k = 1;
        while (k < n && !less(first[k], first[k - 1]))
            ++k;
        if (k == n)
            return;

        // The median of the first, middle and last items becomes the pivot, parked in the last place.
        ptrdiff_t end = n - 1;
        ptrdiff_t mid = (n - 1) / 2;
        ptrdiff_t median;
        if (less(first[0], first[mid]))
            median = less(first[mid], first[end]) ? mid : (less(first[0], first[end]) ? end : 0);
        else
            median = less(first[0], first[end]) ? 0 : (less(first[mid], first[end]) ? end : mid);
        if (median != end)
            first[median].Swap(first[end]);
        const JsonValue& pivot = first[end];

        ptrdiff_t i = 0, j = end - 1;
        for (;;) {
            while (i < end && less(first[i], pivot))
                ++i;
            while (j > i && !less(first[j], pivot))
                --j;
            if (j <= i)
                break;
            first[i].Swap(first[j]);
        }
        if (i != end)
            first[i].Swap(first[end]);

        // Items equal to the pivot just right of it join the left side, up to the middle, which keeps
        // runs of equal keys from unbalancing the split.
        ptrdiff_t split = i;
        while (split < mid && split + 1 < n && !less(first[i], first[split + 1]))
            ++split;

        if (split < n - split - 1) {
            SortJsonValues(first, first + split, less);
            first = first + split + 1;
        } else {
            SortJsonValues(first + split, last, less);
            last = first + split;
        }
    }
}
