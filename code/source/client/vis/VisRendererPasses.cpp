// VisRenderer: the reflection images and proxies it makes at start-up and places at attach, and the
// six passes of a frame with a tank.
#include <cstring>

#include "game/GameCamera.h"
#include "game/GameTankView.h"
#include "graphics/GrDevice.h"
#include "graphics/GrGlDevice.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "scene/render/DrInstance.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisProxyMeshes.h"
#include "vis/VisRenderPasses.h"
#include "vis/VisRenderer.h"

namespace {

// Turns one tank into five reflection or refraction images and a main view whose quads show them
// on the water and glass. CreateReflectionProxies makes the images and quad materials, and
// PlaceProxies later fits the quads to a tank, so it has to run second. The passes start from
// mainCamera, which must be current, and hand their results on through passViews, passCameras and
// passProjections. The pane passes therefore go before the pane-surface passes, whose cameras they
// compute, and MainPass goes last because it turns the earlier views and projections into texture
// matrices.
const uint32_t kImageSizes[kVisImage_Count][2] = {{256, 512}, {256, 512}, {256, 256}, {256, 256}, {1024, 256}};
const uint32_t kOffscreenPass = kPass_Viewport | kPass_ClearColor | kPass_ClearDepthStencil | kPass_CopyToTexture;

// The image each quad shows and whether its material also takes the waves.
const struct {
    // Rows follow VisProxyIndex. Each pane-surface image has two rows: the one without waves is
    // drawn by SurfacePass, the one with waves by PanePass.
    uint32_t image;
    bool waves;
} kQuadImages[kVisProxy_QuadCount] = {
    {kVisImage_LeftPane, false},        {kVisImage_RightPane, false},       {kVisImage_LeftPaneSurface, false},
    {kVisImage_RightPaneSurface, false}, {kVisImage_Surface, true},          {kVisImage_LeftPaneSurface, true},
    {kVisImage_RightPaneSurface, true},
};

// The axes become the columns of the linear part, so a local point (a, b, 0) lands at origin + a *
// u + b * v. The lengths of u and v carry the quad's size.
Mat34 QuadFrame(const Vec3& u, const Vec3& v, const Vec3& normal, const Vec3& origin) {
    Mat34 m;
    const Vec3 axes[3] = {u, v, normal};
    for (int c = 0; c < 3; ++c) {
        m.linear.m[3 * c] = axes[c].x;
        m.linear.m[3 * c + 1] = axes[c].y;
        m.linear.m[3 * c + 2] = axes[c].z;
    }
    m.translation = origin;
    return m;
}

// Does nothing for a null reference or another material type, so callers need not check that a
// quad got its material.
void SetTextureMatrix(const SharedRef& material, const Mat4& matrix) {
    if (auto* vis = dynamic_cast<VisMaterial*>(material.Get()))
        std::memcpy(vis->textureTransform, matrix.m, sizeof matrix.m);
}

// The fallback is static because a reference is returned; a local identity would be gone by the
// time the caller read it.
const Mat34& InstanceMatrix(const SharedRef& instance) {
    static const Mat34 identity = Mat34::Identity();
    const DrInstance* held = instance.As<DrInstance>();
    return held ? held->matrix : identity;
}

}  // namespace

// SurfacePass runs before PanePass and can read the pane-surface views and projections, so the
// first frame after an attach needs defined values here rather than those of the previous tank.
void VisRenderer::ResetPassState() {
    for (uint32_t i = 0; i < kVisView_Count; ++i) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                passViews[i][r][c] = r == c ? 1.0f : 0.0f;
        passCameras[i] = Mat34::Identity();
        passProjections[i].SetScaledIdentity(1.0f);
    }
}

