// SysTestSupport: what tests feed the platform layer from outside, implemented by each backend.
#pragma once
#include <cstddef>
#include <cstdint>

struct SysWindow;

// Runs one pass of the pump (every waiting event, then the due ticks) without touching the run flag.
void SysTestPumpPass();
// Queues the request to close the window, as its close box would.
void SysTestPostClose(SysWindow* window);
// Queues a size change to width x height (0 allowed), as the window manager would report it.
void SysTestPostResize(SysWindow* window, int32_t width, int32_t height);
// Queues the window being minimised, or restored when restored is true.
void SysTestPostMinimize(SysWindow* window, bool restored);
// Queues the pointer leaving the window, and the window losing the keyboard focus.
void SysTestPostLeave(SysWindow* window);
void SysTestPostFocusLost(SysWindow* window);
// Queues a pointer move, a button press or release (1 left, 2 middle, 3 right) at (x, y).
void SysTestPostMotion(SysWindow* window, int32_t x, int32_t y);
void SysTestPostButton(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y);
// Queues the same as input the system took ageMs ago, by the clock it stamps input with (SDL's
// backend: the performance counter, which tests may set; Windows: its tick count). Under Windows
// it goes through the system's input to the window under the point, which must be showing there.
void SysTestPostButtonBefore(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y, uint32_t ageMs);
// Moves the system's pointer to the screen's far corner, off the windows tests make, so that a
// window appearing under it does not report moves; nothing where the tests' events move no
// pointer (SDL's backend).
void SysTestParkPointer();
// Queues a wheel movement in notches; flipped marks a desktop with natural scrolling.
void SysTestPostWheel(SysWindow* window, float x, float y, bool flipped);
// Queues a key press of the named key ("a", "F5", "Left Shift", as the backend names keys) with
// the modifier bits of WindowEvent (1 shift, 2 control, 4 alt), followed by the UTF-8 text it
// types when text is not null; repeat marks an auto-repeat. Under Windows it is the system's
// input: the key itself when the keyboard layout types the text with it, else the text's units as
// Unicode characters in its place, so the text is the one asked for whatever the layout.
void SysTestPostKey(SysWindow* window, const char* keyName, uint32_t modifiers, const char* text, bool repeat);
// Queues a key release.
void SysTestPostKeyUp(SysWindow* window, const char* keyName);
// Puts UTF-8 text on the clipboard ("" empties it).
void SysTestSetClipboardText(const char* text);
// Removes the identifier's registry key with every value in it, as a fresh user account would have
// it; nothing for an identifier whose key cannot open.
void SysTestRemoveRegistryKey(const char* identifier);
// Stores bytes as a value of the identifier's key the way another program might, creating the key:
// of the Windows registry's own type number (3 binary, 4 a 32-bit number, 11 a 64-bit number) and
// any size. False when it was not stored, and always on hosts whose store has no typed values (the
// POSIX settings file, whose lines its tests write themselves).
bool SysTestPutRegistryValue(const char* identifier, const char* name, uint32_t type, const void* bytes,
                             uint32_t size);
// Changes the window's client size to width x height at once, as a user's drag would.
void SysTestResizeWindow(SysWindow* window, int32_t width, int32_t height);
// True when the calling thread has any OpenGL context current.
bool SysTestGlContextCurrent();
// The swap interval of the calling thread's current context (1 vertical sync, 0 none), or -1
// when the system does not tell.
int32_t SysTestGlSwapInterval();
// The calling thread's stack size in bytes as the host reserved it; 0 when the host does not tell.
size_t SysTestThreadStackSize();
// Reserves size bytes of address space, or null; only bytes made usable by SysTestCommitMemory may
// be touched, and only they take memory. SysTestReleaseMemory gives the whole block back.
void* SysTestReserveMemory(size_t size);
// Makes bytes from at on readable and writable (zeros at first); false when that fails.
bool SysTestCommitMemory(void* at, size_t bytes);
void SysTestReleaseMemory(void* block, size_t size);
// From now on every warning or question box the calling thread shows as the system's own box is
// answered as soon as it shows with the answer that changes nothing (Cancel, No), its caption and
// text first handed to seen in UTF-8; null stops that. False when boxes are not answered so: on
// SDL's backend always, whose box shows only on a display and cannot be answered from inside.
bool SysTestAnswerBoxes(void (*seen)(const char* caption, const char* text));
