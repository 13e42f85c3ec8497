// JsonValue: copy on write and the unshareable mark, paths, typed reads, array and object
// operations, merge, hash and the sort order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "JsonTestSupport.h"
#include "core/JsonSort.h"
#include "core/JsonValue.h"

namespace {

// A failed parse is reported with the text, but the test goes on with whatever value results.
// Numbers in parsed text become doubles, so DescribeJson shows them bare: "{x=1}" gives {x:1},
// while a member written with SetIntAt shows as i1.
JsonValue Parsed(const std::string& text) {
    JsonValue value;
    EXPECT_TRUE(ParseJsonText(value, text)) << text;
    return value;
}

// One step of the expected hash, worked out here apart from JsonValue: xor first, then multiply,
// wrapping modulo 2^32. Swapping the two operations would give other results.
uint32_t HashStep(uint32_t h, uint32_t x) {
    return (h ^ x) * 0x0100011Bu;
}

}  // namespace

TEST(JsonValue, CopiesShareUntilWrittenAndHandedOutBlocksAreCopiedDeeply) {
    JsonValue original = Parsed("{a={x=1}, list=[1,2]}");
    JsonValue copy = original;
    // Getting a writable pointer must separate copy from original, and the write one level further
    // down must not reach the nested object that original still holds.
    JsonValue* a = copy.GetMutable("a");
    ASSERT_TRUE(a->IsObject());
    a->SetIntAt("x", 7);
    EXPECT_EQ(DescribeJson(original), "{a:{x:1},list:[1,2]}") << "the first value is unchanged";
    EXPECT_EQ(DescribeJson(copy), "{a:{x:i7},list:[1,2]}");

    // copy's block was handed out for writing: a further copy must not share it, or writing through
    // the pointer still held would change both.
    JsonValue later = copy;
    // The pointer still leads into copy's block. later was taken when x was 7 and has to stay
    // there, while copy follows to 8.
    a->SetIntAt("x", 8);
    EXPECT_EQ(DescribeJson(later), "{a:{x:i7},list:[1,2]}");
    EXPECT_EQ(DescribeJson(copy), "{a:{x:i8},list:[1,2]}");

    // Writes through the value API detach without marking.
    JsonValue shared = original;
    shared.Append(JsonValue(1));  // not an array: nothing
    // "a" is already an object, so it is kept and y joins x. The write goes to shared's own
    // blocks, leaving original without y.
    shared.GetOrAddObject("a")->SetIntAt("y", 2);
    EXPECT_EQ(DescribeJson(original), "{a:{x:1},list:[1,2]}");
    EXPECT_EQ(DescribeJson(shared), "{a:{x:1,y:i2},list:[1,2]}");

    JsonValue moved = std::move(shared);
    EXPECT_TRUE(shared.IsNil());
    EXPECT_EQ(DescribeJson(moved), "{a:{x:1,y:i2},list:[1,2]}");
}

// In each assignment the source lives inside the target, or is the target. The old contents must
// outlive the transfer, or the source would be gone before it was read.
TEST(JsonValue, AssignmentFromInsideTheValue) {
    JsonValue value = Parsed("{a={b=[1,{c=2}]}}");
    // The path steps through a and b to index 1 of the array, which is {c=2}. That object then
    // replaces the root that contained it.
    value = *value.Get("a.b[1]");
    EXPECT_EQ(DescribeJson(value), "{c:2}");
    value.AssignMove(*value.GetMutable("c"));
    EXPECT_EQ(DescribeJson(value), "2");
    value = value;
    EXPECT_EQ(DescribeJson(value), "2");
}