void VisRenderer::CreateReflectionProxies(GrDevice* device) {
    for (uint32_t i = 0; i < kVisImage_Count; ++i) {
        GrTexture* texture = device->NewTexture(0x3002);
        images[i] = texture;
        if (!texture)
            continue;
        // The sizes must agree with the rectangles written out in the passes, since a pass draws
        // at that size and copies the result into this image.
        texture->CreateFromParameters(kDimension_2D, kLayout_RGB, kType_Unorm8, 0, 1, kImageSizes[i][0],
                                      kImageSizes[i][1], 0);
        // Lookups outside 0 to 1 fold back into the image instead of jumping to its opposite edge.
        texture->SetWrap(kWrap_MirroredRepeat);
    }
    for (uint32_t i = 0; i < kVisProxy_QuadCount; ++i) {
        proxies[i] = CreateQuadProxy(proxyMaterials[i]);
        if (auto* material = dynamic_cast<VisMaterial*>(proxyMaterials[i].Get())) {
            // The images already exist at this point, so the material can take its own; the fields
            // are filled in before SelectProgram is called.
            material->reflection = true;
            material->waves = kQuadImages[i].waves;
            material->reflectionTexture = images[kQuadImages[i].image];
            material->SelectProgram(device);
        }
    }
    // The frame's shape depends on the tank's measurements, so it stays empty until PlaceProxies
    // builds it, and DrawProxy skips it until then.
    proxies[kVisProxy_GlassFrame].Reset();
}

// The tank must not be null. It is centred on x and runs from 0 to depth in y and 0 to height in
// z: with w = 4, d = 2 and h = 3 the panes stand at x = -2 and x = 2 and the water lies at z = 3.
void VisRenderer::PlaceProxies(GameTankView* tank) {
    const float w = tank->Width(), h = tank->Height(), d = tank->Depth();
    const Mat34 left = QuadFrame({0, d, 0}, {0, 0, h}, {-1, 0, 0}, {-w / 2, 0, 0});
    // This quad starts at y = d and runs back to 0, opposite to the left one.
    const Mat34 right = QuadFrame({0, -d, 0}, {0, 0, h}, {-1, 0, 0}, {w / 2, d, 0});
    const Mat34 surface = QuadFrame({w, 0, 0}, {0, d, 0}, {0, 0, 1}, {-w / 2, 0, h});
    // The order is that of VisProxyIndex. Quads sharing a plane share a frame: the three water
    // quads all lie at the tank's height.
    const Mat34* placements[kVisProxy_QuadCount] = {&left, &right, &left, &right, &surface, &surface, &surface};
    for (uint32_t i = 0; i < kVisProxy_QuadCount; ++i)
        if (DrInstance* instance = proxies[i].As<DrInstance>())
            instance->matrix = *placements[i];

    proxies[kVisProxy_GlassFrame] = CreateGlassFrameProxy(w, h, d, tank->GlassThickness(), frameMaterial, glassMaterial);
    if (auto* frame = dynamic_cast<VisMaterial*>(frameMaterial.Get())) {
        frame->frame = true;
        frame->SelectProgram(Device());
    }
    if (auto* glass = dynamic_cast<VisMaterial*>(glassMaterial.Get())) {
        glass->fog = false;
        glass->reflection = true;
        glass->glass = true;
        // The glass shows the same image as the water surface, which is why MainPass gives both
        // the same texture matrix.
        glass->reflectionTexture = images[kVisImage_Surface];
        glass->SelectProgram(Device());
    }
}

void VisRenderer::DrawProxy(uint32_t index) {
    DrInstance* instance = proxies[index].As<DrInstance>();
    // proxyMaterials has entries for the quads alone, so the glass frame's index would read past
    // its end. The frame is drawn when at least one of its two materials exists.
    const bool hasMaterial = index == kVisProxy_GlassFrame ? (frameMaterial.Get() || glassMaterial.Get())
                                                           : proxyMaterials[index].Get() != nullptr;
    if (instance && hasMaterial)
        instance->Draw(&queue);
}

void VisRenderer::QueueDragPreview() {
    DrInstance* preview = dynamic_cast<DrInstance*>(g_dragghost.Get());
    if (!preview)
        return;
    queue.drawParams[0] = g_placefree ? Vec4{2.0f, 2.0f, 2.0f, 0.5f} : Vec4{4.0f, 0.25f, 0.25f, 0.5f};
    preview->Draw(&queue);
    // The reference keeps the instance alive for the queued draw even if g_dragghost is cleared
    // before the queue executes.
    heldPreview = g_dragghost;
}

