// COLLADA scenes through the document table: sources and accessors, geometry, nodes, visual scenes and the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "core/NumberScan.h"
#include "core/Thread.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/collada/DaeReader.h"
#include "scene/data/collada/DtSceneDae.h"

using colladatest::LogCapture;
using colladatest::StreamOf;

namespace {

// This leaves the COLLADA element open, so whoever builds a document from it must append the
// closing tag; Load does that for its callers.
const char* kHead = "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n";

// Both arguments go into the XML verbatim. The meter is passed as text so that the loader does the
// conversion to float.
std::string Asset(const char* up, const char* meter = "1") {
    return std::string("<asset><created/><modified/><unit meter=\"") + meter + "\"/><up_axis>" + up +
           "</up_axis></asset>\n";
}

// The array's count is computed as count * stride, not taken from the values, so a caller must
// supply matching text: count 2 with stride 4 declares 8 numbers. The array gets the id with "-a"
// appended, and the accessor refers to it by that name.
std::string FloatSource(const std::string& id, const std::string& values, uint32_t count, uint32_t stride,
                        const std::string& params) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" +
           std::to_string(count * stride) + "\">" + values + "</float_array><technique_common><accessor source=\"#" +
           id + "-a\" count=\"" + std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">" + params +
           "</accessor></technique_common></source>\n";
}

const char* kXyz = "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>";

// A geometry "g" whose mesh holds the positions, the given primitive elements and extra sources.
std::string Geometry(const std::string& positions, uint32_t count, const std::string& primitives,
                     const std::string& moreSources = "") {
    // The positions are always "#pos" and the vertices element "#v", so these are the names that
    // primitive elements must use. The extra sources stand before the vertices and the primitives,
    // and inputs in the primitives can refer back to them.
    return "<library_geometries><geometry id=\"g\"><mesh>" + FloatSource("pos", positions, count, 3, kXyz) +
           moreSources + "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>" +
           primitives + "</mesh></geometry></library_geometries>\n";
}

std::string VisualScene(const std::string& nodes) {
    // The scene element at the end selects "#vs"; the tests see this choice as visibleSubscene.
    return "<library_visual_scenes><visual_scene id=\"vs\" name=\"Scene\">" + nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#vs\"/></scene>\n";
}

// Corners 0 to 3 go round the face at z = -1 and corners 4 to 7 round the face at z = 1, so corner
// i + 4 lies directly above corner i.
const char* kCube =
    "-1 -1 -1 1 -1 -1 1 1 -1 -1 1 -1 -1 -1 1 1 -1 1 1 1 1 -1 1 1";
// Two triangles per face, 12 in all with 36 indices. The winding is counter-clockwise seen from
// outside: 0 2 1 on the lower face has its normal along -z. Neighbours therefore run along a
// shared edge in opposite directions.
const char* kCubeTriangles =
    "0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 1 2 6 1 6 5 2 3 7 2 7 6 3 0 4 3 4 7";

// The result of one load. It holds a reference to the scene, so what Scene() and Mesh() return can
// be used as long as this object lives.
struct Loaded {
    bool ok;
    // The last "DtSceneDae: " log line, or empty if there was none. A load that succeeds can still
    // leave a warning here, so a text in it does not mean that ok is false.
    std::string message;
    SharedRef scene;
    // This dereferences without a check, so it may be called only after Load has filled in the
    // scene.
    DtSceneDae& Scene() { return *scene.As<DtSceneDae>(); }
    // An index past the end gives null instead of a failed access, which lets a test ask whether a
    // mesh was dropped.
    DtMeshdata* Mesh(uint32_t i = 0) {
        return i < Scene().meshes.Count() ? Scene().meshes[i].As<DtMeshdata>() : nullptr;
    }
};

// Wraps the body in the COLLADA root and loads it into a fresh scene. The scene is returned even
// when the load fails, so that tests can check what a failed load leaves behind.
Loaded Load(const std::string& body, uint32_t options = 0) {
    Loaded r;
    r.scene = SharedRef(new DtSceneDae);
    r.Scene().SetImportOptions(options);
    // The capture has to exist before the load starts, or the lines logged during it would be
    // missed.
    LogCapture log;
    r.ok = r.Scene().Load(StreamOf(std::string(kHead) + body + "</COLLADA>\n"));
    // rfind with position 0 matches only at the start of the line, so it acts as a prefix test.
    // Each match overwrites the one before, which leaves the last message.
    for (const auto& line : log.Lines())
        if (line.second.rfind("DtSceneDae: ", 0) == 0)
            r.message = line.second;
    return r;
}

