// Overlap tests in one common frame: box against box, box against a cone or ray, triangle against
// triangle. Single precision, no tolerance; touching counts as apart where a comparison is strict.
#pragma once
#include "core/MathTypes.h"
#include "scene/geo/OrientedBox.h"
#include "scene/geo/Segment.h"

// True when the boxes overlap (fifteen separating axes; faces that touch exactly overlap).
bool IntersectObbObb(const OrientedBox& a, const OrientedBox& b);
// False only when the cone (apex at the segment's origin, axis its direction, half-angle
// arccos coneCos; a ray for coneCos >= 1) certainly misses the box; conservative, not exact.
bool IntersectObbCone(const OrientedBox& box, const Segment& cone, float coneCos);
// IntersectObbCone for one cast against many boxes: the same answers, with a ray's box tests made
// cheaper (the cone's own test is kept for coneCos < 1).
class ObbRayTester {
public:
    // Prepares the cast (segment origin as apex, direction as axis).
    ObbRayTester(const Segment& cast, float coneCos);
    // IntersectObbCone(box, cast, coneCos).
    bool Hits(const OrientedBox& box) const;

private:
    Segment cone;
    float coneCos;
    float c2;        // coneCos^2
    float F;         // |axis|^2
    float axisNorm;  // |axis| summed over components
    bool ray;        // coneCos >= 1
};
// True when the triangles overlap; coplanar triangles and ones sharing only a corner or an edge do not.
bool IntersectTriangles(const Vec3 triA[3], const Vec3 triB[3]);
// Whether the triangles' projections on the axis overlap (touching intervals do not).
bool OverlapOnAxis(const Vec3& axis, const Vec3 triA[3], const Vec3 triB[3]);