void VisRenderer::SurfacePass() {
    GameTankView* tank = TankOnScreen();
    if (!tank)
        return;
    DrRenderPass* pass = queue.BeginPass();
    if (!pass)
        return;
    pass->flags = kOffscreenPass;
    const float rect[4] = {0, 0, 1024, 256};
    std::memcpy(pass->rect, rect, sizeof rect);
    pass->texture = images[kVisImage_Surface];

    const float height = tank->Height();
    const Vec3& eye = mainCamera.translation;
    // From under the water the surface is a mirror; from above it bends the view.
    const float f = height > eye.z ? -1.0f : VisRefractionFactor(InstanceMatrix(proxies[kVisProxy_WaterSurface]), eye, 0, 1);
    Mat34& camera = passCameras[kVisView_Surface];
    // With f = -1 the camera is mirrored in the water plane: for a height of 3, an eye at z = 2
    // moves to z = 4.
    camera = VisCompressCamera(mainCamera, 2, height, f);
    ViewMatrixFromCamera(camera, passViews[kVisView_Surface]);
    passProjections[kVisView_Surface] = FitQuadProjection(camera, InstanceMatrix(proxies[kVisProxy_WaterSurface]));
    AppendPassConstants(queue, camera, passProjections[kVisView_Surface], f < 0.0f, tank);
    tank->Render(queue);

    if (f < 0.0f) {
        // The pane-surface views and projections are last frame's: those passes run after this one.
        for (uint32_t view : {kVisView_LeftPaneSurface, kVisView_RightPaneSurface}) {
            const uint32_t quad = view == kVisView_LeftPaneSurface ? kVisProxy_LeftPaneSurface : kVisProxy_RightPaneSurface;
            // Projection times view times quad frame takes a point of the quad from local
            // coordinates to its place in the image that view rendered.
            const Mat34 frame = ApplyViewToFrame(passViews[view], InstanceMatrix(proxies[quad]));
            SetTextureMatrix(proxyMaterials[quad], Mat4::Multiply(passProjections[view], VisFrameMatrix4(frame)));
            DrawProxy(quad);
        }
    } else {
        DrawProxy(kVisProxy_LeftPane);
        DrawProxy(kVisProxy_RightPane);
    }
    QueueDragPreview();
}

void VisRenderer::LeftPanePass() { PanePass(0); }
void VisRenderer::RightPanePass() { PanePass(1); }
void VisRenderer::LeftPaneSurfacePass() { PaneSurfacePass(0); }
void VisRenderer::RightPaneSurfacePass() { PaneSurfacePass(1); }

void VisRenderer::PanePass(uint32_t side) {
    GameTankView* tank = TankOnScreen();
    if (!tank)
        return;
    DrRenderPass* pass = queue.BeginPass();
    if (!pass)
        return;
    const uint32_t paneView = side ? kVisView_RightPane : kVisView_LeftPane;
    const uint32_t surfaceView = side ? kVisView_RightPaneSurface : kVisView_LeftPaneSurface;
    const uint32_t paneQuad = side ? kVisProxy_RightPane : kVisProxy_LeftPane;
    const uint32_t surfaceQuad = side ? kVisProxy_RightPaneSurface : kVisProxy_LeftPaneSurface;
    const uint32_t imageQuad = side ? kVisProxy_RightSurfaceImage : kVisProxy_LeftSurfaceImage;
    pass->flags = kOffscreenPass;
    const float rect[4] = {0, 0, 256, 512};
    std::memcpy(pass->rect, rect, sizeof rect);
    pass->texture = images[side ? kVisImage_RightPane : kVisImage_LeftPane];

    const float height = tank->Height();
    const float plane = side ? tank->Width() / 2 : -tank->Width() / 2;
    const Vec3& eye = mainCamera.translation;
    // An eye on the tank's side of the glass sees the glass as a mirror.
    const bool inside = side ? eye.x < plane : eye.x > plane;
    const float f = inside ? -1.0f : VisRefractionFactor(InstanceMatrix(proxies[paneQuad]), eye, 1, 2);
    Mat34& camera = passCameras[paneView];
    camera = VisCompressCamera(mainCamera, 0, plane, f);
    ViewMatrixFromCamera(camera, passViews[paneView]);
    passProjections[paneView] = FitQuadProjection(camera, InstanceMatrix(proxies[paneQuad]));

    Mat34& surfaceCamera = passCameras[surfaceView];
    // Starts from the pane camera, not the main one, so it holds both changes. It is computed even
    // with the eye above the water, because the image quad's matrix below needs it;
    // PaneSurfacePass and the next frame's SurfacePass read it too.
    surfaceCamera = VisCompressCamera(camera, 2, height, -1.0f);
    ViewMatrixFromCamera(surfaceCamera, passViews[surfaceView]);
    passProjections[surfaceView] = FitQuadProjection(surfaceCamera, InstanceMatrix(proxies[surfaceQuad]));

    AppendPassConstants(queue, camera, passProjections[paneView], f < 0.0f, tank);
    tank->Render(queue);
    // Unlike the pane quads' matrices this one leaves out the quad's frame, so it applies to
    // points in tank space, not to the quad's local ones. MainPass does the same for the water
    // surface.
    SetTextureMatrix(proxyMaterials[imageQuad],
                     Mat4::Multiply(passProjections[surfaceView], VisViewMatrix4(passViews[surfaceView])));
    DrawProxy(imageQuad);
    DrawProxy(kVisProxy_GlassFrame);
    QueueDragPreview();
}

