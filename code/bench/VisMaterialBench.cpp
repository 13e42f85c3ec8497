// The tank material's binding: draws of lit, four-map materials with voxel shadows through
// VisMaterial::Bind on the 3.2 device ("miscdata", the tank-to-unit matrix, six texture units),
// beside the same uploads and binds issued with raw GL.
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchGlWindow.h"
#include "../tests/core/FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderCommand.h"
#include "vis/VisMaterial.h"

namespace {

// Sets both the number of materials built and the number of runs in a frame. The two benchmarks
// use the same formula with it to pick a draw's material.
const uint32_t kMaterials = 8;
// The quads lie right of the view, so the driver clips them whole: the frame measures the binding
// and the driver's per-draw work, not the rasterizer.
const float kOffscreen = 20.0f;

// Writes a 16 x 16 image of four bytes per pixel, 1024 bytes with the same value. It is serialized
// into memory first and then copied to the host file, since Write takes a stream and not a path.
void WriteImage(const std::string& path, uint8_t fill) {
    SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 16, 16, 1));
    std::memset(image.As<DtImagedata>()->LevelData(0, 0), fill, image.As<DtImagedata>()->LevelByteSize(0));
    SharedRef out(new GrowableMemoryStream());
    image.As<DtImagedata>()->Write(out);
    GrowableMemoryStream* bytes = out.As<GrowableMemoryStream>();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes->Bytes().Data()), bytes->Size());
}

// Eight lit materials with four maps each, the voxel volume and the waves of the renderer, a quad,
// and pass constants; the device registered as the main one.
struct BindScene {
    // The main device, the mounts and the current file system come first because the texture loads
    // in the loop depend on them. Voxel shadows are switched on before any material selects its
    // program.
    explicit BindScene(GrDevice* device) : device(device) {
        GrDevice::SetMain(device);
        root = new FsMountTable;
        // Mount "t" is the temporary folder, so the file written as folder / "m0.yt" is loaded as
        // "/t/m0.yt".
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        VisMaterial::SetVoxelShadows(true);
        for (uint32_t i = 0; i < kMaterials; ++i) {
            const std::string name = "m" + std::to_string(i) + ".yt";
            // Fill values run from 40 to 180 in steps of 20, so they fit a byte and the materials
            // have different texels.
            WriteImage(folder / name, uint8_t(40 + 20 * i));
            VisMaterial* m = new VisMaterial();
            // The vector takes the reference at once and owns the material; m stays a borrowed
            // pointer for the rest of the pass.
            materials.push_back(SharedRef(m));
            m->lightingMode = 2;
            m->flags = kMatFlag_DepthTest | kMatFlag_DepthWrite;
            m->diffuse = Vec4{0.5f + 0.05f * float(i), 0.5f, 0.5f, 1};
            const std::string path = "/t/" + name;
            // The four slots name the same file, so the find flag lets the later ones reuse the
            // resource created for the first. Four texture units are still bound per material.
            for (SharedRef* map : {&m->diffuseMap, &m->specularMap, &m->normalMap, &m->bumpMap}) {
                *map = GrTextureResource::FindOrCreate(String(path.c_str()), kResource_Create | kResource_Find);
                map->As<Resource>()->Load();
            }
            // Comes last, when the lighting mode, flags and maps are in place.
            m->SelectProgram(device);
        }
        SharedRef volume(DtImagedata::Create(kDimension_3D, kLayout_RGB, kType_Unorm8, 1, 1, 8, 8, 8));
        g_visMaterialScene.voxelVolume = device->NewTexture(0x3002);
        g_visMaterialScene.voxelVolume.As<GrTexture>()->CreateFromImage(volume, 4);
        SharedRef waves(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Float, 1, 1, 8, 8, 1));
        g_visMaterialScene.surfaceWaves = device->NewTexture(0x3002);
        g_visMaterialScene.surfaceWaves.As<GrTexture>()->CreateFromImage(waves, 4);
        // The same three numbers stand in the last "miscdata" row of the raw GL frame; change them
        // together.
        g_visMaterialScene.AttachTank(80, 40, 50);

