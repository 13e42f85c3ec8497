// AspectAnimationPlant: a plant's skeleton swaying in the water, each "JOINT" node a damped
// rotational spring about its rest rotation kicked by a small random force.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "vis/Aspect.h"

class AspectAnimationPlant : public Aspect {
public:
    // Reads "mbase", "mleaf", "k", "d", "f" (1.0 when missing; masses not above 0 or not finite
    // count as 1.0), binds to the owner's scene and sets up its joints at rest for the owner's age.
    AspectAnimationPlant(GameActor* owner, const JsonValue& entry, const JsonValue& prototype);
    // "AspectAnimationPlant".
    StringView TypeName() const override;
    // Re-poses when the age changed, then one spring step of every joint into the pose and the
    // pose composed; true exactly when the plant has joints.
    bool Update(float dt) override;

    // Lists the scene's nodes whose "type" is exactly "JOINT", in node order, and each node's
    // place among them (-1 for the others).
    void FindJoints();
    // Masses from the number of joints each joint carries through an unbroken chain of joints:
    // mbase for the most, mleaf for none (all mleaf when no joint carries another).
    void ComputeJointMasses();
    // Every joint at rest with no angular velocity: the rest rotation and scale from the
    // keyframes at the growth time of the last age (or the scene's locals without keyframes).
    void InitJoints();

    AspectSceneBinding binding;
    Array<uint32_t> joints;        // scene node indices
    Array<int32_t> jointSlot;      // per scene node: its place in joints, or -1
    Array<float> mass;
    Array<Vec3> angularVelocity;
    Array<Quat> rotation;          // current local rotation
    Array<Quat> inverseRest;
    Array<float> scale;
    float mbase = 1.0f, mleaf = 1.0f, k = 1.0f, d = 1.0f, f = 1.0f;
    float lastAge = 0.0f;
    bool bound = false;
};

// The generator of the plants' random force, shared by every plant (main thread only).
extern uint32_t g_plantRandom;
