// Built-in functions and the standard names: the examples of each built-in, folds, maps, _expose.
#include "ByteCodeAssembler.h"
#include "LogCapture.h"
#include "ScriptTestUtil.h"
#include "core/HostServices.h"
#include "script/DomArrayDomain.h"
#include "script/DomBuiltins.h"
#include "script/DomContext.h"
#include "script/DomDbItem.h"
#include "script/DomDbResourceHandle.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef ByteCodeAssembler Asm;

// A namespace holding the standard names, and a context to call them in.
class Builtins : public ::testing::Test {
protected:
    // Fills the namespace before each test, as gtest makes a new fixture object for every test;
    // changes made to one test's names do not reach the next.
    Builtins() { DomNamespace::DefineStandardNames(names); }
    DomValue* Get(const char* name) { return names.MemberByName(context, name, false); }
    // Looks the name up and calls it with the values as arguments. It serves the cases whose
    // argument count is fixed in the source; the table-driven tests push their arguments
    // themselves.
    DomValue* Call(const char* name, std::initializer_list<DomValue*> args) {
        return CallWith(context, Get(name), args);
    }
    // The number is constructed in memory obtained from the context, so the tests never delete it.
    DomValue* Num(double x) { return new (context.Allocate(sizeof(DomNumber))) DomNumber(x); }
    DomValue* Str(const char* text) { return context.NewStringFromCStr(text); }

    // Members are destroyed in reverse order, so the context goes before the namespace whose
    // values were called in it.
    DomNamespace names;
    DomContext context;
};

// The order matters: a name's position here is its expected member index, so a new standard name
// must be entered at the place where it is defined.
const char* const kStandardNames[] = {
    "__global", "CAT_ARRAY", "DOM_BOOL", "DOM_BUILTIN", "DOM_DOMAIN", "DOM_FUNCTION", "DOM_NAMESPACE",
    "DOM_NIL", "DOM_NUMBER", "DOM_STRING", "DOM_VAR", "_debugbreak", "_expose", "_meminfo", "_domainof",
    "_sizeof", "_valueof", "_cat", "_plus", "_subtract", "_mult", "_divide", "_streaml", "_streamr", "_or",
    "_xor", "_and", "array", "bool", "function", "number", "string", "var", "DbItem", "DbResourceHandle",
    "list", "abs", "all", "any", "arctan", "cbrt", "ceil", "clamp", "cos", "exp", "floor", "format", "map",
    "max", "min", "mod", "lerp", "log", "log10", "print", "println", "pow", "reduce", "round", "sin", "sqrt",
    "substring", "strstr", "tolower", "urand",
};

// Passes the length explicitly, so a NUL byte inside a name would show up in the comparison
// instead of cutting it short.
std::string StdText(const String& s) { return std::string(s.Data(), s.Length()); }

}  // namespace

// Checks the namespace against the table in both directions, from index to name and from name to
// index, and then examines the built-ins among its values.
TEST_F(Builtins, StandardNamesInOrder) {
    const uint32_t count = sizeof kStandardNames / sizeof kStandardNames[0];
    // An ASSERT, because the loops below use the same index for the table and the namespace and
    // make no sense if the counts differ.
    ASSERT_EQ(names.MemberCount(), count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(StdText(names.MemberName(i)), kStandardNames[i]) << "member " << i;
        EXPECT_EQ(names.MemberIndex(kStandardNames[i]), int32_t(i)) << kStandardNames[i];
        EXPECT_EQ(names.Flags()[i], 0u) << kStandardNames[i] << " is borrowed, not owned";
    }
    EXPECT_EQ(names.MemberAt(context, 0), &names) << "__global is the namespace itself";
    EXPECT_EQ(Get("array"), CAT_ARRAY);
    EXPECT_EQ(Get("var"), DOM_VAR);
    EXPECT_EQ(Get("list"), GetArrayDomain(DOM_VAR));
    EXPECT_EQ(Text(Get("list")), "DOM_ARRAY(DOM_VAR)");
    EXPECT_EQ(Get("DbItem"), DOM_DB_ITEM);
    EXPECT_EQ(Get("DbResourceHandle"), DOM_DB_RESOURCE_HANDLE);

    uint32_t builtins = 0;
    for (uint32_t i = 0; i < count; ++i) {
        DomValue* value = names.MemberAt(context, i);
        // Domains and the namespace itself stand among the names too; only built-in functions are
        // counted and cloned.
        if (value->Domain() != DOM_BUILTIN)
            continue;
        ++builtins;
        EXPECT_EQ(Text(value), "<builtin>") << kStandardNames[i];
        ASSERT_GT(value->ByteSize(), 0u) << kStandardNames[i];
        DomValue* copy = context.NewClone(value);
        EXPECT_EQ(copy->Domain(), DOM_BUILTIN) << kStandardNames[i];
        EXPECT_NE(copy, value);
    }
    // Ties the number of built-ins reachable by name to the constant, so adding one without the
    // other is noticed.
    EXPECT_EQ(builtins, kDomBuiltinCount);
}

