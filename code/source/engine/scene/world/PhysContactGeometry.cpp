// Triangle contacts by mutual clipping, convex patch grouping over shared edges, and patch planes
// and points.
#include "scene/world/PhysContactGeometry.h"

#include <cmath>
#include <utility>

#include "scene/geo/GeoObbTree.h"

namespace {

// A triangle clipped by three planes has at most six corners.
struct Polygon {
    Vec3 v[9];
    int n;
};

// The unit normal of (p1 - p0) x (p2 - p1); false without area.
bool UnitNormal(const Vec3 p[3], Vec3& n) {
    const Vec3 c = Vec3::Cross(p[1] - p[0], p[2] - p[1]);
    const float length = std::sqrt(Vec3::LengthSquared(c));
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    n = c * (1.0f / length);
    return true;
}

// Clips the triangle t by the three edge planes of the triangle e (normal ne), keeping the side
// inside e; then the vertex with the smallest signed distance to e's plane. False when empty.
bool ClipDeepest(const Vec3 t[3], const Vec3 e[3], const Vec3& ne, Vec3& deepest, float& distance) {
    Polygon poly{{t[0], t[1], t[2]}, 3};
    for (int k = 0; k < 3 && poly.n > 0; ++k) {
        const Vec3 m = Vec3::Cross(ne, e[(k + 1) % 3] - e[k]);
        Polygon out{{}, 0};
        for (int i = 0; i < poly.n; ++i) {
            const Vec3& s = poly.v[(i + poly.n - 1) % poly.n];
            const Vec3& c = poly.v[i];
            const float ds = Vec3::Dot(m, s - e[k]), dc = Vec3::Dot(m, c - e[k]);
            if ((ds >= 0.0f) != (dc >= 0.0f))
                out.v[out.n++] = s + (c - s) * (ds / (ds - dc));
            if (dc >= 0.0f)
                out.v[out.n++] = c;
        }
        poly = out;
    }
    distance = 1e36f;
    for (int i = 0; i < poly.n; ++i) {
        const float d = Vec3::Dot(ne, poly.v[i] - e[0]);
        if (d < distance) {
            distance = d;
            deepest = poly.v[i];
        }
    }
    return poly.n > 0;
}

uint32_t SideTriangle(uint64_t pair, bool sideB) {
    return uint32_t(sideB ? pair >> 32 : pair);
}

// Whether b joins a's patch: the same triangle, or a neighbour over an edge wound the other way
// whose centroid lies strictly behind a's plane.
bool Joins(const GeoObbTree& tree, uint32_t a, uint32_t b) {
    if (a == b)
        return true;
    const uint32_t* index = tree.Indices();
    const uint32_t* ia = index + size_t(a) * 3;
    const uint32_t* ib = index + size_t(b) * 3;
    bool shared = false;
    for (int x = 0; x < 3 && !shared; ++x)
        for (int y = 0; y < 3 && !shared; ++y)
            shared = ia[x] == ib[(y + 1) % 3] && ia[(x + 1) % 3] == ib[y];
    if (!shared)
        return false;
    Vec3 pa[3], pb[3];
    tree.Triangle(a, pa);
    tree.Triangle(b, pb);
    const Vec3 centroid = (pb[0] + pb[1] + pb[2]) * (1.0f / 3.0f);
    return Vec3::Dot(centroid - pa[0], Vec3::Cross(pa[1] - pa[0], pa[2] - pa[1])) < 0.0f;
}

}  // namespace

bool TriangleContact(const Vec3 a[3], const Vec3 b[3], float& depth, Vec3& point, Vec3& normal) {
    depth = 0.0f;
    Vec3 nA, nB;
    // A triangle without area has no normal to agree with: no contact rather than NaN.
    if (!UnitNormal(a, nA) || !UnitNormal(b, nB))
        return false;
    Vec3 pA{0, 0, 0}, pB{0, 0, 0};
    float dA = 1e36f, dB = 1e36f;
    const bool first = ClipDeepest(b, a, nA, pA, dA);
    const bool second = ClipDeepest(a, b, nB, pB, dB);
    if (first && dA >= dB) {
        depth = dA;
        point = pA - nA * (dA / 2.0f);
        normal = -nA;
        return true;
    }
    if (!second)
        return false;
    depth = dB;
    point = pB - nB * (dB / 2.0f);
    normal = nB;
    return true;
}

void GroupConvexPatches(uint64_t* pairs, uint32_t* labels, uint32_t n, bool sideB, const GeoObbTree& tree) {
    for (uint32_t k = 0; k < n; ++k)
        labels[k] = k;
    uint32_t i = 0;
    for (uint32_t j = 0;; ++j) {
        if (j + 1 > i)
            i = j + 1;
        if (i >= n)
            break;
        for (uint32_t r = i; r < n; ++r) {
            if (!Joins(tree, SideTriangle(pairs[j], sideB), SideTriangle(pairs[r], sideB)))
                continue;
            std::swap(pairs[i], pairs[r]);
            labels[r] = labels[i];
            labels[i] = labels[j];
            ++i;
        }
    }
}

void GatherPatchGeometry(const uint64_t* pairs, uint32_t n, bool sideB, const GeoObbTree& tree, const Mat34& M,
                         Array<Vec4>& planes, Array<Vec3>& points) {
    for (uint32_t k = 0; k < n; ++k) {
        Vec3 p[3];
        tree.Triangle(SideTriangle(pairs[k], sideB), p);
        for (Vec3& corner : p)
            corner = Mat34::TransformPoint(M, corner);
        Vec3 normal{0, 0, 0};
        UnitNormal(p, normal);
        bool known = false;
        for (const Vec4& q : planes)
            known = known || normal.x * q.x + normal.y * q.y + normal.z * q.z >= kPhysNormalAgreement;
        if (!known)
            planes.Append(Vec4{normal.x, normal.y, normal.z, -Vec3::Dot(normal, p[0])});
        for (const Vec3& corner : p) {
            bool near = false;
            for (const Vec3& q : points)
                near = near || Vec3::LengthSquared(q - corner) < kPhysPointMerge;
            if (!near)
                points.Append(corner);
        }
    }
}
