// The machine on hand-assembled byte code: calls, frames, results, loops, registers, argument lists.
#include "ByteCodeAssembler.h"
#include "ScriptTestUtil.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

typedef ByteCodeAssembler Asm;

// Counts its destructions; cannot be copied (ByteSize 0), so a result of it stays in place.
class Counted final : public DomValue {
public:
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }

private:
    int* destroyed;
};

// A module with its functions: function values are globals 0, 1 ... in the order they are added.
class Program {
public:
    // Adds a function value as the next global; returns it.
    DomFunction& Function(const Asm& code, uint32_t params, std::initializer_list<DomValue*> locals = {}) {
        functions.emplace_back(new DomFunction());
        DomFunction& f = *functions.back();
        AddFunction(module, f.code, code.Bytes(), params, locals);
        module.Define(&f, "");
        return f;
    }
    // Adds a plain global; returns its index.
    uint32_t Global(DomValue* value) { return module.Define(value, ""); }
    // Runs the code as a host does: arguments pushed, Execute, arguments popped.
    DomValue* Run(DomContext& context, DomCode& code, std::initializer_list<DomValue*> args = {}) {
        for (DomValue* arg : args)
            context.Push(arg);
        DomValue* result = context.Execute(code, uint32_t(args.size()));
        context.Pop(uint32_t(args.size()));
        return result;
    }

    DomModule module;
    std::vector<std::unique_ptr<DomFunction>> functions;
};

// Fresh arguments of the three kinds a fused step must treat as the separate steps do: a number,
// NaN and a text. A plain ld hands the argument itself to the operator, so each run gets its own.
struct ArgumentKinds {
    DomNumber seven{7}, nan{std::nan("")};
    DomString seventy{String("70")};
    DomValue* operator[](int kind) {
        DomValue* const all[3] = {&seven, &nan, &seventy};
        return all[kind];
    }
};

}  // namespace

TEST(DomMachine, CallsWithTooFewAndTooManyArguments) {
    Program p;
    // f(a, b): the argument count, then argument 3 through argv.
    DomFunction& f = p.Function(Asm().Op(kDomOp_LdiArgc).Ldi(3).Op(kDomOp_Argv).Op(kDomOp_Add + 1).Op(kDomOp_Ret), 2);
    DomContext context;
    DomNumber one(1), two(2), ten(10);
    EXPECT_EQ(p.Run(context, f.code, {&one}), &gDomNil) << "too few arguments: nil, the body does not run";
    EXPECT_EQ(context.StackCount(), 0u);
    EXPECT_EQ(context.FrameCount(), 0u);
    DomValue* result = p.Run(context, f.code, {&one, &two, &ten});
    EXPECT_EQ(result->ToNumber(), 13.0) << "argc 3 plus the third argument, reached through argv";
    EXPECT_EQ(context.StackCount(), 0u);

    // The same through a script-to-script call: caller pushes f and three arguments.
    Program q;
    DomFunction& g = q.Function(Asm().Op(kDomOp_LdiArgc).Op(kDomOp_Ret), 2);
    DomFunction& main = q.Function(Asm()
                                       .Indexed(kDomOp_LdGlobal, 0).Ldi(1).Ldi(2).Ldi(3).Op(kDomOp_Call + 3)
                                       .Indexed(kDomOp_LdGlobal, 0).Ldi(1).Op(kDomOp_Call + 1)
                                       .Op(kDomOp_Cat + 1).Op(kDomOp_Ret),
                                   0);
    (void)g;
    EXPECT_EQ(Text(q.Run(context, main.code)), "3") << "3 cat nil (nil has no text)";
}

TEST(DomMachine, ArgvOutsideTheArgumentsAndUninitialisedLocalsGiveNil) {
    Program p;
    // argv 0, argv 3 and argv -1 of a function called with two arguments; then local 0 unread.
    DomFunction& f = p.Function(Asm()
                                    .Ldi(0).Op(kDomOp_Argv)
                                    .Ldi(3).Op(kDomOp_Argv)
                                    .Ldi(-1).Op(kDomOp_Argv)
                                    .Indexed(kDomOp_LdLocal, 0)
                                    .Indexed(kDomOp_LdcLocal, 0)
                                    .Indexed(kDomOp_LdArg, 5)
                                    .Op(kDomOp_Cat + 3).Op(kDomOp_Cat + 2).Op(kDomOp_Ret),
                                1, {&gDomTrue});
    DomContext context;
    DomNumber a(1), b(2);
    DomValue* result = p.Run(context, f.code, {&a, &b});
    EXPECT_EQ(result->Domain(), DOM_NIL) << "every operand was nil";

    // argv r0 in a loop over 1..4 with two arguments: passes 3 and 4 read nil.
    Program q;
    DomString acc(String(""));
    uint32_t ga = q.Global(&acc);
    DomFunction& g = q.Function(Asm()
                                    .Ldi(4).Ldi(1).Jump(kDomOp_LpentRange, "end")
                                    .Label("body").Indexed(kDomOp_LdGlobal, ga).Op(kDomOp_ArgvR0).Op(kDomOp_CatP + 1)
                                    .Jump(kDomOp_LoopRange, "body")
                                    .Op(kDomOp_LpxitR1)
                                    .Label("end").Indexed(kDomOp_LdGlobal, ga).Op(kDomOp_Ret),
                                0);
    DomString x(String("x")), y(String("y"));
    EXPECT_EQ(Text(q.Run(context, g.code, {&x, &y})), "xy<nil><nil>");
}

