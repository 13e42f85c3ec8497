// DrProxyGeometry without a device: the stored forms, the points divided by w, refused proxies, the
// edge flags (against the quadratic rule on random meshes) and ray casts with and without a tree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "GeometryTestSupport.h"
#include "core/MemoryStream.h"
#include "graphics/GrDevice.h"
#include "scene/render/DrFactory.h"

namespace {

// Two triangles over the square [0, 1]^2 sharing the diagonal 0-2 in opposite directions; vertex 3
// turned about the diagonal so the pair is folded by `fold` degrees. w scales every point.
std::vector<float> Square(float foldDegrees, float w = 1) {
    float c = std::cos(foldDegrees * 3.14159265f / 180.0f), s = std::sin(foldDegrees * 3.14159265f / 180.0f);
    return {0, 0, 0, w, w, 0, 0, w, w, w, 0, w, (0.5f - 0.5f * c) * w, (0.5f + 0.5f * c) * w, s * 0.70710678f * w, w};
}
const std::vector<uint32_t> kSquareIndices = {0, 1, 2, 0, 2, 3};

SharedRef ReadProxy(const FormBytes& f, bool* ok = nullptr) {
    SharedRef p(DrFactory::Create("DrProxyGeometry"));
    bool read = p.As<DrProxyGeometry>()->Read(f.Stream());
    if (ok)
        *ok = read;
    return p;
}

}  // namespace

