// Scripts working on the game object: a loop that reads and writes game.fforward and calls a
// built-in, beside Lua doing the same on a table with a C function.
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#if AQUASIM_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// The same loop is compiled once by each script engine and then run repeatedly: our side works on
// the real game object, Lua on a plain table with one C function. Both reset fforward to 0 before
// each run and count it up to kPasses, so the result shows whether every pass was made. The number
// is also written out in both script texts and must be changed there as well.
const int kPasses = 100000;

const char* kScript =
    "def run(n) for i = 1 .. n do game.fforward := game.fforward + 1; game.MakeProfileCurrent(i) end; "
    "return game.fforward end; return run(100000)";

const char* kLua =
    "local game = ... local function run(n) for i = 1, n do game.fforward = game.fforward + 1 "
    "game:MakeProfileCurrent(i) end return game.fforward end return run(100000)";

void BM_GameMembers_Ours(benchmark::State& state) {
    Game& game = GameInstance();
    DomModule module;
    DomNamespace::DefineStandardNames(module);
    // The name has to be in the module before CompileSource, which is given the module along with
    // the source.
    module.Define(&game, "game");
    size_t n = std::strlen(kScript);
    void* block = std::malloc(n + 1);
    std::memcpy(block, kScript, n);
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    TyCodeGen generator;
    DomCode top;
    // The steps depend on each other: the tree is optimized only if it parsed, and code is
    // generated only from an optimized tree.
    bool ok = parser.CompileSource(SharedRef(new MemoryStream(block, uint32_t(n), true)), &root, &module) &&
              root.Optimize(kTyPass_All);
    if (ok) {
        generator.AddFunction(top, &root, 1);
        ok = generator.Generate(&module, true);
    }
    if (!ok) {
        state.SkipWithError("does not compile");
        return;
    }
    DomContext context;
    double result = 0;
    for (auto _ : state) {
        GameSetNumber(game.fforward, 0.0);
        // The result is read as a number before ReleaseFrame gives the frame back.
        result = context.Execute(top, 0)->ToNumber();
        context.ReleaseFrame();
    }
    // The last call passes i = 100000, so the slot proves that the built-in was reached, as the
    // result does for the property. Only the last run is checked.
    if (result != kPasses || game.pendingProfileSlot != kPasses)
        state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_GameMembers_Ours)->Unit(benchmark::kMillisecond);

#if AQUASIM_HAVE_LUA
int sPendingSlot = 0;

int LuaMakeProfileCurrent(lua_State* lua) {
    // The script calls with a colon, so argument 1 is the table itself and argument 2 is the slot.
    if (lua_gettop(lua) >= 2)
        sPendingSlot = int(lua_tointeger(lua, 2));
    return 0;
}

void BM_GameMembers_PeerLua(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, kLua) != LUA_OK) {
        state.SkipWithError("does not compile");
        lua_close(lua);
        return;
    }
    // luaL_ref takes the compiled chunk off the stack and keeps it in the registry, so it is
    // compiled once and can be pushed for each run.
    int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_newtable(lua);
    lua_pushcfunction(lua, LuaMakeProfileCurrent);
    lua_setfield(lua, -2, "MakeProfileCurrent");
    int table = luaL_ref(lua, LUA_REGISTRYINDEX);
    double result = 0;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, table);
        lua_pushnumber(lua, 0.0);
        lua_setfield(lua, -2, "fforward");
        lua_pop(lua, 1);
        // The function goes on the stack first, then its argument, which the chunk receives as
        // "...". lua_call replaces both with one result, and the pop below leaves the stack as it
        // was, so it does not grow from run to run.
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        lua_rawgeti(lua, LUA_REGISTRYINDEX, table);
        lua_call(lua, 1, 1);
        result = lua_tonumber(lua, -1);
        lua_pop(lua, 1);
    }
    if (result != kPasses || sPendingSlot != kPasses)
        state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * kPasses);
    lua_close(lua);
}
BENCHMARK(BM_GameMembers_PeerLua)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
