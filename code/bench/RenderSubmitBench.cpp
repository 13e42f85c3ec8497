// Render submission: mesh instances through Draw, Sort and Execute with the engine's material, on
// the recording device and on the 3.2 device beside the same draws issued with raw GL sorted by
// std::sort; and the proxy edge flags beside the quadratic rule.
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BenchGlWindow.h"
#include "../tests/renderscene/GeometryTestSupport.h"
#include "../tests/support/RecordingDevice.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "graphics/GrDeviceGl3.h"
#include "graphics/GrProgramResource.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// Measures how fast many small mesh instances get from a scene to draw calls, and how fast edge
// flags are found on a proxy mesh. SubmitScene builds the meshes, materials and instances once,
// and its Frame resets the queue, opens a pass, fills the constants, queues the instances, then
// sorts and executes. The raw GL peer builds the same scene but replaces Frame with its own keys,
// sort and uniform uploads. The scene needs a current device and mounts the resource folder before
// it makes materials. The edge flag benchmarks share one generated grid.
const uint32_t kWords = 54;

// The renderer's block: default raster word, identity view and projection; the view's third row
// (words 22-25) is the depth plane, so depth = z.
void FillConstants(float* words) {
    std::memset(words, 0, kWords * 4);
    const uint32_t raster = uint32_t(kRaster_Default);
    // Copied as bits: assigning the integer to a float would convert its value and change the
    // word.
    std::memcpy(&words[0], &raster, 4);
    // The view is three rows of four words starting at 14, so its diagonal is 14, 19 and 24; the
    // projection is a 4x4 matrix starting at 26, with its diagonal at 26, 31, 36 and 41.
    words[14] = words[19] = words[24] = 1;
    words[26] = words[31] = words[36] = words[41] = 1;
    // The same 0.25 values that the raw GL peer puts in the first row of its envdata.
    words[11] = words[12] = words[13] = 0.25f;
}

// Objects in groups of `run` sharing a mesh (one geometry over shared buffers, one material); every
// tenth group blended. Each object is a small quad somewhere on screen at a depth in (0, 1).
struct SubmitScene {
    SubmitScene(GrDevice* device, uint32_t objects, uint32_t run) {
        root = new FsMountTable;
        // Has to be mounted and current before the loop below makes the first material, whose
        // program is a loaded resource.
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        const float q = 0.02f;
        const float vertices[4][8] = {{-q, -q, 0, 0, 0, 1, 0, 0}, {q, -q, 0, 0, 0, 1, 1, 0}, {q, q, 0, 0, 0, 1, 1, 1},
                                      {-q, q, 0, 0, 0, 1, 0, 1}};
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        vertexBuffer = device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw);
        vertexBuffer.As<GrBuffer>()->Allocate(sizeof vertices, vertices);
        indexBuffer = device->NewBuffer(kBuffer_Index, kUsage_StaticDraw);
        indexBuffer.As<GrBuffer>()->Allocate(sizeof indices, indices);
        // Slots 0, 2 and 1 take the floats at bytes 0, 12 and 24 of each 32-byte vertex. The raw
        // GL peer repeats this layout by hand, so change both together.
        const GrVertexAttribute attributes[3] = {
            {0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0}, {1, 0, kType_Float, 2, 24, 0}};
        layout = device->NewLayout(attributes, 3);
        // Rounds up so that a short last group still gets a mesh: 1,000 objects in runs of 64 make
        // 16 groups, the last with 40 objects. The run must not be zero.
        const uint32_t groups = (objects + run - 1) / run;
        for (uint32_t g = 0; g < groups; ++g) {
            DtMaterialRecord record;
            record.shadingMode = 1;
            // Group 0 counts as a tenth group, so even the smallest scene has a blended material.
            record.blendingMode = g % 10 == 0 ? 2 : 0;
            record.diffuse = {float(g % 7) / 7.0f, 0.5f, 1.0f};
            record.opacity = 0.5f;
            DrBasicMaterial* material = new DrBasicMaterial();
            material->SetFromRecord(device, record);
            DrBasicGeometry* geometry = new DrBasicGeometry();
            geometry->bounds = Box3{{-q, -q, 0}, {q, q, 0}};
            geometry->layout = layout;
            geometry->vertexBuffer = vertexBuffer;
            geometry->vertexCount = 4;
            geometry->stride = 32;
            geometry->indexBuffer = indexBuffer;
            geometry->indexCount = 6;
            DrMesh* mesh = new DrMesh();
            mesh->geometries.Append(SharedRef(geometry));
            mesh->materials.Append(SharedRef(material));
            meshes.push_back(SharedRef(mesh));
        }
        // The fixed seed places the objects identically for the engine's side and for the raw GL
        // peer.
        std::mt19937 random(54);
        std::uniform_real_distribution<float> place(-0.95f, 0.95f), depth(0.05f, 0.95f);
        for (uint32_t i = 0; i < objects; ++i) {
            DrMeshInstance* instance = new DrMeshInstance(meshes[i / run]);
            instance->matrix.translation = Vec3{place(random), place(random), depth(random)};
            instances.push_back(SharedRef(instance));
        }
    }
    // Lets go from the users down to what they use: the queue first, then the instances, then the
    // meshes they were made from, and last the file system.
    ~SubmitScene() {
        queue.Release();
        instances.clear();
        meshes.clear();
        SetCurrentFsSystem(nullptr);
    }
    bool ProgramLinked() const {
        // Looks at the first material only; a missing program counts as not linked.
        const DrBasicMaterial* m = meshes[0].As<DrMesh>()->materials[0].As<DrBasicMaterial>();
        return m->program && m->program.As<Resource>()->State() == kState_LoadSuccess;
    }
    void Frame() {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor;
        float* words = static_cast<float*>(queue.AllocConstants(kWords * 4));
        // The block is written before any instance is queued.
        FillConstants(words);
        for (SharedRef& instance : instances)
            instance.As<DrInstance>()->Draw(&queue);
        queue.Sort();
        queue.Execute();
    }

    SharedRef root, vertexBuffer, indexBuffer;
    GrLayout* layout = nullptr;
    std::vector<SharedRef> meshes;
    std::vector<SharedRef> instances;
    DrRenderQueue queue;
};

