// The tank material on the recording device: the define lists and effect files SelectProgram
// picks, its uniform lookups, the voxel setting, the factory creator, and what Bind sets per bucket,
// with and without reflection, on the main device and on another thread's device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "../core/JsonTestSupport.h"
#include "../renderscene/MaterialTestSupport.h"
#include "core/JsonValue.h"
#include "scene/render/DrFactory.h"
#include "vis/VisMaterial.h"

namespace {

// The three effect files a program name can start with in these tests. For a GrDeviceGl3 main
// device the expected file is k140, except that a bump map with displacement and no reflection
// moves the main program to k150G. A GrDeviceGl main device gets k110 for both programs.
const char* const k140 = "/repo/shaders/tankshader-glsl140.ysh";
const char* const k150G = "/repo/shaders/tankshader-glsl150-G.ysh";
const char* const k110 = "/repo/shaders/tankshader-glsl110.ysh";

std::string Text(const String& s) { return fstest::Std(s); }

// A recording device registered as the main one, a file system with the tank effects at "/repo"
// and test images at "/t" (rgba.yt, rg.yt, snorm.yt), and the voxel setting off.
class VisMaterialTest : public RecordingDeviceTest {
protected:
    // The base set-up runs first because the device registered below as the main one belongs to
    // it. The two folders are mounted separately, so a test can unmount "repo" to make an effect
    // load fail while the images under "/t" stay reachable.
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        WriteImageFile(folder / "rgba.yt", kLayout_RGBA, kType_Unorm8);
        WriteImageFile(folder / "rg.yt", kLayout_RG, kType_Unorm8);
        WriteImageFile(folder / "snorm.yt", kLayout_RGBA, kType_Snorm8, 0x20);
        GrDevice::SetMain(device);
        VisMaterial::SetVoxelShadows(false);
    }
    // The voxel setting, the material scene, the main device and the current file system outlive a
    // test, so each is put back here. The scene is emptied before the base tear-down, which drops
    // its references to textures made on this fixture's device while that device is still set up.
    void TearDown() override {
        VisMaterial::SetVoxelShadows(false);
        g_visMaterialScene = VisMaterialScene();
        GrDevice::SetMain(nullptr);
        SetCurrentFsSystem(nullptr);
        root.Reset();
        RecordingDeviceTest::TearDown();
    }
    // A loaded texture resource of a test image.
    static SharedRef Map(const char* path) {
        // The lookup finds an existing resource of that name or creates one, so two maps with the
        // same path share a resource. The outcome of Load is not checked here: "/t/none.yt" has no
        // file, and the row for a missing map needs the failed resource this returns.
        SharedRef map = GrTextureResource::FindOrCreate(String(path), kResource_Create | kResource_Find);
        map.As<Resource>()->Load();
        return map;
    }
    // The resource name expected for an effect file and a define list. Comparing names checks the
    // file, the entries and their order in one string.
    static std::string Name(const char* file, const std::string& list) { return ProgramName(file, list.c_str()); }

    fstest::TempFolder folder;
    SharedRef root;
};

// A material on the test's stack.
struct StackMaterial : VisMaterial {
    // The reference count is set by hand because the object is not made with new: its lifetime
    // ends with the enclosing scope or fixture, whatever references are taken and dropped
    // meanwhile.
    StackMaterial() { SetRefCount(int32_t(0x80000001u)); }
};

