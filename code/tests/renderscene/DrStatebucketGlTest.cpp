// State buckets drawn through the render queue on both OpenGL devices with a material of the test's own.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../core/FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrStatebucket.h"

namespace {

// Positions pass through unchanged, so the tests give their triangles in clip space. The uniform
// stands before the first stage marker and is used in the fragment part, so text placed there has
// to reach that stage.
const char* kFlatEffect =
    "//@ version 150\n"
    "uniform vec4 tint;\n"
    "//@ vertex\n"
    "in vec4 attr_position;\n"
    "void main() { gl_Position = attr_position; }\n"
    "//@ fragment\n"
    "out vec4 result;\n"
    "void main() { result = tint; }\n";
// The same for the 2.x device, whose vertex arrays are the fixed-function ones.
const char* kFlatEffect110 =
    "uniform vec4 tint;\n"
    "//@ vertex\n"
    "void main() { gl_Position = gl_Vertex; }\n"
    "//@ fragment\n"
    "void main() { gl_FragColor = tint; }\n";

// Binds the flat program and uploads its colour when the material changes.
class FlatMaterial : public DrMaterial {
public:
    FlatMaterial(GrProgramResource* program, float r, float g, float b) : resource(program), color{r, g, b, 1} {
        // The tests keep these materials on the stack, where a delete would be an error. As a
        // signed number the starting count is -2147483647, so matching additions and releases of
        // references do not bring it to 0.
        SetRefCount(int32_t(0x80000001u));
    }
    // Draws that follow with the same material skip the upload and rely on the program and colour
    // set by the first one.
    bool Bind(GrDevice* device, const DrDrawInfo* info) override {
        if (info->materialChanged) {
            // The program is bound before the upload because the uniform call takes only a
            // location, which has a meaning for the current program alone.
            GrProgramResource::Bind(resource, *device);
            GrProgram* program = resource->program.As<GrProgram>();
            device->SetUniformVec4Array(program->UniformLocation("tint"), 1, color);
        }
        return true;
    }
    GrProgramResource* resource;
    float color[4];
};

// Gives each test a temporary host folder, mounted as "t", so that a file written there can be
// loaded as a resource under the path /t/.
class StatebucketGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        // The current file system is a plain pointer to the object that root holds, so it is
        // cleared before the reference goes.
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    fstest::TempFolder folder;
    SharedRef root;
};

}  // namespace

// The call order within a frame is Append, Flush, Sort, Execute: vertices gather in buckets, Flush
// packs them and queues the commands, and only Execute draws. Key 1 is appended before key 0, so
// green on top shows that the keys, not the calls, set the order.
TEST_P(StatebucketGlTest, TwoBucketsOfTrianglesDrawInKeyOrder) {
    fstest::WriteHostText(folder / "flat.ysh", IsGl3() ? kFlatEffect : kFlatEffect110);
    SharedRef ref = GrProgramResource::FindOrCreate(String("/t/flat.ysh"), kResource_Create | kResource_Find);
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    FlatMaterial red(resource, 1, 0, 0), green(resource, 0, 1, 0);

    const GrVertexAttribute attribute = {0, 0, kType_Float, 4, 0, 0};
    GrLayout* layout = device->NewLayout(&attribute, 1);
    // The lower-left half in red and the lower-right half in green; they overlap below the middle.
    const float lowerLeft[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}};
    const float lowerRight[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}};
    DrStatebucket bucket;
    bucket.templateCommand.bucket = kBucket_Interface;
    bucket.CreateBuffer(device);
    DrRenderQueue queue;
    for (int frame = 0; frame < 2; ++frame) {   // the second frame reuses the buckets' nodes
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor;
        pass->clearColor[3] = 1;
        bucket.Append(1, &green, layout, 16, 3, lowerRight, kPrimitive_Triangles);
        bucket.Append(0, &red, layout, 16, 3, lowerLeft, kPrimitive_Triangles);
        bucket.Flush(&queue);
        EXPECT_EQ(queue.Sort(), 224u);
        queue.Execute();
        // Pixel gives red in the highest byte and alpha in the lowest. With a view of 64 by 48,
        // (8, 40) lies near -0.73, 0.69 in clip space: x + y is below 0, so red covers it, and y
        // is above x, so green does not.
        EXPECT_EQ(Pixel(8, 40), 0xFF0000FFu) << "red alone, frame " << frame;
        EXPECT_EQ(Pixel(56, 8), 0x00FF00FFu) << "green alone, frame " << frame;
        EXPECT_EQ(Pixel(32, 4), 0x00FF00FFu) << "key 1 over key 0, frame " << frame;
        EXPECT_EQ(Pixel(56, 44), 0x000000FFu) << "untouched, frame " << frame;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bucket.ReleaseBuffer();
    queue.Release();
}