TEST(DrProxyGeometry, FormsReadWithoutADevice) {
    ASSERT_EQ(GrDevice::GetCurrent(), nullptr);
    bool ok = false;
    SharedRef p1 = ReadProxy(ProxyForm(Square(0, 2), kSquareIndices), &ok);
    const DrProxyGeometry& a = *p1.As<DrProxyGeometry>();
    EXPECT_TRUE(ok);
    ASSERT_EQ(a.vertices.Count(), 4u);
    EXPECT_EQ(a.vertices[1].x, 1.0f) << "divided by w";
    EXPECT_EQ(a.vertices[1].w, 1.0f);
    EXPECT_EQ(a.edgeFlags.Count(), 6u);
    EXPECT_GT(a.tree.QueryNodeCount(), 0u) << "the tree is built after reading";

    // 0xD6C25002: the stored tree is read and discarded; the tree is built from the triangles. A
    // stored tree of one node over no triangles would leave the proxy unpickable.
    DrProxyGeometry fake;
    SharedRef treeBytes(new GrowableMemoryStream());
    fake.tree.Write(*treeBytes.As<Stream>());   // an empty tree
    const GrowableMemoryStream* t = treeBytes.As<GrowableMemoryStream>();
    FormBytes tree;
    tree.Raw(t->Bytes().Data(), t->Size());
    FormBytes form = ProxyForm(Square(0), kSquareIndices, 0xD6C25002, tree);
    form.U32(0x12345678);   // what follows the proxy stays unread
    SharedRef stream = form.Stream();
    SharedRef p2(new DrProxyGeometry());
    EXPECT_TRUE(p2.As<DrProxyGeometry>()->Read(stream));
    EXPECT_GT(p2.As<DrProxyGeometry>()->tree.QueryNodeCount(), 0u);
    EXPECT_EQ(stream.As<Stream>()->GetSize(), 4u) << "the stored tree was passed over";

    // Write gives 0xD6C25002 with the tree; it reads back equal.
    SharedRef out(new GrowableMemoryStream());
    p2.As<DrProxyGeometry>()->Write(out);
    out.As<Stream>()->Seek(0, kSeekStart);
    SharedRef p3(new DrProxyGeometry());
    EXPECT_TRUE(p3.As<DrProxyGeometry>()->Read(out));
    const DrProxyGeometry& c = *p3.As<DrProxyGeometry>();
    EXPECT_EQ(out.As<Stream>()->GetSize(), 0u) << "the written tree is read over whole";
    ASSERT_EQ(c.vertices.Count(), 4u);
    EXPECT_EQ(std::memcmp(&c.vertices[0], &p2.As<DrProxyGeometry>()->vertices[0], 64), 0);
    EXPECT_EQ(c.indices.Count(), 6u);
    EXPECT_EQ(c.bounds.max.x, 1.0f);

    // An unknown tag: cleared and true.
    FormBytes unknown;
    unknown.U32(0xD6C25003).Floats({0, 0, 0, 1, 1, 1});
    SharedRef p4 = ReadProxy(unknown, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(p4.As<DrProxyGeometry>()->vertices.IsEmpty());
    EXPECT_EQ(p4.As<DrProxyGeometry>()->bounds.min.x, 3.4028235e38f);
}

TEST(DrProxyGeometry, UnsoundProxiesAreRefused) {
    struct Row {
        const char* name;
        FormBytes form;
    };
    std::vector<float> zeroW = Square(0);
    zeroW[7] = 0;
    std::vector<float> nanW = Square(0);
    nanW[11] = std::nanf("");
    std::vector<float> infW = Square(0);
    infW[15] = INFINITY;
    FormBytes hugeVertices, hugeIndices;
    hugeVertices.U32(0xD6C25001).Floats({0, 0, 0, 1, 1, 1}).U32(0x40000000);
    hugeIndices.U32(0xD6C25001).Floats({0, 0, 0, 1, 1, 1}).U32(0).U32(0xFFFFFFFF);
    const Row rows[] = {
        {"w = 0", ProxyForm(zeroW, kSquareIndices)},
        {"w not a number", ProxyForm(nanW, kSquareIndices)},
        {"w infinite", ProxyForm(infW, kSquareIndices)},
        {"an index at the vertex count", ProxyForm(Square(0), {0, 1, 2, 0, 2, 4})},
        {"an index count not a multiple of 3", ProxyForm(Square(0), {0, 1, 2, 0, 2})},
        {"a vertex count beyond the bytes", hugeVertices},
        {"an index count beyond the bytes", hugeIndices},
    };
    for (const Row& r : rows) {
        bool ok = true;
        SharedRef p = ReadProxy(r.form, &ok);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_TRUE(p.As<DrProxyGeometry>()->vertices.IsEmpty()) << r.name;
        EXPECT_TRUE(p.As<DrProxyGeometry>()->indices.IsEmpty()) << r.name;
        EXPECT_EQ(p.As<DrProxyGeometry>()->tree.QueryNodeCount(), 0u) << r.name;
    }
    const FormBytes whole = ProxyForm(Square(0), kSquareIndices);
    for (size_t n = 4; n < whole.Size(); ++n) {
        FormBytes cut;
        cut.Raw(whole.bytes.data(), n);
        bool ok = true;
        SharedRef p = ReadProxy(cut, &ok);
        EXPECT_FALSE(ok) << "cut at " << n;
        EXPECT_TRUE(p.As<DrProxyGeometry>()->vertices.IsEmpty()) << "cut at " << n;
    }
}

TEST(DrProxyGeometry, EdgeFlags) {
    struct Row {
        const char* name;
        float fold;
        std::vector<uint8_t> flags;
    };
    const Row rows[] = {
        {"coplanar pair: the shared edge flagged on both", 0, {0, 0, 1, 1, 0, 0}},
        {"folded by 4 degrees: still within 5", 4, {0, 0, 1, 1, 0, 0}},
        {"folded by 10 degrees: nothing", 10, {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SharedRef p = ReadProxy(ProxyForm(Square(r.fold), kSquareIndices));
        const DrProxyGeometry& g = *p.As<DrProxyGeometry>();
        ASSERT_EQ(g.edgeFlags.Count(), 6u) << r.name;
        EXPECT_EQ(std::vector<uint8_t>(g.edgeFlags.begin(), g.edgeFlags.end()), r.flags) << r.name;
    }
    // The same edge in the same direction is no neighbour.
    SharedRef same = ReadProxy(ProxyForm(Square(0), {0, 1, 2, 2, 0, 3}));
    EXPECT_EQ(std::vector<uint8_t>(same.As<DrProxyGeometry>()->edgeFlags.begin(), same.As<DrProxyGeometry>()->edgeFlags.end()),
              std::vector<uint8_t>(6, 0));
}

TEST(DrProxyGeometry, LinearEdgeFlagsMatchTheQuadraticRule) {
    // Random meshes over a small grid of shared points: many shared and repeated edges, coplanar
    // runs (z = 0 rows), folds, degenerate and duplicated triangles.
    std::mt19937 random(54);
    for (int round = 0; round < 40; ++round) {
        DrProxyGeometry p;
        const uint32_t side = 2 + random() % 5;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                p.vertices.Append(Vec4{float(x), float(y), random() % 3 == 0 ? float(random() % 3) * 0.05f : 0.0f, 1});
        const uint32_t triangles = 1 + random() % 60;
        for (uint32_t t = 0; t < triangles; ++t)
            for (int c = 0; c < 3; ++c)
                p.indices.Append(random() % (side * side));
        p.ComputeEdgeFlags();
        const std::vector<uint8_t> expected = QuadraticEdgeFlags(p);
        ASSERT_EQ(std::vector<uint8_t>(p.edgeFlags.begin(), p.edgeFlags.end()), expected) << "round " << round;
    }
    // A regular grid: every inner edge flagged.
    DrProxyGeometry grid;
    const uint32_t n = 12;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            grid.vertices.Append(Vec4{float(x), float(y), 0, 1});
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            for (uint32_t i : {a, b, c, a, c, d})
                grid.indices.Append(i);
        }
    grid.ComputeEdgeFlags();
    EXPECT_EQ(std::vector<uint8_t>(grid.edgeFlags.begin(), grid.edgeFlags.end()), QuadraticEdgeFlags(grid));
}

TEST(DrProxyGeometry, RaycastThroughTheTreeAndOverEveryTriangle) {
    SharedRef ref = ReadProxy(ProxyForm(Square(0), kSquareIndices));
    DrProxyGeometry& p = *ref.As<DrProxyGeometry>();
    ASSERT_GT(p.tree.QueryNodeCount(), 0u);
    // Down onto the square from z = 2 (front faces point up).
    const Segment down{{0, 0, -4}, {0.25f, 0.75f, 2}};
    const Segment up{{0, 0, 4}, {0.25f, 0.75f, -2}};
    const Segment beside{{0, 0, -4}, {3, 3, 2}};
    struct Row {
        const char* name;
        Segment segment;
        uint32_t twoSided;
        float t;   // -1: no hit
    };
    const Row rows[] = {
        {"from above", down, 0, 0.5f},
        {"from below, one-sided", up, 0, -1},
        {"from below, two-sided", up, 1, 0.5f},
        {"beside", beside, 1, -1},
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            p.tree.Clear();   // no nodes: every triangle is tested
            ASSERT_EQ(p.tree.QueryNodeCount(), 0u);
        }
        for (const Row& r : rows) {
            HitFraction hit = p.Raycast(r.segment, 1.0f, r.twoSided);
            if (r.t < 0) {
                EXPECT_FALSE(hit.IsHit()) << r.name << (pass ? " over every triangle" : " through the tree");
            } else {
                ASSERT_TRUE(hit.IsHit()) << r.name << (pass ? " over every triangle" : " through the tree");
                EXPECT_NEAR(hit.numerator / std::fabs(hit.denominator), r.t, 1e-6) << r.name;
            }
        }
    }
    DrProxyGeometry empty;
    EXPECT_FALSE(empty.Raycast(down, 1.0f, 1).IsHit());
}
