// Compiling long generated scripts (parse, optimise, generate): a long statement list, a long list
// literal, and console lines that each add constants to a module that keeps growing.
#include "core/MemoryStream.h"
#include "script/DomCode.h"
#include "script/DomModule.h"
#include "script/DomNamespace.h"
#include "script/TyCodeGen.h"
#include "script/TyConsole.h"
#include "script/TyParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Statements(int64_t n) {
    std::string text = "number s := 0;\n";
    for (int64_t i = 0; i < n; ++i)
        text += "s += " + std::to_string(i % 7) + ";\n";
    return text + "return s";
}

std::string ListLiteral(int64_t n) {
    std::string text = "var l := [";
    for (int64_t i = 0; i < n; ++i)
        text += (i ? ", " : "") + std::to_string(i);
    return text + "]; return sizeof l";
}

// Parses, optimises and generates the text into a fresh module; false when any step fails.
bool CompileText(const std::string& text) {
    DomModule module;
    DomNamespace::DefineStandardNames(module);
    void* block = std::malloc(text.size() + 1);
    std::memcpy(block, text.data(), text.size());
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    if (!parser.CompileSource(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)), &root, &module) ||
        !root.Optimize(kTyPass_All))
        return false;
    TyCodeGen generator;
    DomCode top;
    generator.AddFunction(top, &root, 1);
    return generator.Generate(&module, true);
}

void Compile(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        if (!CompileText(text)) {
            state.SkipWithError("does not compile");
            return;
        }
    }
    state.counters["items"] = double(state.range(0));
}

void BM_CompileStatements(benchmark::State& state) { Compile(state, Statements(state.range(0))); }
BENCHMARK(BM_CompileStatements)->Arg(90000)->Unit(benchmark::kMillisecond);

void BM_CompileListLiteral(benchmark::State& state) { Compile(state, ListLiteral(state.range(0))); }
BENCHMARK(BM_CompileListLiteral)->Arg(40000)->Arg(500000)->Unit(benchmark::kMillisecond);

// One console line after a history of lines that each left new constants in the console's module.
void BM_ConsoleLineAfterHistory(benchmark::State& state) {
    TyConsole console;
    for (int64_t i = 0; i < state.range(0); ++i)
        console.Execute(StringView((std::to_string(i) + ".5, \"t" + std::to_string(i) + "\"").c_str()));
    std::string line = "1.25, \"t\"";
    for (auto _ : state)
        benchmark::DoNotOptimize(console.Execute(StringView(line.c_str())));
}
BENCHMARK(BM_ConsoleLineAfterHistory)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
