// 3DS reader: objects, texture coordinates, face materials and smoothing groups, materials by
// shading type, colour and percentage chunks, the chunk structure checks and truncated, oversized
// and malformed files, all built by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../tools/modelgen/ModelFiles.h"
#include "../support/LogCapture.h"
#include "SceneDataTestSupport.h"
#include "image/GrFormat.h"
#include "image/SrgbTransfer.h"
#include "scene/data/DtMesh3ds.h"

namespace {

using modelgen::Chunk;

// Puts the chunks into an editor chunk 0x3D3D inside the root 0x4D4D. Each chunk starts with a
// 6-byte header, a 16-bit id and a 32-bit size that includes the header. The malformed-file cases
// rely on this nesting: the root's size is at bytes 2 to 5 and the editor's at bytes 8 to 11.
Chunk Root(std::vector<Chunk> editorChildren) {
    Chunk editor(0x3D3D);
    for (Chunk& c : editorChildren)
        editor.Add(std::move(c));
    return Chunk(0x4D4D).Add(std::move(editor));
}

// A 16-bit count followed by three floats per vertex. The count is taken from the list, so a chunk
// built here always agrees with its data; cases with a wrong count build theirs by hand.
Chunk Positions(std::vector<std::array<float, 3>> p) {
    Chunk c(0x4110);
    c.U16(uint16_t(p.size()));
    for (auto& v : p)
        c.F32(v[0]).F32(v[1]).F32(v[2]);
    return c;
}

// Four 16-bit values per triangle: three corners and a last word left at 0. Corner numbers are
// local to the object. Face materials and smoothing groups go in as children, behind the triangle
// data, because they refer to the triangles of this chunk.
Chunk Faces(std::vector<std::array<uint16_t, 3>> faces, std::vector<Chunk> children = {}) {
    Chunk c(0x4120);
    c.U16(uint16_t(faces.size()));
    for (auto& f : faces)
        c.U16(f[0]).U16(f[1]).U16(f[2]).U16(0);
    for (Chunk& child : children)
        c.Add(std::move(child));
    return c;
}

// A 16-bit count and two floats per entry, in the order of the object's vertices, since 3DS faces
// carry no separate texture coordinate indices.
Chunk Texcoords(std::vector<std::array<float, 2>> t) {
    Chunk c(0x4140);
    c.U16(uint16_t(t.size()));
    for (auto& v : t)
        c.F32(v[0]).F32(v[1]);
    return c;
}

// The name comes before the mesh chunk 0x4100, and the given chunks become children of that mesh
// chunk rather than of the object itself.
Chunk Object(const std::string& name, std::vector<Chunk> meshChildren) {
    Chunk mesh(0x4100);
    for (Chunk& c : meshChildren)
        mesh.Add(std::move(c));
    return Chunk(0x4000).Name(name).Add(std::move(mesh));
}

// Names a material and lists the triangles that use it, numbered from 0 within the surrounding
// face chunk.
Chunk FaceMaterial(const std::string& name, std::vector<uint16_t> faces) {
    Chunk c(0x4130);
    c.Name(name).U16(uint16_t(faces.size()));
    for (uint16_t f : faces)
        c.U16(f);
    return c;
}

// Wraps a whole-number percentage in a 0x0030 sub-chunk. The float form is a 0x0031 sub-chunk
// holding a fraction, and one case below builds it by hand.
Chunk Percent(uint16_t id, int16_t value) { return Chunk(id).Add(Chunk(0x0030).U16(uint16_t(value))); }

Chunk Material(std::vector<Chunk> children) {
    Chunk c(0xAFFF);
    for (Chunk& child : children)
        c.Add(std::move(child));
    return c;
}

// Nearly every material in these tests includes this chunk, because the reader drops a material
// that has no name.
Chunk MaterialName(const std::string& name) { return Chunk(0xA000).Name(name); }

// Reads the bytes into the mesh and returns Read's answer.
bool Read(DtMesh3ds& mesh, const std::vector<uint8_t>& bytes) { return mesh.Read(StreamOver(bytes)); }

// The smallest complete mesh file used here: one object, three vertices, one face. The
// malformed-file cases copy its bytes and damage one place at a time.
std::vector<uint8_t> Triangle() {
    return Root({Object("tri", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}), Faces({{{0, 1, 2}}})})}).Bytes();
}

