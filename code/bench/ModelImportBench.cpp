// Importing generated model files from disk: a 1M-triangle OBJ with its MTL and a 200k-triangle
// 3DS, each loaded and post-processed as the asset loader does, beside assimp's ReadFile of the
// same files when assimp is available.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "../tools/modelgen/ModelFiles.h"
#include "core/FsHostTree.h"
#include "scene/data/DtMesh3ds.h"
#include "scene/data/DtMeshObj.h"

#ifdef AQUASIM_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

// The files, written once per run into a fresh folder: 20 (OBJ) and 4 (3DS) spheres of 126 rings
// and 200 segments, 50,000 triangles each, in quads and pole triangles.
struct ModelFiles {
    std::string folder;
    ModelFiles() {
        char name[] = "/tmp/aquasim-models-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        modelgen::Model big = modelgen::MakeSphereField(20, 126, 200);
        Write("big.obj", modelgen::WriteObj(big, "big.mtl"));
        Write("big.mtl", modelgen::WriteMtl(big));
        std::vector<uint8_t> bytes = modelgen::Write3ds(modelgen::MakeSphereField(4, 126, 200));
        Write("medium.3ds", std::string(bytes.begin(), bytes.end()));
    }
    ~ModelFiles() {
        for (const char* f : {"big.obj", "big.mtl", "medium.3ds"})
            unlink((folder + "/" + f).c_str());
        rmdir(folder.c_str());
    }
    void Write(const char* file, const std::string& text) {
        FILE* f = std::fopen((folder + "/" + file).c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
};

const ModelFiles& Files() {
    static ModelFiles files;
    return files;
}

template <typename Mesh>
void LoadOurs(benchmark::State& state, const char* file) {
    SharedRef fs(new FsHostTree(String((Files().folder + "/").c_str())));
    const String path((std::string("/") + file).c_str());
    uint32_t triangles = 0;
    for (auto _ : state) {
        Mesh mesh;
        if (!mesh.LoadFile(fs, path) || !mesh.Validate()) {
            state.SkipWithError("load failed");
            return;
        }
        mesh.PostProcess();
        triangles = mesh.primitiveCount;
        benchmark::DoNotOptimize(mesh.bounds[0]);
    }
    state.counters["triangles"] = triangles;
}

void BM_ObjImport_Ours(benchmark::State& state) { LoadOurs<DtMeshObj>(state, "big.obj"); }
BENCHMARK(BM_ObjImport_Ours)->Unit(benchmark::kMillisecond);

void BM_3dsImport_Ours(benchmark::State& state) { LoadOurs<DtMesh3ds>(state, "medium.3ds"); }
BENCHMARK(BM_3dsImport_Ours)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_ASSIMP
// assimp's import with the steps that match our post-processing: polygons split into triangles
// and identical vertices joined (its 3DS reader computes the normals by smoothing groups itself).
void LoadAssimp(benchmark::State& state, const char* file, unsigned flags) {
    const std::string path = Files().folder + "/" + file;
    unsigned triangles = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, flags);
        if (!scene) {
            state.SkipWithError("assimp failed");
            return;
        }
        triangles = 0;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            triangles += scene->mMeshes[i]->mNumFaces;
    }
    state.counters["triangles"] = triangles;
}

void BM_ObjImport_PeerAssimp(benchmark::State& state) {
    LoadAssimp(state, "big.obj", aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
}
BENCHMARK(BM_ObjImport_PeerAssimp)->Unit(benchmark::kMillisecond);

void BM_3dsImport_PeerAssimp(benchmark::State& state) {
    LoadAssimp(state, "medium.3ds", aiProcess_JoinIdenticalVertices);
}
BENCHMARK(BM_3dsImport_PeerAssimp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
