// The renderer's reflection passes in its window on the offscreen driver: images and proxies made at
// start-up and placed at attach, which passes run for which eye, their targets, constants and
// texture matrices, the kept camera, and a mirrored pass's picture.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ScratchFolder.h"
#include "VisPassTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisProxyMeshes.h"
#include "vis/VisRenderPasses.h"
#include "vis/VisRenderer.h"

namespace {

// What the tank saw of one pass when it was asked to draw.
struct SeenPass {
    // A copy, since the block that CurrentConstants points to belongs to the queue, while the
    // tests look at the values after the frame is over.
    DrPassConstants constants;
    // Index into the queue's pass records at the moment of drawing, so a test can tie a draw to
    // its record.
    uint32_t passIndex;
};

// A test calls Attach, then Look, then RenderFrame. The tank's draw callback runs inside
// RenderFrame and fills passes, which the test then compares with its table. The file system, the
// camera and the fade are globals shared by the tests, so TearDown sets them back.
class VisRendererPassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        folder = scratch.Path();
        ASSERT_FALSE(folder.empty());
        SetEnvironment("XDG_CONFIG_HOME", folder);
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        // Set before StartRenderer, so that start-up already finds the mounted repo folder. The
        // root member keeps its reference to the table until TearDown.
        SetCurrentFsSystem(root.As<FsSystem>());
        savedCamera = g_gameCamera;
        game.presentation = &renderer;
        game.ReadWindowSettings();   // no platform: 1280 x 720
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
    }
    void TearDown() override {
        // The renderer shuts down first, while the file system and the game's link to it are still
        // in place. The global file system is cleared before root drops its reference, so the
        // global does not outlast it.
        renderer.ShutdownRenderer();
        game.presentation = nullptr;
        g_gameCamera = savedCamera;
        g_analysisfade = 0.0f;
        SetCurrentFsSystem(nullptr);
        root.Reset();
    }

    // A 60 x 40 x 30 tank that records the constants of every pass it draws in.
    PassTestTank* Attach() {
        tank = new PassTestTank(60, 40, 30);
        tank->draw = [this](DrRenderQueue& queue) {
            uint32_t size = 0;
            // The block current at this moment is that of the pass being recorded. The size check
            // guards the memcpy below; when it fails, ASSERT_EQ leaves just this callback, and the
            // pass is missing from the list.
            const uint8_t* block = queue.CurrentConstants(&size);
            ASSERT_EQ(size, sizeof(DrPassConstants));
            SeenPass seen;
            std::memcpy(&seen.constants, block, sizeof seen.constants);
            // The newest record is the pass now being filled, so its index is the count less one:
            // with three records the tank is drawing in pass 2.
            seen.passIndex = queue.Passes().Count() - 1;
            passes.push_back(seen);
        };
        renderer.AttachTank(tank);
        return tank;
    }
    // Writes the smoothed values directly, so the next RenderFrame sees exactly this view without
    // the camera having to glide there over several frames.
    void Look(Vec3 eye, Vec3 target, float zoom = 1.0f) {
        g_gameCamera.eye = eye;
        g_gameCamera.smoothedLookAt = target;
        g_gameCamera.smoothedZoom = zoom;
    }
    // Gives null when the quad's material is of another type, which is why the start-up test
    // asserts on the result before using it.
    VisMaterial* Material(uint32_t quad) { return dynamic_cast<VisMaterial*>(renderer.proxyMaterials[quad].Get()); }
    // A reference to the live matrix and not a copy, so a later AttachTank shows through it.
    const Mat34& Placement(uint32_t proxy) { return renderer.proxies[proxy].As<DrInstance>()->matrix; }

    ScratchFolder scratch{"vispasses"};
    std::string folder;
    SharedRef root;
    GameCamera savedCamera;
    Game& game = GameInstance();
    // Members are built in the order they are declared, so game has to stand above the renderer
    // that takes it as its argument.
    VisRenderer renderer{game};
    PassTestTank* tank = nullptr;
    std::vector<SeenPass> passes;
};

// The tolerance grows with the expected value: an element of 0 may be off by 0.0001, one of 40 by
// 0.0041. Large translation terms would otherwise fail on plain float rounding.
void ExpectMat4(const float* actual, const Mat4& expected, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected.m[i], 1e-4f * (1 + std::fabs(expected.m[i]))) << what << " element " << i;
}

}  // namespace

