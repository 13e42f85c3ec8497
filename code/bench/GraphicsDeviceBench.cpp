// The graphics devices beside the same work written with OpenGL calls directly, on llvmpipe with
// tiny draws so that the CPU side dominates: 10,000 draws a frame with a state change every n draws,
// redundant setters, and texture uploads of a ready-made 1024 x 1024 RGBA8 chain. Argument device:0
// is the 3.2 device, device:1 the 2.x device; the raw side runs on the same context.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrDeviceGl.h"
#include "graphics/GrDeviceGl3.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"

namespace {

// Measures what the device layer costs over bare OpenGL, in pairs of benchmarks that do the same
// work through GrGlDevice and through direct calls. Each run builds a DeviceFixture, whose window,
// context, programs, textures and buffers serve either side, and skips itself if no device came
// up. The raw sides change OpenGL without the device knowing, so they finish with ResetState
// before the fixture is taken down. The window's events are of no interest, and this handler
// answers true to them all.
bool Ignore(SysWindow*, WindowEvent*, uint64_t) { return true; }

const int kDrawsPerFrame = 10000;
const uint32_t kBlendA = 0x3C220110u;   // opaque
const uint32_t kBlendB = 0x3C220211u;   // additive

// A device of either kind on a 64 x 64 window, locked, with two programs, two textures and two
// vertex buffers holding one tiny triangle each.
struct DeviceFixture {
    SysWindow* window = nullptr;
    // Holds the device alive; `device` is the plain pointer for calls, and is null when the set-up
    // failed, which is what each benchmark tests.
    SharedRef deviceRef;
    GrGlDevice* device = nullptr;
    bool gl3 = true;
    SharedRef programs[2], textures[2], buffers[2];
    GrLayout* layout = nullptr;

    explicit DeviceFixture(int64_t kind) : gl3(kind == 0) {
        // Must be set before the window is made, since SDL reads the variable when its video part
        // starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        window = SysCreateWindow(&Ignore, 64, 64, 0);
        // The cast gives both branches of the conditional one common pointer type.
        device = gl3 ? static_cast<GrGlDevice*>(new GrDeviceGl3()) : new GrDeviceGl();
        deviceRef = device;
        const SysPixelFormatRequest request = {0, 24, 8, 24, 8, 0};
        // On failure the reference still holds the device, so the destructor can release it. The
        // null pointer tells the destructor not to unlock, and the programs, textures and buffers
        // stay empty.
        if (!device->AttachWindow(window, &request) || !device->Lock()) {
            device = nullptr;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            programs[i] = MakeProgram(i);
            SharedRef texture(device->NewTexture(kUsage_StaticDraw));
            texture.As<GrTexture>()->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
            textures[i] = texture;
            // A triangle of about one pixel.
            const float corners[9] = {0, 0, 0, 0.03f, 0, 0, 0, 0.03f, 0};
            SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
            // Clip space is 2 units across 64 pixels, so a side of 0.03 covers 0.03 * 32 = 0.96
            // pixel. Filling it costs next to nothing.
            buffer.As<GrBuffer>()->Allocate(sizeof corners, corners);
            buffers[i] = buffer;
        }
        // Three floats at the start of each vertex make 12 bytes, the stride passed to every
        // SetVertexBuffer call and raw pointer call below.
        const GrVertexAttribute position = {0, 0, kType_Float, 3, 0, 0};
        layout = device->NewLayout(&position, 1);
    }
    // Goes backwards through the set-up: the OpenGL objects are released while the device is still
    // locked, then the device is unlocked and dropped, and the window goes last.
    ~DeviceFixture() {
        for (int i = 0; i < 2; ++i) {
            programs[i].Reset();
            textures[i].Reset();
            buffers[i].Reset();
        }
        if (device)
            device->Unlock();
        deviceRef.Reset();
        SysDestroyWindow(window);
    }
    // Program 0 draws red and program 1 green, so a change of program is a real one. The 3.2
    // device gets version 150 sources with declared inputs and outputs, the 2.x device version 110
    // with the built-in gl_Vertex and gl_FragColor.
    SharedRef MakeProgram(int which) {
        const char* vertex = gl3 ? "in vec4 attr_position;\nvoid main() { gl_Position = attr_position; }\n"
                                 : "void main() { gl_Position = gl_Vertex; }\n";
        const char* fragment = which == 0 ? (gl3 ? "out vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                                                 : "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n")
                                          : (gl3 ? "out vec4 c;\nvoid main() { c = vec4(0.0, 1.0, 0.0, 1.0); }\n"
                                                 : "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
        const char* version = gl3 ? "150" : "110";
        SharedRef program(device->NewProgram());
        SharedRef vs(device->NewShader(kStage_Vertex)), fs(device->NewShader(kStage_Fragment));
        vs.As<GrShader>()->Compile(vertex, "", version);
        fs.As<GrShader>()->Compile(fragment, "", version);
        program.As<GrProgram>()->Attach(vs.As<GrShader>());
        program.As<GrProgram>()->Attach(fs.As<GrShader>());
        program.As<GrProgram>()->Link();
        return program;
    }
    // The raw side binds the fixture's own objects through these names, so both sides draw with
    // the same programs, textures and buffers.
    GLuint ProgramName(int i) const { return programs[i].As<GrProgram>()->gl_name; }
    GLuint TextureName(int i) const { return textures[i].As<GrTexture>()->gl_name; }
    GLuint BufferName(int i) const { return buffers[i].As<GrBuffer>()->gl_name; }
};

// Six runs: both devices, with a change before every draw, every 8th or every 64th. That makes
// 10000, 1250 or 157 changes a frame.
void DrawArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"device", "every"});
    for (int64_t kind : {0, 1})
        for (int64_t n : {1, 8, 64})
            b->Args({kind, n});
    b->Unit(benchmark::kMillisecond);
}

