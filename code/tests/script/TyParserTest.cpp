// Compiler front end: trees of whole scripts and console lines, symbols and scopes, error messages.
#include "CompilerTestUtil.h"
#include "core/NumberFormat.h"
#include "core/PoolAllocator.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"
#include "script/TyOperatorTable.h"
#include "script/TyParser.h"

#include <gtest/gtest.h>

namespace {

// A compact rendering of a tree: operators and statements as name(children), globals by name,
// other symbols as class:index, constants by value.
std::string Shape(const TyTreeNode* n, const DomNamespace& names, int depth = 0) {
    // A compile that fails early can leave the root without a child; the shape then says so.
    if (!n)
        return "<none>";
    // Limits both the recursion and the length of the text for deeply nested trees.
    if (depth > 40)
        return "...";
    std::string head;
    // Leaves return their text at once. Kinds that can have children set the head and go on to the
    // list of children below.
    switch (n->kind) {
    case kTyNode_Operator: head = TyOperatorName(static_cast<const TyOperatorNode*>(n)->op); break;
    case kTyNode_Symbol: {
        // A global is shown by name, so the expected shapes do not depend on how many names the
        // host defined before it. Other classes have no name at hand and read "arg:0", "local:0",
        // "undefined:0" or "member:0".
        const TySymbolRef& ref = static_cast<const TySymbolNode*>(n)->ref;
        if (ref.storageClass == kTyStorage_Global)
            return Std(names.MemberName(uint32_t(ref.index)));
        return std::string(TyStorageClassName(ref.storageClass)) + ":" + std::to_string(ref.index);
    }
    case kTyNode_Number: return FormatDouble(static_cast<const TyConstantNode*>(n)->value);
    case kTyNode_Bool: return static_cast<const TyConstantNode*>(n)->value ? "true" : "false";
    case kTyNode_String: return "\"" + Std(static_cast<const TyStringNode*>(n)->text) + "\"";
    // The dot marks a member that is still looked up by name, in contrast to a resolved one, which
    // appears as "member:0".
    case kTyNode_FindMember: return "." + Std(static_cast<const TyFindMemberNode*>(n)->name);
    case kTyNode_FuncDef: head = "func"; break;
    case kTyNode_BeginEnd: head = "begin"; break;
    case kTyNode_If: head = "if"; break;
    case kTyNode_While: head = "while"; break;
    case kTyNode_Repeat: head = "repeat"; break;
    case kTyNode_For: head = "for"; break;
    case kTyNode_Return: head = "return"; break;
    case kTyNode_Call: head = "call"; break;
    case kTyNode_CallRecursive: head = "rcall"; break;
    // Kinds without a case of their own, such as nil, argc or argv, take the name from the node
    // kind table.
    default: head = TyNodeKindName(n->kind); break;
    }
    // A node without children gets no empty brackets: "nil", not "nil()".
    if (!n->firstChild)
        return head;
    std::string out = head + "(";
    for (const TyTreeNode* c = n->firstChild; c; c = c->nextSibling)
        out += (c == n->firstChild ? "" : ", ") + Shape(c, names, depth + 1);
    return out + ")";
}

// A namespace with domains, "list" and a few number globals, as a script host would give.
struct Globals {
    DomNamespace names;
    explicit Globals(bool withList = true) {
        // The order fixes the indexes seen in printed trees: four domain names take 0 to 3, "list"
        // takes 4, so x is global:5 and y is global:6. A new name has to go to the end, or those
        // expectations change.
        names.Define(DOM_NUMBER, "number");
        names.Define(DOM_STRING, "string");
        names.Define(DOM_NUMBER, "DOM_NUMBER");
        names.Define(CAT_ARRAY, "CAT_ARRAY");
        // Square brackets become a call of the global "list". Leaving the name out is how the
        // error for "[" is brought about.
        if (withList)
            names.Define(nullptr, "list");
        // This value ends with the constructor, so the globals need copies of it and not its
        // address.
        DomNumber zero(0);
        for (const char* name : {"x", "y", "z", "a", "b", "f", "i"})
            names.DefineCopy(&zero, name);
    }
};

// Plain results, taken while the parser and the tree still exist, so the tests can check them
// after both are gone.
struct Compiled {
    bool ok;
    std::string errors;
    std::string shape;   // of the root's first child
    std::string dump;    // Print of the root
    bool discard;        // flag D of the root's first child
};

// kSource compiles a whole script with CompileSource, kLine a console line with CompileLine.
enum Mode { kSource, kLine };

// Renders the tree unless told not to (the printed form of a deep tree grows with the square of
// its depth).
Compiled Compile(const std::string& source, DomNamespace& names, Mode mode = kSource, bool render = true) {
    // Parser and root are new for each call, but the namespace belongs to the caller: names that
    // one compile defines are still there in the next.
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    bool ok = mode == kSource ? parser.CompileSource(TextStream(source), &root, &names)
                              : parser.CompileLine(TextStream(source), &root, &names);
    String dump;
    if (render)
        root.Print(dump, 0);
    // The values are listed in the order of the fields of Compiled, so a new field must be added
    // at the same place in both. The last one is false when the root has no child.
    Compiled c{ok, Std(parser.errors), render ? Shape(root.firstChild, names) : "", Std(dump),
               root.firstChild && root.firstChild->discard};
    // Checked for failed compiles too, since an error in the middle of a function must not leave
    // its scope open.
    EXPECT_EQ(parser.scope, nullptr) << "every scope is closed: " << source;
    EXPECT_EQ(parser.outermost, nullptr) << source;
    return c;
}

}  // namespace

