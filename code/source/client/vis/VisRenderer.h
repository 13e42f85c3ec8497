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
#include "vis/VisScratchTarget.h"
#include "vis/VisVoxelGrid.h"
#include "vis/VisWaterField.h"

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
// The HUD's preview instance during a placement drag (a DrInstance, null otherwise) and whether
// the place under it is free; the passes and the frame draw it tinted white or red.
extern SharedRef g_dragghost;
extern bool g_placefree;

// The pass views, cameras and projections, in this order.
enum VisPassView : uint32_t {
    kVisView_Surface,
    kVisView_LeftPane,
    kVisView_RightPane,
    kVisView_LeftPaneSurface,
    kVisView_RightPaneSurface,
    kVisView_Count
};
// The proxies, in this order; the first seven are quads with one material each.
enum VisProxyIndex : uint32_t {
    kVisProxy_LeftPane,
    kVisProxy_RightPane,
    kVisProxy_LeftPaneSurface,
    kVisProxy_RightPaneSurface,
    kVisProxy_WaterSurface,
    kVisProxy_LeftSurfaceImage,
    kVisProxy_RightSurfaceImage,
    kVisProxy_GlassFrame,
    kVisProxy_Count,
    kVisProxy_QuadCount = kVisProxy_GlassFrame
};
// The reflection images the passes render into, in this order.
enum VisReflectionImage : uint32_t {
    kVisImage_LeftPane,        // 256 x 512
    kVisImage_RightPane,       // 256 x 512
    kVisImage_LeftPaneSurface,    // 256 x 256
    kVisImage_RightPaneSurface,   // 256 x 256
    kVisImage_Surface,         // 1024 x 256
    kVisImage_Count
};

// The tank world's step factor: 0 while paused, else min(4, the game speed), the speed counting
// as 0 when it is not finite or below 0.
float VisGameSpeedFactor(const Game& game);

// The idle screen's drop generator: one process-wide state, 1 at start, advanced by x 0xEA8965F5.
extern uint32_t g_visIdleDropState;
// Advances the drop generator and reads the new state as a fraction of 2^32.
double VisNextIdleDrop();

// The renderer's voxel grids: cells across the tank's width, depth and height.
constexpr uint32_t kVisVoxelCellsX = 64;
constexpr uint32_t kVisVoxelCellsY = 32;
constexpr uint32_t kVisVoxelCellsZ = 32;

// dst[i] := max(a[i], b[i]) for i < count, 16 bytes at a time and the tail byte by byte.
void MergeVoxelMaximum(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count);
// Halves a volume of width x height x depth voxels (x fastest, then height, then depth) in place:
// each extent becomes max(1, extent / 2) and every output byte the truncated mean of the 2, 4 or 8
// voxels it covers. The new byte size, or 0 (nothing changed) when every extent was already 1.
uint32_t HalveVoxelVolume(uint8_t* bytes, uint32_t& width, uint32_t& height, uint32_t& depth, uint32_t bytesPerVoxel);

// The window pixel (y down) as a UI point (y up): (x + 0.5, window height - 0.5 - y).
Vec2 WindowToUiPoint(float x, float y, float windowHeight);

// Where the time of the renderer's last frame went, in nanoseconds of the steady clock, for
// measuring tools. Every frame writes it (a few clock reads); nothing in the game reads it.
struct VisFrameTiming {
    int64_t tickStart = 0;   // the counter when the window's tick began
    int64_t tick = 0;        // the whole tick: the HUD's tick, the game's update and the frame
    int64_t update = 0;      // the game's update, the tank's update within it
    int64_t tankUpdate = 0;  // the tank world's step and the water fields' steps
    int64_t uploads = 0;     // voxels and the textures' uploads
    int64_t passes = 0;      // camera, the six passes, the drag preview and the idle water
    int64_t hud = 0;         // the HUD's frame on the canvas
    int64_t queue = 0;       // the queue's sort and execution
    int64_t present = 0;     // the present
};

// Where the renderer's start-up went: the clock of the frame split when it began, then how long
// each step took (0 for a step that did not run).
struct VisStartupTiming {
    int64_t start = 0;          // the clock when Startup began
    int64_t window = 0;         // the window (the first one also loads the graphics driver)
    int64_t device = 0;         // the device attached and activated
    int64_t targets = 0;        // the reflection images and proxies, the upload targets, the idle water
    int64_t hud = 0;            // the HUD's start-up: styles, pages and fonts
    int64_t workerDevice = 0;   // the worker's device, a clone sharing the window device's objects
};