// Reads three files into the same mesh one after the other, so each Read must also replace what
// the previous one left.
TEST(Mesh3dsTest, ObjectsGroupsAndTexcoords) {
    // An unhandled chunk alone gives an empty triangle list.
    DtMesh3ds mesh;
    EXPECT_TRUE(Read(mesh, Chunk(0x4D4D).Add(Chunk(0x0002).U32(3)).Bytes()));
    EXPECT_EQ(mesh.primitiveType, uint32_t(kPrimitive_Triangles));
    EXPECT_EQ(mesh.primitiveCount, 0u);

    // Two objects of 3 and 4 vertices; only the second has texture coordinates.
    std::vector<uint8_t> two =
        Root({Object("first", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}), Faces({{{0, 1, 2}}})}),
              Object("second", {Positions({{{0, 0, 1}}, {{1, 0, 1}}, {{1, 1, 1}}, {{0, 1, 1}}}),
                                Texcoords({{{0.25f, 0.25f}}, {{1, 0}}, {{1, 1}}, {{0, 1}}}),
                                Faces({{{0, 1, 2}}, {{0, 2, 3}}})})})
            .Bytes();
    ASSERT_TRUE(Read(mesh, two));
    EXPECT_EQ(mesh.primitiveCount, 3u);
    EXPECT_EQ(mesh.positions.Count(), 7u);
    // Corner numbers are local to an object and shifted by the vertices before it. The second
    // object starts at vertex 3, so its face 0, 2, 3 becomes 3, 5, 6.
    const uint32_t positions[] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
    // Texture coordinates are counted apart from positions. The first object has none and gets
    // three zeros; the second object's coordinates then start at 0, not at 3.
    const uint32_t texcoords[] = {0, 0, 0, 0, 1, 2, 0, 2, 3};
    ASSERT_EQ(mesh.positionIndices.Count(), 9u);
    ASSERT_EQ(mesh.texcoordIndices.Count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(mesh.positionIndices[i], positions[i]) << i;
        EXPECT_EQ(mesh.texcoordIndices[i], texcoords[i]) << i;
    }
    ASSERT_EQ(mesh.groupNames.Count(), 2u);
    EXPECT_EQ(mesh.groupNames[0], "first");
    EXPECT_EQ(mesh.groupNames[1], "second");
    // One group index per triangle, in file order: one triangle of the first object, then two of
    // the second.
    ASSERT_EQ(mesh.groupIndices.Count(), 3u);
    EXPECT_EQ(mesh.groupIndices[0], 0u);
    EXPECT_EQ(mesh.groupIndices[1], 1u);
    EXPECT_EQ(mesh.groupIndices[2], 1u);
    EXPECT_FLOAT_EQ(mesh.texcoords[0].x, 0.25f);
    // The vertical coordinate is flipped on reading: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(mesh.texcoords[0].y, 0.75f);
    EXPECT_TRUE(mesh.Validate());

    // Texture coordinates first, then an object without: its indices are padded with 0.
    std::vector<uint8_t> reversed =
        Root({Object("a", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}), Texcoords({{{0, 0}}, {{1, 0}}, {{0, 1}}}),
                           Faces({{{2, 1, 0}}})}),
              Object("b", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}), Faces({{{0, 1, 2}}})})})
            .Bytes();
    ASSERT_TRUE(Read(mesh, reversed));
    ASSERT_EQ(mesh.texcoordIndices.Count(), 6u);
    // The first face runs 2, 1, 0, so a 2 here shows that the corner order is kept.
    EXPECT_EQ(mesh.texcoordIndices[0], 2u);
    EXPECT_EQ(mesh.texcoordIndices[3], 0u);
    EXPECT_EQ(mesh.texcoordIndices[5], 0u);
}

