// SysInputWin32: polled key state by engine key code and the system cursor shapes over user32.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "platform/win32/Win32Platform.h"

namespace {

struct KeyRow {
    int32_t code;
    int virtualKey;
};

// The engine key table read backwards, the polling-only letters and Space included.
const KeyRow kKeyTable[] = {
    {kKey_A, 'A'}, {kKey_S, 'S'}, {kKey_D, 'D'}, {kKey_W, 'W'}, {kKey_Space, VK_SPACE},  // polling only
    {kKey_Delete, VK_DELETE}, {kKey_LeftWindows, VK_LWIN}, {kKey_Shift, VK_SHIFT}, {kKey_CapsLock, VK_CAPITAL},
    {kKey_Alt, VK_MENU}, {kKey_Control, VK_CONTROL}, {kKey_VolumeUp, VK_VOLUME_UP},
    {kKey_VolumeDown, VK_VOLUME_DOWN}, {kKey_VolumeMute, VK_VOLUME_MUTE}, {kKey_F5, VK_F5}, {kKey_F6, VK_F6},
    {kKey_F7, VK_F7}, {kKey_F3, VK_F3}, {kKey_F8, VK_F8}, {kKey_F9, VK_F9}, {kKey_F11, VK_F11},
    {kKey_F10, VK_F10}, {kKey_F12, VK_F12}, {kKey_Insert, VK_INSERT}, {kKey_Home, VK_HOME},
    {kKey_PageUp, VK_PRIOR}, {kKey_F4, VK_F4}, {kKey_End, VK_END}, {kKey_F2, VK_F2}, {kKey_PageDown, VK_NEXT},
    {kKey_F1, VK_F1}, {kKey_Left, VK_LEFT}, {kKey_Right, VK_RIGHT}, {kKey_Down, VK_DOWN}, {kKey_Up, VK_UP},
    {kKey_LeftButton, VK_LBUTTON}, {kKey_RightButton, VK_RBUTTON}, {kKey_MiddleButton, VK_MBUTTON},
};

int32_t gCurrentShape = kCursor_Arrow;

// The system cursor ids are resource numbers, the same for the 8-bit and the UTF-16 forms.
LPSTR SystemCursorOf(int32_t shape) {
    switch (shape) {
    case kCursor_Cross: return IDC_CROSS;
    case kCursor_Hand: return IDC_HAND;
    case kCursor_Text: return IDC_IBEAM;
    case kCursor_Forbidden: return IDC_NO;
    case kCursor_Move: return IDC_SIZEALL;
    case kCursor_ResizeWestEast: return IDC_SIZEWE;
    case kCursor_ResizeNorthSouth: return IDC_SIZENS;
    default: return IDC_ARROW;
    }
}

}  // namespace

int32_t Win32EngineKeyOf(uint32_t virtualKey) {
    for (const KeyRow& row : kKeyTable)
        if (row.virtualKey == int(virtualKey) && row.code > kKey_Space)
            return row.code;
    return kKey_Other;
}

int32_t SysIsKeyDown(int32_t code) {
    for (const KeyRow& row : kKeyTable)
        if (row.code == code)
            return GetAsyncKeyState(row.virtualKey) != 0 ? 1 : 0;
    return 0;  // 128 and every code outside the table name no key
}

void SysSetCursor(int32_t kind) {
    int32_t shape = SysCursorShape(kind);
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(SystemCursorOf(shape))));
    gCurrentShape = shape;
}

int32_t SysCurrentCursorShape() {
    return gCurrentShape;
}
