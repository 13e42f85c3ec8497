// The loose octree over a test item: levels, growth and descent, filing and re-filing, compaction,
// garbage collection, the queries against brute force with an invariant check after every step,
// the cast, the debug colours, and the node and slot limits driven for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "core/HostServices.h"
#include "scene/geo/GeoLooseTreeTemplate.h"

namespace {

// A test item: bounds, a bounding radius and, optionally, a visual whose ray test is the slab test
// of its bounds, reported as {1000 t, 1000}.
class TestItem : public SharedObj {
public:
    // The radius is that of the sphere around the cube: half the edge times the square root of 3.
    // Tests may overwrite it afterwards to pick a tree level independently of the bounds.
    TestItem(Vec3 centre, float half, bool hasVisual = true)
        : bounds{centre - Vec3{half, half, half}, centre + Vec3{half, half, half}},
          radius(half * 1.7320508f),
          visual(hasVisual) {}
    // Tests edit bounds and radius directly and then call UpdateItem, which is what makes the tree
    // file the item by its new values.
    Box3 bounds;
    float radius;
    bool visual;
};

// The static hooks through which the tree template reads an item. A hit is a fraction, numerator
// over denominator, and {0, 0} means a miss; the cone and the last argument do not affect this ray
// test.
struct TestTraits {
    static Box3 Bounds(const TestItem& item) { return item.bounds; }
    static float Radius(const TestItem& item) { return item.radius; }
    static bool HasVisual(const TestItem& item) { return item.visual; }
    static HitFraction Raycast(const TestItem& item, const Segment& ray, float, uint8_t) {
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        const float lo[3] = {item.bounds.min.x, item.bounds.min.y, item.bounds.min.z};
        const float hi[3] = {item.bounds.max.x, item.bounds.max.y, item.bounds.max.z};
        // The segment is origin + t x direction with t from 0 to 1. Each axis narrows that
        // interval to the part between its two faces, and a start inside the box leaves t0 at 0.
        float t0 = 0.0f, t1 = 1.0f;
        for (int k = 0; k < 3; ++k) {
            // A ray parallel to the slab would divide by zero, so it is decided by position alone.
            // Lying exactly on a face counts as inside.
            if (d[k] == 0.0f) {
                if (o[k] < lo[k] || o[k] > hi[k])
                    return {0, 0};
                continue;
            }
            float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
            // With a negative direction the far face is reached first, so the two are swapped to
            // keep a as the entry and b as the exit.
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        if (t0 > t1)
            return {0, 0};
        // The denominator tells a hit at the very start, {0, 1000}, from a miss, {0, 0}. An entry
        // at t = 0.25 gives {250, 1000}.
        return {1000.0f * t0, 1000.0f};
    }
};

typedef GeoLooseTreeTemplate<TestItem, TestTraits> Tree;

SharedRef Item(Vec3 centre, float half, bool visual = true) { return SharedRef(new TestItem(centre, half, visual)); }
TestItem& Of(const SharedRef& ref) { return *ref.As<TestItem>(); }

// Every invariant of the tree's records; a failure names what broke.
std::string CheckInvariants(const Tree& tree) {
    // Half-open slot ranges [start, end) of the nodes holding items, gathered during the walk and
    // compared for overlap at the end.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t itemSum = 0, reachable = 0;
    std::vector<uint32_t> stack{tree.Root()};
    // Index 0 means "no node" throughout: as a parent it marks the root, as a child an absent
    // octant.
    if (tree.Node(tree.Root()).parent != 0)
        return "the root has a parent";
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        ++reachable;
        const GeoLooseTreeNode& n = tree.Node(i);
        uint32_t children = 0;
        for (uint32_t o = 0; o < 8; ++o)
            if (const uint32_t c = n.children[o]) {
                ++children;
                const GeoLooseTreeNode& child = tree.Node(c);
                if (child.parent != i || child.slot != o)
                    return "child " + std::to_string(c) + " does not point back to " + std::to_string(i);
                // Exact comparison is intended: halving a float only lowers its exponent, so no
                // rounding can excuse a difference here.
                if (child.level != n.level - 1 || child.halfSize != n.halfSize / 2)
                    return "child " + std::to_string(c) + " is not one level below";
                stack.push_back(c);
            }
        if (children != n.childCount)
            return "child count of node " + std::to_string(i);
        if (n.itemCount == 0 && n.itemStart != 0)
            return "an empty node keeps a start";
        if (n.itemCount) {
            ranges.push_back({n.itemStart, n.itemStart + n.itemCount});
            for (uint32_t k = 0; k < n.itemCount; ++k) {
                const SharedRef& item = tree.Items()[n.itemStart + k];
                // The link is checked from both ends: the node's range holds the item, and the
                // item's map entry must lead back to this node.
                if (tree.NodeOf(item) != i)
                    return "the map does not name the node holding an item";
            }
        }
        itemSum += n.itemCount;
    }
    // Subtree counts: each node's items plus its children's counts (children come later in a
    // depth-first list, so sum backwards).
    std::vector<uint32_t> order{tree.Root()};
    // The vector grows while it is walked, so it is indexed rather than iterated; push_back could
    // invalidate an iterator. Children are appended after their parent has been reached, so a
    // parent stands before its children.
    for (size_t k = 0; k < order.size(); ++k)
        for (uint32_t o = 0; o < 8; ++o)
            if (const uint32_t c = tree.Node(order[k]).children[o])
                order.push_back(c);
    // Indexed by node number, not by position in the walk, hence sized by the highest number used
    // so far.
    std::vector<uint32_t> below(tree.NodeHighWater(), 0);
    // The decrement inside the condition lets the unsigned index run down to 0 without wrapping in
    // the body. By the time a node is reached, its children have already added their totals to it.
    for (size_t k = order.size(); k-- > 0;) {
        const GeoLooseTreeNode& n = tree.Node(order[k]);
        below[order[k]] += n.itemCount;
        if (tree.SubtreeItems(order[k]) != below[order[k]])
            return "subtree item count of node " + std::to_string(order[k]);
        // The root has parent 0 and must not add its total to that reserved entry.
        if (n.parent)
            below[n.parent] += below[order[k]];
        // Bit o is set only if child o exists and its subtree holds an item. A child left empty by
        // removals is counted in childCount but not here.
        uint32_t filled = 0;
        for (uint32_t o = 0; o < 8; ++o)
            if (n.children[o] && tree.SubtreeItems(n.children[o]) != 0)
                filled |= 1u << o;
        if (tree.FilledChildren(order[k]) != filled)
            return "filled children of node " + std::to_string(order[k]);
    }
    // Node 0 counts as live but cannot be reached from the root, hence the extra one. A larger
    // live count would mean nodes that were cut off without being released.
    if (reachable + 1 != tree.LiveNodes())
        return "live nodes " + std::to_string(tree.LiveNodes()) + " but " + std::to_string(reachable) + " reachable";
    // Once sorted by start, only neighbouring ranges need comparing. Gaps between them are
    // allowed, since removed and moved items leave dead slots behind.
    std::sort(ranges.begin(), ranges.end());
    for (size_t k = 0; k < ranges.size(); ++k) {
        if (ranges[k].second > tree.UsedSlots())
            return "a range reaches past the used slots";
        if (k && ranges[k].first < ranges[k - 1].second)
            return "ranges overlap";
    }
    if (tree.UsedSlots() != tree.Items().Count())
        return "used slots differ from the array's count";
    // Three separate counts must agree: the sum over nodes, the tree's own counter and the size of
    // the item map.
    if (itemSum != tree.LiveItems() || tree.FiledItems() != tree.LiveItems())
        return "live items, item counts and the map disagree";
    // An empty string means success, so comparing the result with "" prints the broken rule when a
    // test fails.
    return "";
}

// The query walk done plainly over the records: every node from the root, depth-first, children
// replacing their parent in octant order 0..7, subtrees inside the volume without node tests. A
// query's result must be this very sequence.
template <typename NodeTest, typename ItemTest>
std::vector<SharedObj*> PlainWalk(const Tree& tree, NodeTest nodeTest, ItemTest itemTest) {
    std::vector<SharedObj*> found;
    // The flag next to each node says that an ancestor was found wholly inside the volume, so the
    // node needs no test of its own.
    std::vector<std::pair<uint32_t, bool>> stack{{tree.Root(), false}};
    while (!stack.empty()) {
        const uint32_t i = stack.back().first;
        bool inside = stack.back().second;
        stack.pop_back();
        const GeoLooseTreeNode& n = tree.Node(i);
        if (!inside) {
            // A node's sphere has radius (1 + sqrt 3) x half-size: sqrt 3 reaches the corner of
            // the cell, and the extra 1 covers an item whose centre lies at the corner and whose
            // radius is below the half-size. Half-size 2 gives about 5.46.
            const GeoOverlap overlap = nodeTest(n.centre, (1.0f + 1.7320508f) * n.halfSize);
            if (overlap == kGeoDisjoint)
                continue;
            inside = overlap == kGeoInside;
        }
        // A node's own items come before those of its children and are tested one by one even when
        // the node is inside.
        for (uint32_t k = 0; k < n.itemCount; ++k) {
            const SharedRef& item = tree.Items()[n.itemStart + k];
            if (itemTest(Of(item).bounds) != kGeoDisjoint)
                found.push_back(item.Get());
        }
        // Children are pushed from 0 to 7 and popped from the back, so octant 7 is walked first.
        // The sequence comparisons depend on this order.
        for (uint32_t o = 0; o < 8; ++o)
            if (n.children[o])
                stack.push_back({n.children[o], inside});
    }
    return found;
}

// Keeps order and duplicates, so comparing two sequences checks the order of a query's result as
// well as its contents.
std::vector<SharedObj*> Sequence(const Array<SharedRef>& list) {
    std::vector<SharedObj*> s;
    for (const SharedRef& r : list)
        s.push_back(r.Get());
    return s;
}

// Drops order and duplicates. A caller that needs each item to appear once has to compare the
// counts too.
std::set<SharedObj*> Set(const Array<SharedRef>& list) {
    std::set<SharedObj*> s;
    for (const SharedRef& r : list)
        s.insert(r.Get());
    return s;
}

// A counter that advances one tick per reading, at 10,000 ticks per second: collections run a
// bounded, repeatable number of rounds.
int64_t g_ticks = 0;
int64_t ScriptedCounter() { return ++g_ticks; }

// Installs the scripted counter for one test's scope and takes it out again in the destructor,
// also when an assertion returns early. g_ticks is not reset, so tests have to compare differences
// of it.
struct ScriptedClock {
    ScriptedClock() { SetPerfCounterSource(ScriptedCounter, 10000); }
    ~ScriptedClock() { SetPerfCounterSource(nullptr, 0); }
};

// Stands in for a canvas: it derives from nothing and only needs a matching DrawBoxCorners3D,
// because DebugDraw accepts it by its shape. Calls are stored for later inspection.
struct Recorder {
    struct Cube {
        Box3 box;
        Vec4 colour;
        float fraction;
    };
    std::vector<Cube> cubes;
    void DrawBoxCorners3D(const Box3& box, const Vec4& colour, float fraction) { cubes.push_back({box, colour, fraction}); }
};

}  // namespace

