// DtSceneDae and the scene factory's COLLADA branch: recognition, loading, the log line, clearing on failure.
#include <gtest/gtest.h>

#include <string>

#include "ColladaTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/DaeReader.h"
#include "scene/data/collada/DtSceneDae.h"

using colladatest::LogCapture;
using colladatest::StreamOf;

namespace {

// What Detect keeps of one recognition: the class the factory chose and where it left the stream,
// so a row can check both after the scene is gone.
struct Detection {
    std::string type;  // "" for null
    uint32_t position;
};

// Runs the factory on a fresh stream over the given bytes without loading anything. The type name
// is copied into a std::string before the scene is deleted, and a null result becomes an empty
// name, which the rows use for "not recognised".
Detection Detect(const std::string& bytes) {
    SharedRef stream = StreamOf(bytes);
    Stream* s = stream.As<Stream>();
    DtScenedata* scene = DtScenedata::CreateFromStream(stream);
    // Tell comes after CreateFromStream, so it shows what recognition did to the position.
    Detection d{scene ? std::string(scene->TypeName().Chars()) : std::string(), s->Tell()};
    delete scene;
    return d;
}

// Entity references in a row, each one token, to place the root at an exact token number. Zero
// gives an empty string.
std::string EntityRefs(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "&r;";
    return out;
}

// The rows fix the edges of recognition. The name has to match whole, so one letter more or less
// fails, yet the closing bracket may be missing. The first start tag decides, so a COLLADA element
// nested in another root does not count. The search stops after 100 tokens: behind 99 references
// the root is token 100 and is found, behind 100 it is not.
TEST(DtSceneDaeTest, FactoryRecognisesTheFirstStartTag) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* type;
    } rows[] = {
        {"declaration and comments before the root",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- exported -->\n<!-- twice -->\n<COLLADA xmlns=\"x\">",
         "DtSceneDae"},
        {"root name only", "<COLLADA", "DtSceneDae"},
        {"another first element", "<?xml version=\"1.0\"?><scene><COLLADA/></scene>", ""},
        {"longer name", "<COLLADAX>", ""},
        {"shorter name", "<COLLAD>", ""},
        {"lexical errors are passed over", "<1><COLLADA>", "DtSceneDae"},
        {"99 tokens before the root", EntityRefs(99) + "<COLLADA>", "DtSceneDae"},
        {"100 tokens before any element", EntityRefs(100) + "<COLLADA>", ""},
        {"text only", "hello world", ""},
        {"empty", "", ""},
        {"native scene", std::string("\x03\xE7\x5C\xD7", 4) + std::string(40, '\0'), "DtScenedata"},
    };
    for (const Row& row : rows) {
        Detection d = Detect(row.bytes);
        EXPECT_EQ(d.type, row.type) << row.name;
        // Unrecognised input must leave a predictable position: "hello world" has 11 bytes and
        // expects 11, the empty row expects 0, and the row with 100 references, over 300 bytes
        // long, expects 16 although the search went much further.
        if (d.type.empty()) {
            EXPECT_EQ(d.position, std::min<uint32_t>(16, uint32_t(row.bytes.size())))
                << row.name << ": the stream goes back to where the first 16 bytes left it";
        }
    }
    // Tested apart from the rows because Detect calls Tell on its stream and so needs a real one.
    EXPECT_EQ(DtScenedata::CreateFromStream(SharedRef()), nullptr);
}

TEST(DtSceneDaeTest, NativeSceneStillReadsNatively) {
    DtScenedata original;
    original.unit = 0.25f;
    GrowableMemoryStream* out = new GrowableMemoryStream;
    // outRef keeps the stream alive; out is the same object under its concrete type, needed for
    // Bytes.
    SharedRef outRef(out);
    original.Write(outRef);
    std::string bytes(reinterpret_cast<const char*>(out->Bytes().Data()), out->Bytes().Count());
    SharedRef stream = StreamOf(bytes);
    DtScenedata* scene = DtScenedata::CreateFromStream(stream);
    ASSERT_NE(scene, nullptr);
    SharedRef keep(scene);
    EXPECT_STREQ(scene->TypeName().Chars(), "DtScenedata");
    // Recognition may have moved the stream, so it is wound back and Read gets the file from its
    // first byte.
    stream.As<Stream>()->Seek(0, kSeekStart);
    EXPECT_TRUE(scene->Read(stream));
    EXPECT_EQ(scene->unit, 0.25f);
}

// A grammar of one optional node element whose start action warns.
bool Warn(DaeReader& reader) {
    // The later message replaces the earlier: the test below expects one log line with the second
    // text. Returning true lets the load go on, so a message alone is a warning.
    reader.SetMessage("first warning.");
    reader.SetMessage("Inconsistent triangle orientation in geometry g.");
    return true;
}

