// SysGlContextWin32: OpenGL rendering contexts through WGL: the pixel-format probe, ARB formats and versions, sharing.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <emmintrin.h>

#include <cstring>

#include "core/Array.h"
#include "core/MemoryStream.h"
#include "core/String.h"
#include "platform/SysGlContext.h"
#include "platform/win32/Win32Platform.h"

namespace {

typedef BOOL(WINAPI* ChoosePixelFormatArbProc)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
typedef BOOL(WINAPI* GetPixelFormatAttribivArbProc)(HDC, int, int, UINT, const int*, int*);
typedef HGLRC(WINAPI* CreateContextAttribsArbProc)(HDC, HGLRC, const int*);
typedef BOOL(WINAPI* SwapIntervalExtProc)(int);

// The extensions' constants.
const int32_t kWglDrawToWindow = 0x2001, kWglAcceleration = 0x2003, kWglSupportOpenGl = 0x2010,
              kWglDoubleBuffer = 0x2011, kWglPixelType = 0x2013, kWglColorBits = 0x2014, kWglAlphaBits = 0x201B,
              kWglDepthBits = 0x2022, kWglStencilBits = 0x2023, kWglAuxBuffers = 0x2024,
              kWglFramebufferSrgbCapable = 0x20A9, kWglSampleBuffers = 0x2041, kWglSamples = 0x2042,
              kWglFullAcceleration = 0x2027, kWglTypeRgba = 0x202B;
const int32_t kWglContextMajorVersion = 0x2091, kWglContextMinorVersion = 0x2092, kWglContextFlags = 0x2094,
              kWglContextProfileMask = 0x9126, kWglContextCoreProfileBit = 1, kWglContextForwardCompatibleBit = 2;

// How many matching formats are looked through for one of exactly the requested sizes.
const UINT kFormatsCompared = 256;

// The longest attribute list (14 pairs) in 32-bit integers.
const uint32_t kAttributeBytes = 128;

// An attribute list of (attribute, value) pairs written into borrowed bytes, ended by a 0 pair.
struct AttributeList {
    int32_t values[kAttributeBytes / 4] = {};
    MemoryStream stream{values, kAttributeBytes, false};
    void Add(int32_t attribute, int32_t value) {
        stream.Write(&attribute, 4, 1, true);
        stream.Write(&value, 4, 1, true);
    }
    const int* End() {
        Add(0, 0);
        return values;
    }
};

// What every SetPixelFormat call passes and the legacy choice asks for: a double-buffered RGBA
// window format of 24 colour and 8 alpha bits, nothing else.
PIXELFORMATDESCRIPTOR FixedDescriptor() {
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cAlphaBits = 8;
    return descriptor;
}
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the system's descriptor");

template <typename Proc>
Proc WglProc(const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// The thread's binding, saved around operations that make a context current as a side effect.
struct Binding {
    HDC dc;
    HGLRC glrc;
    static Binding Current() { return {wglGetCurrentDC(), wglGetCurrentContext()}; }
    void Restore() const { wglMakeCurrent(glrc ? dc : nullptr, glrc); }
};

// A hidden, disabled window of the program's class (its messages take the default procedure: it
// has no record); null when the class is not registered.
HWND HiddenWindow(int size) {
    String name = SysWindowClassName();
    if (name.Length() == 0)
        return nullptr;
    return CreateWindowExA(0, name.CStr(), name.CStr(), WS_DISABLED, 0, 0, size, size, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The request's ARB attribute list: the ten base pairs, then sRGB and multisampling as asked.
void RequestAttributes(const SysPixelFormatRequest& request, AttributeList& list) {
    list.Add(kWglDrawToWindow, 1);
    list.Add(kWglAcceleration, kWglFullAcceleration);
    list.Add(kWglSupportOpenGl, 1);
    list.Add(kWglDoubleBuffer, 1);
    list.Add(kWglPixelType, kWglTypeRgba);
    list.Add(kWglColorBits, request.colorBits);
    list.Add(kWglAlphaBits, request.alphaBits);
    list.Add(kWglDepthBits, request.depthBits);
    list.Add(kWglStencilBits, request.stencilBits);
    list.Add(kWglAuxBuffers, 0);
    if (request.flags & kPixelFormat_Srgb)
        list.Add(kWglFramebufferSrgbCapable, 1);
    if (request.flags & kPixelFormat_Multisample) {
        list.Add(kWglSampleBuffers, 1);
        list.Add(kWglSamples, request.samples);
    }
}

// Of the formats the driver lists for a request (best first in its own order), the first whose
// depth and stencil sizes and sample count are the requested ones; else the driver's first. The
// order is the driver's: GLX's, under wine, puts the deepest depth buffer first.
int32_t ExactFormat(HDC dc, const SysPixelFormatRequest& request, const int* formats, UINT count) {
    GetPixelFormatAttribivArbProc read = WglProc<GetPixelFormatAttribivArbProc>("wglGetPixelFormatAttribivARB");
    const bool multisample = (request.flags & kPixelFormat_Multisample) != 0;
    const int names[3] = {kWglDepthBits, kWglStencilBits, kWglSamples};
    const int wanted[3] = {request.depthBits, request.stencilBits, multisample ? request.samples : 0};
    for (UINT i = 0; read && i < count; ++i) {
        int values[3] = {-1, -1, -1};
        if (!read(dc, formats[i], 0, 3, names, values))
            break;
        if (values[0] == wanted[0] && values[1] == wanted[1] && values[2] == wanted[2])
            return formats[i];
    }
    return formats[0];
}

// The ARB format for the request, then without multisampling, then without sRGB; 0 when the
// driver has none of them (or no ARB choice).
int32_t ChooseArbFormat(HDC dc, const SysPixelFormatRequest& request) {
    ChoosePixelFormatArbProc choose = WglProc<ChoosePixelFormatArbProc>("wglChoosePixelFormatARB");
    if (!choose)
        return 0;
    Array<int> formats;
    formats.Resize(kFormatsCompared);
    SysPixelFormatRequest candidates[3] = {request, request, request};
    candidates[1].flags &= uint16_t(~kPixelFormat_Multisample);
    candidates[2].flags &= uint16_t(~(kPixelFormat_Multisample | kPixelFormat_Srgb));
    const FLOAT noFloats[2] = {0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && candidates[i].flags == candidates[i - 1].flags)
            continue;
        AttributeList list;
        RequestAttributes(candidates[i], list);
        formats[0] = 0;
        UINT count = 0;
        choose(dc, list.End(), noFloats, kFormatsCompared, formats.Data(), &count);
        if (formats[0] != 0 && count >= 1)
            return ExactFormat(dc, candidates[i], formats.Data(), count < kFormatsCompared ? count : kFormatsCompared);
    }
    return 0;
}

// Requests already answered, so the probe runs once per distinct request.
struct ChosenFormat {
    SysPixelFormatRequest request;
    int32_t format;
};
Array<ChosenFormat> gChosen;

// The probe: the legacy choice for the fixed descriptor, replaced by the ARB choice when the
// driver has one; 0 when the probe window or its device context is not obtained.
int32_t ProbeFormat(const SysPixelFormatRequest& request) {
    HWND probe = HiddenWindow(16);
    if (!probe)
        return 0;
    HDC dc = GetDC(probe);
    if (!dc) {
        DestroyWindow(probe);
        return 0;
    }
    const PIXELFORMATDESCRIPTOR descriptor = FixedDescriptor();
    int32_t chosen = ChoosePixelFormat(dc, &descriptor);
    Binding saved = Binding::Current();
    HGLRC legacy = chosen != 0 && SetPixelFormat(dc, chosen, &descriptor) ? wglCreateContext(dc) : nullptr;
    if (legacy && wglMakeCurrent(dc, legacy)) {
        int32_t arb = ChooseArbFormat(dc, request);
        if (arb != 0)
            chosen = arb;
    }
    // The caller's binding comes back, not none: a probe while a device draws must not unbind it.
    saved.Restore();
    if (legacy)
        wglDeleteContext(legacy);
    ReleaseDC(probe, dc);
    DestroyWindow(probe);
    return chosen;
}

SysGlContext* NewRecord(SysWindow* window, HDC dc, HGLRC glrc, const SysPixelFormatRequest* request) {
    SysGlContext* record = new SysGlContext();
    record->window = window;
    record->dc = dc;
    record->glrc = glrc;
    if (request)
        record->request = *request;
    ++window->contexts;
    return record;
}

}  // namespace

int32_t SysChoosePixelFormat(const SysPixelFormatRequest* request) {
    if (!request || SysWindowClassName().Length() == 0)
        return 0;
    for (uint32_t i = 0; i < gChosen.Count(); ++i)
        if (std::memcmp(&gChosen[i].request, request, sizeof *request) == 0)
            return gChosen[i].format;
    int32_t chosen = ProbeFormat(*request);
    if (chosen != 0)
        gChosen.Append({*request, chosen});
    return chosen;
}

SysGlContext* SysGlCreateContext(SysWindow* window, const SysPixelFormatRequest* request, uint32_t version) {
    if (!window || !window->hwnd || !request)
        return nullptr;
    HDC dc = GetDC(static_cast<HWND>(window->hwnd));
    if (!dc)
        return nullptr;
    int32_t format = SysChoosePixelFormat(request);
    if (format == 0)
        return nullptr;
    // A window's pixel format is set once: the first context on a window that asks another format
    // gets a new native window.
    int current = GetPixelFormat(dc);
    if (current != 0 && current != format) {
        if (window->contexts > 0 || !Win32RecreateWindow(window))
            return nullptr;
        dc = GetDC(static_cast<HWND>(window->hwnd));
        if (!dc)
            return nullptr;
    }
    const PIXELFORMATDESCRIPTOR descriptor = FixedDescriptor();
    if (!SetPixelFormat(dc, format, &descriptor))
        return nullptr;
    HGLRC glrc = wglCreateContext(dc);
    if (!glrc)
        return nullptr;
    Binding saved = Binding::Current();
    if (wglMakeCurrent(dc, glrc)) {
        CreateContextAttribsArbProc create = WglProc<CreateContextAttribsArbProc>("wglCreateContextAttribsARB");
        if (create) {
            AttributeList list;
            if (version != 0) {
                list.Add(kWglContextMajorVersion, int32_t(version / 100));
                list.Add(kWglContextMinorVersion, int32_t(version % 100));
                list.Add(kWglContextProfileMask, kWglContextCoreProfileBit);
                list.Add(kWglContextFlags, kWglContextForwardCompatibleBit);
            }
            // Refused (no such version): the legacy context stays in use.
            HGLRC versioned = create(dc, nullptr, list.End());
            if (versioned) {
                wglMakeCurrent(nullptr, nullptr);
                wglDeleteContext(glrc);
                glrc = versioned;
            }
        }
    }
    // Current nowhere afterwards: the caller's binding comes back.
    saved.Restore();
    return NewRecord(window, dc, glrc, request);
}

SysGlContext* SysGlCreateSharedContext(SysGlContext* context, const SysPixelFormatRequest* request) {
    if (!context || !context->window || !context->glrc || !context->dc)
        return nullptr;
    int format = GetPixelFormat(static_cast<HDC>(context->dc));
    if (format == 0)
        return nullptr;
    // One window's surface is not made current on two threads: the shared context draws to a
    // hidden window of the same pixel format.
    HWND surface = HiddenWindow(1);
    HDC dc = surface ? GetDC(surface) : nullptr;
    const PIXELFORMATDESCRIPTOR descriptor = FixedDescriptor();
    HGLRC shared = dc && SetPixelFormat(dc, format, &descriptor) ? wglCreateContext(dc) : nullptr;
    if (shared) {
        // Another thread's drawing in the first context can hold the share off for a moment.
        for (;;) {
            SetLastError(0);
            if (wglShareLists(static_cast<HGLRC>(context->glrc), shared))
                break;
            if (GetLastError() != ERROR_BUSY) {
                wglDeleteContext(shared);
                shared = nullptr;
                break;
            }
            _mm_pause();
        }
    }
    if (!shared) {
        if (surface)
            DestroyWindow(surface);
        return nullptr;
    }
    SysGlContext* record = NewRecord(context->window, dc, shared, request);
    record->ownSurface = surface;
    return record;
}

bool SysGlMakeCurrent(SysGlContext* context) {
    if (!context || context->madeCurrent)
        return false;
    Binding saved = Binding::Current();
    if (!wglMakeCurrent(static_cast<HDC>(context->dc), static_cast<HGLRC>(context->glrc)))
        return false;  // the record stays as it was, so a later attempt can succeed
    context->savedDc = saved.glrc ? saved.dc : nullptr;
    context->savedGlrc = saved.glrc;
    context->madeCurrent = true;
    return true;
}

void SysGlDoneCurrent(SysGlContext* context) {
    if (!context)
        return;
    Binding saved = {static_cast<HDC>(context->savedDc), static_cast<HGLRC>(context->savedGlrc)};
    saved.Restore();
    context->savedDc = nullptr;
    context->savedGlrc = nullptr;
    context->madeCurrent = false;
}

void SysGlSwapBuffers(SysGlContext* context) {
    if (context && context->dc)
        SwapBuffers(static_cast<HDC>(context->dc));
}

void SysGlSwapInterval(SysGlContext*, bool on) {
    // Looked up each time: the entry point belongs to whatever context is current now.
    SwapIntervalExtProc swapInterval = WglProc<SwapIntervalExtProc>("wglSwapIntervalEXT");
    if (swapInterval)
        swapInterval(on ? 1 : 0);
}

void SysGlDestroyContext(SysGlContext* context) {
    if (!context)
        return;
    SysGlDoneCurrent(context);
    HGLRC glrc = static_cast<HGLRC>(context->glrc);
    if (glrc) {
        if (wglGetCurrentContext() == glrc)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(glrc);
    }
    HDC dc = static_cast<HDC>(context->dc);
    HWND owner = dc ? WindowFromDC(dc) : nullptr;
    if (owner)
        ReleaseDC(owner, dc);
    // Only the thread that made a window can destroy it: from another (a worker letting its
    // context go) the making thread is asked to, and does at its next pump pass.
    HWND surface = static_cast<HWND>(context->ownSurface);
    if (surface && GetWindowThreadProcessId(surface, nullptr) == GetCurrentThreadId())
        DestroyWindow(surface);
    else if (surface)
        PostMessageW(surface, WM_CLOSE, 0, 0);
    if (context->window && context->window->contexts > 0)
        --context->window->contexts;
    delete context;
}

void* SysGlGetProcAddress(const char* name) {
    if (!name)
        return nullptr;
    // wglGetProcAddress answers for the functions beyond 1.1 (some drivers with 1, 2, 3 or -1
    // for none); the 1.1 functions are opengl32's own exports.
    intptr_t address = reinterpret_cast<intptr_t>(wglGetProcAddress(name));
    if (address >= -1 && address <= 3) {
        HMODULE library = GetModuleHandleW(L"opengl32.dll");
        address = library ? reinterpret_cast<intptr_t>(GetProcAddress(library, name)) : 0;
    }
    return reinterpret_cast<void*>(address);
}

bool SysGlIsCurrent(const SysGlContext* context) {
    return context && context->glrc && wglGetCurrentContext() == context->glrc;
}
