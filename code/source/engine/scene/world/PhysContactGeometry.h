// The geometry of contact generation: the contact of two world triangles, convex patches over a
// run of triangle pairs, and the merged planes and points of one side of a patch.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"

class GeoObbTree;

// Normals agree at or above this cosine (5 degrees).
const float kPhysNormalAgreement = 0.9961947f;
// Points closer than this squared distance coincide.
const float kPhysPointMerge = 0.003f;

// The contact of triangles a and b (world corners): depth (negative when they penetrate), the point
// halfway between the deepest vertex and the other's plane, and the normal from b toward a. False,
// with depth 0, when the clipped polygons leave no contact or either triangle has no area.
bool TriangleContact(const Vec3 a[3], const Vec3 b[3], float& depth, Vec3& point, Vec3& normal);

// Reorders the n pairs (a's triangle in the low half, b's in the high half; sideB picks b's) into
// convex patches of that side's triangles in tree's mesh: equal consecutive labels mark a patch.
void GroupConvexPatches(uint64_t* pairs, uint32_t* labels, uint32_t n, bool sideB, const GeoObbTree& tree);

// Appends the planes (unit normal, term -normal . corner) and corners of one side's triangles of the
// n pairs, carried into the world by M, leaving out planes that agree with one already listed and
// corners that coincide with one already listed.
void GatherPatchGeometry(const uint64_t* pairs, uint32_t n, bool sideB, const GeoObbTree& tree, const Mat34& M,
                         Array<Vec4>& planes, Array<Vec3>& points);
