// Script values: conversions, comparisons, count operators, strings and their members, vars.
#include "ScriptTestUtil.h"
#include "script/DomArray.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// These tests check how script values convert, compare, combine, index and move, mostly by calling
// the value classes directly. Operators change the value they are called on and take their
// operands as an array of pointers with a count. Index positions in strings and lists start at 1,
// and a lookup that finds nothing gives the shared nil object, so tests compare with its address.
// Vars hold another value in a box and forward operators to it; the later tests follow what
// happens to that box when it is copied, taken over, or replaced by something inside itself. NaN
// is kept as a constant because it needs special handling in both the expectations and the
// comparisons.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A value that cannot be copied (ByteSize 0), like the game object.
class Uncopyable final : public DomValue {
public:
    String ToString() const override { return String("<game>"); }
};

// Needed because -0.0 == 0.0 is true, so an equality check cannot see the sign of a zero.
bool SignBit(double x) { return std::signbit(x); }
}

TEST(DomValues, NumberText) {
    struct Row { double x; const char* text; };
    // Fractions come out with six significant digits, so 2/3 ends in a rounded 7, and negative
    // zero loses its sign in the text.
    const Row rows[] = {
        {3.0, "3"}, {0.5, "0.5"}, {2.0 / 3.0, "0.666667"}, {-0.25, "-0.25"}, {kInf, "inf"}, {kNaN, "nan"},
        {-kInf, "-inf"}, {-0.0, "0"},
    };
    for (const Row& row : rows) {
        DomNumber n(row.x);
        EXPECT_EQ(Text(&n), row.text) << "ToString of " << row.x;
    }
    DomNumber one(1.0), zero(0.0);
    DomNumber q(1.0);
    // The operand list is an array of pointers; the address of this single pointer serves as a
    // list of length 1.
    DomValue* divisor = &zero;
    q.Divide(&divisor, 1);
    EXPECT_EQ(Text(&q), "inf") << "1/0";
    DomNumber r(0.0);
    r.Divide(&divisor, 1);
    EXPECT_EQ(Text(&r), "nan") << "0/0";
}

TEST(DomValues, StringTruthAndNumber) {
    struct Row { const char* text; bool truth; double number; };
    // Truth and number are worked out separately: "true" is true although its number is 0, and
    // "0.0" is false although it is not empty. 16777217 is 2^24 + 1, which single precision cannot
    // hold, so it comes back as 16777216 even though the result is a double. Trailing text such as
    // "kg" is ignored.
    const Row rows[] = {
        {"true", true, 0.0}, {"false", false, 0.0}, {"0.0", false, 0.0}, {"", false, 0.0},
        {"2", true, 2.0}, {"nan", true, kNaN}, {"16777217", true, 16777216.0}, {"12.50kg", true, 12.5},
    };
    for (const Row& row : rows) {
        DomString s{String(row.text)};
        EXPECT_EQ(s.ToBool(), row.truth) << "ToBool of '" << row.text << "'";
        // NaN is not equal to itself, so the equality check in the other branch would fail even
        // for a correct result.
        if (std::isnan(row.number))
            EXPECT_TRUE(std::isnan(s.ToNumber())) << "ToNumber of '" << row.text << "'";
        else
            EXPECT_EQ(s.ToNumber(), row.number) << "ToNumber of '" << row.text << "'";
    }
}

TEST(DomValues, ComparisonsTakeTheLeftOperandsView) {
    DomNumber zero(0.0), five(5.0), nan(kNaN);
    DomString fiveText{String("5")};
    // The left operand decides how the two are compared, so swapping the sides can change the
    // answer, as this pair shows.
    EXPECT_TRUE(zero.Equals(&gDomNil)) << "0 = nil: nil's number is 0";
    EXPECT_FALSE(gDomNil.Equals(&zero)) << "nil = 0: 0 is not nil";
    EXPECT_TRUE(gDomNil.Equals(&gDomNil)) << "nil = nil";
    EXPECT_TRUE(fiveText.Equals(&five)) << "'5' = 5";
    EXPECT_TRUE(five.Equals(&fiveText)) << "5 = '5'";

    // Every comparison with NaN is false, from either side.
    EXPECT_FALSE(nan.Equals(&nan)) << "NaN = NaN";
    EXPECT_FALSE(nan.Less(&five)) << "NaN < 5";
    EXPECT_FALSE(five.Less(&nan)) << "5 < NaN";
    // LessEqual cannot be written as the negation of a reversed Less: 5 < NaN is false, and
    // negating it would wrongly make NaN <= 5 true.
    EXPECT_FALSE(nan.LessEqual(&five)) << "NaN <= 5";
    EXPECT_FALSE(five.LessEqual(&nan)) << "5 <= NaN";
    EXPECT_FALSE(gDomTrue.LessEqual(&nan)) << "true <= NaN";
    EXPECT_TRUE(gDomFalse.Less(&five)) << "false < 5";

    DomString ab{String("ab")}, abc{String("abc")}, e9{String("\xE9")}, a{String("a")};
    EXPECT_TRUE(ab.Less(&abc)) << "a prefix sorts first";
    // As a signed byte 0xE9 is 233 - 256 = -23, which is below 'a' at 97; an unsigned comparison
    // would give the opposite order.
    EXPECT_TRUE(e9.Less(&a)) << "bytes compare signed";
    EXPECT_TRUE(ab.LessEqual(&ab)) << "'ab' <= 'ab'";
    EXPECT_FALSE(abc.LessEqual(&ab)) << "'abc' <= 'ab'";
}