// Rows for a root that holds any number of node elements, none included. The root's body is built
// from node, so both live in one object and node is filled in first.
struct WarningRows {
    DaeRule node;
    DaeRule root;
    WarningRows() {
        node.name = kDae_node;
        node.start = {{&Warn, false}};
        root.name = kDae_COLLADA;
        root.form = kDaeContent_Scoped;
        root.body = {dae::Any(dae::One(node))};
    }
};

TEST(DtSceneDaeTest, LoadLogsTheLastMessageWithItsLine) {
    // Static, so that the rows outlive the scene, which is handed their address.
    static WarningRows rows;
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    EXPECT_STREQ(scene.TypeName().Chars(), "DtSceneDae");
    EXPECT_EQ(scene.importOptions, 0u);
    scene.SetGrammar(&rows.root);
    {
        LogCapture log;
        EXPECT_TRUE(scene.Load(StreamOf("<COLLADA>\n\n<node/></COLLADA>")));
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kLogWarning);
        EXPECT_EQ(lines[0].second, "DtSceneDae: At line 3: Inconsistent triangle orientation in geometry g.");
    }
    {
        // Same scene, new load: the warning of the block above must not carry over.
        LogCapture log;
        EXPECT_TRUE(scene.Load(StreamOf("<COLLADA></COLLADA>")));
        EXPECT_TRUE(log.Lines().empty()) << "a success without a message logs nothing";
    }
    {
        LogCapture log;
        EXPECT_FALSE(scene.Load(StreamOf("<COLLADA>\n<node/>\n<mesh/></COLLADA>")));
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kLogError);
        EXPECT_EQ(lines[0].second, "DtSceneDae: At line 3: Inconsistent triangle orientation in geometry g.")
            << "the failing start tag's line, the last message";
    }
    {
        LogCapture log;
        EXPECT_FALSE(scene.Load(StreamOf("<scene/>")));
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kLogError);
        EXPECT_EQ(lines[0].second, "DtSceneDae: At line 1: the root element is <scene>, not <COLLADA>")
            << "a failure no rule gave a message says what stopped the reading";
    }
    {
        LogCapture log;
        EXPECT_FALSE(scene.Load(SharedRef()));
        EXPECT_TRUE(log.Lines().empty()) << "a null stream logs nothing";
    }
}

// Leaves two kinds of trace: an array entry, which would pile up over repeated loads, and a
// changed scalar, which emptying the arrays alone would miss.
bool FillScene(DaeReader& reader) {
    reader.scene->nodes.Append(DtSceneNode{kSceneNone, 1, 0, 0, Mat34()});
    reader.scene->unit = 3.0f;
    return true;
}

TEST(DtSceneDaeTest, FailedLoadLeavesTheSceneEmptyAndLoadsDoNotAccumulate) {
    static DaeRule node, root;
    node.name = kDae_node;
    node.start = {{&FillScene, false}};
    root.name = kDae_COLLADA;
    root.form = kDaeContent_Scoped;
    root.body = {dae::Any(dae::One(node))};
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    scene.SetGrammar(&root);
    EXPECT_TRUE(scene.Load(StreamOf("<COLLADA><node/><node/></COLLADA>")));
    EXPECT_EQ(scene.nodes.Count(), 2u);
    EXPECT_TRUE(scene.Load(StreamOf("<COLLADA><node/></COLLADA>")));
    EXPECT_EQ(scene.nodes.Count(), 1u) << "the second load starts from a cleared scene";
    // The stray text comes after both nodes were appended, so the scene is already filled when the
    // load fails. Unit has to go from 3 back to 1 as well.
    EXPECT_FALSE(scene.Load(StreamOf("<COLLADA><node/><node/>text</COLLADA>")));
    EXPECT_EQ(scene.nodes.Count(), 0u);
    EXPECT_EQ(scene.unit, 1.0f);
}

TEST(DtSceneDaeTest, DocumentTableRefusesASkinWithoutSource) {
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    LogCapture log;
    // The line breaks matter: declaration 1, root 2, asset 3, library 4, and the controller with
    // its skin on 5, the line in the expected message.
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n<asset><created/><modified/>"
        "<unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n<library_controllers>\n<controller id=\"c\"><skin/></controller>"
        "</library_controllers>\n<scene><instance_visual_scene url=\"#v\"/></scene>\n</COLLADA>\n";
    EXPECT_FALSE(scene.Load(StreamOf(doc)));
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kLogError);
    EXPECT_EQ(lines[0].second, "DtSceneDae: At line 5: Source attribute undefined.");
    // Has to be set before Load. Bit 1 (value 2) makes the same document acceptable, because the
    // skin without a source sits inside a controller.
    scene.SetImportOptions(1u << 1);
    EXPECT_TRUE(scene.Load(StreamOf(doc))) << "option flag 1 skips controllers";
    EXPECT_FALSE(scene.Load(StreamOf("<COLLADA></COLLADA>"))) << "the scene element is required";
    SharedRef stream = StreamOf(doc);
    // Recognition does not depend on whether the document would load: this is the text that
    // default options refused above.
    DtScenedata* made = DtScenedata::CreateFromStream(stream);
    ASSERT_NE(made, nullptr);
    SharedRef keep(made);
    EXPECT_STREQ(made->TypeName().Chars(), "DtSceneDae");
}