TEST_F(VisRendererPassesTest, StartupMakesTheImagesAndReflectiveQuads) {
    // Width and height by image index. The pass rectangles in
    // EyePositionsChooseThePassesAndTheirMirrors repeat these sizes, so a change here has to be
    // made there too.
    const uint32_t sizes[kVisImage_Count][2] = {{256, 512}, {256, 512}, {256, 256}, {256, 256}, {1024, 256}};
    for (uint32_t i = 0; i < kVisImage_Count; ++i) {
        const GrTexture* image = renderer.images[i].As<GrTexture>();
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(image->width, sizes[i][0]) << i;
        EXPECT_EQ(image->height, sizes[i][1]) << i;
    }
    // Indexed by proxy. Each pane-surface image is shared by two quads, one without waves and one
    // with: quads 2 and 5 both show the left one, 3 and 6 the right one.
    const struct {
        uint32_t image;
        bool waves;
    } quads[kVisProxy_QuadCount] = {{kVisImage_LeftPane, false},        {kVisImage_RightPane, false},
                                    {kVisImage_LeftPaneSurface, false}, {kVisImage_RightPaneSurface, false},
                                    {kVisImage_Surface, true},          {kVisImage_LeftPaneSurface, true},
                                    {kVisImage_RightPaneSurface, true}};
    for (uint32_t i = 0; i < kVisProxy_QuadCount; ++i) {
        EXPECT_NE(renderer.proxies[i].As<DrInstance>(), nullptr) << i;
        VisMaterial* material = Material(i);
        ASSERT_NE(material, nullptr) << "quad " << i;
        EXPECT_TRUE(material->reflection) << i;
        EXPECT_EQ(material->waves, quads[i].waves) << i;
        EXPECT_EQ(material->reflectionTexture.Get(), renderer.images[quads[i].image].Get()) << i;
        EXPECT_TRUE(material->program) << i;
    }
    EXPECT_FALSE(renderer.proxies[kVisProxy_GlassFrame]) << "no frame before a tank";
}

TEST_F(VisRendererPassesTest, AttachPlacesTheQuadsAndBuildsTheGlassFrame) {
    Attach();
    // Here u and v are the quad's edges, held in the first two matrix columns, and origin is its
    // corner. The tank spans x -30 to 30, y 0 to 30 and z 0 to 40. The right pane starts at y 30
    // and runs backwards, so that u cross v points into the tank on both sides: (1200, 0, 0) on
    // the left, (-1200, 0, 0) on the right.
    struct Case {
        uint32_t proxy;
        Vec3 u, v, origin;
    } cases[] = {
        {kVisProxy_LeftPane, {0, 30, 0}, {0, 0, 40}, {-30, 0, 0}},
        {kVisProxy_RightPane, {0, -30, 0}, {0, 0, 40}, {30, 30, 0}},
        {kVisProxy_LeftPaneSurface, {0, 30, 0}, {0, 0, 40}, {-30, 0, 0}},
        {kVisProxy_RightPaneSurface, {0, -30, 0}, {0, 0, 40}, {30, 30, 0}},
        {kVisProxy_WaterSurface, {60, 0, 0}, {0, 30, 0}, {-30, 0, 40}},
        {kVisProxy_LeftSurfaceImage, {60, 0, 0}, {0, 30, 0}, {-30, 0, 40}},
        {kVisProxy_RightSurfaceImage, {60, 0, 0}, {0, 30, 0}, {-30, 0, 40}},
    };
    for (const Case& c : cases) {
        const Mat34& m = Placement(c.proxy);
        const Vec3 u = m.linear.Column(0), v = m.linear.Column(1);
        // Compared exactly: these are small whole numbers, which floats hold without rounding.
        EXPECT_TRUE(u.x == c.u.x && u.y == c.u.y && u.z == c.u.z) << c.proxy;
        EXPECT_TRUE(v.x == c.v.x && v.y == c.v.y && v.z == c.v.z) << c.proxy;
        EXPECT_TRUE(m.translation.x == c.origin.x && m.translation.y == c.origin.y && m.translation.z == c.origin.z)
            << c.proxy;
    }
    ASSERT_TRUE(renderer.proxies[kVisProxy_GlassFrame]);
    auto* frame = dynamic_cast<VisMaterial*>(renderer.frameMaterial.Get());
    auto* glass = dynamic_cast<VisMaterial*>(renderer.glassMaterial.Get());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(glass, nullptr);
    EXPECT_TRUE(frame->frame);
    EXPECT_TRUE(frame->fog);
    EXPECT_FALSE(glass->fog);
    EXPECT_TRUE(glass->reflection && glass->glass);
    EXPECT_EQ(glass->reflectionTexture.Get(), renderer.images[kVisImage_Surface].Get());
    // The frame reaches one unit above the tank's height of 40.
    EXPECT_EQ(renderer.proxies[kVisProxy_GlassFrame].As<DrInstance>()->bounds.max.z, 41.0f);

    // Attaching nothing keeps the placements.
    renderer.AttachTank(nullptr);
    EXPECT_EQ(Placement(kVisProxy_WaterSurface).translation.z, 40.0f);
}

