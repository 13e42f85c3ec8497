// GeoPreparedObb: an oriented query box with the numbers every node and item test of one query
// shares worked out once, giving the same answers as GeoSphereVsObb and GeoBoundsVsObb.
#pragma once
#include <cmath>

#include "core/MathTypes.h"
#include "scene/geo/GeoLooseTreeTests.h"
#include "scene/geo/OrientedBox.h"

class GeoPreparedObb {
public:
    // Prepares the tests of one query box.
    explicit GeoPreparedObb(const OrientedBox& query) : box(query) {
        for (int i = 0; i < 3; ++i) {
            const Vec3& a = box.axes[i];
            g[i] = Vec3::Dot(a, a);
            const float acb = Vec3::Dot(a, box.centre);
            low[i] = acb - g[i];
            high[i] = acb + g[i];
            root[i] = std::sqrt(g[i]);
            selfRadius[i] = std::fabs(g[i]);
        }
        plain = Plain(box.centre);
        for (const Vec3& a : box.axes)
            plain = plain && Plain(a);
    }

    // GeoSphereVsObb(c, r, box): the node sphere against the box's slabs.
    GeoOverlap NodeTest(const Vec3& c, float r) const {
        float m = -r;
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            if (g[i] == 0.0f)
                continue;
            const float acs = Vec3::Dot(box.axes[i], c);
            const float s = GeoMax(low[i] - acs, acs - high[i]);
            const float l = GeoMax(s, 0.0f);
            if (l * l >= r * r * g[i])
                return kGeoDisjoint;
            m = GeoMax(m, s / root[i]);
            sum += l * l / g[i];
        }
        if (m == -r)
            return kGeoInside;
        return sum >= r * r ? kGeoDisjoint : kGeoStraddling;
    }

    // Whether GeoBoundsVsObb(bounds, box) is kGeoDisjoint. The bounds' box has axis-aligned
    // columns: every product with one of their zero entries is an exact zero that adds nothing,
    // so the fifteen axes are worked out from the non-zero entries alone, with the same roundings.
    // Numbers that could overflow (or are not finite) would turn those zeros into NaN: such
    // inputs take the general test.
    bool ItemMisses(const Box3& bounds) const {
        const Vec3 h = (bounds.max - bounds.min) * 0.5f;
        const Vec3 centre = bounds.min * 0.5f + bounds.max * 0.5f;
        if (!plain || !Plain(h) || !Plain(centre))
            return GeoBoundsVsObb(bounds, box) == kGeoDisjoint;
        const Vec3 t = box.centre - centre;
        const float hs[3] = {h.x, h.y, h.z};
        const float ts[3] = {t.x, t.y, t.z};
        const Vec3* b = box.axes;
        // The bounds' own axes: dist |h_i t_i|, radii h_i^2 and sum_j |h_i b_j[i]|; then the
        // query box's axes. Each group is decided as a whole (any axis that separates is enough),
        // so the branches do not follow every axis.
        bool apart = false;
        for (int i = 0; i < 3; ++i) {
            const float rB = std::fabs(hs[i] * Component(b[0], i)) + std::fabs(hs[i] * Component(b[1], i)) +
                             std::fabs(hs[i] * Component(b[2], i));
            apart |= std::fabs(hs[i] * ts[i]) > hs[i] * hs[i] + rB;
        }
        if (apart)
            return true;
        for (int j = 0; j < 3; ++j) {
            const float rA = std::fabs(b[j].x * h.x) + std::fabs(b[j].y * h.y) + std::fabs(b[j].z * h.z);
            apart |= std::fabs(Vec3::Dot(b[j], t)) > rA + selfRadius[j];
        }
        if (apart)
            return true;
        // Cross axes h_i e_i x b_j: two non-zero components each (the one on axis i is zero).
        for (int i = 0; i < 3; ++i) {
            const int p = (i + 1) % 3, q = (i + 2) % 3;  // the components that stay
            for (int j = 0; j < 3; ++j) {
                const Vec3& bj = b[j];
                // Cross(h_i e_i, bj): component p is -h_i bj[q], component q is h_i bj[p].
                const float Lp = -(hs[i] * Component(bj, q));
                const float Lq = hs[i] * Component(bj, p);
                if (Lp == 0.0f && Lq == 0.0f)
                    continue;
                const Vec3& b1 = b[(j + 1) % 3];
                const Vec3& b2 = b[(j + 2) % 3];
                const float dist = std::fabs(Lp * ts[p] + Lq * ts[q]);
                const float rA = std::fabs(Lp * hs[p]) + std::fabs(Lq * hs[q]);
                const float rB = std::fabs(Lp * Component(b1, p) + Lq * Component(b1, q)) +
                                 std::fabs(Lp * Component(b2, p) + Lq * Component(b2, q));
                if (dist > rA + rB)
                    return true;
            }
        }
        return false;
    }

private:
    // Finite and small enough that products of three such numbers stay finite.
    static bool Plain(float v) { return std::fabs(v) <= 1.0e12f; }
    static bool Plain(const Vec3& v) { return Plain(v.x) && Plain(v.y) && Plain(v.z); }
    static float Component(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

    OrientedBox box;
    float g[3];           // |a_i|^2
    float low[3];         // a_i . centre - g_i
    float high[3];        // a_i . centre + g_i
    float root[3];        // sqrt(g_i)
    float selfRadius[3];  // |a_i . a_i|
    bool plain;
};