TEST(TyParser, TreeShapesOfScripts) {
    // The shapes fix precedence and associativity. "x - y - z" groups to the left, "x := y := z"
    // to the right. ":=" binds tighter than ".." and ",", so "i := 1 .. 10" is a range whose start
    // is the assignment. "not" binds tighter than "=". "or" binds weaker than "xor", and that
    // weaker than "and". A unary plus leaves no node.
    struct Row { const char* source; const char* shape; };
    const Row rows[] = {
        {"x := 1", "assign(x, 1)"},
        {"x := y := z", "assign(x, assign(y, z))"},
        {"x - y - z", "sub(sub(x, y), z)"},
        {"-a * b", "mul(neg(a), b)"},
        {"not a = b", "eq(not(a), b)"},
        {"i := 1 .. 10", "range(assign(i, 1), 10)"},
        {"a.b(x)[y]", "index(call(member(a, .b), x), y)"},
        {"f()", "call(f)"},
        {"f(1, 2)", "call(f, seq(1, 2))"},
        {"[]", "call(list)"},
        {"[1, 2]", "call(list, seq(1, 2))"},
        {"move a + b", "move(add(a, b))"},
        {"x := move a", "assign(x, move(a))"},
        {"a + b * x - y / z", "sub(add(a, mul(b, x)), div(y, z))"},
        {"a or b and x xor y", "or(a, xor(and(b, x), y))"},
        {"a | b ~ x", "cat(cat(a, b), x)"},
        {"x += 1; x -= 1; x *= 2; x /= 2; x |= \"s\"; x ~= \"t\"",
         "begin(add-assign(x, 1), sub-assign(x, 1), mul-assign(x, 2), div-assign(x, 2), cat-assign(x, \"s\"), cat-assign(x, \"t\"))"},
        {"a << b >> x", "stream-right(stream-left(a, b), x)"},
        {"a $ b", "seqgen(a, b)"},
        {"1 .. 9 step 2", "step(range(1, 9), 2)"},
        {"a <> b; a < b; a >= b; a <= b; a > b; a in b",
         "begin(neq(a, b), lt(a, b), geq(a, b), leq(a, b), gt(a, b), in(a, b))"},
        {"inc x; dec x; sizeof x; valueof x; domainof x; - - x; + x",
         "begin(inc(x), dec(x), sizeof(x), valueof(x), domainof(x), neg(neg(x)), x)"},
        {"(a + b) * x", "mul(add(a, b), x)"},
        {"a, b", "seq(a, b)"},
        {"x := true, nil, argc, argv, 'q', 2.5, false",
         "seq(seq(seq(seq(seq(seq(assign(x, true), nil), argc), argv), \"q\"), 2.5), false)"},
        {"if a then b else if x then y else z end", "if(a, b, if(x, y, z))"},
        {"if a then b end", "if(a, b)"},
        {"if a then b; x else y end", "if(a, begin(b, x), y)"},
        {"x := if a then 1 else 2 end", "assign(x, if(a, 1, 2))"},
        {"x := if a then 1 else if b then 2 else 3 end", "assign(x, if(a, 1, if(b, 2, 3)))"},
        {"while a do b end", "while(a, b)"},
        {"x := while a do b end", "assign(x, while(a, b))"},
        {"repeat a until b end", "repeat(a, not(b))"},
        {"x := repeat a until b end", "assign(x, repeat(a, not(b)))"},
        {"for i := 1 .. 10 do x := i end", "for(range(assign(i, 1), 10), assign(x, i))"},
        {"for number k := 0 .. 9 do x := k end", "for(range(assign(k, 0), 9), assign(x, k))"},
        {"x := for a do b end", "assign(x, for(a, b))"},
        {"x; y", "begin(x, y)"},
        {"x; y; z", "begin(x, y, z)"},
        {"x := 1; while a do b end; y", "begin(assign(x, 1), while(a, b), y)"},
        {"number n := 3, m", "seq(assign(n, 3), m)"},
        {"CAT_ARRAY(DOM_NUMBER) arr", "arr"},
    };
    // A new namespace for every row keeps a declaration in one row, such as k or n, from changing
    // how a later row is read. Note the shape of repeat: its condition is stored negated, so
    // "until b" becomes not(b). Several statements become one begin node, a single statement
    // stands alone.
    for (const Row& row : rows) {
        Globals g;
        Compiled c = Compile(row.source, g.names);
        EXPECT_TRUE(c.ok) << row.source << "\n" << c.errors;
        EXPECT_EQ(c.shape, row.shape) << row.source;
    }
}

