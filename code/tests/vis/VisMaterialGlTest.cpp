// The tank material's pixels on both OpenGL devices: the water's absorption dims a far surface more
// than a near one, and the voxel volume shadows the floor under a dense column.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../core/FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisMaterial.h"

namespace {

// The unit square of the xy plane (normal +z), two triangles, as the queue draws a geometry.
class SquareGeometry : public DrGeometry {
public:
    explicit SquareGeometry(GrDevice* device) {
        SetRefCount(int32_t(0x80000001u));
        const float v[6][8] = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1},
                               {-1, -1, 0, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, 0, 1, 0, 1}};
        buffer = device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw);
        buffer.As<GrBuffer>()->Allocate(sizeof v, v);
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

// A camera with the given axes and eye as a Mat34.
Mat34 Camera(const Vec3& right, const Vec3& up, const Vec3& forward, const Vec3& eye) {
    Mat34 m;
    const Vec3 axes[3] = {right, up, forward};
    for (int c = 0; c < 3; ++c) {
        m.linear.m[3 * c] = axes[c].x;
        m.linear.m[3 * c + 1] = axes[c].y;
        m.linear.m[3 * c + 2] = axes[c].z;
    }
    m.translation = eye;
    return m;
}

class TankMaterialPixels : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        GrDevice::SetMain(device);
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        g_visMaterialScene.AttachTank(100, 100, 100);
    }
    void TearDown() override {
        queue.Release();
        g_visMaterialScene = VisMaterialScene();
        VisMaterial::SetVoxelShadows(false);
        GrDevice::SetMain(nullptr);
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    // One frame of the square placed by the matrix, seen through the camera with a perspective of
    // half-angle tangent 1, under a lamp and water of the given absorption.
    void Frame(VisMaterial& material, const Mat34& place, const Mat34& camera, const Vec3& lamp, float lampColour,
               float absorption) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
        DrPassConstants* c = AllocPassConstants(queue);
        ASSERT_NE(c, nullptr);
        std::memset(reinterpret_cast<uint8_t*>(c) + 8, 0, sizeof *c - 8);
        c->camera = camera;
        ViewMatrixFromCamera(camera, c->view);
        const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.2f, 0};
        std::memcpy(c->projection, projection, sizeof projection);
        c->ambientA = Vec3{0.1f, 0.1f, 0.1f};
        c->ambientB = Vec3{0, 0, 0};
        c->lightPosition = lamp;
        c->lightColor = Vec3{lampColour, lampColour, lampColour};
        c->absorption = Vec4{absorption, absorption, absorption, 1};
        c->waterExtra = Vec4{0, 0, 0, 4};
        DrMeshCommand* command = queue.NewCommand144(&material, square);
        command->header.bucket = kBucket_Opaque;
        command->tailMatrix = place;
        queue.Sort();
        queue.Execute();
    }
    VisMaterial& Material(uint32_t lighting) {
        ref = new VisMaterial();
        VisMaterial& m = *ref.As<VisMaterial>();
        m.lightingMode = lighting;
        m.flags = kMatFlag_TwoSided | kMatFlag_DepthTest | kMatFlag_DepthWrite;
        m.diffuse = Vec4{1, 1, 1, 1};
        m.SelectProgram(device);
        EXPECT_EQ(m.program.As<Resource>()->State(), kState_LoadSuccess);
        return m;
    }
    int Green(uint32_t pixel) const { return int((pixel >> 16) & 0xFF); }

    fstest::TempFolder folder;
    SharedRef root, ref;
    DrRenderQueue queue;
    SquareGeometry* square = nullptr;
};

bool Has(const VisMaterial& material, const char* entry) {
    return fstest::Std(material.MainDefines()).find(entry) != std::string::npos;
}

TEST_P(TankMaterialPixels, TheWaterDimsAFarSurfaceMoreThanANearOne) {
    SquareGeometry geometry(device);
    square = &geometry;
    VisMaterial& material = Material(1);
    // From in front of the glass (y = -10) into the tank; a square facing the eye at depth y.
    const Mat34 camera = Camera({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 50});
    int seen[2];
    const float depths[2] = {2, 60};
    for (int k = 0; k < 2; ++k) {
        Mat34 place = Camera({depths[k], 0, 0}, {0, 0, depths[k]}, {0, -1, 0}, {0, depths[k], 50});
        Frame(material, place, camera, {0, 50, 100}, 0, 0.03f);
        seen[k] = Green(Pixel(32, 24));
    }
    EXPECT_GT(seen[0], 200) << "2 units of water barely dim it";
    EXPECT_LT(seen[1], seen[0] - 100) << "60 units of water take most of it";
    // Clear water: both alike.
    for (int k = 0; k < 2; ++k) {
        Mat34 place = Camera({depths[k], 0, 0}, {0, 0, depths[k]}, {0, -1, 0}, {0, depths[k], 50});
        Frame(material, place, camera, {0, 50, 100}, 0, 0);
        seen[k] = Green(Pixel(32, 24));
    }
    EXPECT_NEAR(seen[0], seen[1], 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TankMaterialPixels, VoxelShadowsDarkenTheFloorUnderADenseColumn) {
    SquareGeometry geometry(device);
    square = &geometry;
    // An 8 x 8 x 8 volume, dense in a column over the floor's centre (x and y cells 3 and 4).
    SharedRef image(DtImagedata::Create(kDimension_3D, kLayout_RGB, kType_Unorm8, 1, 1, 8, 8, 8));
    uint8_t* cells = image.As<DtImagedata>()->LevelData(0, 0);
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t y = 3; y <= 4; ++y)
            for (uint32_t x = 3; x <= 4; ++x)
                std::memset(cells + ((z * 8 + y) * 8 + x) * 3, 255, 3);
    g_visMaterialScene.voxelVolume = device->NewTexture(0x3002);
    g_visMaterialScene.voxelVolume.As<GrTexture>()->CreateFromImage(image, 4);
    g_visMaterialScene.voxelVolume.As<GrTexture>()->SetWrap(kWrap_ClampToEdge);

    // The floor (z = 0) seen from above; the lamp over the centre.
    const Mat34 camera = Camera({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 50, 90});
    const Mat34 floor = Camera({50, 0, 0}, {0, 50, 0}, {0, 0, 1}, {0, 50, 0});
    int centre[2], side[2];
    for (int voxels = 0; voxels < 2; ++voxels) {
        VisMaterial::SetVoxelShadows(voxels == 1);
        VisMaterial& material = Material(2);
        ASSERT_EQ(Has(material, "VOXEL,"), voxels == 1);
        Frame(material, floor, camera, {0, 50, 60}, 60, 0);
        centre[voxels] = Green(Pixel(32, 24));
        side[voxels] = Green(Pixel(16, 24));   // x = -43: its light passes beside the column
    }
    EXPECT_GT(centre[0], 150) << "without voxels the lamp lights the centre";
    EXPECT_LT(centre[1], centre[0] / 2) << "the column shadows the centre";
    EXPECT_GT(side[1], side[0] * 7 / 10) << "the side keeps most of its light";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_FOR_EACH_DEVICE(TankMaterialPixels);

}  // namespace
