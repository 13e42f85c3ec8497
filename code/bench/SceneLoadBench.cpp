// Loading a baked model: the native scene file of a generated skinned model of 200,000 triangles
// and 50 nodes through the asset loader, from memory, on the recording device and on the 3.2
// device, beside assimp reading its own binary form of the same model (".assbin", written by its
// exporter from the COLLADA file both sides start from) from memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "../tools/modelgen/DaeModelFile.h"
#include "../tools/modelgen/ModelFiles.h"
#include "AssbinRead.h"
#include "BenchGlWindow.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrScene.h"

namespace {

// 500 segments x (2 x 201 - 2) = 200,000 triangles; the chain's joints and the document's five
// other nodes make 50.
const uint32_t kRings = 201, kSegments = 500, kJoints = 45;

// Serves one file's bytes from memory (borrowed) under any path.
class OneFileFs : public FsSystem {
public:
    explicit OneFileFs(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
    SharedRef Open(String, uint32_t) override {
        return SharedRef(new MemoryStream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), false));
    }

private:
    const std::vector<uint8_t>& bytes;
};

// The model as COLLADA text and as our native scene, made once.
struct Model {
    std::string dae;
    std::vector<uint8_t> native;
    uint32_t nodes = 0;

    Model() {
        modelgen::Model m = modelgen::MakeSphere(kRings, kSegments);
        m.materials[0].texture.clear();
        modelgen::DaeOptions options;
        options.skin = true;
        options.joints = kJoints;
        options.skewAndLookat = false;   // assimp asserts on them
        dae = modelgen::WriteDae(m, options);

        SharedRef device(new RecordingDevice);
        GrDevice::MakeCurrent(device.As<GrDevice>());
        void* block = std::malloc(dae.size());
        std::memcpy(block, dae.data(), dae.size());
        SharedRef data(new DtSceneDae());
        if (!data.As<DtSceneDae>()->Load(SharedRef(new MemoryStream(block, uint32_t(dae.size()), true))))
            return;
        SharedRef scene(new DrScene());
        if (!scene.As<DrScene>()->BuildFromScenedata(device.As<GrDevice>(), data, DrAssimilationOptions()))
            return;
        nodes = scene.As<DrScene>()->nodes.Count();
        SharedRef out(new GrowableMemoryStream());
        scene.As<DrScene>()->Write(out);
        const GrowableMemoryStream& m2 = *out.As<GrowableMemoryStream>();
        native.assign(m2.Bytes().Data(), m2.Bytes().Data() + m2.Size());
        scene.Reset();
        GrDevice::ReleaseCurrent();
    }
};

const Model& TheModel() {
    static const Model model;
    return model;
}

// Loads the native scene through the asset loader on the thread's current device.
void LoadNative(benchmark::State& state) {
    const Model& model = TheModel();
    if (model.native.empty()) {
        state.SkipWithError("the generated model does not build");
        return;
    }
    // The engine's shaders beside the model, as in the game.
    SharedRef fs(new FsMountTable);
    MountEmbeddedArchive(*fs.As<FsSystem>());
    fs.As<FsSystem>()->Mount("model", SharedRef(new OneFileFs(model.native)), "");
    SetCurrentFsSystem(fs.As<FsSystem>());
    {
        SharedRef first = DrAssetResource::LoadAsset(fs, String("/model/model.scene"));
        const DrScene* scene = dynamic_cast<const DrScene*>(first.Get());
        if (!scene || scene->nodes.Count() != model.nodes || scene->geometries.Count() == 0) {
            state.SkipWithError("the native scene does not load whole");
            SetCurrentFsSystem(nullptr);
            return;
        }
    }
    for (auto _ : state) {
        SharedRef asset = DrAssetResource::LoadAsset(fs, String("/model/model.scene"));
        if (!asset) {
            state.SkipWithError("the native scene does not load");
            return;
        }
        benchmark::DoNotOptimize(asset.Get());
    }
    SetCurrentFsSystem(nullptr);
    state.counters["bytes"] = double(model.native.size());
    state.counters["nodes"] = model.nodes;
}

void BM_SceneLoad_Ours(benchmark::State& state) {
    TheModel();
    SharedRef device(new RecordingDevice);
    GrDevice::MakeCurrent(device.As<GrDevice>());
    LoadNative(state);
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_SceneLoad_Ours)->Unit(benchmark::kMillisecond);

void BM_SceneLoadGl3_Ours(benchmark::State& state) {
    TheModel();
    BenchGlWindow window;
    if (!window.ok) {
        state.SkipWithError("no OpenGL 3.2 context");
        return;
    }
    LoadNative(state);
}
BENCHMARK(BM_SceneLoadGl3_Ours)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_ASSIMP
void BM_SceneLoad_PeerAssimp(benchmark::State& state) {
    const Model& model = TheModel();
    Assimp::Importer source;
    TimeAssbinRead(state, source.ReadFileFromMemory(model.dae.data(), model.dae.size(), 0, "dae"));
}
BENCHMARK(BM_SceneLoad_PeerAssimp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