TEST(TyParser, PrintedTreeOfAnAssignmentStatement) {
    Globals g;
    // The two numbers in front of a node are its first and last line, and the bars show its depth.
    Compiled c = Compile("x := 1", g.names);
    ASSERT_TRUE(c.ok) << c.errors;
    EXPECT_EQ(c.dump,
              "0001:0001 root \n"
              "0001:0001 |  operator assign (D)\n"
              "0001:0001 |  |  symbol global:5\n"
              "0001:0001 |  |  number 1\n");
    Compiled lines = Compile("x := 1;\n\n  y := x\n  -1", g.names);
    ASSERT_TRUE(lines.ok) << lines.errors;
    EXPECT_EQ(lines.dump,
              "0001:0004 root \n"
              "0001:0004 |  begin-end \n"
              "0001:0001 |  |  operator assign (D)\n"
              "0001:0001 |  |  |  symbol global:5\n"
              "0001:0001 |  |  |  number 1\n"
              "0003:0004 |  |  operator assign (D)\n"
              "0003:0003 |  |  |  symbol global:6\n"
              "0003:0004 |  |  |  operator sub\n"
              "0003:0003 |  |  |  |  symbol global:5\n"
              "0004:0004 |  |  |  |  number 1\n");
}

TEST(TyParser, StatementsAreMarkedAndDeclarationsDefineGlobals) {
    Globals g;
    Compiled c = Compile("number n := 3, m", g.names);
    ASSERT_TRUE(c.ok) << c.errors;
    EXPECT_TRUE(c.discard);
    // The discard flag goes on the seq and also on the assignment inside it, so neither leaves a
    // value behind.
    EXPECT_NE(c.dump.find("|  operator seq (D)\n"), std::string::npos) << c.dump;
    EXPECT_NE(c.dump.find("|  |  operator assign (D)\n"), std::string::npos) << c.dump;
    int32_t n = g.names.MemberIndex("n"), m = g.names.MemberIndex("m");
    // Asserted first, since MemberIndex gives a negative number for an unknown name, which would
    // be a huge index once cast to unsigned.
    ASSERT_GE(n, 0);
    ASSERT_GE(m, 0);
    EXPECT_EQ(g.names.Members()[uint32_t(m)]->Domain(), DOM_NUMBER);
    // m has no initial value in the source, yet it exists as a number 0 as soon as the line is
    // compiled, before anything runs.
    EXPECT_EQ(g.names.Members()[uint32_t(m)]->ToNumber(), 0.0);

    Compiled arr = Compile("CAT_ARRAY(DOM_NUMBER) list2", g.names);
    ASSERT_TRUE(arr.ok) << arr.errors;
    DomValue* value = g.names.Members()[uint32_t(g.names.MemberIndex("list2"))];
    // The value's domain is the array domain built from CAT_ARRAY(DOM_NUMBER), and the domain of
    // that is CAT_ARRAY, hence the two steps.
    EXPECT_EQ(value->Domain()->Domain(), CAT_ARRAY) << "a value of an array domain";

    Compiled ret = Compile("return x", g.names);
    ASSERT_TRUE(ret.ok) << ret.errors;
    EXPECT_EQ(ret.shape, "return(x)");
    EXPECT_FALSE(ret.discard) << "a return is not marked";
}

