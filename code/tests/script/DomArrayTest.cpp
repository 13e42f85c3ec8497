// Arrays: indexing, the eight members, sorting, assignment conversions and values from inside.
#include "ScriptTestUtil.h"
#include "script/DomArray.h"
#include "script/DomArrayDomain.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// An array of numbers built by the array domain of DOM_NUMBER.
DomArray* Numbers(DomContext& context, const std::vector<double>& values) {
    // The values are wrapped first and pushed in a second loop, so the stack holds exactly these
    // arguments, in order, when the domain is called.
    std::vector<DomValue*> args;
    for (double v : values)
        args.push_back(new (context.Allocate(sizeof(DomNumber))) DomNumber(v));
    for (DomValue* arg : args)
        context.Push(arg);
    // The callee learns only the argument count, so the Pop must name the same number. The
    // returned array is still used after the Pop, so it must not depend on the argument slots.
    DomValue* array = GetArrayDomain(DOM_NUMBER)->Call(context, uint32_t(args.size()));
    context.Pop(uint32_t(args.size()));
    return static_cast<DomArray*>(array);
}

// Builds a list by calling the array domain of DOM_VAR, so elements of different kinds can stand
// side by side. The cast holds because calling an array domain yields an array.
DomArray* List(DomContext& context, std::initializer_list<DomValue*> values) {
    return static_cast<DomArray*>(CallWith(context, GetArrayDomain(DOM_VAR), values));
}

// Reads the elements through Index from 1 to Size(). Slot 0 is left out because it holds the
// prototype, which is not counted in Size().
std::vector<double> Elements(DomContext& context, DomArray* array) {
    std::vector<double> out;
    for (uint32_t i = 1; i <= array->Size(); ++i)
        out.push_back(array->Index(context, i, false)->ToNumber());
    return out;
}
}

// Pins the index rules the other tests rely on: elements count from 1, index 0 reaches the
// prototype, and an index past the end gives the shared nil instead of failing.
TEST(DomArray, ListIndexingAndText) {
    DomContext context;
    DomString a{String("a")};
    DomNumber two(2.0);
    DomArray* list = List(context, {&a, &two});
    EXPECT_EQ(list->Size(), 2u);
    EXPECT_EQ(Text(list), "[a,2]");
    // The element itself is a DOM_VAR and only its text is that of the string, so code that needs
    // the held value must go through ValueOf().
    DomValue* first = list->Index(context, 1, false);
    EXPECT_EQ(first->Domain(), DOM_VAR);
    EXPECT_EQ(Text(first), "a");
    EXPECT_EQ(list->Index(context, 0, false)->ValueOf(), &gDomNil) << "the prototype: a var holding nil";
    EXPECT_EQ(list->Index(context, 3, false), &gDomNil) << "beyond the last element";
    EXPECT_EQ(list->MemberCount(), 8u);
    // Member indices count from 0, so the eight members occupy 0 to 7; an unknown name gives -1
    // and index 8 gives nil.
    EXPECT_EQ(list->MemberIndex("removefirst"), 6);
    EXPECT_EQ(list->MemberIndex("size"), -1);
    EXPECT_EQ(Text(list->MemberAt(context, 7)), "<builtin>");
    EXPECT_EQ(list->MemberAt(context, 8), &gDomNil);

    DomArray* numbers = Numbers(context, {10, 20, 30});
    DomNumber key(2.7);
    EXPECT_EQ(numbers->IndexByValue(context, &key, false)->ToNumber(), 20.0) << "a key of 2.7 reaches element 2";
    EXPECT_EQ(Text(Numbers(context, {})), "[]");
}

