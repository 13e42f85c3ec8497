// AspectPlacementConstraint: construction from the aspect entry, the drag solve for the top centre
// line, the top side edges and the side walls, the closest points of two lines and the LU routines.
#include "vis/AspectPlacementConstraint.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "vis/GameActor.h"
#include "vis/VisTank.h"

namespace {

String TextOf(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return text;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

// The three members of an object read through "key.x", "key.y", "key.z"; those missing stay 0.
Vec3 ReadAxis(const JsonValue& entry, const char* key) {
    Vec3 v{0.0f, 0.0f, 0.0f};
    const std::string k(key);
    JsonValue::GetFloat(entry.Find((k + ".x").c_str()), v.x);
    JsonValue::GetFloat(entry.Find((k + ".y").c_str()), v.y);
    JsonValue::GetFloat(entry.Find((k + ".z").c_str()), v.z);
    return v;
}

// The smaller, the more nearly q lies straight along the ray; a point at the ray's origin lies
// along it.
float Score(const Segment& ray, const Vec3& q) {
    // This is minus the ray's length times the cosine of the angle between the ray and the line to
    // q. For a ray of length 10, a point straight ahead scores -10, one square to it 0 and one
    // behind the origin 10. A point at the origin has no angle and gets the best score directly.
    const Vec3 toOrigin = ray.origin - q;
    const float distance = Length(toOrigin);
    if (distance == 0.0f)
        return -Length(ray.direction);
    return Vec3::Dot(ray.direction, toOrigin) / distance;
}

// The point of the segment nearest the ray's line, its parameter clamped to [0, 1].
Vec3 ClampedClosest(const VisBoxSegment& segment, const Segment& ray) {
    float s = 0.0f, t = 0.0f;
    ClosestSegmentParams(segment, ray, s, t);
    // A line parameter of 1.4 becomes 1, the segment's end, so the result never leaves the edge.
    // The ray's own parameter t is not used.
    s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
    return segment.origin + segment.direction * s;
}

}  // namespace

AspectPlacementConstraint::AspectPlacementConstraint(GameActor* owner, const JsonValue& entry) : Aspect(owner) {
    const String type = TextOf(entry.FindMember("constraint-type"));
    if (type.EqualsCString("ground"))
        constraintType = kConstraint_Ground;
    else if (type.EqualsCString("side-face"))
        constraintType = kConstraint_SideFace;
    else if (type.EqualsCString("side-top"))
        constraintType = kConstraint_SideTop;
    else if (type.EqualsCString("center-top"))
        constraintType = kConstraint_CenterTop;
    else {
        // An unknown type is only logged and construction goes on; an actor without an owner is
        // reported with id -1.
        String message("Error: unrecognized constraint type '");
        message.Append(type);
        message.Append(String("' for actor with id "));
        message.Append(String(FormatInt(owner ? owner->itemId : -1)));
        LogMessage(kLogError, message);
    }
    const String flagText = TextOf(entry.FindMember("flags"));
    // The letters may come in any order, repeats change nothing and other characters are ignored:
    // "bg" and "gb" set the same two flags.
    for (uint32_t i = 0; i < flagText.Length(); ++i) {
        if (flagText.Data()[i] == 'b')
            flags |= kConstraintFlag_Back;
        else if (flagText.Data()[i] == 'g')
            flags |= kConstraintFlag_Ground;
    }
    // The default applies only when the whole member is absent. An axis that gives just its y has
    // 0 for x and z, not the default's values.
    outward = entry.FindMember("outward") ? ReadAxis(entry, "outward") : Vec3{1.0f, 0.0f, 0.0f};
    upward = entry.FindMember("upward") ? ReadAxis(entry, "upward") : Vec3{0.0f, 0.0f, 1.0f};
}

StringView AspectPlacementConstraint::TypeName() const { return "AspectPlacementConstraint"; }

// Turns the owner so that its outward axis points along e, which must have unit length. An outward
// axis without a usable length leaves the orientation as it was.
void AspectPlacementConstraint::Face(const Vec3& e) {
    const float length = Length(outward);
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    const Vec3 o = outward * (1.0f / length);
    const float dot = Vec3::Dot(o, e);
    Quat q;
    // Within about one degree of opposite, the cross product is too short to give a reliable axis,
    // so the owner makes a half turn about upward instead (w = 0).
    if (dot < -0.9998477f) {
        q = Quat{upward.x, upward.y, upward.z, 0.0f};
    } else {
        const Vec3 c = Vec3::Cross(o, e);
        // The cross and dot products form a quaternion for twice the wanted angle. Adding 1 to w
        // and normalising again halves it: from (0, 1, 0) to (1, 0, 0) it goes from (0, 0, -1, 0)
        // to (0, 0, -0.707, 0.707), a quarter turn about z.
        q = Quat{c.x, c.y, c.z, dot};
        float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
        q.w += 1.0f;
        n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
    }
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // An upward axis of zero length gives a zero quaternion in the opposite case; it is dropped
    // here and the old orientation stays.
    if (!(n2 > 0.0f) || !std::isfinite(n2))
        return;
    owner->orientation = q;
}

// Moves the owner to the allowed place that the ray points at most directly, and returns whether
// it did. Every false return comes before the first write, so a failed solve leaves position and
// orientation alone.
bool AspectPlacementConstraint::Solve(const Segment& ray) {
    if (!owner || constraintType == kConstraint_None || constraintType == kConstraint_Ground)
        return false;
    const VisTank* tank = dynamic_cast<const VisTank*>(owner->world);
    if (!tank)
        return false;
    const float D = tank->depth, H = tank->height;
    const Vec3 p = owner->position;
    const Box3 box = owner->bounds;
    // How far the box reaches in front of, behind, below and above the position; an actor without
    // a box reaches nowhere.
    float loY = 0.0f, hiY = 0.0f, loZ = 0.0f, hiZ = 0.0f;
    // A box whose minimum exceeds its maximum on some axis counts as no box, and the reaches stay
    // 0.
    if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) {
        loY = p.y - box.min.y;
        hiY = box.max.y - p.y;
        loZ = p.z - box.min.z;
        hiZ = box.max.z - p.z;
    }
    // The tank's own depth and floor are the limits unless a flag is set and the matching
    // decoration exists. Then the item must stay in front of the back decoration or above the top
    // of the ground decoration.
    float backLimit = D, floorLimit = 0.0f;
    if ((flags & kConstraintFlag_Back) && tank->backDecoration)
        backLimit = std::fmin(D, tank->backDecoration.As<GameActor>()->bounds.min.y);
    if ((flags & kConstraintFlag_Ground) && tank->groundDecoration)
        floorLimit = std::fmax(0.0f, tank->groundDecoration.As<GameActor>()->bounds.max.z);
    // The lower limit wins when the two cross.
    auto clampY = [&](float y) { return y < loY ? loY : y >= backLimit - hiY ? backLimit - hiY : y; };
    // The box, not the position, must fit. With a floor limit of 5, H = 50, loZ = 2 and hiZ = 3, z
    // may run from 7 to 47, so 49 becomes 47.
    auto clampZ = [&](float z) { return z < floorLimit + loZ ? floorLimit + loZ : z >= H - hiZ ? H - hiZ : z; };

