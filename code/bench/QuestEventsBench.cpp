// One OnFrameUpdate round over 20 ongoing quests, each proc defining the event (called in the
// events' context, emptied after every call, as the game raises it), beside Lua 5.4 looking up and
// calling one function in each of 20 loaded chunks. Goal: at most 1.5 x Lua.
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/JsonValue.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/QuestDb.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// Times one round of the per-frame quest event over twenty small scripts, once through the engine
// and once through Lua. The engine side writes the scripts to a temporary folder, mounts it as
// "/repo", fills the global quest database and a one-user profile whose ongoing list names each
// quest, and then raises the event in the timed loop. The mount has to be current before the procs
// load, since their paths lie under it.
const int kQuests = 20;

// Works on a heap copy because callers pass temporaries such as quests + "]"; the block goes to
// the stream, and nothing here frees it.
JsonValue Parse(const std::string& text) {
    void* block = std::malloc(text.size());
    std::memcpy(block, text.data(), text.size());
    JsonValue value;
    value.Parse(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)));
    return value;
}

void BM_QuestFrameUpdate_Ours(benchmark::State& state) {
    char pattern[] = "/tmp/aquasim-quests-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder.c_str()))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    std::string quests = "[", ongoing = "[";
    // Ids start at 1 and tie the three parts together: quest 1 has the file q1.proc and the entry
    // 1 in the ongoing list.
    for (int i = 1; i <= kQuests; ++i) {
        const std::string path = folder + "/q" + std::to_string(i) + ".proc";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out) {
            std::fputs("var frames := 0\ndef OnFrameUpdate(dt)\n frames := frames + dt\nend\n", out);
            std::fclose(out);
        }
        quests += (i > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(i) + ", \"proc\": \"/repo/q" +
                  std::to_string(i) + ".proc\"}";
        ongoing += (i > 1 ? ", " : "") + std::to_string(i);
    }
    g_questDb.SetDocument(Parse(quests + "]"));
    g_questDb.LoadProcs();
    Game& game = GameInstance();
    game.profileDb.SetDocument(Parse("[{\"username\": \"b\", \"quests\": {\"ongoing\": " + ongoing + "]}}]"));
    // After SkipWithError the timed loop runs no rounds, but the cleanup below it still happens.
    if (g_questDb.ProcCount() != uint32_t(kQuests))
        state.SkipWithError("the procs did not load");
    for (auto _ : state)
        game.questEvents.OnFrameUpdate(0.016);
    state.SetItemsProcessed(state.iterations() * kQuests);
    // The databases are globals that outlive this function, so they are emptied before the file
    // system goes away.
    game.profileDb.Reset();
    g_questDb.Reset();
    SetCurrentFsSystem(nullptr);
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_QuestFrameUpdate_Ours);

#if AQUASIM_HAVE_LUA
void BM_QuestFrameUpdate_PeerLua(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    int environments[kQuests];
    for (int i = 0; i < kQuests; ++i) {
        // Each chunk runs in an environment of its own, as each quest's module has its namespace.
        luaL_loadstring(lua, "frames = 0 function OnFrameUpdate(dt) frames = frames + dt end");
        // Two references to one new table: luaL_ref pops the first into the registry, and
        // lua_setupvalue pops the second into upvalue 1, the chunk's _ENV. The chunk's globals
        // therefore land in that table.
        lua_newtable(lua);
        lua_pushvalue(lua, -1);
        environments[i] = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_setupvalue(lua, -2, 1);
        lua_call(lua, 0, 0);
    }
    for (auto _ : state) {
        for (int i = 0; i < kQuests; ++i) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, environments[i]);
            // Both branches leave just the environment on the stack, which the last pop removes,
            // so the stack does not grow over the rounds.
            if (lua_getfield(lua, -1, "OnFrameUpdate") == LUA_TFUNCTION) {
                lua_pushnumber(lua, 0.016);
                lua_call(lua, 1, 0);
            } else {
                lua_pop(lua, 1);
            }
            lua_pop(lua, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kQuests);
    lua_close(lua);
}
BENCHMARK(BM_QuestFrameUpdate_PeerLua);
#endif

}  // namespace
