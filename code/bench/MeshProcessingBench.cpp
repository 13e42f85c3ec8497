// Mesh processing on a 1M-triangle wavy grid: smooth normals and the three welds, beside assimp's
// smooth-normal and identical-vertex steps on the same triangles when assimp is available.
#include <benchmark/benchmark.h>

#include <cmath>

#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"

#ifdef AQUASIM_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

const uint32_t kSide = 708;  // 707 x 707 cells x 2 = 999,698 triangles

// Positions on a grid with a wave, six position indices per cell, and per-corner texture
// coordinates and colours through index arrays (many repeats, so the welds have work to do).
void MakeGrid(DtMeshdata& m) {
    m.Clear();
    m.primitiveType = kPrimitive_Triangles;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            m.positions.Append({float(x), float(y), std::sin(x * 0.05f) * std::cos(y * 0.07f) * 4.0f});
    for (uint32_t y = 0; y + 1 < kSide; ++y) {
        for (uint32_t x = 0; x + 1 < kSide; ++x) {
            uint32_t a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
            for (uint32_t i : {a, b, d, a, d, c})
                m.positionIndices.Append(i);
            m.smoothingValues.Append(1);
            m.smoothingValues.Append(1);
        }
    }
    m.primitiveCount = m.positionIndices.Count() / 3;
    for (uint32_t i = 0; i < m.positionIndices.Count(); ++i) {
        uint32_t p = m.positionIndices[i];
        m.texcoords.Append({float(p % kSide) / kSide, float(p / kSide) / kSide});
        m.colors.Append({1.0f, float(p % 7) / 7.0f, 0.5f, 1.0f});
        m.texcoordIndices.Append(i);
        m.colorIndices.Append(i);
    }
}

void BM_ComputeNormals(benchmark::State& state) {
    DtMeshdata mesh;
    MakeGrid(mesh);
    if (state.range(0) == 0)
        mesh.smoothingValues.Clear();  // crease threshold instead of groups
    for (auto _ : state)
        mesh.ComputeNormals(0.5f);
    state.counters["triangles"] = mesh.primitiveCount;
}
BENCHMARK(BM_ComputeNormals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ThreeWelds(benchmark::State& state) {
    DtMeshdata source;
    MakeGrid(source);
    source.ComputeNormals(0.5f);
    for (auto _ : state) {
        state.PauseTiming();
        DtMeshdata mesh(source);
        state.ResumeTiming();
        mesh.WeldNormals();
        mesh.WeldTexcoords();
        mesh.WeldColors();
        benchmark::DoNotOptimize(mesh.normals.Count());
    }
}
BENCHMARK(BM_ThreeWelds)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_ASSIMP
// The same triangles as an assimp mesh: one vertex per corner (assimp's meshes are single-indexed)
// with the texture coordinates and colours, then its smooth normals and identical-vertex join.
void BM_AssimpSmoothNormalsAndJoin(benchmark::State& state) {
    DtMeshdata grid;
    MakeGrid(grid);
    static const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (auto _ : state) {
        state.PauseTiming();
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(kTriangle, sizeof kTriangle - 1, 0, "obj");
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp could not read its seed triangle");
            break;
        }
        aiMesh* mesh = scene->mMeshes[0];
        const uint32_t corners = grid.positionIndices.Count();
        delete[] mesh->mVertices;
        delete[] mesh->mNormals;
        mesh->mNormals = nullptr;
        delete[] mesh->mTextureCoords[0];
        delete[] mesh->mColors[0];
        delete[] mesh->mFaces;
        mesh->mNumVertices = corners;
        mesh->mVertices = new aiVector3D[corners];
        mesh->mTextureCoords[0] = new aiVector3D[corners];
        mesh->mNumUVComponents[0] = 2;
        mesh->mColors[0] = new aiColor4D[corners];
        for (uint32_t i = 0; i < corners; ++i) {
            const Vec3& p = grid.positions[grid.positionIndices[i]];
            const Vec2& t = grid.texcoords[i];
            const Vec4& c = grid.colors[i];
            mesh->mVertices[i] = aiVector3D(p.x, p.y, p.z);
            mesh->mTextureCoords[0][i] = aiVector3D(t.x, t.y, 0.0f);
            mesh->mColors[0][i] = aiColor4D(c.x, c.y, c.z, c.w);
        }
        mesh->mNumFaces = grid.primitiveCount;
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (uint32_t f = 0; f < mesh->mNumFaces; ++f) {
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f].mIndices = new unsigned int[3]{3 * f, 3 * f + 1, 3 * f + 2};
        }
        state.ResumeTiming();
        importer.ApplyPostProcessing(aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices);
        benchmark::DoNotOptimize(importer.GetScene());
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AssimpSmoothNormalsAndJoin)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
