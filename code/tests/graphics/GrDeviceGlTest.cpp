// The 2.x device: attaching to the driver's default context, its extension words and format
// answers, the fixed-function arrays, the alpha cut-out and what its objects mark.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "platform/SysGlContext.h"

namespace {

// The mask keeps bits 0 to 18 of the device's dirty word except bit 13 (0x7FFFF less 0x2000). A
// comparison through it ignores bit 13 and anything above bit 18, so a test can demand exactly one
// mark among the bits that remain.
const uint32_t kStateBits = 0x7DFFF;

// Each test gets a fresh device on a fresh attachment. The pointer is typed as GrDeviceGl so that
// tests can read its fields directly, and nothing here deletes it. When the assertion in SetUp
// fails, GoogleTest skips the test body but still runs TearDown, so Detach also follows a failed
// Attach.
class LegacyDeviceTest : public ::testing::Test, public DeviceOnWindow {
protected:
    void SetUp() override {
        device = new GrDeviceGl();
        ASSERT_TRUE(Attach(device));
    }
    void TearDown() override { Detach(); }

    GrDeviceGl* device = nullptr;
};

// A program of GLSL 1.10 texts on the device.
SharedRef LegacyProgram(GrDevice* device, const char* vertex, const char* fragment) {
    // Only the program outlives this function: both shader references end on return. The link
    // result is not checked here, so a caller that wants a readable failure asks IsLinked and
    // prints GetLog.
    SharedRef program(device->NewProgram());
    SharedRef vs(device->NewShader(kStage_Vertex)), fs(device->NewShader(kStage_Fragment));
    vs.As<GrShader>()->Compile(vertex, "", "110");
    fs.As<GrShader>()->Compile(fragment, "", "110");
    GrProgram* p = program.As<GrProgram>();
    p->Attach(vs.As<GrShader>());
    p->Attach(fs.As<GrShader>());
    p->Link();
    // Detaching has to wait until after the link, which needs both shaders attached. A linked GL
    // program keeps its executable, so it stays usable without them.
    p->Detach(vs.As<GrShader>());
    p->Detach(fs.As<GrShader>());
    return program;
}

TEST(GrDeviceGlAttach, AttachReadsTheDriverAndLeavesNoContextCurrent) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 64, 48, 0);
    ASSERT_NE(window, nullptr);
    {
        // The inner block ends the device's reference before SysDestroyWindow runs, so the window
        // is still there for whatever the device does on its way out.
        SharedRef ref(new GrDeviceGl());
        GrDeviceGl* device = ref.As<GrDeviceGl>();
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        EXPECT_FALSE(device->AttachWindow(window, &kPlainRequest)) << "already attached";
        // Attaching has to query the driver, which needs a current context, yet it must hand the
        // thread back without one. Later GL work goes through Lock and Unlock.
        EXPECT_FALSE(SysGlIsCurrent(device->context));
        EXPECT_STREQ(device->TypeName().Chars(), "GrDeviceGl");
        int major = 0, minor = 0;
        // The version text is parsed again on its own to check the packed number: "2.1" gives 2 *
        // 100 + 1 = 201 and "3.3" gives 303. The version columns of the format tables below use
        // the same scale.
        ASSERT_EQ(std::sscanf(device->version.CStr(), "%d.%d", &major, &minor), 2);
        EXPECT_EQ(device->gl_version, uint32_t(major * 100 + minor));
        EXPECT_EQ(device->vao, 0u) << "no vertex array object on this device";
        EXPECT_EQ(device->frame_number, 0u);
        EXPECT_GT(device->extensions.Length(), 0u);
        // The words are computed afresh from the stored extension string, which proves that the
        // device kept both of them unaltered and in the same order.
        uint32_t flags[2];
        GrGlExtensionFlags(device->extensions, flags);
        EXPECT_EQ(device->ext_flags[0], flags[0]);
        EXPECT_EQ(device->ext_flags[1], flags[1]);
        EXPECT_TRUE(device->HasExtensionA(kGlExtA_ARB_vertex_shader));
        EXPECT_TRUE(device->caps.flags & kCaps_Shaders);
        EXPECT_GE(device->glsl_version_number, 110u);
        EXPECT_TRUE(device->GetInfo(3).Equals(device->glsl_version));
        EXPECT_FALSE(device->caps.flags & kCaps_SrgbFramebuffer) << "not asked for";
        EXPECT_FALSE(device->caps.flags & kCaps_Multisample) << "no sample buffers were asked for";
        // Whether the driver has anisotropic filtering varies from machine to machine, so the
        // limit is only checked where the extension is reported.
        if (device->HasExtensionB(kGlExtB_EXT_texture_filter_anisotropic)) {
            EXPECT_GE(device->caps.max_anisotropy, 1u);
        }
        // Entry 0 stands for no mode and the real modes count from 1. On this driver each must be
        // the core enum, in exactly this order, because the table is compared as raw bytes.
        const uint32_t core[5] = {0, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
        EXPECT_EQ(std::memcmp(device->wrap_modes, core, sizeof core), 0);

        // The clone initialises on the same kind of context.
        SharedRef clone(device->CloneShared());
        ASSERT_TRUE(clone);
        EXPECT_STREQ(clone->TypeName().Chars(), "GrDeviceGl");
        EXPECT_NE(clone.As<GrDeviceGl>()->context, nullptr);
        // A non-null context pointer alone would not show that the clone is usable; a successful
        // Lock does. It is unlocked at once so that the clone is not left locked when it is
        // released.
        ASSERT_TRUE(clone.As<GrDeviceGl>()->Lock());
        clone.As<GrDeviceGl>()->Unlock();
        // The clone goes before the detach, so the context count checked below has only the first
        // device left to account for.
        clone.Reset();

        device->DetachWindow();
        EXPECT_EQ(device->context, nullptr);
        EXPECT_EQ(window->contexts, 0);
        EXPECT_FALSE(device->Lock()) << "no context";
    }
    SysDestroyWindow(window);
}

