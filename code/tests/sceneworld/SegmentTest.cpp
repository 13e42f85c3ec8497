// Segment tests: the plane crossing and the triangle cast (axis test, acceptance, cone steps,
// subsets, both facing modes), with a double-precision check on random soups.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "GeoTestMeshes.h"
#include "scene/geo/Segment.h"

namespace {

// Counter-clockwise around the origin in z = 0 (normal +z), and the same triangle wound the other way.
const float kTriangle[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
const uint32_t kFront[] = {0, 1, 2};
const uint32_t kBack[] = {0, 2, 1};

struct CastCase {
    const char* name;
    Segment segment;
    float coneCos;
    const uint32_t* indices;
    uint32_t count;
    uint8_t twoSided;
    const uint32_t* subset;
    double t;  // -1 for no hit
};

// t of a hit; -1 for none. Fractions are compared as t: their numbers scale with the triangle.
double T(const HitFraction& h) { return h.IsHit() ? double(h.numerator) / std::fabs(double(h.denominator)) : -1.0; }

}  // namespace

TEST(SegmentTests, PlaneCrossings) {
    const Vec4 z0{0, 0, 1, 0};
    const struct {
        const char* name;
        Segment segment;
        HitFraction expected;
    } cases[] = {
        {"down through z = 0 halfway", {{0, 0, -2}, {0, 0, 1}}, {1, 2}},
        {"reversed: moving away", {{0, 0, 2}, {0, 0, 1}}, {0, 0}},
        {"ending exactly on the plane", {{0, 0, -1}, {0, 0, 1}}, {0, 0}},
        {"origin on the plane gives t = 0", {{0, 1, -1}, {0, 0, 0}}, {0, 1}},
        {"parallel to the plane", {{1, 0, 0}, {0, 0, 1}}, {0, 0}},
        {"zero length", {{0, 0, 0}, {0, 0, 1}}, {0, 0}},
        {"from below, crossed from the back", {{0, 0, 4}, {0, 0, -1}}, {1, -4}},
    };
    for (const auto& c : cases) {
        const HitFraction hit = IntersectSegmentPlane(c.segment, 123.0f, z0);
        EXPECT_EQ(hit.numerator, c.expected.numerator) << c.name;
        EXPECT_EQ(hit.denominator, c.expected.denominator) << c.name;
    }
}

TEST(SegmentTests, TriangleCastsAndCones) {
    const uint32_t emptySubset[] = {0};
    const uint32_t twoCopies[] = {0, 1, 2, 0, 1, 2};
    const CastCase cases[] = {
        {"front face at t = 0.5", {{0, 0, -2}, {0, 0, 1}}, 1, kFront, 1, 0, nullptr, 0.5},
        {"ending exactly on the face: t = 1", {{0, 0, -1}, {0, 0, 1}}, 1, kFront, 1, 0, nullptr, 1.0},
        {"reversed winding, one-sided", {{0, 0, -2}, {0, 0, 1}}, 1, kBack, 1, 0, nullptr, -1},
        {"from behind, one-sided", {{0, 0, 2}, {0, 0, -1}}, 1, kFront, 1, 0, nullptr, -1},
        {"zero triangles", {{0, 0, -2}, {0, 0, 1}}, 1, kFront, 0, 0, nullptr, -1},
        {"an empty subset", {{0, 0, -2}, {0, 0, 1}}, 1, kFront, 0, 0, emptySubset, -1},
        {"a subset names the triangle", {{0, 0, -2}, {0, 0, 1}}, 1, twoCopies, 1, 0, emptySubset, 0.5},
        {"zero length", {{0, 0, 0}, {0, 0, 0.5f}}, 1, kFront, 1, 0, nullptr, -1},
        {"zero-length cone", {{0, 0, 0}, {0, 0, 0.5f}}, 0.9f, kFront, 1, 0, nullptr, -1},
        {"short of the face", {{0, 0, -0.5f}, {0, 0, 1}}, 1, kFront, 1, 0, nullptr, -1},
        {"beside the face", {{0, 0, -2}, {3, 0, 1}}, 1, kFront, 1, 0, nullptr, -1},
        // Two-sided: a back face hits with a positive denominator, like a front face.
        {"reversed winding, two-sided", {{0, 0, -2}, {0, 0, 1}}, 1, kBack, 1, 1, nullptr, 0.5},
        {"from behind, two-sided", {{0, 0, 2}, {0, 0, -1}}, 1, kFront, 1, 1, nullptr, 0.5},
    };
    for (const CastCase& c : cases) {
        const HitFraction hit = IntersectSegmentTriangles(c.segment, c.coneCos, kTriangle, c.indices, c.count, 4,
                                                          c.twoSided, c.subset);
        EXPECT_EQ(T(hit), c.t) << c.name;
        if (hit.IsHit()) {
            EXPECT_GT(hit.denominator, 0.0f) << c.name;
        }
    }
}

TEST(SegmentTests, ConeStepsReportTheFarthestVertexOfATriangleInside) {
    // A small triangle facing the apex, well inside a 60-degree cone along -z; L2 = 16.
    const float inside[] = {-0.1f, -0.1f, -2, 1, 0.1f, -0.1f, -2.5f, 1, 0, 0.1f, -2, 1};
    const uint32_t tri[] = {0, 1, 2};
    const Segment cone{{0, 0, -4}, {0, 0, 0}};
    HitFraction hit = IntersectSegmentTriangles(cone, 0.5f, inside, tri, 1, 4, 0, nullptr);
    EXPECT_EQ(hit.numerator, 10.0f) << "projection of (0.1, -0.1, -2.5) on (0, 0, -4)";
    EXPECT_EQ(hit.denominator, 16.0f);
    // The whole triangle behind the apex is never hit, in either facing mode.
    const Segment away{{0, 0, 4}, {0, 0, 0}};
    EXPECT_FALSE(IntersectSegmentTriangles(away, 0.5f, inside, tri, 1, 4, 0, nullptr).IsHit());
    EXPECT_FALSE(IntersectSegmentTriangles(away, 0.5f, inside, tri, 1, 4, 1, nullptr).IsHit());
    // Beyond the cone's reach (projection above L2) nothing is reported.
    const Segment shortCone{{0, 0, -1}, {0, 0, 0}};
    EXPECT_FALSE(IntersectSegmentTriangles(shortCone, 0.5f, inside, tri, 1, 4, 0, nullptr).IsHit());
    // An edge crossing the cone's inside with both ends outside, beside the axis (which misses the
    // triangle): {max projection of the edge, L2}.
    const float wide[] = {-3, 0.5f, -2, 1, 3, 0.5f, -2, 1, 0, 3.5f, -2.5f, 1};
    hit = IntersectSegmentTriangles(cone, 0.95f, wide, tri, 1, 4, 0, nullptr);
    EXPECT_EQ(hit.numerator, 8.0f);
    EXPECT_EQ(hit.denominator, 16.0f);
    EXPECT_FALSE(IntersectSegmentTriangles(cone, 1.0f, wide, tri, 1, 4, 0, nullptr).IsHit()) << "the plain ray misses";
}

TEST(SegmentTests, AFlatTriangleNeverErasesAnEarlierHit) {
    // Triangle 0 is hit; triangle 1 is edge-on to the segment (det = 0) at the origin of the cast.
    const float v[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, -3, 1, 1, 0, 1, 1};
    const uint32_t tris[] = {0, 1, 2, 3, 4, 5};
    const Segment segment{{0, 0, -2}, {0, 0, 1}};
    for (uint8_t twoSided : {0, 1}) {
        const HitFraction hit = IntersectSegmentTriangles(segment, 1, v, tris, 2, 4, twoSided, nullptr);
        EXPECT_EQ(T(hit), 0.5) << int(twoSided);
    }
}

// Against a ray/triangle test in double precision on random soups; cases within 1e-4 of an edge
// or of either end of the segment are left out.
TEST(SegmentTests, AgreesWithADoublePrecisionCast) {
    std::mt19937 rng(7);
    int hits = 0, compared = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const TestMesh tri = RandomSoup(uint32_t(trial) + 100, 1, 0.5f, 2.0f);
        const Segment s{RandomPoint(rng, 3.0f), RandomPoint(rng, 3.0f)};
        for (uint8_t twoSided : {0, 1}) {
            const HitFraction hit = IntersectSegmentTriangles(s, 1, tri.positions.data(), tri.indices.data(), 1, 4,
                                                              twoSided, nullptr);
            double a[3][3];
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = tri.Vertex(0, k);
                a[k][0] = p.x, a[k][1] = p.y, a[k][2] = p.z;
            }
            const double d[3] = {s.direction.x, s.direction.y, s.direction.z};
            const double o[3] = {s.origin.x, s.origin.y, s.origin.z};
            double e1[3], e2[3], T[3];
            for (int k = 0; k < 3; ++k)
                e1[k] = a[1][k] - a[0][k], e2[k] = a[2][k] - a[0][k], T[k] = o[k] - a[0][k];
            auto cross = [](const double* x, const double* y, double* out) {
                out[0] = x[1] * y[2] - x[2] * y[1];
                out[1] = x[2] * y[0] - x[0] * y[2];
                out[2] = x[0] * y[1] - x[1] * y[0];
            };
            auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
            double P[3], Q[3];
            cross(d, e2, P);
            cross(T, e1, Q);
            const double det = dot(e1, P);
            if (std::fabs(det) < 1e-3)
                continue;
            const double u = dot(T, P) / det, v = dot(d, Q) / det, t = dot(e2, Q) / det;
            const double margin = 1e-4;
            if (std::fabs(u) < margin || std::fabs(v) < margin || std::fabs(1 - u - v) < margin ||
                std::fabs(t) < margin || std::fabs(1 - t) < margin)
                continue;
            const bool facing = det > 0 || twoSided;
            const bool expected = facing && u > 0 && v > 0 && u + v < 1 && t > 0 && t < 1;
            ++compared;
            ASSERT_EQ(hit.IsHit(), expected) << "trial " << trial;
            if (expected) {
                ++hits;
                EXPECT_GT(hit.denominator, 0.0f);
                EXPECT_NEAR(hit.numerator / hit.denominator, t, 1e-5) << "trial " << trial;
            }
        }
    }
    EXPECT_GT(hits, 300) << "the random cases must reach the hit path";
    EXPECT_GT(compared, 10000);
}
