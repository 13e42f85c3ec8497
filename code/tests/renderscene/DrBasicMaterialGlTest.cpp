// DrBasicMaterial drawn through the render queue on both OpenGL devices with the engine's effects:
// every blend mode over a known background, a lit textured material, two-sided and mirrored
// quads, and the depth-only path.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "../core/FsTestSupport.h"
#include "LitPassConstants.h"
#include "MaterialTestSupport.h"
#include "graphics/GrLayout.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// Two triangles in the z = const plane over x and y in [-extent, extent], normal +z; clockwise
// on screen when `clockwise` is set.
class QuadGeometry : public DrGeometry {
public:
    QuadGeometry(GrDevice* device, float extent, float z, bool clockwise) {
        SetRefCount(int32_t(0x80000001u));
        const float e = extent;
        float corners[6][2] = {{-e, -e}, {e, -e}, {e, e}, {-e, -e}, {e, e}, {-e, e}};
        if (clockwise) {
            std::swap(corners[1], corners[2]);
            std::swap(corners[4], corners[5]);
        }
        float vertices[6][8];
        for (int i = 0; i < 6; ++i) {
            const float v[8] = {corners[i][0], corners[i][1], z, 0, 0, 1, corners[i][0] * 0.5f + 0.5f, corners[i][1] * 0.5f + 0.5f};
            std::memcpy(vertices[i], v, sizeof v);
        }
        buffer = device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw);
        buffer.As<GrBuffer>()->Allocate(sizeof vertices, vertices);
        const GrVertexAttribute attributes[3] = {
            {0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0}, {1, 0, kType_Float, 2, 24, 0}};
        layout = device->NewLayout(attributes, 3);
    }
    void Draw(GrDevice* device, DrRenderCommand*) override {
        device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, 32);
        device->SetLayout(layout.As<GrLayout>());
        device->DrawArrays(kPrimitive_Triangles, 0, 6);
    }
    SharedRef buffer, layout;
};

// One instance of a material and geometry in a bucket.
struct Draw {
    DrMaterial* material;
    DrGeometry* geometry;
    uint16_t bucket;
    Mat34 matrix;
};

class MaterialGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        queue.Release();
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    // The effect file the device's materials use when nothing displaces.
    const char* Effect() const { return IsGl3() ? kEffect140 : kEffect110; }
    // A material from the record, its programs linked on the device.
    void Make(DrBasicMaterial& material, const DtMaterialRecord& record) {
        material.SetRefCount(int32_t(0x80000001u));
        material.SetFromRecord(device, record);
        ASSERT_EQ(material.program.As<Resource>()->State(), kState_LoadSuccess);
    }
    // One frame: a pass per group of draws, the first clearing to the background.
    void Frame(std::initializer_list<std::initializer_list<Draw>> passes, const LitPassConstants& constants = LitPassConstants()) {
        queue.Reset();
        bool first = true;
        for (const auto& draws : passes) {
            DrRenderPass* pass = queue.BeginPass();
            if (first) {
                pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
                std::memcpy(pass->clearColor, background, sizeof background);
                first = false;
            }
            constants.Append(queue);
            for (const Draw& d : draws) {
                DrMeshCommand* command = queue.NewCommand144(d.material, d.geometry);
                command->header.bucket = d.bucket;
                command->tailMatrix = d.matrix;
            }
        }
        queue.Sort();
        queue.Execute();
    }
    static int Channel(uint32_t pixel, int i) { return int((pixel >> (24 - 8 * i)) & 0xFF); }
    void ExpectRgb(uint32_t pixel, const float rgb[3], const std::string& what) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Channel(pixel, i), std::lround(std::min(std::max(rgb[i], 0.0f), 1.0f) * 255), 2) << what << " channel " << i;
    }

    fstest::TempFolder folder;
    SharedRef root;
    DrRenderQueue queue;
    float background[4] = {0.2f, 0.4f, 0.6f, 1};
};

// The blend word's equation on one channel: factors 1 zero, 2 one, 3/4 (one minus) source colour,
// 5/6 (one minus) source alpha, 7/8 (one minus) destination colour; equations 1 add, 2 subtract,
// 3 reverse subtract, 4 minimum, 5 maximum; 0 no blending.
float Blend(uint32_t word, float s, float sa, float d) {
    auto factor = [&](uint32_t f) {
        switch (f) {
            case 1: return 0.0f;
            case 2: return 1.0f;
            case 3: return s;
            case 4: return 1 - s;
            case 5: return sa;
            case 6: return 1 - sa;
            case 7: return d;
            case 8: return 1 - d;
            default: ADD_FAILURE() << "factor " << f; return 0.0f;
        }
    };
    uint32_t equation = word & 7;
    float a = s * factor((word >> 3) & 31), b = d * factor((word >> 8) & 31);
    switch (equation) {
        case 0: return s;
        case 1: return a + b;
        case 2: return a - b;
        case 3: return b - a;
        case 4: return std::min(s, d);
        case 5: return std::max(s, d);
    }
    ADD_FAILURE() << "equation " << equation;
    return 0;
}

}  // namespace