TEST(JsonValue, PathLookups) {
    // The document has a member whose key is empty, so the "" case shows that an empty path finds
    // nothing even then.
    const JsonValue doc = Parsed("{a=5, items=[10, [20, 21], {name=\"n\"}], o={p={q=1}}, \"\"=3}");
    struct Case {
        const char* path;
        const char* found;  // null when missing
    } cases[] = {
        {"a", "5"},
        {".a", "5"},
        {"items[0]", "10"},
        {"items[1][1]", "21"},
        {"items[2].name", "\"n\""},
        {"o.p.q", "1"},
        {"o.p", "{q:1}"},
        {"items[3]", nullptr},
        {"items[-1]", nullptr},
        {"a.b", nullptr},
        {"missing", nullptr},
        {"o.missing.q", nullptr},
        {"", nullptr},
    };
    // Find and Get differ only on a miss: Find returns null, Get the address of the shared nil. On
    // a hit both must return the same node, which is why pointers are compared and not contents.
    for (const Case& c : cases) {
        const JsonValue* found = doc.Find(c.path);
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << c.path;
            EXPECT_EQ(doc.Get(c.path), &gJsonSharedNil) << c.path;
        } else {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_EQ(DescribeJson(*found), c.found) << c.path;
            EXPECT_EQ(doc.Get(c.path), found) << c.path;
        }
    }
    EXPECT_EQ(JsonValue(3).Find("a"), nullptr) << "a scalar has no members";
    EXPECT_EQ(doc.GetElement(0), &gJsonSharedNil) << "an object has no elements";
    EXPECT_EQ(DescribeJson(*doc.Get("items")->GetElement(1)), "[20,21]");
}

TEST(JsonValue, SetAndGetOrAddObject) {
    JsonValue doc = Parsed("{a={}, list=[{k=1}]}");
    doc.Set("x", JsonValue(1));
    doc.Set("a.b", JsonValue(2));
    // "missing" does not exist, and Set does not create intermediate steps, so this writes nothing
    // and the expected text below has no such member.
    doc.Set("missing.b", JsonValue(3));
    // An index may be a step on the way to a member: this call replaces the existing k of element
    // 0, and the next adds z beside it.
    doc.Set("list[0].k", JsonValue(4));
    doc.Set("list[0].z", JsonValue(5));
    doc.SetStringAt("s", String("text"));
    doc.SetDoubleAt("d", 0.5);
    doc.Set("odd[key", JsonValue(6));  // no "." left: the whole rest names the member
    EXPECT_EQ(DescribeJson(doc), "{a:{b:i2},d:0.5,list:[{k:i4,z:i5}],odd[key:i6,s:\"text\",x:i1}");

    JsonValue scalar(1);
    JsonValue* made = scalar.GetOrAddObject("p");
    ASSERT_NE(made, nullptr);
    made->SetIntAt("q", 1);
    EXPECT_EQ(DescribeJson(scalar), "{p:{q:i1}}") << "a non-object becomes an object first";
    // p is kept as the step on the way. Only the last member, q, which holds the integer 1, is
    // turned into an empty object.
    JsonValue* replaced = scalar.GetOrAddObject("p.q");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(DescribeJson(scalar), "{p:{q:{}}}") << "a member that is not an object is replaced";
    // Failure here is a null pointer, unlike GetMutable below, which answers with the shared nil.
    // Callers have to test the two differently.
    EXPECT_EQ(scalar.GetOrAddObject(""), nullptr);
    EXPECT_EQ(scalar.GetOrAddObject("x.y"), nullptr) << "earlier steps must exist";

    EXPECT_EQ(JsonValue(2).GetMutable("a"), &gJsonSharedNil);
    EXPECT_EQ(doc.GetMutable("nothing"), &gJsonSharedNil);
    // Failed lookups hand out this one object, so a write through it would show up in later
    // misses. It must still be nil after the calls above.
    EXPECT_TRUE(gJsonSharedNil.IsNil());
}