// The operator built-ins work in place: the result is the first argument object, changed. A caller
// who still needs the old value has to pass a copy.
TEST_F(Builtins, OperatorBuiltinsChangeTheirFirstArgument) {
    DomValue* one = Num(1);
    // Takes more than two arguments and folds them into the first: 1 + 2 + 3 leaves 6 in it.
    EXPECT_EQ(Call("_plus", {one, Num(2), Num(3)}), one);
    EXPECT_EQ(one->ToNumber(), 6.0);
    DomValue* a = Str("a");
    EXPECT_EQ(Call("_cat", {a, Num(1)}), a);
    EXPECT_EQ(Text(a), "a1");
    struct Case {
        const char* name;
        double x, y, want;
    };
    // The logical operators give 0 or 1 and not an operand: 0 or 2 is 1, and 1 xor 1 is 0.
    const Case cases[] = {{"_subtract", 5, 2, 3}, {"_mult", 5, 2, 10}, {"_divide", 5, 2, 2.5},
                          {"_or", 0, 2, 1},       {"_xor", 1, 1, 0},   {"_and", 3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, {Num(c.x), Num(c.y)})->ToNumber(), c.want) << c.name;
    DomValue* s = Str("x");
    // Both stream forms append the second argument to the first, so "x" becomes "x1" and then
    // "x12".
    Call("_streaml", {s, Num(1)});
    Call("_streamr", {s, Num(2)});
    EXPECT_EQ(Text(s), "x12");
    // Too few arguments give nil and not an error, so a built-in has to check its count before it
    // reads the stack.
    for (const char* name : {"_cat", "_plus", "_and", "abs", "cbrt", "format", "clamp", "max", "round", "tolower",
                             "substring", "lerp", "_expose", "_domainof", "_sizeof", "_valueof"})
        EXPECT_EQ(Call(name, {}), &gDomNil) << name << " without arguments";
    for (const char* name : {"mod", "pow", "strstr", "map", "reduce"})
        EXPECT_EQ(Call(name, {Num(1)}), &gDomNil) << name << " with one argument";
    EXPECT_EQ(Call("_debugbreak", {Num(1)}), &gDomNil);
}

TEST_F(Builtins, MathOfOneNumber) {
    struct Case {
        const char* name;
        double x, want;
    };
    // The results are compared exactly. The cbrt rows therefore fix the last bits of this
    // implementation, such as 10.000000000000018 for 1000, and a change of its arithmetic shows
    // here even if it is more accurate.
    const Case cases[] = {
        {"abs", -2.5, 2.5},       {"arctan", 1, std::atan(1.0)}, {"ceil", 1.2, 2},      {"ceil", -1.2, -1},
        {"cos", 0, 1},            {"exp", 1, std::exp(1.0)},     {"floor", -1.2, -2},   {"log", 1, 0},
        {"log10", 1000, 3},       {"sin", 0, 0},                 {"sqrt", 9, 3},
        {"cbrt", 8, 2.0},         {"cbrt", -27, -3.0000000000000004}, {"cbrt", 1000, 10.000000000000018},
        {"cbrt", 0, 0},           {"cbrt", -8, -2.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, {Num(c.x)})->ToNumber(), c.want) << c.name << " of " << c.x;
    // A number outside the function's range gives NaN, which needs isnan because NaN is unequal to
    // itself.
    EXPECT_TRUE(std::isnan(Call("sqrt", {Num(-1)})->ToNumber()));
    EXPECT_TRUE(std::isnan(Call("log", {Num(-1)})->ToNumber()));

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(DomCubeRoot(inf), inf);
    EXPECT_EQ(DomCubeRoot(-inf), -inf);
    EXPECT_TRUE(std::isnan(DomCubeRoot(NAN)));
    // Tests the sign bit because -0.0 == 0.0 holds, so an equality check could not see a lost
    // sign.
    EXPECT_TRUE(std::signbit(DomCubeRoot(-0.0))) << "zero is returned unchanged";
    // Far from 1 the refining step would overflow or underflow; the results keep their accuracy.
    for (double x : {std::ldexp(1.0, -1050), 1e-300, 1e-250, 1e250, 1e300, 1.7e308}) {
        // The tolerance is a fraction of the result, since the roots range from about 1e-105 to
        // 1e102. The first input, 2^-1050, is below the smallest normal double, 2^-1022.
        EXPECT_NEAR(DomCubeRoot(x), std::cbrt(x), std::cbrt(x) * 1e-15) << x;
        EXPECT_NEAR(DomCubeRoot(-x), -std::cbrt(x), std::cbrt(x) * 1e-15) << -x;
    }
    // 603 is 3 * 201, so the root is exactly 2^201 and any rounding in the scaling would show.
    EXPECT_EQ(DomCubeRoot(0x1p603), 0x1p201) << "scaled by powers of two: exact cubes stay exact";
    EXPECT_EQ(DomCubeRoot(0x1p-603), 0x1p-201);
}

