// The engine's effect files on both devices: the GLSL 1.10 files compile and link on the 2.x device
// for the switch lists the materials compose, and each file draws the same pixels as its GLSL 1.40
// twin on the 3.2 device.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "core/FsSystem.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

// Loads "/libkrt/shaders/<file>:<list>" and checks that it links with exactly the uniforms its
// switches use (GrProgramResourceTest.cpp).
void ExpectMaterialProgram(const std::string& file, const std::string& list, bool geometryFile);
extern const char* const kMaterialSwitches[];
extern const size_t kMaterialSwitchCount;

namespace {

// The engine's resources at "/libkrt" on the test thread's file system.
struct EngineFiles {
    EngineFiles() {
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    ~EngineFiles() { SetCurrentFsSystem(nullptr); }
    SharedRef root;
};

// A loaded program resource of that name, or an empty reference.
SharedRef LoadProgram(const std::string& name) {
    SharedRef ref = GrProgramResource::FindOrCreate(String(name.c_str()), kResource_Create | kResource_Find);
    if (ref)
        ref.As<GrProgramResource>()->Load();
    return ref;
}

// The effect file of the device's shading language.
std::string EffectFile(const char* effect, bool gl3) {
    return std::string("/libkrt/shaders/") + effect + (gl3 ? "-glsl140.ysh" : "-glsl110.ysh");
}

// The 2 x 2 texels of the test texture, lower row first.
const uint8_t kTexels[16] = {200, 100, 50, 255, 50, 200, 100, 255, 100, 50, 200, 255, 250, 250, 250, 255};

// Window samples: a grid of 8 x 6 pixels over the 64 x 48 window, corners included.
std::vector<uint32_t> Samples(DeviceOnWindow& on) {
    static const int xs[8] = {2, 10, 18, 26, 34, 42, 50, 61}, ys[6] = {2, 10, 19, 28, 37, 45};
    std::vector<uint32_t> out;
    for (int y : ys)
        for (int x : xs)
            out.push_back(on.Pixel(x, y));
    return out;
}

// Draws a quad over the window with the effect and switches on the attached device: a material
// lit from the front (ambient 0.25, light 0.5) or the user-interface effect with a grey vertex
// colour, each with the 2 x 2 texture clamped at its edges.
std::vector<uint32_t> DrawQuad(DeviceOnWindow& on, GrGlDevice* device, bool material) {
    const bool gl3 = std::strcmp(device->TypeName().Chars(), "GrDeviceGl3") == 0;
    const std::string name = material ? EffectFile("commonprg", gl3) + ":LAMBERT,MAP_KD"
                                      : EffectFile("ui", gl3) + ":TEX";
    SharedRef ref = LoadProgram(name);
    EXPECT_TRUE(ref) << name;
    if (!ref)
        return {};
    GrProgramResource* resource = ref.As<GrProgramResource>();
    EXPECT_EQ(resource->State(), kState_LoadSuccess) << name;
    GrProgram* program = resource->program.As<GrProgram>();
    if (!program)
        return {};
    // Position, normal, texture coordinate, colour.
    struct Vertex { float x, y, z, nx, ny, nz, u, v, rgba[4]; };
    const float c[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const Vertex quad[6] = {{-1, -1, 0, 0, 0, 1, 0, 0, {c[0], c[1], c[2], c[3]}},
                            {1, -1, 0, 0, 0, 1, 1, 0, {c[0], c[1], c[2], c[3]}},
                            {-1, 1, 0, 0, 0, 1, 0, 1, {c[0], c[1], c[2], c[3]}},
                            {1, -1, 0, 0, 0, 1, 1, 0, {c[0], c[1], c[2], c[3]}},
                            {1, 1, 0, 0, 0, 1, 1, 1, {c[0], c[1], c[2], c[3]}},
                            {-1, 1, 0, 0, 0, 1, 0, 1, {c[0], c[1], c[2], c[3]}}};
    SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    buffer.As<GrBuffer>()->Allocate(sizeof quad, quad);
    const GrVertexAttribute attributes[4] = {{0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0},
                                             {1, 0, kType_Float, 2, 24, 0}, {3, 0, kType_Float, 4, 32, 0}};
    SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 2, 2, 1));
    std::memcpy(image.As<DtImagedata>()->LevelData(0, 0), kTexels, sizeof kTexels);
    SharedRef textureRef(device->NewTexture(kUsage_StaticDraw));
    GrTexture* texture = textureRef.As<GrTexture>();
    texture->CreateFromImage(image, 4);
    texture->SetWrap(kWrap_ClampToEdge);

