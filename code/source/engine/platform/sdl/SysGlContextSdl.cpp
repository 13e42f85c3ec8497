// SysGlContextSdl: OpenGL contexts through SDL's GL interface (EGL or GLX below it).
#include <cstring>

#include "core/Array.h"
#include "platform/SysGlContext.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

// Framebuffer formats that were made at least once; a format number is an index + 1.
Array<SdlGlFormat> gFormats;

// Requests already answered, so a probe runs once per distinct request.
struct ChosenFormat {
    SysPixelFormatRequest request;
    int32_t format;
};
Array<ChosenFormat> gChosen;

int32_t FormatNumber(const SdlGlFormat& format) {
    for (uint32_t i = 0; i < gFormats.Count(); ++i)
        if (std::memcmp(&gFormats[i], &format, sizeof format) == 0)
            return int32_t(i + 1);
    return int32_t(gFormats.Append(format) + 1);
}

// The thread's binding, saved around operations that SDL makes current as a side effect.
struct Binding {
    SDL_Window* window;
    SDL_GLContext context;
    static Binding Current() { return {SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext()}; }
    void Restore() const { SDL_GL_MakeCurrent(context ? window : nullptr, context); }
};

void SetContextVersion(uint32_t version) {
    if (version != 0) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, int(version / 100));
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, int(version % 100));
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    } else {
        // SDL's defaults: no profile and no flags, the driver's default context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    }
}

// A framebuffer of the format can be made: a hidden 16 x 16 probe window and a context on it.
bool ProbeFormat(const SdlGlFormat& format) {
    SdlApplyGlFormat(format);
    SetContextVersion(0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe)
        return false;
    Binding saved = Binding::Current();
    SDL_GLContext context = SDL_GL_CreateContext(probe);
    saved.Restore();
    if (context)
        SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(probe);
    return context != nullptr;
}

SysGlContext* NewRecord(SysWindow* window, SDL_Window* surface, SDL_GLContext context,
                        const SysPixelFormatRequest* request) {
    SysGlContext* record = new SysGlContext();
    record->window = window;
    record->dc = surface;
    record->glrc = context;
    if (request)
        record->request = *request;
    return record;
}

}  // namespace

void SdlApplyGlFormat(const SdlGlFormat& format) {
    int red = format.colorBits >= 24 ? 8 : format.colorBits == 16 ? 5 : format.colorBits / 3;
    int green = format.colorBits == 16 ? 6 : red;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, format.srgb);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format.samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, format.samples);
}

const SdlGlFormat* SdlGlFormatOf(int32_t number) {
    return number >= 1 && uint32_t(number) <= gFormats.Count() ? &gFormats[uint32_t(number - 1)] : nullptr;
}

int32_t SysChoosePixelFormat(const SysPixelFormatRequest* request) {
    if (!request || !SdlVideoReady())
        return 0;
    for (uint32_t i = 0; i < gChosen.Count(); ++i)
        if (std::memcmp(&gChosen[i].request, request, sizeof *request) == 0)
            return gChosen[i].format;
    // The exact request, then without multisampling, then without sRGB, keeping the colour,
    // depth and stencil bits; the fixed 24-bit colour, 8-bit alpha format only when all fail.
    SdlGlFormat exact = {request->colorBits, request->alphaBits, request->depthBits, request->stencilBits,
                         uint16_t((request->flags & kPixelFormat_Srgb) ? 1 : 0),
                         uint16_t((request->flags & kPixelFormat_Multisample) ? request->samples : 0)};
    SdlGlFormat candidates[4] = {exact, exact, exact, {24, 8, 0, 0, 0, 0}};
    candidates[1].samples = 0;
    candidates[2].samples = 0;
    candidates[2].srgb = 0;
    int32_t chosen = 0;
    for (int i = 0; i < 4 && chosen == 0; ++i) {
        if (i > 0 && std::memcmp(&candidates[i], &candidates[i - 1], sizeof exact) == 0)
            continue;
        if (ProbeFormat(candidates[i]))
            chosen = FormatNumber(candidates[i]);
    }
    gChosen.Append({*request, chosen});
    return chosen;
}