TEST_F(Builtins, TruthOfLists) {
    struct Case {
        const char* name;
        std::vector<double> args;
        bool want;
    };
    // With no values, all is true and any is false. NaN counts as true, so {1, NAN} satisfies all
    // and {0, NAN} satisfies any.
    const Case cases[] = {
        {"all", {}, true},        {"any", {}, false},        {"all", {1, 0}, false}, {"all", {1, NAN}, true},
        {"any", {0, NAN}, true},  {"any", {0, 0}, false},    {"all", {2, 3}, true},
    };
    for (const Case& c : cases) {
        // The argument count varies by row, so the values are pushed one at a time, and the Pop
        // below must remove just as many.
        for (double x : c.args)
            context.Push(Num(x));
        DomValue* result = Get(c.name)->Call(context, uint32_t(c.args.size()));
        context.Pop(uint32_t(c.args.size()));
        // Compares pointers: the result has to be the very object DomBoolValue gives for that
        // truth value, not merely an equal one.
        EXPECT_EQ(result, DomBoolValue(c.want)) << c.name << " of " << c.args.size() << " values";
    }
}

// Besides the numbers, checks which object comes back, because these built-ins differ in whether
// they return an argument, change it or give a copy.
TEST_F(Builtins, ClampMaxMinModRoundPowLerp) {
    DomValue* two = Num(2);
    EXPECT_EQ(Call("clamp", {two, Num(0), Num(3)}), two) << "2 within 0 and 3 is itself";
    DomValue* three = Num(3);
    DomValue* high = Call("clamp", {Num(5), Num(0), three});
    EXPECT_EQ(high->ToNumber(), 3.0);
    // Handing out the bound itself would let a later in-place change of the result alter the
    // caller's limit.
    EXPECT_NE(high, three) << "a copy of the bound";
    EXPECT_EQ(Call("clamp", {Num(-1), Num(0), Num(3)})->ToNumber(), 0.0);
    EXPECT_EQ(Call("clamp", {Num(NAN), Num(0), Num(3)})->ToNumber(), 0.0) << "NaN is not above 0";
    // Without an upper bound the value 9 comes back as it is, although it lies above 0.
    EXPECT_EQ(Call("clamp", {Num(9), Num(0)})->ToNumber(), 9.0);

    DomValue* first = Num(1);
    // The largest value, 5, is written into the first argument, which is also the result.
    EXPECT_EQ(Call("max", {first, Num(5), Num(3)}), first);
    EXPECT_EQ(first->ToNumber(), 5.0);
    // Both vars hold 2, so the numbers cannot tell which one min kept. The identity of the box
    // can: afterwards a refers to b's box.
    DomVar a, b;
    DomNumber twoA(2), twoB(2);
    a.Assign(&twoA);
    b.Assign(&twoB);
    DomValue* boxB = b.Box();
    Call("min", {&a, &b});
    EXPECT_EQ(a.Box(), boxB) << "min takes an equal value over";
    EXPECT_EQ(Call("min", {Num(4), Num(7)})->ToNumber(), 4.0);

    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // mod takes the sign of the dividend: -7 is -2 * 3 - 1, so the result is -1. round moves
    // halves away from zero, so -0.5 gives -1, and its second argument is the number of decimals.
    const Case cases[] = {
        {"mod", {-7, 3}, -1},        {"mod", {7, -3}, 1},        {"round", {2.5}, 3},
        {"round", {-2.5}, -3},       {"round", {3.14159, 2}, 3.14}, {"round", {-0.5}, -1},
        {"round", {0.49}, 0},        {"pow", {2, 10}, 1024},     {"pow", {9, 0.5}, 3},
    };
    for (const Case& c : cases) {
        for (double x : c.args)
            context.Push(Num(x));
        DomValue* result = Get(c.name)->Call(context, uint32_t(c.args.size()));
        context.Pop(uint32_t(c.args.size()));
        EXPECT_EQ(result->ToNumber(), c.want) << c.name << " of " << c.args[0];
    }

    DomValue* from = Num(0);
    DomValue* to = Num(10);
    // Computes 0 * 0.75 + 10 * 0.25 = 2.5 in the first argument.
    EXPECT_EQ(Call("lerp", {from, to, Num(0.25)}), from);
    EXPECT_EQ(from->ToNumber(), 2.5);
    EXPECT_EQ(to->ToNumber(), 2.5) << "the second argument is left multiplied by t";
    DomValue* unchanged = Num(4);
    // Without the third argument nothing is blended and the first value comes back.
    EXPECT_EQ(Call("lerp", {unchanged, Num(10)})->ToNumber(), 4.0);
}

