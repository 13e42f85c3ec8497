// VisScratchTarget: a framebuffer of the window's context for the passes that render an image
// larger than the window, which a copy out of the window's own framebuffer would cut off.
#pragma once
#include <cstdint>

class DrRenderQueue;
struct DrRenderPass;

// Used on the thread whose context is current (the main thread); its names belong to that context.
class VisScratchTarget {
public:
    // No framebuffer yet.
    VisScratchTarget() = default;
    VisScratchTarget(const VisScratchTarget&) = delete;
    VisScratchTarget& operator=(const VisScratchTarget&) = delete;

    // True when a pass of the sorted queue that copies into an image has a rectangle reaching past
    // the window's width or height: the framebuffer then exists, at least as large as every such
    // rectangle, with a colour buffer of the window's encoding (sRGB or not) and a depth buffer.
    // False when no pass needs it, or when the device offers no framebuffer objects or the
    // framebuffer is incomplete (the passes then draw into the window as before).
    bool Prepare(const DrRenderQueue& queue, float windowWidth, float windowHeight, bool srgb);
    // Points the queue's passes that copy into an image here and every other pass at the window.
    void Attach(DrRenderQueue& queue);
    // Undoes Attach and binds the window's framebuffer again.
    void Detach(DrRenderQueue& queue);
    // Deletes the framebuffer and its buffers; call with the context that made them current.
    void Release();

    uint32_t Framebuffer() const { return framebuffer; }
    int Width() const { return width; }
    int Height() const { return height; }

private:
    static void BindFor(void* self, const DrRenderPass& pass);

    uint32_t framebuffer = 0;
    uint32_t colour = 0;
    uint32_t depth = 0;
    int width = 0;
    int height = 0;
    bool srgb = false;
};

// Deletes a renderbuffer of the current context (glDeleteRenderbuffers, fetched on first use).
void VisDeleteRenderbuffer(uint32_t name);
