// DtTransformRecord: one elementary transform of a scene node, its parameter counts, and the
// re-basing of its parameters into another coordinate frame.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"

// Transform kinds; each takes its parameters from the scene's float pool.
const uint32_t kTransform_LookAt = 0;     // eye, target, up
const uint32_t kTransform_Matrix = 1;     // a 4x4 matrix row by row
const uint32_t kTransform_Rotate = 2;     // axis, angle in degrees
const uint32_t kTransform_Scale = 3;      // x, y, z factors
const uint32_t kTransform_Skew = 4;       // angle in degrees, first axis, second axis
const uint32_t kTransform_Translate = 5;  // x, y, z

// Four words as stored in scene files.
struct DtTransformRecord {
    uint32_t kind;
    uint32_t name;            // string-table index, 0xFFFFFFFF for none
    uint32_t firstParameter;  // float-pool index, 0xFFFFFFFF together with a count of 0
    uint32_t parameterCount;  // the kind's parameter count
};
static_assert(sizeof(DtTransformRecord) == 16, "four words as stored");

// Parameters a transform of that kind takes: 9, 16, 4, 3, 7, 3 for kinds 0-5, 0 for others.
uint32_t TransformParamCount(uint32_t kind);

// Re-bases one transform's parameters (TransformParamCount(kind) floats) for the change of frame
// given by m and its inverse in row layout (three rows of the inverse's linear part, each followed
// by that row's translation component). Unknown kinds are left alone.
void TransformParams(const Mat34& m, const float* inverseRows, uint32_t kind, float* parameters);
