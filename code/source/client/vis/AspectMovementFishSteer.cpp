// AspectMovementFish's senses and decisions: the cones and the neighbours, the steering with its
// behaviours (courting and spawning, food, obstacles, the tank's boundaries) and the blend of
// attractions.
#include <cmath>

#include "core/NumberFormat.h"
#include "game/Game.h"
#include "gamedb/GameDatabases.h"
#include "scene/geo/Segment.h"
#include "scene/render/DrInstance.h"
#include "vis/AspectMovementFish.h"
#include "vis/GameActor.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

// Index (0, 1, 2) of the component of v with the largest magnitude, as HalfExtent expects it. Ties
// keep the lower index because both comparisons are strict: (0, 0, 1) gives 2, (1, 1, 0) gives 0.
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

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

}  // namespace

// The timer holds the time left until the next sensing and goes below zero when one is due. From
// 0, a step of 0.25 s leaves -0.25, so two sensings run and the timer is back at 0; a step of 2 s
// runs eight and drops the remaining second.
void AspectMovementFish::Sense(float dt) {
    timer -= dt;
    if (!std::isfinite(timer)) {
        timer = 0.0f;   // a timer that cannot count down starts again
        return;
    }
    uint32_t runs = 0;
    while (timer < 0.0f && runs < kFishMaxSensingsPerUpdate) {
        timer += 0.125f;
        SenseOnce();
        ++runs;
    }
    if (timer < 0.0f)
        timer = 0.0f;   // a step too long to catch up with: what is left over is dropped
}

void AspectMovementFish::SenseOnce() {
    ++sensings;
    GameActor& a = *owner;
    const Mat3& R = a.rotation;
    const Vec3 Fw = Mat3::MultiplyVec3(R, forward);
    // The body is taken to be as thick as the larger of its half height and half width, so the
    // cones below are wide enough for both.
    bodyRadius = std::fmax(HalfExtent(DominantAxis(upward)), HalfExtent(DominantAxis(side))) * a.scale;
    const float speed = Vec3::Dot(a.velocity, Fw);
    const float halfLength = HalfExtent(DominantAxis(forward)) * a.scale;
    // The fish looks as far ahead as it swims in three seconds, but at least to its own nose.
    // Swimming backwards gives a negative speed, which loses to the half length.
    lookAhead = std::fmax(halfLength, 3.0f * speed);
    if (!std::isfinite(lookAhead))
        lookAhead = std::isfinite(halfLength) ? halfLength : 0.0f;
    // C is the tangent of half the angle that the body radius covers at the look-ahead distance,
    // and coneCos is the cosine of that half angle. A radius of 3 at distance 4 gives C = 1/3 and
    // coneCos of about 0.949; a faster fish gets narrower cones.
    const float C = std::tan(std::atan2(bodyRadius, lookAhead) / 2.0f);
    const float coneCos = 1.0f / std::sqrt(1.0f + C * C);

    VisTank* tank = Tank();
    SharedRef self(&a);
    for (uint32_t k = 0; k < 5; ++k) {
        FishProbe& probe = probes[k];
        const FishProbeTemplate& t = kFishProbeTemplates[k];
        Vec3 p = forward * t.forward + side * (2.0f * C * t.side) + upward * (2.0f * C * t.up);
        const float n = Length(p);
        // The direction is normalised before it is stretched, so the tilt given by C does not
        // change the probe's length. A zero direction becomes the zero vector instead of a
        // division by zero.
        p = n > 0.0f ? p * (lookAhead * probe.lengthFactor / n) : Vec3{0.0f, 0.0f, 0.0f};
        probe.vector = p;
        probe.coneCos = coneCos;
        // The result is reset before the skip below: a fraction of 1 makes AvoidProbes neither
        // brake nor turn, so a skipped cone leaves nothing behind from the sensing before.
        probe.freeFraction = 1.0f;
        probe.hitActor = nullptr;
        // A cone of no length, or of no readable direction, meets nothing.
        if (!tank || !(lookAhead > 0.0f) || !std::isfinite(Vec3::LengthSquared(p)))
            continue;
        const Segment segment{Mat3::MultiplyVec3(R, p), a.position};
        // The cone starts inside the fish: its own body is not an obstacle.
        const RayCastHit hit = tank->index.RayCast(segment, coneCos, 0, self);
        if (hit.denominator != 0.0f)
            probe.freeFraction = hit.numerator / std::fabs(hit.denominator);
        probe.hitActor = dynamic_cast<GameActor*>(hit.actor);
        // The nearer of actor and wall decides: an actor at 0.6 and a wall at 0.4 leave 0.4.
        // hitActor keeps naming the actor even when the wall is closer.
        for (const Vec4& plane : tank->planes) {
            const HitFraction wall = IntersectSegmentPlane(segment, 0.0f, plane);
            if (wall.denominator != 0.0f)
                probe.freeFraction = std::fmin(probe.freeFraction, wall.numerator / std::fabs(wall.denominator));
        }
    }

    // The list keeps its buffer: sensing runs eight times a second.
    neighbours.SetCount(0, true);
    if (tank)
        tank->index.QuerySphere(neighbours, GeoQuerySphere{30.0f, a.position});
}