void VisRenderer::PaneSurfacePass(uint32_t side) {
    GameTankView* tank = TankOnScreen();
    // The same test by which SurfacePass picks its mirror case, the case that draws the quads
    // showing these images. An eye exactly at water height counts as above.
    if (!tank || !(mainCamera.translation.z < tank->Height()))
        return;
    DrRenderPass* pass = queue.BeginPass();
    if (!pass)
        return;
    pass->flags = kOffscreenPass;
    const float rect[4] = {0, 0, 256, 256};
    std::memcpy(pass->rect, rect, sizeof rect);
    pass->texture = images[side ? kVisImage_RightPaneSurface : kVisImage_LeftPaneSurface];
    const uint32_t view = side ? kVisView_RightPaneSurface : kVisView_LeftPaneSurface;
    // The camera is the pane camera mirrored in the water: mirrored exactly when the pane camera
    // is not, so the front faces keep their winding on screen.
    const uint32_t paneView = side ? kVisView_RightPane : kVisView_LeftPane;
    // Mirroring along one axis flips the determinant's sign, and multiplying by the main camera's
    // determinant cancels that camera's own handedness. A pane factor of -1 gives a negative
    // product: two mirrorings cancel and the flag passed on is false. A positive factor leaves
    // only the water's mirroring, so it is true.
    const bool paneMirrored = Mat3::Determinant(passCameras[paneView].linear) * Mat3::Determinant(mainCamera.linear) < 0.0f;
    AppendPassConstants(queue, passCameras[view], passProjections[view], !paneMirrored, tank);
    tank->Render(queue);
}

void VisRenderer::MainPass() {
    GameTankView* tank = TankOnScreen();
    if (!tank)
        return;
    DrRenderPass* pass = queue.BeginPass();
    if (!pass)
        return;
    // Has neither the viewport nor the copy flag of the image passes, so no rectangle or texture
    // is set.
    pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
    AppendPassConstants(queue, mainCamera, g_mainProjection, false, tank);
    tank->Render(queue);

    const Mat4 surface =
        Mat4::Multiply(passProjections[kVisView_Surface], VisViewMatrix4(passViews[kVisView_Surface]));
    SetTextureMatrix(proxyMaterials[kVisProxy_WaterSurface], surface);
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t view = side ? kVisView_RightPane : kVisView_LeftPane;
        const uint32_t quad = side ? kVisProxy_RightPane : kVisProxy_LeftPane;
        const Mat34 frame = ApplyViewToFrame(passViews[view], InstanceMatrix(proxies[quad]));
        SetTextureMatrix(proxyMaterials[quad], Mat4::Multiply(passProjections[view], VisFrameMatrix4(frame)));
    }
    DrawProxy(kVisProxy_WaterSurface);
    DrawProxy(kVisProxy_LeftPane);
    DrawProxy(kVisProxy_RightPane);
    if (proxies[kVisProxy_GlassFrame]) {
        SetTextureMatrix(glassMaterial, surface);
        // Falls from 1 at a fade of 0 through 0.7 at 0.5 to 0.4 at 1. Only x, y and z are written,
        // so w keeps its earlier value.
        const float shade = 1.0f - 0.6f * g_analysisfade;
        queue.drawParams[0].x = shade;
        queue.drawParams[0].y = shade;
        queue.drawParams[0].z = shade;
        DrawProxy(kVisProxy_GlassFrame);
    }
}