// Each row changes a fresh material and compares whole lists, so the order of the entries and the
// trailing comma count too. The same lists must then reappear in the names of the programs that
// SelectProgram picks.
TEST_F(VisMaterialTest, DefineListsFollowTheSwitchesInTheirOrder) {
    struct Row {
        const char* name;
        std::function<void(VisMaterial&)> set;
        bool voxel;
        const char* main;
        const char* depth;
    };
    // Rows come in near pairs that differ in one switch. Voxels give VOXEL with lighting modes 2
    // and 3 but not with 0 or 1; blend mode 1 adds PREMULT to ALPHA where mode 2 does not. The
    // depth list stays empty unless alpha testing meets a loaded diffuse map, since the depth pass
    // then needs the map's alpha to cut holes.
    const Row rows[] = {
        {"fresh", [](VisMaterial&) {}, true, "FOG,", ""},
        {"unlit 0 with voxels on", [](VisMaterial& m) { m.lightingMode = 0; }, true, "FOG,", ""},
        {"unlit 1 with voxels on", [](VisMaterial& m) { m.lightingMode = 1; }, true, "FOG,", ""},
        {"Lambert", [](VisMaterial& m) { m.lightingMode = 2; }, false, "FOG,LAMBERT,CAUSTICS,", ""},
        {"Lambert with voxels", [](VisMaterial& m) { m.lightingMode = 2; }, true, "FOG,LAMBERT,CAUSTICS,VOXEL,", ""},
        {"Blinn 3", [](VisMaterial& m) { m.lightingMode = 3; }, true, "FOG,BLINN,CAUSTICS,VOXEL,", ""},
        {"Blinn 4", [](VisMaterial& m) { m.lightingMode = 4; }, false, "FOG,BLINN,CAUSTICS,", ""},
        {"blending 1", [](VisMaterial& m) { m.blendMode = 1; }, false, "FOG,ALPHA,PREMULT,", ""},
        {"blending 2", [](VisMaterial& m) { m.blendMode = 2; }, false, "FOG,ALPHA,", ""},
        {"alpha test without a map", [](VisMaterial& m) { m.flags = kMatFlag_AlphaTest; }, false, "FOG,ALPHA,", ""},
        {"alpha test with a map",
         [](VisMaterial& m) {
             // Both halves are needed for the depth list to name the map. The row before has the
             // flag without a map, the row after the map without the flag, and both expect an
             // empty depth list.
             m.flags = kMatFlag_AlphaTest;
             m.diffuseMap = Map("/t/rgba.yt");
         },
         false, "FOG,ALPHA,MAP_KD,", "MAP_KD,"},
        {"map without alpha test", [](VisMaterial& m) { m.diffuseMap = Map("/t/rgba.yt"); }, false, "FOG,MAP_KD,", ""},
        {"missing map counts as absent", [](VisMaterial& m) { m.diffuseMap = Map("/t/none.yt"); }, false, "FOG,", ""},
        {"vertex colours never", [](VisMaterial& m) { m.flags = kMatFlag_VertexColor; }, false, "FOG,", ""},
        {"fog off", [](VisMaterial& m) { m.fog = false; }, false, "", ""},
        {"two-channel normals with green down",
         [](VisMaterial& m) {
             // The two-channel image is what brings MN_2CH, while MN_GDOWN comes from the flag.
             // The next row keeps the flag but has no normal map, and MN_GDOWN disappears.
             m.normalMap = Map("/t/rg.yt");
             m.flags = kMatFlag_GreenDown;
         },
         false, "FOG,MAP_NORM,MN_2CH,MN_GDOWN,", ""},
        {"green down without a normal map", [](VisMaterial& m) { m.flags = kMatFlag_GreenDown | kMatFlag_Displace; }, false, "FOG,", ""},
        {"every entry",
         [](VisMaterial& m) {
             // LAMBERT and MN_2CH are missing from this list because lighting mode 3 gives BLINN
             // and the signed normal image has four channels. FOG needs no setting here, as a new
             // material starts with fog on. Displacement stays in the list although the reflection
             // keeps the main program on the k140 file.
             m.flags = kMatFlag_TwoSided | kMatFlag_AlphaTest | kMatFlag_GreenDown | kMatFlag_Displace | kMatFlag_Translucent;
             m.blendMode = 1;
             m.lightingMode = 3;
             m.diffuseMap = Map("/t/rgba.yt");
             m.specularMap = Map("/t/rgba.yt");
             m.normalMap = Map("/t/snorm.yt");
             m.bumpMap = Map("/t/rgba.yt");
             m.reflection = m.waves = m.glass = m.frame = m.particle = true;
         },
         true,
         "FOG,TWOSIDED,ALPHA,PREMULT,BLINN,CAUSTICS,VOXEL,MAP_KD,MAP_KS,MAP_NORM,MN_SIGNED,MN_GDOWN,MAP_BUMP,"
         "DISPLACE,TRANSL,REFLECTION,WAVES,GLASS,FRAME,PARTICLE,",
         "MAP_KD,"},
    };
    // The voxel setting is shared by all materials and read when a list is built, so each row sets
    // it before asking for the defines and no row inherits it from the one before.
    for (const Row& row : rows) {
        StackMaterial material;
        row.set(material);
        VisMaterial::SetVoxelShadows(row.voxel);
        EXPECT_EQ(Text(material.MainDefines()), row.main) << row.name;
        EXPECT_EQ(Text(material.DepthDefines()), row.depth) << row.name;
        // A null argument is enough: the main device registered in SetUp decides the effect file.
        material.SelectProgram(nullptr);
        EXPECT_EQ(Std(material.program), Name(k140, row.main))
            << row.name;
        EXPECT_EQ(Std(material.depthProgram), Name(k140, row.depth)) << row.name;
    }
}