// The message part of the log line.
std::string MessageOf(const std::string& line) {
    size_t colon = line.find(": ", std::string("DtSceneDae: At line ").size());
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

TEST(DaeSceneTest, BoxLoadsValidatesAndTurnsIntoZUp) {
    Loaded r = Load(Asset("Y_UP", "0.01") +
                    Geometry(kCube, 8,
                             std::string("<triangles count=\"12\" material=\"skin\"><input semantic=\"VERTEX\" "
                                         "source=\"#v\" offset=\"0\"/><p>") +
                                 kCubeTriangles + "</p></triangles>") +
                    VisualScene("<node id=\"box\" name=\"Box\"><translate sid=\"t\">1 2 3</translate>"
                                "<instance_geometry url=\"#g\"/></node>"));
    ASSERT_TRUE(r.ok) << r.message;
    DtSceneDae& scene = r.Scene();
    EXPECT_TRUE(scene.Validate());
    // One triangles element in one geometry makes one mesh, and the node refers to it instead of
    // holding a copy.
    ASSERT_EQ(scene.meshes.Count(), 1u);
    DtMeshdata& mesh = *r.Mesh();
    EXPECT_EQ(mesh.primitiveType, uint32_t(kPrimitive_Triangles));
    EXPECT_EQ(mesh.primitiveCount, 12u);
    EXPECT_EQ(mesh.positionIndices.Count(), 36u);
    // There is one material index per triangle, not one per corner: 12 against the 36 position
    // indices.
    EXPECT_EQ(mesh.materialIndices.Count(), 12u);
    ASSERT_EQ(mesh.materials.Count(), 1u);
    EXPECT_TRUE(mesh.materials[0].name.EqualsCString("skin"));
    EXPECT_TRUE(mesh.name.EqualsCString("g"));
    EXPECT_EQ(scene.unit, 0.01f);
    // Y up: (x, y, z) becomes (x, -z, y); the first corner (-1, -1, -1) becomes (-1, 1, -1).
    EXPECT_EQ(mesh.positions[0].x, -1.0f);
    EXPECT_EQ(mesh.positions[0].y, 1.0f);
    EXPECT_EQ(mesh.positions[0].z, -1.0f);
    ASSERT_EQ(scene.nodes.Count(), 1u);
    EXPECT_EQ(scene.nodes[0].local.translation.x, 1.0f);
    // The node's translation is turned in the same way as the vertices: (1, 2, 3) becomes (1, -3,
    // 2). If only one of the two were turned, the box would stand in the wrong place.
    EXPECT_EQ(scene.nodes[0].local.translation.y, -3.0f);
    EXPECT_EQ(scene.nodes[0].local.translation.z, 2.0f);
    ASSERT_EQ(scene.instances.Count(), 1u);
    // An instance is a pair of kind and value. For a resolved mesh the value is the index into
    // meshes; for a reference left as a name it is the text's place in the scene's strings.
    EXPECT_EQ(scene.instances[0].first, kInstance_Mesh);
    EXPECT_EQ(scene.instances[0].second, 0u);
    ASSERT_EQ(scene.subscenes.Count(), 1u);
    EXPECT_STREQ(scene.Text(scene.subscenes[0].name), "Scene");
    EXPECT_EQ(scene.visibleSubscene, 0u);
    EXPECT_EQ(scene.FindNodeById("box"), 0u);
    EXPECT_STREQ(scene.GetNodeAttribute(0, "name"), "Box");
    ASSERT_EQ(scene.transforms.Count(), 1u);
    // The sid of the translate element is kept as the name of its transform.
    EXPECT_STREQ(scene.Text(scene.transforms[0].name), "t");
}

TEST(DaeSceneTest, AccessorReadersFillPositions) {
    // Each row replaces the whole "pos" source. The expected positions are flattened to x, y, z in
    // turn, and an empty list means that no positions arrive, whether or not a mesh is left.
    struct Row {
        const char* name;
        std::string source;
        std::vector<float> positions;
    } rows[] = {
        {"numbers with exponent and leading point", FloatSource("pos", "1 -2.5e1 .5 0 0 0", 2, 3, kXyz),
         {1, -25, 0.5f, 0, 0, 0}},
        {"stride 4 with an unnamed fourth param",
         FloatSource("pos", "1 2 3 9 4 5 6 9", 2, 4, std::string(kXyz) + "<param type=\"float\"/>"), {1, 2, 3, 4, 5, 6}},
        {"unnamed second param skipped",
         FloatSource("pos", "1 9 2 3 4 9 5 6", 2, 4,
                     "<param name=\"X\" type=\"float\"/><param type=\"float\"/><param name=\"Y\" type=\"float\"/>"
                     "<param name=\"Z\" type=\"float\"/>"),
         {1, 2, 3, 4, 5, 6}},
        {"text short of the count: the array holds what the text holds, the lines' mesh is dropped",
         "<source id=\"pos\"><float_array count=\"6\">1 2</float_array><technique_common>"
         "<accessor count=\"2\" stride=\"3\">" + std::string(kXyz) + "</accessor></technique_common></source>",
         {}},
        {"a count of four billion allocates nothing",
         "<source id=\"pos\"><float_array count=\"4000000000\">1 2 3 4 5 6</float_array><technique_common>"
         "<accessor count=\"4000000000\" stride=\"3\">" + std::string(kXyz) + "</accessor></technique_common></source>",
         {1, 2, 3, 4, 5, 6}},
        {"no params used: nothing read",
         "<source id=\"pos\"><float_array count=\"3\">1 2 3</float_array><technique_common>"
         "<accessor count=\"1\" stride=\"3\"><param type=\"float\"/></accessor></technique_common></source>",
         {}},
    };
    for (const Row& row : rows) {
        LogCapture log;
        SharedRef sceneRef(new DtSceneDae);
        DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
        // Z_UP leaves the coordinates as written, so the rows can compare them directly. The
        // single line uses indices 0 and 1 and so needs two positions; with fewer, the mesh is
        // dropped but the load still succeeds.
        bool ok = scene.Load(StreamOf(std::string(kHead) + Asset("Z_UP") +
                                      "<library_geometries><geometry id=\"g\"><mesh>" + row.source +
                                      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>"
                                      "<lines count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                      "<p>0 1</p></lines></mesh></geometry></library_geometries>" +
                                      VisualScene("<node/>") + "</COLLADA>"));
        ASSERT_TRUE(ok) << row.name;
        std::vector<float> got;
        // A dropped mesh leaves the list empty, and then got stays empty too, as those rows
        // expect.
        if (!scene.meshes.IsEmpty()) {
                        for (const Vec3& p : scene.meshes[0].As<DtMeshdata>()->positions) {
                got.push_back(p.x);
                got.push_back(p.y);
                got.push_back(p.z);
            }
        }
        EXPECT_EQ(got, row.positions) << row.name;
    }
}

// Calls the element actions directly, without XML, to see which components of a tuple an accessor
// will read. Bit i of the mask stands for component i.
TEST(DaeSceneTest, ParamMasks) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    reader.pool.AddString("id");
    reader.pool.AddString("s");
    reader.attributeBase = 0;
    DaeReader::OnSourceStart(reader);
    // Plays one param element. attributeBase is moved to the end of the pool first, so that only
    // the strings added after it count as this element's attributes; they go in as name, value
    // pairs. A null argument leaves the attribute out altogether.
    auto param = [&](const char* type, const char* name) {
        reader.attributeBase = reader.pool.EntryCount();
        if (type) {
            reader.pool.AddString("type");
            reader.pool.AddString(type);
        }
        if (name) {
            reader.pool.AddString("name");
            reader.pool.AddString(name);
        }
        DaeReader::OnParam(reader);
    };
    // The accessor is looked up afresh on each call, because OnAccessorStart begins again with a
    // new mask.
    auto mask = [&] { return reader.currentSource.As<DOM::SourceRecord>()->accessor.As<DOM::AccessorRecord>()->paramMask; };
    DaeReader::OnAccessorStart(reader);
    param("float", "X");
    param("float", nullptr);
    param("float", "Z");
    // X takes bit 0 and Z bit 2. The unnamed float in between sets no bit but still uses up its
    // position, which is how a filler value in a tuple is stepped over.
    EXPECT_EQ(mask(), 0b101u) << "outside an animation";
    // An entry on the stack is enough to count as being inside an animation, even though the
    // reference is null. There an unnamed float is read as well.
    reader.animationStack.Append(SharedRef());
    DaeReader::OnAccessorStart(reader);
    param("float", "X");
    param("float", nullptr);
    param("float", "Z");
    EXPECT_EQ(mask(), 0b111u) << "inside an animation";
    reader.animationStack.Clear();
    DaeReader::OnAccessorStart(reader);
    param("float4x4", nullptr);
    param("float", "W");
    // A float4x4 covers 16 components, bits 0 to 15, even without a name, so the param after it
    // gets bit 16.
    EXPECT_EQ(mask(), 0x1FFFFu) << "float4x4 then a named param: bits 0 to 16";
    DaeReader::OnAccessorStart(reader);
    // These take bits 0 to 29, so the matrix after them would cover bits 30 to 45, of which only
    // 30 and 31 exist. The last param lies beyond the mask altogether and must not disturb it.
    for (int i = 0; i < 30; ++i)
        param("name", nullptr);
    param("float4x4", nullptr);
    param("float", "late");
    EXPECT_EQ(mask(), 0xFFFFFFFFu) << "a float4x4 near the top sets only the bits that exist";
}