TEST(TyParser, ConsoleLines) {
    // A bare expression on a console line is wrapped in a return, so its value comes back to be
    // shown. Declarations, loops, "if" and definitions stay statements, and their value is
    // discarded.
    struct Row { const char* source; const char* shape; bool discard; };
    const Row rows[] = {
        {"1 + 2", "return(add(1, 2))", false},
        {"x", "return(x)", false},
        {"number n := 3, m", "seq(assign(n, 3), m)", true},
        {"if a then b end", "if(a, b)", true},
        {"while a do b end", "while(a, b)", true},
        {"for i := 1 .. 2 do x end", "for(range(assign(i, 1), 2), x)", true},
        {"repeat a until b end", "repeat(a, not(b))", true},
        {"def g(p) return p end", "func(return(arg:0))", true},
    };
    for (const Row& row : rows) {
        Globals g;
        Compiled c = Compile(row.source, g.names, kLine);
        EXPECT_TRUE(c.ok) << row.source << "\n" << c.errors;
        EXPECT_EQ(c.shape, row.shape) << row.source;
        EXPECT_EQ(c.discard, row.discard) << row.source;
    }
    Globals g;
    Compile("number n := 3, m", g.names, kLine);
    // The line was compiled but not run, so the name comes from the compiler itself.
    EXPECT_GE(g.names.MemberIndex("n"), 0) << "console declarations are globals of the module";
}

