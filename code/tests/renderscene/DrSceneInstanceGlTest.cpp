// modelgen's fish skinned by a three-joint chain, read from COLLADA, built into a scene on each
// OpenGL device and drawn through a scene instance: at rest through a controller, with the last joint
// turned (the pixels it carries move, those of the chain's first joint stay) and in the rest pose,
// which draws exactly what the base geometry drawn alone does.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "LitPassConstants.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"

namespace {

const int kWidth = 64, kHeight = 48;
// Object space to the window: x by 0.4, y by 0.6 (a pixel row is 1/24 of the y range 1/0.6).
const float kScaleX = 0.4f, kScaleY = 0.6f, kScaleZ = 0.2f;

class SceneInstanceGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        queue.Release();
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }

    // The fish with its chain of three joints, plain opaque colours and no textures.
    SharedRef BuildFish() {
        modelgen::Model model = modelgen::MakeFish();
        const float colours[4][3] = {{1, 0.5f, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 1}};
        for (size_t i = 0; i < model.materials.size(); ++i) {
            modelgen::Material& m = model.materials[i];
            m.diffuse = {{colours[i % 4][0], colours[i % 4][1], colours[i % 4][2]}};
            m.specular = {{0, 0, 0}};
            m.opacity = 1.0f;
            m.texture.clear();
        }
        modelgen::DaeOptions options;
        options.skin = true;
        const std::string document = modelgen::WriteDae(model, options);
        void* block = std::malloc(document.size());
        std::memcpy(block, document.data(), document.size());
        SharedRef data(new DtSceneDae());
        EXPECT_TRUE(data.As<DtSceneDae>()->Load(SharedRef(new MemoryStream(block, uint32_t(document.size()), true))));
        SharedRef scene(new DrScene());
        EXPECT_TRUE(scene.As<DrScene>()->BuildFromScenedata(device, data, DrAssimilationOptions()));
        return scene;
    }

    // The node drawing the skin.
    static uint32_t SkinNode(const DrScene& scene) {
        for (uint32_t k = 0; 2 * k + 1 < scene.drawRanges.Count(); ++k)
            for (uint32_t i = 0; i < scene.drawRanges[2 * k + 1]; ++i)
                if (scene.drawItems[scene.drawRanges[2 * k] + i].kind == kSceneItem_Skin)
                    return k;
        return kSceneNoIndex;
    }

    // One frame of the instance: black clear, ambient 0.25, light 0.5 towards +z, an orthographic
    // view of object space.
    std::vector<uint32_t> Draw(DrSceneInstance& instance, bool restPose) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
        const float background[4] = {0, 0, 0, 1};
        std::memcpy(pass->clearColor, background, sizeof background);
        LitPassConstants constants;
        constants.Scale(kScaleX, kScaleY, kScaleZ);
        constants.Append(queue);
        instance.Draw(&queue, restPose);
        queue.Sort();
        queue.Execute();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(Pixel(x, y));
        device->EndFrame();
        return pixels;
    }
    // The window row of object height y.
    static int Row(float y) { return int((y * kScaleY + 1) * 0.5f * kHeight); }
    static size_t Covered(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        for (uint32_t p : pixels)
            n += (p & 0xFFFFFF00u) != 0;
        return n;
    }
    // Pixels that differ between two frames within rows [from, to).
    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int from, int to) {
        size_t n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += a[size_t(y) * kWidth + x] != b[size_t(y) * kWidth + x];
        return n;
    }

    SharedRef root;
    DrRenderQueue queue;
};

}  // namespace