TEST(GrDeviceGlAttach, SrgbRequestEnablesTheSrgbFramebuffer) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 32, 32, 0);
    ASSERT_NE(window, nullptr);
    {
        SharedRef ref(new GrDeviceGl());
        GrDeviceGl* device = ref.As<GrDeviceGl>();
        // The shared request is copied and only its flags are changed, so the sRGB flag is the one
        // difference from the plain attachment above, where the capability must be absent.
        SysPixelFormatRequest request = kPlainRequest;
        request.flags = kPixelFormat_Srgb;
        ASSERT_TRUE(device->AttachWindow(window, &request));
        EXPECT_TRUE(device->caps.flags & kCaps_SrgbFramebuffer);
        // glIsEnabled needs a current context and attaching leaves none, so the query has to stand
        // between Lock and Unlock.
        ASSERT_TRUE(device->Lock());
        EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
        device->Unlock();
    }
    SysDestroyWindow(window);
}

// A longer name also sets the bit of any known name it contains: "GL_ARB_texture_rgb10_a2ui"
// begins with "GL_ARB_texture_rg" and so sets both. "GL_EXT_texture_sRGB_decode" sets the sRGB bit
// in the same way. The lower-case row shows that case matters, and the empty list must give two
// zero words.
TEST(GrDeviceGlExtensions, BothWordsMatchAsPlainSubstrings) {
    struct Row { const char* list; uint32_t a, b; };
    const Row rows[] = {
        {"", 0, 0},
        {"GL_ARB_texture_rgb10_a2ui ", kGlExtA_ARB_texture_rg | kGlExtA_ARB_texture_rgb10_a2ui, 0},
        {"GL_ARB_texture_compression_rgtc ", kGlExtA_ARB_texture_compression | kGlExtA_ARB_texture_compression_rgtc, 0},
        {"GL_EXT_texture_integer ", 0, 0x8},
        {"GL_EXT_texture_filter_anisotropic ", 0, 0x10},
        {"GL_EXT_texture_lod_bias ", 0, kGlExtB_EXT_texture_lod | kGlExtB_EXT_texture_lod_bias},
        {"GL_EXT_texture_sRGB_decode ", 0, kGlExtB_EXT_texture_sRGB},
        {"GL_EXT_packed_float GL_SGIX_depth_texture ", kGlExtA_EXT_packed_float, kGlExtB_SGIX_depth_texture},
        {"GL_APPLE_vertex_array_object GL_EXT_bgra ", kGlExtA_APPLE_vertex_array_object | kGlExtA_EXT_bgra, 0},
        {"gl_ext_bgra ", 0, 0},
    };
    for (const Row& r : rows) {
        // The words start out as junk, so a row passes only if the function overwrites both of
        // them. One that merely added bits would leave 0xDEAD and 0xBEEF showing, most plainly in
        // the empty row.
        uint32_t flags[2] = {0xDEAD, 0xBEEF};
        GrGlExtensionFlags(r.list, flags);
        EXPECT_EQ(flags[0], r.a) << r.list;
        EXPECT_EQ(flags[1], r.b) << r.list;
    }
    // Two rows above give their second word as plain numbers. These lines tie the named constants
    // to the same values, so renumbering the enum fails here as well.
    EXPECT_EQ(uint32_t(kGlExtB_EXT_texture_integer), 0x8u);
    EXPECT_EQ(uint32_t(kGlExtB_EXT_texture_filter_anisotropic), 0x10u);
}

