// Code generator: encodings, constants, copies and moves, chains, calls, loops, jumps and its messages.
#include "CompilerTestUtil.h"
#include "ScriptTestUtil.h"
#include "TreeBuilder.h"
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The bytes as lower-case hexadecimal pairs separated by blanks.
std::string Hex(const uint8_t* bytes, uint32_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string Hex(const DomCode& code) { return Hex(code.CodeStart(), code.CodeSize()); }

// A module with globals x, y, z (numbers) at indices 0 to 2; scripts compile and run against it.
class CodeGen : public ::testing::Test {
protected:
    CodeGen() : x(3), y(4), z(1) {
        module.Define(&x, "x");
        module.Define(&y, "y");
        module.Define(&z, "z");
    }
    ~CodeGen() override { TyTreeNode::DeleteChain(root); }

    // Compiles a whole script (or, with line set, a console line) and generates it into top.
    bool Compile(const std::string& text, bool line = false) {
        TyTreeNode::DeleteChain(root);
        root = TyTreeNode::Create(kTyNode_Root);
        bool parsed = line ? parser.CompileLine(TextStream(text), root, &module)
                           : parser.CompileSource(TextStream(text), root, &module);
        EXPECT_TRUE(parsed) << text << ": " << Std(parser.errors);
        if (!parsed)
            return false;
        root->Optimize(kTyPass_All);
        generator.AddFunction(top, root, 1);
        return generator.Generate(&module, true);
    }
    // The bytes of a console line's code.
    std::string LineBytes(const std::string& text) {
        EXPECT_TRUE(Compile(text, true)) << text << ": " << Std(generator.ErrorText());
        return Hex(top);
    }
    // Generates a hand-built tree under a root into top.
    bool Generate(TyTreeNode* tree, uint8_t pool = 1) {
        TyTreeNode::DeleteChain(root);
        root = TyTreeNode::Create(kTyNode_Root);
        root->PrependChildren(tree);
        generator.AddFunction(top, root, pool);
        return generator.Generate(&module, true);
    }
    std::string Error() const { return Std(generator.ErrorText()); }
    // Runs the top level; the result as text ("<nil>" for nil).
    std::string Run() {
        DomValue* result = context.Execute(top, 0);
        std::string text = Std(result->ToString());
        EXPECT_EQ(context.StackCount(), 0u);
        context.ReleaseFrame();
        return text;
    }
    // The named global function's code.
    DomCode& FunctionCode(const char* name) {
        int32_t index = module.MemberIndex(name);
        EXPECT_GE(index, 0) << name;
        return static_cast<DomFunction*>(module.Members()[uint32_t(index)])->code;
    }

    DomModule module;
    DomNumber x, y, z;
    TyParser parser;
    TyCodeGen generator;
    DomCode top;
    DomContext context;
    TyTreeNode* root = nullptr;
};

}  // namespace

