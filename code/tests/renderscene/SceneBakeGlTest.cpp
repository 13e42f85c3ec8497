// Baked model files end to end on the 3.2 device: modelgen's box and its skinned, animated fish,
// their native forms, ".ya" keyframes and a two-level switch, loaded through the asset registry and
// drawn through the queue. The native forms draw what the imports draw, the keyframes pose the
// fish at their times, the switch draws its near and far level, and a rewritten file reloads.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "../../tools/scenebake/BakedForms.h"
#include "../support/ScratchFolder.h"
#include "LitPassConstants.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"

namespace {

// Truncation matters when a test writes the same path twice: the second, possibly shorter, content
// must not keep the tail of the first. Binary mode keeps the bytes of the stored forms unchanged
// on hosts that translate line ends.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
// Goes through the string overload. The iterator pair sets the length, so zero bytes inside a
// stored form survive.
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    Put(path, std::string(bytes.begin(), bytes.end()));
}

// Plain opaque colours and no textures, so that pixels compare exactly.
void PlainColours(modelgen::Model& model) {
    const float colours[4][3] = {{1, 0.5f, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 1}};
    // Materials past the fourth reuse the table: index 5 takes row 5 % 4 = 1, green.
    for (size_t i = 0; i < model.materials.size(); ++i) {
        modelgen::Material& m = model.materials[i];
        m.diffuse = {{colours[i % 4][0], colours[i % 4][1], colours[i % 4][2]}};
        m.specular = {{0, 0, 0}};
        m.opacity = 1.0f;
        m.texture.clear();
    }
}

class SceneBakeGlTest : public AttachedDeviceTest {
protected:
    // The base class comes first, since it attaches the device that the loads and draws need. A
    // failed ASSERT here skips the test body but still runs TearDown, which copes with an fs that
    // is still null.
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        folder = scratch.Path();
        ASSERT_FALSE(folder.empty());
        // The engine's shaders beside the model folder.
        fs = SharedRef(new FsMountTable);
        fs.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        fs.As<FsSystem>()->Mount("model", SharedRef(new FsHostTree(String(folder.c_str()))), "");
        // Load is handed fs explicitly, but DrAssetResource::FindOrCreate is given a path alone,
        // so the mount table also has to be the current file system.
        SetCurrentFsSystem(fs.As<FsSystem>());

        modelgen::Model box = modelgen::MakeBox();
        PlainColours(box);
        // The OBJ is given the name of its material file, so both are written to the same folder
        // under matching names.
        Put(folder + "/box.obj", modelgen::WriteObj(box, "box.mtl"));
        Put(folder + "/box.mtl", modelgen::WriteMtl(box));
        modelgen::Model fish = modelgen::MakeFish();
        PlainColours(fish);
        modelgen::DaeOptions options;
        // The tests rely on both options: the skin is counted in the native scene, and the
        // animation supplies the channels that are baked into keyframes.
        options.skin = true;
        options.anim = true;
        Put(folder + "/fish.dae", modelgen::WriteDae(fish, options));
    }
    // Undone in reverse: the queue lets go of its contents while the device is still attached, and
    // the current file system is cleared before the reference that owns it is dropped.
    void TearDown() override {
        queue.Release();
        SetCurrentFsSystem(nullptr);
        fs.Reset();
        AttachedDeviceTest::TearDown();
    }

    SharedRef Load(const char* path) { return DrAssetResource::LoadAsset(fs, String(path)); }

    // An instance of the asset scaled into the middle of the window (its depth stays inside the
    // view's depth range).
    SharedRef Place(DrAsset& asset, const Box3& bounds) {
        SharedRef instanceRef(asset.CreateInstance());
        DrInstance& instance = *instanceRef.As<DrInstance>();
        const Vec3 size = bounds.max - bounds.min;
        // The longer of width and height is fitted to 1.6 of the 2 units the view spans, leaving
        // 0.2 free on each side; one of the two must be above zero. Bounds (0, 0, 0) to (4, 2, 1)
        // give scale 0.4 and translation (-0.8, -0.4, -0.2), so x runs from -0.8 to 0.8 and y from
        // -0.4 to 0.4. Depth has no part in the scale.
        const float scale = 1.6f / (size.x > size.y ? size.x : size.y);
        instance.matrix = Mat34::Identity();
        instance.matrix.linear.SetScaledIdentity(scale);
        instance.matrix.translation = (bounds.min + bounds.max) * (-0.5f * scale);
        return instanceRef;
    }

    // One frame: black clear, ambient and light towards +z, an orthographic view whose depth plane
    // lies depth units behind the window's plane.
    std::vector<uint32_t> Draw(DrInstance& instance, float depth = 1.0f) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
        const float background[4] = {0, 0, 0, 1};
        std::memcpy(pass->clearColor, background, sizeof background);
        LitPassConstants constants;
        // The last word of the third view row is its offset, so a point at z has view depth z +
        // depth. This is the distance by which a switch picks its level.
        constants.words[25] = depth;
        // Depth 4 becomes -0.05 * 4 = -0.2, well inside the clip range of -1 to 1. The projection
        // is orthographic, so a larger depth changes the level a switch draws but not its size on
        // screen.
        constants.Scale(1, 1, 0.05f);
        constants.Append(queue);
        instance.Draw(&queue);
        queue.Sort();
        queue.Execute();
        std::vector<uint32_t> pixels;
        // Row by row, so pixel (x, y) is at y * 64 + x and two frames can be compared entry by
        // entry.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(Pixel(x, y));
        device->EndFrame();
        return pixels;
    }
    static size_t Covered(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        // The low byte is ignored: 0x000000FF counts as background, 0x010000FF as covered.
        for (uint32_t p : pixels)
            n += (p & 0xFFFFFF00u) != 0;
        return n;
    }
    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i] != b[i];
        return n;
    }

    ScratchFolder scratch{"scenebake"};
    std::string folder;
    SharedRef fs;
    DrRenderQueue queue;
};

}  // namespace