    Vec3 target = p;
    const Vec3* facing = nullptr;
    const Vec3 left{-1.0f, 0.0f, 0.0f}, right{1.0f, 0.0f, 0.0f};
    VisBoxSegment segment{};
    // The centre line slides the item without turning it: facing stays null. Only y is clamped, as
    // x and z come from the line itself.
    if (constraintType == kConstraint_CenterTop) {
        tank->BoxSegment(5, segment);
        const Vec3 P = ClampedClosest(segment, ray);
        target = Vec3{P.x, clampY(P.y), P.z};
    } else if (constraintType == kConstraint_SideTop) {
        tank->BoxSegment(9, segment);
        const Vec3 P9 = ClampedClosest(segment, ray);
        tank->BoxSegment(13, segment);
        const Vec3 P13 = ClampedClosest(segment, ray);
        // A tie goes to the right edge.
        if (Score(ray, P13) <= Score(ray, P9)) {
            target = Vec3{P13.x, clampY(P13.y), P13.z};
            facing = &right;
        } else {
            target = Vec3{P9.x, clampY(P9.y), P9.z};
            facing = &left;
        }
    } else if (constraintType == kConstraint_SideFace) {
        bool hit[2] = {false, false};
        Vec3 candidate[2];
        float score[2] = {0.0f, 0.0f};
        for (int wall = 0; wall < 2; ++wall) {
            const HitFraction h = IntersectSegmentPlane(ray, 0.0f, tank->planes[wall]);
            if (!h.IsHit())
                continue;
            // The wall counts as hit as soon as the ray meets its plane, even outside the pane;
            // the edges below then supply a candidate.
            hit[wall] = true;
            const Vec3 Q = ray.origin + ray.direction * (h.numerator / std::fabs(h.denominator));
            if (Q.y >= 0.0f && Q.y <= D && Q.z >= 0.0f && Q.z <= H) {
                candidate[wall] = Q;
                score[wall] = Score(ray, Q);
                continue;
            }
            // Outside the pane: the wall's edge that lies most nearly along the ray; an earlier
            // edge wins ties.
            const uint32_t first = wall == 0 ? 6 : 10;
            // Wall 0 owns segments 6 to 9 and wall 1 segments 10 to 13. The first edge is taken
            // without comparing, because the score still holds its starting 0 and not a real
            // result.
            for (uint32_t e = 0; e < 4; ++e) {
                tank->BoxSegment(first + e, segment);
                const Vec3 P = ClampedClosest(segment, ray);
                const float sc = Score(ray, P);
                if (e == 0 || sc < score[wall]) {
                    candidate[wall] = P;
                    score[wall] = sc;
                }
            }
        }
        int chosen = -1;
        // A wall wins if it alone was hit or has the lower score: -9 against -7 picks wall 0.
        if (hit[0] && (!hit[1] || score[1] > score[0]))
            chosen = 0;
        else if (hit[1] && (!hit[0] || score[1] < score[0]))
            chosen = 1;
        if (chosen < 0)
            return false;   // no wall within reach, or equal scores
        const Vec3& Q = candidate[chosen];
        // On a wall the item can slide both ways, so depth and height are both clamped while x
        // stays on the wall.
        target = Vec3{Q.x, clampY(Q.y), clampZ(Q.z)};
        facing = chosen == 0 ? &left : &right;
    }
    // A ray with unusable numbers ends here, before anything is written to the owner.
    if (!Finite(target))
        return false;
    owner->position = target;
    if (facing)
        Face(*facing);
    return true;
}

