// Float sort: small ranges, sorted input, descending input, NaNs.
#include "image/SortFloats.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs the float sort over small, descending, constant, empty and scattered ranges, then its
// insertion stage alone, then input with NaNs. Ranges are given as a begin pointer and a pointer
// one past the end.
TEST(SortFloats, Cases) {
    std::vector<float> three = {3, 1, 2};
    SortFloats(three.data(), three.data() + 3);
    EXPECT_EQ(three, (std::vector<float>{1, 2, 3}));

    std::vector<float> descending;
    for (int i = 100; i > 0; --i)
        descending.push_back((float)i);
    SortFloats(descending.data(), descending.data() + descending.size());
    EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
    EXPECT_EQ(descending.front(), 1.0f);

    std::vector<float> equal(1000, 0.5f);
    SortFloats(equal.data(), equal.data() + equal.size());
    EXPECT_EQ(equal, std::vector<float>(1000, 0.5f));

    SortFloats(three.data(), three.data());  // empty range

    // 7919 shares no factor with 5000, so the products modulo 5000 hit each of 0 to 4999 once: a
    // fixed permutation of -2500 to 2499, the same on every run.
    std::vector<float> shuffled;
    for (int i = 0; i < 5000; ++i)
        shuffled.push_back((float)((i * 7919) % 5000) - 2500.0f);
    std::vector<float> want = shuffled;
    std::sort(want.begin(), want.end());
    SortFloats(shuffled.data(), shuffled.data() + shuffled.size());
    EXPECT_EQ(shuffled, want);
}

TEST(SortFloats, InsertionStage) {
    // The smallest value sits last and has to travel the whole length.
    std::vector<float> v = {5, 4, 6, 1, 3, 2, 0};
    InsertionSortFloats(v.data(), v.data() + v.size());
    EXPECT_EQ(v, (std::vector<float>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(SortFloats, RangesWithNaNsEnd) {
    // Two NaNs meeting in the partition stopped a "move down while element >= pivot" scan for good.
    const float nan = std::nanf("");
    std::vector<float> v = {5, nan, 3, 9, nan, 1, 8, 2, 7, 4, nan, 6};
    SortFloats(v.data(), v.data() + v.size());
    // NaNs have no place in the order, so only their number is checked: returning at all, with
    // none lost or duplicated, is the requirement.
    EXPECT_EQ(std::count_if(v.begin(), v.end(), [](float x) { return std::isnan(x); }), 3);
}

}  // namespace
