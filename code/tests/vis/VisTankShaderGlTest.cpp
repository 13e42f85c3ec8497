// The tank effect files on both OpenGL devices: every material setting alone and with every other
// one forms a list through SelectProgram whose program compiles and links, and exposes exactly the
// uniforms and samplers its switches use. The 2.x device's runs repeat under a GLSL 1.20 driver
// (see code/tests/CMakeLists.txt).
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../core/FsTestSupport.h"
#include "../renderscene/MaterialTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "graphics/GrProgram.h"
#include "graphics/GrProgramResource.h"
#include "vis/VisMaterial.h"

namespace {

// The name ends up in the failure trace; apply changes the material it is given, and one entry
// flips a switch shared by the whole class instead.
struct Setting {
    const char* name;
    std::function<void(VisMaterial&)> apply;
};

// Loads at once because a setting may ask whether its map already holds a texture. SetUp must have
// mounted "/t" and written the images first.
SharedRef LoadedMap(const char* path) {
    SharedRef map = GrTextureResource::FindOrCreate(String(path), kResource_Create | kResource_Find);
    map.As<Resource>()->Load();
    return map;
}

// The position of an entry is its number in the tests' names and in the hand-written lists of the
// test below, so a new entry in the middle shifts both. Entries 3 and 4 share a field, as do 5 and
// 6, and 10 to 12.
const Setting kSettings[] = {
    {"fog off", [](VisMaterial& m) { m.fog = false; }},
    {"two-sided", [](VisMaterial& m) { m.flags |= kMatFlag_TwoSided; }},
    {"alpha test", [](VisMaterial& m) { m.flags |= kMatFlag_AlphaTest; }},
    {"premultiplied", [](VisMaterial& m) { m.blendMode = 1; }},
    {"blended", [](VisMaterial& m) { m.blendMode = 2; }},
    {"Lambert", [](VisMaterial& m) { m.lightingMode = 2; }},
    {"Blinn", [](VisMaterial& m) { m.lightingMode = 3; }},
    {"voxel shadows", [](VisMaterial&) { VisMaterial::SetVoxelShadows(true); }},
    {"diffuse map", [](VisMaterial& m) { m.diffuseMap = LoadedMap("/t/rgba.yt"); }},
    {"specular map", [](VisMaterial& m) { m.specularMap = LoadedMap("/t/rgba.yt"); }},
    {"normal map", [](VisMaterial& m) { m.normalMap = LoadedMap("/t/rgba.yt"); }},
    {"two-channel normals", [](VisMaterial& m) { m.normalMap = LoadedMap("/t/rg.yt"); }},
    {"signed normals", [](VisMaterial& m) { m.normalMap = LoadedMap("/t/snorm.yt"); }},
    {"green down", [](VisMaterial& m) {
         // This setting needs a normal map even when it runs alone. A loaded one stays, so 12
         // followed by 13 tests the signed map with green down, while 13 alone falls back to the
         // RGBA image.
         m.flags |= kMatFlag_GreenDown;
         if (!m.normalMap || !DrBasicMaterial::LoadedTexture(m.normalMap))
             m.normalMap = LoadedMap("/t/rgba.yt");
     }},
    {"bump map", [](VisMaterial& m) { m.bumpMap = LoadedMap("/t/rgba.yt"); }},
    {"displacement", [](VisMaterial& m) {
         m.flags |= kMatFlag_Displace;
         m.bumpMap = LoadedMap("/t/rgba.yt");
     }},
    {"translucent", [](VisMaterial& m) { m.flags |= kMatFlag_Translucent; }},
    {"reflection", [](VisMaterial& m) { m.reflection = true; }},
    {"waves", [](VisMaterial& m) { m.waves = true; }},
    {"glass", [](VisMaterial& m) { m.glass = true; }},
    {"frame", [](VisMaterial& m) { m.frame = true; }},
    {"particle", [](VisMaterial& m) { m.particle = true; }},
};
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// The comma closes the entry, so a name does not match a longer one that merely begins with it.
bool Has(const std::string& list, const char* entry) { return list.find(std::string(entry) + ",") != std::string::npos; }

// One device per parameter, registered as the main one, with the effects at "/repo" and images at "/t".
class TankShaderLists : public ::testing::TestWithParam<std::tuple<DeviceKind, size_t>>, public DeviceOnWindow {
protected:
    void SetUp() override {
        const bool gl3 = std::get<0>(GetParam()) == DeviceKind::kGl3;
        // The cast gives both branches of the conditional one type; two unrelated device pointers
        // would not compile.
        GrGlDevice* made = gl3 ? static_cast<GrGlDevice*>(new GrDeviceGl3()) : new GrDeviceGl();
        // A failure here skips the test body but TearDown still runs, so that has to cope with an
        // empty root.
        ASSERT_TRUE(Attach(made));
        GrDevice::SetMain(made);
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        WriteImageFile(folder / "rgba.yt", kLayout_RGBA, kType_Unorm8);
        WriteImageFile(folder / "rg.yt", kLayout_RG, kType_Unorm8);
        WriteImageFile(folder / "snorm.yt", kLayout_RGBA, kType_Snorm8, 0x20);
    }
    // Clears the global pointers before it lets go of the file system and the device behind them.
    // The voxel switch is static and would otherwise carry over into the next test.
    void TearDown() override {
        VisMaterial::SetVoxelShadows(false);
        GrDevice::SetMain(nullptr);
        SetCurrentFsSystem(nullptr);
        root.Reset();
        Detach();
    }
    // Applies the settings to a fresh material, selects its programs and checks both.
    void Expect(std::initializer_list<size_t> settings) {
        // A fresh material does not reset this static switch, which an earlier call in the same
        // test may have turned on.
        VisMaterial::SetVoxelShadows(false);
        SharedRef ref(new VisMaterial());
        VisMaterial& material = *ref.As<VisMaterial>();
        std::string what;
        // Settings apply in the order given and the last one wins: {5, 6} sets lightingMode to 2
        // and then to 3, so it tests Blinn.
        for (size_t i : settings) {
            kSettings[i].apply(material);
            what += std::string(kSettings[i].name) + "; ";
        }
        material.SelectProgram(nullptr);
        const std::string list = fstest::Std(material.MainDefines());
        const std::string name = Std(material.program);
        SCOPED_TRACE(what + name);
        GrProgramResource* resource = material.program.As<GrProgramResource>();
        // A failed ASSERT leaves only this function; the test goes on with its next combination.
        ASSERT_NE(resource, nullptr);
        ASSERT_EQ(resource->State(), kState_LoadSuccess);
        ASSERT_NE(resource->program.As<GrProgram>(), nullptr);
        ASSERT_EQ(material.depthProgram.As<Resource>()->State(), kState_LoadSuccess);

        // The expectations come from the switches the material chose, not from the settings
        // applied, so a setting that selection drops is not expected to show up.
        const bool lit = Has(list, "LAMBERT") || Has(list, "BLINN");
        const bool reflective = Has(list, "REFLECTION");
        const bool tankLight = lit && !reflective && !Has(list, "FRAME");
        // A geometry stage reads the bump map to displace even when nothing is lit, which is why
        // the program's name matters for mapBump.
        const bool geometry = name.find("150-G") != std::string::npos;
        struct Uniform {
            const char* name;
            int32_t location;
            bool used;
        };
        // OpenGL reports location -1 for a uniform that the linked program does not use, so the
        // check catches both missing and needless ones. For example, MAP_KS with LAMBERT but
        // without BLINN must leave mapKs at -1.
        const Uniform uniforms[] = {
            {"transforms", material.programParams[kParam_Transforms], true},
            {"matdata", material.programParams[kParam_Matdata], true},
            {"miscdata", material.miscdataLocation, true},
            {"envdata", material.programParams[kParam_Envdata],
             lit || (Has(list, "FOG") && !Has(list, "FRAME")) || (reflective && Has(list, "GLASS"))},
            {"extra_transforms", material.extraTransformsLocation, reflective || tankLight},
            {"mapKd", material.programParams[kParam_MapKd], reflective || Has(list, "MAP_KD")},
            {"mapKs", material.programParams[kParam_MapKs], Has(list, "MAP_KS") && Has(list, "BLINN")},
            {"mapNormal", material.programParams[kParam_MapNormal], Has(list, "MAP_NORM") && lit},
            {"mapBump", material.programParams[kParam_MapBump],
             Has(list, "MAP_BUMP") && (lit || (geometry && Has(list, "DISPLACE")))},
            {"mapVoxel", material.mapVoxelLocation, tankLight && Has(list, "VOXEL")},
            {"mapWaves", material.mapWavesLocation, tankLight || (reflective && Has(list, "WAVES"))},
        };
        for (const Uniform& u : uniforms)
            EXPECT_EQ(u.location >= 0, u.used) << u.name;
    }

