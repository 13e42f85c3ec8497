// Intersection tests: box against box (with a double-precision check), box against ray and cone,
// and triangle against triangle, with the edge cases of touching, sharing and coplanar shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GeoTestMeshes.h"
#include "scene/geo/IntersectionTests.h"

namespace {

OrientedBox AxisBox(Vec3 centre, Vec3 half) {
    return OrientedBox{{{half.x, 0, 0}, {0, half.y, 0}, {0, 0, half.z}}, centre};
}

// A box turned by a random rotation (from a random unit quaternion).
OrientedBox RandomBox(std::mt19937& rng, float spread, float size) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    float q[4] = {n(rng), n(rng), n(rng), n(rng)};
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q)
        c /= len;
    const Mat3 r = Quat::ToMat3(Quat{q[0], q[1], q[2], q[3]});
    std::uniform_real_distribution<float> u(0.1f, size);
    OrientedBox box;
    for (int k = 0; k < 3; ++k)
        box.axes[k] = r.Column(k) * u(rng);
    box.centre = RandomPoint(rng, spread);
    return box;
}

// Distance-free overlap in double: a corner of one inside the other, or an edge of one crossing
// the other (clipped against its three slabs). Returns the smallest slack seen, for leaving out
// near-touching cases.
struct Brute {
    bool overlap = false;
    double slack = 1e30;
};

void ClipEdges(const OrientedBox& from, const OrientedBox& into, Brute& out) {
    double c[3], ax[3][3], n2[3];
    for (int k = 0; k < 3; ++k) {
        ax[k][0] = into.axes[k].x, ax[k][1] = into.axes[k].y, ax[k][2] = into.axes[k].z;
        n2[k] = ax[k][0] * ax[k][0] + ax[k][1] * ax[k][1] + ax[k][2] * ax[k][2];
    }
    c[0] = into.centre.x, c[1] = into.centre.y, c[2] = into.centre.z;
    auto coords = [&](const double* p, double* s) {  // p in into's unit coordinates
        for (int k = 0; k < 3; ++k)
            s[k] = ((p[0] - c[0]) * ax[k][0] + (p[1] - c[1]) * ax[k][1] + (p[2] - c[2]) * ax[k][2]) / n2[k];
    };
    double corner[8][3];
    for (int i = 0; i < 8; ++i)
        for (int d = 0; d < 3; ++d) {
            double v = (&from.centre.x)[d];
            for (int k = 0; k < 3; ++k)
                v += ((i >> k) & 1 ? 1.0 : -1.0) * (&from.axes[k].x)[d];
            corner[i][d] = v;
        }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) {
            const int j = i ^ (1 << k);
            if (j < i)
                continue;
            double s0[3], s1[3];
            coords(corner[i], s0);
            coords(corner[j], s1);
            double lo = 0.0, hi = 1.0;
            for (int a = 0; a < 3; ++a) {
                const double dd = s1[a] - s0[a];
                if (dd == 0.0) {
                    out.slack = std::fmin(out.slack, std::fabs(std::fabs(s0[a]) - 1.0));
                    if (std::fabs(s0[a]) > 1.0)
                        lo = 2.0;
                    continue;
                }
                double t0 = (-1.0 - s0[a]) / dd, t1 = (1.0 - s0[a]) / dd;
                if (t0 > t1)
                    std::swap(t0, t1);
                lo = std::fmax(lo, t0);
                hi = std::fmin(hi, t1);
            }
            out.slack = std::fmin(out.slack, std::fabs(hi - lo));
            if (lo <= hi)
                out.overlap = true;
        }
}

}  // namespace

