// Scene data: validation as one table of changes to a small scene, the queries, the change of
// frame with its animation cases, the native file in its three versions with truncated input,
// and the skin and morph controllers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/LogCapture.h"
#include "SceneDataFixtures.h"
#include "SceneDataTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtSkinController.h"

namespace {

// Each test starts from the small valid scene of MakeScene, changes or damages it, and checks what
// validation, the queries, the change of frame or the native file make of it. The two validation
// tables pair one change with one expected message and build a fresh scene per row, so no change
// leaks into the next. Scene problems are read from the captured log, while a skin's own problem
// is read from its lastError. File tests write a scene to bytes, edit or cut those bytes, and read
// them back into a new scene.
DtSkinController& Skin(DtScenedata& s) { return *s.skins[0].As<DtSkinController>(); }

// Folds the result and the log into one string, so a table row needs a single comparison. An empty
// string means valid and silent; a scene that passes but still logs gives a text that matches no
// row.
std::string ValidationMessage(DtScenedata& s) {
    LogCapture log;
    bool ok = s.Validate();
    std::vector<std::string> lines = log.Lines();
    if (ok)
        return lines.empty() ? "" : "valid but logged " + lines[0];
    // Meshes and materials log their own problem first; the scene's line comes last.
    return lines.empty() ? "nothing logged" : lines.back();
}

TEST(ScenedataTest, ValidationTable) {
    struct Case {
        // The text is given without the scene prefix, which the loop adds before comparing.
        const char* message;  // "" when valid
        void (*change)(DtScenedata&);
    };
    const std::string p = "DtScenedata 'scene': ";
    // Many rows sit just past a limit of the fixture. It has 15 strings, so attribute 14 with a
    // count of 2 ends at 16. It has 27 pool floats, so three parameters from 25 end at 28, as do
    // two values from 26. Ranges are start and count pairs: index 3 of nodeTransformRanges is node
    // 1's count, and 1 + 4 passes the 4 transforms. A subtree size counts the node itself, which
    // is why 0 is rejected.
    const Case cases[] = {
        {"", [](DtScenedata&) {}},
        {"Scene name index out of bounds", [](DtScenedata& s) { s.name = 99; }},
        {"Subscene record out of bounds", [](DtScenedata& s) { s.subscenes[0].nodeCount = 4; }},
        {"Visible subscene index out of bounds", [](DtScenedata& s) { s.visibleSubscene = 1; }},
        {"Node parent-child out of order", [](DtScenedata& s) { s.nodes[1].parent = 1; }},
        {"Node attribute range out of bounds", [](DtScenedata& s) { s.nodes[1].firstAttribute = 14; }},
        {"Node attribute length uneven", [](DtScenedata& s) { s.nodes[1].attributeCount = 1; }},
        {"Node subtree out of bounds", [](DtScenedata& s) { s.nodes[0].subtreeSize = 4; }},
        {"Node subtree out of bounds", [](DtScenedata& s) { s.nodes[2].subtreeSize = 0; }},
        {"Node subtree outside its parent", [](DtScenedata& s) { s.nodes[0].subtreeSize = 2; }},
        {"Array size mismatch of nodes and transforms", [](DtScenedata& s) { s.nodeTransformRanges.Append(0); }},
        {"Node transform range out of bounds", [](DtScenedata& s) { s.nodeTransformRanges[3] = 4; }},
        {"Transform type invalid", [](DtScenedata& s) { s.transforms[1].kind = 6; }},
        {"Transform name index out of bounds", [](DtScenedata& s) { s.transforms[1].name = 15; }},
        {"Transform parameter range out of bounds", [](DtScenedata& s) { s.transforms[3].firstParameter = 25; }},
        {"Transform parameter range mismatch with type", [](DtScenedata& s) { s.transforms[1].parameterCount = 3; }},
        {"Array size mismatch of nodes and instances", [](DtScenedata& s) { s.nodeInstanceRanges.Resize(4); }},
        {"Node instance range out of bounds", [](DtScenedata& s) { s.nodeInstanceRanges[1] = 4; }},
        {"Instance type invalid", [](DtScenedata& s) { s.instances[0].first = 9; }},
        {"Instance mesh reference out of bounds", [](DtScenedata& s) { s.instances[0].second = 1; }},
        {"Instance node reference out of bounds", [](DtScenedata& s) { s.instances[2].second = 3; }},
        {"Instance skin reference out of bounds", [](DtScenedata& s) { s.instances[1].second = 1; }},
        {"Instance morph reference out of bounds", [](DtScenedata& s) { s.instances[1].first = 4; }},
        {"Instance name reference out of bounds", [](DtScenedata& s) { s.instances[2] = {5, 15}; }},
        {"Instance node reference does not precede the instancing node",
         [](DtScenedata& s) { s.instances[2].second = 2; }},  // itself
        {"Mesh failed to validate.", [](DtScenedata& s) { s.meshes[0].As<DtMeshdata>()->positionIndices[0] = 9; }},
        {"Material failed to validate.", [](DtScenedata& s) { s.materials[1].shadingMode = 5; }},
        {"Skin controller base mesh not defined", [](DtScenedata& s) { Skin(s).baseMesh.Reset(); }},
        {"Skin controller base mesh index is out of bounds", [](DtScenedata& s) { Skin(s).baseMeshIndex = 1; }},
        {"Skin controller failed to validate: Influence index out of bounds.",
         [](DtScenedata& s) { Skin(s).influences[3] = 2; }},
        {"Morph controller base mesh not defined",
         [](DtScenedata& s) { s.morphs.Append(SharedRef(new DtMorphController)); }},
        {"Morph controller base mesh index is out of bounds",
         [](DtScenedata& s) {
             DtMorphController* m = new DtMorphController;
             // The base mesh is set so that the "not defined" check passes and the index check is
             // reached.
             m->baseMesh = s.meshes[0];
             // The scene holds one mesh, so 0 is the only index in range.
             m->baseMeshIndex = 3;
             s.morphs.Append(SharedRef(m));
         }},
        {"Array size mismatch of instances and material bindings", [](DtScenedata& s) { s.bindingRanges.Resize(4); }},
        {"Material binding range out of bounds", [](DtScenedata& s) { s.bindingRanges[3] = 2; }},
        {"Material binding index out of bounds", [](DtScenedata& s) { s.bindings[0].first = 2; }},
        {"Material binding for wrong instance type",
         [](DtScenedata& s) { s.bindingRanges[4] = 0; s.bindingRanges[5] = 1; }},
        {"Material binding subset index out of bounds", [](DtScenedata& s) { s.bindings[0].second = 2; }},
        {"Animation parent-child out of order", [](DtScenedata& s) { s.animations[2].parent = 2; }},
        {"Animation subtree out of bounds", [](DtScenedata& s) { s.animations[0].subtreeSize = 5; }},
        {"Animation attribute range out of bounds",
         [](DtScenedata& s) { s.animations[1].firstAttribute = 14; s.animations[1].attributeCount = 2; }},
        {"Animation attribute length uneven",
         [](DtScenedata& s) { s.animations[1].firstAttribute = 0; s.animations[1].attributeCount = 1; }},
        {"Animation control point type invalid", [](DtScenedata& s) { s.animations[0].keyCount = 1; }},
        {"Animation control point type invalid", [](DtScenedata& s) { s.animations[1].controlKind = 4; }},
        {"Animation control point length mismatch", [](DtScenedata& s) { s.animations[2].valueCount = 5; }},
        {"Animation control point range out of bounds", [](DtScenedata& s) { s.animations[1].valueStart = 26; }},
        {"Animation control point range out of bounds",
         [](DtScenedata& s) { s.animations[1].outTangentStart = 26; s.animations[1].outTangentCount = 2; }},
        {"Animation control point tangents length mismatch",
         [](DtScenedata& s) { s.animations[1].inTangentStart = 0; s.animations[1].inTangentCount = 1; }},
        {"Animation target name index out of bounds", [](DtScenedata& s) { s.animations[3].target = 15; }},
        {"String record out of bounds", [](DtScenedata& s) { s.strings.Spans()[3] = 200; }},
    };
    for (const Case& c : cases) {
        DtScenedata scene;
        MakeScene(scene);
        c.change(scene);
        std::string expected = c.message;
        // The bad name index is expected without the prefix: the prefix quotes the scene's name,
        // and index 99 points at no string.
        if (!expected.empty() && expected != "Scene name index out of bounds")
            expected = p + expected;
        EXPECT_EQ(ValidationMessage(scene), expected);
    }
    // A scene with nothing in it is valid and logs nothing.
    DtScenedata empty;
    EXPECT_EQ(ValidationMessage(empty), "");
    // Binding checks are skipped below two range entries.
    DtScenedata unbound;
    MakeScene(unbound);
    unbound.bindingRanges.Clear();
    unbound.bindings.Clear();
    unbound.nodeInstanceRanges.Clear();
    unbound.instances.Clear();
    // Three nodes need three start and count pairs, or the size check of nodes and instances would
    // fail first. Each pair is 0, 0 because no instances are left.
    for (int i = 0; i < 3; ++i) {
        unbound.nodeInstanceRanges.Append(0);
        unbound.nodeInstanceRanges.Append(0);
    }
    EXPECT_EQ(ValidationMessage(unbound), "");
}

TEST(ScenedataTest, Queries) {
    DtScenedata s;
    MakeScene(s);
    // Attributes are key and value string indices in pairs. Node 0 has "name" with an empty value,
    // and that is expected as null, the same as a missing key. "fin" is a value of node 1, so it
    // must not match as a key. Node 2 has no attributes and node 9 does not exist.
    struct AttributeCase {
        uint32_t node;
        const char* key;
        const char* value;
    } attributes[] = {{0, "id", "root"}, {0, "name", nullptr}, {1, "id", "fin"}, {2, "id", nullptr},
                      {9, "id", nullptr}, {1, "fin", nullptr}};
    for (const AttributeCase& c : attributes) {
        const char* got = s.GetNodeAttribute(c.node, c.key);
        EXPECT_STREQ(got, c.value) << c.node << " " << c.key;
    }
    // A path is a node id and then a transform name, split by one or two slashes. The bare "root"
    // finds transform 0 because that transform has no name, while the bare "fin" finds nothing
    // because both of its transforms are named.
    struct PathCase {
        const char* path;
        uint32_t transform;
    } paths[] = {{"fin//rotX", 1}, {"fin/scale", 2}, {"fin/trans", 3}, {"root", 0}, {"root/x", kSceneNone},
                 {"fin", kSceneNone}, {"nope/rotX", kSceneNone}, {"", kSceneNone}};
    for (const PathCase& c : paths)
        EXPECT_EQ(s.ResolveTransform(c.path), c.transform) << c.path;
    EXPECT_EQ(s.FindNodeById("fin"), 1u);
    // A prefix of an id must not match.
    EXPECT_EQ(s.FindNodeById("fi"), kSceneNone);
    // A node index out of range gives the identity, not some node's matrix.
    Mat34 none = s.GetNodeMatrix(0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&none, &s.nodes[0].local, sizeof none) == 0, false);
    EXPECT_EQ(none.linear.m[0], 1.0f);
    EXPECT_EQ(none.translation.z, 0.0f);
    // The matrix includes the parents: the root's (0, 0, 1) and fin's own (1, 0, 0) add up to (1,
    // 0, 1).
    Mat34 fin = s.GetNodeMatrix(1);
    EXPECT_EQ(fin.translation.x, 1.0f);
    EXPECT_EQ(fin.translation.z, 1.0f);
    // A parent that is not below its child ends the walk instead of looping.
    s.nodes[0].parent = 1;
    // With the root now pointing back at fin, z stays 1: the root's translation is counted once
    // and the walk stops there.
    EXPECT_EQ(s.GetNodeMatrix(1).translation.z, 1.0f);
    String text;
    s.ToString(text);
    EXPECT_EQ(text, "scene");
}

