// SysWindow: the program's windows, the shared window class, the message pump and the message box.
#pragma once
#include <cstdint>

#include "core/String.h"
#include "platform/WindowEvent.h"

// The per-window record made by SysCreateWindow and freed by SysDestroyWindow.
struct SysWindowState {
    SysEventCallback callback;
    uint64_t user;
    uint64_t timer;         // non-zero while the window's 1 ms tick runs
    bool fullscreen;        // in the full-screen state of SysEnterFullscreen
    int32_t savedRect[4];   // left, top, right, bottom saved on entering full screen
    uint32_t savedStyle;    // window style saved on entering full screen
};

// Counts one registration; the first makes the class (a new "KRT" name) with what it needs: the
// keyboard hook on Windows, the video system with SDL. Returns the new count.
int32_t SysRegisterWindowClass();
// Gives back one registration when any is held; the last one removes the class and what it made.
void SysUnregisterWindowClass();
// The class name of the current registration ("KRT" and eight hex digits); empty when none.
String SysWindowClassName();

// A visible, resizable window at (0, 0) whose client area is width x height, or null. A window
// that would not fit the screen's work area with its frame opens at the largest size of the same
// shape that does, and one that would cross the work area's edges at the work area's top left
// (SysPlaceWindow). Counts one registration whether or not it succeeds.
SysWindow* SysCreateWindow(SysEventCallback callback, uint32_t width, uint32_t height, uint64_t user);
// Destroys the window and frees its state (null destroys nothing); always gives back one registration.
void SysDestroyWindow(SysWindow* window);
// The window's record; null for a null window.
SysWindowState* SysGetWindowState(SysWindow* window);
// Client-area width and height in pixels; 0 for a null window or one whose native window is gone.
uint32_t SysWindowWidth(SysWindow* window);
uint32_t SysWindowHeight(SysWindow* window);
// The client area on the screen as left, top, right, bottom; zeros when there is no native window.
void SysWindowRect(SysWindow* window, int32_t rect[4]);

// Sets the run flag and dispatches events and ticks without ever waiting, until the flag clears.
void SysPumpMessages();
// Clears the run flag; the pump returns after the event being dispatched.
void SysQuit();
// SysQuit for any thread and a signal's handler, and also before the pump runs: the pump returns
// after the event being dispatched, or at once when it starts later. One request ends one pump.
void SysRequestQuit();

// How the display ended under the program: the connection to it broke, another program destroyed a
// window of the program (no close was asked), or the display failed a request of the program's.
enum SysDisplayEnd : int32_t {
    kSysDisplayEnd_None = 0,
    kSysDisplayEnd_ConnectionLost = 1,
    kSysDisplayEnd_WindowDestroyed = 2,
    kSysDisplayEnd_Failed = 3,
};
// How the display ended, kSysDisplayEnd_None while it serves. Once it has ended the pump returns
// (at once when called again), and nothing that needs the display may be called any more: the
// program's windows, OpenGL and message boxes may never return. Any thread may ask.
SysDisplayEnd SysDisplayEnded();
// What ended the display, in words for the log ("the connection to the X display :1 broke", ...);
// empty while it serves.
String SysDisplayEndText();
// Runs handler(user) once, on the thread that finds the display's end, as soon as it is found: maybe
// inside the display's library, with other threads blocked on the display. It must call nothing
// that needs the display. Rather than return it may end the process there, once it has done what
// needs no display (a save): the call that met the end goes on with what the dead display did not
// answer (a window's size), and the frame around it with that. Null removes it.
void SysSetDisplayEndHandler(void (*handler)(void* user), void* user);
// The backends' report of the display's end, from any thread: the first one counts, with its text
// (read up to its NUL). False when no handler is set: nothing in the program is ready to end
// without the display (it is starting), and the backend ends the process as the display's library
// would have.
bool SysNoteDisplayEnd(SysDisplayEnd how, const char* text);
// Forgets the display's end, for a display opened again (the first registration of the class).
void SysForgetDisplayEnd();

// A warning box with OK and Cancel; true for OK. The program's window, where it has one, owns it.
// Ticks of the calling thread are dropped while it is open. Each text is read to its length: a
// String's, which has no NUL behind it, no further.
bool SysMessageBox(StringView caption, StringView text);
// A box that asks the text's question with two answers, labelled yes and no where the system's box can
// label its buttons (SDL's); Windows' own box cannot, and reads Yes and No, so the text ends in a question
// that yes answers. Return, Escape and closing the box choose no, the answer that changes nothing; so
// does a box that cannot be shown. True for yes. Ticks are dropped as for SysMessageBox, and its
// replacement answers in its place.
bool SysQuestionBox(StringView caption, StringView text, StringView yes, StringView no);
// A replacement for the box: it answers in its place (the tick suppression still applies).
typedef bool (*SysMessageBoxOverride)(StringView caption, StringView text);
// Installs a replacement for the box; null shows the real box again.
void SysSetMessageBoxOverride(SysMessageBoxOverride answer);
// Number of message boxes open on the calling thread.
int32_t SysMessageBoxDepth();
