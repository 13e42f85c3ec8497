// Rigid-body actors: mass properties from closed proxies against closed forms, the cases that keep
// the earlier values, the uneven-scale warning, and the principal frame in the world.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "WorldTestSupport.h"

namespace {

typedef double D3[3][3];

// Inertia (unit density) of a box of half sizes h turned by R, about its own centre.
void BoxInertia(D3 J, Vec3 h, const Mat3& R) {
    const double V = 8.0 * h.x * h.y * h.z;
    const double d[3] = {V * (h.y * h.y + h.z * h.z) / 3, V * (h.x * h.x + h.z * h.z) / 3,
                         V * (h.x * h.x + h.y * h.y) / 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            J[r][c] = 0;
            for (int k = 0; k < 3; ++k)
                J[r][c] += double(R.At(r, k)) * d[k] * R.At(c, k);
        }
}

// Adds V((d.d) I - d d^T), the shift of an inertia by d away from the centre of mass.
void Shift(D3 J, double V, const double d[3]) {
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            J[r][c] += V * ((r == c ? dd : 0) - d[r] * d[c]);
}

struct Expected {
    double volume;
    double centre[3];
    D3 J;
};

// The actor's values against the closed form: volume and centre, and the inertia rebuilt from the
// axes and moments (A diag(m) A^T), with orthonormal axes.
void ExpectMass(const PhysActor& a, const Expected& e) {
    EXPECT_NEAR(a.volume, e.volume, 1e-4 * e.volume);
    const float c[3] = {a.centreOfMass.x, a.centreOfMass.y, a.centreOfMass.z};
    double scale = 0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            scale = std::fmax(scale, std::fabs(e.J[r][k]));
    const float m[3] = {a.principalMoments.x, a.principalMoments.y, a.principalMoments.z};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(c[r], e.centre[r], 1e-4 * (1 + std::fabs(e.centre[r])));
        for (int k = 0; k < 3; ++k) {
            double rebuilt = 0, dot = 0;
            for (int i = 0; i < 3; ++i) {
                rebuilt += double(a.principalAxes.At(r, i)) * m[i] * a.principalAxes.At(k, i);
                dot += double(a.principalAxes.At(i, r)) * a.principalAxes.At(i, k);
            }
            EXPECT_NEAR(rebuilt, e.J[r][k], 1e-4 * scale) << r << "," << k;
            EXPECT_NEAR(dot, r == k ? 1.0 : 0.0, 1e-4) << "axes " << r << "," << k;
        }
    }
}

// An actor whose visual is an instance of the scene.
SharedRef ActorOver(SharedRef scene) {
    SharedRef actor(new TestActor());
    actor.As<SceneActor>()->visual = scene.As<DrScene>()->CreateInstance();
    return actor;
}

