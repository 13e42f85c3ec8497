// AspectMovementFish: a fish's life in the tank: sizing and growth pose from its simulated length,
// sensing by cones and a sphere, steering (levelling, courting, food, obstacles, walls), the motion
// step with drag, the swimming wave of the spine and the buoyancy of a dead fish.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "vis/Aspect.h"

class GameActor;
class VisTank;

// One sensing cone: its template's length factor, the probe vector in the fish's frame, the cone
// cosine, how much of it is free (1 = clear) and the actor it hit (uncounted, null for none).
struct FishProbe {
    float lengthFactor;
    Vec3 vector;
    float coneCos;
    float freeFraction;
    GameActor* hitActor;
};

// The constant templates of the five probes: length factor, forward, side and up coefficients,
// cone cosine before the first sensing.
struct FishProbeTemplate {
    float lengthFactor;
    float forward, side, up;
    float coneCos;
};
extern const FishProbeTemplate kFishProbeTemplates[5];

// Joints the spine override turns at most.
const uint32_t kFishMaxSpineJoints = 8;
// Sensings one update runs at most, whatever its step.
const uint32_t kFishMaxSensingsPerUpdate = 8;

// sat(x): -1 below -3, 1 above 3, else x·(27 + x²) / (27 + 9·x²).
float FishSaturate(float x);
// The weight of an attraction of size a: min(a, 1, 15 / a), 0 for a = 0 (and for sizes that are
// not finite, which cannot be weighed).
float FishAttractionWeight(float a);
// Adds to A the pull of a target at offset d with velocity u on a fish of velocity v: with
// d' = d + 0.5·(u - v), (225 / |d'|²)·d'/|d'|. A target exactly where the fish will be
// (|d'| = 0), or one whose pull is not finite, adds nothing.
void FishAddAttraction(Vec3& A, const Vec3& d, const Vec3& u, const Vec3& v);
// The growth fraction of length L between the free-swimming length F and the top length
// (F when F > 2J, else min(2J, A / 2)): 0 for an empty range, else clamped to [0, 1] (0 when it
// cannot be computed).
float FishGrowthFraction(float L, float A, float J, float F);

class AspectMovementFish : public Aspect {
public:
    // Reads the entry's factors, axes (normalised; forward (1, 0, 0) and upward (0, 0, 1) when
    // they have no length) and spine joints, binds to the owner's scene, copies the probe templates
    // and draws the first sensing delay from the fish construction's generator.
    AspectMovementFish(GameActor* owner, const JsonValue& entry, const JsonValue& prototype);
    // Releases the neighbours, then the scene binding.
    ~AspectMovementFish() override;

    // "AspectMovementFish".
    StringView TypeName() const override;
    // Sizes and poses the fish from its record, lets a larva sink as a body, else senses and moves
    // it, bends the spine, and keeps it inside the tank. True always.
    bool Update(float dt) override;
    // Releases every neighbour reference.
    void Detach() override;

    // One motion step of h seconds: steering (or buoyancy for a dead fish), drag, position and
    // orientation, the swimming wave.
    void Integrate(float h);
    // Counts the timer down by dt and runs a sensing for every 1/8 s passed (at most eight).
    void Sense(float dt);
    // One sensing: body radius, look-ahead, the five cones and the neighbours within 30.
    void SenseOnce();
    // The velocity and angular-velocity increments of this step (world frame, times h).
    void Steer(float h, Vec3& dv, Vec3& dw);
    // Behaviours, each updating the steering vector w (fish frame) and the thrust tau.
    void Court(Vec3& w, float& tau);
    void SeekFood(Vec3& w, float& tau);
    void AvoidProbes(Vec3& w, float& tau);
    void AvoidPlane(const Vec4& plane, Vec3& w, float& tau);
    // The attraction blend of A with gain G into w and tau.
    void BlendAttraction(const Vec3& A, float G, Vec3& w, float& tau) const;
    // The increments of a dead fish: the water's pressure on its box and a constant weight.
    void Buoyancy(Vec3& dv, Vec3& dw) const;

    // Half the extent of the visual's local box along an axis (0, 1, 2), unscaled; 0 without a
    // visual or for an empty or non-finite box.
    float HalfExtent(uint32_t axis) const;
    // The owner's tank world, or null.
    VisTank* Tank() const;

    AspectSceneBinding binding;
    float timer;
    float bodyRadius = 0.0f;
    float lookAhead = 0.0f;
    FishProbe probes[5];
    int32_t spineNodes[kFishMaxSpineJoints];
    Quat spineRotations[kFishMaxSpineJoints];
    uint32_t jointCount = 0;
    float phase = 0.0f;
    float speedfactor = 50.0f;
    float ampfactor = 0.3f;
    Vec3 forward;
    Vec3 upward;
    Vec3 side;
    float eggMass = 0.0f;
    Array<SharedRef> neighbours;   // GameActor
    // What the last update found: the growth fraction applied (-1 when none) and the sensings
    // run so far.
    float lastGrowth = -1.0f;
    uint32_t sensings = 0;
};
