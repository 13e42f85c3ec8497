// The oriented-box tree: building (boxes, splits, node order), the stored form and what reading
// refuses, casts, pair and plane searches, each checked against brute force on generated meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "GeoTestMeshes.h"
#include "core/MemoryStream.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/geo/IntersectionTests.h"

namespace {

// The name goes to SCOPED_TRACE, so a failed check in a loop over meshes says which mesh it was
// on.
struct Named {
    const char* name;
    TestMesh mesh;
};

// Built anew on each call, so a test may append its own meshes to the result. The kinds matter
// more than the sizes: a flat grid and triangles without area are where a box can lose an axis or
// a division can meet zero.
std::vector<Named> Meshes() {
    return {
        {"random soup", RandomSoup(5, 400, 10.0f, 1.5f)},
        {"sphere", Sphere(16, 24, 5.0f, 0.05f)},
        {"thin strip", ThinStrip(60, 0.01f)},
        {"planar grid", PlanarGrid(12, 5, 0.5f)},
        {"zero-area triangles", WithZeroAreaTriangles(9, 300)},
    };
}

// Build works on whatever mesh is bound at that moment, so BindMesh has to come first. The mesh
// should outlive the tree's use of it, as the tests do by keeping both in one scope.
void Bind(GeoObbTree& tree, const TestMesh& mesh) {
    tree.BindMesh(mesh.View());
    tree.Build();
}

// Tests compare whole trees through this form: equal bytes mean equal boxes, children, ranges and
// order. The bytes are copied out because the stream ends with this function.
std::vector<uint8_t> Bytes(const GeoObbTree& tree) {
    GrowableMemoryStream stream;
    tree.Write(stream);
    const uint8_t* data = stream.Bytes().Data();
    return std::vector<uint8_t>(data, data + stream.Size());
}

// Reads bytes into the tree through a stream over exactly those bytes.
void ReadBytes(GeoObbTree& tree, const std::vector<uint8_t>& bytes) {
    // malloc(0) may return null, so empty input still asks for one byte, while the stream is told
    // the true size of 0. A block of its own size, unlike a vector with spare capacity, ends where
    // the input ends.
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    MemoryStream stream(block, uint32_t(bytes.size()), true);
    tree.Read(stream);
}

// Least significant byte first, whatever the machine's own order: 0x7FFFFFFF is appended as FF FF
// FF 7F.
void Put(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// A stored form from nodes given as (child0, child1, first, count) over a unit box.
std::vector<uint8_t> Form(const std::vector<std::array<int32_t, 4>>& nodes, const std::vector<uint32_t>& order) {
    // The layout is tag, node count, 64 bytes a node (12 floats of box, then 4 integers), order
    // count, order. Three nodes over two triangles take 4 + 4 + 192 + 4 + 8 = 212 bytes. Nothing
    // is checked here, so tests can write broken trees on purpose.
    std::vector<uint8_t> out;
    Put(out, kObbTreeTag);
    Put(out, uint32_t(nodes.size()));
    // Three axes, then the centre. An axis is as long as the box's half side, so each node's box
    // reaches from -100 to 100 about the origin, far around the small triangles the tests put in
    // it, and no box test prunes them.
    const float box[12] = {100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0};
    for (const auto& n : nodes) {
        for (float f : box) {
            uint32_t w;
            // The float's bits are copied, not its value converted; memcpy does this without
            // breaking the aliasing rules.
            std::memcpy(&w, &f, 4);
            Put(out, w);
        }
        // A child of -1, the mark of a leaf, is stored as 0xFFFFFFFF.
        for (int32_t v : n)
            Put(out, uint32_t(v));
    }
    Put(out, uint32_t(order.size()));
    for (uint32_t t : order)
        Put(out, t);
    return out;
}

// The tag and a node count of 2^31 - 1 with nothing after them: nothing may be allocated ahead.
std::vector<uint8_t> HugeCount() {
    std::vector<uint8_t> out;
    Put(out, kObbTreeTag);
    // At 64 bytes a node this count would claim about 137 GB, so a reader that sized its array
    // from the count alone would show itself here.
    Put(out, 0x7FFFFFFF);
    return out;
}

// Tells whether p lies in the box, up to rounding. The slack grows with the size of p and of the
// centre, as float error does, and the added 1 keeps it above zero near the origin.
bool BoxHolds(const OrientedBox& box, const Vec3& p) {
    const Vec3 d = p - box.centre;
    const float scale = std::sqrt(Vec3::LengthSquared(p)) + std::sqrt(Vec3::LengthSquared(box.centre)) + 1.0f;
    for (const Vec3& a : box.axes) {
        const float len = std::sqrt(Vec3::LengthSquared(a));
        // Both sides carry a factor of the axis length, which saves normalising. With the axis (2,
        // 0, 0), an offset of 1.5 along x gives 3 <= 4 and is inside, while 2.5 gives 5 > 4 and is
        // outside. An axis of zero length gives 0 > 0 and lets every point pass, which is why the
        // span is checked next.
        if (std::fabs(Vec3::Dot(d, a)) > Vec3::LengthSquared(a) + 1e-5f * scale * len)
            return false;
    }
    // Within the span of the axes: what is left after taking out the parts along them is small.
    Vec3 rest = d;
    for (const Vec3& a : box.axes) {
        // A flat box has an axis of zero length; dividing by its square would turn the rest into
        // NaN. Skipping it leaves the offset across the plane in rest, where the last comparison
        // catches it. Each part is taken from d, not from rest, which is right because the axes
        // are perpendicular.
        const float a2 = Vec3::LengthSquared(a);
        if (a2 > 0.0f)
            rest = rest - a * (Vec3::Dot(d, a) / a2);
    }
    return std::sqrt(Vec3::LengthSquared(rest)) <= 1e-5f * scale;
}

// The reference answer: with nullptr for the order, the triangles are tested straight from the
// mesh, with no box in between. The 4 stands where the tree's casts pass VertexStride().
HitFraction BruteCast(const TestMesh& mesh, const Segment& ray, float coneCos, bool twoSided) {
    return IntersectSegmentTriangles(ray, coneCos, mesh.positions.data(), mesh.indices.data(), mesh.TriangleCount(),
                                     4, twoSided ? 1 : 0, nullptr);
}

// The hit's place along the segment, from 0 at its origin to 1 at its end. A miss gives -1, so two
// misses compare equal and a miss never equals a hit. The sign of the denominator is dropped.
double T(const HitFraction& h) { return h.IsHit() ? double(h.numerator) / std::fabs(double(h.denominator)) : -1.0; }

// A turn about the z axis by angle in radians, followed by a shift.
Mat34 Placement(float angle, Vec3 offset) {
    Mat34 m = Mat34::Identity();
    const float c = std::cos(angle), s = std::sin(angle);
    m.linear.At(0, 0) = c, m.linear.At(0, 1) = -s, m.linear.At(1, 0) = s, m.linear.At(1, 1) = c;
    m.translation = offset;
    return m;
}

}  // namespace

TEST(GeoObbTree, BuiltTreesAreSoundOverEveryKindOfMesh) {
    for (const Named& named : Meshes()) {
        SCOPED_TRACE(named.name);
        GeoObbTree tree;
        Bind(tree, named.mesh);
        const Array<ObbNode>& nodes = tree.Nodes();
        ASSERT_GT(nodes.Count(), 0u);
        EXPECT_EQ(tree.TriangleOrder().Count(), named.mesh.TriangleCount());
        // Once sorted, a permutation of 0 to n - 1 has i at place i; a triangle missing or named
        // twice shifts some entry and fails.
        std::vector<uint32_t> sorted(tree.TriangleOrder().begin(), tree.TriangleOrder().end());
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(sorted[i], i) << "the order is a permutation";
        EXPECT_EQ(nodes[0].first, 0u);
        EXPECT_EQ(nodes[0].count, named.mesh.TriangleCount());
        // Walks from the root by an explicit stack, checking each node against its triangles and
        // its children. The child checks rely on the root covering the whole order, which was
        // checked just above.
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            const uint32_t i = stack.back();
            stack.pop_back();
            const ObbNode& node = nodes[i];
            // This must come before BoxHolds: comparisons with NaN are false, so a NaN axis would
            // slip through its test along the axes.
            for (const Vec3& a : node.box.axes)
                ASSERT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z)) << "node " << i;
            for (uint32_t k = 0; k < node.count; ++k) {
                const uint32_t t = tree.TriangleOrder()[node.first + k];
                for (int v = 0; v < 3; ++v)
                    ASSERT_TRUE(BoxHolds(node.box, named.mesh.Vertex(t, v))) << "node " << i << " triangle " << t;
            }
            // A leaf has no children to compare, and -1 must not reach the indexing below.
            if (node.IsLeaf()) {
                EXPECT_EQ(node.child0, -1);
                EXPECT_EQ(node.child1, -1);
                continue;
            }
            const ObbNode& c0 = nodes[uint32_t(node.child0)];
            const ObbNode& c1 = nodes[uint32_t(node.child1)];
            EXPECT_EQ(uint32_t(node.child0), i + 1) << "depth-first: the first child follows its parent";
            EXPECT_GT(node.child1, node.child0) << "and the second comes after the first's subtree";
            EXPECT_EQ(c0.first, node.first);
            // The two children split the parent's range without gap or overlap: a parent with
            // first 10 and count 9 may have children (10, 4) and (14, 5).
            EXPECT_EQ(c1.first, c0.first + c0.count);
            EXPECT_EQ(c0.count + c1.count, node.count) << "an inner range is its children's";
            // Four is the least a child may hold, so eight triangles are the fewest that can
            // split, as 4 + 4.
            EXPECT_GE(c0.count, 4u);
            EXPECT_GE(c1.count, 4u);
            // The second child is pushed first, so the first is popped next and nodes are visited
            // in index order.
            stack.push_back(uint32_t(node.child1));
            stack.push_back(uint32_t(node.child0));
            (void)c1;
        }
    }
}

