// VisRenderer: the renderer that owns the game window and its device, runs the frame from the
// window's tick, turns window input into UI input, and draws the HUD over the view.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "game/GameHeadlessPresentation.h"
#include "platform/SysGlContext.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"

class Game;
class GrDevice;
struct SysWindow;

// The framebuffer the renderer asks of the window: multisampled and sRGB-capable, 24-bit colour
// without alpha, 24-bit depth, no stencil, 4 samples.
extern const SysPixelFormatRequest kVisWindowPixelFormat;

// A new device attached to the window (the 3.2 device, else the 2.x one) and locked on this thread,
// with one reference for the caller; null, with nothing left attached, when neither attaches and locks.
GrDevice* VisAttachWindowDevice(SysWindow* window);
// Lets the worker lock and finish its clone of the window's device on its own thread.
void VisRegisterWorkerDevice();
// Logs "Window: W x H" and "OpenGL: " with the device's version.
void VisLogWindowAndDevice(SysWindow* window, GrDevice* device);

// The renderer's globals: the main window, the main device (one reference), the main projection.
extern SysWindow* g_mainWindow;
extern SharedRef g_mainDevice;
extern Mat4 g_mainProjection;

// The tank world's step factor: 0 while paused, else min(4, the game speed), the speed counting
// as 0 when it is not finite or below 0.
float VisGameSpeedFactor(const Game& game);

// The window pixel (y down) as a UI point (y up): (x + 0.5, window height - 0.5 - y).
Vec2 WindowToUiPoint(float x, float y, float windowHeight);

// The game's presentation in its window. The tank world is still the game's headless view; what
// the renderer draws of a tank joins with the tank world.
class VisRenderer : public GameHeadlessPresentation {
public:
    explicit VisRenderer(Game& game);
    // Shuts a renderer still started down.
    ~VisRenderer() override;

    // The window at the game's window size with the event callback, the 3.2 device (else the 2.x
    // one) attached, activated, vertical sync on, registered as the UI's main device, the two log
    // lines, then the HUD. When no device attaches or activates, one line at 1027 and the game
    // runs headless (no window).
    void StartRenderer() override;
    // The HUD, the tank, the queue, the device and the window released, in that order.
    void ShutdownRenderer() override;
    // The tank's step: dt times the game-speed factor.
    void Update(float dt) override;
    // Takes the view over as the tank on screen (the previous one released).
    void AttachTank(GameTankView* view) override;
    // Below 1 pixel nothing; else the viewport, the queue reset, the HUD, sort, execute, present.
    void RenderFrame() override;
    SharedRef CloneSharedDevice() override;
    bool EnterFullscreen(const GameDisplayMode& mode) override;
    void LeaveFullscreen() override;
    void MousePosition(float& x, float& y) override;
    bool LeftButtonHeld() override;
    bool UiItems(uint32_t& hot, uint32_t& active) override;
    bool MainPageName(String& name) override;

    // The window's event: true when handled. Before the HUD made the UI every event answers false.
    bool OnEvent(const WindowEvent& event);
    // The callback the window is made with (user data: the renderer).
    static bool OnWindowEvent(SysWindow* window, WindowEvent* event, uint64_t user);
    // F5: reloads changed data and posts a sync to the worker; nothing while a request is open.
    void LiveUpdateWorld();

    bool HasWindow() const { return window != nullptr; }
    SysWindow* Window() const { return window; }
    GrDevice* Device() const;
    DrRenderQueue& Queue() { return queue; }
    // The tank steps Update passed on (the tank world's own update joins later).
    float lastTankStep = 0.0f;
    // Frames presented.
    uint32_t presented = 0;

private:
    bool Tick();
    bool Key(const WindowEvent& event);
    void Resized(bool fullscreen);

    Game& game;
    bool staticVoxelsDirty = false;
    Mat34 mainCamera{};
    DrRenderQueue queue;
    SysWindow* window = nullptr;
    bool hudStarted = false;
    // Frame timing: the counter at the last tick (0 before the first) and the last clamped step.
    uint64_t lastCounter = 0;
    float previousRaw = 0.0f;
};
