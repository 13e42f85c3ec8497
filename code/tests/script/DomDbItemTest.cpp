// Database items, references and missing members: the operations the machine calls for member
// reads and writes, conversions, comparisons, and references that outlive what they point at.
#include "../core/JsonTestSupport.h"
#include "ScriptTestUtil.h"
#include "script/DomArray.h"
#include "script/DomArrayDomain.h"
#include "script/DomDbItem.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a parse error
// the test is marked failed but continues with whatever the value holds. The accepted text
// includes <nil>, which is not standard JSON.
JsonValue Json(const std::string& text) {
    JsonValue value;
    EXPECT_TRUE(ParseJsonText(value, text)) << text;
    return value;
}

class DbItemTest : public ::testing::Test {
protected:
    // Runs after the test body, when its local JsonValue documents are already destroyed.
    // References into them may still be in the context here, so releasing them must not touch the
    // document.
    ~DbItemTest() override { context.Clear(); }

    DomDbItem* Item(const std::string& text) { return context.NewDbItem(Json(text)); }
    // The mutate flag defaults to false, yet several tests assign through members fetched that way
    // and expect the write to happen. The flag is therefore not what permits a write.
    DomValue* Member(DomValue* value, const char* name, bool mutate = false) {
        return value->MemberByName(context, name, mutate);
    }
    // Builds the DomNumber directly so that it keeps full double precision, where NewNumber goes
    // through float. The value is not recorded, so its memory goes back with the arena and no
    // destructor runs.
    DomValue* Number(double x) { return new (context.Allocate(sizeof(DomNumber))) DomNumber(x); }
    DomValue* Str(const char* text) { return context.NewStringFromCStr(text); }

    DomContext context;
};

// The description orders members by name: n is added after x below but printed before it. An i
// before a number sets the integers stored for flags apart from plain numbers, so i1 and 1 are
// different results.
std::string Describe(const DomDbItem* item) { return DescribeJson(item->Json()); }

}  // namespace

TEST_F(DbItemTest, MemberReadsAndWritesChangeTheItem) {
    DomDbItem* item = Item("{\"a\": {\"b\": 1}}");

    DomValue* ab = Member(Member(item, "a"), "b");
    EXPECT_EQ(ab->Domain(), DOM_DB_ITEM_REF);
    EXPECT_EQ(ab->ToNumber(), 1.0) << "item.a.b";
    EXPECT_EQ(Member(item, "a.b")->ToNumber(), 1.0) << "a name is a member path";

    DomValue* five = Number(5);
    Member(Member(item, "a", true), "z", true)->Assign(five);
    EXPECT_EQ(Describe(item), "{a:{b:1,z:5}}") << "item.a.z := 5 adds z to a";

    // Neither x nor y exists yet. Asking for them creates nothing; the Assign below creates both
    // levels in one go.
    DomValue* xy = Member(Member(item, "x", true), "y", true);
    EXPECT_EQ(xy->Domain(), DOM_DB_MISSING_ITEM);
    xy->Assign(Number(2));
    EXPECT_EQ(Describe(item), "{a:{b:1,z:5},x:{y:2}}") << "item.x.y := 2 creates x";

    DomValue* three = Number(3);
    // The operators take an array of operand pointers and a count, hence the address of a single
    // pointer and 1. The missing n counts as 0, so the result is 0 + 3.
    Member(item, "n", true)->Plus(&three, 1);
    EXPECT_EQ(Describe(item), "{a:{b:1,z:5},n:3,x:{y:2}}") << "item.n += 3 on a missing n stores the double 3";

    // Starts from nil rather than {}, so the first write also has to turn the item into an object.
    DomDbItem* counted = context.NewNilDbItem();
    Member(counted, "up", true)->Increment(3);
    Member(counted, "down", true)->Decrement(2);
    EXPECT_EQ(Describe(counted), "{down:-2,up:3}") << "the counted forms of += 3 and -= 2 create members too";

    Member(item, "flag", true)->Assign(&gDomTrue);
    Member(Member(item, "a", true), "b", true)->Assign(&gDomFalse);
    EXPECT_EQ(Describe(item), "{a:{b:i0,z:5},flag:i1,n:3,x:{y:2}}") << "booleans are stored as 0 and 1";

    // All three levels are missing and are fetched without the mutate flag; the single Assign
    // still builds p, q and r.
    Member(Member(Member(item, "p"), "q"), "r")->Assign(Str("deep"));
    EXPECT_EQ(DescribeJson(*item->Json().Get("p")), "{q:{r:\"deep\"}}") << "every missing level at once";
}

