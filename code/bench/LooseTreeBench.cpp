// One frame of the loose octree: 10,000 items of mixed radii moving (each re-filed), then 1,000
// oriented-box and 1,000 sphere queries; beside Bullet's dynamic AABB tree (btDbvt) updating the
// same boxes and answering volume queries with the queries' bounding boxes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/geo/GeoLooseTreeTemplate.h"

#ifdef AQUASIM_HAVE_BULLET
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#endif

namespace {

// Both benchmarks start from identical items and queries, because MakeItems and Queries seed their
// own generators with fixed values. In each timed frame Move shifts the items, the tree under test
// takes their new bounds, and then the box and sphere queries run against it. Hits are summed over
// the frames and divided by the iteration count, so the two sides can be compared by how much they
// find as well as by time. The loose tree reads an item's bounds and radius through BenchTraits,
// while the Bullet side is handed plain boxes.
struct Random {
    uint64_t state;
    // A xorshift step followed by a multiplication. The state must not start at zero, since the
    // shifts and xors would then keep it at zero for good; the seeds used here are 3 and 9.
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // The top 24 bits fit a float's mantissa exactly, so the result stays below 1: the largest is
    // 16777215 / 16777216.
    float Unit() { return float(Next() >> 40) / float(1 << 24); }
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
};

class BenchItem : public SharedObj {
public:
    Vec3 centre, velocity;
    float half = 1.0f;
    Box3 Bounds() const { return Box3{centre - Vec3{half, half, half}, centre + Vec3{half, half, half}}; }
};

struct BenchTraits {
    static Box3 Bounds(const BenchItem& item) { return item.Bounds(); }
    // The factor is the square root of 3, which turns the half edge of a cube into the distance
    // from its centre to a corner: half = 2 gives about 3.46.
    static float Radius(const BenchItem& item) { return item.half * 1.7320508f; }
    static bool HasVisual(const BenchItem&) { return false; }
    static HitFraction Raycast(const BenchItem&, const Segment&, float, uint8_t) { return {0, 0}; }
};

const int kItems = 10000;
const int kQueries = 1000;
const float kWorld = 60.0f;

std::vector<SharedRef> MakeItems() {
    Random rng{3};
    std::vector<SharedRef> items;
    for (int i = 0; i < kItems; ++i) {
        BenchItem* item = new BenchItem;
        // Braced lists are evaluated left to right, so the draws for x, y and z come in a fixed
        // order and each run builds the same items.
        item->centre = {rng.Range(-kWorld, kWorld), rng.Range(-kWorld, kWorld), rng.Range(-kWorld, kWorld)};
        item->velocity = {rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)};
        const float u = rng.Unit();  // mostly small, some large
        // Of the 10,000 items about 8,000 get a half size of 0.1 to 1, about 1,800 one of 1 to 6,
        // and about 200 one of 6 to 30.
        item->half = u < 0.8f ? rng.Range(0.1f, 1.0f) : u < 0.98f ? rng.Range(1.0f, 6.0f) : rng.Range(6.0f, 30.0f);
        items.push_back(SharedRef(item));
    }
    return items;
}

void Move(const std::vector<SharedRef>& items) {
    for (const SharedRef& ref : items) {
        BenchItem& item = *ref.As<BenchItem>();
        item.centre = item.centre + item.velocity;
        // The test runs after the step, so an item can stand up to one step outside before it
        // turns back: x = 59.8 with velocity 0.5 goes to 60.3, then returns to 59.8. All three
        // components flip together, so the item retraces its path instead of bouncing off one
        // wall.
        if (std::fabs(item.centre.x) > kWorld || std::fabs(item.centre.y) > kWorld || std::fabs(item.centre.z) > kWorld)
            item.velocity = -item.velocity;
    }
}