// An index must be checked against the element count before it is turned into a byte offset,
// because the multiplication can wrap to an offset that looks valid.
TEST(DomArray, HugeIndicesGiveNil) {
    DomContext context;
    DomArray* numbers = Numbers(context, {1, 2, 3});
    // With 16-byte slots a 32-bit product of these indices wraps to a small offset inside the buffer.
    ASSERT_EQ(numbers->ElementSize(), 16u);
    // With 16-byte slots, 0x10000001 * 16 is 0x100000010, whose low 32 bits are 16, the offset of
    // element 1. 0x10000000 wraps to 0, the prototype. 4 is the plain case of one past three
    // elements.
    const uint32_t indices[] = {0x10000001u, 0x10000000u, 0xFFFFFFFFu, 4u};
    for (uint32_t index : indices)
        EXPECT_EQ(numbers->Index(context, index, false), &gDomNil) << "index " << index;
    // The key 4 * 2^32 + 1 keeps 1 in its low 32 bits and so finds element 1. The key -1 ends up
    // outside the array, while NaN becomes index 0 and gives the prototype's 0.
    DomNumber minusOne(-1.0), huge(4294967296.0 * 4 + 1), nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(numbers->IndexByValue(context, &minusOne, false), &gDomNil) << "key -1";
    EXPECT_EQ(numbers->IndexByValue(context, &huge, false)->ToNumber(), 1.0) << "the low 32 bits of the key";
    EXPECT_EQ(numbers->IndexByValue(context, &nan, false)->ToNumber(), 0.0) << "NaN reaches the prototype";
}

// Runs the members in sequence on the same arrays, so each expected text depends on the calls
// before it; inserting or moving a call changes the later expectations.
TEST(DomArray, Members) {
    DomContext context;
    DomArray* numbers = Numbers(context, {3, 1, 2});
    EXPECT_EQ(CallMember(context, numbers, "sort", {}), &gDomNil);
    EXPECT_EQ(Text(numbers), "[1,2,3]") << "sort";

    DomString seven{String("7")};
    // append returns its receiver, whereas sort, removefirst and a call lacking its argument
    // return nil.
    EXPECT_EQ(CallMember(context, numbers, "append", {&seven}), static_cast<DomValue*>(numbers));
    EXPECT_EQ(Text(numbers), "[1,2,3,7]") << "append converts into the element domain";
    EXPECT_EQ(CallMember(context, numbers, "append", {}), &gDomNil) << "append without a value";
    EXPECT_EQ(numbers->Size(), 4u);

    DomValue* first = CallMember(context, numbers, "first", {});
    DomValue* last = CallMember(context, numbers, "last", {});
    EXPECT_EQ(first->ToNumber(), 1.0);
    EXPECT_EQ(last->ToNumber(), 7.0);
    // Changes the returned value to 6; had first handed out the element itself, the array would
    // now read [6,2,3,7].
    first->Increment(5);
    EXPECT_EQ(Text(numbers), "[1,2,3,7]") << "first gives a copy";

    EXPECT_EQ(CallMember(context, numbers, "removefirst", {}), &gDomNil);
    EXPECT_EQ(Text(numbers), "[2,3,7]") << "removefirst";

    DomNumber four(4.0), one(1.0), two(2.0);
    // One value keeps the present size and overwrites every element. Two or more values replace
    // the contents, so the size follows the number of arguments, and no value at all leaves the
    // array empty.
    CallMember(context, numbers, "fill", {&four});
    EXPECT_EQ(Text(numbers), "[4,4,4]") << "fill with one value";
    CallMember(context, numbers, "fill", {&one, &two});
    EXPECT_EQ(Text(numbers), "[1,2]") << "fill with two values";
    CallMember(context, numbers, "fill", {});
    EXPECT_EQ(Text(numbers), "[]") << "fill with none";
    CallMember(context, numbers, "removefirst", {});
    EXPECT_EQ(Text(numbers), "[]") << "removefirst of an empty array";
    EXPECT_EQ(CallMember(context, numbers, "first", {}), &gDomNil) << "first of an empty array";
    EXPECT_EQ(CallMember(context, numbers, "last", {}), &gDomNil) << "last of an empty array";
    EXPECT_EQ(CallMember(context, numbers, "sort", {}), &gDomNil) << "sort of an empty array";

    DomArray* list = List(context, {&one, &two, &four});
    DomNumber five(5.0);
    // Going from three to five elements gives five nils, not 1, 2, 4 and two nils: the old
    // elements are not carried over when a list grows.
    CallMember(context, list, "resize", {&five});
    EXPECT_EQ(Text(list), "[<nil>,<nil>,<nil>,<nil>,<nil>]") << "growing loses the former values";
    CallMember(context, list, "resize", {&one});
    EXPECT_EQ(list->Size(), 1u) << "resize to 1";
    EXPECT_EQ(CallMember(context, list, "resize", {}), &gDomNil) << "resize without a count";

    CallMember(context, list, "clear", {});
    EXPECT_EQ(Text(list), "[]") << "clear";
    CallMember(context, list, "append", {&two});
    EXPECT_EQ(Text(list), "[2]") << "clear keeps the prototype, so append works";

    EXPECT_EQ(CallMember(context, &five, "append", {&one}), &gDomNil) << "a member on a number";
    // Member 0 is append. Called directly like this, it takes its receiver as the first argument,
    // so the test can pass receivers that are no arrays.
    DomValue* appendMember = list->MemberAt(context, 0);
    EXPECT_EQ(CallWith(context, appendMember, {&five, &one}), &gDomNil) << "append with a number receiver";
    // At this point the list is [2], so appending 1 through the var must give [2,1].
    DomVar holder;
    holder.Assign(list);
    EXPECT_EQ(CallWith(context, appendMember, {&holder, &one}), static_cast<DomValue*>(&holder))
        << "a var holding an array is a receiver, returned as passed";
    EXPECT_EQ(Text(&holder), "[2,1]");
}