TEST(GeoLooseTree, LevelsForRadii) {
    Tree tree;
    // The level is the rounded-down base-2 logarithm of the radius, held within -4 to 20. So 3.0
    // gives 1 and 0.6 gives -1, while 0.01 would be -7 and is raised to -4. A zero radius is a
    // case of its own and gives -1, not the lowest level.
    tree.Init(-4, 20);
    const struct {
        float radius;
        int32_t level;
    } cases[] = {{0.6f, -1}, {1.0f, 0}, {1.5f, 0}, {0.0f, -1}, {0.01f, -4}, {1073741824.0f, 20}, {3.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(tree.LevelForRadius(c.radius), c.level) << "radius " << c.radius;
}

// The level comes from the float's exponent bits; it must agree with frexp's exponent everywhere,
// including powers of two and their neighbours, subnormals, negative and non-finite radii.
TEST(GeoLooseTree, LevelsForRadiiFollowFrexpAcrossTheFloats) {
    // frexp splits a number into a mantissa from 0.5 up to 1 and a power of two, so the level is
    // its exponent less one: 1.5 = 0.75 x 2^1 gives level 0. Zero skips the call and keeps e = 0,
    // hence level -1.
    auto byFrexp = [](float radius) {
        int e = 0;
        if (radius != 0.0f)
            std::frexp(double(radius), &e);
        const int32_t level = e - 1;
        // The limits lie beyond the exponents of finite floats, which run from -149 to 127, so
        // clamping cannot hide a wrong level for them.
        return level < -200 ? -200 : level > 200 ? 200 : level;
    };
    std::vector<float> radii = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::nanf(""), 1.0e-40f, -3.0e-39f};
    // From the smallest subnormal, 2^-149, to the largest power of two a float can hold. The level
    // changes exactly at powers of two, so the value just below each one must fall into the next
    // lower level.
    for (int k = -149; k <= 127; ++k) {
        const float p = std::ldexp(1.0f, k);
        for (float r : {p, std::nextafter(p, 0.0f), std::nextafter(p, 1.0e30f), -p, p * 1.5f})
            radii.push_back(r);
    }
    std::mt19937 rng(7);
    for (int k = 0; k < 5000; ++k) {
        // Random bit patterns spread over all exponents and both signs, where random values from a
        // range would crowd into the top few exponents. The fixed seed keeps failures repeatable.
        uint32_t bits = uint32_t(rng());
        float r;
        std::memcpy(&r, &bits, sizeof r);
        radii.push_back(r);
    }
    for (float r : radii)
        ASSERT_EQ(GeoLevelForRadius(r, -200, 200), byFrexp(r)) << "radius " << r;
}

TEST(GeoLooseTree, AnEmptyTreeFindsNothing) {
    Tree tree;
    tree.Init(-4, 20);
    // The reserved node 0 counts as live, so an empty tree has two nodes and its root is number 1.
    EXPECT_EQ(tree.LiveNodes(), 2u);
    EXPECT_EQ(tree.Root(), 1u);
    Array<SharedRef> out;
    EXPECT_EQ(tree.QueryOrientedBox(out, OrientedBox{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}), 0u);
    EXPECT_EQ(tree.QueryPlanes(out, nullptr, 0), 0u);
    EXPECT_EQ(tree.QuerySphere(out, GeoQuerySphere{5, {0, 0, 0}}), 0u);
    // A miss leaves both parts of the fraction at 0 and the actor null, so callers must check the
    // actor before dividing.
    const RayCastHit hit = tree.RayCast({{10, 0, 0}, {-5, 0, 0}}, 1.0f, 0, SharedRef());
    EXPECT_EQ(hit.numerator, 0.0f);
    EXPECT_EQ(hit.denominator, 0.0f);
    EXPECT_EQ(hit.actor, nullptr);
    EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(GeoLooseTree, FilingFarAwayGrowsTheRootThenDescends) {
    Tree tree;
    tree.Init(-4, 20);
    SharedRef far = Item({100, 0, 0}, 0.5f);
    // The constructor's radius of about 0.87 would mean level -1; setting 1.0 moves the item to
    // level 0 without changing its bounds.
    Of(far).radius = 1.0f;  // level 0
    tree.UpdateItem(far);
    const uint32_t node = tree.NodeOf(far);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(tree.Node(node).level, 0);
    EXPECT_TRUE(tree.CellContains(node, {100, 0, 0}));
    const GeoLooseTreeNode& root = tree.Node(tree.Root());
    EXPECT_TRUE(tree.CellContains(tree.Root(), {100, 0, 0}));
    EXPECT_EQ(root.halfSize, std::ldexp(1.0f, root.level + 1));
    // Each new root extends towards the point (copysign of 0 is +): centres 2, 6, 14, 30, 62 on
    // every axis; level 5 (half-size 64 around 62) is the first to hold x = 100.
    EXPECT_EQ(root.level, 5);
    // Centre 62 with half-size 64 spans -2 to 126. The root before it, centre 30 with half-size
    // 32, ended at 62 and could not hold 100.
    EXPECT_EQ(root.centre.x, 62.0f);
    EXPECT_EQ(CheckInvariants(tree), "");

    // Re-filing without a change of level or cell keeps the node and the slot.
    const uint32_t slot = tree.Node(node).itemStart;
    // The centre moves to 100.25. The level 0 cell around it has centre 100 and half-size 2, so it
    // spans 98 to 102 and the item stays put.
    Of(far).bounds.min.x += 0.25f;
    Of(far).bounds.max.x += 0.25f;
    tree.UpdateItem(far);
    EXPECT_EQ(tree.NodeOf(far), node);
    EXPECT_EQ(tree.Node(node).itemStart, slot);

    // Empty, inverted and non-finite bounds leave the item where it is.
    for (float bad : {-1.0f, std::nanf(""), INFINITY}) {
        TestItem& it = Of(far);
        const Box3 kept = it.bounds;
        // For -1 the box is inverted by one unit in x. For the other two it is flat in x, and
        // min.y becomes NaN or infinity.
        it.bounds.min.x = it.bounds.max.x + (bad == -1.0f ? 1.0f : 0.0f);
        if (bad != -1.0f)
            it.bounds.min.y = bad;
        tree.UpdateItem(far);
        EXPECT_EQ(tree.NodeOf(far), node);
        // Restored so that the next bad value is tried on its own and the item is valid again
        // afterwards.
        it.bounds = kept;
    }
    tree.RemoveItem(far);
    EXPECT_EQ(tree.NodeOf(far), 0u);
    tree.RemoveItem(far);  // unknown: nothing
    EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(GeoLooseTree, CompactionKeepsEachNodesOrder) {
    Tree tree;
    tree.Init(-4, 20);
    std::vector<SharedRef> a, b;
    // Two nodes are filled in turn. Each needs its items in one contiguous range, so the ranges
    // keep getting in each other's way, have to move and leave dead slots.
    for (int i = 0; i < 6; ++i) {
        a.push_back(Item({0.5f, 0.5f, 0.5f}, 0.3f));
        b.push_back(Item({-0.5f, -0.5f, -0.5f}, 0.3f));
        tree.UpdateItem(a.back());
        tree.UpdateItem(b.back());
    }
    for (int i = 0; i < 6; i += 2) {
        tree.RemoveItem(a[i]);
        tree.RemoveItem(b[i]);
    }
    // Three of a and two of b remain, which makes the five live items the next insertion has to
    // compact.
    tree.RemoveItem(b[1]);
    ASSERT_GT(tree.Items().Count(), 10u) << "moved ranges and removals left dead slots";
    // Five live items in more than ten slots: the next insertion compacts first (to five slots),
    // then adds one, moving its node's three items behind the others at most.
    SharedRef extra = Item({0.5f, 0.5f, 0.5f}, 0.3f);
    tree.UpdateItem(extra);
    // Five slots after compaction, then at most the three items of a's node moved to the end plus
    // the new one: 5 + 3 + 1 = 9.
    EXPECT_LE(tree.Items().Count(), 9u);
    EXPECT_EQ(CheckInvariants(tree), "");
    const GeoLooseTreeNode& na = tree.Node(tree.NodeOf(a[1]));
    // Neither moves nor compaction may reorder a node's items: the survivors keep their order of
    // insertion and the new item comes last.
    const std::vector<SharedObj*> expected{a[1].Get(), a[3].Get(), a[5].Get(), extra.Get()};
    std::vector<SharedObj*> got;
    for (uint32_t k = 0; k < na.itemCount; ++k)
        got.push_back(tree.Items()[na.itemStart + k].Get());
    EXPECT_EQ(got, expected);
}

TEST(GeoLooseTree, GarbageCollectionPrunesEmptyNodesAndShrinksTheRoot) {
    ScriptedClock clock;
    Tree tree;
    tree.Init(-4, 20);
    tree.CollectGarbage(10.0f);
    EXPECT_EQ(tree.LiveNodes(), 2u) << "node 0 and the root: nothing to do";
    // The radius of about 0.017 would be level -6 and is raised to -4, so the item sits at the end
    // of a long chain of nodes that is left empty once it is removed.
    SharedRef far = Item({100, 0, 0}, 0.01f);
    tree.UpdateItem(far);
    const uint32_t grown = tree.LiveNodes();
    tree.CollectGarbage(0.0f);
    EXPECT_EQ(tree.LiveNodes(), grown) << "a budget of 0 does no work";
    tree.RemoveItem(far);
    tree.CollectGarbage(1.0f);
    EXPECT_EQ(tree.LiveNodes(), 2u) << "every empty node pruned, the root shrunk to one node";
    EXPECT_EQ(CheckInvariants(tree), "");
}

// The budget is an upper bound: once nothing is left to prune or shrink, collection returns
// instead of reading the clock until the deadline (the scripted clock counts the reads).
TEST(GeoLooseTree, GarbageCollectionStopsWhenNothingIsLeft) {
    ScriptedClock clock;
    Tree tree;
    tree.Init(-4, 20);
    // This item stays filed throughout, so collection must prune only the other item's path and
    // leave this one's node alive.
    SharedRef near = Item({0.5f, 0.5f, 0.5f}, 0.01f);
    SharedRef far = Item({100, 0, 0}, 0.01f);
    tree.UpdateItem(near);
    tree.UpdateItem(far);
    const uint32_t grown = tree.LiveNodes();
    ASSERT_GT(grown, 2u);
    ASSERT_FALSE(tree.HasGarbage()) << "every leaf holds an item";
    int64_t start = g_ticks;
    tree.CollectGarbage(1.0f);   // 10000 ticks of budget
    // One reading is one tick, so the difference counts readings: two at most, against a budget of
    // 10000.
    EXPECT_LE(g_ticks - start, 2) << "nothing to collect: no spinning through the budget";
    EXPECT_EQ(tree.LiveNodes(), grown);

    tree.RemoveItem(far);
    ASSERT_TRUE(tree.HasGarbage());
    start = g_ticks;
    tree.CollectGarbage(1.0f);
    EXPECT_FALSE(tree.HasGarbage()) << "the far item's path pruned";
    EXPECT_LT(tree.LiveNodes(), grown);
    EXPECT_LT(g_ticks - start, 1000) << "returns once the last empty node is gone";
    EXPECT_NE(tree.NodeOf(near), 0u);
    EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(GeoLooseTree, ClassifyObbObbAndTheDebugGradient) {
    // An OrientedBox is three half-axis vectors followed by the centre, so this one reaches from
    // -1 to 1 on each axis.
    const OrientedBox unit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    // The answers are 1 for apart, 2 for the first box inside the second and 3 for a partial
    // overlap. Two unit boxes meet at a centre distance of 2, so 2.5 gives 1 and 1.5 gives 3;
    // equal boxes count as inside.
    EXPECT_EQ(ClassifyObbObb(unit, unit), 2);
    EXPECT_EQ(ClassifyObbObb(unit, OrientedBox{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2.5f, 0, 0}}), 1);
    EXPECT_EQ(ClassifyObbObb(unit, OrientedBox{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1.5f, 0, 0}}), 3);
    EXPECT_EQ(ClassifyObbObb(OrientedBox{{{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}, {0, 0, 0}}, unit), 2);

    // The colour runs from red at level 0 to green at 10 and blue at 20, then back to red at 30,
    // all scaled by 0.1. Level -4 wraps to 26, which is 60% of the way from blue to red: 0.06 red
    // and 0.04 blue.
    const struct {
        int32_t level;
        Vec4 colour;
    } cases[] = {{0, {0.1f, 0, 0, 0}}, {10, {0, 0.1f, 0, 0}}, {20, {0, 0, 0.1f, 0}}, {-4, {0.06f, 0, 0.04f, 0}}};
    for (const auto& c : cases) {
        const Vec4 got = GeoLooseTreeLevelColour(c.level);
        EXPECT_NEAR(got.x, c.colour.x, 1e-6f) << c.level;
        EXPECT_NEAR(got.y, c.colour.y, 1e-6f) << c.level;
        EXPECT_NEAR(got.z, c.colour.z, 1e-6f) << c.level;
        EXPECT_EQ(got.w, 0.0f) << c.level;
    }
    Tree tree;
    tree.Init(-4, 20);
    tree.UpdateItem(Item({5, 5, 5}, 0.3f));
    Recorder canvas;
    tree.DebugDraw(canvas);
    // Node 0 is live but has no cube, hence one less.
    EXPECT_EQ(canvas.cubes.size(), tree.LiveNodes() - 1) << "every node's cube";
    for (const auto& cube : canvas.cubes)
        EXPECT_EQ(cube.fraction, 1.0f);
}

TEST(GeoLooseTree, CastsSkipTheIgnoredItemAndKeepTheEarlierOfTies) {
    Tree tree;
    tree.Init(-4, 20);
    SharedRef nearItem = Item({2, 0, 0}, 0.5f), farItem = Item({6, 0, 0}, 0.5f);
    // Lies in front of both other items on the ray, so a cast that did not check for a visual
    // would stop here.
    SharedRef blind = Item({1, 0, 0}, 0.2f, false);
    tree.UpdateItem(nearItem);
    tree.UpdateItem(farItem);
    tree.UpdateItem(blind);
    // A Segment lists its direction first and its origin second. From x = -1 with length 10, the
    // near item's face at 1.5 is reached at 2.5 / 10 = 0.25.
    const Segment ray{{10, 0, 0}, {-1, 0, 0}};
    RayCastHit hit = tree.RayCast(ray, 1.0f, 0, SharedRef());
    EXPECT_EQ(hit.actor, nearItem.Get()) << "the item without a visual is passed over";
    EXPECT_NEAR(hit.numerator / hit.denominator, 0.25f, 1e-6f);
    hit = tree.RayCast(ray, 1.0f, 0, nearItem);
    EXPECT_EQ(hit.actor, farItem.Get()) << "the ignored item is never returned";
    // Two items at the same fraction: the first visited wins.
    Tree twins;
    twins.Init(-4, 20);
    SharedRef first = Item({2, 0, 0}, 0.5f), second = Item({2, 0, 0}, 0.5f);
    twins.UpdateItem(first);
    twins.UpdateItem(second);
    EXPECT_EQ(twins.RayCast(ray, 1.0f, 0, SharedRef()).actor, first.Get());
    // A ray straight through the bounds' centre, from outside every corner's cone: it still passes.
    EXPECT_TRUE(ClassifyBoxCone(Box3{{1, -1, -1}, {3, 1, 1}}, Segment{{10, 0, 0}, {-5, 0, 0}}, 0.999f));
    // Long pick rays aimed at (nearly) the centre of a small box 100 away: the centre's offset from
    // the axis is all rounding, and the box still passes.
    const struct {
        Box3 bounds;
        Vec3 direction;
    } aimed[] = {
        {{{-2, 3, 30.5f}, {2, 7, 34.5f}}, {0, 999.999939f, 119.047569f}},
        {{{-2, 3, 20.5f}, {2, 7, 24.5f}}, {0, 999.999939f, 23.8095f}},
        {{{-2, 13, 30.5f}, {2, 17, 34.5f}}, {0, 999.999939f, 108.695648f}},
        {{{8, 13, 30.5f}, {12, 17, 34.5f}}, {86.956497f, 999.999939f, 108.695648f}},
        {{{-2, 3, 10.5f}, {2, 7, 14.5f}}, {0, 999.999939f, -71.428566f}},
    };
    // In the first row the box centre is (0, 5, 32.5), which is (0, 105, 12.5) from the origin of
    // the ray; 12.5 / 105 is the slope 119.047569 / 1000 of the direction. With k = 1 the cone has
    // no width, so any rounding in the offset would reject the box.
    for (const auto& row : aimed)
        for (float k : {1.0f, 0.9999f})
            EXPECT_TRUE(ClassifyBoxCone(row.bounds, Segment{row.direction, {0, -100, 20}}, k))
                << row.direction.x << " " << row.direction.z << " k " << k;
}

// The box query's prepared tests give the answers of the plain ones, touching cases included:
// coordinates on a coarse grid make faces and edges meet exactly, zero extents and zero axes
// occur, and huge or non-finite numbers take the general path.
TEST(GeoLooseTree, PreparedBoxTestsAnswerAsThePlainOnes) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> grid(-8, 8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Multiples of 0.5 from -4 to 4 are exact in a float, so faces can coincide without rounding,
    // and a draw of 0 gives flat boxes and zero axes.
    auto coarse = [&] { return float(grid(rng)) * 0.5f; };
    // How often each answer came up: row 0 for the item test, hit or miss, and row 1 for the node
    // test, indexed by the overlap value.
    int counts[2][4] = {};
    for (int round = 0; round < 20000; ++round) {
        OrientedBox box;
        const int kind = round % 4;
        if (kind == 0) {  // axis-aligned on the grid
            box = {{{coarse(), 0, 0}, {0, coarse(), 0}, {0, 0, coarse()}}, {coarse(), coarse(), coarse()}};
        } else {  // turned about z by a grid angle, or anywhere
            const float a = kind == 1 ? 0.25f * float(grid(rng)) : 3.14159265f * unit(rng);
            const float sx = coarse(), sy = coarse(), sz = coarse();
            box = {{{sx * std::cos(a), sx * std::sin(a), 0}, {-sy * std::sin(a), sy * std::cos(a), 0}, {0, 0, sz}},
                   {coarse(), coarse(), coarse()}};
            // The first axis is tilted, then the second is rebuilt from it and the third from
            // both, so they end up perpendicular again. The order matters, because each line uses
            // the result of the one before.
            if (kind == 3) {
                const Vec3 tilt{unit(rng), unit(rng), unit(rng)};
                box.axes[0] = box.axes[0] + tilt * 0.3f;
                box.axes[1] = Vec3::Cross(box.axes[2], box.axes[0]) * 0.2f;
                box.axes[2] = Vec3::Cross(box.axes[0], box.axes[1]);
            }
        }
        Box3 bounds{{coarse(), coarse(), coarse()}, {0, 0, 0}};
        // Adding absolute values keeps max at or above min, so the boxes may be flat but not
        // inverted.
        bounds.max = bounds.min + Vec3{std::fabs(coarse()), std::fabs(coarse()), std::fabs(coarse())};
        // 97 and 89 share no factor with 4, so over the rounds the huge and the NaN values meet
        // all four kinds of box.
        if (round % 97 == 0)
            bounds.max.x = 3.0e30f;
        if (round % 89 == 0)
            box.centre.y = std::nanf("");
        // Prepared only after the last change to the box, since the prepared form must describe
        // the same volume as the plain test below.
        const GeoPreparedObb prepared(box);
        const bool misses = GeoBoundsVsObb(bounds, box) == kGeoDisjoint;
        ASSERT_EQ(prepared.ItemMisses(bounds), misses) << "round " << round;
        ++counts[0][misses];
        const Vec3 c{coarse(), coarse(), coarse()};
        const float r = std::fabs(coarse()) + 0.25f;
        const GeoOverlap overlap = GeoSphereVsObb(c, r, box);
        ASSERT_EQ(prepared.NodeTest(c, r), overlap) << "round " << round;
        ++counts[1][overlap];
    }
    // Guards the test itself: if the random boxes gave almost one answer only, the comparisons
    // above would prove little.
    EXPECT_GT(counts[0][0], 1000);
    EXPECT_GT(counts[0][1], 1000);
    for (int overlap : {kGeoDisjoint, kGeoInside, kGeoStraddling})
        EXPECT_GT(counts[1][overlap], 100) << overlap;
}

// The children's node tests of a node, taken together, answer as the node test of each child's
// sphere (its octant of the parent's cell), for boxes and spheres of every kind: cells on a grid
// the query volumes touch exactly, zero axes and radii, cells far out and non-finite volumes.
TEST(GeoLooseTree, OctantTestsAnswerAsTheNodeTestOfEachChild) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> grid(-8, 8), level(-4, 6);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto coarse = [&] { return float(grid(rng)) * 0.5f; };
    int counts[2][4] = {};
    for (int round = 0; round < 20000; ++round) {
        const float q = std::ldexp(1.0f, level(rng));  // a child's half-size and offset
        // Centres fall on whole multiples of q, so the faces of cells and query volumes can meet
        // exactly at any level.
        Vec3 centre{coarse() * 2 * q, coarse() * 2 * q, coarse() * 2 * q};
        // Far from the origin, adding q to a centre may round, and the combined test must round in
        // the same way as the separate ones.
        if (round % 50 == 0)
            centre = centre + Vec3{3.0e6f, -1.0e5f, 7.0e4f};
        const float r = (1.0f + 1.7320508f) * q;
        const float a = round % 3 == 0 ? 0.0f : 3.14159265f * unit(rng);
        const float sx = coarse() * q, sy = coarse() * q, sz = round % 7 == 0 ? 0.0f : coarse() * q;
        OrientedBox box{{{sx * std::cos(a), sx * std::sin(a), 0}, {-sy * std::sin(a), sy * std::cos(a), 0}, {0, 0, sz}},
                        {centre.x + coarse() * q, centre.y + coarse() * q, centre.z + coarse() * q}};
        // The cross product grows with q squared, so for q above 1 it is divided by q to keep the
        // third axis in proportion to the cell.
        if (round % 4 == 1)
            box.axes[2] = Vec3::Cross(box.axes[0], box.axes[1]) * (0.3f / (q > 1 ? q : 1));
        GeoQuerySphere sphere{std::fabs(coarse()) * 2 * q, box.centre};
        // The sphere copied the centre before NaN was written to the box, so its infinite radius
        // is the only odd value in it.
        if (round % 97 == 0) {
            box.centre.y = std::nanf("");
            sphere.radius = std::numeric_limits<float>::infinity();
        }
        const GeoPreparedObb preparedBox(box);
        const GeoPreparedSphere preparedSphere(sphere);
        // Children present in some octants only: the others are not asked about.
        const uint32_t present = round % 2 ? 0xFFu : uint32_t(rng() % 256);
        uint32_t boxDisjoint, boxInside, sphereDisjoint, sphereInside;
        preparedBox.OctantTests(centre, q, r, present, boxDisjoint, boxInside);
        preparedSphere.OctantTests(centre, q, r, present, sphereDisjoint, sphereInside);
        for (uint32_t o = 0; o < 8; ++o) {
            if (!(present & (1u << o)))
                continue;
            // The octant number holds one bit per axis: 1 for upper x, 2 for upper y, 4 for upper
            // z. Octant 5 is therefore upper x, lower y, upper z.
            const Vec3 c{centre.x + ((o & 1) ? q : -q), centre.y + ((o & 2) ? q : -q), centre.z + ((o & 4) ? q : -q)};
            const GeoOverlap byBox = GeoSphereVsObb(c, r, box);
            const GeoOverlap bySphere = GeoSphereVsSphere(c, r, sphere);
            // The shift binds tighter than the &, so this reads bit o of the mask. An octant with
            // neither its disjoint nor its inside bit set straddles the boundary.
            ASSERT_EQ(boxDisjoint >> o & 1, byBox == kGeoDisjoint ? 1u : 0u) << "round " << round << " octant " << o;
            ASSERT_EQ(boxInside >> o & 1, byBox == kGeoInside ? 1u : 0u) << "round " << round << " octant " << o;
            ASSERT_EQ(sphereDisjoint >> o & 1, bySphere == kGeoDisjoint ? 1u : 0u) << "round " << round << " octant " << o;
            ASSERT_EQ(sphereInside >> o & 1, bySphere == kGeoInside ? 1u : 0u) << "round " << round << " octant " << o;
            ++counts[0][byBox];
            ++counts[1][bySphere];
        }
    }
    for (int overlap : {kGeoDisjoint, kGeoInside, kGeoStraddling}) {
        EXPECT_GT(counts[0][overlap], 1000) << overlap;
        EXPECT_GT(counts[1][overlap], 1000) << overlap;
    }
}

// The item tests four at a time answer as one at a time, whatever the mix of the four: touching,
// apart, inside, flat, huge (the general path) and non-finite bounds side by side.
TEST(GeoLooseTree, ItemTestsFourAtATimeAnswerAsOneAtATime) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> grid(-8, 8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto coarse = [&] { return float(grid(rng)) * 0.5f; };
    // Kind 0 stays on the grid. The others make one box huge, NaN or infinite, or shift its lower
    // corner off the grid.
    auto bounds = [&](int kind) {
        Box3 b{{coarse(), coarse(), coarse()}, {0, 0, 0}};
        b.max = b.min + Vec3{std::fabs(coarse()), std::fabs(coarse()), std::fabs(coarse())};
        if (kind == 1)
            b.max.y = 3.0e30f;
        else if (kind == 2)
            b.min.z = std::nanf("");
        else if (kind == 3)
            b.max.x = std::numeric_limits<float>::infinity();
        else if (kind == 4)
            b.min = b.min + Vec3{unit(rng), unit(rng), unit(rng)};
        return b;
    };
    int misses[2] = {}, hits[2] = {};
    for (int round = 0; round < 20000; ++round) {
        const float a = round % 3 == 0 ? 0.0f : 3.14159265f * unit(rng);
        const float sx = coarse(), sy = coarse(), sz = coarse();
        OrientedBox box{{{sx * std::cos(a), sx * std::sin(a), 0}, {-sy * std::sin(a), sy * std::cos(a), 0}, {0, 0, sz}},
                        {coarse(), coarse(), coarse()}};
        if (round % 4 == 1) {
            box.axes[0] = box.axes[0] + Vec3{unit(rng), unit(rng), unit(rng)} * 0.3f;
            box.axes[1] = Vec3::Cross(box.axes[2], box.axes[0]) * 0.2f;
            box.axes[2] = Vec3::Cross(box.axes[0], box.axes[1]);
        }
        // Now and then the query box itself is huge, so that all four lanes meet it at once.
        if (round % 89 == 0)
            box.axes[1].x = 2.0e13f;
        const GeoQuerySphere sphere{std::fabs(coarse()) + (round % 5 == 0 ? 0.0f : 0.25f), box.centre};
        Box3 four[4];
        // Twelve draws in sixteen give a plain box and the rest pick one of the five kinds, so odd
        // boxes usually share a group with plain ones and must not disturb their lanes.
        for (Box3& b : four)
            b = bounds(rng() % 16 < 12 ? 0 : int(rng() % 5));
        const GeoPreparedObb preparedBox(box);
        const GeoPreparedSphere preparedSphere(sphere);
        // Bit k of each mask answers for four[k], and a set bit means that the box is missed.
        const uint32_t byBox = preparedBox.ItemMisses4(four), bySphere = preparedSphere.ItemMisses4(four);
        for (uint32_t k = 0; k < 4; ++k) {
            const bool boxMisses = GeoBoundsVsObb(four[k], box) == kGeoDisjoint;
            const bool sphereMisses = GeoBoundsVsSphere(four[k], sphere) == kGeoDisjoint;
            ASSERT_EQ((byBox >> k & 1) != 0, boxMisses) << "round " << round << " lane " << k;
            ASSERT_EQ((bySphere >> k & 1) != 0, sphereMisses) << "round " << round << " lane " << k;
            // The conditional picks one of the two arrays; index 0 counts the box test and index 1
            // the sphere test.
            ++(boxMisses ? misses : hits)[0];
            ++(sphereMisses ? misses : hits)[1];
        }
    }
    for (int test = 0; test < 2; ++test) {
        EXPECT_GT(misses[test], 5000) << test;
        EXPECT_GT(hits[test], 5000) << test;
    }
}

// Far out, cells stop nesting exactly and the walk tests the children's stored spheres instead of
// working them out from the parent: the queries still follow the plain walk over the records.
TEST(GeoLooseTree, QueriesFollowThePlainWalkWhereCellsStopNesting) {
    ScriptedClock clock;
    // Near 6.0e6 neighbouring floats are 0.5 apart, while cells of level -4 have a half-size of
    // 0.125, so their centres cannot be held exactly.
    for (const float far : {0.0f, 6.0e6f}) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Tree tree;
        tree.Init(-4, 30);
        const Vec3 origin{far, -far * 0.5f, far * 0.25f};
        std::vector<SharedRef> items;
        for (int k = 0; k < 600; ++k) {
            // Multiplying two random numbers favours small items, which go deep into the tree,
            // while still giving a few large ones.
            items.push_back(Item(origin + Vec3{40 * unit(rng), 40 * unit(rng), 40 * unit(rng)}, 0.05f + 3.0f * std::fabs(unit(rng) * unit(rng))));
            tree.UpdateItem(items.back());
        }
        EXPECT_EQ(tree.CellsNestExactly(), far == 0.0f) << far;
        uint32_t found = 0;
        ASSERT_EQ(CheckInvariants(tree), "") << far;
        for (int round = 0; round < 200; ++round) {
            const Vec3 at = origin + Vec3{40 * unit(rng), 40 * unit(rng), 40 * unit(rng)};
            const float s = 2 + 10 * std::fabs(unit(rng)), a = 3.14159265f * unit(rng);
            const OrientedBox box{{{s * std::cos(a), s * std::sin(a), 0}, {-std::sin(a) * s / 2, std::cos(a) * s / 2, 0}, {0, 0, s / 3}},
                                  at};
            const GeoQuerySphere sphere{s, at};
            // Both normals have length 1 and both planes give s at the point, so each lies at
            // distance s from it.
            const Vec4 planes[2] = {{1, 0, 0, -at.x + s}, {0, -0.6f, 0.8f, 0.6f * at.y - 0.8f * at.z + s}};
            Array<SharedRef> byBox, bySphere, byPlanes;
            tree.QueryOrientedBox(byBox, box);
            tree.QuerySphere(bySphere, sphere);
            tree.QueryPlanes(byPlanes, planes, 2);
            ASSERT_EQ(Sequence(byBox), PlainWalk(
                                           tree, [&](const Vec3& c, float r) { return GeoSphereVsObb(c, r, box); },
                                           [&](const Box3& b) { return GeoBoundsVsObb(b, box); }))
                << far << " round " << round;
            ASSERT_EQ(Sequence(bySphere), PlainWalk(
                                              tree, [&](const Vec3& c, float r) { return GeoSphereVsSphere(c, r, sphere); },
                                              [&](const Box3& b) { return GeoBoundsVsSphere(b, sphere); }))
                << far << " round " << round;
            ASSERT_EQ(Sequence(byPlanes), PlainWalk(
                                              tree, [&](const Vec3& c, float r) { return GeoSphereVsPlanes(c, r, planes, 2); },
                                              [&](const Box3& b) { return GeoBoundsVsPlanes(b, planes, 2); }))
                << far << " round " << round;
            found += byBox.Count() + bySphere.Count();
        }
        // Comparing empty results would pass without testing anything, so the queries must find
        // items in both places.
        EXPECT_GT(found, 200u) << far;
    }
}

TEST(GeoLooseTree, RandomSequencesKeepTheInvariantsAndQueriesMatchBruteForce) {
    ScriptedClock clock;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f), size(0.005f, 6.0f), unit(0.0f, 1.0f);
    Tree tree;
    tree.Init(-4, 20);
    std::vector<SharedRef> items;
    // A model of what the tree should hold. It keeps plain pointers, which stay valid because
    // items holds a reference to each object for the whole test.
    std::set<SharedObj*> filed;
    int castHits = 0;
    // About 40% of the steps add an item, 30% move one, 15% remove one and 15% collect garbage.
    for (int step = 0; step < 1500; ++step) {
        const float roll = unit(rng);
        if (roll < 0.4f || items.empty()) {
            items.push_back(Item({pos(rng), pos(rng), pos(rng)}, size(rng) * size(rng) / 6.0f));
            tree.UpdateItem(items.back());
            filed.insert(items.back().Get());
        } else if (roll < 0.7f) {
            // The pick may be an item removed earlier. Updating files it again, and inserting into
            // the set changes nothing if it is already there.
            SharedRef& it = items[rng() % items.size()];
            const Vec3 move{pos(rng) * 0.05f, pos(rng) * 0.05f, pos(rng) * 0.05f};
            Of(it).bounds.min = Of(it).bounds.min + move;
            Of(it).bounds.max = Of(it).bounds.max + move;
            tree.UpdateItem(it);
            filed.insert(it.Get());
        } else if (roll < 0.85f) {
            SharedRef& it = items[rng() % items.size()];
            // Removing an item that is not filed has no effect on either the tree or the set, so
            // no check is needed first.
            tree.RemoveItem(it);
            filed.erase(it.Get());
        } else {
            tree.CollectGarbage(0.01f);
        }
        ASSERT_EQ(CheckInvariants(tree), "") << "step " << step;
        ASSERT_EQ(tree.LiveItems(), filed.size()) << "step " << step;
        // The queries run on every tenth step only, as each is compared with a pass over all filed
        // items; the invariants above are checked on every step.
        if (step % 10 != 0)
            continue;
        // Each query against its item test applied to every filed item.
        const OrientedBox box{{{8 * unit(rng), 2, 0}, {-2, 8 * unit(rng), 0}, {0, 0, 5}}, {pos(rng), pos(rng), pos(rng)}};
        const Vec4 planes[3] = {{1, 0, 0, 20}, {0, 0.6f, 0.8f, 10 * unit(rng)}, {-0.3f, 0.9f, 0.3f, 30}};
        const GeoQuerySphere sphere{20 * unit(rng), {pos(rng), pos(rng), pos(rng)}};
        Array<SharedRef> byBox, byPlanes, bySphere;
        tree.QueryOrientedBox(byBox, box);
        tree.QueryPlanes(byPlanes, planes, 3);
        tree.QuerySphere(bySphere, sphere);
        std::set<SharedObj*> wantBox, wantPlanes, wantSphere;
        for (SharedObj* obj : filed) {
            const Box3& b = static_cast<TestItem*>(obj)->bounds;
            if (GeoBoundsVsObb(b, box) != kGeoDisjoint)
                wantBox.insert(obj);
            if (GeoBoundsVsPlanes(b, planes, 3) != kGeoDisjoint)
                wantPlanes.insert(obj);
            if (GeoBoundsVsSphere(b, sphere) != kGeoDisjoint)
                wantSphere.insert(obj);
        }
        ASSERT_EQ(Set(byBox), wantBox) << "step " << step;
        // The sets would hide an item reported twice, so the number of results is compared as
        // well.
        ASSERT_EQ(byBox.Count(), wantBox.size()) << "each once";
        ASSERT_EQ(Set(byPlanes), wantPlanes) << "step " << step;
        ASSERT_EQ(Set(bySphere), wantSphere) << "step " << step;
        // In the walk's order, node by node.
        ASSERT_EQ(Sequence(byBox), PlainWalk(
                                       tree, [&](const Vec3& c, float r) { return GeoSphereVsObb(c, r, box); },
                                       [&](const Box3& b) { return GeoBoundsVsObb(b, box); }))
            << "step " << step;
        ASSERT_EQ(Sequence(byPlanes), PlainWalk(
                                          tree, [&](const Vec3& c, float r) { return GeoSphereVsPlanes(c, r, planes, 3); },
                                          [&](const Box3& b) { return GeoBoundsVsPlanes(b, planes, 3); }))
            << "step " << step;
        ASSERT_EQ(Sequence(bySphere), PlainWalk(
                                          tree, [&](const Vec3& c, float r) { return GeoSphereVsSphere(c, r, sphere); },
                                          [&](const Box3& b) { return GeoBoundsVsSphere(b, sphere); }))
            << "step " << step;
        Array<SharedRef> all;
        ASSERT_EQ(tree.QueryPlanes(all, nullptr, 0), filed.size()) << "zero planes: every item";
        // The cast against the ray-cast visit of every filed item: the same nearest fraction.
        const Segment ray{{pos(rng) * 2, pos(rng) * 2, pos(rng) * 2}, {pos(rng), pos(rng), pos(rng)}};
        // Query steps alternate between a cone of some width and a plain ray.
        const float coneCos = step % 20 == 0 ? 0.99f : 1.0f;
        const RayCastHit hit = tree.RayCast(ray, coneCos, 0, SharedRef());
        // -1 means that nothing was hit, which keeps a hit at fraction 0 distinct from a miss.
        double nearest = -1.0;
        for (SharedObj* obj : filed) {
            const TestItem& it = *static_cast<TestItem*>(obj);
            if (!it.visual || !ClassifyBoxCone(it.bounds, ray, coneCos))
                continue;
            const HitFraction h = TestTraits::Raycast(it, ray, coneCos, 0);
            const double t = h.denominator != 0.0f ? double(h.numerator) / double(h.denominator) : -1.0;
            if (t >= 0.0 && (nearest < 0.0 || t < nearest))
                nearest = t;
        }
        const double got = hit.actor ? double(hit.numerator) / double(hit.denominator) : -1.0;
        // The same floats are divided on both sides, so the results can be compared exactly. The
        // actor is left out, because several items may share the nearest fraction.
        ASSERT_EQ(got, nearest) << "step " << step;
        castHits += hit.actor != nullptr;
    }
    EXPECT_GT(castHits, 10) << "the casts must reach items";
}

