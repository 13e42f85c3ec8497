// VisProxyMeshes: the flat stand-ins the reflections are drawn on (unit quads on the glass and the
// water surface) and the glass frame around the tank, compiled on the calling thread's device.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"

class DtMeshdata;

// A new mesh instance of the unit square (z = 0, two triangles, default material), compiled on the
// thread's current device. The slot receives the mesh's material (what it held is released); a
// mesh that made no material leaves it null, and owners skip a null material.
SharedRef CreateQuadProxy(SharedRef& material);
// A new mesh instance of the glass frame of a W x H x D tank with glass of thickness d, translation
// zero; the slots receive the frame material (0) and the glass material (1), null when missing.
SharedRef CreateGlassFrameProxy(float width, float height, float depth, float thickness, SharedRef& frameMaterial,
                                SharedRef& glassMaterial);
// Clears the mesh data and fills it with the frame's 36 positions and 72 triangles (material 0 the
// frame, material 1 the four top glass edges at height H + 1).
void BuildGlassFrameMesh(DtMeshdata& mesh, float width, float height, float depth, float thickness);
// Appends the rectangle's corners base, base + (a, 0, 0), base + (0, b, 0), base + (a, b, 0).
void AddRectangleVertices(DtMeshdata& mesh, const Vec3& base, float a, float b);
// Appends the triangles (p, q, r) and (r, s, p) with one material index each; 2 more primitives.
void AddQuadTriangles(DtMeshdata& mesh, uint32_t p, uint32_t q, uint32_t r, uint32_t s, uint32_t material);
