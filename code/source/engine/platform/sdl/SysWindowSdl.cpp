// SysWindowSdl: windows, the class registration, the pump and event translation over SDL2.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/Array.h"
#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "platform/SysClipboard.h"
#include "platform/SysGlContext.h"
#include "platform/SysWindow.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

SpinLockWord gRegistrationLock{1};
int32_t gRegistrationCount = 0;
char gClassName[16] = "";

std::atomic<bool> gRunFlag{false};
// SysRequestQuit's request, which the pump takes when it sees it, also one made before it started.
std::atomic<bool> gQuitRequested{false};

// Windows with a native window, in creation order; ticks go to them in this order.
Array<SysWindow*> gLiveWindows;
uint32_t gLiveGeneration = 0;  // changes whenever the list changes, so loops over it can restart
uint32_t gQuitSerial = 0;

// The layer detects double clicks itself: the second press of the same button close in time and
// place to the first is the double click, and the press after it starts afresh. Presses are timed
// by when they happened, not by when the pump reads them: a slow frame reads a quick second press
// long after the first. Only times of one clock are compared.
enum PressClock : uint8_t {
    kPressClock_Sdl,    // SDL's stamp: when SDL took the press from the system (or a test queued it)
    kPressClock_X11,    // the X server's time of the press, which SDL reads only at the next pump
};
struct ClickTracker {
    uint32_t windowId;
    int32_t button;        // 0 after a double click or before any press
    uint32_t timeMs;       // wrapping milliseconds of clock
    PressClock clock;
    int32_t x, y;
};
ClickTracker gLastPress = {0, 0, 0, kPressClock_Sdl, 0, 0};
// The X server's time of the press whose SDL event comes next, from SDL's window-system event.
struct PendingX11Press {
    uint8_t button;        // 0 when none is pending
    uint32_t timeMs;
};
PendingX11Press gPendingX11Press = {0, 0};
const int64_t kDoubleClickMs = 500;
const int32_t kDoubleClickHalfSquare = 2;   // a 4 x 4-pixel square around the first press

// Whether a Wayland display could be reached: libwayland looks for its socket under
// XDG_RUNTIME_DIR unless WAYLAND_SOCKET hands one over or WAYLAND_DISPLAY is an absolute path.
bool WaylandReachable() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return (socket && *socket) || (display && display[0] == '/') || (runtime && *runtime);
}

// SDL's video drivers in its own order, less Wayland when no Wayland display can be reached (its
// probe would only print an error line of libwayland's), for SDL_InitSubSystem; empty when SDL
// may choose freely (a driver named by the user, or Wayland reachable).
std::string VideoDriversToTry() {
    std::string list;
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) || WaylandReachable())
        return list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || std::strcmp(name, "wayland") == 0)
            continue;
        if (!list.empty())
            list += ',';
        list += name;
    }
    return list;
}

void RemoveLive(SysWindow* window) {
    for (uint32_t i = 0; i < gLiveWindows.Count(); ++i)
        if (gLiveWindows[i] == window) {
            SdlForgetX11Window(window->systemId);   // what happens to it now is the program's doing
            window->systemId = 0;
            gLiveWindows.Erase(i, 1);
            ++gLiveGeneration;
            return;
        }
}

bool Deliver(SysWindow* window, WindowEvent& event) {
    SysEventCallback callback = window->state.callback;
    return callback ? callback(window, &event, window->state.user) : false;
}

int32_t ButtonCode(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return kKey_LeftButton;
    case SDL_BUTTON_RIGHT: return kKey_RightButton;
    case SDL_BUTTON_MIDDLE: return kKey_MiddleButton;
    default: return 0;
    }
}

uint32_t ModifierFlags(uint16_t mod) {
    uint32_t flags = 0;
    if (mod & KMOD_SHIFT)
        flags |= kEventFlag_Shift;
    if (mod & KMOD_CTRL)
        flags |= kEventFlag_Control;
    if (mod & KMOD_ALT)
        flags |= kEventFlag_Alt;
    return flags;
}

