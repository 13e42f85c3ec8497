// Whole script programs compiled from text and run, beside the same programs in Lua when it is found:
// recursive fib, a ten-million-pass loop, building a text, sorting a hundred thousand numbers.
#include "core/MemoryStream.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if AQUASIM_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Each program returns a number that proves it did its work.
struct Program {
    const char* script;
    const char* lua;
    double expected;
};

const Program kFib = {
    "def fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; return fib(25)",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)",
    75025,
};

const Program kLoop = {
    "def loop(n) number s := 0; for i = 1 .. n do s += i end; return s end; return loop(10000000)",
    "local function loop(n) local s = 0 for i = 1, n do s = s + i end return s end return loop(10000000)",
    50000005000000.0,
};

// Appending the text of 100000 numbers: in place here, through table.concat in Lua (repeated
// ".." would copy the growing text each time).
const Program kText = {
    "string s := \"\"; for i = 1 .. 100000 do s |= i end; return sizeof s",
    "local t = {} for i = 1, 100000 do t[#t + 1] = tostring(i) end return #table.concat(t)",
    488895,
};

// 100000 numbers from the same congruential sequence, sorted, then checked to be in order.
const Program kSort = {
    "var l := []; number x := 1; for 100000 do x := mod(x * 16807, 2147483647); l.append(x) end; l.sort(); "
    "number ok := 1; for i = 2 .. 100000 do if l[i] < l[i - 1] then ok := 0 end end; return ok * sizeof l",
    "local l = {} local x = 1 for i = 1, 100000 do x = (x * 16807) % 2147483647 l[i] = x end table.sort(l) "
    "local ok = 1 for i = 2, 100000 do if l[i] < l[i - 1] then ok = 0 end end return ok * #l",
    100000,
};

// Runs of the long loop per measurement: a fixed count, so the figure is the warm mean rather than
// one cold run.
const int kLoopRuns = 10;

// A program compiled once into its own module.
class Compiled {
public:
    explicit Compiled(const char* text) {
        DomNamespace::DefineStandardNames(module);
        size_t n = std::strlen(text);
        void* block = std::malloc(n + 1);
        std::memcpy(block, text, n);
        TyTreeNode root(kTyNode_Root);
        ok = parser.CompileSource(SharedRef(new MemoryStream(block, uint32_t(n), true)), &root, &module) &&
             root.Optimize(kTyPass_All);
        if (ok) {
            generator.AddFunction(top, &root, 1);
            ok = generator.Generate(&module, true);
        }
    }
    double Run() {
        double result = context.Execute(top, 0)->ToNumber();
        context.ReleaseFrame();
        return result;
    }

    bool ok = false;

private:
    DomModule module;
    TyParser parser;
    TyCodeGen generator;
    DomCode top;
    DomContext context;
};

void RunScript(benchmark::State& state, const Program& program) {
    Compiled compiled(program.script);
    if (!compiled.ok) {
        state.SkipWithError("does not compile");
        return;
    }
    double result = 0;
    for (auto _ : state)
        result = compiled.Run();
    if (result != program.expected)
        state.SkipWithError("wrong result");
}

void BM_Fib_Ours(benchmark::State& state) { RunScript(state, kFib); }
void BM_Loop_Ours(benchmark::State& state) { RunScript(state, kLoop); }
void BM_Text_Ours(benchmark::State& state) { RunScript(state, kText); }
void BM_Sort_Ours(benchmark::State& state) { RunScript(state, kSort); }
BENCHMARK(BM_Fib_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_Ours)->Unit(benchmark::kMillisecond)->Iterations(kLoopRuns);
BENCHMARK(BM_Text_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Ours)->Unit(benchmark::kMillisecond);

#if AQUASIM_HAVE_LUA
void RunLua(benchmark::State& state, const Program& program) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, program.lua) != LUA_OK) {
        state.SkipWithError("does not compile");
        lua_close(lua);
        return;
    }
    int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    double result = 0;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        lua_call(lua, 0, 1);
        result = lua_tonumber(lua, -1);
        lua_pop(lua, 1);
    }
    if (result != program.expected)
        state.SkipWithError("wrong result");
    lua_close(lua);
}

void BM_Fib_PeerLua(benchmark::State& state) { RunLua(state, kFib); }
void BM_Loop_PeerLua(benchmark::State& state) { RunLua(state, kLoop); }
void BM_Text_PeerLua(benchmark::State& state) { RunLua(state, kText); }
void BM_Sort_PeerLua(benchmark::State& state) { RunLua(state, kSort); }
BENCHMARK(BM_Fib_PeerLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_PeerLua)->Unit(benchmark::kMillisecond)->Iterations(kLoopRuns);
BENCHMARK(BM_Text_PeerLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_PeerLua)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
