// DrBasicMaterial::Bind on the recording device: state words, uniforms and textures of both paths,
// and what each command sets when the material or the constants stay.
#include "MaterialTestSupport.h"

#include <vector>

namespace {

// A pass rasterizer word whose low bits ask for culling (bits 1-2) and carry other bits along.
const uint64_t kPassRaster = 0x0000ABCD1234001Eull;

// Splits the 64-bit word over constants words 0 and 1, low half first: 0x1234001E, then
// 0x0000ABCD.
void SetPassRaster(BoundCommand& c) {
    c.SetRawWord(0, uint32_t(kPassRaster));
    c.SetRawWord(1, uint32_t(kPassRaster >> 32));
}

// Uniform calls logged from index `from` on, as (kind, location) pairs.
std::vector<std::pair<int, uint32_t>> UniformsSince(const RecordingDevice& device, size_t from) {
    // Lists every logged call, whatever its kind, so a call that Bind should not have made shows
    // up as a mismatch. The order is kept, and the tests compare it too.
    std::vector<std::pair<int, uint32_t>> calls;
    for (size_t i = from; i < device.log.size(); ++i)
        calls.emplace_back(int(device.log[i].kind), device.log[i].args[0]);
    return calls;
}

// Supplies a material with its programs loaded and a search through the device's log. In the
// tests, the first argument of BoundCommand's Info says whether the material is new to the device,
// the second whether the constants block is, and the optional third names the command bound
// before.
class MaterialBindTest : public MaterialTest {
protected:
    // A material from a record, with the engine's programs loaded on the recording device.
    void Make(DrBasicMaterial& material, const DtMaterialRecord& record) {
        material.SetRefCount(int32_t(0x80000001u));
        material.SetFromRecord(device, record);
        // The tests look for the transforms at location 0, so a program that did not load or
        // placed them elsewhere is caught here. ASSERT leaves only this method; the calling test
        // goes on.
        ASSERT_EQ(material.programParams[kParam_Transforms], 0);
    }
    const RecordedCall* LastUniform(RecordedCall::Kind kind, uint32_t location) {
        // Later matches overwrite earlier ones. The result is null when nothing matched, and it
        // points into the log, so use it before further calls are recorded.
        const RecordedCall* last = nullptr;
        for (const RecordedCall& call : device->log)
            if (call.kind == kind && call.args[0] == location)
                last = &call;
        return last;
    }
};

const uint32_t kMat4 = RecordedCall::kUniformMat4, kVec4 = RecordedCall::kUniformVec4, kInt = RecordedCall::kUniformInt;

}  // namespace

TEST_F(MaterialBindTest, BlendAndDepthWords) {
    // Indexed by blend mode. Modes 9 and 10 expect the same word as mode 0.
    const uint32_t words[11] = {0x3C220110, 0x3C220611, 0x3C220629, 0x3C220211, 0x3C220241, 0x3C220139,
                                0x3C220213, 0x3C220114, 0x3C220115, 0x3C220110, 0x3C220110};
    DrBasicMaterial material;
    Make(material, DtMaterialRecord());
    BoundCommand command;
    for (uint32_t mode = 0; mode <= 10; ++mode)
        for (bool alphaTest : {false, true}) {
            material.blendMode = mode;
            // Flag 0x40 adds bit 30 and changes nothing else: mode 1 goes from 0x3C220611 to
            // 0x7C220611.
            material.flags = alphaTest ? 0x40 : 0;
            DrDrawInfo info = command.Info(true, true);
            EXPECT_TRUE(material.Bind(device, &info));
            EXPECT_EQ(device->blend_state, words[mode] | (alphaTest ? 0x40000000u : 0)) << "mode " << mode << " alpha test " << alphaTest;
        }
    // Flag bits 1 and 2 land in the two lowest bits of the depth word: 0x6 >> 1 = 3 turns 0x1C4
    // into 0x1C7.
    const uint64_t depths[4][2] = {{0x0, 0xFFFF001C01C4}, {0x2, 0xFFFF001C01C5}, {0x4, 0xFFFF001C01C6}, {0x6, 0xFFFF001C01C7}};
    for (const auto& d : depths) {
        material.flags = uint32_t(d[0]);
        // The constants are passed as unchanged here, so the depth word has to follow from the
        // material alone.
        DrDrawInfo info = command.Info(true, false);
        material.Bind(device, &info);
        EXPECT_EQ(device->depth_state, d[1]) << "flags " << d[0];
    }
}

