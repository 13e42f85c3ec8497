// DrBasicMaterial on the recording device: records into materials, switch lists and programs,
// sources, clones, and the engine's effect uniforms.
#include "MaterialTestSupport.h"

#include <functional>
#include <vector>

#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrFactory.h"

namespace {

// Compares each component with a tolerance of a few units in the last place, since some expected
// values are products such as 0.4 * 0.5.
void ExpectVec4(const Vec4& got, const Vec4& want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

// Differs from its base only in the type name, which is how the tests below tell which class a
// clone or a factory call produced.
class GameMaterial : public DrBasicMaterial {
public:
    StringView TypeName() const override { return "GameMaterial"; }
};
DataObj* CreateGameMaterial() { return new GameMaterial(); }

}  // namespace

// Each row starts from a default record, changes only what its setup names, and states the
// resulting lighting mode, flags, colours and both programs. A row that fails is reported by name,
// and the others still run.
TEST_F(MaterialTest, RecordsBecomeMaterials) {
    struct Row {
        const char* name;
        std::function<void(DtMaterialRecord&)> setup;
        // Matters for shading mode 0, where the source's normals decide: without them lighting is
        // 1; with them it is 2 for a black specular colour and 3 for any other tested here.
        bool meshNormals;   // bound to a mesh with normals
        uint32_t lighting;
        // 0x6 is the base value, and a blend mode other than 0 clears 0x4 from it. Record bits 0,
        // 1, 3, 4, 5, 6 and 7 add 0x1, 0x8, 0x40, 0x80, 0x100, 0x200 and 0x400, so 0xFB gives
        // 0x7C9 | 0x6 = 0x7CF. Shading mode 3 adds 0x20 even where the lighting falls back to 2.
        uint32_t flags;
        // The fourth components hold opacity and shininess. A loaded map turns its colour white
        // unless the record's flags keep it, and an RGBA map also sets the fourth component to 1,
        // while an RGB map leaves it. Blending then scales by opacity: at 0.5, modes 1, 3 and 4
        // take diffuse red from 1 to 0.5, and modes 3 and 4 also take specular 0.4 to 0.2.
        Vec4 diffuse, specular;
        // The effect file of the main program only. The depth program is expected from kEffect140
        // in every row.
        const char* effect;
        const char* main;
        // The depth program's list stays empty except with both the alpha-test flag and a diffuse
        // map, when it is "MAP_KD,". Either one alone is not enough.
        const char* depth;
    };
    auto color = [](DtMaterialRecord& r, Vec3 d, Vec3 s) {
        r.diffuse = d;
        r.specular = s;
    };
    // Switch lists are compared as text, so the order of the switches and the trailing comma count
    // as much as their presence.
    const Row rows[] = {
        {"defaults", [](DtMaterialRecord&) {}, false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "", ""},
        {"RGBA diffuse map, flags 8 and 9 clear",
         [&](DtMaterialRecord& r) { color(r, {0.2f, 0.3f, 0.4f}, {0, 0, 0}); r.opacity = 0.5f; UseSlot(r, 1, "/t/rgba.yt"); },
         false, 1, 0x6, {1, 1, 1, 1}, {0, 0, 0, 0}, kEffect140, "MAP_KD,", ""},
        {"RGB diffuse map keeps the opacity",
         [&](DtMaterialRecord& r) { r.opacity = 0.5f; UseSlot(r, 1, "/t/rgb.yt"); },
         false, 1, 0x6, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, kEffect140, "MAP_KD,", ""},
        {"flags 8 and 9 keep colour and opacity",
         [&](DtMaterialRecord& r) { color(r, {0.2f, 0.3f, 0.4f}, {0, 0, 0}); r.opacity = 0.5f; r.flags = 0x300; UseSlot(r, 1, "/t/rgba.yt"); },
         false, 1, 0x6, {0.2f, 0.3f, 0.4f, 0.5f}, {0, 0, 0, 0}, kEffect140, "MAP_KD,", ""},
        {"a slot whose flag is clear is unused",
         [&](DtMaterialRecord& r) { UseSlot(r, 1, "/t/rgba.yt"); r.slots[1].flags = 0; },
         false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "", ""},
        {"RGBA specular map, flags 10 and 11 clear",
         [&](DtMaterialRecord& r) { color(r, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}); r.shininess = 0.25f; r.shadingMode = 3; UseSlot(r, 2, "/t/rgba.yt"); },
         false, 3, 0x26, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, kEffect140, "BLINN,MAP_KS,", ""},
        {"flags 10 and 11 keep specular colour and shininess",
         [&](DtMaterialRecord& r) { color(r, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}); r.shininess = 0.25f; r.shadingMode = 3; r.flags = 0xC00; UseSlot(r, 2, "/t/rgba.yt"); },
         false, 3, 0x26, {0.5f, 0.5f, 0.5f, 1}, {0.3f, 0.3f, 0.3f, 0.25f}, kEffect140, "BLINN,MAP_KS,", ""},
        {"shading 0 without normals", [](DtMaterialRecord& r) { r.specular = {0.1f, 0.1f, 0.1f}; },
         false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.1f, 0.1f, 0}, kEffect140, "", ""},
        {"shading 0 with normals and a black specular colour", [](DtMaterialRecord&) {},
         true, 2, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "LAMBERT,", ""},
        {"shading 0 with normals and a specular colour", [](DtMaterialRecord& r) { r.specular = {0.1f, 0.1f, 0.1f}; },
         true, 3, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.1f, 0.1f, 0}, kEffect140, "BLINN,", ""},
        {"shading 4 with a black specular colour", [](DtMaterialRecord& r) { r.shadingMode = 4; },
         false, 2, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "LAMBERT,", ""},
        {"shading 2", [](DtMaterialRecord& r) { r.shadingMode = 2; },
         false, 2, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "LAMBERT,", ""},
        {"blend 3 at opacity 0.5",
         [&](DtMaterialRecord& r) { color(r, {1, 0, 0}, {0.4f, 0.2f, 0}); r.opacity = 0.5f; r.blendingMode = 3; r.shadingMode = 1; },
         false, 1, 0x2, {0.5f, 0, 0, 0.5f}, {0.2f, 0.1f, 0, 0}, kEffect140, "", ""},
        {"blend 1 scales the diffuse colour only",
         [&](DtMaterialRecord& r) { color(r, {1, 0, 0}, {0.4f, 0.2f, 0}); r.opacity = 0.5f; r.blendingMode = 1; r.shadingMode = 1; },
         false, 1, 0x2, {0.5f, 0, 0, 0.5f}, {0.4f, 0.2f, 0, 0}, kEffect140, "", ""},
        {"blend 4 scales both",
         [&](DtMaterialRecord& r) { color(r, {1, 0, 0}, {0.4f, 0.2f, 0}); r.opacity = 0.5f; r.blendingMode = 4; r.shadingMode = 1; },
         false, 1, 0x2, {0.5f, 0, 0, 0.5f}, {0.2f, 0.1f, 0, 0}, kEffect140, "", ""},
        {"blend 2 scales neither",
         [&](DtMaterialRecord& r) { color(r, {1, 0, 0}, {0.4f, 0.2f, 0}); r.opacity = 0.5f; r.blendingMode = 2; r.shadingMode = 1; },
         false, 1, 0x2, {1, 0, 0, 0.5f}, {0.4f, 0.2f, 0, 0}, kEffect140, "", ""},
        {"record flags 0-7 into material flags", [](DtMaterialRecord& r) { r.flags = 0xFFFFF0FB; },
         false, 1, 0x7CF, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "TWOSIDED,ATTR_COL,TRANSL,", ""},
        {"shading mode 3 marks bit 5", [](DtMaterialRecord& r) { r.shadingMode = 3; },
         false, 2, 0x26, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "LAMBERT,", ""},
        // Every switch alone.
        {"TWOSIDED", [](DtMaterialRecord& r) { r.flags = 0x2; }, false, 1, 0xE, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "TWOSIDED,", ""},
        {"alpha-tested diffuse map", [&](DtMaterialRecord& r) { r.flags = 0x8; UseSlot(r, 1, "/t/rgb.yt"); },
         false, 1, 0x46, {1, 1, 1, 1}, {0, 0, 0, 0}, kEffect140, "MAP_KD,", "MAP_KD,"},
        {"alpha test without a map", [](DtMaterialRecord& r) { r.flags = 0x8; }, false, 1, 0x46, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "", ""},
        {"MAP_NORM", [&](DtMaterialRecord& r) { UseSlot(r, 5, "/t/rgba.yt"); }, false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "MAP_NORM,", ""},
        {"MN_2CH", [&](DtMaterialRecord& r) { UseSlot(r, 5, "/t/rg.yt"); }, false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "MAP_NORM,MN_2CH,", ""},
        {"MN_SIGNED", [&](DtMaterialRecord& r) { UseSlot(r, 5, "/t/snorm.yt"); }, false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "MAP_NORM,MN_SIGNED,", ""},
        {"MN_GDOWN", [&](DtMaterialRecord& r) { r.flags = 0x10; UseSlot(r, 5, "/t/rgba.yt"); }, false, 1, 0x86, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "MAP_NORM,MN_GDOWN,", ""},
        {"MN_GDOWN without a normal map", [](DtMaterialRecord& r) { r.flags = 0x10; }, false, 1, 0x86, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "", ""},
        {"MAP_BUMP", [&](DtMaterialRecord& r) { UseSlot(r, 4, "/t/grey.yt"); }, false, 1, 0x6, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "MAP_BUMP,", ""},
        {"DISPLACE", [&](DtMaterialRecord& r) { r.flags = 0x20; UseSlot(r, 4, "/t/grey.yt"); }, false, 1, 0x106, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect150G, "MAP_BUMP,DISPLACE,", ""},
        {"DISPLACE without a bump map", [](DtMaterialRecord& r) { r.flags = 0x20; }, false, 1, 0x106, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "", ""},
        {"ATTR_COL", [](DtMaterialRecord& r) { r.flags = 0x40; }, false, 1, 0x206, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "ATTR_COL,", ""},
        {"TRANSL", [](DtMaterialRecord& r) { r.flags = 0x80; }, false, 1, 0x406, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kEffect140, "TRANSL,", ""},
        {"all switches together",
         [&](DtMaterialRecord& r) {
             // Record bits 1 and 3 to 7 give 0x7C8; the base 0x6 and the 0x20 of shading mode 3
             // bring it to 0x7EE.
             r.flags = 0xFA;
             r.shadingMode = 3;
             r.specular = {0.1f, 0.1f, 0.1f};
             UseSlot(r, 1, "/t/rgba.yt");
             // An RGB map has no alpha, so the specular colour becomes white while its fourth
             // component keeps the record's default shininess, 0.
             UseSlot(r, 2, "/t/rgb.yt");
             // Together with record flag 0x20 this map turns on DISPLACE, which moves the main
             // program to kEffect150G. The flag without the map stays on kEffect140.
             UseSlot(r, 4, "/t/grey.yt");
             // A two-channel normal map adds MN_2CH, and record flag 0x10 adds MN_GDOWN, which has
             // no effect on the list without a normal map.
             UseSlot(r, 5, "/t/rg.yt");
         },
         false, 3, 0x7EE, {1, 1, 1, 1}, {1, 1, 1, 0}, kEffect150G,
         "TWOSIDED,BLINN,MAP_KD,MAP_KS,MAP_NORM,MN_2CH,MN_GDOWN,MAP_BUMP,DISPLACE,ATTR_COL,TRANSL,", "MAP_KD,"},
    };
    for (const Row& r : rows) {
        DtMaterialRecord record;
        r.setup(record);
        SharedRef made(new DrBasicMaterial());
        DrBasicMaterial* material = made.As<DrBasicMaterial>();
        if (r.meshNormals) {
            SharedRef mesh(new DtMeshdata());
            // A single normal is enough for the mesh to count as having them. The record goes in
            // as material 0, the index bound below.
            mesh.As<DtMeshdata>()->normals.Append(Vec3{0, 0, 1});
            mesh.As<DtMeshdata>()->materials.Append(record);
            material->BindSource(device, mesh, 0);
        } else {
            material->SetFromRecord(device, record);
        }
        EXPECT_EQ(material->lightingMode, r.lighting) << r.name;
        EXPECT_EQ(material->flags, r.flags) << r.name;
        ExpectVec4(material->diffuse, r.diffuse, std::string(r.name) + ": diffuse");
        ExpectVec4(material->specular, r.specular, std::string(r.name) + ": specular");
        EXPECT_EQ(Std(material->program), ProgramName(r.effect, r.main)) << r.name;
        // The depth program does not follow the main one to kEffect150G: displaced rows still
        // expect kEffect140 here, without DISPLACE in the list.
        EXPECT_EQ(Std(material->depthProgram), ProgramName(kEffect140, r.depth)) << r.name;
        EXPECT_EQ(material->program.As<Resource>()->State(), kState_LoadSuccess) << r.name;
        EXPECT_EQ(material->depthProgram.As<Resource>()->State(), kState_LoadSuccess) << r.name;
    }
}

