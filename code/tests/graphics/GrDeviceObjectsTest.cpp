// Buffers, layouts, shaders and programs of both OpenGL devices, and a triangle drawn through each.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GrLayout.h"
#include "graphics/GrShader.h"
#include "image/GrFormat.h"

namespace {

// Bits 0 to 18 without bit 13 (0x2000). A device starts with all 32 dirty bits set, so the tests
// clear and compare through this mask and leave the other bits as they are.
const uint32_t kStateBits = 0x7DFFF;

// Searches one captured line at a time, so a text that spans a line break is not found even when
// its parts were logged one after the other.
bool LogHas(const LogCapture& capture, const std::string& text) {
    for (const std::string& line : capture.Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Follows a vertex buffer through allocation, updates and mapping, then an index buffer's dirty
// marks, then buffers of unknown kinds. Contents are checked by mapping the buffer and reading it
// back, sizes and bindings by asking OpenGL.
TEST_P(EachDeviceTest, BuffersAllocateUpdateAndMap) {
    SharedRef vertexRef(device->NewBuffer(kBuffer_Vertex, kUsage_DynamicCopy));
    GrBuffer* vertices = vertexRef.As<GrBuffer>();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertexRef->RefCount(), 1) << "a new buffer comes with count 0";
    EXPECT_STREQ(vertices->TypeName().Chars(), "GrBuffer");
    EXPECT_EQ(vertices->gl_target, GLenum(GL_ARRAY_BUFFER));
    EXPECT_EQ(vertices->gl_usage, GLenum(GL_DYNAMIC_COPY));
    EXPECT_NE(vertices->gl_name, 0u);
    EXPECT_EQ(vertices->device.Get(), device);

    // Cleared right before the call under test, so the bits found afterwards come from Allocate
    // alone and not from creating the buffer.
    device->dirty &= ~kStateBits;
    // Null data reserves the 64 bytes without filling them; the first Update below supplies the
    // contents.
    vertices->Allocate(64, nullptr);
    EXPECT_EQ(vertices->size, 64u);
    // The 3.2 device's vertex array object holds the stream bindings; the 2.x device has none.
    EXPECT_EQ(device->dirty & kStateBits, IsGl3() ? kDirty_Streams : 0u) << "a vertex buffer's marks";
    // glGetBufferParameteriv answers for the buffer bound to the target, and Allocate leaves none
    // bound, so the test binds it itself. The binding is undone below, or the later check of the
    // target would measure this line instead of the buffer's methods.
    gGl.BindBuffer(GL_ARRAY_BUFFER, vertices->gl_name);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 64);
    // Starts at -1 so that a query which writes nothing can't pass for the expected 0.
    GLint bound = -1;
    gGl.BindBuffer(GL_ARRAY_BUFFER, 0);

    uint8_t bytes[64];
    // Each byte is three times its index, at most 189, so no value wraps and every position can be
    // told apart.
    for (int i = 0; i < 64; ++i)
        bytes[i] = uint8_t(i * 3);
    vertices->Update(0, 64, bytes);
    const uint8_t patch[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    // Replaces bytes 10 to 13 only. Byte 9 must still read 9 * 3 = 27 afterwards, which shows that
    // the offset is honoured and the neighbour is kept.
    vertices->Update(10, 4, patch);
    device->dirty &= ~kStateBits;
    vertices->Update(0, 0, patch);
    EXPECT_EQ(device->dirty & kStateBits, 0u) << "an update of size 0 touches nothing";

    const uint8_t* read = static_cast<const uint8_t*>(vertices->Map(0x201));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[9], 27);
    EXPECT_EQ(read[10], 0xAA);
    EXPECT_EQ(read[13], 0xDD);
    // Each mapping is ended before the next Map, because OpenGL refuses to map a buffer that is
    // already mapped.
    EXPECT_TRUE(vertices->Unmap());
    uint8_t* write = static_cast<uint8_t*>(vertices->Map(0x202));
    ASSERT_NE(write, nullptr);
    write[0] = 0x5A;
    EXPECT_TRUE(vertices->Unmap());
    // Reads back through a new mapping, so the 0x5A must have reached the buffer's storage and not
    // just the pointer handed out for writing.
    read = static_cast<const uint8_t*>(vertices->Map(0x203));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[0], 0x5A);
    EXPECT_TRUE(vertices->Unmap());
    // Access values other than the three used above yield null and leave no mapping behind, so no
    // Unmap follows these two calls.
    EXPECT_EQ(vertices->Map(0x204), nullptr);
    EXPECT_EQ(vertices->Map(0x212), nullptr);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "every operation leaves the target unbound";

