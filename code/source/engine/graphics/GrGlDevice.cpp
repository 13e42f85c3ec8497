// GrGlDevice: locking, presentation, clears, draws, copies, uniform uploads and the state steps
// that both OpenGL devices share.
#include "graphics/GrGlDevice.h"

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrProgram.h"
#include "graphics/GrTexture.h"
#include "platform/SysDisplay.h"
#include "platform/SysWindow.h"

namespace {

// Equations and factors of the blend word; unused indexes are 0.
const GLenum kBlendEquations[8] = {0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX, 0, 0};
// Indexed by five-bit fields of the blend word, so all 32 values stay inside the table. Only the
// first 16 are listed; the rest are 0, which is also the value of GL_ZERO.
const GLenum kBlendFactors[32] = {
    GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_SRC_ALPHA_SATURATE,
};

}  // namespace

// Fills the table that turns a wrap-mode index into its OpenGL constant. Entries 5 and 6 are 0
// when the caller reports the mode as missing.
void GrFillWrapModes(uint32_t table[kWrapModeCount], bool mirrorClampToEdge, bool mirrorClampToBorder) {
    table[0] = 0;
    table[1] = GL_REPEAT;
    table[2] = GL_CLAMP_TO_EDGE;
    table[3] = GL_CLAMP_TO_BORDER;
    table[4] = GL_MIRRORED_REPEAT;
    table[5] = mirrorClampToEdge ? 0x8743u : 0;     // GL_MIRROR_CLAMP_TO_EDGE
    table[6] = mirrorClampToBorder ? 0x8912u : 0;   // GL_MIRROR_CLAMP_TO_BORDER_EXT
}

// Hashes in the FNV-1a manner, xor then multiply, but takes a whole field at a time instead of
// single bytes. Order counts, so the same attributes listed differently give another key; an empty
// list returns the start value.
uint64_t GrGlDevice::LayoutHash(const GrVertexAttribute* attributes, uint32_t count) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](uint64_t field) { h = (h ^ field) * 0x100000001B3ull; };
    for (uint32_t i = 0; i < count; ++i) {
        const GrVertexAttribute& a = attributes[i];
        mix(a.slot);
        mix(a.stream);
        mix(a.component_type);
        mix(a.count);
        mix(a.offset);
    }
    return h;
}

// Returns the cached layout for the key or creates and stores one, so equal descriptions share one
// object. A null array is treated as empty whatever the count says.
GrLayout* GrGlDevice::NewLayout(const GrVertexAttribute* attributes, uint32_t count) {
    if (!attributes)
        count = 0;
    uint64_t key = LayoutHash(attributes, count);
    if (SharedRef* cached = layout_cache.FindValue(key))
        return cached->As<GrLayout>();
    GrLayout* layout = new GrLayout(attributes, count);
    layout_cache.FindOrInsert(key)->value = layout;
    return layout;
}

GrGlDevice::~GrGlDevice() {
    // The implementation's destructor has detached; the gate's holder gives back its permit.
    gate.Release();
}

// Refuses a second attach while a context exists. Without a request the pixel format already
// stored in the device is used. The result of the context creation is not tested here; the
// device's Initialise has to cope with a null context and report the failure.
bool GrGlDevice::AttachWithContextVersion(SysWindow* target, const SysPixelFormatRequest* request,
                                          uint32_t contextVersion) {
    if (context)
        return false;
    window = target;
    window_rect[0] = 0;
    window_rect[1] = 0;
    window_rect[2] = float(SysWindowWidth(target));
    window_rect[3] = float(SysWindowHeight(target));
    if (request)
        pixel_format = *request;
    context = SysGlCreateContext(target, &pixel_format, contextVersion);
    return Initialise();
}

GrDevice* GrGlDevice::CloneShared() {
    if (!context)
        return nullptr;
    // NewSibling makes an object of the caller's own device class, so the clone initialises by the
    // same rules. The pixel format is copied before the context is created because creation and
    // Initialise both use it.
    GrGlDevice* clone = NewSibling();
    clone->window = window;
    clone->pixel_format = pixel_format;
    clone->context = SysGlCreateSharedContext(context, &pixel_format);
    clone->Initialise();   // a clone that could not initialise has no context; its Lock fails
    return clone;
}

void GrGlDevice::UpdateContext() {}