TEST(TyParser, ErrorMessages) {
    // Each row gives the complete text, so an extra follow-up message fails it as well. A failed
    // clause is reported in different ways: an unfinished "while" at its first word, an unfinished
    // "if" by the "end" it lacks. A repeated parameter gives two messages, because the list breaks
    // off at the second p and the closing bracket is then missed. A lexical error names the end of
    // text, not the bad character. Definitions of f and x fail because Globals already holds these
    // names.
    struct Row { const char* source; Mode mode; const char* errors; };
    const Row rows[] = {
        {"while a do b", kSource, "Error in line 1: Syntax error near 'while'.\n"},
        {"if a then b", kSource, "Error in line 1: Unexpected end of text, expected to see 'end'.\n"},
        {"if a then b 1", kSource, "Error in line 1: Unexpected end of text, expected to see 'end'.\n"},
        {"if a then b )", kSource, "Error in line 1: Unexpected token ')', expected to see 'end'.\n"},
        {"", kSource, "Error in line 1: Syntax error near '<end-of-text>'.\n"},
        {"  (* only *)\n // comments\n", kSource, "Error in line 3: Syntax error near '<end-of-text>'.\n"},
        {"x := 1 #", kSource, "Error in line 1: Lexical error '<end-of-text>'.\n"},
        {"# x", kSource, "Error in line 1: Lexical error '<end-of-text>'.\n"},
        {"x :=", kSource, "Error in line 1: Missing operand at ':='.\n"},
        // The operator stack reduces over the node stack: the previous statement is taken as the
        // missing operand, and the statement cannot be joined any more.
        {"x := 1\n\ny := ", kSource, "Error in line 3: Syntax error near ':='.\n"},
        {"x y", kSource, "Error in line 1: Domain expression expected, got 'x'.\n"},
        {"def g() return 1 end def g() return 2 end", kSource,
         "Error in line 1: Multiple definition for 'g'.\n"},
        {"def f() return 1 end", kSource, "Error in line 1: Multiple definition for 'f'.\n"},
        {"def g(p, p) return p end", kSource,
         "Error in line 1: Multiple definition for 'p'.\nError in line 1: Unexpected token 'p', expected to see ')'.\n"},
        {"number x", kSource, "Error in line 1: Multiple definition for 'x'.\n"},
        {"return", kSource, "Error in line 1: Syntax error near 'return'.\n"},
        {"x := 1 2 )", kSource, "Error in line 1: Syntax error near ')'.\n"},
        {"def g( return 1 end", kSource, "Error in line 1: Unexpected token 'return', expected to see ')'.\n"},
        {"def (", kSource, "Error in line 1: Unexpected token '(', expected to see '<identifier>'.\n"},
        {"x := \"a\\\"b\" 1 )", kSource, "Error in line 1: Syntax error near ')'.\n"},
        {"x := (1", kSource, "Error in line 1: Unexpected end of text, expected to see ')'.\n"},
        // The failed clause leaves its if node behind, which becomes the assignment's operand.
        {"x := if a then 1 end", kSource, "Error in line 1: Syntax error near ':='.\n"},
        {"1 2", kLine, "Error in line 1: Syntax error near '2'.\n"},
        {"return 1", kLine, "Error in line 1: Syntax error near 'return'.\n"},
        {"begin", kLine, "Error in line 1: Syntax error near 'begin'.\n"},
        {"@", kSource, "Error in line 1: Syntax error near '@'.\n"},
        {"x && y", kSource, "Error in line 1: Syntax error near '&&'.\n"},
    };
    for (const Row& row : rows) {
        Globals g;
        Compiled c = Compile(row.source, g.names, row.mode);
        EXPECT_FALSE(c.ok) << row.source;
        EXPECT_EQ(c.errors, row.errors) << row.source;
    }
    Globals noList(false);
    Compiled c = Compile("x := [1]", noList.names);
    // The list bracket needs the global "list"; without it the bracket itself is the token
    // reported.
    EXPECT_EQ(c.errors, "Error in line 1: Invalid domain '['.\n");
    // The tree of 'x y' is built all the same; the failed declaration's message fails the compile.
    Globals g;
    // g is shared by the checks from here on. They look at messages and a shape that do not depend
    // on each other's definitions.
    EXPECT_EQ(Compile("x y", g.names).shape, "begin(x, y)");
    // Quoted tokens are shown by their printable text.
    Compiled q = Compile("x := 1 \"a\\\"\\\\\" )", g.names);
    EXPECT_EQ(q.errors, "Error in line 1: Syntax error near ')'.\n");
    // The string token holds a real line end. The message shows it as \n, so it stays on one line.
    Compiled s = Compile("def g(\"q\\n\")", g.names);
    EXPECT_EQ(s.errors, "Error in line 1: Unexpected token '\"q\\n\"', expected to see ')'.\n");
    Compiled num = Compile("def h(1.25)", g.names);
    EXPECT_EQ(num.errors, "Error in line 1: Unexpected token '1.25', expected to see ')'.\n");
}