// Covers the conversion of a script number to a count, where the values that cannot serve as a
// count must neither fail nor reserve memory.
TEST(DomArray, NegativeAndHugeResizeCounts) {
    DomContext context;
    DomArray* numbers = Numbers(context, {1, 2, 3});
    DomNumber minusFive(-5.0), nan(std::numeric_limits<double>::quiet_NaN()), beyond(1e300), tooMany(1e10);
    CallMember(context, numbers, "resize", {&minusFive});
    EXPECT_EQ(Text(numbers), "[]") << "a negative count counts as 0";
    EXPECT_EQ(numbers->SlotCount(), 1u) << "the prototype stays";
    // Puts one element back before the next resize. Without it the array would already be empty,
    // and a resize that did nothing would give the same text.
    CallMember(context, numbers, "append", {&minusFive});
    CallMember(context, numbers, "resize", {&nan});
    EXPECT_EQ(Text(numbers), "[]") << "NaN counts as 0";
    CallMember(context, numbers, "append", {&minusFive});
    CallMember(context, numbers, "resize", {&beyond});
    EXPECT_EQ(Text(numbers), "[]") << "a count beyond the 64-bit range counts as 0";
    CallMember(context, numbers, "append", {&minusFive});
    // 1e10 slots of 16 bytes are 1.6e11 bytes, far above the 32-bit limit of about 4.3e9. Unlike
    // the counts before, this one leaves the array untouched, so the -5 stays.
    CallMember(context, numbers, "resize", {&tooMany});
    EXPECT_EQ(Text(numbers), "[-5]") << "a count whose slots do not fit 32 bits of bytes is ignored";
}

TEST(DomArray, SortSmallAndLarge) {
    DomContext context;
    // Every size through the small paths and well into the quicksort, with repeats and descents.
    uint32_t seed = 12345;
    // 41 sizes with 4 patterns each give 164 arrays, every one compared with std::sort on the same
    // values.
    for (uint32_t n = 0; n <= 40; ++n) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<double> values;
            for (uint32_t i = 0; i < n; ++i) {
                // Unsigned arithmetic wraps by definition, so the fixed seed gives the same
                // sequence on every run and a failure can be repeated. The value is taken from the
                // upper bits because the low bits of such a generator repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                double v = pattern == 0 ? double((seed >> 16) % 100)
                         : pattern == 1 ? double(n - i)           // descending
                         : pattern == 2 ? double(i % 3)           // many equal
                                        : double(i);              // already sorted
                values.push_back(v);
            }
            DomArray* array = Numbers(context, values);
            // Sort takes slot numbers with an exclusive end: starting at 1 keeps the prototype
            // out, and Size() + 1 includes the last element.
            array->Sort(1, array->Size() + 1);
            std::vector<double> expected = values;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Elements(context, array), expected) << "n = " << n << ", pattern " << pattern;
            EXPECT_EQ(array->Index(context, 0, false)->ToNumber(), 0.0) << "the prototype is not sorted";
        }
    }
    // No array from the loop is used past this point, so the frame can be released before the
    // string case.
    context.ReleaseFrame();

    // One text is long and two are short, so the sort has to move strings of differing storage.
    // The arguments go in as c, a, b, which is not yet sorted.
    DomString b{String("b")}, a{String("a a string long enough to live on the heap")}, c{String("c")};
    DomArray* strings = static_cast<DomArray*>(CallWith(context, GetArrayDomain(DOM_STRING), {&c, &a, &b}));
    strings->Sort(1, 4);
    EXPECT_EQ(Text(strings), "[a a string long enough to live on the heap,b,c]") << "strings sort by bytes";
}