TEST_F(Builtins, Texts) {
    // Positions count from 1, so "ca" in "abcabc" is found at 3, which leaves 0 free to mean not
    // found.
    EXPECT_EQ(Call("strstr", {Str("abcabc"), Str("ca")})->ToNumber(), 3.0);
    EXPECT_EQ(Call("strstr", {Str("abcabc"), Str("x")})->ToNumber(), 0.0);
    struct Case {
        const char* name;
        std::vector<double> positions;
        const char* want;
    };
    // Both numbers are positions counted from 1, and the second is the last character included: 2
    // with 3 gives "bc", not three characters. A start below 1 acts as 1, an end past the text is
    // cut to it, and an end before the start gives an empty text.
    const Case cases[] = {
        {"from 3", {3}, "cdef"},       {"from 0", {0}, "abcdef"},  {"from -2", {-2}, "abcdef"},
        {"from 9", {9}, ""},           {"from 2 with 3", {2, 3}, "bc"}, {"from 2 with 0", {2, 0}, ""},
        {"from 1 with 99", {1, 99}, "abcdef"},
    };
    for (const Case& c : cases) {
        context.Push(Str("abcdef"));
        for (double x : c.positions)
            context.Push(Num(x));
        // One more than the positions, for the text pushed ahead of them.
        uint32_t argc = uint32_t(c.positions.size()) + 1;
        DomValue* result = Get("substring")->Call(context, argc);
        context.Pop(argc);
        EXPECT_EQ(Text(result), c.want) << "substring " << c.name;
    }
    DomValue* only = Num(5);
    EXPECT_EQ(Call("substring", {only}), only) << "one argument: that argument itself";
    EXPECT_EQ(Text(Call("tolower", {Str("ABC-Def")})), "abc-def");
    // For a string, the size is its length in characters, without a terminating NUL.
    EXPECT_EQ(Call("_sizeof", {Str("hello")})->ToNumber(), 5.0);
}

TEST_F(Builtins, Format) {
    struct Case {
        const char* format;
        std::vector<DomValue*> values;
        const char* want;
    };
    // Surplus values are ignored and missing ones print nothing. An unknown letter prints nothing
    // and uses up no value, so in "%q%n" the 7 still reaches %n. A width also cuts: "%3n" turns
    // 123456 into "123". A lone % at the end disappears, and a minus sign comes out as an HTML
    // entity.
    const Case cases[] = {
        {"%n", {Num(-1.5)}, "&minus;1.5"},
        {"%.2n", {Num(3.14159)}, "3.14"},
        {"%p", {Num(0.25)}, "25"},
        {"%s%%", {Str("a")}, "a%"},
        {"%b", {}, ""},
        {"%q", {Num(1)}, ""},
        {"%q%n", {Num(7)}, "7"},
        {"%05n", {Num(3.5)}, "00004"},  // five characters with leading zeros leave no room for decimals
        {"%.03n", {Num(2)}, "2.000"},
        {"%3n", {Num(123456)}, "123"},
        {"x=%n, y=%n", {Num(1), Num(2), Num(3)}, "x=1, y=2"},
        {"%b %b", {Num(0), Str("true")}, "false true"},
        {"%s and %s", {Str("one")}, "one and "},
        {"100%", {}, "100"},
        {"%99999n", {Num(2.5)}, "2.5"},
    };
    for (const Case& c : cases) {
        // The format goes first and its values follow in order, so the count passed to the call is
        // one more than the number of values.
        context.Push(Str(c.format));
        for (DomValue* v : c.values)
            context.Push(v);
        uint32_t argc = uint32_t(c.values.size()) + 1;
        DomValue* result = Get("format")->Call(context, argc);
        context.Pop(argc);
        EXPECT_EQ(Text(result), c.want) << "format " << c.format;
    }
}