TEST_F(DbItemTest, MissingMembersOnNonObjectsStoreNothing) {
    DomDbItem* item = Item("{\"a\": 1, \"s\": \"t\"}");
    // a holds the number 1, which cannot take members. Replacing it with an object would lose the
    // value, so the write is dropped.
    Member(Member(item, "a"), "b")->Assign(Number(2));
    Member(Member(Member(item, "s"), "u"), "v")->Assign(Number(2));
    // Compare with the step-by-step fetch of x and then y, which creates both. Here one path text
    // names two levels, and as x is missing nothing is stored.
    Member(item, "x.y")->Assign(Number(2));
    EXPECT_EQ(Describe(item), "{a:1,s:\"t\"}") << "a path whose earlier steps are missing stores nothing";

    DomDbItem* empty = context.NewNilDbItem();
    Member(empty, "k")->Assign(Str("v"));
    EXPECT_EQ(Describe(empty), "{k:\"v\"}") << "a nil item becomes an object";
}

TEST_F(DbItemTest, IndexingArraysAndObjects) {
    // Index counts from 1 as scripts do: 1 gives the first element, while 0 and 3 lie outside a
    // list of two and give the shared nil.
    DomDbItem* list = Item("[10, 20]");
    EXPECT_EQ(list->Index(context, 1, false)->ToNumber(), 10.0) << "item[1]";
    EXPECT_EQ(list->Index(context, 0, false), &gDomNil) << "item[0]";
    EXPECT_EQ(list->Index(context, 3, false), &gDomNil) << "item[3]";
    EXPECT_EQ(list->IndexByValue(context, Str("1"), false)->ToNumber(), 10.0) << "item[\"1\"]";
    EXPECT_EQ(list->IndexByValue(context, Number(-1), false), &gDomNil) << "item[-1]";
    EXPECT_EQ(list->Size(), 2u);

    DomDbItem* object = Item("{\"a\": {\"b\": [7, 8]}, \"n\": <nil>}");
    // Brackets inside a path count from 0, unlike Index: b[1] is the second element of [7, 8], so
    // 8.
    EXPECT_EQ(object->IndexByValue(context, Str("a.b[1]"), false)->ToNumber(), 8.0) << "a key's text is a path";
    EXPECT_EQ(object->IndexByValue(context, Str("n"), false)->Domain(), DOM_DB_MISSING_ITEM) << "a nil member is missing";
    // The member n still counts towards the size, although reading it gives a missing item.
    EXPECT_EQ(object->Size(), 2u);
    EXPECT_EQ(Item("5")->IndexByValue(context, Number(1), false), &gDomNil) << "a number has no elements";

    // A reference to the second element, so the Plus below changes the list itself: 20 + 1 = 21.
    DomValue* second = list->Index(context, 2, true);
    DomValue* one = Number(1);
    second->Plus(&one, 1);
    EXPECT_EQ(Describe(list), "[10,21]") << "item[2] += 1";
}