void AspectMovementFish::Steer(float h, Vec3& dv, Vec3& dw) {
    GameActor& a = *owner;
    const Mat3& R = a.rotation;
    const Vec3 Fw = Mat3::MultiplyVec3(R, forward);
    const Vec3 Sw = Mat3::MultiplyVec3(R, side);
    const float u1 = VisCounterDraw(), u2 = VisCounterDraw(), u3 = VisCounterDraw();
    const Vec3 noise{0.002f * u1 - 0.001f, 0.002f * u2 - 0.001f, 0.002f * u3 - 0.001f};
    // Fw.z and Sw.z are zero when the fish's nose and side are level, so these two turns fade out
    // as it levels. Roll is corrected six times as strongly as pitch.
    Vec3 w = noise + side * (0.5f * Fw.z) - forward * (3.0f * Sw.z);
    float tau = 0.0f;
    VisTank* tank = Tank();
    // A world still being built has no game to spawn into nor food of its own.
    const bool shown = tank && tank->takenOver;
    // The order sets the priority. Each behaviour scales down the wishes already in w and tau by
    // its own weight before adding its own, so obstacles and walls, which come last, can override
    // courting and food.
    if (a.male && shown)
        Court(w, tau);
    if (shown)
        SeekFood(w, tau);
    AvoidProbes(w, tau);
    if (tank)
        for (const Vec4& plane : tank->planes)
            AvoidPlane(plane, w, tau);

    // Each turn component is limited smoothly to ±2, reached at a wish of ±6. A wish of 2 becomes
    // 2·28/36, about 1.56.
    const float af = 2.0f * FishSaturate(Vec3::Dot(w, forward) / 2.0f);
    const float as = 2.0f * FishSaturate(Vec3::Dot(w, side) / 2.0f);
    const float au = 2.0f * FishSaturate(Vec3::Dot(w, upward) / 2.0f);
    dw = Mat3::MultiplyVec3(R, forward * af + side * as + upward * au) * h;
    // Without a tank the width is 0, so the fish still turns but gets no thrust. In a tank of
    // width 80, a fish of scale 1 with tau = 1 gains 0.778·10·h of speed.
    const float W = tank ? tank->width : 0.0f;
    dv = Fw * (FishSaturate(tau) * a.scale * (W * 0.125f) * h);
}

// The weight shares w and tau between the old wishes and this attraction: |A| = 0.5 gives one
// half, |A| from 1 to 15 replaces them fully, and |A| = 30 gives one half again.
void AspectMovementFish::BlendAttraction(const Vec3& A, float G, Vec3& w, float& tau) const {
    const float weight = FishAttractionWeight(Length(A));
    if (weight == 0.0f)
        return;   // nothing attracts: the wishes stay as they are
    const Mat3& R = owner->rotation;
    const Vec3 Fw = Mat3::MultiplyVec3(R, forward);
    const Vec3 Sw = Mat3::MultiplyVec3(R, side);
    const Vec3 Uw = Mat3::MultiplyVec3(R, upward);
    // Only the parts of A across the swimming direction turn the fish, so a target dead ahead
    // gives no turn.
    const Vec3 turn = side * (-G * Vec3::Dot(Uw, A)) + upward * (G * Vec3::Dot(Sw, A));
    w = w * (1.0f - weight) + turn * weight;
    const float ahead = std::fmax(0.0f, Vec3::Dot(Fw, A));
    // The eighth power gives thrust almost only when the fish already faces a strong pull: ahead =
    // 0.5 drives 0.008, 0.9 drives 0.86, and from about 0.917 on it is the full 1. The fish thus
    // turns first and swims after.
    const float drive = std::fmin(1.0f, std::fmax(0.0f, 2.0f * std::pow(ahead, 8.0f)));
    tau = (1.0f - weight) * tau + weight * 0.5f * drive;
}