// A whole document of the real rows: a triangle geometry and the visual scene that shows it.
std::string WholeDocument() {
    // The rows below cut at exact pieces of this text, such as the "-v" that ends the vertices id,
    // so a change in the helpers' wording can lose those cut points.
    return "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n"
           "<asset><created/><modified/><up_axis>Z_UP</up_axis></asset>\n<library_geometries>\n" +
           colladatest::DaeTriangleGeometry("g", {"m"}) + "</library_geometries>\n" +
           colladatest::DaeVisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>") + "</COLLADA>\n";
}

// The document up to (not including) the first occurrence of marker, plus tail.
std::string CutBefore(const std::string& marker, const std::string& tail = "") {
    // A marker that is not found is reported but does not stop the function: substr with npos then
    // returns the whole document plus the tail.
    const std::string whole = WholeDocument();
    const size_t at = whole.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    return whole.substr(0, at) + tail;
}

TEST(DtSceneDaeTest, FailuresNoRuleNamedSayWhatStoppedTheReading) {
    const std::string whole = WholeDocument();
    // Rows either cut the document short or splice something in, by joining the part before a
    // marker, the new text and the rest from a marker on. A cut inside a tag's name is blamed on
    // the parent, since the new element is not open yet, while a cut inside an attribute value is
    // blamed on the element itself. Dropping two characters removes the final line break and the
    // last bracket.
    struct Row {
        const char* name;
        std::string document;
        const char* message;
    } rows[] = {
        {"cut between the mesh's children", CutBefore("<vertices"), "unexpected end of file inside <mesh>"},
        {"cut inside a start tag's name", CutBefore("<vertices", "<verti"), "unexpected end of file inside <mesh>"},
        {"cut inside an attribute value", CutBefore("-v\"><input", "-"), "unexpected end of file inside <vertices>"},
        {"cut inside an end tag", CutBefore("</mesh>", "</me"), "unexpected end of file inside <mesh>"},
        {"cut inside a number list", whole.substr(0, whole.find("</float_array>") - 3),
         "unexpected end of file inside <float_array>"},
        {"cut inside a comment", CutBefore("<library_geometries>", "<!-- geo"),
         "unexpected end of file inside <COLLADA>"},
        {"cut inside the root's start tag", whole.substr(0, whole.find("version=\"1.4.1\">")),
         "unexpected end of file inside <COLLADA>"},
        {"cut inside the root's name", whole.substr(0, whole.find("<COLLADA") + 5),
         "unexpected end of file before the root element"},
        {"cut inside the declaration", whole.substr(0, 10), "unexpected end of file before the root element"},
        {"the last '>' missing", whole.substr(0, whole.size() - 2), "unexpected end of file inside <COLLADA>"},
        {"a mesh without sources", CutBefore("<mesh>", "<mesh></mesh></geometry></library_geometries></COLLADA>"),
         "incomplete <mesh>"},
        {"an element no row knows", CutBefore("<vertices", "<bogus/>") + whole.substr(whole.find("<vertices")),
         "unexpected <bogus> inside <mesh>"},
        {"an end tag of another element", CutBefore("</mesh>", "</geometry>") + whole.substr(whole.find("</mesh>")),
         "unexpected </geometry> inside <mesh>"},
        {"malformed markup",
         CutBefore("<vertices", "<vertices id=\"g-v\" =>") + whole.substr(whole.find("<input semantic=\"POSITION\"")),
         "malformed XML inside <vertices>"},
        {"stray text between elements", CutBefore("<vertices", "stray") + whole.substr(whole.find("<vertices")),
         "unexpected text inside <mesh>"},
    };
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    {
        LogCapture log;
        // The baseline: the uncut document loads silently, so a failure below comes from the row's
        // edit.
        EXPECT_TRUE(scene.Load(StreamOf(whole))) << "the whole document reads";
        EXPECT_TRUE(log.Lines().empty());
    }
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_FALSE(scene.Load(StreamOf(row.document))) << row.name;
        auto lines = log.Lines();
        ASSERT_FALSE(lines.empty()) << row.name;
        const std::string& first = lines[0].second;
        // "DtSceneDae: At line " is 20 characters long, so the search starts behind the colon
        // after the class name and finds the one after the line number. The message begins two
        // characters later; without a second colon the whole line is compared and shown.
        const size_t colon = first.find(": ", 20);
        EXPECT_EQ(first.rfind("DtSceneDae: At line ", 0), 0u) << row.name;
        EXPECT_EQ(colon == std::string::npos ? first : first.substr(colon + 2), row.message) << row.name;
    }
}

}  // namespace
