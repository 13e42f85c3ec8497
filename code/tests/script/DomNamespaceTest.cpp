// Namespaces, modules and code references: definitions, lookups, copies, code entries, locals.
#include "ByteCodeAssembler.h"
#include "LogCapture.h"
#include "ScriptTestUtil.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomNamespace.h"
#include "script/DomString.h"
#include "script/DomVar.h"
#include "script/DomValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These tests build namespaces, modules, code entries and functions directly, then read them back
// by index, by name and through copies and moves. A member keeps the zero-based index its
// definition returned, and names, values and ownership flags are all read by that index. Define
// borrows the caller's value, while DefineCopy and DefineMove make the namespace hold a value of
// its own, so lifetimes in the tests follow that split. Code entries hold no bytes: they work out
// their range from the module's shared code buffer, which is why functions are begun and ended in
// order. This helper copies by length, so a NUL inside a String would show up in a comparison.
std::string Str(const String& s) { return std::string(s.Data(), s.Length()); }

// A value that cannot be copied (ByteSize 0), whose Call gives null.
class Uncopyable final : public DomValue {
public:
    // DefineLocal makes a local by calling the type value it is given, so this null answer drives
    // its failure path in the locals test.
    DomValue* Call(DomContext&, uint32_t) override { return nullptr; }
};

}  // namespace

TEST(DomNamespace, DuplicateNamesKeepTheFirstBindingAndWarn) {
    DomNamespace ns;
    DomNumber one(1), two(2), three(3);
    // The capture has to exist before the first Define, because the warning is raised while the
    // third call runs.
    LogCapture log;
    EXPECT_EQ(ns.Define(&one, "a"), 0u);
    EXPECT_EQ(ns.Define(&two, "b"), 1u);
    // A repeated name still takes a slot, so the returned index is 2 and not the index of the
    // first "a".
    EXPECT_EQ(ns.Define(&three, "a"), 2u);
    EXPECT_EQ(ns.MemberIndex("a"), 0);
    EXPECT_EQ(ns.MemberIndex("b"), 1);
    EXPECT_EQ(Str(ns.MemberName(2)), "a");
    EXPECT_EQ(ns.MemberCount(), 3u);
    EXPECT_EQ(ns.Names().EntryCount(), 3u) << "entry i stays the name of member i";
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Warning: duplicate UI element 'a'.");
    DomContext context;
    EXPECT_EQ(ns.MemberAt(context, 2), &three) << "the duplicate stays reachable by index";
}

