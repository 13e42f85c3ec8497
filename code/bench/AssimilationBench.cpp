// Compiling a generated mesh of about a million triangles: DrMesh::BuildFromMeshdata (weld, split,
// vertex-cache order, buffers on the recording device) beside assimp's vertex joining and cache
// locality steps and meshoptimizer's vertex remap and cache optimisation on the same triangles.
// Each side reports the average cache miss ratio (misses per triangle, 32-entry FIFO) of its order.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"

#ifdef AQUASIM_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#ifdef AQUASIM_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

const uint32_t kCells = 708;   // 2 x 708 x 708 = 1,002,528 triangles

// A height field of kCells x kCells quads with a normal per position, the triangles in a
// scattered order (rows interleaved) so that the input order is not already cache friendly.
struct Field {
    std::vector<float> positions;   // xyz per position
    std::vector<float> normals;     // xyz per position
    std::vector<uint32_t> corners;  // position (= normal) index per corner

    Field() {
        const uint32_t n = kCells + 1;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const float h = float((x * 7 + y * 13) % 17) * 0.01f;
                positions.insert(positions.end(), {float(x), float(y), h});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            }
        for (uint32_t r = 0; r < kCells; ++r) {
            const uint32_t y = (r * 389) % kCells;
            for (uint32_t x = 0; x < kCells; ++x) {
                const uint32_t a = y * n + x, b = a + 1, c = a + n, d = c + 1;
                corners.insert(corners.end(), {a, b, d, a, d, c});
            }
        }
    }
    uint32_t Triangles() const { return uint32_t(corners.size() / 3); }
};

const Field& TheField() {
    static const Field field;
    return field;
}

SharedRef FieldMeshdata() {
    const Field& f = TheField();
    DtMeshdata* m = new DtMeshdata();
    SharedRef ref(m);
    m->primitiveType = 0xA005;
    m->primitiveCount = f.Triangles();
    for (size_t i = 0; i < f.positions.size(); i += 3) {
        m->positions.Append(Vec3{f.positions[i], f.positions[i + 1], f.positions[i + 2]});
        m->normals.Append(Vec3{f.normals[i], f.normals[i + 1], f.normals[i + 2]});
    }
    for (uint32_t c : f.corners) {
        m->positionIndices.Append(c);
        m->normalIndices.Append(c);
    }
    return ref;
}

// Misses per triangle of an index list through a FIFO cache of 32 entries.
double MissRatio(const uint32_t* indices, size_t count) {
    std::vector<uint64_t> stamp;
    uint64_t clock = 0, misses = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = indices[i];
        if (v >= stamp.size())
            stamp.resize(size_t(v) + 1, 0);
        // In the FIFO when it entered within the last 32 misses.
        if (stamp[v] == 0 || clock - stamp[v] >= 32) {
            ++misses;
            ++clock;
            stamp[v] = clock;
        }
    }
    return count ? double(misses) / double(count / 3) : 0.0;
}

void BM_Assimilation_Ours(benchmark::State& state) {
    const Field& field = TheField();
    (void)field;
    SharedRef device(new RecordingDevice());
    GrDevice::MakeCurrent(device.As<GrDevice>());
    DrAssimilationOptions options;
    options.flags = 0xF04;   // cache order, no materials
    double acmr = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SharedRef data = FieldMeshdata();
        SharedRef mesh(new DrMesh());
        state.ResumeTiming();
        mesh.As<DrMesh>()->BuildFromMeshdata(device.As<GrDevice>(), data, options);
        state.PauseTiming();
        const DrBasicGeometry* g = mesh.As<DrMesh>()->geometries[0].As<DrBasicGeometry>();
        const std::vector<uint8_t>& store = static_cast<const RecordingBuffer*>(g->indexBuffer.Get())->store;
        acmr = MissRatio(reinterpret_cast<const uint32_t*>(store.data()), g->indexCount);
        mesh.Reset();
        data.Reset();
        state.ResumeTiming();
    }
    state.counters["acmr"] = acmr;
    state.SetLabel("ours");
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_Assimilation_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);

// meshoptimizer runs right after ours, so that both run in a process no large peer run has been
// through: after assimp's run it has taken half the time it takes alone or after ours.
#ifdef AQUASIM_HAVE_MESHOPTIMIZER
void BM_Assimilation_PeerMeshoptimizer(benchmark::State& state) {
    const Field& f = TheField();
    // One vertex per corner (position and normal), as the other sides start.
    struct Vertex {
        float p[3], n[3];
    };
    std::vector<Vertex> corners(f.corners.size());
    for (size_t i = 0; i < f.corners.size(); ++i) {
        std::memcpy(corners[i].p, &f.positions[size_t(f.corners[i]) * 3], 12);
        std::memcpy(corners[i].n, &f.normals[size_t(f.corners[i]) * 3], 12);
    }
    double acmr = 0;
    for (auto _ : state) {
        std::vector<unsigned int> remap(corners.size());
        size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, corners.size(), corners.data(),
                                                    corners.size(), sizeof(Vertex));
        std::vector<Vertex> vertices(unique);
        meshopt_remapVertexBuffer(vertices.data(), corners.data(), corners.size(), sizeof(Vertex), remap.data());
        std::vector<unsigned int> indices(corners.size());
        meshopt_remapIndexBuffer(indices.data(), nullptr, corners.size(), remap.data());
        meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), unique);
        benchmark::DoNotOptimize(vertices.data());
        state.PauseTiming();
        acmr = MissRatio(indices.data(), indices.size());
        state.ResumeTiming();
    }
    state.counters["acmr"] = acmr;
    state.SetLabel("peer");
}
BENCHMARK(BM_Assimilation_PeerMeshoptimizer)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

#ifdef AQUASIM_HAVE_ASSIMP
// The field as OBJ text with one shared normal, which assimp reads into one vertex per corner.
const std::string& FieldObj() {
    static const std::string text = [] {
        const Field& f = TheField();
        std::string out;
        out.reserve(48u << 20);
        char line[96];
        for (size_t i = 0; i < f.positions.size(); i += 3) {
            int n = std::snprintf(line, sizeof line, "v %g %g %g\n", f.positions[i], f.positions[i + 1],
                                  f.positions[i + 2]);
            out.append(line, size_t(n));
        }
        out += "vn 0 0 1\n";
        for (size_t i = 0; i < f.corners.size(); i += 3) {
            int n = std::snprintf(line, sizeof line, "f %u//1 %u//1 %u//1\n", f.corners[i] + 1, f.corners[i + 1] + 1,
                                  f.corners[i + 2] + 1);
            out.append(line, size_t(n));
        }
        return out;
    }();
    return text;
}

void BM_Assimilation_PeerAssimp(benchmark::State& state) {
    const std::string& text = FieldObj();
    double acmr = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "obj");
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp read nothing");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        scene = importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices | aiProcess_ImproveCacheLocality);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::vector<uint32_t> indices;
        const aiMesh* mesh = scene->mMeshes[0];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k)
                indices.push_back(mesh->mFaces[f].mIndices[k]);
        acmr = MissRatio(indices.data(), indices.size());
    }
    state.counters["acmr"] = acmr;
    state.SetLabel("peer");
}
BENCHMARK(BM_Assimilation_PeerAssimp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
#endif

}  // namespace
