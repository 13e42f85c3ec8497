// SysDisplayWin32: the display's modes and full screen by window style over user32's display settings.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/SysDisplay.h"
#include "platform/win32/Win32Platform.h"

namespace {

// The record's layout is the system's: the fields given by their flags below.
static_assert(sizeof(DEVMODEA) == 156, "the display-settings record of 156 bytes");

// The holder is the address of a window pointer, so the window is read anew on each call. A null
// holder and a holder containing null both come out as null, which callers test once.
SysWindow* WindowOf(const void* windowHolder) {
    return windowHolder ? *static_cast<SysWindow* const*>(windowHolder) : nullptr;
}

// The window styles full screen takes away: popup, clip-siblings, clip-children, caption, border,
// dialog frame, system menu, sizing frame and the minimise and maximise boxes.
const uint32_t kKeptStyles = 0x7930FFFF;

}  // namespace

// The result is four edges, not a position and size. The zeros written first are what a failed
// query leaves behind, and Win32PlaceNewWindow passes them on without testing the return value.
bool SysDisplayWorkArea(int32_t area[4]) {
    RECT work = {};
    area[0] = area[1] = area[2] = area[3] = 0;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || work.right <= work.left || work.bottom <= work.top)
        return false;
    area[0] = work.left, area[1] = work.top, area[2] = work.right, area[3] = work.bottom;
    return true;
}

SysWindowPlacement Win32PlaceNewWindow(uint32_t width, uint32_t height, uint32_t style, uint32_t extendedStyle) {
    int32_t area[4];
    SysDisplayWorkArea(area);
    RECT outer = {0, 0, 0, 0};
    int32_t frame[4] = {0, 0, 0, 0};
    // Growing an empty client rectangle yields the frame's thickness on each side. Left and top
    // come out negative, hence the sign change: (-8, -31, 8, 8) becomes 8, 31, 8, 8. If the call
    // fails, the frame counts as zero.
    if (AdjustWindowRectEx(&outer, style, FALSE, extendedStyle)) {
        frame[0] = -outer.left, frame[1] = -outer.top;
        frame[2] = outer.right, frame[3] = outer.bottom;
    }
    return SysPlaceWindow(width, height, area, frame);
}

void SysEnumDisplayModes(Array<SysDisplayMode>& list) {
    list.Clear();
    for (DWORD number = 0;; ++number) {
        DEVMODEA settings = {};
        settings.dmSize = sizeof settings;
        if (!EnumDisplaySettingsA(nullptr, number, &settings))
            break;
        // A field the system does not flag as filled in stays zero in the entry.
        SysDisplayMode mode = {};
        // The two low bits move up by one, leaving bit 0 clear: a value of 2 is stored as 4.
        if (settings.dmFields & kDisplayField_FixedOutput)
            mode.flags = (uint32_t(settings.dmDisplayFixedOutput) & 3) << 1;
        if (settings.dmFields & kDisplayField_BitsPerPixel)
            SysDisplayModeFormat(settings.dmBitsPerPel, &mode.layout, &mode.type);
        if (settings.dmFields & kDisplayField_Width)
            mode.width = settings.dmPelsWidth;
        if (settings.dmFields & kDisplayField_Height)
            mode.height = settings.dmPelsHeight;
        if (settings.dmFields & kDisplayField_Frequency)
            mode.refresh = float(settings.dmDisplayFrequency);
        list.Append(mode);
    }
}

int32_t SysEnterFullscreen(const void* windowHolder, const SysDisplayMode* mode) {
    SysWindow* window = WindowOf(windowHolder);
    if (!window || !window->hwnd || !mode)
        return -1;
    HWND hwnd = static_cast<HWND>(window->hwnd);
    SysWindowState& state = window->state;
    // Saving again while full screen would record the popup style and screen-sized rectangle, and
    // SysLeaveFullscreen would then restore those.
    if (!state.fullscreen) {  // entering again keeps the first saved values
        state.savedStyle = uint32_t(GetWindowLongW(hwnd, GWL_STYLE));
        RECT rect = {};
        GetWindowRect(hwnd, &rect);
        state.savedRect[0] = rect.left, state.savedRect[1] = rect.top;
        state.savedRect[2] = rect.right, state.savedRect[3] = rect.bottom;
    }
    SysFullscreenRequest request = SysFullscreenRequestFor(*mode);
    DEVMODEA settings = {};
    settings.dmSize = sizeof settings;
    settings.dmBitsPerPel = 32;
    settings.dmPelsWidth = request.width;
    settings.dmPelsHeight = request.height;
    settings.dmDisplayFrequency = DWORD(request.refresh);
    settings.dmDisplayFixedOutput = DWORD(request.fixedOutput);
    // The system heeds only the members flagged here, so the 32 bits per pixel above count only if
    // the request flags them.
    settings.dmFields = request.fields;
    // CDS_FULLSCREEN makes the change temporary, leaving the stored desktop mode for
    // SysLeaveFullscreen to return to.
    LONG result = ChangeDisplaySettingsA(&settings, CDS_FULLSCREEN);
    if (result != DISP_CHANGE_SUCCESSFUL)
        return int32_t(result);  // the window stays as it was
    state.fullscreen = true;
    // Built from the saved style, so entering twice gives the same result: 0x14CF0000 is masked to
    // 0x10000000 and becomes 0x96000000, still visible but frameless.
    SetWindowLongW(hwnd, GWL_STYLE, LONG((state.savedStyle & kKeptStyles) | WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    // SWP_FRAMECHANGED makes the system recompute the frame, which a style change alone does not
    // do.
    SetWindowPos(hwnd, nullptr, 0, 0, int(request.width), int(request.height), SWP_FRAMECHANGED);
    return 0;
}

void SysLeaveFullscreen(const void* windowHolder) {
    SysWindow* window = WindowOf(windowHolder);
    if (!window || !window->hwnd || !window->state.fullscreen)
        return;
    HWND hwnd = static_cast<HWND>(window->hwnd);
    SysWindowState& state = window->state;
    state.fullscreen = false;
    // A null mode with no flags brings back the stored desktop mode, before the window returns to
    // its desktop coordinates.
    ChangeDisplaySettingsA(nullptr, 0);
    SetWindowLongW(hwnd, GWL_STYLE, LONG(state.savedStyle));
    // The saved edges become a size: 100, 80, 900, 680 gives 800 by 600 at (100, 80).
    SetWindowPos(hwnd, nullptr, state.savedRect[0], state.savedRect[1], state.savedRect[2] - state.savedRect[0],
                 state.savedRect[3] - state.savedRect[1], SWP_FRAMECHANGED);
}