TEST(DomMachine, ReturnedValuesSurviveTheirFrame) {
    Program p;
    // make(a): a new string "hello " cat a, returned from a frame that is released on return.
    DomFunction& make = p.Function(Asm().Text(kDomOp_LdiText, "hello ").Indexed(kDomOp_LdArg, 0)
                                       .Op(kDomOp_Cat + 1).Op(kDomOp_Ret),
                                   1);
    DomFunction& nilResult = p.Function(Asm().Op(kDomOp_LdNil).Op(kDomOp_Ret), 1);
    DomContext context;
    DomString world(String("world, a text too long for the inline store"));
    context.PushFrameMark();  // the host's own frame, so the result's record is visible
    DomValue* result = p.Run(context, make.code, {&world});
    EXPECT_EQ(Text(result), "hello world, a text too long for the inline store");
    EXPECT_EQ(context.ValueCount(), 1u) << "the callee's values are gone; the result is the caller's";
    EXPECT_EQ(context.FrameCount(), 1u);

    DomValue* nil = p.Run(context, nilResult.code, {&world});
    EXPECT_EQ(nil->Domain(), DOM_NIL);
    EXPECT_NE(nil, &gDomNil) << "a returned shared nil arrives as a new nil";
    context.ReleaseFrame();
    context.PopFrameMark();

    // A result that cannot be copied leaves the callee's temporaries to the caller's frame.
    int destroyed = 0;
    Counted counted(&destroyed);
    Program q;
    uint32_t g = q.Global(&counted);
    DomFunction& keep = q.Function(Asm().Text(kDomOp_LdiText, "temporary").Op(kDomOp_Pop)
                                       .Indexed(kDomOp_LdGlobal, g).Op(kDomOp_Ret),
                                   1);
    context.PushFrameMark();
    EXPECT_EQ(q.Run(context, keep.code, {&world}), &counted);
    EXPECT_EQ(context.ValueCount(), 1u) << "the temporary string stays recorded";
    context.ReleaseFrame();
    context.PopFrameMark();
    EXPECT_EQ(destroyed, 0);
}

TEST(DomMachine, ScriptCallsReturnThroughCallRecords) {
    Program p;
    // sum(n) = n = 0 ? 0 : n + sum(n - 1), not in tail position: one call record per level.
    p.Function(Asm()
                   .Indexed(kDomOp_LdArg, 0).Ldi(0).Op(kDomOp_Eq).Jump(kDomOp_Br, "recurse")
                   .Ldi(0).Op(kDomOp_Ret)
                   .Label("recurse")
                   .Indexed(kDomOp_LdcArg, 0)
                   .Indexed(kDomOp_LdGlobal, 0).Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Dec + 1).Op(kDomOp_Call + 1)
                   .Op(kDomOp_Add + 1).Op(kDomOp_Ret),
               1);
    DomContext context;
    DomNumber n(3000);
    DomValue* result = p.Run(context, p.functions[0]->code, {&n});
    EXPECT_EQ(result->ToNumber(), 3000.0 * 3001.0 / 2.0);
    EXPECT_EQ(context.CallRecords().Count(), 0u);
    EXPECT_EQ(context.StackCount(), 0u);

    // count(n, acc) = n = 0 ? acc : count(n - 1, acc + 1) as a self tail call.
    Program q;
    q.Function(Asm()
                   .Indexed(kDomOp_LdArg, 0).Ldi(0).Op(kDomOp_Eq).Jump(kDomOp_Br, "again")
                   .Indexed(kDomOp_LdArg, 1).Op(kDomOp_Ret)
                   .Label("again")
                   .Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Dec + 1)
                   .Indexed(kDomOp_LdcArg, 1).Op(kDomOp_Inc + 1)
                   .Op(kDomOp_TCall),
               2);
    DomNumber start(50000), zero(0);
    EXPECT_EQ(q.Run(context, q.functions[0]->code, {&start, &zero})->ToNumber(), 50000.0);
    EXPECT_EQ(context.StackCount(), 0u);
}

TEST(DomMachine, CountedLoops) {
    struct Case {
        const char* name;
        double count;
        double passes;
    };
    const Case cases[] = {{"count 2.7 runs twice", 2.7, 2}, {"count 0.5 does not run", 0.5, 0},
                          {"count 3 runs three times", 3, 3}, {"NaN does not run", NAN, 0}};
    for (const Case& c : cases) {
        Program p;
        DomNumber passes(0), sum(0);
        uint32_t gp = p.Global(&passes), gs = p.Global(&sum);
        DomFunction& f = p.Function(Asm()
                                        .LdiDouble(c.count).Jump(kDomOp_LpentR0, "end")
                                        .Label("body")
                                        .Indexed(kDomOp_LdGlobal, gp).Op(kDomOp_IncP + 1)
                                        .Indexed(kDomOp_LdGlobal, gs).Op(kDomOp_LdcR + 0).Op(kDomOp_AddP + 1)
                                        .Jump(kDomOp_LoopR0, "body")
                                        .Op(kDomOp_LpxitR0)
                                        .Label("end").Op(kDomOp_LdcR + 0).Op(kDomOp_Ret),
                                    0);
        DomContext context;
        DomValue* r0 = p.Run(context, f.code);
        EXPECT_EQ(passes.Value(), c.passes) << c.name;
        EXPECT_EQ(r0->ToNumber(), 0.0) << c.name << ": r0 is restored after the loop";
        if (c.count == 2.7) {
            EXPECT_EQ(sum.Value(), 2.7 + (2.7 - 1.0)) << "r0 counts 2.7, then 1.7";
        }
    }
}