TEST(DomValues, CountOperators) {
    DomBool b(false);
    b.Increment(4);
    EXPECT_TRUE(b.ToBool()) << "a bool incremented by any count is true";
    b.Decrement(1);
    EXPECT_FALSE(b.ToBool()) << "decremented by 1 it is inverted";
    b.Decrement(2);
    EXPECT_FALSE(b.ToBool()) << "decremented by 2 it is unchanged";

    struct NotRow { double x; uint32_t count; double result; };
    // The count says how many times the value is negated, and any first negation reduces it to 0
    // or 1. So 7 becomes 0 and then 1, not 7 again, and NaN counts as true and follows the same
    // path.
    const NotRow nots[] = {{0.0, 1, 1.0}, {7.0, 1, 0.0}, {kNaN, 1, 0.0}, {kNaN, 2, 1.0}, {7.0, 2, 1.0}, {0.0, 2, 0.0}};
    for (const NotRow& row : nots) {
        DomNumber n(row.x);
        n.Not(row.count);
        EXPECT_EQ(n.Value(), row.result) << "Not " << row.count << " of " << row.x;
    }

    DomNumber zero(0.0);
    zero.Negate(1);
    // This check also passes for -0, so the sign has to be tested separately.
    EXPECT_EQ(zero.Value(), 0.0);
    EXPECT_TRUE(SignBit(zero.Value())) << "negating 0 gives -0";
    DomNumber seven(7.0);
    seven.Negate(2);
    EXPECT_EQ(seven.Value(), 7.0) << "negating twice gives the number back";
    DomNumber nan(kNaN);
    nan.Negate(1);
    EXPECT_TRUE(std::isnan(nan.Value())) << "NaN stays NaN";
}

TEST(DomValues, LogicalOperatorsOverArgumentLists) {
    DomNumber zero(0.0), two(2.0), nan(kNaN);
    DomValue* args[] = {&two, &nan};
    DomNumber a(3.0);
    a.And(args, 2);
    // The result is the truth value 1, not one of the operands, and NaN counts as true here too.
    EXPECT_EQ(a.Value(), 1.0) << "3 and 2 and NaN";
    DomNumber o(0.0);
    DomValue* zeros[] = {&zero, &zero};
    o.Or(zeros, 2);
    EXPECT_EQ(o.Value(), 0.0) << "0 or 0 or 0";
    DomNumber x(1.0);
    DomValue* xs[] = {&two, &zero};
    // The operands count as truth values: 1 xor 2 is true xor true, which is false, and a further
    // xor with 0 leaves it false.
    x.Xor(xs, 2);
    EXPECT_EQ(x.Value(), 0.0) << "1 xor 2 xor 0";
    DomBool t(true);
    DomValue* bs[] = {&zero};
    t.Plus(bs, 1);
    EXPECT_TRUE(t.ToBool()) << "true + 0";
    t.Subtract(bs, 0);
    EXPECT_TRUE(t.ToBool()) << "a count of 0 leaves the value";
}