TEST(GeoObbTree, SmallAndPlanarMeshes) {
    GeoObbTree tree;
    // Seven cannot be split into two children of at least four.
    const TestMesh seven = RandomSoup(2, 7, 5.0f, 1.0f);
    Bind(tree, seven);
    ASSERT_EQ(tree.Nodes().Count(), 1u) << "under eight triangles: one leaf";
    EXPECT_TRUE(tree.Nodes()[0].IsLeaf());

    // A planar 12 x 4 grid turned 0.5 rad: no volume, so the box is chosen by surface area between
    // the axis-aligned and the principal candidate, with no simplex search: it lies along the grid.
    const TestMesh grid = PlanarGrid(12, 4, 0.5f);
    Bind(tree, grid);
    const OrientedBox& root = tree.Nodes()[0].box;
    float lengths[3];
    for (int k = 0; k < 3; ++k)
        lengths[k] = std::sqrt(Vec3::LengthSquared(root.axes[k]));
    // The axes may come in any order, so the lengths are sorted before being compared. An
    // axis-aligned box around the turned grid would have half sides of about 6.2 and 4.6 instead
    // of 6 and 2.
    std::sort(lengths, lengths + 3);
    EXPECT_EQ(lengths[0], 0.0f) << "no extent across the plane";
    EXPECT_NEAR(lengths[1], 2.0f, 1e-3f) << "half the grid's sides, not the turned grid's bounds";
    EXPECT_NEAR(lengths[2], 6.0f, 1e-3f);

    // Nothing bound: Build clears.
    tree.BindMesh(GeoObbMesh{nullptr, 0, nullptr, 0, nullptr});
    // Up to here the tree held the grid's nodes, so a count of zero shows they are gone. The cast
    // after it must cope with a tree that has no root.
    tree.Build();
    EXPECT_EQ(tree.Nodes().Count(), 0u);
    EXPECT_FALSE(tree.RayCast({{0, 0, -1}, {0, 0, 1}}, 1.0f, false).IsHit());
}

