// Shared by the graphics tests: windows on SDL's offscreen driver and an attached 3.2 device.
#pragma once
// The tests call later OpenGL functions straight from the system library.
#define GL_GLEXT_PROTOTYPES 1
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "graphics/GrBuffer.h"
#include "graphics/GrDeviceGl3.h"
#include "graphics/GrProgram.h"
#include "platform/SysWindow.h"

// Windows of these tests live on SDL's offscreen driver (Mesa llvmpipe): no display is needed.
inline bool UseOffscreenVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return true;
}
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

// A window of 64 x 48 and a 3.2 device attached to it, locked on the test's thread.
class AttachedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = SysCreateWindow(&IgnoreWindowEvent, 64, 48, 0);
        ASSERT_NE(window, nullptr);
        device = new GrDeviceGl3();
        ref = device;
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        ASSERT_TRUE(device->Lock());
    }
    void TearDown() override {
        while (GrDevice::GetCurrent() == device)
            device->Unlock();
        ref.Reset();
        SysDestroyWindow(window);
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
    GrDeviceGl3* device = nullptr;
    SharedRef ref;
};
