// Contact geometry: triangle contacts by mutual clipping, convex patches over shared edges, and the
// merged planes and points of a patch.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "WorldTestSupport.h"
#include "scene/world/PhysContactGeometry.h"

namespace {

TEST(PhysContactGeometry, TriangleContactsTakeTheShallowerPenetration) {
    // A: a large triangle in z = 0 facing up. B variants below.
    const Vec3 A[3] = {{-4, -4, 0}, {4, -4, 0}, {0, 4, 0}};
    struct Case {
        const char* name;
        Vec3 b[3];
        bool contact;
        float depth;
        Vec3 point;
        Vec3 normal;
    };
    const Case cases[] = {
        // B faces down, 0.1 under A's plane and inside its outline: both sides see 0.1; A's side wins
        // ties, so the normal is -nA and the point is halfway up from B's deepest corner.
        {"parallel, penetrating", {{0, 0, -0.1f}, {0, 1, -0.1f}, {1, 0, -0.1f}}, true, -0.1f, {0, 0, -0.05f}, {0, 0, -1}},
        {"parallel, apart", {{0, 0, 0.1f}, {0, 1, 0.1f}, {1, 0, 0.1f}}, true, 0.1f, {0, 0, 0.05f}, {0, 0, -1}},
        {"outlines apart", {{10, 10, -0.1f}, {10, 11, -0.1f}, {11, 10, -0.1f}}, false, 0, {0, 0, 0}, {0, 0, 0}},
        {"B without area", {{0, 0, -0.1f}, {1, 0, -0.1f}, {2, 0, -0.1f}}, false, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float depth = 7;
        Vec3 point{9, 9, 9}, normal{9, 9, 9};
        EXPECT_EQ(TriangleContact(A, c.b, depth, point, normal), c.contact);
        EXPECT_NEAR(depth, c.depth, 1e-6f);
        if (!c.contact)
            continue;
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(point.z, c.point.z, 1e-6f);
        // The deepest corner is one of B's; its x and y stay.
        bool corner = false;
        for (const Vec3& v : c.b)
            corner = corner || (std::fabs(v.x - point.x) < 1e-6f && std::fabs(v.y - point.y) < 1e-6f);
        EXPECT_TRUE(corner);
    }
    // A without area gives no contact either.
    const Vec3 flat[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    float depth = 7;
    Vec3 point, normal;
    EXPECT_FALSE(TriangleContact(flat, cases[0].b, depth, point, normal));
    EXPECT_EQ(depth, 0.0f);
}

// B tilted through A's plane: the two clipped polygons give different depths; the smaller
// penetration (the larger, less negative depth) wins, and its normal points from B toward A.
TEST(PhysContactGeometry, TheShallowerSideGivesTheNormal) {
    const Vec3 A[3] = {{-4, -4, 0}, {4, -4, 0}, {0, 4, 0}};
    // A steep triangle facing -x, reaching 0.02 below A's plane.
    const Vec3 B[3] = {{0, -1, -0.02f}, {0, 1, -0.02f}, {0, 0, 3}};
    float depth;
    Vec3 point, normal;
    ASSERT_TRUE(TriangleContact(A, B, depth, point, normal));
    // Seen from A, B's lowest corners lie 0.02 below; seen from B, A reaches far behind B's plane.
    EXPECT_NEAR(depth, -0.02f, 1e-6f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-6f);
    EXPECT_NEAR(point.z, -0.01f, 1e-6f);
}

// One mesh of seven triangles: a ridge 0, 1 folding outward over a shared edge, a valley 2, 3
// folding inward, a flat pair 4, 5 and a lone triangle 6.
struct PatchMesh {
    SharedRef proxy;
    PatchMesh() {
        const std::vector<Vec3> p = {{0, 0, 1},     {0, 1, 1},     {-1, 0.5f, 0}, {1, 0.5f, 0},    // ridge
                                     {10, 0, 0},    {10, 1, 0},    {9, 0.5f, 1},  {11, 0.5f, 1},   // valley
                                     {20, 0, 0},    {21, 0, 0},    {21, 1, 0},    {20, 1, 0},      // square
                                     {30, 0, 0},    {31, 0, 0},    {30, 1, 0}};
        proxy = ProxyOf(p, {2, 0, 1, 0, 3, 1, 6, 4, 5, 4, 7, 5, 8, 9, 10, 8, 10, 11, 12, 13, 14});
    }
    const GeoObbTree& Tree() const { return proxy.As<DrProxyGeometry>()->tree; }
};

TEST(PhysContactGeometry, PatchesJoinConvexNeighboursOnly) {
    PatchMesh mesh;
    struct Case {
        const char* name;
        std::vector<uint32_t> triangles;   // side A's triangles of the pairs, in order
        uint32_t patches;
    };
    const Case cases[] = {
        {"a ridge is one patch", {0, 1}, 1},
        {"a valley is two patches", {2, 3}, 2},
        {"a flat pair shares an edge but is not convex", {4, 5}, 2},
        {"the same triangle thrice joins", {6, 6, 6}, 1},
        {"unrelated triangles stay apart", {0, 4, 6}, 3},
        {"interleaved: the ridge gathers, the rest stay", {0, 4, 6, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sideB : {false, true}) {
            std::vector<uint64_t> pairs;
            for (size_t k = 0; k < c.triangles.size(); ++k) {
                const uint64_t t = c.triangles[k], other = 1000 + k;
                pairs.push_back(sideB ? (t << 32 | other) : (other << 32 | t));
            }
            std::vector<uint32_t> labels(pairs.size(), 77);
            GroupConvexPatches(pairs.data(), labels.data(), uint32_t(pairs.size()), sideB, mesh.Tree());
            // Runs of equal labels; every label one run; the pairs a permutation of the input.
            uint32_t runs = 0;
            std::set<uint32_t> seen;
            for (size_t k = 0; k < labels.size(); ++k)
                if (k == 0 || labels[k] != labels[k - 1]) {
                    ++runs;
                    EXPECT_TRUE(seen.insert(labels[k]).second) << "label " << labels[k] << " in two runs";
                }
            EXPECT_EQ(runs, c.patches);
            std::multiset<uint64_t> before, after(pairs.begin(), pairs.end());
            for (size_t k = 0; k < c.triangles.size(); ++k) {
                const uint64_t t = c.triangles[k], other = 1000 + k;
                before.insert(sideB ? (t << 32 | other) : (other << 32 | t));
            }
            EXPECT_EQ(before, after);
        }
    }
}

TEST(PhysContactGeometry, PatchGeometryMergesAgreeingPlanesAndNearPoints) {
    PatchMesh mesh;
    struct Case {
        const char* name;
        std::vector<uint32_t> triangles;
        uint32_t planes, points;
    };
    const Case cases[] = {
        {"a flat square: one plane, four corners", {4, 5}, 1, 4},
        {"a ridge: two planes, four corners", {0, 1}, 2, 4},
        {"a triangle twice", {6, 6}, 1, 3},
    };
    Mat34 M = Translated(0, 0, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> pairs;
        for (uint32_t t : c.triangles)
            pairs.push_back(uint64_t(t) << 32 | 3);
        Array<Vec4> planes;
        Array<Vec3> points;
        GatherPatchGeometry(pairs.data(), uint32_t(pairs.size()), true, mesh.Tree(), M, planes, points);
        EXPECT_EQ(planes.Count(), c.planes);
        EXPECT_EQ(points.Count(), c.points);
        // Every corner lies on some plane of the list (term -n . p), carried up by 5.
        for (const Vec3& p : points) {
            EXPECT_GE(p.z, 5.0f);
            float nearest = 1e9f;
            for (const Vec4& q : planes)
                nearest = std::fmin(nearest, std::fabs(q.x * p.x + q.y * p.y + q.z * p.z + q.w));
            EXPECT_LT(nearest, 1e-5f);
        }
    }
    // A corner within the merge distance of one listed is left out.
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.03f, 0, 0}, {1, 0.01f, 0}, {0, 1.04f, 0}};
    SharedRef near = ProxyOf(p, {0, 1, 2, 3, 4, 5});
    const uint64_t pairs[2] = {0, 1};
    Array<Vec4> planes;
    Array<Vec3> points;
    GatherPatchGeometry(pairs, 2, false, near.As<DrProxyGeometry>()->tree, Mat34::Identity(), planes, points);
    EXPECT_EQ(planes.Count(), 1u);
    // The second triangle's corners lie 0.0009, 0.0001 and 0.0016 (squared) from the first's.
    EXPECT_EQ(points.Count(), 3u);
}

}  // namespace
