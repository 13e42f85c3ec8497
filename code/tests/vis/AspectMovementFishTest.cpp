// Fish movement: construction (axes, spine joints, probes, timer), the update's sizing, growth
// pose, larvae, pause and clamp, the motion step with drag and the swimming wave, and the dead
// fish's buoyancy.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FishTestSupport.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"

using namespace vistest;

namespace {

using FishTest = FishWorldTest;

// Nothing checks the pointer from As, here or in A below, so the handle must be filled and has to
// outlive the reference.
VisTank& T(const SharedRef& world) { return *world.As<VisTank>(); }
GameActor& A(const SharedRef& actor) { return *actor.As<GameActor>(); }

void ExpectNear(const Vec3& got, const Vec3& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

}  // namespace

// An axis given in part takes 0 for the components left out, so {y: -2} becomes (0, -1, 0). One
// that is zero or has a component that is no number falls back whole to its default, +x forward or
// +z upward. The squared length of (3e38, 3e38, 0) overflows a float, yet the result must still be
// (r, r, 0).
TEST_F(FishTest, AxesAreNormalisedWithTheirDefaults) {
    struct Case {
        const char* entry;
        Vec3 forward, upward;
    };
    const float r = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"{}", {1, 0, 0}, {0, 0, 1}},
        {"{forward: {x: 0, y: 0, z: 0}}", {1, 0, 0}, {0, 0, 1}},
        {"{forward: {y: -2}}", {0, -1, 0}, {0, 0, 1}},
        {"{forward: {x: 1, y: 1}}", {r, r, 0}, {0, 0, 1}},
        {"{forward: {x: \"nan\", y: 1}}", {1, 0, 0}, {0, 0, 1}},
        {"{forward: {x: 3e38, y: 3e38}}", {r, r, 0}, {0, 0, 1}},
        {"{upward: {y: 0.5}, forward: {x: 2}}", {1, 0, 0}, {0, 1, 0}},
        {"{upward: {x: 0, y: 0, z: 0}}", {1, 0, 0}, {0, 0, 1}},
    };
    SharedRef owner(GameActor::Create(JsonOf("{id: 1, pid: \"slab\"}"), nullptr));
    for (const Case& c : cases) {
        AspectMovementFish fish(&A(owner), JsonOf(c.entry), *g_prototypeDb.Find("slab"));
        ExpectNear(fish.forward, c.forward, 1e-6f, c.entry);
        ExpectNear(fish.upward, c.upward, 1e-6f, c.entry);
        ExpectNear(fish.side, Vec3::Cross(c.upward, c.forward), 1e-6f, std::string(c.entry) + ": side = up x forward");
        EXPECT_EQ(fish.speedfactor, 50.0f);
        EXPECT_EQ(fish.ampfactor, 0.3f);
        EXPECT_GE(fish.timer, 0.0f);
        EXPECT_LT(fish.timer, 0.125f);
        EXPECT_EQ(fish.jointCount, 0u) << "an unbound fish has no spine";
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(fish.probes[k].lengthFactor, k < 3 ? 1.0f : 0.7f);
            EXPECT_EQ(fish.probes[k].coneCos, 0.7071f);
            EXPECT_EQ(fish.probes[k].freeFraction, 0.0f);
            EXPECT_EQ(fish.probes[k].hitActor, nullptr);
        }
    }
    AspectMovementFish fish(&A(owner), JsonOf("{speedfactor: 7, ampfactor: \"0.5\"}"), *g_prototypeDb.Find("slab"));
    EXPECT_EQ(fish.speedfactor, 7.0f);
    EXPECT_EQ(fish.ampfactor, 0.5f);
}

