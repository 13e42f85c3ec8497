// Pass cameras and projections: fitted projections, refraction, compression and mirroring, the
// main camera and projection, and the pass constants from the tank's lamp and water.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VisPassTestSupport.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisRenderPasses.h"

namespace {

// Builds a column-major matrix: axis c fills elements 3c to 3c + 2. For a camera the columns are
// right, up and view direction; for a quad, u and v are whole edges and the origin is a corner.
// Nothing is normalised, so lengths carry scale.
Mat34 Frame(Vec3 u, Vec3 v, Vec3 n, Vec3 origin) {
    Mat34 m;
    const Vec3 axes[3] = {u, v, n};
    for (int c = 0; c < 3; ++c) {
        m.linear.m[3 * c] = axes[c].x;
        m.linear.m[3 * c + 1] = axes[c].y;
        m.linear.m[3 * c + 2] = axes[c].z;
    }
    m.translation = origin;
    return m;
}

// A camera at the origin looking along +y with x right and z up.
const Mat34 kLookY = Frame({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0});

// Clip x / w and y / w of a world point under the projection and camera.
Vec2 Project(const Mat4& projection, const Mat34& camera, Vec3 p) {
    // The inverse takes the point from world to view space. It has to be a full inverse, because
    // zoomed, compressed and mirrored cameras are not pure rotations.
    const Vec3 v = Mat34::TransformPoint(Mat34::Inverse(camera), p);
    // The matrix is column-major, so a row is read in steps of four. The clip z is left at 0
    // because only x and y are returned.
    const float clip[4] = {projection.m[0] * v.x + projection.m[4] * v.y + projection.m[8] * v.z + projection.m[12],
                           projection.m[1] * v.x + projection.m[5] * v.y + projection.m[9] * v.z + projection.m[13],
                           0, projection.m[3] * v.x + projection.m[7] * v.y + projection.m[11] * v.z + projection.m[15]};
    // For the projections tested here w is the view depth, so the point must not lie in the eye
    // plane, where this would divide by zero.
    return {clip[0] / clip[3], clip[1] / clip[3]};
}

// The product a b applies b first, then a. It is written out plainly to serve as an independent
// reference for the view test below.
Mat4 Product(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.At(r, k) * b.At(k, c);
            out.At(r, c) = sum;
        }
    return out;
}

}  // namespace