// The game's presentation in its window, showing a tank world (VisTank).
class VisRenderer : public GameHeadlessPresentation {
public:
    explicit VisRenderer(Game& game);
    // Shuts a renderer still started down.
    ~VisRenderer() override;

    // The window at the game's window size with the event callback, the 3.2 device (else the 2.x
    // one) attached, activated, vertical sync on, registered as the UI's main device, the tank
    // material registered, the reflection images and quad proxies made, the two log lines, then
    // the HUD. When no device attaches or activates, one line at 1027 and the game
    // runs headless (no window). Nothing while started.
    void Startup();
    // The HUD, the tank, the queue, the device and the window released, in that order.
    void Shutdown();
    // The game's start-up and shutdown of its presentation: Startup and Shutdown.
    void StartRenderer() override { Startup(); }
    void ShutdownRenderer() override { Shutdown(); }
    // The tank's step (dt times the game-speed factor), then the water (StepWater).
    void Update(float dt) override;
    // Takes the view over as the tank on screen (the previous one released); the pass state back to
    // identity; with a tank the quads placed on its glass and water and its glass frame built. A
    // tank world built for it is taken over first.
    void AttachTank(GameTankView* view) override;
    // A tank world of the tank object, built on the calling thread with its device.
    GameTankView* NewTankView(JsonValue& tank) override;
    // The same from the worker's copies of the tank object and its items.
    GameTankView* NewTankViewFromCopies(JsonValue& tank, const JsonValue& items) override;
    // Below 1 pixel nothing; else the main projection and camera, the canvas's viewport and
    // view-projection, the queue reset, the six passes (a black clear without a tank), the HUD,
    // sort, execute, present.
    void RenderFrame() override;
    SharedRef CloneSharedDevice() override;
    bool EnterFullscreen(const GameDisplayMode& mode) override;
    void LeaveFullscreen() override;
    void MousePosition(float& x, float& y) override;
    // The text the hovered widget gave the user interface in the frame drawn last.
    String TooltipText() override;
    bool LeftButtonHeld() override;
    // The HUD's pick ray under the mouse from the main camera.
    bool PickRay(float length, Vec3& origin, Vec3& direction) override;
    bool UiItems(uint32_t& hot, uint32_t& active) override;
    bool MainPageName(String& name) override;
    // Calls the overlay document's script function of that name (looked up in its root) with the
    // overlay's handle value first, then the arguments; without a loaded overlay or such a function,
    // the headless answer (the log's messages on standard output).
    bool CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) override;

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
    // The split of the last frame.
    VisFrameTiming timing;
    // The split of the start-up.
    VisStartupTiming startupTiming;
    // Asks for the static voxel grid to be splatted again (a fish spawned, the tank changed).
    void MarkStaticVoxelsDirty() { staticVoxelsDirty = true; }
    bool StaticVoxelsDirty() const { return staticVoxelsDirty; }

    // The six passes of a frame with a tank, in the order RenderFrame runs them; each does nothing
    // without a tank. The pane-surface passes run only with the eye below the water.
    void SurfacePass();
    void LeftPanePass();
    void RightPanePass();
    void LeftPaneSurfacePass();
    void RightPaneSurfacePass();
    void MainPass();
    // The water: without a tank the idle drops, the idle field's step and the idle phase; then, in
    // either case, the surface field's step. Update runs it last.
    void StepWater(float dt);
    // The frame's uploads, each doing nothing unless its conditions hold. With a tank and voxel
    // shadows on: the resting actors into the static grid when it is stale, every actor into the
    // dynamic grid.
    void VoxelizeTank();
    // With voxel shadows on: the byte-wise maximum of both grids into the voxel volume, levels 0
    // to 6 (each level the halved one before).
    void UploadVoxels();
    // With a tank: slopes and curvature of the surface field into the surface-wave texture.
    void UploadSurfaceWaves();
    // Without a tank: the idle field's heights as colours into the idle water texture.
    void UploadIdleWater();
    // The idle water picture over the whole window, one layer below the HUD.
    void DrawIdleWater();
    // Everything of a frame but the present: false when nothing was drawn (no device, or a window
    // below one pixel, which still runs the uploads).
    bool ComposeFrame();
    // The main camera, kept while the game camera gives none (eye at the target, zoom 0, looking
    // straight down); identity until the first good one.
    const Mat34& MainCamera() const { return mainCamera; }
    // The main projection and camera from the game camera, and the canvas's viewport and
    // view-projection from them (the first steps of RenderFrame).
    void UpdateMainCamera();

    // Pass state: identity at construction and at every attach; each frame recomputes it, except
    // that the surface pass reads the pane-surface views and projections of the frame before.
    float passViews[kVisView_Count][3][4];
    Mat34 passCameras[kVisView_Count];
    Mat4 passProjections[kVisView_Count];
    SharedRef proxies[kVisProxy_Count];              // DrInstance
    SharedRef proxyMaterials[kVisProxy_QuadCount];   // VisMaterial (null when its mesh made none)
    SharedRef frameMaterial;
    SharedRef glassMaterial;
    SharedRef images[kVisImage_Count];               // GrTexture
    // The idle screen's water (512 x 512, wrapped; made at start-up) and the tank's water surface
    // (128 x 64 over its width and depth, clamped; made again at every attach of a tank).
    VisWaterField idleWater;
    VisWaterField surfaceWater;
    // Scroll of the idle water picture: 0 at start, then within [1, 2).
    float idlePhase = 0.0f;
    // Voxel shadows: the resting actors' and the moving actors' grids (64 x 32 x 32 RGB), and
    // whether the resting actors must be splatted again (set at attach and by whoever moves one).
    VisVoxelGrid staticVoxels;
    VisVoxelGrid dynamicVoxels;
    bool staticVoxelsDirty = false;
    // The uploads' textures (GrTexture): the voxel volume (7 levels), the surface waves (128 x 64
    // floats) and the idle water (512 x 512).
    SharedRef voxelVolume;
    SharedRef surfaceWavesTexture;
    SharedRef idleWaterTexture;