// A re-filed item may start its descent from an ancestor of its old node; it must still land in
// the node of its level on its centre's octant path from the root. Items move by small and large
// steps (growing the root), grow and shrink. Far out, with cells of the smallest level, centres
// lose float precision and cells no longer nest exactly: filing from the root is all there is
// then, and only the invariants are checked.
TEST(GeoLooseTree, ReFiledItemsLandOnTheirPathFromTheRoot) {
    ScriptedClock clock;
    for (const float far : {60.0f, 3000.0f, 6.0e6f}) {
        const bool exact = far < 1.0e5f;
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Tree tree;
        tree.Init(-4, 30);
        std::vector<SharedRef> items;
        for (int k = 0; k < 300; ++k) {
            items.push_back(Item({60 * unit(rng), 60 * unit(rng), 60 * unit(rng)}, 0.1f + 2.0f * std::fabs(unit(rng))));
            tree.UpdateItem(items.back());
        }
        int checked = 0;
        for (int step = 0; step < 6000; ++step) {
            SharedRef& it = items[size_t(rng()) % items.size()];
            TestItem& item = Of(it);
            const float kind = unit(rng);
            // kind is spread evenly over -1 to 1: about 5% of the moves reach far, 45% stay within
            // 0.3 and often within the same cell, and the rest reach 3.
            const float reach = kind < -0.9f ? far : kind < 0.0f ? 0.3f : 3.0f;
            const Vec3 move{reach * unit(rng), reach * unit(rng), reach * unit(rng)};
            float half = (item.bounds.max.x - item.bounds.min.x) * 0.5f;
            // About one step in ten also changes the size, and with it possibly the level, so an
            // item has to move up or down its path.
            if (kind > 0.8f)
                half = 0.05f + 4.0f * std::fabs(unit(rng));
            const Vec3 centre = (item.bounds.min * 0.5f + item.bounds.max * 0.5f) + move;
            item.bounds = Box3{centre - Vec3{half, half, half}, centre + Vec3{half, half, half}};
            item.radius = half * 1.7320508f;
            tree.UpdateItem(it);
            // Pruning between updates makes later re-filings cope with nodes that have been
            // removed.
            if (step % 500 == 0)
                tree.CollectGarbage(0.001f);
            if (step % 100 == 0) {
                ASSERT_EQ(CheckInvariants(tree), "") << "far " << far << " step " << step;
            }
            if (!exact)
                continue;
            // Worked out again from the stored bounds, because rounding in min and max may shift
            // it slightly from the centre used above.
            const Vec3 c = item.bounds.min * 0.5f + item.bounds.max * 0.5f;
            const int32_t level = tree.LevelForRadius(item.radius);
            uint32_t node = tree.Root();
            while (node != 0 && tree.Node(node).level > level) {
                const GeoLooseTreeNode& n = tree.Node(node);
                // A centre exactly on the dividing plane goes to the upper octant because of >=.
                // If the path ends early, node becomes 0 and the comparison below fails.
                node = n.children[(c.x >= n.centre.x ? 1 : 0) + (c.y >= n.centre.y ? 2 : 0) + (c.z >= n.centre.z ? 4 : 0)];
            }
            ASSERT_EQ(tree.NodeOf(it), node) << "far " << far << " step " << step;
            ++checked;
        }
        // Makes sure that no step was skipped unnoticed in the exact runs and that the far run
        // checked only the invariants.
        EXPECT_EQ(checked, exact ? 6000 : 0) << "far " << far;
    }
}

