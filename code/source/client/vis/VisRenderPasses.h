// VisRenderPasses: the cameras, projections and pass constants of the tank's six render passes:
// the main camera, cameras compressed or mirrored across glass and water, fitted projections.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "scene/render/DrPassConstants.h"

class DrRenderQueue;
class GameTankView;

// Ambient colours of every tank pass, from the three angles 90, -30 and -150 degrees.
extern const Vec3 kVisAmbientA;
extern const Vec3 kVisAmbientB;

// The frame of row-major 3x4 M applied to T: axes M x axis, origin M x origin plus M's fourth column.
Mat34 ApplyViewToFrame(const float view[3][4], const Mat34& frame);
// The projection that makes the quad's (origin, u, v) projected bounding rectangle, clipped to the
// slopes -1..1, fill the target: columns (sx, 0, 0, 0), (0, sy, 0, 0), (-cx, -cy, 1, 1), (0, 0, -0.2, 0).
// An axis whose clipped span is empty gets scale and shift 0; a corner at or behind the eye plane
// (or a camera without an inverse) makes both axes span -1..1.
Mat4 FitQuadProjection(const Mat34& camera, const Mat34& quad);

// The window's projection for width / height a: x by 1 / min(1, a), y by max(1, a), clip z =
// depth - 0.2, clip w = depth.
Mat4 VisMainProjection(float aspect);
// The main camera from the game camera: forward = unit(target - eye) x zoom, right =
// unit(forward x z), up = unit(right x forward), origin eye. False, camera untouched, when the
// result has no inverse or is not finite (eye at the target, zoom 0, a vertical view).
bool VisMainCamera(const Vec3& eye, const Vec3& target, float zoom, Mat34& camera);
// The refraction factor of the quad for the eye: sqrt((1 - 0.7 s) / (1 - s)), s the squared share of
// unit(eye - quad centre) along the quad's plane axes axisA and axisB (0 x, 1 y, 2 z); an eye at the
// centre takes s = 0 and s is at most 0.999, so the factor stays finite.
float VisRefractionFactor(const Mat34& quad, const Vec3& eye, int axisA, int axisB);
// The camera compressed across the plane coordinate[axis] = plane by f: that component of the three
// axes times f, the eye's moved to plane + f x (eye - plane). f = -1 mirrors.
Mat34 VisCompressCamera(const Mat34& camera, int axis, float plane, float f);
// The 4x4 forms: a row-major 3x4 completed by the row (0, 0, 0, 1); a frame's columns (u, 0),
// (v, 0), (normal, 0), (origin, 1).
Mat4 VisViewMatrix4(const float view[3][4]);
Mat4 VisFrameMatrix4(const Mat34& frame);
// True when every element is finite.
bool VisIsFinite(const Mat34& m);
bool VisIsFinite(const Mat4& m);

// Appends a pass constants block to the queue for the camera and projection: header 12 with bit 3
// cleared when mirrored, the camera's view, the ambient colours, the light of the tank's lamp (else
// (0.0001, 0.0001, 0.0001) at (0, 0, H)) and the absorption of the water's dissolved matter. Null
// when the queue takes no more blocks.
DrPassConstants* AppendPassConstants(DrRenderQueue& queue, const Mat34& camera, const Mat4& projection, bool mirrored,
                                     GameTankView* tank);
