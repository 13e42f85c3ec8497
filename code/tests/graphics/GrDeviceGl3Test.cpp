// The 3.2 device on real llvmpipe contexts: attaching, locking, clears, state, draws, clones.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "platform/SysGlContext.h"

namespace {

// The dirty bits that name state; the others stay set after a reset, since nothing applies them.
const uint32_t kStateBits = 0x7DFFF;

// Every minimum is above its maximum, so no real rectangle can equal this one. SetViewport takes
// it as a request for the window's current size, as the resize test shows, while SetScissor gives
// it no such meaning.
const float kWholeWindow[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

// A program that puts every vertex at the origin: enough for the driver to count what it is sent.
GLuint PointProgram() {
    // The shader reads no attributes, so draws that use it need no layout and no vertex buffer.
    // What the driver counts then depends only on the mode and count the device passes on.
    const char* vs = "#version 150\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    const char* fs = "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    GLuint program = gGl.CreateProgram();
    for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = gGl.CreateShader(type);
        gGl.ShaderSource(shader, 1, &text, nullptr);
        gGl.CompileShader(shader);
        gGl.AttachShader(program, shader);
        // OpenGL only marks an attached shader for deletion, so the program can still link with
        // it. The shader goes away when the program is deleted, and the caller has only the
        // program name to release.
        gGl.DeleteShader(shader);
    }
    gGl.LinkProgram(program);
    return program;
}

// Walks one device from construction to detach. The attach has to fill in everything the driver
// reports without leaving its context current, because only Lock makes a context current for the
// caller.
TEST(GrDeviceGl3Attach, AttachReadsTheDriverAndLeavesNoContextCurrent) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 64, 48, 0);
    ASSERT_NE(window, nullptr);
    {
        // The inner block ends the reference, and with it the device, before SysDestroyWindow
        // runs. The device's context belongs to that window, so this order must be kept in every
        // test that makes its own window.
        SharedRef ref(new GrDeviceGl3());
        GrDeviceGl3* device = ref.As<GrDeviceGl3>();
        // With every bit set, nothing counts as already sent, so the first application of state
        // has to cover all of it.
        EXPECT_EQ(device->dirty, 0xFFFFFFFFu);
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        // The refusal must also leave the first attachment intact, because the checks below read
        // the context, version and rectangle that the first call stored.
        EXPECT_FALSE(device->AttachWindow(window, &kPlainRequest)) << "already attached";
        EXPECT_FALSE(SysGlIsCurrent(device->context));
        EXPECT_STREQ(device->TypeName().Chars(), "GrDeviceGl3");
        EXPECT_GE(device->gl_version, 302u);
        EXPECT_GE(device->glsl_version_number, 150u);
        EXPECT_TRUE(device->caps.flags & kCaps_Shaders);
        EXPECT_FALSE(device->caps.flags & kCaps_SrgbFramebuffer) << "not asked for";
        EXPECT_NE(device->vao, 0u);
        EXPECT_EQ(device->frame_number, 0u);
        const float rect[4] = {0, 0, 64, 48};
        EXPECT_EQ(std::memcmp(device->window_rect, rect, sizeof rect), 0);
        EXPECT_EQ(device->pixel_format.depthBits, 24);
        EXPECT_GT(device->renderer.Length(), 0u);
        EXPECT_GT(device->GetInfo(2).Length(), 0u);
        EXPECT_TRUE(device->GetInfo(3).Equals(device->glsl_version));
        EXPECT_TRUE(device->GetInfo(0).Equals(device->renderer));
        EXPECT_TRUE(device->GetInfo(1).Equals(device->vendor));
        // Index 4 and index -1 lie just outside the answered range of 0 to 3 and give an empty
        // string.
        EXPECT_EQ(device->GetInfo(4).Length(), 0u);
        EXPECT_EQ(device->GetInfo(-1).Length(), 0u);
        // The space inside the searched text makes the name end there. It also shows that a space
        // follows the name even if it is the last in the list.
        EXPECT_NE(StringView(device->extensions).Find("GL_ARB_texture_swizzle "), kStringNotFound);
        EXPECT_EQ(device->ext_flags[0], 0u);
        EXPECT_EQ(device->ext_flags[1], GrGl3ExtensionFlags(device->extensions));
        // Only the first five entries are compared, since they are the same on every driver.
        // Entries 5 and 6 depend on the flags given to GrFillWrapModes and are tested separately.
        const uint32_t core[5] = {0, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
        EXPECT_EQ(std::memcmp(device->wrap_modes, core, sizeof core), 0);
        // Reads gGl as an array of pointers. This works only while the struct holds nothing but
        // function pointers, in the same order and number as kGlEntryPointNames, so a new entry
        // point must be added at the same position in both.
        for (uint32_t i = 0; i < kGlEntryPointCount; ++i)
            EXPECT_NE(reinterpret_cast<void* const*>(&gGl)[i], nullptr) << kGlEntryPointNames[i];

        device->DetachWindow();
        EXPECT_EQ(device->context, nullptr);
        EXPECT_EQ(device->vao, 0u);
        device->DetachWindow();   // nothing when not attached
        EXPECT_FALSE(device->Lock()) << "no context";
        EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    }
    SysDestroyWindow(window);
}

