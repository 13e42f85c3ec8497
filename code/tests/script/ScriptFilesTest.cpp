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