TEST_F(VisRendererPassesTest, EyePositionsChooseThePassesAndTheirMirrors) {
    Attach();
    // In the rows below, 4 goes with a pass seen through one mirror, and 12 with a pass seen
    // through none or through two. With the eye left of the tank, the left glass refracts, so the
    // left-surface pass has just the water's mirror and gets 4, while the right-surface pass has
    // two mirrors and gets 12.
    struct Case {
        Vec3 eye;
        // Headers of the passes the tank drew in: surface, left, right, [left-surface, right-surface], main.
        std::vector<uint64_t> headers;
        const char* what;
    } cases[] = {
        {{0, -80, 20}, {4, 4, 4, 12, 12, 12}, "below the water, inside the x range: every pass, mirrors"},
        {{0, -80, 60}, {12, 4, 4, 12}, "above the water: the surface refracts, no pane-surface passes"},
        {{0, -80, 40}, {12, 4, 4, 12}, "at the water height: above"},
        {{-90, -80, 20}, {4, 12, 4, 4, 12, 12}, "left of the tank: the left glass refracts"},
        {{90, -80, 60}, {12, 4, 12, 12}, "right of the tank, above the water"},
    };
    for (const Case& c : cases) {
        Look(c.eye, {0, 15, 20});
        // The recorder appends, so without this the passes of the previous case would be counted
        // again.
        passes.clear();
        renderer.RenderFrame();
        ASSERT_EQ(passes.size(), c.headers.size()) << c.what;
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].constants.header, c.headers[i]) << c.what << " pass " << i;
            // The tank's first pass has index 1, because record 0 of the queue is one the tank
            // does not draw in. The record checks below skip it with i + 1 in the same way.
            EXPECT_EQ(passes[i].passIndex, i + 1) << c.what;
            EXPECT_EQ(passes[i].constants.waterExtra.w, 4.0f) << c.what;
        }
        // The main pass: the main camera and projection.
        EXPECT_EQ(std::memcmp(&passes.back().constants.camera, &renderer.MainCamera(), sizeof(Mat34)), 0) << c.what;
        EXPECT_EQ(passes.back().constants.projection[5], g_mainProjection.m[5]) << c.what;
        // The first recorded pass is the surface's. Mirroring a height z in the water plane at 40
        // gives 80 - z, so the eye at 20 moves to 60. An eye at exactly 40 belongs to the other
        // branch.
        if (c.eye.z < 40)
            EXPECT_FLOAT_EQ(passes[0].constants.camera.translation.z, 80 - c.eye.z) << c.what << ": mirrored eye";
        else   // refraction stretches the height above the water by a factor of at least 1
            EXPECT_GE(passes[0].constants.camera.translation.z, c.eye.z) << c.what << ": refracted eye";
    }
    // The pass records of the last frame: targets, rectangles and flags.
    Look({0, -80, 20}, {0, 15, 20});
    // The loop ended with the eye above the water, where the tank drew in four passes. This eye
    // below the water and between the panes brings back all six, which with record 0 makes the
    // seven records asserted next.
    renderer.RenderFrame();
    const Array<DrRenderPass>& records = renderer.Queue().Passes();
    ASSERT_GE(records.Count(), 7u);
    // In the order the passes run, surface first, which is not the order of the image indices.
    const struct {
        uint32_t image;
        float width, height;
    } targets[5] = {{kVisImage_Surface, 1024, 256}, {kVisImage_LeftPane, 256, 512}, {kVisImage_RightPane, 256, 512},
                    {kVisImage_LeftPaneSurface, 256, 256}, {kVisImage_RightPaneSurface, 256, 256}};
    for (uint32_t i = 0; i < 5; ++i) {
        const DrRenderPass& pass = records[i + 1];
        EXPECT_EQ(pass.flags, 15u) << i;
        EXPECT_EQ(pass.texture.Get(), renderer.images[targets[i].image].Get()) << i;
        EXPECT_EQ(pass.rect[0], 0.0f) << i;
        EXPECT_EQ(pass.rect[2], targets[i].width) << i;
        EXPECT_EQ(pass.rect[3], targets[i].height) << i;
    }
    // Record 6 is the main pass. It has no texture as its target, and its flags are the two clears
    // alone, unlike the 15 of the reflection passes.
    EXPECT_EQ(records[6].flags, uint32_t(kPass_ClearColor | kPass_ClearDepthStencil));
    EXPECT_FALSE(records[6].texture);
}