TEST(GeoObbTree, FitsBoxesWhereTheSampledTrianglesHaveNoArea) {
    // 600 triangles: the covariance samples every third one (600 / 256 + 1), and those have no area.
    TestMesh mesh;
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 rng(4);
    for (int i = 0; i < 600; ++i) {
        const Vec3 a = RandomPoint(rng, 10.0f);
        // The triangles at 0, 3, 6 and so on shrink to a point, the very ones a step of 3 from the
        // start picks. 600 / 256 is 2 in integers, and 2 + 1 gives that step.
        if (i % 3 == 0)
            mesh.AddTriangle(a, a, a);
        else
            mesh.AddTriangle(a, a + RandomPoint(rng, 1.0f), a + RandomPoint(rng, 1.0f));
    }
    GeoObbTree tree;
    Bind(tree, mesh);
    // With more than one node, the boxes below the root are checked too, not just the first fit.
    ASSERT_GT(tree.Nodes().Count(), 1u);
    for (const ObbNode& node : tree.Nodes())
        for (uint32_t k = 0; k < node.count; ++k)
            for (int v = 0; v < 3; ++v)
                ASSERT_TRUE(BoxHolds(node.box, mesh.Vertex(tree.TriangleOrder()[node.first + k], v)));
}

TEST(GeoObbTree, StoredFormRoundTripsAndReadingRefusesWhatIsNotOneTree) {
    const TestMesh mesh = Sphere(10, 12, 3.0f);
    GeoObbTree tree;
    Bind(tree, mesh);
    const std::vector<uint8_t> bytes = Bytes(tree);
    // Pins the stored size. A change to the layout must also be carried into Form and into the
    // offsets of the test that shrinks the boxes.
    ASSERT_EQ(bytes.size(), 4 + 4 + 64 * tree.Nodes().Count() + 4 + 4 * tree.TriangleOrder().Count());

    GeoObbTree read;
    ReadBytes(read, bytes);
    EXPECT_EQ(Bytes(read), bytes) << "write then read gives identical nodes and order";
    EXPECT_EQ(read.QueryNodeCount(), 0u) << "reading binds no mesh";
    read.BindMesh(mesh.View());
    // A Segment is its full displacement first and its origin second: this one starts at (0.1,
    // 0.2, 5) and goes 10 down in z.
    const Segment ray{{0, 0, -10}, {0.1f, 0.2f, 5}};
    // Compared exactly: the same nodes, order and mesh must give the same fraction.
    EXPECT_EQ(T(read.RayCast(ray, 1.0f, false)), T(tree.RayCast(ray, 1.0f, false)));

    std::vector<uint8_t> wrongTag = bytes;
    wrongTag[0] ^= 1;
    // A valid tree of a root and two leaves. It is what each refused form is read over, so that a
    // reader which changes the tree before it has checked everything is found out.
    const std::vector<uint8_t> three = Form({{1, 2, 0, 2}, {-1, -1, 0, 1}, {-1, -1, 1, 1}}, {0, 1});
    // The cut at 100 falls in the second node: 8 bytes of header and 64 of the first node make 72.
    // The last case has a leaf with first 1 and count 2, which ends at 3 where the order has 2
    // entries.
    const struct {
        const char* name;
        std::vector<uint8_t> form;
    } refused[] = {
        {"wrong tag", wrongTag},
        {"cut in the nodes", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)},
        {"cut in the order", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"a huge node count and no nodes", HugeCount()},
        {"a shared child", Form({{1, 1, 0, 2}, {-1, -1, 0, 1}}, {0, 1})},
        {"a child of lower index", Form({{1, 2, 0, 2}, {0, 2, 0, 1}, {-1, -1, 1, 1}}, {0, 1})},
        {"a child past the nodes", Form({{1, 3, 0, 2}, {-1, -1, 0, 1}, {-1, -1, 1, 1}}, {0, 1})},
        {"a node nobody holds", Form({{1, 2, 0, 2}, {-1, -1, 0, 1}, {-1, -1, 1, 1}, {-1, -1, 0, 1}}, {0, 1})},
        {"a range past the order", Form({{1, 2, 0, 2}, {-1, -1, 0, 1}, {-1, -1, 1, 2}}, {0, 1})},
    };
    for (const auto& r : refused) {
        GeoObbTree kept;
        // The valid form has to be taken first; otherwise an empty tree would be compared and
        // nothing learned from the refusal.
        ReadBytes(kept, three);
        ASSERT_EQ(kept.Nodes().Count(), 3u);
        ReadBytes(kept, r.form);
        EXPECT_EQ(Bytes(kept), three) << r.name << ": nothing changes";
    }
}