TEST(Mesh3dsTest, FaceMaterialsAndSmoothingGroups) {
    // This chunk has no count of its own: it holds one 32-bit value for each triangle of the
    // surrounding face chunk, here 1 and 6 for two triangles.
    Chunk smoothing(0x4150);
    smoothing.U32(1).U32(6);
    std::vector<uint8_t> bytes =
        Root({Object("plain", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}), Faces({{{0, 1, 2}}})}),
              Object("painted", {Positions({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}}),
                                 Faces({{{0, 1, 2}}, {{1, 3, 2}}},
                                       {FaceMaterial("red", {1, 7}), FaceMaterial("blue", {0}), smoothing})}),
              Material({MaterialName("red")})})
            .Bytes();
    DtMesh3ds mesh;
    ASSERT_TRUE(Read(mesh, bytes));
    // "red" named by a face first, then filled by its material chunk; "blue" has no chunk.
    ASSERT_EQ(mesh.materials.Count(), 2u);
    // Materials are numbered in the order their names first appear, and the later material chunk
    // for "red" fills the existing entry instead of adding another.
    EXPECT_EQ(mesh.materials[0].name, "red");
    // A material chunk without a shading type ends up with mode 2, which tells the filled record
    // apart from the untouched default with mode 0.
    EXPECT_EQ(mesh.materials[0].shadingMode, 2);
    EXPECT_EQ(mesh.materials[1].name, "blue");
    EXPECT_EQ(mesh.materials[1].shadingMode, 0);  // a default record
    ASSERT_EQ(mesh.materialIndices.Count(), 3u);
    EXPECT_EQ(mesh.materialIndices[0], 0u);  // the first object's triangle: padding
    // Triangle 1 of the mesh is face 0 of "painted", which belongs to "blue", material 1. The next
    // one is face 1 and belongs to "red", material 0.
    EXPECT_EQ(mesh.materialIndices[1], 1u);
    EXPECT_EQ(mesh.materialIndices[2], 0u);  // face 7 does not exist and is ignored
    ASSERT_EQ(mesh.smoothingValues.Count(), 3u);
    // The first object has no smoothing chunk, so its triangle is padded with 0 to keep one value
    // per triangle.
    EXPECT_EQ(mesh.smoothingValues[0], 0u);
    EXPECT_EQ(mesh.smoothingValues[1], 1u);
    EXPECT_EQ(mesh.smoothingValues[2], 6u);
    EXPECT_TRUE(mesh.Validate());
}