// A listed name keeps its place even if the scene lacks it: a missing name or nil becomes node -1,
// so joint numbers stay aligned with the list. Ten names are cut to the first eight, repeats
// included. An empty list gives no joints, whereas an absent or non-list value gives four joints
// that find no node here.
TEST_F(FishTest, SpineJointsByNameAtMostEight) {
    SharedRef owner(GameActor::Create(JsonOf("{id: 1, pid: \"guppy\"}"), nullptr));
    ASSERT_TRUE(FishOf(owner)) << "\"fish-movement\" builds the fish aspect";
    ASSERT_TRUE(FishOf(owner)->binding.Scene()) << "the COLLADA fish binds";
    const DrScene& scene = *FishOf(owner)->binding.Scene();
    struct Case {
        const char* entry;
        std::vector<int32_t> nodes;
    };
    const int32_t j0 = scene.FindNamedIndex("joint0"), j1 = scene.FindNamedIndex("joint1"),
                  j4 = scene.FindNamedIndex("joint4");
    ASSERT_GE(j0, 0);
    const Case cases[] = {
        {"{spinejoints: [\"joint0\", \"joint1\", \"joint2\", \"joint3\", \"joint4\", \"joint0\", \"joint1\", "
         "\"joint4\", \"joint0\", \"joint1\"]}",
         {j0, j1, scene.FindNamedIndex("joint2"), scene.FindNamedIndex("joint3"), j4, j0, j1, j4}},
        {"{spinejoints: [\"joint1\", <nil>, \"gill\"]}", {j1, -1, -1}},
        {"{spinejoints: []}", {}},
        {"{}", {-1, -1, -1, -1}},
        {"{spinejoints: \"joint0\"}", {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        AspectMovementFish fish(&A(owner), JsonOf(c.entry), *g_prototypeDb.Find("guppy"));
        // Fatal on purpose: the loop indexes c.nodes up to jointCount, and a longer spine would
        // read past the vector.
        ASSERT_EQ(fish.jointCount, c.nodes.size()) << c.entry;
        for (uint32_t j = 0; j < fish.jointCount; ++j)
            EXPECT_EQ(fish.spineNodes[j], c.nodes[j]) << c.entry << " joint " << j;
    }
}

// Scale is the simulated length over the model's extent along the forward axis, so the model ends
// up L long. The mass scale follows the same rule with L no smaller than 0.5, which parts the two
// at L = 0.2. A length that is missing, zero, negative, no number or too large for a float (1e300)
// counts as 1.
TEST_F(FishTest, TheSimulatedLengthSizesTheFishAlongItsForwardAxis) {
    SharedRef world = World(R"([{id: 1, pid: "guppy", health: 1, position: {x: 0, y: 15, z: 18}}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    AspectMovementFish& fish = *FishOf(actor);
    DrScene& scene = *fish.binding.Scene();
    const Box3 b = scene.bounds;
    const float Ex = b.max.x - b.min.x, Ey = b.max.y - b.min.y;
    ASSERT_GT(Ex, 0.0f);
    ASSERT_NE(Ex, Ey);
    struct Case {
        const char* sim;
        Vec3 forward;
        float scale, body;
    };
    // The forward axis picks one extent and its sign does not matter: (0, -1, 0) divides by Ey.
    // With equal x and y components the x extent is taken.
    const Case cases[] = {
        {"{L: 3}", {1, 0, 0}, 3 / Ex, 3 / Ex},
        {"{L: 0.2}", {1, 0, 0}, 0.2f / Ex, 0.5f / Ex},
        {"{L: 3}", {0, -1, 0}, 3 / Ey, 3 / Ey},
        {"{L: 3}", {0.70710677f, 0.70710677f, 0}, 3 / Ex, 3 / Ex},
        {"{}", {1, 0, 0}, 1 / Ex, 1 / Ex},
        {"{L: 0}", {1, 0, 0}, 1 / Ex, 1 / Ex},
        {"{L: -1}", {1, 0, 0}, 1 / Ex, 1 / Ex},
        {"{L: \"nan\"}", {1, 0, 0}, 1 / Ex, 1 / Ex},
        {"{L: 1e300}", {1, 0, 0}, 1 / Ex, 1 / Ex},
    };
    for (const Case& c : cases) {
        // The update reads the length from the inventory entry afresh, so replacing sim resizes
        // the same fish.
        state.inventory.Find(1)->Set("sim", JsonOf(c.sim));
        fish.forward = c.forward;
        fish.Update(0.0f);
        EXPECT_FLOAT_EQ(A(actor).scale, c.scale) << c.sim;
        EXPECT_FLOAT_EQ(A(actor).massScale, c.body) << c.sim;
    }
    // A scene without extent along the body keeps the scale the fish has.
    state.inventory.Find(1)->Set("sim", JsonOf("{L: 5}"));
    fish.forward = Vec3{1, 0, 0};
    const float kept = A(actor).scale;
    // With L = 5 and no extent, a plain division would make the scale infinite.
    scene.bounds.max.x = scene.bounds.min.x;
    fish.Update(0.0f);
    scene.bounds = b;
    EXPECT_EQ(A(actor).scale, kept);
    EXPECT_TRUE(std::isfinite(A(actor).position.x));
}

// The fraction is (L - F) / (top - F) held to 0..1, where top is the smaller of 2J and A / 2, but
// at least F. First case: g = (2 - 1) / (3 - 1) = 0.5. When top falls to F the range is empty and
// the result is 0, even for L = 5 far above it.
TEST_F(FishTest, GrowthFractionBetweenFreeSwimmingAndTopLength) {
    struct Case {
        float L, A, J, F;
        float g;
    };
    const Case cases[] = {
        {2.0f, 6.0f, 2.0f, 1.0f, 0.5f},      // top = min(4, 3) = 3
        {5.0f, 6.0f, 1.0f, 2.0f, 0.0f},      // 2J <= F: top = F, no range
        {5.0f, 6.0f, 1.0f, 3.0f, 0.0f},      // F > 2J: top = F
        {0.5f, 6.0f, 2.0f, 1.0f, 0.0f},      // below F: clamped
        {9.0f, 6.0f, 2.0f, 1.0f, 1.0f},      // above the top: clamped
        {3.0f, 6.0f, 2.0f, 1.0f, 1.0f},      // at the top
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FishGrowthFraction(c.L, c.A, c.J, c.F), c.g) << c.L << " " << c.A << " " << c.J << " " << c.F;

    // Through the update: "physio.juvenile_length" missing with adult length 6 gives J = 2.
    SharedRef world = World(R"([{id: 1, pid: "guppy", health: 1, sim: {L: 2}, position: {x: 0, y: 15, z: 18}}])", "[1]");
    AspectMovementFish& fish = *FishOf(T(world).ActorAt(0));
    ASSERT_TRUE(fish.binding.Keyframes()) << "the \".ya\" beside the model was read";
    fish.Update(0.0f);
    EXPECT_FLOAT_EQ(fish.lastGrowth, 0.5f);
    const DrKeyframeController& keys = *fish.binding.Keyframes();
    EXPECT_EQ(fish.binding.Pose()->blendWeights.Count(), keys.blendWeights.Count());
}

TEST_F(FishTest, ALarvaSinksAsABodyUntilItReachesTheFreeSwimmingLength) {
    struct Case {
        const char* pid;
        const char* item;
        bool larva;
    };
    const float below = std::nextafter(1.0f, 0.0f);
    char exact[200];
    // Nine significant digits bring a float back unchanged; with fewer, the text could round up to
    // 1 and the larva would swim.
    std::snprintf(exact, sizeof exact, "{id: 1, pid: \"guppy\", health: 1, sim: {L: %.9g}}", double(below));
    const Case cases[] = {
        {"guppy", "{id: 1, pid: \"guppy\", health: 1, sim: {L: 1}}", false},   // L = F swims
        {"guppy", exact, true},                                                  // just below F
        {"slab", "{id: 1, pid: \"slab\", health: 1, sim: {L: 1e-6}}", false},  // no "physio.freeswim_length"
    };
    for (const Case& c : cases) {
        SharedRef world = World(std::string("[") + c.item + "]", "[1]");
        GameActor& a = A(T(world).ActorAt(0));
        // Set to the opposite of what is expected, so a pass proves that Update wrote the flag.
        a.dynamic = !c.larva;
        // Sensings from before this step must not count, hence a difference. The step of 0.2
        // exceeds the 0.125 that bounds a fresh timer, and a swimmer has to sense within it.
        const uint32_t before = FishOf(T(world).ActorAt(0))->sensings;
        FishOf(T(world).ActorAt(0))->Update(0.2f);
        EXPECT_EQ(a.dynamic, c.larva) << c.item;
        EXPECT_EQ(FishOf(T(world).ActorAt(0))->sensings > before, !c.larva) << c.item << ": larvae do not sense";
    }
}

TEST_F(FishTest, PausedFishKeepTheirMotionWhileTheDeadGatherBuoyancy) {
    // Declared before the world, which is given its address: locals are destroyed in reverse
    // order, so the world goes first.
    Game game;
    GameSetBool(game.ispaused, true);
    const std::string items = R"([{id: 1, pid: "slab", health: 1, position: {x: 1, y: 10, z: 12}},
                                  {id: 2, pid: "slab", health: 0, position: {x: -1, y: 10, z: 12}}])";
    state.SetInventory(items);
    SharedRef world(new VisTank(JsonOf("{id: 1, items: [1, 2], dimensions: {width: 60, height: 36, depth: 30}}"),
                                nullptr, &game));
    T(world).TakeOver();
    SharedRef living = T(world).ActorAt(0), dead = T(world).ActorAt(1);
    A(dead).health = 0.0f;
    // Speed, turn rate and phase start away from 0, so that damping or a running wave would show
    // as a change.
    A(living).velocity = Vec3{1, 2, 0};
    A(living).angularVelocity = Vec3{0, 0, 0.5f};
    FishOf(living)->phase = 1.0f;
    A(dead).velocity = Vec3{0, 0, 0};   // the world's first update already gave it one increment
    const Vec3 p = A(living).position, pd = A(dead).position;
    const Quat q = A(living).orientation;
    for (int i = 0; i < 3; ++i) {
        FishOf(living)->Update(0.1f);
        FishOf(dead)->Update(0.1f);
    }
    ExpectNear(A(living).velocity, Vec3{1, 2, 0}, 0.0f, "living velocity");
    ExpectNear(A(living).angularVelocity, Vec3{0, 0, 0.5f}, 0.0f, "living turn");
    ExpectNear(A(living).position, p, 0.0f, "living position");
    EXPECT_EQ(A(living).orientation.z, q.z);
    EXPECT_EQ(A(living).orientation.w, q.w);
    EXPECT_EQ(FishOf(living)->phase, 1.0f);
    ExpectNear(A(dead).position, pd, 0.0f, "dead position");
    EXPECT_GT(A(dead).velocity.z, 0.0f) << "a submerged box rises, three increments of it";
    // The dead fish stays in place while paused, so Buoyancy still gives the increment that each
    // of the three updates added.
    Vec3 one, ignored;
    FishOf(dead)->Buoyancy(one, ignored);
    EXPECT_NEAR(A(dead).velocity.z, 3 * one.z, 1e-5f);
    // The clamp still applies while paused.
    A(living).position = Vec3{100, -5, 50};
    FishOf(living)->Update(0.1f);
    ExpectNear(A(living).position, Vec3{30, 0, 36}, 0.0f, "clamped while paused");
}

// Components are clamped one by one, so a point outside on one axis keeps the other two. A NaN
// coordinate ends on the upper limit instead of staying in the position.
TEST_F(FishTest, AFishPushedOutIsPutBackOnTheBoundary) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 0, position: {x: 0, y: 15, z: 18}}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    A(actor).health = 0.0f;
    struct Case {
        Vec3 out, back;
    };
    const Case cases[] = {
        {{-31, 15, 18}, {-30, 15, 18}}, {{31, 15, 18}, {30, 15, 18}},   {{0, -1, 18}, {0, 0, 18}},
        {{0, 31, 18}, {0, 30, 18}},     {{0, 15, -2}, {0, 15, 0}},      {{0, 15, 40}, {0, 15, 36}},
        {{-99, 99, -99}, {-30, 30, 0}}, {{NAN, 15, 18}, {30, 15, 18}},
    };
    for (const Case& c : cases) {
        A(actor).position = c.out;
        // A dead fish's velocity increment is not scaled by the step, so it would pile up from
        // case to case even at a step of 0.
        A(actor).velocity = Vec3{0, 0, 0};
        FishOf(actor)->Update(0.0f);
        ExpectNear(A(actor).position, c.back, 0.0f, "put back");
    }
}

