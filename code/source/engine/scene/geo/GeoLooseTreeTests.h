// The loose octree's geometric tests that do not depend on the item type: the level for a radius,
// node-sphere and item tests of the queries, the box-against-cone pre-filter, ClassifyObbObb, the
// collector's generator and the debug colours.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/MathTypes.h"
#include "scene/geo/OrientedBox.h"
#include "scene/geo/Segment.h"

// How a node sphere or an item relates to a query volume.
enum GeoOverlap : int {
    kGeoDisjoint = 1,
    kGeoInside = 2,
    kGeoStraddling = 3,
};

// A query sphere: radius, then centre.
struct GeoQuerySphere {
    float radius;
    Vec3 centre;
};

// The node level for a bounding radius: e - 1 for radius = m 2^e, m in [0.5, 1) (e = 0 for 0),
// capped at maxLevel, and minLevel when below it.
int32_t GeoLevelForRadius(float radius, int32_t minLevel, int32_t maxLevel);

// Node tests: a node's bounding sphere (centre c, radius r) against each query volume.
GeoOverlap GeoSphereVsObb(const Vec3& c, float r, const OrientedBox& box);
GeoOverlap GeoSphereVsPlanes(const Vec3& c, float r, const Vec4* planes, uint32_t count);
inline GeoOverlap GeoSphereVsSphere(const Vec3& c, float r, const GeoQuerySphere& sphere);
GeoOverlap GeoSphereVsCone(const Vec3& c, float r, const Segment& cone, float coneCos);

// Item tests: an actor's bounds against each query volume.
GeoOverlap GeoBoundsVsObb(const Box3& bounds, const OrientedBox& box);
GeoOverlap GeoBoundsVsPlanes(const Box3& bounds, const Vec4* planes, uint32_t count);
inline GeoOverlap GeoBoundsVsSphere(const Box3& bounds, const GeoQuerySphere& sphere);

// Whether an actor's bounds may meet the cone (apex at the segment's origin): a corner inside it,
// or a corner beyond the tangent plane facing the bounds' centre; bounds centred on the axis pass.
bool ClassifyBoxCone(const Box3& bounds, const Segment& cone, float coneCos);

// Separating axes over fifteen axes: 1 when apart, 2 when a lies inside b, else 3.
int ClassifyObbObb(const OrientedBox& a, const OrientedBox& b);

// The node tests of a node's children one child at a time: for each octant o set in present, the
// sphere of radius r centred at centre + (+-q, +-q, +-q) (octant bit 1: +q on x, 2: on y, 4: on
// z) sets bit o of disjoint or inside as test(centre, radius) answers; other bits stay clear.
template <typename NodeTest>
void GeoOctantTestsOneByOne(const NodeTest& test, const Vec3& centre, float q, float r, uint32_t present,
                            uint32_t& disjoint, uint32_t& inside) {
    disjoint = inside = 0;
    for (uint32_t o = 0; o < 8; ++o) {
        if (!(present & (1u << o)))
            continue;
        const Vec3 c{centre.x + ((o & 1) ? q : -q), centre.y + ((o & 2) ? q : -q), centre.z + ((o & 4) ? q : -q)};
        const GeoOverlap overlap = test(c, r);
        disjoint |= overlap == kGeoDisjoint ? 1u << o : 0u;
        inside |= overlap == kGeoInside ? 1u << o : 0u;
    }
}

// The collector's process-wide generator: x = x * 0xEA8965F5 from 1; returns the new state.
uint32_t GeoLooseTreeNextRandom();
// Sets the generator's state (tests start from a known state).
void GeoLooseTreeSetRandomState(uint32_t state);

// The debug colour of a level: 0.1 x the gradient entry (level + 120) mod 30, alpha 0.
Vec4 GeoLooseTreeLevelColour(int32_t level);

// max(a, b) as std::fmax answers it (a NaN operand gives the other one) without a library call:
// the queries run these tests for every node and item they meet.
inline float GeoMax(float a, float b) {
    const float larger = a > b ? a : b;  // written as selections, so no branch is taken on the data
    return b != b ? a : larger;
}

inline GeoOverlap GeoSphereVsSphere(const Vec3& c, float r, const GeoQuerySphere& sphere) {
    const float d2 = Vec3::LengthSquared(c - sphere.centre);
    const float R = sphere.radius;
    if (d2 > (R + r) * (R + r))
        return kGeoDisjoint;
    if (R > std::sqrt(d2) + r)
        return kGeoInside;
    return kGeoStraddling;
}

inline GeoOverlap GeoBoundsVsSphere(const Box3& bounds, const GeoQuerySphere& sphere) {
    const float R = sphere.radius;
    const float lo[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float hi[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    const float q[3] = {sphere.centre.x, sphere.centre.y, sphere.centre.z};
    float nearSum = 0.0f, farSum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float below = lo[i] - q[i], above = q[i] - hi[i];
        const float nearI = GeoMax(GeoMax(below, above), 0.0f);
        const float farI = GeoMax(std::fabs(below), std::fabs(above));
        if (nearI >= R)
            return kGeoDisjoint;
        nearSum += nearI * nearI;
        farSum += farI * farI;
    }
    if (farSum < R * R)
        return kGeoInside;
    return nearSum >= R * R ? kGeoDisjoint : kGeoStraddling;
}
