// GeoObbTree: a binary tree of oriented boxes over a bound triangle mesh, with its stored form,
// casts, and the pair and plane searches between trees.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "scene/geo/OrientedBox.h"
#include "scene/geo/Segment.h"

class Stream;

// Tag of the stored tree (version 1 in the low byte).
const uint32_t kObbTreeTag = 0x6E00BB01u;

// A node: 64 bytes in memory and in the stored form. A leaf has a child index of -1 (both in
// practice); the triangles under a node are triangleOrder[first .. first + count).
struct ObbNode {
    OrientedBox box;  // in the mesh's coordinates
    int32_t child0;
    int32_t child1;
    uint32_t first;
    uint32_t count;

    bool IsLeaf() const { return child0 == -1 || child1 == -1; }
};
static_assert(sizeof(ObbNode) == 64, "a node is 64 bytes");

// Result of the tree-against-tree and tree-against-plane tests; -1 names no triangle.
struct ObbTreeHit {
    bool hit;
    int32_t triangleA;
    int32_t triangleB;
};

// The arrays a tree binds (not owned): vertex records of four floats (x, y, z used), three u32
// indices per triangle, and the per-edge flags kept for the mesh's wireframe.
struct GeoObbMesh {
    const float* positions;
    uint32_t vertexCount;
    const uint32_t* indices;
    uint32_t indexCount;
    const uint8_t* edgeFlags;
};

class GeoObbTree {
public:
    // Empty and unbound.
    GeoObbTree() = default;

    // Frees the nodes and the order and unbinds the mesh (the edge flags stay).
    void Clear();
    // Binds the mesh's arrays (stride 4, index count / 3 triangles) when it has a vertex and an
    // index, every index names a vertex and every position is finite; otherwise unbinds.
    void BindMesh(const GeoObbMesh& mesh);
    // Builds the tree over the bound triangles; with nothing bound, Clear.
    void Build();
    // Reads the stored form when the stream starts with the tag (which is consumed either way). A
    // form that is cut short or is not one tree over its order changes nothing. Leaves the mesh as
    // bound.
    Stream& Read(Stream& stream);
    // Writes the stored form.
    Stream& Write(Stream& stream) const;

    // The nearest hit of the segment, or of the cone around it for coneCos < 1, on the bound
    // triangles; back faces only when twoSided. {0, 0} for no hit.
    HitFraction RayCast(const Segment& ray, float coneCos, bool twoSided) const;

    // The nodes a query walks: none unless the order fits the bound mesh (a permutation-sized list of
    // triangle numbers below the triangle count), so a read tree never indexes outside the mesh.
    uint32_t QueryNodeCount() const { return usable ? nodes.Count() : 0; }
    // The three corners of triangle t of the bound mesh.
    void Triangle(uint32_t t, Vec3 corners[3]) const;

    // The nodes, depth-first: a node, its first subtree, then its second.
    const Array<ObbNode>& Nodes() const { return nodes; }
    // Triangle numbers grouped by node.
    const Array<uint32_t>& TriangleOrder() const { return triangleOrder; }
    // The bound mesh: triangles, floats per vertex record, and the arrays (null when unbound).
    uint32_t TriangleCount() const { return triangleCount; }
    uint32_t VertexStride() const { return vertexStride; }
    const float* Positions() const { return positions; }
    const uint32_t* Indices() const { return indices; }
    const uint8_t* EdgeFlags() const { return edgeFlags; }

private:
    friend class GeoObbTreeBuilder;

    // Whether queries may walk the nodes; checked whenever the nodes, the order or the mesh change.
    void CheckFit();

    Array<ObbNode> nodes;
    Array<uint32_t> triangleOrder;
    uint32_t triangleCount = 0;
    uint32_t vertexStride = 0;
    const float* positions = nullptr;
    const uint32_t* indices = nullptr;
    const uint8_t* edgeFlags = nullptr;
    bool usable = false;
};

// Appends every overlapping triangle pair of a and b (b placed into a's frame by bToA) as a's
// triangle number | b's << 32; whether any was appended.
bool CollectObbTreePairs(Array<uint64_t>& list, const GeoObbTree& a, const GeoObbTree& b, const Mat34& bToA);
// Appends every triangle that may lie in front of the plane (n . p + w > 0) as its number | tag << 32;
// whether the tree reaches in front of the plane.
bool CollectObbTreePlaneTriangles(Array<uint64_t>& list, const GeoObbTree& tree, const Vec4& plane, uint32_t tag);
// Whether some triangle of b (placed by bToA) overlaps one of a; on a hit the first pair found.
ObbTreeHit IntersectObbTrees(const GeoObbTree& a, const GeoObbTree& b, const Mat34& bToA);
// Whether some part of the mesh lies in front of the plane; triangleA names the first triangle
// found with a vertex in front, or -1 when a box lies wholly in front.
ObbTreeHit IntersectObbTreePlane(const GeoObbTree& tree, const Vec4& plane);
// 2 when the box lies wholly in front of the plane, 3 when it straddles it, 1 when wholly behind.
int ClassifyObbPlane(const OrientedBox& box, const Vec4& plane);