// The main program's name is built from the material's own define list, so a row tests the choice
// of file alone; the lists have their own test above.
TEST_F(VisMaterialTest, TheEffectFileFollowsTheDeviceAndTheDisplacementRule) {
    struct Row {
        const char* device;
        bool bump, displace, reflection;
        const char* main;
        const char* depth;
    };
    // The first row is the sole one that expects k150G. The next three each break one of its
    // conditions (reflection on, no displacement, no bump map) and fall back to k140. The depth
    // program uses the plain file of the device even in the first row.
    const Row rows[] = {
        {"GrDeviceGl3", true, true, false, k150G, k140},
        {"GrDeviceGl3", true, true, true, k140, k140},
        {"GrDeviceGl3", true, false, false, k140, k140},
        {"GrDeviceGl3", false, true, false, k140, k140},
        {"GrDeviceGl", true, true, false, k110, k110},
        {"GrDeviceGl", true, true, true, k110, k110},
        {"GrDeviceGl", false, false, false, k110, k110},
    };
    for (const Row& row : rows) {
        // A device of the row's type becomes the main one while the fixture's own device stays the
        // argument of SelectProgram, so the two disagree whenever their types differ.
        SharedRef main(new RecordingDevice(row.device));
        GrDevice::SetMain(main.As<GrDevice>());
        StackMaterial material;
        if (row.bump)
            material.bumpMap = Map("/t/rgba.yt");
        material.flags = row.displace ? kMatFlag_Displace : 0;
        material.reflection = row.reflection;
        material.SelectProgram(device);   // the argument is not what decides
        const std::string what = std::string(row.device) + (row.bump ? " bump" : "") + (row.displace ? " displace" : "") +
                                 (row.reflection ? " reflection" : "");
        EXPECT_EQ(Std(material.program), Name(row.main, Text(material.MainDefines()))) << what;
        // No row sets alpha testing, so the depth list is empty even where a bump map is loaded.
        EXPECT_EQ(Std(material.depthProgram), Name(row.depth, "")) << what;
        // The fixture's device becomes the main one again before the row's device loses its
        // reference at the end of the iteration.
        GrDevice::SetMain(device);
    }
}

