// SdlPlatform: what the SDL backend's files share: the native side of SysWindow and the live list.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "platform/SysDisplay.h"
#include "platform/SysWindow.h"

// A window of the program. The state outlives the native window when a close was left to the
// default processing; SysDestroyWindow frees both.
struct SysWindow {
    SDL_Window* native;     // null once the native window is gone
    uint32_t nativeId;      // SDL's window id, for routing events
    SysWindowState state;
    int64_t lastTick;       // PerfCounter at the last tick (or creation)
    bool minimized;         // resizes are held back while minimised
    bool resizeHeld;        // a resize was held back and is reported on restore
    uint32_t quitSerial;    // the last quit round whose close this window was sent
    int32_t glFormat;       // the framebuffer format of the native window; 0 without OpenGL
    int32_t contexts;       // contexts made on the window and not yet destroyed
    uint32_t askedWidth;    // the client size the window was made for, fitted again once its frame
    uint32_t askedHeight;   // is known
    bool frameFitPending;   // the window manager has not told the frame yet
    uint64_t systemId;      // the X window of the native window; 0 elsewhere
};

// The live window (native window present) with SDL's window id, or null.
SysWindow* SdlFindLiveWindow(uint32_t nativeId);
// The native window of the program's first live window, which owns its message boxes; null when
// it has none.
SDL_Window* SdlOwnerWindow();
// True while the class is registered and SDL's video system runs.
bool SdlVideoReady();
// Translates and dispatches one SDL event; the next queued event may be taken with it (key text).
void SdlDispatchEvent(const SDL_Event& event);
// For an X11 button press (1 left, 2 middle, 3 right) in SDL's window-system event, which comes
// just before SDL's own event of that press: its button and the X server's time of the press.
bool SdlX11PressTime(const SDL_Event& event, uint8_t* button, uint32_t* timeMs);
// On X11: sets, once for the display SDL's video system opened, the handlers that tell the display's
// end (SysNoteDisplayEnd) where Xlib would exit, and watches the native window: a request failing
// on it tells that another program destroyed it. Answers its X window; 0 where it is not on X11.
uint64_t SdlWatchX11Window(SDL_Window* native);
// Stops watching the X window (the program destroys it itself, or made another in its place).
void SdlForgetX11Window(uint64_t id);
// The video system stopped: the next window's display gets the handlers anew.
void SdlForgetX11Display();
// The X window that SDL's window-system event tells destroyed; 0 for any other event.
uint64_t SdlX11DestroyedWindow(const SDL_Event& event);
// Gives every live window its due tick, unless a message box is open on the calling thread.
void SdlTickWindows();
// The engine key code of an SDL key (128 for keys outside the table).
int32_t SdlEngineKey(SDL_Keycode key);
// Records that the engine code went down (for SysIsKeyDown's latch).
void SdlLatchKey(int32_t code);
// Records a key press or release the pump dispatched, which SysIsKeyDown reads beside SDL's own
// key table; the second forgets every held key (the window lost the keyboard).
void SdlHoldKey(SDL_Scancode scancode, bool down);
void SdlReleaseHeldKeys();
// Frees the system cursors (at the last unregistration).
void SdlReleaseCursors();
// Shows a real warning box with OK and Cancel, its text broken into lines (SdlBoxText); true for OK.
bool SysShowNativeWarningBox(const char* caption, const char* text);
// Shows a real question box with buttons labelled yes and no (no the default for Return and Escape),
// its text broken as the warning box's is; true for yes, false too when the box could not be shown.
bool SysShowNativeQuestionBox(const char* caption, const char* text, const char* yes, const char* no);
// The UTF-8 text in lines of at most that many characters: each too long is broken at its last space
// that fits, but a path in it ("/..." or "X:\...", ending in a separator) only after a separator,
// and a word or a path's name longer than a line is cut where the line is full.
std::string SdlBoxText(const char* text, uint32_t columns);

// A framebuffer format as SDL is asked for it.
struct SdlGlFormat {
    uint16_t colorBits, alphaBits, depthBits, stencilBits;
    uint16_t srgb;      // 1 for an sRGB-capable framebuffer
    uint16_t samples;   // 0 without multisampling
};
// Sets SDL's framebuffer attributes for windows made next.
void SdlApplyGlFormat(const SdlGlFormat& format);
// The format of a number from SysChoosePixelFormat, or null.
const SdlGlFormat* SdlGlFormatOf(int32_t number);
// Where a new window whose client area asks width x height goes: fitted to the primary display's
// usable area (its frame is not known before it is shown).
SysWindowPlacement SdlPlaceNewWindow(uint32_t width, uint32_t height);
// Once the window manager has told the frame: shrinks the window (asked width x height) to the
// largest of its shape whose framed window fits the usable area, and moves it inside. False while
// the frame is not known (or there is none, or no screen to fit), when nothing was done.
bool SdlFitFramedWindow(SDL_Window* native, uint32_t width, uint32_t height);
// Makes the window's native window again with the framebuffer format (same size, place, title
// and state); false, with the window unchanged, when that fails.
bool SdlRecreateWindow(SysWindow* window, int32_t format);