// Runs whole documents through the primitive elements and checks the triangles that result.
// Polygons are split as a fan from their first corner: 0 1 2 3 gives 0 1 2 and 0 2 3.
TEST(DaeSceneTest, GeometryCases) {
    const std::string vertexInput = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // Four corners of a unit square and a fifth point at (2, 0, 0), so the valid indices are 0 to
    // 4.
    const char* square = "0 0 0 1 0 0 1 1 0 0 1 0 2 0 0";
    struct Row {
        const char* name;
        std::string primitives;
        bool ok;
        // The last message without its line number. It may be a warning on a load that succeeds,
        // and the empty text demands that nothing was logged.
        const char* message;
        // Empty on a row that loads means that the mesh is dropped. In the orientation row, 0 1 2
        // 3 2 fans into 0 1 2, 0 2 3 and 0 3 2; the last two have the same corners in opposite
        // order, which brings the warning, yet the mesh is kept.
        std::vector<uint32_t> indices;  // position indices, when ok
        uint32_t triangles;
    } rows[] = {
        {"polylist of a quad and a triangle",
         "<polylist count=\"2\">" + vertexInput + "<vcount>4 3</vcount><p>0 1 2 3 1 4 2</p></polylist>", true, "",
         {0, 1, 2, 0, 2, 3, 1, 4, 2}, 3},
        {"polygons with more p elements than its count",
         "<polygons count=\"2\">" + vertexInput + "<p>0 1 2</p><p>0 2 3</p><p>1 4 2</p></polygons>", false,
         "Wrong polygon count.", {}, 0},
        {"triangles ending one tuple early", "<triangles count=\"2\">" + vertexInput + "<p>0 1 2 0 2</p></triangles>",
         false, "Mesh failed to validate.", {}, 0},
        {"a bad number", "<triangles count=\"1\">" + vertexInput + "<p>0 x 2</p></triangles>", false,
         "Mesh failed to validate.", {}, 0},
        {"an index past the positions", "<triangles count=\"1\">" + vertexInput + "<p>1a 0 1</p></triangles>", true,
         "Mesh failed to validate.", {}, 0},
        {"lines then triangles", "<lines count=\"1\">" + vertexInput + "<p>0 1</p></lines><triangles count=\"1\">" +
                                     vertexInput + "<p>0 1 2</p></triangles>",
         false, "cannot read <p>", {}, 0},
        {"a polygon of two corners distributes nothing",
         "<polygons count=\"2\">" + vertexInput + "<p>0 1</p><p>0 1 2</p></polygons>", true, "", {0, 1, 2}, 1},
        {"vcount entries of two corners",
         "<polylist count=\"2\">" + vertexInput + "<vcount>2 3</vcount><p>3 4 0 1 2</p></polylist>", true, "",
         {0, 1, 2}, 1},
        {"an offset of 32", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"32\"/>"
                            "<p>0 1 2</p></triangles>",
         false, "Mesh failed to validate.", {}, 0},
        {"inconsistent orientation warns",
         "<polygons count=\"1\">" + vertexInput + "<p>0 1 2 3 2</p></polygons>", true,
         "Inconsistent triangle orientation in geometry g.", {0, 1, 2, 0, 2, 3, 0, 3, 2}, 3},
        {"a huge triangle count with a short list",
         "<triangles count=\"4000000000\">" + vertexInput + "<p>0 1 2</p></triangles>", false,
         "Mesh failed to validate.", {}, 0},
    };
    // A refused index list leaves its text unread: the primitive element then fails at its end, but
    // the mesh's content still matches, so the mesh's end action runs and its validation warning
    // (the corners read without their primitives) is the last message before the load fails.
    for (const Row& row : rows) {
        Loaded r = Load(Asset("Z_UP") + Geometry(square, 5, row.primitives) +
                        VisualScene("<node><instance_geometry url=\"#g\"/></node>"));
        EXPECT_EQ(r.ok, row.ok) << row.name << ": " << r.message;
        if (!row.ok) {
            EXPECT_EQ(MessageOf(r.message), row.message) << row.name;
            // A failed load must not leave a half-read mesh in the scene.
            EXPECT_EQ(r.Scene().meshes.Count(), 0u) << row.name;
            continue;
        }
        EXPECT_EQ(MessageOf(r.message), row.message) << row.name;
        DtMeshdata* mesh = r.Mesh();
        if (row.indices.empty()) {
            EXPECT_EQ(mesh, nullptr) << row.name << ": dropped";
            // Kind 5 is a geometry known only by name. The load still succeeds when a mesh is
            // dropped, so the instance must not hold an index to a mesh that is gone.
            EXPECT_EQ(r.Scene().instances[0].first, 5u) << row.name << ": its instance stays a name";
            continue;
        }
        ASSERT_NE(mesh, nullptr) << row.name;
        EXPECT_EQ(std::vector<uint32_t>(mesh->positionIndices.begin(), mesh->positionIndices.end()), row.indices)
            << row.name;
        EXPECT_EQ(mesh->primitiveCount, row.triangles) << row.name;
        EXPECT_EQ(mesh->materialIndices.Count(), row.triangles) << row.name;
        EXPECT_TRUE(r.Scene().Validate()) << row.name;
    }
}