void AspectMovementFish::Court(Vec3& w, float& tau) {
    GameActor& a = *owner;
    VisTank* tank = Tank();
    Game* game = tank ? tank->game : nullptr;
    Vec3 A{0.0f, 0.0f, 0.0f};
    // By index, each neighbour held while it is looked at: a hatching runs the game's scripts,
    // which may change the tank.
    for (uint32_t i = 0; i < neighbours.Count(); ++i) {
        SharedRef held = neighbours[i];
        GameActor* n = held.As<GameActor>();
        if (!n || n == &a || n->category != kActorCategory_Population || n->male || !n->pid.Equals(a.pid))
            continue;
        const AspectMovementFish* f = dynamic_cast<const AspectMovementFish*>(n->FindAspect("AspectMovementFish"));
        if (!f)
            continue;
        // Twenty eggs need an egg mass of about 0.011. The negated comparison below also turns
        // away a count that is not a number.
        const float eggs = std::floor(f->eggMass / 0.00055f);
        if (!(eggs >= 20.0f))
            continue;
        const Vec3 d = n->position - a.position;
        // From a distance of 2 on, the female only attracts; closer than that she spawns and adds
        // no pull.
        if (Length(d) >= 2.0f) {
            FishAddAttraction(A, d, n->velocity, a.velocity);
            continue;
        }
        // Two draws of 0.5 give a brood of 6. Adding two draws favours the middle of the range
        // over its ends, and the brood cannot exceed the eggs she carries.
        const float c = std::round(2.0f * (VisCounterDraw() + VisCounterDraw()) + 4.0f);
        const int32_t k = int32_t(std::fmin(eggs, c));
        const DrInstance* visual = dynamic_cast<const DrInstance*>(a.visual.Get());
        float bx = 0.0f;
        if (visual) {
            const Box3 box = Box3::Transform(visual->matrix, visual->bounds);
            bx = box.max.x - box.min.x;
        }
        for (int32_t t = 0; t < k && game; ++t) {
            // Every hatching adds to the inventory and may move its items: the mother's record is
            // looked up again each time.
            const JsonValue* mother = g_gameDatabases.Inventory().Find(uint32_t(n->itemId));
            if (!mother->IsObject())
                continue;
            GameActorView* child = game->HatchFish(*mother);
            if (!child)
                continue;
            const float ux = VisCounterDraw(), uy = VisCounterDraw(), uz = VisCounterDraw();
            // The young are scattered in a cube as wide as the male's visual along the world's x
            // axis; without a visual bx is 0 and they stay where they hatched.
            const Vec3 offset{(ux - 0.5f) * bx, (uy - 0.5f) * bx, (uz - 0.5f) * bx};
            child->SetPose(child->Position() + offset, child->Orientation());
        }
        if (!game)
            continue;
        String message("You spawned ");
        message.Append(String(FormatInt(k)));
        message.Append(String(" new fish!"));
        game->gameLog.AddEntry(message);
        game->NotifyAddExperience(10 * k);
        // Looked up afresh for the same reason as in the loop: the hatchings may have moved the
        // inventory's items.
        JsonValue* mother = g_gameDatabases.Inventory().Find(uint32_t(n->itemId));
        if (mother->IsObject())
            mother->GetOrAddObject("sim")->AddMember("EGGSO")->SetDouble(0.0);
        if (VisRenderer* renderer = dynamic_cast<VisRenderer*>(game->presentation))
            renderer->MarkStaticVoxelsDirty();
    }
    BlendAttraction(A, 6.0f, w, tau);
}

void AspectMovementFish::SeekFood(Vec3& w, float& tau) {
    GameActor& a = *owner;
    VisTank* tank = Tank();
    if (!tank)
        return;
    VisParticleSystem& particles = tank->particles;
    const Vec3 Fw = Mat3::MultiplyVec3(a.rotation, forward);
    // Distances to food count from the nose, half a body length ahead of the position, so a long
    // fish does not have to bring its centre to the flake.
    const Vec3 mouth = a.position + Fw * (a.scale * HalfExtent(DominantAxis(forward)));
    Vec3 A{0.0f, 0.0f, 0.0f};
    for (uint32_t index : VisParticleSystem::FoodList) {
        // Eaten by a fish before this one in the frame, or not a flake of this tank.
        if (!particles.IsLivingFood(index))
            continue;
        const VisParticle& flake = *particles.Living(index);
        const Vec3 d = flake.position - mouth;
        // A flake within 4 of the mouth is eaten at once and no longer pulls. Freeing it makes the
        // IsLivingFood test above turn it away for the fish that follow.
        if (Length(d) < 4.0f) {
            particles.Free(index);
            continue;
        }
        FishAddAttraction(A, d, flake.velocity, a.velocity);
    }
    BlendAttraction(A, 4.0f, w, tau);
}