TEST(TyParser, FunctionsParametersAndStorageClasses) {
    Globals g;
    // p and q are arguments 0 and 1. The locals are numbered on their own, so n is local:0,
    // although it is the third entry of the function's namespace. x is found outside the function
    // and stays a global.
    Compiled c = Compile("def h(p, move q) number n := p return n + q + x end", g.names);
    ASSERT_TRUE(c.ok) << c.errors;
    EXPECT_EQ(c.shape, "func(begin(assign(local:0, arg:0), return(add(add(local:0, arg:1), x))))");
    EXPECT_TRUE(c.discard) << "a definition is a statement";
    int32_t h = g.names.MemberIndex("h");
    ASSERT_GE(h, 0);
    DomFunction* fn = static_cast<DomFunction*>(g.names.Members()[uint32_t(h)]);
    ASSERT_EQ(fn->Domain(), DOM_FUNCTION);
    EXPECT_EQ(Std(fn->name), "h");
    EXPECT_EQ(fn->code.parameterCount, 2u);
    // Parameters and locals share one namespace: p, q and n make 3.
    EXPECT_EQ(fn->code.locals.MemberCount(), 3u);
    // The move mark is kept per parameter: q carries it, p does not.
    EXPECT_EQ(fn->code.locals.Flags()[0] & DomNamespace::kMoveParameter, 0u);
    EXPECT_EQ(fn->code.locals.Flags()[1] & DomNamespace::kMoveParameter, DomNamespace::kMoveParameter);
    EXPECT_NE(fn->code.locals.Flags()[0] & DomNamespace::kReferenced, 0u) << "p was referenced";
    EXPECT_EQ(fn->code.firstLine, 1u);
    EXPECT_EQ(fn->code.lastLine, 1u);
    // Use inside a function body marks the global as referenced too, not just the function's own
    // names.
    EXPECT_NE(g.names.Flags()[uint32_t(g.names.MemberIndex("x"))] & DomNamespace::kReferenced, 0u);

    // A trailing comma in the parameter list is allowed, and an empty body becomes nil. A call of
    // g inside g is the recursive kind, one from outside an ordinary call. An unknown name gets an
    // "undefined" number, the same for repeated uses in one function, as q + q shows. Declaring w
    // after g does not change the symbol already compiled in g.
    struct Row { const char* source; const char* shape; };
    const Row rows[] = {
        {"def g(p,) return p end", "func(return(arg:0))"},
        {"def g() return g(1) end", "func(return(rcall(g, 1)))"},
        {"def g() return 1 end; g(1)", "begin(func(return(1)), call(g, 1))"},
        {"def g() end", "func(nil)"},
        {"x := 1 def g() end", "begin(assign(x, 1), func(nil))"},
        {"def g() return q + q end", "func(return(add(undefined:0, undefined:0)))"},
        {"def g() return w end; number w", "begin(func(return(undefined:0)), w)"},
    };
    for (const Row& row : rows) {
        Globals fresh;
        Compiled r = Compile(row.source, fresh.names);
        EXPECT_TRUE(r.ok) << row.source << "\n" << r.errors;
        EXPECT_EQ(r.shape, row.shape) << row.source;
    }
}

TEST(TyParser, LambdasAreUnnamedGlobalFunctions) {
    Globals g;
    // New members are added at the end, so the count before the compile is the index the lambda
    // gets.
    uint32_t before = g.names.MemberCount();
    Compiled c = Compile("x -> x * 2", g.names);
    ASSERT_TRUE(c.ok) << c.errors;
    // x is a global here, so it appears by name both as the parameter and in the body.
    EXPECT_EQ(c.shape, "func(x, return(mul(x, 2)))");
    ASSERT_EQ(g.names.MemberCount(), before + 1);
    EXPECT_EQ(g.names.Members()[before]->Domain(), DOM_FUNCTION);
    EXPECT_TRUE(g.names.MemberName(before).IsEmpty());
    EXPECT_NE(c.dump.find("func def global:" + std::to_string(before)), std::string::npos) << c.dump;

    Compiled forward = Compile("f := (u, v) -> u + v", g.names);
    ASSERT_TRUE(forward.ok) << forward.errors;
    // u and v are not defined anywhere, so they are numbered 0 and 1 in order of appearance, and
    // the body reuses the numbers given in the parameter list.
    EXPECT_EQ(forward.shape, "assign(f, func(seq(undefined:0, undefined:1), return(add(undefined:0, undefined:1))))");
}

TEST(TyParser, MembersOfKnownNamespacesResolveAtCompileTime) {
    Globals g;
    DomNamespace inner;
    DomNumber seven(7);
    // The first member of the namespace, so it has index 0 in the expected shape.
    inner.Define(&seven, "seven");
    g.names.Define(&inner, "ns");
    Compiled c = Compile("ns.seven + ns.other", g.names);
    ASSERT_TRUE(c.ok) << c.errors;
    // ns is known while compiling, so "seven" is replaced by its index. "other" is not a member,
    // which is no error: it stays a lookup by name.
    EXPECT_EQ(c.shape, "add(member(ns, member:0), member(ns, .other))");
}

