// Mesh data: the native form (current and old first word, truncated and oversized input),
// validation as one table of meshes, texture path resolution, loading and the format factory.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>

#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "SceneDataFixtures.h"
#include "SceneDataTestSupport.h"
#include "core/FsHostTree.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"

namespace {

// Each row takes a fresh quad, breaks one thing in it and names the log line Validate must then
// give. The quad has two triangles on indexed positions, so arrays per corner must hold 6 entries
// and arrays per primitive 2; the rows miss these sizes on purpose, such as 3 texcoord indices or
// 1 group index.
TEST(MeshdataTest, ValidationTable) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; all they
        // may work on is the mesh passed in.
        void (*change)(DtMeshdata&);
        const char* message;  // null: valid
    };
    const Case cases[] = {
        {"quad", [](DtMeshdata&) {}, nullptr},
        {"type none, no data", [](DtMeshdata& m) { m.Clear(); }, nullptr},
        {"direct positions", [](DtMeshdata& m) { m.positionIndices.Clear(); m.positions.Resize(6); }, nullptr},
        {"five direct texcoords", [](DtMeshdata& m) { m.texcoords.Resize(5); },
         "Size mismatch of texcoords and primitive count."},
        {"position index 4", [](DtMeshdata& m) { m.positionIndices[5] = 4; }, "A position index was out of bounds."},
        {"positions without indices", [](DtMeshdata& m) { m.positionIndices.Clear(); },
         "Size mismatch of positions and primitive count."},
        {"normals", [](DtMeshdata& m) { m.normals.Resize(2); }, "Size mismatch of normals and primitive count."},
        {"colors", [](DtMeshdata& m) { m.colors.Resize(7); }, "Size mismatch of colors and primitive count."},
        {"position indices", [](DtMeshdata& m) { m.positionIndices.Append(0); },
         "Size mismatch of position indices and primitive count."},
        {"texcoord indices", [](DtMeshdata& m) { m.texcoordIndices.Resize(3); },
         "Size mismatch of texcoord indices and primitive count."},
        {"normal indices", [](DtMeshdata& m) { m.normalIndices.Resize(3); },
         "Size mismatch of normal indices and primitive count."},
        {"color indices", [](DtMeshdata& m) { m.colorIndices.Resize(3); },
         "Size mismatch of color indices and primitive count."},
        {"material indices", [](DtMeshdata& m) { m.materialIndices.Resize(3); },
         "Size mismatch of material indices and primitive count."},
        {"group indices", [](DtMeshdata& m) { m.groupIndices.Resize(1); },
         "Size mismatch of group indices and primitive count."},
        {"smoothing", [](DtMeshdata& m) { m.smoothingValues.Resize(1); },
         "Size mismatch of smoothing indices and primitive count."},
        {"texcoord indices without data", [](DtMeshdata& m) { m.texcoordIndices.AppendRepeated(6, 0); },
         "Texcoord indices available, but no source data."},
        {"normal indices without data", [](DtMeshdata& m) { m.normalIndices.AppendRepeated(6, 0); },
         "Normal indices available, but no source data."},
        {"color indices without data", [](DtMeshdata& m) { m.colorIndices.AppendRepeated(6, 0); },
         "Color indices available, but no source data."},
        {"material indices without data", [](DtMeshdata& m) { m.materialIndices.AppendRepeated(2, 0); },
         "Material indices available, but no source data."},
        {"group indices without data", [](DtMeshdata& m) { m.groupIndices.AppendRepeated(2, 0); },
         "Group indices available, but no source data."},
        {"texcoord index at the count",
         [](DtMeshdata& m) { m.texcoords.Resize(2); m.texcoordIndices.AppendRepeated(6, 2); },
         "A texcoord index was of bounds."},
        {"normal index at the count",
         [](DtMeshdata& m) { m.normals.Resize(1); m.normalIndices.AppendRepeated(6, 1); },
         "A normal index was of bounds."},
        {"color index at the count",
         [](DtMeshdata& m) { m.colors.Resize(1); m.colorIndices.AppendRepeated(6, 1); },
         "A color index was of bounds."},
        {"material index at the count",
         [](DtMeshdata& m) { m.materials.Resize(1); m.materialIndices.AppendRepeated(2, 1); },
         "A material index was of bounds."},
        {"group index at the count",
         [](DtMeshdata& m) { m.groupNames.Resize(1); m.groupIndices.AppendRepeated(2, 1); },
         "A group index was of bounds."},
        // 6 x 0x2AAAAAAB wraps to 2 in 32 bits; two corners must not pass for them.
        {"corner count beyond 32 bits",
         [](DtMeshdata& m) { m.Clear(); m.primitiveType = kPrimitive_TrianglesAdjacency;
                             m.primitiveCount = 0x2AAAAAABu; m.positions.Resize(2); },
         "Size mismatch of positions and primitive count."},
        {"corner count beyond 32 bits, indexed",
         [](DtMeshdata& m) { m.primitiveType = kPrimitive_TrianglesAdjacency; m.primitiveCount = 0x2AAAAAABu;
                             // Same wrapped count as the row above, but with the quad's positions
                             // kept, so the check on the number of indices has to hold by itself.
                             m.positionIndices.Resize(2); },
         "Size mismatch of position indices and primitive count."},
    };
    for (const Case& c : cases) {
        // Adds the row's label to a failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.what);
        DtMeshdata mesh;
        MakeQuad(mesh);
        c.change(mesh);
        // Made anew for each row and only after the mesh has been changed, so the lines read below
        // belong to this row's Validate call.
        LogCapture log;
        EXPECT_EQ(mesh.Validate(), c.message == nullptr);
        std::vector<std::string> lines = log.Lines();
        if (c.message) {
            // Exactly one line: validation reports one problem and no follow-up messages. The
            // ASSERT also guards lines[0]; when it fails it leaves the whole test, so the rows
            // after it do not run.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.message);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(MeshdataTest, NativeFormRoundTripAndOldFirstWord) {
    // Declared before the meshes so that it is destroyed after them, once they have let go of
    // their texture references.
    TextureRegistryScope textures;
    DtMeshdata mesh;
    MakeFull(mesh);
    std::vector<uint8_t> bytes = Written(mesh);
    ASSERT_GE(bytes.size(), 4u);
    // Checked byte by byte, which fixes the order in the stream, low byte first, and not just the
    // value of the word.
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x64);
    EXPECT_EQ(bytes[3], 0xD7);

    DtMeshdata back;
    ASSERT_TRUE(back.Read(StreamOver(bytes)));
    EXPECT_TRUE(back.Validate());
    // Writing the read mesh again and comparing bytes covers everything that is stored, including
    // fields not checked one by one below.
    EXPECT_EQ(Written(back), bytes);
    EXPECT_EQ(back.name, "quad");
    EXPECT_EQ(back.materials.Count(), 2u);
    EXPECT_EQ(back.materials[1].opacity, 0.5f);
    EXPECT_EQ(back.smoothingValues[1], 3u);

    // The old first word is followed by two skipped bytes and the same body.
    std::vector<uint8_t> old = {0x64, 0x4E, 0xD7, 0x00, 0xAA, 0xBB};
    // Skips the four bytes of the current first word and keeps the rest from the name length on.
    // If the reader did not pass over 0xAA 0xBB, the whole body would be shifted by two bytes.
    old.insert(old.end(), bytes.begin() + 4, bytes.end());
    DtMeshdata fromOld;
    ASSERT_TRUE(fromOld.Read(StreamOver(old)));
    // A mesh read from the old form is written in the current one.
    EXPECT_EQ(Written(fromOld), bytes);

    // A stored type of 5 reads back in the topology block.
    std::vector<uint8_t> typed = bytes;
    size_t typeAt = 4 + 4 + 4 + 4;  // tag, name length, "quad", count
    // Offset 16 is the low byte of the type. Only its low two bytes are replaced, giving 5, and
    // the reader brings that to 0xA000 + 5 = 0xA005.
    typed[typeAt] = 5;
    typed[typeAt + 1] = 0;
    DtMeshdata fromTyped;
    ASSERT_TRUE(fromTyped.Read(StreamOver(typed)));
    EXPECT_EQ(fromTyped.primitiveType, 0xA005u);
}

