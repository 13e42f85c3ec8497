// OBJ and MTL readers: the example lines as tables, faces and fans, errors with their line numbers,
// probing, loading with material libraries (paths, retries, warnings) and material finishing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <filesystem>
#include <memory>
#include <vector>

#include "../../tools/modelgen/ModelFiles.h"
#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "SceneDataTestSupport.h"
#include "core/FsHostTree.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshObj.h"
#include "scene/data/DtMeshObjParser.h"

namespace {

// Copies the text by length, not up to a terminator, so the zero bytes that some cases contain
// reach the parser.
SharedRef TextStream(const std::string& text) { return StreamOver(std::vector<uint8_t>(text.begin(), text.end())); }

// Turns an engine array into a vector, which can be compared as a whole and which gtest can print
// when the comparison fails.
std::vector<uint32_t> Values(const Array<uint32_t>& a) { return std::vector<uint32_t>(a.begin(), a.end()); }

typedef std::vector<uint32_t> U;

// Each case is a complete text with a function that inspects the resulting mesh. All of them must
// parse without a single log line, including those with statements that have no effect.
TEST(MeshObjTest, ExampleLines) {
    struct Case {
        std::string text;
        std::function<void(const DtMeshObj&)> check;
    };
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const Case cases[] = {
        {"v 1 2 3", [](const DtMeshObj& m) {
             ASSERT_EQ(m.positions.Count(), 1u);
             EXPECT_EQ(m.positions[0].x, 1.0f);
             // Positions are turned from Y-up to Z-up: (x, y, z) is stored as (x, -z, y), so 1 2 3
             // becomes 1, -3, 2.
             EXPECT_EQ(m.positions[0].y, -3.0f);
             EXPECT_EQ(m.positions[0].z, 2.0f);
         }},
        {"v1 2 3\nv\t4 5 6 \n", [](const DtMeshObj& m) { EXPECT_EQ(m.positions.Count(), 2u); }},
        {"vn 0 2 0\nvn 0 0 0", [](const DtMeshObj& m) {
             ASSERT_EQ(m.normals.Count(), 2u);
             EXPECT_EQ(m.normals[0].x, 0.0f);
             EXPECT_EQ(m.normals[0].y, 0.0f);
             // The normal 0 2 0 is scaled to length 1 and then turned like a position, which moves
             // it to z. The zero normal after it stays zero instead of being divided by its
             // length.
             EXPECT_EQ(m.normals[0].z, 1.0f);
             EXPECT_EQ(m.normals[1].z, 0.0f);
         }},
        {"vt 0.25 0.25\nvt 0.5 0.5 0.5", [](const DtMeshObj& m) {
             // A third component is accepted and dropped, and the second is flipped: 1 - 0.25 =
             // 0.75.
             ASSERT_EQ(m.texcoords.Count(), 2u);
             EXPECT_EQ(m.texcoords[0].x, 0.25f);
             EXPECT_EQ(m.texcoords[0].y, 0.75f);
         }},
        {(quad + "f 1 2 3 4"), [](const DtMeshObj& m) {
             // Faces are split as a fan around their first corner, so n corners give n - 2
             // triangles: corners 0 1 2 3 become 0 1 2 and 0 2 3. OBJ counts from 1, the mesh from
             // 0.
             EXPECT_EQ(Values(m.positionIndices), (U{0, 1, 2, 0, 2, 3}));
             EXPECT_EQ(m.primitiveCount, 2u);
             EXPECT_EQ(m.primitiveType, uint32_t(kPrimitive_Triangles));
         }},
        {(quad + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3"), [](const DtMeshObj& m) {
             EXPECT_EQ(Values(m.positionIndices), (U{0, 1, 2}));
             EXPECT_EQ(Values(m.texcoordIndices), (U{0, 1, 2}));
             // A part that the corners leave out adds no entries at all, rather than zeros.
             EXPECT_TRUE(m.normalIndices.IsEmpty());
         }},
        {(quad + "vn 0 0 1\nf 1//1 2//1 3//1 4//1"), [](const DtMeshObj& m) {
             // Normal indices follow the same fan as positions, so four corners make six entries.
             EXPECT_EQ(Values(m.normalIndices), (U{0, 0, 0, 0, 0, 0}));
             EXPECT_TRUE(m.texcoordIndices.IsEmpty());
         }},
        {(quad + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1 1/1/1"), [](const DtMeshObj& m) {
             // The fifth corner repeats the first. The third triangle, 0 3 0, therefore has no
             // area and is still kept.
             EXPECT_EQ(Values(m.positionIndices), (U{0, 1, 2, 0, 2, 3, 0, 3, 0}));
             // Written with parentheses this means nine zeros; braces would make a list of the two
             // values 9 and 0.
             EXPECT_EQ(Values(m.texcoordIndices), U(9, 0));
             EXPECT_EQ(m.primitiveCount, 3u);
         }},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1", [](const DtMeshObj& m) {
             // Negative indices count back from the latest vertex: with three vertices, -3 is
             // vertex 0.
             EXPECT_EQ(Values(m.positionIndices), (U{0, 1, 2}));
         }},
        {(quad + "f 1 2 3\nusemtl red\nf 1 3 4\nusemtlblue\nfo 2 3 4"), [](const DtMeshObj& m) {
             // The first face comes before any usemtl and gets index 0, the same number "red"
             // takes afterwards. The name may follow the keyword without a space, and "fo" is read
             // as a face.
             EXPECT_EQ(Values(m.materialIndices), (U{0, 0, 1}));
             ASSERT_EQ(m.materials.Count(), 2u);
             EXPECT_EQ(m.materials[0].name, "red");
             EXPECT_EQ(m.materials[1].name, "blue");
         }},
        {(quad + "g a b \nf 1 2 3\ng\nf 1 2 3\ng a b \ns 4\nf 1 2 3\ns off\nf 2 3 4"),
         [](const DtMeshObj& m) {
             ASSERT_EQ(m.groupNames.Count(), 2u);
             // The trailing space belongs to the group name. Naming the same group again returns
             // to index 0 instead of adding a third group, and a bare "g" makes a group with an
             // empty name.
             EXPECT_EQ(m.groupNames[0], "a b ");
             EXPECT_EQ(m.groupNames[1], "");
             EXPECT_EQ(Values(m.groupIndices), (U{0, 1, 0, 0}));
             // The smoothing value stays in force for the faces after it until "s off" sets it
             // back to 0.
             EXPECT_EQ(Values(m.smoothingValues), (U{0, 0, 4, 0}));
         }},
        // Short statements add nothing; a face of two corners leaves nothing behind.
        {(quad + "v 1 2\nvt 1\nf 1 2\nf 2 3 4\n"), [](const DtMeshObj& m) {
             // The two-number vertex is dropped, so the count stays at the quad's four and the
             // indices of the last face are not shifted.
             EXPECT_EQ(m.positions.Count(), 4u);
             EXPECT_TRUE(m.texcoords.IsEmpty());
             EXPECT_EQ(Values(m.positionIndices), (U{1, 2, 3}));
         }},
        {"# comment\no fish\nl 1 2\np 1\nmtllib a.mtl b.mtl\nmtllib ./c.mtl\r\n\r\n\n" + std::string(2, '\0') + "v 1 2 3",
         [](const DtMeshObj& m) {
             // One mtllib line gives one library entry, spaces included. The name ends before the
             // carriage return, and the zero bytes at the start of a line are skipped.
             ASSERT_EQ(m.libraries.Count(), 2u);
             EXPECT_EQ(m.libraries[0], "a.mtl b.mtl");
             EXPECT_EQ(m.libraries[1], "./c.mtl");
         }},
        // A continuation joins the lines of one statement.
        {"v 1 2 \\\n 3\n", [](const DtMeshObj& m) {
             ASSERT_EQ(m.positions.Count(), 1u);
             // The stored y is the negated third number, so -3 shows that the 3 from the second
             // line reached the statement.
             EXPECT_EQ(m.positions[0].y, -3.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DtMeshObj mesh;
        LogCapture log;
        ASSERT_TRUE(mesh.Read(TextStream(c.text)));
        EXPECT_TRUE(log.Lines().empty());
        // A failing ASSERT inside a check leaves only that function, so the remaining cases still
        // run.
        c.check(mesh);
    }
}

const char* const kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// A fixture of the OBJ fuzz corpus as text.
std::string CorpusText(const std::string& name) {
    // Opened in binary mode so that carriage returns and zero bytes arrive unchanged. A file that
    // cannot be opened gives an empty text and no error here.
    std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/MeshObj/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Each text has one line the parser rejects. The read must fail, empty the mesh and log exactly
// one message with the line number and what was found there.
TEST(MeshObjTest, LinesThatFailTheirNumbersAndWhatStoodThere) {
    struct Case {
        std::string text;
        int line;
        // Null checks only the line number and the beginning of the message.
        const char* found;
    };
    // The quoted text starts where parsing stopped and runs to the end of the line, with a long
    // rest cut and marked by dots. Bytes that are not printable ASCII are given in hexadecimal.
    // For an index of 0 the quote starts at the whole corner: in "f 1//1 2//0 3//1" it is "2//0
    // 3//1", not just the 0.
    const Case cases[] = {
        {"v 1 2 3 1", 1, "unexpected \"1\""},
        {"v 1 2 3\n# caf\xc3\xa9\n", 2, "unexpected byte 0xC3"},
        {"v 1 2 \\\n3\nbad", 2, "unexpected \"bad\""},  // the continuation line does not count
        {"\n\nl 1 2 3", 3, "unexpected \"3\""},
        {"vp 1 2", 1, "unexpected \"p 1 2\""},
        {"v 1 2 3 # trailing", 1, "unexpected \"# trailing\""},
        {"f 1/2/3/4", 1, "unexpected \"/4\""},
        {"usemt red", 1, "unexpected \"usemt red\""},
        {"s on", 1, "unexpected \"on\""},
        {"v 1 2 3\n\x01", 2, "unexpected byte 0x01"},
        {"g " + std::string(40, 'x') + "\x80", 1, "unexpected byte 0x80"},
        {"v 1 2 3 " + std::string(40, 'y'), 1, "unexpected \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...\""},
        // An index of 0 names no vertex.
        {CorpusText("obj-face-index-0.obj"), 4, nullptr},
        {std::string(kQuad) + "f 1 2 3 0", 5, "unexpected \"0\""},
        {std::string(kQuad) + "f 1/0 2/1 3/1", 5, "unexpected \"1/0 2/1 3/1\""},
        {std::string(kQuad) + "f 1//1 2//0 3//1", 5, "unexpected \"2//0 3//1\""},
        {std::string(kQuad) + "f 1/1/1 2/1/1 3/1/0", 5, "unexpected \"3/1/0\""},
        {std::string(kQuad) + "f 1 -0 3", 5, "unexpected \"-0 3\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DtMeshObj mesh;
        LogCapture log;
        EXPECT_FALSE(mesh.Read(TextStream(c.text)));
        // Several cases have valid vertices before the bad line; a failed read must not keep them.
        EXPECT_TRUE(mesh.positions.IsEmpty());
        std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "Error at line " + std::to_string(c.line) + ": unexpected ";
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        if (c.found) {
            EXPECT_EQ(lines[0], "Error at line " + std::to_string(c.line) + ": " + c.found + ".");
        }
    }
    DtMeshObj mesh;
    LogCapture log;
    EXPECT_FALSE(mesh.Read(SharedRef()));
    EXPECT_TRUE(log.Lines().empty()) << "no stream, nothing read and nothing said";
}

// A folder tree on disk for LoadFile, removed afterwards.
class TempTree {
public:
    TempTree() : scratch(new ScratchFolder("aquasim-obj-")), root(scratch->Path()) {}
    // Creates each parent folder in turn before writing: "/models/x/y.obj" first makes "/models",
    // then "/models/x". The search begins at 1 to pass over the leading slash, so paths must start
    // with one. A folder that already exists is no error for create_directory.
    void Write(const std::string& path, const std::string& text) {
        size_t at = 1;
        while ((at = path.find('/', at)) != std::string::npos) {
            std::filesystem::create_directory(std::filesystem::u8path(root + path.substr(0, at)));
            ++at;
        }
        WriteFileBytes(root + path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Returns a new file system whose root is the scratch folder, so "/models/x/y.obj" in a test
    // is a path inside it. The tree must outlive its use, because the folder goes away with it.
    SharedRef FileSystem() const { return SharedRef(new FsHostTree(String((root + "/").c_str()))); }

    // Must be declared before root: members are initialised in declaration order, and root takes
    // its value from scratch->Path().
    std::unique_ptr<ScratchFolder> scratch;
    std::string root;
};

// Vertices only; the tests append their own usemtl and face lines, which lets them choose the
// materials.
const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(MeshObjTest, LoadFileFindsLibrariesAndResolvesTextures) {
    TextureRegistryScope textures;
    TempTree tree;
    // The four mtllib lines take different ways through the lookup. "a.mtl" exists as written, "b"
    // is found once ".mtl" is added, "../c.mtl" is found although c.mtl lies beside the OBJ file
    // and not above it, and "none.mtl" is not found at all.
    tree.Write("/models/x/y.obj", std::string("mtllib a.mtl\nmtllib b\nmtllib ../c.mtl\nmtllib none.mtl\n") + kTriangle +
                                      "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl green\nf 1 2 3\n");
    tree.Write("/models/x/a.mtl", "newmtl red\nKd 1 0 0\nmap_Kd tex\\red.png\nnewmtl unused\nKd 0 1 0\n");
    tree.Write("/models/x/b.mtl", "newmtl blue\nKd 0 0 1\n");
    tree.Write("/models/x/c.mtl", "newmtl green\nillum 2\nnewmtl red\nKs 1 1 1\nillum 2\n");
    DtMeshObj mesh;
    LogCapture log;
    // The load succeeds in spite of the missing library, which causes a warning and nothing more.
    ASSERT_TRUE(mesh.LoadFile(tree.FileSystem(), String("/models/x/y.obj")));
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The warning names the last path tried, the one with the extension added, which is why ".mtl"
    // appears twice.
    EXPECT_EQ(lines[0], "DtMeshObj: Could not open material library file '/models/x//none.mtl.mtl'.");
    // Only materials that the OBJ file uses are kept; the definition "unused" in a.mtl adds no
    // record.
    ASSERT_EQ(mesh.materials.Count(), 3u);
    // "red" from a.mtl, then again from c.mtl: the name survives the first definition.
    EXPECT_EQ(mesh.materials[0].name, "red");
    EXPECT_EQ(mesh.materials[0].shadingMode, 3);
    // The second definition of "red" starts from defaults, so the texture path from a.mtl is gone
    // again.
    EXPECT_EQ(mesh.materials[0].slots[kMaterialSlot_Diffuse].path, "");
    EXPECT_EQ(mesh.materials[1].name, "blue");
    EXPECT_EQ(mesh.materials[1].diffuse.z, 1.0f);
    EXPECT_EQ(mesh.materials[2].name, "green");
    EXPECT_EQ(mesh.materials[2].shadingMode, 3);
    EXPECT_TRUE(mesh.Validate());

    // One library: the texture path resolves against the folder; the backslash is rewritten.
    tree.Write("/models/x/z.obj", std::string("mtllib a.mtl\n") + kTriangle + "usemtl red\nf 1 2 3\n");
    DtMeshObj single;
    ASSERT_TRUE(single.LoadFile(tree.FileSystem(), String("/models/x/z.obj")));
    EXPECT_EQ(single.materials[0].slots[kMaterialSlot_Diffuse].path, "tex/red.png");
    // The record keeps the relative path, while the texture itself is looked up by the path joined
    // with the OBJ file's folder.
    EXPECT_EQ(TexturePath(single.materials[0].slots[kMaterialSlot_Diffuse].texture), "/models/x/tex/red.png");
    EXPECT_EQ(single.materials[0].diffuse.x, 1.0f);

    DtMeshObj missing;
    LogCapture missingLog;
    // Unlike a missing library, a missing OBJ file makes the load fail.
    EXPECT_FALSE(missing.LoadFile(tree.FileSystem(), String("/models/x/none.obj")));
    EXPECT_EQ(missingLog.Lines(), std::vector<std::string>{"DtMeshObj: Could not open path '/models/x/none.obj'."});

    tree.Write("/models/x/bad.obj", "v 1 2 3\n\nv 1 2 3 4\n");
    DtMeshObj bad;
    LogCapture badLog;
    EXPECT_FALSE(bad.LoadFile(tree.FileSystem(), String("/models/x/bad.obj")));
    EXPECT_EQ(badLog.Lines(), std::vector<std::string>{"DtMeshObj: At line 3: unexpected \"4\"."});
    EXPECT_TRUE(bad.positions.IsEmpty());
}

TEST(MeshObjTest, ProbeAndFactory) {
    TextureRegistryScope textures;
    DtMeshObj probe;
    // An empty text is not recognised as OBJ, while a single comment is enough.
    EXPECT_FALSE(probe.Probe(TextStream("")));
    DtMeshObj comment;
    EXPECT_TRUE(comment.Probe(TextStream("# only a comment")));
    // The factory answers null when no reader accepts the data, whether it is empty or starts with
    // control bytes.
    EXPECT_EQ(DtMeshdata::CreateFromStream(TextStream("")), nullptr);
    EXPECT_EQ(DtMeshdata::CreateFromStream(TextStream("\x01\x02garbage")), nullptr);

    // A file stream is probed from its beginning and left where it was; the library list of the
    // probe does not carry into the load (each library is applied once).
    TempTree tree;
    const std::string obj = std::string("mtllib m.mtl\n") + kTriangle + "usemtl red\nf 1 2 3\n";
    tree.Write("/models/p.obj", obj);
    // "#@blended" looks like a comment but is an instruction to the material reader; with it the
    // half-transparent material gets blending mode 2.
    tree.Write("/models/m.mtl", "newmtl red\n#@blended\nd 0.5\n");
    SharedRef fs = tree.FileSystem();
    SharedRef stream = fs.As<FsSystem>()->Open(String("/models/p.obj"), kOpenModeRead);
    ASSERT_TRUE(stream);
    SharedRef made(DtMeshdata::CreateFromStream(stream));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->TypeName().Chars(), "DtMeshObj");
    DtMeshObj& mesh = *made.As<DtMeshObj>();
    // The positions are already present before any load, because probing parses the text into this
    // mesh.
    EXPECT_EQ(mesh.positions.Count(), 3u);
    EXPECT_EQ(mesh.libraries.Count(), 1u);
    // Loads into the mesh that the probe has filled. One library afterwards, not two, shows that
    // the earlier content was cleared.
    ASSERT_TRUE(mesh.LoadFile(fs, String("/models/p.obj")));
    EXPECT_EQ(mesh.libraries.Count(), 1u);
    EXPECT_EQ(mesh.materials[0].blendingMode, 2);
    EXPECT_EQ(mesh.materials[0].flags, 0u);
    uint8_t first = 0;
    // The first factory call has moved the stream, so it is set back to 0 to make the position
    // after the second call predictable.
    stream.As<Stream>()->Seek(0, kSeekStart);
    SharedRef again(DtMeshdata::CreateFromStream(stream));
    ASSERT_TRUE(again);
    EXPECT_EQ(stream.As<Stream>()->Tell(), 16u);  // the factory's own 16 bytes, nothing more
    // Reading one more byte checks the real position and not just the reported one: it must be the
    // text's byte 16.
    stream.As<Stream>()->Read(&first, 1, 1, true);
    EXPECT_EQ(first, uint8_t(obj[16]));
}

// One MTL definition of material "m" applied through a load; returns the finished record.
DtMaterialRecord Defined(const std::string& mtl) {
    // The tree has to exist until the load is done; it is removed when the function returns.
    TempTree tree;
    tree.Write("/m/a.obj", std::string("mtllib a.mtl\n") + kTriangle + "usemtl m\nf 1 2 3\n");
    tree.Write("/m/a.mtl", mtl);
    DtMeshObj mesh;
    EXPECT_TRUE(mesh.LoadFile(tree.FileSystem(), String("/m/a.obj")));
    // If the load produced no material, a default record is returned instead of reading outside
    // the array. The callers then fail on the name.
    return mesh.materials.Count() ? mesh.materials[0] : DtMaterialRecord();
}

// Checks how a finished record follows from illum, Ns, Ks, d and the maps. An illum of 0 gives
// shading mode 1, 1 and negative values give 2, and 2 or more give 3; without illum it is 1.
// Specular survives only in mode 3.
TEST(MeshObjTest, MaterialDefinitions) {
    TextureRegistryScope textures;
    struct Case {
        const char* mtl;
        int32_t shading, blending;
        float specular, shininess, diffuse, opacity;
        uint32_t flags;
    };
    // Expected shininess for Ns 10 and 100, by the same log2(n) / 12 rule as in the other readers.
    const float s10 = std::log2(10.0f) / 12.0f, s100 = std::log2(100.0f) / 12.0f;
    // With illum 2, Ks is multiplied by 2 / (Ns + 2), so Ns 10 gives 2/12. Ns 0 counts as 1 and
    // gives 2/3, and for Ns 100 the divisor is 60, not 102. Illum 3 keeps Ks unscaled. For illum 4
    // with d 0.5, blending is 1, a diffuse map makes it 0 and "#@blended" makes it 2.
    const Case cases[] = {
        {"newmtl m\nillum 2\nNs 10\nKs 1 1 1\n", 3, 0, 2.0f / 12.0f, s10, 0.5f, 1, 0},
        {"newmtl m\nillum 2\nNs 100\nKs 1 1 1\n", 3, 0, 2.0f / 60.0f, s100, 0.5f, 1, 0},
        {"newmtl m\nillum 2\nNs 0\nKs 1\n", 3, 0, 2.0f / 3.0f, 0, 0.5f, 1, 0},
        {"newmtl m\nillum 3\nNS 10\nks 1 1 1\n", 3, 0, 1.0f, s10, 0.5f, 1, 0},
        {"newmtl m\nillum 0\nKs 1 1 1\n", 1, 0, 0, 0, 0.5f, 1, 0},
        {"newmtl m\nillum -1\nKs 1 1 1\n", 2, 0, 0, 0, 0.5f, 1, 0},
        {"newmtl m\nillum 1\nd 0.5\n", 2, 2, 0, 0, 0.5f, 0.5f, 0},
        {"newmtl m\nillum 4\nD 0.5\n", 3, 1, 0, 0, 0.5f, 0.5f, 0},
        {"newmtl m\nillum 4\nd 0.5\nmap_Kd fish.png\n", 3, 0, 0, 0, 0.5f, 0.5f, 0},
        {"newmtl m\n#@blended\nillum 4\nd 0.5\n", 3, 2, 0, 0, 0.5f, 0.5f, 0},
        {"newmtl m\nKd 0.5\n# @twosided\n", 1, 0, 0, 0, 0.2176f, 1, kMaterialFlag_TwoSided},
        {"newmtl m\nkd 1 0.5\n", 1, 0, 0, 0, 1.0f, 1, 0},
        // Keywords outside the table and colours that do not start with a number are ignored.
        {"newmtl m\nKd 1\nns 10\nNI 1\nillum 2\nKsx 1 1 1\nKs spectral 1\nKD 0\nKd\n", 3, 0, 0, 0, 1.0f, 1, 0},
        // Statements before the first definition and in other definitions do nothing here.
        {"Kd 1\nnewmtl other\nKd 1\nnewmtl m\n", 1, 0, 0, 0, 0.5f, 1, 0},
        // A byte of 0x80 or above stops the library; the definition in progress is still finished.
        {"newmtl m\nKd 1\nmap_Kd caf\xe9.png\nKd 0\n", 1, 0, 0, 0, 1.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtl);
        // Each case runs a complete load in a scratch folder of its own, so nothing carries over
        // from one definition to the next.
        DtMaterialRecord r = Defined(c.mtl);
        EXPECT_EQ(r.name, "m");
        EXPECT_EQ(r.shadingMode, c.shading);
        EXPECT_EQ(r.blendingMode, c.blending);
        EXPECT_NEAR(r.specular.x, c.specular, 1e-6f);
        EXPECT_NEAR(r.shininess, c.shininess, 1e-6f);
        // Diffuse values pass through the gamma curve, so 0.5 in the file is about 0.2176 here; a
        // material without Kd keeps the default 0.5 unconverted.
        EXPECT_NEAR(r.diffuse.x, c.diffuse, 1e-4f);
        EXPECT_EQ(r.opacity, c.opacity);
        EXPECT_EQ(r.flags, c.flags);
    }
    EXPECT_NEAR(Defined("newmtl m\nkd 1 0.5\n").diffuse.y, 0.2176f, 1e-4f);
    // A missing third component takes the value of the first one, not of the second: "1 0.5" has a
    // blue of 1.
    EXPECT_EQ(Defined("newmtl m\nkd 1 0.5\n").diffuse.z, 1.0f);

    DtMaterialRecord maps = Defined(
        "newmtl m\nmap_kA amb.png\nmap_kd -s 1 1 1 dir\\diffuse.png\nmap_kS spec.png\nbump b1.png\nmap_bump b2.png\n"
        "decal d.png\nrefl r.png\nmap_d o.png\n");
    EXPECT_EQ(maps.slots[kMaterialSlot_Ambient].path, "amb.png");
    EXPECT_EQ(maps.slots[kMaterialSlot_Ambient].flags, 1u);
    // Options such as "-s 1 1 1" are not interpreted and stay part of the path. The backslash is
    // still rewritten.
    EXPECT_EQ(maps.slots[kMaterialSlot_Diffuse].path, "-s 1 1 1 dir/diffuse.png");
    EXPECT_EQ(maps.slots[kMaterialSlot_Specular].path, "spec.png");
    // "bump" and "map_bump" fill the same slot, and the later statement wins.
    EXPECT_EQ(maps.slots[kMaterialSlot_Bump].path, "b2.png");
    EXPECT_EQ(maps.slots[kMaterialSlot_Bump].flags, 1u);

    // A library that stops early warns with its line; earlier definitions stay.
    TempTree tree;
    tree.Write("/m/a.obj", std::string("mtllib a.mtl\n") + kTriangle + "usemtl m\nf 1 2 3\nusemtl n\nf 1 2 3\n");
    tree.Write("/m/a.mtl", "newmtl m\nKd 1\n\nnewmtl n\nKd \x90\n");
    DtMeshObj mesh;
    LogCapture log;
    // An error inside a library does not fail the load; it is reported as a warning that names the
    // library and the line.
    ASSERT_TRUE(mesh.LoadFile(tree.FileSystem(), String("/m/a.obj")));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "DtMeshObj: At line 5 in material library file '/m//a.mtl': unexpected byte 0x90."});
    EXPECT_EQ(mesh.materials[0].diffuse.x, 1.0f);
    EXPECT_EQ(mesh.materials[1].shadingMode, 1);  // finished although the library stopped
}

// A stream that is not a MemoryStream, so the parser reads it piece by piece.
class PlainStream : public Stream {
public:
    explicit PlainStream(const std::string& text) : bytes(text) {}
    // Delivers whole elements only and returns their number, not the number of bytes. With 10
    // bytes left, a request for 3 elements of 4 bytes gives min(12, 10) / 4 = 2 elements and
    // copies 8 bytes. With advance false the position stays, so the same data can be read again.
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override {
        size_t n = std::min<size_t>(size_t(elementSize) * count, bytes.size() - position) / elementSize;
        std::memcpy(destination, bytes.data() + position, n * elementSize);
        if (advance)
            position += n * elementSize;
        return uint32_t(n);
    }
    // The stream is read-only: it accepts nothing and reports 0 elements written.
    uint32_t Write(const void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Tell() override { return uint32_t(position); }
    uint32_t Seek(int32_t offset, uint32_t origin) override {
        size_t base = origin == kSeekStart ? 0 : origin == kSeekEnd ? bytes.size() : position;
        // The position is limited to the text's length. Read depends on this, because it subtracts
        // the position from the size in unsigned arithmetic.
        position = std::min(bytes.size(), size_t(int64_t(base) + offset));
        return kSeekSuccess;
    }
    std::string bytes;
    size_t position = 0;
};

// Stores the mesh in its native form and returns the bytes, so two meshes can be compared in
// everything Write stores. The SharedRef owns the stream; the plain pointer is only valid while it
// lives.
std::vector<uint8_t> NativeBytes(DtMeshdata& mesh) {
    GrowableMemoryStream* out = new GrowableMemoryStream;
    SharedRef ref(out);
    mesh.Write(ref);
    return BytesOf(*out);
}

// Parses each text once as a whole and then through a stream read in pieces of several sizes.
// Success, result and error line must not depend on where the pieces are cut.
TEST(MeshObjTest, StreamsParsedInPiecesGiveTheWholeTextsResult) {
    // The texts put awkward spots near the cuts: continuations with each kind of line end, long
    // names and blanks, runs of zero bytes, a comment that ends in a backslash and an error in the
    // middle.
    const std::string texts[] = {
        modelgen::WriteObj(modelgen::MakeFish(), "fish.mtl"),
        std::string("v 1 2 \\\r\n3\r\nv 4 \\\n5 \\\r6\n\n") + std::string(3, '\0') + "v 7 8 9\rf 1 2 3\r\n" +
            std::string(40, ' ') + "g a long group name that is longer than a piece\nf 1 2 3 \\\n\n",
        "v 1 2 3\nv 1 2 3\nf 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\nbad\nv 1 2 3\n",
        "v 1 2 3\n# comment ending in a backslash \\\nv 4 5 6\n",
        // NUL runs after a line end that reach past a piece, or stop right at its end.
        CorpusText("obj-nul-run-across-read.obj"),
        std::string("v 1 2 3\nv 1 2 3\n") + std::string(40, '\0') + "v 4 5 6\n" + std::string(9, '\0'),
        std::string("v 1 2 3\nv 1 2\n") + std::string(1, '\0') + "v 4 5 6\n",
        std::string("v 1 2 3\r\nv 1 2 3\r") + std::string(20, '\0') + "\nv 4 5 6",
    };
    for (const std::string& text : texts) {
        DtMeshObj whole;
        const bool wholeOk = whole.Read(TextStream(text));
        // Small and odd sizes make the cuts land inside numbers, keywords and line ends, at
        // different places each time.
        for (uint32_t piece : {16u, 17u, 23u, 64u, 1000u}) {
            SCOPED_TRACE(piece);
            DtMeshObj mesh;
            // The parser is driven directly to set its piece size, so the test itself clears the
            // mesh before parsing and calls FinishMesh afterwards.
            mesh.Clear();
            DtMeshObjParser parser(mesh);
            parser.pieceSize = piece;
            SharedRef stream(new PlainStream(text));
            stream.As<Stream>()->Seek(0, kSeekStart);
            const bool ok = parser.ParseText(stream);
            EXPECT_EQ(ok, wholeOk);
            // Parsing must put the stream back to where it stood, here the beginning.
            EXPECT_EQ(stream.As<Stream>()->Tell(), 0u);
            if (!ok) {
                // A failed parse leaves no mesh to compare. The line number is compared instead,
                // against a second parser that gets the same text from memory.
                DtMeshObj scratch;
                DtMeshObjParser again(scratch);
                again.ParseText(TextStream(text));
                EXPECT_EQ(parser.LineNumber(), again.LineNumber());
                continue;
            }
            parser.FinishMesh();
            // Equal native bytes cover all stored arrays at once, so a vertex lost or split at a
            // cut shows up.
            EXPECT_EQ(NativeBytes(mesh), NativeBytes(whole));
        }
    }
}

// Takes generated files through loading, validation and post-processing, and then feeds cut
// versions of a second model to Read.
TEST(MeshObjTest, GeneratedModelsLoadAndPostProcess) {
    TextureRegistryScope textures;
    TempTree tree;
    modelgen::Model fish = modelgen::MakeFish();
    tree.Write("/fish/fish.obj", modelgen::WriteObj(fish, "fish.mtl"));
    tree.Write("/fish/fish.mtl", modelgen::WriteMtl(fish));
    DtMeshObj mesh;
    LogCapture log;
    // Both files come from the same model, so every usemtl finds its definition and nothing may be
    // logged.
    ASSERT_TRUE(mesh.LoadFile(tree.FileSystem(), String("/fish/fish.obj")));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(mesh.primitiveCount, fish.TriangleCount());
    ASSERT_TRUE(mesh.Validate());
    ASSERT_EQ(mesh.materials.Count(), 3u);
    EXPECT_EQ(mesh.materials[1].name, "fin");
    EXPECT_EQ(mesh.materials[1].flags, kMaterialFlag_TwoSided);
    // The texture is looked up in the folder of the OBJ file.
    EXPECT_EQ(TexturePath(mesh.materials[1].slots[kMaterialSlot_Diffuse].texture), "/fish/fin.png");
    mesh.PostProcess();
    EXPECT_TRUE(mesh.Validate());
    EXPECT_TRUE(mesh.normals.IsEmpty());  // OBJ post-processing computes no normals
    // The lowest x lies below the highest x, so post-processing has computed bounds that enclose
    // something.
    EXPECT_LT(mesh.bounds[0], mesh.bounds[3]);

    // Every cut of the text either parses into whole triangles or fails cleanly.
    const std::string text = modelgen::WriteObj(modelgen::MakeBox(), "box.mtl");
    // Cuts at every fifth length, starting with the empty text. A cut may end inside a number or a
    // corner and still be valid OBJ, so success and failure are both allowed.
    for (size_t n = 0; n <= text.size(); n += 5) {
        DtMeshObj cut;
        if (cut.Read(TextStream(text.substr(0, n)))) {
            // When a cut parses, a partly written last face must not leave loose indices: three
            // position and three texture coordinate indices per triangle.
            EXPECT_EQ(cut.positionIndices.Count(), cut.primitiveCount * 3) << n;
            EXPECT_EQ(cut.texcoordIndices.Count(), cut.primitiveCount * 3) << n;
        } else {
            EXPECT_TRUE(cut.positions.IsEmpty()) << n;
        }
    }
}

}  // namespace