// Each case lists the chunks of one material and the complete record expected from them. Fields no
// chunk touches show the defaults, such as a diffuse colour of 0.5 and an opacity of 1.
TEST(Mesh3dsTest, MaterialsByShadingType) {
    TextureRegistryScope textures;
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        int32_t shading;
        Vec3 diffuse, specular, emissive;
        float shininess, opacity;
        int32_t blending;
        uint32_t flags;
    };
    // Shininess is stored as log2(exponent) / 12, so a percentage of 16 gives 4 / 12.
    const float third = std::log2(16.0f) / 12.0f;
    // Uses the 0x0012 form of a colour, which is taken without gamma conversion, so the expected
    // values below are simply byte / 255.
    auto colour = [](uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
        return Chunk(id).Add(Chunk(0x0012).U8(r).U8(g).U8(b));
    };
    std::vector<Case> cases;
    // The white specular colour is scaled by the 50 % strength and by 2 / (16 + 2): 0.5 * 2/18,
    // about 0.056 per component.
    cases.push_back({"phong 16 % at 50 %",
                     {Chunk(0xA100).U16(3), Percent(0xA040, 16), Percent(0xA041, 50), colour(0xA030, 255, 255, 255)},
                     3, {0.5f, 0.5f, 0.5f}, {0.5f * (2.0f / 18.0f), 0.5f * (2.0f / 18.0f), 0.5f * (2.0f / 18.0f)},
                     {0, 0, 0}, third, 1.0f, 0, 0});
    // A transparency of 40 % turns into an opacity of 0.6, and being below 1 it selects blending
    // mode 1.
    cases.push_back({"gouraud, transparency 40 %", {Percent(0xA050, 40)}, 2, {0.5f, 0.5f, 0.5f}, {0, 0, 0},
                     {0, 0, 0}, 0, 0.6f, 1, 0});
    // With the same transparency, the 0xA083 chunk changes the blending mode from 1 to 3 and
    // leaves the opacity alone.
    cases.push_back({"additive", {Percent(0xA050, 40), Chunk(0xA083)}, 2, {0.5f, 0.5f, 0.5f}, {0, 0, 0},
                     {0, 0, 0}, 0, 0.6f, 3, 0});
    // Shading type 0 and the 0xA081 chunk together give flags 3. The red specular colour is given
    // on purpose: with shading mode 1 the result must still be black.
    cases.push_back({"wire frame, two-sided", {Chunk(0xA100).U16(0), Chunk(0xA081), colour(0xA030, 255, 0, 0)}, 1,
                     {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}, 0, 1.0f, 0, 3});
    cases.push_back({"flat", {Chunk(0xA100).U16(1)}, 1, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}, 0, 1.0f, 0, 0});
    // A type outside the known range is read like the flat type in the row above, not rejected.
    cases.push_back({"type 9", {Chunk(0xA100).U16(9)}, 1, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}, 0, 1.0f, 0, 0});
    // For metal the diffuse colour moves into the specular one and diffuse turns black. The yellow
    // specular chunk must have no effect, and the emissive colour is 50 % of the original red, so
    // it must be taken before diffuse is cleared.
    cases.push_back({"metal, self-illuminated",
                     {Chunk(0xA100).U16(4), colour(0xA020, 255, 0, 0), colour(0xA030, 255, 255, 0),
                      Percent(0xA040, 16), Chunk(0xA080), Percent(0xA084, 50)},
                     3, {0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, third, 1.0f, 0, 0});
    // Emission is the diffuse colour times the percentage: green 1 * 0.25. Unlike with metal,
    // diffuse keeps its colour.
    cases.push_back({"gouraud self-illuminated", {colour(0xA020, 0, 255, 0), Chunk(0xA080), Percent(0xA084, 25)}, 2,
                     {0, 1, 0}, {0, 0, 0}, {0, 0.25f, 0}, 0, 1.0f, 0, 0});
    // The scratch colour carries over: a diffuse chunk without a usable sub-chunk repeats the last
    // colour read (here the ambient one).
    cases.push_back({"carried colour", {colour(0xA010, 0, 0, 255), Chunk(0xA020).Add(Chunk(0x0099))}, 2,
                     {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, 0, 1.0f, 0, 0});
    // The float form is already a fraction, so 0.25 is not divided by 100 and the opacity is 0.75.
    cases.push_back({"percentage as float",
                     {Chunk(0xA050).Add(Chunk(0x0031).F32(0.25f))}, 2, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}, 0,
                     0.75f, 1, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is added here for all cases, as the material would otherwise be dropped and the
        // count below would be 0.
        std::vector<Chunk> chunks = {MaterialName("m")};
        for (Chunk& chunk : c.chunks)
            chunks.push_back(chunk);
        DtMesh3ds mesh;
        ASSERT_TRUE(Read(mesh, Root({Material(chunks)}).Bytes()));
        ASSERT_EQ(mesh.materials.Count(), 1u);
        const DtMaterialRecord& r = mesh.materials[0];
        EXPECT_EQ(r.name, "m");
        EXPECT_EQ(r.shadingMode, c.shading);
        EXPECT_EQ(r.blendingMode, c.blending);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_FLOAT_EQ(r.opacity, c.opacity);
        EXPECT_NEAR(r.shininess, c.shininess, 1e-6f);
        const Vec3* got[] = {&r.diffuse, &r.specular, &r.emissive};
        const Vec3* want[] = {&c.diffuse, &c.specular, &c.emissive};
        // The index printed on failure tells which colour is wrong: 0 diffuse, 1 specular, 2
        // emissive.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k]->x, want[k]->x, 1e-6f) << k;
            EXPECT_NEAR(got[k]->y, want[k]->y, 1e-6f) << k;
            EXPECT_NEAR(got[k]->z, want[k]->z, 1e-6f) << k;
        }
    }

    // A material without a name is dropped.
    DtMesh3ds mesh;
    ASSERT_TRUE(Read(mesh, Root({Material({Chunk(0xA100).U16(3)})}).Bytes()));
    EXPECT_EQ(mesh.materials.Count(), 0u);
}