TEST(DomMachine, RangedAndSteppedLoops) {
    struct Case {
        const char* name;
        double step, end, start;
        bool stepped;
        bool valued;        // lppent / loopp forms
        const char* digits; // r0 of every pass, appended as text
    };
    const Case cases[] = {
        {"step -1 from 5 to 1", -1, 1, 5, true, false, "54321"},
        {"range 1 to 3", 0, 3, 1, false, false, "123"},
        {"range 3 to 1 is skipped", 0, 1, 3, false, false, ""},
        {"step 2 from 1 to 6", 2, 6, 1, true, false, "135"},
        {"step -0.0 counts down, so 2 to 3 is skipped", -0.0, 3, 2, true, false, ""},
        {"step -1 from 1 to 5 is skipped", -1, 5, 1, true, false, ""},
        {"range 1 to 2 with a value", 0, 2, 1, false, true, "12"},
    };
    for (const Case& c : cases) {
        Program p;
        DomString digits(String(""));
        uint32_t gd = p.Global(&digits);
        uint8_t enter = c.stepped ? (c.valued ? kDomOp_LppentStep : kDomOp_LpentStep)
                                  : (c.valued ? kDomOp_LppentRange : kDomOp_LpentRange);
        uint8_t close = c.stepped ? (c.valued ? kDomOp_LoopPStep : kDomOp_LoopStep)
                                  : (c.valued ? kDomOp_LoopPRange : kDomOp_LoopRange);
        Asm code;
        // r0 = 7 and r1 = 8 outside, to see them restored.
        code.Ldi(8).Ldi(7).Jump(kDomOp_LpentRange, "outerEnd");
        if (c.stepped)
            code.LdiDouble(c.step);
        code.LdiDouble(c.end).LdiDouble(c.start).Jump(enter, "end")
            .Label("body")
            .Indexed(kDomOp_LdGlobal, gd).Op(kDomOp_LdcR + 0).Op(kDomOp_CatP + 1);
        if (c.valued)
            code.Op(kDomOp_LdcR + 0);  // the pass's value
        code.Jump(close, "body").Op(c.stepped ? kDomOp_LpxitR2 : kDomOp_LpxitR1).Label("end");
        if (c.valued)
            code.Op(kDomOp_Pop);  // the loop's value: the last pass's, or nil when skipped
        code.Text(kDomOp_LdiText, "").Op(kDomOp_LdcR + 0).Op(kDomOp_LdcR + 1).Op(kDomOp_Cat + 2).Op(kDomOp_Ret)
            .Label("outerEnd").Op(kDomOp_LdNil).Op(kDomOp_Ret);
        DomFunction& f = p.Function(code, 0);
        DomContext context;
        DomValue* registers = p.Run(context, f.code);
        EXPECT_EQ(Text(&digits), c.digits) << c.name;
        EXPECT_EQ(Text(registers), "78") << c.name << ": r0 and r1 of the enclosing loop are back";
        EXPECT_EQ(context.StackCount(), 0u) << c.name;
    }

    // lppent pushes nil when the loop is skipped; the loop's value is then nil.
    Program q;
    DomFunction& skipped = q.Function(Asm().Ldi(1).Ldi(3).Jump(kDomOp_LppentRange, "end")
                                          .Label("body").Ldi(5).Jump(kDomOp_LoopPRange, "body").Op(kDomOp_LpxitR1)
                                          .Label("end").Op(kDomOp_Ret),
                                      0);
    DomContext context;
    EXPECT_EQ(q.Run(context, skipped.code), &gDomNil);
}

TEST(DomMachine, ReturnFromInsideACountedLoopRestoresTheCallersRegisters) {
    Program p;
    // inner(): enters two counted loops and returns from inside, without their lpxit.
    p.Function(Asm().Ldi(5).Jump(kDomOp_LpentR0, "end").Label("a")
                   .Ldi(7).Jump(kDomOp_LpentR0, "end2").Label("b")
                   .Ldi(1).Op(kDomOp_Ret)
                   .Jump(kDomOp_LoopR0, "b").Op(kDomOp_LpxitR0).Label("end2")
                   .Jump(kDomOp_LoopR0, "a").Op(kDomOp_LpxitR0).Label("end")
                   .Op(kDomOp_LdNil).Op(kDomOp_Ret),
               0);
    // main(): r0 = 6 in an outer loop, an inner loop of 2 passes calls inner() each time; after the
    // inner loop's lpxit r0 must be 6 again.
    DomFunction& main = p.Function(Asm().Ldi(6).Jump(kDomOp_LpentR0, "outerEnd").Label("outer")
                                       .Ldi(2).Jump(kDomOp_LpentR0, "innerEnd").Label("inner")
                                       .Indexed(kDomOp_LdGlobal, 0).Op(kDomOp_Call + 0).Op(kDomOp_Pop)
                                       .Jump(kDomOp_LoopR0, "inner").Op(kDomOp_LpxitR0).Label("innerEnd")
                                       .Op(kDomOp_LdcR + 0).Op(kDomOp_Ret)
                                       .Label("outerEnd").Op(kDomOp_LdNil).Op(kDomOp_Ret),
                                   0);
    DomContext context;
    EXPECT_EQ(p.Run(context, main.code)->ToNumber(), 6.0);
    // A host call (a nested Execute) that returns from inside a loop leaves no saves behind either.
    EXPECT_EQ(p.Run(context, p.functions[0]->code)->ToNumber(), 1.0);
    EXPECT_EQ(context.PopRegister(0), 0.0) << "the save stack is empty again";
    context.PushRegister(0, 42.0);
    p.Run(context, p.functions[0]->code);
    EXPECT_EQ(context.PopRegister(0), 42.0) << "the run left the saves below it alone";
}

TEST(DomMachine, ARunThatFirstPopsTheHostsSaveEndsWithTheDepthItFound) {
    Program p;
    // lpxit takes the host's saved 42 into r0; the loop entered after it saves r0 again, and the
    // return from inside that loop leaves the save behind: the depths at the run's start decide
    // what is cut, not the depths at its first push.
    DomFunction& f = p.Function(Asm().Op(kDomOp_LpxitR0)
                                    .Ldi(3).Jump(kDomOp_LpentR0, "end").Label("a")
                                    .Op(kDomOp_LdcR + 0).Op(kDomOp_Ret)
                                    .Jump(kDomOp_LoopR0, "a").Op(kDomOp_LpxitR0).Label("end")
                                    .Op(kDomOp_LdNil).Op(kDomOp_Ret),
                                0);
    DomContext context;
    context.PushRegister(0, 42.0);
    EXPECT_EQ(p.Run(context, f.code)->ToNumber(), 3.0);
    EXPECT_EQ(context.PopRegister(0), 42.0) << "the loop's save of r0 stays: the run found one save";
    EXPECT_EQ(context.PopRegister(0), 0.0);
}

