// The sort's instances for float pairs and for String pointers.
#include "core/Sort.h"

void SortFloatPairs(FloatPair* begin, FloatPair* end) {
    SortRange(begin, end, [](const FloatPair& a, const FloatPair& b) { return a.key < b.key; });
}

void SortStringPointers(String** begin, String** end, StringPointerLess less) {
    SortRange(begin, end, less);
}

void SortPointersInsertion(String** begin, String** end, StringPointerLess less) {
    SortInsertion(begin, end, less);
}
