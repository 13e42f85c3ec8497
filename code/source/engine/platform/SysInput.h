// SysInput: polled key and button state by engine key code, and the mouse cursor shape.
#pragma once
#include <cstdint>

// 1 while the key or button of the engine code is down, or when it was pressed since the previous
// query of that code; 0 otherwise and for 128 and every code without a key.
int32_t SysIsKeyDown(int32_t code);

// Cursor shapes by kind number; every kind not listed is the arrow.
enum SysCursorKind : int32_t {
    kCursor_Arrow = 0,
    kCursor_Cross = 2,
    kCursor_Hand = 3,
    kCursor_Text = 4,
    kCursor_Forbidden = 5,
    kCursor_Cross2 = 6,
    kCursor_Move = 7,
    kCursor_ResizeWestEast = 8,
    kCursor_ResizeNorthSouth = 9,
    kCursor_Move2 = 10,
};
// The system shape a kind shows: one of the kinds 0, 2, 3, 4, 5, 7, 8, 9.
int32_t SysCursorShape(int32_t kind);
// Makes the system cursor of the kind current; it stays until the next call.
void SysSetCursor(int32_t kind);
// The shape most recently made current by SysSetCursor (0 before any).
int32_t SysCurrentCursorShape();
