// COLLADA controllers: skins with joints, bind matrices and weights, morphs, late base meshes and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"
#include "scene/data/collada/DaeReader.h"

using colladatest::DaeFloatSource;
using colladatest::DaeNameSource;
using colladatest::DaeTriangleGeometry;
using colladatest::DaeVisualScene;
using colladatest::LoadDae;
using colladatest::LoadedDae;

namespace {

// Matrices are written row by row, so the translation sits in the fourth, eighth and twelfth
// numbers.
const char* kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
// A single param of type float4x4 stands for all sixteen floats of the stride, unlike the weights
// below with one float per param.
const char* kMatrixParam = "<param name=\"TRANSFORM\" type=\"float4x4\"/>";
const char* kWeightParam = "<param name=\"WEIGHT\" type=\"float\"/>";

// The defaults give a valid skin of two joints and three vertices. The fields depend on each
// other: changing the joints, the matrices or the vertex count alone makes the parts disagree,
// which several cases below do on purpose.
struct SkinParts {
    std::string source = "#g";
    // An identity with the translation 5, 6, 7 in the last column.
    std::string bindShape = "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1";
    std::string jointNames = "root tip";
    uint32_t joints = 2;
    // The first joint gets the identity, the second a scale of 2 with the translation 1, 2, 3, so
    // a mix-up of the two or of rows and columns shows.
    std::string matrices = std::string(kIdentity) + " 2 0 0 1 0 2 0 2 0 0 2 3 0 0 0 1";
    uint32_t matrixCount = 2;
    // The third weight, 1, is not used by the default influences, so the result tells a lookup by
    // index from a plain copy of the array.
    std::string weights = "0.25 0.75 1 0.5";
    uint32_t weightCount = 4;
    // The "#s-" prefix is a placeholder that Skin() rewrites to the id that owns the sources.
    // References with another prefix, such as "#ints", pass through as they are.
    std::string weightInputs = "<input semantic=\"JOINT\" source=\"#s-j\" offset=\"0\"/>"
                               "<input semantic=\"WEIGHT\" source=\"#s-w\" offset=\"1\"/>";
    // Influences per vertex. Their sum, 3, is the number of joint and weight index pairs that v
    // must supply.
    std::string vcount = "2 1 0";
    // Pairs of joint index and weight index: (0, 0) and (1, 1) for the first vertex, (1, 3) for
    // the second, none for the third.
    std::string v = "0 0 1 1 1 3";
    uint32_t vertices = 3;
    std::string id = "s";
    bool shareSources = false;  // the second skin of a pair names the first one's sources
    // Added after the skin's own sources; it has no effect when the sources are shared.
    std::string extraSource;
    // Leaves the element out, which is different from an empty or a zero vcount.
    bool noVcount = false;
};

// Builds a whole controller element. The controller keeps its own id, while the references to
// joints, matrices and weights use the id of the skin that owns those sources.
std::string Skin(const SkinParts& p) {
    const std::string j = p.shareSources ? "s" : p.id;
    std::string sources;
    if (!p.shareSources) {
        sources = DaeNameSource(p.id + "-j", p.jointNames, p.joints) +
                  DaeFloatSource(p.id + "-m", p.matrices, p.matrixCount, 16, kMatrixParam) +
                  DaeFloatSource(p.id + "-w", p.weights, p.weightCount, 1, kWeightParam) + p.extraSource;
    } else {
        // A sharing skin still declares three sources, as the other one does, but under ids that
        // no input names. Its data must therefore come from the first skin's sources.
        sources = DaeFloatSource(p.id + "-x", "0", 1, 1, kWeightParam) + DaeFloatSource(p.id + "-y", "0", 1, 1, kWeightParam) +
                  DaeFloatSource(p.id + "-z", "0", 1, 1, kWeightParam);
    }
    std::string weightInputs = p.weightInputs;
    // The replacement ends in @ instead of a dash so that it cannot match again: with the id "s",
    // writing "#s-" back would loop forever. The second loop restores the dash, so "#s-w" becomes
    // "#t@w" and then "#t-w" for a skin "t".
    for (size_t at; (at = weightInputs.find("#s-")) != std::string::npos;)
        weightInputs.replace(at, 3, "#" + j + "@");
    for (size_t at; (at = weightInputs.find('@')) != std::string::npos;)
        weightInputs.replace(at, 1, "-");
    return "<controller id=\"" + p.id + "\"><skin source=\"" + p.source + "\"><bind_shape_matrix>" + p.bindShape +
           "</bind_shape_matrix>" + sources + "<joints><input semantic=\"JOINT\" source=\"#" + j +
           "-j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#" + j + "-m\"/></joints><vertex_weights count=\"" +
           std::to_string(p.vertices) + "\">" + weightInputs + (p.noVcount ? "" : "<vcount>" + p.vcount + "</vcount>") + "<v>" + p.v +
           "</v></vertex_weights></skin></controller>";
}

// Wraps one library per call. A document may hold several, which lets the tests place controllers
// before and after the geometries they refer to.
std::string Controllers(const std::string& controllers) {
    return "<library_controllers>" + controllers + "</library_controllers>\n";
}

std::string Geometries(const std::string& geometries) {
    return "<library_geometries>" + geometries + "</library_geometries>\n";
}

// The default url matches the default id in SkinParts.
std::string SkinNode(const std::string& controller = "#s") {
    return "<node id=\"n\"><instance_controller url=\"" + controller + "\"/></node>";
}

// Gives null for an index past the end, so a missing skin fails a check in the test instead of
// reading outside the array.
DtSkinController* SkinAt(LoadedDae& r, uint32_t i) {
    return i < r.Scene().skins.Count() ? r.Scene().skins[i].As<DtSkinController>() : nullptr;
}

// Copied to a standard vector so that a whole array can be compared, and printed on failure, in
// one expectation.
std::vector<float> Floats(const Array<float>& a) {
    return std::vector<float>(a.begin(), a.end());
}

std::vector<uint32_t> Words(const Array<uint32_t>& a) {
    return std::vector<uint32_t>(a.begin(), a.end());
}

// Follows the default skin from the document into the scene, and then through the native format
// and back.
TEST(DaeControllersTest, SkinReadsJointsMatricesAndWeights) {
    LoadedDae r = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(Skin(SkinParts())) +
                          DaeVisualScene(SkinNode()));
    ASSERT_TRUE(r.ok) << r.message;
    DtSkinController* skin = SkinAt(r, 0);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->baseMeshIndex, 0);
    // The index and the reference must agree: both lead to the first mesh of the scene.
    EXPECT_EQ(skin->baseMesh.Get(), r.Scene().meshes[0].Get());
    EXPECT_EQ(skin->bindShape.translation.x, 5.0f);
    EXPECT_EQ(skin->bindShape.translation.z, 7.0f);
    ASSERT_EQ(skin->jointNameRecords.Count(), 4u);
    // Each joint takes two words in the records, and the first of them is the offset of its name
    // in the byte array. Word 2 therefore leads to the second joint's name.
    EXPECT_STREQ(reinterpret_cast<const char*>(skin->jointNameBytes.Data() + skin->jointNameRecords[2]), "tip");
    ASSERT_EQ(skin->inverseBindMatrices.Count(), 2u);
    EXPECT_EQ(skin->inverseBindMatrices[1].linear.At(0, 0), 2.0f);
    EXPECT_EQ(skin->inverseBindMatrices[1].translation.y, 2.0f);
    EXPECT_EQ(Floats(skin->weights), (std::vector<float>{0.25f, 0.75f, 0.5f})) << "weight index 3 is the fourth float";
    // One joint index per influence, parallel to the weights: joint 0 with 0.25, joint 1 with
    // 0.75, joint 1 with 0.5.
    EXPECT_EQ(Words(skin->influences), (std::vector<uint32_t>{0, 1, 1}));
    // Pairs of start and count, one per vertex: two influences from 0, one from 2, none from 3.
    EXPECT_EQ(Words(skin->weightRanges), (std::vector<uint32_t>{0, 2, 2, 1, 3, 0})) << "vcount 0 gives an empty run";
    EXPECT_EQ(Words(skin->influenceRanges), Words(skin->weightRanges));
    ASSERT_EQ(r.Scene().instances.Count(), 1u);
    EXPECT_EQ(r.Scene().instances[0].first, kInstance_Skin);
    EXPECT_TRUE(r.Scene().Validate());

    // The native file keeps the skin and relinks its base mesh.
    GrowableMemoryStream* out = new GrowableMemoryStream;
    // The raw pointer is kept beside the reference because the written bytes are read through it
    // afterwards.
    SharedRef outRef(out);
    r.Scene().Write(outRef);
    SharedRef backRef(new DtScenedata);
    DtScenedata& back = *backRef.As<DtScenedata>();
    // The string is built from a range and not from a character pointer, so zero bytes in the
    // binary data do not cut it short.
    ASSERT_TRUE(back.Read(colladatest::StreamOf(std::string(out->Bytes().begin(), out->Bytes().end()))));
    ASSERT_EQ(back.skins.Count(), 1u);
    DtSkinController* read = back.skins[0].As<DtSkinController>();
    EXPECT_EQ(read->baseMesh.Get(), back.meshes[0].Get());
    EXPECT_EQ(Floats(read->weights), Floats(skin->weights));
    EXPECT_TRUE(back.Validate());
}