// The material first gets a working Lambert program. Each later step changes a switch that alters
// the define list, so a new choice would show as a new program name.
TEST_F(VisMaterialTest, OtherDevicesKeepTheProgramsAndAFailedLoadKeepsTheLocations) {
    StackMaterial material;
    material.lightingMode = 2;
    material.SelectProgram(nullptr);
    const std::string chosen = Std(material.program);
    ASSERT_EQ(material.program.As<Resource>()->State(), kState_LoadSuccess);
    // Every name the program declares has a location; the recording program numbers them in order.
    const int32_t locations[] = {material.programParams[kParam_Transforms], material.programParams[kParam_Envdata],
                                 material.programParams[kParam_Matdata], material.miscdataLocation,
                                 material.extraTransformsLocation, material.mapVoxelLocation, material.mapWavesLocation};
    // Valid locations are needed at the start: were they already -1, the comparison after the
    // failed load could pass without proving that anything was kept.
    for (int32_t location : locations)
        EXPECT_GE(location, 0);
    EXPECT_GE(material.depthProgramParams[0], 0);

    struct Row {
        const char* name;
        const char* type;
        uint16_t caps;
    };
    // One device has shader support but an unknown type, the other a known type but no
    // capabilities. Either reason alone must leave the program as it was, though lighting mode 3
    // now asks for BLINN.
    for (const Row& row : {Row{"another type", "GrDeviceOther", kCaps_Shaders}, Row{"no programs", "GrDeviceGl3", 0}}) {
        SharedRef main(new RecordingDevice(row.type, row.caps));
        GrDevice::SetMain(main.As<GrDevice>());
        material.lightingMode = 3;
        material.SelectProgram(device);
        EXPECT_EQ(Std(material.program), chosen) << row.name;
    }
    GrDevice::SetMain(nullptr);
    material.SelectProgram(device);
    EXPECT_EQ(Std(material.program), chosen) << "no main device";

    // Without the effect files the new program does not load: the old locations stay.
    GrDevice::SetMain(device);
    // Turning glass on gives a program name not used before in this test, so it must be loaded
    // from the folder just unmounted. The material then holds the new, failed program together
    // with the locations of the old one; entries 3 and 6 of the array are the miscdata and wave
    // locations.
    root.As<FsSystem>()->Unmount("repo");
    material.glass = true;
    material.SelectProgram(device);
    EXPECT_NE(Std(material.program), chosen);
    EXPECT_NE(material.program.As<Resource>()->State(), kState_LoadSuccess);
    EXPECT_EQ(material.miscdataLocation, locations[3]);
    EXPECT_EQ(material.mapWavesLocation, locations[6]);
}

// The setting is read as an integer: the string "1" counts as one, while "yes" and 0.5 leave the
// shadows off. A missing entry, a settings value that is no object and a null profile also mean
// off.
TEST(VisVoxelSetting, OnlyANonZeroIntegerTurnsVoxelShadowsOn) {
    struct Row {
        const char* profile;
        bool on;
    };
    const Row rows[] = {
        {"{}", false},
        {"{settings: {}}", false},
        {"{settings: {voxel_shadows: 0}}", false},
        {"{settings: {voxel_shadows: 1}}", true},
        {"{settings: {voxel_shadows: 2}}", true},
        {"{settings: {voxel_shadows: \"yes\"}}", false},
        {"{settings: {voxel_shadows: \"1\"}}", true},
        {"{settings: {voxel_shadows: 0.5}}", false},
        {"{settings: 1}", false},
    };
    for (const Row& row : rows) {
        JsonValue profile;
        ASSERT_TRUE(ParseJsonText(profile, row.profile)) << row.profile;
        EXPECT_EQ(VisVoxelShadowSetting(&profile), row.on) << row.profile;
    }
    EXPECT_FALSE(VisVoxelShadowSetting(nullptr));
}

// The factory maps a name to a creator, so registering the tank creator under the engine's name
// makes a request for the engine material return a tank material.
TEST_F(VisMaterialTest, TheCreatorMakesTankMaterialsForTheEngineName) {
    DrFactory::Register(String("DrBasicMaterial"), &CreateVisMaterial);
    SharedRef made(DrFactory::Create("DrBasicMaterial"));
    // The engine's creator is put back before the first ASSERT, which could leave the test early
    // and let later tests create tank materials under this name.
    DrFactory::Register(String("DrBasicMaterial"), &DrBasicMaterial::Creator);
    ASSERT_TRUE(made);
    EXPECT_EQ(Text(made->TypeName().ToString()), "VisMaterial");
    VisMaterial* material = dynamic_cast<VisMaterial*>(made.Get());
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->fog);
    EXPECT_FALSE(material->particle || material->reflection || material->waves || material->glass || material->frame);
    EXPECT_EQ(Std(material->program), "null") << "no program until SelectProgram";
    // Read ends with SelectProgram: a material read from a stream has its tank program.
    SharedRef stream(new GrowableMemoryStream());
    // Lighting mode 2 differs from the fresh material, whose list is just FOG. The LAMBERT and
    // CAUSTICS entries in the final name therefore show that the mode went through the stream
    // before the program was chosen.
    material->lightingMode = 2;
    material->Write(stream);
    stream.As<Stream>()->Seek(0, kSeekStart);
    StackMaterial read;
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(Std(read.program), Name(k140, "FOG,LAMBERT,CAUSTICS,"));
}

