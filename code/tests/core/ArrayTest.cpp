// Array: growth capacities, counting operations, element lifetimes and aliasing on growth.
#include <gtest/gtest.h>

#include <vector>

#include "core/Array.h"
#include "core/SharedObj.h"
#include "core/String.h"

namespace {

// Appends default-made elements one at a time and notes the capacity whenever it differs from the
// last one noted, returning the first "changes" values. The capacity is read only after an append,
// so the initial 0 never appears. The loop ends only because the array keeps growing.
template <typename T>
std::vector<uint32_t> CapacitiesUnderAppends(uint32_t changes) {
    Array<T> array;
    std::vector<uint32_t> seen;
    while (seen.size() < changes) {
        array.Append(T());
        // The empty check must come first, as back() on an empty vector is undefined.
        if (seen.empty() || seen.back() != array.Capacity())
            seen.push_back(array.Capacity());
    }
    return seen;
}

// Counts destructions so tests can see exactly which references were released.
class Tracked : public SharedObj {
public:
    // The counter belongs to the test and must outlive each object that points to it, so it is
    // declared before the references.
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }

private:
    int* deaths;
};

}  // namespace

// Each step multiplies by 8/5 and rounds down: 16 gives 25.6, so 25, then 40, 64 and 102. The
// minimum is 64 bytes divided by the element size, rounded up: 12-byte elements give 5.33, so 6,
// and 24-byte ones 2.67, so 3.
TEST(Array, GrowthCapacitiesFollowTheEightFifthsRuleWithA64ByteMinimum) {
    EXPECT_EQ(CapacitiesUnderAppends<uint32_t>(5), (std::vector<uint32_t>{16, 25, 40, 64, 102})) << "uint32_t";
    EXPECT_EQ(CapacitiesUnderAppends<String>(5), (std::vector<uint32_t>{2, 3, 4, 6, 9})) << "String";
    EXPECT_EQ(CapacitiesUnderAppends<uint8_t>(3), (std::vector<uint32_t>{64, 102, 163})) << "bytes";
    EXPECT_EQ(Array<SharedRef>::kMinimumCapacity, 8u) << "SharedRef";
    EXPECT_EQ(Array<Pod12>::kMinimumCapacity, 6u) << "Pod12";
    EXPECT_EQ(Array<Pod16>::kMinimumCapacity, 4u) << "Pod16";
    EXPECT_EQ(Array<Pod64>::kMinimumCapacity, 1u) << "Pod64";
    struct Record24 { uint64_t words[3]; };
    EXPECT_EQ(Array<Record24>::kMinimumCapacity, 3u) << "24-byte records";
    // A request beyond the 8/5 step is taken as it is; the 8/5 product does not wrap in 32 bits.
    EXPECT_EQ(Array<uint32_t>::GrowthCapacity(16, 100), 100u);
    // 0xF0000000 * 8/5 is 0x180000000, which does not fit in 32 bits. Cut to 32 bits it would be
    // 0x80000000, less than the count asked for; the result is held at the largest value instead.
    EXPECT_EQ(Array<uint32_t>::GrowthCapacity(0xF0000000u, 0xF0000001u), 0xFFFFFFFFu);
}

TEST(Array, SetCountKeepsOrShrinksTheBufferAsAsked) {
    Array<String> strings;
    strings.SetCount(3, true);
    // The three candidates are the requested count, 8/5 of the old capacity 0, and the minimum of
    // 2 for String.
    EXPECT_EQ(strings.Capacity(), 3u) << "growing with keep spare: max(3, 0, 2)";
    EXPECT_TRUE(strings[2].IsEmpty()) << "new strings are empty";
    strings[0] = "a long text that needs its own block";
    strings.SetCount(1, true);
    EXPECT_EQ(strings.Capacity(), 3u) << "keep spare never shrinks";
    strings.SetCount(2, false);
    EXPECT_EQ(strings.Capacity(), 3u) << "growing within the capacity keeps the buffer";
    strings.SetCount(1, false);
    EXPECT_EQ(strings.Capacity(), 1u) << "at or below the count without keep spare: shrink to fit";
    // Shrinking moved the elements to a smaller buffer, so the kept string has to arrive there
    // intact.
    EXPECT_EQ(strings[0], "a long text that needs its own block");
    strings.SetCount(4, false);
    EXPECT_EQ(strings.Capacity(), 4u) << "above the capacity without keep spare: exactly n";
    strings.SetCount(0, false);
    EXPECT_EQ(strings.Data(), nullptr) << "shrinking to 0 frees the buffer";
}