    device->ResetState();
    const float black[4] = {0, 0, 0, 1};
    device->ClearColor(0, black);
    GrProgramResource::Bind(resource, *device);
    device->SetLayout(device->NewLayout(attributes, material ? 3 : 4));
    device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, sizeof(Vertex));
    device->SetTexture(0, texture);
    if (material) {
        float transforms[48] = {};
        for (int m = 0; m < 3; ++m)
            for (int d = 0; d < 4; ++d)
                transforms[16 * m + 5 * d] = 1.0f;
        const float envdata[20] = {0.25f, 0.25f, 0.25f, 1, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
        const float matdata[16] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        device->SetUniformMat4Array(program->UniformLocation("transforms"), 3, transforms);
        device->SetUniformVec4Array(program->UniformLocation("envdata"), 5, envdata);
        device->SetUniformVec4Array(program->UniformLocation("matdata"), 4, matdata);
        device->SetUniformInt(program->UniformLocation("mapKd"), 0);
    } else {
        device->SetUniformInt(program->UniformLocation("mapColor"), 0);
    }
    device->DrawArrays(kPrimitive_Triangles, 0, 6);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> samples = Samples(on);
    device->ResetState();
    return samples;
}

// The corners show one texel each, scaled by the light (0.75) or the vertex colour (0.8).
void ExpectCorners(const std::vector<uint32_t>& samples, float scale) {
    ASSERT_EQ(samples.size(), 48u);
    const size_t corners[4] = {0, 7, 40, 47};
    for (size_t k = 0; k < 4; ++k) {
        const uint32_t pixel = samples[corners[k]];
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(int((pixel >> (24 - 8 * channel)) & 0xFF), int(kTexels[4 * k + size_t(channel)] * scale + 0.5f), 2)
                << "corner " << k << " channel " << channel;
    }
}

class EffectFilesTest : public EachDeviceTest {
protected:
    EngineFiles files;
};

TEST_P(EffectFilesTest, TheUserInterfaceEffectCompilesInEveryVariant) {
    for (const char* switches : {"", "TEX", "FONT", "GREY", "TEX,GREY", "FONT,GREY"}) {
        const std::string name = EffectFile("ui", IsGl3()) + ":" + switches;
        SharedRef ref = LoadProgram(name);
        ASSERT_TRUE(ref) << name;
        EXPECT_EQ(ref.As<GrProgramResource>()->State(), kState_LoadSuccess) << name;
        GrProgram* program = ref.As<GrProgramResource>()->program.As<GrProgram>();
        ASSERT_NE(program, nullptr) << name;
        const bool textured = std::string(switches).find("TEX") != std::string::npos ||
                              std::string(switches).find("FONT") != std::string::npos;
        EXPECT_EQ(program->UniformLocation("mapColor") >= 0, textured) << name;
    }
}

TEST_P(EffectFilesTest, ALitTexturedQuadShowsItsTexelsLit) {
    ExpectCorners(DrawQuad(*this, device, true), 0.75f);
}

TEST_P(EffectFilesTest, AUserInterfaceQuadShowsItsTexelsTinted) {
    ExpectCorners(DrawQuad(*this, device, false), 0.8f);
}

INSTANTIATE_FOR_EACH_DEVICE(EffectFilesTest);

// Both devices, one after the other, draw the same quad; every sample agrees within a step or two
// of rounding.
TEST(EffectTwins, TheGlsl110FilesDrawWhatTheirGlsl140TwinsDraw) {
    EngineFiles files;
    std::vector<uint32_t> drawn[2][2];   // [device][material]
    for (int which = 0; which < 2; ++which) {
        DeviceOnWindow on;
        GrGlDevice* device = which == 0 ? static_cast<GrGlDevice*>(new GrDeviceGl3()) : new GrDeviceGl();
        ASSERT_TRUE(on.Attach(device));
        for (int material = 0; material < 2; ++material)
            drawn[which][material] = DrawQuad(on, device, material == 1);
        on.Detach();
    }
    for (int material = 0; material < 2; ++material) {
        SCOPED_TRACE(material ? "material effect" : "user-interface effect");
        ASSERT_EQ(drawn[0][material].size(), drawn[1][material].size());
        for (size_t i = 0; i < drawn[0][material].size(); ++i)
            for (int shift = 8; shift < 32; shift += 8)
                EXPECT_NEAR(int((drawn[0][material][i] >> shift) & 0xFF), int((drawn[1][material][i] >> shift) & 0xFF), 2)
                    << "sample " << i << " shift " << shift;
    }
}

// The 1.10 material file on the 2.x device: each switch alone and with every later one.
class LegacyMaterialEffectTest : public ::testing::TestWithParam<size_t>, public DeviceOnWindow {
protected:
    void SetUp() override { ASSERT_TRUE(Attach(new GrDeviceGl())); }
    void TearDown() override { Detach(); }
    EngineFiles files;
};

TEST_P(LegacyMaterialEffectTest, SwitchPairsCompileAndLink) {
    const size_t i = GetParam();
    ExpectMaterialProgram("commonprg-glsl110.ysh", std::string(kMaterialSwitches[i]) + ",", false);
    for (size_t j = i + 1; j < kMaterialSwitchCount; ++j)
        ExpectMaterialProgram("commonprg-glsl110.ysh",
                              std::string(kMaterialSwitches[i]) + "," + kMaterialSwitches[j] + ",", false);
    if (i == 0) {   // and the lists without a pair: all, none, the depth pass's
        std::string all;
        for (size_t k = 0; k < kMaterialSwitchCount; ++k)
            all += std::string(kMaterialSwitches[k]) + ",";
        ExpectMaterialProgram("commonprg-glsl110.ysh", all, false);
        ExpectMaterialProgram("commonprg-glsl110.ysh", "", false);
        ExpectMaterialProgram("commonprg-glsl110.ysh", "MAP_KD,", false);
    }
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, LegacyMaterialEffectTest, ::testing::Range<size_t>(0, kMaterialSwitchCount));

}  // namespace
