// Program resources: canonical names, the effect-file grammar, and loading on the 3.2 device.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../core/FsTestSupport.h"
#include "core/MemoryStream.h"
#include "core/FsSystem.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrShader.h"
#include "graphics/GrShaderEffect.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

namespace {

// CanonicalName rewrites the String in place, so the name is copied into a local first. Returning
// a std::string makes the comparisons below go by content and print both texts on failure.
std::string Canonical(const char* name) {
    String text(name);
    GrProgramResource::CanonicalName(text);
    return text.CStr();
}

TEST(GrProgramName, SwitchListsHaveOneCanonicalForm) {
    struct Row { const char* name; const char* canonical; };
    // The first colon splits file from switches, so "/d:x/e.ysh" gains a trailing comma because
    // "x/e.ysh" counts as a switch. Empty switches drop out and duplicates stay. A blank ends a
    // switch: "A B" leaves "A", and " A" leaves nothing. Sorting goes by character, with a prefix
    // first, so A, A=1 and AB come in that order because '=' sorts before 'B'.
    const Row rows[] = {
        {"p", "p"},
        {"p:", "p"},
        {":", ""},
        {"", ""},
        {"p:B,A", "p:A,B,"},
        {"p:A,B", "p:A,B,"},
        {"p:A,B,", "p:A,B,"},
        {"p::A,,B", "p:A,B,"},
        {"p:A,A", "p:A,A,"},
        {"p:Y,X=1", "p:X=1,Y,"},
        {"p:X=1,Y=2", "p:X=1,Y=2,"},
        {"p:A B", "p:A,"},
        {"p: A,B", "p:B,"},
        {"p:A= 1", "p:A,"},
        {"p:AB,A=1,A", "p:A,A=1,AB,"},
        {"p:X=1=2", "p:X=2,"},
        {"/d:x/e.ysh", "/d:x/e.ysh,"},
        {"/libkrt/shaders/ui-glsl140.ysh:TEX,GREY", "/libkrt/shaders/ui-glsl140.ysh:GREY,TEX,"},
        {"p:\xE9,e", "p:\xE9,e,"},   // bytes compare as signed: 0xE9 sorts first
    };
    for (const Row& r : rows)
        EXPECT_EQ(Canonical(r.name), r.canonical) << "'" << r.name << "'";
}

TEST(GrEffectFile, DirectivesSectionsAndLines) {
    struct Row { const char* text; GrEffectParseResult result; const char* detail; };
    // One blank may follow "//@", and what comes after it is the directive. "//@vertex main" is
    // therefore rejected with "main" as its detail, while "//@ vertex shader" passes. Directive
    // words are case-sensitive, and a line that starts with a blank is plain text, not a
    // directive.
    const Row directives[] = {
        {"//@vertex\n", kEffectParse_Ok, ""},
        {"//@ vertex shader\n", kEffectParse_Ok, ""},
        {"//@ Vertex\n", kEffectParse_InvalidDirective, "Vertex"},
        {"//@\n", kEffectParse_InvalidDirective, ""},
        {"//@  vertex\n", kEffectParse_InvalidDirective, " vertex"},
        {"//@vertex main\n", kEffectParse_InvalidDirective, "main"},
        {"//@version 140\n", kEffectParse_InvalidDirective, "140"},
        {" //@ vertex\n", kEffectParse_Ok, ""},
        {"//@ ignore this\n//@ fragment\n//@ geometry\n", kEffectParse_Ok, ""},
    };
    for (const Row& r : directives) {
        // A fresh effect for each row keeps the detail of one failed parse from showing up in the
        // next.
        GrShaderEffect effect;
        EXPECT_EQ(effect.Parse(r.text), r.result) << r.text;
        EXPECT_STREQ(effect.detail.CStr(), r.detail) << r.text;
    }

    GrShaderEffect effect;
    const char* file =
        "common one\r\n"
        "//@ version 140\r\n"
        "abc\rdef\n"
        "//@ vertex\r\n"
        "v1\r\n"
        " //@ vertex\n"
        "//@ignore\n"
        "skipped\n"
        "//@ version 150 core\n"
        "//@ vertex\n"
        "v2";
    ASSERT_EQ(effect.Parse(file), kEffectParse_Ok);
    EXPECT_STREQ(effect.version.CStr(), "150 core") << "the last version line holds";
    // A CR cuts off the rest of its line, so "abc\rdef" leaves "abc". The version line between the
    // two common lines is taken out and not copied.
    EXPECT_STREQ(effect.common.CStr(), "common one\nabc\n");
    ASSERT_EQ(effect.sections.Count(), 3u);
    EXPECT_EQ(effect.sections[0].stage, uint32_t(kStage_Vertex));
    EXPECT_EQ(effect.sections[0].line, 4u);
    EXPECT_STREQ(effect.sections[0].text.CStr(), "#line 4\nv1\n //@ vertex\n");
    // An ignored section is still recorded, with stage 0 and without a "#line" prefix. The version
    // line inside it sets the version but neither ends the section nor enters its text.
    EXPECT_EQ(effect.sections[1].stage, 0u);
    EXPECT_STREQ(effect.sections[1].text.CStr(), "skipped\n");
    EXPECT_EQ(effect.sections[2].line, 10u);
    EXPECT_STREQ(effect.sections[2].text.CStr(), "#line 10\nv2\n") << "a last line without LF counts";

    GrShaderEffect seventeen;
    std::string lines(16, '\n');
    ASSERT_EQ(seventeen.Parse((lines + "//@ fragment\nx\n").c_str()), kEffectParse_Ok);
    EXPECT_STREQ(seventeen.sections[0].text.CStr(), "#line 17\nx\n");
    EXPECT_STREQ(seventeen.common.CStr(), lines.c_str());

    GrShaderEffect empty;
    EXPECT_EQ(empty.Parse(""), kEffectParse_Ok);
    EXPECT_FALSE(empty.HasSections());
    EXPECT_EQ(empty.common.Length(), 0u);

    // The stage callback runs at each stage directive and stops the parse when it refuses.
    struct Refuse {
        // The user pointer carries the call counter. Returning false for the geometry stage is
        // what makes the parser stop.
        static bool Geometry(uint32_t stage, void* user) {
            ++*static_cast<int*>(user);
            return stage != kStage_Geometry;
        }
    };
    int calls = 0;
    GrShaderEffect refused;
    EXPECT_EQ(refused.Parse("//@ vertex\n//@ ignore\n//@ geometry\n//@ bogus\n", &Refuse::Geometry, &calls),
              kEffectParse_StageRefused);
    EXPECT_STREQ(refused.detail.CStr(), "geometry");
    // Two calls, for vertex and geometry: "ignore" names no stage and does not reach the callback.
    // The parse ends before "bogus", so the result is a refused stage and not an invalid
    // directive.
    EXPECT_EQ(calls, 2);
}

// A 3.2 device locked on the test's thread and a file system with a temporary folder at "/t" and
// the engine's resources at "/libkrt".
class ProgramResourceTest : public AttachedDeviceTest {
protected:
    // The base class goes first so that the device is ready before the file system is built. Files
    // written to the temporary folder then appear under "/t", and the effect files of the source
    // tree under "/libkrt".
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // Undoes SetUp in reverse: the file system stops being the current one before its last
    // reference here goes, and the device is torn down at the end.
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        AttachedDeviceTest::TearDown();
    }
    // The name is relative to the temporary folder, so a file written as "fx.ysh" is loaded as
    // "/t/fx.ysh".
    void Write(const char* name, const std::string& text) { fstest::WriteHostText(folder / name, text); }
    // A loaded resource of that name.
    SharedRef Load(const char* name) {
        // Finds a resource already alive under the canonical name or creates one. A failed load
        // still returns the resource, so callers must check State(); the reference is empty only
        // when no resource could be had for the name.
        SharedRef ref = GrProgramResource::FindOrCreate(String(name), kResource_Create | kResource_Find);
        if (ref)
            ref.As<GrProgramResource>()->Load();
        return ref;
    }

