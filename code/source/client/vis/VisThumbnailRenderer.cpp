// VisThumbnailRenderer: the framing camera, the thumbnail's pass constants and the off-screen render.
#include "vis/VisThumbnailRenderer.h"

#include <cmath>
#include <cstring>

#include "game/Worker.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrSceneInstance.h"
#include "vis/VisScratchTarget.h"

namespace {

// A unit vector along v; the zero vector stays zero.
Vec3 Normalized(const Vec3& v) {
    // The test below is also false for a length that is not a number, so such a vector comes back
    // as zero instead of spreading through the result.
    const float length = std::sqrt(Vec3::Dot(v, v));
    return length > 0 ? v * (1.0f / length) : Vec3{0, 0, 0};
}

// An object that is not a GrDevice casts to null, and SetDevice with null just releases what was
// held.
void BindWorkerThumbnails(SharedObj* device) { VisWorkerThumbnails().SetDevice(dynamic_cast<GrDevice*>(device)); }

SharedObj* RenderWorkerThumbnail(SharedObj* asset) {
    SharedRef texture = VisWorkerThumbnails().Render(dynamic_cast<DrAsset*>(asset));
    SharedObj* handed = texture.Get();
    // The local reference gives up its count on return. Without this extra one, the raw pointer
    // could outlive the texture it names.
    if (handed)
        handed->AddRef();   // the caller's count
    return handed;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Builds a view frame, measures the box's eight corners in it, then scales the axes by the largest
// extents. Every rejection comes before the first write to camera. A box with min above max on one
// axis counts as empty.
bool VisThumbnailCamera(const Box3& bounds, Mat34& camera) {
    if (!Finite(bounds.min) || !Finite(bounds.max) || bounds.min.x > bounds.max.x || bounds.min.y > bounds.max.y ||
        bounds.min.z > bounds.max.z)
        return false;
    const Vec3 centre = (bounds.min + bounds.max) * 0.5f;
    // The direction normalizes to about (0.485, 0.728, -0.485), looking down. Crossing it with
    // world z gives a horizontal x of about (0.832, -0.555, 0), and y then comes out pointing
    // upward, about (0.269, 0.404, 0.875). A direction parallel to world z would make the first
    // cross product zero and collapse the frame.
    const Vec3 z = Normalized(Vec3{50, 75, -50});
    const Vec3 x = Normalized(Vec3::Cross(z, Vec3{0, 0, 1}));
    const Vec3 y = Normalized(Vec3::Cross(x, z));
    const Vec3 position = centre - z * 100.0f;
    // The frame is orthonormal: its inverse takes the dot products with its axes.
    float most[3] = {0, 0, 0};
    // Each bit of corner picks max or min on one axis: corner 5, binary 101, takes max.x, min.y
    // and max.z.
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const Vec3 p = {(corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                        (corner & 4) ? bounds.max.z : bounds.min.z};
        const Vec3 d = p - position;
        const float local[3] = {Vec3::Dot(d, x), Vec3::Dot(d, y), Vec3::Dot(d, z)};
        for (uint32_t k = 0; k < 3; ++k)
            most[k] = std::fmax(most[k], std::fabs(local[k]));
    }
    // One scale serves both x and y, so the square thumbnail does not distort the asset. For a box
    // from -1 to 1 on each axis, the extents are about 1.39 across and 1.55 up, so s is 1.55,
    // while t is the centre's 100 plus 1.70.
    const float s = std::fmax(most[0], most[1]);
    const float t = most[2];
    // A point or a line seen end-on spans nothing across (beyond rounding): its camera would have
    // no usable inverse.
    if (!(s > t * 1e-5f) || !(t > 0) || !std::isfinite(s) || !std::isfinite(t))
        return false;
    // The inverse of this camera divides by these lengths, so a point s to the side lands at 1 and
    // one t ahead at depth 1.
    const Vec3 axes[3] = {x * s, y * s, z * t};
    for (uint32_t c = 0; c < 3; ++c) {
        camera.linear.m[3 * c + 0] = axes[c].x;
        camera.linear.m[3 * c + 1] = axes[c].y;
        camera.linear.m[3 * c + 2] = axes[c].z;
    }
    camera.translation = position;
    return true;
}

// Called after BeginPass in Render and before the draws are added. If no constants can be
// allocated, it returns without adding these settings.
void VisAppendThumbnailConstants(DrRenderQueue& queue, const Mat34& camera, const Box3& bounds) {
    DrPassConstants* constants = AllocPassConstants(queue);
    if (!constants)
        return;
    constants->header &= ~kPassHeader_CounterClockwise;
    constants->camera = camera;
    ViewMatrixFromCamera(camera, constants->view);
    // The identity except for the negated y. The camera's scaling has already brought the bounds
    // into range, so no perspective or further depth mapping is needed.
    const float projection[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(constants->projection, projection, sizeof projection);
    constants->ambientA = Vec3{0.25f, 0.25f, 0.25f};
    constants->ambientB = Vec3{0.25f, 0.25f, 0.25f};
    const float top = bounds.max.z;
    // Both the light's place and its strength follow the height of the bounds' top. With y from -1
    // to 3 and a top of 2, the light is at (0, -1, 6) with colour 7 in each channel.
    constants->lightPosition = Vec3{0, (bounds.min.y + bounds.max.y) * 0.5f - top, 3 * top};
    constants->lightColor = Vec3{3.5f * top, 3.5f * top, 3.5f * top};
    constants->zero = 0;
    constants->flag = 0;
    constants->absorption = Vec4{0, 0, 0, 0};
    constants->waterExtra = Vec4{0, 0, 0, 0};
    std::memset(constants->tail, 0, sizeof constants->tail);
}

VisThumbnailRenderer::~VisThumbnailRenderer() { Release(); }

GrDevice* VisThumbnailRenderer::Device() const { return device.As<GrDevice>(); }

// Release must run before the assignment: it compares the old device with the current one to
// decide whether the GL names may be deleted.
void VisThumbnailRenderer::SetDevice(GrDevice* newDevice) {
    Release();
    device = newDevice;
}

void VisThumbnailRenderer::Release() {
    GrDevice* held = Device();
    // GL names mean something only in their own context, so they are deleted only while the held
    // device is current. Deleting them under another context could destroy unrelated objects that
    // have the same numbers.
    if ((framebuffer || renderbuffer) && held && GrDevice::GetCurrent() == held && gGl.BindFramebuffer) {
        gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        const GLuint names[1] = {framebuffer};
        if (framebuffer)
            gGl.DeleteFramebuffers(1, names);
        VisDeleteRenderbuffer(renderbuffer);
    }
    // Elsewhere the names are another context's: they end with it.
    framebuffer = 0;
    // Zeroed names make a second Release harmless and make the next Render build a new
    // framebuffer.
    renderbuffer = 0;
    device.Reset();
}

// Makes the texture, attaches it to the reused framebuffer, draws or clears it, then detaches it
// and builds the mips. Once the texture exists, every path reaches the detaching and mip steps, so
// a failed asset still yields a filled texture.
SharedRef VisThumbnailRenderer::Render(DrAsset* asset) {
    GrDevice* held = Device();
    if (!held || GrDevice::GetCurrent() != held || !gGl.GenFramebuffers)
        return SharedRef();
    // Made on first use, since it needs the current context. The depth-stencil storage stays
    // attached between calls, and only the colour attachment changes.
    if (!framebuffer) {
        GLuint names[1] = {0};
        gGl.GenFramebuffers(1, names);
        framebuffer = names[0];
        gGl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gGl.GenRenderbuffers(1, names);
        renderbuffer = names[0];
        gGl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gGl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_STENCIL, kThumbnailSize, kThumbnailSize);
        gGl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    }
    SharedRef made(held->NewTexture(0x3002));
    GrTexture* texture = made.As<GrTexture>();
    if (!texture)
        return SharedRef();
    texture->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, kThumbnailLevels, 1, kThumbnailSize,
                                  kThumbnailSize, 0);
    // A framebuffer kept from an earlier call is not bound at this point, because each Render ends
    // by binding 0.
    gGl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gGl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->gl_name, 0);
    // Completeness can only be judged with the colour texture attached, so this check follows the
    // attachment. On failure no instance is made, which leads to the red branch.
    const bool complete = gGl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    SharedRef instance(asset && complete ? asset->CreateInstance() : nullptr);
    Mat34 camera;
    if (DrInstance* placed = instance.As<DrInstance>()) {
        const Box3 bounds = placed->bounds;
        if (VisThumbnailCamera(bounds, camera)) {
            DrRenderQueue queue;
            queue.Reset();
            if (DrRenderPass* pass = queue.BeginPass()) {
                pass->flags = kPass_Viewport | kPass_ClearColor | kPass_ClearDepthStencil;
                const float rect[4] = {0, 0, float(kThumbnailSize), float(kThumbnailSize)};
                std::memcpy(pass->rect, rect, sizeof rect);
                std::memset(pass->clearColor, 0, sizeof pass->clearColor);
                pass->clearDepth = 1.0f;
                pass->clearStencil = 0;
            }
            // The constants are framed with the same bounds that passed the camera test above, and
            // go in ahead of the asset's draws.
            VisAppendThumbnailConstants(queue, camera, bounds);
            if (!placed->TypeName().Differs("DrSceneInstance"))
                static_cast<DrSceneInstance*>(placed)->Draw(&queue, true);
            else
                placed->Draw(&queue);
            // The queue has only collected work so far. It has to be sorted and executed while the
            // framebuffer is still bound and the instance is still alive.
            queue.Sort();
            queue.Execute();
            queue.Release();
        } else {
            const float clear[4] = {0, 0, 0, 0};
            // The state is reset first because GL clears obey the scissor and write masks left by
            // earlier drawing.
            held->ResetState();
            held->ClearColor(0, clear);
            held->ClearDepthStencil(1.0f, 0);
        }
        instance.Reset();
    } else {
        const float red[4] = {1, 0, 0, 1};
        held->ResetState();
        held->ClearColor(0, red);
        held->ClearDepthStencil(1.0f, 0);
    }
    // Detached so that the reused framebuffer keeps no hold on a texture that now belongs to the
    // caller.
    gGl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    // The smaller levels are derived from level 0, so this must follow the drawing. Eight levels
    // run from 1024 down to 8 texels a side.
    texture->GenerateMipmaps();
    return made;
}

VisThumbnailRenderer& VisWorkerThumbnails() {
    // The object is created on the first call and is not deleted, so no destructor makes GL calls
    // at program exit.
    static VisThumbnailRenderer* renderer = new VisThumbnailRenderer();   // outlives the worker's last use
    return *renderer;
}

void VisRegisterWorkerThumbnails() {
    // Both functions are local to this file, so these pointers are what lets code elsewhere call
    // them.
    g_workerDeviceOps.bindThumbnails = &BindWorkerThumbnails;
    g_workerDeviceOps.renderThumbnail = &RenderWorkerThumbnail;
}
