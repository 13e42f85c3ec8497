// Render queue: the entry sort beside std::sort, and a frame of UI quads through the state buckets
// and the queue, on the recording device and on the 3.2 device beside the same bytes drawn with raw GL.
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchGlWindow.h"
#include "../tests/support/RecordingDevice.h"
#include "graphics/GrDeviceGl3.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"
#include "scene/render/DrQuickSort.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrStatebucket.h"

namespace {

// Measures two costs of a rendered frame: ordering the queue's entries, and carrying many small
// quads from buckets to draws. The sort pair runs the engine's sort and std::sort on identical
// input with one shared comparison. The quad benchmarks share one vertex generator and one pair of
// shader texts; QuadFrame appends the quads to a state bucket, flushes it into the queue, then
// sorts and executes. The raw GL peer packs its vertices beforehand and only uploads and draws
// them in the loop.
const uint32_t kEntries = 100000;

// The shift drops the top 16 bits of word1, so its low 48 bits are the main key and word0 breaks
// ties. For example, 0x0001000000000005 and 0x0002000000000005 count as equal in word1. The
// operators & and | evaluate both sides and so need no short-circuit branches.
bool EntryLess(const DrRenderSortEntry& a, const DrRenderSortEntry& b) {
    uint64_t ka = a.word1 << 16, kb = b.word1 << 16;
    return (ka < kb) | ((ka == kb) & (a.word0 < b.word0));
}

// Shape 0 random keys, 1 already sorted, 2 few distinct keys (8).
std::vector<DrRenderSortEntry> Entries(int shape) {
    // A fixed seed gives both sorts the same entries in every run.
    std::mt19937_64 random(52);
    std::vector<DrRenderSortEntry> entries(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
        uint64_t key = shape == 0 ? random() : shape == 1 ? uint64_t(i) << 8 : random() % 8;
        // The top 16 bits carry the low bits of the index, which EntryLess ignores. With word0
        // zero in shape 2, the 100,000 entries fall into eight groups of equal keys, about 12,500
        // each.
        entries[i] = DrRenderSortEntry{shape == 0 ? random() : 0, uint64_t(i & 0xFFFF) << 48 | (key & 0xFFFFFFFFFFFFull)};
    }
    if (shape == 1)
        std::sort(entries.begin(), entries.end(), EntryLess);
    return entries;
}

void BM_RenderSort_Ours(benchmark::State& state) {
    const std::vector<DrRenderSortEntry> source = Entries(int(state.range(0)));
    std::vector<DrRenderSortEntry> work(source.size());
    for (auto _ : state) {
        // Each round must start from the unsorted source, or later rounds would sort sorted data.
        // Both sides pay for this copy within the timing.
        std::copy(source.begin(), source.end(), work.begin());
        DrQuickSort(work.data(), uint32_t(work.size()), EntryLess);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RenderSort_Ours)->DenseRange(0, 2);

void BM_RenderSort_PeerStdSort(benchmark::State& state) {
    const std::vector<DrRenderSortEntry> source = Entries(int(state.range(0)));
    std::vector<DrRenderSortEntry> work(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), work.begin());
        std::sort(work.begin(), work.end(), EntryLess);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RenderSort_PeerStdSort)->DenseRange(0, 2);

// A frame of UI quads: 20,000 one-pixel quads (two triangles of vec4 positions) in 200 buckets.
const uint32_t kQuads = 20000;
// 20,000 quads over 200 buckets make 100 quads, or 600 vertices, per bucket.
const uint32_t kBuckets = 200;
const uint32_t kQuadBytes = 6 * 16;

std::vector<float> QuadVertices() {
    std::vector<float> v;
    v.reserve(kQuads * 24);
    for (uint32_t q = 0; q < kQuads; ++q) {
        // Quads fill a grid of 64 columns and 48 rows over clip space, then start again: quad 65
        // is in column 1, row 1, at x = -0.96875, and quad 3,072 lies on top of quad 0.
        float x = -1.0f + float(q % 64) / 32.0f, y = -1.0f + float(q / 64 % 48) / 24.0f, d = 1.0f / 64.0f;
        const float corners[6][2] = {{x, y}, {x + d, y}, {x, y + d}, {x + d, y}, {x + d, y + d}, {x, y + d}};
        for (const auto& c : corners) {
            v.push_back(c[0]);
            v.push_back(c[1]);
            v.push_back(0);
            v.push_back(1);
        }
    }
    return v;
}

// Sets the shared program when the material changes and uploads its colour.
class FlatMaterial : public DrMaterial {
public:
    // The materials are elements of a vector, not separate heap objects. Their count starts with
    // the top bit set, which makes it negative as an int32_t, instead of at a small ordinary
    // value.
    FlatMaterial() { SetRefCount(int32_t(0x80000001u)); }
    bool Bind(GrDevice* device, const DrDrawInfo* info) override {
        // When the material is unchanged nothing is set, so the draw relies on the program and
        // colour left by the one before.
        if (info->materialChanged) {
            device->SetProgram(program);
            device->SetUniformVec4Array(location, 1, color);
        }
        return true;
    }
    // A plain pointer: the reference that keeps the program alive is QuadFrame's own program
    // member.
    GrProgram* program = nullptr;
    int32_t location = -1;
    float color[4] = {1, 1, 1, 1};
};

const char* kVertexText = "in vec4 attr_position;\nvoid main() { gl_Position = attr_position; }\n";
const char* kFragmentText = "uniform vec4 tint;\nout vec4 result;\nvoid main() { result = tint; }\n";

// One frame through the buckets and the queue on the device (current on the thread).
struct QuadFrame {
    // Both vectors get their full size here and must not grow later, because Run hands out
    // pointers to their elements.
    explicit QuadFrame(GrDevice* device) : materials(kBuckets), vertices(QuadVertices()) {
        SharedRef vertex(device->NewShader(kStage_Vertex));
        SharedRef fragment(device->NewShader(kStage_Fragment));
        vertex.As<GrShader>()->Compile(kVertexText, "", "150");
        fragment.As<GrShader>()->Compile(kFragmentText, "", "150");
        program = device->NewProgram();
        GrProgram* linked = program.As<GrProgram>();
        linked->Attach(vertex.As<GrShader>());
        linked->Attach(fragment.As<GrShader>());
        linked->Link();
        for (uint32_t i = 0; i < kBuckets; ++i) {
            // All materials share one program and differ only in red: material 50 gets 50 / 200 =
            // 0.25.
            materials[i].program = linked;
            materials[i].location = linked->UniformLocation("tint");
            materials[i].color[0] = float(i) / kBuckets;
        }
        const GrVertexAttribute attribute = {0, 0, kType_Float, 4, 0, 0};
        layout = device->NewLayout(&attribute, 1);
        bucket.templateCommand.bucket = kBucket_Interface;
        bucket.CreateBuffer(device);
    }
    void Run() {
        queue.Reset();
        // Neighbouring quads go to different buckets, so the buckets have to gather them again:
        // quads 0, 200 and 400 all end in bucket 0. Each quad's data starts 24 floats after the
        // last, as six vertices of 16 bytes.
        for (uint32_t q = 0; q < kQuads; ++q)
            bucket.Append(int32_t(q % kBuckets), &materials[q % kBuckets], layout, 16, 6, &vertices[q * 24],
                          kPrimitive_Triangles);
        bucket.Flush(&queue);
        queue.Sort();
        queue.Execute();
    }
    // Members are destroyed in reverse order, so the queue and the bucket go before the vertices
    // and materials whose addresses they were given.
    std::vector<FlatMaterial> materials;
    std::vector<float> vertices;
    SharedRef program;
    GrLayout* layout = nullptr;
    DrStatebucket bucket;
    DrRenderQueue queue;
};

void BM_UiQuadsRecording(benchmark::State& state) {
    RecordingDevice* device = new RecordingDevice();
    SharedRef ref(device);
    // With recording off, the device's draw statistics are still read below.
    device->recording = false;
    GrDevice::MakeCurrent(device);
    {
        // The inner scope destroys the frame while the device is still current.
        QuadFrame frame(device);
        for (auto _ : state)
            frame.Run();
        state.counters["draws"] = double(device->stats.draws) / double(state.iterations());
    }
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_UiQuadsRecording)->Unit(benchmark::kMicrosecond);

void BM_UiQuads_Ours(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    {
        QuadFrame frame(gl.device);
        if (!frame.program.As<GrProgram>()->IsLinked()) {
            state.SkipWithError("the quad program did not link");
            return;
        }
        for (auto _ : state) {
            frame.Run();
            // Waits for the GPU, so a round covers the drawing itself and not just the issuing of
            // commands.
            gl.device->Finish();
        }
        state.counters["glError"] = double(glGetError());
    }
}
BENCHMARK(BM_UiQuads_Ours)->Unit(benchmark::kMicrosecond);

// The same bytes with raw GL: the packed buffer in one glBufferData, one glDrawArrays per bucket.
void BM_UiQuads_PeerRawGl(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    std::vector<float> vertices = QuadVertices();
    // Pack bucket by bucket, as the flush does.
    std::vector<float> packed;
    packed.reserve(vertices.size());
    // Bucket b takes quads b, b + 200, b + 400 and so on, which puts its vertices in one run
    // starting at b * 600.
    for (uint32_t b = 0; b < kBuckets; ++b)
        for (uint32_t q = b; q < kQuads; q += kBuckets)
            packed.insert(packed.end(), &vertices[q * 24], &vertices[q * 24] + 24);
    auto compile = [](GLenum stage, const char* body) {
        std::string text = std::string("#version 150\n") + body;
        const char* source = text.c_str();
        GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexText), fs = compile(GL_FRAGMENT_SHADER, kFragmentText);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // An attribute location takes effect only at the next link, so this has to come before
    // glLinkProgram.
    glBindAttribLocation(program, 0, "attr_position");
    glLinkProgram(program);
    GLint tint = glGetUniformLocation(program, "tint");
    GLuint vao, buffer;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    const uint32_t perBucket = kQuads / kBuckets * 6;
    for (auto _ : state) {
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Uploaded anew in every round, as the engine's side also appends its vertices anew in
        // each frame.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(packed.size() * 4), packed.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        glUseProgram(program);
        for (uint32_t b = 0; b < kBuckets; ++b) {
            const float color[4] = {float(b) / kBuckets, 1, 1, 1};
            glUniform4fv(tint, 1, color);
            // Bucket 3, for example, draws 600 vertices from vertex 1,800 on.
            glDrawArrays(GL_TRIANGLES, GLint(b * perBucket), GLsizei(perBucket));
        }
        glFinish();
    }
    state.counters["glError"] = double(glGetError());
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}
BENCHMARK(BM_UiQuads_PeerRawGl)->Unit(benchmark::kMicrosecond);

}  // namespace