TEST(ScenedataTest, ChangeOfFrameRebasesAnimations) {
    DtScenedata s;
    MakeScene(s);
    // x -> z, y -> -x, z -> -y; the inverse is the transpose.
    Mat34 m = Mat34::Identity();
    // The nine floats are stored column by column, so the first three are the image of the x axis,
    // (0, 0, 1).
    const float columns[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};
    std::memcpy(m.linear.m, columns, sizeof columns);
    // The inverse is passed as three rows of four floats, the fourth being the translation, which
    // stays zero for this pure rotation.
    float inverse[12] = {0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse[r * 4 + c] = m.linear.At(c, r);
    s.Transform(m, inverse);
    // The axis letter inside the target string has to follow the axis, or the animation would
    // drive the wrong component. Scale x becomes scale z.
    EXPECT_STREQ(s.Text(10), "fin/scale.Z");
    EXPECT_EQ(s.floatPool[15], 1.0f);  // values unchanged
    EXPECT_EQ(s.floatPool[16], 2.0f);
    EXPECT_STREQ(s.Text(12), "fin/trans.X");  // y -> -x: rewritten, values times -1
    EXPECT_EQ(s.floatPool[25], -5.0f);
    EXPECT_EQ(s.floatPool[26], -7.0f);
    EXPECT_EQ(s.floatPool[19], -2.0f);  // translate items: M x (1, 2, 3) = (-2, -3, 1)
    EXPECT_EQ(s.floatPool[20], -3.0f);
    EXPECT_EQ(s.floatPool[21], 1.0f);
    EXPECT_EQ(s.floatPool[0], -2.0f);   // the root's translate parameters
    // Scale factors are permuted but take no sign, unlike translations: y moves to x as 2, not -2.
    EXPECT_EQ(s.floatPool[7], 2.0f);    // scale (1, 2, 3) -> (2, 3, 1)
    EXPECT_EQ(s.floatPool[9], 1.0f);
    EXPECT_EQ(s.floatPool[13], 0.0f);   // key times stay
    EXPECT_EQ(s.nodes[1].local.translation.z, 1.0f);  // (1, 0, 0) -> (0, 0, 1)
    EXPECT_EQ(s.meshes[0].As<DtMeshdata>()->positions[1].z, 1.0f);
    // The rewritten strings, ranges and meshes must still form a valid scene.
    EXPECT_TRUE(s.Validate());

    // Out-of-range animation ranges are left alone instead of being followed.
    DtScenedata bad;
    MakeScene(bad);
    // Start 19 plus this count wraps to 3 in 32 bits, so an end check done by plain addition would
    // accept it.
    bad.animations[2].valueCount = 0xFFFFFFF0u;
    bad.nodeTransformRanges[5] = 900;
    bad.transforms[3].firstParameter = 26;
    bad.Transform(m, inverse);
    // The first translate item, (1, 2, 3), is still expected to be rebased, giving -2 for x
    // despite the oversized count.
    EXPECT_EQ(bad.floatPool[19], -2.0f);
}

TEST(ScenedataTest, NativeFileVersionsAndDamage) {
    TextureRegistryScope textures;
    DtScenedata s;
    MakeScene(s);
    // This value and the morph controller below are set to show that neither survives the file:
    // the scene read back has 0 and no morphs.
    s.animations[1].extra[0] = 77;
    s.morphs.Append(SharedRef(new DtMorphController));
    std::vector<uint8_t> bytes = Written(s);
    ASSERT_GT(bytes.size(), 8u);
    // The first byte of the tag carries the version, 3 here. The older forms below are made by
    // patching this byte.
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0xE7);

    DtScenedata back;
    ASSERT_TRUE(back.Read(StreamOver(bytes)));
    EXPECT_TRUE(back.morphs.IsEmpty());
    EXPECT_EQ(back.animations[1].extra[0], 0u);
    EXPECT_EQ(back.unit, 2.5f);
    EXPECT_EQ(Skin(back).baseMesh, back.meshes[0]);  // linked from the stored index
    EXPECT_EQ(ValidationMessage(back), "");
    EXPECT_EQ(back.FindNodeById("fin"), 1u);
    EXPECT_EQ(back.idMap.Count(), 2u);
    std::vector<uint8_t> again = Written(back);
    // A count of 4 bytes, two entries of 8 bytes and the 4-byte unit make 24 bytes left out of the
    // comparison.
    const size_t tail = 4 + 2 * 8 + 4;  // the id map (its order may differ) and the unit
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - tail, again.begin()));

    // Version 02: no unit; version 01: no name either.
    std::vector<uint8_t> v2(bytes.begin(), bytes.end() - 4);
    v2[0] = 0x02;
    DtScenedata fromV2;
    ASSERT_TRUE(fromV2.Read(StreamOver(v2)));
    EXPECT_EQ(fromV2.unit, 1.0f);
    EXPECT_EQ(fromV2.name, 0u);
    std::vector<uint8_t> v1 = v2;
    // The name index sits right after the four tag bytes. Without it the name reads as kSceneNone.
    v1.erase(v1.begin() + 4, v1.begin() + 8);
    v1[0] = 0x01;
    DtScenedata fromV1;
    ASSERT_TRUE(fromV1.Read(StreamOver(v1)));
    EXPECT_EQ(fromV1.name, kSceneNone);
    EXPECT_EQ(fromV1.nodes.Count(), 3u);

    // Starting at 4 keeps the tag whole, since bytes with no known tag are expected to read as
    // success. Every length is tried up to 200, then every seventh to save time.
    for (size_t n = 4; n < bytes.size(); n += (n < 200 ? 1 : 7)) {
        DtScenedata cut;
        EXPECT_FALSE(cut.Read(StreamOver(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)))) << n;
        // A failed read must not leave a half-filled scene behind.
        EXPECT_TRUE(cut.nodes.IsEmpty());
    }
    DtScenedata unknown;
    // Data under another tag, like a null stream, is not an error: Read returns true and the scene
    // stays empty and valid.
    EXPECT_TRUE(unknown.Read(StreamOver({1, 2, 3, 4, 5})));
    EXPECT_TRUE(unknown.Read(SharedRef()));
    EXPECT_EQ(ValidationMessage(unknown), "");

    // Huge counts of meshes and skins make nothing beyond the data.
    ByteWriter w;
    w.U32(kSceneTag).U32(kSceneNone).U32(0).U32(kSceneNone);
    for (int i = 0; i < 5; ++i)
        w.U32(0);
    // This count has no data behind it, so Read has to fail for lack of bytes instead of making
    // objects up to the count.
    w.U32(0xFFFFFFFFu);
    DtScenedata huge;
    EXPECT_FALSE(huge.Read(StreamOver(w.bytes)));

    EXPECT_EQ(DtScenedata::CreateFromStream(SharedRef()), nullptr);
    // The four tag bytes alone are enough to get a scene object. Text such as the start of an XML
    // file gives null.
    SharedRef native(DtScenedata::CreateFromStream(StreamOver({0x03, 0xE7, 0x5C, 0xD7})));
    ASSERT_TRUE(native);
    EXPECT_STREQ(native->TypeName().Chars(), "DtScenedata");
    EXPECT_EQ(DtScenedata::CreateFromStream(StreamOver({'<', '?', 'x', 'm', 'l'})), nullptr);
}