void AspectMovementFish::AvoidProbes(Vec3& w, float& tau) {
    const GameActor& a = *owner;
    const Vec3 Fw = Mat3::MultiplyVec3(a.rotation, forward);
    const float ff0 = probes[0].freeFraction;
    const float b = std::fmax(0.0f, 1.0f - ff0);
    // The first probe alone controls speed: the braking grows with the blocked share and the
    // forward speed. With ff0 = 0.25, tau = 0.4 and speed 2, tau becomes 0.25·0.4 - 0.75·2 = -1.4.
    const float brake = ff0 < 1.0f ? -b * std::fmax(0.0f, Vec3::Dot(a.velocity, Fw)) : 0.0f;
    tau = (1.0f - b) * tau + brake;
    Vec3 add{0.0f, 0.0f, 0.0f};
    float m = 0.0f;
    for (uint32_t k = 1; k < 5; ++k) {
        const float r = 1.0f - probes[k].freeFraction;
        const Vec3& p = probes[k].vector;
        // The signs are the reverse of those in BlendAttraction, so the fish turns away from a
        // blocked probe. The probe vectors are already in the fish's frame and need no rotation; a
        // free probe has r = 0 and adds nothing.
        add = add + side * (5.0f * r * Vec3::Dot(p, upward)) - upward * (5.0f * r * Vec3::Dot(p, side));
        m = std::fmax(m, r);
    }
    // The most blocked probe decides how much of the earlier wishes remains, while the turns of
    // all four add up in full.
    w = w * (1.0f - m) + add;
}

void AspectMovementFish::AvoidPlane(const Vec4& plane, Vec3& w, float& tau) {
    const GameActor& a = *owner;
    const Mat3& R = a.rotation;
    const Vec3 n{plane.x, plane.y, plane.z};
    const Vec3 Fw = Mat3::MultiplyVec3(R, forward);
    // A fish that has passed behind the plane counts as touching it, which keeps the divisions
    // below at 1 or more.
    const float dist = std::fmax(0.0f, Vec3::Dot(n, a.position) + plane.w);
    const float c = Vec3::Dot(Fw, n);
    float D;
    Vec3 add;
    float tauAdd;
    // Close to the wall and heading into it by more than 30 degrees: a hard turn and a brake take
    // over. D rises from 0 at c = -0.5 to 1 at c = -0.75, where nothing of the earlier wishes is
    // left.
    if (dist < 1.0f && c < -0.5f) {
        D = std::fmin(1.0f, std::fmax(0.0f, -4.0f * c - 2.0f));
        Vec3 axis = Mat3::MultiplyVec3(Mat3::Transpose(R), Vec3::Cross(n, Fw));
        // Four fifths of the part about the side axis is removed, so the fish prefers to turn
        // sideways rather than pitch. Heading exactly along the normal leaves no axis, and then
        // only the brake acts.
        axis = axis - side * (0.8f * Vec3::Dot(axis, side));
        const float a2 = Vec3::LengthSquared(axis);
        axis = a2 > 0.0f ? axis * (1.0f / std::sqrt(a2)) : Vec3{0.0f, 0.0f, 0.0f};
        add = axis * -5.0f;
        tauAdd = -0.25f;
    } else {
        const Vec3 Sw = Mat3::MultiplyVec3(R, side);
        const Vec3 Uw = Mat3::MultiplyVec3(R, upward);
        // The wall's influence falls with distance: at 4 it takes a quarter of the blend, at 1 or
        // less all of it. The turn leads towards the normal, and thrust is added only when the
        // fish already faces away from the wall.
        D = 1.0f / std::fmax(1.0f, dist);
        add = (side * (-0.3f * Vec3::Dot(Uw, n)) + upward * (0.3f * Vec3::Dot(Sw, n))) * D;
        tauAdd = std::fmax(0.0f, c / (dist + 1.0f));
    }
    // The caller runs this once per plane, so each plane also fades what the planes before it
    // asked for.
    w = w * (1.0f - D) + add;
    tau = (1.0f - D) * tau + tauAdd;
}