// A mesh command and a 120-word pass constants block with the water fields set.
struct TankCommand {
    // Words 104 to 111 hold the eight water values and the rest of the block stays zero. The
    // fourth component of drawParams[0] is 1 on purpose for the comparison: the upload is expected
    // to carry 0 in that place.
    TankCommand() {
        std::memset(&mesh, 0, sizeof mesh);
        std::memset(words, 0, sizeof words);
        mesh.tailMatrix = Mat34::Identity();
        mesh.header.drawParams[0] = Vec4{0.5f, 0.25f, 2.0f, 1.0f};
        mesh.header.drawParams[1] = Vec4{0.1f, 0.2f, 0.3f, 0.4f};
        const float water[8] = {0.01f, 0.02f, 0.03f, 1.0f, 0, 0, 0, 4.0f};
        std::memcpy(&words[104], water, sizeof water);
    }
    // Describes a first draw: material and constants both count as changed and there is no
    // previous command, so Bind has nothing to skip. The result points into this object, which
    // must outlive it, and a second call changes the bucket seen through an earlier result.
    DrDrawInfo Info(uint16_t bucket) {
        mesh.header.bucket = bucket;
        DrDrawInfo info;
        info.command = &mesh.header;
        info.constants = reinterpret_cast<const uint8_t*>(words);
        info.constantsSize = sizeof words;
        info.materialChanged = 1;
        info.constantsChanged = 1;
        info.previous = nullptr;
        return info;
    }
    DrMeshCommand mesh;
    float words[120];
};

class VisMaterialBindTest : public VisMaterialTest {
protected:
    // Voxel shadows go on before SelectProgram because the program is chosen from the define list
    // of that moment. The two loaded maps occupy texture units 0 and 1, which is why the tests
    // expect the tank's own textures from unit 2 on.
    void SetUp() override {
        VisMaterialTest::SetUp();
        material.lightingMode = 2;
        material.diffuseMap = Map("/t/rgba.yt");
        material.normalMap = Map("/t/snorm.yt");
        VisMaterial::SetVoxelShadows(true);
        material.SelectProgram(device);
        ASSERT_GE(material.miscdataLocation, 0);
        reflectionImage = device->NewTexture(0x3002);
        voxels = device->NewTexture(0x3002);
        waves = device->NewTexture(0x3002);
        g_visMaterialScene.voxelVolume = voxels;
        g_visMaterialScene.surfaceWaves = waves;
        g_visMaterialScene.AttachTank(80, 40, 50);
    }
    // The data of the last upload to the location since log entry `from`, empty when none.
    std::vector<float> Upload(size_t from, int32_t location, RecordedCall::Kind kind) const {
        // Each match overwrites the one before, so the last upload wins. An empty result thus
        // means that the location was not written since `from`.
        std::vector<float> data;
        for (size_t i = from; i < device->log.size(); ++i)
            if (device->log[i].kind == kind && int32_t(device->log[i].args[0]) == location)
                data = device->log[i].data;
        return data;
    }
    // The unit set on a sampler since log entry `from`, -1 when none.
    int32_t Unit(size_t from, int32_t location) const {
        // Like Upload, this keeps the last match; -1 tells a sampler left alone from one set to
        // unit 0.
        int32_t unit = -1;
        for (size_t i = from; i < device->log.size(); ++i)
            if (device->log[i].kind == RecordedCall::kUniformInt && int32_t(device->log[i].args[0]) == location)
                unit = int32_t(device->log[i].args[1]);
        return unit;
    }
    // Binds as a first draw, on the fixture's device unless another is given. Tests of repeated
    // draws build their own info instead.
    bool Bind(uint16_t bucket, GrDevice* on = nullptr) {
        DrDrawInfo info = command.Info(bucket);
        return material.Bind(on ? on : device, &info);
    }

    StackMaterial material;
    TankCommand command;
    SharedRef reflectionImage, voxels, waves;
};