TEST_F(FishTest, TheMotionStepDragsAndTurns) {
    // A dead fish above the water: its increments are only the weight, so the drag shows alone.
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 0, position: {x: 0, y: 15, z: 30}}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    GameActor& a = A(actor);
    a.health = 0.0f;
    a.position = Vec3{0, 15, 40};   // above the surface at 36
    a.velocity = Vec3{10, 0, 0};
    a.angularVelocity = Vec3{0, 0, 1};
    // Drag and weight change the velocity first, and the position then moves with the new
    // velocity. Here kF = 0.1001, so the x speed falls from 10 to 8.999 and the fish moves 0.8999.
    FishOf(actor)->Integrate(0.1f);
    const float kF = 0.1f * 0.1f * 10.01f;
    EXPECT_FLOAT_EQ(a.velocity.x, 10.0f - kF * 10.0f) << "drag along the body";
    EXPECT_FLOAT_EQ(a.velocity.z, -0.25f) << "the weight is not multiplied by h";
    EXPECT_FLOAT_EQ(a.angularVelocity.z, 0.5f) << "yaw damping capped at 0.5";
    EXPECT_FLOAT_EQ(a.position.x, 0.1f * a.velocity.x);
    // A quaternion stores half the angle, so 0.05 means a turn of 0.1 about z, as much as the
    // starting rate 1 covers in h = 0.1.
    EXPECT_FLOAT_EQ(a.orientation.z, std::sin(0.05f));
    EXPECT_FLOAT_EQ(a.orientation.w, std::cos(0.05f));
    // Across the body the drag is ten times stronger, capped at 0.5 of the speed.
    a.velocity = Vec3{0, 10, 0};
    a.angularVelocity = Vec3{0, 0, 0};
    FishOf(actor)->Integrate(0.1f);
    // Ten times kF is 1.001, which would take more than the whole speed and reverse the fish; the
    // cap of 0.5 leaves 5.
    EXPECT_FLOAT_EQ(a.velocity.y, 5.0f);
}

