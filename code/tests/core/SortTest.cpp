// The system sort: small-range cases, sorted input, equal keys, and agreement with a reference sort.
#include "core/Sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

std::vector<float> Keys(const std::vector<FloatPair>& pairs) {
    std::vector<float> keys;
    for (const FloatPair& p : pairs)
        keys.push_back(p.key);
    return keys;
}

TEST(Sort, FloatPairsByKey) {
    std::vector<FloatPair> pairs = {{30.0f, 3.0f}, {10.0f, 1.0f}, {20.0f, 2.0f}};
    SortFloatPairs(pairs.data(), pairs.data() + pairs.size());
    EXPECT_EQ(Keys(pairs), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(pairs[0].value, 10.0f) << "values travel with their keys";
    EXPECT_EQ(pairs[2].value, 30.0f);
    SortFloatPairs(pairs.data(), pairs.data());  // empty range
}

TEST(Sort, SortedInputCostsOneScan) {
    for (int n : {8, 9, 50, 1000}) {
        std::vector<int> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = i / 3;  // sorted, with equal neighbours
        int comparisons = 0;
        SortRange(v.data(), v.data() + n, [&comparisons](int a, int b) {
            ++comparisons;
            return a < b;
        });
        EXPECT_EQ(comparisons, n - 1) << "length " << n;
    }
}

TEST(Sort, AgreesWithReferenceOnManyShapes) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int n = 0; n < 300; n += (n < 20 ? 1 : 37)) {
        for (int shape = 0; shape < 5; ++shape) {
            std::vector<FloatPair> pairs(n);
            for (int i = 0; i < n; ++i) {
                float key;
                switch (shape) {
                case 0: key = static_cast<float>(next() % 1000); break;  // random
                case 1: key = static_cast<float>(next() % 3); break;     // many equal keys
                case 2: key = static_cast<float>(n - i); break;          // reversed
                case 3: key = 5.0f; break;                               // all equal
                default: key = static_cast<float>(i % 7); break;         // saw tooth
                }
                pairs[i] = {static_cast<float>(i), key};
            }
            std::vector<float> expected = Keys(pairs);
            std::sort(expected.begin(), expected.end());
            SortFloatPairs(pairs.data(), pairs.data() + n);
            EXPECT_EQ(Keys(pairs), expected) << "length " << n << " shape " << shape;
            // The sort only permutes: every value appears once.
            std::vector<bool> seen(n, false);
            for (const FloatPair& p : pairs)
                seen[static_cast<int>(p.value)] = true;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n) << "length " << n << " shape " << shape;
        }
    }
}

// The float-pair sort takes its decisions in its own way; the general sort with the same key
// comparison is the reference, and the two must leave every pair, ties included, in the same place.
TEST(Sort, FloatPairsEndAsTheGeneralSortLeavesThem) {
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 4000; ++round) {
        const int n = round < 3000 ? int(next() % 40) : int(next() % 3000);
        const int shape = round % 7;
        std::vector<FloatPair> pairs(n);
        for (int i = 0; i < n; ++i) {
            float key;
            switch (shape) {
            case 0: key = static_cast<float>(next() % 1000); break;                       // random
            case 1: key = static_cast<float>(next() % 3); break;                          // many ties
            case 2: key = static_cast<float>(n - i); break;                              // reversed
            case 3: key = static_cast<float>(i) - (next() % 50 == 0 ? 3.0f : 0.0f); break;  // nearly sorted
            case 4: key = next() % 13 == 0 ? nan : static_cast<float>(next() % 10); break;  // NaN keys
            case 5: key = next() % 2 ? -0.0f : 0.0f; break;                               // equal zeros
            default: key = static_cast<float>(i % 5); break;                              // saw tooth
            }
            pairs[i] = {static_cast<float>(i), key};
        }
        std::vector<FloatPair> expected = pairs;
        SortRange(expected.data(), expected.data() + n,
                  [](const FloatPair& a, const FloatPair& b) { return a.key < b.key; });
        SortFloatPairs(pairs.data(), pairs.data() + n);
        ASSERT_TRUE(n == 0 || std::memcmp(pairs.data(), expected.data(), sizeof(FloatPair) * n) == 0)
            << "length " << n << " shape " << shape;
    }
}

TEST(Sort, InsertionStageMovesSmallestToFront) {
    std::vector<int> v = {5, 4, 6, 1, 3, 2, 0};
    SortInsertion(v.data(), v.data() + v.size(), [](int a, int b) { return a < b; });
    EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// Text behind the pointers in the string instances: the sort only moves pointers, so any object
// stands in for the String the comparison reads.
bool LessByFirstByte(const String* a, const String* b) {
    return *reinterpret_cast<const char*>(a) < *reinterpret_cast<const char*>(b);
}

TEST(Sort, StringPointerInstances) {
    const char text[] = "qwertyuiopasdfghjklzxcvbnm";
    std::vector<String*> pointers;
    for (const char* p = text; *p; ++p)
        pointers.push_back(reinterpret_cast<String*>(const_cast<char*>(p)));
    SortStringPointers(pointers.data(), pointers.data() + pointers.size(), LessByFirstByte);
    std::string sorted;
    for (String* p : pointers)
        sorted += *reinterpret_cast<const char*>(p);
    EXPECT_EQ(sorted, "abcdefghijklmnopqrstuvwxyz");

    std::vector<String*> few(pointers.rbegin(), pointers.rbegin() + 5);
    SortPointersInsertion(few.data(), few.data() + few.size(), LessByFirstByte);
    EXPECT_EQ(*reinterpret_cast<const char*>(few[0]), 'v');
    EXPECT_EQ(*reinterpret_cast<const char*>(few[4]), 'z');
}

}  // namespace