TEST(VisRenderPasses, FittedProjectionFillsTheTargetWithTheVisiblePartOfTheQuad) {
    // Quads seen from kLookY; in view space x is world x, y world z, depth world y.
    struct Case {
        // The expected values come from the slopes, offset over depth, clipped to -1..1. For a
        // range lo..hi the scale is 2 / (hi - lo) and the shift (hi + lo) / (hi - lo). The second
        // quad has x 0..4 at depth 2, so slopes 0..2 clip to 0..1, giving scale 2 and shift 1. An
        // empty range gives 0 and 0 instead of a division by zero.
        Mat34 quad;
        float scaleX, shiftX, scaleY, shiftY;
        const char* what;
    } cases[] = {
        {Frame({2, 0, 0}, {0, 0, 2}, {0, -1, 0}, {-1, 4, -1}), 4, 0, 4, 0, "centred, slopes -0.25..0.25"},
        {Frame({4, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 2, 0}), 2, 1, 4, 1, "x 0..2 clipped to 0..1, y 0..0.5"},
        {Frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {3, 1, 0}), 0, 0, 2, 1, "off the frustum on the right: x empty"},
        {Frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {-5, 1, 0}), 0, 0, 2, 1, "off the frustum on the left: x empty"},
        {Frame({2, 0, 0}, {0, 2, 0}, {0, 0, 1}, {-1, -1, -1}), 1, 0, 1, 0, "corners behind the eye: both axes -1..1"},
        {Frame({2, 0, 0}, {0, 0, 2}, {0, -1, 0}, {-1, 0, -1}), 1, 0, 1, 0, "corners in the eye plane: both axes -1..1"},
    };
    for (const Case& c : cases) {
        const Mat4 p = FitQuadProjection(kLookY, c.quad);
        EXPECT_FLOAT_EQ(p.m[0], c.scaleX) << c.what;
        EXPECT_FLOAT_EQ(p.m[5], c.scaleY) << c.what;
        // The matrix stores the shift negated and multiplies it by the depth, so after the divide
        // x is scale * slope - shift. With scale 2 and shift 1, slope 0 lands at -1 and slope 1 at
        // 1.
        EXPECT_FLOAT_EQ(-p.m[8], c.shiftX) << c.what;
        EXPECT_FLOAT_EQ(-p.m[9], c.shiftY) << c.what;
        EXPECT_TRUE(VisIsFinite(p)) << c.what;
        // Pairs of element index and value, the index being a small whole number that a float
        // holds exactly. Element 11 makes w the view depth z, and elements 10 and 14 make the
        // depth (z - 0.2) / z, which is 0 at z = 0.2 and nears 1 far away.
        const float rest[][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}, {10, 1}, {11, 1}, {12, 0},
                                 {13, 0}, {14, -0.2f}, {15, 0}};
        for (const auto& e : rest)
            EXPECT_EQ(p.m[int(e[0])], e[1]) << c.what << " element " << e[0];
    }
    // The corners of a fitted quad land on the target's edges.
    const Mat34 quad = Frame({3, 0, 1}, {0, 0.5f, 2}, {0, -1, 0}, {-2, 5, -1});
    const Mat4 p = FitQuadProjection(kLookY, quad);
    // The start values lie outside the expected -1..1, so the first corner replaces them. The quad
    // is tilted: its x slopes run from -0.4 to 0.2 and its y slopes from -0.2 to about 0.364,
    // inside the frustum, so no edge is clipped away.
    float lo[2] = {9, 9}, hi[2] = {-9, -9};
    for (Vec3 corner : {quad.translation, quad.translation + quad.linear.Column(0),
                        quad.translation + quad.linear.Column(1),
                        quad.translation + quad.linear.Column(0) + quad.linear.Column(1)}) {
        const Vec2 q = Project(p, kLookY, corner);
        lo[0] = std::fmin(lo[0], q.x), hi[0] = std::fmax(hi[0], q.x);
        lo[1] = std::fmin(lo[1], q.y), hi[1] = std::fmax(hi[1], q.y);
    }
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_NEAR(lo[axis], -1, 1e-5f) << axis;
        EXPECT_NEAR(hi[axis], 1, 1e-5f) << axis;
    }
}

TEST(VisRenderPasses, RefractionFactorStaysFinite) {
    // The water surface of a 60 x 30 tank at height 40: centre (0, 15, 40); s from x and y.
    const Mat34 surface = Frame({60, 0, 0}, {0, 30, 0}, {0, 0, 1}, {-30, 0, 40});
    // The factor is sqrt((1 - 0.7 s) / (1 - s)), where s is the squared in-plane offset from the
    // centre over the squared distance. At s = 1 it would divide by zero; the cap at 0.999 limits
    // it to about 17.3.
    const float edge = std::sqrt((1 - 0.7f * 0.999f) / (1 - 0.999f));
    struct Case {
        Vec3 eye;
        float factor;
        const char* what;
    } cases[] = {
        {{0, 15, 100}, 1, "straight above: s = 0"},
        {{0, 15, 40}, 1, "at the centre: n = 0 takes s = 0"},
        {{30, 15, 70}, std::sqrt(0.65f / 0.5f), "at 45 degrees: s = 0.5"},
        {{50, 15, 40}, edge, "in the water plane: s capped at 0.999"},
        {{0, -100, 40}, edge, "in the plane along y"},
    };
    for (const Case& c : cases) {
        // The last two arguments name the axes that lie in the surface. For the eye (30, 15, 70)
        // the offset is (30, 0, 30), so s = 900 / 1800 = 0.5.
        const float f = VisRefractionFactor(surface, c.eye, 0, 1);
        // The tolerance is relative, because the results range from 1 to about 17.3.
        EXPECT_NEAR(f, c.factor, 1e-4f * c.factor) << c.what;
        EXPECT_TRUE(std::isfinite(f)) << c.what;
    }
    // A pane measures s from y and z.
    const Mat34 pane = Frame({0, 30, 0}, {0, 0, 40}, {-1, 0, 0}, {-30, 0, 0});
    // The eye is straight out from the pane's centre (-30, 15, 20), so y and z give s = 0.
    // Measured on x and y instead, s would be 1 before the cap and the factor about 17.3.
    EXPECT_FLOAT_EQ(VisRefractionFactor(pane, {-100, 15, 20}, 1, 2), 1.0f);
}