TEST(PhysActor, MassPropertiesMatchClosedForms) {
    const Mat3 R = AxisRotation(Vec3{0.26726124f, 0.5345225f, 0.8017837f}, 0.7f);
    Mat34 turned = Translated(3, -1, 2);
    turned.linear = R;
    const Mat3 I = AxisRotation({1, 0, 0}, 0);

    Expected box{8, {1, 0, 0}, {}};
    BoxInertia(box.J, {1, 1, 1}, I);

    Expected moved{6, {}, {}};
    const Vec3 local{0.2f, -0.3f, 0.4f};
    const Vec3 c = Mat34::TransformPoint(turned, local);
    moved.centre[0] = c.x, moved.centre[1] = c.y, moved.centre[2] = c.z;
    BoxInertia(moved.J, {0.5f, 1, 1.5f}, R);

    // Right triangle legs a, b, prism length l: covariance a^2/18, b^2/18, -ab/36, l^2/12.
    const double a = 1, b = 2, l = 3, V = a * b * l / 2;
    const double Q[3][3] = {{a * a / 18, -a * b / 36, 0}, {-a * b / 36, b * b / 18, 0}, {0, 0, l * l / 12}};
    Expected prism{V, {a / 3, b / 3, l / 2}, {}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            prism.J[r][k] = V * ((r == k ? Q[0][0] + Q[1][1] + Q[2][2] : 0) - Q[r][k]);

    // Side 2 at the origin and side 1 at (3, 0, 0): the centre 3/9 along x, a double root.
    Expected pair{9, {1.0 / 3, 0, 0}, {}};
    D3 small;
    BoxInertia(pair.J, {1, 1, 1}, I);
    BoxInertia(small, {0.5f, 0.5f, 0.5f}, I);
    const double d0[3] = {-1.0 / 3, 0, 0}, d1[3] = {3 - 1.0 / 3, 0, 0};
    Shift(pair.J, 8, d0);
    Shift(small, 1, d1);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            pair.J[r][k] += small[r][k];

    Expected doubled{64, {0, 0, 0}, {}};
    BoxInertia(doubled.J, {2, 2, 2}, I);
    Mat34 twice = Mat34::Identity();
    twice.linear.SetScaledIdentity(2);

    struct Case {
        const char* name;
        SharedRef scene;
        const Expected* expected;
    };
    const Case cases[] = {
        {"side-2 box at (1, 0, 0)", OneNodeScene({BoxProxy({1, 0, 0}, {1, 1, 1})}), &box},
        {"a turned and moved box", OneNodeScene({BoxProxy(local, {0.5f, 1, 1.5f})}, turned), &moved},
        {"a prism", OneNodeScene({PrismProxy(1, 2, 3)}), &prism},
        {"two proxies in one scene",
         OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1}), BoxProxy({3, 0, 0}, {0.5f, 0.5f, 0.5f})}), &pair},
        {"a node scaled 2 evenly", OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1})}, twice), &doubled},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LogCapture log;
        SharedRef ref = ActorOver(k.scene);
        PhysActor* actor = ref.As<PhysActor>();
        actor->ComputeMassProperties();
        ExpectMass(*actor, *k.expected);
        EXPECT_TRUE(log.Lines().empty());
    }
    // The Part's box: three moments of 16/3.
    SharedRef ref = ActorOver(cases[0].scene);
    ref.As<PhysActor>()->ComputeMassProperties();
    const Vec3 m = ref.As<PhysActor>()->principalMoments;
    EXPECT_NEAR(m.x, 16.0f / 3, 1e-4f);
    EXPECT_NEAR(m.y, 16.0f / 3, 1e-4f);
    EXPECT_NEAR(m.z, 16.0f / 3, 1e-4f);
}

// Without a positive, finite volume and positive, finite moments the earlier values stay.
TEST(PhysActor, MassPropertiesStayWithoutAVolumeTheSolverCanUse) {
    struct Case {
        const char* name;
        SharedRef visual;
    };
    const Case cases[] = {
        {"no visual", SharedRef()},
        {"a visual that is not a scene instance", SharedRef(new DrMeshInstance(SharedRef()))},
        {"a scene without proxies", OneNodeScene({}).As<DrScene>()->CreateInstance()},
        {"an inward-wound box", OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1}, true)}).As<DrScene>()->CreateInstance()},
        {"a flat box", OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 0})}).As<DrScene>()->CreateInstance()},
        {"a box and a far inward one: positive volume, negative moments",
         OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1}), BoxProxy({2.5f, 0, 0}, {0.99f, 0.99f, 0.99f}, true)})
             .As<DrScene>()
             ->CreateInstance()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestActor actor;
        actor.visual = c.visual;
        actor.volume = 3;
        actor.centreOfMass = {1, 2, 3};
        actor.principalMoments = {4, 5, 6};
        actor.principalAxes.At(0, 1) = 0.5f;
        actor.ComputeMassProperties();
        EXPECT_EQ(actor.volume, 3.0f);
        EXPECT_EQ(actor.centreOfMass.z, 3.0f);
        EXPECT_EQ(actor.principalMoments.x, 4.0f);
        EXPECT_EQ(actor.principalMoments.z, 6.0f);
        EXPECT_EQ(actor.principalAxes.At(0, 1), 0.5f);
    }
}

