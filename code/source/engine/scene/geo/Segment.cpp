// The plane crossing and the triangle cast with its cone steps.
#include "scene/geo/Segment.h"

#include <cmath>
#include <initializer_list>

namespace {

Vec3 VertexAt(const float* vertices, uint32_t index, uint32_t stride) {
    const float* v = vertices + size_t(index) * stride;
    return {v[0], v[1], v[2]};
}

float Max3(float a, float b, float c) {
    float m = a > b ? a : b;
    return m > c ? m : c;
}

// Accepts {num, den} when it lies on the segment and no farther than the best so far (a tie
// replaces the best).
void Offer(HitFraction& best, float num, float den) {
    if (num >= 0.0f && den - num >= 0.0f && den * best.numerator - std::fabs(best.denominator) * num >= 0.0f) {
        best.numerator = num;
        best.denominator = den;
    }
}

struct ConeFrame {
    Vec3 origin;
    Vec3 direction;
    float L2;  // |d|^2
    float K;   // k^2 |d|^2
};

// Whether an edge from p0 (relative to the apex) along e passes through the cone's inside with both
// ends ahead of the apex and outside the cone; strict for the closing edge.
bool EdgeCrossesCone(const ConeFrame& cone, const Vec3& p0, const Vec3& e, float d0, float d1, float f0,
                     float f1, bool strict) {
    const float ed = Vec3::Dot(e, cone.direction);
    const float g = ed * d0 - Vec3::Dot(e, p0) * cone.K;
    const float h = ed * ed - Vec3::LengthSquared(e) * cone.K;
    const float disc = g * g - h * f0;
    float x = d0;
    for (float v : {d1, -f0, -f1, disc, -g - h, g, -h})
        x = v < x ? v : x;
    return strict ? x > 0.0f : x >= 0.0f;
}

// The cone steps of one triangle; false ends the triangle (no axis test).
bool ConeSteps(const ConeFrame& cone, const Vec3& A, const Vec3& B, const Vec3& C, bool twoSided,
               HitFraction& best) {
    if (!twoSided) {
        const Vec3 n = Vec3::Cross(B - A, C - A);
        if (Vec3::Dot(n, cone.origin - A) < 0.0f)  // the apex lies behind the triangle
            return false;
    }
    const Vec3 a = A - cone.origin, b = B - cone.origin, c = C - cone.origin;
    const float dA = Vec3::Dot(a, cone.direction), dB = Vec3::Dot(b, cone.direction),
                dC = Vec3::Dot(c, cone.direction);
    if (Max3(dA, dB, dC) < 0.0f)  // wholly behind the apex
        return false;
    const float fA = dA * dA - Vec3::LengthSquared(a) * cone.K;
    const float fB = dB * dB - Vec3::LengthSquared(b) * cone.K;
    const float fC = dC * dC - Vec3::LengthSquared(c) * cone.K;
    if (dA > 0.0f && dB > 0.0f && dC > 0.0f && fA > 0.0f && fB > 0.0f && fC > 0.0f) {
        Offer(best, Max3(dA, dB, dC), cone.L2);  // wholly inside: its farthest vertex
        return false;
    }
    const float d0s[3] = {dA, dB, dC};
    const float f0s[3] = {fA, fB, fC};
    const Vec3 p0s[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (EdgeCrossesCone(cone, p0s[i], p0s[j] - p0s[i], d0s[i], d0s[j], f0s[i], f0s[j], i == 2))
            Offer(best, d0s[i] > d0s[j] ? d0s[i] : d0s[j], cone.L2);
    }
    return true;
}

}  // namespace

HitFraction IntersectSegmentPlane(const Segment& segment, float, const Vec4& plane) {
    const Vec3 n{plane.x, plane.y, plane.z};
    const float s = Vec3::Dot(n, segment.origin) + plane.w;
    const float D = -Vec3::Dot(n, segment.direction);
    if (D * s < 0.0f)  // moving away from the plane
        return {0.0f, 0.0f};
    if (std::fabs(D) > std::fabs(s))
        return {std::fabs(s), D};
    return {0.0f, 0.0f};
}

HitFraction IntersectSegmentTriangles(const Segment& segment, float coneCos, const float* vertices,
                                      const uint32_t* indices, uint32_t count, uint32_t stride,
                                      uint8_t twoSided, const uint32_t* subset) {
    HitFraction best{0.0f, 0.0f};
    const Vec3& d = segment.direction;
    const Vec3& o = segment.origin;
    ConeFrame cone{o, d, Vec3::LengthSquared(d), 0.0f};
    cone.K = coneCos * coneCos * cone.L2;
    const bool isCone = coneCos < 1.0f;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t triangle = subset ? subset[n] : n;
        const uint32_t* tri = indices + size_t(triangle) * 3;
        const Vec3 A = VertexAt(vertices, tri[0], stride);
        const Vec3 B = VertexAt(vertices, tri[1], stride);
        const Vec3 C = VertexAt(vertices, tri[2], stride);
        if (isCone && !ConeSteps(cone, A, B, C, twoSided != 0, best))
            continue;

        const Vec3 e1 = B - A, e2 = C - A;
        const Vec3 P = Vec3::Cross(d, e2);
        const float det = Vec3::Dot(e1, P);
        // Without area along the cast there is nothing to hit; a two-sided {0, 0} would also erase
        // an earlier hit.
        if (det == 0.0f || (!twoSided && !(det > 0.0f)))
            continue;
        const float sign = det > 0.0f ? 1.0f : -1.0f;
        const float absDet = std::fabs(det);
        const Vec3 T = o - A;
        const Vec3 Q = Vec3::Cross(T, e1);
        const float u = Vec3::Dot(T, P) * sign;
        const float v = Vec3::Dot(d, Q) * sign;
        if (u < 0.0f || v < 0.0f || u + v > absDet)
            continue;
        // Taken by |det| so that a back face (two-sided) compares like a front face.
        const float num = Vec3::Dot(e2, Q) * sign;
        if (num < 0.0f || num > absDet)
            continue;
        Offer(best, num, absDet);
    }
    return best;
}
