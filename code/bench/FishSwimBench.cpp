// One frame of a tank world of 100 swimming fish on the 3.2 device: modelgen's skinned, animated
// fish with its baked keyframes, each fish sized, posed, sensing at 8 Hz (so a frame of 1/60 s
// senses about one fish in seven), steered, moved and bent, inside the world's update; and the same
// with 50 food flakes in the water, topped up as the fish eat them. No library swims this game's
// fish, so there is no peer; the goal is 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/core/FsTestSupport.h"
#include "../tools/modelgen/DaeModelFile.h"
#include "../tools/modelgen/ModelFiles.h"
#include "../tools/scenebake/BakedForms.h"
#include "BenchGlWindow.h"
#include "BenchTankFolder.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/GameActor.h"
#include "vis/VisTank.h"

namespace {

// The fish model with its keyframes, the prototype and an inventory of n fish in tank 1.
struct FishScene : BenchTankFolder {
    explicit FishScene(uint32_t n) {
        modelgen::DaeOptions options;
        options.skin = true;
        options.anim = true;
        options.joints = 5;
        options.skewAndLookat = false;
        modelgen::Model fish = modelgen::MakeFish();
        for (modelgen::Material& m : fish.materials)
            m.texture.clear();
        std::ofstream(folder / "fish.dae") << modelgen::WriteDae(fish, options);
        {
            SharedRef scene = DrAssetResource::LoadAsset(fs, String("/fish.dae"));
            SharedRef keys = scene ? scenebake::BakeKeyframes(scene) : SharedRef();
            if (keys) {
                const std::vector<uint8_t> bytes = scenebake::StoredBytes(*keys.As<DataObj>());
                std::ofstream(folder / "fish.ya", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        g_prototypeDb.SetDocument(JsonOf(R"([{pid: "guppy", category: "population", asset: "/fish.dae",
            physio: {adult_length: 6, freeswim_length: 1},
            aspects: [{type: "fish-movement", spinejoints: ["joint0", "joint1", "joint2", "joint3", "joint4"]}]}])"));
        std::string items = "[", list = "[";
        for (uint32_t i = 1; i <= n; ++i) {
            const std::string id = std::to_string(i);
            items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"guppy\", health: 1, sex: \"" +
                     (i % 2 ? "male" : "female") + "\", sim: {L: " + std::to_string(2 + int(i % 3)) +
                     "}, position: {x: " + std::to_string(int(i % 10) * 10 - 45) + ", y: " +
                     std::to_string(10 + int(i / 10 % 5) * 8) + ", z: " + std::to_string(8 + int(i / 50) * 20) + "}}";
            list += (i > 1 ? "," : "") + id;
        }
        inventory.SetDocument(JsonOf(items + "]"));
        record = JsonOf("{id: 1, dimensions: {width: 120, height: 50, depth: 60}, items: " + list + "]}");
    }
    JsonValue record;
};

// A window's device, the scene's 100 fish and their tank world, taken over as the game does; no
// tank without the device.
struct FishTank {
    BenchGlWindow gl;
    std::unique_ptr<FishScene> scene;
    SharedRef world;
    VisTank* tank = nullptr;
    FishTank() {
        if (!gl.ok)
            return;
        scene.reset(new FishScene(100));
        world = SharedRef(new VisTank(scene->record, nullptr, nullptr));
        tank = world.As<VisTank>();
        tank->TakeOver();
    }
};

void BM_FishSwimFrame_Ours(benchmark::State& st) {
    FishTank fish;
    if (!fish.tank) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    VisTank& tank = *fish.tank;
    // A second of swimming first, so the fish move and sense as they do in play.
    for (int i = 0; i < 60; ++i)
        tank.Update(1.0f / 60.0f);
    for (auto _ : st)
        tank.Update(1.0f / 60.0f);
    st.counters["fish"] = double(tank.ActorCount());
}
BENCHMARK(BM_FishSwimFrame_Ours)->Unit(benchmark::kMicrosecond);

void BM_FishSwimFrameFed_Ours(benchmark::State& st) {
    FishTank fish;
    if (!fish.tank) {
        st.SkipWithError("no 3.2 device");
        return;
    }
    VisTank& tank = *fish.tank;
    // Flakes sinking from the upper half at places of a fixed sequence; eaten ones are replaced
    // before the next frame, so every frame's fish look over 50 of them.
    std::vector<int32_t> flakes;
    uint64_t eaten = 0;
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    auto topUp = [&] {
        for (size_t k = 0; k < flakes.size();)
            if (tank.particles.IsLivingFood(uint32_t(flakes[k])))
                ++k;
            else {
                flakes.erase(flakes.begin() + std::ptrdiff_t(k));
                ++eaten;
            }
        while (flakes.size() < 50) {
            const Vec3 at{(next() - 0.5f) * 110.0f, 5.0f + next() * 50.0f, 25.0f + next() * 24.0f};
            const int32_t index = tank.particles.Spawn(0.5f, at, Vec3{0, 0, -0.3f}, kMotion_Spiral, kParticle_Food);
            if (index < 0)
                break;
            flakes.push_back(index);
        }
    };
    for (int i = 0; i < 60; ++i) {
        topUp();
        tank.Update(1.0f / 60.0f);
    }
    eaten = 0;
    for (auto _ : st) {
        topUp();
        tank.Update(1.0f / 60.0f);
    }
    st.counters["fish"] = double(tank.ActorCount());
    st.counters["eaten/frame"] = double(eaten) / double(st.iterations());
}
BENCHMARK(BM_FishSwimFrameFed_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