    fstest::TempFolder folder;
    SharedRef root;
};

// Pairs only with later entries, so each pair runs once per device: 22 single runs and 22 * 21 / 2
// = 231 pairs over all the parameters.
TEST_P(TankShaderLists, EachSettingAloneAndWithEveryLaterOneCompilesAndLinks) {
    const size_t i = std::get<1>(GetParam());
    Expect({i});
    for (size_t j = i + 1; j < kSettingCount; ++j)
        Expect({i, j});
    if (i == 0) {   // no setting, and all of them together
        Expect({});
        // Takes one value where entries compete for a field: premultiplied, Blinn and signed
        // normals. Reflection (17) and frame (20) wait for the next call, because either one turns
        // the tank light off.
        std::initializer_list<size_t> all = {1, 2, 3, 6, 7, 8, 9, 12, 13, 15, 16, 18, 19, 21};
        Expect(all);
        Expect({1, 2, 3, 6, 7, 8, 9, 12, 13, 15, 16, 17, 18, 19, 20, 21});
    }
    // OpenGL keeps an error until it is read, so one check at the end covers all the combinations
    // above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Uses the number, as in "Gl3_0" or "Gl_21", because GoogleTest accepts no spaces or hyphens in a
// test name and the settings' names have both.
std::string ListName(const ::testing::TestParamInfo<std::tuple<DeviceKind, size_t>>& info) {
    return std::string(std::get<0>(info.param) == DeviceKind::kGl3 ? "Gl3_" : "Gl_") + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Devices, TankShaderLists,
                         ::testing::Combine(::testing::Values(DeviceKind::kGl3, DeviceKind::kGl),
                                            ::testing::Range<size_t>(0, kSettingCount)),
                         ListName);

}  // namespace