TEST(GrDeviceGl3Attach, SrgbRequestEnablesTheSrgbFramebuffer) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 32, 32, 0);
    ASSERT_NE(window, nullptr);
    {
        SharedRef ref(new GrDeviceGl3());
        GrDeviceGl3* device = ref.As<GrDeviceGl3>();
        // Copies the shared request and changes only its flags, so the sRGB bit is the one
        // difference from the attach test, which expects the capability to be absent.
        SysPixelFormatRequest request = kPlainRequest;
        request.flags = kPixelFormat_Srgb;
        ASSERT_TRUE(device->AttachWindow(window, &request));
        EXPECT_TRUE(device->caps.flags & kCaps_SrgbFramebuffer);
        // glIsEnabled needs a current context and the attach leaves none, so the device has to be
        // locked before the driver can be asked.
        ASSERT_TRUE(device->Lock());
        EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
        device->Unlock();
    }
    SysDestroyWindow(window);
}

TEST(GrDeviceGl3Extensions, NamesMatchAsPlainSubstrings) {
    struct Row { const char* list; uint32_t flags; };
    // A longer name also sets the flag of a shorter name inside it. The rgtc row gets the plain
    // compression flag although that extension is not listed, and the bptc row gets two flags from
    // one name. The last row shows that case matters. Matching whole names instead would change
    // the flags these rows expect.
    const Row rows[] = {
        {"", 0},
        {"GL_ARB_texture_compression_rgtc ", kGl3Ext_ARB_texture_compression},
        {"GL_ARB_texture_compression_bptc ", kGl3Ext_ARB_texture_compression | kGl3Ext_ARB_texture_compression_bptc},
        {"GL_EXT_texture_mirror_clamp_to_edge ", kGl3Ext_EXT_texture_mirror_clamp},
        {"GL_ARB_texture_swizzle GL_EXT_texture_swizzle ", kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle},
        {"gl_arb_texture_swizzle ", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GrGl3ExtensionFlags(r.list), r.flags) << r.list;
    // Both calls pass true first, so the second flag alone decides entry 6: it is 0 without the
    // flag and a mode with it. A zero entry marks a wrap mode the driver cannot be given.
    uint32_t table[kWrapModeCount];
    GrFillWrapModes(table, true, false);
    EXPECT_EQ(table[5], 0x8743u);
    EXPECT_EQ(table[6], 0u);
    GrFillWrapModes(table, true, true);
    EXPECT_EQ(table[6], 0x8912u);
}

// The device arrives already locked once. A thread has one current device with a nesting count:
// locking the same device again raises the count, while locking another device fails and changes
// nothing.
TEST_F(AttachedDeviceTest, LockNestsAndRefusesASecondDevice) {
    EXPECT_TRUE(SysGlIsCurrent(device->context));
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    EXPECT_EQ(GrDevice::CurrentNesting(), 1);

    // A then B: B is refused, A stays current with nesting 1.
    SharedRef other(new GrDeviceGl3());
    GrDeviceGl3* b = other.As<GrDeviceGl3>();
    SysWindow* secondWindow = SysCreateWindow(&IgnoreWindowEvent, 16, 16, 0);
    ASSERT_TRUE(b->AttachWindow(secondWindow, &kPlainRequest));
    EXPECT_FALSE(b->Lock());
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    EXPECT_EQ(GrDevice::CurrentNesting(), 1);
    EXPECT_TRUE(SysGlIsCurrent(device->context));
    b->Unlock();   // not this thread's device: nothing happens
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    EXPECT_EQ(GrDevice::CurrentNesting(), 1);
    EXPECT_TRUE(SysGlIsCurrent(device->context));

    // Nested lock: one unlock keeps the device and its bound objects.
    SharedRef program(new TestProgram());
    // The program shows which unlock releases bound objects. It must survive the inner unlock,
    // where nesting goes from 2 to 1, and be gone after the outer one, where it goes from 1 to 0.
    device->SetProgram(program.As<GrProgram>());
    ASSERT_TRUE(device->Lock());
    EXPECT_EQ(GrDevice::CurrentNesting(), 2);
    device->Unlock();
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    EXPECT_EQ(device->program.Get(), program.Get());
    device->SetBlendState(0x3C220629);
    device->Unlock();
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    EXPECT_EQ(GrDevice::CurrentNesting(), 0);
    EXPECT_EQ(device->program.Get(), nullptr) << "the outermost unlock releases bound objects";
    // The one reference left is the test's own. A device that kept its program after the last
    // unlock would show 2 here and hold the object for as long as nobody locked it again.
    EXPECT_EQ(program->RefCount(), 1);
    EXPECT_EQ(device->blend_state, 0x3C220629u) << "state words stay";
    EXPECT_FALSE(SysGlIsCurrent(device->context));

    // Now B may be locked here, and A cannot be locked at the same time.
    ASSERT_TRUE(b->Lock());
    EXPECT_FALSE(device->Lock());
    b->Unlock();
    // The second device goes before its window, and only after it has been unlocked, so that the
    // thread is free to take the first device again.
    other.Reset();
    SysDestroyWindow(secondWindow);
    // Puts the device back into the locked state in which the test received it.
    ASSERT_TRUE(device->Lock());
}

// A lock held by another thread makes Lock return false instead of waiting. If it waited, this
// test would hang: the worker would wait for the gate while the main thread, which holds it, waits
// in join.
TEST_F(AttachedDeviceTest, ADeviceLockedOnAnotherThreadIsRefusedAtOnce) {
    SharedRef program(new TestProgram());
    device->SetProgram(program.As<GrProgram>());
    // Clearing the dirty bits by hand makes a stray reset visible. If the refused Lock ran any of
    // the reset that a successful lock performs, bits would be set again by the last check.
    device->dirty = 0;
    // The three results start at values the checks reject, so a worker that failed to write one of
    // them could not pass by accident.
    bool locked = true;
    int32_t nesting = -1;
    GrDevice* current = device;
    std::thread worker([&] {
        locked = device->Lock();
        nesting = GrDevice::CurrentNesting();
        current = GrDevice::GetCurrent();
        device->Unlock();   // not the worker's device: must not give back the main thread's permit
    });
    worker.join();
    EXPECT_FALSE(locked);
    EXPECT_EQ(nesting, 0);
    EXPECT_EQ(current, nullptr);
    // A gate word of 0 means taken. Had the worker's Unlock given the permit back, the word would
    // have changed and a second thread could enter while this one still uses the context.
    EXPECT_EQ(device->gateWord.load(), 0) << "the main thread still holds the gate";
    EXPECT_TRUE(SysGlIsCurrent(device->context));
    EXPECT_EQ(device->program.Get(), program.Get()) << "the refused lock left the owner's state alone";
    EXPECT_EQ(device->dirty, 0u);
}

// The current device is kept per thread and each device has its own gate. A clone can therefore be
// locked on a worker while the original stays locked here, and the two contexts share their
// objects.
TEST_F(AttachedDeviceTest, CloneLocksOnAWorkerWhileTheMainDeviceStaysLocked) {
    SharedRef clone(device->CloneShared());
    ASSERT_TRUE(clone);
    GrDeviceGl3* c = clone.As<GrDeviceGl3>();
    EXPECT_STREQ(c->TypeName().Chars(), "GrDeviceGl3");
    EXPECT_EQ(c->window, window);
    EXPECT_EQ(c->window_rect[2], 0.0f) << "a clone keeps an empty window rectangle";
    ASSERT_NE(c->context, nullptr);
    EXPECT_TRUE(SysGlIsCurrent(device->context)) << "cloning keeps the main context current";

    // A texture made by the main device is visible to the clone.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {10, 20, 30, 40};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Completes the upload before the worker's context looks at the texture, since commands issued
    // in one context are not ordered with those of another.
    glFinish();

    bool locked = false, sharedTexture = false;
    GrDevice* current = nullptr;
    std::thread worker([&] {
        locked = c->Lock();
        current = GrDevice::GetCurrent();
        // This has to come after Lock, because the query needs the clone's context to be current
        // on the worker. A context that shared no objects would not know the name.
        sharedTexture = glIsTexture(texture) == GL_TRUE;
        const float blue[4] = {0, 0, 1, 1};
        c->ClearColor(0, blue);
        c->Finish();
        c->Unlock();
    });
    worker.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(current, c);
    EXPECT_TRUE(sharedTexture);
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    EXPECT_TRUE(SysGlIsCurrent(device->context));
    glDeleteTextures(1, &texture);
    // The worker's Unlock must leave no hidden reference to the clone behind, or releasing it here
    // would not destroy it.
    EXPECT_EQ(clone->RefCount(), 1);
}

TEST_F(AttachedDeviceTest, ClearsHonourTheColourMaskAndTheScissor) {
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    device->ClearColor(0, red);
    device->ClearColor(1, green);   // other indexes clear nothing
    // Pixel packs red into the top byte and alpha into the lowest. Opaque red is 0xFF0000FF, and
    // the yellow expected below is 0xFFFF00FF. Had index 1 cleared anything, green would show
    // here.
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);

    // Only the green and alpha channels written, only inside the scissor rectangle.
    device->SetBlendState(0x28220110);   // colour write mask: green (27) and alpha (29)
    // Bit 0x10 of the raster word switches the scissor test on. Without it SetScissor only stores
    // a rectangle and the clear would reach the whole window.
    device->SetRasterState(kRaster_Default | 0x10);
    const float box[4] = {10, 10, 20, 20};
    device->SetScissor(box);
    const float white[4] = {1, 1, 1, 1};
    device->ClearColor(0, white);
    EXPECT_EQ(Pixel(15, 15), 0xFFFF00FFu) << "inside: green added, red kept, blue masked";
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu) << "outside the scissor";
    EXPECT_EQ(Pixel(20, 20), 0xFF0000FFu) << "the rectangle ends before x1, y1";

    // Depth writes off: the depth clear does nothing.
    device->ResetState();
    device->ClearDepthStencil(0.25f, 3);
    float depth = 0;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
    GLint stencil = 0;
    glReadPixels(1, 1, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 3);
    // This differs from the default depth word in bit 1 alone, the depth write bit: 0x1C01C6 has
    // it and 0x1C01C4 does not.
    device->SetDepthState(0x1C01C4);
    device->ClearDepthStencil(1.0f, 0);
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-6f) << "no depth writes, no depth clear";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AttachedDeviceTest, TheWholeWindowViewportFollowsAResize) {
    device->SetViewport(kWholeWindow);
    // The setters only record state. Finish sends what is pending, so it must come before any
    // glGet that checks the driver's values.
    device->Finish();
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 64);
    EXPECT_EQ(v[3], 48);

    SysTestResizeWindow(window, 80, 40);
    device->UpdateContext();
    // Setting another rectangle in between makes the second whole-window call a real change, so
    // the viewport is worked out again from the resized window.
    const float other[4] = {1, 2, 3, 4};
    device->SetViewport(other);
    device->Finish();
    device->SetViewport(kWholeWindow);
    device->Finish();
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 80);
    EXPECT_EQ(v[3], 40);
    EXPECT_EQ(device->window_rect[2], 64.0f) << "window_rect is the size at attach time";

    // Rounding half away from zero, for the viewport and the scissor alike.
    const float rect[4] = {1.5f, 2.49f, 11.5f, 12.5f};
    device->SetViewport(rect);
    device->SetScissor(rect);
    device->Finish();
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 10);
    EXPECT_EQ(v[3], 10);
    glGetIntegerv(GL_SCISSOR_BOX, v);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[3], 10);

    // A whole-window scissor is passed as converted numbers: the driver refuses the negative size.
    glGetError();
    device->SetScissor(kWholeWindow);
    device->Finish();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(AttachedDeviceTest, StateWordsReachTheDriver) {
    struct Row {
        const char* name;
        // The blend word, as the rows use it: bits 0-2 hold the colour operation (0 off, 1 add, 3
        // reverse subtract, 4 minimum, 5 maximum), 3-7 the source factor and 8-12 the destination
        // factor. Bits 13-25 hold the same three for alpha, 26-29 the red, green, blue and alpha
        // write mask, and bit 30 alpha to coverage. In 0x3C220629 the low bits read as add, factor
        // 5 (source alpha) and factor 6 (one minus source alpha).
        uint32_t blend;
        // Raster word: bit 0 is line mode, bits 1-2 the culled face (0 none, 1 front, 2 back, 3
        // both), bit 3 counter-clockwise fronts, bit 4 the scissor. Depth word: bit 0 is the test,
        // bit 1 the write, bits 2-4 the comparison. 0x1C01C6 writes without testing, yet OpenGL
        // writes depth only while the test is enabled, so the driver must get an enabled test with
        // GL_ALWAYS instead of the stored comparison.
        uint64_t raster, depth;
        GLboolean blending;
        // In the GLint columns -1 means "do not check": while a feature is off, the driver may
        // still hold the value of an earlier row.
        GLint equation, source, destination;
        GLboolean mask[4];
        GLboolean alphaToCoverage, cull;
        GLint cullFace, frontFace, polygonMode;
        GLboolean scissor, depthTest;
        GLint depthFunc;
        GLboolean depthWrite;
    };
    const Row rows[] = {
        {"defaults", 0x3C220110, 12, 0x0000FFFF001C01C6ull, GL_FALSE, -1, -1, -1, {1, 1, 1, 1}, GL_FALSE, GL_TRUE,
         GL_BACK, GL_CCW, GL_FILL, GL_FALSE, GL_TRUE, GL_ALWAYS, GL_TRUE},
        {"alpha blending, less-or-equal test", 0x3C220629, 12, 0x0000FFFF001C01CFull, GL_TRUE, GL_FUNC_ADD,
         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {1, 1, 1, 1}, GL_FALSE, GL_TRUE, GL_BACK, GL_CCW, GL_FILL, GL_FALSE,
         GL_TRUE, GL_LEQUAL, GL_TRUE},
        {"multiply, front culling, clockwise", 0x3C220139, 2, 0x1C01C4, GL_TRUE, GL_FUNC_ADD, GL_DST_COLOR, GL_ZERO,
         {1, 1, 1, 1}, GL_FALSE, GL_TRUE, GL_FRONT, GL_CW, GL_FILL, GL_FALSE, GL_FALSE, -1, GL_FALSE},
        {"reverse subtract, lines, both faces, scissor", 0x3C220213, 0x17, 0x1C01C5, GL_TRUE,
         GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, {1, 1, 1, 1}, GL_FALSE, GL_TRUE, GL_FRONT_AND_BACK, GL_CW,
         GL_LINE, GL_TRUE, GL_TRUE, GL_LESS, GL_FALSE},
        {"minimum", 0x3C220114, 8, 0x1C01D1, GL_TRUE, GL_MIN, -1, -1, {1, 1, 1, 1}, GL_FALSE, GL_FALSE, -1, GL_CCW,
         GL_FILL, GL_FALSE, GL_TRUE, GL_GREATER, GL_FALSE},
        {"maximum", 0x3C220115, 8, 0x1C01C4, GL_TRUE, GL_MAX, -1, -1, {1, 1, 1, 1}, GL_FALSE, GL_FALSE, -1, GL_CCW,
         GL_FILL, GL_FALSE, GL_FALSE, -1, GL_FALSE},
        {"depth only with alpha cut-out", 0x40220110, 12, 0x1C01C6, GL_FALSE, -1, -1, -1, {0, 0, 0, 0}, GL_TRUE,
         GL_TRUE, GL_BACK, GL_CCW, GL_FILL, GL_FALSE, GL_TRUE, GL_ALWAYS, GL_TRUE},
        {"separate alpha: add colour, subtract alpha", 1u | 5u << 3 | 6u << 8 | 2u << 13 | 2u << 16 | 2u << 21 | 0xFu << 26,
         12, 0x1C01C6, GL_TRUE, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {1, 1, 1, 1}, GL_FALSE, GL_TRUE,
         GL_BACK, GL_CCW, GL_FILL, GL_FALSE, GL_TRUE, GL_ALWAYS, GL_TRUE},
    };
    for (const Row& r : rows) {
        device->SetBlendState(r.blend);
        device->SetRasterState(r.raster);
        device->SetDepthState(r.depth);
        device->Finish();
        // Every state bit must be clear after Finish. A bit left set would mean a setter marked a
        // change that nothing applied.
        EXPECT_EQ(device->dirty & kStateBits, 0u) << r.name;
        EXPECT_EQ(glIsEnabled(GL_BLEND), r.blending) << r.name;
        if (r.equation >= 0) {
            EXPECT_EQ(Integer(GL_BLEND_EQUATION_RGB), r.equation) << r.name;
        }
        if (r.source >= 0) {
            EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), r.source) << r.name;
            EXPECT_EQ(Integer(GL_BLEND_DST_RGB), r.destination) << r.name;
        }
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mask[i], r.mask[i]) << r.name << " channel " << i;
        EXPECT_EQ(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), r.alphaToCoverage) << r.name;
        // Sample coverage stays enabled whatever the state words say, because its value comes from
        // the device's coverage field and not from one of them.
        EXPECT_EQ(glIsEnabled(GL_SAMPLE_COVERAGE), GL_TRUE) << r.name;
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), r.cull) << r.name;
        if (r.cullFace >= 0) {
            EXPECT_EQ(Integer(GL_CULL_FACE_MODE), r.cullFace) << r.name;
        }
        EXPECT_EQ(Integer(GL_FRONT_FACE), r.frontFace) << r.name;
        // Some contexts return two values for this query, front and back, so the array needs room
        // for both even though only the first is checked.
        GLint polygonMode[2] = {-1, -1};
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        EXPECT_EQ(polygonMode[0], r.polygonMode) << r.name;
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), r.scissor) << r.name;
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), r.depthTest) << r.name;
        if (r.depthFunc >= 0) {
            EXPECT_EQ(Integer(GL_DEPTH_FUNC), r.depthFunc) << r.name;
        }
        GLboolean depthWrite = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, r.depthWrite) << r.name;
    }
    // Index 7 is the separate-alpha row and has to follow if rows are inserted before it. The
    // table has columns for the colour half only, so the alpha equation and factors are checked
    // here.
    device->SetBlendState(rows[7].blend);
    device->Finish();
    EXPECT_EQ(Integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_SUBTRACT);
    EXPECT_EQ(Integer(GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(Integer(GL_BLEND_DST_ALPHA), GL_ONE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AttachedDeviceTest, DrawsStayWithinTheBudgetAndCountWhatTheyDraw) {
    GLuint programName = PointProgram();
    SharedRef program(new TestProgram(programName));
    GLuint query = 0;
    glGenQueries(1, &query);
    const GLenum kVerticesSubmitted = 0x82EE;   // pipeline statistics: vertices the driver was sent
    // Runs one draw inside a query and returns the vertices the driver received. The program is
    // set again each time because Present and unlocking drop it, and Finish applies pending state
    // before the query begins. Reading GL_QUERY_RESULT waits until the count is ready.
    auto submitted = [&](auto draw) {
        device->SetProgram(program.As<GrProgram>());
        device->Finish();
        glBeginQuery(kVerticesSubmitted, query);
        draw();
        glEndQuery(kVerticesSubmitted);
        GLuint64 n = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
        return n;
    };

    // The budget counts primitives, not vertices. 36 vertices make 12 triangles, the budget cuts
    // them to 10, so 30 vertices are sent and the budget falls to 0. The next draw then sends
    // nothing but is still counted as a draw.
    device->primitive_budget = 10;
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_Triangles, 0, 36); }), 30u);
    EXPECT_EQ(device->stats.triangles_drawn, 10u);
    EXPECT_EQ(device->primitive_budget, 0u);
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_Triangles, 0, 3); }), 0u);
    EXPECT_EQ(device->stats.draws, 2u) << "every call counts";
    EXPECT_EQ(device->stats.triangles_drawn, 10u);

    device->primitive_budget = 0xFFFFFFFFu;
    // Zero line-strip primitives still send their one vertex (the driver counts no vertex of an
    // incomplete primitive, so only the counters and the absence of an error show it).
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_LineStrip, 0, 1); }), 0u);
    EXPECT_EQ(device->stats.lines_drawn, 0u);
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_TriangleStrip, 0, 2); }), 0u);
    // 37 vertices hold 12 whole triangles, so one vertex is dropped. The total rises from 10 to
    // 22, as the two incomplete strips above added nothing.
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_Triangles, 0, 37); }), 36u) << "whole primitives";
    EXPECT_EQ(device->stats.triangles_drawn, 22u);
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_Points, 0, 5); }), 5u);
    EXPECT_EQ(submitted([&] { device->DrawArrays(kPrimitive_LineLoop, 0, 4); }), 4u);
    EXPECT_EQ(device->stats.points_drawn, 5u);
    EXPECT_EQ(device->stats.lines_drawn, 4u);
    EXPECT_EQ(device->stats.draws, 7u);
    // The budget was spent on 12 triangles, 5 points and 4 lines, 21 in all. A loop of 4 vertices
    // counts 4 lines because the closing line is included.
    EXPECT_EQ(device->primitive_budget, 0xFFFFFFFFu - 21u);

    // Indexed draws from an index buffer: 16-bit and 32-bit indices.
    SharedRef indexRef(device->NewBuffer(kBuffer_Index, kUsage_StaticDraw));
    GrBuffer* indices = indexRef.As<GrBuffer>();
    const uint16_t shorts[6] = {0, 1, 2, 2, 1, 3};
    const uint32_t ints[6] = {0, 1, 2, 2, 1, 3};
    // One buffer holds both index lists: the 16-bit one fills bytes 0 to 11 and the 32-bit one
    // starts at byte 12, which is also a multiple of its element size. The range draw below is
    // given that same 12.
    uint8_t data[sizeof shorts + sizeof ints];
    std::memcpy(data, shorts, sizeof shorts);
    std::memcpy(data + sizeof shorts, ints, sizeof ints);
    indices->Allocate(sizeof data, data);
    device->SetIndexBuffer(indices);
    EXPECT_EQ(submitted([&] { device->DrawElements(kPrimitive_Triangles, 0, 6); }), 6u);
    EXPECT_EQ(submitted([&] { device->DrawRangeElements(kPrimitive_Triangles, sizeof shorts, 5, 0, 3); }), 3u);
    EXPECT_EQ(device->stats.indexed_draws, 1u);
    EXPECT_EQ(device->stats.range_draws, 1u);
    EXPECT_EQ(device->stats.triangles_drawn, 25u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The kinds with adjacency reach the driver as their own modes.
    struct Row { uint32_t primitive, vertices; GLuint64 sent; };
    // Counts are cut to whole primitives here too. Separate lines with adjacency take 4 vertices
    // each, so 9 become 8, and separate triangles take 6, so 13 become 12. Strips and fans can use
    // every vertex once the first primitive is complete.
    const Row adjacency[] = {{kPrimitive_LinesAdjacency, 9, 8}, {kPrimitive_LineStripAdjacency, 5, 5},
                             {kPrimitive_TrianglesAdjacency, 13, 12}, {kPrimitive_TriangleStripAdjacency, 8, 8},
                             {kPrimitive_TriangleFan, 5, 5}};
    for (const Row& r : adjacency)
        EXPECT_EQ(submitted([&] { device->DrawArrays(r.primitive, 0, r.vertices); }), r.sent) << std::hex << r.primitive;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Present moves the frame's statistics and restores the unlimited budget and the defaults.
    GrDeviceStats before = device->stats;
    uint64_t frame = device->frame_number;
    device->primitive_budget = 3;
    device->Present();
    EXPECT_EQ(std::memcmp(&device->last_stats, &before, sizeof before), 0);
    // The new frame's statistics hold only the immediate application of the default state.
    GrDeviceStats applied = {};
    applied.index_buffer_binds = 1;
    applied.layout_binds = 1;
    for (uint32_t& binds : applied.texture_binds)
        binds = 1;
    applied.raster_applies = 1;
    applied.program_binds = 1;
    EXPECT_EQ(std::memcmp(&device->stats, &applied, sizeof applied), 0);
    EXPECT_EQ(device->frame_number, frame + 1);
    EXPECT_EQ(device->primitive_budget, 0xFFFFFFFFu);
    EXPECT_EQ(device->program.Get(), nullptr);
    EXPECT_EQ(device->dirty & kStateBits, 0u) << "the default state was applied at once";
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);

    // A uniform upload without a program sends nothing (a driver call would fail).
    device->SetUniformInt(0, 1);
    const float vec[4] = {1, 2, 3, 4};
    device->SetUniformVec4Array(0, 1, vec);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteQueries(1, &query);
    gGl.DeleteProgram(programName);
}