// The typed reads take a pointer that may be null and return whether the value could be read.
// Strings count as readable even without digits, while arrays and nil do not.
TEST(JsonValue, TypedReads) {
    JsonValue text12(String("12abc")), textNone(String("abc")), negative(-2.7), big(1e12);
    JsonValue spaced(String(" - 2.5e1")), tenth(String("0.1")), integer(7), array;
    array.SetArray();
    int32_t i = 99;
    // Reading stops at the first character that is not part of the number, so "12abc" gives 12.
    // "abc" also succeeds, with 0, so a true result does not prove that digits were present.
    EXPECT_TRUE(JsonValue::GetInt(&text12, i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(JsonValue::GetInt(&textNone, i));
    EXPECT_EQ(i, 0);
    // The fraction is cut off toward zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_TRUE(JsonValue::GetInt(&negative, i));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(JsonValue::GetInt(&big, i));
    EXPECT_EQ(i, INT32_MIN) << "out of range, as the processor's truncation answers";
    // The successful reads above have overwritten i, so a marker value is set again before the
    // failures that must not touch it.
    i = 99;
    EXPECT_FALSE(JsonValue::GetInt(&array, i));
    EXPECT_FALSE(JsonValue::GetInt(&gJsonSharedNil, i));
    EXPECT_FALSE(JsonValue::GetInt(nullptr, i));
    EXPECT_EQ(i, 99) << "failed reads leave the output alone";

    double d = 0;
    // Going through float would give about 0.100000001490116, which does not equal the double 0.1.
    EXPECT_TRUE(JsonValue::GetDouble(&tenth, d));
    EXPECT_EQ(d, 0.1) << "the double nearest 0.1, not the float";
    // Spaces are accepted before and after the sign: minus 2.5 times 10 gives -25.
    EXPECT_TRUE(JsonValue::GetDouble(&spaced, d));
    EXPECT_EQ(d, -25.0);
    EXPECT_TRUE(JsonValue::GetDouble(&integer, d));
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(JsonValue::GetDoubleOr(&array, 4.5), 4.5);
    EXPECT_EQ(JsonValue::GetDoubleOr(nullptr, 4.5), 4.5);

    float f = 0;
    EXPECT_TRUE(JsonValue::GetFloat(&tenth, f));
    EXPECT_EQ(f, 0.1f);
    EXPECT_TRUE(JsonValue::GetFloat(&negative, f));
    EXPECT_EQ(f, -2.7f);

    // One output string serves all the cases, so each conversion must replace the previous text
    // and not add to it.
    String out;
    // Doubles are written with six significant digits and no trailing zeros: 2/3 gives 0.666667,
    // but 0.5 stays 0.5. Containers come out as JSON text on one line, with quoted keys.
    struct Case {
        JsonValue value;
        const char* text;
    } cases[] = {
        {JsonValue(-42), "-42"},
        {JsonValue(0.5), "0.5"},
        {JsonValue(2.0 / 3.0), "0.666667"},
        {JsonValue(String("as is")), "as is"},
        {Parsed("[1, {b=2}]"), "[ 1, { \"b\": 2 } ]"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(JsonValue::ToString(&c.value, out)) << c.text;
        EXPECT_STREQ(out.CStr(), c.text);
    }
    EXPECT_FALSE(JsonValue::ToString(&gJsonSharedNil, out));
    EXPECT_FALSE(JsonValue::ToString(nullptr, out));
}

// The append calls return the index of the new item, or kJsonNoIndex when the value is not an
// array. In that case the value stays as it was and is not converted.
TEST(JsonValue, ArrayOperations) {
    JsonValue object;
    object.SetObject();
    EXPECT_EQ(object.Append(JsonValue(1)), kJsonNoIndex);
    EXPECT_EQ(object.AppendInt(1), kJsonNoIndex);
    EXPECT_EQ(DescribeJson(object), "{}");

    JsonValue list;
    list.SetArray();
    EXPECT_EQ(list.AppendInt(1), 0u);
    EXPECT_EQ(list.AppendDouble(2.5), 1u);
    EXPECT_EQ(list.AppendString(String("s")), 2u);
    JsonValue moved(String("m"));
    EXPECT_EQ(list.AppendMove(moved), 3u);
    EXPECT_TRUE(moved.IsNil());
    list.PrependString(String("first"));
    EXPECT_EQ(DescribeJson(list), "[\"first\",i1,2.5,\"s\",\"m\"]");
    // After the prepend, index 1 holds the integer 1, so that is the item removed. Index 99 is
    // past the end and changes nothing.
    list.RemoveElement(1);
    list.RemoveElement(99);
    EXPECT_EQ(DescribeJson(list), "[\"first\",2.5,\"s\",\"m\"]");

    // before shares the block of list, so the appends that follow must first give list a block of
    // its own.
    JsonValue before = list;
    list.Append(list);  // a copy of the array into itself, not a cycle
    EXPECT_EQ(DescribeJson(list), "[\"first\",2.5,\"s\",\"m\",[\"first\",2.5,\"s\",\"m\"]]");
    // The argument refers to an item in the very buffer that may be reallocated to make room. Item
    // 1 is 2.5, and with five items present the copy lands at index 5.
    list.Append(*list.GetElement(1));
    EXPECT_EQ(DescribeJson(*list.GetElement(5)), "2.5");
    EXPECT_EQ(DescribeJson(before), "[\"first\",2.5,\"s\",\"m\"]") << "the earlier copy kept its block";
    EXPECT_EQ(list.ElementCount(), 6u);
    EXPECT_EQ(JsonValue(1).ElementCount(), 0u);

    JsonValue* item = list.GetMutableElement(2);
    item->SetInt(3);
    EXPECT_EQ(DescribeJson(*list.GetElement(2)), "i3");
    // The list has six items, so index 6 is the first one out of range.
    EXPECT_EQ(list.GetMutableElement(6), &gJsonSharedNil);
}

TEST(JsonValue, ObjectOperations) {
    JsonValue doc = Parsed("{a=1, b=[2], \"c.d\"=3}");
    JsonValue shared = doc;
    // TakeMember moves the value out and removes the key, so a second call gives nil. shared still
    // refers to the old contents and must keep b.
    JsonValue taken = doc.TakeMember("b");
    EXPECT_EQ(DescribeJson(taken), "[2]");
    EXPECT_TRUE(doc.TakeMember("b").IsNil());
    doc.RemoveMember("a");
    doc.RemoveMember("zzz");
    EXPECT_EQ(DescribeJson(doc), "{c.d:3}");
    EXPECT_EQ(DescribeJson(shared), "{a:1,b:[2],c.d:3}");
    EXPECT_EQ(DescribeJson(*doc.FindMember("c.d")), "3") << "members by exact key";
    // AddMember takes the key literally, so "e[0]" names one member and is not read as a path with
    // an index. The returned pointer is where the new member's value is written.
    doc.AddMember("e[0]")->SetInt(4);
    EXPECT_EQ(DescribeJson(doc), "{c.d:3,e[0]:i4}");
    doc.RemoveMember("c.d");
    doc.RemoveMember("e[0]");
    EXPECT_EQ(doc.ElementCount(), 0u);
    EXPECT_EQ(doc.Members()->BucketCount(), 0u) << "removing the last member frees the buckets";
}

// Arrays merge by index and objects by key; other combinations replace the target. With [9,9,9]
// and [1,2], slots 0 and 1 are overwritten and slot 2 keeps its 9. A nil member in the source sets
// the target's member to nil but leaves the key in place.
TEST(JsonValue, MergeCases) {
    struct Case {
        const char* name;
        const char* target;
        const char* source;
        const char* result;
    } cases[] = {
        {"shorter array into longer", "[9,9,9]", "[1,2]", "[1,2,9]"},
        {"longer array into shorter keeps every source item", "[9]", "[1,[2],{a=3}]", "[1,[2],{a:3}]"},
        {"nil member clears", "{a=5, b=6}", "{a=<nil>}", "{a:nil,b:6}"},
        {"objects member by member", "{a={x=1,y=2}, k=[1]}", "{a={y=3,z=4}, n=\"s\"}", "{a:{x:1,y:3,z:4},k:[1],n:\"s\"}"},
        {"string into string", "\"long target text here\"", "\"short\"", "\"short\""},
        {"array into a scalar", "5", "[1]", "[1]"},
        {"object into an array", "[1]", "{a=1}", "{a:1}"},
        {"scalar replaces a container", "{a=1}", "2", "2"},
        {"nil source", "[1]", "<nil>", "nil"},
    };
    for (const Case& c : cases) {
        JsonValue target = Parsed(c.target);
        const JsonValue source = Parsed(c.source);
        JsonValue sourceBefore = source;
        target.Merge(source);
        EXPECT_EQ(DescribeJson(target), c.result) << c.name;
        EXPECT_EQ(DescribeJson(source), DescribeJson(sourceBefore)) << c.name;
    }

    JsonValue self = Parsed("{a=[1,2], b={c=3}}");
    JsonValue shared = self;
    // Source and target are the same value here, so merging must neither change it nor append the
    // array's items a second time.
    self.Merge(self);
    EXPECT_EQ(DescribeJson(self), "{a:[1,2],b:{c:3}}");
    // Adding c changes the object that holds the source b, so the source must stay readable while
    // the target is modified.
    self.Merge(*self.Get("b"));  // a source inside the target
    EXPECT_EQ(DescribeJson(self), "{a:[1,2],b:{c:3},c:3}");
    // The source [5,6,7] is item 1 of a two-item list. The merge needs a third slot and also
    // overwrites slot 1 with 6, and both could destroy the source before its last item is read.
    JsonValue list = Parsed("[1, [5, 6, 7]]");
    list.Merge(*list.GetElement(1));  // the source lies in the buffer that grows
    EXPECT_EQ(DescribeJson(list), "[5,6,7]");
    EXPECT_EQ(DescribeJson(shared), "{a:[1,2],b:{c:3}}");
}

TEST(JsonValue, Hash) {
    JsonValue record;
    record.SetObject();
    record.SetIntAt("id", 1);
    record.SetIntAt("x", 2);
    // With id skipped only x is left, and a single step with its value 2 gives the result. The key
    // name x is not mixed in.
    EXPECT_EQ(record.Hash("id"), HashStep(0x811C9DC5u, 2));
    EXPECT_NE(record.Hash(), record.Hash("id"));
    // A bare integer is not mixed at all: its hash is its own bit pattern.
    EXPECT_EQ(JsonValue(-5).Hash(), static_cast<uint32_t>(-5));
    // The char \xE9 is -23 when signed and widens to 0xFFFFFFE9, not 0xE9, before it enters the
    // step.
    EXPECT_EQ(JsonValue(String("\xE9z")).Hash(), HashStep(HashStep(0x811C9DC5u, 0xFFFFFFE9u), 'z'))
        << "string bytes are signed";
    uint32_t h = 0x811C9DC5u;
    // 1.0 has the bits 0x3FF0000000000000. In little-endian memory that is six zero bytes, then
    // F0, then 3F.
    for (uint32_t b : {0u, 0u, 0u, 0u, 0u, 0u, 0xF0u, 0x3Fu})
        h = HashStep(h, b);
    EXPECT_EQ(JsonValue(1.0).Hash(), h) << "the double's bytes in memory order";
    JsonValue list = Parsed("[{id=1}, 3]");
    // Each element contributes its finished hash as one step. The first is hashed with its id
    // included, and the parsed 3 is a double, hence JsonValue(3.0).
    EXPECT_EQ(list.Hash("id"), HashStep(HashStep(0x811C9DC5u, list.GetElement(0)->Hash()), JsonValue(3.0).Hash()))
        << "only the top level skips the key";
    EXPECT_EQ(gJsonSharedNil.Hash(), 0u);
}

TEST(JsonValue, SortByKeyPath) {
    JsonValue list = Parsed("[{k=1}, {k=\"9\"}, {k=2}]");
    // Parsed numbers are doubles, so the keys are rewritten as integers. 10 and 2 show that they
    // compare by value, since as text "10" would come before "2".
    list.GetMutableElement(0)->SetIntAt("k", 10);
    list.GetMutableElement(2)->SetIntAt("k", 2);
    list.SortArray("k");
    EXPECT_EQ(DescribeJson(list), "[{k:i2},{k:i10},{k:\"9\"}]");

    // An empty path finds nothing in any item, so all keys tie and this short list keeps its
    // order.
    JsonValue unchanged = Parsed("[3, 1, 2, \"a\", 0]");
    unchanged.SortArray("");
    EXPECT_EQ(DescribeJson(unchanged), "[3,1,2,\"a\",0]") << "every item compares as nil";

    JsonValue records = Parsed("[{id=5}, {id=3}, {name=\"none\"}, {id=\"x\"}, {id=1}, {id=nan}, {id=-2},"
                               " {id=4}, {id=3}, {id=<nil>}, {id=\"a\"}]");
    records.SortArray("id");
    std::string ranked;
    // Only the first nine places are fixed. The two records with id 3 are identical, so their
    // order between themselves cannot be seen.
    for (uint32_t i = 0; i < 9; ++i)
        ranked += DescribeJson(*records.GetElement(i));
    EXPECT_EQ(ranked, "{id:-2}{id:1}{id:3}{id:3}{id:4}{id:5}{id:nan}{id:\"a\"}{id:\"x\"}")
        << "numbers by value, then NaN, then strings";
    // A missing id and a nil id compare as equal, and the test does not rely on the sort being
    // stable, so either order is accepted.
    std::string rest = DescribeJson(*records.GetElement(9)) + DescribeJson(*records.GetElement(10));
    EXPECT_TRUE(rest == "{name:\"none\"}{id:nil}" || rest == "{id:nil}{name:\"none\"}") << rest;
}

// Sorting relies on this order: no value is less than itself, no two are less than each other, and
// both "less" and "equivalent" carry over from a to b to c. The loops try every triple of the
// list, which mixes types and near ties such as 10 and 10.0, or -0.0 and 0.
TEST(JsonValue, LessIsAStrictWeakOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<JsonValue> values;
    values.emplace_back(2);
    values.emplace_back(10);
    values.emplace_back(10.0);
    values.emplace_back(-0.0);
    values.emplace_back(0);
    // NaN needs a fixed rank. With the plain < of doubles it would tie with both 2 and 10 although
    // 2 is less than 10, and equivalence would no longer carry over.
    values.emplace_back(nan);
    values.emplace_back(-nan);
    values.emplace_back(std::numeric_limits<double>::infinity());
    values.emplace_back(String("15"));
    values.emplace_back(String("2"));
    values.emplace_back(String("10"));
    values.emplace_back(String(""));
    values.emplace_back(String("\xE9"));
    values.emplace_back();
    values.push_back(Parsed("[1]"));
    values.push_back(Parsed("{a=1}"));
    auto equivalent = [](const JsonValue& a, const JsonValue& b) {
        return !JsonValue::Less(a, b) && !JsonValue::Less(b, a);
    };
    for (const JsonValue& a : values) {
        EXPECT_FALSE(JsonValue::Less(a, a)) << DescribeJson(a);
        for (const JsonValue& b : values) {
            EXPECT_FALSE(JsonValue::Less(a, b) && JsonValue::Less(b, a)) << DescribeJson(a) << " " << DescribeJson(b);
            for (const JsonValue& c : values) {
                std::string names = DescribeJson(a) + " " + DescribeJson(b) + " " + DescribeJson(c);
                // "If p then q" is written as !p || q, so triples where the premise does not hold
                // pass.
                EXPECT_TRUE(!(JsonValue::Less(a, b) && JsonValue::Less(b, c)) || JsonValue::Less(a, c)) << names;
                EXPECT_TRUE(!(equivalent(a, b) && equivalent(b, c)) || equivalent(a, c)) << names;
            }
        }
    }
    EXPECT_TRUE(JsonValue::Less(JsonValue(2), JsonValue(10.0))) << "integers and doubles by value";
    EXPECT_TRUE(JsonValue::Less(JsonValue(100), JsonValue(String("2")))) << "numbers before strings";
    EXPECT_TRUE(JsonValue::Less(JsonValue(String("\xE9")), JsonValue(String("a")))) << "signed bytes";
}

TEST(JsonValue, SortJsonValuesAgreesWithTheOrderOnLargeMixedArrays) {
    // The fixed seed makes every run produce the same arrays, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        JsonValue list;
        list.SetArray();
        // n is at least 1, so element 0 exists when its address is taken below.
        uint32_t n = 1 + random() % 200;
        for (uint32_t i = 0; i < n; ++i) {
            switch (random() % 6) {
            case 0: list.AppendInt(static_cast<int32_t>(random() % 20)); break;
            // Halves from 0 to 19.5 include whole numbers, which tie with integers of the same
            // value.
            case 1: list.AppendDouble((random() % 40) / 2.0); break;
            case 2: list.AppendString(String(std::to_string(random() % 30).c_str())); break;
            case 3: list.AppendDouble(std::numeric_limits<double>::quiet_NaN()); break;
            case 4: list.Append(JsonValue()); break;
            default: list.AppendInt(static_cast<int32_t>(i)); break;
            }
        }
        std::vector<std::string> before;
        for (uint32_t i = 0; i < n; ++i)
            before.push_back(DescribeJson(*list.GetElement(i)));
        // The items lie side by side, so the address of the first one and n give the whole range.
        // Sorting it reorders the list in place.
        JsonValue* items = list.GetMutableElement(0);
        SortJsonValues(items, items + n, [](const JsonValue& a, const JsonValue& b) { return JsonValue::Less(a, b); });
        std::vector<std::string> after;
        for (uint32_t i = 0; i < n; ++i) {
            after.push_back(DescribeJson(*list.GetElement(i)));
            // Checking neighbours is enough because the order is transitive. Equal neighbours are
            // allowed, so the test asks only that no item is less than the one before it.
            EXPECT_TRUE(i == 0 || !JsonValue::Less(*list.GetElement(i), *list.GetElement(i - 1)))
                << "round " << round << " item " << i;
        }
        // Sorting both lists of descriptions removes the order and leaves the contents.
        // Descriptions tell the integer 3 (i3), the double 3 (3) and the string "3" apart, so a
        // lost or doubled item shows up.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << "the same items, only reordered";
    }
}

TEST(JsonValue, StringViewConversionsAndTests) {
    struct IntCase {
        StringView text;
        int32_t value;
    } ints[] = {{"12abc", 12}, {"abc", 0}, {"-7", -7}, {"+3", 3}, {" 5", 0}, {StringView(), 0}};
    for (const IntCase& c : ints)
        EXPECT_EQ(c.text.ToInt(), c.value) << (c.text.Text() ? c.text.Text() : "(absent)");

    const double inf = std::numeric_limits<double>::infinity();
    // Conversion keeps the longest usable start. "1e" has no exponent digits and gives 1, "e5" and
    // "." have no digits before that point and give 0, and "in" is not a complete "inf".
    struct DoubleCase {
        StringView text;
        double value;
    } doubles[] = {{"0.1", 0.1},   {" - 2.5e1", -25.0}, {"inf", inf},   {"-inf", -inf}, {".5", 0.5},
                   {".", 0.0},     {"e5", 0.0},         {"1e", 1.0},    {"12.5kg", 12.5}, {"+ 3", 3.0},
                   {"1.25e2", 125.0}, {"in", 0.0},      {StringView(), 0.0}};
    for (const DoubleCase& c : doubles)
        EXPECT_EQ(c.text.ToDouble(), c.value) << (c.text.Text() ? c.text.Text() : "(absent)");
    // NaN is not equal even to itself, so it cannot go into the table above, which compares with
    // ==.
    EXPECT_TRUE(std::isnan(StringView("nan").ToDouble()));
    String tail("7.5 and more");
    EXPECT_EQ(StringView(tail).ToDouble(), 7.5);

    String a("a");
    EXPECT_FALSE(StringView().Differs(StringView()));
    // A view without text and a view of "" are both empty, yet Differs tells them apart.
    EXPECT_TRUE(StringView().Differs(""));
    EXPECT_FALSE(StringView("a").Differs(a));
    EXPECT_TRUE(StringView("a").Differs("b"));
    EXPECT_TRUE(StringView().IsEmpty());
    EXPECT_TRUE(StringView("").IsEmpty());
    EXPECT_FALSE(StringView(a).IsEmpty());
    // A view made from a String can give the end of its characters, while one made from a plain
    // literal answers null. Callers must check before using the result as a bound.
    EXPECT_EQ(StringView(a).DataEnd(), a.Data() + 1);
    EXPECT_EQ(StringView("a").DataEnd(), nullptr);

    String longText("twenty characters ok");
    String sharing = longText;
    String other("xy");
    other.CopyCharsFrom(longText);
    // sharing starts out as a copy of the same string it now copies characters from, so the source
    // must survive the switch to separate storage.
    sharing.CopyCharsFrom(longText);
    EXPECT_STREQ(other.CStr(), "twenty characters ok");
    EXPECT_STREQ(sharing.CStr(), "twenty characters ok");
    EXPECT_NE(sharing.Block(), longText.Block()) << "the copy is in storage of its own";
    // A shorter text over a longer one must end after "a", with nothing of the old twenty
    // characters left visible.
    other.CopyCharsFrom(a);
    EXPECT_STREQ(other.CStr(), "a");
}