TEST_F(DbItemTest, CopiesOfReferencesAreItems) {
    DomDbItem* item = Item("{\"a\": {\"b\": 1}}");
    DomVar* var = static_cast<DomVar*>(context.NewVar());
    // Member returns a reference into item, but the var stores a DOM_DB_ITEM with its own JSON.
    // This is the step that cuts the link to the document.
    var->Assign(Member(item, "a"));
    EXPECT_EQ(var->ValueOf()->Domain(), DOM_DB_ITEM) << "a var holds a copy";
    // Looking up a member through the var reaches the item it holds, so b becomes 9 in the copy
    // while the original keeps 1.
    Member(var, "b")->Assign(Number(9));
    EXPECT_EQ(Describe(item), "{a:{b:1}}") << "the copy no longer changes the document";
    EXPECT_EQ(DescribeJson(static_cast<DomDbItem*>(var->ValueOf())->Json()), "{b:9}");

    // A clone owns its JSON too, so writing to its member a leaves the original unchanged.
    DomValue* clone = context.NewClone(item);
    EXPECT_EQ(clone->Domain(), DOM_DB_ITEM);
    Member(clone, "a")->Assign(Number(0));
    EXPECT_EQ(Describe(item), "{a:{b:1}}");
}

TEST_F(DbItemTest, Comparisons) {
    struct Row {
        const char* json;
        DomValue* other;
        bool equals, less, lessEqual;
    };
    // LessEqual has its own column because it is not simply Less or Equals: 2 equals true, yet
    // both 2 < true and 2 <= true are false. Against nil, 1 is neither equal, less nor
    // less-or-equal. "10" is less than 9 because '1' sorts before '9' once both are texts.
    const Row rows[] = {
        {"5", Number(5), true, false, true},
        {"5", Str("5"), true, false, true},
        {"5", Number(6), false, true, true},
        {"\"abc\"", Str("abc"), true, false, true},
        {"\"abc\"", Str("abd"), false, true, true},
        {"\"10\"", Number(9), false, true, true},  // a text on either side compares texts
        {"<nil>", &gDomNil, true, false, true},
        {"1", &gDomNil, false, false, false},
        {"2", &gDomTrue, true, false, false},
        {"0", &gDomFalse, true, false, true},
        {"[1]", Number(1), false, true, true},  // no number: 0
    };
    for (const Row& row : rows) {
        DomDbItem* item = Item(row.json);
        EXPECT_EQ(item->Equals(row.other), row.equals) << row.json << " = " << Text(row.other);
        EXPECT_EQ(item->Less(row.other), row.less) << row.json << " < " << Text(row.other);
        EXPECT_EQ(item->LessEqual(row.other), row.lessEqual) << row.json << " <= " << Text(row.other);
    }

    DomDbItem* text = Item("\"5\"");
    EXPECT_TRUE(Item("5")->Equals(text)) << "an item over a text compares by text";

    DomDbItem* item = Item("{\"a\": 1}");
    // Nothing is stored under m, and asking for it does not add it. The missing item equals nil, a
    // nil item and another missing member, but not 0, even though arithmetic treats it as 0.
    DomValue* missing = Member(item, "m");
    EXPECT_TRUE(missing->Equals(&gDomNil)) << "a missing member equals nil";
    EXPECT_FALSE(missing->Equals(Number(0))) << "a missing member is not 0";
    EXPECT_TRUE(missing->Equals(context.NewNilDbItem()));
    EXPECT_TRUE(missing->Equals(Member(item, "z")));
    EXPECT_FALSE(missing->ToBool());
    EXPECT_EQ(Text(missing), "");
}