TEST(DomValues, StringIndexing) {
    DomContext context;
    DomString xyz{String("xyz")};
    struct Row { uint32_t index; const char* result; };
    // Index 0 means the last character, here "z". 0xFFFFFFFF is -1 read as unsigned; it is simply
    // past the end and does not count backwards. The cast in the messages prints it as -1.
    const Row rows[] = {{1, "x"}, {3, "z"}, {0, "z"}, {4, nullptr}, {0xFFFFFFFFu, nullptr}};
    for (const Row& row : rows) {
        DomValue* c = xyz.Index(context, row.index, false);
        if (row.result)
            EXPECT_EQ(Text(c), row.result) << "xyz[" << int32_t(row.index) << "]";
        else
            EXPECT_EQ(c, &gDomNil) << "xyz[" << int32_t(row.index) << "]";
    }
    DomNumber minusOne(-1.0), onePointNine(1.9);
    EXPECT_EQ(xyz.IndexByValue(context, &minusOne, false), &gDomNil) << "xyz[-1] by value";
    // The fraction is cut off, not rounded: 1.9 selects position 1, where rounding would have
    // given "y".
    EXPECT_EQ(Text(xyz.IndexByValue(context, &onePointNine, false)), "x") << "xyz[1.9] by value";
    DomString empty;
    EXPECT_EQ(empty.Index(context, 0, false), &gDomNil) << "the empty string has no last character";
}

TEST(DomValues, StringMembers) {
    DomContext context;
    // The two newlines in a row add no empty element to the list.
    DomString twoLines{String("a\n\nb")};
    EXPECT_EQ(Text(CallMember(context, &twoLines, "lines", {})), "[a,b]");
    DomString trailing{String("one\n")};
    EXPECT_EQ(Text(CallMember(context, &trailing, "lines", {})), "[one]");
    DomString leading{String("\nx")};
    EXPECT_EQ(Text(CallMember(context, &leading, "lines", {})), "[]");
    DomString empty;
    EXPECT_EQ(Text(CallMember(context, &empty, "lines", {})), "[]");
    DomString words{String("x  y\tz")};
    DomValue* list = CallMember(context, &words, "words", {});
    EXPECT_EQ(Text(list), "[x,y,z]");
    // The list's domain is one particular array type, and that type's own domain is the general
    // array category, hence the two steps.
    EXPECT_EQ(list->Domain()->Domain(), CAT_ARRAY);

    EXPECT_TRUE(CallMember(context, &empty, "empty", {})->ToBool()) << "empty of ''";
    EXPECT_FALSE(CallMember(context, &words, "empty", {})->ToBool()) << "empty of 'x  y\\tz'";
    DomNumber number(4.0);
    // The fetched member is not bound to the string it came from. It takes its receiver from the
    // arguments, so the calls below can pass a wrong one or none at all.
    DomValue* emptyMember = empty.MemberByName(context, "empty", false);
    EXPECT_EQ(CallWith(context, emptyMember, {&number}), &gDomNil) << "empty called on a number";
    EXPECT_EQ(CallWith(context, emptyMember, {}), &gDomNil) << "empty without a receiver";

    DomString abc{String("AbC")};
    DomValue* lower = CallMember(context, &abc, "lower", {});
    DomValue* upper = CallMember(context, &abc, "upper", {});
    EXPECT_EQ(Text(lower), "AbC");
    EXPECT_EQ(Text(upper), "AbC");
    EXPECT_NE(lower, static_cast<DomValue*>(&abc)) << "a new string";

    // The five are lines, words, empty, lower and upper, so the last valid index is 4 and MemberAt
    // 5 gives nil.
    EXPECT_EQ(abc.MemberCount(), 5u);
    EXPECT_EQ(abc.MemberIndex("words"), 3);
    EXPECT_EQ(abc.MemberIndex("size"), -1);
    EXPECT_EQ(abc.MemberAt(context, 5), &gDomNil);
    EXPECT_EQ(Text(abc.MemberAt(context, 0)), "<builtin>");
    EXPECT_EQ(abc.MemberAt(context, 0)->Domain(), DOM_BUILTIN);
}

TEST(DomValues, StringConcatenationAndMoves) {
    DomString s{String("n=")};
    DomNumber three(3.0);
    DomValue* args[] = {&three, &gDomTrue, &gDomNil};
    s.Cat(args, 3);
    EXPECT_EQ(Text(&s), "n=3true<nil>");

    DomString source{String("a text longer than fifteen")};
    DomString target;
    target.MoveAssign(&source);
    EXPECT_EQ(Text(&target), "a text longer than fifteen");
    EXPECT_EQ(Text(&source), "") << "moving a string empties the source";
    // Taking the text over and then emptying the source would wipe the only copy here, so a move
    // onto itself must leave the string as it is.
    target.MoveAssign(&target);
    EXPECT_EQ(Text(&target), "a text longer than fifteen") << "moving a string onto itself";
    target.MoveAssign(&three);
    EXPECT_EQ(Text(&target), "3") << "other values give their text";
}