    fstest::TempFolder folder;
    SharedRef root;
};

// The uniform before the first section is common text and reaches both stages. The ignored section
// would break compilation if it were passed on. The fragment branch needs both RED and LEVEL=2,
// which exercises a plain switch and one with a value.
const char* kEffect =
    "//@ version 150\r\n"
    "uniform vec4 tint;\r\n"
    "//@ vertex\r\n"
    "in vec4 attr_position;\r\n"
    "void main() { gl_Position = attr_position; }\r\n"
    "//@ ignore\r\n"
    "this is never compiled\r\n"
    "//@ fragment\r\n"
    "out vec4 result;\r\n"
    "void main() {\r\n"
    "#if defined RED && LEVEL == 2\r\n"
    "    result = vec4(1.0, 0.0, 0.0, 1.0) * tint;\r\n"
    "#else\r\n"
    "    result = tint;\r\n"
    "#endif\r\n"
    "}\r\n";

TEST_F(ProgramResourceTest, EffectFilesLoadIntoSharedPrograms) {
    Write("fx.ysh", kEffect);
    SharedRef a = Load("/t/fx.ysh:LEVEL=2,RED");
    ASSERT_TRUE(a);
    GrProgramResource* resource = a.As<GrProgramResource>();
    EXPECT_STREQ(resource->TypeName().Chars(), "GrProgramResource");
    EXPECT_STREQ(resource->Name().CStr(), "/t/fx.ysh:LEVEL=2,RED,");
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    GrProgram* program = resource->program.As<GrProgram>();
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLinked());
    EXPECT_GE(program->UniformLocation("tint"), 0);
    // Starting at -1 makes sure that the zero expected below was really written by the query.
    GLint attached = -1;
    glGetProgramiv(program->gl_name, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "the program keeps no shader";

    // With the find flag alone nothing is created, so getting the same pointer proves that both
    // spellings reduce to one registry key. The doubled colon and comma only add empty switches,
    // which drop out.
    SharedRef same = GrProgramResource::FindOrCreate(String("/t/fx.ysh::RED,,LEVEL=2,"), kResource_Find);
    EXPECT_EQ(same.Get(), a.Get()) << "another spelling of the same switches";
    SharedRef viaPath;
    GrProgramResource::SetFromPathCString(viaPath, "/t/fx.ysh:RED,LEVEL=2");
    EXPECT_EQ(viaPath.Get(), a.Get());
    // ":" reduces to an empty name, for which no resource is made even with the create flag. The
    // next line asks for a valid name that nobody has loaded, and the find flag alone must not
    // create it.
    EXPECT_FALSE(GrProgramResource::FindOrCreate(String(":"), kResource_Create | kResource_Find));
    EXPECT_FALSE(GrProgramResource::FindOrCreate(String("/t/other.ysh"), kResource_Find));

    // Bind: the loaded program, marked only when it changes; null and failed resources unbind.
    device->dirty = 0;
    GrProgramResource::Bind(resource, *device);
    EXPECT_EQ(device->program.Get(), program);
    EXPECT_EQ(device->dirty, kDirty_Program);
    device->dirty = 0;
    GrProgramResource::Bind(resource, *device);
    EXPECT_EQ(device->dirty, 0u);
    GrProgramResource::Bind(nullptr, *device);
    EXPECT_EQ(device->program.Get(), nullptr);
    EXPECT_EQ(device->dirty, kDirty_Program);

    // Never reloads through Update; Unload releases the program.
    Write("fx.ysh", "//@ bogus\n");
    EXPECT_FALSE(resource->NeedsUpdate());
    EXPECT_FALSE(resource->Update());
    EXPECT_EQ(resource->State(), kState_LoadSuccess);
    resource->Unload();
    EXPECT_EQ(resource->program.Get(), nullptr);
    EXPECT_EQ(resource->State(), kState_Unloaded);

    // The registry forgets a resource with its last reference.
    a.Reset();
    same.Reset();
    viaPath.Reset();
    EXPECT_FALSE(GrProgramResource::FindOrCreate(String("/t/fx.ysh:RED,LEVEL=2"), kResource_Find));
}