TEST_F(AttachedDeviceTest, StreamsBindPerAttributeOfTheLayout) {
    SharedRef bufferRef(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    GrBuffer* buffer = bufferRef.As<GrBuffer>();
    buffer->Allocate(256, nullptr);
    // Each entry starts with attribute slot, stream, type, component count and byte offset. Slots
    // 0 and 2 both read stream 1: three floats fill bytes 0 to 11 and the BGRA colour follows at
    // 12. Slot 1 is left out on purpose, to be checked as disabled.
    const GrVertexAttribute attributes[2] = {{0, 1, kType_Float, 3, 0, 0}, {2, 1, kType_Unorm8, kLayout_BGRA, 12, 0}};
    SharedRef layout(new GrLayout(attributes, 2));
    GrDeviceStats before = device->stats;
    device->SetLayout(layout.As<GrLayout>());
    device->Finish();
    EXPECT_EQ(device->stats.layout_binds, before.layout_binds + 1);
    EXPECT_EQ(device->stats.vertex_buffer_binds[1], before.vertex_buffer_binds[1] + 2)
        << "after the reset every stream bit was set; two attributes use stream 1";
    EXPECT_EQ(device->stats.vertex_buffer_binds[0], before.vertex_buffer_binds[0]) << "no attribute uses stream 0";

    device->SetVertexBuffer(1, buffer, 16, 20);
    device->Finish();
    // The new buffer binds both attributes again, which makes 4 with the 2 from before. The layout
    // count stays put, because changing a stream must not apply the layout again.
    EXPECT_EQ(device->stats.vertex_buffer_binds[1], before.vertex_buffer_binds[1] + 4);
    EXPECT_EQ(device->stats.layout_binds, before.layout_binds + 1);
    GLint value = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 1);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), buffer->gl_name);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
    EXPECT_EQ(value, GL_BGRA);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    EXPECT_EQ(value, 1);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
    EXPECT_EQ(value, 20);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(2, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // The stream starts at byte 16 and the colour lies 12 bytes into each vertex, which gives 28.
    EXPECT_EQ(uintptr_t(pointer), 28u) << "stream offset plus attribute offset";
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);

    // Setting what is stored sets no bit and takes no reference.
    int32_t count = buffer->RefCount();
    device->SetVertexBuffer(1, buffer, 16, 20);
    device->SetLayout(layout.As<GrLayout>());
    EXPECT_EQ(device->dirty & kStateBits, 0u);
    EXPECT_EQ(buffer->RefCount(), count);

    // Without a buffer the stream's attributes are switched off.
    device->SetVertexBuffer(1, nullptr, 0, 0);
    device->Finish();
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Values the context already holds are not sent again, yet every change still reaches OpenGL:
// coverage (which has no dirty bit) and the attribute arrays a new layout no longer uses.
TEST_F(AttachedDeviceTest, CoverageAndAttributeArraysFollowEveryChange) {
    SharedRef bufferRef(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    GrBuffer* buffer = bufferRef.As<GrBuffer>();
    buffer->Allocate(256, nullptr);
    const GrVertexAttribute two[2] = {{0, 0, kType_Float, 3, 0, 0}, {2, 0, kType_Float, 3, 12, 0}};
    const GrVertexAttribute one[1] = {{0, 0, kType_Float, 3, 0, 0}};
    device->SetVertexBuffer(0, buffer, 0, 24);
    // Each step changes something different: the second repeats the first, the third drops slot 2
    // and lowers the coverage, the fourth changes the coverage alone, and the last brings slot 2
    // back. The coverages are exact in binary, so they can be compared for equality.
    const struct {
        const GrVertexAttribute* attributes;
        uint32_t count;
        float coverage;
        GLint slot2;
    } steps[] = {{two, 2, 0.5f, 1}, {two, 2, 0.5f, 1}, {one, 1, 0.25f, 0}, {one, 1, 1.0f, 0}, {two, 2, 1.0f, 1}};
    for (const auto& step : steps) {
        device->SetLayout(device->NewLayout(step.attributes, step.count));
        // Written straight into the field, which marks nothing as changed. Finish therefore has to
        // compare the value itself, and step four fails if it looks only at the dirty bits.
        device->coverage = step.coverage;
        device->Finish();
        GLfloat value = -1;
        glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &value);
        EXPECT_EQ(value, step.coverage);
        EXPECT_EQ(glIsEnabled(GL_SAMPLE_COVERAGE), GL_TRUE);
        GLint enabled = -1;
        glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, step.slot2) << "layout of " << step.count;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 1);
    }
    // Without a buffer the arrays go off; with it again they come back on.
    device->SetVertexBuffer(0, nullptr, 0, 0);
    device->Finish();
    GLint enabled = -1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    device->SetVertexBuffer(0, buffer, 0, 24);
    device->Finish();
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AttachedDeviceTest, FramebufferCopiesIntoTextures) {
    const float colour[4] = {0, 1, 0, 1};
    device->ClearColor(0, colour);
    SharedRef texture(new GrTexture());
    GrTexture* t = texture.As<GrTexture>();
    t->gl_target = GL_TEXTURE_2D;
    glGenTextures(1, &t->gl_name);
    glBindTexture(GL_TEXTURE_2D, t->gl_name);
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x40);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Clears the state bits by hand, so that whatever is set afterwards was set by the copy alone.
    device->dirty &= ~kStateBits;
    // The target corner rounds to (2, 4) and the 3.5 by 2 source to 4 by 2 pixels, so the copy
    // covers x 2 to 5 and y 4 to 5. The checks probe two corners inside it and texels just past
    // its edges.
    const Vec3 at = {2.4f, 3.5f, 0};
    const float rect[4] = {10, 10, 13.5f, 12};   // 4 x 2 pixels
    device->CopyFramebufferToTexture(t, 0, &at, rect);
    EXPECT_EQ(device->dirty & kStateBits, kDirty_Texture0) << "unit 0 holds the texture now";
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Picks the green byte of a texel: 8 texels to a row, 4 bytes each, green second. The
    // framebuffer is pure green, so copied texels read 0xFF and untouched ones keep the 0x40 fill.
    auto texel = [&](int x, int y) { return pixels[size_t(y * 8 + x) * 4 + 1]; };
    EXPECT_EQ(texel(2, 4), 0xFF) << "destination rounded half away from zero: (2, 4)";
    EXPECT_EQ(texel(5, 5), 0xFF);
    EXPECT_EQ(texel(6, 4), 0x40) << "width 3.5 rounds to 4";
    EXPECT_EQ(texel(2, 6), 0x40);
    EXPECT_EQ(texel(1, 4), 0x40);

    // A cube map copies nothing and still marks unit 0; a texture without a name does nothing more.
    SharedRef cube(new GrTexture());
    cube.As<GrTexture>()->gl_target = GL_TEXTURE_CUBE_MAP;
    glGenTextures(1, &cube.As<GrTexture>()->gl_name);
    device->dirty &= ~kStateBits;
    device->CopyFramebufferToTexture(cube.As<GrTexture>(), 0, &at, rect);
    EXPECT_EQ(device->dirty & kStateBits, kDirty_Texture0);
    SharedRef unnamed(new GrTexture());
    device->dirty &= ~kStateBits;
    device->CopyFramebufferToTexture(unnamed.As<GrTexture>(), 0, &at, rect);
    device->CopyFramebufferToTexture(nullptr, 0, &at, rect);
    // Both calls must return before they bind anything. A bit set here would make the device bind
    // unit 0 again for no reason.
    EXPECT_EQ(device->dirty & kStateBits, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &t->gl_name);
    glDeleteTextures(1, &cube.As<GrTexture>()->gl_name);
}

