// VisThumbnailRenderer: draws one render asset off screen into a new 1024 x 1024 texture of eight
// mip levels, seen from a fixed direction and framed to its bounds; the worker's thumbnails.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"

class DrAsset;
class DrRenderQueue;
class GrDevice;

// Side of the thumbnail texture and of its depth-stencil renderbuffer.
const uint32_t kThumbnailSize = 1024;
// Mip levels of a thumbnail texture.
const uint32_t kThumbnailLevels = 8;

// The camera a thumbnail is seen through: from the direction (50, 75, -50), 100 units before the
// bounds' centre, scaled so that its inverse maps the bounds into -1..1 across and up and their
// depth into 0..1. False (camera untouched) for empty, flat or non-finite bounds, which have no
// such camera.
bool VisThumbnailCamera(const Box3& bounds, Mat34& camera);

// Appends the thumbnail's pass constants to the queue: the camera, its view, a projection that
// flips y (so the front faces turn clockwise), ambient 0.25, a light above the bounds, no water.
void VisAppendThumbnailConstants(DrRenderQueue& queue, const Mat34& camera, const Box3& bounds);

// Used on the worker thread with its device current; SetDevice and Release on the main thread
// only while the worker is stopped. Framebuffers belong to the context that made them.
class VisThumbnailRenderer {
public:
    // No device, no framebuffer.
    VisThumbnailRenderer() = default;
    // Release.
    ~VisThumbnailRenderer();
    VisThumbnailRenderer(const VisThumbnailRenderer&) = delete;
    VisThumbnailRenderer& operator=(const VisThumbnailRenderer&) = delete;

    // Release, then holds the device (counted; null allowed).
    void SetDevice(GrDevice* device);
    // Deletes the framebuffer and its renderbuffer when the held device is current on this thread
    // (else their names go with the device's context); drops the device.
    void Release();
    // A new texture (counted) holding the asset drawn and framed, with its mip levels built: red
    // for a null asset or an incomplete framebuffer, cleared to transparent for bounds without a
    // camera. Null, with nothing made, unless the held device is this thread's current device.
    SharedRef Render(DrAsset* asset);

    GrDevice* Device() const;
    uint32_t Framebuffer() const { return framebuffer; }
    uint32_t Renderbuffer() const { return renderbuffer; }

private:
    SharedRef device;
    uint32_t framebuffer = 0;
    uint32_t renderbuffer = 0;
};

// The worker's thumbnail renderer (main thread binds it, the worker draws with it).
VisThumbnailRenderer& VisWorkerThumbnails();
// Lets the worker bind VisWorkerThumbnails to its device and draw asset thumbnails with it.
void VisRegisterWorkerThumbnails();