// The UTF-16 unit of a text that is exactly one character of the basic plane; 0 otherwise (a
// character beyond it would need two units, which a one-unit translation cannot give).
int32_t SingleUnitOf(const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t c = p[0];
    uint32_t length;
    if (c < 0x80)
        length = 1;
    else if ((c & 0xE0) == 0xC0)
        length = 2, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, c &= 0x0F;
    else
        return 0;
    for (uint32_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (p[length] != 0 || c == 0 || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return int32_t(c);
}

// Characters that keys type without a text event: the editing keys and Control with a letter.
int32_t ControlCharacter(SDL_Keycode key, uint16_t mod) {
    switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_ESCAPE: return 27;
    default: break;
    }
    if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z)
        return int32_t(key - SDLK_a + 1);
    return 0;
}

// Text that arrives without a key press of its own: characters an input method composes or
// commits, and keys the system maps on the fly to type a character that no key of the layout holds
// (such a key has no scan code, so only its text arrives). Each UTF-16 unit is a key event that
// types that unit, as a key of the layout would; a character beyond the basic plane comes as its
// two surrogates, which a text field joins again.
void DeliverText(uint32_t windowId, const char* text, uint32_t flags) {
    Array<uint16_t> units;
    Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), uint32_t(SDL_strlen(text)), units);
    for (uint32_t i = 0; i < units.Count() && units[i] != 0; ++i) {
        SysWindow* window = SdlFindLiveWindow(windowId);   // a callback may have closed it
        if (!window)
            return;
        WindowEvent event = {};
        event.type = kEvent_KeyDown;
        event.flags = flags;
        event.character = int32_t(units[i]);
        Deliver(window, event);
    }
}

void TranslateKeyDown(const SDL_KeyboardEvent& key) {
    int32_t engine = SdlEngineKey(key.keysym.sym);
    SdlLatchKey(engine);
    // The text a key types is queued right behind its press; take it with the press.
    int32_t character = ControlCharacter(key.keysym.sym, key.keysym.mod);
    bool textOutsidePlane = false;
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_TEXTINPUT && next.text.windowID == key.windowID) {
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        if (character == 0) {
            character = SingleUnitOf(next.text.text);
            textOutsidePlane = character == 0;
        }
    }
    SysWindow* window = SdlFindLiveWindow(key.windowID);
    if (!window)
        return;
    SdlHoldKey(key.keysym.scancode, true);   // held by a window of ours until released
    WindowEvent event = {};
    event.type = kEvent_KeyDown;
    event.flags = ModifierFlags(key.keysym.mod);
    event.character = character;
    if (character == 0)
        event.key = textOutsidePlane ? kKey_Other : engine;
    Deliver(window, event);
}

void TranslateButton(const SDL_MouseButtonEvent& button) {
    const PendingX11Press x11Press = gPendingX11Press;   // it belongs to this event or to none
    gPendingX11Press.button = 0;
    int32_t code = ButtonCode(button.button);
    if (code == 0)
        return;
    if (button.state == SDL_PRESSED)
        SdlLatchKey(code);
    SysWindow* window = SdlFindLiveWindow(button.windowID);
    if (!window)
        return;
    WindowEvent event = {};
    event.x = float(button.x);
    event.y = float(button.y);
    event.key = code;
    if (button.state == SDL_PRESSED) {
        uint32_t timeMs = button.timestamp;
        PressClock clock = kPressClock_Sdl;
        if (x11Press.button == button.button) {
            timeMs = x11Press.timeMs;
            clock = kPressClock_X11;
        }
        // Unsigned, so the clock's wrap is crossed and a press stamped before the last one never pairs.
        bool dbl = gLastPress.button == code && gLastPress.windowId == button.windowID &&
                   gLastPress.clock == clock && timeMs - gLastPress.timeMs <= uint32_t(kDoubleClickMs) &&
                   SDL_abs(button.x - gLastPress.x) <= kDoubleClickHalfSquare &&
                   SDL_abs(button.y - gLastPress.y) <= kDoubleClickHalfSquare;
        if (dbl) {
            gLastPress.button = 0;
        } else {
            gLastPress = {button.windowID, code, timeMs, clock, button.x, button.y};
        }
        event.type = dbl ? kEvent_DoubleClick : kEvent_ButtonDown;
    } else {
        event.type = kEvent_ButtonUp;
    }
    Deliver(window, event);
}

