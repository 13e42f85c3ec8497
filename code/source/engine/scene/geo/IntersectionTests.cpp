// The separating-axis tests for boxes and triangles and the conservative box-cone test.
#include "scene/geo/IntersectionTests.h"

#include <cmath>

namespace {

Vec3 Normalised(const Vec3& v) {
    const float length = std::sqrt(Vec3::LengthSquared(v));
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

// |n . a0| + |n . a1| + |n . a2|: the box's radius along n (scaled by |n|).
float Radius(const Vec3& n, const OrientedBox& box) {
    return std::fabs(Vec3::Dot(n, box.axes[0])) + std::fabs(Vec3::Dot(n, box.axes[1])) +
           std::fabs(Vec3::Dot(n, box.axes[2]));
}

}  // namespace

bool IntersectObbObb(const OrientedBox& a, const OrientedBox& b) {
    const Vec3 D = b.centre - a.centre;
    for (int i = 0; i < 3; ++i) {
        const Vec3& ai = a.axes[i];
        if (std::fabs(Vec3::Dot(ai, D)) > std::fabs(Vec3::Dot(ai, ai)) + Radius(ai, b))
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const Vec3& bj = b.axes[j];
        if (std::fabs(Vec3::Dot(bj, D)) > Radius(bj, a) + std::fabs(Vec3::Dot(bj, bj)))
            return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vec3 L = Vec3::Cross(a.axes[i], b.axes[j]);
            const float r = std::fabs(Vec3::Dot(L, a.axes[(i + 1) % 3])) + std::fabs(Vec3::Dot(L, a.axes[(i + 2) % 3])) +
                            std::fabs(Vec3::Dot(L, b.axes[(j + 1) % 3])) + std::fabs(Vec3::Dot(L, b.axes[(j + 2) % 3]));
            if (std::fabs(Vec3::Dot(L, D)) > r)
                return false;
        }
    return true;
}

namespace {

// Step 2 of the box-cone test for column i (v = ai . axis, A = |ai|^2, F = |axis|^2, s the
// cone's sine): whether one of the two planes through the apex that are parallel to ai and touch
// the cone has the box wholly on its far side.
bool ConeSideSeparates(const OrientedBox& box, const Vec3& axis, const Vec3& D, int i, float v, float A, float F,
                       float s) {
    const Vec3& ai = box.axes[i];
    const Vec3 e = Normalised(axis - ai * (v / A));
    const Vec3 r = Normalised(Vec3::Cross(e, ai));
    // The planes' part along e is s / cos(beta), beta the axis's tilt towards ai: with s alone
    // (exact only for an axis perpendicular to ai) the planes would cut through a tilted cone and
    // boxes inside it would be reported missed. Rays (s = 0) are not affected.
    const float cosBeta = std::sqrt(std::fmax(0.0f, 1.0f - v * v / (A * F)));
    const float along = cosBeta > 0.0f ? std::fmin(1.0f, s / cosBeta) : 1.0f;
    const float across = std::sqrt(std::fmax(0.0f, 1.0f - along * along));
    const Vec3 normals[2] = {r * across + e * along, e * along - r * across};
    for (const Vec3& n : normals)
        if (Vec3::Dot(n, D) > Radius(n, box))
            return true;
    return false;
}

float Norm1(const Vec3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

}  // namespace

bool IntersectObbCone(const OrientedBox& box, const Segment& cone, float coneCos) {
    const float c2 = coneCos * coneCos;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - c2));
    const Vec3& axis = cone.direction;
    const Vec3 D = cone.origin - box.centre;
    const float F = Vec3::LengthSquared(axis);
    for (int i = 0; i < 3; ++i) {
        const Vec3& ai = box.axes[i];
        const float v = Vec3::Dot(ai, axis);
        const float A = Vec3::LengthSquared(ai);
        if (v * v > A * (1.0f - c2) * F) {  // the whole cone moves one way along ai
            const float B = Vec3::Dot(ai, D);
            if (std::fabs(B) > A && B * v > 0.0f)
                return false;
        }
        if (v * v < c2 * A * F && ConeSideSeparates(box, axis, D, i, v, A, F, s))  // ai outside the cone's angle
            return false;
    }
    return true;
}

