// AspectAnimationPlant: joints of the plant's scene, their masses by how much of the plant they
// carry, the rest pose at the plant's growth, and the sway of damped springs with a random force.
#include "vis/AspectAnimationPlant.h"

#include <cmath>
#include <cstring>

#include "scene/render/DrAnimController.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"
#include "vis/GameActor.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

// Sways a plant by treating each joint as a damped rotational spring. The constructor runs
// FindJoints, ComputeJointMasses and InitJoints in that order, since the later two size their
// arrays from the joints found and InitJoints needs lastAge already set. Update advances rotation
// and angularVelocity joint by joint, writes the result over freshly loaded local matrices and
// composes the pose. Deviation and velocity are both kept in half angles, so they can be combined
// directly.
uint32_t g_plantRandom = 1;

namespace {

// The game-speed factor of the owner's tank world; 1 for a world outside a game.
float SpeedFactor(const GameActor& owner) {
    const VisTank* tank = dynamic_cast<const VisTank*>(owner.world);
    return tank && tank->game ? VisGameSpeedFactor(*tank->game) : 1.0f;
}

// A mass divides the step: one that is not above 0 or not finite counts as 1.
float SaneMass(float m) { return m > 0.0f && std::isfinite(m) ? m : 1.0f; }

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

// Needs a quaternion of non-zero length; InitJoints tests for that before calling.
Quat Normalised(const Quat& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}

}  // namespace

AspectAnimationPlant::AspectAnimationPlant(GameActor* owner, const JsonValue& entry, const JsonValue& prototype)
    : Aspect(owner) {
    JsonValue::GetFloat(entry.FindMember("mbase"), mbase);
    JsonValue::GetFloat(entry.FindMember("mleaf"), mleaf);
    JsonValue::GetFloat(entry.FindMember("k"), k);
    JsonValue::GetFloat(entry.FindMember("d"), d);
    JsonValue::GetFloat(entry.FindMember("f"), f);
    mbase = SaneMass(mbase);
    mleaf = SaneMass(mleaf);
    if (!owner)
        return;
    lastAge = owner->age;
    bound = binding.Bind(*owner, prototype);
    if (!bound)
        return;
    FindJoints();
    ComputeJointMasses();
    InitJoints();
}

StringView AspectAnimationPlant::TypeName() const { return "AspectAnimationPlant"; }

void AspectAnimationPlant::FindJoints() {
    joints.Clear();
    jointSlot.Clear();
    const DrScene* scene = binding.Scene();
    if (!scene)
        return;
    for (uint32_t n = 0; n < scene->nodes.Count(); ++n) {
        const char* type = scene->GetNodeAttribute(n, "type");
        if (type && std::strcmp(type, "JOINT") == 0) {
            jointSlot.Append(int32_t(joints.Count()));
            joints.Append(n);
        } else {
            jointSlot.Append(-1);
        }
    }
}

void AspectAnimationPlant::ComputeJointMasses() {
    const DrScene* scene = binding.Scene();
    const uint32_t n = joints.Count();
    Array<uint32_t> level;
    level.AppendRepeated(n, 0u);
    uint32_t c = 0;
    // Runs backwards so that a joint's count is complete before it is added to its parent's, which
    // relies on parents preceding their children in the node list.
    for (uint32_t i = n; i-- > 0;) {
        c = level[i] > c ? level[i] : c;
        // A root joint has no parent, and neither has a joint whose parent is no joint.
        const uint32_t p = scene ? scene->nodes[joints[i]].parent : kSceneNoIndex;
        if (p == kSceneNoIndex || p >= jointSlot.Count() || jointSlot[p] < 0)
            continue;
        level[uint32_t(jointSlot[p])] += level[i] + 1;
    }
    mass.Clear();
    for (uint32_t i = 0; i < n; ++i) {
        // No joint carries another, and the share below would be 0 / 0.
        if (c == 0) {
            mass.Append(mleaf);
            continue;
        }
        // In a chain of three joints level is 2, 1, 0 and c is 2; with mbase 4 and mleaf 1 the
        // masses are 4, 2.5 and 1.
        const float share = float(level[i]) / float(c);
        mass.Append((1.0f - share) * mleaf + share * mbase);
    }
}