void TranslateWheel(const SDL_MouseWheelEvent& wheel) {
    SysWindow* window = SdlFindLiveWindow(wheel.windowID);
    if (!window)
        return;
    // Notches in the hardware's sense: undo the desktop's natural-scrolling inversion.
    float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    float dx = wheel.preciseX * sign, dy = wheel.preciseY * sign;
    if (dy != 0.0f) {
        WindowEvent event = {};
        event.type = kEvent_Wheel;
        event.wheelY = dy;
        Deliver(window, event);
    }
    window = SdlFindLiveWindow(wheel.windowID);  // the first callback may have closed it
    if (window && dx != 0.0f) {
        WindowEvent event = {};
        event.type = kEvent_Wheel;
        event.wheelX = dx;
        Deliver(window, event);
    }
}

void ReportResize(SysWindow* window) {
    WindowEvent event = {};
    event.type = kEvent_Resize;
    event.flags = window->state.fullscreen ? kEventFlag_Fullscreen : 0;
    Deliver(window, event);
}

// A close left unhandled takes the default processing: the native window goes, the record stays
// until SysDestroyWindow. With no live window left nothing could ever close, so the pump stops.
void CloseByDefault(SysWindow* window) {
    RemoveLive(window);
    if (window->native) {
        SDL_DestroyWindow(window->native);
        window->native = nullptr;
    }
    if (gLiveWindows.Count() == 0)
        gRunFlag.store(false);
}

void TranslateWindowEvent(const SDL_WindowEvent& w) {
    SysWindow* window = SdlFindLiveWindow(w.windowID);
    if (!window)
        return;
    // A window manager tells the frame only once the window is shown; its size change then comes
    // as a resize like any other.
    if (window->frameFitPending && !window->state.fullscreen &&
        SdlFitFramedWindow(window->native, window->askedWidth, window->askedHeight))
        window->frameFitPending = false;
    WindowEvent event = {};
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
        event.type = kEvent_Close;
        if (!Deliver(window, event) && SdlFindLiveWindow(w.windowID) == window)
            CloseByDefault(window);
        return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SdlReleaseHeldKeys();
        event.type = kEvent_FocusLost;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        event.type = kEvent_MouseLeave;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimized = true;
        return;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        window->minimized = false;
        if (window->resizeHeld && SysWindowWidth(window) != 0 && SysWindowHeight(window) != 0) {
            window->resizeHeld = false;
            ReportResize(window);
        }
        return;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Receivers divide by the size: nothing is reported while minimised or for an empty area.
        if (window->minimized || w.data1 <= 0 || w.data2 <= 0) {
            window->resizeHeld = true;
            return;
        }
        window->resizeHeld = false;
        ReportResize(window);
        return;
    default:
        return;
    }
    Deliver(window, event);
}

// The signals SDL turns into its quit event close every live window; with none, the pump stops.
// Callbacks may create and destroy windows, so each round looks for a window not yet asked.
void TranslateQuit() {
    if (gLiveWindows.Count() == 0) {
        gRunFlag.store(false);
        return;
    }
    uint32_t serial = ++gQuitSerial;
    for (;;) {
        SysWindow* window = nullptr;
        for (uint32_t i = 0; i < gLiveWindows.Count() && !window; ++i)
            if (gLiveWindows[i]->quitSerial != serial)
                window = gLiveWindows[i];
        if (!window)
            return;
        window->quitSerial = serial;
        WindowEvent event = {};
        event.type = kEvent_Close;
        if (!Deliver(window, event) && SdlFindLiveWindow(window->nativeId) == window)
            CloseByDefault(window);
    }
}

}  // namespace

SysWindow* SdlFindLiveWindow(uint32_t nativeId) {
    for (uint32_t i = 0; i < gLiveWindows.Count(); ++i)
        if (gLiveWindows[i]->nativeId == nativeId)
            return gLiveWindows[i];
    return nullptr;
}