        // Two triangles, with eight floats per vertex: position, normal and texture coordinates.
        // That makes the 32-byte stride given to both devices' vertex setup.
        const float quad[6][8] = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1},
                                  {-1, -1, 0, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, 0, 1, 0, 1}};
        buffer = device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw);
        buffer.As<GrBuffer>()->Allocate(sizeof quad, quad);
        // The normal at byte 12 goes to slot 2 and the texture coordinates at byte 24 to slot 1.
        // The raw GL setup repeats this with its sizes, offsets and slots arrays.
        const GrVertexAttribute attributes[3] = {
            {0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0}, {1, 0, kType_Float, 2, 24, 0}};
        layout = device->NewLayout(attributes, 3);

        // Cleared first, so the fields not assigned below are zero.
        std::memset(&constants, 0, sizeof constants);
        constants.header = kPassHeader_Initial;
        constants.camera = Mat34::Identity();
        constants.camera.translation = Vec3{0, -50, 20};
        for (int r = 0; r < 3; ++r)
            constants.view[r][r] = 0.1f;
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so the projection is the
        // identity and the view's factor 0.1 alone scales the scene.
        for (int c = 0; c < 4; ++c)
            constants.projection[5 * c] = 1;
        constants.ambientA = Vec3{0.15f, 0.2f, 0.1f};
        constants.ambientB = Vec3{0.1f, 0.1f, 0.07f};
        constants.lightPosition = Vec3{0, 20, 56};
        constants.lightColor = Vec3{5, 5, 5};
        constants.absorption = Vec4{0.002f, 0.001f, 0.0005f, 1};
        // The raw GL frame repeats this row as literal numbers, so a change here needs one there.
        // Absorption, ambient and light values it reads from this struct.
        constants.waterExtra = Vec4{0, 0, 0, 4};
    }
    // Materials and the textures held by the global scene are released while the device is still
    // the main one. The globals are then put back so that a later benchmark starts without them.
    ~BindScene() {
        materials.clear();
        g_visMaterialScene = VisMaterialScene();
        VisMaterial::SetVoxelShadows(false);
        GrDevice::SetMain(nullptr);
        SetCurrentFsSystem(nullptr);
    }
    // Has to be true before the program handles are used; the raw GL benchmark reads them straight
    // from the materials.
    bool Linked() const {
        for (const SharedRef& m : materials)
            if (m.As<VisMaterial>()->program.As<Resource>()->State() != kState_LoadSuccess)
                return false;
        return true;
    }
    // Draws n quads, a run of n / 8 per material, each with its own matrix, draw colour and overlay.
    void Frame(uint32_t n) {
        const float black[4] = {0, 0, 0, 1};
        device->ClearColor(0, black);
        device->ClearDepthStencil(1, 0);
        DrMeshCommand command;
        // Zeroing also covers padding and the fields not set below, so copies of the command do
        // not differ by leftover bytes.
        std::memset(&command, 0, sizeof command);
        command.header.bucket = kBucket_Opaque;
        DrDrawInfo info;
        info.command = &command.header;
        info.constants = reinterpret_cast<const uint8_t*>(&constants);
        info.constantsSize = sizeof constants;
        info.previous = nullptr;
        const DrMaterial* bound = nullptr;
        // A separate copy, because command is overwritten for the next draw while info.previous
        // must still show the values of the last one.
        DrMeshCommand previous = command;
        for (uint32_t i = 0; i < n; ++i) {
            // Integer division splits the draws into equal runs: with n = 512, draws 0 to 63 give
            // 0 and draw 64 gives 512 / 512 = 1. A frame thus has 8 material changes, counting the
            // first.
            VisMaterial* m = materials[i * kMaterials / n].As<VisMaterial>();
            command.tailMatrix = Mat34::Identity();
            command.tailMatrix.linear.m[0] = command.tailMatrix.linear.m[4] = 0.05f;
            // Twenty columns and twenty rows, repeating after 400 draws. The leftmost edge is 20 -
            // 0.05 = 19.95, and the view scales it to 1.995, beyond the clip limit of 1.
            command.tailMatrix.translation = Vec3{float(i % 20) * 0.1f + kOffscreen, float(i / 20 % 20) * 0.1f - 1, 0};
            command.header.drawParams[0] = Vec4{1, 1, 1, 1};
            command.header.drawParams[1] = Vec4{0.1f * float(i & 3), 0, 0, 0.1f};
            info.materialChanged = m != bound;
            // True for the first draw of a frame alone, since bound is null just then. That draw
            // also has no previous command.
            info.constantsChanged = bound == nullptr;
            info.previous = bound ? &previous.header : nullptr;
            bound = m;
            // A draw whose Bind fails is skipped, geometry included. Otherwise buffer and layout
            // are set again for each draw, so their cost is part of the measurement.
            if (m->Bind(device, &info)) {
                device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, 32);
                device->SetLayout(layout.As<GrLayout>());
                device->DrawArrays(kPrimitive_Triangles, 0, 6);
            }
            previous = command;
        }
        device->Finish();
    }

    // Borrowed: the device belongs to the benchmark's window, which is declared before the scene
    // and so outlives it.
    GrDevice* device;
    // Declared before root, so the mount table is destroyed before the folder it reads from.
    fstest::TempFolder folder;
    SharedRef root;
    std::vector<SharedRef> materials;
    SharedRef buffer, layout;
    DrPassConstants constants;
};