    SharedRef indexRef(device->NewBuffer(kBuffer_Index, kUsage_StreamDraw));
    device->dirty &= ~kStateBits;
    indexRef.As<GrBuffer>()->Allocate(12, nullptr);
    EXPECT_EQ(device->dirty & kStateBits, (IsGl3() ? kDirty_Streams : 0u) | kDirty_IndexBuffer)
        << "an index buffer marks the index binding the unbinding cleared";

    // Unknown kinds and usages make no object and do nothing.
    struct Row { uint32_t kind, usage; };
    // An unknown kind with a good usage, a good kind with an unknown usage, and both unknown: one
    // bad value is enough to leave the buffer without an OpenGL name.
    for (Row r : {Row{0x2003, kUsage_StaticDraw}, Row{kBuffer_Vertex, 0x3005}, Row{0, 0}}) {
        SharedRef odd(device->NewBuffer(r.kind, r.usage));
        // NewBuffer still returns an object for such values, so callers get a buffer whose methods
        // do nothing rather than a null pointer.
        GrBuffer* b = odd.As<GrBuffer>();
        EXPECT_EQ(b->gl_name, 0u);
        device->dirty &= ~kStateBits;
        b->Allocate(16, nullptr);
        b->Update(0, 4, patch);
        EXPECT_EQ(b->size, 0u);
        EXPECT_EQ(b->Map(0x201), nullptr);
        // Unmap reports success although nothing was mapped; a false result is not the sign of a
        // buffer without storage.
        EXPECT_TRUE(b->Unmap());
        EXPECT_EQ(device->dirty & kStateBits, 0u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// NewLayout returns a cached object when the attribute list has been seen before, so equal lists
// give equal pointers. The test varies one field at a time to find which ones count, then
// recomputes the hash by hand.
TEST_P(EachDeviceTest, LayoutsAreCachedByTheirIdentifyingFields) {
    GrVertexAttribute list[9];
    // Slot i reads three floats from stream 0 at byte 12 * i, so the list describes tightly packed
    // vectors.
    for (uint16_t i = 0; i < 9; ++i)
        list[i] = {i, 0, kType_Float, 3, uint16_t(12 * i), 0};
    // The pointer is borrowed: the single reference belongs to the cache, and a caller that wants
    // to keep the layout past the cache's life must take its own.
    GrLayout* first = device->NewLayout(list, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RefCount(), 1) << "held by the cache";
    list[1].reserved = 77;
    EXPECT_EQ(device->NewLayout(list, 2), first) << "reserved is not part of the identity";
    // The offset was 12 * 1 = 12. Changing it to 16 is a real difference in identity, unlike the
    // change to reserved above.
    list[1].offset = 16;
    GrLayout* second = device->NewLayout(list, 2);
    EXPECT_NE(second, first);
    // A layout keeps at most eight attributes, but the lookup runs over the list as passed. Nine
    // and eight attributes therefore give two cache entries with the same stored contents.
    GrLayout* nine = device->NewLayout(list, 9);
    EXPECT_EQ(nine->attribute_count, 8u);
    EXPECT_NE(nine, device->NewLayout(list, 8)) << "the ninth attribute still enters the hash";
    // The four entries are the original pair, the pair with offset 16, the list of nine and the
    // list of eight; the repeated lookup with a changed reserved added none.
    EXPECT_EQ(device->layout_cache.Count(), 4u);
    // Needed for the last check: without this reference the layout would die with the cache, and
    // reading its count after the detach would touch freed memory.
    SharedRef held(first);
    EXPECT_EQ(first->RefCount(), 2);

    // The hash: FNV-1a 64 over whole fields.
    const GrVertexAttribute one = {1, 2, 0x6008, 3, 4, 99};
    uint64_t h = 0xCBF29CE484222325ull;
    // Each field is mixed in as one value, where the usual FNV-1a works byte by byte. The sixth
    // field, 99, is left out because it is the reserved one.
    for (uint64_t field : {1, 2, 0x6008, 3, 4})
        h = (h ^ field) * 0x100000001B3ull;
    EXPECT_EQ(GrGlDevice::LayoutHash(&one, 1), h);
    // With no attributes the loop never runs, so the result is the starting value and the null
    // pointer is not read.
    EXPECT_EQ(GrGlDevice::LayoutHash(nullptr, 0), 0xCBF29CE484222325ull);

    // The count of first drops from 2 to 1, leaving just the reference in held. The other layouts
    // had no holder in this test but the cache, so their pointers must not be used from here on.
    device->DetachWindow();
    EXPECT_EQ(device->layout_cache.Count(), 0u) << "detaching empties the cache";
    EXPECT_EQ(first->RefCount(), 1);
}

// Prefix turns a comma-separated switch list into #define lines. The first equals sign becomes the
// space between name and value, further ones directly after it are dropped, and later ones stay in
// the value: "X==1" gives "X 1" but "A=1=2" gives "A 1=2". A run of commas counts as one and a
// trailing one adds nothing, while a leading one produces a define with an empty name. Spaces are
// kept. The #version line comes first because GLSL allows no other directive before it.
TEST(GrShaderPrefix, SwitchListsBecomeDefines) {
    struct Row { const char* switches; const char* version; const char* prefix; };
    const Row rows[] = {
        {"", "", ""},
        {"", "140", "#version 140\n"},
        {"FOG,COLOR=2", "", "#define FOG \n#define COLOR 2\n"},
        {"A,,B", "", "#define A \n#define B \n"},
        {"X==1", "", "#define X 1\n"},
        {"A,", "", "#define A \n"},
        {",A", "", "#define  \n#define A \n"},
        {",,A", "", "#define  \n#define A \n"},
        {",", "", "#define  \n"},
        {" A = 1", "150 core", "#version 150 core\n#define  A   1\n"},
        {"A=1=2", "", "#define A 1=2\n"},
        {"GREY,TEX,", "140", "#version 140\n#define GREY \n#define TEX \n"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(GrShader::Prefix(r.switches, r.version).CStr(), r.prefix) << "'" << r.switches << "'";
}

// Compile puts the prefix in front of the text and hands both to the driver, unless the version
// asked for is above the device's. The test covers that refusal, a good compile, a failing one,
// and stages the device does not offer.
TEST_P(EachDeviceTest, ShadersCompileWithinTheDriversVersion) {
    const char* vertex = "void main() { gl_Position = vec4(0.0); }\n";
    SharedRef ref(device->NewShader(kStage_Vertex));
    GrShader* shader = ref.As<GrShader>();
    EXPECT_STREQ(shader->TypeName().Chars(), "GrShader");
    EXPECT_EQ(shader->gl_stage, GLenum(GL_VERTEX_SHADER));
    ASSERT_NE(shader->gl_name, 0u);

    // A version above the device's: nothing is compiled and nothing is logged.
    LogCapture capture;
    // Ten above the device's own number, so 150 becomes 160, which is out of reach whatever driver
    // runs the test.
    std::string above = std::to_string(device->glsl_version_number + 10);
    shader->Compile(vertex, "", above.c_str());
    EXPECT_FALSE(shader->IsCompiled());
    EXPECT_TRUE(capture.Lines().empty());
    GLint sourceLength = 0;
    // The length stays 0 until a source is supplied, so this proves that Compile returned before
    // it passed anything to OpenGL and not that the driver rejected the text.
    gGl.GetShaderiv(shader->gl_name, GL_SHADER_SOURCE_LENGTH, &sourceLength);
    EXPECT_EQ(sourceLength, 0) << "no source was given";

    const char* version = IsGl3() ? "150" : "110";
    shader->Compile(vertex, "FOG,COLOR=2", version);
    EXPECT_TRUE(shader->IsCompiled());
    char text[256] = {};
    glGetShaderSource(shader->gl_name, sizeof text, nullptr, text);
    // The driver returns the source as it was given, so the comparison pins the exact order:
    // version line, defines, then the shader's own text.
    EXPECT_EQ(std::string(text), "#version " + std::string(version) + "\n#define FOG \n#define COLOR 2\n" + vertex);

    // A compile error keeps the compiler's log and writes it to the engine log.
    SharedRef broken(device->NewShader(kStage_Fragment));
    broken.As<GrShader>()->Compile("this is not GLSL\n", "", version);
    EXPECT_FALSE(broken.As<GrShader>()->IsCompiled());
    String log = broken.As<GrShader>()->GetLog();
    EXPECT_GT(log.Length(), 0u);
    // Only the first 20 characters are looked for: a compiler's log may span several lines, and
    // LogHas matches within a single one.
    EXPECT_TRUE(LogHas(capture, std::string(log.CStr()).substr(0, 20)));

    // Geometry exists on the 3.2 device only: on the 2.x device a geometry section fails its
    // compile. An unknown stage gets no object and never compiles.
    SharedRef geometry(device->NewShader(kStage_Geometry));
    EXPECT_EQ(geometry.As<GrShader>()->gl_stage, IsGl3() ? GLenum(GL_GEOMETRY_SHADER) : 0u);
    EXPECT_EQ(geometry.As<GrShader>()->gl_name != 0, IsGl3());
    geometry.As<GrShader>()->Compile("layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                     "void main() { EmitVertex(); }\n", "", "150");
    EXPECT_EQ(geometry.As<GrShader>()->IsCompiled(), IsGl3());
    SharedRef unknown(device->NewShader(0x12004));
    EXPECT_EQ(unknown.As<GrShader>()->gl_name, 0u);
    unknown.As<GrShader>()->Compile(vertex, "", "");
    EXPECT_FALSE(unknown.As<GrShader>()->IsCompiled());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A program of the device from a vertex and a fragment text (version 150).
SharedRef BuildProgram(GrDevice* device, const char* vertex, const char* fragment, const char* version = "150") {
    SharedRef program(device->NewProgram());
    SharedRef vs(device->NewShader(kStage_Vertex)), fs(device->NewShader(kStage_Fragment));
    vs.As<GrShader>()->Compile(vertex, "", version);
    fs.As<GrShader>()->Compile(fragment, "", version);
    GrProgram* p = program.As<GrProgram>();
    p->Attach(vs.As<GrShader>());
    p->Attach(fs.As<GrShader>());
    p->Link();
    p->Detach(vs.As<GrShader>());
    p->Detach(fs.As<GrShader>());
    return program;
}

// The text carries no #version line, since Compile adds it. The product is read from the right, so
// transforms[1] is applied to the position before transforms[0].
const char* kColourVertex =
    "in vec4 attr_position;\n"
    "in vec4 attr_color;\n"
    "uniform mat4 transforms[2];\n"
    "out vec4 colour;\n"
    "void main() { gl_Position = transforms[0] * transforms[1] * attr_position; colour = attr_color; }\n";
// With useTint at 0 the interpolated vertex colour comes through; any other value replaces it with
// the uniform. Both branches use their input, which keeps tint an active uniform with a location.
const char* kColourFragment =
    "in vec4 colour;\n"
    "uniform vec4 tint;\n"
    "uniform int useTint;\n"
    "out vec4 result;\n"
    "void main() { result = useTint != 0 ? tint : colour; }\n";
// The same for the 2.x device, which feeds the fixed-function inputs.
const char* kLegacyColourVertex =
    "uniform mat4 transforms[2];\n"
    "varying vec4 colour;\n"
    "void main() { gl_Position = transforms[0] * transforms[1] * gl_Vertex; colour = gl_Color; }\n";
const char* kLegacyColourFragment =
    "varying vec4 colour;\n"
    "uniform vec4 tint;\n"
    "uniform int useTint;\n"
    "void main() { gl_FragColor = useTint != 0 ? tint : colour; }\n";

// The colour program of the device.
SharedRef ColourProgram(GrDevice* device, bool gl3) {
    // The flag must match the device: the first pair needs the in and out syntax of version 150,
    // the second uses gl_Vertex, gl_Color and gl_FragColor, which belong to 110.
    return gl3 ? BuildProgram(device, kColourVertex, kColourFragment)
               : BuildProgram(device, kLegacyColourVertex, kLegacyColourFragment, "110");
}

// Checks attribute slots and link errors, then uploads uniforms through the device and reads them
// back from the program.
TEST_P(EachDeviceTest, ProgramsLinkWithTheFixedAttributeNames) {
    SharedRef program = ColourProgram(device, IsGl3());
    GrProgram* p = program.As<GrProgram>();
    ASSERT_TRUE(p->IsLinked()) << p->GetLog().CStr();
    EXPECT_STREQ(p->TypeName().Chars(), "GrProgram");
    if (IsGl3()) {
        // The shader has no layout qualifiers, so 0 and 3 come from the names bound at link time.
        // A vertex layout for this program must use the same slots, as the triangle test does.
        EXPECT_EQ(glGetAttribLocation(p->gl_name, "attr_position"), 0);
        EXPECT_EQ(glGetAttribLocation(p->gl_name, "attr_color"), 3);
    } else {
        // No names are bound: a generic attribute the shader declares gets the linker's choice,
        // and one named "attr_color" alone is not moved to 3.
        SharedRef generic = BuildProgram(device, "attribute vec4 attr_color;\nvoid main() { gl_Position = attr_color; }\n",
                                         "void main() { gl_FragColor = vec4(1.0); }\n", "110");
        ASSERT_TRUE(generic.As<GrProgram>()->IsLinked());
        EXPECT_NE(glGetAttribLocation(generic.As<GrProgram>()->gl_name, "attr_color"), 3);
    }
    GLint attached = -1;
    gGl.GetProgramiv(p->gl_name, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "the shaders are detached after the link";
    EXPECT_GE(p->UniformLocation("tint"), 0);
    EXPECT_EQ(p->UniformLocation("nothing"), -1);

    // A failed link logs the linker's text as an error.
    LogCapture capture;
    // missing() is declared but never defined. That is legal for a single shader, so both compile
    // and the fault appears at the link, which is the error wanted here.
    SharedRef bad = IsGl3()
        ? BuildProgram(device, "void main() { gl_Position = vec4(0.0); }\n",
                       "out vec4 r;\nvoid missing();\nvoid main() { missing(); r = vec4(1.0); }\n")
        : BuildProgram(device, "void main() { gl_Position = vec4(0.0); }\n",
                       "void missing();\nvoid main() { missing(); gl_FragColor = vec4(1.0); }\n", "110");
    EXPECT_FALSE(bad.As<GrProgram>()->IsLinked());
    EXPECT_GT(bad.As<GrProgram>()->GetLog().Length(), 0u);
    EXPECT_FALSE(capture.Lines().empty());

    // Uniform uploads go to the program set on the device, made current first when pending.
    device->SetProgram(p);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->SetUniformVec4Array(p->UniformLocation("tint"), 1, tint);
    EXPECT_EQ(device->current_program, p->gl_name);
    EXPECT_EQ(device->dirty & kDirty_Program, 0u);
    float readBack[4] = {};
    // This query takes the program's name and does not depend on the binding, so it shows which
    // program really received the values.
    glGetUniformfv(p->gl_name, p->UniformLocation("tint"), readBack);
    EXPECT_EQ(std::memcmp(readBack, tint, sizeof tint), 0);
    float matrices[32];
    // Two matrices of 16 floats with all values different. The second must hold 16 to 31 in the
    // same order, so a wrong count, a wrong stride or a transposed upload would each fail the
    // comparison.
    for (int i = 0; i < 32; ++i)
        matrices[i] = float(i);
    device->SetUniformMat4Array(p->UniformLocation("transforms"), 2, matrices);
    float second[16] = {};
    glGetUniformfv(p->gl_name, p->UniformLocation("transforms[1]"), second);
    EXPECT_EQ(std::memcmp(second, matrices + 16, sizeof second), 0);
    device->SetUniformInt(p->UniformLocation("useTint"), 1);
    GLint useTint = 0;
    glGetUniformiv(p->gl_name, p->UniformLocation("useTint"), &useTint);
    EXPECT_EQ(useTint, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Draws one triangle under several blend, raster and depth states and judges each by the colour of
// a pixel, then checks the primitive budget and the rebinding of an index buffer.
TEST_P(EachDeviceTest, ATriangleDrawnThroughTheDevice) {
    SharedRef program = ColourProgram(device, IsGl3());
    GrProgram* p = program.As<GrProgram>();
    ASSERT_TRUE(p->IsLinked()) << p->GetLog().CStr();
    // Positions (3 floats) and colours (4 bytes in BGRA order) of one triangle covering the
    // window's lower-left half, counter-clockwise, at depth 0.5.
    struct Vertex { float x, y, z; uint8_t bgra[4]; };
    // Blue and green are 0, red and alpha 255, so bytes read in the wrong order would show up as
    // blue instead of red.
    const Vertex triangle[3] = {{-1, -1, 0.5f, {0, 0, 255, 255}}, {1, -1, 0.5f, {0, 0, 255, 255}},
                                {-1, 1, 0.5f, {0, 0, 255, 255}}};
    SharedRef vertexRef(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    vertexRef.As<GrBuffer>()->Allocate(sizeof triangle, triangle);
    // Both attributes read stream 0: the position at byte 0 and the colour at byte 12, behind the
    // three floats. Slots 0 and 3 are those the program's attributes were linked to.
    const GrVertexAttribute attributes[2] = {{0, 0, kType_Float, 3, 0, 0},
                                             {3, 0, kType_Unorm8, uint16_t(kLayout_BGRA), 12, 0}};
    float identity[32] = {};
    // Steps of 5 hit the diagonal of a 4 by 4 matrix (0, 5, 10, 15), and adding 16 does the same
    // for the second one.
    for (int i = 0; i < 4; ++i)
        identity[5 * i] = identity[16 + 5 * i] = 1.0f;
    // Every call starts from ResetState, which drops the program, layout and buffers, so all are
    // set again. The clear comes before the blend state because OpenGL clears obey the colour
    // mask, and a state that masks colour must still start from a known background. Depth is not
    // cleared here; the depth checks below rely on that. The program has to be set before its
    // uniforms are uploaded.
    auto draw = [&](uint32_t blend, uint64_t raster, uint64_t depth, const float clear[4]) {
        device->ResetState();
        device->ClearColor(0, clear);
        device->SetBlendState(blend);
        device->SetRasterState(raster);
        device->SetDepthState(depth);
        device->SetProgram(p);
        device->SetLayout(device->NewLayout(attributes, 2));
        device->SetVertexBuffer(0, vertexRef.As<GrBuffer>(), 0, sizeof(Vertex));
        device->SetUniformMat4Array(p->UniformLocation("transforms"), 2, identity);
        device->SetUniformInt(p->UniformLocation("useTint"), 0);
        device->DrawArrays(kPrimitive_Triangles, 0, 3);
        return Pixel(8, 8);
    };
    // Alpha is 1, so an untouched pixel reads 0x000000FF, with red in the top byte and alpha in
    // the lowest.
    const float black[4] = {0, 0, 0, 1};
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(draw(0x3C220110, 12, 0x1C01C4, black), 0xFF0000FFu) << "opaque red";
    EXPECT_EQ(Pixel(60, 44), 0x000000FFu) << "the other half stays clear";
    // Red 1 plus 0.5 is clamped to FF, while green and blue keep the background's 0.5, which reads
    // as 80.
    EXPECT_EQ(draw(0x3C220211, 12, 0x1C01C4, grey), 0xFF8080FFu) << "additive";
    // Red becomes 1 * 0.5, read as 80; green and blue are 0 in the triangle, so they stay 0.
    EXPECT_EQ(draw(0x3C220139, 12, 0x1C01C4, grey), 0x800000FFu) << "multiply by the destination";
    EXPECT_EQ(draw(0x3C220110, 10, 0x1C01C4, black), 0x000000FFu) << "front faces culled";
    // The triangle runs counter-clockwise, so with clockwise taken as front it counts as a back
    // face and escapes the culling that removed it above.
    EXPECT_EQ(draw(0x3C220110, 2, 0x1C01C4, black), 0xFF0000FFu) << "clockwise front, front culled";
    EXPECT_EQ(draw(0x00220110, 12, 0x1C01C4, black), 0x000000FFu) << "no colour channel written";

    // Depth: cleared to 0.25, a less test hides the triangle at 0.5; "always" with writes draws it.
    device->ResetState();
    device->ClearDepthStencil(0.25f, 0);
    // With w at 1, z 0.5 becomes window depth 0.5 * 0.5 + 0.5 = 0.75, and that is the value
    // compared with the cleared 0.25.
    EXPECT_EQ(draw(0x3C220110, 12, 0x1C01C5, black), 0x000000FFu) << "less than 0.25 fails";
    // Cleared again so that the 0.75 read back below can only have been written by the draw that
    // follows.
    device->ClearDepthStencil(0.25f, 0);
    EXPECT_EQ(draw(0x3C220110, 12, 0x1C01C6, black), 0xFF0000FFu) << "writes without a test";
    float depth = 0;
    glReadPixels(8, 8, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.75f, 1e-6f) << "the triangle's depth was written (window depth of z 0.5)";

    // A spent budget draws nothing.
    device->primitive_budget = 0;
    EXPECT_EQ(draw(0x3C220110, 12, 0x1C01C4, black), 0x000000FFu);
    device->primitive_budget = 0xFFFFFFFFu;

    // An index buffer written between draws is bound again for the next indexed draw.
    const uint16_t indices[3] = {0, 1, 2};
    SharedRef indexRef(device->NewBuffer(kBuffer_Index, kUsage_StaticDraw));
    indexRef.As<GrBuffer>()->Allocate(sizeof indices, indices);
    // Program, layout, vertex buffer and uniforms are still those of the last draw call, so the
    // index buffer is all that is missing for an indexed draw.
    device->SetIndexBuffer(indexRef.As<GrBuffer>());
    device->ClearColor(0, black);
    device->DrawElements(kPrimitive_Triangles, 0, 3);
    indexRef.As<GrBuffer>()->Update(0, sizeof indices, indices);   // unbinds the element buffer
    // Wipes the first indexed draw, so the red pixel checked below has to come from the second. No
    // SetIndexBuffer is called in between: the mark left by Update must be enough to bind the
    // buffer again.
    device->ClearColor(0, black);
    device->DrawElements(kPrimitive_Triangles, 0, 3);
    EXPECT_EQ(Pixel(8, 8), 0xFF0000FFu) << "the index buffer was bound again";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// googletest runs the parameterised cases above only through an instantiation. It must name the
// same fixture, and a new case on that fixture is picked up without a change here.
INSTANTIATE_FOR_EACH_DEVICE(EachDeviceTest);

}  // namespace