// Follows the record's remaining values into the material: which slots feed which maps, where the
// single factors end up, and the uniform indices looked up in both programs.
TEST_F(MaterialTest, MapsConstantsAndParameters) {
    DtMaterialRecord record;
    record.emissive = {0.1f, 0.2f, 0.3f};
    // Ends up in emissive.w, while extraFactor below ends up in auxColor.w; each shares a vector
    // with a colour instead of having a member of its own.
    record.bumpAmount = 0.75f;
    record.extraFactor = 0.25f;
    record.shininess = 0.5f;
    record.specular = {0.2f, 0.2f, 0.2f};
    record.shadingMode = 3;
    UseSlot(record, 1, "/t/rgba.yt");
    UseSlot(record, 2, "/t/rgba.yt");
    UseSlot(record, 4, "/t/grey.yt");
    UseSlot(record, 5, "/t/rg.yt");
    UseSlot(record, 0, "/t/rgb.yt");   // ambient and emissive maps are not used
    UseSlot(record, 3, "/t/rgb.yt");
    DrBasicMaterial material;
    material.SetFromRecord(device, record);
    // Diffuse and specular use the record's texture reference itself. The normal and bump maps are
    // other resources, whose names carry a suffix after the colon.
    EXPECT_EQ(material.diffuseMap, record.slots[1].texture);
    EXPECT_EQ(material.specularMap, record.slots[2].texture);
    EXPECT_EQ(Std(material.normalMap), "/t/rg.yt:L");
    EXPECT_EQ(Std(material.bumpMap), "/t/grey.yt:LRQ");
    EXPECT_EQ(DrBasicMaterial::LoadedTexture(material.bumpMap)->pixel_layout, uint32_t(kLayout_R)) << "grey to red";
    ExpectVec4(material.auxColor, {0, 0, 0, 0.25f}, "aux");
    ExpectVec4(material.emissive, {0.1f, 0.2f, 0.3f, 0.75f}, "emissive");
    // The recording program numbers uniforms in the effect's order of declaration.
    const int32_t params[kParam_Count] = {0, 1, 2, 3, 4, 5, 6};
    for (uint32_t i = 0; i < kParam_Count; ++i)
        EXPECT_EQ(material.programParams[i], params[i]) << "parameter " << i;
    // The depth array has its own numbering: its entry 1 holds uniform 3, the index that the main
    // program's array keeps in entry 3.
    EXPECT_EQ(material.depthProgramParams[0], 0);
    EXPECT_EQ(material.depthProgramParams[1], 3);

    // A name without a texture behind it: the map counts as absent.
    DtMaterialRecord missing;
    UseSlot(missing, 1, "/t/none.yt");
    LogCapture quiet;
    // Uses the same material again, so the empty switch list below also shows that the four maps
    // bound before no longer count.
    material.SetFromRecord(device, missing);
    // The reference is set even though nothing loaded. Whether a map counts has to be asked
    // through LoadedTexture, not by testing the reference.
    EXPECT_TRUE(material.diffuseMap);
    EXPECT_EQ(DrBasicMaterial::LoadedTexture(material.diffuseMap), nullptr);
    EXPECT_EQ(Std(material.program), ProgramName(kEffect140, ""));
    // Only a loaded map replaces the colour with white, so a missing texture leaves the material
    // grey, with the record's opacity of 1.
    ExpectVec4(material.diffuse, {0.5f, 0.5f, 0.5f, 1}, "the record's colour stays");
}