// Uneven scale: one warning per proxy instance and computation; the result still uses the matrix.
TEST(PhysActor, UnevenNodeScaleWarnsOncePerProxy) {
    Mat34 stretched = Mat34::Identity();
    stretched.linear.At(2, 2) = 2;
    SharedRef ref =
        ActorOver(OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1}), BoxProxy({5, 0, 0}, {1, 1, 1})}, stretched));
    LogCapture log;
    ref.As<PhysActor>()->ComputeMassProperties();
    const std::vector<std::string> expected(2, "Proxy node in object has non-uniform transform.");
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_NEAR(ref.As<PhysActor>()->volume, 32.0f, 1e-3f);
    // Just inside the relative tolerance no warning is written.
    stretched.linear.At(2, 2) = 1.000004f;
    SharedRef near = ActorOver(OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1})}, stretched));
    LogCapture quiet;
    near.As<PhysActor>()->ComputeMassProperties();
    EXPECT_TRUE(quiet.Lines().empty());
}

// The principal frame: placement times the scaled local frame (axes and centre both scaled).
TEST(PhysActor, WorldMatrixScalesTheLocalFrameBeforeThePlacement) {
    TestActor actor;
    actor.scale = 2;
    actor.rotation = AxisRotation({0, 0, 1}, 1.5707964f);
    actor.position = {10, 0, 0};
    actor.principalAxes = AxisRotation({1, 0, 0}, 1.5707964f);
    actor.centreOfMass = {1, 0, 0.5f};
    Mat34 out;
    actor.ComputeWorldMatrix(out);
    // The centre (2, 0, 1) after scaling, turned to (0, 2, 1), moved to (10, 2, 1).
    EXPECT_NEAR(out.translation.x, 10, 1e-5f);
    EXPECT_NEAR(out.translation.y, 2, 1e-5f);
    EXPECT_NEAR(out.translation.z, 1, 1e-5f);
    const Mat3 expected = Mat3::Multiply(actor.rotation, actor.principalAxes);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(out.linear.m[i], 2 * expected.m[i], 1e-5f) << i;
}

// The inverse world matrix takes world points back into the body's own frame, for scales above,
// at and below 1 and placements with and without turns.
TEST(PhysActor, InverseWorldMatrixUndoesTheWorldMatrix) {
    const struct {
        float scale;
        float turn;
        Vec3 position, centre;
    } rows[] = {
        {2.0f, 1.5707964f, {10, 0, 0}, {1, 0, 0.5f}},
        {1.0f, 0.0f, {0, 0, 0}, {0, 0, 0}},
        {0.25f, -2.5f, {-3, 7, 40}, {0.5f, -2, 1}},
    };
    for (const auto& row : rows) {
        TestActor actor;
        actor.scale = row.scale;
        actor.rotation = AxisRotation({0.6f, 0.0f, 0.8f}, row.turn);
        actor.position = row.position;
        actor.principalAxes = AxisRotation({1, 0, 0}, 0.7f);
        actor.centreOfMass = row.centre;
        Mat34 world, inverse;
        actor.ComputeWorldMatrix(world);
        actor.ComputeInverseWorldMatrix(inverse);
        const Mat34 both = Mat34::Multiply(inverse, world);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(both.linear.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f) << row.scale << " " << i;
        for (float v : {both.translation.x, both.translation.y, both.translation.z})
            EXPECT_NEAR(v, 0.0f, 1e-4f) << row.scale;
        const Vec3 p = {1, -2, 3};
        const Vec3 back = Mat34::TransformPoint(inverse, Mat34::TransformPoint(world, p));
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
        EXPECT_NEAR(back.z, p.z, 1e-4f);
    }
}

// Proxies of a scene instance come under the transform asked for; other visuals have none.
TEST(SceneActor, ProxiesComeFromTheSceneInstance) {
    SharedRef ref = ActorOver(OneNodeScene({BoxProxy({0, 0, 0}, {1, 1, 1})}, Translated(0, 0, 2)));
    Array<DrProxyRecord> list;
    EXPECT_TRUE(ref.As<SceneActor>()->GetProxyGeometry(list, Translated(5, 0, 0)));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0].world.translation.x, 5.0f);
    EXPECT_EQ(list[0].world.translation.z, 2.0f);
    SharedRef empty = ActorOver(OneNodeScene({}));
    list.Clear();
    EXPECT_TRUE(empty.As<SceneActor>()->GetProxyGeometry(list, Mat34::Identity()));
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
