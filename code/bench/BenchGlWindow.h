// BenchGlWindow: a small offscreen window with a locked 3.2 device, for the benchmarks that draw.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/SharedObj.h"
#include "graphics/GrDeviceGl3.h"
#include "platform/SysWindow.h"

// Opens the window and attaches the device on construction (`ok` says whether both worked);
// unlocks, releases and closes on destruction.
struct BenchGlWindow {
    explicit BenchGlWindow(uint32_t width = 64, uint32_t height = 48) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        window = SysCreateWindow(&IgnoreEvent, width, height, 0);
        device = new GrDeviceGl3();
        ref = device;
        const SysPixelFormatRequest request = {0, 24, 8, 24, 8, 0};
        ok = window && device->AttachWindow(window, &request) && device->Lock();
    }
    ~BenchGlWindow() {
        while (GrDevice::GetCurrent() == device)
            device->Unlock();
        ref.Reset();
        if (window)
            SysDestroyWindow(window);
    }
    static bool IgnoreEvent(SysWindow*, WindowEvent*, uint64_t) { return false; }

    SysWindow* window = nullptr;
    GrDeviceGl3* device = nullptr;
    SharedRef ref;
    bool ok = false;
};
