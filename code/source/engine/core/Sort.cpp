// The sort's instances for float pairs and for String pointers.
#include "core/Sort.h"

#include <cstdint>
#include <cstring>

namespace {

bool KeyBelow(const FloatPair& a, const FloatPair& b) { return a.key < b.key; }

uint64_t PairBits(const FloatPair& p) {
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    return bits;
}

void SetPairBits(FloatPair& p, uint64_t bits) { std::memcpy(&p, &bits, sizeof bits); }

// Exchanges a and b when b's key is below a's, by selection: on random keys the branch would be
// mispredicted every other time.
void OrderPair(FloatPair& a, FloatPair& b) {
    uint64_t x = PairBits(a), y = PairBits(b);
    bool exchange = KeyBelow(b, a);
    SetPairBits(a, exchange ? y : x);
    SetPairBits(b, exchange ? x : y);
}

// SortRange with float-pair keys, step for step: the same comparisons decide the same exchanges,
// so equal keys end in the same order. What changes is how each decision is taken, where the
// general form loses time to mispredicted branches on random keys: the first four steps of the
// sorted-input scan are tested together (random keys almost always descend among them), the
// median of three is selected from all three comparisons at once, two- and three-element ranges
// order by selection, and the left scan of the partition needs no bound because the pivot parked
// at the end stops it.
void SortPairRange(FloatPair* begin, FloatPair* end) {
    for (;;) {
        ptrdiff_t n = end - begin;
        if (n < 2)
            return;
        if (n == 2) {
            OrderPair(begin[0], begin[1]);
            return;
        }
        if (n == 3) {
            OrderPair(begin[0], begin[1]);
            OrderPair(begin[1], begin[2]);
            OrderPair(begin[0], begin[1]);
            return;
        }
        if (n < 8) {
            SortInsertion(begin, end, KeyBelow);
            return;
        }
        bool descends = KeyBelow(begin[1], begin[0]) | KeyBelow(begin[2], begin[1]) |
                        KeyBelow(begin[3], begin[2]) | KeyBelow(begin[4], begin[3]);
        if (!descends) {
            ptrdiff_t k = 5;
            while (k < n && !KeyBelow(begin[k], begin[k - 1]))
                ++k;
            if (k == n)
                return;
        }

        ptrdiff_t last = n - 1;
        ptrdiff_t mid = (n - 1) / 2;
        bool firstBelowMid = KeyBelow(begin[0], begin[mid]);
        bool midBelowLast = KeyBelow(begin[mid], begin[last]);
        bool firstBelowLast = KeyBelow(begin[0], begin[last]);
        ptrdiff_t median = firstBelowMid ? (midBelowLast ? mid : (firstBelowLast ? last : 0))
                                         : (firstBelowLast ? 0 : (midBelowLast ? last : mid));
        SortExchange(begin[median], begin[last]);
        const float pivot = begin[last].key;

        ptrdiff_t i = 0, j = last - 1;
        for (;;) {
            while (begin[i].key < pivot)  // no key is below itself: stops at last at the latest
                ++i;
            while (j > i && !(begin[j].key < pivot))
                --j;
            if (j <= i)
                break;
            SortExchange(begin[i], begin[j]);
        }
        SortExchange(begin[i], begin[last]);

        ptrdiff_t split = i;
        while (split < mid && !(pivot < begin[split + 1].key))
            ++split;

        if (split < n - split - 1) {
            SortPairRange(begin, begin + split);
            begin = begin + split + 1;
        } else {
            SortPairRange(begin + split, end);
            end = begin + split;
        }
    }
}

}  // namespace

void SortFloatPairs(FloatPair* begin, FloatPair* end) { SortPairRange(begin, end); }

void SortStringPointers(String** begin, String** end, StringPointerLess less) {
    SortRange(begin, end, less);
}

void SortPointersInsertion(String** begin, String** end, StringPointerLess less) {
    SortInsertion(begin, end, less);
}
