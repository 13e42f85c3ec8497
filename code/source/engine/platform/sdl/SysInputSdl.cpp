// SysInputSdl: the engine key table over SDL's keys, polled key state with its latch, cursors and the
// warning box.
#include "platform/SysInput.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

struct KeyRow {
    SDL_Keycode key;
    int32_t code;
};

// Engine codes of SDL's keys; either key of a left/right pair is the one engine key.
const KeyRow kKeyTable[] = {
    {SDLK_a, kKey_A}, {SDLK_s, kKey_S}, {SDLK_d, kKey_D}, {SDLK_w, kKey_W}, {SDLK_SPACE, kKey_Space},
    {SDLK_DELETE, kKey_Delete}, {SDLK_LGUI, kKey_LeftWindows},
    {SDLK_LSHIFT, kKey_Shift}, {SDLK_RSHIFT, kKey_Shift}, {SDLK_CAPSLOCK, kKey_CapsLock},
    {SDLK_LALT, kKey_Alt}, {SDLK_RALT, kKey_Alt}, {SDLK_LCTRL, kKey_Control}, {SDLK_RCTRL, kKey_Control},
    {SDLK_VOLUMEUP, kKey_VolumeUp}, {SDLK_VOLUMEDOWN, kKey_VolumeDown},
    {SDLK_MUTE, kKey_VolumeMute}, {SDLK_AUDIOMUTE, kKey_VolumeMute},
    {SDLK_F5, kKey_F5}, {SDLK_F6, kKey_F6}, {SDLK_F7, kKey_F7}, {SDLK_F3, kKey_F3}, {SDLK_F8, kKey_F8},
    {SDLK_F9, kKey_F9}, {SDLK_F11, kKey_F11}, {SDLK_F10, kKey_F10}, {SDLK_F12, kKey_F12},
    {SDLK_INSERT, kKey_Insert}, {SDLK_HOME, kKey_Home}, {SDLK_PAGEUP, kKey_PageUp}, {SDLK_F4, kKey_F4},
    {SDLK_END, kKey_End}, {SDLK_F2, kKey_F2}, {SDLK_PAGEDOWN, kKey_PageDown}, {SDLK_F1, kKey_F1},
    {SDLK_LEFT, kKey_Left}, {SDLK_RIGHT, kKey_Right}, {SDLK_DOWN, kKey_Down}, {SDLK_UP, kKey_Up},
};

// Set when the pump sees a press of the code; cleared by the next query of that code.
bool gLatched[256];

// Keys held as the pump saw them, by SDL scancode: set by a press, cleared by its release and
// when the window loses the keyboard. SDL's own key table follows only what its drivers report,
// so a queued event (which SDL_PushEvent cannot mark in it) is seen here as well.
bool gHeld[SDL_NUM_SCANCODES];

SDL_Cursor* gCursors[10];  // by shape, made on first use while the class is registered
int32_t gCurrentShape = 0;

SDL_SystemCursor SystemCursorOf(int32_t shape) {
    switch (shape) {
    case kCursor_Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case kCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
    case kCursor_Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case kCursor_Forbidden: return SDL_SYSTEM_CURSOR_NO;
    case kCursor_Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case kCursor_ResizeWestEast: return SDL_SYSTEM_CURSOR_SIZEWE;
    case kCursor_ResizeNorthSouth: return SDL_SYSTEM_CURSOR_SIZENS;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

int32_t SdlEngineKey(SDL_Keycode key) {
    for (const KeyRow& row : kKeyTable)
        if (row.key == key)
            return row.code;
    return kKey_Other;
}

void SdlLatchKey(int32_t code) {
    if (code >= 0 && code < 256 && code != kKey_Other)
        gLatched[code] = true;
}

void SdlHoldKey(SDL_Scancode scancode, bool down) {
    if (scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES)
        gHeld[scancode] = down;
}

void SdlReleaseHeldKeys() {
    for (bool& held : gHeld)
        held = false;
}

int32_t SysIsKeyDown(int32_t code) {
    bool down = false;
    if (code >= kKey_LeftButton && code <= kKey_MiddleButton) {
        uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
        uint32_t mask = code == kKey_LeftButton ? SDL_BUTTON_LMASK
                        : code == kKey_RightButton ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK;
        down = (buttons & mask) != 0;
    } else {
        bool known = false;
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        for (const KeyRow& row : kKeyTable) {
            if (row.code != code)
                continue;
            known = true;
            SDL_Scancode scancode = SDL_GetScancodeFromKey(row.key);
            if (scancode > SDL_SCANCODE_UNKNOWN && int(scancode) < count && state[scancode])
                down = true;
            if (scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES && gHeld[scancode])
                down = true;
        }
        if (!known)
            return 0;  // 128 and every code outside the table name no key
    }
    bool latched = gLatched[code];
    gLatched[code] = false;
    return down || latched ? 1 : 0;
}

void SysSetCursor(int32_t kind) {
    if (!SdlVideoReady())
        return;
    int32_t shape = SysCursorShape(kind);
    if (!gCursors[shape])
        gCursors[shape] = SDL_CreateSystemCursor(SystemCursorOf(shape));
    if (gCursors[shape])  // drivers without system cursors keep their one pointer
        SDL_SetCursor(gCursors[shape]);
    gCurrentShape = shape;
}

int32_t SysCurrentCursorShape() {
    return gCurrentShape;
}

void SdlReleaseCursors() {
    for (SDL_Cursor*& cursor : gCursors) {
        if (cursor)
            SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    gCurrentShape = kCursor_Arrow;
}

bool SysShowNativeWarningBox(const char* caption, const char* text) {
    // SDL's own box on X11 draws each line as one, however wide: a long text, a folder's path in
    // it, would run past the screen's edge. The Windows box breaks its lines itself.
    const std::string lines = SdlBoxText(text, 72);
    text = lines.c_str();
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, SdlOwnerWindow(), caption, text, 2, buttons, nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return false;  // the box could not be shown
    return chosen == 1;
}

bool SysShowNativeQuestionBox(const char* caption, const char* text, const char* yes, const char* no) {
    const std::string lines = SdlBoxText(text, 72);
    // No takes both keys: an answer given without reading the question must be the one that loses nothing.
    const SDL_MessageBoxButtonData buttons[] = {
        {0, 1, yes},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, no},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, SdlOwnerWindow(), caption, lines.c_str(), 2, buttons, nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return false;
    return chosen == 1;
}