TEST(DaeSceneTest, IndexNumbersAndInputLimits) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    Array<uint32_t> indices;
    // The input carries a pointer to its destination, so the parsed indices land directly in the
    // local array.
    reader.primitiveInputs.Append(DaeInput{2, 0, &indices, SharedRef()});
    // Letters count as digits from 10 upwards while the base stays ten: "1a" is 1 * 10 + 10 = 20
    // and "A" is 10. A leading plus is accepted, and a line break separates numbers as a blank
    // does.
    const std::string text = " 1a\n+3 A";
    const char* cursor = text.data();
    ASSERT_TRUE(reader.ParseIndexTuples(3, 1, cursor, text.data() + text.size()));
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()), (std::vector<uint32_t>{20, 3, 10}));
    Array<DaeInput> list;
    // The offset is checked before the reference is looked up: "#p" does not exist here either,
    // but the message is about the offset.
    EXPECT_FALSE(reader.HandleSourceReferenceIndexed(2, "#p", 32, list));
    EXPECT_EQ(reader.message, "Element uses more than 32 inputs.");
    EXPECT_FALSE(reader.HandleSourceReferenceIndexed(1, "#elsewhere", 0, list));
    EXPECT_EQ(reader.message, "VERTEX does not refer to a source in the same mesh.");
    // Semantic 1 is VERTEX. It stands for the inputs of a whole vertices element, so the plain
    // call refuses it whatever the reference says.
    EXPECT_FALSE(reader.HandleSourceReference(1, "#p"));
    EXPECT_EQ(reader.message, "For semantic VERTEX, must use function HandleSourceReferenceIndexed.");
    // The first parse was given the cursor to advance, so the second has to start again at the
    // beginning of the text.
    cursor = text.data();
    EXPECT_FALSE(reader.ParseIndexTuples(1, 32, cursor, text.data() + text.size()));
    EXPECT_EQ(reader.message, "Max number of input elements exceeded.");
}