TEST(DomValues, VarAssignmentModes) {
    DomNumber number(2.0);
    DomString text{String("kept text that is long enough")};

    DomVar copy;
    copy.Assign(&text);
    EXPECT_EQ(copy.ValueOf()->Domain(), DOM_STRING) << "Assign copies";
    EXPECT_EQ(Text(&text), "kept text that is long enough") << "the source is unchanged";

    DomVar moved;
    // The source is a plain string, not a var, so its contents move into the var's box; MoveAssign
    // below takes a whole box from another var.
    moved.AssignMoved(&text);
    EXPECT_EQ(Text(&moved), "kept text that is long enough") << "AssignMoved";
    EXPECT_EQ(Text(&text), "") << "AssignMoved leaves the source empty";

    DomVar other;
    other.Assign(&number);
    DomVar taker;
    taker.Assign(&gDomTrue);
    taker.MoveAssign(&other);
    EXPECT_EQ(taker.ValueOf()->Domain(), DOM_NUMBER) << "MoveAssign takes another var's box";
    EXPECT_EQ(other.ValueOf(), &gDomNil) << "the source var holds nil afterwards";
    // An empty var has no box at all: its size is 0 and ValueOf falls back to the shared nil.
    EXPECT_EQ(other.BoxSize(), 0u);
    taker.MoveAssign(&taker);
    EXPECT_EQ(taker.ValueOf()->ToNumber(), 2.0) << "MoveAssign of a var to itself";
    DomValue* box = taker.ValueOf();
    taker.Assign(box);
    // The source is the box itself, so releasing the old box before copying would read a destroyed
    // value. The unchanged pointer shows that the box was neither freed nor rebuilt.
    EXPECT_EQ(taker.ValueOf(), box) << "assigning the boxed value itself does nothing";

    Uncopyable game;
    taker.Assign(&game);
    // The var held 2 before this call; a value that cannot be copied replaces it with nil and does
    // not leave the old number in place.
    EXPECT_EQ(taker.ValueOf(), &gDomNil) << "a value of ByteSize 0 leaves nil";
    EXPECT_EQ(taker.BoxSize(), 0u);
}

TEST(DomValues, VarForwardsOperators) {
    DomVar var;
    DomNumber one(1.0), two(2.0);
    var.Assign(&one);
    DomValue* args[] = {&two};
    var.Plus(args, 1);
    EXPECT_EQ(var.ToNumber(), 3.0) << "Plus goes to the boxed number";
    EXPECT_EQ(var.Domain(), DOM_VAR);
    // Domain describes the var itself, so code that needs the type of the held value has to go
    // through ValueOf.
    EXPECT_EQ(var.ValueOf()->Domain(), DOM_NUMBER);
    EXPECT_TRUE(var.Equals(&var)) << "Equals goes to the boxed number";
    EXPECT_EQ(Text(&var), "3");
    EXPECT_EQ(var.AsDomain(), static_cast<DomValue*>(&var));
    EXPECT_FALSE(var.IsReferenceDomain());
    EXPECT_EQ(Text(&gDomNil), "<nil>");
}

TEST(DomValues, VarAssignedFromInsideItsOwnBox) {
    DomContext context;
    // The var's box is a list; an element of that list (a var holding a long string) is assigned
    // to the var: it must stay readable until the copy is made.
    DomString item{String("a string that lives on the heap")};
    DomArray* list = static_cast<DomArray*>(context.NewArray());
    list->Assign(&item);
    DomVar var;
    // The var boxes a copy of the list, so the original stays intact and can be assigned again for
    // each of the cases below.
    var.Assign(list);
    // This pointer leads into the var's current box and dies when the box is replaced, so it is
    // fetched again before each case.
    DomValue* element = var.ValueOf()->Index(context, 1, false);
    var.Assign(element);
    // The element is itself a var and is copied as one, so the outer var now boxes a var; its text
    // still reaches the string through both.
    EXPECT_EQ(var.ValueOf()->Domain(), DOM_VAR);
    EXPECT_EQ(Text(&var), "a string that lives on the heap") << "copy";

    var.Assign(list);
    element = var.ValueOf()->Index(context, 1, false);
    var.MoveAssign(element);
    EXPECT_EQ(Text(&var), "a string that lives on the heap") << "move of an inner var";

    var.Assign(list);
    // The extra ValueOf steps past the inner var to the string itself, so this case moves from a
    // value two levels inside the box being replaced.
    element = var.ValueOf()->Index(context, 1, false)->ValueOf();
    var.AssignMoved(element);
    EXPECT_EQ(Text(&var), "a string that lives on the heap") << "AssignMoved of an inner string";
}
