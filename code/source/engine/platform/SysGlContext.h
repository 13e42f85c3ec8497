// SysGlContext: OpenGL rendering contexts on the program's windows, pixel-format choice, binding.
#pragma once
#include <cstdint>

struct SysWindow;

// What a caller wants of the framebuffer.
struct SysPixelFormatRequest {
    uint16_t flags;       // bit 1 (2) multisampling, bit 2 (4) an sRGB-capable framebuffer
    uint16_t colorBits;
    uint16_t alphaBits;
    uint16_t depthBits;
    uint16_t stencilBits;
    uint16_t samples;     // used only with bit 1
};
static_assert(sizeof(SysPixelFormatRequest) == 12, "six 16-bit fields");

const uint16_t kPixelFormat_Multisample = 0x2;
const uint16_t kPixelFormat_Srgb = 0x4;

// One rendering context bound to one window. The window comes first: the full-screen operations
// read it through a pointer to the record.
struct SysGlContext {
    SysWindow* window;
    void* dc;             // the surface the context draws to (the window's, or a hidden one)
    void* savedDc;        // the surface current on the thread before SysGlMakeCurrent
    void* glrc;           // the rendering context
    void* savedGlrc;      // the context current before SysGlMakeCurrent
    SysPixelFormatRequest request;
    bool madeCurrent;     // between SysGlMakeCurrent and SysGlDoneCurrent
    void* ownSurface;     // the hidden surface of a shared context, else null
};

// A non-zero format number when a framebuffer for the request can be made, dropping
// multisampling, then sRGB, before falling back to 24-bit colour with 8-bit alpha; 0 when none
// can (or no window class is registered).
int32_t SysChoosePixelFormat(const SysPixelFormatRequest* request);
// A context on the window, current nowhere afterwards; version is major x 100 + minor (302 asks a
// core, forward-compatible 3.2 context, falling back to none) or 0 for none. Null on failure.
SysGlContext* SysGlCreateContext(SysWindow* window, const SysPixelFormatRequest* request, uint32_t version);
// A context sharing objects with the given one, on a hidden surface of the same format; the window
// is the given context's. Null on failure.
SysGlContext* SysGlCreateSharedContext(SysGlContext* context, const SysPixelFormatRequest* request);
// Saves the thread's binding and makes the context current; false for null, while already made
// current, or when the system refuses (the record is then left as it was).
bool SysGlMakeCurrent(SysGlContext* context);
// Restores the binding saved by SysGlMakeCurrent (none when none was saved); nothing for null.
void SysGlDoneCurrent(SysGlContext* context);
// Presents the back buffer; nothing for null.
void SysGlSwapBuffers(SysGlContext* context);
// Switches vertical sync in the current context; the context argument is not used.
void SysGlSwapInterval(SysGlContext* context, bool on);
// Restores the saved binding as SysGlDoneCurrent does, deletes the context and frees the record.
void SysGlDestroyContext(SysGlContext* context);
// The address of an OpenGL function by name, or null.
void* SysGlGetProcAddress(const char* name);
// True when the context is the calling thread's current one.
bool SysGlIsCurrent(const SysGlContext* context);