// Covers when a skin finds its mesh. A skin may name a geometry, a morph or something not read
// yet, and in the last case a morph that ends later fills in the reference.
TEST(DaeControllersTest, BaseMeshesResolveLateAndThroughMorphs) {
    // The second target names no geometry in any of the documents, so this morph also covers
    // unresolved targets.
    const std::string morph =
        "<controller id=\"mo\"><morph source=\"#g\" method=\"RELATIVE\">" + DaeNameSource("mo-t", "g2 missing", 2) +
        DaeFloatSource("mo-w", "0.5 0.25", 2, 1, "<param name=\"W\" type=\"float\"/>") +
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mo-t\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mo-w\"/></targets></morph></controller>";
    SkinParts onMorph;
    onMorph.source = "#mo";
    SkinParts early;
    early.id = "early";
    early.source = "#g";

    struct Case {
        const char* name;
        std::string document;
        // A value of -1 means that the base mesh was not found.
        int32_t baseMesh;  // of skin 0
        bool throughMorph;
        bool valid;
    };
    // The document order is what differs. In the second case the end of the morph resolves the
    // waiting skin; in the third, reading the geometry alone does not, so the index stays -1
    // although the load succeeds.
    const std::vector<Case> cases = {
        {"skin on a morph", Geometries(DaeTriangleGeometry("g", {"m"}) + DaeTriangleGeometry("g2", {"m"})) +
                                Controllers(morph + Skin(onMorph)),
         0, true, true},
        {"skin before its geometry, a morph ends later",
         Controllers(Skin(early)) + Geometries(DaeTriangleGeometry("g", {"m"}) + DaeTriangleGeometry("g2", {"m"})) +
             Controllers(morph),
         0, false, true},
        {"skin before its geometry, nothing follows",
         Controllers(Skin(early)) + Geometries(DaeTriangleGeometry("g", {"m"})), -1, false, false},
    };
    for (const Case& c : cases) {
        LoadedDae r = LoadDae(c.document + DaeVisualScene("<node id=\"n\"/>"));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        DtSkinController* skin = SkinAt(r, 0);
        ASSERT_NE(skin, nullptr) << c.name;
        EXPECT_EQ(skin->baseMeshIndex, c.baseMesh) << c.name;
        EXPECT_EQ(bool(skin->further), c.throughMorph) << c.name;
        // Loading and validating are separate: the last case loads without an error, and its scene
        // still does not validate.
        EXPECT_EQ(r.Scene().Validate(), c.valid) << c.name << ": a skin without base mesh fails the scene";
    }

    LoadedDae m = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"}) + DaeTriangleGeometry("g2", {"m"})) +
                          Controllers(morph) + DaeVisualScene("<node id=\"n\"/>"));
    ASSERT_TRUE(m.ok) << m.message;
    ASSERT_EQ(m.Scene().morphs.Count(), 1u);
    DtMorphController* mc = m.Scene().morphs[0].As<DtMorphController>();
    EXPECT_EQ(mc->normalized, 0) << "RELATIVE";
    EXPECT_EQ(mc->baseMeshIndex, 0);
    // The unknown target keeps its place, with all bits set as its index, so indices and mesh
    // references stay parallel to the target list.
    EXPECT_EQ(Words(mc->targetMeshIndices), (std::vector<uint32_t>{1, 0xFFFFFFFFu})) << "an unknown target finds no mesh";
    EXPECT_EQ(mc->targetMeshes[0].Get(), m.Scene().meshes[1].Get());
    EXPECT_FALSE(mc->targetMeshes[1]);
    ASSERT_EQ(mc->weightCount, 2u);
    // Morph weights are kept in the scene's float pool, unlike a skin's, which has its own array.
    // The record holds the first position and the count.
    EXPECT_EQ(m.Scene().floatPool[uint32_t(mc->firstWeight) + 1], 0.25f);

    std::string normalized = morph;
    normalized.replace(normalized.find("RELATIVE"), 8, "NORMALIZED");
    // The geometry g2 is left out here, so both targets are unknown; that does not fail the load.
    LoadedDae n = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(normalized) +
                          DaeVisualScene("<node id=\"n\"/>"));
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.Scene().morphs[0].As<DtMorphController>()->normalized, 1);
    // Without a geometry the morph ends the load with an error, whereas a skin with an unread
    // source is kept waiting.
    LoadedDae unknown = LoadDae(Controllers(morph) + DaeVisualScene("<node id=\"n\"/>"));
    EXPECT_FALSE(unknown.ok) << "a morph needs a geometry already read";
    EXPECT_EQ(unknown.message, "Source attribute undefined.");
}

