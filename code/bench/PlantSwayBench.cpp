// Plant sway on the 3.2 device: one frame of 50 plants of 20 joints each (the spring step of every
// joint and the composition of each plant's pose). No library sways this game's plants, so there
// is no peer; the goal is 0.3 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../tests/core/FsTestSupport.h"
#include "../tools/modelgen/DaeModelFile.h"
#include "../tools/modelgen/ModelFiles.h"
#include "BenchGlWindow.h"
#include "BenchTankFolder.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/AspectAnimationPlant.h"
#include "vis/GameActor.h"

namespace {

void BM_PlantSway_Ours(benchmark::State& st) {
    BenchGlWindow gl;
    if (!gl.ok) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    fstest::TempFolder folder;
    // A stem of 12 joints with two side shoots of 4 joints each.
    modelgen::Model model = modelgen::MakeBox();
    for (modelgen::Material& m : model.materials)
        m.texture.clear();
    modelgen::DaeOptions options;
    for (int32_t j = 0; j < 12; ++j)
        options.extraNodes.push_back(modelgen::DaeExtraNode{j - 1, "JOINT", 1.0f, 4.0f});
    for (int32_t shoot = 0; shoot < 2; ++shoot)
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t parent = j == 0 ? 3 + 4 * shoot : int32_t(options.extraNodes.size()) - 1;
            options.extraNodes.push_back(modelgen::DaeExtraNode{parent, "JOINT", 0.8f, shoot ? 30.0f : -30.0f});
        }
    std::ofstream(folder / "plant.dae") << modelgen::WriteDae(model, options);
    SharedRef fs(new FsHostTree(String(folder.Path().c_str())));
    SetCurrentFsSystem(fs.As<FsSystem>());
    g_prototypeDb.SetDocument(JsonOf(R"([{pid: "fern", category: "vegetation", asset: "/plant.dae",
                                          aspects: [{type: "plant-animation", mbase: 3, mleaf: 0.5, k: 2, d: 0.5}]}])"));
    Array<SharedRef> plants;
    uint32_t joints = 0;
    for (uint32_t i = 0; i < 50; ++i) {
        plants.Append(SharedRef(GameActor::Create(JsonOf("{id: " + std::to_string(i + 1) + ", pid: \"fern\"}"), nullptr)));
        const AspectAnimationPlant* plant =
            static_cast<AspectAnimationPlant*>(plants.Last().As<GameActor>()->FindAspect("AspectAnimationPlant"));
        joints += plant ? plant->joints.Count() : 0;
    }
    if (joints != 50 * 20) {
        st.SkipWithError("the plants did not get their joints");
    } else {
        for (auto _ : st)
            for (uint32_t i = 0; i < plants.Count(); ++i)
                benchmark::DoNotOptimize(plants[i].As<GameActor>()->aspects[0].As<Aspect>()->Update(0.016f));
    }
    plants.Clear();
    g_prototypeDb.Reset();
    SetCurrentFsSystem(nullptr);
}
BENCHMARK(BM_PlantSway_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
