// The renderer's per-frame water and voxel work: one frame's step of the idle screen's water field
// (512 x 512, wrapped) and of a 60 x 30 tank's surface field (128 x 64, clamped); splatting ten
// skinned fish and five skinned plants (modelgen models through the COLLADA importer, on the
// recording device) into a 64 x 32 x 32 voxel grid; and the frame's uploads on the 3.2 device
// (the voxel volume with its six halved levels and the surface waves with a tank, the voxel
// volume and the idle water without one). No library does these: there is no peer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTankFolder.h"
#include "../tests/support/RecordingDevice.h"
#include "../tests/vis/VisPassTestSupport.h"
#include "../tools/modelgen/DaeModelFile.h"
#include "../tools/modelgen/ModelFiles.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "image/GrFormat.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"
#include "vis/VisRenderer.h"
#include "vis/VisVoxelGrid.h"
#include "vis/VisWaterField.h"

namespace {

// A field disturbed as after a few seconds of drops.
void Disturb(VisWaterField& field, uint32_t drops) {
    uint32_t state = 1;
    auto next = [&] {
        state *= 0xEA8965F5u;
        return float(double(state) / 4294967296.0);
    };
    for (uint32_t i = 0; i < drops; ++i) {
        const float x = next() * float(field.Width()), y = next() * float(field.Height());
        field.AddFluxImpulse(x, y, next() * 8.0f + 2.0f, next() - 0.5f, next() - 0.5f);
        field.AddImpulse(x, y, 3.0f, next() - 0.5f);
    }
}

void BM_IdleWaterStep_Ours(benchmark::State& state) {
    VisWaterField field;
    field.Init(512, 512, 4.0f, 64.0f / 9.0f, 8.0f, 8.0f, true);
    Disturb(field, 200);
    for (auto _ : state) {
        field.Step(1.0f / 30.0f, 1.0f);
        benchmark::DoNotOptimize(field.heights.Data());
    }
}
BENCHMARK(BM_IdleWaterStep_Ours)->Unit(benchmark::kMillisecond);

void BM_SurfaceWaterStep_Ours(benchmark::State& state) {
    const float width = 60.0f, depth = 30.0f;
    VisWaterField field;
    field.Init(128, 64, 128.0f / width * 20.0f, 64.0f / depth * 20.0f, 8.0f, width / 128.0f, false);
    Disturb(field, 50);
    for (auto _ : state) {
        field.Step(1.0f / 30.0f, 1.0f);
        benchmark::DoNotOptimize(field.heights.Data());
    }
}
BENCHMARK(BM_SurfaceWaterStep_Ours)->Unit(benchmark::kMicrosecond);

// A skinned modelgen model built into a scene on the current device, or null.
SharedRef SkinnedScene(const modelgen::Model& model, uint32_t joints) {
    modelgen::DaeOptions options;
    options.skin = true;
    options.joints = joints;
    const std::string dae = modelgen::WriteDae(model, options);
    void* block = std::malloc(dae.size());
    std::memcpy(block, dae.data(), dae.size());
    SharedRef data(new DtSceneDae());
    if (!data.As<DtSceneDae>()->Load(SharedRef(new MemoryStream(block, uint32_t(dae.size()), true))))
        return SharedRef();
    SharedRef scene(new DrScene());
    if (!scene.As<DrScene>()->BuildFromScenedata(GrDevice::GetCurrent(), data, DrAssimilationOptions()))
        return SharedRef();
    return scene;
}

void BM_VoxelSplat_Ours(benchmark::State& state) {
    SharedRef device(new RecordingDevice);
    device.As<RecordingDevice>()->recording = false;
    GrDevice::MakeCurrent(device.As<GrDevice>());
    {
        SharedRef fish = SkinnedScene(modelgen::MakeFish(), 3);
        SharedRef plant = SkinnedScene(modelgen::MakeSphere(12, 16), 4);
        if (!fish || !plant) {
            state.SkipWithError("the models did not build");
            GrDevice::ReleaseCurrent();
            return;
        }
        // The renderer's grid over a 60 x 40 x 30 tank.
        VisVoxelGrid grid;
        grid.Init(64, 32, 32, kLayout_RGB);
        grid.transform.linear.At(0, 0) = 64.0f / 60.0f;
        grid.transform.linear.At(1, 1) = 32.0f / 30.0f;
        grid.transform.linear.At(2, 2) = 32.0f / 40.0f;
        grid.transform.translation = Vec3{32, 0, 0};
        struct Placed {
            SharedRef instance;
            Vec3 tint;
        };
        std::vector<Placed> placed;
        for (uint32_t i = 0; i < 15; ++i) {
            const bool isFish = i < 10;
            SharedRef scene = isFish ? fish : plant;
            auto* instance = new DrSceneInstance(scene);
            SharedRef ref(instance);
            instance->animController = SharedRef(new DrAnimController(scene));
            Mat34 m = Mat34::Identity();
            const float size = isFish ? 3.0f : 6.0f;
            for (int axis = 0; axis < 3; ++axis)
                m.linear.At(axis, axis) = size;
            m.translation = Vec3{float(int(i % 5) * 10 - 20), float(5 + (i % 3) * 8), isFish ? 20.0f : 4.0f};
            instance->matrix = m;
            placed.push_back(Placed{ref, isFish ? Vec3{0, 0, 0} : Vec3{0.1f, 0.3f, 0.03f}});
        }
        for (auto _ : state) {
            grid.Clear();
            for (const Placed& p : placed)
                grid.VoxelizeSceneInstance(*p.instance.As<DrSceneInstance>(), p.tint);
            benchmark::DoNotOptimize(grid.bytes.Data());
        }
        uint32_t touched = 0;
        for (uint32_t i = 0; i < grid.bytes.Count(); i += 3)
            touched += grid.bytes[i] != 0;
        state.counters["voxels"] = double(touched);
    }
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_VoxelSplat_Ours)->Unit(benchmark::kMillisecond);

// The renderer started on the offscreen driver with voxel shadows on, then the uploads of the
// mask (1 voxels, 2 surface waves with a tank, 4 idle water without one) every iteration.
void Uploads(benchmark::State& state, uint32_t mask) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Game& game = GameInstance();
    game.windowWidth = 320.0f;
    game.windowHeight = 240.0f;
    game.profileDb.SetDocument(JsonOf("[{settings: {voxel_shadows: 1}}]"));
    {
        VisRenderer renderer(game);
        game.presentation = &renderer;
        renderer.StartRenderer();
        if (!renderer.HasWindow()) {
            state.SkipWithError("no window");
            game.presentation = nullptr;
            return;
        }
        for (uint32_t i = 0; i < renderer.staticVoxels.bytes.Count(); ++i) {
            renderer.staticVoxels.bytes[i] = uint8_t(i * 7);
            renderer.dynamicVoxels.bytes[i] = uint8_t(i * 13);
        }
        Disturb(renderer.idleWater, 200);
        if (mask & 2) {
            renderer.AttachTank(new PassTestTank(60, 40, 30));
            Disturb(renderer.surfaceWater, 50);
        }
        for (auto _ : state) {
            if (mask & 1)
                renderer.UploadVoxels();
            if (mask & 2)
                renderer.UploadSurfaceWaves();
            if (mask & 4)
                renderer.UploadIdleWater();
        }
        renderer.ShutdownRenderer();
        game.presentation = nullptr;
    }
    game.profileDb.Reset();
}

// A frame with a tank uploads the voxels and the surface waves; the idle screen the voxels and the
// idle water; each alone as well.
void BM_UploadsWithTank_Ours(benchmark::State& state) { Uploads(state, 1 | 2); }
void BM_UploadsIdleScreen_Ours(benchmark::State& state) { Uploads(state, 1 | 4); }
void BM_UploadVoxels_Ours(benchmark::State& state) { Uploads(state, 1); }
void BM_UploadSurfaceWaves_Ours(benchmark::State& state) { Uploads(state, 2); }
void BM_UploadIdleWater_Ours(benchmark::State& state) { Uploads(state, 4); }
BENCHMARK(BM_UploadsWithTank_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadsIdleScreen_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadVoxels_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadSurfaceWaves_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadIdleWater_Ours)->Unit(benchmark::kMillisecond);

}  // namespace