TEST(DomMachine, StackOperationsAndAssignment) {
    Program p;
    DomNumber target(1);
    uint32_t gt = p.Global(&target);
    // pop 3 after three pushes, dup then cp (a value assigned to itself), xchg, clone.
    DomFunction& f = p.Function(Asm()
                                    .Ldi(1).Ldi(2).Ldi(3).Op(3)
                                    .Indexed(kDomOp_LdGlobal, gt).Op(kDomOp_Dup).Op(kDomOp_CpP)
                                    .Indexed(kDomOp_LdGlobal, gt).Op(kDomOp_Clone).Ldi(5).Op(kDomOp_Add + 1)
                                    .Ldi(4).Op(kDomOp_Xchg).Op(kDomOp_Sub + 1)
                                    .Op(kDomOp_Ret),
                                0);
    DomContext context;
    context.Push(&gDomNil);  // something of the host's below
    EXPECT_EQ(context.Execute(f.code, 0)->ToNumber(), 4.0 - (1 + 5));
    EXPECT_EQ(target.Value(), 1.0) << "the clone was changed, not the global";
    EXPECT_EQ(context.StackCount(), 1u);
    EXPECT_EQ(context.StackAt(0), &gDomNil);
}

TEST(DomMachine, LoadsAndLocals) {
    Program p;
    DomNumber five(5);
    DomString text(String("abc"));
    uint32_t c0 = p.module.AddConstant(DomNewHeapCopy(&five));
    uint32_t c1 = p.module.AddConstant(DomNewHeapCopy(&text));
    DomNamespace inner;
    DomNumber deep(42);
    inner.Define(&gDomNil, "first");
    inner.Define(&deep, "deep");
    DomNamespace outer;
    outer.Define(&inner, "inner");
    uint32_t go = p.Global(&outer);
    // local 0 starts as a copy of 10 and is incremented; the initial value stays 10.
    DomNumber ten(10);
    DomFunction& f = p.Function(Asm()
                                    .Indexed(kDomOp_LdInit, 0).Op(kDomOp_IncP + 1)
                                    .Indexed(kDomOp_LdInitP, 1)
                                    .Indexed(kDomOp_LdLocal, 0)
                                    .Indexed(kDomOp_LdConst, c0).Op(kDomOp_Add + 1)      // 11 + 5
                                    .Indexed(kDomOp_LdGlobal + 1, go).Chain(0, false).Chain(1, true)
                                    .Op(kDomOp_Add + 1)                                  // + 42
                                    .Indexed(kDomOp_LdcConst, c1).Text(kDomOp_LdFind, "empty")
                                    .Op(kDomOp_Pop)
                                    .Op(kDomOp_Ret),
                                0, {&ten, &text});
    DomContext context;
    EXPECT_EQ(p.Run(context, f.code)->ToNumber(), 58.0);
    EXPECT_EQ(f.code.locals.MemberAt(context, 0)->ToNumber(), 10.0) << "the initial value is copied";
    EXPECT_EQ(p.module.Constants()[c0]->ToNumber(), 5.0) << "the local was changed, not the constant";

    // ld member, ldc member, dxcg and mcall on a string member: "abc".empty() is false.
    Program q;
    DomFunction& g = q.Function(Asm()
                                    .Text(kDomOp_LdiText, "abc").Text(kDomOp_DxcgFind, "empty")
                                    .Op(kDomOp_MCall + 0)
                                    .Op(kDomOp_Ret),
                                0);
    EXPECT_EQ(q.Run(context, g.code)->ToBool(), false);
    DomFunction& h = q.Function(Asm().Indexed(kDomOp_LdGlobal, q.Global(&outer))
                                    .Indexed(kDomOp_LdcMember + 1, 0).Chain(1, true)
                                    .Op(kDomOp_Ret),
                                0);
    DomValue* copy = q.Run(context, h.code);
    EXPECT_EQ(copy->ToNumber(), 42.0);
    EXPECT_NE(copy, &deep) << "ldc makes a copy";
}

TEST(DomMachine, ComparisonsBranchesAndIndexing) {
    Program p;
    // (2 < 3) and not (3 <= 2): "yes", else "no".
    DomFunction& f = p.Function(Asm()
                                    .Ldi(2).Ldi(3).Op(kDomOp_Lt).Jump(kDomOp_Br, "no")
                                    .Ldi(3).Ldi(2).Op(kDomOp_Gt).Jump(kDomOp_Br, "no")
                                    .Text(kDomOp_LdiText, "yes").Jump(kDomOp_Jmp, "end")
                                    .Label("no").Text(kDomOp_LdiText, "no")
                                    .Label("end").Op(kDomOp_Ret),
                                0);
    DomContext context;
    EXPECT_EQ(Text(p.Run(context, f.code)), "yes");

    // idx r0 truncates r0 toward zero: "xyz"[2.9] is "y"; idx by value likewise.
    DomFunction& g = p.Function(Asm()
                                    .LdiDouble(2.9).LdiDouble(2.9).Jump(kDomOp_LpentRange, "end")
                                    .Label("body").Text(kDomOp_LdiText, "xyz").Op(kDomOp_IdxR0)
                                    .Text(kDomOp_LdiText, "xyz").LdiDouble(3.5).Op(kDomOp_Idx)
                                    .Op(kDomOp_Cat + 1).Op(kDomOp_Ret)
                                    .Label("end").Op(kDomOp_LdNil).Op(kDomOp_Ret),
                                0);
    EXPECT_EQ(Text(p.Run(context, g.code)), "yz");

    // An invalid opcode ends the function with nil.
    DomFunction& h = p.Function(Asm().Ldi(1).Op(73).Op(kDomOp_Ret), 0);
    EXPECT_EQ(p.Run(context, h.code), &gDomNil);
    // Running off the end returns nil too.
    DomFunction& e = p.Function(Asm().Ldi(1), 0);
    EXPECT_EQ(p.Run(context, e.code), &gDomNil);
}