void AspectAnimationPlant::InitJoints() {
    const uint32_t n = joints.Count();
    angularVelocity.Resize(n);
    rotation.Resize(n);
    inverseRest.Resize(n);
    scale.Resize(n);
    const DrScene* scene = binding.Scene();
    const DrKeyframeController* keyframes = binding.Keyframes();
    // The age serves as the growth fraction, held to 0..1; a NaN age fails both tests and gives 0.
    if (keyframes)
        binding.SampleGrowth(lastAge > 1.0f ? 1.0f : lastAge > 0.0f ? lastAge : 0.0f);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t node = joints[i];
        angularVelocity[i] = Vec3{0.0f, 0.0f, 0.0f};
        Mat34 M = Mat34::Identity();
        if (keyframes && node < keyframes->nodeMatrices.Count())
            M = keyframes->nodeMatrices[node];
        else if (scene && node < scene->nodes.Count())
            M = scene->nodes[node].local;
        Quat q = Quat::FromMat3(M.linear);
        const float q2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        // A degenerate rest matrix rests at the identity.
        q = q2 > 0.0f && std::isfinite(q2) ? Normalised(q) : Quat{0.0f, 0.0f, 0.0f, 1.0f};
        const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        rotation[i] = q;
        inverseRest[i] = Quat{-q.x / n2, -q.y / n2, -q.z / n2, q.w / n2};
        // One column stands for all three, so the rest matrix is taken to be scaled uniformly.
        scale[i] = Length(M.linear.Column(0));
    }
}

bool AspectAnimationPlant::Update(float dt) {
    if (!bound)
        return false;
    // A NaN age differs from every age, itself included.
    if (!(owner->age == lastAge)) {
        lastAge = owner->age;
        // Without keyframes the rest pose does not depend on age. InitJoints also clears the
        // velocities, so the sway starts again from rest.
        if (binding.Keyframes())
            InitJoints();
    }
    DrAnimController* pose = binding.Pose();
    const DrScene* scene = binding.Scene();
    binding.LoadLocals();
    const float s = SpeedFactor(*owner);
    for (uint32_t i = 0; i < joints.Count(); ++i) {
        const float u1 = VisRandomNext(g_plantRandom);
        const float u2 = VisRandomNext(g_plantRandom);
        const float u3 = VisRandomNext(g_plantRandom);
        // The deviation from rest as a rotation vector of half the angle.
        const Quat r = Quat::Multiply(rotation[i], inverseRest[i]);
        Vec3 e{r.x, r.y, r.z};
        const float le = Length(e);
        // The vector part has the length of the half angle's sine; this rescales it to the half
        // angle itself. A 90 degree deviation about z has r.z = r.w = 0.7071 and gives e.z =
        // 0.7854. Below the threshold the two nearly agree, and a le of 0 is never divided by.
        if (le > 0.00029901f * std::fabs(r.w))
            e = e * (std::atan2(le, r.w) / le);
        Vec3& w = angularVelocity[i];
        const float lw = Length(w);
        const float E = s * dt / mass[i];
        // Random kick, spring pull, then drag that grows with the square of the speed. lw is taken
        // before any component changes, so all three axes use the same speed.
        w.x = w.x + E * (f * (u3 - 0.5f) / 60.0f - k * e.x - d * lw * w.x / 0.01f);
        w.y = w.y + E * (f * (u2 - 0.5f) / 60.0f - k * e.y - d * lw * w.y / 0.01f);
        w.z = w.z + E * (f * (u1 - 0.5f) / 60.0f - k * e.z - d * lw * w.z / 0.01f);
        const float lw2 = Length(w);
        // Limits the speed to 0.15: a speed of 0.3 is scaled by 0.5, a slower one by 1.
        if (lw2 != 0.0f)
            w = w * std::fmin(0.15f / lw2, 1.0f);
        const Vec3 theta = w * (dt * s);
        const float a = Length(theta);
        // sin(a) / a tends to 1, so tiny steps use that limit and a = 0 causes no division.
        const float kq = a < 0.000422864f ? 1.0f : std::sin(a) / a;
        const Quat dq{kq * theta.x, kq * theta.y, kq * theta.z, std::cos(a)};
        // Renormalised every step so that rounding errors do not build up.
        rotation[i] = Normalised(Quat::Multiply(dq, rotation[i]));
        const uint32_t node = joints[i];
        if (node < pose->nodeMatrices.Count()) {
            Mat3 m = Quat::ToMat3(rotation[i]);
            for (float& entry : m.m)
                entry *= scale[i];
            // Only the linear part is replaced; the node keeps the translation LoadLocals gave it.
            pose->nodeMatrices[node].linear = m;
        }
    }
    AspectComposeSkeleton(*pose, *scene);
    return joints.Count() != 0;
}