TEST_F(VisRendererPassesTest, TextureMatricesFollowTheirPasses) {
    Attach();
    // Set ahead of both frames; the glass draw checked at the end gets its shade of 0.7 from this
    // value.
    g_analysisfade = 0.5f;
    Look({-10, -70, 25}, {5, 15, 18}, 1.5f);
    renderer.RenderFrame();
    // Projection times view, with no placement in it. The water surface, the glass and the two
    // surface images use this form, while the pane quads also multiply in their own placement, as
    // the expected matrix in the loop does.
    const Mat4 surface = Mat4::Multiply(renderer.passProjections[kVisView_Surface],
                                        VisViewMatrix4(renderer.passViews[kVisView_Surface]));
    ExpectMat4(Material(kVisProxy_WaterSurface)->textureTransform, surface, "water surface");
    ExpectMat4(dynamic_cast<VisMaterial*>(renderer.glassMaterial.Get())->textureTransform, surface, "glass");
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t view = side ? kVisView_RightPane : kVisView_LeftPane;
        const uint32_t quad = side ? kVisProxy_RightPane : kVisProxy_LeftPane;
        const Mat4 expected = Mat4::Multiply(renderer.passProjections[view],
                                             VisFrameMatrix4(ApplyViewToFrame(renderer.passViews[view], Placement(quad))));
        ExpectMat4(Material(quad)->textureTransform, expected, side ? "right pane" : "left pane");
        const uint32_t surfaceView = side ? kVisView_RightPaneSurface : kVisView_LeftPaneSurface;
        const uint32_t imageQuad = side ? kVisProxy_RightSurfaceImage : kVisProxy_LeftSurfaceImage;
        ExpectMat4(Material(imageQuad)->textureTransform,
                   Mat4::Multiply(renderer.passProjections[surfaceView], VisViewMatrix4(renderer.passViews[surfaceView])),
                   side ? "right surface image" : "left surface image");
    }
    // The pane-surface quads, drawn by the surface pass, hold the views of the frame before.
    float before[3][4];
    // Copied out because the next RenderFrame overwrites passViews with the new views.
    std::memcpy(before, renderer.passViews[kVisView_LeftPaneSurface], sizeof before);
    const Mat4 projectionBefore = renderer.passProjections[kVisView_LeftPaneSurface];
    // The eye has to move between the two frames. With the same camera, the old and the new view
    // would be equal and the check below could not tell them apart.
    Look({-12, -70, 24}, {5, 15, 18}, 1.5f);
    renderer.RenderFrame();
    ExpectMat4(Material(kVisProxy_LeftPaneSurface)->textureTransform,
               Mat4::Multiply(projectionBefore, VisFrameMatrix4(ApplyViewToFrame(before, Placement(kVisProxy_LeftPaneSurface)))),
               "left pane-surface: last frame's view");
    // The glass frame in the main pass carries the analysis shade.
    DrRenderQueue& queue = renderer.Queue();
    const DrRenderPass& main = queue.Passes().Last();
    uint32_t glassDraws = 0;
    // The main pass owns the sort entries from firstEntry up to, but not including, endEntry.
    for (uint32_t i = main.firstEntry; i < main.endEntry; ++i) {
        // The top 16 bits of word1 give the command's position in units of 16 bytes, so a value of
        // 3 means offset 48.
        const DrRenderCommand* command = queue.CommandAt(uint32_t(queue.SortEntries()[i].word1 >> 48) * 16);
        if (command->material == renderer.glassMaterial.Get()) {
            ++glassDraws;
            EXPECT_FLOAT_EQ(command->drawParams[0].x, 0.7f);
            EXPECT_FLOAT_EQ(command->drawParams[0].w, 1.0f);
        }
    }
    // Guards the loop above as well: had no entry matched the glass material, its two checks would
    // not have run at all.
    EXPECT_EQ(glassDraws, 1u);
}