bool SdlVideoReady() {
    return gRegistrationCount > 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void SdlDispatchEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        TranslateKeyDown(event.key);
        break;
    case SDL_KEYUP:
        SdlHoldKey(event.key.keysym.scancode, false);
        break;
    case SDL_MOUSEMOTION: {
        SysWindow* window = SdlFindLiveWindow(event.motion.windowID);
        if (window) {
            WindowEvent e = {};
            e.type = kEvent_MouseMove;
            e.x = float(event.motion.x);
            e.y = float(event.motion.y);
            Deliver(window, e);
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateButton(event.button);
        break;
    case SDL_MOUSEWHEEL:
        TranslateWheel(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
    case SDL_TEXTINPUT:
        DeliverText(event.text.windowID, event.text.text, ModifierFlags(uint16_t(SDL_GetModState())));
        break;
    case SDL_QUIT:
        TranslateQuit();
        break;
    case SDL_SYSWMEVENT: {
        // A live window destroyed, not by the program: nobody asked to close it, and nothing more
        // can be drawn or asked in it. SDL itself does not tell.
        if (const uint64_t destroyed = SdlX11DestroyedWindow(event))
            for (uint32_t i = 0; i < gLiveWindows.Count(); ++i)
                if (gLiveWindows[i]->systemId == destroyed) {
                    char text[96];
                    std::snprintf(text, sizeof text, "another program destroyed the window 0x%llx",
                                  static_cast<unsigned long long>(destroyed));
                    SysNoteDisplayEnd(kSysDisplayEnd_WindowDestroyed, text);
                }
        // SDL sends a press's own event right after it, or none (a click that only focuses);
        // any other window-system event ends the wait.
        uint8_t button = 0;
        uint32_t timeMs = 0;
        gPendingX11Press.button = 0;
        if (SdlX11PressTime(event, &button, &timeMs))
            gPendingX11Press = {button, timeMs};
        break;
    }
    default:
        break;  // key releases give nothing
    }
}

void SdlTickWindows() {
    int64_t now = PerfCounter();
    int64_t period = PerfFrequency() / 1000;
    if (SysMessageBoxDepth() != 0) {
        // Dropped, not deferred: the next tick comes a full period after this one was due.
        for (uint32_t i = 0; i < gLiveWindows.Count(); ++i)
            if (now - gLiveWindows[i]->lastTick >= period)
                gLiveWindows[i]->lastTick = now;
        return;
    }
    uint32_t generation = gLiveGeneration;
    for (uint32_t i = 0; i < gLiveWindows.Count(); ++i) {
        SysWindow* window = gLiveWindows[i];
        if (window->state.timer == 0 || now - window->lastTick < period)
            continue;
        window->lastTick = now;  // no backlog: a late tick stands for all the missed ones
        WindowEvent event = {};
        event.type = kEvent_Tick;
        Deliver(window, event);
        if (generation != gLiveGeneration) {  // windows already ticked have a fresh lastTick
            generation = gLiveGeneration;
            i = uint32_t(-1);
        }
    }
}

int32_t SysRegisterWindowClass() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    if (++gRegistrationCount == 1) {
        SysForgetDisplayEnd();   // a display opened anew serves until it ends
        std::snprintf(gClassName, sizeof gClassName, "KRT%08lx", static_cast<unsigned long>(clock()));
        // The layer decides what closing and signals mean; SDL must not add a quit of its own.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // SDL captures the mouse while a button is held, so moves and the release outside the
        // window still arrive (with coordinates beyond the client area).
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        const std::string drivers = VideoDriversToTry();
        if (!drivers.empty())
            SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        if (!drivers.empty())
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);   // the X server's times of presses
        SDL_StartTextInput();
    }
    return gRegistrationCount;
}

void SysUnregisterWindowClass() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    if (gRegistrationCount <= 0)
        return;
    if (--gRegistrationCount == 0) {
        SdlReleaseCursors();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SdlForgetX11Display();
        gClassName[0] = 0;
        gLastPress.button = 0;
        gPendingX11Press.button = 0;
    }
}

String SysWindowClassName() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    return String(gClassName);
}