// The shortest link between the two lines is square to both, which gives two linear equations in s
// and t. For d1 = (1, 0, 0) from the origin and a ray from (3, 2, 5) along (0, 0, -1), s is 3 and
// t is 5. Neither is clamped; callers do that.
void ClosestSegmentParams(const VisBoxSegment& segment, const Segment& ray, float& s, float& t) {
    const Vec3& d1 = segment.direction;
    const Vec3& d2 = ray.direction;
    const Vec3 w = segment.origin - ray.origin;
    const float d12 = Vec3::Dot(d1, d2);
    float m[4] = {Vec3::Dot(d1, d1), -d12, d12, -Vec3::Dot(d2, d2)};
    const float copy[4] = {m[0], m[1], m[2], m[3]};
    const float r[2] = {-Vec3::Dot(d1, w), -Vec3::Dot(d2, w)};
    int32_t perm[2] = {0, 1};
    // Parallel lines make the second pivot vanish, and LuSolve then sets t to 0. With d1 = (1, 0,
    // 0) and d2 = (2, 0, 0), s is the point level with the ray's origin.
    LuDecompose(2, m, perm, 2.0f);
    // The factorisation may have swapped rows, so the right side is read through perm to match
    // them.
    float x[2] = {r[perm[0]], r[perm[1]]};
    LuSolve(2, m, x);
    // One refinement step against the unfactored matrix.
    float e[2];
    for (int i = 0; i < 2; ++i)
        e[i] = r[perm[i]] - (copy[2 * perm[i]] * x[0] + copy[2 * perm[i] + 1] * x[1]);
    // The residual goes in and the correction comes out in the same array; it is added to the
    // first solution below.
    LuSolve(2, m, e);
    s = x[0] + e[0];
    t = x[1] + e[1];
}