TEST(GeoObbTree, AnOrderThatDoesNotFitTheMeshAnswersLikeNoTree) {
    const TestMesh mesh = RandomSoup(3, 2, 1.0f, 1.0f);  // two triangles
    const Segment down{{0, 0, -10}, {0, 0, 5}};
    // Reading cannot see these mismatches, as it knows no mesh. One order has three entries for
    // two triangles; the other has the right count but names triangle 2, where 0 and 1 exist.
    const struct {
        const char* name;
        std::vector<uint32_t> order;
    } cases[] = {
        {"another count", {0, 1, 1}},
        {"an entry past the triangles", {0, 2}},
    };
    for (const auto& c : cases) {
        GeoObbTree tree;
        ReadBytes(tree, Form({{-1, -1, 0, int32_t(c.order.size())}}, c.order));
        tree.BindMesh(mesh.View());
        // The nodes stay in the tree, but QueryNodeCount, which the searches go by, is 0.
        ASSERT_EQ(tree.Nodes().Count(), 1u) << c.name;
        EXPECT_EQ(tree.QueryNodeCount(), 0u) << c.name;
        EXPECT_FALSE(tree.RayCast(down, 1.0f, true).IsHit()) << c.name;
        Array<uint64_t> list;
        EXPECT_FALSE(CollectObbTreePairs(list, tree, tree, Mat34::Identity())) << c.name;
        // Everything with z above -100 is in front of this plane, so a tree that was used after
        // all would report something.
        EXPECT_FALSE(CollectObbTreePlaneTriangles(list, tree, Vec4{0, 0, 1, 100}, 7)) << c.name;
        EXPECT_FALSE(IntersectObbTreePlane(tree, Vec4{0, 0, 1, 100}).hit) << c.name;
    }
}