TEST(MeshdataTest, TruncatedOversizedAndUnknownInput) {
    DtMeshdata mesh;
    MakeFull(mesh);
    std::vector<uint8_t> bytes = Written(mesh);
    // Every proper prefix that still has the whole first word, from 4 bytes up to one byte short
    // of the end.
    for (size_t n = 4; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        DtMeshdata back;
        EXPECT_FALSE(back.Read(StreamOver(cut))) << n;
        // A read that fails midway must leave the empty mesh, not the fields it had got so far.
        EXPECT_EQ(back.primitiveCount, 0u);
        EXPECT_TRUE(back.positions.IsEmpty());
        EXPECT_EQ(back.primitiveType, 0xA000u);
    }
    // Counts far beyond the data: no allocation of that size, a failed read.
    ByteWriter w;
    // Name, primitive count, type and six bounds floats come first, so the next word is taken as
    // the number of positions.
    w.U32(kMeshTag).Str("x").U32(1).U32(kPrimitive_Triangles).Floats({0, 0, 0, 0, 0, 0});
    // Claims 0x7FFFFFFF positions but supplies the floats of a single one.
    w.U32(0x7FFFFFFF).Floats({1, 2, 3});
    DtMeshdata big;
    EXPECT_FALSE(big.Read(StreamOver(w.bytes)));
    ByteWriter materials;
    materials.U32(kMeshTag).Str("x").U32(0).U32(0).Floats({0, 0, 0, 0, 0, 0});
    // Four zero counts pass as empty arrays and bring the reader to a later count, which is the
    // largest 32-bit value with no data behind it.
    materials.U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFF);
    EXPECT_FALSE(big.Read(StreamOver(materials.bytes)));
    // An unknown first word: the empty mesh, which validates.
    DtMeshdata unknown;
    // Read returns true here, unlike for truncated input, so success alone does not mean that a
    // mesh was loaded.
    EXPECT_TRUE(unknown.Read(StreamOver({'v', ' ', '1', ' '})));
    EXPECT_EQ(unknown.primitiveCount, 0u);
    EXPECT_EQ(unknown.primitiveType, 0xA000u);
    EXPECT_TRUE(unknown.Validate());
    // A null stream is treated the same way: success and an empty mesh.
    EXPECT_TRUE(unknown.Read(SharedRef()));
    uint32_t lo, hi;
    // Compared as bits to pin the exact values: the lower bounds hold FLT_MAX and the upper ones
    // -FLT_MAX, an inverted box that any finite point replaces.
    std::memcpy(&lo, &unknown.bounds[0], 4);
    std::memcpy(&hi, &unknown.bounds[5], 4);
    EXPECT_EQ(lo, 0x7F7FFFFFu);
    EXPECT_EQ(hi, 0xFF7FFFFFu);
}