TEST(GeoLooseTree, ThousandsOfSmallItemsFarApartExhaustTheNodes) {
    ScriptedClock clock;
    // Set up before the tree is filled, so that the messages logged on the way to the limit are
    // caught.
    LogCapture log;
    Tree tree;
    tree.Init(-4, 20);
    std::vector<SharedRef> items;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(-3.0e6f, 3.0e6f);
    uint32_t unfiled = 0;
    // Stops at the third item that finds no node. The cap on the number of items ends the loop
    // even if the limit is never reached.
    while (unfiled < 3 && items.size() < 10000) {
        // The tiny radius forces the lowest level, and centres millions of units apart share few
        // nodes, so each item costs a long path of its own.
        items.push_back(Item({pos(rng), pos(rng), pos(rng)}, 0.005f));
        tree.UpdateItem(items.back());
        // A refused item is reported only by NodeOf returning 0; the comparison adds 1 for it.
        unfiled += tree.NodeOf(items.back()) == 0;
    }
    EXPECT_EQ(unfiled, 3u);
    EXPECT_LE(tree.LiveNodes(), kGeoTreeNodeLimit);
    EXPECT_EQ(CheckInvariants(tree), "");
    const std::vector<std::string> lines = log.Lines();
    auto has = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("GeoLooseTreeTemplate: node count approaching limit; running garbage collection ..."));
    EXPECT_TRUE(has("GeoLooseTreeTemplate: ... too many octree nodes - giving up!"));
    // Re-filing at the limit: a filed item moved where no node is left drops out of its node and
    // the map alike, and the tree stays consistent.
    uint32_t moved = 0, dropped = 0;
    for (size_t i = 0; i < items.size() && moved < 20; ++i) {
        // Only filed items are of interest here, since the point is what happens to one that loses
        // its old place.
        if (tree.NodeOf(items[i]) == 0)
            continue;
        const Vec3 to{pos(rng), pos(rng), pos(rng)};
        Of(items[i]).bounds = Box3{to - Vec3{0.005f, 0.005f, 0.005f}, to + Vec3{0.005f, 0.005f, 0.005f}};
        tree.UpdateItem(items[i]);
        ++moved;
        dropped += tree.NodeOf(items[i]) == 0;
        ASSERT_EQ(CheckInvariants(tree), "") << "move " << moved;
    }
    // At least one move must have failed for lack of nodes, otherwise the dropping described above
    // was not exercised.
    EXPECT_GT(dropped, 0u);
    // Removing items frees room again: collection prunes their paths and a new item is filed.
    for (size_t i = 0; i < items.size() / 2; ++i)
        tree.RemoveItem(items[i]);
    tree.CollectGarbage(1.0f);
    SharedRef late = Item({1, 2, 3}, 0.005f);
    tree.UpdateItem(late);
    EXPECT_NE(tree.NodeOf(late), 0u);
    EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(GeoLooseTree, SeventyThousandItemsInOneCellExhaustTheSlots) {
    LogCapture log;
    Tree tree;
    tree.Init(-4, 20);
    std::vector<SharedRef> items;
    items.reserve(70000);
    uint32_t unfiled = 0;
    for (int i = 0; i < 70000; ++i) {
        // All items share one centre and size and so one node, which exhausts the slots while the
        // tree needs very few nodes.
        items.push_back(Item({0.5f, 0.5f, 0.5f}, 0.3f));
        tree.UpdateItem(items.back());
        unfiled += tree.NodeOf(items.back()) == 0;
    }
    // The tree fills up to exactly the limit and then refuses the newcomers; the items already
    // filed stay, so the refused ones make up the rest of the 70000.
    EXPECT_EQ(tree.LiveItems(), kGeoTreeSlotLimit);
    EXPECT_EQ(unfiled, 70000u - kGeoTreeSlotLimit);
    EXPECT_EQ(CheckInvariants(tree), "");
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("GeoLooseTreeTemplate: no item slot left") != std::string::npos;
    }));
}