TEST(VisRenderPasses, CompressionScalesTheNormalComponentAndMirrorsAtMinusOne) {
    const Mat34 camera = Frame({1, 0, 0.5f}, {0, 0.8f, 0.6f}, {0.2f, 0.6f, -0.8f}, {4, -20, 30});
    // The arguments are the axis, the plane's position on it and the factor. The eye moves to
    // plane + factor * (eye - plane), here 40 - (30 - 40) = 50, and the same component of each
    // camera axis is multiplied by the factor.
    const Mat34 mirror = VisCompressCamera(camera, 2, 40, -1);
    EXPECT_FLOAT_EQ(mirror.translation.z, 50);   // 2H - z
    EXPECT_FLOAT_EQ(mirror.translation.x, 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(mirror.linear.m[3 * c + 2], -camera.linear.m[3 * c + 2]) << c;
        EXPECT_FLOAT_EQ(mirror.linear.m[3 * c], camera.linear.m[3 * c]) << c;
    }
    // Negating one row flips the sign of the determinant, so the mirrored view reverses the
    // winding of triangles.
    EXPECT_LT(Mat3::Determinant(mirror.linear) * Mat3::Determinant(camera.linear), 0) << "mirrored";
    // A pane at x = -30 with factor 2: eye x -30 + 2 (4 + 30).
    const Mat34 pane = VisCompressCamera(camera, 0, -30, 2);
    EXPECT_FLOAT_EQ(pane.translation.x, 38);
    EXPECT_FLOAT_EQ(pane.linear.m[0], 2);
    // Element 6 is the x part of the view direction, 0.2 * 2. The axes have to scale along with
    // the eye, or the view would be shifted rather than compressed.
    EXPECT_FLOAT_EQ(pane.linear.m[6], 0.4f);
    // A mirrored camera sees the mirror image of a point where the original sees the point.
    const Mat4 projection = VisMainProjection(1.5f);
    const Vec2 seen = Project(projection, camera, {3, 5, 12});
    // The point at z = 12 mirrors in the plane z = 40 to 80 - 12 = 68.
    const Vec2 mirrored = Project(projection, mirror, {3, 5, 68});
    EXPECT_NEAR(seen.x, mirrored.x, 1e-5f);
    EXPECT_NEAR(seen.y, mirrored.y, 1e-5f);
}