TEST_F(ProgramResourceTest, FailuresLeaveNoProgram) {
    Write("text.ysh", "only text\n//@ version 150\nmore text\n");
    Write("invalid.ysh", "//@ vertex\nvoid main() {}\n//@ Vertex\n");
    Write("empty.ysh", "//@ vertex\nvoid main() {}\n//@\n");
    Write("blanks.ysh", "//@  \t\r\n");
    // A version ten above the device's own number stays too high on whatever driver runs the test,
    // where a fixed number might be accepted by some.
    std::string high = "//@ version " + std::to_string(device->glsl_version_number + 10) + "\n//@ vertex\nvoid main() {}\n";
    Write("high.ysh", high);
    Write("broken.ysh", "//@ version 150\n//@ vertex\nvoid main() { nonsense }\n");
    // A function that is declared but not defined passes the compiler and fails only at the link,
    // so this file covers the link step while "broken.ysh" covers the compile step.
    Write("unlinked.ysh", "//@ version 150\n//@ vertex\nvoid helper();\nvoid main() { helper(); }\n");

    SharedRef text = Load("/t/text.ysh");
    EXPECT_EQ(text.As<GrProgramResource>()->State(), kState_LoadSuccess);
    EXPECT_EQ(text.As<GrProgramResource>()->program.Get(), nullptr) << "no section, no program";
    // A program is bound first so that the unbinding below can be observed; otherwise the device's
    // program could have been null all along.
    SharedRef bound(new TestProgram());
    device->SetProgram(bound.As<GrProgram>());
    GrProgramResource::Bind(text.As<GrProgramResource>(), *device);
    EXPECT_EQ(device->program.Get(), nullptr) << "binding a program-less resource unbinds";

    struct Row { const char* name; const char* message; };
    // Rows with a message must log exactly that line. For a null message "found" stays false, so
    // those rows check only the failed state and the missing program; compiler and linker texts
    // differ between drivers.
    const Row rows[] = {
        {"/t/invalid.ysh", "GrProgramResource: Invalid directive Vertex"},
        {"/t/empty.ysh", "GrProgramResource: Invalid directive (nothing after \"//@\" on line 3)"},
        {"/t/blanks.ysh", "GrProgramResource: Invalid directive (nothing after \"//@\" on line 1)"},
        {"/t/high.ysh", nullptr},
        {"/t/broken.ysh", nullptr},
        {"/t/unlinked.ysh", nullptr},
        {"/t/missing.ysh", nullptr},
        {"/d:x/e.ysh", nullptr},
    };
    for (const Row& r : rows) {
        // A capture for each row keeps a message logged by one file from satisfying the check of
        // another.
        LogCapture capture;
        SharedRef ref = Load(r.name);
        ASSERT_TRUE(ref) << r.name;
        EXPECT_EQ(ref.As<GrProgramResource>()->State(), kState_LoadFailure) << r.name;
        EXPECT_EQ(ref.As<GrProgramResource>()->program.Get(), nullptr) << r.name;
        bool found = false;
        for (const std::string& line : capture.Lines())
            found |= r.message && line == r.message;
        EXPECT_EQ(found, r.message != nullptr) << r.name;
    }

    // Without a file system a load fails quietly.
    SetCurrentFsSystem(nullptr);
    // The added switch gives a new canonical name. Without it the lookup would return the resource
    // that "text" still holds, which is already loaded.
    SharedRef orphan = Load("/t/text.ysh:A");
    EXPECT_EQ(orphan.As<GrProgramResource>()->State(), kState_LoadFailure);
}

