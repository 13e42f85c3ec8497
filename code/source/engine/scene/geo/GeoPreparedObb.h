// GeoPreparedObb: an oriented query box with the numbers every node and item test of one query
// shares worked out once, giving the same answers as GeoSphereVsObb and GeoBoundsVsObb.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // NodeTest for the spheres of radius r centred at centre + (+-q, +-q, +-q), the children of a
    // node whose cells nest exactly (octant bit 1: +q on x, 2: on y, 4: on z): for each octant o
    // whose bit is set in present, bit o of disjoint or inside is set when NodeTest answers so
    // (other bits say nothing). Each lane does NodeTest's operations in its order, so the answers
    // are the same to the bit; four lanes answer the octants of one z half.
    void OctantTests(const Vec3& centre, float q, float r, uint32_t present, uint32_t& disjoint, uint32_t& inside) const {
#if defined(__SSE2__)
        const float lo[3] = {centre.x + -q, centre.y + -q, centre.z + -q};
        const float hi[3] = {centre.x + q, centre.y + q, centre.z + q};
        const __m128 cx = _mm_setr_ps(lo[0], hi[0], lo[0], hi[0]);
        const __m128 cy = _mm_setr_ps(lo[1], lo[1], hi[1], hi[1]);
        const __m128 zero = _mm_setzero_ps();
        const __m128 rr = _mm_set1_ps(r * r);
        const __m128 minusR = _mm_set1_ps(-r);
        disjoint = inside = 0;
        for (int half = 0; half < 2; ++half) {
            if (((present >> (4 * half)) & 15u) == 0)
                continue;
            const __m128 cz = _mm_set1_ps(half ? hi[2] : lo[2]);
            __m128 m = minusR;
            __m128 sum = zero;
            __m128 apart = zero;
            for (int i = 0; i < 3; ++i) {
                if (g[i] == 0.0f)
                    continue;
                const Vec3& a = box.axes[i];
                const __m128 acs = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.x), cx), _mm_mul_ps(_mm_set1_ps(a.y), cy)),
                                              _mm_mul_ps(_mm_set1_ps(a.z), cz));
                const __m128 s = Max(_mm_sub_ps(_mm_set1_ps(low[i]), acs), _mm_sub_ps(acs, _mm_set1_ps(high[i])));
                const __m128 l = _mm_max_ps(s, zero);  // s > 0 ? s : 0, NaN giving 0 as GeoMax does
                const __m128 ll = _mm_mul_ps(l, l);
                apart = _mm_or_ps(apart, _mm_cmpge_ps(ll, _mm_set1_ps(r * r * g[i])));
                m = Max(m, _mm_div_ps(s, _mm_set1_ps(root[i])));
                sum = _mm_add_ps(sum, _mm_div_ps(ll, _mm_set1_ps(g[i])));
            }
            const __m128 within = _mm_cmpeq_ps(m, minusR);
            apart = _mm_or_ps(apart, _mm_andnot_ps(within, _mm_cmpge_ps(sum, rr)));
            const uint32_t apartBits = uint32_t(_mm_movemask_ps(apart));
            disjoint |= apartBits << (4 * half);
            inside |= (uint32_t(_mm_movemask_ps(within)) & ~apartBits) << (4 * half);
        }
#else
        GeoOctantTestsOneByOne([this](const Vec3& c, float radius) { return NodeTest(c, radius); }, centre, q, r,
                               present, disjoint, inside);