SysWindow* SysCreateWindow(SysEventCallback callback, uint32_t width, uint32_t height, uint64_t user) {
    SysRegisterWindowClass();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return nullptr;
    // Windows are made for the renderer's framebuffer, so its context needs no second window.
    const SysPixelFormatRequest renderer = {6, 24, 0, 24, 0, 4};
    int32_t format = SysChoosePixelFormat(&renderer);
    // A window larger than the screen opens at the largest size of its shape that fits it.
    const SysWindowPlacement place = SdlPlaceNewWindow(width, height);
    SDL_Window* native = nullptr;
    if (format != 0) {
        SdlApplyGlFormat(*SdlGlFormatOf(format));
        native = SDL_CreateWindow(gClassName, place.left, place.top, int(place.width), int(place.height),
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
    }
    if (!native) {  // without OpenGL the window still serves events
        format = 0;
        native = SDL_CreateWindow(gClassName, place.left, place.top, int(place.width), int(place.height),
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    }
    if (!native)
        return nullptr;
    SysWindow* window = new SysWindow();
    window->glFormat = format;
    window->native = native;
    window->nativeId = SDL_GetWindowID(native);
    window->state.callback = callback;
    window->state.user = user;
    window->state.timer = 1;
    window->state.fullscreen = false;
    window->lastTick = PerfCounter();
    window->askedWidth = width;
    window->askedHeight = height;
    window->frameFitPending = !SdlFitFramedWindow(native, width, height);
    window->systemId = SdlWatchX11Window(native);
    gLiveWindows.Append(window);
    ++gLiveGeneration;
    return window;
}

void SysDestroyWindow(SysWindow* window) {
    if (window) {
        RemoveLive(window);
        if (window->native)
            SDL_DestroyWindow(window->native);
        SdlReleaseHeldKeys();   // the keyboard went with the window
        window->state.timer = 0;
        delete window;
    }
    SysUnregisterWindowClass();
}

SysWindowState* SysGetWindowState(SysWindow* window) {
    return window ? &window->state : nullptr;
}

uint32_t SysWindowWidth(SysWindow* window) {
    if (!window || !window->native)
        return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->native, &w, &h);
    return w > 0 ? uint32_t(w) : 0;
}

uint32_t SysWindowHeight(SysWindow* window) {
    if (!window || !window->native)
        return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->native, &w, &h);
    return h > 0 ? uint32_t(h) : 0;
}

void SysWindowRect(SysWindow* window, int32_t rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!window || !window->native)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->native, &x, &y);
    SDL_GetWindowSize(window->native, &w, &h);
    rect[0] = x, rect[1] = y, rect[2] = x + w, rect[3] = y + h;
}

namespace {

// The run flag, cleared by a quit request and for good by the display's end.
bool Running() {
    if (gQuitRequested.exchange(false))
        gRunFlag.store(false);
    return gRunFlag.load() && SysDisplayEnded() == kSysDisplayEnd_None;
}

}  // namespace

void SysPumpMessages() {
    gRunFlag.store(true);
    if (!Running())
        return;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            SdlDispatchEvent(event);
            if (!Running())
                return;
        }
        SdlTickWindows();
        if (!Running())
            return;
    }
}

void SysQuit() {
    gRunFlag.store(false);
}

void SysRequestQuit() {
    gQuitRequested.store(true);
}

SDL_Window* SdlOwnerWindow() {
    return gLiveWindows.Count() > 0 ? gLiveWindows[0]->native : nullptr;
}

bool SdlRecreateWindow(SysWindow* window, int32_t format) {
    const SdlGlFormat* gl = SdlGlFormatOf(format);
    if (!window->native || !gl)
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->native, &x, &y);
    SDL_GetWindowSize(window->native, &w, &h);
    const uint32_t kept = SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS |
                          SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED;
    uint32_t flags = (SDL_GetWindowFlags(window->native) & kept) | SDL_WINDOW_OPENGL;
    SdlApplyGlFormat(*gl);
    SDL_Window* native = SDL_CreateWindow(SDL_GetWindowTitle(window->native), x, y, w, h, flags);
    if (!native)
        return false;
    SdlForgetX11Window(window->systemId);
    SDL_DestroyWindow(window->native);
    window->native = native;
    window->nativeId = SDL_GetWindowID(native);
    window->systemId = SdlWatchX11Window(native);
    window->glFormat = format;
    return true;
}
