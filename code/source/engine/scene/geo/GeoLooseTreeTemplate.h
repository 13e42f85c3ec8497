// GeoLooseTreeTemplate: the loose octree over counted references to items, filed by bounding
// sphere; node records with 16-bit links, one contiguous item range per node, garbage collection
// by random pruning, and box, plane, sphere and cast queries.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "scene/geo/GeoLooseTreeTests.h"
#include "scene/geo/GeoPreparedObb.h"
#include "scene/geo/GeoPreparedSphere.h"
#include "scene/geo/OrientedBox.h"
#include "scene/geo/Segment.h"

// A node record (zeroed when allocated). Index 0 in any link means no node.
struct GeoLooseTreeNode {
    uint16_t parent;      // 0 for the root and for free nodes
    uint16_t slot;        // octant of this node in its parent's child table
    uint16_t childCount;
    int16_t level;        // half-size = 2^(level + 1)
    uint16_t itemStart;   // 0 whenever the node holds no item
    uint16_t itemCount;
    uint16_t children[8]; // octant bits: 1 = x at or above the centre, 2 = y, 4 = z
    float halfSize;
    Vec3 centre;
};

// Asks the processor to bring the cache line at p in ahead of its use; no effect on results.
inline void GeoPrefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The index of the lowest set bit of a non-zero value.
inline uint32_t GeoLowestBit(uint32_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    return uint32_t(__builtin_ctz(bits));
#else
    uint32_t k = 0;
    while (!(bits & (1u << k)))
        ++k;
    return k;
#endif
}

// The nearest hit of a cast and its item (a plain pointer, no reference); {0, 0, null} for none.
struct RayCastHit {
    float numerator;
    float denominator;
    SharedObj* actor;
};

// Live node counts at which allocation collects garbage first, with the budget of each collection.
const uint32_t kGeoTreeCollectNodes[4] = {60000, 62000, 64000, 65000};
const float kGeoTreeCollectBudget[4] = {0.0001f, 0.001f, 0.01f, 0.1f};
// At this many live nodes allocation gives up.
const uint32_t kGeoTreeNodeLimit = 65534;
// Item slots are 16-bit positions.
const uint32_t kGeoTreeSlotLimit = 65535;

// Item: a SharedObj class. Traits reaches what the tree reads of an item:
//   static Box3 Bounds(const Item&);          world bounds, minimum then maximum
//   static float Radius(const Item&);         bounding radius
//   static bool HasVisual(const Item&);       whether it has a visual to cast against
//   static HitFraction Raycast(const Item&, const Segment&, float coneCos, uint8_t twoSided);
template <typename Item, typename Traits>
class GeoLooseTreeTemplate {
public:
    // An uninitialised tree: Init before use.
    GeoLooseTreeTemplate() = default;
    ~GeoLooseTreeTemplate() { Release(); }
    GeoLooseTreeTemplate(const GeoLooseTreeTemplate&) = delete;
    GeoLooseTreeTemplate& operator=(const GeoLooseTreeTemplate&) = delete;
    // Takes over all storage of the source, which is left empty (uninitialised).
    GeoLooseTreeTemplate(GeoLooseTreeTemplate&& source) noexcept { TakeFrom(source); }
    GeoLooseTreeTemplate& operator=(GeoLooseTreeTemplate&& source) noexcept {
        if (this != &source) {
            Release();
            TakeFrom(source);
        }
        return *this;
    }

    // An empty tree: node 0 reserved, node 1 the root (level 0, half-size 2, centre 0).
    void Init(int32_t minimumLevel, int32_t maximumLevel);
    // A freshly initialised tree with the same level range; every item reference released.
    void Clear();
    // Files a new item or re-files a known one after its bounds changed; inverted or non-finite
    // bounds or radius leave it as it is. The reference is released.
    void UpdateItem(SharedRef item);
    // Takes the item out of its node and the item map; nothing when it is not filed.
    void RemoveItem(SharedRef item);
    // Prunes empty leaves and shrinks the root until the budget (seconds of the counter) is spent
    // or nothing is left to prune or shrink.
    void CollectGarbage(float seconds);
    // Whether a linked node is an empty leaf or the root has one child and no items.
    bool HasGarbage() const;

