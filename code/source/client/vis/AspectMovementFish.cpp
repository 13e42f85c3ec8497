// AspectMovementFish: construction, the frame's update (size, growth pose, larva, sensing, motion,
// spine, clamp), the motion step with drag and the swimming wave, the dead fish's buoyancy.
#include "vis/AspectMovementFish.h"

#include <cmath>

#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"
#include "vis/GameActor.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

// Moves a fish through its tank and bends its spine to match. Update reads the lengths from the
// records, sizes and poses the fish by growth and, unless it is still a larva, calls Sense and
// Integrate before composing the skeleton; the position is then held inside the tank. Integrate
// takes velocity changes from Steer for a living fish or Buoyancy for a dead one, applies drag
// along the body axes and turns the size of the push into the swimming wave. It leaves that wave
// in spineRotations, so it must run before the pose is built.
const FishProbeTemplate kFishProbeTemplates[5] = {
    {1.0f, 1.0f, 0.0f, 0.0f, 0.7071f},  {1.0f, 1.0f, 1.0f, 0.0f, 0.7071f},  {1.0f, 1.0f, -1.0f, 0.0f, 0.7071f},
    {0.7f, 1.0f, 0.0f, 1.0f, 0.7071f},  {0.7f, 1.0f, 0.0f, -1.0f, 0.7071f},
};