void BM_Draws_Ours(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    GrGlDevice* device = f.device;
    const int every = int(state.range(1));
    device->ResetState();
    device->SetLayout(f.layout);
    device->SetVertexBuffer(0, f.buffers[0].As<GrBuffer>(), 0, 12);
    device->SetProgram(f.programs[0].As<GrProgram>());
    device->SetTexture(0, f.textures[0].As<GrTexture>());
    // One toggle for each kind of change. They live outside the frame loop, so the alternation
    // carries on from frame to frame.
    int flips[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            if (i % every == 0) {
                // The kinds take turns. With every = 8, draw 0 changes the blending, draw 8 the
                // texture, draw 16 the program, draw 24 the vertex buffer, and draw 32 the
                // blending again.
                const int kind = (i / every) % 4;
                // The first toggle gives 1, while the set-up bound the objects with index 0. Each
                // later change picks the other one of the pair, so the device never gets an object
                // it already holds and can't skip the work.
                const int f2 = flips[kind] ^= 1;
                switch (kind) {
                case 0: device->SetBlendState(f2 ? kBlendB : kBlendA); break;
                case 1: device->SetTexture(0, f.textures[f2].As<GrTexture>()); break;
                case 2: device->SetProgram(f.programs[f2].As<GrProgram>()); break;
                default: device->SetVertexBuffer(0, f.buffers[f2].As<GrBuffer>(), 0, 12); break;
                }
            }
            device->DrawArrays(kPrimitive_Triangles, 0, 3);
        }
        // Each frame is finished inside the timing, as glFinish does on the raw side, so no queued
        // work slips into the next one.
        device->Finish();
        device->EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}
BENCHMARK(BM_Draws_Ours)->Apply(DrawArgs);

