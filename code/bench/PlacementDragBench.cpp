// One frame of a placement drag in a tank of 20 decorations and hardware (box scenes with collision
// proxies): the pick ray cut by the tank, cast into the world, the 16-iteration search along it with
// its wall tests, and the overlap test of the preview against its neighbours. No library places
// this game's items, so there is no peer; the goal is 1 ms a frame. Beside it, one frame of a
// heater's drag along the side walls, which its placement constraint solves without a search.
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "game/GameActorRef.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

// Drag frames of item 21 (a free-standing "pump", or a "heater" that clings to the side walls)
// among 20 neighbours, with the ray given.
void RunPlacementDrag(benchmark::State& st, bool heater, const Segment& ray) {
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
                                        {pid: "pump", category: "hardware", asset: "/box.ys"},
                                        {pid: "heater", category: "hardware", asset: "/box.ys",
                                         aspects: [{type: "placement-constraint", "constraint-type": "side-face"}]}])"));
    std::string items = "[", list = "[";
    for (uint32_t i = 1; i <= 21; ++i) {
        const std::string id = std::to_string(i);
        const int x = int(i % 7) * 8 - 24, y = 5 + int(i / 7) * 8;
        const char* pid = i == 21 && heater ? "heater" : i % 4 ? "rock" : "pump";
        items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"" + pid +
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
        g_selectedactor = tank.FindActorRef(21).As<GameActor>();
        Game& game = GameInstance();
        for (auto _ : st) {
            GameHud::PlacementDrag(game, tank, ray, true);
            benchmark::DoNotOptimize(g_placefree);
        }
        if (!heater && !g_dragghost)
            st.SkipWithError("no preview was made");
        if (heater && std::fabs(g_selectedactor->Position().x + 30.0f) > 0.01f)
            st.SkipWithError("the heater is not on the left wall");
        g_dragghost.Reset();
        GameReleaseInteraction();
    }
}

void BM_PlacementDrag_Ours(benchmark::State& st) {
    // From in front of the tank towards the floor among the others.
    RunPlacementDrag(st, false, Segment{{0.0f, 230.0f, -40.0f}, {0.0f, -100.0f, 20.0f}});
}
BENCHMARK(BM_PlacementDrag_Ours)->Unit(benchmark::kMicrosecond);

void BM_PlacementDragWall_Ours(benchmark::State& st) {
    // Through the front glass onto the left wall.
    RunPlacementDrag(st, true, Segment{{-60.0f, 240.0f, -10.0f}, {0.0f, -100.0f, 20.0f}});
}
BENCHMARK(BM_PlacementDragWall_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