TEST_F(DbItemTest, OperatorsStoreNumbersAndFlags) {
    // The op column is a name, one space and an operand. For increment, decrement, negate and not
    // the operand is a repeat count; for the others it is the value to combine with.
    struct Row {
        const char* json;
        const char* op;
        const char* expected;
    };
    // A count applies the operator that often: negate 2 gives 3 back, and not 2 turns 7 into 0 and
    // then into 1. Negating nil gives -0 because nil counts as 0. Cat extends a text or an array
    // and leaves an object as it is.
    const Row rows[] = {
        {"2", "plus 3", "5"},          {"\"4\"", "plus 1", "5"},        {"<nil>", "minus 1", "-1"},
        {"6", "times 2", "12"},        {"6", "divide 4", "1.5"},        {"1", "increment 2", "3"},
        {"1", "decrement 2", "-1"},    {"3", "negate 1", "-3"},         {"3", "negate 2", "3"},
        {"<nil>", "negate 1", "-0"},    {"0", "not 1", "i1"},            {"7", "not 2", "i1"},
        {"[1]", "not 1", "i0"},        {"1", "and 0", "i0"},            {"0", "or 2", "i1"},
        {"{}", "or 0", "i1"},          {"1", "xor 1", "i0"},            {"0", "xor 1", "i1"},
        {"\"ab\"", "cat 5", "\"ab5\""}, {"[1]", "cat 5", "[1,5]"},     {"{}", "cat 5", "{}"},
        {"\"x\"", "assign 2", "2"},    {"{\"a\":1}", "assign nil", "nil"},
    };
    for (const Row& row : rows) {
        // The operators change the item in place, so each row needs a new one.
        DomDbItem* item = Item(row.json);
        std::string op = row.op;
        std::string name = op.substr(0, op.find(' '));
        std::string operand = op.substr(op.find(' ') + 1);
        // The operand is prepared both as a script value and as a count, and the chosen operator
        // uses one of the two.
        DomValue* arg = operand == "nil" ? static_cast<DomValue*>(&gDomNil) : Number(std::stod(operand));
        // std::stoul throws on "nil", so that operand is replaced by "0" before the conversion.
        uint32_t n = uint32_t(std::stoul(operand == "nil" ? "0" : operand));
        // The name must match one of these comparisons exactly; with any other spelling no
        // operator runs and the item keeps its starting value.
        if (name == "plus") item->Plus(&arg, 1);
        if (name == "minus") item->Subtract(&arg, 1);
        if (name == "times") item->Multiply(&arg, 1);
        if (name == "divide") item->Divide(&arg, 1);
        if (name == "increment") item->Increment(n);
        if (name == "decrement") item->Decrement(n);
        if (name == "negate") item->Negate(n);
        if (name == "not") item->Not(n);
        if (name == "and") item->And(&arg, 1);
        if (name == "or") item->Or(&arg, 1);
        if (name == "xor") item->Xor(&arg, 1);
        if (name == "cat") item->Cat(&arg, 1);
        if (name == "assign") item->Assign(arg);
        EXPECT_EQ(Describe(item), row.expected) << row.json << " " << row.op;
    }

    // A reference's "or" asks only the number of its JSON: an object counts as false.
    DomDbItem* holder = Item("{\"o\": {}}");
    // The item row with {} and or 0 gives i1, but the same operation through a reference gives i0.
    // Making both share one truth test would change one of these results.
    DomValue* zero = Number(0);
    Member(holder, "o", true)->Or(&zero, 1);
    EXPECT_EQ(Describe(holder), "{o:i0}");
}