// The engine's own Bind is recorded first and serves as the expected result, so the test holds no
// list of calls that would need care when the engine material changes.
TEST_F(VisMaterialBindTest, DepthBucketsBindOnlyWhatTheEngineMaterialBinds) {
    for (uint16_t bucket : {kBucket_DepthOnly, kBucket_DepthOnlyLate}) {
        device->log.clear();
        // Both runs start from a reset device and an empty log; state left by the first could
        // otherwise change which calls the second makes.
        device->ResetState();
        DrDrawInfo info = command.Info(bucket);
        // The qualified name calls the base version directly instead of the tank material's
        // override.
        EXPECT_TRUE(material.DrBasicMaterial::Bind(device, &info));
        const std::vector<RecordedCall> engine = device->log;
        device->log.clear();
        device->ResetState();
        EXPECT_TRUE(Bind(bucket));
        ASSERT_EQ(device->log.size(), engine.size()) << "bucket " << bucket;
        // An empty recording would let the loop below pass without comparing anything.
        ASSERT_FALSE(engine.empty());
        for (size_t i = 0; i < engine.size(); ++i) {
            EXPECT_EQ(device->log[i].kind, engine[i].kind) << "bucket " << bucket << " call " << i;
            EXPECT_EQ(device->log[i].args[0], engine[i].args[0]) << "bucket " << bucket << " call " << i;
            EXPECT_EQ(device->log[i].data, engine[i].data) << "bucket " << bucket << " call " << i;
        }
    }
}

TEST_F(VisMaterialBindTest, AnOpaqueDrawGetsWaterColoursTankVoxelsAndWaves) {
    const size_t from = device->log.size();
    EXPECT_TRUE(Bind(kBucket_Opaque));
    const std::vector<float> misc = Upload(from, material.miscdataLocation, RecordedCall::kUniformVec4);
    // Five vectors of four: the eight water values, drawParams[0] with its last component replaced
    // by 0, the overlay from drawParams[1], and the tank's size of 80, 40 and 50 followed by 0.
    const std::vector<float> expected = {0.01f, 0.02f, 0.03f, 1, 0, 0, 0, 4, 0.5f, 0.25f, 2, 0, 0.1f, 0.2f, 0.3f, 0.4f, 80, 40, 50, 0};
    EXPECT_EQ(misc, expected);
    const std::vector<float> unit = Upload(from, material.extraTransformsLocation, RecordedCall::kUniformMat4);
    EXPECT_EQ(unit, std::vector<float>(g_visMaterialScene.tankToUnit, g_visMaterialScene.tankToUnit + 16));
    // Element 0 scales x by 1/80 and element 12 shifts it by 0.5, so a tank 80 wide and centred on
    // zero maps to the unit range: -40 gives -0.5 + 0.5 = 0 and 40 gives 1.
    EXPECT_FLOAT_EQ(unit[0], 1.0f / 80);
    EXPECT_FLOAT_EQ(unit[12], 0.5f);
    // Two maps take units 0 and 1; the voxels 2, the waves 3.
    EXPECT_EQ(Unit(from, material.mapVoxelLocation), 2);
    EXPECT_EQ(Unit(from, material.mapWavesLocation), 3);
    EXPECT_EQ(device->textures[2].Get(), voxels.Get());
    EXPECT_EQ(device->textures[3].Get(), waves.Get());
    EXPECT_EQ(device->textures[0].Get(), DrBasicMaterial::LoadedTexture(material.diffuseMap));
}

// Units are handed out in sequence to the samplers a program has. With the voxel sampler gone the
// waves move from unit 3 to unit 2, directly after the two maps.
TEST_F(VisMaterialBindTest, WithoutVoxelsTheWavesTakeTheNextUnit) {
    VisMaterial::SetVoxelShadows(false);
    material.SelectProgram(device);
    material.mapVoxelLocation = -1;   // a program without the sampler
    const size_t from = device->log.size();
    Bind(kBucket_Opaque);
    EXPECT_EQ(Unit(from, material.mapWavesLocation), 2);
    EXPECT_EQ(device->textures[2].Get(), waves.Get());
}