// The second skin declares no joints, matrices or weights of its own and names those of the first.
// Reading them for one must not use them up for the other.
TEST(DaeControllersTest, SkinsSharingSourcesBothGetThem) {
    SkinParts second;
    second.id = "t";
    second.shareSources = true;
    LoadedDae r = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(Skin(SkinParts()) + Skin(second)) +
                          DaeVisualScene(SkinNode("#t")));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.Scene().skins.Count(), 2u) << r.message;
    for (uint32_t i = 0; i < 2; ++i) {
        DtSkinController* skin = SkinAt(r, i);
        EXPECT_EQ(skin->inverseBindMatrices.Count(), 2u) << i;
        EXPECT_EQ(skin->jointNameRecords.Count(), 4u) << i;
        EXPECT_EQ(Floats(skin->weights), (std::vector<float>{0.25f, 0.75f, 0.5f})) << i;
        EXPECT_EQ(skin->baseMeshIndex, 0) << i;
    }
    EXPECT_EQ(r.Scene().instances[0].first, kInstance_Skin);
    // The instance names "#t", so it must carry the index of the second skin and not of the one
    // that owns the sources.
    EXPECT_EQ(r.Scene().instances[0].second, 1u);
}

// Each case edits one aspect of a valid skin. There are three outcomes: the load fails, it
// succeeds with the skin kept, or it succeeds with a message and the skin dropped.
TEST(DaeControllersTest, WeightListsAndTheirMessages) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(SkinParts&);
        const char* message;  // null: loads with the skin kept
        bool loads;
    };
    // Four weights allow the indices 0 to 3, so index 4 is refused. The letter a reads as 10 and
    // is refused for the same reason, with the same message as text that cannot be read as a
    // number.
    const std::vector<Case> cases = {
        {"vcount 2 and 0", [](SkinParts& p) { p.vcount = "2 0"; p.v = "0 0 1 1"; p.vertices = 2; }, nullptr, true},
        {"weight index beyond the weights", [](SkinParts& p) { p.v = "0 0 1 1 1 4"; },
         "Wrong format in element contents.", false},
        {"v shorter than vcount", [](SkinParts& p) { p.v = "0 0 1"; }, "Wrong format in element contents.", false},
        {"a letter in v", [](SkinParts& p) { p.v = "0 0 x 1 1 3"; }, "Wrong format in element contents.", false},
        {"'a' is ten", [](SkinParts& p) { p.v = "0 0 1 1 1 a"; }, "Wrong format in element contents.", false},
        {"three inputs per influence",
         [](SkinParts& p) {
             p.weightInputs += "<input semantic=\"WEIGHT\" source=\"#s-w\" offset=\"2\"/>";
         },
         "Max number of input elements exceeded.", false},
        {"no JOINT input",
         [](SkinParts& p) {
             // Two inputs are present and both offsets are used, so the missing JOINT semantic is
             // the only difference from a valid pair.
             p.weightInputs = "<input semantic=\"WEIGHT\" source=\"#s-w\" offset=\"1\"/>"
                              "<input semantic=\"WEIGHT\" source=\"#s-w\" offset=\"0\"/>";
         },
         "No input elements.", false},
        {"weights from a name array",
         [](SkinParts& p) {
             // The joint source is named a second time as weights, and this is reported before its
             // type matters.
             p.weightInputs = "<input semantic=\"JOINT\" source=\"#s-j\" offset=\"0\"/>"
                              "<input semantic=\"WEIGHT\" source=\"#s-j\" offset=\"1\"/>";
         },
         "Multiple semantics for same source.", false},
        {"weights from an int array",
         [](SkinParts& p) {
             // Four entries cover the highest weight index, 3, so the element type is what is
             // wrong here and not the range.
             p.extraSource = "<source id=\"ints\"><int_array id=\"ints-a\" count=\"4\">1 1 1 1</int_array>"
                             "<technique_common><accessor source=\"#ints-a\" count=\"4\"><param name=\"W\" "
                             "type=\"int\"/></accessor></technique_common></source>";
             p.weightInputs = "<input semantic=\"JOINT\" source=\"#s-j\" offset=\"0\"/>"
                              "<input semantic=\"WEIGHT\" source=\"#ints\" offset=\"1\"/>";
         },
         "Vertex weights must be taken from a float array.", false},
        {"another JOINT source",
         [](SkinParts& p) {
             // The joints element names the skin's own joint source, and both places have to
             // agree.
             p.weightInputs = "<input semantic=\"JOINT\" source=\"#other\" offset=\"0\"/>"
                              "<input semantic=\"WEIGHT\" source=\"#s-w\" offset=\"1\"/>";
         },
         "Different JOINT sources in <vertex weights> than was specified in <joints>.", false},
        {"mesh data in vertex_weights",
         [](SkinParts& p) {
             // This is a third input as well, but it shares offset 1 with the weights, and the
             // message expected is about its semantic and not about the number of inputs.
             p.weightInputs += "<input semantic=\"POSITION\" source=\"#g-p\" offset=\"1\"/>";
         },
         "Mesh input outside a mesh.", false},
        {"joints and matrices differ in number", [](SkinParts& p) { p.joints = 1; p.jointNames = "root"; },
         "Skin controller failed to validate.", true},
        {"an influence naming a missing joint", [](SkinParts& p) { p.v = "0 0 2 1 1 3"; },
         "Skin controller failed to validate.", true},
        {"short bind shape", [](SkinParts& p) { p.bindShape = "1 0 0"; }, "Wrong format in element content.", false},
    };
    for (const Case& c : cases) {
        SkinParts parts;
        c.edit(parts);
        LoadedDae r = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(Skin(parts)) +
                              DaeVisualScene(SkinNode()));
        EXPECT_EQ(r.ok, c.loads) << c.name << ": " << r.message;
        // The message is compared for successful loads too: it must be empty when the skin is
        // kept, and it is filled when the skin was dropped.
        EXPECT_EQ(r.message, c.message ? c.message : "") << c.name;
        // Without a kept skin there are no ranges to look at.
        if (!r.ok || c.message)
            continue;
        DtSkinController* skin = SkinAt(r, 0);
        ASSERT_NE(skin, nullptr) << c.name;
        // Two influences from 0 for the first vertex, then an empty run that starts at 2, where
        // the first one ended.
        EXPECT_EQ(Words(skin->weightRanges), (std::vector<uint32_t>{0, 2, 2, 0})) << c.name;
        EXPECT_EQ(Words(skin->influenceRanges), (std::vector<uint32_t>{0, 2, 2, 0})) << c.name;
    }

    // One joint against the two default matrices. The case above checks the message; this checks
    // what remains in the scene.
    SkinParts dropped;
    dropped.joints = 1;
    dropped.jointNames = "root";
    LoadedDae r = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(Skin(dropped)) +
                          DaeVisualScene(SkinNode()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Scene().skins.Count(), 0u) << "a skin that fails validation is dropped";
    // The node still has its instance record, but the record does not become a skin instance, as
    // there is no skin to point to.
    EXPECT_EQ(r.Scene().instances[0].first, 7u) << "its instance stays a name";
}

