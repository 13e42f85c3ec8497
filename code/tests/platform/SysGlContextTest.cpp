// OpenGL contexts on the offscreen driver: framebuffer formats, versions, sharing, binding.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <thread>

#include "PlatformTestSupport.h"
#include "platform/SysGlContext.h"
#include "platform/SysTestSupport.h"

namespace {

// The few GL entry points the tests read state with, looked up through the platform layer.
struct GlReader {
    // These pointers have no initial values, so Load has to run before the first call. The tests
    // run it with a context current, because on Windows the addresses belong to the current
    // context.
    decltype(&::glGetIntegerv) GetIntegerv;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC GetFramebufferAttachmentParameteriv;
    decltype(&::glGenTextures) GenTextures;
    decltype(&::glBindTexture) BindTexture;
    decltype(&::glTexImage2D) TexImage2D;
    decltype(&::glGetTexImage) GetTexImage;
    decltype(&::glDeleteTextures) DeleteTextures;
    decltype(&::glFinish) Finish;
    decltype(&::glGetError) GetError;
    void Load() {
        GetIntegerv = reinterpret_cast<decltype(&::glGetIntegerv)>(SysGlGetProcAddress("glGetIntegerv"));
        GetFramebufferAttachmentParameteriv = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
            SysGlGetProcAddress("glGetFramebufferAttachmentParameteriv"));
        GenTextures = reinterpret_cast<decltype(&::glGenTextures)>(SysGlGetProcAddress("glGenTextures"));
        BindTexture = reinterpret_cast<decltype(&::glBindTexture)>(SysGlGetProcAddress("glBindTexture"));
        TexImage2D = reinterpret_cast<decltype(&::glTexImage2D)>(SysGlGetProcAddress("glTexImage2D"));
        GetTexImage = reinterpret_cast<decltype(&::glGetTexImage)>(SysGlGetProcAddress("glGetTexImage"));
        DeleteTextures = reinterpret_cast<decltype(&::glDeleteTextures)>(SysGlGetProcAddress("glDeleteTextures"));
        Finish = reinterpret_cast<decltype(&::glFinish)>(SysGlGetProcAddress("glFinish"));
        GetError = reinterpret_cast<decltype(&::glGetError)>(SysGlGetProcAddress("glGetError"));
    }
    GLint Integer(GLenum name) {
        // OpenGL leaves the output alone when a query fails, so a refused name reads as -1.
        GLint value = -1;
        GetIntegerv(name, &value);
        return value;
    }
    // A size of the default framebuffer's attachment; 0 when it has none.
    GLint DefaultAttachment(GLenum attachment, GLenum name) {
        // The type is asked first because OpenGL reports an error when the size of an absent
        // attachment is queried.
        GLint type = GL_NONE;
        GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_NONE)
            return 0;
        GLint value = -1;
        GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
        return value;
    }
};

// The tests look at contexts and not at events, so the window's callback answers false to each
// one.
bool Ignore(SysWindow*, WindowEvent*, uint64_t) { return false; }

// Each test gets a new window and destroys its own contexts before TearDown takes the window away.
class SysGlContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = SysCreateWindow(&Ignore, 64, 48, 0);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { SysDestroyWindow(window); }
    SysWindow* window = nullptr;
    // The last three numbers ask for depth bits, stencil bits and samples, here 24, 0 and 4. The
    // samples count only with the flag in the first number: the table below has a row with 0
    // there, and its 4 samples come out as 0.
    const SysPixelFormatRequest renderer = {6, 24, 0, 24, 0, 4};
};