TEST_F(DbItemTest, AssigningScriptValuesConvertsThemToJson) {
    // Calling the array domain without arguments creates an empty array whose elements are vars,
    // so it can take values of different kinds.
    DomArray* array = static_cast<DomArray*>(CallWith(context, GetArrayDomain(DOM_VAR), {}));
    array->Append(Number(1));
    array->Append(Str("two"));
    array->Append(&gDomTrue);
    array->Append(Item("{\"k\": 3}"));
    // A function has no JSON form. It becomes nil instead of being skipped, so later elements
    // would keep their positions.
    array->Append(context.NewFunction());

    DomDbItem* item = context.NewNilDbItem();
    item->Assign(array);
    EXPECT_EQ(Describe(item), "[1,\"two\",i1,{k:3},nil]") << "array elements converted, others nil";

    DomDbItem* list = Item("[]");
    // Cat needs the address of a DomValue pointer, and a DomArray** does not convert to a
    // DomValue**, hence this extra variable.
    DomValue* arrayValue = array;
    list->Cat(&arrayValue, 1);
    EXPECT_EQ(Describe(list), "[[1,\"two\",i1,{k:3},nil]]") << "an array appends as one element";
    DomValue* fn = context.NewFunction();
    // The size stays 1 here, whereas the same function inside an array was converted to nil: a
    // value without a JSON form is dropped when it is appended directly.
    list->Cat(&fn, 1);
    EXPECT_EQ(list->Size(), 1u) << "other values append nothing";

    DomDbItem* target = context.NewNilDbItem();
    DomValue* source = Str("moved");
    target->MoveAssign(source);
    EXPECT_EQ(Describe(target), "\"moved\"");
    EXPECT_EQ(Text(source), "") << "MoveAssign takes the text over";

    DomDbItem* from = Item("{\"z\": 1}");
    // The target already holds the text "moved", so this also checks that a move replaces the old
    // content.
    target->MoveAssign(from);
    EXPECT_EQ(Describe(target), "{z:1}");
    EXPECT_EQ(Describe(from), "nil") << "MoveAssign takes an item's JSON over";

    DomDbItem* item2 = Item("{\"a\": {\"b\": 1}}");
    Member(item2, "c")->Assign(Member(item2, "a"));
    // The source lies inside the value being overwritten. The 1 has to be taken out before {b:1}
    // is destroyed, or the assignment would read freed memory. c keeps its {b:1} because the line
    // above stored a copy.
    Member(item2, "a")->Assign(Member(item2, "a.b"));
    EXPECT_EQ(Describe(item2), "{a:1,c:{b:1}}") << "values taken from the same document";
}

TEST_F(DbItemTest, DomainsAndConstruction) {
    struct Row {
        DomValue* domain;
        const char* name;
        bool reference;
    };
    // A missing item does not count as a reference domain, unlike the item itself and the
    // reference to one.
    const Row rows[] = {{DOM_DB_ITEM, "DOM_DB_ITEM", true},
                        {DOM_DB_ITEM_REF, "DOM_DB_ITEM_REF", true},
                        {DOM_DB_MISSING_ITEM, "DOM_DB_MISSING_ITEM", false}};
    for (const Row& row : rows) {
        EXPECT_EQ(Text(row.domain), row.name);
        EXPECT_EQ(row.domain->Domain(), DOM_DOMAIN) << row.name;
        EXPECT_EQ(row.domain->IsReferenceDomain(), row.reference) << row.name;
    }

    DomValue* made = CallWith(context, DOM_DB_ITEM, {Number(4), Str("x")});
    EXPECT_EQ(made->Domain(), DOM_DB_ITEM);
    EXPECT_EQ(Describe(static_cast<DomDbItem*>(made)), "nil") << "arguments are ignored";
    // Calling these two domains gives nil, so this route creates neither a reference nor a missing
    // item; both come from lookups in an item.
    EXPECT_EQ(CallWith(context, DOM_DB_ITEM_REF, {}), &gDomNil);
    EXPECT_EQ(CallWith(context, DOM_DB_MISSING_ITEM, {}), &gDomNil);

    JsonValue source = Json("{\"a\": 1}");
    // NewDbItem copies the JSON, so changing the item leaves source alone. NewDbItemRef, used in
    // the host tests, points at the host's value instead.
    DomDbItem* copy = context.NewDbItem(source);
    Member(copy, "a")->Assign(Number(2));
    EXPECT_EQ(DescribeJson(source), "{a:1}") << "NewDbItem holds a copy";
    EXPECT_EQ(copy->ByteSize(), sizeof(DomDbItem));
    EXPECT_EQ(Member(copy, "a")->ByteSize(), sizeof(DomDbItem));
    EXPECT_EQ(Text(Item("{\"b\": [1, 2]}")), "{\n  \"b\": [ 1, 2 ]\n}");
}