TEST(DomMachine, ABrRightBehindAComparisonGoesAsItsValue) {
    // Each comparison on numbers (NaN too), texts and a mix: the value it gives as an operand and
    // the way a br right behind it goes must agree.
    const uint8_t ops[] = {kDomOp_Eq, kDomOp_Ne, kDomOp_Lt, kDomOp_Ge, kDomOp_Le, kDomOp_Gt};
    DomNumber one(1), two(2), nan(std::nan(""));
    DomString a(String("a")), b(String("b"));
    const std::pair<DomValue*, DomValue*> operands[] = {{&one, &two}, {&two, &one}, {&one, &one}, {&nan, &one},
                                                        {&one, &nan}, {&a, &b},     {&b, &a},     {&a, &a},
                                                        {&one, &a}};
    DomContext context;
    for (uint8_t op : ops) {
        Program p;
        DomFunction& value = p.Function(Asm().Indexed(kDomOp_LdArg, 0).Indexed(kDomOp_LdArg, 1).Op(op).Op(kDomOp_Ret), 2);
        DomFunction& branch = p.Function(Asm()
                                             .Indexed(kDomOp_LdArg, 0).Indexed(kDomOp_LdArg, 1).Op(op)
                                             .Jump(kDomOp_Br, "false")
                                             .Text(kDomOp_LdiText, "true").Op(kDomOp_Ret)
                                             .Label("false").Text(kDomOp_LdiText, "false").Op(kDomOp_Ret),
                                         2);
        for (const auto& pair : operands) {
            bool result = p.Run(context, value.code, {pair.first, pair.second})->ToBool();
            EXPECT_EQ(Text(p.Run(context, branch.code, {pair.first, pair.second})), result ? "true" : "false")
                << "opcode " << int(op) << " on " << Text(pair.first) << ", " << Text(pair.second);
        }
    }

    // A br back to the loop's top after the test: 20000 passes; a comparison that ends the code
    // runs off the end.
    Program q;
    DomNumber counter(0);
    uint32_t g = q.Global(&counter);
    DomFunction& loop = q.Function(Asm()
                                       .Label("top").Indexed(kDomOp_LdGlobal, g).Op(kDomOp_IncP + 1)
                                       .Indexed(kDomOp_LdGlobal, g).Ldi(20000).Op(kDomOp_Ge).Jump(kDomOp_Br, "top")
                                       .Indexed(kDomOp_LdGlobal, g).Op(kDomOp_Ret),
                                   0);
    EXPECT_EQ(q.Run(context, loop.code)->ToNumber(), 20000.0);
    DomFunction& last = q.Function(Asm().Ldi(1).Ldi(2).Op(kDomOp_Lt), 0);
    EXPECT_EQ(q.Run(context, last.code), &gDomNil);
}

TEST(DomMachine, AnArgumentWithAConstantBehindGoesAsTheSeparateSteps) {
    // An argument loaded (ld or ldc) with a constant and an operator right behind must give what
    // the same steps give with nops between them, in the result and in the argument itself:
    // numbers, NaN, texts, a text constant, a constant at a two-byte index, the popping forms,
    // comparisons through a br, code that ends after the constant.
    Program p;
    DomNumber two(2), three(3);
    DomString x(String("x"));
    const uint32_t number = p.module.AddConstant(DomNewHeapCopy(&two));   // the module owns its constants
    const uint32_t text = p.module.AddConstant(DomNewHeapCopy(&x));
    for (int i = 0; i < 70; ++i)
        p.module.AddConstant(DomNewHeapCopy(&gDomNil));
    const uint32_t wide = p.module.AddConstant(DomNewHeapCopy(&three));
    ASSERT_GE(wide, 64u);
    enum Ending { kRet, kArgument, kBranch };
    const std::pair<uint8_t, Ending> ops[] = {
        {kDomOp_Add + 1, kRet},      {kDomOp_Sub + 1, kRet}, {kDomOp_Mul + 1, kRet}, {kDomOp_Div + 1, kRet},
        {kDomOp_Cat + 1, kRet},      {kDomOp_SubP + 1, kArgument}, {kDomOp_Lt, kBranch}, {kDomOp_Ge, kBranch}};
    DomContext context;
    for (uint8_t load : {kDomOp_LdArg, kDomOp_LdcArg}) {
        for (uint32_t constant : {number, text, wide}) {
            for (const auto& op : ops) {
                Asm joined, apart;
                joined.Indexed(load, 0).Indexed(kDomOp_LdConst, constant).Op(op.first);
                apart.Indexed(load, 0).Op(kDomOp_Nop).Indexed(kDomOp_LdConst, constant).Op(kDomOp_Nop).Op(op.first);
                for (Asm* code : {&joined, &apart}) {
                    if (op.second == kRet)
                        code->Op(kDomOp_Ret);
                    else if (op.second == kArgument)
                        code->Indexed(kDomOp_LdArg, 0).Op(kDomOp_Ret);
                    else
                        code->Jump(kDomOp_Br, "no").Text(kDomOp_LdiText, "on").Op(kDomOp_Ret)
                            .Label("no").Text(kDomOp_LdiText, "off").Op(kDomOp_Ret);
                }
                DomFunction& f = p.Function(joined, 1);
                DomFunction& g = p.Function(apart, 1);
                for (int kind = 0; kind < 3; ++kind) {
                    ArgumentKinds args, args2;
                    const std::string expected = Text(p.Run(context, g.code, {args2[kind]}));
                    context.ReleaseFrame();
                    EXPECT_EQ(Text(p.Run(context, f.code, {args[kind]})), expected)
                        << "load " << int(load) << ", constant " << constant << ", opcode " << int(op.first)
                        << ", argument " << Text(args[kind]);
                    context.ReleaseFrame();
                    EXPECT_EQ(Text(args[kind]), Text(args2[kind])) << "the argument afterwards";
                }
            }
        }
        // Code that ends right after the constant runs off the end.
        Asm cut;
        cut.Indexed(load, 0).Indexed(kDomOp_LdConst, number);
        DomNumber seven(7);
        EXPECT_EQ(p.Run(context, p.Function(cut, 1).code, {&seven}), &gDomNil);
    }
    EXPECT_EQ(context.StackCount(), 0u);
}

// The one-argument forms of the operators a fused step may take up, plain and popping, and one it
// must leave alone (cat).
const uint8_t kOneArgumentOperators[] = {kDomOp_Add + 1,  kDomOp_Sub + 1,  kDomOp_Mul + 1,
                                         kDomOp_Div + 1,  kDomOp_AddP + 1, kDomOp_SubP + 1,
                                         kDomOp_MulP + 1, kDomOp_DivP + 1, kDomOp_Cat + 1};