TEST(DaeSceneTest, InputsAndMaterials) {
    const std::string normals = FloatSource("nrm", "0 0 1", 1, 3, kXyz);
    // The first element has two inputs, so its list holds pairs: 0 0 1 0 2 0 is positions 0, 1, 2
    // with normal 0 each time. The other two have positions only. All three elements end up in one
    // mesh.
    const std::string prims =
        "<triangles count=\"1\" material=\"red\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 2 3</p></triangles>"
        "<triangles count=\"1\" material=\"red\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 3 1</p></triangles>";
    Loaded r = Load(Asset("Z_UP") + Geometry("0 0 0 1 0 0 1 1 0 0 1 0", 4, prims, normals) +
                    VisualScene("<node><instance_geometry url=\"#g\"/></node>"));
    ASSERT_TRUE(r.ok) << r.message;
    DtMeshdata& mesh = *r.Mesh();
    // Nine corners need nine entries although only three have normals in the file. The padding
    // keeps this list parallel to the position indices.
    EXPECT_EQ(std::vector<uint32_t>(mesh.normalIndices.begin(), mesh.normalIndices.end()),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "the corners of elements without normals get index 0";
    ASSERT_EQ(mesh.materials.Count(), 2u);
    EXPECT_TRUE(mesh.materials[0].name.EqualsCString("red"));
    EXPECT_TRUE(mesh.materials[1].name.EqualsCString("(dummy)"));
    // Materials are matched by name, so the third element finds "red" again at index 0 instead of
    // adding a third entry. The element without a material gets the "(dummy)" entry, index 1.
    EXPECT_EQ(std::vector<uint32_t>(mesh.materialIndices.begin(), mesh.materialIndices.end()),
              (std::vector<uint32_t>{0, 1, 0}));

    struct Row {
        const char* name;
        std::string more;  // sources and vertices inputs
        const char* message;
    } rows[] = {
        {"one source under two semantics", "<input semantic=\"NORMAL\" source=\"#pos\"/>",
         "Multiple semantics for same source."},
        {"a second POSITION source", "<input semantic=\"POSITION\" source=\"#nrm\"/>",
         "Multiple sources for same semantic."},
        {"an unknown semantic", "<input semantic=\"SPEED\" source=\"#nrm\"/>", "Semantic not recognized."},
        {"a url to nowhere", "<input semantic=\"NORMAL\" source=\"#none\"/>",
         "URL not found (unsupported, if it was external)."},
        {"a controller semantic in a mesh", "<input semantic=\"JOINT\" source=\"#nrm\"/>",
         "Controller input outside a controller."},
    };
    for (const Row& row : rows) {
        // Written out here because Geometry gives its vertices element a single input, and these
        // rows need a second one beside POSITION.
        std::string geometry = "<library_geometries><geometry id=\"g\"><mesh>" +
                               FloatSource("pos", "0 0 0 1 0 0 0 1 0", 3, 3, kXyz) + normals +
                               "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/>" + row.more +
                               "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/>"
                               "<p>0 1 2</p></triangles></mesh></geometry></library_geometries>";
        Loaded bad = Load(Asset("Z_UP") + geometry + VisualScene("<node/>"));
        // A bad input in vertices is reported and left out, but does not stop the load. The rows
        // can still form a triangle, as "#pos" was already taken as POSITION.
        EXPECT_TRUE(bad.ok) << row.name << ": the input is only missing";
        EXPECT_EQ(MessageOf(bad.message), row.message) << row.name;
    }
    // A geometry without an id fails the load, even when its mesh is empty.
    Loaded anonymous = Load("<library_geometries><geometry><mesh/></geometry></library_geometries>" +
                            VisualScene("<node/>"));
    EXPECT_FALSE(anonymous.ok);
    EXPECT_EQ(MessageOf(anonymous.message), "Anonymous geometry.");
}

TEST(DaeSceneTest, NodesTransformsAndInstances) {
    // Nodes are numbered in document order across both libraries: shared is 0, a is 1, its child b
    // is 2, later is 3 and the second b is 4. Each library makes a subscene, so the visual scene
    // is subscene 1.
    Loaded r = Load(Asset("Z_UP") +
                    "<library_nodes id=\"lib\"><node id=\"shared\" name=\"\"/></library_nodes>" +
                    VisualScene("<node id=\"a\"><translate>1 2 3</translate><rotate>0 0 1 90</rotate>"
                                "<instance_geometry url=\"lib.dae#g\"/><instance_node url=\"#later\"/>"
                                "<instance_node url=\"#a\"/><instance_node url=\"#shared\"/>"
                                "<node id=\"b\"><scale>2 2 2</scale><instance_node url=\"#a\"/></node></node>"
                                "<node id=\"later\"/><node id=\"b\"/>"));
    ASSERT_TRUE(r.ok) << r.message;
    DtSceneDae& scene = r.Scene();
    EXPECT_TRUE(scene.Validate());
    ASSERT_EQ(scene.nodes.Count(), 5u);
    EXPECT_EQ(scene.subscenes.Count(), 2u);
    EXPECT_STREQ(scene.Text(scene.subscenes[0].name), "lib");
    EXPECT_EQ(scene.visibleSubscene, 1u);
    EXPECT_STREQ(scene.GetNodeAttribute(0, "id"), "shared");
    // Names and values are counted separately, so two attributes make 4 entries. Leaving out the
    // empty value would shift each pair after it.
    EXPECT_EQ(scene.nodes[0].attributeCount, 4u) << "the empty name keeps the pairs aligned";
    // Translate, then rotate 90 degrees about z: T x R.
    const Mat34& a = scene.nodes[1].local;
    // The order of the transforms shows here: with R x T the translation would come out as (-2, 1,
    // 3).
    EXPECT_EQ(a.translation.x, 1.0f);
    EXPECT_EQ(a.translation.y, 2.0f);
    EXPECT_EQ(a.translation.z, 3.0f);
    // The tolerance is needed because the sine and cosine of 90 degrees are computed in floating
    // point.
    EXPECT_NEAR(a.linear.At(0, 1), -1.0f, 1e-6f);
    EXPECT_NEAR(a.linear.At(1, 0), 1.0f, 1e-6f);
    // The count includes the node itself: a and its child b.
    EXPECT_EQ(scene.nodes[1].subtreeSize, 2u);
    EXPECT_EQ(scene.nodes[2].parent, 1u);
    // Instances of node a: an external geometry, later (not yet started), itself, shared; of b: a.
    ASSERT_EQ(scene.instances.Count(), 5u);
    EXPECT_EQ(scene.instances[0].first, 5u);
    EXPECT_STREQ(scene.Text(scene.instances[0].second), "lib.dae#g");
    // Kind 6 is a node known only by name. References are resolved while reading, and "#later" has
    // not been started when its instance is met.
    EXPECT_EQ(scene.instances[1].first, 6u);
    EXPECT_STREQ(scene.Text(scene.instances[1].second), "#later");
    // Resolving this would make the node contain itself, and a walk through the instances would
    // never end.
    EXPECT_EQ(scene.instances[2].first, 6u) << "a node instancing itself stays a name";
    EXPECT_EQ(scene.instances[3].first, kInstance_Node);
    EXPECT_EQ(scene.instances[3].second, 0u);
    EXPECT_EQ(scene.instances[4].first, 6u) << "an ancestor stays a name";
    EXPECT_EQ(scene.FindNodeById("b"), 4u) << "the later of two equal ids";
    // Each instance has two entries here, those left as names included, so the two arrays have to
    // grow together.
    EXPECT_EQ(scene.bindingRanges.Count(), 2 * scene.instances.Count());

    Loaded noUrl = Load(VisualScene("<node><instance_geometry/></node>"));
    EXPECT_FALSE(noUrl.ok);
    EXPECT_EQ(MessageOf(noUrl.message), "Url required.");
    Loaded badMatrix = Load(VisualScene("<node><matrix>1 0 0</matrix></node>"));
    EXPECT_FALSE(badMatrix.ok);
    EXPECT_EQ(MessageOf(badMatrix.message), "Wrong format in element content.");
}

// The first position is (0, 1, 0), so each row shows where the file's y axis ends up. The inner
// asset in the node says Z up and meter 7, and a row would fail if it took effect.
TEST(DaeSceneTest, UpAxesAndUnits) {
    struct Row {
        const char* name;
        std::string asset;
        Vec3 expected;
        float unit;
    } rows[] = {
        {"Y up", Asset("Y_UP"), {0, 0, 1}, 1},
        {"no asset keeps Y up", "", {0, 0, 1}, 1},
        {"X up", Asset("X_UP", "2.5"), {-1, 0, 0}, 2.5f},
        {"Z up", Asset("Z_UP"), {0, 1, 0}, 1},
    };
    for (const Row& row : rows) {
        Loaded r = Load(row.asset +
                        Geometry("0 1 0 0 0 0 1 0 0", 3,
                                 "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                 "<p>0 1 2</p></triangles>") +
                        VisualScene("<node><asset><created/><modified/><unit meter=\"7\"/><up_axis>Z_UP</up_axis>"
                                    "</asset><instance_geometry url=\"#g\"/></node>"));
        ASSERT_TRUE(r.ok) << row.name << ": " << r.message;
        const Vec3 p = r.Mesh()->positions[0];
        // Turning Y up negates a zero and may give -0; the comparison treats that as equal to 0.
        EXPECT_EQ(p.x, row.expected.x) << row.name;
        EXPECT_EQ(p.y, row.expected.y) << row.name;
        EXPECT_EQ(p.z, row.expected.z) << row.name;
        EXPECT_EQ(r.Scene().unit, row.unit) << row.name << ": a node's asset does not count";
    }
}

class WorkerStack : public Thread {
public:
    // The stack is one mebibyte. The size is set in the constructor so that it is in place before
    // anyone can call Start.
    explicit WorkerStack(std::function<void()> work) : body(std::move(work)) { SetStackSize(0x100000); }
    uint32_t Run() override {
        body();
        return 0;
    }

private:
    std::function<void()> body;
};

// Builds the text with two loops, not by recursion, so its own depth never matters. Depth 2 gives
// two opening tags followed by two closing ones.
std::string NestedNodes(uint32_t depth) {
    std::string out;
    for (uint32_t i = 0; i < depth; ++i)
        out += "<node>";
    for (uint32_t i = 0; i < depth; ++i)
        out += "</node>";
    return out;
}

// The limit on depth is only useful if the deepest allowed document fits on a small stack, so both
// loads run on a thread of a known size. 1000 levels must load and 1001 must be refused with a
// message, not a crash.
TEST(DaeSceneTest, ThousandNestedNodesOnTheWorkerStack) {
    // The thread writes these through references, so they are declared before it and read only
    // after Join.
    Loaded deepest, tooDeep;
    WorkerStack thread([&] {
        deepest = Load(Asset("Z_UP") + VisualScene(NestedNodes(1000)));
        tooDeep = Load(Asset("Z_UP") + VisualScene(NestedNodes(1001)));
    });
    // Zero means that the thread did not start; the results would then have no scene to look at.
    ASSERT_NE(thread.Start(), 0u);
    thread.Join();
    EXPECT_TRUE(deepest.ok) << deepest.message;
    EXPECT_EQ(deepest.Scene().nodes.Count(), 1000u);
    EXPECT_TRUE(deepest.Scene().Validate());
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(MessageOf(tooDeep.message), "Max node depth exceeded; maybe an infinite instancing recursion.");
}

}  // namespace

namespace {

TEST(DaeSceneTest, FuzzSeedDocumentLoads) {
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    // The macro must be a string literal, since it is joined to the path at compile time. Binary
    // mode keeps the bytes as they are on every platform.
    FILE* f = std::fopen(AQUASIM_SOURCE_DIR "/code/fuzz/corpus/SceneDae/box.dae", "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    char chunk[4096];
    size_t n;
    // Only the n bytes actually read are appended, so a short last chunk adds nothing stale and a
    // zero byte does not cut the text off.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    ASSERT_TRUE(scene.Load(StreamOf(bytes)));
    EXPECT_TRUE(scene.Validate());
    // This and the counts below describe the contents of box.dae and have to change along with it.
    ASSERT_EQ(scene.meshes.Count(), 1u);
    EXPECT_EQ(scene.meshes[0].As<DtMeshdata>()->primitiveCount, 12u);
    EXPECT_EQ(scene.nodes.Count(), 3u);
    EXPECT_EQ(scene.unit, 0.01f);
    EXPECT_EQ(scene.visibleSubscene, 1u);
    EXPECT_EQ(scene.instances.Count(), 4u);
}

}  // namespace

namespace {

// A source built through the actions: attributes of the array element, its text, the accessor's
// attributes and its params (type, name).
struct SourceBuilder {
    // The scene must be declared before the reader, which takes its address on construction;
    // members are built in this order and destroyed in reverse.
    DtScenedata scene;
    DaeReader reader{&scene, 0};

    // The strings are attribute names and values in turn. Those of earlier elements stay in the
    // pool, and moving attributeBase to its end is what hides them.
    void Element(std::initializer_list<const char*> attributes) {
        reader.attributeBase = reader.pool.EntryCount();
        for (const char* text : attributes)
            reader.pool.AddString(text);
    }
    // Calls the actions in the order in which a document would: source, array, accessor, params.
    // The record returned is the reader's current source, so use it before building the next one.
    DOM::SourceRecord& Source(const char* id, DaeTextAction array, const char* count, const std::string& text,
                              const char* accessorCount, const char* stride,
                              std::vector<std::pair<const char*, const char*>> params) {
        Element({"id", id});
        DaeReader::OnSourceStart(reader);
        Element({"count", count});
        array(reader, text.data(), text.data() + text.size());
        Element({"count", accessorCount, "stride", stride});
        DaeReader::OnAccessorStart(reader);
        for (const auto& p : params) {
            if (p.second)
                Element({"type", p.first, "name", p.second});
            else
                Element({"type", p.first});
            DaeReader::OnParam(reader);
        }
        return *reader.currentSource.As<DOM::SourceRecord>();
    }
};

TEST(DaeSceneTest, NamesMatricesColoursAndMissingDestinations) {
    SourceBuilder b;
    // Two blanks, a carriage return with a line feed, and a tab all separate names without making
    // empty ones between them.
    DOM::SourceRecord& names = b.Source("joints", &DaeReader::OnNameArray, "3", "\nhip  knee\r\n\tfoot\n", "3", "1",
                                        {{"name", "JOINT"}});
    BlobPool joints;
    ASSERT_TRUE(b.reader.ReadAccessorNames(joints, names));
    ASSERT_EQ(joints.EntryCount(), 3u) << "a leading line break makes no empty first name";
    EXPECT_STREQ(joints.Text(0), "hip");
    EXPECT_STREQ(joints.Text(2), "foot");
    // The destination already holds names, and a second source for it is refused instead of
    // appended.
    EXPECT_FALSE(b.reader.ReadAccessorNames(joints, names));
    EXPECT_EQ(b.reader.message, "Multiple sources for same semantic.");
    // An unnamed float outside an animation sets no bit, so there is nothing to read, and that
    // counts as success.
    DOM::SourceRecord& unused = b.Source("u", &DaeReader::OnNameArray, "2", "a b", "2", "1", {{"float", nullptr}});
    BlobPool none;
    EXPECT_TRUE(b.reader.ReadAccessorNames(none, unused)) << "an empty mask reads nothing";
    EXPECT_EQ(none.EntryCount(), 0u);

    // Two matrices of 16 numbers each, row by row, with the translation in the last column: (7, 8,
    // 9) in the first and (1, 2, 3) in the second. Index 11 is row 2, column 3.
    std::string matrix = "1 0 0 7 0 1 0 8 0 0 1 9 0 0 0 1 2 0 0 1 0 2 0 2 0 0 2 3 0 0 0 1";
    DOM::SourceRecord& bind = b.Source("ibm", &DaeReader::OnFloatArray, "32", matrix, "2", "16",
                                       {{"float4x4", nullptr}});
    Array<Mat4> matrices;
    ASSERT_TRUE(b.reader.ReadAccessorMat4(matrices, bind, false));
    ASSERT_EQ(matrices.Count(), 2u);
    EXPECT_EQ(matrices[0].m[3], 7.0f) << "row-major as written";
    EXPECT_EQ(matrices[1].m[11], 3.0f);

    DOM::SourceRecord& colours = b.Source("c", &DaeReader::OnFloatArray, "6", "0.1 0.2 0.3 0.4 0.5 0.6", "2", "3",
                                          {{"float", "R"}, {"float", "G"}, {"float", "B"}});
    Array<Vec4> rgba;
    ASSERT_TRUE(b.reader.ReadAccessorVec4(rgba, colours, false));
    ASSERT_EQ(rgba.Count(), 2u);
    EXPECT_EQ(rgba[1].z, 0.6f);
    EXPECT_EQ(rgba[1].w, 1.0f) << "an alpha the source does not give is 1";

    // The colours themselves are fine. This fails because no mesh is open in this reader.
    EXPECT_FALSE(b.reader.ReadSourceBySemantic(5, colours));
    EXPECT_EQ(b.reader.message, "Mesh input outside a mesh.") << "no mesh to receive it";
    DOM::SourceRecord& ints = b.Source("i", &DaeReader::OnIntArray, "3", "1 -2 3", "3", "1", {{"int", "I"}});
    Array<Vec3> nowhere;
    // Integers are refused, not converted, when floats are asked for.
    EXPECT_FALSE(b.reader.ReadAccessorVec3(nowhere, ints, false));
    EXPECT_EQ(b.reader.message, "Source type is not float.");
    DOM::SourceRecord& keys = b.Source("k", &DaeReader::OnFloatArray, "4", "0 1 2 3", "4", "1", {{"float", "TIME"}});
    EXPECT_TRUE(b.reader.ReadSourceBySemantic(9, keys));
    EXPECT_EQ(b.scene.floatPool.Count(), 4u) << "INPUT floats go to the float pool";
    // Unlike the names above, a repeated read appends here: the pool grows from 4 to 8 floats.
    EXPECT_TRUE(b.reader.ReadSourceBySemantic(9, keys)) << "a source shared by samplers is read for each";
    EXPECT_EQ(b.scene.floatPool.Count(), 8u);
}

TEST(DaeSceneTest, VcountIsSizedByItsText) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    // At four bytes each, an array sized by this attribute would take 16 GB. The text holds four
    // numbers, and only these decide the size.
    reader.primitiveCountAttribute = 4000000000u;
    const std::string text = "3 +4 a 2";
    ASSERT_TRUE(DaeReader::OnVcount(reader, text.data(), text.data() + text.size()));
    EXPECT_EQ(std::vector<uint32_t>(reader.vcount.begin(), reader.vcount.end()), (std::vector<uint32_t>{3, 4, 10, 2}));
}

}  // namespace

namespace {

// The float list's reading of one number must be the full scan's to the bit, whatever the form.
TEST(DaeSceneTest, FloatListReadsEveryFormAsTheFullScan) {
    // Picked for the edges of the format: signs without digits, a point at either end, digits
    // beyond a float's precision and words such as inf. 16777217 is 2^24 + 1, the first whole
    // number that a float cannot hold.
    std::vector<std::string> texts = {"0",         "-0",        "5.",          ".5",          "-.5",        "+3",
                                      "1.2.3",     "12345678",  "123456789",   "16777217",    "0.333333343",
                                      "-1.67276255e-08", "1e3", "inf",         "-nan",        "0.00000000001",
                                      "9999999999.5", "4294967296", "99999999999999999999", "1.", "- 5", "+.e"};
    // The fixed seed makes each run try the same texts, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 2^32.
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = next();
        float f;
        // Random bits rather than random values, so that denormals, infinities and NaNs turn up as
        // well as numbers of every size.
        std::memcpy(&f, &bits, 4);
        char text[48];
        // Nine significant digits are enough to identify a float exactly. The longest "%.12f"
        // texts, with 39 digits before the point, do not fit into 48 bytes; snprintf cuts them off
        // and they are still numbers to scan.
        std::snprintf(text, sizeof text, i % 3 == 0 ? "%.9g" : i % 3 == 1 ? "%.6f" : "%.12f", double(f));
        texts.push_back(text);
        std::string digits;
        // Between 0 and 13 digits, then perhaps a point, then up to three more. With no digits and
        // a point the text starts with the point, as in ".7".
        for (uint32_t n = next() % 14; n > 0; --n)
            digits += char('0' + next() % 10);
        texts.push_back(digits + (next() % 2 ? "." : "") + std::to_string(next() % 1000));
    }
    for (const std::string& text : texts) {
        // Each scan moves its own pointer, so the places where they stop can be compared as well
        // as the values.
        const char* a = text.data();
        const char* b = text.data();
        const char* end = text.data() + text.size();
        float ours = 0;
        FloatScan full;
        bool scanned = ScanFloat(full, b, end);
        // Both must agree on what is not a number, too. In that case neither value means anything
        // and the comparison is skipped.
        ASSERT_EQ(ScanOneFloat(ours, a, end), scanned) << text;
        if (!scanned)
            continue;
        const float theirs = full.Value();
        uint32_t x, y;
        std::memcpy(&x, &ours, 4);
        std::memcpy(&y, &theirs, 4);
        // Comparing bits tells -0 from 0, which == would not. Two NaNs pass whatever their bits,
        // since a NaN is the only value that differs from itself.
        EXPECT_TRUE(x == y || (ours != ours && theirs != theirs)) << text;
        // Stopping at a different character would make the next number in a list start at the
        // wrong place, even if this value is right.
        EXPECT_EQ(a, b) << text;
    }
}

}  // namespace