// The format answers follow the version and the extension words alone: an unattached device with
// the fields set as a driver would leave them.
TEST(GrDeviceGlFormats, ImageFormatsFollowTheVersionAndExtensions) {
    struct Row {
        uint32_t version, a, b;
        uint32_t layout, type;
        bool supported;
    };
    // Many rows come in pairs that differ in one condition, to pin down both sides of a rule. For
    // example, 299 is no real version but the last number below 300. Half floats at 101 are
    // refused with ARB_texture_float alone and accepted once NV_half_float or ARB_half_float_pixel
    // joins it. The rows at 450 without extension bits show formats that no version number grants
    // by itself.
    const Row rows[] = {
        // A 1.1 driver without extensions: plain RGB and RGBA, luminance; no BGR, floats or sRGB.
        {101, 0, 0, kLayout_RGB, kType_Unorm8, true},
        {101, 0, 0, kLayout_RGBA, kType_Unorm16, true},
        {101, 0, 0, kLayout_L, kType_Unorm8, true},
        {101, 0, 0, kLayout_LA, kType_Unorm8, true},
        {101, 0, 0, kLayout_A, kType_Unorm8, false},
        {101, 0, 0, kLayout_I, kType_Unorm8, false},
        {101, 0, 0, kLayout_BGR, kType_Unorm8, false},
        {101, kGlExtA_EXT_bgra, 0, kLayout_BGRA, kType_Unorm8, true},
        {102, 0, 0, kLayout_BGR, kType_Unorm8, true},
        {101, 0, 0, kLayout_RGBA, kType_Float, false},
        {101, kGlExtA_ATI_texture_float, 0, kLayout_RGBA, kType_Float, true},
        {101, kGlExtA_ARB_texture_float, 0, kLayout_RGBA, kType_Half, false},
        {101, kGlExtA_ARB_texture_float, kGlExtB_NV_half_float, kLayout_RGBA, kType_Half, true},
        {101, kGlExtA_ARB_texture_float | kGlExtA_ARB_half_float_pixel, 0, kLayout_RGBA, kType_Half, true},
        {101, 0, 0, kLayout_RGBA, kType_Unorm8Srgb, false},
        {101, 0, kGlExtB_EXT_texture_sRGB, kLayout_RGBA, kType_Unorm8Srgb, true},
        {201, 0, 0, kLayout_RGBA, kType_Packed8888Srgb, true},
        {101, 0, 0, kLayout_RGB, kType_Packed565, false},
        {102, 0, 0, kLayout_RGB, kType_Packed565, true},
        {101, 0, 0, kLayout_RGBA, kType_Uint8, false},
        {101, 0, kGlExtB_EXT_texture_integer, kLayout_RGBA, kType_Uint8, true},
        {300, 0, 0, kLayout_RGBA, kType_Int16, true},
        {300, 0, 0, kLayout_RGBA, kType_Snorm8, false},
        {300, 0, kGlExtB_EXT_texture_snorm, kLayout_RGBA, kType_Snorm8, true},
        // Red and red-green need 3.0 or ARB_texture_rg; their compressed forms the RGTC extensions.
        {201, 0, 0, kLayout_R, kType_Unorm8, false},
        {201, kGlExtA_ARB_texture_rg, 0, kLayout_RG, kType_Unorm8, true},
        {201, kGlExtA_ARB_texture_rg, 0, kLayout_R, kType_Rgtc, false},
        {201, 0, kGlExtB_EXT_texture_compression_rgtc, kLayout_R, kType_Rgtc, true},
        {300, 0, 0, kLayout_RG, kType_RgtcSigned, true},
        {300, 0, 0, kLayout_L, kType_Rgtc, false},
        {300, 0, kGlExtB_EXT_texture_compression_latc, kLayout_LA, kType_Rgtc, true},
        {450, 0, 0, kLayout_RGBA, kType_Dxt1, false},
        {200, 0, kGlExtB_EXT_texture_compression_s3tc, kLayout_RGBA, kType_Dxt5Srgb, false},
        {201, 0, kGlExtB_EXT_texture_compression_s3tc, kLayout_RGBA, kType_Dxt5Srgb, true},
        {450, 0, 0, kLayout_RGBA, kType_Bptc, false},
        {201, kGlExtA_ARB_texture_compression_bptc, 0, kLayout_RGBA, kType_BptcFloat, true},
        {450, 0, 0, kLayout_RGBA, kType_Packed1010102Uint, false},
        {299, kGlExtA_EXT_packed_float, 0, kLayout_RGB, kType_PackedFloat111110, true},
        {299, 0, 0, kLayout_RGB, kType_PackedSharedExp9995, false},
        {450, 0, 0, kLayout_RGB, kType_Double, false},
        {450, 0, 0, kLayout_P, kType_Unorm8, false},
        // Depth and depth-stencil.
        {103, 0, 0, kLayout_Depth, kType_Unorm24, false},
        {104, 0, 0, kLayout_Depth, kType_Unorm24, true},
        {103, 0, kGlExtB_SGIX_depth_texture, kLayout_Depth, kType_Unorm16, true},
        {299, 0, 0, kLayout_Depth, kType_Float, false},
        {299, kGlExtA_ARB_depth_buffer_float, 0, kLayout_Depth, kType_Float, true},
        {450, 0, 0, kLayout_Depth, kType_Unorm8, false},
        {299, 0, kGlExtB_NV_packed_depth_stencil, kLayout_DepthStencil, kType_PackedDepth24Stencil8, true},
        {299, kGlExtA_EXT_packed_depth_stencil, 0, kLayout_DepthStencil, kType_PackedDepth32FStencil8, false},
        {300, 0, 0, kLayout_DepthStencil, kType_PackedDepth32FStencil8, true},
        {300, 0, 0, kLayout_RGBA, kType_PackedDepth24Stencil8, false},
    };
    for (const Row& r : rows) {
        // A new device for each row keeps one row's answer from reaching the next. No window or
        // context is involved, so the answers must come from the three fields set here.
        GrDeviceGl device;
        device.gl_version = r.version;
        device.ext_flags[0] = r.a;
        device.ext_flags[1] = r.b;
        // The version is printed before std::hex and so appears in decimal; everything after it is
        // hexadecimal, to match the way the constants are written.
        EXPECT_EQ(device.IsImageFormatSupported(r.layout, r.type), r.supported)
            << r.version << " " << std::hex << r.a << " " << r.b << " layout " << r.layout << " type " << r.type;
    }
}