TEST(GeoObbTree, BindingRefusesIndicesPastTheVerticesAndPositionsThatAreNotFinite) {
    TestMesh mesh = RandomSoup(8, 20, 3.0f, 1.0f);
    GeoObbTree tree;
    // A good mesh is bound first, so the first bad one must also make the tree let go of what it
    // held.
    Bind(tree, mesh);
    ASSERT_EQ(tree.TriangleCount(), 20u);
    TestMesh badIndex = mesh;
    // The smallest index out of range: valid ones end at VertexCount() - 1.
    badIndex.indices[7] = badIndex.VertexCount();
    TestMesh notFinite = mesh;
    notFinite.positions[9] = std::nanf("");
    TestMesh infinite = mesh;
    infinite.positions[0] = INFINITY;
    for (const TestMesh* bad : {&badIndex, &notFinite, &infinite}) {
        tree.BindMesh(bad->View());
        EXPECT_EQ(tree.TriangleCount(), 0u);
        EXPECT_EQ(tree.Positions(), nullptr);
        tree.Build();
        EXPECT_EQ(tree.Nodes().Count(), 0u);
    }
}

TEST(GeoObbTree, ADeepReadChainIsWalkedWithoutRecursion) {
    // 1,000 inner nodes in a chain, each with a leaf beside it: far more than 64 pending entries
    // are never needed, but the depth is; the cast finds the one triangle at the bottom.
    TestMesh mesh;
    mesh.AddTriangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    std::vector<std::array<int32_t, 4>> nodes;
    const int depth = 1000;
    for (int i = 0; i < depth; ++i) {
        // Node 2i is the chain and 2i + 1 the leaf beside it, so node 0 has children 2 and 1. Here
        // the first child has the higher index, unlike in a built tree; reading asks only that
        // children come after their parent.
        const int32_t inner = 2 * i;
        const bool last = i == depth - 1;
        // Each node has the range (0, 1), so all of them share the one triangle. The last chain
        // node, 1998, is a leaf itself.
        nodes.push_back({last ? -1 : inner + 2, last ? -1 : inner + 1, 0, 1});
        if (!last)
            nodes.push_back({-1, -1, 0, 1});
    }
    GeoObbTree tree;
    ReadBytes(tree, Form(nodes, {0}));
    ASSERT_EQ(tree.Nodes().Count(), uint32_t(2 * depth - 1));
    tree.BindMesh(mesh.View());
    // From z = 1 the segment goes 2 down and meets the triangle at z = 0, halfway, hence 0.5
    // below.
    const HitFraction hit = tree.RayCast({{0, 0, -2}, {0, 0, 1}}, 1.0f, false);
    EXPECT_EQ(T(hit), 0.5);
    Array<uint64_t> pairs;
    EXPECT_FALSE(CollectObbTreePairs(pairs, tree, tree, Mat34::Identity())) << "a triangle does not overlap itself";
    Array<uint64_t> front;
    // The vertex (1, -1, 0) is in front of the plane x = 0. The leaves are the 999 beside the
    // chain and the one at its end, so 1000 entries are expected.
    EXPECT_TRUE(CollectObbTreePlaneTriangles(front, tree, Vec4{1, 0, 0, 0}, 1));
    EXPECT_EQ(front.Count(), uint32_t(depth)) << "each leaf names the triangle once";

    // A built tree over a long thin mesh is deep too, and is built without recursion.
    const TestMesh strip = ThinStrip(4000, 0.5f);
    GeoObbTree built;
    Bind(built, strip);
    EXPECT_GT(built.Nodes().Count(), 1000u);
}

