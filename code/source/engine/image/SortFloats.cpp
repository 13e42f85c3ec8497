// Float instances of core's quicksort and insertion sort.
#include "image/SortFloats.h"

#include "core/Sort.h"

namespace {
bool FloatLess(float a, float b) { return a < b; }
}  // namespace

void SortFloats(float* first, float* last) { SortRange(first, last, FloatLess); }

void InsertionSortFloats(float* first, float* last) { SortInsertion(first, last, FloatLess); }
