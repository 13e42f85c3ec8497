// The loose octree's node and item tests, the cone pre-filter, ClassifyObbObb, the generator and
// the debug gradient.
#include "scene/geo/GeoLooseTreeTests.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t g_randomState = 1;

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

}  // namespace

int32_t GeoLevelForRadius(float radius, int32_t minLevel, int32_t maxLevel) {
    // A normal float's exponent field gives frexp's exponent directly (m 2^e with m in [0.5, 1)
    // is 1.f 2^(field - 127)); zero, subnormal and non-finite radii take frexp itself. Every
    // re-filed item asks this, and the library call was a good part of re-filing.
    uint32_t bits;
    std::memcpy(&bits, &radius, sizeof bits);
    const uint32_t field = (bits >> 23) & 0xFFu;
    int e = 0;
    if (field != 0 && field != 0xFFu)
        e = int(field) - 126;
    else if (radius != 0.0f)
        std::frexp(double(radius), &e);
    const int32_t level = e - 1;
    if (level < minLevel)
        return minLevel;
    return level > maxLevel ? maxLevel : level;
}

GeoOverlap GeoSphereVsObb(const Vec3& c, float r, const OrientedBox& box) {
    float m = -r;
    float sum = 0.0f;
    for (const Vec3& a : box.axes) {
        const float g = Vec3::Dot(a, a);
        if (g == 0.0f)
            continue;
        const float acb = Vec3::Dot(a, box.centre), acs = Vec3::Dot(a, c);
        const float s = std::fmax((acb - g) - acs, acs - (acb + g));
        const float l = std::fmax(s, 0.0f);
        if (l * l >= r * r * g)
            return kGeoDisjoint;
        m = std::fmax(m, s / std::sqrt(g));
        sum += l * l / g;
    }
    if (m == -r)
        return kGeoInside;
    return sum >= r * r ? kGeoDisjoint : kGeoStraddling;
}

GeoOverlap GeoSphereVsPlanes(const Vec3& c, float r, const Vec4* planes, uint32_t count) {
    bool straddles = false;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec4& p = planes[i];
        const float n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        const float e = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
        if (e < -n * r)
            return kGeoDisjoint;
        if (e < n * r)
            straddles = true;
    }
    return straddles ? kGeoStraddling : kGeoInside;
}

GeoOverlap GeoSphereVsCone(const Vec3& c, float r, const Segment& cone, float k) {
    const Vec3& d = cone.direction;
    const Vec3 co = c - cone.origin;
    const float dl = Length(d);
    if (dl == 0.0f)
        return Vec3::LengthSquared(co) > r * r ? kGeoDisjoint : kGeoStraddling;
    const float t = Vec3::Dot(d, co) / dl;
    if (t > r + dl)
        return kGeoDisjoint;
    if (!(k > 0.0f))  // a cone of 90 degrees or more: nothing to prune by
        return kGeoStraddling;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - k * k));
    const float u = std::sqrt(std::fmax(0.0f, Vec3::LengthSquared(co) - t * t));
    const float v = u - (s / k) * t;
    const float w = std::fmax(0.0f, t + s * k * v);
    const float e = ((s / k) * w - u) * ((s / k) * w - u) + (w - t) * (w - t);
    if (v > 0.0f && e > r * r)
        return kGeoDisjoint;
    if (v < 0.0f && e > r * r && t < dl - r)
        return kGeoInside;
    return kGeoStraddling;
}

GeoOverlap GeoBoundsVsObb(const Box3& bounds, const OrientedBox& box) {
    const Vec3 h = (bounds.max - bounds.min) * 0.5f;
    const OrientedBox asBox{{{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}}, bounds.min * 0.5f + bounds.max * 0.5f};
    return GeoOverlap(ClassifyObbObb(asBox, box));
}

