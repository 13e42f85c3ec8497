// VisScratchTarget: making, binding and releasing the framebuffer of the oversized image passes.
#include "vis/VisScratchTarget.h"

#include <algorithm>
#include <cmath>

#include "graphics/GlEntryPoints.h"
#include "platform/SysGlContext.h"
#include "scene/render/DrRenderCommand.h"
#include "scene/render/DrRenderQueue.h"

// The entry point is looked up on the first call and kept in a function-local static, so a context
// must already be current then. If the lookup fails, or the name is 0, the call does nothing.
void VisDeleteRenderbuffer(uint32_t name) {
    static const auto remove =
        reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(SysGlGetProcAddress("glDeleteRenderbuffers"));
    if (remove && name) {
        const GLuint names[1] = {name};
        remove(1, names);
    }
}

// Takes the largest right and bottom edge over the copying passes, so one framebuffer serves them
// all. A pass lying further in still counts towards the size, but does not by itself cause a
// framebuffer to be made.
bool VisScratchTarget::Prepare(const DrRenderQueue& queue, float windowWidth, float windowHeight, bool wantSrgb) {
    int needWidth = 0, needHeight = 0;
    bool beyond = false;
    for (const DrRenderPass& pass : queue.Passes()) {
        if (!(pass.flags & kPass_CopyToTexture))
            continue;
        const float x1 = std::max(pass.rect[0], pass.rect[2]);
        const float y1 = std::max(pass.rect[1], pass.rect[3]);
        // Written as a negated comparison so that a NaN edge is skipped too and never reaches the
        // conversion to int.
        if (!(x1 <= 16384.0f && y1 <= 16384.0f))   // no pass asks that much; guards the sizes below
            continue;
        beyond = beyond || x1 > windowWidth || y1 > windowHeight;
        needWidth = std::max(needWidth, int(std::ceil(x1)));
        needHeight = std::max(needHeight, int(std::ceil(y1)));
    }
    if (!beyond || needWidth < 1 || needHeight < 1 || !gGl.GenFramebuffers || !gGl.GenRenderbuffers)
        return false;
    // The framebuffer is kept while both extents suffice and the encoding matches. A 4096 x 1024
    // one asked for 2048 x 2048 fails on height and is remade at exactly 2048 x 2048.
    if (framebuffer && needWidth <= width && needHeight <= height && wantSrgb == srgb)
        return true;
    Release();
    GLuint names[1] = {0};
    gGl.GenFramebuffers(1, names);
    framebuffer = names[0];
    gGl.GenRenderbuffers(1, names);
    colour = names[0];
    gGl.GenRenderbuffers(1, names);
    depth = names[0];
    width = needWidth;
    height = needHeight;
    srgb = wantSrgb;
    gGl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The window writes its colours through the same encoding, so the images come out as they
    // would have from the window's framebuffer.
    gGl.BindRenderbuffer(GL_RENDERBUFFER, colour);
    gGl.RenderbufferStorage(GL_RENDERBUFFER, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height);
    gGl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    gGl.BindRenderbuffer(GL_RENDERBUFFER, depth);
    gGl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gGl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    gGl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool complete = gGl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window's framebuffer is bound again by now, and Release zeroes the names and sizes, so
    // the next Prepare cannot take the incomplete one for usable.
    if (!complete)
        Release();
    return complete;
}

void VisScratchTarget::BindFor(void* self, const DrRenderPass& pass) {
    const auto* target = static_cast<const VisScratchTarget*>(self);
    // Name 0 is the window's framebuffer. The target is read for each pass, so it must outlive the
    // queue's use of it.
    gGl.BindFramebuffer(GL_FRAMEBUFFER, (pass.flags & kPass_CopyToTexture) ? target->framebuffer : 0);
}

void VisScratchTarget::Attach(DrRenderQueue& queue) {
    queue.passTarget = &VisScratchTarget::BindFor;
    queue.passTargetUser = this;
}

void VisScratchTarget::Detach(DrRenderQueue& queue) {
    queue.passTarget = nullptr;
    queue.passTargetUser = nullptr;
    // Detach may run where the entry points were not found, hence the test.
    if (gGl.BindFramebuffer)
        gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// May be called repeatedly: the names are zeroed at the end, and a zero name is skipped by both
// kinds of deletion.
void VisScratchTarget::Release() {
    if (framebuffer && gGl.DeleteFramebuffers) {
        gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        const GLuint names[1] = {framebuffer};
        gGl.DeleteFramebuffers(1, names);
    }
    VisDeleteRenderbuffer(colour);
    VisDeleteRenderbuffer(depth);
    framebuffer = colour = depth = 0;
    width = height = 0;
}