// Selection depends on the device's type name and its shader capability. GrDeviceGl uses one
// effect file for both programs; GrDeviceGl3 uses kEffect150G for the displaced main program and
// kEffect140 for depth. An extra capability bit changes nothing. With no shader capability,
// another type name or no device, the earlier choice stays.
TEST_F(MaterialTest, ProgramFilesByDeviceType) {
    DtMaterialRecord record;
    record.flags = 0x20;   // displacement
    UseSlot(record, 4, "/t/grey.yt");
    struct Row {
        const char* type;
        uint16_t caps;
        bool noDevice;
        const char* mainEffect;   // null: the programs stay as they were
        const char* depthEffect;
    };
    const Row rows[] = {
        {"GrDeviceGl", kCaps_Shaders, false, kEffect110, kEffect110},
        {"GrDeviceGl3", kCaps_Shaders, false, kEffect150G, kEffect140},
        {"GrDeviceGl", 0, false, nullptr, nullptr},
        {"GrDeviceGl3", kCaps_Shaders | kCaps_SrgbFramebuffer, false, kEffect150G, kEffect140},
        {"GrDeviceVk", kCaps_Shaders, false, nullptr, nullptr},
        {"none", 0, true, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        DrBasicMaterial material;
        // Gives the material programs to keep, so that the rows expecting no change compare
        // against real names and not against empty references.
        material.SetFromRecord(device, record);   // the current 3.2 device chooses first
        // Copies of the names, taken before SelectProgram can replace the references they come
        // from.
        std::string mainBefore = Std(material.program), depthBefore = Std(material.depthProgram);
        SharedRef other(new RecordingDevice(r.type, r.caps));
        // The row without a device passes null; the recording device made above is then unused.
        material.SelectProgram(r.noDevice ? nullptr : other.As<GrDevice>());
        // The switch list is the same for both device types, so DISPLACE is also expected with
        // kEffect110, where the file does not change.
        EXPECT_EQ(Std(material.program), r.mainEffect ? ProgramName(r.mainEffect, "MAP_BUMP,DISPLACE,") : mainBefore)
            << r.type << " caps " << r.caps;
        EXPECT_EQ(Std(material.depthProgram), r.depthEffect ? ProgramName(r.depthEffect, "") : depthBefore)
            << r.type << " caps " << r.caps;
    }
}

TEST_F(MaterialTest, SourcesDefaultsClonesAndTheFactory) {
    DtMaterialRecord first, second;
    first.diffuse = {0.1f, 0.2f, 0.3f};
    second.diffuse = {0.4f, 0.5f, 0.6f};
    // Marks the second record, so that the blend mode alone tells which index was read. Mode 2
    // also leaves the colours unscaled.
    second.blendingMode = 2;
    SharedRef mesh(new DtMeshdata());
    mesh.As<DtMeshdata>()->materials.Append(first);
    mesh.As<DtMeshdata>()->materials.Append(second);
    SharedRef scene(new DtScenedata());
    // The scene has one record, which makes index 1 the first one out of range there, as 2 is for
    // the mesh.
    scene.As<DtScenedata>()->materials.Append(second);

    DrBasicMaterial material;
    material.BindSource(device, mesh, 1);
    EXPECT_EQ(material.sourceMesh, mesh);
    EXPECT_EQ(material.blendMode, 2u);
    // Changes the record inside the mesh after binding. The material holds values worked out
    // earlier, so it follows only once RefreshFromSource reads the record again through the
    // remembered mesh and index.
    mesh.As<DtMeshdata>()->materials[1].diffuse = {1, 0, 0};
    material.RefreshFromSource(device);
    ExpectVec4(material.diffuse, {1, 0, 0, 1}, "refreshed");

    // An index past the source's records leaves the defaults, for a mesh and for a scene.
    material.BindSource(device, mesh, 2);
    // A fourth component of 0.5 is the mark of SetDefaults: a default record would give the same
    // grey with an opacity of 1. The values of the record bound before must not remain.
    ExpectVec4(material.diffuse, {0.5f, 0.5f, 0.5f, 0.5f}, "mesh index out of range");
    material.BindSceneSource(device, scene, 1);
    ExpectVec4(material.diffuse, {0.5f, 0.5f, 0.5f, 0.5f}, "scene index out of range");
    // Binding a scene has to displace the mesh bound earlier. Since a mesh source wins over a
    // scene, the scene's record could not show up here otherwise.
    material.BindSceneSource(device, scene, 0);
    ExpectVec4(material.diffuse, {0.4f, 0.5f, 0.6f, 1}, "scene record");
    // Assigned directly, because binding through a method would replace the scene source, and this
    // case needs both to be set at once.
    material.sourceMesh = mesh;   // a mesh source takes precedence; index 0 is in range there
    material.RefreshFromSource(device);
    ExpectVec4(material.diffuse, {0.1f, 0.2f, 0.3f, 1}, "mesh over scene");

    // SetDefaults keeps the depth program and the parameter indices.
    SharedRef depth = material.depthProgram;
    // 41 and 42 are not indices that the recording programs give these entries, so finding them
    // afterwards shows that they were left alone and not looked up again.
    material.programParams[kParam_Envdata] = 41;
    material.depthProgramParams[1] = 42;
    material.flags = 0xFFFF;
    material.SetDefaults();
    EXPECT_EQ(material.depthProgram, depth);
    EXPECT_EQ(material.programParams[kParam_Envdata], 41);
    EXPECT_EQ(material.depthProgramParams[1], 42);
    // The main program is dropped although the depth program stays, so after SetDefaults the two
    // no longer belong to the same selection.
    EXPECT_FALSE(material.program);
    EXPECT_FALSE(material.sourceMesh);
    EXPECT_FALSE(material.sourceScene);
    EXPECT_EQ(material.flags, 0u);

    // Clone copies every member into the engine's class, whatever the original's class.
    GameMaterial game;
    game.SetRefCount(int32_t(0x80000001u));
    DtMaterialRecord textured;
    UseSlot(textured, 1, "/t/rgba.yt");
    textured.blendingMode = 5;
    game.BindSource(device, mesh, 0);
    // Replaces the values taken from the mesh but keeps the mesh as the source, so the clone has
    // both a texture and a source to copy.
    game.SetFromRecord(device, textured);
    // A member separate from flags, set to a value of its own so that copying one in place of the
    // other would be noticed.
    game.flag = 7;
    // Taken before cloning. The clone shares the texture instead of loading another, so the count
    // must rise by exactly one and fall back when the clone is released.
    int32_t mapCount = game.diffuseMap->RefCount();
    SharedRef copy(game.Clone());
    DrBasicMaterial* clone = copy.As<DrBasicMaterial>();
    EXPECT_FALSE(clone->TypeName().Differs("DrBasicMaterial"));
    EXPECT_EQ(clone->flag, 7);
    EXPECT_EQ(clone->flags, game.flags);
    EXPECT_EQ(clone->blendMode, 5u);
    EXPECT_EQ(clone->diffuseMap, game.diffuseMap);
    EXPECT_EQ(game.diffuseMap->RefCount(), mapCount + 1);
    EXPECT_EQ(clone->program, game.program);
    EXPECT_EQ(clone->depthProgram, game.depthProgram);
    EXPECT_EQ(clone->sourceMesh, mesh);
    EXPECT_EQ(std::memcmp(clone->programParams, game.programParams, sizeof game.programParams), 0);
    // Drops the only reference to the clone, whose destruction must give back its reference to the
    // map.
    copy.Reset();
    EXPECT_EQ(game.diffuseMap->RefCount(), mapCount);

    // Subset materials come from the factory: the game's class once it registered.
    SharedRef subset(DrBasicMaterial::CreateSubsetMaterial(device, mesh, 1));
    EXPECT_FALSE(subset->TypeName().Differs("DrBasicMaterial"));
    EXPECT_EQ(subset.As<DrBasicMaterial>()->blendMode, 2u);
    // Registering under a name already in use replaces its creator, so the next subset material is
    // a GameMaterial although the call is the same.
    DrFactory::Register(String("DrBasicMaterial"), &CreateGameMaterial);
    SharedRef gameSubset(DrBasicMaterial::CreateSubsetMaterial(device, mesh, 1));
    // Puts the engine's creator back straight after the one call that needs the other, before the
    // expectations, because the registration would otherwise carry over into later tests in the
    // same process.
    DrFactory::Register(String("DrBasicMaterial"), &DrBasicMaterial::Creator);
    EXPECT_FALSE(gameSubset->TypeName().Differs("GameMaterial"));
    // Whatever class the factory returns, CreateSubsetMaterial binds it to the mesh and record it
    // was asked for.
    EXPECT_EQ(gameSubset.As<DrBasicMaterial>()->sourceMesh, mesh);
}