// Assign keeps the domain of an initialised array and converts what comes in; only an array
// without a domain adopts one from its source.
TEST(DomArray, AssignmentConversions) {
    DomContext context;
    DomArray* numbers = Numbers(context, {1, 2});
    DomNumber three(3.0);
    numbers->Assign(&three);
    EXPECT_EQ(Text(numbers), "[3]") << "a single value makes a one-element array";

    DomString four{String("4")}, x{String("x")};
    DomValue* strings = CallWith(context, GetArrayDomain(DOM_STRING), {&four, &x});
    // The source domain differs, so the elements are converted one by one: "4" becomes 4, and "x",
    // which is no number, becomes 0.
    numbers->Assign(strings);
    EXPECT_EQ(Text(numbers), "[4,0]") << "each string converted by ToNumber";
    EXPECT_EQ(numbers->Domain(), static_cast<DomValue*>(GetArrayDomain(DOM_NUMBER))) << "the domain stays";

    DomArray* other = Numbers(context, {7, 8, 9});
    numbers->Assign(other);
    EXPECT_EQ(Text(numbers), "[7,8,9]") << "an array of the same domain is copied";
    EXPECT_EQ(Text(other), "[7,8,9]");
    // The source loses even its prototype, so its slot count is 0 and not the 1 of an array that
    // was merely emptied.
    numbers->MoveAssign(other);
    EXPECT_EQ(Text(numbers), "[7,8,9]") << "and taken over by MoveAssign";
    EXPECT_EQ(other->SlotCount(), 0u) << "the source has no slots afterwards";
    // Source and target are the same object here, so releasing the old slots before reading the
    // source would lose the values.
    numbers->Assign(numbers);
    numbers->MoveAssign(numbers);
    EXPECT_EQ(Text(numbers), "[7,8,9]") << "assigning an array to itself";

    EXPECT_EQ(Text(&x), "") << "building the array took the text over";
    // Starts without a domain or elements, which leaves the first Assign to decide both.
    DomArray* fresh = context.NewArray();
    EXPECT_EQ(fresh->Domain(), &gDomNil) << "an uninitialised array";
    EXPECT_EQ(fresh->Size(), 0u);
    fresh->Assign(context.NewStringFromCStr("x"));
    EXPECT_EQ(fresh->Domain(), static_cast<DomValue*>(GetArrayDomain(DOM_VAR))) << "becomes a list";
    EXPECT_EQ(Text(fresh), "[x]");
    DomArray* copy = context.NewArray();
    copy->Assign(numbers);
    EXPECT_EQ(Text(copy), "[7,8,9]") << "an uninitialised array takes an array's domain";
    EXPECT_EQ(copy->Domain(), numbers->Domain());
}