TEST_F(DbItemTest, HostReferencesChangeTheHostsDocument) {
    JsonValue document = Json("[{\"id\": 1, \"n\": 0}]");
    // No copy is made: the document belongs to the test, and the Plus below shows up in it
    // directly, 0 + 1 = 1.
    DomValue* ref = context.NewDbItemRef(&document);
    DomValue* one = Number(1);
    Member(ref->Index(context, 1, true), "n", true)->Plus(&one, 1);
    EXPECT_EQ(DescribeJson(document), "[{id:1,n:1}]");

    // A null target is accepted. Reads give nil, writes are dropped, and asking for a member
    // yields a missing item, so callers need no check of their own.
    DomValue* none = context.NewDbItemRefAt(nullptr);
    none->Assign(one);
    Member(none, "x")->Assign(one);
    EXPECT_EQ(Text(none), "");
    EXPECT_TRUE(none->Equals(&gDomNil)) << "a reference without target reads as nil";
    EXPECT_EQ(Member(none, "x")->Domain(), DOM_DB_MISSING_ITEM);
}

// A host lookup that finds nothing hands out the shared nil; a reference to it reads as nil and
// every write through it changes nothing, so later lookups still find nil.
TEST_F(DbItemTest, HostReferencesToTheSharedNilWriteNothing) {
    DomValue* ref = context.NewDbItemRef(&gJsonSharedNil);
    DomValue* one = Number(1);
    // Each kind of write is tried once: a new member, nested new members, an element, the whole
    // value and an operator. All of them have to leave the shared nil as it was, because it is one
    // object for the whole program.
    Member(ref, "x", true)->Assign(one);
    Member(Member(ref, "a", true), "b", true)->Assign(one);
    ref->Index(context, 1, true)->Assign(one);
    ref->Assign(one);
    ref->Plus(&one, 1);
    EXPECT_TRUE(ref->Equals(&gDomNil));
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << DescribeJson(gJsonSharedNil);
    gJsonSharedNil.Clear();  // the next tests see a nil whatever happened
}

// References hold a counted place in their document and find their value again on each use, so a
// reference whose value was removed, moved or destroyed reads nil instead of freed memory.
TEST_F(DbItemTest, ReferencesNeverDangle) {
    JsonValue document = Json("[{\"id\": 1}, {\"id\": 2}, {\"id\": 3}]");
    DomValue* root = context.NewDbItemRef(&document);
    // Index 3 is the last element, at position 2 when counted from 0 as RemoveElement does.
    DomValue* last = root->Index(context, 3, false);
    DomValue* first = root->Index(context, 1, false);
    // Reached through last, so it depends on two steps, the element and then the member. It reads
    // nil as soon as the element's place is gone.
    DomValue* lastId = Member(last, "id");
    // Removing the first element shifts the others down and leaves two. Place 3 no longer exists,
    // while place 1 now holds the element with id 2: a reference follows its position, not the
    // value it first found.
    document.RemoveElement(0);
    EXPECT_EQ(Text(last), "") << "the element's place is gone";
    EXPECT_TRUE(lastId->Equals(&gDomNil));
    lastId->Assign(Number(5));
    EXPECT_EQ(DescribeJson(document), "[{id:2},{id:3}]") << "writes through it change nothing";
    EXPECT_EQ(Member(first, "id")->ToNumber(), 2.0) << "index 1 now holds the former second element";

    // Appending moves every element to a larger block; the reference finds its element again.
    DomDbItem* item = Item("[{\"v\": 1}]");
    DomValue* element = Member(item->Index(context, 1, false), "v");
    for (int i = 0; i < 40; ++i) {
        DomValue* n = Number(i);
        item->Cat(&n, 1);
    }
    EXPECT_EQ(element->ToNumber(), 1.0);
    // Writing after the 40 appends shows that the reference finds the element where it now lies,
    // not where it was when fetched.
    element->Assign(Number(7));
    EXPECT_EQ(DescribeJson(*item->Json().GetElement(0)), "{v:7}");

    // Replacing the value that holds the reference's target.
    DomValue* v = Member(item->Index(context, 1, false), "v");
    // Replaces the whole array with a number, so neither the element nor its member v exists. The
    // later write through v must not bring them back, and the item stays 0.
    item->Assign(Number(0));
    EXPECT_EQ(Text(v), "");
    v->Assign(Number(1));
    EXPECT_EQ(Describe(item), "0");
}

