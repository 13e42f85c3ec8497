// VisRenderer: start-up, frame, shutdown and the window's events.
#include "vis/VisRenderer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/DbResource.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GamePlatform.h"
#include "game/GameProcResource.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "graphics/GrDevice.h"
#include "graphics/GrDeviceGl.h"
#include "graphics/GrDeviceGl3.h"
#include "platform/SysDisplay.h"
#include "platform/SysInput.h"
#include "platform/SysWindow.h"
#include "ui/UiCanvas.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"
#include "scene/render/DrFactory.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisRenderPasses.h"
#include "vis/VisTank.h"
#include "vis/VisThumbnailRenderer.h"

const SysPixelFormatRequest kVisWindowPixelFormat = {kPixelFormat_Multisample | kPixelFormat_Srgb, 24, 0, 24, 0, 4};

SysWindow* g_mainWindow = nullptr;
SharedRef g_mainDevice;
SharedRef g_dragghost;
bool g_placefree = false;
Mat4 g_mainProjection = [] {
    Mat4 m;
    m.SetScaledIdentity(1.0f);
    return m;
}();

namespace {

// The frame split's clock: its own, so that a counter source set by hand sees no extra reads.
int64_t TimingNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    if (device->AttachWindow(window, &kVisWindowPixelFormat))
        return device;
    device->Release();
    return nullptr;
}

const float kArrowStep = 5.625f;
const float kFineArrowStep = 0.703125f;

// The worker locks its shared clone on its own thread, waits for it, and unlocks it before the
// thread ends.
bool LockWorkerDevice(SharedObj* object) {
    GrDevice* device = dynamic_cast<GrDevice*>(object);
    return device && device->Lock();
}

void UnlockWorkerDevice(SharedObj* object) {
    if (GrDevice* device = dynamic_cast<GrDevice*>(object))
        device->Unlock();
}

void FinishWorkerDevice(SharedObj* object) {
    if (GrDevice* device = dynamic_cast<GrDevice*>(object))
        device->Finish();
}

// Calls the script function of that name in the root of the document the handle holds, with the
// handle's value first, then the arguments; false when the document is not loaded or has no such
// function. With answer, whether the function returned a true value (false when it failed).
bool CallDocumentFunction(DomResourceHandle<UiScriptResource>& handle, StringView name, DomValue* const* arguments,
                          uint32_t count, bool* answer = nullptr) {
    UiScriptResource* document = dynamic_cast<UiScriptResource*>(handle.Get());
    const int32_t index = document && document->State() == kState_LoadSuccess ? document->root.module.MemberIndex(name) : -1;
    if (index < 0 || uint32_t(index) >= document->root.module.Members().Count())
        return false;
    SharedRef hold(document);   // a script may switch the document while its function runs
    DomValue* function = document->root.module.Members()[uint32_t(index)];
    DomContext& context = document->root.context;
    context.Push(&handle);
    for (uint32_t i = 0; i < count; ++i)
        context.Push(arguments[i]);
    DomValue* result = function->Call(context, count + 1);
    if (answer)
        *answer = result && result->ToBool();
    context.Pop(count + 1);
    return true;
}

}  // namespace

GrDevice* VisAttachWindowDevice(SysWindow* window) {
    GrDevice* device = Attached<GrDeviceGl3>(window);
    if (!device)
        device = Attached<GrDeviceGl>(window);
    if (device && !device->Lock()) {
        device->DetachWindow();
        device->Release();
        device = nullptr;
    }
    return device;
}

void VisRegisterWorkerDevice() {
    g_workerDeviceOps.lock = &LockWorkerDevice;
    g_workerDeviceOps.unlock = &UnlockWorkerDevice;
    g_workerDeviceOps.finish = &FinishWorkerDevice;
    VisRegisterWorkerThumbnails();
}

void VisLogWindowAndDevice(SysWindow* window, GrDevice* device) {
    String size("Window: ");
    size.Append(Decimal(SysWindowWidth(window)));
    size.Append(String(" x "));
    size.Append(Decimal(SysWindowHeight(window)));
    LogMessage(1025, size);
    String version("OpenGL: ");
    version.Append(device->GetInfo(2));
    LogMessage(1025, version);
}