// Factors a in place, column by column: the multipliers of L end up below the diagonal, whose own
// ones are not stored, and U on and above it. perm receives the original row of each final row.
// The return value is 1 or -1 for an even or odd number of row swaps.
int32_t LuDecompose(int32_t n, float* a, int32_t* perm, float f) {
    if (n <= 0)
        return 1;
    float scaleBuffer[8], tolBuffer[8];
    std::vector<float> scaleHeap, tolHeap;
    float* scale = scaleBuffer;
    float* tol = tolBuffer;
    if (n > 8) {
        scaleHeap.resize(size_t(n));
        tolHeap.resize(size_t(n));
        scale = scaleHeap.data();
        tol = tolHeap.data();
    }
    auto at = [&](int32_t i, int32_t j) -> float& { return a[size_t(i) * size_t(n) + size_t(j)]; };
    const float ulp = 1.0f / 8388608.0f;   // 2^-23
    for (int32_t i = 0; i < n; ++i) {
        float largest = 0.0f;
        for (int32_t k = 0; k < n; ++k)
            largest = std::fmax(largest, std::fabs(at(i, k)));
        scale[i] = largest;
        // Pivots at rounding level count as zero. With f = 2 and a largest entry of 4, the bound
        // is 2^-20, about 0.00000095.
        tol[i] = f * ulp * largest;
        perm[i] = i;
    }
    int32_t parity = 1;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < j; ++i) {
            float sum = at(i, j);
            for (int32_t k = 0; k < i; ++k)
                sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        int32_t pivotRow = j;
        for (int32_t i = j; i < n; ++i) {
            float sum = at(i, j);
            for (int32_t k = 0; k < j; ++k)
                sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
            if (i > j && std::fabs(sum) * scale[j] > std::fabs(at(pivotRow, j)) * scale[i])
                pivotRow = i;
        }
        if (std::fabs(at(pivotRow, j)) > tol[j]) {
            if (pivotRow != j) {
                // The whole row moves, including multipliers already stored to the left, so that L
                // still matches perm. The row's scale and bound must move with it.
                for (int32_t k = 0; k < n; ++k) {
                    const float swap = at(pivotRow, k);
                    at(pivotRow, k) = at(j, k);
                    at(j, k) = swap;
                }
                std::swap(scale[pivotRow], scale[j]);
                std::swap(tol[pivotRow], tol[j]);
                std::swap(perm[pivotRow], perm[j]);
                parity = -parity;
            }
            const float diagonal = at(j, j);
            for (int32_t i = j + 1; i < n; ++i)
                at(i, j) /= diagonal;
        } else {
            // An exact zero is the mark that LuSolve looks for to recognise a column without a
            // usable pivot.
            at(j, j) = 0.0f;
        }
    }
    return parity;
}

// Solves in place with the factors from LuDecompose; x must already be in the order of perm. The
// first loop works down through L and needs no division, as its diagonal is one.
void LuSolve(int32_t n, const float* a, float* x) {
    auto at = [&](int32_t i, int32_t j) { return a[size_t(i) * size_t(n) + size_t(j)]; };
    for (int32_t j = 0; j < n; ++j) {
        if (at(j, j) == 0.0f) {
            x[j] = 0.0f;
            continue;
        }
        float y = x[j];
        for (int32_t i = 0; i < j; ++i)
            y -= at(j, i) * x[i];
        x[j] = y;
    }
    for (int32_t j = n - 1; j >= 0; --j) {
        // An unknown without a pivot is set to 0 rather than divided by zero, so a singular system
        // still gives a finite answer for finite, moderate input.
        if (at(j, j) == 0.0f) {
            x[j] = 0.0f;
            continue;
        }
        // Working upwards from the last row, the unknowns with higher indices are already final
        // when they are subtracted here.
        float sum = x[j];
        for (int32_t i = j + 1; i < n; ++i)
            sum -= at(j, i) * x[i];
        x[j] = sum / at(j, j);
    }
}
