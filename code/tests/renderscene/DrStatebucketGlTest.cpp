// State buckets drawn through the render queue on a real 3.2 device with a material of the test's own.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "graphics/GrProgramResource.h"
#include "image/GrFormat.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrStatebucket.h"

namespace {

const char* kFlatEffect =
    "//@ version 150\n"
    "uniform vec4 tint;\n"
    "//@ vertex\n"
    "in vec4 attr_position;\n"
    "void main() { gl_Position = attr_position; }\n"
    "//@ fragment\n"
    "out vec4 result;\n"
    "void main() { result = tint; }\n";

// Binds the flat program and uploads its colour when the material changes.
class FlatMaterial : public DrMaterial {
public:
    FlatMaterial(GrProgramResource* program, float r, float g, float b) : resource(program), color{r, g, b, 1} {
        SetRefCount(int32_t(0x80000001u));
    }
    bool Bind(GrDevice* device, const DrDrawInfo* info) override {
        if (info->materialChanged) {
            GrProgramResource::Bind(resource, *device);
            GrProgram* program = resource->program.As<GrProgram>();
            device->SetUniformVec4Array(program->UniformLocation("tint"), 1, color);
        }
        return true;
    }
    GrProgramResource* resource;
    float color[4];
};

class StatebucketGlTest : public AttachedDeviceTest {
protected:
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        AttachedDeviceTest::TearDown();
    }
    fstest::TempFolder folder;
    SharedRef root;
};

}  // namespace

TEST_F(StatebucketGlTest, TwoBucketsOfTrianglesDrawInKeyOrder) {
    fstest::WriteHostText(folder / "flat.ysh", kFlatEffect);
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
        EXPECT_EQ(Pixel(8, 40), 0xFF0000FFu) << "red alone, frame " << frame;
        EXPECT_EQ(Pixel(56, 8), 0x00FF00FFu) << "green alone, frame " << frame;
        EXPECT_EQ(Pixel(32, 4), 0x00FF00FFu) << "key 1 over key 0, frame " << frame;
        EXPECT_EQ(Pixel(56, 44), 0x000000FFu) << "untouched, frame " << frame;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bucket.ReleaseBuffer();
    queue.Release();
}