float VisGameSpeedFactor(const Game& game) {
    if (game.ispaused.ToBool())
        return 0.0f;
    const double speed = game.GameSpeed();
    return float(speed < 4.0 ? speed : 4.0);
}

Vec2 WindowToUiPoint(float x, float y, float windowHeight) {
    return Vec2{x + 0.5f, windowHeight - 0.5f - y};
}

VisRenderer::VisRenderer(Game& game) : game(game) { ResetPassState(); }

VisRenderer::~VisRenderer() {
    if (window)
        Shutdown();
}

GrDevice* VisRenderer::Device() const {
    return g_mainDevice.As<GrDevice>();
}

void VisRenderer::Startup() {
    if (window)
        return;
    startupTiming = VisStartupTiming();
    startupTiming.start = TimingNow();
    int64_t lap = startupTiming.start;
    const auto step = [&lap](int64_t& field) {
        const int64_t now = TimingNow();
        field = now - lap;
        lap = now;
    };
    window = SysCreateWindow(&VisRenderer::OnWindowEvent, uint32_t(game.windowWidth), uint32_t(game.windowHeight),
                             uint64_t(uintptr_t(this)));
    step(startupTiming.window);
    if (!window) {
        SysUnregisterWindowClass();   // the failed creation counted one registration as well
        LogMessage(1026, String("Window: none could be made; running without a window"));
        return;
    }
    g_mainWindow = window;
    // A window fitted to a smaller screen opens smaller than asked: the game, the UI and the size
    // written back at exit take the size it has.
    if (SysWindowWidth(window) != uint32_t(game.windowWidth) || SysWindowHeight(window) != uint32_t(game.windowHeight))
        Resized(false);
    GrDevice* device = VisAttachWindowDevice(window);
    step(startupTiming.device);
    if (!device) {
        // Without a device the game runs its frames headless.
        SysDestroyWindow(window);
        window = nullptr;
        g_mainWindow = nullptr;
        LogMessage(1027, String("Renderer: no graphics device could be started; running without a window"));
        return;
    }
    g_mainDevice = device;
    device->Release();   // the global holds it
    device->SetSwapInterval(1);
    GrDevice::SetMain(device);
    DrFactory::Register(String("DrBasicMaterial"), &CreateVisMaterial);
    VisMaterial::SetVoxelShadows(VisVoxelShadowSetting(game.CurrentProfile()));
    VisRegisterWorkerDevice();
    VisLogWindowAndDevice(window, device);
    lap = TimingNow();
    CreateReflectionProxies(device);
    CreateUploadTargets(device);
    InitIdleWater();
    step(startupTiming.targets);
    GameHud::Startup(game);
    hudStarted = true;
    step(startupTiming.hud);
}

void VisRenderer::Shutdown() {
    if (hudStarted) {
        GameHud::Shutdown(game);
        hudStarted = false;
    }
    GameHeadlessPresentation::ShutdownRenderer();   // the tank
    g_visMaterialScene = VisMaterialScene();
    surfaceWater.Release();   // the idle field's planes stay until the renderer goes
    // The proxies, their materials and the images hold objects of the window's context.
    for (SharedRef& proxy : proxies)
        proxy.Reset();
    frameMaterial.Reset();
    glassMaterial.Reset();
    for (SharedRef& material : proxyMaterials)
        material.Reset();
    for (SharedRef& image : images)
        image.Reset();
    ReleaseUploadTargets();
    queue.Release();
    if (GrDevice* device = Device())
        if (GrDevice::GetCurrent() == device)
            scratch.Release();
    if (GrDevice* device = Device()) {
        if (GrDevice::GetMain() == device)
            GrDevice::SetMain(nullptr);
        device->Unlock();
        device->DetachWindow();
    }
    g_mainDevice = SharedRef();
    if (window) {
        SysDestroyWindow(window);
        window = nullptr;
    }
    g_mainWindow = nullptr;
}

void VisRenderer::Update(float dt) {
    // The materials read the setting on whichever thread builds them; this thread owns the profile.
    VisMaterial::SetVoxelShadows(VisVoxelShadowSetting(game.CurrentProfile()));
    lastTankStep = dt * VisGameSpeedFactor(game);
    const int64_t start = TimingNow();
    GameHeadlessPresentation::Update(lastTankStep);
    if (VisTank* tank = dynamic_cast<VisTank*>(TankOnScreen()))
        tank->Update(lastTankStep);
    StepWater(dt);
    timing.tankUpdate = TimingNow() - start;
}