SysGlContext* SysGlCreateContext(SysWindow* window, const SysPixelFormatRequest* request, uint32_t version) {
    if (!window || !window->native || !request)
        return nullptr;
    int32_t format = SysChoosePixelFormat(request);
    if (format == 0)
        return nullptr;
    // A window's framebuffer format is fixed when its surface is made: the first context on a
    // window that asks another format gets the inner window made again.
    if (window->glFormat != format) {
        if (window->contexts > 0 || !SdlRecreateWindow(window, format))
            return nullptr;
    }
    SdlApplyGlFormat(*SdlGlFormatOf(format));
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    Binding saved = Binding::Current();
    SetContextVersion(version);
    SDL_GLContext context = SDL_GL_CreateContext(window->native);
    if (!context && version != 0) {  // refused: the driver's default context instead
        SetContextVersion(0);
        context = SDL_GL_CreateContext(window->native);
    }
    saved.Restore();
    SetContextVersion(0);
    if (!context)
        return nullptr;
    ++window->contexts;
    return NewRecord(window, window->native, context, request);
}

SysGlContext* SysGlCreateSharedContext(SysGlContext* context, const SysPixelFormatRequest* request) {
    if (!context || !context->window || !context->glrc)
        return nullptr;
    SysWindow* window = context->window;
    const SdlGlFormat* format = SdlGlFormatOf(window->glFormat);
    if (!format)
        return nullptr;
    // One surface cannot be current on two threads: the shared context gets a hidden one.
    SdlApplyGlFormat(*format);
    SetContextVersion(0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_Window* surface = SDL_CreateWindow("shared", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!surface)
        return nullptr;
    Binding saved = Binding::Current();
    SDL_GLContext shared = nullptr;
    // SDL shares with the current context: bind the first one here unless it already is.
    if (saved.context == context->glrc ||
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->dc), context->glrc) == 0) {
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        shared = SDL_GL_CreateContext(surface);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    }
    saved.Restore();
    if (!shared) {
        SDL_DestroyWindow(surface);
        return nullptr;
    }
    ++window->contexts;
    SysGlContext* record = NewRecord(window, surface, shared, request);
    record->ownSurface = surface;
    return record;
}

bool SysGlMakeCurrent(SysGlContext* context) {
    if (!context || context->madeCurrent)
        return false;
    Binding saved = Binding::Current();
    if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->dc), context->glrc) != 0)
        return false;  // the record stays as it was, so a later attempt can succeed
    context->savedDc = saved.context ? saved.window : nullptr;
    context->savedGlrc = saved.context;
    context->madeCurrent = true;
    return true;
}

void SysGlDoneCurrent(SysGlContext* context) {
    if (!context)
        return;
    Binding saved = {static_cast<SDL_Window*>(context->savedDc), context->savedGlrc};
    saved.Restore();
    context->savedDc = nullptr;
    context->savedGlrc = nullptr;
    context->madeCurrent = false;
}

void SysGlSwapBuffers(SysGlContext* context) {
    if (context && context->dc)
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(context->dc));
}

void SysGlSwapInterval(SysGlContext*, bool on) {
    if (SDL_GL_GetCurrentContext())
        SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void SysGlDestroyContext(SysGlContext* context) {
    if (!context)
        return;
    SysGlDoneCurrent(context);
    if (context->glrc) {
        if (SDL_GL_GetCurrentContext() == context->glrc)
            SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context->glrc);
    }
    if (context->ownSurface)
        SDL_DestroyWindow(static_cast<SDL_Window*>(context->ownSurface));
    if (context->window && context->window->contexts > 0)
        --context->window->contexts;
    delete context;
}

void* SysGlGetProcAddress(const char* name) {
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

bool SysGlIsCurrent(const SysGlContext* context) {
    return context && context->glrc && SDL_GL_GetCurrentContext() == context->glrc;
}
