// GeoLooseTreeTemplate's operations; included by GeoLooseTreeTemplate.h only.
#pragma once

// Whether a + b rounded to s without error (Knuth's two-sum; false when s is not finite).
inline bool GeoExactSum(float a, float b, float s) {
    const float bb = s - a;
    const float error = (a - (s - bb)) + (b - bb);
    return error == 0.0f;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::Release() {
    itemMap = HashMap<SharedRef, uint32_t>();
    itemArray.Clear();
    freeNodes.Clear();
    walkStack.Clear();
    visitItems.Clear();
    subtreeItems.Clear();
    nodeSpheres.Clear();
    filledChildren.Clear();
    delete[] nodes;
    nodes = nullptr;
    nodeHighWater = nodeCapacity = liveNodes = liveItems = usedSlots = root = 0;
    exactCells = true;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::TakeFrom(GeoLooseTreeTemplate& source) {
    nodes = source.nodes;
    nodeHighWater = source.nodeHighWater;
    nodeCapacity = source.nodeCapacity;
    freeNodes = static_cast<Array<uint32_t>&&>(source.freeNodes);
    liveNodes = source.liveNodes;
    liveItems = source.liveItems;
    usedSlots = source.usedSlots;
    root = source.root;
    minimumLevel = source.minimumLevel;
    maximumLevel = source.maximumLevel;
    exactCells = source.exactCells;
    itemMap = static_cast<HashMap<SharedRef, uint32_t>&&>(source.itemMap);
    itemArray = static_cast<Array<SharedRef>&&>(source.itemArray);
    subtreeItems = static_cast<Array<uint32_t>&&>(source.subtreeItems);
    nodeSpheres = static_cast<Array<NodeSphere>&&>(source.nodeSpheres);
    filledChildren = static_cast<Array<uint8_t>&&>(source.filledChildren);
    source.nodes = nullptr;
    source.nodeHighWater = source.nodeCapacity = source.liveNodes = source.liveItems = 0;
    source.usedSlots = source.root = 0;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::Init(int32_t minimum, int32_t maximum) {
    Release();
    minimumLevel = minimum;
    maximumLevel = maximum;
    AllocateNode();  // node 0, reserved
    root = AllocateNode();
    GeoLooseTreeNode& r = nodes[root];
    r.level = 0;
    r.halfSize = 2.0f;
    r.centre = {0.0f, 0.0f, 0.0f};
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::Clear() {
    GeoLooseTreeTemplate fresh;
    fresh.Init(minimumLevel, maximumLevel);
    *this = static_cast<GeoLooseTreeTemplate&&>(fresh);
}

template <typename Item, typename Traits>
bool GeoLooseTreeTemplate<Item, Traits>::CellContains(uint32_t node, const Vec3& p) const {
    const GeoLooseTreeNode& n = nodes[node];
    const float m = std::fmax(std::fabs(p.x - n.centre.x), std::fmax(std::fabs(p.y - n.centre.y), std::fabs(p.z - n.centre.z)));
    return m < n.halfSize;
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::AllocateNode() {
    if (liveNodes >= kGeoTreeNodeLimit) {
        LogMessage(1027, String("GeoLooseTreeTemplate: ... too many octree nodes - giving up!"));
        return 0;
    }
    uint32_t index;
    if (!freeNodes.IsEmpty()) {
        index = freeNodes.Last();
        freeNodes.RemoveLast();
    } else {
        index = nodeHighWater++;
        if (nodeHighWater > nodeCapacity) {
            uint32_t capacity = nodeCapacity * 8 / 5;
            capacity = capacity > nodeHighWater ? capacity : nodeHighWater;
            capacity = capacity > 1 ? capacity : 1;
            GeoLooseTreeNode* grown = new GeoLooseTreeNode[capacity];
            if (nodes)
                std::memcpy(grown, nodes, sizeof(GeoLooseTreeNode) * nodeCapacity);
            delete[] nodes;
            nodes = grown;
            nodeCapacity = capacity;
            subtreeItems.Resize(capacity);
            nodeSpheres.Resize(capacity);
            filledChildren.Resize(capacity);
        }
    }
    ++liveNodes;
    std::memset(&nodes[index], 0, sizeof(GeoLooseTreeNode));
    subtreeItems[index] = 0;
    filledChildren[index] = 0;
    return index;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::FreeNode(uint32_t node) {
    --liveNodes;
    if (node == nodeHighWater - 1) {
        --nodeHighWater;
    } else {
        if (freeNodes.Count() == freeNodes.Capacity())
            freeNodes.Reserve(freeNodes.Capacity() * 8 / 5 > 16 ? freeNodes.Capacity() * 8 / 5 : 16);
        freeNodes.Append(node);
    }
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::Link(uint32_t parent, uint32_t child) {
    GeoLooseTreeNode& p = nodes[parent];
    GeoLooseTreeNode& c = nodes[child];
    const uint32_t octant = (c.centre.x >= p.centre.x ? 1u : 0u) + (c.centre.y >= p.centre.y ? 2u : 0u) +
                            (c.centre.z >= p.centre.z ? 4u : 0u);
    c.parent = uint16_t(parent);
    c.slot = uint16_t(octant);
    p.children[octant] = uint16_t(child);
    ++p.childCount;
    nodeSpheres[child] = NodeSphere{c.centre, NodeRadius(child)};
    if (subtreeItems[child] != 0)
        filledChildren[parent] |= uint8_t(1u << octant);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::CountItems(uint32_t node, int32_t delta) {
    for (; node != 0; node = nodes[node].parent) {
        const bool wasFilled = subtreeItems[node] != 0;
        subtreeItems[node] += uint32_t(delta);
        const uint32_t parent = nodes[node].parent;
        if (parent != 0 && wasFilled != (subtreeItems[node] != 0))
            filledChildren[parent] ^= uint8_t(1u << nodes[node].slot);
    }
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::GrowRoot(int32_t level, const Vec3& p) {
    for (;;) {
        const GeoLooseTreeNode& r = nodes[root];
        if (r.level >= level && CellContains(root, p))
            return;
        if (r.level >= maximumLevel)
            return;
        const uint32_t grown = AllocateNode();
        if (grown == 0)  // at the limit: the root stays as it is
            return;
        GeoLooseTreeNode& n = nodes[grown];
        const GeoLooseTreeNode& old = nodes[root];
        n.level = int16_t(old.level + 1);
        n.halfSize = 2.0f * old.halfSize;
        const Vec3 step{std::copysign(old.halfSize, p.x - old.centre.x), std::copysign(old.halfSize, p.y - old.centre.y),
                        std::copysign(old.halfSize, p.z - old.centre.z)};
        n.centre = {old.centre.x + step.x, old.centre.y + step.y, old.centre.z + step.z};
        NoteExact(n.halfSize / 2.0f == old.halfSize && GeoExactSum(old.centre.x, step.x, n.centre.x) &&
                  GeoExactSum(old.centre.y, step.y, n.centre.y) && GeoExactSum(old.centre.z, step.z, n.centre.z));
        Link(grown, root);
        subtreeItems[grown] = subtreeItems[root];
        root = grown;
    }
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::ChildForPoint(uint32_t node, const Vec3& p) {
    const GeoLooseTreeNode& n = nodes[node];
    const uint32_t octant = (p.x >= n.centre.x ? 1u : 0u) + (p.y >= n.centre.y ? 2u : 0u) + (p.z >= n.centre.z ? 4u : 0u);
    if (n.children[octant])
        return n.children[octant];
    const uint32_t child = AllocateNode();
    if (child == 0)
        return 0;
    const GeoLooseTreeNode& parent = nodes[node];  // storage may have moved
    GeoLooseTreeNode& c = nodes[child];
    c.level = int16_t(parent.level - 1);
    c.halfSize = parent.halfSize / 2.0f;
    const Vec3 step{std::copysign(parent.halfSize, p.x - parent.centre.x) / 2.0f,
                    std::copysign(parent.halfSize, p.y - parent.centre.y) / 2.0f,
                    std::copysign(parent.halfSize, p.z - parent.centre.z) / 2.0f};
    c.centre = {parent.centre.x + step.x, parent.centre.y + step.y, parent.centre.z + step.z};
    NoteExact(c.halfSize * 2.0f == parent.halfSize && GeoExactSum(parent.centre.x, step.x, c.centre.x) &&
              GeoExactSum(parent.centre.y, step.y, c.centre.y) && GeoExactSum(parent.centre.z, step.z, c.centre.z));
    Link(node, child);
    return child;
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::DescendToLevel(uint32_t node, int32_t level, const Vec3& p) {
    while (node != 0 && level < nodes[node].level)
        node = ChildForPoint(node, p);
    return node;
}

template <typename Item, typename Traits>
bool GeoLooseTreeTemplate<Item, Traits>::SphereOf(const Item& item, Sphere& sphere) const {
    const Box3 b = Traits::Bounds(item);
    const float radius = Traits::Radius(item);
    const float values[7] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, radius};
    for (float v : values)  // NaN passes every emptiness test and would be filed nowhere findable
        if (!std::isfinite(v))
            return false;
    if (b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z)
        return false;
    sphere.centre = b.min * 0.5f + b.max * 0.5f;
    sphere.radius = radius;
    return true;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::CollectBeforeInsertion() {
    // Growing and descending allocate at most one node per level of the range on each way.
    const uint32_t reach = 2u * uint32_t(maximumLevel - minimumLevel + 2);
    if (liveNodes + reach < kGeoTreeCollectNodes[0])
        return;
    LogMessage(1026, String("GeoLooseTreeTemplate: node count approaching limit; running garbage collection ..."));
    for (int stage = 0; stage < 4; ++stage) {
        if (liveNodes + reach < kGeoTreeCollectNodes[stage])
            return;
        CollectGarbage(kGeoTreeCollectBudget[stage]);
    }
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::NodeFor(int32_t level, const Vec3& centre) {
    GrowRoot(level, centre);
    const GeoLooseTreeNode& r = nodes[root];
    if (r.level < maximumLevel && !(r.level >= level && CellContains(root, centre)))
        return 0;  // the root could not grow: no node was left to allocate
    if (level < nodes[root].level) {
        const uint32_t child = ChildForPoint(root, centre);
        return child ? DescendToLevel(child, level, centre) : 0;
    }
    return root;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::InsertNew(const SharedRef& item, const Sphere& sphere, uint32_t from,
                                                   uint32_t* mapped) {
    const int32_t level = LevelForRadius(sphere.radius);
    // With exact cells, an ancestor of from at the level or above whose cell holds the centre lies
    // on the centre's path from the root; when the root holds the centre too (so NodeFor would not
    // grow it), descending from that ancestor allocates and finds what descending from the root would.
    uint32_t start = 0;
    if (from != 0 && exactCells && nodes[root].level >= level && CellContains(root, sphere.centre))
        for (uint32_t a = from; a != 0; a = nodes[a].parent)
            if (nodes[a].level >= level && CellContains(a, sphere.centre)) {
                start = a;
                break;
            }
    const uint32_t node = start != 0 ? DescendToLevel(start, level, sphere.centre) : NodeFor(level, sphere.centre);
    if (node != 0)  // at the node limit the item stays unfiled
        AddToNode(node, item, mapped);
    else if (mapped)
        itemMap.Remove(item);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::InsertOrMove(const SharedRef& item, const Sphere& sphere) {
    uint32_t* const filed = itemMap.FindValue(item);
    if (!filed) {
        InsertNew(item, sphere, 0);
        return;
    }
    const uint32_t current = *filed;
    const int32_t level = LevelForRadius(sphere.radius);
    if (level == nodes[current].level && CellContains(current, sphere.centre))
        return;
    // The item keeps its entry in the map while it moves: the entry takes the new node (or goes
    // when the item cannot be filed), which saves taking it out and putting it back.
    RemoveFromNode(current, item, false);
    InsertNew(item, sphere, current, filed);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::UpdateItem(SharedRef item) {
    if (!item || liveNodes == 0)
        return;
    Sphere sphere;
    if (!SphereOf(*item.As<Item>(), sphere))
        return;
    CollectBeforeInsertion();
    InsertOrMove(item, sphere);
}

template <typename Item, typename Traits>
bool GeoLooseTreeTemplate<Item, Traits>::AddToNode(uint32_t node, const SharedRef& item, uint32_t* mapped) {
    if (2 * liveItems < itemArray.Count())
        CompactItems();
    for (int attempt = 0;; ++attempt) {
        const GeoLooseTreeNode& n = nodes[node];
        const bool atEnd = n.itemCount != 0 ? n.itemStart + n.itemCount == usedSlots : usedSlots == 0;
        const uint32_t end = atEnd ? usedSlots + 1 : usedSlots + n.itemCount + 1;
        if (end <= kGeoTreeSlotLimit)
            break;
        if (attempt == 0) {  // 16-bit starts would wrap: make room by compacting first
            CompactItems();
            continue;
        }
        LogMessage(1026, String("GeoLooseTreeTemplate: no item slot left; the item is not filed"));
        if (mapped)
            itemMap.Remove(item);
        return false;
    }
    GeoLooseTreeNode& n = nodes[node];
    const bool atEnd = n.itemCount != 0 ? n.itemStart + n.itemCount == usedSlots : usedSlots == 0;
    if (!atEnd) {
        const uint32_t start = usedSlots;
        itemArray.Resize(usedSlots + n.itemCount + 1);
        for (uint32_t i = 0; i < n.itemCount; ++i) {
            SharedRef moved = static_cast<SharedRef&&>(itemArray[n.itemStart + i]);
            itemArray[start + i] = static_cast<SharedRef&&>(moved);
        }
        itemArray[start + n.itemCount] = item;
        n.itemStart = uint16_t(start);
        usedSlots += n.itemCount + 1u;
    } else {
        if (n.itemCount == 0)
            n.itemStart = uint16_t(usedSlots);
        itemArray.Resize(usedSlots + 1);
        itemArray[usedSlots] = item;
        ++usedSlots;
    }
    ++n.itemCount;
    ++liveItems;
    CountItems(node, 1);
    if (mapped)
        *mapped = node;
    else
        itemMap.InsertOrAssign(item, node);
    return true;
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::RemoveFromNode(uint32_t node, const SharedRef& item, bool unmap) {
    GeoLooseTreeNode& n = nodes[node];
    uint32_t at = n.itemCount;
    for (uint32_t i = 0; i < n.itemCount; ++i)
        if (itemArray[n.itemStart + i] == item) {
            at = i;
            break;
        }
    if (at == n.itemCount)
        return;
    for (uint32_t i = at; i + 1 < n.itemCount; ++i) {  // the others keep their order
        SharedRef held = static_cast<SharedRef&&>(itemArray[n.itemStart + i]);
        itemArray[n.itemStart + i] = static_cast<SharedRef&&>(itemArray[n.itemStart + i + 1]);
        itemArray[n.itemStart + i + 1] = static_cast<SharedRef&&>(held);
    }
    if (unmap)
        itemMap.Remove(item);
    --liveItems;
    --n.itemCount;
    if (n.itemCount == 0)
        n.itemStart = 0;
    CountItems(node, -1);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::RemoveItem(SharedRef item) {
    if (const uint32_t* node = itemMap.FindValue(item))
        RemoveFromNode(*node, item);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::CompactItems() {
    if (usedSlots == liveItems)  // no dead slot: the ranges already tile the array from 0
        return;
    // The nodes holding items by item start: the ranges are disjoint and below used slots, so each
    // start names one node and a table over the slots sorts them in one pass (node 0 holds none).
    Array<uint32_t> byStart;
    byStart.AppendRepeated(usedSlots, 0);
    for (uint32_t i = 0; i < nodeHighWater; ++i)
        if (nodes[i].itemCount != 0)
            byStart[nodes[i].itemStart] = i;
    uint32_t position = 0;
    for (uint32_t start = 0; start < byStart.Count(); ++start) {
        const uint32_t index = byStart[start];
        if (index == 0)
            continue;
        GeoLooseTreeNode& n = nodes[index];
        if (n.itemStart != position) {
            for (uint32_t i = 0; i < n.itemCount; ++i) {
                SharedRef held = static_cast<SharedRef&&>(itemArray[position + i]);
                itemArray[position + i] = static_cast<SharedRef&&>(itemArray[n.itemStart + i]);
                itemArray[n.itemStart + i] = static_cast<SharedRef&&>(held);
            }
            n.itemStart = uint16_t(position);
        }
        position += n.itemCount;
    }
    usedSlots = position;
    itemArray.Resize(position);
}

template <typename Item, typename Traits>
void GeoLooseTreeTemplate<Item, Traits>::CollectGarbage(float seconds) {
    if (liveNodes == 0)
        return;
    const int64_t deadline = PerfCounter() + int64_t(double(PerfFrequency()) * double(seconds));
    bool look = true;   // whether something was freed since the last look for garbage
    while (liveNodes > 2 && PerfCounter() < deadline) {
        // A tree without empty leaves or a lone root child gives the picks nothing to do: the rest
        // of the budget would only spin (every world update spends dt / 1000 seconds here).
        if (look && !HasGarbage())
            return;
        look = false;
        const uint32_t before = liveNodes;
        uint32_t node = GeoLooseTreeNextRandom() % (liveNodes - 1) + 1;
        if (node >= nodeHighWater)  // a free record above the top: nothing there
            continue;
        while (nodes[node].childCount != 0) {
            const uint32_t pick = GeoLooseTreeNextRandom() % nodes[node].childCount;
            uint32_t seen = 0, next = 0;
            for (uint32_t octant = 0; octant < 8; ++octant)
                if (nodes[node].children[octant] && seen++ == pick) {
                    next = nodes[node].children[octant];
                    break;
                }
            node = next;
        }
        while (node != 0 && nodes[node].childCount == 0 && nodes[node].itemCount == 0 && nodes[node].parent != 0) {
            const uint32_t parent = nodes[node].parent;
            nodes[parent].children[nodes[node].slot] = 0;
            filledChildren[parent] &= uint8_t(~(1u << nodes[node].slot));
            --nodes[parent].childCount;
            nodes[node].parent = 0;
            nodes[node].slot = 0;
            FreeNode(node);
            node = parent;
        }
        while (nodes[root].childCount == 1 && nodes[root].itemCount == 0) {
            uint32_t child = 0;
            for (uint32_t octant = 0; octant < 8 && !child; ++octant)
                child = nodes[root].children[octant];
            nodes[child].parent = 0;
            nodes[child].slot = 0;
            const uint32_t old = root;
            std::memset(&nodes[old], 0, sizeof(GeoLooseTreeNode));
            FreeNode(old);
            root = child;
        }
        look = liveNodes != before;
    }
}

template <typename Item, typename Traits>
bool GeoLooseTreeTemplate<Item, Traits>::HasGarbage() const {
    if (nodes[root].childCount == 1 && nodes[root].itemCount == 0)
        return true;
    // Free records have no parent, so only linked empty leaves count.
    for (uint32_t node = 1; node < nodeHighWater; ++node)
        if (nodes[node].childCount == 0 && nodes[node].itemCount == 0 && nodes[node].parent != 0)
            return true;
    return false;
}

template <typename Item, typename Traits>
template <typename NodeTest, typename OctantTest, typename Visit>
void GeoLooseTreeTemplate<Item, Traits>::Walk(NodeTest nodeTest, OctantTest octantTest, Visit visit, bool skipEmpty) const {
    if (liveNodes == 0 || (skipEmpty && subtreeItems[root] == 0))
        return;
    const uint32_t kInside = 0x10000u;  // the entry's subtree is inside: no more node tests
    const GeoOverlap rootOverlap = nodeTest(nodes[root].centre, NodeRadius(root));
    if (rootOverlap == kGeoDisjoint)
        return;
    // Every node is pushed at most once, so live nodes bound the stack.
    walkStack.Resize(liveNodes);
    uint32_t* const stack = walkStack.Data();
    uint32_t top = 0;
    stack[top++] = root | (rootOverlap == kGeoInside ? kInside : 0u);
    // Each child is tested as its parent is visited rather than when it comes off the stack: the
    // same tests on the same spheres, and the same nodes visited in the same order. While cells
    // nest exactly, a child's sphere is its octant of the parent's cell, worked out from the
    // parent's record to the bit: they are tested together and no child record is read for
    // children that turn out disjoint. Otherwise the spheres come from the compact sphere array.
    while (top != 0) {
        const uint32_t entry = stack[--top];
        const uint32_t index = entry & 0xFFFFu;
        const bool inside = (entry & kInside) != 0;
        const GeoLooseTreeNode& n = nodes[index];
        uint32_t present = filledChildren[index];
        if (!skipEmpty)
            for (uint32_t octant = 0; octant < 8; ++octant)
                present |= n.children[octant] ? 1u << octant : 0u;
        if (present == 0) {
            visit(index);
            continue;
        }
        uint32_t within = 0xFFu;
        if (!inside && exactCells) {
            const float q = n.halfSize / 2.0f;  // the children's half-size, and their offset
            uint32_t disjoint = 0;
            octantTest(n.centre, q, (1.0f + 1.7320508f) * q, present, disjoint, within);
            present &= ~disjoint;
        }
        for (; present != 0; present &= present - 1) {  // octants in ascending order
            const uint32_t octant = GeoLowestBit(present);
            const uint32_t child = n.children[octant];
            uint32_t pushed = child | ((within >> octant) & 1u ? kInside : 0u);
            if (!inside && !exactCells) {
                const NodeSphere& sphere = nodeSpheres[child];
                const GeoOverlap overlap = nodeTest(sphere.centre, sphere.radius);
                if (overlap == kGeoDisjoint)
                    continue;
                pushed = child | (overlap == kGeoInside ? kInside : 0u);
            }
            GeoPrefetch(&nodes[child].itemStart);  // visited soon: ask for the record now
            stack[top++] = pushed;
        }
        // The node's own items after its children are pushed: the fetch of the child visited next
        // runs meanwhile. Its items still come before every child's.
        visit(index);
    }
}

template <typename Item, typename Traits>
template <typename NodeTest, typename OctantTest, typename ItemTest>
uint32_t GeoLooseTreeTemplate<Item, Traits>::Query(Array<SharedRef>& out, NodeTest nodeTest, OctantTest octantTest,
                                                  const ItemTest& itemTest) const {
    // The walk lists the item slots of the nodes it visits, in visiting order; the items are then
    // tested in that order, each one asked for well before its test: items lie scattered in
    // memory, and fetching them one at a time would stall on every one.
    visitItems.Resize(liveItems);  // each filed item is listed at most once
    SharedObj** const listed = visitItems.Data();
    uint32_t count = 0;
    Walk(nodeTest, octantTest,
         [&](uint32_t node) {
             const GeoLooseTreeNode& n = nodes[node];
             const SharedRef* slots = itemArray.Data() + n.itemStart;
             for (uint32_t i = 0; i < n.itemCount; ++i)
                 listed[count++] = slots[i].Get();
         },
         true);
    const uint32_t before = out.Count();
    const uint32_t kAhead = 8;
    for (uint32_t k = 0; k < count && k < kAhead; ++k)
        GeoPrefetch(listed[k]);
    // Four items at a time: their bounds are read, then tested together without a branch on
    // which axis separates (those branches follow the data and mostly go astray).
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        for (uint32_t j = k + kAhead; j < k + kAhead + 4 && j < count; ++j)
            GeoPrefetch(listed[j]);
        const Box3 bounds[4] = {Traits::Bounds(*static_cast<const Item*>(listed[k])),
                                Traits::Bounds(*static_cast<const Item*>(listed[k + 1])),
                                Traits::Bounds(*static_cast<const Item*>(listed[k + 2])),
                                Traits::Bounds(*static_cast<const Item*>(listed[k + 3]))};
        for (uint32_t hits = ~itemTest.ItemMisses4(bounds) & 15u; hits != 0; hits &= hits - 1)
            out.Append(SharedRef(listed[k + GeoLowestBit(hits)]));
    }
    for (; k < count; ++k)
        if (!itemTest.ItemMisses(Traits::Bounds(*static_cast<const Item*>(listed[k]))))
            out.Append(SharedRef(listed[k]));
    return out.Count() - before;
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::QueryOrientedBox(Array<SharedRef>& out, const OrientedBox& box) const {
    const GeoPreparedObb prepared(box);
    return Query(
        out, [&](const Vec3& c, float r) { return prepared.NodeTest(c, r); },
        [&](const Vec3& c, float q, float r, uint32_t present, uint32_t& disjoint, uint32_t& inside) {
            prepared.OctantTests(c, q, r, present, disjoint, inside);
        },
        prepared);
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::QueryPlanes(Array<SharedRef>& out, const Vec4* planes, uint32_t count) const {
    const auto nodeTest = [&](const Vec3& c, float r) { return GeoSphereVsPlanes(c, r, planes, count); };
    struct ItemTest {
        const Vec4* planes;
        uint32_t count;
        bool ItemMisses(const Box3& bounds) const { return GeoBoundsVsPlanes(bounds, planes, count) == kGeoDisjoint; }
        uint32_t ItemMisses4(const Box3* bounds) const {
            uint32_t misses = 0;
            for (uint32_t k = 0; k < 4; ++k)
                misses |= ItemMisses(bounds[k]) ? 1u << k : 0u;
            return misses;
        }
    };
    return Query(out, nodeTest, OneOctantAtATime<decltype(nodeTest)>{nodeTest}, ItemTest{planes, count});
}

template <typename Item, typename Traits>
uint32_t GeoLooseTreeTemplate<Item, Traits>::QuerySphere(Array<SharedRef>& out, const GeoQuerySphere& sphere) const {
    const GeoPreparedSphere prepared(sphere);
    return Query(
        out, [&](const Vec3& c, float r) { return prepared.NodeTest(c, r); },
        [&](const Vec3& c, float q, float r, uint32_t present, uint32_t& disjoint, uint32_t& inside) {
            prepared.OctantTests(c, q, r, present, disjoint, inside);
        },
        prepared);
}

template <typename Item, typename Traits>
RayCastHit GeoLooseTreeTemplate<Item, Traits>::RayCast(const Segment& ray, float coneCos, uint8_t twoSided,
                                                      SharedRef ignore) const {
    RayCastHit best{0.0f, 0.0f, nullptr};
    Walk([&](const Vec3& c, float r) { return GeoSphereVsCone(c, r, ray, coneCos); },
         [&](uint32_t node) {
             for (uint32_t i = 0; i < nodes[node].itemCount; ++i) {
                 const SharedRef& item = itemArray[nodes[node].itemStart + i];
                 const Item& actor = *item.As<Item>();
                 if (item == ignore || !Traits::HasVisual(actor))
                     continue;
                 if (!ClassifyBoxCone(Traits::Bounds(actor), ray, coneCos))
                     continue;
                 const HitFraction hit = Traits::Raycast(actor, ray, coneCos, twoSided);
                 if (hit.denominator == 0.0f)
                     continue;
                 if ((best.numerator == 0.0f && best.denominator == 0.0f) ||
                     hit.denominator * best.numerator > hit.numerator * best.denominator)
                     best = RayCastHit{hit.numerator, hit.denominator, item.Get()};
             }
         },
         true);
    return best;
}

template <typename Item, typename Traits>
template <typename Canvas>
void GeoLooseTreeTemplate<Item, Traits>::DebugDraw(Canvas& canvas) const {
    Walk([](const Vec3&, float) { return kGeoInside; },
         [&](uint32_t node) {
             const GeoLooseTreeNode& n = nodes[node];
             const Vec3 h{n.halfSize, n.halfSize, n.halfSize};
             canvas.DrawBoxCorners3D(Box3{n.centre - h, n.centre + h}, GeoLooseTreeLevelColour(n.level), 1.0f);
         },
         false);
}
