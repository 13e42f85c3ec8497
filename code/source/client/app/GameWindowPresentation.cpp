// GameWindowPresentation: the window, its device, the frame tick, resize and close.
#include "app/GameWindowPresentation.h"

#include "core/Log.h"
#include "game/Game.h"
#include "game/GamePlatform.h"
#include "graphics/GrDevice.h"
#include "platform/SysDisplay.h"
#include "platform/SysWindow.h"
#include "vis/VisRenderer.h"

// Puts the headless presentation into a real window with a graphics device. StartRenderer sets
// both pointers or leaves both null, and the drawing and full-screen methods take a null device as
// running without a window. Events come in through the static callback, which finds the object
// from the user value and passes them to OnEvent, where a tick runs the game's frame.
// ShutdownRenderer takes everything down again, and the destructor calls it if a window is still
// open.
GameWindowPresentation::~GameWindowPresentation() {
    if (window)
        ShutdownRenderer();
}

void GameWindowPresentation::StartRenderer() {
    if (window)
        return;
    // The window carries this object's address as its user value, so the object must stay where it
    // is while the window lives.
    window = SysCreateWindow(&GameWindowPresentation::OnWindowEvent, uint32_t(game.windowWidth),
                             uint32_t(game.windowHeight), uint64_t(uintptr_t(this)));
    if (window) {
        device = VisAttachWindowDevice(window);
        if (!device) {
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
    VisRegisterWorkerDevice();
    VisLogWindowAndDevice(window, device);
}

void GameWindowPresentation::ShutdownRenderer() {
    GameHeadlessPresentation::ShutdownRenderer();
    if (device) {
        // The device goes before the window it is attached to. Nulling both pointers lets a later
        // call skip these steps.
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
        // The game's frame runs inside this event, yet the answer is false, unlike for close and
        // resize.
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
    // In full screen the script variables keep the windowed size: going from 1280 by 720 to 1920
    // by 1080 sets windowWidth to 1920 but leaves windowsizex at 1280.
    if (!fullscreen) {
        GameSetNumber(game.windowsizex, double(width));
        GameSetNumber(game.windowsizey, double(height));
    }
    g_uiUnits = GameUiUnits::ForWindow(width, height);
    GameSetNumber(game.uigrid, double(g_uiUnits.unit));
    GameSetNumber(game.uiwidth, double(g_uiUnits.width));
    GameSetNumber(game.uiheight, double(g_uiUnits.height));
}