TEST(MeshdataTest, TexturePathsResolveAgainstTheDirectory) {
    TextureRegistryScope textures;
    DtMeshdata mesh;
    mesh.materials.Resize(1);
    DtMaterialRecord& r = mesh.materials[0];
    r.slots[0].path = "amb\\a.png";                // slots 0 and 3 are left alone
    r.slots[1].path = "textures\\fish.png";
    r.slots[2].path = "/abs/spec.png";
    r.slots[3].path = "self\\e.png";
    r.slots[4].path = "./fish.png";
    // Starts with a texture so that the null expected below shows the old reference being dropped,
    // not just never set.
    r.slots[5].texture = TestTexture::FindOrCreate("/old.png", 3);  // empty path: null
    mesh.ResolveTexturePaths(String("/models/fish/"));
    // The stored path itself is rewritten with forward slashes, while the directory goes only into
    // the texture's path.
    EXPECT_EQ(r.slots[1].path, "textures/fish.png");
    EXPECT_EQ(TexturePath(r.slots[1].texture), "/models/fish/textures/fish.png");
    // A leading slash marks the path as absolute, so no directory is put in front.
    EXPECT_EQ(TexturePath(r.slots[2].texture), "/abs/spec.png");
    // Only the dot is dropped: "/models/fish/" plus "/fish.png" gives the double slash, and the
    // stored path keeps its "./".
    EXPECT_EQ(TexturePath(r.slots[4].texture), "/models/fish//fish.png");
    EXPECT_EQ(r.slots[4].path, "./fish.png");
    EXPECT_FALSE(r.slots[5].texture);
    EXPECT_EQ(r.slots[0].path, "amb\\a.png");
    EXPECT_EQ(r.slots[3].path, "self\\e.png");
    EXPECT_FALSE(r.slots[0].texture);
}