// TEST_P bodies run only for an instantiated suite. GoogleTest expands them once all are
// registered, so the test further down is covered too.
INSTANTIATE_FOR_EACH_DEVICE(StatebucketGlTest);

// A pass with flag 8 copies its rectangle of the framebuffer into the pass's texture after its
// commands: the lower-left corner (under the red triangle) in one frame, the upper-right corner
// (the clear colour) in the next.
TEST_P(StatebucketGlTest, PassCopiesItsRectangleIntoARealTexture) {
    fstest::WriteHostText(folder / "flat.ysh", IsGl3() ? kFlatEffect : kFlatEffect110);
    SharedRef ref = GrProgramResource::FindOrCreate(String("/t/flat.ysh"), kResource_Create | kResource_Find);
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    FlatMaterial red(resource, 1, 0, 0);
    const GrVertexAttribute attribute = {0, 0, kType_Float, 4, 0, 0};
    GrLayout* layout = device->NewLayout(&attribute, 1);
    const float lowerLeft[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}};
    SharedRef texture(device->NewTexture(kUsage_StaticDraw));
    // The texture is 16 by 16, the same size as both rectangles below, so the copy needs no
    // scaling.
    texture.As<GrTexture>()->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 16, 16, 1);
    ASSERT_TRUE(texture.As<GrTexture>()->IsValid());
    DrStatebucket bucket;
    bucket.templateCommand.bucket = kBucket_Interface;
    bucket.CreateBuffer(device);
    DrRenderQueue queue;
    struct Row {
        float rect[4];
        uint32_t texel;
    };
    // Each rectangle is given by its lowest and highest x and y. The far corner of the first, (16,
    // 16), is still inside the red triangle, and the near corner of the second, (48, 32), is
    // already outside it, so each copy has a single colour.
    const Row rows[] = {{{0, 0, 16, 16}, 0xFF0000FFu}, {{48, 32, 64, 48}, 0x0000FFFFu}};
    for (const Row& r : rows) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_CopyToTexture;
        pass->clearColor[2] = pass->clearColor[3] = 1;
        std::memcpy(pass->rect, r.rect, sizeof r.rect);
        pass->texture = texture;
        bucket.Append(0, &red, layout, 16, 3, lowerLeft, kPrimitive_Triangles);
        bucket.Flush(&queue);
        queue.Sort();
        queue.Execute();
        // Cleared for each row, so a read that delivers nothing shows up as zeros and not as the
        // previous row's texels.
        uint8_t texels[16 * 16 * 4] = {};
        glBindTexture(GL_TEXTURE_2D, texture.As<GrTexture>()->gl_name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The first texel, one in the middle (column 8 of row 8) and the last, which together
        // would show a copy that was shifted or cut short.
        for (int at : {0, 8 * 16 + 8, 255}) {
            const uint8_t* p = texels + 4 * at;
            EXPECT_EQ(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], r.texel)
                << "rectangle from x " << r.rect[0] << ", texel " << at;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bucket.ReleaseBuffer();
    queue.Release();
}