TEST(GrDeviceGlFormats, AttributeFormatsDependOnTheSlot) {
    // The slots are the fixed-function arrays: 0 is the position, 1 the texture coordinate, 2 the
    // normal and 3 the colour. The count is either a number of components or kLayout_BGRA, which
    // asks for four components in swapped order. Only the first extension word is varied here; the
    // second keeps its constructed value.
    struct Row {
        uint32_t version, a;
        uint32_t slot, type, count;
        bool supported;
    };
    const Row rows[] = {
        {201, 0, 0, kType_Float, 1, false},   // positions need 2-4 components
        {201, 0, 1, kType_Float, 1, true},
        {201, 0, 0, kType_Float, 4, true},
        {201, 0, 0, kType_Float, 5, false},
        {201, 0, 0, kType_Int16, 2, true},
        {201, 0, 0, kType_Unorm8, 4, false},
        {201, 0, 0, kType_Half, 3, false},
        {201, kGlExtA_ARB_half_float_vertex, 0, kType_Half, 3, true},
        {300, 0, 1, kType_Half, 2, true},
        {201, 0, 2, kType_Float, 3, true},    // normals have three components
        {201, 0, 2, kType_Float, 4, false},
        {201, 0, 2, kType_Snorm16, 3, true},
        {201, 0, 2, kType_Int16, 3, false},
        {201, 0, 3, kType_Unorm8, 4, true},
        {201, 0, 3, kType_Unorm8, 2, false},
        {201, 0, 3, kType_Unorm32, 3, true},
        {201, 0, 3, kType_Unorm8, kLayout_BGRA, false},
        {201, kGlExtA_ARB_vertex_array_bgra, 3, kType_Unorm8, kLayout_BGRA, true},
        {201, kGlExtA_ARB_vertex_array_bgra, 0, kType_Unorm8, kLayout_BGRA, false},   // colours only
        {303, 0, 3, kType_Packed1010102Unorm, kLayout_BGRA, true},
        {302, 0, 3, kType_Packed1010102Unorm, kLayout_BGRA, false},
        {302, 0, 0, kType_Packed1010102Int, 4, false},
        {302, kGlExtA_ARB_vertex_type_2_10_10_10_rev, 0, kType_Packed1010102Int, 4, true},
        {450, 0, 4, kType_Float, 4, false},   // slots 4-7 are not used
        {450, 0, 7, kType_Float, 1, false},
    };
    for (const Row& r : rows) {
        GrDeviceGl device;
        device.gl_version = r.version;
        device.ext_flags[0] = r.a;
        EXPECT_EQ(device.IsAttributeFormatSupported(r.slot, r.type, r.count), r.supported)
            << r.version << " slot " << r.slot << " type " << std::hex << r.type << " count " << r.count;
    }
}