// Drives the array directly from C++ without a context. The counts here are slots, prototype
// included, unlike the element count of the script member resize.
TEST(DomArray, HostOperations) {
    DomArray modes;  // as a host keeps one
    DomString prototype{String("mode")};
    // The value supplies the domain, DOM_STRING, and the prototype, and the count of 2 gives the
    // elements made from it.
    modes.InitWith(&prototype, 2);
    EXPECT_EQ(Text(&modes), "[mode,mode]");
    EXPECT_EQ(modes.Domain(), static_cast<DomValue*>(GetArrayDomain(DOM_STRING)));
    DomString edit{String("edit")};
    modes.Append(&edit);
    EXPECT_EQ(Text(&modes), "[mode,mode,edit]");
    // Two slots are the prototype and one element, so three elements shrink to one. The Resize(4)
    // below gives three elements in the same way.
    modes.Resize(2);
    EXPECT_EQ(Text(&modes), "[mode]");
    modes.Resize(4);
    EXPECT_EQ(Text(&modes), "[mode,mode,mode]") << "growing gives copies of the prototype";
    modes.Clear();
    EXPECT_EQ(Text(&modes), "[]");

    // With no domain there is no prototype to copy from, so these calls must leave the array as it
    // is.
    DomArray empty;
    empty.Append(&edit);
    empty.Resize(3);
    empty.RemoveFirst();
    empty.Clear();
    EXPECT_EQ(empty.SlotCount(), 0u) << "an uninitialised array ignores the host operations";
}

// Passes arguments that lie in, or are owned by, the array being changed. Each operation must
// secure the value before it moves, overwrites or frees the storage holding it.
TEST(DomArray, ValuesFromInsideTheArray) {
    DomContext context;
    const char* longText = "a text long enough to need a heap block";
    DomNumber two(2.0);
    DomArray* list = List(context, {context.NewStringFromCStr(longText), &two});
    for (int i = 0; i < 6; ++i)  // each append may move the buffer away from the argument
        CallMember(context, list, "append", {list->Index(context, 1, false)});
    // Two elements and six appends make eight, and the last one must still carry the full text.
    EXPECT_EQ(list->Size(), 8u);
    EXPECT_EQ(Text(list->Index(context, 8, false)), "a text long enough to need a heap block");
    EXPECT_EQ(Text(list->Index(context, 1, false)), "a text long enough to need a heap block")
        << "the source element is copied, not taken";

    // The copy is taken from the array as it was before the call, so element 9 has 8 elements and
    // does not contain itself.
    CallMember(context, list, "append", {list});
    EXPECT_EQ(list->Size(), 9u) << "appending the array to itself appends a copy";
    EXPECT_EQ(list->Index(context, 9, false)->Size(), 8u);

    // The source is a slot of the buffer that the assignment replaces, so its value 2 has to
    // survive the rebuild.
    list->Assign(list->Index(context, 2, false));
    EXPECT_EQ(Text(list), "[2]") << "assigning an element rebuilds the array from it";

    DomArray* outer = List(context, {&two});
    // Element 1 is a var, so the assignment stores the whole list inside it, and ValueOf() then
    // reaches that inner array.
    outer->Index(context, 1, false)->Assign(List(context, {context.NewStringFromCStr(longText), &two}));
    DomValue* inner = outer->Index(context, 1, false)->ValueOf();
    EXPECT_EQ(inner->Domain(), outer->Domain()) << "a list inside a list";
    // The outer array owns the source through its element, so dropping the old elements first
    // would destroy the list being copied.
    outer->Assign(inner);
    EXPECT_EQ(Text(outer), "[a text long enough to need a heap block,2]") << "copy from a nested list";
    // Nests a new list again, since the copy above replaced the nested one; the move then has to
    // detach the inner slots before the outer ones go.
    outer->Index(context, 1, false)->Assign(List(context, {context.NewStringFromCStr(longText), &two}));
    outer->MoveAssign(outer->Index(context, 1, false)->ValueOf());
    EXPECT_EQ(Text(outer), "[a text long enough to need a heap block,2]") << "move from a nested list";

    DomArray* numbers = Numbers(context, {1, 2, 3});
    // Writing straight into the slots would put 3 into element 1 before the second argument, which
    // is element 1, had been read, giving [3,3].
    CallMember(context, numbers, "fill", {numbers->Index(context, 3, false), numbers->Index(context, 1, false)});
    EXPECT_EQ(Text(numbers), "[3,1]") << "fill from its own elements";
    // A single argument keeps the size of 2, even when that argument is the array being filled.
    CallMember(context, numbers, "fill", {numbers});
    EXPECT_EQ(numbers->Size(), 2u) << "fill with the array itself";
}