// Checks names and struct members at fixed positions, since loading pairs them by index. One entry
// out of place would put every later function under the wrong name.
TEST_F(AttachedDeviceTest, EntryPointsLoadInOrderAndKeepWhatIsLoaded) {
    EXPECT_STREQ(kGlEntryPointNames[0], "glActiveTexture");
    EXPECT_STREQ(kGlEntryPointNames[13], "glClientActiveTexture");
    EXPECT_STREQ(kGlEntryPointNames[47], "glProgramParameteri");
    EXPECT_STREQ(kGlEntryPointNames[58], "glVertexAttribPointer");
    EXPECT_EQ(reinterpret_cast<void**>(&gGl.VertexAttribPointer) - reinterpret_cast<void**>(&gGl), 58);
    PFNGLFOGCOORDPOINTERPROC saved = gGl.FogCoordPointer;
    PFNGLFOGCOORDPOINTERPROC marker =
        reinterpret_cast<PFNGLFOGCOORDPOINTERPROC>(reinterpret_cast<void (*)()>(&PointProgram));
    // The marker is just a recognisable address and is never called through this pointer. Together
    // with the null below it shows that loading fills the empty entries and leaves the others as
    // they are.
    gGl.FogCoordPointer = marker;
    gGl.Uniform1i = nullptr;
    LoadGlEntryPoints();
    EXPECT_EQ(gGl.FogCoordPointer, marker) << "an entry already loaded stays";
    EXPECT_NE(gGl.Uniform1i, nullptr);
    // gGl is shared by the whole process, so the real pointer has to go back, or a later call
    // through it would land in PointProgram.
    gGl.FogCoordPointer = saved;
}

