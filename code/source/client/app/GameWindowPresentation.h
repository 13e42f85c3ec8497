// GameWindowPresentation: the program's window until the tank presentation draws in it: the window
// and its graphics device, the tick that runs the game's frames, resizes and the close.
#pragma once
#include <cstdint>

#include "app/GameHeadlessLoop.h"
#include "core/SharedObj.h"
#include "game/GameHeadlessPresentation.h"
#include "platform/SysGlContext.h"
#include "platform/WindowEvent.h"

class Game;
class GrDevice;

// The headless tank view and HUD state, shown in a real window that is cleared to black each frame.
class GameWindowPresentation : public GameHeadlessPresentation {
public:
    explicit GameWindowPresentation(Game& game) : game(game) {}
    // Destroys a window still open.
    ~GameWindowPresentation() override;

    // The window at the game's window size and its device (the 3.2 device, else the 2.x one),
    // locked on this thread with vertical sync on; logs "Window: " and "OpenGL: "; registers the
    // worker's device operations (a device given to the worker is locked on its thread). Without a
    // display there is no window: logged, and the game runs headless.
    void StartRenderer() override;
    // The tank view, the device and the window released.
    void ShutdownRenderer() override;
    // Clears the window to black and presents it.
    void RenderFrame() override;
    // A device sharing the main device's objects; none without a window.
    SharedRef CloneSharedDevice() override;
    // The window's device switches the display and the window; false without a device.
    bool EnterFullscreen(const GameDisplayMode& mode) override;
    void LeaveFullscreen() override;

    // The window's event handler: tick, resize and close; true when handled.
    bool OnEvent(const WindowEvent& event);
    // The callback the window is made with (user: the presentation).
    static bool OnWindowEvent(SysWindow* window, WindowEvent* event, uint64_t user);

    bool HasWindow() const { return window != nullptr; }
    SysWindow* Window() const { return window; }
    GrDevice* Device() const { return device; }

private:
    // The resize steps: the window size, the registry's size unless in full screen, the UI units.
    void Resized(bool fullscreen);

    Game& game;
    SysWindow* window = nullptr;
    GrDevice* device = nullptr;   // one reference, locked on the main thread while the window lives
    GameFrameClock clock;
};