// Nine pairs of object count and run length. A run of 1 gives every object its own material, while
// 64 lets many neighbours share one.
void SubmitArgs(benchmark::internal::Benchmark* b) {
    for (int64_t objects : {1000, 5000, 20000})
        for (int64_t run : {1, 8, 64})
            b->Args({objects, run});
}

void Report(benchmark::State& state) {
    // kIsRate divides by the elapsed seconds, and the 1000 turns that into milliseconds: 1,000
    // objects over 500 rounds in one second give 500 objects per ms.
    state.counters["objects_per_ms"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_SubmitRecording(benchmark::State& state) {
    RecordingDevice* device = new RecordingDevice();
    SharedRef ref(device);
    device->recording = false;
    GrDevice::MakeCurrent(device);
    {
        SubmitScene scene(device, uint32_t(state.range(0)), uint32_t(state.range(1)));
        if (!scene.ProgramLinked())
            state.SkipWithError("the material's program did not load");
        for (auto _ : state)
            scene.Frame();
        // This rate uses the requested number of objects, not the draws made, so read it beside
        // the draws counter.
        Report(state);
        // A frame's arena holds 7,282 mesh commands: past that Draw queues nothing more.
        state.counters["draws"] = double(device->stats.range_draws) / double(state.iterations());
    }
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_SubmitRecording)->Apply(SubmitArgs)->Unit(benchmark::kMicrosecond);

void BM_Submit_Ours(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    {
        SubmitScene scene(gl.device, uint32_t(state.range(0)), uint32_t(state.range(1)));
        if (!scene.ProgramLinked()) {
            state.SkipWithError("the material's program did not load");
            return;
        }
        // The first frame makes the driver's shader variants; the loop measures steady frames.
        scene.Frame();
        // Keeps the first frame's GPU work out of the timed loop.
        gl.device->Finish();
        for (auto _ : state) {
            scene.Frame();
            gl.device->Finish();
        }
        Report(state);
        state.counters["glError"] = double(glGetError());
    }
}
BENCHMARK(BM_Submit_Ours)->Apply(SubmitArgs)->Unit(benchmark::kMicrosecond);

// The same draws with raw GL 3.2: the material's own linked program and uniform locations, the
// objects keyed as the queue keys them (opaque near first, blended far first, grouped by material)
// and sorted with std::sort; per material its state and "matdata", per object the three matrices.
void BM_Submit_PeerRawGl(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    const uint32_t objects = uint32_t(state.range(0)), run = uint32_t(state.range(1));
    // The same scene as the engine's side supplies the buffers, materials and positions; its queue
    // is not run here.
    SubmitScene scene(gl.device, objects, run);
    if (!scene.ProgramLinked()) {
        state.SkipWithError("the material's program did not load");
        return;
    }
    const DrBasicMaterial* first = scene.meshes[0].As<DrMesh>()->materials[0].As<DrBasicMaterial>();
    // Taken from the first material and used for all objects, so the materials have to share one
    // program.
    const GLuint program = first->program.As<GrProgramResource>()->program.As<GrProgram>()->gl_name;
    const GLint transforms = first->programParams[kParam_Transforms];
    const GLint matdata = first->programParams[kParam_Matdata];
    const GLint envdata = first->programParams[kParam_Envdata];
    GLuint vao;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, scene.vertexBuffer.As<GrBuffer>()->gl_name);
    // The index buffer binding is stored in the vertex array object, so it must be made while that
    // object is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scene.indexBuffer.As<GrBuffer>()->gl_name);
    const GLint sizes[3] = {3, 3, 2}, offsets[3] = {0, 12, 24}, slots[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(GLuint(slots[i]));
        glVertexAttribPointer(GLuint(slots[i]), sizes[i], GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(intptr_t(offsets[i])));
    }
    glBindVertexArray(0);
    struct Entry {
        uint64_t key;
        uint32_t object;
    };
    std::vector<Entry> entries(objects);
    float words[kWords];
    FillConstants(words);
    auto frame = [&]() {
        for (uint32_t i = 0; i < objects; ++i) {
            const DrMeshInstance* instance = scene.instances[i].As<DrMeshInstance>();
            const DrBasicMaterial* m = instance->mesh.As<DrMesh>()->materials[0].As<DrBasicMaterial>();
            float d = instance->matrix.translation.z;
            // A negative depth would set the sign bit and sort as a huge number, so it is raised
            // to zero.
            d = d > 0 ? d : 0;
            uint32_t bits;
            std::memcpy(&bits, &d, 4);
            // The bits of non-negative floats order like the numbers themselves, so the top 16
            // bits serve as a coarse depth: 0.25 gives 0x3E80 and 0.5 gives 0x3F00.
            uint64_t k = bits >> 16, group = i / run;
            // Opaque keys put the group above the depth: group 3 at 0.5 gives 0x33F00. Blended
            // keys set bit 63 to come after all opaque ones, and subtract the depth so that far
            // objects come first: 0.5 gives 0xC0FF, ahead of 0xC17F for 0.25. Their group only
            // breaks ties.
            entries[i] = Entry{m->blendMode ? (1ull << 63) | (0xFFFF - k) << 32 | group : group << 16 | k, i};
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        float env[5][4] = {{0.25f, 0.25f, 0.25f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};
        glUniform4fv(envdata, 5, &env[0][0]);
        // Starts empty in every frame, so the first entry sets its blend state and matdata
        // whatever the last frame left.
        const DrBasicMaterial* bound = nullptr;
        for (const Entry& e : entries) {
            const DrMeshInstance* instance = scene.instances[e.object].As<DrMeshInstance>();
            const DrBasicMaterial* m = instance->mesh.As<DrMesh>()->materials[0].As<DrBasicMaterial>();
            // Opaque objects of one material are adjacent after the sort and bind it once. Blended
            // ones are ordered by depth first, so the material can change back and forth between
            // them.
            if (m != bound) {
                bound = m;
                if (m->blendMode) {
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                } else {
                    glDisable(GL_BLEND);
                }
                const float data[4][4] = {{m->diffuse.x, m->diffuse.y, m->diffuse.z, m->diffuse.w},
                                          {m->specular.x, m->specular.y, m->specular.z, m->specular.w},
                                          {m->emissive.x, m->emissive.y, m->emissive.z, m->emissive.w},
                                          {m->auxColor.x, m->auxColor.y, m->auxColor.z, m->auxColor.w}};
                glUniform4fv(matdata, 4, &data[0][0]);
            }
            const Mat34& t = instance->matrix;
            float matrices[3][16] = {};
            for (int c = 0; c < 4; ++c)
                matrices[0][5 * c] = 1;   // projection x view
            // Widens three columns of three to columns of four: element 5 of the 3x3 (column 1,
            // row 2) goes to slot 6. Slots 3, 7 and 11 stay zero.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    matrices[1][4 * c + r] = t.linear.m[3 * c + r];
            matrices[1][12] = t.translation.x;
            matrices[1][13] = t.translation.y;
            matrices[1][14] = t.translation.z;
            matrices[1][15] = 1;
            // Worked out for every object in every frame, so its cost is part of the peer's time.
            const Mat3 inverse = Mat3::Inverse(t.linear);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    matrices[2][4 * c + r] = inverse.m[3 * c + r];
            glUniformMatrix4fv(transforms, 3, GL_FALSE, &matrices[0][0]);
            // 0 and 3 are the lowest and highest vertex index used, 6 is the index count, and the
            // null pointer means offset zero in the bound index buffer.
            glDrawRangeElements(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_INT, nullptr);
        }
        glBindVertexArray(0);
        glFinish();
    };
    frame();   // the driver's shader variants, as for our side
    for (auto _ : state)
        frame();
    Report(state);
    state.counters["glError"] = double(glGetError());
    glDeleteVertexArrays(1, &vao);
    // The raw calls changed bindings without going through the device, so its state is reset
    // before the scene is destroyed.
    gl.device->ResetState();
}
BENCHMARK(BM_Submit_PeerRawGl)->Apply(SubmitArgs)->Unit(benchmark::kMicrosecond);

// A proxy of t triangles: a strip grid over a gentle bump, so some neighbours fold past 5 degrees.
void EdgeFlagProxy(DrProxyGeometry& proxy, uint32_t triangles) {
    // A row of 100 cells holds 200 triangles, so 1,000 triangles make 5 rows. Other counts round
    // down to whole rows, and fewer than 200 give no triangles.
    const uint32_t columns = 100, rows = triangles / (2 * columns);
    for (uint32_t y = 0; y <= rows; ++y)
        for (uint32_t x = 0; x <= columns; ++x) {
            // Raises every eleventh vertex of a row, shifted from row to row: x = 0, 11, 22 in row
            // 0 and x = 9, 20, 31 in row 1.
            float z = ((x * 7 + y * 3) % 11 == 0) ? 0.3f : 0.0f;
            proxy.vertices.Append(Vec4{float(x), float(y), z, 1});
        }
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
            // A row has 101 vertices, so the corners of the first cell are 0, 1, 102 and 101. Its
            // triangles (0, 1, 102) and (0, 102, 101) share the diagonal.
            uint32_t a = y * (columns + 1) + x, b = a + 1, c = a + columns + 2, d = a + columns + 1;
            for (uint32_t i : {a, b, c, a, c, d})
                proxy.indices.Append(i);
        }
}

void BM_EdgeFlags_Ours(benchmark::State& state) {
    DrProxyGeometry proxy;
    EdgeFlagProxy(proxy, uint32_t(state.range(0)));
    for (auto _ : state) {
        proxy.ComputeEdgeFlags();
        benchmark::DoNotOptimize(proxy.edgeFlags.Data());
    }
    // Counted from the indices, so it reports the triangles really built after rounding to whole
    // rows.
    state.counters["triangles"] = double(proxy.indices.Count() / 3);
}
BENCHMARK(BM_EdgeFlags_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The quadratic rule as first written: one pass over all other triangles per triangle. 10^5
// triangles take minutes, so it stops at 10^4.
void BM_EdgeFlags_PeerQuadratic(benchmark::State& state) {
    DrProxyGeometry proxy;
    EdgeFlagProxy(proxy, uint32_t(state.range(0)));
    for (auto _ : state) {
        // The flags come back in a fresh vector each round, so its allocation is timed too.
        std::vector<uint8_t> flags = QuadraticEdgeFlags(proxy);
        benchmark::DoNotOptimize(flags.data());
    }
    state.counters["triangles"] = double(proxy.indices.Count() / 3);
}
BENCHMARK(BM_EdgeFlags_PeerQuadratic)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