TEST_F(ProgramResourceTest, TheEngineUserInterfaceEffectCompilesInEveryVariant) {
    for (const char* switches : {"", "TEX", "FONT", "GREY", "TEX,GREY", "FONT,GREY"}) {
        std::string name = std::string("/libkrt/shaders/ui-glsl140.ysh:") + switches;
        SharedRef ref = Load(name.c_str());
        ASSERT_TRUE(ref) << name;
        EXPECT_EQ(ref.As<GrProgramResource>()->State(), kState_LoadSuccess) << name;
        GrProgram* program = ref.As<GrProgramResource>()->program.As<GrProgram>();
        ASSERT_NE(program, nullptr) << name;
        // The linker drops uniforms that the code does not use, and their location is then -1. A
        // location of 0 or more for "mapColor" therefore shows that the variant really samples the
        // texture.
        bool textured = std::string(switches).find("TEX") != std::string::npos ||
                        std::string(switches).find("FONT") != std::string::npos;
        EXPECT_EQ(program->UniformLocation("mapColor") >= 0, textured) << name;
    }
}

// A 2 x 2 texture made from an image and drawn over the window with the UI effect: each corner of
// the window shows its texel (edges clamped, so the corners sample one texel each).
TEST_F(ProgramResourceTest, TheUserInterfaceEffectDrawsATexturedQuad) {
    SharedRef ref = GrProgramResource::FindOrCreate(String("/libkrt/shaders/ui-glsl140.ysh:TEX"),
                                                    kResource_Create | kResource_Find);
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    GrProgram* program = resource->program.As<GrProgram>();
    // Position (x, y), texture coordinate, colour: two triangles over the whole window.
    const float vertices[6][8] = {{-1, -1, 0, 0, 1, 1, 1, 1}, {1, -1, 1, 0, 1, 1, 1, 1}, {-1, 1, 0, 1, 1, 1, 1, 1},
                                  {1, -1, 1, 0, 1, 1, 1, 1},  {1, 1, 1, 1, 1, 1, 1, 1},  {-1, 1, 0, 1, 1, 1, 1, 1}};
    SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    buffer.As<GrBuffer>()->Allocate(sizeof vertices, vertices);
    const GrVertexAttribute attributes[3] = {
        {0, 0, kType_Float, 2, 0, 0}, {1, 0, kType_Float, 2, 8, 0}, {3, 0, kType_Float, 4, 16, 0}};
    // Lower row first: red, green, then blue and grey. Each texel uses the middle value 0x80
    // because 0 and 255 are the same in sRGB and linear form and would not reveal a conversion.
    const uint8_t texels[16] = {0x80, 0, 0, 255, 0, 0x80, 0, 255, 0, 0, 0x80, 255, 0x80, 0x80, 0x80, 255};
    // OpenGL encodes on output only when this switch is on and the framebuffer's colour encoding
    // is sRGB, so both are read from the context. The expected value below depends on them.
    const bool srgbWindow = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint encoding = GL_LINEAR;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                          &encoding);
    const uint16_t caps = device->caps.flags;
    for (bool srgbFlag : {false, true}) {
        SCOPED_TRACE(srgbFlag ? "with the sRGB flag" : "without the sRGB flag");
        // The flag is forced both ways so that one context covers both cases. The texture is made
        // inside the loop, after this line, so that its creation sees the flag.
        device->caps.flags = uint16_t(srgbFlag ? caps | kCaps_SrgbFramebuffer : caps & ~kCaps_SrgbFramebuffer);
        SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 1, 2, 2, 1));
        ASSERT_TRUE(image);
        std::memcpy(image.As<DtImagedata>()->LevelData(0, 0), texels, sizeof texels);
        SharedRef textureRef(device->NewTexture(kUsage_StaticDraw));
        GrTexture* texture = textureRef.As<GrTexture>();
        texture->CreateFromImage(image, 4);
        texture->SetWrap(kWrap_ClampToEdge);
        device->ResetState();
        const float black[4] = {0, 0, 0, 1};
        device->ClearColor(0, black);
        GrProgramResource::Bind(resource, *device);
        device->SetLayout(device->NewLayout(attributes, 3));
        device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, 32);
        device->SetTexture(0, texture);
        device->SetUniformInt(program->UniformLocation("mapColor"), 0);
        device->DrawArrays(kPrimitive_Triangles, 0, 6);
        // Stored sRGB values decode to linear ones when the texture is sRGB; an sRGB window encodes
        // them back on the way out.
        const int half = srgbFlag && !(srgbWindow && encoding == GL_SRGB) ? 55 : 128;
        auto channel = [](uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); };
        // On the 64 x 48 window pixel 4 lies at u = 4.5 / 64 = 0.07, below the first texel centre
        // at 0.25, and pixel 60 at 0.945, above the second at 0.75. With clamped edges no
        // neighbouring texel blends in; the same holds for rows 4 and 44.
        const uint32_t lowerLeft = Pixel(4, 4), lowerRight = Pixel(60, 4), upperLeft = Pixel(4, 44),
                       upperRight = Pixel(60, 44);
        EXPECT_NEAR(channel(lowerLeft, 24), half, 2);
        EXPECT_EQ(channel(lowerLeft, 16), 0);
        EXPECT_NEAR(channel(lowerRight, 16), half, 2);
        EXPECT_NEAR(channel(upperLeft, 8), half, 2);
        EXPECT_NEAR(channel(upperRight, 24), half, 2);
        EXPECT_NEAR(channel(upperRight, 8), half, 2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The flags belong to the fixture's device, so the forced value is undone before tear-down.
    device->caps.flags = caps;
}

}  // namespace