TEST(SkinControllerTest, ValidationTable) {
    struct Case {
        const char* message;
        void (*change)(DtSkinController&);
    };
    // The fixture has two joints, four positions, four weights and nine name bytes. Six range
    // words describe three positions, which conflicts with the quad's four, but without a base
    // mesh that comparison does not apply. Name record 5, 9 ends at 14, past the nine bytes. The
    // influence count of 9 also differs from its weight count, yet the bounds message is expected,
    // so bounds are checked before the counts are compared.
    const Case cases[] = {
        {"", [](DtSkinController&) {}},
        {"Size mismatch of names and inverse bind matrices.",
         [](DtSkinController& k) { k.inverseBindMatrices.Resize(1); }},
        {"Size mismatch of weights and indices.", [](DtSkinController& k) { k.influenceRanges.Resize(6); }},
        {"", [](DtSkinController& k) { k.baseMesh.Reset(); k.weightRanges.Clear(); k.influenceRanges.Clear(); }},
        {"Size mismatch of weights and base mesh positions.",
         [](DtSkinController& k) { k.weightRanges.Resize(6); k.influenceRanges.Resize(6); }},
        {"Size mismatch in sub-array of weights and indices.",
         [](DtSkinController& k) { k.weightRanges[1] = 0; }},
        {"Influence index out of bounds.", [](DtSkinController& k) { k.influences[0] = 2; }},
        {"Weight range out of bounds.", [](DtSkinController& k) { k.weightRanges[6] = 4; }},
        {"Influence range out of bounds.", [](DtSkinController& k) { k.influenceRanges[7] = 9; }},
        {"Joint name record out of bounds.", [](DtSkinController& k) { k.jointNameRecords[3] = 9; }},
    };
    for (const Case& c : cases) {
        DtScenedata s;
        MakeScene(s);
        DtSkinController& skin = Skin(s);
        c.change(skin);
        LogCapture log;
        EXPECT_EQ(skin.Validate(), *c.message == 0) << c.message;
        // The skin keeps its message in lastError and logs nothing itself; the scene puts that
        // text into its own line.
        EXPECT_TRUE(log.Lines().empty());
        if (*c.message) {
            EXPECT_EQ(skin.lastError, c.message);
        }
    }
}