#endif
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

    // ItemMisses for four bounds: bit k set when bounds[k] misses. The lanes do ItemMisses'
    // operations in its order; an axis it skips (both numbers zero) separates nothing when
    // computed, and which axis separates first does not matter. Bounds that are not plain take
    // ItemMisses itself.
    uint32_t ItemMisses4(const Box3* bounds) const {
#if defined(__SSE2__)
        if (!plain)
            return ItemMissesEach(bounds);
        const __m128 half = _mm_set1_ps(0.5f);
        __m128 hs[3], ts[3];
        __m128 ordinary = _mm_castsi128_ps(_mm_set1_epi32(-1));
        const float boxCentre[3] = {box.centre.x, box.centre.y, box.centre.z};
        for (int i = 0; i < 3; ++i) {
            const __m128 lo = _mm_setr_ps(Component(bounds[0].min, i), Component(bounds[1].min, i),
                                          Component(bounds[2].min, i), Component(bounds[3].min, i));
            const __m128 hi = _mm_setr_ps(Component(bounds[0].max, i), Component(bounds[1].max, i),
                                          Component(bounds[2].max, i), Component(bounds[3].max, i));
            hs[i] = _mm_mul_ps(_mm_sub_ps(hi, lo), half);
            const __m128 centre = _mm_add_ps(_mm_mul_ps(lo, half), _mm_mul_ps(hi, half));
            ordinary = _mm_and_ps(ordinary, _mm_and_ps(PlainMask(hs[i]), PlainMask(centre)));
            ts[i] = _mm_sub_ps(_mm_set1_ps(boxCentre[i]), centre);
        }
        const Vec3* b = box.axes;
        __m128 apart = _mm_setzero_ps();
        for (int i = 0; i < 3; ++i) {
            const __m128 rB = _mm_add_ps(_mm_add_ps(Abs(_mm_mul_ps(hs[i], _mm_set1_ps(Component(b[0], i)))),
                                                    Abs(_mm_mul_ps(hs[i], _mm_set1_ps(Component(b[1], i))))),
                                         Abs(_mm_mul_ps(hs[i], _mm_set1_ps(Component(b[2], i)))));
            apart = _mm_or_ps(apart, _mm_cmpgt_ps(Abs(_mm_mul_ps(hs[i], ts[i])), _mm_add_ps(_mm_mul_ps(hs[i], hs[i]), rB)));
        }
        // Four bounds apart on their own axes (the common case) need none of the query's.
        const uint32_t ordinaryBits = uint32_t(_mm_movemask_ps(ordinary));
        if ((uint32_t(_mm_movemask_ps(apart)) & ordinaryBits) == ordinaryBits)
            return ordinaryBits == 15u ? 15u : Finish(bounds, apart, ordinaryBits);
        for (int j = 0; j < 3; ++j) {
            const __m128 bx = _mm_set1_ps(b[j].x), by = _mm_set1_ps(b[j].y), bz = _mm_set1_ps(b[j].z);
            const __m128 rA = _mm_add_ps(_mm_add_ps(Abs(_mm_mul_ps(bx, hs[0])), Abs(_mm_mul_ps(by, hs[1]))),
                                         Abs(_mm_mul_ps(bz, hs[2])));
            const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bx, ts[0]), _mm_mul_ps(by, ts[1])), _mm_mul_ps(bz, ts[2]));
            apart = _mm_or_ps(apart, _mm_cmpgt_ps(Abs(dot), _mm_add_ps(rA, _mm_set1_ps(selfRadius[j]))));
        }
        // Most bounds are apart on a face axis already: the cross axes only when one may not be.
        const bool open = (uint32_t(_mm_movemask_ps(apart)) | ~ordinaryBits | ~15u) != ~0u;
        for (int i = 0; open && i < 3; ++i) {
            const int p = (i + 1) % 3, q = (i + 2) % 3;
            for (int j = 0; j < 3; ++j) {
                const Vec3& bj = b[j];
                const Vec3& b1 = b[(j + 1) % 3];
                const Vec3& b2 = b[(j + 2) % 3];
                const __m128 Lp = Negate(_mm_mul_ps(hs[i], _mm_set1_ps(Component(bj, q))));
                const __m128 Lq = _mm_mul_ps(hs[i], _mm_set1_ps(Component(bj, p)));
                const __m128 dist = Abs(_mm_add_ps(_mm_mul_ps(Lp, ts[p]), _mm_mul_ps(Lq, ts[q])));
                const __m128 rA = _mm_add_ps(Abs(_mm_mul_ps(Lp, hs[p])), Abs(_mm_mul_ps(Lq, hs[q])));
                const __m128 rB =
                    _mm_add_ps(Abs(_mm_add_ps(_mm_mul_ps(Lp, _mm_set1_ps(Component(b1, p))),
                                              _mm_mul_ps(Lq, _mm_set1_ps(Component(b1, q))))),
                               Abs(_mm_add_ps(_mm_mul_ps(Lp, _mm_set1_ps(Component(b2, p))),
                                              _mm_mul_ps(Lq, _mm_set1_ps(Component(b2, q))))));
                apart = _mm_or_ps(apart, _mm_cmpgt_ps(dist, _mm_add_ps(rA, rB)));
            }
        }
        return Finish(bounds, apart, ordinaryBits);
#else
        return ItemMissesEach(bounds);
#endif
    }

private:
#if defined(__SSE2__)
    // The misses of the ordinary lanes from apart, the others' from ItemMisses.
    uint32_t Finish(const Box3* bounds, __m128 apart, uint32_t ordinaryBits) const {
        uint32_t misses = uint32_t(_mm_movemask_ps(apart)) & ordinaryBits;
        for (uint32_t k = 0; k < 4; ++k)
            if (!(ordinaryBits & (1u << k)))
                misses |= ItemMisses(bounds[k]) ? 1u << k : 0u;
        return misses;
    }
#endif
    uint32_t ItemMissesEach(const Box3* bounds) const {
        uint32_t misses = 0;
        for (uint32_t k = 0; k < 4; ++k)
            misses |= ItemMisses(bounds[k]) ? 1u << k : 0u;
        return misses;
    }
#if defined(__SSE2__)
    static __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
    static __m128 Negate(__m128 v) { return _mm_xor_ps(_mm_set1_ps(-0.0f), v); }
    // Plain lane by lane.
    static __m128 PlainMask(__m128 v) { return _mm_cmple_ps(Abs(v), _mm_set1_ps(1.0e12f)); }
    // GeoMax lane by lane: a > b ? a : b, and a where b is NaN.
    static __m128 Max(__m128 a, __m128 b) {
        const __m128 nan = _mm_cmpunord_ps(b, b);
        return _mm_or_ps(_mm_and_ps(nan, a), _mm_andnot_ps(nan, _mm_max_ps(a, b)));
    }
#endif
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