TEST_F(VisRendererPassesTest, FirstFrameAndDegenerateCamerasStayFinite) {
    Attach();
    // Before any pane pass ran, the surface pass reads identity pane-surface views.
    for (uint32_t i = 0; i < kVisView_Count; ++i) {
        // Samples of the identity: a diagonal element of 1 and a translation of 0.
        EXPECT_EQ(renderer.passViews[i][0][0], 1.0f);
        EXPECT_EQ(renderer.passViews[i][0][3], 0.0f);
        EXPECT_EQ(renderer.passProjections[i].m[15], 1.0f);
    }
    Look({0, -80, 20}, {0, 15, 20});
    renderer.RenderFrame();
    // The surface pass runs before the pane-surface passes, so the quad's matrix was set while
    // their view and projection were still identity. What is left is the placement alone, even
    // though passViews has changed by now.
    ExpectMat4(Material(kVisProxy_LeftPaneSurface)->textureTransform,
               VisFrameMatrix4(Placement(kVisProxy_LeftPaneSurface)), "identity view and projection");
    // The canvas projects 3-D text with the main view-projection.
    ExpectMat4(GameHud::Canvas()->ViewProjection().m,
               Mat4::Multiply(g_mainProjection, VisFrameMatrix4(Mat34::Inverse(renderer.MainCamera()))),
               "canvas view-projection");
    // A copy of the last usable camera, since MainCamera is read again after each degenerate
    // frame.
    const Mat34 good = renderer.MainCamera();
    // Eye and target in one point give a direction of length zero. Looking straight down gives (0,
    // 0, -70), parallel to the height axis, which leaves the sideways direction undefined.
    struct Case {
        Vec3 eye, target;
        float zoom;
        const char* what;
    } cases[] = {{{3, 3, 3}, {3, 3, 3}, 1, "eye at the target"},
                 {{0, -80, 20}, {0, 15, 20}, 0, "zoom 0"},
                 {{0, 15, 90}, {0, 15, 20}, 1, "straight down"}};
    for (const Case& c : cases) {
        Look(c.eye, c.target, c.zoom);
        passes.clear();
        renderer.RenderFrame();
        // Byte for byte the old camera: the renderer keeps the last good one instead of repairing
        // the bad input, and still draws its passes with it.
        EXPECT_EQ(std::memcmp(&renderer.MainCamera(), &good, sizeof good), 0) << c.what;
        ASSERT_FALSE(passes.empty()) << c.what;
        for (const SeenPass& seen : passes) {
            EXPECT_TRUE(VisIsFinite(seen.constants.camera)) << c.what;
            for (float e : seen.constants.projection)
                EXPECT_TRUE(std::isfinite(e)) << c.what;
            for (const auto& row : seen.constants.view)
                for (float e : row)
                    EXPECT_TRUE(std::isfinite(e)) << c.what;
        }
        EXPECT_TRUE(VisIsFinite(GameHud::Canvas()->ViewProjection())) << c.what;
    }
}