// The scene still holds a tank and its textures, yet a draw on a device other than the main one
// must see none of them: the size is zero and the matrix is the identity. The voxel sampler still
// gets its unit, but the units for voxels and waves hold no texture.
TEST_F(VisMaterialBindTest, OffTheMainDeviceNothingOfTheRendererIsBound) {
    SharedRef worker(new RecordingDevice());
    GrDevice::SetMain(worker.As<GrDevice>());   // this thread's device is now not the main one
    const size_t from = device->log.size();
    Bind(kBucket_Opaque);
    const std::vector<float> misc = Upload(from, material.miscdataLocation, RecordedCall::kUniformVec4);
    ASSERT_EQ(misc.size(), 20u);
    EXPECT_EQ(std::vector<float>(misc.begin() + 16, misc.end()), std::vector<float>(4, 0.0f));
    const std::vector<float> unit = Upload(from, material.extraTransformsLocation, RecordedCall::kUniformMat4);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(unit, identity);
    EXPECT_EQ(Unit(from, material.mapVoxelLocation), 2);
    EXPECT_EQ(device->textures[2].Get(), nullptr);
    EXPECT_EQ(device->textures[3].Get(), nullptr);
}

// The player switches voxel shadows while the tank is drawn: the next draw with the main device
// chooses the programs again under the new setting; another thread's draw leaves them.
TEST_F(VisMaterialBindTest, ASwitchedVoxelSettingChoosesTheProgramsAgainAtTheNextMainDraw) {
    // The name is kept to compare against after each switch: unchanged after the worker's draw,
    // and the same again once the setting returns to on.
    const std::string with = Std(material.program);   // chosen with voxel shadows on
    ASSERT_NE(Text(material.MainDefines()).find("VOXEL,"), std::string::npos);
    VisMaterial::SetVoxelShadows(false);
    SharedRef worker(new RecordingDevice());
    Bind(kBucket_Opaque, worker.As<GrDevice>());
    EXPECT_EQ(Std(material.program), with) << "a draw on another device keeps the programs";
    Bind(kBucket_Opaque);
    // MainDefines follows the setting by itself, so this does not prove a new choice; the
    // program's name in the next check does.
    EXPECT_EQ(Text(material.MainDefines()).find("VOXEL,"), std::string::npos);
    EXPECT_EQ(Std(material.program), Name(k140, Text(material.MainDefines()))) << "chosen again without shadows";
    Bind(kBucket_Opaque);
    VisMaterial::SetVoxelShadows(true);
    Bind(kBucket_Opaque);
    EXPECT_EQ(Std(material.program), with) << "and with them once more";
}

// Without a tank the upload still has its full 20 values with a zero size at the end, so the
// shader does not keep the size of an earlier tank. The blended bucket is used here, which shows
// that it gets miscdata as the opaque one does.
TEST_F(VisMaterialBindTest, NoTankGivesAZeroSize) {
    g_visMaterialScene.DetachTank();
    const size_t from = device->log.size();
    Bind(kBucket_Blended);
    const std::vector<float> misc = Upload(from, material.miscdataLocation, RecordedCall::kUniformVec4);
    ASSERT_EQ(misc.size(), 20u);
    EXPECT_EQ(std::vector<float>(misc.begin() + 16, misc.end()), std::vector<float>(4, 0.0f));
}

// Miscdata is still sent in full for the interface, but the matrix and the voxel and wave samplers
// are left untouched although the scene has a tank and both textures.
TEST_F(VisMaterialBindTest, TheInterfaceBucketGetsMiscdataOnly) {
    const size_t from = device->log.size();
    EXPECT_TRUE(Bind(kBucket_Interface));
    EXPECT_EQ(Upload(from, material.miscdataLocation, RecordedCall::kUniformVec4).size(), 20u);
    EXPECT_TRUE(Upload(from, material.extraTransformsLocation, RecordedCall::kUniformMat4).empty());
    EXPECT_EQ(Unit(from, material.mapVoxelLocation), -1);
    EXPECT_EQ(Unit(from, material.mapWavesLocation), -1);
}

