// Every reader of outside data on a whole input of its seed corpus and on that input cut short:
// each cut reads or fails as the reader's form allows, and no message it leaves (logged or
// returned) ends where its reason should begin.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../renderscene/KeyframeTestSupport.h"
#include "../support/HostFileBytes.h"
#include "../support/LogCapture.h"
#include "../support/RecordingDevice.h"
#include "FuzzInputStream.h"
#include "FuzzMemoryFs.h"
#include "core/DtArchive.h"
#include "core/FsSystem.h"
#include "core/Inflate.h"
#include "core/IniDocument.h"
#include "core/JsonValue.h"
#include "graphics/GrProgramResource.h"
#include "image/DtImagedata.h"
#include "platform/DtSoundWav.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMesh3ds.h"
#include "scene/data/DtMeshObj.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrScene.h"
#include "script/DomNamespace.h"
#include "script/TyParser.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// What one read of an input gave: whether the reader took it, and every message it left.
struct Outcome {
    bool read = false;
    std::vector<std::string> messages;
};

// The lines of a returned message text.
void AddLines(std::vector<std::string>& out, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A line that stops where its reason should begin: at a colon, at a bare "line N" (with or
// without its full stop), at a quote opened for nothing, or at "Invalid directive".
bool EndsEmpty(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return false;  // a blank line of a message of several lines
    if (line.back() == ':' || (line.back() == '\'' && line.size() >= 2 && line[line.size() - 2] == ' '))
        return true;
    std::string tail = line.back() == '.' ? line.substr(0, line.size() - 1) : line;
    size_t digits = tail.size();
    while (digits > 0 && tail[digits - 1] >= '0' && tail[digits - 1] <= '9')
        --digits;
    if (digits < tail.size() && digits >= 5 && tail.compare(digits - 5, 5, "line ") == 0)
        return true;
    return tail.size() >= 17 && tail.compare(tail.size() - 17, 17, "Invalid directive") == 0;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The readers that load by path: the input is a file of a memory file system, with a recording
// graphics device current.
class LoadedByPath {
public:
    LoadedByPath() : files(new MemoryFs), device(new RecordingDevice) {
        SetCurrentFsSystem(files.As<FsSystem>());
        GrDevice::MakeCurrent(device.As<GrDevice>());
        UiScriptResource::RegisterFinder();
    }
    ~LoadedByPath() {
        GrDevice::ReleaseCurrent();
        SetCurrentFsSystem(nullptr);
    }
    // A fresh path for every load, so that no resource of an earlier cut answers.
    std::string Put(const Bytes& b, const char* extension) {
        static uint32_t count = 0;
        const std::string path = "/cut/" + std::to_string(++count) + extension;
        files.As<MemoryFs>()->files[path] = Text(b);
        return path;
    }

private:
    SharedRef files;
    SharedRef device;
};

// --- The readers, each over one input as the game hands it over

Outcome ReadCollada(const Bytes& b) {
    LogCapture log;
    SharedRef scene(new DtSceneDae);
    Outcome o;
    o.read = scene.As<DtSceneDae>()->Load(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

Outcome ReadJson(const Bytes& b) {
    LogCapture log;
    JsonValue value;
    Outcome o;
    o.read = value.Parse(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

// JSON as a save reads it: whole, every list and object closed by its own bracket.
Outcome ReadJsonWhole(const Bytes& b) {
    LogCapture log;
    JsonValue value;
    Outcome o;
    o.read = value.ParseWhole(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

Outcome ReadIni(const Bytes& b) {
    LogCapture log;
    IniDocument document;
    Outcome o;
    o.read = document.Parse(reinterpret_cast<const char*>(b.data()), uint32_t(b.size()), false) == 0;
    o.messages = log.Lines();
    return o;
}

// The archive and every entry in it.
Outcome ReadZip(const Bytes& b) {
    LogCapture log;
    Outcome o;
    SharedRef archiveRef = DtArchive::OpenZip(StreamOf(b.data(), b.size()));
    DtArchive* archive = archiveRef.As<DtArchive>();
    o.read = archive != nullptr;
    for (bool more = archive && archive->FirstEntry(); more; more = archive->NextEntry())
        o.read = o.read && archive->OpenEntry();
    o.messages = log.Lines();
    return o;
}

// Two bytes of output size, then the deflated data.
Outcome ReadInflate(const Bytes& b) {
    LogCapture log;
    Outcome o;
    if (b.size() >= 2) {
        Bytes out(size_t(b[0]) | size_t(b[1]) << 8);
        o.read = InflateBuffer(out.data(), uint32_t(out.size()), b.data() + 2, uint32_t(b.size() - 2)) >= 0;
    }
    o.messages = log.Lines();
    return o;
}

// Recognition by the leading bytes, then both passes of the reader it chose.
Outcome ReadImage(const Bytes& b) {
    LogCapture log;
    Outcome o;
    SharedRef stream = StreamOf(b.data(), b.size());
    SharedRef image(DtImagedata::CreateFromStream(stream));
    DtImagedata* reader = image.As<DtImagedata>();
    o.read = reader && reader->ReadHeader(*stream.As<Stream>()) && reader->ReadData(*stream.As<Stream>());
    o.messages = log.Lines();
    return o;
}

Outcome ReadWave(const Bytes& b) {
    LogCapture log;
    SharedRef sound(new DtSoundWav);
    Outcome o;
    o.read = sound.As<DtSoundWav>()->Read(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

Outcome Read3ds(const Bytes& b) {
    LogCapture log;
    SharedRef mesh(new DtMesh3ds);
    Outcome o;
    o.read = mesh.As<DtMesh3ds>()->Read(StreamOf(b.data(), b.size())) && mesh.As<DtMesh3ds>()->Validate();
    o.messages = log.Lines();
    return o;
}

Outcome ReadObj(const Bytes& b) {
    LogCapture log;
    SharedRef mesh(new DtMeshObj);
    Outcome o;
    o.read = mesh.As<DtMeshObj>()->Read(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

// The library as an OBJ file's material library, loaded with the file; it reads when it warns of
// nothing.
Outcome ReadMtl(const Bytes& b) {
    SharedRef files(new MemoryFs);
    MemoryFs& fs = *files.As<MemoryFs>();
    fs.files["/m/a.obj"] = "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Material\nf 1 2 3\n";
    fs.files["/m//a.mtl"] = Text(b);
    LogCapture log;
    SharedRef mesh(new DtMeshObj);
    Outcome o;
    o.read = mesh.As<DtMeshObj>()->LoadFile(files, String("/m/a.obj"));
    o.messages = log.Lines();
    o.read = o.read && o.messages.empty();
    return o;
}

// The native forms read whatever they are given; validation says whether it holds together.
Outcome ReadMeshdata(const Bytes& b) {
    LogCapture log;
    SharedRef mesh(new DtMeshdata);
    Outcome o;
    o.read = mesh.As<DtMeshdata>()->Read(StreamOf(b.data(), b.size())) && mesh.As<DtMeshdata>()->Validate();
    o.messages = log.Lines();
    return o;
}

Outcome ReadMaterialRecord(const Bytes& b) {
    LogCapture log;
    SharedRef stream = StreamOf(b.data(), b.size());
    DtMaterialRecord record;
    Outcome o;
    o.read = record.Read(*stream.As<Stream>()) && record.Validate();
    o.messages = log.Lines();
    return o;
}

Outcome ReadScenedata(const Bytes& b) {
    LogCapture log;
    SharedRef scene(new DtScenedata);
    Outcome o;
    o.read = scene.As<DtScenedata>()->Read(StreamOf(b.data(), b.size())) && scene.As<DtScenedata>()->Validate();
    o.messages = log.Lines();
    return o;
}

template <typename T>
Outcome ReadRenderObject(const Bytes& b) {
    LoadedByPath scope;
    LogCapture log;
    SharedRef object(new T);
    Outcome o;
    o.read = object.As<T>()->Read(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

Outcome ReadKeyframes(const Bytes& b) {
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    LogCapture log;
    DrKeyframeController controller(scene);
    Outcome o;
    o.read = controller.Read(StreamOf(b.data(), b.size()));
    o.messages = log.Lines();
    return o;
}

// Reads a stored tree into an empty one: it reads when it has nodes afterwards.
Outcome ReadBoxTree(const Bytes& b) {
    LogCapture log;
    SharedRef stream = StreamOf(b.data(), b.size());
    GeoObbTree tree;
    tree.Read(*stream.As<Stream>());
    Outcome o;
    o.read = tree.Nodes().Count() > 0;
    o.messages = log.Lines();
    return o;
}

Outcome ReadScript(const Bytes& b) {
    LogCapture log;
    DomNamespace names;
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    Outcome o;
    o.read = parser.CompileSource(StreamOf(b.data(), b.size()), &root, &names);
    o.messages = log.Lines();
    AddLines(o.messages, std::string(parser.errors.Data(), parser.errors.Length()));
    return o;
}

// A UI document of either form; the root's error text is its returned message.
Outcome ReadUiDocument(const Bytes& b, const char* extension) {
    LoadedByPath scope;
    const std::string path = scope.Put(b, extension);
    LogCapture log;
    SharedRef document = UiScriptResource::FindOrCreate(String(path.c_str()), kResource_Find | kResource_Create);
    UiScriptResource& resource = *document.As<UiScriptResource>();
    resource.Load();
    Outcome o;
    o.read = resource.State() == kState_LoadSuccess;
    o.messages = log.Lines();
    AddLines(o.messages, std::string(resource.root.error.Data(), resource.root.error.Length()));
    resource.Orphan();
    return o;
}

Outcome ReadFont(const Bytes& b) {
    LoadedByPath scope;
    const std::string path = scope.Put(b, ".png");
    LogCapture log;
    SharedRef font = UiFontmap::FindOrCreate(String(path.c_str()), kResource_Create | kResource_Find);
    font.As<UiFontmap>()->Load();
    Outcome o;
    o.read = font.As<UiFontmap>()->State() == kState_LoadSuccess;
    o.messages = log.Lines();
    font.As<UiFontmap>()->Orphan();
    return o;
}

Outcome ReadShaderEffect(const Bytes& b) {
    LoadedByPath scope;
    const std::string path = scope.Put(b, ".ysh");
    LogCapture log;
    SharedRef program = GrProgramResource::FindOrCreate(String(path.c_str()), kResource_Create | kResource_Find);
    program.As<GrProgramResource>()->Load();
    Outcome o;
    o.read = program.As<GrProgramResource>()->State() == kState_LoadSuccess;
    o.messages = log.Lines();
    return o;
}

// A stored tree over a cube of twelve triangles.
Bytes BoxTreeBytes() {
    static const float corners[8][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
                                        {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0}};
    static const uint32_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    GeoObbTree tree;
    tree.BindMesh(GeoObbMesh{&corners[0][0], 8, faces, 36, nullptr});
    tree.Build();
    GrowableMemoryStream stream;
    tree.Write(stream);
    return Bytes(stream.Bytes().Data(), stream.Bytes().Data() + stream.Size());
}

Bytes Seed(const std::string& name) { return ReadHostFileBytes(AQUASIM_SOURCE_DIR "/code/fuzz/corpus/" + name); }

// How a reader may answer an input cut short.
enum CutAnswer {
    kCutFailsSaying,  // the form says where it ends, and the reader says what it found: every cut
                      // fails with a message
    kCutFails,        // the form says where it ends; the reader only answers
    kCutMayRead,      // a cut can leave a whole input of the form, or the form reads what it is given
};

struct Row {
    const char* reader;
    std::function<Bytes()> input;
    std::function<Outcome(const Bytes&)> read;
    CutAnswer cuts;
};

}  // namespace

TEST(ReaderCuts, EveryCutReadsOrFailsAndEveryMessageSaysWhatWasWrong) {
    const Row rows[] = {
        {"COLLADA", [] { return Seed("SceneDae/game-lamp_led.dae"); }, ReadCollada, kCutFailsSaying},
        {"JSON", [] { return Seed("Json/tanks.json"); }, ReadJson, kCutMayRead},
        {"JSON read whole", [] { return Seed("Json/tanks.json"); }, ReadJsonWhole, kCutFails},
        {"ini", [] { return Seed("Ini/game.ini"); }, ReadIni, kCutMayRead},
        {"zip", [] { return Seed("Zip/deflated.zip"); }, ReadZip, kCutFails},
        {"inflate", [] { return Seed("Inflate/dynamic"); }, ReadInflate, kCutFails},
        {"BMP", [] { return Seed("ImageBmp/rgb24_bottomup.bmp"); }, ReadImage, kCutMayRead},
        {"CEL", [] { return Seed("ImageCel/anim_byterun.cel"); }, ReadImage, kCutFailsSaying},
        {"DDS", [] { return Seed("ImageDds/dxt1_8x8_mips.dds"); }, ReadImage, kCutMayRead},
        {"PNG", [] { return Seed("ImagePng/rgba8_paeth.png"); }, ReadImage, kCutMayRead},
        {"PSD", [] { return Seed("ImagePsd/rgb8_rle.psd"); }, ReadImage, kCutMayRead},
        {"TGA", [] { return Seed("ImageTga/bgra32_rle_bottomup.tga"); }, ReadImage, kCutMayRead},
        {"native image", [] { return Seed("ImageNative/rgba8_5x3_3levels.yt"); }, ReadImage, kCutMayRead},
        {"RIFF WAVE", [] { return Seed("SoundWav/s16.wav"); }, ReadWave, kCutMayRead},
        {"3DS", [] { return Seed("Mesh3ds/box.3ds"); }, Read3ds, kCutFailsSaying},
        {"OBJ", [] { return Seed("MeshObj/box.obj"); }, ReadObj, kCutMayRead},
        {"MTL", [] { return Seed("Mtl/box.mtl"); }, ReadMtl, kCutMayRead},
        {"native mesh", [] { return Seed("Meshdata/full"); }, ReadMeshdata, kCutMayRead},
        {"material record", [] { return Seed("MaterialRecord/tag_d74a7e08"); }, ReadMaterialRecord, kCutMayRead},
        {"native scene", [] { return Seed("Scenedata/scene_v3"); }, ReadScenedata, kCutMayRead},
        {"render scene", [] { return Seed("RenderScene/scene_v3"); }, ReadRenderObject<DrScene>, kCutMayRead},
        {"render geometry", [] { return Seed("RenderGeometry/geometry"); }, ReadRenderObject<DrBasicGeometry>,
         kCutMayRead},
        {"render material", [] { return Seed("RenderMaterial/current"); }, ReadRenderObject<DrBasicMaterial>,
         kCutMayRead},
        {"level-of-detail switch", [] { return Seed("LodSwitch/scene_and_mesh"); }, ReadRenderObject<DrLodSwitch>,
         kCutMayRead},
        {"keyframes", [] { return Seed("Keyframes/weights"); }, ReadKeyframes, kCutMayRead},
        {"box tree", BoxTreeBytes, ReadBoxTree, kCutMayRead},
        {"UI document (.ui)", [] { return Seed("UiDocument/page-quit.ui"); },
         [](const Bytes& b) { return ReadUiDocument(b, ".ui"); }, kCutMayRead},
        {"UI document (.ini)", [] { return Seed("UiDocument/page.ini"); },
         [](const Bytes& b) { return ReadUiDocument(b, ".ini"); }, kCutMayRead},
        {"font", [] { return Seed("Fontmap/grey_png_v2"); }, ReadFont, kCutMayRead},
        {"script", [] { return Seed("Compile/functions.proc"); }, ReadScript, kCutMayRead},
        {"shader effect", [] { return Seed("ShaderEffect/effect.ysh"); }, ReadShaderEffect, kCutMayRead},
    };
    for (const Row& row : rows) {
        const Bytes whole = row.input();
        ASSERT_GT(whole.size(), 8u) << row.reader << ": the whole input is missing";
        const Outcome all = row.read(whole);
        EXPECT_TRUE(all.read) << row.reader << ": the whole input does not read";
        // Blanks at the end are no part of what a reader looks for: the last cut takes a byte
        // that counts.
        size_t n = whole.size();
        while (n > 1 && (whole[n - 1] == ' ' || whole[n - 1] == '\n' || whole[n - 1] == '\r' || whole[n - 1] == '\t'))
            --n;
        for (size_t cut : {n / 4, n / 2, 3 * n / 4, n - 1}) {
            const std::string where = std::string(row.reader) + " cut to " + std::to_string(cut) + " of " +
                                      std::to_string(n) + " bytes";
            const Outcome o = row.read(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
            if (row.cuts != kCutMayRead) {
                EXPECT_FALSE(o.read) << where << ": a cut input reads";
            }
            if (row.cuts == kCutFailsSaying) {
                EXPECT_FALSE(o.messages.empty()) << where << ": the failure says nothing";
            }
            for (const std::string& message : o.messages)
                EXPECT_FALSE(EndsEmpty(message)) << where << ": \"" << message << "\" does not say what was wrong";
        }
    }
}

TEST(ReaderCuts, AMessageEndsEmptyAtItsPrefix) {
    const struct {
        const char* line;
        bool empty;
    } rows[] = {
        {"DtSceneDae: At line 25: ", true},
        {"DtSceneDae: At line 25: unexpected end of file inside <mesh>", false},
        {"DtMeshObj: At line 3.", true},
        {"Error at line 3", true},
        {"Error at line 3: unexpected \"4\".", false},
        {"GrProgramResource: Invalid directive ", true},
        {"GrProgramResource: Invalid directive Vertex", false},
        {"Error in line 2: Syntax error near ''.", false},
        {"DtScenedata 'x': ", true},
        {"DtImagePng: Unsupported bit depth.", false},
        {"XML lexical error: ''", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EndsEmpty(row.line), row.empty) << row.line;
}
