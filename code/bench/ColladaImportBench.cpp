// Importing a generated COLLADA document from disk: a 100k-triangle sphere skinned by a joint chain
// and animated, loaded and validated as a scene, beside assimp's ReadFile of the same file without
// post-processing when assimp is available.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "../tools/modelgen/DaeModelFile.h"
#include "core/FsHostTree.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/collada/DtSceneDae.h"

#ifdef AQUASIM_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// The file, written once per run into a fresh folder: one sphere of 126 rings and 400 segments
// (100,000 triangles, 50,002 positions with one or two weights each), three joints, and
// animations of 100 keys on the root (Bezier), a joint's angle and a joint's matrix.
struct DaeFile {
    std::string folder;
    DaeFile() {
        char name[] = "/tmp/aquasim-dae-bench-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        modelgen::DaeOptions options;
        options.skewAndLookat = false;  // assimp's reader asserts on them
        options.skin = true;
        options.anim = true;
        options.keys = 100;
        const std::string text = modelgen::WriteDae(modelgen::MakeSphereField(1, 126, 400), options);
        FILE* f = std::fopen((folder + "/skinned.dae").c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~DaeFile() {
        unlink((folder + "/skinned.dae").c_str());
        rmdir(folder.c_str());
    }
};

const DaeFile& File() {
    static DaeFile file;
    return file;
}

void BM_ColladaImport_Ours(benchmark::State& state) {
    SharedRef fs(new FsHostTree(String((File().folder + "/").c_str())));
    uint32_t triangles = 0;
    for (auto _ : state) {
        SharedRef sceneRef(new DtSceneDae);
        DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
        if (!scene.LoadFile(fs, String("/skinned.dae")) || !scene.Validate() || scene.skins.Count() != 1) {
            state.SkipWithError("load failed");
            return;
        }
        triangles = 0;
        for (const SharedRef& mesh : scene.meshes)
            triangles += mesh.As<DtMeshdata>()->primitiveCount;
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ColladaImport_Ours)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_ASSIMP
void BM_ColladaImport_PeerAssimp(benchmark::State& state) {
    const std::string path = File().folder + "/skinned.dae";
    unsigned triangles = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene || scene->mNumAnimations == 0) {
            state.SkipWithError("assimp failed");
            return;
        }
        triangles = scene->mMeshes[0]->mNumFaces;
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ColladaImport_PeerAssimp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