TEST(GrDeviceGl3Lifetime, DestroyingADeviceStillCurrentLeavesTheThreadWithout) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 32, 32, 0);
    ASSERT_NE(window, nullptr);
    GrDeviceGl3* device = new GrDeviceGl3();
    // The reference is the device's only owner. The raw pointer is valid until Reset and must not
    // be followed after it.
    SharedRef ref(device);
    ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
    ASSERT_TRUE(device->Lock());
    ASSERT_TRUE(device->Lock());
    EXPECT_EQ(GrDevice::GetCurrent(), device);
    // Two locks are open and no Unlock follows, so destruction has to undo the whole nesting at
    // once. Otherwise the thread would keep a pointer to a dead device and refuse every other one.
    ref.Reset();   // destroyed while locked twice
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    EXPECT_EQ(GrDevice::CurrentNesting(), 0);
    EXPECT_FALSE(SysTestGlContextCurrent()) << "the context current before the lock is back";

    // The thread can take another device afterwards.
    SharedRef next(new GrDeviceGl3());
    // The same window is used again, so this also shows that the destroyed device let go of it.
    ASSERT_TRUE(next.As<GrDeviceGl3>()->AttachWindow(window, &kPlainRequest));
    EXPECT_TRUE(next.As<GrDeviceGl3>()->Lock());
    next.As<GrDeviceGl3>()->Unlock();
    next.Reset();
    SysDestroyWindow(window);
}

}  // namespace