TEST_F(Builtins, PrintWritesLogLines) {
    {
        // Each block has its own capture, so the lines of one case do not run into the next.
        LogCapture log;
        EXPECT_EQ(Call("print", {Num(1), Str("x")}), &gDomNil);
        // print gathers its arguments into one line and puts a space after each, including the
        // last.
        EXPECT_EQ(log.Lines(), std::vector<std::string>({"1 x "}));
    }
    {
        LogCapture log;
        Call("println", {Num(1), Str(""), Str("x")});
        // println writes a line for each argument, but the empty text leaves no line, so three
        // arguments give two.
        EXPECT_EQ(log.Lines(), std::vector<std::string>({"1", "x"}));
    }
    {
        LogCapture log;
        Call("print", {});
        Call("println", {});
        EXPECT_TRUE(log.Lines().empty());
    }
}

// reduce and map call back into functions made from byte code, so this also checks that nested
// calls leave the argument stack balanced.
TEST_F(Builtins, ReduceAndMapCallScriptFunctions) {
    DomModule module;
    DomFunction add, twice, count;
    // Returns the sum of its two arguments; reduce passes the running result as one and the next
    // value as the other.
    AddFunction(module, add.code,
                Asm().Indexed(kDomOp_LdcArg, 0).Indexed(kDomOp_LdArg, 1).Op(kDomOp_Add + 1).Op(kDomOp_Ret).Bytes(), 2);
    // Returns its single argument times 2, the constant coming from the short ldi form for 0 to 7.
    AddFunction(module, twice.code,
                Asm().Indexed(kDomOp_LdcArg, 0).Ldi(2).Op(kDomOp_Mul + 1).Op(kDomOp_Ret).Bytes(), 1);
    // The module refers to this very number, so the test can read the count from it after the
    // script code has run. It has to stay alive while the function may be called.
    DomNumber calls(0);
    uint32_t gc = module.Define(&calls, "calls");
    // Adds one to the global at index gc and returns its first argument unchanged, so mapping with
    // it counts calls without altering the list.
    AddFunction(module, count.code,
                Asm().Indexed(kDomOp_LdGlobal, gc).Op(kDomOp_IncP + 1).Indexed(kDomOp_LdArg, 0).Op(kDomOp_Ret).Bytes(),
                2);

    // Folds from the left: 1 + 2 is 3, and 3 + 3 is 6.
    EXPECT_EQ(Call("reduce", {&add, Num(1), Num(2), Num(3)})->ToNumber(), 6.0);
    DomValue* four = Num(4);
    EXPECT_EQ(Call("reduce", {&add, four}), four) << "a single value is the result itself";
    EXPECT_EQ(context.StackCount(), 0u);

    DomArrayDomain* numbers = GetArrayDomain(DOM_NUMBER);
    DomValue* list = CallWith(context, numbers, {Num(1), Num(2), Num(3)});
    // map writes the results into the first list and returns that list, so the original elements
    // are gone afterwards.
    EXPECT_EQ(Call("map", {&twice, list}), list);
    EXPECT_EQ(Text(list), "[2,4,6]");

    DomValue* longer = CallWith(context, numbers, {Num(1), Num(2), Num(3)});
    DomValue* shorter = CallWith(context, numbers, {Num(5), Num(6)});
    // The lists have 3 and 2 elements, so elements 1 and 2 are visited and the third of the longer
    // list is left alone.
    Call("map", {&count, longer, shorter});
    EXPECT_EQ(calls.Value(), 2.0) << "as many calls as the shortest list has elements";
    EXPECT_EQ(Text(longer), "[1,2,3]");

    // A built-in as the function: reduce with _plus adds into the running result.
    EXPECT_EQ(Call("reduce", {Get("_plus"), Num(1), Num(2), Num(3)})->ToNumber(), 6.0);
    // Anything but 0 would mean that reduce or map had left arguments of its inner calls behind.
    EXPECT_EQ(context.StackCount(), 0u);
}

