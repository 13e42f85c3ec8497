// SceneDebugCanvas: what the scene world's debug drawing needs of a canvas; the user interface's
// canvas implements it.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"

class DrProxyGeometry;

class SceneDebugCanvas {
public:
    virtual ~SceneDebugCanvas() = default;

    // The camera matrix of the 3-D operations (column-major): a point p lands at M (p, 1).
    virtual Mat4 ViewProjection() const = 0;
    // A world-space segment, with an arrow head at p1 when asked; dropped when clipped away or not
    // longer than minLength pixels. Returns whether it survived clipping.
    virtual bool DrawLine3D(const Vec3& p0, const Vec3& p1, const Vec4& color, bool arrow, float minLength) = 0;
    // The corners of a box (min x, y, z, max x, y, z) as segments of fraction f of each edge.
    virtual void DrawBoxCorners3D(const float box[6], const Vec4& color, float fraction) = 0;
    // A marker of type 1 plus, 2 cross, 3 square, 4 diamond of half size `size` around the point.
    virtual void DrawMarker3D(const Vec3& point, const Vec4& color, float size, int32_t type) = 0;
    // The front-facing triangles of a proxy under transform as edges; positions are the proxy's
    // unless given; triangles first .. first + count, through the map when given.
    virtual void DrawMeshWireframe(const DrProxyGeometry* proxy, const Mat34& transform, const Vec4& color,
                                   const Vec4* positions, uint32_t positionCount, uint32_t first, uint32_t count,
                                   const uint32_t* map, uint32_t mapCount) = 0;
};
