// GeoObbTree: binding, the stored form with its checks, the cast, and the pair and plane walks.
#include "scene/geo/GeoObbTree.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "core/Stream.h"
#include "scene/geo/GeoWalkStack.h"
#include "scene/geo/IntersectionTests.h"

namespace {

const uint32_t kWordsPerNode = sizeof(ObbNode) / 4;
const uint32_t kReadChunkWords = 16384;  // what one read takes at most: memory grows with the data

// Reads count u32 words (byte order converted) into out, growing it only as words arrive.
bool ReadWords(Stream& stream, uint64_t count, Array<uint32_t>& out) {
    out.Resize(0);
    while (out.Count() < count) {
        const uint64_t left = count - out.Count();
        const uint32_t want = left < kReadChunkWords ? uint32_t(left) : kReadChunkWords;
        const uint32_t done = out.Count();
        out.Resize(done + want);
        if (stream.Read(out.Data() + done, 4, want, true) != want)
            return false;
    }
    return true;
}

// One tree from node 0: every other node is a child of exactly one inner node of lower index, and
// every range lies inside the order. Anything else could send a walk outside the arrays or, with a
// shared child, make it exponential.
bool IsOneTree(const Array<ObbNode>& nodes, uint32_t orderCount) {
    const uint32_t n = nodes.Count();
    Array<uint8_t> parents;
    parents.AppendRepeated(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const ObbNode& node = nodes[i];
        if (uint64_t(node.first) + node.count > orderCount)
            return false;
        if (node.IsLeaf())
            continue;
        for (int32_t child : {node.child0, node.child1}) {
            if (child <= int32_t(i) || uint32_t(child) >= n || parents[uint32_t(child)] != 0)
                return false;
            parents[uint32_t(child)] = 1;
        }
    }
    for (uint32_t i = 1; i < n; ++i)
        if (parents[i] == 0)
            return false;
    return true;
}

bool VertexInFront(const GeoObbTree& tree, uint32_t triangle, const Vec4& plane) {
    Vec3 corners[3];
    tree.Triangle(triangle, corners);
    for (const Vec3& p : corners)
        if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w > 0.0f)
            return true;
    return false;
}

uint64_t PairEntry(uint32_t low, uint32_t high) { return uint64_t(low) | (uint64_t(high) << 32); }

// The walk of two trees (b carried into a's frame): pairs of nodes depth-first in the order
// (a0, b0), (a1, b0), (a0, b1), (a1, b1), each followed only when the boxes overlap; at two leaves
// every triangle of b against every triangle of a. onPair returns false to stop the walk.
template <typename OnPair>
void WalkTreePairs(const GeoObbTree& a, const GeoObbTree& b, const Mat34& bToA, OnPair onPair) {
    if (a.QueryNodeCount() == 0 || b.QueryNodeCount() == 0)
        return;
    struct Pending {
        uint32_t a, b;
    };
    const Array<ObbNode>& na = a.Nodes();
    const Array<ObbNode>& nb = b.Nodes();
    GeoWalkStack<Pending> stack;
    stack.Push({0, 0});
    while (!stack.IsEmpty()) {
        const Pending pair = stack.Pop();
        const ObbNode& nodeA = na[pair.a];
        const ObbNode& nodeB = nb[pair.b];
        if (!IntersectObbObb(nodeA.box, OrientedBox::Transformed(bToA, nodeB.box)))
            continue;
        const bool leafA = nodeA.IsLeaf(), leafB = nodeB.IsLeaf();
        if (!leafA && !leafB) {  // pushed last first, so they are visited in the listed order
            stack.Push({uint32_t(nodeA.child1), uint32_t(nodeB.child1)});
            stack.Push({uint32_t(nodeA.child0), uint32_t(nodeB.child1)});
            stack.Push({uint32_t(nodeA.child1), uint32_t(nodeB.child0)});
            stack.Push({uint32_t(nodeA.child0), uint32_t(nodeB.child0)});
        } else if (leafA && !leafB) {
            stack.Push({pair.a, uint32_t(nodeB.child1)});
            stack.Push({pair.a, uint32_t(nodeB.child0)});
        } else if (!leafA && leafB) {
            stack.Push({uint32_t(nodeA.child1), pair.b});
            stack.Push({uint32_t(nodeA.child0), pair.b});
        } else {
            for (uint32_t j = 0; j < nodeB.count; ++j) {
                const uint32_t tb = b.TriangleOrder()[nodeB.first + j];
                Vec3 triB[3];
                b.Triangle(tb, triB);
                for (Vec3& p : triB)
                    p = Mat34::TransformPoint(bToA, p);
                for (uint32_t i = 0; i < nodeA.count; ++i) {
                    const uint32_t ta = a.TriangleOrder()[nodeA.first + i];
                    Vec3 triA[3];
                    a.Triangle(ta, triA);
                    if (IntersectTriangles(triA, triB) && !onPair(ta, tb))
                        return;
                }
            }
        }
    }
}