TEST(IntersectionTests, BoxAgainstBoxCases) {
    const OrientedBox unit = AxisBox({0, 0, 0}, {1, 1, 1});
    // Edge against edge: boxes turned 45 degrees about z and about x, apart along y by a margin that
    // only the cross products of their edges see (at 2.7 no axis separates them).
    const float h = 0.70710678f;
    const OrientedBox turnedZ{{{h, h, 0}, {-h, h, 0}, {0, 0, 1}}, {0, 0, 0}};
    const OrientedBox turnedX{{{1, 0, 0}, {0, h, h}, {0, -h, h}}, {0, 2.95f, 0}};
    const OrientedBox turnedXNear{{{1, 0, 0}, {0, h, h}, {0, -h, h}}, {0, 2.7f, 0}};
    const struct {
        const char* name;
        OrientedBox a, b;
        bool overlap;
    } cases[] = {
        {"equal boxes", unit, unit, true},
        {"faces touching exactly", unit, AxisBox({2, 0, 0}, {1, 1, 1}), true},
        {"a gap along x", unit, AxisBox({2.001f, 0, 0}, {1, 1, 1}), false},
        {"one inside the other", unit, AxisBox({0.2f, 0, 0}, {0.1f, 0.1f, 0.1f}), true},
        {"separated only by an edge-edge axis", turnedZ, turnedX, false},
        {"edges crossing", turnedZ, turnedXNear, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntersectObbObb(c.a, c.b), c.overlap) << c.name;
        EXPECT_EQ(IntersectObbObb(c.b, c.a), c.overlap) << c.name << " (swapped)";
    }
}

TEST(IntersectionTests, BoxAgainstBoxAgreesWithClippingInDouble) {
    std::mt19937 rng(3);
    int overlaps = 0, compared = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const OrientedBox a = RandomBox(rng, 3.0f, 1.5f), b = RandomBox(rng, 3.0f, 1.5f);
        Brute brute;
        ClipEdges(a, b, brute);
        ClipEdges(b, a, brute);
        if (brute.slack < 1e-3)
            continue;  // near-touching
        ++compared;
        overlaps += brute.overlap;
        ASSERT_EQ(IntersectObbObb(a, b), brute.overlap) << "trial " << trial;
    }
    EXPECT_GT(overlaps, 2000);
    EXPECT_GT(compared - overlaps, 2000);
}