TEST(DomMachine, ARegisterWithAnOperatorBehindGoesAsTheSeparateSteps) {
    // ldc r with a one-argument operator right behind must leave the target as the same steps do
    // with a nop between them: each operator in its plain and popping form, into a number (NaN and
    // -0 among them), a var holding a number, a var holding a text and a text, over the passes of a
    // counted loop whose r0 runs 3.5, 2.5, 1.5.
    DomContext context;
    for (uint8_t op : kOneArgumentOperators) {
        for (int kind = 0; kind < 6; ++kind) {
            std::string results[2];
            for (int apart = 0; apart < 2; ++apart) {
                Program p;
                DomNumber seven(7), nan(std::nan("")), negativeZero(-0.0);
                DomString text(String("x"));
                DomVar numberVar, textVar;
                numberVar.Assign(&seven);
                textVar.Assign(&text);
                DomValue* const targets[6] = {&seven, &nan, &negativeZero, &numberVar, &textVar, &text};
                const uint32_t target = p.Global(targets[kind]);
                Asm code;
                code.LdiDouble(3.5).Jump(kDomOp_LpentR0, "end").Label("body").Indexed(kDomOp_LdGlobal, target)
                    .Op(kDomOp_LdcR + 0);
                if (apart)
                    code.Op(kDomOp_Nop);
                code.Op(op);
                if (!(op & 4))
                    code.Op(kDomOp_Pop);
                code.Jump(kDomOp_LoopR0, "body").Op(kDomOp_LpxitR0).Label("end")
                    .Indexed(kDomOp_LdGlobal, target).Op(kDomOp_Ret);
                DomFunction& f = p.Function(code, 0);
                results[apart] = Text(p.Run(context, f.code));
                context.ReleaseFrame();
                EXPECT_EQ(context.StackCount(), 0u) << "opcode " << int(op) << ", target " << kind;
            }
            EXPECT_EQ(results[0], results[1]) << "opcode " << int(op) << ", target " << kind;
        }
    }
    // A register at the bottom of the stack, or at the end of the code, is pushed as it is.
    Program q;
    DomFunction& alone = q.Function(Asm().LdiDouble(2.0).Jump(kDomOp_LpentR0, "end").Label("body")
                                         .Op(kDomOp_LdcR + 0).Op(kDomOp_Ret).Label("end").Op(kDomOp_LdNil).Op(kDomOp_Ret),
                                    0);
    EXPECT_EQ(Text(q.Run(context, alone.code)), "2");
    context.ReleaseFrame();
}

TEST(DomMachine, AnArgumentWithASmallNumberOrAStepBehindGoesAsTheSeparateSteps) {
    // Each comparison of an argument with a small integer or a number constant, as a value and
    // through a br; a copied argument stepped by inc or dec at once; a copied argument returned at
    // once, from a function with a frame and from one without. Each must give what the same steps
    // give with nops between them, in the result and in the argument itself, for numbers, NaN and
    // texts; code that ends inside the steps runs off the end as before.
    Program p;
    DomNumber two(2);
    const uint32_t number = p.module.AddConstant(DomNewHeapCopy(&two));
    const uint8_t compares[] = {kDomOp_Eq, kDomOp_Ne, kDomOp_Lt, kDomOp_Ge, kDomOp_Le, kDomOp_Gt};
    std::vector<std::pair<Asm, Asm>> cases;  // joined and apart, each ending in a ret
    for (uint8_t op : compares) {
        for (int operand : {0, 7, -1}) {  // -1: the number constant
            for (bool branch : {false, true}) {
                Asm joined, apart;
                joined.Indexed(kDomOp_LdArg, 0);
                apart.Indexed(kDomOp_LdArg, 0).Op(kDomOp_Nop);
                for (Asm* code : {&joined, &apart}) {
                    if (operand < 0)
                        code->Indexed(kDomOp_LdConst, number);
                    else
                        code->Ldi(int16_t(operand));
                }
                apart.Op(kDomOp_Nop);
                for (Asm* code : {&joined, &apart}) {
                    code->Op(op);
                    if (branch)
                        code->Jump(kDomOp_Br, "no").Text(kDomOp_LdiText, "on").Op(kDomOp_Ret)
                            .Label("no").Text(kDomOp_LdiText, "off").Op(kDomOp_Ret);
                    else
                        code->Op(kDomOp_Ret);
                }
                cases.emplace_back(joined, apart);
            }
        }
    }
    for (uint8_t op : {uint8_t(kDomOp_Inc + 1), uint8_t(kDomOp_Inc + 3), uint8_t(kDomOp_Dec + 1),
                       uint8_t(kDomOp_Dec + 2), uint8_t(kDomOp_IncP + 1), uint8_t(kDomOp_DecP + 1)}) {
        Asm joined, apart;
        joined.Indexed(kDomOp_LdcArg, 0).Op(op).Op(kDomOp_Ret);
        apart.Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Nop).Op(op).Op(kDomOp_Ret);
        cases.emplace_back(joined, apart);
    }
    {
        Asm joined, apart;
        joined.Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Ret);
        apart.Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Nop).Op(kDomOp_Ret);
        cases.emplace_back(joined, apart);
    }
    DomContext context;
    for (uint32_t params : {1u, 0u}) {  // without parameters (or locals) the function has no frame
        for (const auto& c : cases) {
            DomFunction& f = p.Function(c.first, params);
            DomFunction& g = p.Function(c.second, params);
            for (int kind = 0; kind < 3; ++kind) {
                ArgumentKinds args, args2;
                DomValue* expected = p.Run(context, g.code, {args2[kind]});
                const std::string expectedText = Text(expected);
                const bool expectedIsArgument = expected == args2[kind];
                context.ReleaseFrame();
                DomValue* result = p.Run(context, f.code, {args[kind]});
                EXPECT_EQ(Text(result), expectedText)
                    << "case " << (&c - cases.data()) << ", params " << params << ", argument " << Text(args[kind]);
                EXPECT_EQ(result == args[kind], expectedIsArgument) << "a copy stays a copy";
                context.ReleaseFrame();
                EXPECT_EQ(Text(args[kind]), Text(args2[kind])) << "the argument afterwards";
            }
        }
    }
    // Code that ends after the small integer or after the comparison runs off the end.
    DomNumber seven(7);
    const Asm cuts[] = {Asm().Indexed(kDomOp_LdArg, 0).Ldi(2), Asm().Indexed(kDomOp_LdArg, 0).Ldi(2).Op(kDomOp_Lt),
                        Asm().Indexed(kDomOp_LdArg, 0).Indexed(kDomOp_LdConst, number).Op(kDomOp_Lt),
                        Asm().Indexed(kDomOp_LdcArg, 0).Op(kDomOp_Dec + 1)};
    for (const Asm& cut : cuts)
        EXPECT_EQ(p.Run(context, p.Function(cut, 1).code, {&seven}), &gDomNil);
    EXPECT_EQ(context.StackCount(), 0u);
}