TEST(GeoObbTree, CastsAgreeWithCastingEveryTriangle) {
    std::mt19937 rng(21);
    for (const Named& named : Meshes()) {
        SCOPED_TRACE(named.name);
        GeoObbTree tree;
        Bind(tree, named.mesh);
        // Counts real hits: if every ray missed, the comparison would pass while proving little.
        int hits = 0;
        for (int i = 0; i < 400; ++i) {
            const Vec3 from = RandomPoint(rng, 1.0f) * 20.0f;
            const uint32_t aim = uint32_t(rng() % named.mesh.TriangleCount());
            const Vec3 to = named.mesh.Vertex(aim, 0) + RandomPoint(rng, 0.5f);
            // Going 1.5 times the way to the target puts it about 2/3 along the segment, so the
            // end of the segment does not decide the hit.
            const Segment ray{(to - from) * 1.5f, from};
            // Periods of 4 and 3 share no factor, so every 12 rays cover all four mixes of cone
            // and sidedness.
            const float coneCos = i % 4 == 0 ? 0.999f : 1.0f;
            const bool twoSided = i % 3 == 0;
            const HitFraction expected = BruteCast(named.mesh, ray, coneCos, twoSided);
            const HitFraction got = tree.RayCast(ray, coneCos, twoSided);
            ASSERT_EQ(got.IsHit(), expected.IsHit()) << "ray " << i;
            if (expected.IsHit()) {
                ++hits;
                EXPECT_NEAR(T(got), T(expected), 1e-6) << "ray " << i;
            }
        }
        EXPECT_GT(hits, 40);
        EXPECT_FALSE(tree.RayCast({{0, 0, 1}, {100, 100, 100}}, 1.0f, true).IsHit()) << "a ray that misses every box";
    }
}

// The cast as its walk is written: every box the cone test lets through is opened, children
// pushed child0 then child1, each leaf's result taken when strictly nearer.
HitFraction PlainWalkCast(const GeoObbTree& tree, const Segment& ray, float coneCos, bool twoSided) {
    // A zero denominator means no hit so far.
    HitFraction best{0.0f, 0.0f};
    if (tree.QueryNodeCount() == 0)
        return best;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const ObbNode& node = tree.Nodes()[stack.back()];
        stack.pop_back();
        if (!IntersectObbCone(node.box, ray, coneCos))
            continue;
        if (!node.IsLeaf()) {
            // child1 ends up on top of the stack, so its whole subtree is done before child0's.
            // This order decides which of two equally near triangles is kept.
            stack.push_back(uint32_t(node.child0));
            stack.push_back(uint32_t(node.child1));
            continue;
        }
        // The last argument points at the leaf's own run of the order, so only its node.count
        // triangles are tested.
        const HitFraction hit = IntersectSegmentTriangles(ray, coneCos, tree.Positions(), tree.Indices(), node.count,
                                                          tree.VertexStride(), twoSided ? 1 : 0,
                                                          tree.TriangleOrder().Data() + node.first);
        // The fractions are compared by cross-multiplying, without a division. For a best of 1/2
        // and a hit of 1/4, 4 * 1 > 1 * 2 holds and the hit is taken; an equal fraction is not
        // greater, so the earlier one stays.
        if (hit.denominator != 0.0f &&
            (!best.IsHit() || hit.denominator * best.numerator > hit.numerator * best.denominator))
            best = hit;
    }
    return best;
}

