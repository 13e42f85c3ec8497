// PhysActor: a scene actor that is a rigid body: placement, velocities, mass properties from the
// visual's proxy geometry, and the solver's per-step data.
#pragma once
#include <cstdint>

#include "scene/world/SceneActor.h"

class DrProxyGeometry;

// Running sums of the mass-property walk: six times the volume, the first moment times six and
// the second moment times six.
struct PhysMassSums {
    float S;
    Vec3 m;
    Mat3 M;
};

class PhysActor : public SceneActor {
public:
    // A fixed body: id -1, scale 1, identity placement, unit mass properties, sinkSpeed 12.
    PhysActor();

    // "PhysActor".
    StringView TypeName() const override;
    // Whether this candidate generates contacts with the moving body other; true here.
    virtual bool CollidesWith(PhysActor* other);

    // The principal frame in the world: {rotation, position} x scale x {principalAxes, centreOfMass}.
    void ComputeWorldMatrix(Mat34& out) const;
    // Its inverse: the principal frame's rigid inverse times the placement's rigid inverse divided by
    // the scale; a world point into the body's own frame.
    void ComputeInverseWorldMatrix(Mat34& out) const;
    // Volume, centre, principal axes and moments from the visual's proxies (unscaled). The values
    // change only when the proxies enclose a positive, finite volume with positive, finite moments.
    void ComputeMassProperties();
    // Adds one proxy instance under nodeMatrix to the sums; warns once when the matrix scales unevenly.
    static void AccumulateProxyNode(PhysMassSums& sums, const DrProxyGeometry& proxy, const Mat34& nodeMatrix);

    bool dynamic;
    int32_t id;
    float scale;
    Vec3 position;
    Vec3 velocity;
    Quat orientation;
    Mat3 rotation;
    Vec3 angularVelocity;
    float volume;
    Vec3 centreOfMass;
    Mat3 principalAxes;
    Vec3 principalMoments;
    float friction;
    bool supported;
    float sinkSpeed;
    bool touched;
    Vec3 biasVelocity;
    Vec3 biasAngularVelocity;
    float inverseMass;
    Mat3 inverseInertia;
    float massScale;
    Mat34 proxyTransform;
    Vec3 previousVelocity;   // velocity of the previous step, written by the solver
};
