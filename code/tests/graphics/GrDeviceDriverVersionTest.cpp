// What the two devices make of the driver's version and extensions. The program runs this test once
// as it is and once per Mesa override (see code/tests/CMakeLists.txt); the test reads the override
// and expects what that driver must give.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/GrFormat.h"

namespace {

const char* Override(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(GrDeviceDriverVersion, AttachAndFormatsFollowTheDriver) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 32, 32, 0);
    ASSERT_NE(window, nullptr);
    const std::string version = Override("MESA_GL_VERSION_OVERRIDE");
    const bool noSwizzle = std::strstr(Override("MESA_EXTENSION_OVERRIDE"), "-GL_ARB_texture_swizzle") != nullptr;
    {
        SharedRef ref(new GrDeviceGl3());
        GrDeviceGl3* device = ref.As<GrDeviceGl3>();
        bool attached = device->AttachWindow(window, &kPlainRequest);
        if (version == "3.0") {
            // A 3.0 context for the 3.2 request: the attach fails and no context is left behind.
            EXPECT_FALSE(attached);
            EXPECT_EQ(device->context, nullptr);
            EXPECT_EQ(window->contexts, 0);
            EXPECT_EQ(device->gl_version, 300u);
            EXPECT_FALSE(SysTestGlContextCurrent());
            EXPECT_EQ(device->CloneShared(), nullptr);
        } else {
            ASSERT_TRUE(attached) << "version override '" << version << "'";
            if (version == "3.2") {
                EXPECT_EQ(device->gl_version, 302u);
            } else if (version == "3.3") {
                EXPECT_EQ(device->gl_version, 303u);
            } else {
                EXPECT_GE(device->gl_version, 402u);
            }
            bool swizzles = device->gl_version >= 303 || !noSwizzle;
            EXPECT_EQ(noSwizzle, (device->ext_flags[1] & (kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle)) == 0);
            EXPECT_EQ(device->IsImageFormatSupported(kLayout_LA, kType_Unorm8), swizzles);
            EXPECT_EQ(device->IsImageFormatSupported(kLayout_A, kType_Float), swizzles);
            EXPECT_TRUE(device->IsImageFormatSupported(kLayout_RGBA, kType_Unorm8));
            EXPECT_EQ(device->IsImageFormatSupported(kLayout_RGBA, kType_Packed1010102Uint),
                      device->gl_version >= 303 || (device->ext_flags[1] & kGl3Ext_ARB_texture_rgb10_a2ui));
            EXPECT_EQ(device->IsAttributeFormatSupported(0, kType_Unorm8, kLayout_BGRA),
                      device->gl_version >= 303 || (device->ext_flags[1] & kGl3Ext_ARB_vertex_array_bgra));
            EXPECT_EQ(device->IsAttributeFormatSupported(0, kType_Packed1010102Unorm, kLayout_BGRA),
                      device->gl_version >= 303);
        }
    }
    SysDestroyWindow(window);
}

