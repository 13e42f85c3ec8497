// Script machine: a counted loop and recursive calls through call records, beside Lua when found.
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomValues.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#if AQUASIM_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Times the script machine on byte code assembled by hand, so the parser and code generator play
// no part, beside Lua running equivalent source. Emit16 and AddCode put the code into a module,
// and a DomContext executes it once per iteration. Each benchmark compares its last result with
// the known answer after the loop, so a wrong jump or operand shows as an error. The pass count is
// a 16-bit operand in the code and cannot exceed 32767.
const int16_t kLoopPasses = 10000;
// Both recursive benchmarks compare with 6765, the answer for 20, so that number must change along
// with this one.
const int16_t kFibonacciOf = 20;

// Appends the low byte first: 10000 is 0x2710 and becomes 0x10, 0x27. Backward jumps work too, as
// -4 becomes 0xFC, 0xFF.
void Emit16(std::vector<uint8_t>& code, int16_t v) {
    code.push_back(uint8_t(v & 0xFF));
    code.push_back(uint8_t((uint16_t(v) >> 8) & 0xFF));
}

// Declares one nil local per parameter, then appends the bytes to the module's code between
// BeginFunction and EndFunction. The count given must match the arguments passed to Execute.
void AddCode(DomModule& module, DomCode& code, const std::vector<uint8_t>& bytes, uint32_t params) {
    code.parameterCount = params;
    for (uint32_t i = 0; i < params; ++i)
        code.locals.DefineCopy(&gDomNil, "");
    module.BeginFunction(code);
    module.Code().AppendBytes(bytes.data(), uint32_t(bytes.size()));
    module.EndFunction();
}

// sum = 0; for r0 = passes down to 1: sum += r0; the sum is the result.
void BM_CountedLoop_Ours(benchmark::State& state) {
    DomModule module;
    DomNumber sum(0);
    // The first definition in this module, which operand 0 of LdGlobal below refers to.
    module.Define(&sum, "sum");
    std::vector<uint8_t> bytes = {kDomOp_LdiI16};
    Emit16(bytes, kLoopPasses);
    bytes.push_back(kDomOp_LpentR0);
    // Jumps count from their own opcode: LpentR0 is at byte 3, and 3 + 11 = 14 is the final
    // LdGlobal.
    Emit16(bytes, 11);                                     // past lpxit, to the final load
    size_t body = bytes.size();
    bytes.insert(bytes.end(), {kDomOp_LdGlobal, 0, kDomOp_LdcR, kDomOp_AddP + 1, kDomOp_LoopR0});
    // size() - 1 is the position of the LoopR0 just added, so the jump is 6 - 10 = -4, back to the
    // start of the body.
    Emit16(bytes, int16_t(int(body) - int(bytes.size() - 1)));
    bytes.insert(bytes.end(), {kDomOp_LpxitR0, kDomOp_LdGlobal, 0, kDomOp_Ret});
    DomCode code;
    AddCode(module, code, bytes, 0);
    DomContext context;
    for (auto _ : state) {
        // Without this reset the sum would carry over from one iteration to the next and miss the
        // expected 50005000.
        sum.Assign(&gDomFalse);
        benchmark::DoNotOptimize(context.Execute(code, 0));
        context.ReleaseFrame();
    }
    if (sum.Value() != double(kLoopPasses) * (kLoopPasses + 1) / 2)
        state.SkipWithError("wrong sum");
    state.SetItemsProcessed(int64_t(state.iterations()) * kLoopPasses);
}
BENCHMARK(BM_CountedLoop_Ours);

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2): script calls without native recursion.
void BM_RecursiveCalls_Ours(benchmark::State& state) {
    DomModule module;
    DomFunction fib;
    module.Define(&fib, "fib");
    std::vector<uint8_t> bytes = {kDomOp_LdArg, 0, kDomOp_LdiSmall + 2, kDomOp_Lt, kDomOp_Br};
    // Br sits at byte 4, and 4 + 6 = 10 is the first LdGlobal. When n < 2 holds, control falls
    // through and returns n.
    Emit16(bytes, 6);                                      // to the recursive case
    // Small operands are added to the opcode: Dec + 1 and Dec + 2 give n - 1 and n - 2, and Call +
    // 1 passes one argument. Global 0 is fib itself.
    bytes.insert(bytes.end(), {kDomOp_LdcArg, 0, kDomOp_Ret,
                               kDomOp_LdGlobal, 0, kDomOp_LdcArg, 0, kDomOp_Dec + 1, kDomOp_Call + 1,
                               kDomOp_LdGlobal, 0, kDomOp_LdcArg, 0, kDomOp_Dec + 2, kDomOp_Call + 1,
                               kDomOp_Add + 1, kDomOp_Ret});
    AddCode(module, fib.code, bytes, 1);
    DomContext context;
    DomNumber n(kFibonacciOf);
    double result = 0;
    for (auto _ : state) {
        context.Push(&n);
        // The number is copied out before ReleaseFrame, which destroys the frame's temporaries.
        result = context.Execute(fib.code, 1)->ToNumber();
        context.Pop(1);
        context.ReleaseFrame();
    }
    if (result != 6765)
        state.SkipWithError("wrong fibonacci number");
}
BENCHMARK(BM_RecursiveCalls_Ours);

#if AQUASIM_HAVE_LUA
// The function a chunk returns, as a Lua programmer writes it (a local, reached as an upvalue when it
// calls itself), kept in the registry; returns its reference.
int LocalFunction(lua_State* lua, const char* chunk) {
    // The chunk leaves its function on top of the stack, where luaL_ref takes it off. The chunks
    // use no library functions, so none are opened.
    luaL_dostring(lua, chunk);
    return luaL_ref(lua, LUA_REGISTRYINDEX);
}

void BM_CountedLoop_PeerLua(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    int loop = LocalFunction(lua, "local function loop(n) local sum = 0 for i = n, 1, -1 do sum = sum + i end "
                                  "return sum end return loop");
    double result = 0;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, loop);
        lua_pushinteger(lua, kLoopPasses);
        // The call replaces function and argument with one result, and the pop below removes that,
        // so the stack does not grow over the iterations.
        lua_call(lua, 1, 1);
        result = lua_tonumber(lua, -1);
        lua_pop(lua, 1);
    }
    if (result != double(kLoopPasses) * (kLoopPasses + 1) / 2)
        state.SkipWithError("wrong sum");
    state.SetItemsProcessed(int64_t(state.iterations()) * kLoopPasses);
    lua_close(lua);
}
BENCHMARK(BM_CountedLoop_PeerLua);

void BM_RecursiveCalls_PeerLua(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    int fib = LocalFunction(lua, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) "
                                 "end return fib");
    double result = 0;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, fib);
        // The function must be pushed before its argument, as lua_call expects.
        lua_pushnumber(lua, kFibonacciOf);
        lua_call(lua, 1, 1);
        result = lua_tonumber(lua, -1);
        lua_pop(lua, 1);
    }
    if (result != 6765)
        state.SkipWithError("wrong fibonacci number");
    lua_close(lua);
}
BENCHMARK(BM_RecursiveCalls_PeerLua);
#endif

}  // namespace