TEST(IntersectionTests, RaysAndConesAgainstABox) {
    const OrientedBox box = AxisBox({0, 0, 0}, {1, 2, 0.5f});
    const struct {
        const char* name;
        Segment ray;
        float coneCos;
        bool hit;
    } cases[] = {
        {"ray from inside", {{0.3f, -0.2f, 0.9f}, {0.5f, 0.5f, 0}}, 1.0f, true},
        {"ray from inside, any direction", {{-1, 0, 0}, {0.9f, 1.9f, 0.4f}}, 1.0f, true},
        {"outside, pointing away along x", {{1, 0, 0}, {3, 0, 0}}, 1.0f, false},
        {"outside, pointing at the box", {{-1, 0, 0}, {3, 0, 0}}, 1.0f, true},
        {"outside, passing beside it", {{0, 0, -1}, {0, 5, 3}}, 1.0f, false},
        {"a wide cone reaches it from beside", {{0, 0, -1}, {0, 3, 3}}, 0.5f, true},
        {"a narrow cone beside it misses", {{0, 0, -1}, {0, 5, 3}}, 0.99f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntersectObbCone(box, c.ray, c.coneCos), c.hit) << c.name;

    // A small box whose centre lies inside a 20-degree cone tilted 45 degrees towards the box's x
    // and z axes: side planes that do not follow the tilt would cut the cone and miss it.
    const OrientedBox inside = AxisBox({2, 0.8f, 2}, {0.05f, 0.05f, 0.05f});
    EXPECT_TRUE(IntersectObbCone(inside, {{1, 0, 1}, {0, 0, 0}}, 0.9396926f));
    EXPECT_FALSE(IntersectObbCone(AxisBox({2, 1.6f, 2}, {0.05f, 0.05f, 0.05f}), {{1, 0, 1}, {0, 0, 0}}, 0.9396926f))
        << "well outside the cone";
}

// The prepared cast gives IntersectObbCone's answer box by box, also where a ray grazes a corner
// or an edge, runs along a face, or nearly follows a box column, and for cones.
TEST(IntersectionTests, PreparedRayTestAnswersAsTheConeTest) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> grid(-6, 6);
    int answers[2] = {0, 0};
    for (int trial = 0; trial < 40000; ++trial) {
        OrientedBox box = trial % 3 == 0 ? AxisBox({float(grid(rng)), float(grid(rng)), float(grid(rng))},
                                                   {float(grid(rng) & 3) + 1, float(grid(rng) & 3) + 1, 0.5f})
                                         : RandomBox(rng, 3.0f, 1.5f);
        if (trial % 17 == 0)
            box.axes[trial % 3] = {0, 0, 0};  // a flat box
        const Vec3 origin = trial % 3 == 0 ? Vec3{float(grid(rng)), float(grid(rng)), float(grid(rng))}
                                           : RandomPoint(rng, 6.0f);
        Vec3 direction;
        switch (trial % 5) {
        case 0:  // anywhere
            direction = Vec3{unit(rng), unit(rng), unit(rng)} * 8.0f;
            break;
        case 1: {  // at a corner, or just beside it
            Vec3 corner = box.centre;
            for (int k = 0; k < 3; ++k)
                corner = corner + box.axes[k] * (rng() & (1u << k) ? 1.0f : -1.0f);
            direction = (corner - origin) * 1.5f + Vec3{unit(rng), unit(rng), unit(rng)} * (trial % 2 ? 1e-6f : 0.0f);
            break;
        }
        case 2: {  // at the middle of an edge
            const int k = int(rng() % 3);
            const Vec3 edge = box.centre + box.axes[(k + 1) % 3] * (rng() & 1 ? 1.0f : -1.0f) +
                              box.axes[(k + 2) % 3] * (rng() & 1 ? 1.0f : -1.0f);
            direction = (edge - origin) * 2.0f;
            break;
        }
        case 3:  // nearly along a column
            direction = box.axes[rng() % 3] * 3.0f + Vec3{unit(rng), unit(rng), unit(rng)} * 1e-3f;
            break;
        default:  // along a coordinate axis
            direction = Vec3{0, 0, 0};
            (&direction.x)[rng() % 3] = trial % 2 ? 9.0f : -9.0f;
            break;
        }
        const Segment cast{direction, origin};
        for (float coneCos : {1.0f, 1.25f, 0.995f}) {
            const bool hit = IntersectObbCone(box, cast, coneCos);
            ASSERT_EQ(ObbRayTester(cast, coneCos).Hits(box), hit) << "trial " << trial << " cone " << coneCos;
            ++answers[hit];
        }
    }
    EXPECT_GT(answers[0], 10000);
    EXPECT_GT(answers[1], 10000);
}

TEST(IntersectionTests, TriangleAgainstTriangleCases) {
    const Vec3 base[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const struct {
        const char* name;
        Vec3 other[3];
        bool overlap;
    } cases[] = {
        {"coplanar and overlapping", {{0.2f, 0.2f, 0}, {1, 0.2f, 0}, {0.2f, 1, 0}}, false},
        {"crossing through the interior", {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1, 0.2f, 1}}, true},
        {"crossing, an edge parallel to an edge", {{0.2f, 0.5f, -1}, {1.2f, 0.5f, -1}, {0.5f, 0.5f, 1}}, true},
        {"sharing only a corner", {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, false},
        {"sharing an edge", {{0, 0, 0}, {2, 0, 0}, {1, 0, 1}}, false},
        {"apart above", {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntersectTriangles(base, c.other), c.overlap) << c.name;
        EXPECT_EQ(IntersectTriangles(c.other, base), c.overlap) << c.name << " (swapped)";
    }
    EXPECT_FALSE(OverlapOnAxis({1, 0, 0}, base, cases[3].other)) << "touching intervals do not overlap";
    EXPECT_TRUE(OverlapOnAxis({0, 0, 1}, base, cases[1].other));
}