private:
    bool Tick();
    // A key for the UI's queue; F5 and F10; the arrows and Enter turn a drag preview; Escape calls
    // the overlay's "OnEscape" (with the overlay first), and when that does not answer true (the
    // menu it closed), closes the selected item's panels and, while no text field holds the
    // keyboard, calls the main page's "OnEscape" (with the page first) when it has one.
    bool Key(const WindowEvent& event);
    void Resized(bool fullscreen);
    // Start-up: the reflection images and the seven quad proxies with their materials.
    void CreateReflectionProxies(GrDevice* device);
    // Attach: the quads placed for the tank and its glass frame built.
    void PlaceProxies(GameTankView* tank);
    void ResetPassState();
    // Start-up: the idle field; attach: the surface field over the tank's width and depth.
    void InitIdleWater();
    void InitSurfaceWater(GameTankView* tank);
    // Start-up: the voxel grids and the uploads' textures; shutdown: all of them released.
    void CreateUploadTargets(GrDevice* device);
    void ReleaseUploadTargets();
    // Attach: the grids' tank-to-cell transform; the static grid becomes stale.
    void PlaceVoxelGrids(GameTankView* tank);
    // "settings.voxel_shadows" of the current profile.
    bool VoxelShadowsOn() const;
    // The left (side 0) or right (1) pane pass and pane-surface pass.
    void PanePass(uint32_t side);
    void PaneSurfacePass(uint32_t side);
    // Queues a proxy when it and its material exist.
    void DrawProxy(uint32_t index);
    // Queues the drag preview, when there is one, in its tint, and holds it until the queue has run.
    void QueueDragPreview();

    Game& game;
    Mat34 mainCamera = Mat34::Identity();
    DrRenderQueue queue;
    VisScratchTarget scratch;   // the image passes' framebuffer while the window is smaller than an image
    SharedRef heldPreview;   // the drag preview queued this frame, alive until the queue has executed
    SysWindow* window = nullptr;
    bool hudStarted = false;
    // Frame timing: the counter at the last tick (0 before the first) and the last clamped step.
    uint64_t lastCounter = 0;
    float previousRaw = 0.0f;
};