GameTankView* VisRenderer::NewTankView(JsonValue& tank) { return new VisTank(tank, nullptr, &game); }

GameTankView* VisRenderer::NewTankViewFromCopies(JsonValue& tank, const JsonValue& items) {
    return new VisTank(tank, &items, &game);
}

void VisRenderer::AttachTank(GameTankView* view) {
    // The interaction names actors of the world on screen: they go before that world does.
    if (view != TankOnScreen())
        GameHud::ResetInteraction(game);
    // What the build kept back of the game's state is applied here, on the main thread.
    if (VisTank* tank = dynamic_cast<VisTank*>(view))
        if (view != TankOnScreen())
            tank->TakeOver();
    if (VisTank* shown = dynamic_cast<VisTank*>(TankOnScreen()))
        if (view != shown)
            shown->surfaceField = nullptr;
    GameHeadlessPresentation::AttachTank(view);
    // The food list holds the indices of the tank shown before; the new tank's fish must not read them.
    VisParticleSystem::FoodList.Resize(0);
    ResetPassState();
    if (view) {
        PlaceVoxelGrids(view);
        InitSurfaceWater(view);
        // The tank's hardware, bubbles and food ripple this field.
        if (VisTank* tank = dynamic_cast<VisTank*>(view))
            tank->surfaceField = &surfaceWater;
        PlaceProxies(view);
    }
    if (view)
        g_visMaterialScene.AttachTank(view->Width(), view->Depth(), view->Height());
    else
        g_visMaterialScene.DetachTank();
}

void VisRenderer::RenderFrame() {
    GameHeadlessPresentation::RenderFrame();
    if (!ComposeFrame())
        return;
    const int64_t start = TimingNow();
    Device()->Present();
    timing.present = TimingNow() - start;
    ++presented;
}

bool VisRenderer::ComposeFrame() {
    GrDevice* device = Device();
    if (!device)
        return false;
    int64_t mark = TimingNow();
    // The split of this frame; a frame that draws nothing leaves the drawing parts at 0.
    const auto lap = [&mark](int64_t& part) {
        const int64_t now = TimingNow();
        part = now - mark;
        mark = now;
    };
    timing.passes = timing.hud = timing.queue = timing.present = 0;
    VoxelizeTank();
    UploadVoxels();
    UploadSurfaceWaves();
    if (!TankOnScreen())
        UploadIdleWater();
    lap(timing.uploads);
    if (game.windowWidth < 1.0f || game.windowHeight < 1.0f)
        return false;
    UpdateMainCamera();
    queue.Reset();
    SurfacePass();
    LeftPanePass();
    RightPanePass();
    LeftPaneSurfacePass();
    RightPaneSurfacePass();
    MainPass();
    QueueDragPreview();
    if (!TankOnScreen()) {
        // The idle screen: nothing of a tank clears the window, and the water picture lies under
        // the HUD. The canvas reaches the queue once a frame, when the HUD submits it, so the
        // picture is drawn on it just before.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->ClearColor(0, black);
        DrawIdleWater();
    }
    lap(timing.passes);
    if (!GameHud::DrawFrame(game, &queue) && !TankOnScreen())
        if (UiCanvas* canvas = GameHud::Canvas())
            canvas->Submit(&queue);
    lap(timing.hud);
    queue.Sort();
    // The images are drawn in the framebuffer and copied out of it: a window smaller than an image
    // would leave the rest of it unset (a black band across the water surface in a narrow window).
    const bool scratched = scratch.Prepare(queue, game.windowWidth, game.windowHeight,
                                           (device->caps.flags & kCaps_SrgbFramebuffer) != 0);
    if (scratched)
        scratch.Attach(queue);
    queue.Execute();
    if (scratched)
        scratch.Detach(queue);
    heldPreview.Reset();
    lap(timing.queue);
    return true;
}