    // Each query appends the matching items (a reference added each) and returns how many.
    uint32_t QueryOrientedBox(Array<SharedRef>& out, const OrientedBox& box) const;
    uint32_t QueryPlanes(Array<SharedRef>& out, const Vec4* planes, uint32_t count) const;
    uint32_t QuerySphere(Array<SharedRef>& out, const GeoQuerySphere& sphere) const;
    // The nearest hit among the items' visuals; the ignored item and items without a visual are
    // skipped; ties keep the earlier hit.
    RayCastHit RayCast(const Segment& ray, float coneCos, uint8_t twoSided, SharedRef ignore) const;
    // Draws every node's cube through canvas.DrawBoxCorners3D(Box3, Vec4 colour, float fraction).
    template <typename Canvas>
    void DebugDraw(Canvas& canvas) const;

    // The pieces, public for inspection by tests.
    int32_t LevelForRadius(float radius) const { return GeoLevelForRadius(radius, minimumLevel, maximumLevel); }
    bool CellContains(uint32_t node, const Vec3& p) const;
    uint32_t AllocateNode();
    void FreeNode(uint32_t node);
    void GrowRoot(int32_t level, const Vec3& p);
    uint32_t ChildForPoint(uint32_t node, const Vec3& p);
    uint32_t DescendToLevel(uint32_t node, int32_t level, const Vec3& p);
    void CompactItems();

    const GeoLooseTreeNode& Node(uint32_t index) const { return nodes[index]; }
    uint32_t NodeHighWater() const { return nodeHighWater; }
    uint32_t LiveNodes() const { return liveNodes; }
    uint32_t LiveItems() const { return liveItems; }
    uint32_t UsedSlots() const { return usedSlots; }
    uint32_t Root() const { return root; }
    int32_t MinimumLevel() const { return minimumLevel; }
    int32_t MaximumLevel() const { return maximumLevel; }
    const Array<SharedRef>& Items() const { return itemArray; }
    const Array<uint32_t>& FreeNodes() const { return freeNodes; }
    // The node an item is filed in, 0 when it is not filed.
    uint32_t NodeOf(const SharedRef& item) const {
        const uint32_t* node = itemMap.FindValue(item);
        return node ? *node : 0;
    }
    uint32_t FiledItems() const { return itemMap.Count(); }
    // Items filed in the node and everywhere below it.
    uint32_t SubtreeItems(uint32_t node) const { return subtreeItems[node]; }
    // Whether every cell so far came out exactly its octant of its parent (see exactCells).
    bool CellsNestExactly() const { return exactCells; }
    // Bit o set when the node's child in octant o has items below it.
    uint32_t FilledChildren(uint32_t node) const { return filledChildren[node]; }

private:
    struct Sphere {
        Vec3 centre;
        float radius;
    };