TEST_F(SceneBakeGlTest, NativeFormsDrawWhatTheImportsDrawAndKeyframesPoseTheFish) {
    // The imports, baked and written beside them.
    SharedRef importedFish = Load("/model/fish.dae");
    SharedRef importedBox = Load("/model/box.obj");
    // These checks come before the unchecked-looking uses below: the scene and mesh types must
    // hold before the assets are treated as such.
    ASSERT_TRUE(dynamic_cast<DrScene*>(importedFish.Get()));
    ASSERT_TRUE(dynamic_cast<DrMesh*>(importedBox.Get()));
    Put(folder + "/fish.scene", scenebake::StoredBytes(*importedFish.As<DataObj>()));
    Put(folder + "/box.mesh", scenebake::StoredBytes(*importedBox.As<DataObj>()));
    // Baked from the import, which still has its source data; the native scene read back below has
    // none.
    SharedRef bakedKeys = scenebake::BakeKeyframes(importedFish);
    ASSERT_TRUE(bakedKeys);
    EXPECT_EQ(bakedKeys.As<DrKeyframeController>()->channels.Count(), 3u) << "root x, joint angle, joint matrix";
    EXPECT_TRUE(scenebake::ReadsBackEqual(*bakedKeys.As<DataObj>(), importedFish));
    Put(folder + "/fish.ya", scenebake::StoredBytes(*bakedKeys.As<DataObj>()));

    // The native scene through the registry.
    SharedRef resourceRef = DrAssetResource::FindOrCreate("/model/fish.scene", kResource_Create);
    DrAssetResource& resource = *resourceRef.As<DrAssetResource>();
    resource.Load();
    ASSERT_EQ(resource.State(), kState_LoadSuccess);
    DrScene* native = dynamic_cast<DrScene*>(resource.Asset());
    ASSERT_TRUE(native);
    DrScene& imported = *importedFish.As<DrScene>();
    EXPECT_EQ(native->nodes.Count(), imported.nodes.Count());
    EXPECT_EQ(native->skins.Count(), 1u);

    // Each scene is placed by its own bounds, so bounds that were stored wrongly would shift or
    // scale the native picture and show up in the comparison.
    SharedRef importedInstance = Place(imported, imported.bounds);
    SharedRef nativeInstance = Place(*native, native->bounds);
    const std::vector<uint32_t> importedRest = Draw(*importedInstance.As<DrInstance>());
    // Two empty frames would also match, so the reference picture has to show something first.
    ASSERT_GT(Covered(importedRest), 100u);
    EXPECT_LE(Differing(Draw(*nativeInstance.As<DrInstance>()), importedRest), 10u)
        << "the native scene draws what the import draws";

    // The native scene posed from its ".ya" file, the import from the controller it was baked from.
    SharedRef keysRef(new DrKeyframeController(SharedRef(native)));
    DrKeyframeController& keys = *keysRef.As<DrKeyframeController>();
    EXPECT_FALSE(keys.source) << "a native scene keeps no source data";
    std::ifstream in(folder + "/fish.ya", std::ios::binary);
    const std::string ya((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SharedRef stream(new GrowableMemoryStream());
    stream.As<Stream>()->Write(ya.data(), 1, uint32_t(ya.size()), true);
    // Writing leaves the position at the end; Read has to start at the first byte.
    stream.As<Stream>()->Seek(0, kSeekStart);
    ASSERT_TRUE(keys.Read(stream));
    ASSERT_EQ(keys.channels.Count(), 3u);
    EXPECT_EQ(keys.startTime, 0.0f);
    EXPECT_EQ(keys.endTime, 3.0f);
    DrKeyframeController& baked = *bakedKeys.As<DrKeyframeController>();
    nativeInstance.As<DrSceneInstance>()->animController = keysRef;
    importedInstance.As<DrSceneInstance>()->animController = bakedKeys;
    std::vector<uint32_t> posed[2];
    // Both times lie within the 0 to 3 range checked above, and they are far enough apart for the
    // pose to change.
    const float times[2] = {0.0f, 2.5f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(times[i]);
        // Sample evaluates the channels at the time and Apply hands the result to the scene, so
        // both have to run before the frame is drawn.
        keys.Sample(times[i]);
        keys.Apply(false);
        baked.Sample(times[i]);
        baked.Apply(false);
        posed[i] = Draw(*nativeInstance.As<DrInstance>());
        EXPECT_GT(Covered(posed[i]), 100u);
        EXPECT_LE(Differing(Draw(*importedInstance.As<DrInstance>()), posed[i]), 10u)
            << "the file's keyframes pose the native scene as the baked ones pose the import";
    }
    // The bound is above the 10 pixels allowed between native and import; without it, keyframes
    // that moved nothing would pass the loop.
    EXPECT_GT(Differing(posed[0], posed[1]), 15u) << "the two times pose the fish differently";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SceneBakeGlTest, SwitchDrawsItsNearAndFarLevelsAndARewrittenFileReloads) {
    // The temporary reference lasts until the end of the full expression, so the asset stays alive
    // while its bytes are stored and written.
    Put(folder + "/fish.scene", scenebake::StoredBytes(*Load("/model/fish.dae").As<DataObj>()));
    Put(folder + "/box.mesh", scenebake::StoredBytes(*Load("/model/box.obj").As<DataObj>()));
    // Level 0 passes while 0.02 / distance is above 0.01: at depth 1, not at depth 4.
    SharedRef built = scenebake::MakeLodSwitch(fs, {{"/model/fish.scene", 0.02f}, {"/model/box.mesh", 0.01f}});
    Put(folder + "/model.lod", scenebake::StoredBytes(*built.As<DataObj>()));
    EXPECT_TRUE(scenebake::ReadsBackEqual(*built.As<DataObj>(), SharedRef()));

    SharedRef resourceRef = DrAssetResource::FindOrCreate("/model/model.lod", kResource_Create);
    DrAssetResource& resource = *resourceRef.As<DrAssetResource>();
    resource.Load();
    ASSERT_EQ(resource.State(), kState_LoadSuccess);
    DrLodSwitch* lod = dynamic_cast<DrLodSwitch*>(resource.Asset());
    ASSERT_TRUE(lod);
    ASSERT_EQ(lod->levels.Count(), 2u);

    // Each level alone, placed as the switch is, where both levels are in sight.
    SharedRef fish = Load("/model/fish.scene");
    SharedRef box = Load("/model/box.mesh");
    Box3 both = lod->bounds;
    const Box3& boxBounds = box.As<DrMesh>()->bounds;
    // The union of both bounds gives all three instances one scale and offset. Only then can the
    // switch's frames be compared with the single levels for exact equality.
    both.min = {std::min(both.min.x, boxBounds.min.x), std::min(both.min.y, boxBounds.min.y), std::min(both.min.z, boxBounds.min.z)};
    both.max = {std::max(both.max.x, boxBounds.max.x), std::max(both.max.y, boxBounds.max.y), std::max(both.max.z, boxBounds.max.z)};
    SharedRef switchInstance = Place(*lod, both);
    SharedRef fishInstance = Place(*fish.As<DrAsset>(), both);
    SharedRef boxInstance = Place(*box.As<DrAsset>(), both);
    const std::vector<uint32_t> near = Draw(*switchInstance.As<DrInstance>(), 1.0f);
    const std::vector<uint32_t> far = Draw(*switchInstance.As<DrInstance>(), 4.0f);
    EXPECT_GT(Covered(near), 50u);
    EXPECT_GT(Covered(far), 20u);
    // Each level is drawn at the same depth as the switch frame it is compared with, so the view
    // constants are identical and no tolerance is needed.
    EXPECT_EQ(near, Draw(*fishInstance.As<DrInstance>(), 1.0f)) << "near: the fish";
    EXPECT_EQ(far, Draw(*boxInstance.As<DrInstance>(), 4.0f)) << "far: the box";
    EXPECT_GT(Differing(near, far), 50u);

    // The switch file rewritten as the box alone: the resource reloads it on its next update.
    SharedRef held = resource.asset;
    // Nothing has been rewritten yet, so an update must report no reload.
    EXPECT_FALSE(resource.Update());
    Put(folder + "/model.lod", scenebake::StoredBytes(*box.As<DataObj>()));
    // The rewrite may fall within the same file time step as the first write, so the write time is
    // moved explicitly to make the change visible.
    ASSERT_TRUE(SetHostWriteTimeFromNow(folder + "/model.lod", 60));
    EXPECT_TRUE(resource.Update());
    ASSERT_EQ(resource.State(), kState_LoadSuccess);
    // The path still ends in ".lod" but now yields a mesh: the type of the asset follows the
    // stored content, not the file name.
    DrMesh* reloaded = dynamic_cast<DrMesh*>(resource.Asset());
    ASSERT_TRUE(reloaded);
    SharedRef reloadedInstance = Place(*reloaded, both);
    // Depth 1 is where the switch drew the fish, so a box here shows that the old asset is no
    // longer the one in use.
    EXPECT_EQ(Draw(*reloadedInstance.As<DrInstance>(), 1.0f), Draw(*boxInstance.As<DrInstance>(), 1.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