TEST(DomNamespace, UnnamedMembersAndLookups) {
    DomNamespace ns;
    DomNumber x(10), y(20);
    DomString text(String("name"));
    LogCapture log;
    ns.Define(&x, "x");
    ns.Define(&y, "");
    // Slot 2 gets neither a name nor a value, yet it is counted, which is why "z" lands at index
    // 3.
    ns.Define(nullptr, String());
    ns.Define(&text, "z");
    EXPECT_TRUE(log.Lines().empty()) << "empty names are never duplicates";
    EXPECT_EQ(Str(ns.MemberName(1)), "");
    // Index 9 is past the four members and gives an empty name instead of failing.
    EXPECT_EQ(Str(ns.MemberName(9)), "");
    // Members 1 and 2 both have an empty name, but a lookup of the empty name still finds neither.
    EXPECT_EQ(ns.MemberIndex(""), -1);
    EXPECT_EQ(ns.MemberIndex("w"), -1);
    EXPECT_EQ(ns.MemberIndex(String("z")), 3) << "a String name";
    // The length 6 covers 'z', the NUL and "tail", so the String really holds bytes after the NUL.
    String withNul("z\0tail", 6);
    EXPECT_EQ(ns.MemberIndex(withNul), 3) << "a String name is read up to its NUL";

    DomContext context;
    DomNumber one(1);
    DomString keyX(String("x"));
    struct Case {
        const char* name;
        DomValue* got;
        DomValue* want;
    };
    // Two numberings meet here. Index and IndexByValue count from 1, with 0 meaning nothing, while
    // MemberAt counts from 0. With four members, Index 4 is the last one but MemberAt 4 is already
    // past the end.
    const Case cases[] = {
        {"Index 0 is nil", ns.Index(context, 0, false), &gDomNil},
        {"Index 1 is the first member", ns.Index(context, 1, false), &x},
        {"Index 4 is the last member", ns.Index(context, 4, false), &text},
        {"Index 5 is nil", ns.Index(context, 5, false), &gDomNil},
        {"IndexByValue 1 is the second member", ns.IndexByValue(context, &one, false), &y},
        {"IndexByValue text x", ns.IndexByValue(context, &keyX, false), &x},
        {"MemberAt count is nil", ns.MemberAt(context, 4), &gDomNil},
        {"null defined as nil", ns.MemberAt(context, 2), &gDomNil},
        {"MemberByName", ns.MemberByName(context, "z", false), &text},
        {"MemberByName absent", ns.MemberByName(context, "q", false), &gDomNil},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(Text(&ns), "<namespace>");
    EXPECT_EQ(ns.Size(), 4u);
    EXPECT_EQ(ns.Domain(), DOM_NAMESPACE);
    // A module reports the same domain and text as a plain namespace, so neither can be used to
    // tell the two apart.
    DomModule module;
    EXPECT_EQ(Text(&module), "<namespace>");
    EXPECT_EQ(module.Domain(), DOM_NAMESPACE);
}

TEST(DomNamespace, ManyNamesStayFindable) {
    DomNamespace ns;
    DomNumber value(0);
    for (int i = 0; i < 300; ++i)
        ns.Define(&value, ("name" + std::to_string(i)).c_str());
    // Lookups start only after all 300 definitions, so a name lost or renumbered by a later Define
    // would show up here. The shared value plays no part in the result.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(ns.MemberIndex(("name" + std::to_string(i)).c_str()), i) << "name" << i;
}

TEST(DomNamespace, CopiesOwnTheirOwnedMembersAndShareBorrowedOnes) {
    // Declared outside the inner block because the clone shares this object by pointer and still
    // refers to it after the first namespace is gone.
    DomNumber borrowed(7);
    DomString source(String("moved text"));
    Uncopyable uncopyable;
    DomContext context;
    DomNamespace* copy = nullptr;
    {
        DomNamespace ns;
        DomNumber five(5);
        ns.DefineCopy(&five, "owned");
        ns.Define(&borrowed, "borrowed");
        // A failed copy still uses up index 2, which keeps the next member at 3.
        EXPECT_EQ(ns.DefineCopy(&uncopyable, "none"), 2u);
        ns.DefineMove(&source, "text");
        EXPECT_EQ(ns.Flags()[0], DomNamespace::kOwned);
        EXPECT_EQ(ns.Flags()[1], 0u);
        EXPECT_EQ(ns.MemberAt(context, 2), &gDomNil) << "a value of ByteSize 0 becomes nil";
        EXPECT_EQ(ns.Flags()[2], 0u) << "and is not owned";
        EXPECT_EQ(Text(&source), "") << "DefineMove leaves the source empty";
        EXPECT_EQ(Text(ns.MemberAt(context, 3)), "moved text");

        // CloneInto builds the copy in storage supplied by the caller, so the block must be
        // ByteSize long. The clone is then ended by hand with Destroy(1) at the end of the test.
        copy = static_cast<DomNamespace*>(ns.CloneInto(DomHeapAllocate(ns.ByteSize())));
        DomNumber nine(9);
        copy->MemberAt(context, 0)->Assign(&nine);
        EXPECT_EQ(ns.MemberAt(context, 0)->ToNumber(), 5.0) << "the owned member is an independent copy";
        EXPECT_EQ(copy->MemberAt(context, 1), &borrowed) << "a borrowed member is shared";
    }
    // The original is gone: the copy's names must live in its own pool.
    EXPECT_EQ(copy->MemberIndex("text"), 3);
    // The 9 was assigned through the copy inside the block, so reading it here shows that the
    // copy's own member outlived the original's.
    EXPECT_EQ(copy->MemberByName(context, "owned", false)->ToNumber(), 9.0);

    DomNamespace assigned;
    DomNumber extra(1);
    assigned.DefineCopy(&extra, "old");
    // Assignment replaces the whole contents: "old" disappears, the index order of the source is
    // taken over, and the owned text is cloned again, so the two pointers differ.
    assigned.CopyAssign(*copy);
    EXPECT_EQ(assigned.MemberIndex("old"), -1);
    EXPECT_EQ(assigned.MemberIndex("text"), 3);
    EXPECT_EQ(Text(assigned.MemberAt(context, 3)), "moved text");
    EXPECT_NE(assigned.MemberAt(context, 3), copy->MemberAt(context, 3));

    DomNamespace moved(std::move(assigned));
    EXPECT_EQ(assigned.MemberCount(), 0u) << "the source of a move is left empty";
    EXPECT_EQ(assigned.MemberIndex("text"), -1);
    EXPECT_EQ(moved.MemberIndex("owned"), 0);
    assigned.Define(&extra, "again");
    EXPECT_EQ(assigned.MemberIndex("again"), 0) << "a moved-from namespace is usable again";

    DomNamespace target;
    target.DefineCopy(&extra, "gone");
    // The target already owns a member, which must be dropped and not kept beside the incoming
    // ones.
    target.MoveFrom(moved);
    EXPECT_EQ(target.MemberIndex("gone"), -1);
    EXPECT_EQ(target.MemberIndex("text"), 3);
    EXPECT_EQ(moved.MemberCount(), 0u);
    copy->Destroy(1);
}

TEST(DomNamespace, ContextNamespaceAndDomainCalls) {
    DomContext context;
    DomValue* ns = CallWith(context, DOM_NAMESPACE, {});
    EXPECT_EQ(ns->Domain(), DOM_NAMESPACE);
    EXPECT_EQ(ns->MemberCount(), 0u);
    // The flag is copied into the namespace and not recorded by the context, so the context's
    // count below covers just the namespace and the function.
    static_cast<DomNamespace*>(ns)->DefineCopy(&gDomTrue, "flag");
    DomValue* function = CallWith(context, DOM_FUNCTION, {});
    EXPECT_EQ(function->Domain(), DOM_FUNCTION);
    EXPECT_EQ(Text(function), "<function>");
    EXPECT_EQ(context.ValueCount(), 2u) << "both are recorded for destruction";
}

TEST(DomModule, ConstantsAndCopies) {
    DomContext context;
    DomModule module;
    DomNumber two(2);
    DomString text(String("constant"));
    EXPECT_EQ(module.AddConstant(DomNewHeapCopy(&two)), 0u);
    EXPECT_EQ(module.AddConstant(DomNewHeapCopy(&text)), 1u);
    Uncopyable uncopyable;
    EXPECT_EQ(module.AddConstant(DomNewHeapCopy(&uncopyable)), 2u);
    EXPECT_EQ(module.Constants()[2]->Domain(), DOM_NIL) << "a value that cannot be copied becomes a heap nil";
    // The domain check alone would also pass for the shared gDomNil; comparing pointers shows that
    // the slot holds a separate nil object.
    EXPECT_NE(module.Constants()[2], &gDomNil);
    // Constants and named members are numbered apart: "g" is member 0 although three constants
    // were added first.
    module.DefineCopy(&two, "g");

    DomModule copy(module);
    EXPECT_NE(copy.Constants()[1], module.Constants()[1]) << "constants are cloned";
    EXPECT_EQ(Text(copy.Constants()[1]), "constant");
    EXPECT_EQ(copy.MemberIndex("g"), 0);

    DomModule assigned;
    assigned.AddConstant(DomNewHeapCopy(&text));
    // The target starts with one constant of its own. Ending with 3 and not 4, and with the number
    // 2 at index 0, shows that assignment replaces the list instead of appending to it.
    assigned = copy;
    EXPECT_EQ(assigned.Constants().Count(), 3u);
    EXPECT_EQ(assigned.Constants()[0]->ToNumber(), 2.0);

    DomModule* moved = static_cast<DomModule*>(assigned.MoveInto(DomHeapAllocate(assigned.ByteSize())));
    EXPECT_EQ(assigned.Constants().Count(), 0u);
    EXPECT_EQ(assigned.MemberCount(), 0u);
    EXPECT_EQ(moved->Constants().Count(), 3u);
    EXPECT_EQ(moved->MemberIndex("g"), 0);
    moved->Destroy(1);
}

TEST(DomCode, CodeEntriesOfAModule) {
    DomModule module;
    DomCode none;
    EXPECT_EQ(none.CodeStart(), nullptr);
    EXPECT_EQ(none.CodeSize(), 0u);
    EXPECT_EQ(Str(none.Listing()), "Line(s): 0 .. 0\n") << "no code: the header alone";

    DomCode first, empty, current;
    EXPECT_EQ(module.BeginFunction(first), 0);
    EXPECT_EQ(first.CodeStart(), nullptr) << "the function being generated, no bytes at all yet";
    // The length is passed explicitly because the last byte is zero. The listing below shows these
    // three bytes as one instruction whose operand 2a 00 is 42, low byte first.
    module.Code().AppendBytes("\x19\x2a\x00", 3);
    EXPECT_EQ(first.CodeSize(), 3u);
    // Closing the entry fixes its end at offset 3, so bytes appended later no longer count towards
    // it.
    module.EndFunction();
    EXPECT_EQ(module.BeginFunction(empty), 1);
    module.EndFunction();
    EXPECT_EQ(empty.CodeStart(), nullptr) << "an empty closed entry";
    EXPECT_EQ(empty.CodeSize(), 0u);
    EXPECT_EQ(module.BeginFunction(current), 2);
    // The open entry gives a real pointer with size 0, unlike the closed empty one, which gives
    // null. The entries cover offsets 0 to 3, 3 to 3, and 3 onwards.
    EXPECT_EQ(current.CodeStart(), module.Code().Bytes().Data() + 3) << "starts at the end of the previous entry";
    EXPECT_EQ(current.CodeSize(), 0u);
    module.Code().AppendByte(0x2a);
    EXPECT_EQ(current.CodeSize(), 1u);
    EXPECT_EQ(*current.CodeStart(), 0x2a);
    EXPECT_EQ(first.CodeStart(), module.Code().Bytes().Data());

    first.firstLine = 3;
    first.lastLine = 7;
    // The listing stops at the entry's own three bytes and leaves out the byte appended for the
    // third function.
    EXPECT_EQ(Str(first.Listing()), "Line(s): 3 .. 7\n0000  19 2a 00          ldi     42\n");
    EXPECT_EQ(Str(empty.Listing()), "Line(s): 0 .. 0\n");
}

TEST(DomCode, LocalsAndResets) {
    DomCode code;
    EXPECT_EQ(code.DefineLocal(DOM_NUMBER, "n"), 0);
    EXPECT_EQ(code.DefineLocal(DOM_STRING, "s"), 1);
    Uncopyable uncopyable;
    EXPECT_EQ(code.DefineLocal(&uncopyable, "u"), -1) << "a call that gives null defines nothing";
    EXPECT_EQ(code.locals.MemberCount(), 2u);
    DomContext context;
    EXPECT_EQ(code.locals.MemberAt(context, 0)->Domain(), DOM_NUMBER);
    EXPECT_EQ(code.locals.Flags()[1], DomNamespace::kOwned);

    // The copy is made before Reset so that the last check can show its locals do not depend on
    // the original's.
    DomCode copy(code);
    EXPECT_NE(copy.locals.MemberAt(context, 1), code.locals.MemberAt(context, 1));
    code.Reset();
    EXPECT_EQ(code.locals.MemberCount(), 0u);
    // BeginFunction numbers entries from 0, so -1 cannot be mistaken for a real entry.
    EXPECT_EQ(code.functionIndex, -1);
    EXPECT_EQ(copy.locals.MemberIndex("s"), 1);
}

TEST(DomFunction, AssignCopiesOnlyFunctions) {
    DomModule module;
    DomFunction f;
    f.name = "f";
    // The final 1 is the parameter count; the helper also defines a local named "p0" for it, which
    // the checks on g rely on.
    AddFunction(module, f.code, {kDomOp_LdNil, kDomOp_Ret}, 1);
    DomFunction g;
    DomNumber number(3);
    g.Assign(&number);
    EXPECT_EQ(g.code.module, nullptr) << "assigning a number to a function is ignored";
    g.Assign(&f);
    EXPECT_EQ(Str(g.name), "f");
    // Copying a function copies the reference to its module, not the module itself, so the module
    // must outlive both functions.
    EXPECT_EQ(g.code.module, &module);
    EXPECT_EQ(g.code.parameterCount, 1u);
    EXPECT_EQ(g.code.locals.MemberIndex("p0"), 0);
    DomVar var;
    // The var boxes its own copy of f, so the move below empties that boxed copy and leaves f
    // alone.
    var.Assign(&f);
    DomFunction h;
    h.MoveAssign(&var);
    EXPECT_EQ(Str(h.name), "f") << "assignment looks through a var";
    EXPECT_EQ(Str(var.Box()->ToString()), "<function>");
    EXPECT_EQ(Str(static_cast<DomFunction*>(var.Box())->name), "") << "MoveAssign takes the name over";
    h.Clear();
    EXPECT_EQ(h.code.module, nullptr);
    EXPECT_EQ(h.code.locals.MemberCount(), 0u);
}