ObbRayTester::ObbRayTester(const Segment& cast, float coneCos) : cone(cast), coneCos(coneCos) {
    c2 = coneCos * coneCos;
    F = Vec3::LengthSquared(cast.direction);
    axisNorm = Norm1(cast.direction);
    ray = coneCos >= 1.0f;  // then the sine is 0, and false for NaN
}

bool ObbRayTester::Hits(const OrientedBox& box) const {
    if (!ray)
        return IntersectObbCone(box, cone, coneCos);
    // IntersectObbCone for a ray, step by step with the same numbers, except that the sides'
    // test is made with the unnormalised plane normal axis x ai (no square roots, no divisions).
    // Its answer is taken only when it clears the boundary by far more than either computation
    // can be off; near the boundary, and for columns nearly parallel to the ray (where the
    // normal is ill-conditioned and the plain test switches planes), the plain step decides.
    const Vec3& axis = cone.direction;
    const Vec3 D = cone.origin - box.centre;
    float size = Norm1(D);
    for (const Vec3& a : box.axes)
        size += Norm1(a);
    for (int i = 0; i < 3; ++i) {
        const Vec3& ai = box.axes[i];
        const float v = Vec3::Dot(ai, axis);
        const float A = Vec3::LengthSquared(ai);
        if (v * v > A * (1.0f - c2) * F) {
            const float B = Vec3::Dot(ai, D);
            if (std::fabs(B) > A && B * v > 0.0f)
                return false;
        }
        if (!(v * v < c2 * A * F))
            continue;
        // Near-parallel columns, and magnitudes whose products could leave the normal range.
        if (!(v * v < 0.99f * (A * F)) || !(A > 1.0e-24f && A < 1.0e24f && F > 1.0e-24f && F < 1.0e24f && size < 1.0e12f)) {
            if (ConeSideSeparates(box, axis, D, i, v, A, F, 0.0f))
                return false;
            continue;
        }
        const Vec3 L = Vec3::Cross(axis, ai);
        const float apart = std::fabs(Vec3::Dot(L, D)) - Radius(L, box);
        const float band = 1.0e-4f * axisNorm * Norm1(ai) * size;
        if (apart > band)
            return false;
        if (apart >= -band && ConeSideSeparates(box, axis, D, i, v, A, F, 0.0f))
            return false;
    }
    return true;
}

bool OverlapOnAxis(const Vec3& axis, const Vec3 triA[3], const Vec3 triB[3]) {
    float minA = Vec3::Dot(axis, triA[0]), maxA = minA;
    float minB = Vec3::Dot(axis, triB[0]), maxB = minB;
    for (int k = 1; k < 3; ++k) {
        const float pa = Vec3::Dot(axis, triA[k]);
        const float pb = Vec3::Dot(axis, triB[k]);
        minA = pa < minA ? pa : minA;
        maxA = pa > maxA ? pa : maxA;
        minB = pb < minB ? pb : minB;
        maxB = pb > maxB ? pb : maxB;
    }
    return maxB > minA && minB < maxA;
}

bool IntersectTriangles(const Vec3 triA[3], const Vec3 triB[3]) {
    Vec3 axes[11];
    axes[0] = Vec3::Cross(triA[1] - triA[0], triA[2] - triA[1]);
    axes[1] = Vec3::Cross(triB[1] - triB[0], triB[2] - triB[1]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes[2 + 3 * i + j] = Vec3::Cross(triA[(i + 1) % 3] - triA[i], triB[(j + 1) % 3] - triB[j]);
    for (const Vec3& axis : axes) {
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
            continue;
        if (!OverlapOnAxis(axis, triA, triB))
            return false;
    }
    return true;
}
