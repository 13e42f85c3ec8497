// SdlX11Display: the end of the X display under SDL's windows: the broken connection, a window that
// another program destroyed and a request the display failed, told to SysNoteDisplayEnd instead of
// Xlib's default of exiting. Kept apart from the rest of the backend: Xlib's headers define names
// such as None and Bool.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/sdl/SdlPlatform.h"

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// The display SDL's video system opened, once its handlers are set; written on the main thread.
std::atomic<Display*> gWatched{nullptr};

// The X windows of the program's live windows, read by the error handler on any thread.
const int kWatchedWindows = 16;
std::atomic<unsigned long> gWindows[kWatchedWindows] = {};

bool IsOurWindow(unsigned long id) {
    if (id == 0)
        return false;
    for (const std::atomic<unsigned long>& window : gWindows)
        if (window.load() == id)
            return true;
    return false;
}

// Xlib calls the handler of a broken connection on whichever thread met it, with the display
// locked for that thread, and by default exits from there: the exit handlers would then wait for
// the other threads, which wait for the display. Here the display is let go (the other threads'
// calls on it then fail at once) and the end is told; the thread goes back unless the program ends.
int OnConnectionBroken(Display* display) {
    XUnlockDisplay(display);
    char text[160];
    std::snprintf(text, sizeof text, "the connection to the X display %s broke",
                  display && DisplayString(display) ? DisplayString(display) : "");
    // Nothing is ready to end without the display (the program is starting): SDL would go on with
    // what the dead display did not answer, and fail where it cannot tell. The process ends as
    // Xlib's default would, without the exit handlers that may wait for the display.
    if (!SysNoteDisplayEnd(kSysDisplayEnd_ConnectionLost, text)) {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return 0;
}

// Called after OnConnectionBroken on the displays it was set for, instead of Xlib's exit: the call
// that met the error returns. (Xlib leaves the display locked for that thread, for good, but
// OnConnectionBroken let it go; a second unlock does nothing.)
void AfterConnectionBroken(Display* display, void*) {
    XUnlockDisplay(display);
}

// A request the display refused: the default handler exits, as for a broken connection. A window of
// the program that another program destroyed shows here first, in the next request drawing on it.
int OnRequestFailed(Display* display, XErrorEvent* error) {
    char name[96] = "";
    XGetErrorText(display, error->error_code, name, sizeof name);
    char text[224];
    bool handled;
    if (IsOurWindow(error->resourceid)) {
        std::snprintf(text, sizeof text, "another program destroyed the window 0x%lx (%s, request %d.%d)",
                      error->resourceid, name, int(error->request_code), int(error->minor_code));
        handled = SysNoteDisplayEnd(kSysDisplayEnd_WindowDestroyed, text);
    } else {
        std::snprintf(text, sizeof text, "the X display refused a request: %s (request %d.%d, resource 0x%lx)", name,
                      int(error->request_code), int(error->minor_code), error->resourceid);
        handled = SysNoteDisplayEnd(kSysDisplayEnd_Failed, text);
    }
    if (!handled) {   // as for a broken connection while nothing is ready for the display's end
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return 0;
}

// The X window of SDL's window, with its display; 0 where the window is not on X11.
unsigned long X11WindowOf(SDL_Window* native, Display** display) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!native || !SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    if (display)
        *display = info.info.x11.display;
    return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace

uint64_t SdlWatchX11Window(SDL_Window* native) {
    Display* display = nullptr;
    const unsigned long id = X11WindowOf(native, &display);
    if (id == 0)
        return 0;
    // SDL's video system opens its display anew after every stop; its error handler, set on each
    // start, gives way to these.
    if (gWatched.load() != display) {
        gWatched.store(display);
        XSetIOErrorHandler(OnConnectionBroken);
        XSetIOErrorExitHandler(display, AfterConnectionBroken, nullptr);
        XSetErrorHandler(OnRequestFailed);
    }
    for (std::atomic<unsigned long>& window : gWindows) {
        unsigned long empty = 0;
        if (window.compare_exchange_strong(empty, id))
            break;
    }
    return id;
}

void SdlForgetX11Display() {
    gWatched.store(nullptr);
}

void SdlForgetX11Window(uint64_t id) {
    if (id == 0)
        return;
    for (std::atomic<unsigned long>& window : gWindows) {
        unsigned long expected = static_cast<unsigned long>(id);
        if (window.compare_exchange_strong(expected, 0))
            return;
    }
}

uint64_t SdlX11DestroyedWindow(const SDL_Event& event) {
    const SDL_SysWMmsg* message = event.type == SDL_SYSWMEVENT ? event.syswm.msg : nullptr;
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != DestroyNotify)
        return 0;
    return message->msg.x11.event.xdestroywindow.window;
}

#else

uint64_t SdlWatchX11Window(SDL_Window*) { return 0; }

void SdlForgetX11Display() {}

void SdlForgetX11Window(uint64_t) {}

uint64_t SdlX11DestroyedWindow(const SDL_Event&) { return 0; }

#endif