    void Release();
    void TakeFrom(GeoLooseTreeTemplate& source);
    bool SphereOf(const Item& item, Sphere& sphere) const;
    // Collections ahead of an insertion that could reach the collection thresholds: run before it
    // takes any node index, so none prunes a node on its path.
    void CollectBeforeInsertion();
    // The node of the level for the sphere's radius whose cell holds its centre (growing and
    // descending as needed); 0 when a node could not be allocated.
    uint32_t NodeFor(int32_t level, const Vec3& centre);
    // Files the item from the node for its sphere; from, when not 0, is a linked node near it (the
    // one it was filed in) whose ancestors may save the descent from the root. mapped, when not
    // null, is the item's entry in the item map, which takes the node (or is removed when the
    // item cannot be filed).
    void InsertNew(const SharedRef& item, const Sphere& sphere, uint32_t from, uint32_t* mapped = nullptr);
    // Notes whether a computed centre or half-size came out exact (see exactCells).
    void NoteExact(bool exact) { exactCells = exactCells && exact; }
    void InsertOrMove(const SharedRef& item, const Sphere& sphere);
    bool AddToNode(uint32_t node, const SharedRef& item, uint32_t* mapped = nullptr);
    // Takes the item out of the node; out of the item map too unless unmap is false.
    void RemoveFromNode(uint32_t node, const SharedRef& item, bool unmap = true);
    void Link(uint32_t parent, uint32_t child);
    // Adds delta to the subtree counts of the node and its ancestors.
    void CountItems(uint32_t node, int32_t delta);
    float NodeRadius(uint32_t node) const { return (1.0f + 1.7320508f) * nodes[node].halfSize; }
    // The children's node tests from a node test, one child sphere at a time: the octant test of
    // queries that have no faster one (see Walk).
    template <typename NodeTest>
    struct OneOctantAtATime {
        const NodeTest& test;
        void operator()(const Vec3& centre, float q, float r, uint32_t present, uint32_t& disjoint,
                        uint32_t& inside) const {
            GeoOctantTestsOneByOne(test, centre, q, r, present, disjoint, inside);
        }
    };
    // The query walk: NodeTest(centre, radius) -> GeoOverlap, Visit(node) tests the node's items;
    // with skipEmpty, subtrees without items are left out (they add nothing to a result).
    // OctantTest(centre, q, r, present, disjoint, inside) answers the node test for the children
    // in the present octants of a node at centre, spheres of radius r centred at centre + (+-q,
    // +-q, +-q), as bits of disjoint and inside.
    template <typename NodeTest, typename OctantTest, typename Visit>
    void Walk(NodeTest nodeTest, OctantTest octantTest, Visit visit, bool skipEmpty) const;
    template <typename NodeTest, typename Visit>
    void Walk(NodeTest nodeTest, Visit visit, bool skipEmpty) const {
        Walk(nodeTest, OneOctantAtATime<NodeTest>{nodeTest}, visit, skipEmpty);
    }
    // A query: the walk with nodeTest and octantTest, then the item test on the items of the
    // visited nodes in walk order, each item that it does not miss appended. ItemTest offers
    // ItemMisses(bounds) -> bool and ItemMisses4(four bounds) -> a bit per bounds that misses.
    template <typename NodeTest, typename OctantTest, typename ItemTest>
    uint32_t Query(Array<SharedRef>& out, NodeTest nodeTest, OctantTest octantTest, const ItemTest& itemTest) const;

    GeoLooseTreeNode* nodes = nullptr;
    uint32_t nodeHighWater = 0;
    uint32_t nodeCapacity = 0;
    Array<uint32_t> freeNodes;
    uint32_t liveNodes = 0;
    uint32_t liveItems = 0;
    uint32_t usedSlots = 0;
    uint32_t root = 0;
    int32_t minimumLevel = 0;
    int32_t maximumLevel = 0;
    // Whether every centre and half-size computed so far came out exact, so each child's cell is
    // exactly its octant of the parent's: a point strictly inside a node's cell then takes the
    // octant path through that node from the root, and a re-filed item's descent may start from the
    // nearest ancestor of its old node that holds it. Far levels (beyond float precision) clear it.
    bool exactCells = true;
    HashMap<SharedRef, uint32_t> itemMap;
    Array<SharedRef> itemArray;
    // Per node record: the items of its subtree. Queries pass over subtrees without items, which
    // appear in no result: items moving between small cells leave chains of empty nodes behind
    // until collection reaches them.
    Array<uint32_t> subtreeItems;
    // Per node record, its bounding sphere (centre and radius, set when it is linked under a
    // parent) and a bit per octant whose child has items below it: the queries test a visited
    // node's children from these compact arrays rather than from the children's records.
    struct NodeSphere {
        Vec3 centre;
        float radius;
    };
    Array<NodeSphere> nodeSpheres;
    Array<uint8_t> filledChildren;
    // Reused by the queries, which so allocate only their results: the pending nodes, and the items
    // of the visited nodes in walk order.
    mutable Array<uint32_t> walkStack;
    mutable Array<SharedObj*> visitItems;
};

#include "scene/geo/GeoLooseTreeTemplateImpl.h"