TEST_F(MaterialBindTest, RasterCodesAndTheNormalMatrix) {
    struct Row {
        const char* name;
        uint32_t flags;
        float xScale;       // negative: a mirrored instance
        uint64_t low;       // expected low 16 bits
        float normalSign;
    };
    // The pass word's low bits 0x1E lose bits 1-2, leaving 0x18, and gain 0x40. One-sided adds 4
    // (0x5C), or 2 when mirrored (0x5A); two-sided adds neither (0x58); wire-frame adds 1 (0x5D).
    const Row rows[] = {
        {"one-sided", 0x6, 2, 0x5C, 1},
        {"one-sided mirrored", 0x6, -2, 0x5A, 1},
        {"two-sided", 0xE, 2, 0x58, 1},
        {"two-sided mirrored", 0xE, -2, 0x58, -1},
        {"wire-frame", 0x7, 2, 0x5D, 1},
    };
    DrBasicMaterial material;
    Make(material, DtMaterialRecord());
    for (const Row& r : rows) {
        BoundCommand command;
        SetPassRaster(command);
        // A negative scale on one axis turns the winding round, which is what makes the instance
        // mirrored.
        command.mesh.tailMatrix.linear.m[0] = r.xScale;
        material.flags = r.flags;
        DrDrawInfo info = command.Info(true, true);
        material.Bind(device, &info);
        // Everything above the low 16 bits must come through from the pass unchanged.
        EXPECT_EQ(device->raster_state, (kPassRaster & ~0xFFFFull) | r.low) << r.name;
        const RecordedCall* transforms = LastUniform(RecordedCall::kUniformMat4, 0);
        ASSERT_TRUE(transforms && transforms->data.size() == 48) << r.name;
        // The inverse of the diagonal (x, 1, 1), at floats 32 to 47. Only the two-sided mirrored
        // row flips the sign: x = -2 gives -1 / -2 = 0.5, then -1 and -1. The one-sided mirrored
        // row keeps -0.5, 1, 1.
        const float expected[16] = {r.normalSign / r.xScale, 0, 0, 0, 0, r.normalSign, 0, 0, 0, 0, r.normalSign, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(transforms->data[32 + i], expected[i]) << r.name << " normal matrix element " << i;
    }
}

TEST_F(MaterialBindTest, UniformsAndTexturesOfTheFullPath) {
    DtMaterialRecord record;
    record.emissive = {0.1f, 0.2f, 0.3f};
    record.bumpAmount = 0.75f;
    UseSlot(record, 4, "/t/grey.yt");
    UseSlot(record, 5, "/t/rgba.yt");
    DrBasicMaterial material;
    Make(material, record);
    BoundCommand command;
    for (uint32_t i = 0; i < 3; ++i)
        command.SetWord(11 + i, 0.1f * float(i + 1));
    // Words 42 to 53 become the x, y, z of the last four "envdata" vectors.
    for (uint32_t i = 0; i < 12; ++i)
        command.SetWord(42 + i, float(i + 1));
    // View: a translation by (5, 6, 7); projection: a scale by (2, 3, 4).
    const float view[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    // Words 14 to 25 hold the view as three rows of four, with the translation at the end of each
    // row.
    for (uint32_t i = 0; i < 12; ++i)
        command.SetWord(14 + i, view[i]);
    // The projection is a 4 x 4 block from word 26, so its diagonal lies at 26, 31, 36 and 41.
    command.SetWord(26, 2);
    command.SetWord(31, 3);
    command.SetWord(36, 4);
    command.SetWord(41, 1);
    command.mesh.tailMatrix.linear.m[8] = 2;   // z scale 2
    command.mesh.tailMatrix.translation = Vec3{1, 2, 3};
    command.mesh.header.drawParams[0].w = 0.25f;
    DrDrawInfo info = command.Info(true, true);
    ASSERT_TRUE(material.Bind(device, &info));

    EXPECT_EQ(device->program.Get(), material.program.As<GrProgramResource>()->program.Get());
    EXPECT_EQ(device->coverage, 0.25f);
    // The normal and the bump map take units 0 and 1: units are consecutive over the loaded maps.
    EXPECT_EQ(device->textures[0].Get(), DrBasicMaterial::LoadedTexture(material.normalMap));
    EXPECT_EQ(device->textures[1].Get(), DrBasicMaterial::LoadedTexture(material.bumpMap));
    EXPECT_FALSE(device->textures[2]);
    ASSERT_TRUE(LastUniform(RecordedCall::kUniformInt, 5) && LastUniform(RecordedCall::kUniformInt, 6));
    EXPECT_EQ(LastUniform(RecordedCall::kUniformInt, 5)->args[1], 0u);
    EXPECT_EQ(LastUniform(RecordedCall::kUniformInt, 6)->args[1], 1u);

    const RecordedCall* matdata = LastUniform(RecordedCall::kUniformVec4, 2);
    ASSERT_TRUE(matdata);
    // The emissive w is bumpAmount times the z scale, 0.75 x 2 = 1.5. The record sets no diffuse
    // colour here, so 0.5 is its starting value.
    const std::vector<float> expectedMat = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 1.5f, 0, 0, 0, 0};
    EXPECT_EQ(matdata->data, expectedMat) << "diffuse, specular, emissive with w x the z scale, aux";
    const RecordedCall* envdata = LastUniform(RecordedCall::kUniformVec4, 1);
    ASSERT_TRUE(envdata);
    // The fourth component of each vector does not come from the block: it is 1, 1, 1, 0 and 1.
    const std::vector<float> expectedEnv = {0.1f, 0.2f, 0.3f, 1, 1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 0, 10, 11, 12, 1};
    EXPECT_EQ(envdata->data, expectedEnv);
    const RecordedCall* transforms = LastUniform(RecordedCall::kUniformMat4, 0);
    ASSERT_TRUE(transforms);
    EXPECT_EQ(transforms->args[1], 3u);
    // Columns follow one another, so the translation is in elements 12 to 14. Projection x view
    // scales it: 2 x 5 = 10, 3 x 6 = 18, 4 x 7 = 28.
    const std::vector<float> expectedTransforms = {
        2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 18, 28, 1,   // projection x view
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1,      // the instance
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0};  // the inverse of its 3x3 block
    EXPECT_EQ(transforms->data, expectedTransforms);
}

TEST_F(MaterialBindTest, WhatEachCommandSetsAgain) {
    DtMaterialRecord record;
    record.emissive = {0, 0, 0};
    record.bumpAmount = 1;
    UseSlot(record, 1, "/t/rgba.yt");
    DrBasicMaterial material;
    Make(material, record);
    // All four commands share one material. Each Info names the command bound just before it, so
    // the steps below depend on their order.
    BoundCommand a, mirrored, taller, again;
    for (BoundCommand* c : {&a, &mirrored, &taller, &again})
        SetPassRaster(*c);
    mirrored.mesh.tailMatrix.linear.m[0] = -1;
    taller.mesh.tailMatrix.linear.m[8] = 3;
    again.mesh.tailMatrix.linear.m[8] = 3;

    DrDrawInfo info = a.Info(true, true);
    material.Bind(device, &info);
    // The first bind sends everything: "matdata", the sampler of the map, "envdata", then the
    // transforms.
    EXPECT_EQ(UniformsSince(*device, 0),
              (std::vector<std::pair<int, uint32_t>>{{kVec4, 2}, {kInt, 3}, {kVec4, 1}, {kMat4, 0}}));
    EXPECT_EQ(device->raster_state & 0xFFFF, 0x5Cu);

    // The same material and block: a mirrored instance still gets its culling.
    size_t mark = device->log.size();
    info = mirrored.Info(false, false, &a);
    material.Bind(device, &info);
    EXPECT_EQ(UniformsSince(*device, mark), (std::vector<std::pair<int, uint32_t>>{{kMat4, 0}}));
    EXPECT_EQ(device->raster_state & 0xFFFF, 0x5Au) << "mirrored after unmirrored";

    // Another height: "matdata" again, with the emissive w of this instance.
    mark = device->log.size();
    info = taller.Info(false, false, &mirrored);
    material.Bind(device, &info);
    EXPECT_EQ(UniformsSince(*device, mark), (std::vector<std::pair<int, uint32_t>>{{kVec4, 2}, {kMat4, 0}}));
    // The newly sent w is bumpAmount times height, 1 x 3; element 11 is the last component of the
    // third vector.
    EXPECT_EQ(device->log[mark].data[11], 3.0f);
    EXPECT_EQ(device->raster_state & 0xFFFF, 0x5Cu) << "unmirrored after mirrored";

    // Nothing differs: the transforms alone.
    mark = device->log.size();
    device->SetBlendState(0);   // words a command does not own are left alone
    // This command has the same z scale of 3 as the one before it, which is why "matdata" is not
    // sent.
    info = again.Info(false, false, &taller);
    material.Bind(device, &info);
    EXPECT_EQ(UniformsSince(*device, mark), (std::vector<std::pair<int, uint32_t>>{{kMat4, 0}}));
    EXPECT_EQ(device->blend_state, 0u);

    // A new constants block: "envdata" and the raster word again, not "matdata" or the maps.
    mark = device->log.size();
    again.SetRawWord(0, 0x00000001);
    again.SetRawWord(1, 0);
    info = again.Info(false, true, &taller);
    material.Bind(device, &info);
    EXPECT_EQ(UniformsSince(*device, mark), (std::vector<std::pair<int, uint32_t>>{{kVec4, 1}, {kMat4, 0}}));
    // The new pass word 1 keeps its lowest bit and gains 0x40 and the one-sided code 4, giving
    // 0x45. The upper bits of the earlier word are gone.
    EXPECT_EQ(device->raster_state, 0x45u);
}

TEST_F(MaterialBindTest, TheDepthOnlyPath) {
    DtMaterialRecord record;
    // The record and the material number their flags differently: alpha test is 0x8 here but 0x40
    // in material.flags, where 0x8 means two-sided.
    record.flags = 0x8;   // alpha-tested
    UseSlot(record, 1, "/t/rgb.yt");
    DrBasicMaterial material;
    Make(material, record);
    ASSERT_EQ(Std(material.depthProgram), ProgramName(kEffect140, "MAP_KD,"));
    GrTexture* diffuseTexture = DrBasicMaterial::LoadedTexture(material.diffuseMap);
    struct Row {
        uint16_t bucket;
        uint32_t flags;
        bool bindsMap;
        uint64_t low;
    };
    // Bucket 0x3800 binds the diffuse map for the alpha test and 0x3000 does not. In the last row
    // 0x18 + 0x40 + 1 gives 0x59, with no culling bits.
    const Row rows[] = {
        {0x3800, 0x46, true, 0x5C},
        {0x3000, 0x46, false, 0x5C},
        {0x3800, 0x4F, true, 0x59},   // two-sided and wire-frame
    };
    for (const Row& r : rows) {
        // Clears what the previous row bound; otherwise its map could still sit in unit 0 when the
        // second row expects none.
        device->ResetState();
        material.flags = r.flags;
        BoundCommand command;
        SetPassRaster(command);
        command.mesh.header.bucket = r.bucket;
        command.mesh.tailMatrix.linear.m[0] = -1;   // mirrored instances are not told apart here
        command.mesh.tailMatrix.translation = Vec3{4, 5, 6};
        // Words 14, 19 and 24 are the diagonal of the three-row view matrix.
        command.SetWord(14, 1);   // an identity view
        command.SetWord(19, 1);
        command.SetWord(24, 1);
        command.SetWord(26, 2);
        command.SetWord(31, 2);
        command.SetWord(36, 2);
        command.SetWord(41, 1);
        size_t mark = device->log.size();
        DrDrawInfo info = command.Info(true, true);
        EXPECT_TRUE(material.Bind(device, &info));
        EXPECT_EQ(device->program.Get(), material.depthProgram.As<GrProgramResource>()->program.Get());
        EXPECT_EQ(device->textures[0].Get(), r.bindsMap ? diffuseTexture : nullptr) << r.bucket;
        // Compared with 0x3C220110 of the full path, 0x3C000000 is missing and the alpha test bit
        // 0x40000000 is set.
        EXPECT_EQ(device->blend_state, 0x40220110u) << "colour writes off, alpha test on";
        EXPECT_EQ(device->raster_state, (kPassRaster & ~0xFFFFull) | r.low) << r.bucket;
        std::vector<std::pair<int, uint32_t>> expected;
        if (r.bindsMap)
            expected.push_back({kInt, 3});
        expected.push_back({kMat4, 0});
        EXPECT_EQ(UniformsSince(*device, mark), expected) << r.bucket;
        // The transforms are the last uniform sent on this path, so the end of the log is the call
        // to check.
        const RecordedCall& transforms = device->log.back();
        // Two matrices, 32 floats; the normal matrix of the full path is not sent here.
        const std::vector<float> matrices = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1,
                                             -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
        EXPECT_EQ(transforms.data, matrices) << "projection x view, then the instance, as on the full path";
    }
}

TEST_F(MaterialBindTest, WithoutProgramsBindStillDraws) {
    DrBasicMaterial material;
    material.SetRefCount(int32_t(0x80000001u));
    // With a null device no programs are loaded and the parameter indices stay at -1.
    material.SetFromRecord(nullptr, DtMaterialRecord());
    EXPECT_FALSE(material.program);
    EXPECT_EQ(material.programParams[0], -1);
    BoundCommand command;
    DrDrawInfo info = command.Info(true, true);
    EXPECT_TRUE(material.Bind(device, &info));
    // The same info is bound again, now taking the depth-only path through the changed bucket.
    command.mesh.header.bucket = 0x3800;
    EXPECT_TRUE(material.Bind(device, &info));
    EXPECT_TRUE(device->log.empty()) << "uniforms of index -1 are not sent";
    // The depth-only word without the alpha test bit, as this material does not have flag 0x40
    // set.
    EXPECT_EQ(device->blend_state, 0x220110u);
}