// The cast reports the very fraction of the plain walk (numerator and denominator alike, so the
// same triangle wins ties), also for rays along the grid's lines and through its vertices, and
// for a read tree whose boxes were shrunk so that they no longer hold their triangles.
TEST(GeoObbTree, CastsReportWhatThePlainWalkReports) {
    std::mt19937 rng(33);
    std::vector<Named> meshes = Meshes();
    meshes.push_back({"sphere of 100 x 60", Sphere(60, 100, 5.0f, 0.02f)});
    meshes.push_back({"flat grid", PlanarGrid(20, 20, 0.0f)});
    for (const Named& named : meshes) {
        SCOPED_TRACE(named.name);
        GeoObbTree built;
        Bind(built, named.mesh);
        // The same tree with every box shrunk to a third, read back over the mesh.
        std::vector<uint8_t> bytes = Bytes(built);
        // The nodes start after 8 bytes of tag and count, 64 bytes apart, and their first nine
        // floats are the three axes. The centre follows and is left alone, so a box shrinks about
        // its own middle. Float 4 of node 2 lies at 8 + 128 + 16 = 152.
        for (uint32_t i = 0; i < built.Nodes().Count(); ++i)
            for (int k = 0; k < 9; ++k) {
                float f;
                std::memcpy(&f, &bytes[8 + size_t(i) * 64 + size_t(k) * 4], 4);
                f /= 3.0f;
                std::memcpy(&bytes[8 + size_t(i) * 64 + size_t(k) * 4], &f, 4);
            }
        GeoObbTree shrunk;
        // Here the mesh is bound before the tree is read, the other way round from the tests
        // above; the count asserted below shows that this works too.
        shrunk.BindMesh(named.mesh.View());
        ReadBytes(shrunk, bytes);
        ASSERT_EQ(shrunk.QueryNodeCount(), built.Nodes().Count());
        int hits = 0;
        for (int i = 0; i < 600; ++i) {
            Vec3 from = RandomPoint(rng, 1.0f) * 20.0f;
            const uint32_t aim = uint32_t(rng() % named.mesh.TriangleCount());
            Vec3 to = named.mesh.Vertex(aim, int(rng() % 3));
            // Every third ray aims exactly at a vertex, where triangles meet and ties arise; the
            // others are nudged off it.
            if (i % 3 != 0)
                to = to + RandomPoint(rng, 0.5f);
            // Starts 20 above or below the target in z, so the segment runs parallel to z and ends
            // 10 past the vertex.
            if (i % 5 == 0)  // along a coordinate axis, through a vertex
                from = {to.x, to.y, to.z + (i % 2 ? 20.0f : -20.0f)};
            const Segment ray{(to - from) * 1.5f, from};
            const float coneCos = i % 4 == 0 ? 0.999f : 1.0f;
            const bool twoSided = i % 3 == 0;
            for (const GeoObbTree* tree : {&built, &shrunk}) {
                const HitFraction expected = PlainWalkCast(*tree, ray, coneCos, twoSided);
                const HitFraction got = tree->RayCast(ray, coneCos, twoSided);
                // Numerator and denominator are compared exactly and apart: two triangles can give
                // the same quotient from different fractions, which T would not tell apart.
                ASSERT_EQ(got.numerator, expected.numerator) << "ray " << i;
                ASSERT_EQ(got.denominator, expected.denominator) << "ray " << i;
                hits += got.IsHit();
            }
        }
        EXPECT_GT(hits, 150);
    }
}

TEST(GeoObbTree, PairsAgreeWithTestingEveryPair) {
    const TestMesh a = RandomSoup(31, 300, 4.0f, 1.5f);
    const TestMesh b = Sphere(8, 10, 3.0f, 0.1f);
    GeoObbTree ta, tb;
    Bind(ta, a);
    Bind(tb, b);
    // The matrix takes b's points into a's space, so only b's triangles are transformed in the
    // brute-force search.
    for (const Mat34& bToA : {Mat34::Identity(), Placement(0.7f, {1, -0.5f, 0.3f}), Placement(2.0f, {30, 0, 0})}) {
        std::set<uint64_t> expected;
        for (uint32_t j = 0; j < b.TriangleCount(); ++j) {
            Vec3 triB[3];
            for (int k = 0; k < 3; ++k)
                triB[k] = Mat34::TransformPoint(bToA, b.Vertex(j, k));
            for (uint32_t i = 0; i < a.TriangleCount(); ++i) {
                const Vec3 triA[3] = {a.Vertex(i, 0), a.Vertex(i, 1), a.Vertex(i, 2)};
                // A pair is packed as the tree packs it: a's triangle in the low 32 bits, b's in
                // the high 32.
                if (IntersectTriangles(triA, triB))
                    expected.insert(uint64_t(i) | (uint64_t(j) << 32));
            }
        }
        Array<uint64_t> list;
        const bool any = CollectObbTreePairs(list, ta, tb, bToA);
        EXPECT_EQ(any, !expected.empty());
        // A set hides repeats, so the list's own length is compared as well.
        EXPECT_EQ(std::set<uint64_t>(list.begin(), list.end()), expected);
        EXPECT_EQ(list.Count(), expected.size()) << "each pair once";
        const ObbTreeHit hit = IntersectObbTrees(ta, tb, bToA);
        EXPECT_EQ(hit.hit, !expected.empty());
        if (hit.hit) {
            EXPECT_EQ(uint64_t(uint32_t(hit.triangleA)) | (uint64_t(uint32_t(hit.triangleB)) << 32), list[0])
                << "the first pair of the same walk";
        }
    }
}