// The switches of the common material effect, as the materials compose them.
extern const char* const kMaterialSwitches[];
// A const at namespace scope is private to its file by default; the extern declaration above makes
// it visible to the other test file that declares it. The order matters little, but thirteen names
// give 13 single lists and 78 pairs in the sweeps.
const char* const kMaterialSwitches[] = {"TWOSIDED", "LAMBERT", "BLINN",     "MAP_KD",   "MAP_KS",
                                         "MAP_NORM", "MN_2CH",  "MN_SIGNED", "MN_GDOWN", "MAP_BUMP",
                                         "DISPLACE", "ATTR_COL", "TRANSL"};
extern const size_t kMaterialSwitchCount;
// A constant expression, so the value is set before any dynamic initialisation runs. Test
// registration in another file can therefore use it as the range's end whatever the initialisation
// order.
const size_t kMaterialSwitchCount = sizeof kMaterialSwitches / sizeof kMaterialSwitches[0];

// Finds a switch only with its comma, so lists must end in one: "MAP_KD" alone would not match.
// The search is for a substring, so a new switch must not end in a name that is asked for here.
bool Has(const std::string& list, const char* name) { return list.find(std::string(name) + ",") != std::string::npos; }

// Loads file:list and checks that it links and that exactly the uniforms the switches use are active.
void ExpectMaterialProgram(const std::string& file, const std::string& list, bool geometryFile) {
    std::string name = "/libkrt/shaders/" + file + ":" + list;
    SharedRef ref = GrProgramResource::FindOrCreate(String(name.c_str()), kResource_Create | kResource_Find);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next list.
    ASSERT_TRUE(ref);
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    ASSERT_EQ(resource->State(), kState_LoadSuccess) << name;
    GrProgram* program = resource->program.As<GrProgram>();
    ASSERT_NE(program, nullptr) << name;
    // The shaders read the environment data and the normal map only when one of the two lighting
    // switches is set.
    bool lit = Has(list, "LAMBERT") || Has(list, "BLINN");
    struct Uniform { const char* name; bool used; };
    // The check runs both ways: a used uniform must be active, an unused one must be gone.
    // "MAP_KS," alone expects no "mapKs", while "BLINN,MAP_KS," does. An unlit
    // "MAP_BUMP,DISPLACE," expects "mapBump" only in the geometry file, where displacement reads
    // it.
    const Uniform uniforms[] = {
        {"transforms", true},
        {"matdata", true},
        {"envdata", lit},
        {"mapKd", Has(list, "MAP_KD")},
        {"mapKs", Has(list, "MAP_KS") && Has(list, "BLINN")},
        {"mapNormal", Has(list, "MAP_NORM") && lit},
        {"mapBump", Has(list, "MAP_BUMP") && (lit || (geometryFile && Has(list, "DISPLACE")))},
    };
    for (const Uniform& u : uniforms)
        EXPECT_EQ(program->UniformLocation(u.name) >= 0, u.used) << name << " uniform " << u.name;
}

