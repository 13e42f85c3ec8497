// GameWindowPresentation: the window, its device, the frame tick, resize and close.
#include "app/GameWindowPresentation.h"

#include <cstdio>

#include "core/Log.h"
#include "game/Game.h"
#include "game/GamePlatform.h"
#include "game/Worker.h"
#include "graphics/GrDevice.h"
#include "graphics/GrDeviceGl.h"
#include "graphics/GrDeviceGl3.h"
#include "platform/SysDisplay.h"
#include "platform/SysWindow.h"

const SysPixelFormatRequest kGameWindowPixelFormat = {kPixelFormat_Multisample | kPixelFormat_Srgb, 24, 0, 24, 0, 4};

namespace {

String Decimal(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", n);
    return String(text);
}

// A new device of the kind attached to the window, with one reference; null when it cannot attach.
template <typename Device>
GrDevice* Attached(SysWindow* window) {
    GrDevice* device = new Device();
    device->AddRef();
    if (device->AttachWindow(window, &kGameWindowPixelFormat))
        return device;
    device->Release();
    return nullptr;
}

// The worker's device operations: it locks the shared clone on its own thread and waits for it.
bool LockWorkerDevice(SharedObj* object) {
    GrDevice* device = dynamic_cast<GrDevice*>(object);
    return device && device->Lock();
}

void FinishWorkerDevice(SharedObj* object) {
    if (GrDevice* device = dynamic_cast<GrDevice*>(object))
        device->Finish();
}

}  // namespace

GameWindowPresentation::~GameWindowPresentation() {
    if (window)
        ShutdownRenderer();
}

void GameWindowPresentation::StartRenderer() {
    if (window)
        return;
    window = SysCreateWindow(&GameWindowPresentation::OnWindowEvent, uint32_t(game.windowWidth),
                             uint32_t(game.windowHeight), uint64_t(uintptr_t(this)));
    if (window) {
        device = Attached<GrDeviceGl3>(window);
        if (!device)
            device = Attached<GrDeviceGl>(window);
        if (!device || !device->Lock()) {
            if (device) {
                device->DetachWindow();
                device->Release();
                device = nullptr;
            }
            SysDestroyWindow(window);
            window = nullptr;
        }
    } else {
        SysUnregisterWindowClass();   // the failed creation counted one registration as well
    }
    if (!window) {
        LogMessage(1026, String("Window: none could be made; running without a window"));
        return;
    }
    device->SetSwapInterval(1);
    g_workerDeviceOps.lock = &LockWorkerDevice;
    g_workerDeviceOps.finish = &FinishWorkerDevice;
    String size("Window: ");
    size.Append(Decimal(SysWindowWidth(window)));
    size.Append(String(" x "));
    size.Append(Decimal(SysWindowHeight(window)));
    LogMessage(1025, size);
    String version("OpenGL: ");
    version.Append(device->GetInfo(2));
    LogMessage(1025, version);
}

void GameWindowPresentation::ShutdownRenderer() {
    GameHeadlessPresentation::ShutdownRenderer();
    if (device) {
        device->Unlock();
        device->DetachWindow();
        device->Release();
        device = nullptr;
    }
    if (window) {
        SysDestroyWindow(window);
        window = nullptr;
    }
}

void GameWindowPresentation::RenderFrame() {
    GameHeadlessPresentation::RenderFrame();
    if (!device)
        return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->ClearColor(0, black);
    device->Present();
}

SharedRef GameWindowPresentation::CloneSharedDevice() {
    if (!device)
        return SharedRef();
    return SharedRef(device->CloneShared());
}

bool GameWindowPresentation::EnterFullscreen(const GameDisplayMode& mode) {
    if (!device)
        return false;
    SysDisplayMode display = {mode.index, GrPixelLayout(mode.layout), GrComponentType(mode.type), mode.width,
                              mode.height, mode.refresh, mode.flags};
    device->EnterFullscreen(&display);
    return true;
}

void GameWindowPresentation::LeaveFullscreen() {
    if (device)
        device->LeaveFullscreen();
}

bool GameWindowPresentation::OnWindowEvent(SysWindow*, WindowEvent* event, uint64_t user) {
    return event && user && reinterpret_cast<GameWindowPresentation*>(uintptr_t(user))->OnEvent(*event);
}

bool GameWindowPresentation::OnEvent(const WindowEvent& event) {
    switch (event.type) {
    case kEvent_Close:
        SysQuit();
        return true;
    case kEvent_Tick:
        GameHeadlessLoop::Tick(game, clock);
        return false;
    case kEvent_Resize:
        Resized((event.flags & kEventFlag_Fullscreen) != 0);
        return true;
    default:
        return false;
    }
}

void GameWindowPresentation::Resized(bool fullscreen) {
    if (device)
        device->UpdateContext();
    const float width = float(SysWindowWidth(window));
    const float height = float(SysWindowHeight(window));
    game.windowWidth = width;
    game.windowHeight = height;
    if (!fullscreen) {
        GameSetNumber(game.windowsizex, double(width));
        GameSetNumber(game.windowsizey, double(height));
    }
    g_uiUnits = GameUiUnits::ForWindow(width, height);
    GameSetNumber(game.uigrid, double(g_uiUnits.unit));
    GameSetNumber(game.uiwidth, double(g_uiUnits.width));
    GameSetNumber(game.uiheight, double(g_uiUnits.height));
}