TEST(DomMachine, VariableArgumentListsAndHostCalls) {
    Program p;
    // count(...) = argc; main calls it with callb 1 2 3 4 5 6 7 8 9 callv.
    p.Function(Asm().Op(kDomOp_LdiArgc).Op(kDomOp_Ret), 0);
    Asm main;
    main.Indexed(kDomOp_LdGlobal, 0).Op(kDomOp_CallB);
    for (int16_t i = 1; i <= 9; ++i)
        main.Ldi(i);
    main.Op(kDomOp_CallV).Op(kDomOp_Ret);
    DomFunction& f = p.Function(main, 0);
    DomContext context;
    EXPECT_EQ(p.Run(context, f.code)->ToNumber(), 9.0);
    EXPECT_EQ(context.PopArgumentBase(), 0u) << "the argument-base stack is balanced";

    // A host value (a domain) called from script: DOM_STRING(12) gives the text 12.
    Program q;
    uint32_t gs = q.Global(DOM_STRING);
    DomFunction& g = q.Function(Asm().Indexed(kDomOp_LdGlobal, gs).Ldi(12).Op(kDomOp_Call + 1).Op(kDomOp_Ret), 0);
    EXPECT_EQ(Text(q.Run(context, g.code)), "12");
    EXPECT_EQ(context.StackCount(), 0u);

    // A function value called by the host through Call.
    DomNumber x(4);
    EXPECT_EQ(CallWith(context, p.functions[0].get(), {&x, &x})->ToNumber(), 2.0);
}

namespace {

// A host value whose call runs a script function on the caller's context, as a host hook does.
class RunsScript final : public DomValue {
public:
    explicit RunsScript(DomCode* code) : code(code) {}
    DomValue* Call(DomContext& context, uint32_t argc) override { return context.Execute(*code, argc); }

private:
    DomCode* code;
};

// Callee bodies for the call comparison: each takes params parameters and reads its arguments.
enum CalleeShape {
    kSumOfArguments,     // 1 + each parameter + argc (+ the local's 10): a number result
    kText,               // a new string
    kReturnInsideLoop,   // r0 of a counted loop, returned from inside it
    kOffTheEnd,          // a temporary left, no result
    kTemporariesLeft,    // three numbers pushed, the last returned
    kGlobalAsItIs,       // a number global returned without a copy
    kCallsAnother,       // calls the first callee with its own arguments
    kShapeCount
};

Asm CalleeBody(CalleeShape shape, uint32_t params, bool local, uint32_t numberGlobal) {
    Asm code;
    switch (shape) {
        case kSumOfArguments:
            code.Ldi(1);
            for (uint32_t k = 0; k < params; ++k)
                code.Indexed(kDomOp_LdArg, k).Op(kDomOp_Add + 1);
            code.Op(kDomOp_LdiArgc).Op(kDomOp_Add + 1);
            if (local)
                code.Indexed(kDomOp_LdInit, 0).Op(kDomOp_Add + 1);
            return code.Op(kDomOp_Ret);
        case kText: return code.Text(kDomOp_LdiText, "t").Op(kDomOp_Ret);
        case kReturnInsideLoop:
            return code.Ldi(3).Jump(kDomOp_LpentR0, "end").Label("body").Op(kDomOp_LdcR + 0).Op(kDomOp_Ret)
                .Jump(kDomOp_LoopR0, "body").Op(kDomOp_LpxitR0).Label("end").Op(kDomOp_LdNil).Op(kDomOp_Ret);
        case kOffTheEnd: return code.Ldi(5);
        case kTemporariesLeft: return code.Ldi(1).Ldi(2).Ldi(3).Op(kDomOp_Ret);
        case kGlobalAsItIs: return code.Indexed(kDomOp_LdGlobal, numberGlobal).Op(kDomOp_Ret);
        default:
            code.Indexed(kDomOp_LdGlobal, 2);  // the first callee
            for (uint32_t k = 0; k < params; ++k)
                code.Indexed(kDomOp_LdArg, k);
            return code.Op(uint8_t(kDomOp_Call + params)).Op(kDomOp_Ret);
    }
}

}  // namespace

