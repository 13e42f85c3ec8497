// Segment and HitFraction, and where a segment (or a cone around it) first meets a plane or triangles.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"

// A cast: its points are origin + t * direction for t in [0, 1].
struct Segment {
    Vec3 direction;
    Vec3 origin;
};

// A hit at t = numerator / |denominator|; {0, 0} is no hit. Hits are compared by cross-multiplying,
// never by dividing. A plane's crossing keeps the sign of the denominator (the side crossed from).
struct HitFraction {
    float numerator;
    float denominator;

    // False for {0, 0}.
    bool IsHit() const { return numerator != 0.0f || denominator != 0.0f; }
};

// Where the segment crosses the plane (n . p + w = 0), t in [0, 1); {0, 0} when it moves away, is
// parallel, or ends before the plane. The second argument is never read.
HitFraction IntersectSegmentPlane(const Segment& segment, float unused, const Vec4& plane);

// The nearest accepted hit of the segment on the triangles (three u32 indices each into vertex
// records of stride floats, x y z first), over subset[0 .. count) when a subset is given, else
// triangles 0 .. count - 1. A cone cosine below 1 widens the cast into a cone with its apex at the
// origin. Front faces only (counter-clockwise seen from the segment) unless twoSided is non-zero;
// then back faces hit too, with a positive denominator. {0, 0} when nothing is hit.
HitFraction IntersectSegmentTriangles(const Segment& segment, float coneCos, const float* vertices,
                                      const uint32_t* indices, uint32_t count, uint32_t stride,
                                      uint8_t twoSided, const uint32_t* subset);