TEST(DaeControllersTest, DroppedSkinsPendingReferenceIsRemovedWithoutEffect) {
    // A dropped skin declared before its geometry: the morph's end resolves its reference, which
    // must not reach any skin (the kept one after it keeps its own base mesh).
    SkinParts dropped;
    dropped.id = "bad";
    // One joint against two matrices makes this skin fail validation, while its reference to "#g"
    // is still waiting for the geometry.
    dropped.joints = 1;
    dropped.jointNames = "root";
    SkinParts kept;
    kept.id = "good";
    // A different geometry from the dropped skin's, so the two references can be told apart by the
    // mesh index.
    kept.source = "#g2";
    const std::string morph =
        "<controller id=\"mo\"><morph source=\"#g\">" + DaeNameSource("mo-t", "g", 1) +
        DaeFloatSource("mo-w", "1", 1, 1, "<param name=\"W\" type=\"float\"/>") +
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mo-t\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mo-w\"/></targets></morph></controller>";
    // The order matters: the bad skin, then the geometries, then the good skin, and last the morph
    // whose end resolves what is waiting.
    LoadedDae r = LoadDae(Controllers(Skin(dropped)) +
                          Geometries(DaeTriangleGeometry("g", {"m"}) + DaeTriangleGeometry("g2", {"m"})) +
                          Controllers(Skin(kept) + morph) + DaeVisualScene("<node id=\"n\"/>"));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.Scene().skins.Count(), 1u);
    // The kept skin takes index 0, which the dropped one would have had. A reference applied by
    // that index would change its base mesh from 1 to 0.
    EXPECT_EQ(SkinAt(r, 0)->baseMeshIndex, 1);
    EXPECT_TRUE(r.Scene().Validate());
}