// The fixture already derives from the gtest Test class, so only the parameter interface is added.
// TestWithParam would bring in a second Test base and make its members ambiguous.
class MaterialEffectTest : public ProgramResourceTest, public ::testing::WithParamInterface<size_t> {};

// Each switch alone and with every later one.
TEST_P(MaterialEffectTest, SwitchPairsCompileAndLink) {
    size_t i = GetParam();
    ExpectMaterialProgram("commonprg-glsl140.ysh", std::string(kMaterialSwitches[i]) + ",", false);
    // Starting after i visits each unordered pair once, which is enough because canonical names
    // sort the switches. For the last switch the loop is empty and only the single list runs.
    for (size_t j = i + 1; j < kMaterialSwitchCount; ++j)
        ExpectMaterialProgram("commonprg-glsl140.ysh",
                              std::string(kMaterialSwitches[i]) + "," + kMaterialSwitches[j] + ",", false);
}
INSTANTIATE_TEST_SUITE_P(EachSwitch, MaterialEffectTest, ::testing::Range<size_t>(0, kMaterialSwitchCount));

TEST_F(ProgramResourceTest, MaterialEffectAllSwitchesDepthListsAndTheGeometryFile) {
    std::string all;
    for (const char* s : kMaterialSwitches)
        all += std::string(s) + ",";
    ExpectMaterialProgram("commonprg-glsl140.ysh", all, false);
    ExpectMaterialProgram("commonprg-glsl140.ysh", "", false);
    ExpectMaterialProgram("commonprg-glsl140.ysh", "MAP_KD,", false);
    ExpectMaterialProgram("commonprg-glsl150-G.ysh", all, true);
    // Displacement stays on so that the geometry stage has work with each switch. When s is
    // MAP_BUMP or DISPLACE the list holds it twice, as canonical names keep duplicates.
    for (const char* s : kMaterialSwitches)
        ExpectMaterialProgram("commonprg-glsl150-G.ysh", std::string("MAP_BUMP,DISPLACE,") + s + ",", true);
}