TEST(TyParser, NamesVisibleFromAFunctionScope) {
    Globals g;
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    ASSERT_TRUE(parser.CompileSource(TextStream("x"), &root, &g.names)) << Std(parser.errors);
    // By hand: a global scope, a function with a parameter, and a second function scope inside it.
    parser.stack = &root;
    parser.OpenScope(kTyScope_Global, &g.names, nullptr, nullptr, true);
    TyLexer name;
    // The scope calls take a token, so a separate lexer carries the names and the parser's own
    // token is not touched.
    name.text = "outer";
    ASSERT_TRUE(parser.OpenFunction(name));
    name.text = "p";
    ASSERT_TRUE(parser.DefineParameter(name));
    // Comes after p and before "inner", which is a local name of outer and not a parameter.
    parser.FixParameterCount();
    name.text = "inner";
    ASSERT_TRUE(parser.OpenFunction(name)) << "inner is a local name of outer";
    struct Row { const char* name; const char* shape; };
    // From inside "inner", the globals x and outer are found, but p, a parameter of the function
    // around it, is not: it becomes undefined:0. Functions do not see the names of the enclosing
    // function.
    const Row rows[] = {{"x", "x"}, {"p", "undefined:0"}, {"outer", "outer"}};
    for (const Row& row : rows) {
        // ResolveSymbol works on the parser's current token, so an identifier is put there by hand
        // instead of being scanned.
        parser.lexer.id = int32_t(TyTokenId::Identifier);
        parser.lexer.text = row.name;
        ASSERT_TRUE(parser.ResolveSymbol());
        // The resolved node lies on the parser's node stack. Popping it hands it to the test,
        // which deletes it below and leaves the stack as it was for the next row.
        TyTreeNode* symbol = parser.PopNode();
        EXPECT_EQ(Shape(symbol, g.names), row.shape) << row.name;
        delete symbol;
    }
    // One call for each open scope, from the inside out: inner, outer, and the global one.
    parser.CloseScope();
    parser.CloseScope();
    parser.CloseScope();
    EXPECT_EQ(parser.outermost, nullptr);
}

TEST(TyParser, FailedDefinitionClosesItsScope) {
    // Taken before the block, so that the count after it can be compared once parser, trees and
    // names are destroyed.
    uint32_t live = gPool256.LiveCount();
    {
        Globals g;
        TyParser parser;
        TyTreeNode root(kTyNode_Root);
        // The missing comma between p and q makes the definition fail after its scope has been
        // opened.
        EXPECT_FALSE(parser.CompileSource(TextStream("def g(p q) return p end"), &root, &g.names));
        EXPECT_EQ(parser.scope, nullptr);
        EXPECT_EQ(parser.outermost, nullptr);
        // The name is defined before the parameters are read, and the failure does not take it
        // back. Compiling a correct g in this namespace would therefore count as a second
        // definition.
        EXPECT_GE(g.names.MemberIndex("g"), 0) << "the definition itself stays";
        // The same parser compiles again from a clean state.
        TyTreeNode again(kTyNode_Root);
        EXPECT_TRUE(parser.CompileSource(TextStream("def k(p) return p end"), &again, &g.names)) << Std(parser.errors);
    }
    EXPECT_EQ(gPool256.LiveCount(), live) << "no scope record is left behind";
}

TEST(TyParser, NullStreamOrRootAndStreamReferences) {
    Globals g;
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    // An empty reference or a missing root is refused with false before anything is compiled.
    EXPECT_FALSE(parser.CompileSource(SharedRef(), &root, &g.names));
    SharedRef stream = TextStream("x");
    EXPECT_FALSE(parser.CompileSource(stream, nullptr, &g.names));
    EXPECT_EQ(stream.Get()->RefCount(), 1) << "the call's reference is released";
    // The refused call has not used up the stream: the same one still compiles here.
    EXPECT_TRUE(parser.CompileLine(stream, &root, &g.names));
    EXPECT_EQ(stream.Get()->RefCount(), 1);
}

