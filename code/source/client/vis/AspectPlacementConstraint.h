// AspectPlacementConstraint: where hardware and decorations may stand while dragged (over the top
// centre line, on a top side edge, against a side wall), the closest points of two lines and the
// small dense LU routines they rest on.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "scene/geo/Segment.h"
#include "vis/Aspect.h"

struct VisBoxSegment;

// Constraint types of "constraint-type".
const int32_t kConstraint_None = 0;
const int32_t kConstraint_Ground = 1;
const int32_t kConstraint_SideFace = 2;
const int32_t kConstraint_SideTop = 3;
const int32_t kConstraint_CenterTop = 4;

// Flag bits of "flags".
const uint32_t kConstraintFlag_Back = 1;     // "b": stay in front of the back decoration
const uint32_t kConstraintFlag_Ground = 2;   // "g": stay above the ground decoration

// Does nothing per frame; the HUD's dragging hands it the pick ray.
class AspectPlacementConstraint : public Aspect {
public:
    // Reads "constraint-type", "flags", "outward" and "upward" of the prototype's aspect entry; an
    // unknown or missing type is logged and stays none.
    AspectPlacementConstraint(GameActor* owner, const JsonValue& entry);
    // "AspectPlacementConstraint".
    StringView TypeName() const override;

    // Moves the owner to the point of its allowed line or wall nearest the ray (which reaches
    // from its origin to origin + direction), keeps its box inside the tank and its limits, and
    // for the side kinds turns its outward axis out through that wall. Ground and none never move;
    // nothing outside a tank world; a position that would not be finite is not taken. True when it
    // put the owner on its line or wall; false when it moved nothing (no wall within the ray's reach
    // or both equally near it, among the rest).
    bool Solve(const Segment& ray);

    int32_t constraintType = kConstraint_None;
    Vec3 outward{0.0f, 0.0f, 0.0f};   // model frame, stored as read
    Vec3 upward{0.0f, 0.0f, 0.0f};    // model frame, stored as read
    uint32_t flags = 0;

private:
    // Turns the owner so that the outward axis points along the unit target e; a half turn about
    // the upward axis when they are more than 179 degrees apart. A zero outward axis turns nothing,
    // and neither does a turn that comes out zero or not finite.
    void Face(const Vec3& e);
};

// The closest points of the segment's line (origin + s·direction) and the ray's line
// (origin + t·direction): s and t, through a 2x2 LU solve with one refinement step. Parallel lines
// give finite values (the unknown of the vanished pivot becomes 0).
void ClosestSegmentParams(const VisBoxSegment& segment, const Segment& ray, float& s, float& t);

// Crout's LU decomposition of the row-major n x n matrix a in place, rows scaled by their largest
// entry for the pivot choice; perm receives the row order. A pivot not above f · 2^-23 · its row's
// scale is set to 0 (a singular column). Returns the parity of the row swaps (1 or -1).
int32_t LuDecompose(int32_t n, float* a, int32_t* perm, float f);
// Solves with the factors of LuDecompose in place on x (already permuted); an unknown whose pivot
// is 0 becomes 0.
void LuSolve(int32_t n, const float* a, float* x);