// The GLSL 1.10 file needs a context that still has the fixed-function inputs: the clone of the
// device, whose shared context is the driver's default one.
TEST_F(ProgramResourceTest, TheLegacyMaterialEffectCompilesOnACompatibilityContext) {
    SharedRef clone(device->CloneShared());
    ASSERT_TRUE(clone);
    // The fixture's device gives up its lock before the clone takes its own on this thread, and it
    // is locked again at the end so that tear-down finds it as SetUp left it.
    device->Unlock();
    GrDeviceGl3* legacy = clone.As<GrDeviceGl3>();
    ASSERT_TRUE(legacy->Lock());
    std::string all;
    for (const char* s : kMaterialSwitches) {
        // The list grows while each switch is tested alone, so after the loop it holds them all
        // for the combined check.
        all += std::string(s) + ",";
        ExpectMaterialProgram("commonprg-glsl110.ysh", std::string(s) + ",", false);
    }
    ExpectMaterialProgram("commonprg-glsl110.ysh", all, false);
    ExpectMaterialProgram("commonprg-glsl110.ysh", "", false);
    legacy->Unlock();
    ASSERT_TRUE(device->Lock());
}

TEST_F(ProgramResourceTest, TheMaterialEffectLightsATriangle) {
    SharedRef ref = GrProgramResource::FindOrCreate(String("/libkrt/shaders/commonprg-glsl140.ysh:LAMBERT,TWOSIDED"),
                                                    kResource_Create | kResource_Find);
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    GrProgram* program = resource->program.As<GrProgram>();
    // Position, normal: one triangle over the window's lower-left half, facing +z.
    const float vertices[3][6] = {{-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0, 1}};
    SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    buffer.As<GrBuffer>()->Allocate(sizeof vertices, vertices);
    const GrVertexAttribute attributes[2] = {{0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0}};
    // Three identity matrices: 16 * m starts a matrix and 5 * d steps along its diagonal, elements
    // 0, 5, 10 and 15. Positions are then already clip coordinates and normals stay as given.
    float transforms[48] = {};
    for (int m = 0; m < 3; ++m)
        for (int d = 0; d < 4; ++d)
            transforms[16 * m + 5 * d] = 1.0f;
    const float matdata[16] = {0.8f, 0.4f, 0.2f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Redraws from a reset state, so that only the light's side and the raster state differ
    // between calls. The pixel at (8, 8) lies well inside the triangle, at about (-0.73, -0.65).
    auto draw = [&](float lightZ, uint64_t raster) {
        const float envdata[20] = {0.25f, 0.25f, 0.25f, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, lightZ, 0, 0, 0, 5, 1};
        device->ResetState();
        const float black[4] = {0, 0, 0, 1};
        device->ClearColor(0, black);
        GrProgramResource::Bind(resource, *device);
        device->SetRasterState(raster);
        device->SetDepthState(0x1C01C4);
        device->SetLayout(device->NewLayout(attributes, 2));
        device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, 24);
        device->SetUniformMat4Array(program->UniformLocation("transforms"), 3, transforms);
        device->SetUniformVec4Array(program->UniformLocation("envdata"), 5, envdata);
        device->SetUniformVec4Array(program->UniformLocation("matdata"), 4, matdata);
        device->DrawArrays(kPrimitive_Triangles, 0, 3);
        return Pixel(8, 8);
    };
    auto expectRgb = [](uint32_t pixel, int r, int g, int b, const char* what) {
        EXPECT_NEAR(int(pixel >> 24), r, 1) << what;
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), g, 1) << what;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), b, 1) << what;
    };
    // Lit from the front: diffuse x (ambient 0.25 + light 1), the red clamped.
    expectRgb(draw(1, 0x48), 255, 128, 64, "lit from the front");
    expectRgb(draw(-1, 0x48), 51, 26, 13, "lit from behind: the ambient part only");
    // With clockwise front faces the triangle shows its back face, whose normal turns to -z.
    expectRgb(draw(-1, 0x40), 255, 128, 64, "a two-sided back face lit from behind");
    expectRgb(draw(1, 0x40), 51, 26, 13, "a two-sided back face lit from the front");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A stream that reports its whole block as its size but delivers only the first bytes of it.