// The walk below a root that straddles the plane: each child of an inner node classified in turn,
// depth-first; onRange gets the range of a child wholly in front, onTriangle each leaf triangle with
// a vertex in front. Either returns false to stop the walk.
template <typename OnRange, typename OnTriangle>
void WalkPlane(const GeoObbTree& tree, const Vec4& plane, OnRange onRange, OnTriangle onTriangle) {
    struct Pending {
        uint32_t node;
        bool classify;  // a child still to classify; else a node entered
    };
    const Array<ObbNode>& nodes = tree.Nodes();
    GeoWalkStack<Pending> stack;
    stack.Push({0, false});
    while (!stack.IsEmpty()) {
        const Pending step = stack.Pop();
        const ObbNode& node = nodes[step.node];
        if (step.classify) {
            const int side = ClassifyObbPlane(node.box, plane);
            if (side == 1)
                continue;
            if (side == 2) {
                if (!onRange(node.first, node.count))
                    return;
                continue;
            }
        }
        if (node.IsLeaf()) {
            for (uint32_t i = 0; i < node.count; ++i) {
                const uint32_t t = tree.TriangleOrder()[node.first + i];
                if (VertexInFront(tree, t, plane) && !onTriangle(t))
                    return;
            }
            continue;
        }
        stack.Push({uint32_t(node.child1), true});  // after child 0's whole subtree
        stack.Push({uint32_t(node.child0), true});
    }
}

}  // namespace

void GeoObbTree::Clear() {
    nodes.Clear();
    triangleOrder.Clear();
    positions = nullptr;
    indices = nullptr;
    triangleCount = 0;
    vertexStride = 0;
    CheckFit();
}

void GeoObbTree::BindMesh(const GeoObbMesh& mesh) {
    bool sound = mesh.positions && mesh.indices && mesh.vertexCount >= 1 && mesh.indexCount >= 1;
    // Meshes come from files: an index past the vertices reads outside them, and a position that is
    // not finite gives keys that no sort can order.
    for (uint32_t i = 0; sound && i < mesh.indexCount; ++i)
        sound = mesh.indices[i] < mesh.vertexCount;
    for (uint32_t v = 0; sound && v < mesh.vertexCount; ++v)
        for (uint32_t k = 0; k < 3; ++k)
            sound = sound && std::isfinite(mesh.positions[size_t(v) * 4 + k]);
    if (sound) {
        vertexStride = 4;
        triangleCount = mesh.indexCount / 3;
        positions = mesh.positions;
        indices = mesh.indices;
        edgeFlags = mesh.edgeFlags;
    } else {
        triangleCount = 0;
        vertexStride = 0;
        positions = nullptr;
        indices = nullptr;
    }
    CheckFit();
}

void GeoObbTree::CheckFit() {
    usable = false;
    if (nodes.IsEmpty() || !positions || !indices || vertexStride == 0 || triangleOrder.Count() != triangleCount)
        return;
    for (uint32_t t : triangleOrder)
        if (t >= triangleCount)
            return;
    usable = true;
}

void GeoObbTree::Triangle(uint32_t t, Vec3 corners[3]) const {
    for (int k = 0; k < 3; ++k) {
        const float* p = positions + size_t(indices[size_t(t) * 3 + k]) * vertexStride;
        corners[k] = {p[0], p[1], p[2]};
    }
}

Stream& GeoObbTree::Read(Stream& stream) {
    uint32_t tag = 0;
    if (stream.Read(&tag, 4, 1, true) != 1 || tag != kObbTreeTag)
        return stream;
    uint32_t nodeCount = 0;
    Array<uint32_t> nodeWords;
    if (stream.Read(&nodeCount, 4, 1, true) != 1 || !ReadWords(stream, uint64_t(nodeCount) * kWordsPerNode, nodeWords))
        return stream;
    uint32_t orderCount = 0;
    Array<uint32_t> order;
    if (stream.Read(&orderCount, 4, 1, true) != 1 || !ReadWords(stream, orderCount, order))
        return stream;
    Array<ObbNode> read;
    read.Resize(nodeCount);
    if (nodeCount)
        std::memcpy(read.Data(), nodeWords.Data(), size_t(nodeCount) * sizeof(ObbNode));
    if (!IsOneTree(read, orderCount))
        return stream;
    nodes.Swap(read);
    triangleOrder.Swap(order);
    CheckFit();
    return stream;
}