namespace {

const float kTwoPi = 6.2831855f;

bool Finite(float x) { return std::isfinite(x); }

float Component(const Vec3& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The axis of the largest |component|; a later axis wins only when strictly larger.
uint32_t DominantAxis(const Vec3& v) {
    uint32_t k = 0;
    float best = std::fabs(v.x);
    if (std::fabs(v.y) > best) {
        k = 1;
        best = std::fabs(v.y);
    }
    if (std::fabs(v.z) > best)
        k = 2;
    return k;
}

// v / |v|, or fallback when v has no length or no direction can be read from it. The length is
// taken in double so that large finite components keep their direction.
Vec3 Normalised(const Vec3& v, const Vec3& fallback) {
    const double n2 = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
    if (!(n2 > 0.0) || !std::isfinite(n2))
        return fallback;
    const double n = std::sqrt(n2);
    return Vec3{float(v.x / n), float(v.y / n), float(v.z / n)};
}

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

float Clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// A number of the record read as a double and used as a float; fallback when missing.
float ReadNumber(const JsonValue& record, const char* path, float fallback) {
    double value = 0.0;
    return JsonValue::GetDouble(record.Find(path), value) ? float(value) : fallback;
}

bool FiniteVec(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

}  // namespace

// A rational approximation of tanh. At x = 3 it gives 3 · 36 / 108 = 1, so the curve meets the
// clamped ends without a jump; x = 1 gives 28 / 36, about 0.78.
float FishSaturate(float x) {
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

// Rises with a up to 1, stays level until 15, then falls as 15 / a: 0.5 gives 0.5, 5 gives 1 and
// 30 gives 0.5. Zero, negative, infinite and NaN inputs weigh nothing.
float FishAttractionWeight(float a) {
    if (!(a > 0.0f) || !Finite(a))
        return 0.0f;
    return std::fmin(a, std::fmin(1.0f, 15.0f / a));
}

// Carries the offset d forward by half a time unit of the relative velocity u - v and pulls that
// way. The strength falls with the square of the distance: 1 at 15, 0.25 at 30.
void FishAddAttraction(Vec3& A, const Vec3& d, const Vec3& u, const Vec3& v) {
    const Vec3 ahead = d + (u - v) * 0.5f;
    const float n2 = Vec3::LengthSquared(ahead);
    if (!(n2 > 0.0f))
        return;   // the target will be where the fish is: no direction to pull in
    const Vec3 pull = ahead * (225.0f / n2 / std::sqrt(n2));
    if (FiniteVec(pull))
        A = A + pull;
}

// Places L between F and a top length. With A = 6, J = 2 and F = 0.5, top is min(4, 3) = 3, the
// range is 2.5 and L = 1.75 gives 0.5. When F exceeds 2J the range is 0, and returning early
// avoids the division.
float FishGrowthFraction(float L, float A, float J, float F) {
    const float top = F > 2.0f * J ? F : std::fmin(2.0f * J, A / 2.0f);
    const float range = top - F;
    if (range == 0.0f)
        return 0.0f;
    return Clamp01((L - F) / range);
}

AspectMovementFish::AspectMovementFish(GameActor* owner, const JsonValue& entry, const JsonValue& prototype)
    : Aspect(owner) {
    for (uint32_t j = 0; j < kFishMaxSpineJoints; ++j) {
        spineNodes[j] = -1;
        spineRotations[j] = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    }
    JsonValue::GetFloat(entry.FindMember("speedfactor"), speedfactor);
    JsonValue::GetFloat(entry.FindMember("ampfactor"), ampfactor);
    Vec3 f{0.0f, 0.0f, 0.0f}, u{0.0f, 0.0f, 0.0f};
    JsonValue::GetFloat(entry.Find("forward.x"), f.x);
    JsonValue::GetFloat(entry.Find("forward.y"), f.y);
    JsonValue::GetFloat(entry.Find("forward.z"), f.z);
    JsonValue::GetFloat(entry.Find("upward.x"), u.x);
    JsonValue::GetFloat(entry.Find("upward.y"), u.y);
    JsonValue::GetFloat(entry.Find("upward.z"), u.z);
    // Axes with a non-finite component have no direction either and take the defaults too.
    forward = Normalised(f, Vec3{1.0f, 0.0f, 0.0f});
    upward = Normalised(u, Vec3{0.0f, 0.0f, 1.0f});
    // Not normalised, so it has unit length only when the two axes are perpendicular. The defaults
    // give (0, 1, 0).
    side = Vec3::Cross(upward, forward);

    if (owner && binding.Bind(*owner, prototype)) {
        if (DrKeyframeController* keys = binding.Keyframes()) {
            keys->ResetPose();
            binding.Pose()->blendWeights = keys->blendWeights;
        }
        const DrScene& scene = *binding.Scene();
        const JsonValue* names = entry.FindMember("spinejoints");
        if (names && names->IsArray()) {
            jointCount = names->ElementCount() < kFishMaxSpineJoints ? names->ElementCount() : kFishMaxSpineJoints;
            for (uint32_t j = 0; j < jointCount; ++j) {
                String name;
                // -1 marks a joint without a node. It still fills its slot, so the others keep
                // their place in the wave, and Update skips it.
                spineNodes[j] = JsonValue::ToString(names->GetElement(j), name) && !names->GetElement(j)->IsNil()
                                    ? scene.FindNamedIndex(name)
                                    : -1;
            }
        } else {
            const char* const defaults[] = {"spine_02", "spine_03", "spine_04", "caudal_fin"};
            jointCount = 4;
            for (uint32_t j = 0; j < 4; ++j)
                spineNodes[j] = scene.FindNamedIndex(defaults[j]);
        }
    }
    for (uint32_t k = 0; k < 5; ++k)
        probes[k] = FishProbe{kFishProbeTemplates[k].lengthFactor, Vec3{0.0f, 0.0f, 0.0f}, kFishProbeTemplates[k].coneCos,
                              0.0f, nullptr};
    // Starts the timer at a random point between 0 and 0.125; the draw is made even when the
    // binding failed.
    timer = VisRandomNext(g_fishConstructionRandom) * 0.125f;
}

AspectMovementFish::~AspectMovementFish() { neighbours.Clear(); }

StringView AspectMovementFish::TypeName() const { return "AspectMovementFish"; }

void AspectMovementFish::Detach() { neighbours.Clear(); }

VisTank* AspectMovementFish::Tank() const { return owner ? dynamic_cast<VisTank*>(owner->world) : nullptr; }

// Half the visual's size along one axis before the actor's scale, which Buoyancy multiplies in. No
// visual, or a box that is empty, inverted or not finite there, gives 0.
float AspectMovementFish::HalfExtent(uint32_t axis) const {
    const DrInstance* instance = owner ? dynamic_cast<const DrInstance*>(owner->visual.Get()) : nullptr;
    if (!instance)
        return 0.0f;
    const float e = Component(instance->bounds.max, axis) - Component(instance->bounds.min, axis);
    return e > 0.0f && Finite(e) ? e / 2.0f : 0.0f;
}

bool AspectMovementFish::Update(float dt) {
    if (!owner)
        return true;
    GameActor& a = *owner;
    VisTank* tank = Tank();
    // A world being built reads the copies it was given; the game is the main thread's.
    const bool building = tank && !tank->takenOver;
    const JsonValue& item = tank ? tank->ItemRecord(a.itemId) : *g_gameDatabases.Inventory().Find(uint32_t(a.itemId));
    const JsonValue& proto = *g_prototypeDb.Find(a.pid);

    float L = ReadNumber(item, "sim.L", 1.0f);
    if (!(L > 0.0f) || !Finite(L))
        L = 1.0f;   // no length to size a fish by
    const float A = ReadNumber(proto, "physio.adult_length", 1.0f);
    const float J = ReadNumber(proto, "physio.juvenile_length", A / 3.0f);
    const float F = ReadNumber(proto, "physio.freeswim_length", 0.0f);
    eggMass = ReadNumber(item, "sim.EGGSO", 0.0f);
    if (!Finite(eggMass))
        eggMass = 0.0f;

    DrScene* scene = binding.Scene();
    if (scene) {
        const uint32_t k = DominantAxis(forward);
        const float E = Component(scene->bounds.max, k) - Component(scene->bounds.min, k);
        // A scene without extent along the body keeps the scale it has.
        if (E > 0.0f && Finite(E)) {
            // massScale treats the fish as at least 0.5 long: in a scene 4 units long, L = 0.2
            // gives a scale of 0.05 but a massScale of 0.125.
            const float s = L / E, bodyScale = std::fmax(0.5f, L) / E;
            if (Finite(s) && Finite(bodyScale)) {
                a.scale = s;
                a.massScale = bodyScale;
            }
        }
    }
    lastGrowth = -1.0f;
    if (DrKeyframeController* keys = binding.Keyframes()) {
        lastGrowth = FishGrowthFraction(L, A, J, F);
        binding.SampleGrowth(lastGrowth);
        binding.Pose()->blendWeights = keys->blendWeights;
    }

    // Without a freeswim_length F is 0 while L is above 0, so such a fish is never a larva. A
    // larva skips sensing, motion and spine but is still clamped below.
    if (L < F) {
        a.dynamic = true;   // a larva sinks and rests as a body
    } else {
        a.dynamic = false;
        Sense(dt);
        float s = 1.0f;
        if (tank && !building && tank->game)
            s = VisGameSpeedFactor(*tank->game);
        Integrate(s * dt);
        if (scene) {
            DrAnimController& pose = *binding.Pose();
            binding.LoadLocals();
            // The turns go onto the local matrices before composition, so each bend carries on to
            // the nodes below its joint.
            for (uint32_t j = 0; j < jointCount; ++j) {
                const int32_t n = spineNodes[j];
                if (n < 0 || uint32_t(n) >= pose.nodeMatrices.Count())
                    continue;
                const Mat34 turn{Quat::ToMat3(spineRotations[j]), Vec3{0.0f, 0.0f, 0.0f}};
                pose.nodeMatrices[uint32_t(n)] = Mat34::MultiplyLinear(turn, pose.nodeMatrices[uint32_t(n)]);
            }
            AspectComposeSkeleton(pose, *scene);
        }
    }

    if (tank) {
        const float W = tank->width, H = tank->height, D = tank->depth;
        // fmin also brings a coordinate that is not a number back onto the boundary.
        Vec3& p = a.position;
        // x is centred on the tank while y and z start at 0, z being the height: a width of 10
        // allows x from -5 to 5. The velocity is not touched.
        p.x = p.x < -W / 2.0f ? -W / 2.0f : std::fmin(p.x, W / 2.0f);
        p.y = p.y < 0.0f ? 0.0f : std::fmin(p.y, D);
        p.z = p.z < 0.0f ? 0.0f : std::fmin(p.z, H);
    }
    return true;
}

void AspectMovementFish::Integrate(float h) {
    GameActor& a = *owner;
    // Changes of velocity, not accelerations: they are added below without a factor of h.
    Vec3 dv{0.0f, 0.0f, 0.0f}, dw{0.0f, 0.0f, 0.0f};
    const bool alive = a.health > 0.0f;
    if (alive)
        Steer(h, dv, dw);
    else
        Buoyancy(dv, dw);

    const Mat3& R = a.rotation;
    // The body axes in world space, from the rotation matrix as it stood when the step began; only
    // the orientation is advanced below.
    const Vec3 Fw = Mat3::MultiplyVec3(R, forward);
    const Vec3 Sw = Mat3::MultiplyVec3(R, side);
    const Vec3 Uw = Mat3::MultiplyVec3(R, upward);
    const Vec3 v = a.velocity, w = a.angularVelocity;
    const float sv = Length(v) + 0.01f;
    // Drag grows with speed and differs by axis: h = 0.1 at speed 1 takes off about 0.010 of the
    // forward part, 0.101 of the sideways and 0.030 of the upward. The cap of 0.5 stops a long
    // step from reversing the motion.
    const float kF = std::fmin(0.5f, 0.1f * h * sv), kS = std::fmin(0.5f, h * sv), kU = std::fmin(0.5f, 0.3f * h * sv);
    const Vec3 v2 = v + dv - Fw * (kF * Vec3::Dot(v, Fw)) - Sw * (kS * Vec3::Dot(v, Sw)) - Uw * (kU * Vec3::Dot(v, Uw));
    const float sw = Length(w) + 0.01f;
    // The same scheme for spin, weakest about the forward axis and strongest about the upward one.
    const float jF = std::fmin(0.5f, 3.0f * h * sw), jS = std::fmin(0.5f, 10.0f * h * sw),
                jU = std::fmin(0.5f, 30.0f * h * sw);
    const Vec3 w2 = w + dw - Fw * (jF * Vec3::Dot(w, Fw)) - Sw * (jS * Vec3::Dot(w, Sw)) - Uw * (jU * Vec3::Dot(w, Uw));
    if (!FiniteVec(v2) || !FiniteVec(w2)) {
        // Nothing can be integrated from such a state: the fish stops where it is.
        a.velocity = Vec3{0.0f, 0.0f, 0.0f};
        a.angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    a.velocity = v2;
    a.angularVelocity = w2;
    a.position = a.position + v2 * h;
    const Vec3 theta = w2 * h;
    const float angle = Length(theta);
    // theta is used as a half-angle vector, so the fish turns by twice its length. Near 0 the
    // limit 1 stands in for 0 / 0.
    const float k = angle < 0.000422864f ? 1.0f : std::sin(angle) / angle;
    const Quat dq{k * theta.x, k * theta.y, k * theta.z, std::cos(angle)};
    a.orientation = Quat::Multiply(dq, a.orientation);

    const uint32_t n = jointCount;
    if (binding.Scene() && n > 0) {
        // The wave follows the steering effort: a |dv| of 0.04 gives an amplitude of 0.2 and a
        // phase rate of 10. For a dead fish both are 0, so the spine straightens.
        const float D = Length(dv);
        const float rate = alive ? 50.0f * std::sqrt(D) : 0.0f;
        const float amp = alive ? std::sqrt(D) : 0.0f;
        phase += rate * h;
        if (phase >= kTwoPi)
            phase -= kTwoPi;
        if (!(phase >= 0.0f && phase < kTwoPi))
            phase = Finite(phase) ? std::fmod(std::fabs(phase), kTwoPi) : 0.0f;   // a step too long to wrap once
        for (uint32_t j = 0; j < n; ++j) {
            // f delays and widens the bend towards the last joint. With four joints it is 0, 0.25,
            // 0.5 and 0.75, so the first never bends and each lags the one before by a quarter
            // cycle. beta is half the angle turned about z.
            const float f = float(j) / float(n);
            const float beta = std::cos(phase - kTwoPi * f) * amp * f;
            spineRotations[j] = Quat{0.0f, 0.0f, std::sin(beta), std::cos(beta)};
        }
    }
}

// Treats the visual's box as a floating body. The depths of its corners stand for the water
// pressure on the faces; P collects them for the push and b, weighted by corner position, for the
// torque.
void AspectMovementFish::Buoyancy(Vec3& dv, Vec3& dw) const {
    const GameActor& a = *owner;
    // Plain sinking, which remains the result when the box test below returns early.
    dv = Vec3{0.0f, 0.0f, -0.25f};
    dw = Vec3{0.0f, 0.0f, 0.0f};
    const float hx = HalfExtent(0) * a.scale, hy = HalfExtent(1) * a.scale, hz = HalfExtent(2) * a.scale;
    const float L = 2.0f * std::fmax(hx, std::fmax(hy, hz));
    const float N = L * 2.0f * (hx * hy + hy * hz + hz * hx);
    // Without a box (no visual, or one of no size) there is no face for the water to press on.
    if (!(N > 0.0f) || !Finite(N) || !Finite(L))
        return;
    const VisTank* tank = Tank();
    // How far the water surface lies above the fish's centre; negative once the centre is out of
    // the water.
    const float B = (tank ? tank->height : 0.0f) - a.position.z;
    const Mat3& R = a.rotation;
    float P[3] = {0.0f, 0.0f, 0.0f};
    Vec3 b[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (int c = 0; c < 8; ++c) {
        // The three low bits of c pick the corner: c = 5 is +x, -y, +z.
        const float sx = (c & 1) ? 1.0f : -1.0f, sy = (c & 2) ? 1.0f : -1.0f, sz = (c & 4) ? 1.0f : -1.0f;
        const Vec3 o = Mat3::MultiplyVec3(R, Vec3{sx * hx, sy * hy, sz * hz});
        const float s = std::fmax(0.0f, B - o.z);
        const float sigma[3] = {sx, sy, sz};
        for (int k = 0; k < 3; ++k) {
            // The corners on the negative face add, those on the positive face subtract.
            const float sign = sigma[k] < 0.0f ? 1.0f : -1.0f;
            P[k] += sign * s;
            b[k] = b[k] + o * (sign * s);
        }
    }
    const float Ak[3] = {hy * hz, hz * hx, hx * hy};
    Vec3 push{0.0f, 0.0f, 0.0f}, torque{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const Vec3 ck = R.Column(k);
        push = push + ck * (P[k] * Ak[k]);
        torque = torque + Vec3::Cross(b[k], ck) * Ak[k];
    }
    // Torque carries one more length than push, so it is divided by L once more.
    const float NL = N * L;
    // For an upright cube with half extents of 1, L is 2 and N is 12. Fully under water P[2] is 8,
    // so dv.z is 8 / 12 - 0.25, about 0.42, and it rises; push and sinking balance with its centre
    // 0.25 above the surface.
    dv = Vec3{push.x / N, push.y / N, push.z / N - 0.25f};
    dw = Vec3{torque.x / NL, torque.y / NL, torque.z / NL};
}