TEST(DomMachine, AFunctionCalledThroughAVarGoesAsWhenCalledItself) {
    // A plain function value and a var holding it reach the same code by different paths through
    // the machine; every callee shape, parameter and local count and argument count (too few
    // among them) must leave the same results, stack, frames, arena and register saves.
    DomContext context;
    for (int shape = 0; shape < kShapeCount; ++shape) {
        for (uint32_t params = 0; params <= 2; ++params) {
            for (int local = 0; local < 2; ++local) {
                for (uint32_t argc = 0; argc <= 3; ++argc) {
                    std::string outcome[2];
                    for (int throughVar = 0; throughVar < 2; ++throughVar) {
                        Program p;
                        DomString acc(String(""));
                        DomNumber eight(8), ten(10);
                        DomVar var;
                        p.Global(&acc);    // 0
                        p.Global(&eight);  // 1
                        std::initializer_list<DomValue*> noLocals = {}, oneLocal = {&ten};
                        p.Function(CalleeBody(kSumOfArguments, params, local, 1), params,
                                   local ? oneLocal : noLocals);  // 2
                        DomFunction& callee = p.Function(CalleeBody(CalleeShape(shape), params, local, 1), params,
                                                         local ? oneLocal : noLocals);  // 3
                        var.Assign(&callee);
                        const uint32_t target = throughVar ? p.Global(&var) : 3;
                        Asm main;
                        main.Ldi(2).Jump(kDomOp_LpentR0, "end").Label("body")
                            .Indexed(kDomOp_LdGlobal, 0).Indexed(kDomOp_LdGlobal, target);
                        for (uint32_t k = 0; k < argc; ++k)
                            main.Op(kDomOp_LdcR + 0);
                        main.Op(uint8_t(kDomOp_Call + argc)).Op(kDomOp_CatP + 1)
                            .Indexed(kDomOp_LdGlobal, 0).Text(kDomOp_LdiText, ",").Op(kDomOp_CatP + 1)
                            .Jump(kDomOp_LoopR0, "body").Op(kDomOp_LpxitR0).Label("end")
                            .Indexed(kDomOp_LdGlobal, 0).Op(kDomOp_LdcR + 0).Op(kDomOp_CatP + 1)
                            .Indexed(kDomOp_LdGlobal, 0).Op(kDomOp_Ret);
                        DomFunction& m = p.Function(main, 0);
                        context.PushRegister(0, 42.0);
                        const std::string result = Text(p.Run(context, m.code));
                        outcome[throughVar] = result + " stack " + std::to_string(context.StackCount()) +
                                              " frames " + std::to_string(context.FrameCount()) + " values " +
                                              std::to_string(context.ValueCount()) + " arena " +
                                              std::to_string(context.ArenaOffset()) + " records " +
                                              std::to_string(context.CallRecords().Count()) + " save " +
                                              std::to_string(context.PopRegister(0)) + " " +
                                              std::to_string(context.PopRegister(0));
                        context.ReleaseFrame();
                    }
                    EXPECT_EQ(outcome[0], outcome[1]) << "shape " << shape << ", params " << params << ", local "
                                                      << local << ", argc " << argc;
                }
            }
        }
    }
}

TEST(DomMachine, ACallRecordKeepsTheSaveDepthsOfItsCallAcrossAHostRun) {
    // main saves 0 over the host's 42 entering its loop and calls f; f calls a host value that
    // runs g on the same context, and g's lpxit takes main's save away. f then enters two loops
    // and returns from inside them: the return cuts the saves back to their depth at f's call
    // (two), not below, so main's lpxit gets f's first save (0) and the host's 42 stays.
    Program p;
    DomFunction& g = p.Function(Asm().Op(kDomOp_LpxitR0).Op(kDomOp_LdNil).Op(kDomOp_Ret), 0);  // 0
    RunsScript host(&g.code);
    const uint32_t hostIndex = p.Global(&host);  // 1
    p.Function(Asm().Indexed(kDomOp_LdGlobal, hostIndex).Op(kDomOp_Call + 0).Op(kDomOp_Pop)
                   .Ldi(7).Jump(kDomOp_LpentR0, "end").Label("a")
                   .Ldi(2).Jump(kDomOp_LpentR0, "end").Label("b")
                   .Ldi(1).Op(kDomOp_Ret)
                   .Jump(kDomOp_LoopR0, "b").Op(kDomOp_LpxitR0)
                   .Jump(kDomOp_LoopR0, "a").Op(kDomOp_LpxitR0).Label("end")
                   .Op(kDomOp_LdNil).Op(kDomOp_Ret),
               0);  // 2
    DomFunction& main = p.Function(Asm().Ldi(5).Jump(kDomOp_LpentR0, "end").Label("body")
                                       .Indexed(kDomOp_LdGlobal, 2).Op(kDomOp_Call + 0).Op(kDomOp_Pop)
                                       .Op(kDomOp_LpxitR0).Op(kDomOp_LdcR + 0).Op(kDomOp_Ret)
                                       .Label("end").Op(kDomOp_LdNil).Op(kDomOp_Ret),
                                   0);
    DomContext context;
    context.PushRegister(0, 42.0);
    EXPECT_EQ(p.Run(context, main.code)->ToNumber(), 0.0);
    EXPECT_EQ(context.PopRegister(0), 42.0);
    EXPECT_EQ(context.PopRegister(0), 0.0) << "nothing else is left on the save stack";
}

TEST(DomMachine, ALocalWithARegisterAndOperatorBehindGoesAsTheSeparateSteps) {
    // ld local, ldc r and a one-argument operator in a row must leave the local as the same steps
    // with a nop before the operator do: each operator in its plain and popping form, on a local
    // starting as a number, NaN, -0, a var holding a number and a text, over three loop passes.
    DomContext context;
    for (uint8_t op : kOneArgumentOperators) {
        for (int kind = 0; kind < 5; ++kind) {
            std::string results[2];
            for (int apart = 0; apart < 2; ++apart) {
                Program p;
                DomNumber seven(7), nan(std::nan("")), negativeZero(-0.0);
                DomString text(String("x"));
                DomVar numberVar;
                numberVar.Assign(&seven);
                DomValue* const initials[5] = {&seven, &nan, &negativeZero, &numberVar, &text};
                Asm code;
                code.Indexed(kDomOp_LdInitP, 0).LdiDouble(3.5).Jump(kDomOp_LpentR0, "end").Label("body")
                    .Indexed(kDomOp_LdLocal, 0).Op(kDomOp_LdcR + 0);
                if (apart)
                    code.Op(kDomOp_Nop);
                code.Op(op);
                if (!(op & 4))
                    code.Op(kDomOp_Pop);
                code.Jump(kDomOp_LoopR0, "body").Op(kDomOp_LpxitR0).Label("end")
                    .Indexed(kDomOp_LdLocal, 0).Op(kDomOp_Ret);
                DomFunction& f = p.Function(code, 0, {initials[kind]});
                results[apart] = Text(p.Run(context, f.code)) + " stack " + std::to_string(context.StackCount());
                context.ReleaseFrame();
            }
            EXPECT_EQ(results[0], results[1]) << "opcode " << int(op) << ", local " << kind;
        }
    }
}
