// Tank worlds on the 3.2 device: building a world of 20 actors on generated models (assets already
// loaded, as after the first open), and one frame's Advance and Simulate of 50 actors. No library
// builds this game's worlds, so there is no peer; the goals are 20 ms a build and 0.1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../tests/core/FsTestSupport.h"
#include "../tools/modelgen/ModelFiles.h"
#include "BenchGlWindow.h"
#include "BenchTankFolder.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/GameActor.h"
#include "vis/VisTank.h"

namespace {

// Models, prototypes and an inventory of n items in tank 1, loaded once.
struct WorldScene : BenchTankFolder {
    explicit WorldScene(uint32_t n) {
        std::ofstream(folder / "box.obj") << modelgen::WriteObj(modelgen::MakeBox(), "box.mtl");
        std::ofstream(folder / "box.mtl") << modelgen::WriteMtl(modelgen::MakeBox());
        std::ofstream(folder / "fish.obj") << modelgen::WriteObj(modelgen::MakeFish(), "fish.mtl");
        std::ofstream(folder / "fish.mtl") << modelgen::WriteMtl(modelgen::MakeFish());
        g_prototypeDb.SetDocument(JsonOf(R"([{pid: "fish", category: "population", asset: "/fish.obj"},
                                {pid: "rock", category: "decoration", asset: "/box.obj"},
                                {pid: "fern", category: "vegetation", asset: "/box.obj"}])"));
        std::string items = "[", list = "[";
        const char* pids[] = {"fish", "rock", "fern"};
        for (uint32_t i = 1; i <= n; ++i) {
            const std::string id = std::to_string(i);
            items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"" + pids[i % 3] + "\", position: {x: " +
                     std::to_string(int(i % 9) * 5 - 20) + ", y: 10, z: " + std::to_string(5 + int(i % 7) * 3) + "}}";
            list += (i > 1 ? "," : "") + id;
        }
        inventory.SetDocument(JsonOf(items + "]"));
        record = JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}, items: " + list + "]}");
        for (const char* path : {"/box.obj", "/fish.obj"}) {
            SharedRef asset = DrAssetResource::FindOrCreate(String(path), kResource_Create | kResource_Find);
            asset.As<DrAssetResource>()->Load();
            held.Append(asset);
        }
    }
    ~WorldScene() { held.Clear(); }

    JsonValue record;
    Array<SharedRef> held;
};

void BM_TankWorldBuild_Ours(benchmark::State& st) {
    BenchGlWindow gl;
    if (!gl.ok) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    WorldScene scene(20);
    for (auto _ : st) {
        SharedRef world(new VisTank(scene.record, nullptr, nullptr));
        benchmark::DoNotOptimize(world.As<VisTank>()->ActorCount());
    }
}
BENCHMARK(BM_TankWorldBuild_Ours)->Unit(benchmark::kMillisecond);

void BM_TankWorldFrame_Ours(benchmark::State& st) {
    BenchGlWindow gl;
    if (!gl.ok) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    WorldScene scene(50);
    SharedRef world(new VisTank(scene.record, nullptr, nullptr));
    VisTank& tank = *world.As<VisTank>();
    tank.TakeOver();
    for (auto _ : st) {
        tank.BeginUpdate(0.016f);
        tank.EndUpdate(0.016f);
    }
}
BENCHMARK(BM_TankWorldFrame_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