TEST_P(SceneInstanceGlTest, SkinnedFishFollowsItsJointsAndRestPoseDrawsTheBase) {
    SharedRef sceneRef = BuildFish();
    DrScene& scene = *sceneRef.As<DrScene>();
    ASSERT_EQ(scene.skins.Count(), 1u);
    const uint32_t skinNode = SkinNode(scene);
    ASSERT_LT(skinNode, scene.nodes.Count());
    const int32_t last = scene.FindNamedIndex("joint2");
    ASSERT_GE(last, 0);

    const int32_t first = scene.FindNamedIndex("joint0");
    ASSERT_GE(first, 0);

    SharedRef instanceRef(scene.CreateInstance());
    DrSceneInstance& instance = *instanceRef.As<DrSceneInstance>();
    instance.animController = SharedRef(new DrAnimController(sceneRef));
    DrAnimController& controller = *instance.animController.As<DrAnimController>();
    // Viewed so that the chain runs up the window through its centre: rows of the view are a unit
    // vector across the chain, the chain's direction and their cross product.
    const Vec3 p0 = controller.nodeMatrices[first].translation;
    const Vec3 p2 = controller.nodeMatrices[last].translation;
    const Vec3 chain = p2 - p0;
    const Vec3 up = chain * (1.0f / std::sqrt(Vec3::Dot(chain, chain)));
    Vec3 across = Vec3{1, 0, 0} - up * up.x;
    if (Vec3::Dot(across, across) < 1e-6f)
        across = Vec3{0, 0, 1} - up * up.z;
    across = across * (1.0f / std::sqrt(Vec3::Dot(across, across)));
    const Vec3 toward = Vec3::Cross(across, up);
    const Vec3 rows[3] = {across, up, toward};
    Mat34 view = Mat34::Identity();
    for (int r = 0; r < 3; ++r) {
        view.linear.At(r, 0) = rows[r].x;
        view.linear.At(r, 1) = rows[r].y;
        view.linear.At(r, 2) = rows[r].z;
    }
    const Vec3 middle = (p0 + p2) * 0.5f;
    view.translation = -Mat3::MultiplyVec3(view.linear, middle);
    // Commands carry the skinned node's world matrix after the deformation into joint space: the
    // instance matrix takes it back out.
    instance.matrix = Mat34::Multiply(view, Mat34::Inverse(scene.NodeWorldMatrix(skinNode)));

    const std::vector<uint32_t> rest = Draw(instance, false);
    ASSERT_GT(Covered(rest), 200u) << "the fish fills part of the window";
    ASSERT_EQ(instance.skinStreams.Count(), 1u);
    EXPECT_EQ(Draw(instance, false), rest) << "the same pose draws the same pixels";

    // The last joint turned by 30 degrees about the view direction around its own position.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    Mat3 spin;
    spin.SetScaledIdentity(1);
    spin.At(0, 0) = c;
    spin.At(0, 1) = -s;
    spin.At(1, 0) = s;
    spin.At(1, 1) = c;
    const Mat3 turn = Mat3::Multiply(Mat3::Transpose(view.linear), Mat3::Multiply(spin, view.linear));
    Mat34& joint = controller.nodeMatrices[last];
    joint.linear = Mat3::Multiply(turn, joint.linear);
    const std::vector<uint32_t> turned = Draw(instance, false);
    // Positions below the body's middle follow the first two joints only: their pixels stay.
    EXPECT_EQ(Differing(rest, turned, 0, Row(-0.25f)), 0u) << "the chain's start stays";
    EXPECT_GT(Differing(rest, turned, Row(0.1f), kHeight), 20u) << "what the turned joint carries moves";

    // The rest pose ignores the controller and draws the base geometry exactly as a scene drawing
    // that geometry with the skin's material does.
    const std::vector<uint32_t> restPose = Draw(instance, true);
    SharedRef plainRef(scene.ConstructCopy());
    DrScene& plain = *plainRef.As<DrScene>();
    for (DrSceneItem& item : plain.drawItems)
        if (item.kind == kSceneItem_Skin)
            item = DrSceneItem{kSceneItem_Geometry, plain.skins[item.index].base, item.third, 0};
    SharedRef plainInstanceRef(plain.CreateInstance());
    DrSceneInstance& plainInstance = *plainInstanceRef.As<DrSceneInstance>();
    plainInstance.matrix = instance.matrix;
    EXPECT_EQ(Draw(plainInstance, false), restPose);
    EXPECT_GT(Covered(restPose), 200u);
    // A normal draw after it deforms again.
    EXPECT_EQ(Draw(instance, false), turned);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
INSTANTIATE_FOR_EACH_DEVICE(SceneInstanceGlTest);