TEST_F(FishTest, TheSwimmingWaveBendsTheSpineBehindItsFirstJoint) {
    SharedRef world = World(R"([{id: 1, pid: "guppy", health: 1, sim: {L: 3}, position: {x: 0, y: 15, z: 18}}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    AspectMovementFish& fish = *FishOf(actor);
    ASSERT_EQ(fish.jointCount, kFishTestJoints);
    for (int i = 0; i < 20; ++i)
        fish.Update(0.05f);
    // The phase wraps at 2π instead of growing, which would cost it precision over a long swim.
    EXPECT_GE(fish.phase, 0.0f);
    EXPECT_LT(fish.phase, 6.2831855f);
    EXPECT_EQ(fish.spineRotations[0].z, 0.0f) << "joint 0 never bends";
    EXPECT_EQ(fish.spineRotations[0].w, 1.0f);
    bool bent = false;
    // Joints bend about z only, so x and y stay exactly 0. One bent joint is enough, since another
    // may pass through 0 at this moment of the wave.
    for (uint32_t j = 1; j < fish.jointCount; ++j) {
        EXPECT_EQ(fish.spineRotations[j].x, 0.0f);
        EXPECT_EQ(fish.spineRotations[j].y, 0.0f);
        bent = bent || fish.spineRotations[j].z != 0.0f;
    }
    EXPECT_TRUE(bent) << "a swimming fish bends its tail";
    // The override turns the joint's local matrix before composition: joint 1's composed matrix
    // carries its rotation.
    const DrAnimController& pose = *fish.binding.Pose();
    for (uint32_t i = 0; i < pose.nodeMatrices.Count(); ++i)
        for (float x : pose.nodeMatrices[i].linear.m)
            EXPECT_TRUE(std::isfinite(x));
    // A dead fish straightens.
    A(actor).health = 0.0f;
    // One update is enough: the joints return to no rotation at once, without easing out.
    fish.Update(0.05f);
    for (uint32_t j = 0; j < fish.jointCount; ++j)
        EXPECT_EQ(fish.spineRotations[j].z, 0.0f) << j;
}

// Buoyancy gives an increment of velocity and one of turn rate for the pose set by hand. The
// weight is a constant -0.25. Under water the lift is the box's volume over N, 4 · 2 · 2 / 40 =
// 0.4, so dv.z = 0.15. Tilt does not alter it: the pressures on a box wholly under water add up to
// a plain upward push without torque about its centre.
TEST_F(FishTest, ADeadFishFloatsByThePressureOnItsBox) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 0}, {id: 2, pid: "bare", health: 0}])", "[1, 2]");
    SharedRef actor = T(world).ActorAt(0);
    GameActor& a = A(actor);
    // The slab: hx = 2, hy = 1, hz = 1 at scale 1; L = 4, N = 4 · 2 · (2 + 1 + 2) = 40.
    const float N = 40.0f;
    struct Case {
        const char* name;
        float z;
        Quat q;
        Vec3 dv;
        bool torqueFree;
    };
    const Quat tilted = AxisAngle(Vec3{0.6f, 0.0f, 0.8f}, 1.1f);
    const Case cases[] = {
        {"above the surface", 40.0f, {0, 0, 0, 1}, {0, 0, -0.25f}, true},
        {"above, tilted", 50.0f, tilted, {0, 0, -0.25f}, true},
        {"submerged", 10.0f, {0, 0, 0, 1}, {0, 0, 8 * 2 / N - 0.25f}, true},
        {"submerged, tilted", 10.0f, tilted, {0, 0, 8 * 2 / N - 0.25f}, true},
    };
    for (const Case& c : cases) {
        a.position = Vec3{0, 15, c.z};
        a.orientation = c.q;
        // Buoyancy is called without an update, so the rotation derived from the orientation has
        // to be refreshed by hand after each change.
        a.RefreshRotation();
        Vec3 dv, dw;
        FishOf(actor)->Buoyancy(dv, dw);
        ExpectNear(dv, c.dv, 1e-5f, c.name);
        ExpectNear(dw, Vec3{0, 0, 0}, 1e-4f, c.name);
    }
    // Half under, tilted: pushed up less than when submerged, and turned.
    a.position = Vec3{0, 15, 36};
    a.orientation = tilted;
    a.RefreshRotation();
    Vec3 dv, dw;
    FishOf(actor)->Buoyancy(dv, dw);
    EXPECT_GT(dv.z, -0.25f);
    EXPECT_LT(dv.z, 8 * 2 / N - 0.25f);
    EXPECT_GT(Vec3::LengthSquared(dw), 0.0f);
    // No visual: only the weight, no torque.
    SharedRef bare = T(world).ActorAt(1);
    ASSERT_FALSE(A(bare).visual);
    A(bare).position = Vec3{0, 15, 10};
    FishOf(bare)->Buoyancy(dv, dw);
    ExpectNear(dv, Vec3{0, 0, -0.25f}, 0.0f, "no visual");
    ExpectNear(dw, Vec3{0, 0, 0}, 0.0f, "no visual");
    // Detach lets the neighbours go.
    Place(actor, Vec3{0, 15, 18});
    FishOf(actor)->SenseOnce();
    // Checked before Detach, as an empty list afterwards proves nothing unless it was filled
    // first.
    EXPECT_GT(FishOf(actor)->neighbours.Count(), 0u);
    FishOf(actor)->Detach();
    EXPECT_EQ(FishOf(actor)->neighbours.Count(), 0u);
}