void Report(benchmark::State& state, uint32_t n) {
    // An item is one draw, which makes the reported rate draws per second. The cast widens the
    // product to 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["draws"] = double(n);
}

void BM_MaterialBind_Ours(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    {
        BindScene scene(gl.device);
        if (!scene.Linked()) {
            state.SkipWithError("the tank program did not load");
            return;
        }
        const uint32_t n = uint32_t(state.range(0));
        scene.Frame(n);   // the driver's shader variants
        // The untimed frame above leaves its bindings behind; this gives the first timed frame the
        // same start as the later ones.
        gl.device->ResetState();
        for (auto _ : state) {
            scene.Frame(n);
            gl.device->ResetState();   // each frame starts from nothing bound, as after Present
        }
        Report(state, n);
        // Nonzero if a GL call raised an error during setup or any frame, which would make the
        // times meaningless.
        state.counters["glError"] = double(glGetError());
    }
}
BENCHMARK(BM_MaterialBind_Ours)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The same frame in raw GL: per material the program, "matdata", "envdata", four maps on units 0-3
// with their sampler units, the voxel volume and waves on units 4 and 5 with theirs,
// "extra_transforms", blend and depth state; per draw the three transforms and "miscdata".
void BM_MaterialBind_PeerRawGl(benchmark::State& state) {
    BenchGlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no 3.2 context");
        return;
    }
    // The raw frame uses the programs, textures and vertex buffer of the same scene, so the two
    // benchmarks differ in who issues the calls and not in what is bound.
    BindScene scene(gl.device);
    if (!scene.Linked()) {
        state.SkipWithError("the tank program did not load");
        return;
    }
    const uint32_t n = uint32_t(state.range(0));
    // Names, locations and values are gathered before timing, so the loop does no lookups through
    // materials or resources.
    struct Raw {
        GLuint program;
        GLint transforms, envdata, matdata, miscdata, extra, maps[4], voxel, waves;
        GLuint textures[4];
        float matdataValues[16];
    };
    std::vector<Raw> raws;
    for (const SharedRef& ref : scene.materials) {
        const VisMaterial* m = ref.As<VisMaterial>();
        Raw r;
        r.program = m->program.As<GrProgramResource>()->program.As<GrProgram>()->gl_name;
        r.transforms = m->programParams[kParam_Transforms];
        r.envdata = m->programParams[kParam_Envdata];
        r.matdata = m->programParams[kParam_Matdata];
        r.miscdata = m->miscdataLocation;
        r.extra = m->extraTransformsLocation;
        r.maps[0] = m->programParams[kParam_MapKd];
        r.maps[1] = m->programParams[kParam_MapKs];
        r.maps[2] = m->programParams[kParam_MapNormal];
        r.maps[3] = m->programParams[kParam_MapBump];
        r.voxel = m->mapVoxelLocation;
        r.waves = m->mapWavesLocation;
        const SharedRef* maps[4] = {&m->diffuseMap, &m->specularMap, &m->normalMap, &m->bumpMap};
        for (int k = 0; k < 4; ++k)
            r.textures[k] = DrBasicMaterial::LoadedTexture(*maps[k])->gl_name;
        // Four rows of four floats fill the 16 values exactly, in the order in which they are
        // uploaded as "matdata".
        const Vec4 rows[4] = {m->diffuse, m->specular, m->emissive, m->auxColor};
        std::memcpy(r.matdataValues, rows, sizeof rows);
        raws.push_back(r);
    }
    const GLuint voxelTexture = g_visMaterialScene.voxelVolume.As<GrTexture>()->gl_name;
    const GLuint wavesTexture = g_visMaterialScene.surfaceWaves.As<GrTexture>()->gl_name;
    GLuint vao;
    glGenVertexArrays(1, &vao);
    // The vertex array stores the buffer and attribute settings made below, so a frame has to bind
    // nothing else for its geometry.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, scene.buffer.As<GrBuffer>()->gl_name);
    const GLint sizes[3] = {3, 3, 2}, offsets[3] = {0, 12, 24}, slots[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(GLuint(slots[i]));
        // With a buffer bound, GL takes the last argument as a byte offset into it, hence the cast
        // from integer to pointer.
        glVertexAttribPointer(GLuint(slots[i]), sizes[i], GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(intptr_t(offsets[i])));
    }
    const DrPassConstants& c = scene.constants;
    auto frame = [&]() {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindVertexArray(vao);
        // Starts at null in each frame, so the first draw sets the full material state. Later
        // draws compare addresses, which stay valid because raws no longer grows.
        const Raw* bound = nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            const Raw& r = raws[i * kMaterials / n];
            if (&r != bound) {
                bound = &r;
                // The program comes first because the glUniform calls after it write to the
                // program in use.
                glUseProgram(r.program);
                glUniform4fv(r.matdata, 4, r.matdataValues);
                for (int k = 0; k < 4; ++k) {
                    glActiveTexture(GL_TEXTURE0 + GLenum(k));
                    glBindTexture(GL_TEXTURE_2D, r.textures[k]);
                    glUniform1i(r.maps[k], k);
                }
                glActiveTexture(GL_TEXTURE4);
                // The voxel volume is bound to the 3D target; the waves, like the four maps, use
                // the 2D one.
                glBindTexture(GL_TEXTURE_3D, voxelTexture);
                glActiveTexture(GL_TEXTURE5);
                glBindTexture(GL_TEXTURE_2D, wavesTexture);
                glDisable(GL_BLEND);
                glEnable(GL_DEPTH_TEST);
                glDepthMask(GL_TRUE);
                glEnable(GL_CULL_FACE);
                // The camera position, the two ambient colours and the light's position and
                // colour, in the order of the five "envdata" rows.
                const float env[5][4] = {{c.camera.translation.x, c.camera.translation.y, c.camera.translation.z, 1},
                                         {c.ambientA.x, c.ambientA.y, c.ambientA.z, 1},
                                         {c.ambientB.x, c.ambientB.y, c.ambientB.z, 1},
                                         {c.lightPosition.x, c.lightPosition.y, c.lightPosition.z, 0},
                                         {c.lightColor.x, c.lightColor.y, c.lightColor.z, 1}};
                glUniform4fv(r.envdata, 5, &env[0][0]);
                glUniformMatrix4fv(r.extra, 1, GL_FALSE, g_visMaterialScene.tankToUnit);
                glUniform1i(r.voxel, 4);
                glUniform1i(r.waves, 5);
            }
            float matrices[3][16] = {};
            // The view scale 0.1 combined with the identity projection, leaving 1 in the last
            // diagonal entry.
            for (int k = 0; k < 4; ++k)
                matrices[0][5 * k] = k < 3 ? 0.1f : 1.0f;
            matrices[1][0] = matrices[1][5] = 0.05f;
            matrices[1][10] = matrices[1][15] = 1;
            // Entries 12 and 13 are the translation, as GL stores matrices by column. The formulas
            // are those of BindScene::Frame, so draw i has the same place in both frames.
            matrices[1][12] = float(i % 20) * 0.1f + kOffscreen;
            matrices[1][13] = float(i / 20 % 20) * 0.1f - 1;
            // The reciprocal of the scale in the second matrix: 1 / 0.05 = 20 for x and y, and 1
            // for z.
            matrices[2][0] = matrices[2][5] = 20;
            matrices[2][10] = 1;
            glUniformMatrix4fv(r.transforms, 3, GL_FALSE, &matrices[0][0]);
            // Sent again with each draw because the fourth row, the overlay, depends on i: its
            // first value cycles through 0, 0.1, 0.2 and 0.3.
            const float misc[5][4] = {{c.absorption.x, c.absorption.y, c.absorption.z, c.absorption.w},
                                      {0, 0, 0, 4},
                                      {1, 1, 1, 0},
                                      {0.1f * float(i & 3), 0, 0, 0.1f},
                                      {80, 40, 50, 0}};
            glUniform4fv(r.miscdata, 5, &misc[0][0]);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        // Waits for the driver to finish, as device->Finish does in the other frame, so both times
        // include the completed work.
        glFinish();
    };
    // One untimed frame, so that first-use work in the driver does not fall into the measurement.
    frame();
    for (auto _ : state)
        frame();
    Report(state, n);
    state.counters["glError"] = double(glGetError());
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glUseProgram(0);
    // The raw calls changed GL state without the device's knowledge, so what it remembers is reset
    // before the scene is torn down.
    gl.device->ResetState();
}
BENCHMARK(BM_MaterialBind_PeerRawGl)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
