// The system sort on plain float arrays (the block colour fit and the oriented-box fit use it).
#pragma once

// Sorts [first, last) ascending in place; not stable. Ranges holding NaNs end in some order, but
// the sort always ends.
void SortFloats(float* first, float* last);
// The insertion stage of SortFloats, for short ranges; equal values keep their order.
void InsertionSortFloats(float* first, float* last);
