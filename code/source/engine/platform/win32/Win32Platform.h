// Win32Platform: what the Win32 backend's files share: the record behind SysWindow, the pump pass
// and the session's end.
#pragma once
#include <cstdint>

#include "platform/SysDisplay.h"
#include "platform/SysWindow.h"

// A window of the program. The record outlives its native window when a close was left to the
// default processing (which destroys the window); SysDestroyWindow frees the record.
struct SysWindow {
    void* hwnd;             // the native window (HWND); null once it is destroyed
    SysWindowState state;
    uint32_t tickedPass;    // the pump pass that delivered the window's last tick
    int32_t contexts;       // rendering contexts made on the window and not yet destroyed
    bool closing;           // a close left to the default processing is destroying it
};

// The window whose native window is hwnd and that SysCreateWindow made, or null.
SysWindow* Win32WindowOf(void* hwnd);
// The engine code a key event carries for a virtual key that types nothing (128 outside the table).
int32_t Win32EngineKeyOf(uint32_t virtualKey);
// Where a new window of the styles whose client area asks width x height goes: fitted with its
// frame to the primary display's work area.
SysWindowPlacement Win32PlaceNewWindow(uint32_t width, uint32_t height, uint32_t style, uint32_t extendedStyle);
// Replaces the native window by a new one of the same class, style, title, place and size (a
// window's pixel format is set once); false, with the old one kept, when none can be made.
bool Win32RecreateWindow(SysWindow* window);
// Takes and dispatches every waiting message of the thread once; each window ticks at most once.
void Win32PumpPass();
// Runs the program's handler of the session's end (SysSetSessionEndHandler), which does not return;
// returns at once when none is installed.
void Win32EndSession();