TEST(MeshdataTest, LoadFileResolvesAgainstTheFilesFolderAndFailsWithoutAFile) {
    TextureRegistryScope textures;
    ScratchFolder folder("aquasim-mesh-");
    // With an empty path the folder below would become "/fish" at the root of the disk, so the
    // test stops here.
    ASSERT_FALSE(folder.Path().empty());
    std::string base = folder.Path();
    std::string sub = base + "/fish";
    std::filesystem::create_directory(std::filesystem::u8path(sub));
    DtMeshdata mesh;
    MakeFull(mesh);
    WriteFileBytes(sub + "/fish.mesh", Written(mesh));

    // Rooted at the scratch folder, so the load paths below are relative to it.
    SharedRef fs(new FsHostTree(String(base.c_str())));
    DtMeshdata loaded;
    EXPECT_TRUE(loaded.LoadFile(fs, String("fish/fish.mesh")));
    // The prefix is the folder part of the path given to LoadFile, "fish/", not the host path of
    // the scratch folder.
    EXPECT_EQ(TexturePath(loaded.materials[0].slots[1].texture), "fish/tex/skin.png");
    DtMeshdata missing;
    EXPECT_FALSE(missing.LoadFile(fs, String("fish/none.mesh")));
    // Without a file system LoadFile fails, whereas Read accepts a null stream.
    EXPECT_FALSE(missing.LoadFile(SharedRef(), String("fish/fish.mesh")));
}

TEST(MeshdataTest, FactoryAndCopies) {
    TextureRegistryScope textures;
    EXPECT_EQ(DtMeshdata::CreateFromStream(SharedRef()), nullptr);
    // The six bytes end inside the four-byte name length, too few for a Read, yet the factory
    // returns an object.
    SharedRef native(DtMeshdata::CreateFromStream(StreamOver({0x02, 0x64, 0x4E, 0xD7, 0, 0})));
    ASSERT_TRUE(native);
    EXPECT_STREQ(native->TypeName().Chars(), "DtMeshdata");
    EXPECT_EQ(native.As<DtMeshdata>()->primitiveCount, 0u);  // returned unread

    DtMeshdata mesh;
    MakeFull(mesh);
    mesh.materials[0].slots[1].texture = TestTexture::FindOrCreate("/t/skin.png", 3);
    // Taken after the slot holds its reference, so the copy below accounts for the only change.
    const int32_t before = mesh.materials[0].slots[1].texture->RefCount();
    DtMeshdata copy(mesh);
    // The reference count belongs to the object and starts at 0 in a copy.
    EXPECT_EQ(copy.RefCount(), 0);
    EXPECT_EQ(Written(copy), Written(mesh));
    // The copy shares the texture and adds one reference to it; it does not duplicate the texture.
    EXPECT_EQ(mesh.materials[0].slots[1].texture->RefCount(), before + 1);
    String text;
    copy.ToString(text);
    EXPECT_EQ(text, "quad");
}

}  // namespace
