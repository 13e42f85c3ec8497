// Shared by the graphics tests: windows on SDL's offscreen driver and attached devices.
#pragma once
// The tests call later OpenGL functions by name (see GlTestFunctions.h).
#include "../support/GlTestFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/GrBuffer.h"
#include "graphics/GrDeviceGl.h"
#include "graphics/GrDeviceGl3.h"
#include "graphics/GrProgram.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
// The backend's window record (its context count, read by the tests).
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/sdl/SdlPlatform.h"
#endif
#include "../support/ScratchFolder.h"

// Windows of these tests live on SDL's offscreen driver (Mesa llvmpipe), or the Win32 backend's own.
static const bool kOffscreenVideo = UseOffscreenVideo();

// Device objects without a device: bound state for tests of the bookkeeping, or wrappers around
// OpenGL objects a test made itself.
struct TestBuffer : GrBuffer {
    uint32_t DisturbedBindings() const override { return 0; }
};
struct TestProgram : GrProgram {
    explicit TestProgram(uint32_t name = 0) : GrProgram(Wrap{}) { gl_name = name; }
    ~TestProgram() override { gl_name = 0; }   // the test deletes what it made
};

inline bool IgnoreWindowEvent(SysWindow*, WindowEvent*, uint64_t) { return false; }

// The renderer's request without multisampling, so pixels read back exactly.
const SysPixelFormatRequest kPlainRequest = {0, 24, 8, 24, 8, 0};

// A window of 64 x 48 with a device attached to it and locked on the test's thread.
struct DeviceOnWindow {
    // Makes the window, attaches and locks the device (taking a reference); false on failure.
    bool Attach(GrGlDevice* attached) {
        window = SysCreateWindow(&IgnoreWindowEvent, 64, 48, 0);
        if (!window)
            return false;
        ref = attached;
        if (!attached->AttachWindow(window, &kPlainRequest) || !attached->Lock())
            return false;
        // Below 3.0 the context's maker leaves the error of its own version query behind.
        while (glGetError() != GL_NO_ERROR) {
        }
        return true;
    }
    void Detach() {
        GrDevice* attached = ref.As<GrDevice>();
        while (attached && GrDevice::GetCurrent() == attached)
            attached->Unlock();
        ref.Reset();
        if (window)
            SysDestroyWindow(window);
        window = nullptr;
    }
    // The RGBA bytes of the pixel at (x, y) of the back buffer, lower-left origin.
    uint32_t Pixel(int x, int y) {
        uint8_t p[4] = {0, 0, 0, 0};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    GLint Integer(GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    }

    SysWindow* window = nullptr;
    SharedRef ref;
};

// A 3.2 device on its window.
class AttachedDeviceTest : public ::testing::Test, public DeviceOnWindow {
protected:
    void SetUp() override {
        device = new GrDeviceGl3();
        ASSERT_TRUE(Attach(device));
    }
    void TearDown() override { Detach(); }

    GrDeviceGl3* device = nullptr;
};

// The two OpenGL devices: tests that hold for both run once per device.
enum class DeviceKind { kGl3, kGl };

inline std::string DeviceKindName(const ::testing::TestParamInfo<DeviceKind>& info) {
    return info.param == DeviceKind::kGl3 ? "Gl3" : "Gl";
}

class EachDeviceTest : public ::testing::TestWithParam<DeviceKind>, public DeviceOnWindow {
protected:
    void SetUp() override {
        device = IsGl3() ? static_cast<GrGlDevice*>(new GrDeviceGl3()) : new GrDeviceGl();
        ASSERT_TRUE(Attach(device));
    }
    void TearDown() override { Detach(); }
    bool IsGl3() const { return GetParam() == DeviceKind::kGl3; }
    // A texture message with the class name of the device's textures in front.
    std::string TextureMessage(const char* text) const {
        return std::string(IsGl3() ? "GrTextureGl3" : "GrTextureGl") + text;
    }

    GrGlDevice* device = nullptr;
};

#define INSTANTIATE_FOR_EACH_DEVICE(Fixture)                                                              \
    INSTANTIATE_TEST_SUITE_P(Devices, Fixture, ::testing::Values(DeviceKind::kGl3, DeviceKind::kGl), \
                             DeviceKindName)