TEST(Array, CountingOperations) {
    Array<uint32_t> a;
    a.AppendRepeated(0, 7);
    EXPECT_EQ(a.Capacity(), 0u) << "AppendRepeated of 0 does nothing";
    a.AppendRepeated(3, 7);
    a.Append(8);
    // The list goes from 7 7 7 8 to 7 9 7 7 8, and the insert at 99 then puts 10 last.
    a.Insert(1, 9);
    a.Insert(99, 10);  // clamped to the end
    EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), (std::vector<uint32_t>{7, 9, 7, 7, 8, 10}));
    // The arguments are a position and a number of elements: this drops the 9 and the 7 after it.
    a.Erase(1, 2);
    EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), (std::vector<uint32_t>{7, 7, 8, 10}));
    a.Erase(3, 100);
    EXPECT_EQ(a.Count(), 3u) << "Erase clamps to the count";
    a.RemoveLast(10);
    EXPECT_EQ(a.Count(), 0u) << "RemoveLast beyond the count empties the array";
    EXPECT_EQ(a.Capacity(), 16u) << "RemoveLast keeps the buffer";
    // Unlike RemoveLast, Clear gives the buffer back.
    a.Clear();
    EXPECT_EQ(a.Capacity(), 0u);
}

TEST(Array, AppendingAnOwnElementSurvivesTheGrowthThatMovesIt) {
    Array<String> strings;
    strings.Append(String("first text, long enough for a block"));
    strings.Append(String("second"));
    // The array must be exactly full here, or the next append would not grow it and the case would
    // go untested.
    ASSERT_EQ(strings.Capacity(), 2u);
    strings.Append(strings[0]);   // the buffer moves while the source is read
    // Harder than the append: with 3 of 3 places used the buffer grows again, and the source
    // element also shifts from index 2 to 3.
    strings.Insert(0, strings[2]);
    ASSERT_EQ(strings.Count(), 4u);
    EXPECT_EQ(strings[0], "first text, long enough for a block");
    EXPECT_EQ(strings[3], "first text, long enough for a block");
    Array<uint32_t> numbers;
    for (uint32_t i = 0; i < 16; ++i)
        numbers.Append(i + 100);
    // Sixteen elements fill the minimum capacity of 16, so this append reallocates while its
    // argument refers into the old buffer.
    numbers.Append(numbers[3]);
    EXPECT_EQ(numbers[16], 103u);
}

TEST(Array, ReferenceElementsAreReleasedWhenDropped) {
    int deaths = 0;
    Tracked* a = new Tracked(&deaths);
    Tracked* b = new Tracked(&deaths);
    Tracked* c = new Tracked(&deaths);
    Tracked* d = new Tracked(&deaths);
    Array<SharedRef> refs;
    for (Tracked* t : {a, b, c, d})
        refs.Append(SharedRef(t));
    // A second owner for a, so that its count can still be read after the arrays drop theirs.
    SharedRef keepA(a);
    // Removes the only references to b and c, so both pointers dangle from here on and must not be
    // used.
    refs.Erase(1, 2);
    ASSERT_EQ(refs.Count(), 2u);
    EXPECT_EQ(refs[0].Get(), a);
    EXPECT_EQ(refs[1].Get(), d);
    EXPECT_EQ(deaths, 2) << "b and c released";
    Array<SharedRef> copy;
    copy.CopyFrom(refs);
    // The three owners are refs, keepA and copy.
    EXPECT_EQ(a->RefCount(), 3) << "CopyFrom adds a reference per element";
    refs.Clear();
    // After refs is cleared, copy holds the last reference to d, so dropping that element destroys
    // it. a remains with keepA and copy, hence the count of 2.
    copy.RemoveLast(1);
    EXPECT_EQ(deaths, 3) << "d released with its last element";
    EXPECT_EQ(a->RefCount(), 2);
}