// The reflection image takes unit 0 in place of the diffuse map, and its texture transform takes
// the place of the tank matrix. When waves are asked for, their texture takes unit 1; otherwise
// the normal map stays there. Voxels are not bound even though the setting is on.
TEST_F(VisMaterialBindTest, AReflectionShowsItsImageMovedByTheWavesWhenAsked) {
    for (bool withWaves : {false, true}) {
        material.reflection = true;
        material.waves = withWaves;
        material.reflectionTexture = reflectionImage;
        for (int i = 0; i < 16; ++i)
            material.textureTransform[i] = float(i + 1);
        // Reflection and waves are part of the define list, so the program must be chosen again
        // after they change and before the draw.
        material.SelectProgram(device);
        device->ResetState();
        const size_t from = device->log.size();
        Bind(kBucket_Opaque);
        const std::string what = withWaves ? "with waves" : "without waves";
        EXPECT_EQ(Upload(from, material.extraTransformsLocation, RecordedCall::kUniformMat4),
                  std::vector<float>(material.textureTransform, material.textureTransform + 16))
            << what;
        EXPECT_EQ(Unit(from, material.programParams[kParam_MapKd]), 0) << what;
        EXPECT_EQ(device->textures[0].Get(), reflectionImage.Get()) << what;
        EXPECT_EQ(Unit(from, material.mapWavesLocation), withWaves ? 1 : -1) << what;
        EXPECT_EQ(device->textures[1].Get(), withWaves ? waves.Get() : DrBasicMaterial::LoadedTexture(material.normalMap))
            << what;
        EXPECT_EQ(Unit(from, material.mapVoxelLocation), -1) << what;
    }
}

}  // namespace

namespace {

// The first Bind leaves the device fully set up, and it is not reset between rows. Each row then
// says what a further draw must send: `misc` stands for the miscdata vectors, `rest` for the
// matrix and the samplers.
TEST_F(VisMaterialBindTest, LaterDrawsOfTheMaterialUploadOnlyTheirOwnColours) {
    TankCommand second;
    Bind(kBucket_Opaque);
    struct Row {
        const char* name;
        bool materialChanged, constantsChanged;
        uint16_t previousBucket;
        Vec4 overlay;
        bool misc, rest;
    };
    const Vec4 same = command.mesh.header.drawParams[1];
    // A changed overlay alone resends miscdata and nothing else. New constants or another material
    // before resend both groups, and so does a previous depth-only draw, because depth buckets
    // bind none of the tank's values even when the material is the same.
    const Row rows[] = {
        {"same material, constants and colours", false, false, kBucket_Opaque, same, false, false},
        {"another overlay", false, false, kBucket_Opaque, Vec4{1, 0, 0, 0.5f}, true, false},
        {"new constants", false, true, kBucket_Opaque, same, true, true},
        {"after a depth-only draw", false, false, kBucket_DepthOnly, same, true, true},
        {"another material before", true, false, kBucket_Opaque, same, true, true},
    };
    for (const Row& row : rows) {
        // The previous command is the fixture's, so its bucket is set per row while its overlay
        // stays as built. `second` has the same drawParams[0], which leaves the overlay as the one
        // colour that can differ.
        command.mesh.header.bucket = row.previousBucket;
        second.mesh.header.drawParams[1] = row.overlay;
        DrDrawInfo info = second.Info(kBucket_Opaque);
        // Info marks both flags as changed and has no previous command, so these fields are
        // overwritten after the call.
        info.materialChanged = row.materialChanged;
        info.constantsChanged = row.constantsChanged;
        info.previous = &command.mesh.header;
        const size_t from = device->log.size();
        material.Bind(device, &info);
        EXPECT_EQ(!Upload(from, material.miscdataLocation, RecordedCall::kUniformVec4).empty(), row.misc) << row.name;
        EXPECT_EQ(!Upload(from, material.extraTransformsLocation, RecordedCall::kUniformMat4).empty(), row.rest) << row.name;
        EXPECT_EQ(Unit(from, material.mapWavesLocation) >= 0, row.rest) << row.name;
        // Holds for rows that send nothing as well: the wave texture from the first Bind must
        // still be on unit 3.
        EXPECT_EQ(device->textures[3].Get(), waves.Get()) << row.name << ": the textures stay bound";
    }
}

}  // namespace