void BM_Draws_PeerRawGl(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    const bool gl3 = f.gl3;
    const int every = int(state.range(1));
    // The same state as the device's first frame, set once.
    f.device->Finish();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    gGl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, f.TextureName(0));
    gGl.UseProgram(f.ProgramName(0));
    gGl.BindBuffer(GL_ARRAY_BUFFER, f.BufferName(0));
    // The way in must suit the fixture's shaders: generic attribute 0 for attr_position on the 3.2
    // device, the old client array for gl_Vertex on the 2.x device.
    if (gl3) {
        gGl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        gGl.EnableVertexAttribArray(0);
    } else {
        glVertexPointer(3, GL_FLOAT, 12, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    int flips[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            if (i % every == 0) {
                const int kind = (i / every) % 4;
                const int f2 = flips[kind] ^= 1;
                switch (kind) {
                case 0: glBlendFunc(GL_ONE, f2 ? GL_ONE : GL_ZERO); break;
                case 1: glBindTexture(GL_TEXTURE_2D, f.TextureName(f2)); break;
                case 2: gGl.UseProgram(f.ProgramName(f2)); break;
                default:
                    // A pointer call takes note of the buffer bound at that moment. Binding alone
                    // would leave the draws reading the old buffer, so the pointer has to be set
                    // again after each bind.
                    gGl.BindBuffer(GL_ARRAY_BUFFER, f.BufferName(f2));
                    if (gl3)
                        gGl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
                    else
                        glVertexPointer(3, GL_FLOAT, 12, nullptr);
                    break;
                }
            }
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    f.device->ResetState();   // the raw calls left OpenGL out of step with the device's record
}
BENCHMARK(BM_Draws_PeerRawGl)->Apply(DrawArgs);

// A setter given what the device already holds, and the raw call with the value OpenGL already has.
void SetterArgs(benchmark::internal::Benchmark* b) {
    // Eight runs: both devices with each of four setters, where 0 is blending, 1 texture, 2
    // program and 3 vertex buffer.
    b->ArgNames({"device", "kind"});
    for (int64_t kind : {0, 1})
        for (int64_t setter : {0, 1, 2, 3})
            b->Args({kind, setter});
}

void BM_RedundantSetter_Ours(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    GrGlDevice* device = f.device;
    GrTexture* texture = f.textures[0].As<GrTexture>();
    GrProgram* program = f.programs[0].As<GrProgram>();
    GrBuffer* buffer = f.buffers[0].As<GrBuffer>();
    device->SetBlendState(kBlendB);
    device->SetTexture(0, texture);
    device->SetProgram(program);
    device->SetVertexBuffer(0, buffer, 0, 12);
    // Comes between the first sets and the loop, so that what those sets marked is not taken for a
    // mark made by a redundant one.
    device->Finish();
    const int64_t setter = state.range(1);
    for (auto _ : state) {
        // The choice is made inside the loop on both sides, so its small cost weighs on both
        // alike.
        switch (setter) {
        case 0: device->SetBlendState(kBlendB); break;
        case 1: device->SetTexture(0, texture); break;
        case 2: device->SetProgram(program); break;
        default: device->SetVertexBuffer(0, buffer, 0, 12); break;
        }
        // Makes the compiler treat memory as read and written here, so it can't keep stores back
        // or merge those of several passes.
        benchmark::ClobberMemory();
    }
    // The mask takes in bits 0 to 18 except bit 13. If one of them is set, a setter did not
    // recognise a value it already had, and the timing would be of something else.
    if (device->dirty & 0x7DFFF)
        state.SkipWithError("a redundant setter marked state");
}
BENCHMARK(BM_RedundantSetter_Ours)->Apply(SetterArgs);

void BM_RedundantSetter_PeerRawGl(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    const GLuint texture = f.TextureName(0), program = f.ProgramName(0), buffer = f.BufferName(0);
    glEnable(GL_BLEND);
    // One and one is additive blending, the raw match of kBlendB. Setting everything once first
    // makes every call in the loop redundant.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, texture);
    gGl.UseProgram(program);
    gGl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    const int64_t setter = state.range(1);
    for (auto _ : state) {
        switch (setter) {
        case 0: glBlendFunc(GL_ONE, GL_ONE); break;
        case 1: glBindTexture(GL_TEXTURE_2D, texture); break;
        case 2: gGl.UseProgram(program); break;
        // Just the bind is repeated here; the vertex pointer is not set again, although the
        // device's setter also takes an offset and a stride.
        default: gGl.BindBuffer(GL_ARRAY_BUFFER, buffer); break;
        }
        benchmark::ClobberMemory();
    }
    f.device->ResetState();
}
BENCHMARK(BM_RedundantSetter_PeerRawGl)->Apply(SetterArgs);

// A ready-made 1024 x 1024 RGBA8 image with its whole chain of 11 levels, uploaded into one texture
// object again and again (a new object each time would mostly measure the driver's allocations).
SharedRef ChainImage() {
    SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 11, 1, 1024, 1024, 1));
    DtImagedata* data = image.As<DtImagedata>();
    // 31 is odd, so the first term runs through all 256 byte values before it repeats. The second
    // adds 1 every 4096 bytes, one row of the largest level, so neighbouring rows differ.
    for (uint32_t i = 0; i < data->data.Count(); ++i)
        data->data.Data()[i] = uint8_t(i * 31 + (i >> 12));
    return image;
}

void UploadArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("device")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

void BM_TextureUpload_Ours(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    SharedRef image = ChainImage();
    // Size of the whole chain, which each pass uploads: tightly packed, 4 bytes for each of
    // 1398101 pixels, or 5592404 bytes.
    const uint32_t bytes = image.As<DtImagedata>()->data.Count();
    SharedRef texture(f.device->NewTexture(kUsage_StaticDraw));
    for (auto _ : state) {
        texture.As<GrTexture>()->CreateFromImage(image, 4);   // redefines the same texture object
        // Waits until OpenGL is done with the upload; without it a pass could end with the work
        // merely queued.
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_TextureUpload_Ours)->Apply(UploadArgs);

void BM_TextureUpload_PeerRawGl(benchmark::State& state) {
    DeviceFixture f(state.range(0));
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    SharedRef image = ChainImage();
    const DtImagedata* data = image.As<DtImagedata>();
    const uint32_t bytes = data->data.Count();
    // One name for all passes, so glTexImage2D redefines the same object each time, like the
    // device side.
    GLuint name = 0;
    glGenTextures(1, &name);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // Levels 0 to 10 are the 11 of the chain. With the mipmap filter above, the texture is
        // complete only if all levels up to this one are there.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 10);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (uint32_t i = 0; i < 11; ++i) {
            // Halves with each level: 1024 at level 0, 512 at level 1, down to 1 at level 10. The
            // image is square, so one number serves as width and height.
            const GLsizei extent = GLsizei(1024u >> i);
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, extent, extent, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         data->LevelData(i, 0));
        }
        glFinish();
    }
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    // The loop bound and deleted a texture behind the device's back, so its record is reset before
    // the fixture releases its own objects.
    f.device->ResetState();
}
BENCHMARK(BM_TextureUpload_PeerRawGl)->Apply(UploadArgs);

}  // namespace