void VisRenderer::UpdateMainCamera() {
    g_mainProjection = VisMainProjection(game.windowWidth / game.windowHeight);
    VisMainCamera(g_gameCamera.eye, g_gameCamera.smoothedLookAt, g_gameCamera.smoothedZoom, mainCamera);
    if (UiCanvas* canvas = GameHud::Canvas()) {
        canvas->SetViewport(game.windowWidth, game.windowHeight);
        canvas->SetViewProjection(Mat4::Multiply(g_mainProjection, VisFrameMatrix4(Mat34::Inverse(mainCamera))));
    }
}

SharedRef VisRenderer::CloneSharedDevice() {
    // The game asks for the worker's device once the profile is loaded and before the worker runs.
    VisMaterial::SetVoxelShadows(VisVoxelShadowSetting(game.CurrentProfile()));
    GrDevice* device = Device();
    const int64_t start = TimingNow();
    SharedRef clone = device ? SharedRef(device->CloneShared()) : SharedRef();
    startupTiming.workerDevice = TimingNow() - start;
    return clone;
}

bool VisRenderer::EnterFullscreen(const GameDisplayMode& mode) {
    GrDevice* device = Device();
    if (!device)
        return false;
    SysDisplayMode display = {mode.index, GrPixelLayout(mode.layout), GrComponentType(mode.type), mode.width,
                              mode.height, mode.refresh, mode.flags};
    device->EnterFullscreen(&display);
    return true;
}

void VisRenderer::LeaveFullscreen() {
    if (GrDevice* device = Device())
        device->LeaveFullscreen();
}

void VisRenderer::MousePosition(float& x, float& y) {
    UiSystem* ui = GameHud::Ui();
    x = ui ? ui->mousePosition[0] : 0.0f;
    y = ui ? ui->mousePosition[1] : 0.0f;
}

String VisRenderer::TooltipText() {
    UiSystem* ui = GameHud::Ui();
    return ui ? ui->tooltip : String();
}

bool VisRenderer::LeftButtonHeld() {
    UiSystem* ui = GameHud::Ui();
    return ui && ui->primaryHeld;
}

bool VisRenderer::PickRay(float length, Vec3& origin, Vec3& direction) {
    if (!GameHud::Ui() || !GameHud::Canvas())
        return false;
    const Segment ray = GameHud::PickRay(game, length);
    origin = ray.origin;
    direction = ray.direction;
    return true;
}

bool VisRenderer::UiItems(uint32_t& hot, uint32_t& active) {
    UiSystem* ui = GameHud::Ui();
    hot = ui ? ui->hotId : 0;
    active = ui ? ui->activeId : 0;
    return ui != nullptr;
}

bool VisRenderer::MainPageName(String& name) {
    Resource* page = game.uipage.Get();
    name = page ? page->Name() : String();
    return page != nullptr;
}

bool VisRenderer::CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) {
    return CallDocumentFunction(game.uioverlay, name, arguments, count) ||
           GameHeadlessPresentation::CallOverlayFunction(name, arguments, count);
}

bool VisRenderer::OnWindowEvent(SysWindow*, WindowEvent* event, uint64_t user) {
    return event && user && reinterpret_cast<VisRenderer*>(uintptr_t(user))->OnEvent(*event);
}

bool VisRenderer::OnEvent(const WindowEvent& event) {
    UiSystem* ui = GameHud::Ui();
    if (!ui)
        return false;
    switch (event.type) {
    case kEvent_Close:
        // The player's close is the game's Quit: saved first, and asked about when that fails. The
        // system's requests to end (signals, the session's end) come another way: nobody to ask.
        if (game.platform)
            game.QuitAfterSave();
        else
            SysQuit();
        return true;
    case kEvent_Tick:
        return Tick();
    case kEvent_FocusLost:
    case kEvent_MouseMove:
    case kEvent_ButtonDown:
    case kEvent_ButtonUp:
    case kEvent_DoubleClick:
    case kEvent_MouseLeave:
        ui->HandleEvent(event, game.windowHeight);
        return true;
    case kEvent_KeyDown:
        return Key(event);
    case kEvent_Wheel:
        ui->AddWheel(event.wheelX, event.wheelY, (event.flags & 0x10) != 0);
        return true;
    case 12:
        ui->AddScroll(event.wheelX, event.wheelY, (event.flags & 0x10) != 0);
        return true;
    case kEvent_Resize:
        Resized((event.flags & kEventFlag_Fullscreen) != 0);
        return true;
    default:
        return false;
    }
}