namespace {

// A box between the corners with a red top, a blue bottom and green sides (or white all over),
// each face wound counter-clockwise seen from outside; unlit.
SharedRef MakeColouredBox(Vec3 low = {-3, 12, 32}, Vec3 high = {3, 18, 37}, bool white = false) {
    // The mesh is built on the current graphics device, so this may be called only after SetUp has
    // started the renderer.
    SharedRef dataRef(new DtMeshdata());
    DtMeshdata& data = *dataRef.As<DtMeshdata>();
    data.primitiveType = kPrimitive_Triangles;
    data.primitiveCount = 0;
    const float lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    // The bits of the index choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // binary 101, so high x, low y, high z.
    for (uint32_t i = 0; i < 8; ++i)
        data.positions.Append(Vec3{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    // Corners go round the face in either direction, since the loop below corrects the winding.
    // The material number indexes the three records appended further down: 0 top, 1 bottom, 2
    // sides.
    const struct {
        uint32_t corners[4];
        Vec3 outward;
        uint32_t material;
    } faces[6] = {
        {{4, 5, 7, 6}, {0, 0, 1}, 0},  {{0, 1, 3, 2}, {0, 0, -1}, 1}, {{0, 1, 5, 4}, {0, -1, 0}, 2},
        {{2, 3, 7, 6}, {0, 1, 0}, 2},  {{0, 2, 6, 4}, {-1, 0, 0}, 2}, {{1, 3, 7, 5}, {1, 0, 0}, 2},
    };
    for (const auto& face : faces) {
        uint32_t c[4] = {face.corners[0], face.corners[1], face.corners[2], face.corners[3]};
        const Vec3 a = data.positions[c[0]], b = data.positions[c[1]], d = data.positions[c[2]];
        // The cross product is the normal of the face's first triangle; a negative dot product
        // means that it points inward. For the bottom of the default box, corners 0, 1, 3 give (0,
        // 0, 36) against (0, 0, -1), so -36. Swapping the second and fourth corners turns the ring
        // into 0, 2, 3, 1, the same quad the other way round.
        if (Vec3::Dot(Vec3::Cross(b - a, d - a), face.outward) < 0)
            std::swap(c[1], c[3]);
        AddQuadTriangles(data, c[0], c[1], c[2], c[3], face.material);
    }
    const Vec3 colours[3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    const Vec3 whites[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // Has to loop by reference: the index into whites is found from the address of colour within
    // the array.
    for (const Vec3& colour : colours) {
        DtMaterialRecord record;
        record.diffuse = white ? whites[&colour - colours] : colour;
        data.materials.Append(record);
    }
    data.ComputeNormals(0.5f);
    SharedRef mesh(new DrMesh());
    mesh.As<DrMesh>()->BuildFromMeshdata(GrDevice::GetCurrent(), dataRef, DrAssimilationOptions());
    return SharedRef(mesh.As<DrMesh>()->CreateInstance());
}

}  // namespace

TEST_F(VisRendererPassesTest, TheSurfaceSeenFromBelowMirrorsTheBox) {
    Attach();
    SharedRef box = MakeColouredBox();
    ASSERT_TRUE(box);
    // Replaces the recorder that Attach installed, so passes stays empty here and the test judges
    // pixels alone. The box is captured by reference and must outlive both frames.
    tank->draw = [&box](DrRenderQueue& queue) { box.As<DrInstance>()->Draw(&queue); };
    // Under the water, looking up past the box at the surface: the mirror camera above the water
    // sees the box's top through the surface.
    Look({0, 5, 5}, {0, 15, 40});
    // Drawn twice, so that in the second frame the surface pass has real pane-surface views from
    // the frame before and not the identity ones.
    renderer.RenderFrame();
    renderer.RenderFrame();
    const GrTexture* image = renderer.images[kVisImage_Surface].As<GrTexture>();
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> pixels(size_t(image->width) * image->height * 4);
    glBindTexture(GL_TEXTURE_2D, image->gl_name);
    // Rows without padding, so that the data fills exactly width x height x 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A mirror reverses the winding of the faces. If the pass culled the wrong side, the blue
    // bottom would show in place of the red top.
    size_t red = 0, blue = 0, green = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        red += pixels[i] > 100 && pixels[i + 1] < 50 && pixels[i + 2] < 50;
        green += pixels[i + 1] > 100 && pixels[i] < 50 && pixels[i + 2] < 50;
        // A looser test than the other two, because the count must be zero: dim blue is caught as
        // well. A pixel of (10, 15, 45) counts; (30, 10, 45) does not, as 45 is less than twice
        // 30.
        blue += pixels[i + 2] > 40 && pixels[i + 2] > 2 * pixels[i] && pixels[i + 2] > 2 * pixels[i + 1];
    }
    EXPECT_GT(red, 1000u) << "the top of the box, seen in the mirror";
    EXPECT_EQ(blue, 0u) << "never its bottom: the mirrored pass keeps the front faces";
    EXPECT_GT(green, 0u) << "and its sides";
}

TEST_F(VisRendererPassesTest, WaterDimsAFarBoxMoreThanANearOne) {
    Attach();
    PassTestActor lamp({0, 15, 50});
    TankSim record;
    record.litres = 1;
    record.state.water[kWater_DOM] = 0.05;   // murky water
    record.state.hardware[kHw_LCR] = record.state.hardware[kHw_LCG] = record.state.hardware[kHw_LCB] = 1;
    tank->lamp = &lamp;
    tank->record = &record;
    // Both boxes are white and centred on the eye's height, one at the front of the tank and one
    // at the back, so the material cannot explain a difference in brightness.
    SharedRef nearBox = MakeColouredBox({-12, 0.5f, 15}, {-6, 4, 25}, true);
    SharedRef farBox = MakeColouredBox({6, 24, 15}, {12, 28, 25}, true);
    tank->draw = [&](DrRenderQueue& queue) {
        nearBox.As<DrInstance>()->Draw(&queue);
        farBox.As<DrInstance>()->Draw(&queue);
    };
    Look({0, -100, 20}, {0, 15, 20});
    renderer.RenderFrame();   // the main camera and projection
    // The main pass alone into the back buffer, read before any present.
    DrRenderQueue& queue = renderer.Queue();
    // Drops the passes of the frame just rendered, so that Execute runs the main pass alone. Sort
    // comes after recording and before Execute, as in a frame.
    queue.Reset();
    renderer.MainPass();
    queue.Sort();
    queue.Execute();
    // Sum of the three colour bytes, 0 to 765. Row 360 is the middle of the 720 and so the eye's
    // height. The columns follow from about 640 pixels per unit of x / depth: 640 - 0.0865 x 640
    // is 585, and 640 + 0.0714 x 640 is 686.
    auto brightness = [](int x, int y) {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return int(p[0]) + p[1] + p[2];
    };
    // Box centres (-9, 4, 20) and (9, 26, 20): x / depth 0.0865 left and 0.0714 right of the middle.
    const int nearLight = brightness(585, 360), farLight = brightness(686, 360);
    EXPECT_GT(farLight, 30) << "the far box is drawn";
    EXPECT_GT(nearLight, farLight + 50) << "near " << nearLight << ", far " << farLight;
    // The same limit of 30 that the far box has to exceed, so the two checks together tell a drawn
    // box from the background.
    EXPECT_LT(brightness(640, 360), 30) << "between them the cleared window";
}

namespace {

// A drag preview that records the draw colour and pass of every draw and says when it is gone.
struct PreviewProbe : DrInstance {
    struct Seen {
        Vec4 colour;
        uint32_t passIndex;
    };
    explicit PreviewProbe(bool* gone) : gone(gone) {}
    // The flag lies outside the probe, so the test can read it after the probe has been deleted.
    ~PreviewProbe() override { *gone = true; }
    // Reads the colour the queue holds at the moment of the draw, which is the tint the renderer
    // set for it.
    void Draw(DrRenderQueue* queue) override { seen.push_back({queue->drawParams[0], queue->Passes().Count() - 1}); }
    DrAsset* GetAsset() override { return nullptr; }
    std::vector<Seen> seen;
    bool* gone;
};

}  // namespace

TEST_F(VisRendererPassesTest, TheDragPreviewIsTintedInEveryPassAndHeldUntilTheQueueRan) {
    Attach();
    Look({0, -80, 60}, {0, 15, 20});   // above the water: surface, two panes, main
    bool gone = false;
    PreviewProbe* probe = new PreviewProbe(&gone);
    // From here on g_dragghost holds the reference; the raw pointer can be used only until it is
    // reset.
    g_dragghost = probe;
    const struct {
        bool free;
        Vec4 colour;
    } cases[] = {{true, {2, 2, 2, 0.5f}}, {false, {4, 0.25f, 0.25f, 0.5f}}};
    for (const auto& c : cases) {
        g_placefree = c.free;
        probe->seen.clear();
        renderer.RenderFrame();
        // The surface and the two pane passes, then once after the main pass.
        ASSERT_EQ(probe->seen.size(), 4u) << c.free;
        // The last draw comes after the main pass but opens no pass of its own, so it still has
        // the main pass's index, 4.
        const uint32_t passes[4] = {1, 2, 3, 4};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(probe->seen[i].passIndex, passes[i]) << c.free << " draw " << i;
            EXPECT_EQ(std::memcmp(&probe->seen[i].colour, &c.colour, sizeof(Vec4)), 0) << c.free << " draw " << i;
        }
    }
    // The renderer holds the preview only while its queue runs: dropped by the HUD, it is gone.
    g_dragghost.Reset();
    // Had the renderer kept a reference from the last frame, the probe would still be alive here
    // and the flag false.
    EXPECT_TRUE(gone);
    g_placefree = false;
    // Without a preview nothing is drawn and nothing is held.
    renderer.RenderFrame();
}