TEST(SkinControllerTest, FormClearTransformAndMorphDefaults) {
    DtScenedata s;
    MakeScene(s);
    DtSkinController& skin = Skin(s);
    skin.bindShape.translation = {1, 2, 3};
    skin.lastError = "kept";
    skin.further = s.meshes[0];
    GrowableMemoryStream out;
    skin.WriteForm(out);
    DtSkinController back;
    // The stream only borrows the bytes (false), so the stream they came from must outlive it.
    SharedRef in(new MemoryStream(out.Bytes().Data(), out.Size(), false));
    ASSERT_TRUE(back.ReadForm(*in.As<Stream>()));
    // The form stores the index of the base mesh, not the mesh. Linking the two is left to the
    // scene's Read.
    EXPECT_FALSE(back.baseMesh);
    EXPECT_EQ(back.baseMeshIndex, 0);
    EXPECT_EQ(back.bindShape.translation.y, 2.0f);
    GrowableMemoryStream again;
    back.WriteForm(again);
    EXPECT_EQ(std::memcmp(out.Bytes().Data(), again.Bytes().Data(), out.Size()), 0);
    uint32_t otherTag[2] = {0xD7541702u, 5};
    SharedRef other(new MemoryStream(otherTag, 8, false));
    // A foreign tag reads as success and leaves the controller as it was.
    EXPECT_TRUE(back.ReadForm(*other.As<Stream>()));
    EXPECT_EQ(back.influences.Count(), 4u);  // unchanged
    SharedRef cut(new MemoryStream(out.Bytes().Data(), out.Size() - 3, false));
    DtSkinController truncated;
    EXPECT_FALSE(truncated.ReadForm(*cut.As<Stream>()));

    Mat34 m = Mat34::Identity();
    m.translation = {0, 0, 10};
    const float inverse[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -10};
    // The bind shape is multiplied from both sides, so z goes 3 + 10 - 10. With the left factor
    // alone it would be 13.
    skin.Transform(m, inverse);
    EXPECT_EQ(skin.bindShape.translation.z, 3.0f);  // m x (translate 1 2 3) x m^-1 keeps (1, 2, 3)

    // Clear empties the stored data and sets the mesh index back to -1, but lastError and further
    // keep their values.
    skin.Clear();
    EXPECT_EQ(skin.lastError, "kept");
    EXPECT_TRUE(skin.further);
    EXPECT_EQ(skin.baseMeshIndex, -1);
    EXPECT_TRUE(skin.weights.IsEmpty());

    DtMorphController morph;
    EXPECT_EQ(morph.normalized, 1);
    EXPECT_EQ(morph.firstWeight, -1);
    morph.normalized = 0;
    morph.targetMeshes.Append(s.meshes[0]);
    // Clear brings back the constructor's default of 1 for normalized, not zero.
    morph.Clear();
    EXPECT_EQ(morph.normalized, 1);
    EXPECT_TRUE(morph.targetMeshes.IsEmpty());
    EXPECT_STREQ(morph.TypeName().Chars(), "DtMorphController");
}

}  // namespace
