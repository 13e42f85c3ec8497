// One frame of a placement drag in a tank of 20 decorations and hardware (box scenes with collision
// proxies): the pick ray cut by the tank, cast into the world, the 16-iteration search along it with
// its wall tests, and the overlap test of the preview against its neighbours. No library places
// this game's items, so there is no peer; the goal is 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../tests/core/FsTestSupport.h"
#include "../tests/sceneworld/WorldTestSupport.h"
#include "BenchGlWindow.h"
#include "BenchTankFolder.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/GameHudState.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

void BM_PlacementDrag_Ours(benchmark::State& st) {
    BenchGlWindow gl;
    if (!gl.ok) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    BenchTankFolder models;
    {
        SharedRef scene = OneNodeScene({BoxProxy({0, 0, 2.5f}, {2, 2, 2})});
        scene.As<DrScene>()->bounds = Box3{{-2, -2, 0.5f}, {2, 2, 4.5f}};
        SharedRef stream(new MemoryStream(1u << 16));
        scene.As<DrScene>()->Write(stream);
        std::ofstream out(models.folder / "box.ys", std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.As<MemoryStream>()->Data()), stream.As<MemoryStream>()->Tell());
    }
    g_prototypeDb.SetDocument(JsonOf(R"([{pid: "rock", category: "decoration", asset: "/box.ys"},
                                        {pid: "pump", category: "hardware", asset: "/box.ys"}])"));
    std::string items = "[", list = "[";
    for (uint32_t i = 1; i <= 21; ++i) {
        const std::string id = std::to_string(i);
        const int x = int(i % 7) * 8 - 24, y = 5 + int(i / 7) * 8;
        items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"" + (i % 4 ? "rock" : "pump") +
                 "\", position: {x: " + std::to_string(x) + ", y: " + std::to_string(y) + ", z: 0}}";
        list += (i > 1 ? "," : "") + id;
    }
    models.inventory.SetDocument(JsonOf(items + "]"));
    {
        SharedRef world(new VisTank(JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}, items: " +
                                           list + "]}"),
                                    nullptr, nullptr));
        VisTank& tank = *world.As<VisTank>();
        tank.TakeOver();
        GameHudState hud;
        hud.selectedActor = tank.FindActorRef(21).As<GameActor>();
        Game& game = GameInstance();
        // From in front of the tank towards the floor among the others.
        const Segment ray = {{0.0f, 230.0f, -40.0f}, {0.0f, -100.0f, 20.0f}};
        for (auto _ : st) {
            GameHud::PlacementDrag(game, hud, tank, ray, true);
            benchmark::DoNotOptimize(g_placefree);
        }
        if (!g_dragghost)
            st.SkipWithError("no preview was made");
        g_dragghost.Reset();
    }
}
BENCHMARK(BM_PlacementDrag_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