TEST(TyCodeGenEncoding, ShortestNumberLoads) {
    struct Case {
        double value;
        const char* bytes;
    } cases[] = {
        {7, "17"},
        {0, "10"},
        {-0.0, "10"},
        {8, "18 08"},
        {255, "18 ff"},
        {256, "19 00 01"},
        {-1, "19 ff ff"},
        {-32768, "19 00 80"},
        {32768, "1a 00 80 00 00"},
        {100000, "1a a0 86 01 00"},
        {-2147483648.0, "1a 00 00 00 80"},
        {2147483648.0, "1e 00 00 00 4f"},
        {0.5, "1e 00 00 00 3f"},
        {std::numeric_limits<double>::infinity(), "1e 00 00 80 7f"},
        {0.1, "1f 9a 99 99 99 99 99 b9 3f"},
        {-1e300, "1f 9c 75 00 88 3c e4 37 fe"},
    };
    for (const Case& c : cases) {
        DomModule module;
        module.EmitNumber(c.value);
        EXPECT_EQ(Hex(module.Code().Bytes().Data(), module.Code().Bytes().Count()), c.bytes) << c.value;
    }
    DomModule module;
    module.EmitNumber(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(module.Code().Bytes()[0], kDomOp_LdiDouble);
}

TEST(TyCodeGenEncoding, IndexesAndChainEntries) {
    DomModule module;
    EXPECT_TRUE(module.EmitIndex(63));
    EXPECT_TRUE(module.EmitIndex(64));
    EXPECT_TRUE(module.EmitIndex(4095));
    EXPECT_FALSE(module.EmitIndex(4096));
    EXPECT_TRUE(module.EmitChainEntry(5, true));
    EXPECT_TRUE(module.EmitChainEntry(100, false));
    EXPECT_TRUE(module.EmitChainEntry(100, true));
    EXPECT_FALSE(module.EmitChainEntry(4096, true));
    EXPECT_EQ(Hex(module.Code().Bytes().Data(), module.Code().Bytes().Count()), "3f 40 01 7f 3f 85 64 01 e4 01");
    module.RemoveLastBytes(1000);   // never before the start of the function being generated
    EXPECT_EQ(module.PendingCodeSize(), 0u);
}

// Numbers and texts written inline when a copy is wanted or the pool is off; otherwise interned.
TEST_F(CodeGen, ConstantsInlineOrInterned) {
    TyTreeNode* literal = Num(7);
    literal->copy = 1;
    ASSERT_TRUE(Generate(Node(kTyNode_Return, {Op(kTyOp_Seq, {Discarded(Num(9)), literal})})));
    EXPECT_EQ(Hex(top), "17 2a");
    // A literal written inline is a fresh value: the assignment moves it.
    ASSERT_TRUE(Generate(Op(kTyOp_Assign, {Global(0), Num(100000)}), 0));
    EXPECT_EQ(Hex(top), "40 00 1a a0 86 01 00 73");
    ASSERT_TRUE(Generate(Op(kTyOp_Assign, {Global(0), Str("hi")}), 0));
    EXPECT_EQ(Hex(top), "40 00 1c 68 69 00 73");
    EXPECT_EQ(module.Constants().Count(), 0u);

    // Two uses of one text share a constant, found again by a later generation into the module.
    EXPECT_EQ(LineBytes("x := \"abc\" < \"abc\""), "40 00 42 00 42 00 62 72 0a 2a");
    EXPECT_EQ(LineBytes("y := \"abc\" = 0.25"), "40 01 42 00 42 01 60 72 0a 2a");
    EXPECT_EQ(module.Constants().Count(), 2u);
    EXPECT_EQ(Text(module.Constants()[1]), "0.25");
}

TEST_F(CodeGen, CopiesOnlyWhereAValueIsChanged) {
    // x + y works on a copy of x; x += y adds into x itself.
    EXPECT_EQ(LineBytes("x + y"), "50 00 40 01 a1 2a");
    EXPECT_EQ(LineBytes("x += y"), "40 00 40 01 a1 0a 2a");
    EXPECT_EQ(Run(), "7");
    EXPECT_EQ(x.Value(), 7);
    // A fresh result is moved, a shared one copied.
    EXPECT_EQ(LineBytes("x := y + z"), "40 00 50 01 40 02 a1 73 0a 2a");
    EXPECT_EQ(LineBytes("x := y"), "40 00 40 01 72 0a 2a");
    ASSERT_TRUE(Compile("x := y; y := move z"));
    EXPECT_EQ(Hex(top), "40 00 40 01 76 40 01 40 02 77");
}

TEST_F(CodeGen, StaticMemberChains) {
    DomNamespace p, q;
    DomNumber r(42);
    q.Define(&r, "r");
    p.Define(&q, "q");
    module.Define(&p, "p");   // global 3
    // One load with a two-entry chain; a wanted copy turns it into the copying form.
    EXPECT_EQ(LineBytes("p.q.r"), "51 03 00 80 2a");
    EXPECT_EQ(Run(), "42");
    EXPECT_EQ(LineBytes("p.q.r := 5"), "41 03 00 80 42 00 72 0a 2a");
    EXPECT_EQ(Run(), "5");
    // A member found by name at run time, in place for an assignment.
    EXPECT_EQ(LineBytes("p.q.s"), "41 03 80 5e 73 00 2a");
    EXPECT_EQ(Run(), "<nil>");
}

// More than 32 static members continue as member loads: no instruction carries a longer chain.
TEST_F(CodeGen, LongChainsAreSplit) {
    const int kDepth = 40;
    DomNamespace levels[kDepth];
    DomNumber leaf(7);
    levels[kDepth - 1].Define(&leaf, "m");
    for (int i = kDepth - 2; i >= 0; --i)
        levels[i].Define(&levels[i + 1], "m");
    module.Define(&levels[0], "deep");
    std::string text = "deep";
    for (int i = 0; i < kDepth; ++i)
        text += ".m";
    ASSERT_TRUE(Compile(text, true)) << Error();
    EXPECT_EQ(Run(), "7");
    for (uint32_t pos = 0; pos < top.CodeSize();) {
        const uint8_t* ip = top.CodeStart() + pos;
        uint32_t entries = 0;
        if (DomOpcodeHasChain(*ip))
            for (const uint8_t* e = ip + InstructionLength(ip, false); entries < 64; ++e) {
                ++entries;
                if (*e & kDomChainLastBit)
                    break;
            }
        EXPECT_LE(entries, kDomMaxChainEntries);
        pos += InstructionLength(ip, true);
    }
}

TEST_F(CodeGen, CallsOfKnownFunctions) {
    // Two parameters, three arguments: the third is evaluated and dropped; call 2. The unused
    // parameter b takes its argument in place, the used a a copy.
    ASSERT_TRUE(Compile("def f(a, b) return a end; f(1, 2, inc x)"));
    EXPECT_EQ(Hex(top), "40 03 11 42 00 40 00 95 22 01");
    EXPECT_EQ(Run(), "<nil>");
    EXPECT_EQ(x.Value(), 4);
    // Fewer arguments than parameters: the call carries what was pushed, and the function
    // returns nil without running (it would run off with the stack misread otherwise).
    ASSERT_TRUE(Compile("def g(a, b) return 9 end; return g(1)"));
    EXPECT_EQ(Hex(top), "40 04 42 01 21 2a");
    EXPECT_EQ(Run(), "<nil>");
    // One argument to a function without parameters: dropped, and call 0.
    ASSERT_TRUE(Compile("def h() return 5 end; return h(inc x)"));
    EXPECT_EQ(Hex(top), "40 05 40 00 95 20 2a");
    EXPECT_EQ(Run(), "5");
    EXPECT_EQ(x.Value(), 5);
}

TEST_F(CodeGen, VariableArgumentLists) {
    // Eight arguments of an unknown callee: callb ... callv.
    EXPECT_EQ(LineBytes("x(1, 2, 3, 4, 5, 6, 7, 8)"), "40 00 29 11 12 13 14 15 16 17 18 08 28 2a");
    // A recursive call in tail position with eight parameters is an ordinary call.
    ASSERT_TRUE(Compile("def f(a, b, c, d, e, g, h, i) if a then return f(0, b, c, d, e, g, h, i) end return 3 end"));
    std::string body = Hex(FunctionCode("f"));
    EXPECT_EQ(body.substr(15, 8), "40 03 29");   // the callee, then callb
    EXPECT_EQ(body.find("2b"), std::string::npos);
    ASSERT_TRUE(Compile("f(1, 2, 3, 4, 5, 6, 7, 8)", true));
    EXPECT_EQ(Run(), "3");
}

TEST_F(CodeGen, TailCallsAndMethodCalls) {
    ASSERT_TRUE(Compile("def count(n, acc) if n <= 0 then return acc end return count(n - 1, acc + 1) end"));
    std::string body = Hex(FunctionCode("count"));
    EXPECT_EQ(body.substr(body.size() - 2), "2b");   // tcall ends the function
    ASSERT_TRUE(Compile("count(50000, 0)", true));
    EXPECT_EQ(Run(), "50000");

    // A method of the element being compiled: the receiver's member, then the receiver.
    TyTreeNode* call = Node(kTyNode_Call, {Sym(kTyStorage_This, 2)});
    ASSERT_TRUE(Generate(Discarded(call)));
    EXPECT_EQ(Hex(top), "47 00 82 46 00 30 01");
    TyTreeNode* read = Sym(kTyStorage_This, 5);
    ASSERT_TRUE(Generate(Node(kTyNode_Return, {read})));
    EXPECT_EQ(Hex(top), "57 00 85 2a");
}

TEST_F(CodeGen, CountedLoops) {
    module.Define(&x, "i");   // global 3, the loop variable's name
    ASSERT_TRUE(Compile("for i = 1 .. 10 do x := i end"));
    EXPECT_EQ(Hex(top), "42 00 42 01 fa 0b 00 40 00 58 77 f2 fc ff 3e");
    EXPECT_EQ(Run(), "<nil>");
    EXPECT_EQ(x.Value(), 10);
    // A literal count below 1 emits nothing; an empty body with a pure range nothing either.
    ASSERT_TRUE(Compile("for 0 do x := 1 end"));
    EXPECT_EQ(top.CodeSize(), 0u);
    ASSERT_TRUE(Compile("for y do x end"));
    EXPECT_EQ(top.CodeSize(), 0u);
    // An empty body with a call as its count keeps the call and pops its value.
    ASSERT_TRUE(Compile("for x() do y end"));
    EXPECT_EQ(Hex(top), "40 00 20 01");
    // Stepped, downwards.
    ASSERT_TRUE(Compile("y := 0; for i = 5 .. 1 step -2 do y += i end; return y"));
    EXPECT_EQ(Run(), "9");
    // The value of a loop that never runs is nil.
    EXPECT_EQ(LineBytes("x := for 0 do 1 end"), "40 00 48 72 0a 2a");
    ASSERT_TRUE(Compile("x := for i = 1 .. 3 do i * 2 end", true));
    EXPECT_EQ(Run(), "6");
}

TEST_F(CodeGen, LoopRangeMessages) {
    EXPECT_FALSE(Compile("for 1 .. 10 do x end"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    EXPECT_TRUE(Compile("for (y + 1) .. 10 do x end"));
    EXPECT_FALSE(Compile("for true do x := 1 end"));
    EXPECT_EQ(Error(), "");
    EXPECT_FALSE(Compile("for 1 step 2 do x end"));
    EXPECT_EQ(Error(), "Syntax error.\n");
}

TEST_F(CodeGen, WhileAndRepeatLoops) {
    ASSERT_TRUE(Compile("x := 0; while x < 5 do x := x + 1 end; return x"));
    EXPECT_EQ(Run(), "5");
    ASSERT_TRUE(Compile("repeat x := x - 2 until x < 0 end; return x"));
    EXPECT_EQ(Run(), "-1");
    // A loop whose value is wanted: the last pass's value, or nil when it never runs.
    ASSERT_TRUE(Compile("z := while x < 3 do x := x + 1 end", true));
    EXPECT_EQ(Run(), "3");
    ASSERT_TRUE(Compile("y := while x < 0 do 1 end", true));
    EXPECT_EQ(Run(), "0");
    EXPECT_EQ(y.Value(), 0);
}

TEST_F(CodeGen, IfThenElse) {
    // A then-part that ends in a return needs no jump over the else-part.
    ASSERT_TRUE(Compile("def f(a) if a then return 1 else return 2 end end"));
    EXPECT_EQ(Hex(FunctionCode("f")), "46 00 3a 05 00 11 2a 12 2a");
    // The expression form.
    EXPECT_EQ(LineBytes("y := if x then 1 else 2 end"), "40 01 40 00 3a 08 00 42 00 3b 05 00 42 01 72 0a 2a");
    // The jump over the else-part to the ret became the ret itself.
    ASSERT_TRUE(Compile("def h(a) return if a then 1 else 2 end end"));
    EXPECT_EQ(Hex(FunctionCode("h")), "46 00 3a 07 00 11 2a 00 00 12 2a");
    ASSERT_TRUE(Compile("if x then y := 1 else y := 2 end; return y"));
    EXPECT_EQ(Run(), "1");
}

TEST_F(CodeGen, JumpFixUp) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fixed;
    } cases[] = {
        {"jmp to jmp to ret", {0x3b, 3, 0, 0x3b, 3, 0, 0x2a}, "2a 00 00 2a 00 00 2a"},
        {"jmp to tcall", {0x3b, 3, 0, 0x2b}, "2b 00 00 2b"},
        {"br threaded through a jmp", {0x3a, 4, 0, 0x10, 0x3b, 4, 0, 0x11, 0x12, 0x2a},
         "3a 08 00 10 3b 04 00 11 12 2a"},
        {"br to ret stays a br", {0x3a, 3, 0, 0x2a}, "3a 03 00 2a"},
        {"backward jumps are not followed", {0x10, 0x3b, 0xff, 0xff}, "10 3b ff ff"},
        {"jump to the end is left alone", {0x3b, 3, 0}, "3b 03 00"},
        {"a jmp to itself is not followed", {0x3b, 3, 0, 0x3b, 0, 0}, "3b 03 00 3b 00 00"},
    };
    for (const Case& c : cases) {
        DomModule module;
        DomCode code;
        module.BeginFunction(code);
        module.Code().AppendBytes(c.bytes.data(), uint32_t(c.bytes.size()));
        module.EndFunction();
        code.FixJumps();
        EXPECT_EQ(Hex(code), c.fixed) << c.name;
    }
}

TEST_F(CodeGen, LambdasAndTheirMessages) {
    module.Define(&y, "f");   // global 3
    ASSERT_TRUE(Compile("(a, b) -> a * b", true));
    DomValue* function = context.Execute(top, 0);
    ASSERT_EQ(function->Domain(), DOM_FUNCTION);
    DomNumber six(6), seven(7);
    context.Push(&six);
    context.Push(&seven);
    EXPECT_EQ(Text(function->Call(context, 2)), "42");
    context.Clear();

    EXPECT_FALSE(Compile("(x, 1) -> x", true));
    EXPECT_EQ(Error(), "Syntax error.\n");
    EXPECT_FALSE(Compile("q * 2", true));
    EXPECT_EQ(Error(), "Undefined symbol.\n");
    // A lambda cannot reach the locals of the function around it.
    module.Define(DOM_NUMBER, "number");
    EXPECT_FALSE(Compile("def g(a) number t := 2; return (v -> v * t) end"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
}

// A failed function is closed empty: called later, it returns nil instead of running half-made code.
TEST_F(CodeGen, FailureClosesTheFunctionEmpty) {
    EXPECT_FALSE(Compile("def broken(a) if a then x := 1 end; return 1 .. 3 end"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    DomCode& code = FunctionCode("broken");
    EXPECT_EQ(code.CodeSize(), 0u);
    ASSERT_TRUE(Compile("broken(1)", true));
    EXPECT_EQ(Run(), "<nil>");
}

TEST_F(CodeGen, UnaryCountZeroStillEmitsItsInstruction) {
    // x += 0 becomes inc with count 0: the pop form must still pop x.
    ASSERT_TRUE(Compile("x += 0; return x"));
    EXPECT_EQ(Hex(top), "40 00 94 00 50 00 2a");
    EXPECT_EQ(Run(), "3");
    // More than 255 repetitions in runs of 255.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "inc ";
    EXPECT_EQ(LineBytes(text + "x").substr(0, 17), "40 00 90 ff 90 2d");
    EXPECT_EQ(Run(), "303");
}

// More than 255 operands are applied to the real target in runs of 255.
TEST_F(CodeGen, ManyOperands) {
    std::string text = "x := y";
    for (int i = 0; i < 600; ++i)
        text += " + z";
    ASSERT_TRUE(Compile(text));
    EXPECT_EQ(Run(), "<nil>");
    EXPECT_EQ(x.Value(), 604);
    EXPECT_EQ(y.Value(), 4);
}

TEST_F(CodeGen, JumpsBeyondSixteenBits) {
    std::string wide(40000, 'a');
    EXPECT_FALSE(Compile("if x then y := \"" + wide + "\" | x end"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    EXPECT_FALSE(Compile("for 3 do y := \"" + wide + "\" | x end"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    std::string fits(30000, 'a');
    EXPECT_TRUE(Compile("if x then y := \"" + fits + "\" | x end"));
}

TEST_F(CodeGen, DeepTreesFailInsteadOfExhaustingTheStack) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "x := ";
    EXPECT_FALSE(Compile(text + "1"));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
}

TEST_F(CodeGen, MissingPartsAreInternalErrors) {
    EXPECT_FALSE(Generate(Node(kTyNode_If, {Global(0)})));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    EXPECT_FALSE(Generate(TyTreeNode::Create(kTyNode_Argv)));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    EXPECT_FALSE(Generate(Op(kTyOp_In, {Global(0), Global(1)})));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    EXPECT_FALSE(Generate(Op(kTyOp_Move, {Global(0), Global(1)})));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
    TyTreeNode* copied = Node(kTyNode_Return, {Global(0)});
    copied->copy = 1;
    EXPECT_FALSE(Generate(copied));
    EXPECT_EQ(Error(), "Internal compiler error.\n");
}

TEST_F(CodeGen, ArgumentsAndIndexes) {
    ASSERT_TRUE(Compile("def f() return argv[2] end; def g() return argc end"));
    EXPECT_EQ(Hex(FunctionCode("f")), "42 00 7a 0a 2a");
    // A caller the generator does not know passes surplus arguments, which argv and argc reach.
    DomNumber five(5), six(6), seven(7);
    for (DomNumber* argument : {&five, &six, &seven})
        context.Push(argument);
    EXPECT_EQ(Text(context.Execute(FunctionCode("f"), 3)), "6");
    EXPECT_EQ(Text(context.Execute(FunctionCode("g"), 3)), "3");
    context.Clear();
}

// A method's receiver is passed in place; a function returning its argument returns a copy, so the
// receiver (here the module itself, whose code is running) is not emptied.
TEST_F(CodeGen, ArgumentsAreNotTakenOver) {
    module.Define(&module, "__global");
    ASSERT_TRUE(Compile("def same(v) return v end; def g(a) __global.same(1); return a end; g(1); x := 9"));
    EXPECT_EQ(Hex(FunctionCode("same")), "56 00 2a");
    uint32_t members = module.MemberCount();
    EXPECT_EQ(Run(), "<nil>");
    EXPECT_EQ(x.Value(), 9);
    EXPECT_EQ(module.MemberCount(), members);
}

// Both constant indexes start from the target module's own constants: a generator used for a
// second module does not hand out indexes of the first one's.
TEST(TyCodeGenIndexes, RebuiltForEachModule) {
    TyCodeGen generator;
    DomModule first, second;
    DomNumber target(0);
    first.Define(&target, "t");
    second.Define(&target, "t");
    TyTreeNode* trees[2];
    DomCode codes[2];
    DomModule* modules[2] = {&first, &second};
    DomNumber padding(9);
    first.AddConstant(DomNewHeapCopy(&padding));   // the text lands at index 1 in the first module
    for (int i = 0; i < 2; ++i) {
        trees[i] = TyTreeNode::Create(kTyNode_Root);
        trees[i]->PrependChildren(Op(kTyOp_Assign, {Global(0), Str("abc")}));
        generator.AddFunction(codes[i], trees[i], 1);
        ASSERT_TRUE(generator.Generate(modules[i], true));
    }
    EXPECT_EQ(Hex(codes[0]), "40 00 42 01 72");
    EXPECT_EQ(Hex(codes[1]), "40 00 42 00 72");
    EXPECT_EQ(second.Constants().Count(), 1u);
    for (TyTreeNode* tree : trees)
        TyTreeNode::DeleteChain(tree);
}

// Long loops: each finished pass gives its temporaries back, so the arena stays at a few chunks
// however many passes run; values still referred to (locals made in a late pass, the loop's own
// value) survive.
TEST(CodeGenRun, LongLoopsKeepTheArenaFlat) {
    struct Case {
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        {"def f(n) number s := 0; for i = 1 .. n do s += i * 2 - 1 end; return s end; return f(60000)",
         "3600000000"},
        {"def f(n) string w := \"\"; for i = 1 .. n do w := \"ab\" | i end; return w end; return f(30000)",
         "ab30000"},
        {"def f(n) number s := 0; for i = 1 .. n do for j = 1 .. 3 do s += j * i end end; return s end; "
         "return f(20000)",
         "280000"},  // i reads the inner counter, as the loop registers are shared
        {"def f(n) number s := 0; for i = 1 .. n do if i = 3000 then string w := \"late \" | i end; s += 1 end; "
         "return w | \" \" | s end; return f(30000)",
         "late 3000 30000"},
        {"def f(n) string acc := \"\"; for i = 1 .. n do if i - 10000 * floor(i / 10000) = 0 then "
         "acc |= \"v\" | i end end; return acc end; return f(30000)",
         "v10000v20000v30000"},
        {"number x := 0; x := 0; while x < 60000 do x := x + 1 end; return x", "60000"},
        {"def f(n) return for i = 1 .. n do i * 3 end end; return f(60000)", "180000"},
    };
    for (const Case& c : cases) {
        DomModule module;
        DomNamespace::DefineStandardNames(module);
        TyParser parser;
        TyTreeNode root(kTyNode_Root);
        ASSERT_TRUE(parser.CompileSource(TextStream(c.script), &root, &module)) << c.script;
        root.Optimize(kTyPass_All);
        TyCodeGen generator;
        DomCode top;
        generator.AddFunction(top, &root, 1);
        ASSERT_TRUE(generator.Generate(&module, true)) << c.script;
        DomContext context;
        DomValue* result = context.Execute(top, 0);
        EXPECT_EQ(Std(result->ToString()), c.result) << c.script;
        EXPECT_LE(context.ChunkCount(), 3u) << c.script;
        context.ReleaseFrame();
    }
}