TEST(GeoObbTree, PlaneSearches) {
    const TestMesh mesh = Sphere(12, 16, 2.0f, 0.05f);
    GeoObbTree tree;
    Bind(tree, mesh);
    const struct {
        const char* name;
        Vec4 plane;
    } planes[] = {
        {"wholly in front", {0, 0, 1, 100}},
        {"wholly behind", {0, 0, 1, -100}},
        {"through the middle", {0.3f, 0.4f, 0.866f, 0.1f}},
        {"grazing the top", {0, 0, 1, -1.95f}},
        {"just missing the top", {0, 0, 1, -2.5f}},
    };
    for (const auto& p : planes) {
        SCOPED_TRACE(p.name);
        // The triangles with at least one vertex strictly in front, where in front means that the
        // normal's dot product with the point, plus w, is above zero.
        std::set<uint32_t> inFront;
        for (uint32_t t = 0; t < mesh.TriangleCount(); ++t)
            for (int k = 0; k < 3; ++k) {
                const Vec3 v = mesh.Vertex(t, k);
                if (p.plane.x * v.x + p.plane.y * v.y + p.plane.z * v.z + p.plane.w > 0.0f)
                    inFront.insert(t);
            }
        Array<uint64_t> list;
        const bool found = CollectObbTreePlaneTriangles(list, tree, p.plane, 0xABCD);
        std::set<uint32_t> listed;
        // The caller's number comes back in the high 32 bits of each entry, the triangle in the
        // low 32.
        for (uint64_t e : list) {
            EXPECT_EQ(uint32_t(e >> 32), 0xABCDu);
            listed.insert(uint32_t(e));
        }
        // Checked one way only: a triangle with a vertex in front must be listed, but the list may
        // hold others.
        for (uint32_t t : inFront)
            EXPECT_TRUE(listed.count(t)) << "triangle " << t << " has a vertex in front";
        EXPECT_EQ(found, !listed.empty());
        const ObbTreeHit hit = IntersectObbTreePlane(tree, p.plane);
        EXPECT_EQ(hit.hit, found);
        // A hit may name no triangle, with -1, when a whole box is in front; one that it does name
        // must have a vertex in front.
        if (hit.hit && hit.triangleA >= 0) {
            EXPECT_TRUE(inFront.count(uint32_t(hit.triangleA)));
        }
    }
    EXPECT_EQ(IntersectObbTreePlane(tree, planes[0].plane).triangleA, -1) << "whole mesh in front: hit, no triangle";
    EXPECT_FALSE(IntersectObbTreePlane(tree, planes[1].plane).hit);

    const OrientedBox box{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    // The box spans 1 either side of its centre along z, so its distances from the plane run from
    // w - 1 to w + 1: 0.5 to 2.5 is in front (2), -0.5 to 1.5 straddles (3), -2 to 0 is behind
    // (1), and 0 to 2 straddles.
    EXPECT_EQ(ClassifyObbPlane(box, {0, 0, 1, 1.5f}), 2);
    EXPECT_EQ(ClassifyObbPlane(box, {0, 0, 1, 0.5f}), 3);
    EXPECT_EQ(ClassifyObbPlane(box, {0, 0, 1, -1.0f}), 1) << "touching from behind counts as behind";
    EXPECT_EQ(ClassifyObbPlane(box, {0, 0, 1, 1.0f}), 3) << "touching from in front straddles";
}