// The 2.x device asks for no version: Mesa's override decides what the driver's default context is.
// A version with the "FC" suffix makes it a core profile, which this device refuses.
TEST(GrDeviceDriverVersion, LegacyDeviceFollowsTheDriver) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 32, 32, 0);
    ASSERT_NE(window, nullptr);
    const std::string version = Override("MESA_GL_VERSION_OVERRIDE");
    int major = 0, minor = 0;
    const bool overridden = std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2;
    const bool core = overridden && version.find("FC") != std::string::npos;
    {
        SharedRef ref(new GrDeviceGl());
        GrDeviceGl* device = ref.As<GrDeviceGl>();
        const bool attached = device->AttachWindow(window, &kPlainRequest);
        if (core) {
            // A core profile has no fixed-function arrays: refused before its (null) extension list
            // is read, and the context is destroyed.
            EXPECT_FALSE(attached) << version;
            EXPECT_EQ(device->context, nullptr);
            EXPECT_EQ(window->contexts, 0);
            EXPECT_EQ(device->extensions.Length(), 0u);
            EXPECT_EQ(device->ext_flags[0] | device->ext_flags[1], 0u);
            EXPECT_FALSE(SysTestGlContextCurrent());
        }
#ifdef _WIN32
        else if (version == "1.1") {
            // wine names no function beyond 1.1 for a 1.1 context, buffer objects included (as
            // Windows' own 1.1 renderer): the device is refused cleanly, its context destroyed.
            EXPECT_FALSE(attached);
            EXPECT_EQ(device->context, nullptr);
            EXPECT_EQ(window->contexts, 0);
            EXPECT_FALSE(SysTestGlContextCurrent());
        }
#endif
        else {
            ASSERT_TRUE(attached) << "version override '" << version << "'";
            if (overridden) {
                EXPECT_EQ(device->gl_version, uint32_t(major * 100 + minor));
            }
            const std::string glsl = Override("MESA_GLSL_VERSION_OVERRIDE");
            if (!glsl.empty()) {
                EXPECT_EQ(device->glsl_version_number, uint32_t(std::atoi(glsl.c_str())));
            }
            const bool noShaders = std::strstr(Override("MESA_EXTENSION_OVERRIDE"), "-GL_ARB_vertex_shader") != nullptr;
            if (version == "1.1") {
                // Without the shader, float-texture and BGRA extensions: attached, but none of them.
                EXPECT_TRUE(noShaders);
                EXPECT_FALSE(device->caps.flags & kCaps_Shaders);
                EXPECT_EQ(device->glsl_version_number, 0u);
                EXPECT_EQ(device->glsl_version.Length(), 0u);
                EXPECT_FALSE(device->IsImageFormatSupported(kLayout_RGBA, kType_Float));
                EXPECT_FALSE(device->IsImageFormatSupported(kLayout_RGBA, kType_Half));
                // Mesa keeps EXT_bgra whatever the override asks; without it BGR layouts are refused.
                EXPECT_EQ(device->IsImageFormatSupported(kLayout_BGR, kType_Unorm8),
                          device->HasExtensionA(kGlExtA_EXT_bgra));
                EXPECT_EQ(device->IsImageFormatSupported(kLayout_BGRA, kType_Unorm8),
                          device->HasExtensionA(kGlExtA_EXT_bgra));
                EXPECT_TRUE(device->IsImageFormatSupported(kLayout_RGBA, kType_Unorm8));
            } else {
                EXPECT_TRUE(device->caps.flags & kCaps_Shaders);
                EXPECT_GE(device->glsl_version_number, 110u);
                EXPECT_TRUE(device->IsImageFormatSupported(kLayout_BGRA, kType_Unorm8));
            }
            // Whatever the version, the fixed-function arrays draw a red triangle.
            ASSERT_TRUE(device->Lock());
            glGetError();   // the context's maker may leave an error of its own version probe behind
            const float black[4] = {0, 0, 0, 1};
            device->ClearColor(0, black);
            struct Vertex { float x, y; uint8_t rgba[4]; };
            const Vertex triangle[3] = {{-1, -1, {255, 0, 0, 255}}, {1, -1, {255, 0, 0, 255}}, {-1, 1, {255, 0, 0, 255}}};
            SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
            buffer.As<GrBuffer>()->Allocate(sizeof triangle, triangle);
            const GrVertexAttribute attributes[2] = {{0, 0, kType_Float, 2, 0, 0}, {3, 0, kType_Unorm8, 4, 8, 0}};
            device->SetLayout(device->NewLayout(attributes, 2));
            device->SetVertexBuffer(0, buffer.As<GrBuffer>(), 0, sizeof(Vertex));
            device->DrawArrays(kPrimitive_Triangles, 0, 3);
            uint8_t pixel[4] = {0, 0, 0, 0};
            glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            EXPECT_EQ(pixel[0], 255);
            EXPECT_EQ(pixel[1], 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            buffer.Reset();
            device->Unlock();
        }
    }
    SysDestroyWindow(window);
}

TEST(GrDeviceDriverVersion, FormatQueriesOfTheDefaultDriver) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, 16, 16, 0);
    ASSERT_NE(window, nullptr);
    {
        SharedRef ref(new GrDeviceGl3());
        GrDeviceGl3* device = ref.As<GrDeviceGl3>();
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        // Fixed answers that hold for any 3.1 or later driver.
        struct Row { uint32_t layout, type; bool supported; };
        const Row images[] = {
            {kLayout_Depth, kType_Float, true}, {kLayout_Depth, kType_Unorm24, true},
            {kLayout_Depth, kType_Unorm8, false}, {kLayout_DepthStencil, kType_PackedDepth24Stencil8, true},
            {kLayout_DepthStencil, kType_Unorm8, false}, {kLayout_RGB, kType_Double, false},
            {kLayout_RGB, kType_Unorm24, false}, {kLayout_RGBA, kType_Packed1010102Int, false},
            {kLayout_RGBA, kType_Packed1010102Snorm, false}, {kLayout_RGBA, kType_PackedDepth24Stencil8, false},
            {kLayout_Stencil, kType_Uint8, false}, {kLayout_P, kType_Unorm8, false}, {kLayout_RG, kType_Rgtc, true},
            {kLayout_BGR, kType_PackedSharedExp9995, true}, {kLayout_RGBA, 0x7000, false},
        };
        for (const Row& r : images)
            EXPECT_EQ(device->IsImageFormatSupported(r.layout, r.type), r.supported) << std::hex << r.layout << " " << r.type;
        struct AttributeRow { uint32_t type, count; bool supported; };
        const AttributeRow attributes[] = {
            {kType_Float, 1, true}, {kType_Float, 4, true}, {kType_Float, 0, false}, {kType_Float, 5, false},
            {kType_Double, 2, true}, {kType_Unorm8, 4, true}, {kType_Unorm16, 2, true}, {kType_Unorm32, 3, true},
            {kType_Unorm8Srgb, 4, false}, {kType_Unorm24, 1, false}, {kType_Packed1010102Int, 3, false},
            {kType_Float, kLayout_BGRA, false}, {kType_Packed8888, 4, false},
        };
        for (const AttributeRow& r : attributes) {
            EXPECT_EQ(device->IsAttributeFormatSupported(0, r.type, r.count), r.supported) << std::hex << r.type << " " << r.count;
            EXPECT_EQ(device->IsAttributeFormatSupported(7, r.type, r.count), r.supported) << "the slot does not matter";
        }
    }
    SysDestroyWindow(window);
}

}  // namespace