TEST_P(MaterialGlTest, EveryBlendModeOverTheBackground) {
    QuadGeometry quad(device, 1, 0, false);
    DrBasicMaterial material;   // one material made again per mode keeps its program linked
    for (int32_t mode = 0; mode <= 10; ++mode) {
        DtMaterialRecord record;
        record.shadingMode = 1;
        record.blendingMode = mode;
        record.diffuse = {0.9f, 0.5f, 0.1f};
        record.opacity = 0.5f;
        Make(material, record);
        Frame({{{&material, &quad, mode ? kBucket_Blended : kBucket_Opaque, Mat34::Identity()}}});
        uint32_t word = DrBasicMaterial::BlendWord(uint32_t(mode));
        const float s[3] = {material.diffuse.x, material.diffuse.y, material.diffuse.z};
        float expected[3];
        for (int i = 0; i < 3; ++i)
            expected[i] = Blend(word, s[i], material.diffuse.w, background[i]);
        ExpectRgb(Pixel(32, 24), expected, "blend mode " + std::to_string(mode));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(MaterialGlTest, LitTexturedTwoSidedAndMirrored) {
    // A texture of one colour; the lit material multiplies it by ambient + light = 0.75.
    WriteImageFile(folder / "kd.yt", kLayout_RGBA, kType_Unorm8, 0xC0);
    DtMaterialRecord lit;
    lit.shadingMode = 2;
    UseSlot(lit, 1, "/t/kd.yt");
    DrBasicMaterial litMaterial;
    Make(litMaterial, lit);
    ASSERT_EQ(Std(litMaterial.program), ProgramName(Effect(), "LAMBERT,MAP_KD,"));
    QuadGeometry front(device, 1, 0, false), back(device, 1, 0, true);
    const float texel = 0xC0 / 255.0f;
    const float litColour[3] = {texel * 0.75f, texel * 0.75f, texel * 0.75f};
    Frame({{{&litMaterial, &front, kBucket_Opaque, Mat34::Identity()}}});
    ExpectRgb(Pixel(32, 24), litColour, "lit and textured");

    // The back of a one-sided material is culled; a mirrored instance culls the other winding,
    // so its outer faces stay and its inner ones go.
    Frame({{{&litMaterial, &back, kBucket_Opaque, Mat34::Identity()}}});
    ExpectRgb(Pixel(32, 24), background, "back face culled");
    Mat34 mirror = Mat34::Identity();
    mirror.linear.m[0] = -1;
    Frame({{{&litMaterial, &front, kBucket_Opaque, mirror}}});
    ExpectRgb(Pixel(32, 24), litColour, "mirrored instance keeps its outer face");
    Frame({{{&litMaterial, &back, kBucket_Opaque, mirror}}});
    ExpectRgb(Pixel(32, 24), background, "mirrored instance culls its inner face");

    // Two-sided: the back face drawn and lit from behind through the turned normal.
    DtMaterialRecord twoSided = lit;
    twoSided.flags = kMaterialFlag_TwoSided;
    DrBasicMaterial twoSidedMaterial;
    Make(twoSidedMaterial, twoSided);
    ASSERT_EQ(Std(twoSidedMaterial.program), ProgramName(Effect(), "TWOSIDED,LAMBERT,MAP_KD,"));
    LitPassConstants behind;
    behind.words[50] = -1;   // the light behind the quad
    Frame({{{&twoSidedMaterial, &back, kBucket_Opaque, Mat34::Identity()}}}, behind);
    ExpectRgb(Pixel(32, 24), litColour, "two-sided back face lit from behind");
    const float ambientOnly[3] = {texel * 0.25f, texel * 0.25f, texel * 0.25f};
    Frame({{{&twoSidedMaterial, &front, kBucket_Opaque, Mat34::Identity()}}}, behind);
    ExpectRgb(Pixel(32, 24), ambientOnly, "two-sided front face unlit from behind");
    // Mirrored and two-sided: the negated normal matrix keeps the lighting of the unmirrored one.
    Frame({{{&twoSidedMaterial, &front, kBucket_Opaque, mirror}}});
    ExpectRgb(Pixel(32, 24), litColour, "two-sided mirrored lit from the front");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(MaterialGlTest, TheDepthOnlyPathSharesTheMainProgram) {
    DtMaterialRecord record;
    record.shadingMode = 1;
    record.diffuse = {1, 1, 1};
    DrBasicMaterial material;
    Make(material, record);
    ASSERT_EQ(material.program, material.depthProgram) << "equal switch lists: one program";
    // The view moves everything right by 0.5; the depth quad is squeezed into x in [-1, 0] and
    // lies nearer than the wide opaque quad.
    LitPassConstants shifted;
    shifted.words[17] = 0.5f;
    QuadGeometry nearQuad(device, 1, -0.5f, false), wide(device, 3, 0, false);
    Mat34 squeeze = Mat34::Identity();
    squeeze.linear.m[0] = 0.5f;
    squeeze.translation.x = -0.5f;
    for (uint16_t bucket : {kBucket_DepthOnly, kBucket_DepthOnlyLate}) {
        // Its own pass, as a depth pass: the opaque pass after it binds the material anew.
        Frame({{{&material, &nearQuad, bucket, squeeze}}, {{&material, &wide, kBucket_Opaque, Mat34::Identity()}}},
              shifted);
        const float white[3] = {1, 1, 1};
        // Projection x view, then the instance: the depth quad covers x in [-0.5, 0.5].
        ExpectRgb(Pixel(44, 24), background, "x 0.375 lies behind the depth quad, bucket " + std::to_string(bucket));
        ExpectRgb(Pixel(20, 24), background, "x -0.375 lies behind the depth quad");
        ExpectRgb(Pixel(12, 24), white, "x -0.625 is left of it");
        ExpectRgb(Pixel(52, 24), white, "x 0.625 is right of it");
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_FOR_EACH_DEVICE(MaterialGlTest);