// Never waits: a device held by another thread gives false at once. A nested call only deepens the
// nesting and does not touch the gate or the context, so each successful Lock needs its own
// Unlock.
bool GrGlDevice::Lock() {
    GrDevice* current = GetCurrent();
    if (current)   // nests on this device; another device current here refuses
        return MakeCurrent(this);
    // The gate is tried before the device becomes current here, so a device that another thread
    // holds is refused without its state being reset under that thread.
    if (!context || !gate.TryAcquire(1))
        return false;
    MakeCurrent(this);
    if (SysGlMakeCurrent(context))
        return true;
    // Both earlier steps are undone; otherwise the gate would stay taken and this thread would
    // still count as holding the device.
    gate.Release();
    ReleaseCurrent();
    return false;
}

void GrGlDevice::Unlock() {
    // Only the thread that has this device current may undo a lock; anything else would give
    // back a permit another thread holds.
    if (GetCurrent() != this)
        return;
    // Only the outermost unlock lets go of the context. It must stop being current here before the
    // gate opens, since an OpenGL context can be current on only one thread and the next holder
    // would fail to take it.
    if (CurrentNesting() == 1) {
        ReleaseBoundObjects();
        SysGlDoneCurrent(context);
        gate.Release();
    }
    ReleaseCurrent();
}

// After the swap the device state is reset and sent straight away, so a new frame does not inherit
// settings from the last one; callers must set their state again.
void GrGlDevice::Present() {
    if (context)
        SysGlSwapBuffers(context);
    EndFrame();
    ResetState();
    ApplyState();
}

void GrGlDevice::SetSwapInterval(int32_t interval) {
    // The interval is reduced to on or off: 2 and -1 both act like 1.
    if (context)
        SysGlSwapInterval(context, interval != 0);
}

// Answers from strings stored during initialisation, so no current context is needed. Unknown
// numbers give an empty string.
String GrGlDevice::GetInfo(int32_t what) {
    switch (what) {
    case 0: return renderer;
    case 1: return vendor;
    case 2: return version;
    case 3: return glsl_version;
    default: return String();
    }
}

void GrGlDevice::EnterFullscreen(const SysDisplayMode* mode) {
    if (context)
        SysEnterFullscreen(context, mode);
}

void GrGlDevice::LeaveFullscreen() {
    if (context)
        SysLeaveFullscreen(context);
}

void GrGlDevice::Finish() {
    // Sends pending state first, so that it is part of the work glFinish waits for.
    ApplyState();
    glFinish();
}

