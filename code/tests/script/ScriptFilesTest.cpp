// Whole scripts: each data/scripts/*.proc compiles and runs; what it prints (or its compile message)
// is compared with the .out file beside it.
#include "CompilerTestUtil.h"
#include "LogCapture.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Compiles the text as a script against the standard names and runs it; returns the lines it
// printed, each followed by a line feed, then the result when it is not nil; or the compile's
// messages.
std::string RunScript(const std::string& text) {
    DomModule module;
    DomNamespace::DefineStandardNames(module);
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    if (!parser.CompileSource(TextStream(text), &root, &module))
        return Std(parser.errors);
    if (!root.Optimize(kTyPass_All))
        return "Internal Compiler Error.";
    TyCodeGen generator;
    DomCode top;
    generator.AddFunction(top, &root, 1);
    if (!generator.Generate(&module, true))
        return Std(generator.ErrorText());
    LogCapture log;
    DomContext context;
    DomValue* result = context.Execute(top, 0);
    std::string out;
    for (const std::string& line : log.Lines())
        out += line + "\n";
    if (result->ValueOf()->AsDomain() != &gDomNil)
        out += Std(result->ToString()) + "\n";
    return out;
}

}  // namespace

TEST(ScriptFiles, PrintedOutputMatches) {
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(AQUASIM_TEST_DATA "/scripts"))
        if (entry.path().extension() == ".proc")
            scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    ASSERT_GE(scripts.size(), 10u);
    for (const std::filesystem::path& script : scripts) {
        std::filesystem::path expected = script;
        expected.replace_extension(".out");
        ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
        EXPECT_EQ(RunScript(ReadFile(script)), ReadFile(expected)) << script.filename();
    }
}

// Generated sources far longer than hand-written ones: tens of thousands of statements in one list
// and a list literal of tens of thousands of items compile to the right program (the time they take
// is measured by the compile benchmark).
TEST(ScriptFiles, LongGeneratedSourcesCompileAndRun) {
    std::string statements = "number s := 0;\n";
    long long sum = 0;
    for (int i = 0; i < 20000; ++i) {
        statements += "s += " + std::to_string(i % 7) + ";\n";
        sum += i % 7;
    }
    statements += "return s";
    EXPECT_EQ(RunScript(statements), std::to_string(sum) + "\n");

    std::string list = "var l := [";
    long long total = 0;
    for (int i = 0; i < 40000; ++i) {
        list += (i ? ", " : "") + std::to_string(i * 3 % 1000);
        total += i * 3 % 1000;
    }
    list += "]; number t := 0; for i = 1 .. sizeof l do t += l[i] end; return t * 100000 + sizeof l";
    EXPECT_EQ(RunScript(list), std::to_string(total * 100000 + 40000) + "\n");
}

// "<<" and ">>" run by the machine: each appends the text of every operand after the first to a
// text in place (flattened into one operation of several operands), leaves a number or a truth
// value as it was, and gives the changed first operand as its value.
TEST(ScriptFiles, StreamOperatorsAppendToTextsAndLeaveNumbers) {
    struct Case {
        const char* source;
        const char* result;
    } cases[] = {
        {"string s := \"a\"; s << \"b\" << 1 << 2.5; return s", "ab12.5\n"},
        {"string s := \"a\"; s >> \"b\" >> 1 >> true; return s", "ab1true\n"},
        {"string s := \"x\"; s << 1 >> 2 << 3; return s", "x123\n"},
        {"string s := \"\"; s << nil << \"\"; return s", "<nil>\n"},
        {"string s := \"n=\"; s << 1 + 2 << 10 / 4; return s", "n=32.5\n"},
        {"string s := \"p\"; return s << \"q\"", "pq\n"},
        {"string s := \"p\"; println(s >> \"q\" >> \"r\"); return s", "pqr\npqr\n"},
        {"var v := \"k\"; v << 1 << \"m\"; return v", "k1m\n"},
        {"number n := 5; n << 3 << \"7\"; return n", "5\n"},
        {"number n := 5; n >> 3; return n", "5\n"},
        {"number n := 2; return n << 9", "2\n"},
        {"bool b := true; b << 0; return b", "true\n"},
        {"var l := [1, 2]; l << 3; return sizeof l", "2\n"},
        {"string s := \"\"; for i = 1 .. 4 do s << i >> \",\" end; return s", "1,2,3,4,\n"},
        // A literal as the first operand: a copy of it changes, never the module's constant that
        // the other uses of the same text load.
        {"def f()\n return \"a\" << \"b\"\nend;\nprintln(f()); return f()", "ab\nab\n"},
        {"println(\"a\" >> 1); string k := \"a\"; return k", "a1\na\n"},
        {"println(5 << 1, true >> 0); return 5", "5\ntrue\n5\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c.source), c.result) << c.source;
}
