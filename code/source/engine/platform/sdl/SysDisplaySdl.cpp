// SysDisplaySdl: the display's modes and full screen through SDL.
#include "platform/SysDisplay.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

SysWindow* WindowOf(const void* windowHolder) {
    return windowHolder ? *static_cast<SysWindow* const*>(windowHolder) : nullptr;
}

int DisplayOf(SDL_Window* native) {
    int display = native ? SDL_GetWindowDisplayIndex(native) : 0;
    return display < 0 ? 0 : display;
}

// The usable bounds of a display as left, top, right, bottom. The offscreen and dummy drivers draw
// to memory: their display's size is a stand-in, and a window there is never cut off.
bool UsableArea(int display, int32_t area[4]) {
    const char* driver = SdlVideoReady() ? SDL_GetCurrentVideoDriver() : nullptr;
    SDL_Rect bounds;
    if (!driver || SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 ||
        SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return false;
    area[0] = bounds.x, area[1] = bounds.y;
    area[2] = bounds.x + bounds.w, area[3] = bounds.y + bounds.h;
    return true;
}

}  // namespace

bool SysDisplayWorkArea(int32_t area[4]) {
    area[0] = area[1] = area[2] = area[3] = 0;
    SysRegisterWindowClass();  // the video system runs while the display is asked
    const bool told = UsableArea(0, area);
    SysUnregisterWindowClass();
    return told;
}

SysWindowPlacement SdlPlaceNewWindow(uint32_t width, uint32_t height) {
    int32_t area[4] = {0, 0, 0, 0};
    const int32_t frame[4] = {0, 0, 0, 0};   // unknown until the window manager has framed it
    UsableArea(0, area);
    return SysPlaceWindow(width, height, area, frame);
}

bool SdlFitFramedWindow(SDL_Window* native, uint32_t width, uint32_t height) {
    int32_t area[4] = {0, 0, 0, 0};
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!native || SDL_GetWindowBordersSize(native, &top, &left, &bottom, &right) != 0 ||
        (top | left | bottom | right) == 0 || !UsableArea(DisplayOf(native), area))
        return false;
    const int32_t frame[4] = {left, top, right, bottom};
    const SysWindowPlacement place = SysPlaceWindow(width, height, area, frame);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(native, &w, &h);
    if (uint32_t(w) != place.width || uint32_t(h) != place.height)
        SDL_SetWindowSize(native, int(place.width), int(place.height));
    // SDL places the client area; the frame lies around it.
    SDL_GetWindowPosition(native, &x, &y);
    if (x - left < area[0] || y - top < area[1] || x + int(place.width) + right > area[2] ||
        y + int(place.height) + bottom > area[3])
        SDL_SetWindowPosition(native, place.left + left, place.top + top);
    return true;
}

void SysEnumDisplayModes(Array<SysDisplayMode>& list) {
    list.Clear();
    SysRegisterWindowClass();  // the video system runs while the list is read
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0)
            break;
        SysDisplayMode mode = {};
        SysDisplayModeFormat(SDL_BITSPERPIXEL(m.format), &mode.layout, &mode.type);
        mode.width = m.w > 0 ? uint32_t(m.w) : 0;
        mode.height = m.h > 0 ? uint32_t(m.h) : 0;
        mode.refresh = float(m.refresh_rate);
        list.Append(mode);
    }
    SysUnregisterWindowClass();
}

int32_t SysEnterFullscreen(const void* windowHolder, const SysDisplayMode* mode) {
    SysWindow* window = WindowOf(windowHolder);
    if (!window || !window->native || !mode)
        return -1;
    SysWindowState& state = window->state;
    if (!state.fullscreen) {  // entering again keeps the first saved values
        SysWindowRect(window, state.savedRect);
        state.savedStyle = SDL_GetWindowFlags(window->native);
    }
    SysFullscreenRequest request = SysFullscreenRequestFor(*mode);
    int display = DisplayOf(window->native);
    int count = SDL_GetNumDisplayModes(display);
    SDL_DisplayMode chosen;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == int(request.width) && m.h == int(request.height) &&
            (request.refresh == 0 || m.refresh_rate == request.refresh)) {
            chosen = m;
            found = true;
        }
    }
    if (!found)
        return -1;  // the display offers no such mode
    if (request.refresh == 0)
        chosen.refresh_rate = 0;  // the system's choice
    int result = SDL_SetWindowDisplayMode(window->native, &chosen);
    if (result == 0)
        result = SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN);
    if (result != 0)
        return result;
    state.fullscreen = true;
    return 0;
}

void SysLeaveFullscreen(const void* windowHolder) {
    SysWindow* window = WindowOf(windowHolder);
    if (!window || !window->native || !window->state.fullscreen)
        return;
    SysWindowState& state = window->state;
    state.fullscreen = false;
    SDL_SetWindowFullscreen(window->native, 0);
    SDL_SetWindowBordered(window->native, (state.savedStyle & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(window->native, state.savedRect[2] - state.savedRect[0], state.savedRect[3] - state.savedRect[1]);
    SDL_SetWindowPosition(window->native, state.savedRect[0], state.savedRect[1]);
}