Stream& GeoObbTree::Write(Stream& stream) const {
    const uint32_t head[2] = {kObbTreeTag, nodes.Count()};
    stream.Write(head, 4, 2, true);
    if (!nodes.IsEmpty())
        stream.Write(nodes.Data(), 4, nodes.Count() * kWordsPerNode, true);
    stream.WriteArray(triangleOrder);
    return stream;
}

HitFraction GeoObbTree::RayCast(const Segment& ray, float coneCos, bool twoSided) const {
    HitFraction best{0.0f, 0.0f};
    if (QueryNodeCount() == 0)
        return best;
    const ObbRayTester boxTest(ray, coneCos);
    GeoWalkStack<uint32_t> stack;
    stack.Push(0);
    while (!stack.IsEmpty()) {
        const ObbNode& node = nodes[stack.Pop()];
        if (!boxTest.Hits(node.box))
            continue;
        if (!node.IsLeaf()) {
            stack.Push(uint32_t(node.child0));
            stack.Push(uint32_t(node.child1));  // visited first
            continue;
        }
        const HitFraction hit = IntersectSegmentTriangles(ray, coneCos, positions, indices, node.count, vertexStride,
                                                          twoSided ? 1 : 0, triangleOrder.Data() + node.first);
        if (hit.denominator != 0.0f &&
            (!best.IsHit() || hit.denominator * best.numerator > hit.numerator * best.denominator))
            best = hit;
    }
    return best;
}

int ClassifyObbPlane(const OrientedBox& box, const Vec4& plane) {
    const Vec3 n{plane.x, plane.y, plane.z};
    const float d = Vec3::Dot(n, box.centre) + plane.w;
    const float r = std::fabs(Vec3::Dot(n, box.axes[0])) + std::fabs(Vec3::Dot(n, box.axes[1])) +
                    std::fabs(Vec3::Dot(n, box.axes[2]));
    if (d > r)
        return 2;
    if (d > -r)
        return 3;
    return 1;
}

bool CollectObbTreePairs(Array<uint64_t>& list, const GeoObbTree& a, const GeoObbTree& b, const Mat34& bToA) {
    bool found = false;
    WalkTreePairs(a, b, bToA, [&](uint32_t ta, uint32_t tb) {
        list.Append(PairEntry(ta, tb));
        found = true;
        return true;
    });
    return found;
}

ObbTreeHit IntersectObbTrees(const GeoObbTree& a, const GeoObbTree& b, const Mat34& bToA) {
    ObbTreeHit result{false, -1, -1};
    WalkTreePairs(a, b, bToA, [&](uint32_t ta, uint32_t tb) {
        result = ObbTreeHit{true, int32_t(ta), int32_t(tb)};
        return false;
    });
    return result;
}

bool CollectObbTreePlaneTriangles(Array<uint64_t>& list, const GeoObbTree& tree, const Vec4& plane, uint32_t tag) {
    if (tree.QueryNodeCount() == 0)
        return false;
    const int side = ClassifyObbPlane(tree.Nodes()[0].box, plane);
    if (side == 1)
        return false;
    if (side == 2) {
        for (uint32_t t = 0; t < tree.TriangleCount(); ++t)
            list.Append(PairEntry(t, tag));
        return true;
    }
    bool found = false;
    WalkPlane(
        tree, plane,
        [&](uint32_t first, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                list.Append(PairEntry(tree.TriangleOrder()[first + i], tag));
            found = true;
            return true;
        },
        [&](uint32_t t) {
            list.Append(PairEntry(t, tag));
            found = true;
            return true;
        });
    return found;
}

ObbTreeHit IntersectObbTreePlane(const GeoObbTree& tree, const Vec4& plane) {
    ObbTreeHit result{false, -1, -1};
    if (tree.QueryNodeCount() == 0)
        return result;
    const int side = ClassifyObbPlane(tree.Nodes()[0].box, plane);
    if (side != 3) {
        result.hit = side == 2;
        return result;
    }
    WalkPlane(
        tree, plane,
        [&](uint32_t, uint32_t) {
            result.hit = true;
            return false;
        },
        [&](uint32_t t) {
            result = ObbTreeHit{true, int32_t(t), -1};
            return false;
        });
    return result;
}