// The same questions go to a device whose fields came from a real driver. The expected answers
// agree with the table rows above, and asking must not raise a GL error.
TEST_F(LegacyDeviceTest, FormatAnswersOfTheDefaultDriver) {
    EXPECT_FALSE(device->IsImageFormatSupported(kLayout_A, kType_Unorm8));
    EXPECT_TRUE(device->IsImageFormatSupported(kLayout_L, kType_Unorm8));
    EXPECT_FALSE(device->IsAttributeFormatSupported(0, kType_Float, 1));
    EXPECT_TRUE(device->IsAttributeFormatSupported(1, kType_Float, 1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Positions in stream 0; normals and texture coordinates in stream 1 with its own stride and
// offset; colours in BGRA order in stream 0.
TEST_F(LegacyDeviceTest, FixedFunctionArraysAreFedFromTheLayoutsStreams) {
    // A vertex is 16 bytes, with the colour at offset 12 after the three floats. In BGRA order the
    // bytes 0, 0, 255, 255 mean opaque red.
    struct Position { float x, y, z; uint8_t bgra[4]; };
    struct Normal { float pad; float n[3]; float uv[2]; };   // 24 bytes, read from offset 4
    const Position positions[3] = {{-1, -1, 0, {0, 0, 255, 255}}, {1, -1, 0, {0, 0, 255, 255}},
                                   {-1, 1, 0, {0, 0, 255, 255}}};
    // There are four normals for three positions because the stream is bound 24 bytes in, which
    // skips the first one.
    Normal normals[4] = {};
    for (Normal& n : normals) {
        n.n[0] = 0.25f;
        n.n[1] = 0.5f;
        n.n[2] = 1.0f;
    }
    SharedRef first(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    SharedRef second(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    first.As<GrBuffer>()->Allocate(sizeof positions, positions);
    second.As<GrBuffer>()->Allocate(sizeof normals, normals);
    // Each entry starts with slot, stream, type, count and byte offset. In stream 1 the normal
    // lies at 4, behind the padding float, and the coordinate at 4 + 12 = 16. The entries are not
    // in slot order, so the device has to go by the slot number and not by the position in the
    // list.
    const GrVertexAttribute attributes[4] = {{0, 0, kType_Float, 3, 0, 0},
                                             {2, 1, kType_Float, 3, 4, 0},
                                             {3, 0, kType_Unorm8, uint16_t(kLayout_BGRA), 12, 0},
                                             {1, 1, kType_Float, 2, 16, 0}};
    // The fragment colour is the normal itself, so one pixel shows what the normal array
    // delivered. The position is passed on without a matrix, which makes the result independent of
    // the matrix state.
    SharedRef normalProgram = LegacyProgram(device, "varying vec3 n;\nvoid main() { gl_Position = gl_Vertex; n = gl_Normal; }\n",
                                            "varying vec3 n;\nvoid main() { gl_FragColor = vec4(n, 1.0); }\n");
    ASSERT_TRUE(normalProgram.As<GrProgram>()->IsLinked()) << normalProgram.As<GrProgram>()->GetLog().CStr();
    const float black[4] = {0, 0, 0, 1};
    device->ClearColor(0, black);
    // The counters are copied after the clear, so any binds the clear itself causes do not enter
    // the differences below.
    const GrDeviceStats before = device->stats;
    device->SetProgram(normalProgram.As<GrProgram>());
    device->SetLayout(device->NewLayout(attributes, 4));
    device->SetVertexBuffer(0, first.As<GrBuffer>(), 0, sizeof(Position));
    device->SetVertexBuffer(1, second.As<GrBuffer>(), 24, sizeof(Normal));   // from the second normal on
    device->DrawArrays(kPrimitive_Triangles, 0, 3);
    // Binds are counted for each array and not for each stream: each stream feeds two arrays and
    // so counts two, although its buffer is the same both times.
    EXPECT_EQ(device->stats.vertex_buffer_binds[0], before.vertex_buffer_binds[0] + 2) << "positions and colours";
    EXPECT_EQ(device->stats.vertex_buffer_binds[1], before.vertex_buffer_binds[1] + 2) << "normals and coordinates";
    // The word holds red in its top byte and alpha in its lowest. The normal (0.25, 0.5, 1)
    // becomes 0x40, 0x80 and 0xFF, and the shader adds an alpha of 1.
    EXPECT_EQ(Pixel(8, 8), 0x4080FFFFu) << "the normal read from stream 1";

    GLint value = 0;
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // GL records the buffer of an array at the moment its pointer is set. This query therefore
    // tells which buffer the normals read from, whatever is bound to GL_ARRAY_BUFFER by now.
    glGetIntegerv(GL_NORMAL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), second.As<GrBuffer>()->gl_name);
    glGetIntegerv(GL_NORMAL_ARRAY_STRIDE, &value);
    EXPECT_EQ(value, GLint(sizeof(Normal)));
    void* pointer = nullptr;
    glGetPointerv(GL_NORMAL_ARRAY_POINTER, &pointer);
    // With a buffer bound the pointer is a byte offset into it: 24 for the stream plus 4 for the
    // normal gives 28, and 24 + 16 gives 40 for the coordinates below.
    EXPECT_EQ(uintptr_t(pointer), 28u) << "stream offset plus attribute offset";
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ(uintptr_t(pointer), 40u);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &value);
    EXPECT_EQ(value, 2);
    glGetIntegerv(GL_COLOR_ARRAY_SIZE, &value);
    // In BGRA order GL takes the enum GL_BGRA in place of the component count, and the size query
    // returns that enum and not 4.
    EXPECT_EQ(value, GL_BGRA);
    glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), first.As<GrBuffer>()->gl_name);

    // A layout without normals switches that array off; without a buffer a stream's arrays go off.
    const GrVertexAttribute positionsOnly[1] = {{0, 0, kType_Float, 3, 0, 0}};
    device->SetLayout(device->NewLayout(positionsOnly, 1));
    // Finish brings the pending state to the driver without drawing, so the enables can be read
    // straight afterwards.
    device->Finish();
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    device->SetVertexBuffer(0, nullptr, 0, 0);
    device->Finish();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_COVERAGE)) << "this device has no sample-coverage step";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LegacyDeviceTest, AlphaCutOutIsTheAlphaTestOrAlphaToCoverage) {
    // Bit 30 of the blend word asks for the cut-out; the rest of the word stays at the default.
    const uint32_t cutOut = kBlend_Default | (1u << 30);
    // All three parts must hold together. With GL_GREATER and 0.5, a fragment whose alpha is
    // exactly 0.5 is cut away too. The reference can be compared exactly because 0.5 has an exact
    // float form.
    auto alphaTest = [&]() {
        GLint func = 0;
        GLfloat ref = 0;
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
        glGetFloatv(GL_ALPHA_TEST_REF, &ref);
        return glIsEnabled(GL_ALPHA_TEST) && func == GL_GREATER && ref == 0.5f;
    };
    // Without sample buffers: the alpha test, whatever the raster word says.
    ASSERT_FALSE(device->caps.flags & kCaps_Multisample);
    device->SetBlendState(cutOut);
    // 0x40 is the multisampling bit of the raster word. Setting it while the capability is missing
    // shows that the bit alone does not select alpha-to-coverage.
    device->SetRasterState(kRaster_Default | 0x40);
    device->Finish();
    EXPECT_TRUE(alphaTest());
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
    device->SetBlendState(kBlend_Default);
    device->Finish();
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));

    // With sample buffers and multisampling on in the raster word: alpha-to-coverage instead; a
    // raster change alone is enough to switch between the two.
    device->caps.flags |= kCaps_Multisample;
    device->SetBlendState(cutOut);
    device->Finish();
    EXPECT_TRUE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // The blend word still asks for the cut-out. Losing the multisampling bit has to bring the
    // alpha test back, so the choice depends on both words and must be made again when either one
    // changes.
    device->SetRasterState(kRaster_Default);
    device->Finish();
    EXPECT_TRUE(alphaTest());
    device->SetBlendState(kBlend_Default);
    device->Finish();
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // The draw below relies on the alpha test, so the borrowed capability is taken back first. The
    // cast is there because ~ works on a promoted int.
    device->caps.flags &= uint16_t(~kCaps_Multisample);

    // Drawn: the half of a quad whose alpha is 0.4 is cut away, the half with 0.6 stays.
    struct Vertex { float x, y; float rgba[4]; };
    // Each half holds one triangle with its right angle at the lower left, so the pixels read
    // below lie near those corners, at x = 4 and x = 36 in a window 64 wide.
    const Vertex quad[6] = {{-1, -1, {1, 0, 0, 0.4f}}, {0, -1, {1, 0, 0, 0.4f}}, {-1, 1, {1, 0, 0, 0.4f}},
                            {0, -1, {0, 1, 0, 0.6f}},  {1, -1, {0, 1, 0, 0.6f}}, {0, 1, {0, 1, 0, 0.6f}}};
    SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    buffer.As<GrBuffer>()->Allocate(sizeof quad, quad);
    const GrVertexAttribute attributes[2] = {{0, 0, kType_Float, 2, 0, 0}, {3, 0, kType_Float, 4, 8, 0}};
    SharedRef program = LegacyProgram(device, "varying vec4 c;\nvoid main() { gl_Position = gl_Vertex; c = gl_Color; }\n",
                                      "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
    const float blue[4] = {0, 0, 1, 1};
    device->ResetState();
    device->ClearColor(0, blue);
    device->SetBlendState(cutOut);
    device->SetProgram(program.As<GrProgram>());
    device->SetLayout(device->NewLayout(attributes, 2));
    device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, sizeof(Vertex));
    device->DrawArrays(kPrimitive_Triangles, 0, 6);
    // Nothing was written here, so the blue of the clear is still there, in full.
    EXPECT_EQ(Pixel(4, 4), 0x0000FFFFu) << "alpha 0.4 is cut away";
    // The alpha byte is masked out of the comparison, so only the colour counts. Pure green with
    // no trace of blue also shows that the default blend word does not mix with the background.
    EXPECT_EQ(Pixel(36, 4) & 0xFFFFFF00u, 0x00FF0000u) << "alpha 0.6 passes";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LegacyDeviceTest, OnlyIndexBuffersMarkTheirBindingAfterAnOperation) {
    SharedRef indices(device->NewBuffer(kBuffer_Index, kUsage_StaticDraw));
    SharedRef vertices(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    const uint16_t list[3] = {0, 1, 2};
    indices.As<GrBuffer>()->Allocate(sizeof list, list);
    device->SetIndexBuffer(indices.As<GrBuffer>());
    device->Finish();
    // The first Finish has already bound the index buffer, so this count is the baseline. A second
    // Finish must find nothing to do.
    const uint32_t binds = device->stats.index_buffer_binds;
    device->Finish();
    EXPECT_EQ(device->stats.index_buffer_binds, binds) << "nothing changed";
    vertices.As<GrBuffer>()->Allocate(64, nullptr);
    EXPECT_EQ(device->dirty & kStateBits, 0u) << "a vertex buffer disturbs no binding of this device";
    indices.As<GrBuffer>()->Allocate(sizeof list, list);   // unbinds GL_ELEMENT_ARRAY_BUFFER
    // Allocating went through the index binding point and left it at 0, so the device's own idea
    // of what is bound is out of date. Without this mark the next indexed draw would run with no
    // index buffer. Equality also shows that no other bit under the mask was set.
    EXPECT_EQ(device->dirty & kStateBits, kDirty_IndexBuffer);
    // The start value of -1 is one the driver would not report, so a 0 can only come from the
    // query.
    GLint bound = -1;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // The draw has no indices and puts nothing on the screen, but it still brings the state up to
    // date first, which is what is being tested.
    device->DrawElements(kPrimitive_Triangles, 0, 0);
    EXPECT_EQ(device->stats.index_buffer_binds, binds + 1) << "the next draw binds it again";
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), indices.As<GrBuffer>()->gl_name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LegacyDeviceTest, FramebufferCopiesSwitchOffFixedFunctionTexturing) {
    const float colour[4] = {0, 1, 0, 1};
    device->ClearColor(0, colour);
    SharedRef ref(device->NewTexture(kUsage_StaticDraw));
    GrTexture* t = ref.As<GrTexture>();
    t->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 8, 8, 1);
    // Texturing is enabled directly in GL, behind the device's back, so that the copy has
    // something to switch off.
    glEnable(GL_TEXTURE_2D);
    const Vec3 at = {0, 0, 0};
    const float rect[4] = {0, 0, 8, 8};
    device->CopyFramebufferToTexture(t, 0, &at, rect);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    std::vector<uint8_t> pixels(8 * 8 * 4, 0);
    // glGetTexImage reads the texture bound to the active unit, and this test binds none itself,
    // so it relies on the copy having left this one bound. The vector starts at zero, so a 0xFF
    // must come from the texture.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[1], 0xFF);
    // The data is 8 * 8 * 4 = 256 bytes and the last texel starts at 252, so index 253 is its
    // green byte. Checking the first and last texels shows that the copy reached both ends.
    EXPECT_EQ(pixels[pixels.size() - 3], 0xFF);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The fixed-function position and texture-coordinate arrays take integers as they are: normalised