TEST(VisRenderPasses, MainCameraAndProjection) {
    Mat34 camera = Mat34::Identity();
    // Asserted because this camera is the last good one that the failing cases below must leave
    // alone.
    ASSERT_TRUE(VisMainCamera({0, -10, 5}, {0, 0, 5}, 2, camera));
    // The columns are right (1, 0, 0), up (0, 0, 1) and the view direction (0, 1, 0) stretched by
    // the zoom to (0, 2, 0).
    const float expected[12] = {1, 0, 0, 0, 0, 1, 0, 2, 0, 0, -10, 5};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(camera.linear.m[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(camera.translation.y, -10);
    // Degenerate views keep the last good camera.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 eye, target;
        float zoom;
        const char* what;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 3, "eye at the target"},
        {{0, -10, 5}, {0, 0, 5}, 0, "zoom 0"},
        {{0, 0, 50}, {0, 0, 5}, 3, "straight down"},
        {{nan, 0, 5}, {0, 0, 5}, 3, "eye not finite"},
        {{0, -10, 5}, {0, 0, 5}, std::numeric_limits<float>::infinity(), "infinite zoom"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so a partial write before the failure shows up in
        // the byte comparison. Looking straight down fails because the view direction is parallel
        // to the z axis and leaves no right vector.
        Mat34 kept = camera;
        EXPECT_FALSE(VisMainCamera(c.eye, c.target, c.zoom, kept)) << c.what;
        EXPECT_EQ(std::memcmp(&kept, &camera, sizeof kept), 0) << c.what;
    }
    // Wide and tall windows: the larger dimension spans tangent 1 (over the zoom).
    const Mat4 wide = VisMainProjection(2.0f);
    EXPECT_FLOAT_EQ(wide.m[0], 1);
    EXPECT_FLOAT_EQ(wide.m[5], 2);
    const Mat4 tall = VisMainProjection(0.5f);
    EXPECT_FLOAT_EQ(tall.m[0], 2);
    EXPECT_FLOAT_EQ(tall.m[5], 1);
    // The point is 10 to the right and 20 ahead of the eye. The view axis has length 2, so its
    // view depth is 20 / 2 = 10 and x / w is 10 / 10 = 1, the edge of the window.
    EXPECT_FLOAT_EQ(Project(wide, camera, {10, 10, 5}).x, 1.0f) << "zoom 2 halves the tangent";
}

TEST(VisRenderPasses, ViewAppliedToAFrameIsTheMatrixProduct) {
    const Mat34 camera = Frame({0.6f, 0.8f, 0}, {0, 0, 1}, {0.8f, -0.6f, 0}, {3, -7, 2});
    float view[3][4];
    ViewMatrixFromCamera(camera, view);
    const Mat34 frame = Frame({0, 30, 0}, {0, 0, 40}, {-1, 0, 0}, {-30, 0, 0});
    // The view stands on the left because the frame maps its local points to world space first.
    // The tolerance allows for the two routes rounding differently.
    const Mat4 product = Product(VisViewMatrix4(view), VisFrameMatrix4(frame));
    const Mat4 applied = VisFrameMatrix4(ApplyViewToFrame(view, frame));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(applied.m[i], product.m[i], 1e-4f) << i;
    // The bottom row has to be 0, 0, 0, 1, so that w stays 1 for points; elements 3 and 15 are its
    // two ends.
    EXPECT_EQ(VisViewMatrix4(view).m[15], 1);
    EXPECT_EQ(VisViewMatrix4(view).m[3], 0);
}

TEST(VisRenderPasses, PassConstantsTakeTheLampAndTheWater) {
    PassTestTank tank(60, 40, 30);
    PassTestActor lamp({0, 12, 45});
    TankSim record;
    record.litres = 72;
    record.state.hardware[kHw_LCR] = 1.0;
    record.state.hardware[kHw_LCG] = 0.5;
    record.state.hardware[kHw_LCB] = 0.25;
    record.state.hardware[kHw_EV] = 3125.0;
    // The concentration m is this amount over the litres: 0.36 / 72 = 0.005.
    record.state.water[kWater_DOM] = 0.36;   // m = 0.005
    // The red channel is at 1.0 and takes this value whole; green at 0.5 gets 50 and blue at 0.25
    // gets 25.
    const float colour = float(3125.0 * 60 / 200 / 9.375);   // 100
    struct Case {
        bool withLamp, withRecord;
        double litres;
        bool mirrored;
        Vec3 light, lightColour;
        float m;
        const char* what;
    } cases[] = {
        {true, true, 72, false, {0, 12, 45}, {colour, colour / 2, colour / 4}, 0.005f, "lamp and record"},
        {true, true, 0, true, {0, 12, 45}, {colour, colour / 2, colour / 4}, 0, "litres 0: clear water"},
        {false, true, 72, false, {0, 0, 40}, {0.0001f, 0.0001f, 0.0001f}, 0, "no lamp: dim, not black"},
        {true, false, 72, false, {0, 0, 40}, {0.0001f, 0.0001f, 0.0001f}, 0, "lamp without a record"},
    };
    DrRenderQueue queue;
    for (const Case& c : cases) {
        queue.Reset();
        // The tank only points at the lamp and the record, so the litres set below reach it
        // through the shared record. They must be set before the constants are built.
        tank.lamp = c.withLamp ? &lamp : nullptr;
        tank.record = c.withRecord ? &record : nullptr;
        record.litres = c.litres;
        // The view axis has length 3, as a zoom of 3 would make it. The second view row is world
        // z, so its translation is minus the eye height, -20.
        const Mat34 camera = Frame({1, 0, 0}, {0, 0, 1}, {0, 3, 0}, {0, -90, 20});
        const Mat4 projection = VisMainProjection(1.6f);
        DrPassConstants* k = AppendPassConstants(queue, camera, projection, c.mirrored, &tank);
        ASSERT_NE(k, nullptr) << c.what;
        // A mirrored pass drops the 8 from 12 and keeps the 4.
        EXPECT_EQ(k->header, c.mirrored ? 4u : 12u) << c.what;
        EXPECT_EQ(std::memcmp(&k->camera, &camera, sizeof camera), 0) << c.what;
        EXPECT_FLOAT_EQ(k->view[1][3], -20) << c.what;
        EXPECT_EQ(k->projection[5], projection.m[5]) << c.what;
        // The ambient values are the same in all four cases: they depend on neither the lamp nor
        // the water.
        EXPECT_NEAR(k->ambientA.x, 0.15625f, 1e-6f);
        EXPECT_NEAR(k->ambientA.y, 0.227291f, 1e-6f);
        EXPECT_NEAR(k->ambientA.z, 0.085209f, 1e-6f);
        EXPECT_NEAR(k->ambientB.x, 0.09375f, 1e-6f);
        EXPECT_NEAR(k->ambientB.y, 0.11743f, 1e-6f);
        EXPECT_NEAR(k->ambientB.z, 0.07007f, 1e-6f);
        // Without both a lamp and a record the light falls back to (0, 0, 40), 40 being the tank
        // height.
        EXPECT_FLOAT_EQ(k->lightPosition.y, c.light.y) << c.what;
        EXPECT_FLOAT_EQ(k->lightPosition.z, c.light.z) << c.what;
        EXPECT_NEAR(k->lightColor.x, c.lightColour.x, 1e-4f) << c.what;
        EXPECT_NEAR(k->lightColor.z, c.lightColour.z, 1e-4f) << c.what;
        // Each channel is a base value plus a share of m. With m = 0.005 red is 0.00176 + 0.0044 =
        // 0.00616. With litres 0, or without a lamp or record, m is 0 and the base remains.
        EXPECT_NEAR(k->absorption.x, 0.00176f + 0.88f * c.m, 1e-7f) << c.what;
        EXPECT_NEAR(k->absorption.y, 0.000567f + 2.3f * c.m, 1e-7f) << c.what;
        EXPECT_NEAR(k->absorption.z, 0.000355f + 6.0f * c.m, 1e-7f) << c.what;
        EXPECT_EQ(k->absorption.w, 1.0f);
        EXPECT_EQ(k->waterExtra.w, 4.0f);
        EXPECT_EQ(k->zero, 0.0f);
        EXPECT_EQ(k->flag, 0);
        EXPECT_EQ(k->tail[7], 0.0f);
    }
}