TEST(Mesh3dsTest, ColourChunksAndMaps) {
    TextureRegistryScope textures;
    struct Case {
        uint16_t id;
        std::vector<float> floats;
        std::vector<uint8_t> bytes;
        Vec3 expected;
        float tolerance;
    };
    // The four colour forms differ in storage and in gamma. 0x0010 (floats) and 0x0011 (bytes) go
    // through the gamma curve, so 0.5 becomes about 0.2176. 0x0012 (bytes) and 0x0013 (floats) are
    // used as they are, so 128 becomes 128 / 255 = 0.50196. The tolerances follow how exactly each
    // expected value is written.
    const Case cases[] = {
        {0x0011, {}, {255, 0, 128}, {1.0f, 0.0f, 0.22f}, 0.005f},
        {0x0012, {}, {255, 0, 128}, {1.0f, 0.0f, 0.50196f}, 1e-5f},
        {0x0010, {0.5f, 1.0f, 0.0f}, {}, {0.2176f, 1.0f, 0.0f}, 0.0005f},
        {0x0013, {0.5f, 1.0f, 0.25f}, {}, {0.5f, 1.0f, 0.25f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Chunk leaf(c.id);
        for (float f : c.floats)
            leaf.F32(f);
        for (uint8_t b : c.bytes)
            leaf.U8(b);
        DtMesh3ds mesh;
        // The colour is placed in a diffuse chunk, as the tests above show that diffuse reaches
        // the record unscaled for the default shading type.
        ASSERT_TRUE(Read(mesh, Root({Material({MaterialName("m"), Chunk(0xA020).Add(leaf)})}).Bytes()));
        const Vec3& d = mesh.materials[0].diffuse;
        EXPECT_NEAR(d.x, c.expected.x, c.tolerance);
        EXPECT_NEAR(d.y, c.expected.y, c.tolerance);
        EXPECT_NEAR(d.z, c.expected.z, c.tolerance);
    }
    // The gamma curve is the engine's fast power, bit for bit.
    EXPECT_EQ(DtGammaToLinear(128.0f / 255.0f), FastPow(128.0f / 255.0f, 2.2f));
    // Compared exactly: black must stay black and not become a tiny positive value.
    EXPECT_EQ(DtGammaToLinear(0.0f), 0.0f);

    // Maps: the name sub-chunk fills the slot and sets its flag (the self-illumination map keeps only
    // the path); a map without a name sub-chunk repeats the previous name; the bump percentage.
    auto map = [](uint16_t id, const char* name) {
        Chunk c(id);
        // A percentage comes before the name, as a sub-chunk the reader has to step over to find
        // the path.
        c.Add(Chunk(0x0030).U16(100));
        if (name)
            c.Add(Chunk(0xA300).Name(name));
        return c;
    };
    DtMesh3ds mesh;
    // The order of the maps matters: 0xA204 has no name and must pick up "skin.png" from the map
    // right before it.
    ASSERT_TRUE(Read(mesh, Root({Material({MaterialName("m"), map(0xA200, "skin.png"), map(0xA204, nullptr),
                                           map(0xA210, "opacity.png"), map(0xA230, "bump.png"),
                                           map(0xA33D, "glow.png"), Percent(0xA252, 30)})})
                               .Bytes()));
    const DtMaterialRecord& r = mesh.materials[0];
    EXPECT_EQ(r.slots[kMaterialSlot_Diffuse].path, "skin.png");
    EXPECT_EQ(r.slots[kMaterialSlot_Diffuse].flags, 1u);
    EXPECT_EQ(r.slots[kMaterialSlot_Specular].path, "skin.png");
    EXPECT_EQ(r.slots[kMaterialSlot_Bump].path, "bump.png");
    EXPECT_EQ(r.slots[kMaterialSlot_Bump].flags, 1u);
    EXPECT_EQ(r.slots[kMaterialSlot_Emissive].path, "glow.png");
    EXPECT_EQ(r.slots[kMaterialSlot_Emissive].flags, 0u);
    // The percentage 30 is stored as the fraction 0.3.
    EXPECT_FLOAT_EQ(r.bumpAmount, 0.3f);
}

// Files that must fail, with the message logged (null: none).
TEST(Mesh3dsTest, MalformedFilesFail) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // Every case that patches bytes starts from a fresh copy of this file, so each one contains a
    // single defect.
    std::vector<uint8_t> good = Triangle();
    {
        std::vector<uint8_t> b = good;
        // The root chunk now ends one byte before the file does. That fails, but without a
        // message.
        b.push_back(0);
        cases.push_back({"trailing byte", b, nullptr});
    }
    cases.push_back({"first chunk not the root", Chunk(0x3D3D).Bytes(), nullptr});
    cases.push_back({"empty file", {}, nullptr});
    // Four bytes cannot hold a 6-byte chunk header, so there is no size to judge and nothing is
    // logged.
    cases.push_back({"header only in part", {0x4D, 0x4D, 6, 0}, nullptr});
    {
        std::vector<uint8_t> b = good;
        // Only the low byte of the size is written. This works because the whole file is shorter
        // than 255 bytes, so the sum fits into one byte.
        b[2] = uint8_t(b.size() + 1);  // root claims one byte more than the file
        cases.push_back({"root beyond the file", b, k3dsMessage_CorruptStructure});
        b = good;
        // A size counts its own header, so anything below 6 is impossible.
        b[2] = 5;
        cases.push_back({"root size 5", b, k3dsMessage_CorruptStructure});
        b = good;
        b[8] = 0;  // the editor chunk's size 0 would be skipped to its own start forever
        cases.push_back({"chunk size 0", b, k3dsMessage_CorruptStructure});
        b = good;
        // The editor is the root's only child and fills it to the end, so one more byte already
        // crosses the boundary.
        b[8] = uint8_t(b[8] + 1);  // the editor chunk ends beyond its parent
        cases.push_back({"chunk beyond its parent", b, k3dsMessage_CorruptStructure});
        b = good;
        // Byte 5 is the highest byte of the root's size, and 4 there means 4 * 2^24 bytes, or 64
        // MB. Such a root also runs past the file, so the expected message shows that the limit on
        // size is tested first.
        b[5] = 0x04;  // root size 0x4000000 + ...
        cases.push_back({"root of 64 MB", b, k3dsMessage_ChunkTooLarge});
    }
    {
        Chunk big(0x0002);
        big.U32(0);
        // The extra chunk is 6 bytes of header and 4 of data and stands last in the file, so it
        // begins 10 bytes before the end.
        std::vector<uint8_t> b = Root({Object("o", {Positions({{{0, 0, 0}}})}), big}).Bytes();
        // the unhandled chunk at the end of the editor: give it a size of 64 MB
        size_t at = b.size() - 10;
        // Overwrites the four size bytes, low byte first, with 0x04000000. The enclosing chunks
        // keep their correct sizes, so the failure comes from the inner chunk alone.
        b[at + 2] = 0;
        b[at + 3] = 0;
        b[at + 4] = 0;
        b[at + 5] = 0x04;
        cases.push_back({"inner chunk of 64 MB", b, k3dsMessage_ChunkTooLarge});
    }
    // Counts that do not fit their chunk's data.
    auto positionsClaiming = [](uint16_t n) {
        Chunk c(0x4110);
        // The data always holds one vertex of 12 bytes, whatever count is claimed; a claim of 2
        // needs 24.
        c.U16(n).F32(0).F32(0).F32(0);
        return Root({Object("o", {c})}).Bytes();
    };
    cases.push_back({"positions count", positionsClaiming(2), k3dsMessage_CorruptStructure});
    {
        Chunk faces(0x4120);
        // Two triangles need 16 bytes after the count and only the 8 bytes of one are there.
        faces.U16(2).U16(0).U16(0).U16(0).U16(0);
        cases.push_back({"triangle count", Root({Object("o", {Positions({{{0, 0, 0}}}), faces})}).Bytes(),
                         k3dsMessage_CorruptStructure});
        Chunk texcoords(0x4140);
        texcoords.U16(3).F32(0).F32(0);
        cases.push_back({"texcoord count", Root({Object("o", {texcoords})}).Bytes(), k3dsMessage_CorruptStructure});
        Chunk faceMaterial(0x4130);
        // Claims two face numbers and stores one, so the list would run past its chunk.
        faceMaterial.Name("m").U16(2).U16(0);
        cases.push_back({"face numbers",
                         Root({Object("o", {Positions({{{0, 0, 0}}}), Faces({{{0, 0, 0}}}, {faceMaterial})})}).Bytes(),
                         k3dsMessage_CorruptStructure});
        Chunk smoothing(0x4150);
        // One smoothing value for a face chunk of two triangles: the expected length comes from
        // the parent's triangle count.
        smoothing.U32(1);
        cases.push_back({"smoothing groups",
                         Root({Object("o", {Positions({{{0, 0, 0}}}), Faces({{{0, 0, 0}}, {{0, 0, 0}}}, {smoothing})})})
                             .Bytes(),
                         k3dsMessage_CorruptStructure});
        // The shading type takes 16 bits and this chunk holds only 8.
        cases.push_back({"shading type", Root({Material({MaterialName("m"), Chunk(0xA100).U8(3)})}).Bytes(),
                         k3dsMessage_CorruptStructure});
        // A float colour needs three components, 12 bytes, and has two.
        cases.push_back({"short colour",
                         Root({Material({MaterialName("m"), Chunk(0xA020).Add(Chunk(0x0010).F32(1).F32(1))})}).Bytes(),
                         k3dsMessage_CorruptStructure});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DtMesh3ds mesh;
        LogCapture log;
        EXPECT_FALSE(Read(mesh, c.bytes));
        // A failed read must leave an empty mesh, also when objects or a material name had been
        // read before the error.
        EXPECT_EQ(mesh.primitiveCount, 0u);
        EXPECT_TRUE(mesh.positions.IsEmpty());
        EXPECT_TRUE(mesh.materials.IsEmpty());
        std::vector<std::string> lines = log.Lines();
        if (c.message) {
            ASSERT_FALSE(lines.empty());
            // Only the first message is pinned; further lines after it do not fail the test.
            EXPECT_EQ(lines[0], c.message);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    DtMesh3ds mesh;
    EXPECT_FALSE(mesh.Read(SharedRef()));
}

// Cuts a larger generated file at every seventh length, 0, 7, 14 and so on. The complete file must
// read first, as otherwise the failing cuts would prove nothing. Cuts fall inside headers, names
// and arrays alike, and each must leave no positions behind.
TEST(Mesh3dsTest, EveryTruncationOfAGeneratedFileFails) {
    TextureRegistryScope textures;
    std::vector<uint8_t> bytes = modelgen::Write3ds(modelgen::MakeFish());
    DtMesh3ds whole;
    ASSERT_TRUE(Read(whole, bytes));
    EXPECT_TRUE(whole.Validate());
    for (size_t n = 0; n < bytes.size(); n += 7) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        DtMesh3ds mesh;
        EXPECT_FALSE(Read(mesh, cut)) << n;
        EXPECT_TRUE(mesh.positions.IsEmpty()) << n;
    }
}

TEST(Mesh3dsTest, FactoryAndPostProcess) {
    TextureRegistryScope textures;
    std::vector<uint8_t> bytes = modelgen::Write3ds(modelgen::MakeBox());
    // The factory picks the reader by looking at the bytes and returns a new mesh, which the
    // SharedRef takes over and releases at the end of the test.
    SharedRef made(DtMeshdata::CreateFromStream(StreamOver(bytes)));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->TypeName().Chars(), "DtMesh3ds");
    DtMeshdata& mesh = *made.As<DtMeshdata>();
    EXPECT_EQ(mesh.primitiveCount, 0u);  // returned unread
    // The mesh is filled by a separate Read on a new stream over the same bytes, because the
    // factory's stream was a temporary.
    ASSERT_TRUE(mesh.Read(StreamOver(bytes)));
    EXPECT_EQ(mesh.primitiveCount, 12u);
    ASSERT_TRUE(mesh.Validate());
    mesh.PostProcess();
    EXPECT_TRUE(mesh.Validate());
    EXPECT_EQ(mesh.primitiveCount, 12u);
    // Post-processing supplies one normal index per triangle corner: 12 * 3 = 36.
    EXPECT_EQ(mesh.normalIndices.Count(), 36u);
    // The bounds hold three minima and then three maxima, so index 0 is the lowest x and index 5
    // the highest z of a box from -0.5 to 0.5.
    EXPECT_FLOAT_EQ(mesh.bounds[0], -0.5f);
    EXPECT_FLOAT_EQ(mesh.bounds[5], 0.5f);
    EXPECT_EQ(mesh.materials.Count(), 2u);
    EXPECT_EQ(mesh.materials[0].slots[kMaterialSlot_Diffuse].path, "wood.png");
}

}  // namespace
