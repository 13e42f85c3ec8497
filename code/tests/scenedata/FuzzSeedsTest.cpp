// Checks that the seed corpora of the scene-data fuzz targets are the tests' own fixtures as
// written today; with AQUASIM_WRITE_CORPUS set it writes them instead (after a stored form changed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <filesystem>

#include "../../tools/modelgen/ModelFiles.h"
#include "SceneDataFixtures.h"

namespace {

// Rebuilds each fuzz seed from the fixtures and model generators and compares it byte for byte
// with the file in the corpus folder. When the environment variable is present, even with an empty
// value, the same calls write the files and compare nothing, so a check needs a second run without
// it. Older stored forms are derived by editing the bytes of the current one, which ties them to
// its layout.
bool WritingCorpus() { return std::getenv("AQUASIM_WRITE_CORPUS") != nullptr; }

std::string CorpusFolder(const char* name) {
    std::string folder = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/" + name;
    // This creates only the last folder level, so the corpus folder itself has to exist; a folder
    // that is already there is no error.
    if (WritingCorpus())
        std::filesystem::create_directory(std::filesystem::u8path(folder));
    return folder + "/";
}

// Writes the seed, or expects the committed one to hold exactly these bytes.
void Seed(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (WritingCorpus()) {
        WriteFileBytes(path, bytes);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // The assertion returns from this helper only, so the test goes on to check its remaining
    // seeds.
    ASSERT_TRUE(in) << path << " is missing";
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(stored == bytes) << path << " differs from the fixture it was written from";
}

TEST(FuzzSeeds, SceneDataSeedsAreTheFixtures) {
    std::string materials = CorpusFolder("MaterialRecord");
    const uint32_t tags[] = {kMaterialTag_Current, kMaterialTag_V7, kMaterialTag_V6, kMaterialTag_V5,
                             kMaterialTag_V4};
    for (uint32_t tag : tags) {
        char name[32];
        std::snprintf(name, sizeof name, "tag_%08x", tag);
        Seed(materials + name, TaggedRecord(tag));
    }
    ByteWriter old;
    OldBody(old, 0.5f, 16.0f);
    Seed(materials + "untagged", old.bytes);
    ByteWriter oldest;
    oldest.U32(kMaterialTag_Old1);
    OldBody(oldest, 1.0f, 0.0f);
    oldest.U32(3).F32(2.0f);
    Seed(materials + "tag_d74e4a01", oldest.bytes);

    std::string meshes = CorpusFolder("Meshdata");
    DtMeshdata mesh;
    MakeFull(mesh);
    std::vector<uint8_t> full = Written(mesh);
    Seed(meshes + "full", full);
    // These six bytes take the place of the first four of the full form, so the seed is two bytes
    // longer and the rest is unchanged.
    std::vector<uint8_t> oldForm = {0x64, 0x4E, 0xD7, 0x00, 0x00, 0x00};
    oldForm.insert(oldForm.end(), full.begin() + 4, full.end());
    Seed(meshes + "old_first_word", oldForm);
    MakeQuad(mesh);
    mesh.ComputeNormals(0.5f);
    Seed(meshes + "quad_normals", Written(mesh));
    mesh.Clear();
    mesh.primitiveType = kPrimitive_Lines;
    // Two lines use two positions each, hence the four points from x = 0 to x = 3.
    mesh.primitiveCount = 2;
    for (int i = 0; i < 4; ++i)
        mesh.positions.Append({float(i), 0, 0});
    Seed(meshes + "lines", Written(mesh));

    std::string scenes = CorpusFolder("Scenedata");
    DtScenedata scene;
    MakeScene(scene);
    std::vector<uint8_t> current = Written(scene);
    Seed(scenes + "scene_v3", current);
    // Each older form is cut from the next newer one. Version 2 drops the last four bytes, and
    // version 1 also loses bytes 4 to 7, ending eight bytes shorter than the current form. The
    // first byte is patched to match each time.
    std::vector<uint8_t> v2(current.begin(), current.end() - 4);
    v2[0] = 0x02;
    Seed(scenes + "scene_v2", v2);
    v2.erase(v2.begin() + 4, v2.begin() + 8);
    v2[0] = 0x01;
    Seed(scenes + "scene_v1", v2);
    DtScenedata empty;
    Seed(scenes + "empty", Written(empty));
}

TEST(FuzzSeeds, ModelFileSeedsAreTheGeneratedModels) {
    std::string models = CorpusFolder("Mesh3ds");
    Seed(models + "box.3ds", modelgen::Write3ds(modelgen::MakeBox()));
    Seed(models + "sphere.3ds", modelgen::Write3ds(modelgen::MakeSphere(3, 4)));
    Seed(models + "fish.3ds", modelgen::Write3ds(modelgen::MakeFish()));

    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    std::string objs = CorpusFolder("MeshObj");
    Seed(objs + "box.obj", bytes(modelgen::WriteObj(modelgen::MakeBox(), "box.mtl")));
    Seed(objs + "sphere.obj", bytes(modelgen::WriteObj(modelgen::MakeSphere(3, 4), "sphere.mtl")));
    Seed(objs + "fish.obj", bytes(modelgen::WriteObj(modelgen::MakeFish(), "fish.mtl")));
    // Written by hand to reach syntax that the generated models may not use: a continued line with
    // a CRLF ending, an exponent, a keyword run into its argument, and corners with and without
    // texture and normal indices. Negative indices count back from the latest vertex, so with
    // three vertices -3 -2 -1 means 1 2 3.
    Seed(objs + "forms.obj", bytes("# forms\nv 1 2 \\\r\n 3\nv -1 0 1e2\nv 0 .5 0\nvt 0.25 0.25 0\nvn 0 0 0\n"
                                   "g a b \ns 4\nusemtlred\nfo 1/1/1 2//1 3/1 -1\nf -3 -2 -1\ns off\nl 1 2\np 1\no x\n"
                                   "#@twosided\n"));
    std::string mtls = CorpusFolder("Mtl");
    Seed(mtls + "box.mtl", bytes(modelgen::WriteMtl(modelgen::MakeBox())));
    Seed(mtls + "fish.mtl", bytes(modelgen::WriteMtl(modelgen::MakeFish())));
    // Covers mixed-case keywords, a name with a space, a colour with too few values, a map option
    // before a path with a backslash, and a continued line. Changing this text means writing the
    // corpus again.
    Seed(mtls + "forms.mtl", bytes("newmtl a\nillum 2\nNs 10\nKs 1 1 1\nKd 0.5\nd 0.5\n#@blended\n"
                                   "newmtl c d\nillum 4\nNS 100\nks 1 0.5\nmap_Kd -s 1 1 1 a\\b.png\nbump b.png\n"
                                   "#@twosided\nKsx 1\nnewmtl b\nillum -1\nTf 1 1 1\nKe 1 \\\n 0 1\n"));
}

}  // namespace