// ones are scaled through the modelview and texture matrices, in programs and fixed function alike.
TEST_F(LegacyDeviceTest, NormalisedPositionsAndCoordinatesAreScaledByTheMatrices) {
    // A quad over the left half of the window; texture coordinate (0.5, 0.25) in every corner.
    struct Snorm { int16_t x, y, s, t; uint8_t rgba[4]; };
    struct Float { float x, y, s, t; uint8_t rgba[4]; };
    const Snorm snorm[4] = {{-32767, -32767, 16384, 8192, {0, 0, 255, 255}},
                            {0, -32767, 16384, 8192, {0, 0, 255, 255}},
                            {-32767, 32767, 16384, 8192, {0, 0, 255, 255}},
                            {0, 32767, 16384, 8192, {0, 0, 255, 255}}};
    const Float plain[4] = {{-1, -1, 0.5f, 0.25f, {0, 0, 255, 255}}, {0, -1, 0.5f, 0.25f, {0, 0, 255, 255}},
                            {-1, 1, 0.5f, 0.25f, {0, 0, 255, 255}}, {0, 1, 0.5f, 0.25f, {0, 0, 255, 255}}};
    SharedRef snormBuffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    SharedRef floatBuffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    snormBuffer.As<GrBuffer>()->Allocate(sizeof snorm, snorm);
    floatBuffer.As<GrBuffer>()->Allocate(sizeof plain, plain);
    const GrVertexAttribute snormAttributes[3] = {{0, 0, kType_Snorm16, 2, 0, 0},
                                                  {1, 0, kType_Snorm16, 2, 4, 0},
                                                  {3, 0, kType_Unorm8, 4, 8, 0}};
    const GrVertexAttribute floatAttributes[3] = {{0, 0, kType_Float, 2, 0, 0},
                                                  {1, 0, kType_Float, 2, 8, 0},
                                                  {3, 0, kType_Unorm8, 4, 16, 0}};
    // The shader has to apply both matrices itself, since gl_Vertex and gl_MultiTexCoord0 arrive
    // as unscaled integers. A program that used gl_Vertex directly would see -32767 where -1 is
    // meant.
    SharedRef program = LegacyProgram(
        device,
        "varying vec2 uv;\nvoid main() { gl_Position = gl_ModelViewMatrix * gl_Vertex;\n"
        "  uv = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy; }\n",
        "varying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n");
    ASSERT_TRUE(program.As<GrProgram>()->IsLinked()) << program.As<GrProgram>()->GetLog().CStr();
    const struct {
        bool normalised, withProgram;
        uint32_t inside;
    } cases[] = {
        {true, true, 0x804000FFu},    // the coordinate scaled to (0.5, 0.25)
        {false, true, 0x804000FFu},   // floats: identity matrices
        {true, false, 0x0000FFFFu},   // fixed function: the colour array, positions scaled
        {false, false, 0x0000FFFFu},
        {true, true, 0x804000FFu},    // back to integers after floats
    };
    const float black[4] = {0, 0, 0, 1};
    // The cases share one device with no reset between them, so each starts from the matrices the
    // one before left. That is why the order matters: floats after integers must bring the
    // identity back, and the last case must bring the scale back.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "normalised " << c.normalised << " program " << c.withProgram);
        device->ClearColor(0, black);
        device->SetProgram(c.withProgram ? program.As<GrProgram>() : nullptr);
        device->SetLayout(device->NewLayout(c.normalised ? snormAttributes : floatAttributes, 3));
        device->SetVertexBuffer(0, (c.normalised ? snormBuffer : floatBuffer).As<GrBuffer>(), 0,
                                c.normalised ? sizeof(Snorm) : sizeof(Float));
        device->DrawArrays(kPrimitive_TriangleStrip, 0, 4);
        // Red and green may be off by one, because 0.5 * 255 = 127.5 lies right between two byte
        // values. Blue and alpha are exactly 0 or 255 and are compared exactly.
        EXPECT_NEAR(int(Pixel(8, 24) >> 24), int(c.inside >> 24), 1);
        EXPECT_NEAR(int(Pixel(8, 24) >> 16 & 0xFF), int(c.inside >> 16 & 0xFF), 1);
        EXPECT_EQ(Pixel(8, 24) & 0xFFFF, c.inside & 0xFFFF);
        // The window is 64 by 48 with y counted upwards, so (31, 47) is the last column left of
        // the middle, in the top row, and x = 33 lies just beyond the edge.
        EXPECT_EQ(Pixel(31, 47) & 0xFFFF, c.inside & 0xFFFF) << "the quad reaches the middle and the top";
        EXPECT_EQ(Pixel(33, 24), 0x000000FFu) << "and no further";
        float modelview[16] = {}, texture[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // GL_TEXTURE_MATRIX is read for the active unit, so unit 0, whose coordinates the shader
        // uses, has to be selected first.
        gGl.ActiveTexture(GL_TEXTURE0);
        glGetFloatv(GL_TEXTURE_MATRIX, texture);
        const float scale = c.normalised ? 1.0f / 32767.0f : 1.0f;
        // The matrix is column by column, so elements 0 and 5 scale x and y. These reads are what
        // prove the position scale: a quad reaching from -32767 to 0 would be clipped to the same
        // left half and give the same pixels. The comparison is exact, so the device must load the
        // very float that 1.0f / 32767.0f yields.
        EXPECT_EQ(modelview[0], scale);
        EXPECT_EQ(modelview[5], scale);
        EXPECT_EQ(modelview[10], 1.0f) << "z and w are not given: they stay 0 and 1";
        EXPECT_EQ(texture[5], scale);
        EXPECT_EQ(texture[15], 1.0f);
    }
    // The program is deselected while the local reference to it still exists, so the device is not
    // left with it selected when the test ends.
    device->SetProgram(nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