GeoOverlap GeoBoundsVsPlanes(const Box3& bounds, const Vec4* planes, uint32_t count) {
    bool straddles = false;
    for (uint32_t i = 0; i < count; ++i) {
        const float n[3] = {planes[i].x, planes[i].y, planes[i].z};
        const float lo[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
        const float hi[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
        float smallest = planes[i].w, largest = planes[i].w;
        for (int k = 0; k < 3; ++k) {
            const float a = n[k] * lo[k], b = n[k] * hi[k];
            smallest += std::fmin(a, b);
            largest += std::fmax(a, b);
        }
        if (largest < 0.0f)
            return kGeoDisjoint;
        if (smallest < 0.0f)
            straddles = true;
    }
    return straddles ? kGeoStraddling : kGeoInside;
}

bool ClassifyBoxCone(const Box3& bounds, const Segment& cone, float k) {
    const Vec3& d = cone.direction;
    const Vec3& o = cone.origin;
    const float dd = Vec3::Dot(d, d);
    if (dd == 0.0f)
        return !(o.x < bounds.min.x || o.x > bounds.max.x || o.y < bounds.min.y || o.y > bounds.max.y ||
                 o.z < bounds.min.z || o.z > bounds.max.z);
    const float dl = std::sqrt(dd);
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? bounds.max.x : bounds.min.x, (i & 2) ? bounds.max.y : bounds.min.y,
                      (i & 4) ? bounds.max.z : bounds.min.z};
    for (const Vec3& p : corners) {
        const float l = Vec3::Dot(p - o, d);
        if (l >= 0.0f && l <= dd && l >= Length(p - o) * dl * k)
            return true;
    }
    const Vec3 m = bounds.min * 0.5f + bounds.max * 0.5f;
    Vec3 q = (m - o) - d * (Vec3::Dot(m - o, d) / dd);
    // A centre near a long axis leaves q mostly rounding error, partly along d; the tangent plane
    // then tilts across the axis and can put every corner on one side of a box the axis passes
    // through. A second projection makes q square to the axis again.
    q = q - d * (Vec3::Dot(q, d) / dd);
    const float ql = Length(q);
    // Bounds centred on the axis have no side to face: the tangent plane is undefined (q / |q| is
    // NaN and no corner would pass), and such bounds lie across the cone's path.
    if (ql == 0.0f)
        return true;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - k * k));
    const Vec3 n = q * (k / ql) - d * (s / dl);
    for (const Vec3& p : corners)
        if (Vec3::Dot(n, p - o) < 0.0f)
            return true;
    return false;
}

int ClassifyObbObb(const OrientedBox& a, const OrientedBox& b) {
    const Vec3 t = b.centre - a.centre;
    bool inside = true;
    auto axis = [&](const Vec3& L, float rA, float rB) {
        const float dist = std::fabs(Vec3::Dot(L, t));
        if (dist > rA + rB)
            return false;
        if (!(rB >= rA + dist))
            inside = false;
        return true;
    };
    auto radius = [](const Vec3& L, const OrientedBox& box) {
        return std::fabs(Vec3::Dot(L, box.axes[0])) + std::fabs(Vec3::Dot(L, box.axes[1])) +
               std::fabs(Vec3::Dot(L, box.axes[2]));
    };
    for (int i = 0; i < 3; ++i)
        if (!axis(a.axes[i], std::fabs(Vec3::Dot(a.axes[i], a.axes[i])), radius(a.axes[i], b)))
            return 1;
    for (int j = 0; j < 3; ++j)
        if (!axis(b.axes[j], radius(b.axes[j], a), std::fabs(Vec3::Dot(b.axes[j], b.axes[j]))))
            return 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vec3 L = Vec3::Cross(a.axes[i], b.axes[j]);
            if (L.x == 0.0f && L.y == 0.0f && L.z == 0.0f)
                continue;  // parallel axes: never separates
            const float rA = std::fabs(Vec3::Dot(L, a.axes[(i + 1) % 3])) + std::fabs(Vec3::Dot(L, a.axes[(i + 2) % 3]));
            const float rB = std::fabs(Vec3::Dot(L, b.axes[(j + 1) % 3])) + std::fabs(Vec3::Dot(L, b.axes[(j + 2) % 3]));
            if (!axis(L, rA, rB))
                return 1;
        }
    return inside ? 2 : 3;
}

uint32_t GeoLooseTreeNextRandom() {
    g_randomState *= 0xEA8965F5u;
    return g_randomState;
}

void GeoLooseTreeSetRandomState(uint32_t state) { g_randomState = state; }

Vec4 GeoLooseTreeLevelColour(int32_t level) {
    const int32_t entry = ((level + 120) % 30 + 30) % 30;
    float r, g, b;
    if (entry <= 10) {
        r = 1.0f - float(entry) / 10.0f, g = float(entry) / 10.0f, b = 0.0f;
    } else if (entry <= 20) {
        const int32_t i = entry - 10;
        r = 0.0f, g = 1.0f - float(i) / 10.0f, b = float(i) / 10.0f;
    } else {
        const int32_t i = entry - 20;
        r = float(i) / 10.0f, g = 0.0f, b = 1.0f - float(i) / 10.0f;
    }
    return Vec4{0.1f * r, 0.1f * g, 0.1f * b, 0.0f};
}