TEST_F(DbItemTest, ReferencesFollowAMovedItemAndDieWithIt) {
    DomVar* var = static_cast<DomVar*>(context.NewVar());
    // The var keeps its own copy of the item, so the references fetched below point into the var's
    // item and not into the temporary one.
    var->Assign(Item("{\"a\": {\"b\": 1}, \"c\": 2}"));
    DomValue* b = Member(Member(var, "a"), "b");
    DomValue* missing = Member(var, "x");

    DomVar* other = static_cast<DomVar*>(context.NewVar());
    other->MoveAssign(var);  // the box, and the item in it, change owner
    EXPECT_EQ(b->ToNumber(), 1.0);
    DomValue* two = Number(2);
    // Written through a reference fetched before the move, and visible in the new owner: 1 + 2 =
    // 3.
    b->Plus(&two, 1);
    EXPECT_EQ(DescribeJson(static_cast<DomDbItem*>(other->ValueOf())->Json()), "{a:{b:3},c:2}");

    other->Assign(Number(0));  // destroys the item
    EXPECT_EQ(b->ToNumber(), 0.0);
    EXPECT_EQ(Text(b), "");
    b->Assign(Number(4));
    // The missing member remembers where x would have been created. With its item destroyed there
    // is no such place, so the write does nothing and it still equals nil.
    missing->Assign(Number(4));
    EXPECT_TRUE(missing->Equals(&gDomNil));

    // An item moved inside an array by a sort keeps its references too.
    DomArray* array = static_cast<DomArray*>(CallWith(context, GetArrayDomain(DOM_DB_ITEM), {}));
    array->Append(Item("2"));
    array->Append(Item("{\"k\": 1}"));
    // Fetched while the object is the second element; the sort then moves it to the front, ahead
    // of 2.
    DomValue* k = Member(array->Index(context, 2, false), "k");
    // The range 1 to 3 covers both elements. Sorting moves the items themselves, so k has to
    // follow its item to the new slot instead of staying with index 2.
    array->Sort(1, 3);
    EXPECT_EQ(k->ToNumber(), 1.0);
    k->Assign(Number(8));
    // Index 1 shows the 8 written through k, so the reference reached the moved item and not the
    // number 2.
    EXPECT_EQ(Text(array->Index(context, 1, false)), "{ \"k\": 8 }");
}

TEST_F(DbItemTest, FramesReleaseItemsBeforeTheirReferences) {
    context.PushFrameMark();
    DomDbItem* item = Item("{\"a\": {\"b\": 1}}");
    DomValue* ref = Member(item, "a");
    // ResultScratch lies outside the frame's storage, so the moved reference survives the release
    // below while the item it points into does not.
    DomValue* scratch = ref->MoveInto(context.ResultScratch());  // a result carried out of the frame
    context.ReleaseFrame();
    context.PopFrameMark();
    EXPECT_EQ(Text(scratch), "") << "the item is gone";
    // Writing through the surviving reference after its item is gone must be harmless and store
    // nothing.
    scratch->Assign(Number(1));
    // The value was moved into the scratch space and outlived the frame, so the release did not
    // destroy it and the test has to do so itself.
    scratch->Destroy(0);
}
