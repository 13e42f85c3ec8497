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

}  // namespace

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