// _domainof looks at the var itself, while _valueof steps through it, so the two answer DOM_VAR
// and DOM_STRING for the same variable.
TEST_F(Builtins, ValuesOfVarsAndDomains) {
    DomValue* var = context.NewVar();
    var->Assign(Str("held"));
    EXPECT_EQ(Call("_domainof", {var}), DOM_VAR);
    DomValue* inner = Call("_valueof", {var});
    EXPECT_EQ(inner, static_cast<DomVar*>(var)->Box()) << "the referenced value itself, no copy";
    EXPECT_EQ(Call("_domainof", {inner}), DOM_STRING);
    EXPECT_EQ(Text(Call("_meminfo", {})), "Memory info:\nSharedObj Summary: n/a\nPoolAllocator summary: n/a\n");
}

TEST_F(Builtins, ExposeDescribesValues) {
    EXPECT_EQ(Text(Call("_expose", {Num(5)})), "DOM_NUMBER\n5");
    DomValue* var = context.NewVar();
    var->Assign(Num(5));
    // A var is described in two layers, first its own domain and then the value it holds.
    EXPECT_EQ(Text(Call("_expose", {var})), "DOM_VAR\nValue:\nDOM_NUMBER\n5");

    DomNamespace small;
    small.Define(Num(1), "one");
    // An empty name is allowed and still takes an index, which is why the listing shows 0001
    // followed by two spaces and nothing else.
    small.Define(Str("two"), "");
    EXPECT_EQ(Text(Call("_expose", {&small})), "DOM_NAMESPACE\nMembers:\n0000  one\n0001  \n");
    EXPECT_EQ(Text(Call("_expose", {&small, Num(1)})), "DOM_NAMESPACE\nDOM_STRING\nDOM_BUILTIN\n<builtin>")
        << "member 1 of the namespace, then member 1 of that string (its \"lower\")";

    // The global namespace holds itself under index 0: the descent stops after a few levels.
    std::string text = Text(Call("_expose", {&names, Num(0)}));
    std::string expected;
    // Every level finds the same namespace again, so the expected text is one domain line for each
    // value up to the limit; without that limit the descent would not end.
    for (uint32_t i = 0; i < kDomExposeMaxValues; ++i)
        expected += "DOM_NAMESPACE\n";
    EXPECT_EQ(text, expected);

    DomModule module;
    DomFunction f;
    // The line range is set by hand because no compiler made this function; _expose prints it
    // ahead of the listing.
    f.code.firstLine = 1;
    f.code.lastLine = 2;
    // Both instructions are one byte long, so the listing shows them at offsets 0000 and 0001.
    AddFunction(module, f.code, Asm().Op(kDomOp_LdNil).Op(kDomOp_Ret).Bytes(), 0);
    EXPECT_EQ(Text(Call("_expose", {&f})),
              "DOM_FUNCTION\nLine(s): 1 .. 2\n0000  48                ld      nil\n0001  2a                ret     \n");
}

TEST_F(Builtins, URandFromTheCounter) {
    // Replaces the counter with one that stands still, which makes the otherwise changing random
    // number predictable.
    SetPerfCounterSource([]() -> int64_t { return 1; }, 1000);
    // Multiplying by 2^-64 maps a 64-bit integer onto the range from 0 to 1, here about 0.095.
    double expected = std::ldexp(double(0x185372F6939A6431ull), -64);
    EXPECT_EQ(Call("urand", {})->ToNumber(), expected);
    EXPECT_EQ(Call("urand", {Num(9)})->ToNumber(), expected) << "arguments are ignored; one tick, one number";
    // The counter source is global and would outlast this test, so the fixed one is removed before
    // anything else runs.
    SetPerfCounterSource(nullptr, 0);
    double x = Call("urand", {})->ToNumber();
    EXPECT_GE(x, 0.0);
    // 1.0 itself is allowed: the largest 64-bit integers round up to 2^64 when converted to
    // double, and the scaling then gives exactly 1.
    EXPECT_LE(x, 1.0);
}