// Long scripts and long lists build long sibling and first-child chains; nesting has a limit.
TEST(TyParser, LongInputsAndNestingLimit) {
    Globals g;
    std::string script;
    for (int i = 0; i < 10000; ++i)
        script += "x := x + 1\n";
    // The statements have no separators between them; each new x starts the next one. Rendering is
    // off, as the tree is not looked at.
    Compiled longScript = Compile(script, g.names, kSource, false);
    EXPECT_TRUE(longScript.ok) << longScript.errors.substr(0, 200);

    // Commas group to the left, so 20000 elements give a tree about as deep as the list is long.
    // This depth must not count as nesting.
    std::string list = "x := [0";
    for (int i = 1; i < 20000; ++i)
        list += ", " + std::to_string(i);
    list += "]";
    Compiled longList = Compile(list, g.names, kSource, false);
    EXPECT_TRUE(longList.ok) << longList.errors.substr(0, 200);

    // A depth of 2 gives "x := ((1))".
    auto nested = [](int depth) {
        return "x := " + std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')');
    };
    // The limit lies somewhere between 150 and 5000 brackets. Ordinary scripts have to stay below
    // it, and going over it gives a message instead of exhausting the native stack.
    Compiled fine = Compile(nested(150), g.names);
    EXPECT_TRUE(fine.ok) << fine.errors;
    Compiled deep = Compile(nested(5000), g.names, kSource, false);
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.errors, "Error in line 1: Nesting too deep near '('.\n");

    std::string ifs;
    for (int i = 0; i < 5000; ++i)
        ifs += "if a then ";
    Compiled deepIf = Compile(ifs, g.names, kSource, false);
    EXPECT_FALSE(deepIf.ok);
    // The message must begin like this, but the token named in it is left open, since it depends
    // on where in the repeated "if a then" the limit is reached.
    EXPECT_EQ(deepIf.errors.find("Error in line 1: Nesting too deep near '"), 0u) << deepIf.errors.substr(0, 200);

    // Domain expressions nest through their own brackets and need the limit as well. Position 0
    // makes it the first message; others may follow it.
    std::string domains;
    for (int i = 0; i < 3000; ++i)
        domains += "number(";
    domains += "number";
    for (int i = 0; i < 3000; ++i)
        domains += ")";
    domains += " v";
    Compiled deepDomain = Compile(domains, g.names, kSource, false);
    EXPECT_FALSE(deepDomain.ok);
    EXPECT_EQ(deepDomain.errors.find("Error in line 1: Nesting too deep near 'number'.\n"), 0u)
        << deepDomain.errors.substr(0, 200);
}

// Nested "else if" chains whose innermost clause fails are parsed in linear time.
TEST(TyParser, FailingElseIfChainsStayLinear) {
    Globals g;
    // Two texts, because "if" as a statement and "if" as an operand behind ":=" are both
    // exercised.
    std::string statement, expression = "x := ";
    for (int i = 0; i < 60; ++i) {
        statement += "if a then if a then b else ";
        expression += "if a then 1 else ";
    }
    // The bare "if" at the end makes the innermost clause fail, and with it every clause around
    // it.
    statement += "if";
    expression += "if";
    // Retrying each failed clause would take 2^60 steps here.
    EXPECT_FALSE(Compile(statement, g.names).ok);
    // No time is measured: parsing that tried clauses again would show as a test that does not
    // finish.
    EXPECT_FALSE(Compile(expression, g.names).ok);
}

// Against the standard names: the short type names declare, "list" builds lists, and a defined
// name followed by ":=" is an expression statement.
TEST(TyParser, WithTheStandardNames) {
    struct Row { const char* source; const char* shape; };
    const Row rows[] = {
        {"x := 1", "assign(x, 1)"},
        {"number n := 1", "assign(n, 1)"},
        {"[1, 2]", "call(list, seq(1, 2))"},
        {"CAT_ARRAY(DOM_NUMBER) numbers", "numbers"},
    };
    for (const Row& row : rows) {
        // The standard names replace the Globals helper here, so x is added by hand for the row
        // that assigns to it.
        DomNamespace names;
        DomNamespace::DefineStandardNames(names);
        DomNumber zero(0);
        names.DefineCopy(&zero, "x");
        Compiled c = Compile(row.source, names);
        EXPECT_TRUE(c.ok) << row.source << "\n" << c.errors;
        EXPECT_EQ(c.shape, row.shape) << row.source;
    }
    // A fresh namespace, so that n is defined by this compile alone and its domain can be checked.
    DomNamespace names;
    DomNamespace::DefineStandardNames(names);
    ASSERT_TRUE(Compile("number n := 1", names).ok);
    DomValue* n = names.Members()[uint32_t(names.MemberIndex("n"))];
    EXPECT_EQ(n->Domain(), DOM_NUMBER);
}