TEST(DaeControllersTest, ControllerInputsAndTheirRefusals) {
    LoadedDae anonymous = LoadDae(Controllers("<controller><skin source=\"#g\"/></controller>") +
                                  DaeVisualScene("<node id=\"n\"/>"));
    EXPECT_FALSE(anonymous.ok);
    EXPECT_EQ(anonymous.message, "Anonymous controller.");
    // This controller has no id either, so without the flag it would be refused like the one
    // above. Success shows that it is skipped before that check.
    LoadedDae skipped = LoadDae(Controllers("<controller/>") + DaeVisualScene("<node id=\"n\"/>"), 1u << 1);
    EXPECT_TRUE(skipped.ok) << "option flag 1 skips controllers";

    // Mesh data named by joints is refused; the input's result is ignored, so the skin reads on
    // and keeps the message.
    SkinParts parts;
    std::string skin = Skin(parts);
    // Inserted as the last input of joints, after the two valid ones have been read.
    skin.replace(skin.find("</joints>"), 0, "<input semantic=\"NORMAL\" source=\"#g-p\"/>");
    LoadedDae joints = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(skin) +
                               DaeVisualScene(SkinNode()));
    // A successful load can carry a message, so the flag and the text have to be checked
    // separately.
    ASSERT_TRUE(joints.ok);
    EXPECT_EQ(joints.message, "Mesh input outside a mesh.");
    EXPECT_EQ(joints.Scene().skins.Count(), 1u);

    const std::string morph =
        "<controller id=\"mo\"><morph source=\"#g\">" + DaeNameSource("mo-t", "g", 1) +
        DaeFloatSource("mo-w", "1", 1, 1, "<param name=\"W\" type=\"float\"/>") +
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mo-t\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mo-w\"/><input semantic=\"POSITION\" source=\"#g-p\"/></targets></morph></controller>";
    LoadedDae targets = LoadDae(Geometries(DaeTriangleGeometry("g", {"m"})) + Controllers(morph) +
                                DaeVisualScene("<node id=\"n\"/>"));
    ASSERT_TRUE(targets.ok);
    EXPECT_EQ(targets.message, "Mesh input outside a mesh.");
    ASSERT_EQ(targets.Scene().morphs.Count(), 1u);
    // The refused input comes last in targets and does not undo the weights read before it.
    EXPECT_EQ(targets.Scene().morphs[0].As<DtMorphController>()->weightCount, 1u);

    // A vertex_weights without vcount has no runs, whatever a polylist read before it held.
    SkinParts noVcount;
    noVcount.noVcount = true;
    // The polygon's vcount of 3 is read before the skin. Were it still held when the skin's
    // vertex_weights ends, it would appear there as a run.
    const std::string polylist =
        "<geometry id=\"g\"><mesh>" +
        DaeFloatSource("g-p", "0 0 0 1 0 0 0 1 0", 3, 3,
                       "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                       "type=\"float\"/>") +
        "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices><polylist count=\"1\">"
        "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><vcount>3</vcount><p>0 1 2</p></polylist>"
        "</mesh></geometry>";
    LoadedDae stale = LoadDae(Geometries(polylist) + Controllers(Skin(noVcount)) + DaeVisualScene(SkinNode()));
    ASSERT_TRUE(stale.ok) << stale.message;
    ASSERT_EQ(stale.Scene().skins.Count(), 1u);
    // The skin passes validation and is kept, just without any weight ranges.
    EXPECT_TRUE(SkinAt(stale, 0)->weightRanges.IsEmpty());

    // Controller data outside a controller has nowhere to go.
    LoadedDae outside = LoadDae(
        "<library_geometries><geometry id=\"g\"><mesh>" + DaeNameSource("j", "a", 1) +
        DaeFloatSource("p", "0 0 0 1 0 0 0 1 0", 3, 3,
                       "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                       "type=\"float\"/>") +
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/><input semantic=\"JOINT\" source=\"#j\"/>"
        "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry></library_geometries>" + DaeVisualScene("<node id=\"n\"/>"));
    // The joint input inside the mesh is reported and passed over; the geometry around it does not
    // fail the load.
    ASSERT_TRUE(outside.ok);
    EXPECT_EQ(outside.message, "Controller input outside a controller.");
}

}  // namespace
