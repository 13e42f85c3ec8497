// GeoPreparedSphere: a query sphere's node test, also for the eight children of a node at once,
// giving the same answers as GeoSphereVsSphere.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/MathTypes.h"
#include "scene/geo/GeoLooseTreeTests.h"

class GeoPreparedSphere {
public:
    explicit GeoPreparedSphere(const GeoQuerySphere& query) : sphere(query) {}

    // GeoSphereVsSphere(c, r, sphere).
    GeoOverlap NodeTest(const Vec3& c, float r) const { return GeoSphereVsSphere(c, r, sphere); }

    // NodeTest for the spheres of radius r centred at centre + (+-q, +-q, +-q), the children of a
    // node whose cells nest exactly (octant bit 1: +q on x, 2: on y, 4: on z): for each octant o
    // whose bit is set in present, bit o of disjoint or inside is set when NodeTest answers so
    // (other bits say nothing). Each lane does NodeTest's operations in its order, so the answers
    // are the same to the bit; four lanes answer the octants of one z half.
    void OctantTests(const Vec3& centre, float q, float r, uint32_t present, uint32_t& disjoint, uint32_t& inside) const {
#if defined(__SSE2__)
        const float lo[3] = {centre.x + -q, centre.y + -q, centre.z + -q};
        const float hi[3] = {centre.x + q, centre.y + q, centre.z + q};
        const float R = sphere.radius;
        const __m128 dx = _mm_sub_ps(_mm_setr_ps(lo[0], hi[0], lo[0], hi[0]), _mm_set1_ps(sphere.centre.x));
        const __m128 dy = _mm_sub_ps(_mm_setr_ps(lo[1], lo[1], hi[1], hi[1]), _mm_set1_ps(sphere.centre.y));
        const __m128 xy = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 reach = _mm_set1_ps((R + r) * (R + r));
        disjoint = inside = 0;
        for (int half = 0; half < 2; ++half) {
            if (((present >> (4 * half)) & 15u) == 0)
                continue;
            const float dz = (half ? hi[2] : lo[2]) - sphere.centre.z;
            const __m128 d2 = _mm_add_ps(xy, _mm_set1_ps(dz * dz));
            const __m128 apart = _mm_cmpgt_ps(d2, reach);
            const __m128 within = _mm_cmpgt_ps(_mm_set1_ps(R), _mm_add_ps(_mm_sqrt_ps(d2), _mm_set1_ps(r)));
            const uint32_t apartBits = uint32_t(_mm_movemask_ps(apart));
            disjoint |= apartBits << (4 * half);
            inside |= (uint32_t(_mm_movemask_ps(within)) & ~apartBits) << (4 * half);
        }
#else
        GeoOctantTestsOneByOne([this](const Vec3& c, float radius) { return NodeTest(c, radius); }, centre, q, r,
                               present, disjoint, inside);
#endif
    }

    // Whether GeoBoundsVsSphere(bounds, sphere) is kGeoDisjoint.
    bool ItemMisses(const Box3& bounds) const { return GeoBoundsVsSphere(bounds, sphere) == kGeoDisjoint; }

    // ItemMisses for four bounds: bit k set when bounds[k] misses. The lanes do GeoBoundsVsSphere's
    // operations in its order; which axis decides first does not change the answer.
    uint32_t ItemMisses4(const Box3* bounds) const {
#if defined(__SSE2__)
        const float R = sphere.radius;
        const __m128 zero = _mm_setzero_ps();
        const __m128 radius = _mm_set1_ps(R);
        const float centre[3] = {sphere.centre.x, sphere.centre.y, sphere.centre.z};
        __m128 nearSum = zero, farSum = zero, apart = zero;
        for (int i = 0; i < 3; ++i) {
            const __m128 lo = _mm_setr_ps(Component(bounds[0].min, i), Component(bounds[1].min, i),
                                          Component(bounds[2].min, i), Component(bounds[3].min, i));
            const __m128 hi = _mm_setr_ps(Component(bounds[0].max, i), Component(bounds[1].max, i),
                                          Component(bounds[2].max, i), Component(bounds[3].max, i));
            const __m128 q = _mm_set1_ps(centre[i]);
            const __m128 below = _mm_sub_ps(lo, q), above = _mm_sub_ps(q, hi);
            const __m128 nearI = _mm_max_ps(Max(below, above), zero);  // GeoMax(x, 0): 0 for NaN
            const __m128 farI = Max(Abs(below), Abs(above));
            apart = _mm_or_ps(apart, _mm_cmpge_ps(nearI, radius));
            nearSum = _mm_add_ps(nearSum, _mm_mul_ps(nearI, nearI));
            farSum = _mm_add_ps(farSum, _mm_mul_ps(farI, farI));
        }
        const __m128 rr = _mm_set1_ps(R * R);
        const __m128 inside = _mm_cmplt_ps(farSum, rr);
        apart = _mm_or_ps(apart, _mm_andnot_ps(inside, _mm_cmpge_ps(nearSum, rr)));
        return uint32_t(_mm_movemask_ps(apart));
#else
        uint32_t misses = 0;
        for (uint32_t k = 0; k < 4; ++k)
            misses |= ItemMisses(bounds[k]) ? 1u << k : 0u;
        return misses;
#endif
    }

private:
    static float Component(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
#if defined(__SSE2__)
    static __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
    // GeoMax lane by lane: a > b ? a : b, and a where b is NaN.
    static __m128 Max(__m128 a, __m128 b) {
        const __m128 nan = _mm_cmpunord_ps(b, b);
        return _mm_or_ps(_mm_and_ps(nan, a), _mm_andnot_ps(nan, _mm_max_ps(a, b)));
    }
#endif

    GeoQuerySphere sphere;
};