TEST_F(SysGlContextTest, TheRequestReachesTheFramebufferAndTheVersionTheProfile) {
    // The version packs major * 100 + minor, so 302 asks for 3.2, and 0 asks for none in
    // particular. The three sizes and the core flag are what OpenGL must report back, not what was
    // asked.
    struct Row { const char* name; SysPixelFormatRequest request; uint32_t version; GLint depth, stencil, samples; bool core; };
    const Row rows[] = {
        {"renderer, 3.2", {6, 24, 0, 24, 0, 4}, 302, 24, 0, 4, true},
        {"renderer, no version", {6, 24, 0, 24, 0, 4}, 0, 24, 0, 4, false},
        {"depth 24 stencil 8", {0, 24, 8, 24, 8, 0}, 302, 24, 8, 0, true},
        {"no depth", {0, 24, 8, 0, 0, 0}, 0, 0, 0, 0, false},
        {"samples without the flag", {0, 24, 0, 16, 0, 4}, 302, 16, 0, 0, true},
    };
    for (const Row& r : rows) {
        SysGlContext* context = SysGlCreateContext(window, &r.request, r.version);
        ASSERT_NE(context, nullptr) << r.name;
        EXPECT_EQ(context->window, window);
        EXPECT_FALSE(SysGlIsCurrent(context)) << r.name << ": current nowhere after creation";
        ASSERT_TRUE(SysGlMakeCurrent(context)) << r.name;
        GlReader gl;
        gl.Load();
        // No framebuffer object is bound in a new context, so GL_FRAMEBUFFER means the window's
        // own framebuffer here.
        EXPECT_EQ(gl.DefaultAttachment(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), r.depth) << r.name;
        EXPECT_EQ(gl.DefaultAttachment(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), r.stencil) << r.name;
        EXPECT_EQ(gl.Integer(GL_SAMPLES), r.samples) << r.name;
        // The two checks together want exactly one profile bit. A failed query cannot pass them:
        // -1 has both bits set, and one of the checks then fails.
        GLint mask = gl.Integer(GL_CONTEXT_PROFILE_MASK);
        EXPECT_EQ((mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0, r.core) << r.name;
        EXPECT_EQ((mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0, !r.core) << r.name;
        if (r.core) {
            // A driver may hand out a later version than the one asked for: 4.5 gives 405, which
            // passes.
            EXPECT_GE(gl.Integer(GL_MAJOR_VERSION) * 100 + gl.Integer(GL_MINOR_VERSION), 302) << r.name;
        }
        SysGlSwapInterval(context, true);
        EXPECT_EQ(SysTestGlSwapInterval(), 1) << r.name;
        SysGlSwapInterval(context, false);
        EXPECT_EQ(SysTestGlSwapInterval(), 0) << r.name;
        SysGlSwapBuffers(context);
        SysGlDoneCurrent(context);
        EXPECT_FALSE(SysGlIsCurrent(context));
        SysGlDestroyContext(context);
    }
}

TEST_F(SysGlContextTest, FormatsAreChosenOnceAndFallBackWithoutLosingDepth) {
    EXPECT_EQ(SysChoosePixelFormat(nullptr), 0);
    // The same request must give the same nonzero format each time; 0 is the answer for no format.
    int32_t a = SysChoosePixelFormat(&renderer);
    EXPECT_NE(a, 0);
    EXPECT_EQ(SysChoosePixelFormat(&renderer), a);
    // More samples than any framebuffer offers: multisampling is dropped, the depth buffer kept.
    const SysPixelFormatRequest greedy = {6, 24, 0, 24, 0, 64};
    EXPECT_NE(SysChoosePixelFormat(&greedy), 0);
    // The fallback is checked on a real context too: 64 samples were asked for and 0 arrive, while
    // the depth stays at 24.
    SysGlContext* context = SysGlCreateContext(window, &greedy, 302);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(SysGlMakeCurrent(context));
    GlReader gl;
    gl.Load();
    EXPECT_EQ(gl.DefaultAttachment(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
    EXPECT_EQ(gl.Integer(GL_SAMPLES), 0);
    // The context is still current here. Destroying it also puts back the binding it saved, so no
    // SysGlDoneCurrent comes first.
    SysGlDestroyContext(context);
    EXPECT_EQ(SysWindowWidth(window), 64u) << "the window was made again at its size";
}

TEST_F(SysGlContextTest, BindingIsSavedAndRestoredAndNestingRefused) {
    SysGlContext* a = SysGlCreateContext(window, &renderer, 302);
    ASSERT_NE(a, nullptr);
    // No window is passed: the shared context takes that of the context it shares with.
    SysGlContext* b = SysGlCreateSharedContext(a, &renderer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->window, window);
    EXPECT_FALSE(SysGlMakeCurrent(nullptr));

    // Each make-current remembers what was current before it, and the matching done brings that
    // back. Here a remembers nothing and b remembers a, so done b leaves a current and done a
    // leaves nothing.
    ASSERT_TRUE(SysGlMakeCurrent(a));
    EXPECT_FALSE(SysGlMakeCurrent(a)) << "nesting is refused even with nothing current before";
    ASSERT_TRUE(SysGlMakeCurrent(b));
    EXPECT_TRUE(SysGlIsCurrent(b));
    SysGlDoneCurrent(b);
    EXPECT_TRUE(SysGlIsCurrent(a)) << "done B restores A";
    SysGlDoneCurrent(a);
    EXPECT_FALSE(SysGlIsCurrent(a));

    // A context made while another is current leaves that one current.
    ASSERT_TRUE(SysGlMakeCurrent(a));
    SysGlContext* c = SysGlCreateSharedContext(a, &renderer);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(SysGlIsCurrent(a));
    // So does one on another window whose format is new: the driver is probed with a context of its own.
    SysWindow* second = SysCreateWindow(&Ignore, 32, 32, 0);
    ASSERT_NE(second, nullptr);
    // No earlier request in this test has depth 16 with stencil 8, so this format has to be chosen
    // anew.
    const SysPixelFormatRequest newFormat = {0, 24, 8, 16, 8, 0};
    SysGlContext* d = SysGlCreateContext(second, &newFormat, 302);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(SysGlIsCurrent(a)) << "a new format probed and a context made";
    // c was never made current, so what it puts back is nothing, and a loses its place. The done
    // for a is still owed further down, or the next make-current of a would count as nested.
    SysGlDestroyContext(c);
    EXPECT_FALSE(SysGlIsCurrent(a)) << "destroying a context never made current restores its null pair";
    SysGlDestroyContext(d);
    SysDestroyWindow(second);
    SysGlDoneCurrent(a);

    // A make-current the system refuses leaves the record as it was.
    ASSERT_TRUE(SysGlMakeCurrent(a));
    bool refused = false;
    // OpenGL lets a context be current on one thread at a time, and a is held by the main thread.
    // The join comes before the flag is read, so a plain bool is enough.
    std::thread other([&] { refused = !SysGlMakeCurrent(a); });
    other.join();
    EXPECT_TRUE(refused);
    SysGlDoneCurrent(a);
    bool later = false;
    // With a released on the main thread, another thread can take it. That thread gives it up
    // before it ends, so the main thread can destroy it afterwards.
    std::thread again([&] {
        later = SysGlMakeCurrent(a);
        SysGlDoneCurrent(a);
    });
    again.join();
    EXPECT_TRUE(later) << "a failed attempt does not lock the record for good";
    SysGlDestroyContext(b);
    SysGlDestroyContext(a);
}

TEST_F(SysGlContextTest, TheSharedContextReadsATextureOfTheFirstOnAWorkerThread) {
    SysGlContext* main = SysGlCreateContext(window, &renderer, 302);
    ASSERT_NE(main, nullptr);
    SysGlContext* worker = SysGlCreateSharedContext(main, &renderer);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(SysGlMakeCurrent(main));
    GlReader gl;
    gl.Load();
    // Four RGBA texels of 4 bytes make 16, all different, so a swapped channel or texel would
    // show. A row is 8 bytes, which fits OpenGL's default alignment of 4 without padding.
    const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The upload must be complete before another context reads the texture; without this the
    // worker could see it unfinished.
    gl.Finish();
    uint8_t read[16] = {};
    bool workerCurrent = false;
    std::thread thread([&] {
        workerCurrent = SysGlMakeCurrent(worker);
        // On failure the buffer stays zero, and the flag is reported after the join.
        if (!workerCurrent)
            return;
        GlReader wgl;
        wgl.Load();
        // Contexts share the texture itself but not its binding, so the worker binds it again.
        wgl.BindTexture(GL_TEXTURE_2D, texture);
        wgl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
        SysGlDoneCurrent(worker);
    });
    thread.join();
    EXPECT_TRUE(workerCurrent);
    EXPECT_TRUE(SysGlIsCurrent(main)) << "the main context stayed current on the main thread";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[i], texels[i]) << i;
    // Deleting needs a current context, so it comes before the done.
    gl.DeleteTextures(1, &texture);
    SysGlDoneCurrent(main);
    SysGlDestroyContext(worker);
    SysGlDestroyContext(main);
}

TEST(SysGlContextEdgeTest, NothingIsMadeWithoutAWindowOrAClass) {
    // The request is an ordinary one, so the 0 below comes from the missing window class. The test
    // uses no fixture, so it makes no window of its own.
    const SysPixelFormatRequest request = {0, 24, 8, 24, 8, 0};
    EXPECT_EQ(SysChoosePixelFormat(&request), 0) << "no class registered";
    EXPECT_EQ(SysGlCreateContext(nullptr, &request, 302), nullptr);
    EXPECT_EQ(SysGlCreateSharedContext(nullptr, &request), nullptr);
    // These three return nothing to check; the test asks only that they come back from a null
    // context.
    SysGlDoneCurrent(nullptr);
    SysGlSwapBuffers(nullptr);
    SysGlDestroyContext(nullptr);
    EXPECT_EQ(SysGlGetProcAddress(nullptr), nullptr);
}

}  // namespace