class ShortStream : public MemoryStream {
public:
    // The base allocates a block of the full text size and the text is copied into it, so the
    // reported size stays whole while "delivered" limits the reads.
    ShortStream(const std::string& text, uint32_t delivered) : MemoryStream(uint32_t(text.size())), left(delivered) {
        std::memcpy(Data(), text.data(), text.size());
    }
    // Cuts the count to what is left and passes the rest of the work to the base class. The limit
    // counts elements, which are bytes only when elementSize is 1. Once it reaches zero, reads
    // deliver nothing.
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override {
        uint32_t n = count < left ? count : left;
        left -= n;
        return MemoryStream::Read(destination, elementSize, n, advance);
    }

private:
    uint32_t left;
};

// Files whose streams stop early: "short.ysh" delivers its first five bytes only.
class ShortFs : public FsSystem {
public:
    // Serves two fixed names; any other path gets an empty reference.
    SharedRef Open(String path, uint32_t) override {
        if (path.EqualsCString("/short.ysh"))
            return SharedRef(new ShortStream("text\n//@ Vertex\n//@ vertex\n", 5));
        if (path.EqualsCString("/stages.ysh"))
            return SharedRef(new MemoryStream(const_cast<char*>("//@ fragment\n//@ vertex\n"), 24, false));
        return SharedRef();
    }
};

TEST(GrProgramResourceLoad, WhatTheStreamDeliversAndStagesTheDeviceRefuses) {
    SharedRef fs(new ShortFs);
    SetCurrentFsSystem(fs.As<FsSystem>());
    // The plain base device refuses the first stage it is asked for, which lets the refusal be
    // tested without a graphics context.
    SharedRef device(new GrDevice());   // answers no shader and no program
    ASSERT_TRUE(GrDevice::MakeCurrent(device.As<GrDevice>()));

    LogCapture capture;
    SharedRef shortRef = GrProgramResource::FindOrCreate(String("/short.ysh"), kResource_Create | kResource_Find);
    shortRef.As<GrProgramResource>()->Load();
    EXPECT_EQ(shortRef.As<GrProgramResource>()->State(), kState_LoadSuccess) << "only 'text' was read";
    EXPECT_EQ(shortRef.As<GrProgramResource>()->program.Get(), nullptr);

    SharedRef stages = GrProgramResource::FindOrCreate(String("/stages.ysh:A"), kResource_Create | kResource_Find);
    stages.As<GrProgramResource>()->Load();
    EXPECT_EQ(stages.As<GrProgramResource>()->State(), kState_LoadFailure);
    std::vector<std::string> lines = capture.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GrProgramResource: Pipeline stage 'fragment' is not supported."),
              lines.end());
    // One capture spans both loads, so this also proves that the text beyond the first five bytes
    // of the short file was never parsed.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "GrProgramResource: Invalid directive Vertex"), lines.end());

    // Without a current device a load fails quietly.
    GrDevice::ReleaseCurrent();
    // A new switch again, since "stages" still holds the resource named with A. The file system is
    // still current here, so the missing device is the only thing that changed.
    SharedRef again = GrProgramResource::FindOrCreate(String("/stages.ysh:B"), kResource_Create | kResource_Find);
    again.As<GrProgramResource>()->Load();
    EXPECT_EQ(again.As<GrProgramResource>()->State(), kState_LoadFailure);
    // Cleared before "fs" goes out of scope, so that later tests do not find this file system as
    // the current one.
    SetCurrentFsSystem(nullptr);
}
