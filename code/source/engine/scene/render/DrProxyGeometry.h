// DrProxyGeometry: the collision and picking shape of a scene, a triangle list with per-edge flags
// and an oriented-box tree over it, and its stored forms.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/geo/Segment.h"

// Tags of the stored proxy forms.
const uint32_t kProxyTag_Current = 0xD6C25002;   // followed by a stored tree, which readers discard
const uint32_t kProxyTag_V1 = 0xD6C25001;

// Cosine of 5 degrees: neighbours whose normals agree at least this much share a flagged edge.
const float kCoplanarCosine = 0.9961947f;

// Never drawn and needs no device. The tree is bound to the arrays, so it is rebuilt whenever they
// change (Read does so); a copy would bind the original's arrays and is not offered.
class DrProxyGeometry : public DataObj {
public:
    // Empty, with an empty tree.
    DrProxyGeometry();
    DrProxyGeometry(const DrProxyGeometry&) = delete;
    DrProxyGeometry& operator=(const DrProxyGeometry&) = delete;

    // "DrProxyGeometry".
    StringView TypeName() const override;
    // Frees the arrays, empties the bounds, resets the tree.
    void Clear() override;
    // Clear, then one stored form: the points come divided by w (w = 1 after), the edge flags are
    // computed and the tree is built over the triangles (a stored tree is read and discarded).
    // True for a whole, sound form and for an unknown tag; false, with the proxy cleared, when the
    // form ends early, a w is 0 or not finite, an index names no vertex, or the index count is not
    // a multiple of 3.
    bool Read(SharedRef stream) override;
    // The current form with the tree; edge flags are not stored.
    void Write(SharedRef stream) override;
    // False.
    bool Validate() override;

    // The nearest hit through the tree when it has nodes, else over every triangle.
    HitFraction Raycast(const Segment& segment, float coneCos, uint32_t twoSided) const;
    // Flags each edge shared, in the opposite direction, with a triangle whose normal lies within
    // 5 degrees of its own. Linear in the triangles (a sorted list of directed edges).
    void ComputeEdgeFlags();
    // Binds the tree to the arrays and builds it.
    void BuildTree();

    // The factory's creator of "DrProxyGeometry".
    static DataObj* Creator();

    Box3 bounds;
    Array<Vec4> vertices;      // (x, y, z, w); the point is (x/w, y/w, z/w)
    Array<uint32_t> indices;   // three per triangle
    GeoObbTree tree;
    Array<uint8_t> edgeFlags;  // three per triangle: edges 0-1, 1-2, 2-0
};

// The normal of triangle (p0, p1, p2) the edge flags compare: normalize((p1 - p0) x (p2 - p1)).
Vec3 ProxyTriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