struct Queries {
    std::vector<OrientedBox> boxes;
    std::vector<GeoQuerySphere> spheres;
    Queries() {
        Random rng{9};
        for (int i = 0; i < kQueries; ++i) {
            // a is a turn about the z axis and s the longest half extent. The three axes are
            // perpendicular with lengths s, s / 2 and s / 3, so s = 6 gives half extents of 6, 3
            // and 2.
            const float a = rng.Range(0, 6.2831853f), s = rng.Range(2, 12);
            const Vec3 c{rng.Range(-kWorld, kWorld), rng.Range(-kWorld, kWorld), rng.Range(-kWorld, kWorld)};
            boxes.push_back(OrientedBox{{{s * std::cos(a), s * std::sin(a), 0}, {-std::sin(a) * s / 2, std::cos(a) * s / 2, 0},
                                         {0, 0, s / 3}},
                                        c});
            spheres.push_back(GeoQuerySphere{rng.Range(2, 12), {rng.Range(-kWorld, kWorld), rng.Range(-kWorld, kWorld),
                                                                 rng.Range(-kWorld, kWorld)}});
        }
    }
};

void BM_LooseTreeFrame_Ours(benchmark::State& state) {
    std::vector<SharedRef> items = MakeItems();
    const Queries queries;
    GeoLooseTreeTemplate<BenchItem, BenchTraits> tree;
    tree.Init(-4, 20);
    // The first filing happens outside the timed loop, so the frames measure moving items that are
    // already in the tree.
    for (const SharedRef& item : items)
        tree.UpdateItem(item);
    Array<SharedRef> found;
    size_t total = 0;
    for (auto _ : state) {
        Move(items);
        for (const SharedRef& item : items)
            tree.UpdateItem(item);
        // This cleanup counts towards the frame time and comes after all items have been re-filed,
        // so the queries run on the tree it leaves behind.
        tree.CollectGarbage(0.0001f);
        for (const OrientedBox& box : queries.boxes) {
            // Emptying the array before each query keeps results from piling up over the queries
            // and frames; the hits are added up from the return values.
            found.Resize(0);
            total += tree.QueryOrientedBox(found, box);
        }
        for (const GeoQuerySphere& sphere : queries.spheres) {
            found.Resize(0);
            total += tree.QuerySphere(found, sphere);
        }
    }
    state.counters["found_per_frame"] = double(total) / double(state.iterations());
    state.counters["nodes"] = tree.LiveNodes();
}
BENCHMARK(BM_LooseTreeFrame_Ours)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_BULLET
btDbvtVolume VolumeOf(const Box3& b) {
    return btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
}

// Bullet calls Process for each leaf whose volume overlaps the query, so counting the calls counts
// the hits without storing them.
struct Count : btDbvt::ICollide {
    size_t found = 0;
    void Process(const btDbvtNode*) override { ++found; }
};

void BM_LooseTreeFrame_PeerBullet(benchmark::State& state) {
    std::vector<SharedRef> items = MakeItems();
    const Queries queries;
    btDbvt tree;
    // leaves[i] belongs to items[i]. Both vectors must keep their order, or update would give a
    // leaf another item's box.
    std::vector<btDbvtNode*> leaves;
    for (const SharedRef& item : items)
        leaves.push_back(tree.insert(VolumeOf(item.As<BenchItem>()->Bounds()), item.Get()));
    size_t total = 0;
    for (auto _ : state) {
        Move(items);
        for (size_t i = 0; i < items.size(); ++i) {
            // btDbvt::update takes the volume by non-const reference, so it needs a named variable
            // here.
            btDbvtVolume volume = VolumeOf(items[i].As<BenchItem>()->Bounds());
            tree.update(leaves[i], volume);
        }
        // One counter serves both query loops and starts at zero in each frame, so it can be added
        // to total once at the end.
        Count count;
        for (const OrientedBox& box : queries.boxes) {  // the box's bounds
            // Summing the absolute axis components gives the half size of the upright box around
            // the turned one. With s = 6 and a turn of 45 degrees, x gets 4.24 + 2.12 = 6.36. That
            // box has corners the oriented box does not fill, so this side can count extra items.
            Vec3 extent{0, 0, 0};
            for (const Vec3& a : box.axes)
                extent = extent + Vec3{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
            tree.collideTV(tree.m_root, VolumeOf(Box3{box.centre - extent, box.centre + extent}), count);
        }
        for (const GeoQuerySphere& sphere : queries.spheres) {
            const Vec3 r{sphere.radius, sphere.radius, sphere.radius};
            tree.collideTV(tree.m_root, VolumeOf(Box3{sphere.centre - r, sphere.centre + r}), count);
        }
        total += count.found;
    }
    state.counters["found_per_frame"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_LooseTreeFrame_PeerBullet)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