// State is applied first because glClear obeys the colour mask and the scissor test. An index
// other than 0 still applies the state but clears nothing.
void GrGlDevice::ClearColor(uint32_t index, const float rgba[4]) {
    ApplyState();
    if (index != 0)
        return;
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GrGlDevice::ClearDepthStencil(float depth, int32_t stencil) {
    // glClear obeys the depth mask as well, so the depth values change only if the applied depth
    // state allows writes.
    ApplyState();
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// State goes out before the draw that depends on it. TakeFromBudget supplies the OpenGL mode and
// the count to draw, and n, not count, is what is passed on. With an unknown primitive no draw is
// issued, though the statistics still count the call.
void GrGlDevice::DrawArrays(uint32_t primitive, uint32_t first, uint32_t count) {
    ApplyState();
    uint32_t mode;
    bool known;
    uint32_t n = TakeFromBudget(primitive, count, &mode, &known);
    if (known)
        glDrawArrays(mode, GLint(first), GLsizei(n));
    stats.draws++;
}

// Indices are 16 bits wide and byteOffset is in bytes within the bound index buffer, so starting
// at index 300 means passing 600.
void GrGlDevice::DrawElements(uint32_t primitive, uint32_t byteOffset, uint32_t count) {
    ApplyState();
    uint32_t mode;
    bool known;
    uint32_t n = TakeFromBudget(primitive, count, &mode, &known);
    if (known)
        glDrawElements(mode, GLsizei(n), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(uintptr_t(byteOffset)));
    stats.indexed_draws++;
}

// Unlike DrawElements this reads 32-bit indices, so index 300 lies at byte 1200. start and end are
// the lowest and highest vertex index used. Where the entry point is missing, the budget and the
// statistics are still updated but nothing is drawn.
void GrGlDevice::DrawRangeElements(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t start,
                                   uint32_t end) {
    ApplyState();
    uint32_t mode;
    bool known;
    uint32_t n = TakeFromBudget(primitive, count, &mode, &known);
    if (known && gGl.DrawRangeElements)
        gGl.DrawRangeElements(mode, start, end, GLsizei(n), GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(uintptr_t(byteOffset)));
    stats.range_draws++;
}

// Copies from the framebuffer into an existing level of the texture, using unit 0 as a workplace.
// rect holds two corners, not a corner and a size; a null destination means the origin of the
// level.
void GrGlDevice::CopyFramebufferToTexture(GrTexture* texture, uint32_t level, const Vec3* destination,
                                          const float rect[4]) {
    if (!texture)
        return;
    ApplyState();
    if (texture->gl_name == 0)
        return;
    // Done after ApplyState, which may itself change the active unit and its bindings.
    gGl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(texture->gl_target, texture->gl_name);
    CopyTextureBound(texture->gl_target);
    int32_t x = GrRoundToInt(rect[0]), y = GrRoundToInt(rect[1]);
    // The size is rounded from the difference, not from the rounded edges: from 0.4 to 10.6 the
    // start is 0 and the width 10, where rounded edges would give 11.
    int32_t w = GrRoundToInt(rect[2] - rect[0]), h = GrRoundToInt(rect[3] - rect[1]);
    int32_t dx = GrRoundToInt(destination ? destination->x : 0.0f);
    int32_t dy = GrRoundToInt(destination ? destination->y : 0.0f);
    int32_t dz = GrRoundToInt(destination ? destination->z : 0.0f);
    switch (texture->gl_target) {
    case GL_TEXTURE_1D:
        // A one-dimensional texture takes a single row, so the height and the other destination
        // coordinates are not used.
        glCopyTexSubImage1D(GL_TEXTURE_1D, GLint(level), dx, x, y, w);
        break;
    case GL_TEXTURE_2D:
        glCopyTexSubImage2D(texture->gl_target, GLint(level), dx, dy, x, y, w, h);
        break;
    case GL_TEXTURE_3D:
        // Writes one slice, chosen by dz.
        gGl.CopyTexSubImage3D(GL_TEXTURE_3D, GLint(level), dx, dy, dz, x, y, w, h);
        break;
    default:   // cube maps and the rest: no copy
        break;
    }
    dirty |= kDirty_Texture0;   // unit 0 now holds this texture
}

// glUniform calls act on the program in use, so a pending program change is sent first; otherwise
// the values would land in the previous program. Other state stays pending. With no program the
// upload is dropped. GL_FALSE means the matrices are already in column order.
void GrGlDevice::SetUniformMat4Array(int32_t location, uint32_t count, const float* data) {
    if (dirty & kDirty_Program)
        ApplyProgram();
    if (current_program != 0)
        gGl.UniformMatrix4fv(location, GLsizei(count), GL_FALSE, data);
}

// count is in vectors, so 3 reads 12 floats from data.
void GrGlDevice::SetUniformVec4Array(int32_t location, uint32_t count, const float* data) {
    if (dirty & kDirty_Program)
        ApplyProgram();
    if (current_program != 0)
        gGl.Uniform4fv(location, GLsizei(count), data);
}

void GrGlDevice::SetUniformInt(int32_t location, int32_t value) {
    if (dirty & kDirty_Program)
        ApplyProgram();
    if (current_program != 0)
        gGl.Uniform1i(location, value);
}

// Also reached from the uniform setters ahead of a draw; clearing the bit here keeps the next
// ApplyState from binding the program again. current_program mirrors what the context uses and is
// 0 when none is set.
void GrGlDevice::ApplyProgram() {
    GrProgram* bound = program.As<GrProgram>();
    uint32_t name = bound ? bound->gl_name : 0;
    gGl.UseProgram(name);
    current_program = name;
    stats.program_binds++;
    dirty &= ~kDirty_Program;
}

// Touches only units whose dirty bit is set, kDirty_Texture0 shifted by the unit number.
void GrGlDevice::ApplyTextures() {
    for (uint32_t unit = 0; unit < kDeviceTextureUnits; ++unit) {
        if (!(dirty & (kDirty_Texture0 << unit)))
            continue;
        gGl.ActiveTexture(GL_TEXTURE0 + unit);
        if (GrTexture* texture = textures[unit].As<GrTexture>()) {
            glBindTexture(texture->gl_target, texture->gl_name);
        } else {
            // A unit keeps a separate binding for each target, so emptying it means unbinding all
            // four.
            glBindTexture(GL_TEXTURE_1D, 0);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_3D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        }
        stats.texture_binds[unit]++;
    }
    dirty &= ~kDirty_Textures;
}

// Unpacks the raster word: bit 0 lines, bits 1-2 culling, bit 3 counter-clockwise front faces, bit
// 4 scissor, bit 6 multisampling. For example 0x0C gives filled polygons, counter-clockwise fronts
// and, from (0x0C >> 1) & 3 = 2, culled back faces.
void GrGlDevice::ApplyRaster() {
    uint32_t word = uint32_t(raster_state);
    glPolygonMode(GL_FRONT_AND_BACK, (word & 0x1) ? GL_LINE : GL_FILL);
    glFrontFace((word & 0x8) ? GL_CCW : GL_CW);
    static const GLenum kCullFaces[4] = {0, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    uint32_t cull = (word >> 1) & 3;
    // Value 0 means no culling; its table entry is a placeholder that never reaches glCullFace.
    if (cull != 0) {
        glEnable(GL_CULL_FACE);
        glCullFace(kCullFaces[cull]);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (word & 0x10)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    if (word & 0x40)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    stats.raster_applies++;
    dirty &= ~kDirty_Raster;
}

void GrGlDevice::ApplyViewport() {
    // A rectangle whose minimum exceeds its maximum on either axis stands for the full window. An
    // empty one with equal edges does not.
    if (viewport[0] > viewport[2] || viewport[1] > viewport[3]) {   // the whole window, as it is now
        glViewport(0, 0, GLsizei(SysWindowWidth(window)), GLsizei(SysWindowHeight(window)));
    } else {
        int32_t r[4];
        GrRectToApi(viewport, r);
        glViewport(r[0], r[1], r[2], r[3]);
    }
    dirty &= ~kDirty_Viewport;
}

// Sends only the rectangle; whether it has effect is decided by bit 0x10 in ApplyRaster.
void GrGlDevice::ApplyScissor() {
    int32_t r[4];
    GrRectToApi(scissor, r);
    glScissor(r[0], r[1], r[2], r[3]);
    dirty &= ~kDirty_Scissor;
}

void GrGlDevice::ApplyDepth() {
    uint64_t word = depth_state;
    if (word & 0x1) {
        glEnable(GL_DEPTH_TEST);
        // OpenGL numbers its eight comparisons consecutively from GL_NEVER, so the three-bit field
        // is simply added. The word 0x7 tests and writes with field 1, which is GL_LESS.
        glDepthFunc(GL_NEVER + uint32_t((word >> 2) & 7));
    } else if (word & 0x2) {   // writes without a test: the test passes always
        // OpenGL does not write depth while the test is disabled, so the test has to be on even
        // when nothing is to be rejected.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask((word & 0x2) ? GL_TRUE : GL_FALSE);
    dirty &= ~kDirty_Depth;
}

// Bits 0-2 hold the colour equation, 3-7 and 8-12 its source and destination factors; 13-25 repeat
// this for alpha, and 26-29 are the write mask. 0x3C000629 decodes to equation 1 (add), source 5
// (source alpha), destination 6 (one minus source alpha), no separate alpha and all four channels
// written. The caller clears the dirty bit.
void GrGlDevice::ApplyBlendWord() {
    uint32_t word = blend_state;
    uint32_t colourEquation = word & 7, alphaEquation = (word >> 13) & 7;
    // A non-zero alpha equation selects separate blending; with 0 there, the colour settings also
    // apply to alpha.
    if (alphaEquation != 0) {
        glEnable(GL_BLEND);
        gGl.BlendEquationSeparate(kBlendEquations[colourEquation], kBlendEquations[alphaEquation]);
        gGl.BlendFuncSeparate(kBlendFactors[(word >> 3) & 31], kBlendFactors[(word >> 8) & 31],
                              kBlendFactors[(word >> 16) & 31], kBlendFactors[(word >> 21) & 31]);
    } else if (colourEquation != 0) {
        glEnable(GL_BLEND);
        gGl.BlendEquation(kBlendEquations[colourEquation]);
        glBlendFunc(kBlendFactors[(word >> 3) & 31], kBlendFactors[(word >> 8) & 31]);
    } else {
        glDisable(GL_BLEND);
    }
    // Sent even when blending is off, because the write mask works independently of it.
    glColorMask((word >> 26) & 1 ? GL_TRUE : GL_FALSE, (word >> 27) & 1 ? GL_TRUE : GL_FALSE,
                (word >> 28) & 1 ? GL_TRUE : GL_FALSE, (word >> 29) & 1 ? GL_TRUE : GL_FALSE);
}