bool VisRenderer::Tick() {
    float raw;
    if (lastCounter == 0) {
        lastCounter = uint64_t(PerfCounter());
        raw = 0.0333f;
        g_hudrealseconds += raw;
    } else {
        const uint64_t now = uint64_t(PerfCounter());
        raw = float(now - lastCounter) / float(uint64_t(PerfFrequency()));
        lastCounter = now;
        // The pages' texts count the wall's time; a stall longer than a second (a tank being
        // built, frames not drawn) counts as one, so that it does not sweep the message line clean.
        g_hudrealseconds = std::fmin(1.0f, g_hudrealseconds + raw);
        raw = std::fmin(0.1f, raw);
    }
    const float dt = (previousRaw + raw) / 2.0f;
    timing.tickStart = TimingNow();
    GameHud::Tick(dt);
    const int64_t updateStart = TimingNow();
    game.Update(dt);
    const int64_t updateEnd = TimingNow();
    game.FinishFrame();
    timing.update = updateEnd - updateStart;
    timing.tick = TimingNow() - timing.tickStart;
    previousRaw = raw;
    return false;
}

bool VisRenderer::Key(const WindowEvent& event) {
    UiSystem* ui = GameHud::Ui();
    bool handled = false;
    if (event.key) {
        handled = ui->QueueKey(true, uint32_t(event.key));
        if (event.key == kKey_F5)
            LiveUpdateWorld();
        else if (event.key == kKey_F10)
            g_consoleopen = !g_consoleopen;
        // An arrow turns the drag preview, also while a text field takes the key.
        if (g_dragghost)
            GameHud::TurnPreview(game, event.key, SysIsKeyDown(kKey_Shift));
    }
    if (!event.character)
        return handled;
    handled = ui->QueueKey(true, uint32_t(event.character) | 0xC0DE0000u) || handled;
    if (event.character == 13 && g_dragghost)
        GameHud::ResetPreview(game);
    if (event.character == 27) {
        // The open menu closes first, as its own button closes it, and the press does no more.
        bool menuClosed = false;
        if (CallDocumentFunction(game.uioverlay, StringView("OnEscape"), nullptr, 0, &menuClosed) && menuClosed)
            return true;
        if (game.presentation && g_selectedactor) {
            game.CloseInfoControl();
            game.DisplayContextStatus(0);
        }
        // A page with a way back (the settings, the quit page) takes Escape as its "Back"; a text
        // field that holds the keyboard reads Escape itself (the new-game page's name field).
        if (!ui->AnyFocus())
            CallDocumentFunction(game.uipage, StringView("OnEscape"), nullptr, 0);
        return true;
    }
    return handled;
}

void VisRenderer::Resized(bool fullscreen) {
    if (GrDevice* device = Device())
        device->UpdateContext();
    const float width = window ? float(SysWindowWidth(window)) : game.windowWidth;
    const float height = window ? float(SysWindowHeight(window)) : game.windowHeight;
    game.windowWidth = width;
    game.windowHeight = height;
    if (!fullscreen) {
        GameSetNumber(game.windowsizex, double(width));
        GameSetNumber(game.windowsizey, double(height));
    }
    const GameUiUnits units = GameUiUnits::ForWindow(width, height);
    if (!(units.unit > 0.0f))
        return;   // a zero area keeps the previous metrics
    g_uiUnits = units;
    GameSetNumber(game.uigrid, double(units.unit));
    GameSetNumber(game.uiwidth, double(units.width));
    GameSetNumber(game.uiheight, double(units.height));
}

void VisRenderer::LiveUpdateWorld() {
    if (game.worker && game.worker->Posted() != game.worker->Handled())
        return;
    LogMessage(1025, String("--- F5 live update ---"));
    game.SetLanguage(StringView(game.language.ToString()));
    if (Resource* config = game.configuration.As<Resource>()) {
        if (config->State() == kState_LoadSuccess)
            config->Update();
    }
    g_prototypeDb.ReloadIfChanged();
    SharedRef tidepool = DbResource::FindOrCreate(String("/repo/db/tidepool.json"), 3);
    if (Resource* db = tidepool.As<Resource>())
        db->Update();
    GameProcResource::UpdateAll();
    if (game.worker)
        game.worker->PostSync();
}
