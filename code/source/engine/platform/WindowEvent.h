// WindowEvent: the platform event record, its event types, the engine key codes and the callback.
#pragma once
#include <cstddef>
#include <cstdint>

struct SysWindow;

// One event as a window's callback receives it; every field not used by the type is 0.
struct WindowEvent {
    int32_t type;       // kEvent_*
    float x;            // pointer x in client pixels (negative or beyond the client area while captured)
    float y;            // pointer y in client pixels
    float wheelX;       // horizontal wheel movement in notches, positive to the right
    float wheelY;       // vertical wheel movement in notches, positive away from the user
    int32_t character;  // the UTF-16 unit the key types, 0 when none
    int32_t key;        // engine key code (key events) or mouse button code (button events)
    uint32_t flags;     // bit 0 shift, bit 1 control, bit 2 alt (keys); 0x20 full screen (resize)
};
static_assert(sizeof(WindowEvent) == 32, "eight 32-bit fields");
static_assert(offsetof(WindowEvent, type) == 0 && offsetof(WindowEvent, x) == 4 &&
                  offsetof(WindowEvent, y) == 8 && offsetof(WindowEvent, wheelX) == 12 &&
                  offsetof(WindowEvent, wheelY) == 16 && offsetof(WindowEvent, character) == 20 &&
                  offsetof(WindowEvent, key) == 24 && offsetof(WindowEvent, flags) == 28,
              "fields in their fixed order");

// Event types (3, 12 and 13 are unused).
const int32_t kEvent_Close = 1;
const int32_t kEvent_Tick = 2;
const int32_t kEvent_FocusLost = 4;
const int32_t kEvent_KeyDown = 5;
const int32_t kEvent_MouseMove = 6;
const int32_t kEvent_ButtonDown = 7;
const int32_t kEvent_ButtonUp = 8;
const int32_t kEvent_DoubleClick = 9;
const int32_t kEvent_MouseLeave = 10;
const int32_t kEvent_Wheel = 11;
const int32_t kEvent_Resize = 14;

// Modifier bits of key events and the full-screen bit of resize events.
const uint32_t kEventFlag_Shift = 0x1;
const uint32_t kEventFlag_Control = 0x2;
const uint32_t kEventFlag_Alt = 0x4;
const uint32_t kEventFlag_Fullscreen = 0x20;

// Engine key codes. The first five are read only by SysIsKeyDown: those keys type characters.
enum SysKeyCode : int32_t {
    kKey_A = 0,
    kKey_S = 1,
    kKey_D = 2,
    kKey_W = 13,
    kKey_Space = 49,
    kKey_Delete = 51,
    kKey_LeftWindows = 55,
    kKey_Shift = 56,
    kKey_CapsLock = 57,
    kKey_Alt = 58,
    kKey_Control = 59,
    kKey_VolumeUp = 72,
    kKey_VolumeDown = 73,
    kKey_VolumeMute = 74,
    kKey_F5 = 96,
    kKey_F6 = 97,
    kKey_F7 = 98,
    kKey_F3 = 99,
    kKey_F8 = 100,
    kKey_F9 = 101,
    kKey_F11 = 103,
    kKey_F10 = 109,
    kKey_F12 = 111,
    kKey_Insert = 114,
    kKey_Home = 115,
    kKey_PageUp = 116,
    kKey_F4 = 118,
    kKey_End = 119,
    kKey_F2 = 120,
    kKey_PageDown = 121,
    kKey_F1 = 122,
    kKey_Left = 123,
    kKey_Right = 124,
    kKey_Down = 125,
    kKey_Up = 126,
    kKey_Other = 128,        // any other key that types no character (events only)
    kKey_LeftButton = 129,
    kKey_RightButton = 130,
    kKey_MiddleButton = 131,
};

// A window's event handler: true when it handled the event (a handled close keeps the window).
typedef bool (*SysEventCallback)(SysWindow* window, WindowEvent* event, uint64_t user);
