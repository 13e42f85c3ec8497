// The rigid-body solver: hand-built contacts and small scenes for the step's rules, and scenarios
// at 60 steps a second through the world's update with a floor and four walls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "WorldTestSupport.h"
#include "scene/world/PhysSolver.h"

namespace {

const float kDt = 1.0f / 60.0f;

// A world with its actor list and solver; bodies are side-2 boxes (or none) dropped into a tank
// with a floor at z 0 and walls at x, y = +-halfWidth.
struct Tank {
    TestWorld world;
    Array<SharedRef> list;
    PhysSolver solver{&list, &world.index};
    float halfWidth = 5;

    TestActor* AddBox(Vec3 at, Vec3 velocity = {0, 0, 0}, bool withProxy = true, float sinkSpeed = 12) {
        SharedRef ref(new TestActor());
        TestActor* body = ref.As<TestActor>();
        SharedRef scene = OneNodeScene(withProxy ? std::vector<SharedRef>{BoxProxy({0, 0, 0}, {1, 1, 1})}
                                                 : std::vector<SharedRef>{});
        body->visual = scene.As<DrScene>()->CreateInstance();
        body->visual.As<DrInstance>()->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
        body->dynamic = true;
        body->id = int32_t(list.Count()) + 1;
        body->friction = 1.0f;
        body->sinkSpeed = sinkSpeed;
        body->position = at;
        body->velocity = velocity;
        body->Sync();
        body->ComputeMassProperties();
        world.AddActor(uint64_t(body->id), ref);
        list.Append(ref);
        return body;
    }
    void Frame() {
        world.BeginUpdate(kDt);
        solver.planes.Clear();
        solver.planes.Append(Vec4{0, 0, 1, 0});
        solver.planes.Append(Vec4{1, 0, 0, halfWidth});
        solver.planes.Append(Vec4{-1, 0, 0, halfWidth});
        solver.planes.Append(Vec4{0, 1, 0, halfWidth});
        solver.planes.Append(Vec4{0, -1, 0, halfWidth});
        solver.Step(kDt);
        world.EndUpdate(kDt);
    }
    TestActor* Body(uint32_t i) { return list[i].As<TestActor>(); }
    float Energy() {
        float e = 0;
        for (const SharedRef& ref : list) {
            const PhysActor* b = ref.As<PhysActor>();
            e += 0.5f * b->volume * Vec3::LengthSquared(b->velocity);
            const Vec3 w = b->angularVelocity;
            e += 0.5f * b->principalMoments.x * Vec3::LengthSquared(w);
        }
        return e;
    }
};

// How far the box's nearest axis is from vertical (1 - |cos|).
float Tilt(const PhysActor& body) {
    float best = 0;
    for (int c = 0; c < 3; ++c)
        best = std::fmax(best, std::fabs(body.rotation.Column(c).z));
    return 1 - best;
}

TEST(PhysSolver, ADroppedBoxHitsTheWallAndRestsFlat) {
    Tank tank;
    TestActor* box = tank.AddBox({2, 0, 4}, {6, 0, 0});
    const float start = box->position.z;
    float highest = start, peak = 0, nearestWall = 0;
    for (int frame = 0; frame < 600; ++frame) {
        tank.Frame();
        highest = std::fmax(highest, box->position.z);
        peak = std::fmax(peak, tank.Energy());
        nearestWall = std::fmax(nearestWall, box->position.x);
    }
    EXPECT_LE(highest, start + 1e-4f);
    EXPECT_GT(nearestWall, 3.8f);   // it reached the wall at 5 (the box is 1 wide each side)
    EXPECT_LT(box->position.x, 4.06f);
    // It settles where the floor's correction stops: 0.05 deep.
    EXPECT_GE(box->position.z, 0.95f - 1e-4f);
    EXPECT_LE(box->position.z, 1.0f);
    EXPECT_LT(Tilt(*box), 1e-3f);
    EXPECT_LT(std::sqrt(Vec3::LengthSquared(box->velocity)), 0.01f);
    EXPECT_TRUE(box->supported);
    // At rest the energy stays far below its peak: no jitter builds up, nothing creeps.
    const Vec3 rest = box->position;
    float restEnergy = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        tank.Frame();
        restEnergy = std::fmax(restEnergy, tank.Energy());
    }
    EXPECT_LT(restEnergy, 1e-4f * peak);
    EXPECT_LT(std::sqrt(Vec3::LengthSquared(box->position - rest)), 0.01f);
}

TEST(PhysSolver, AStackOfThreeComesToRest) {
    Tank tank;
    for (int k = 0; k < 3; ++k)
        tank.AddBox({0, 0, 1.05f + 2.1f * k});
    std::vector<float> start;
    for (uint32_t k = 0; k < 3; ++k)
        start.push_back(tank.Body(k)->position.z);
    for (int frame = 0; frame < 600; ++frame) {
        tank.Frame();
        for (uint32_t k = 0; k < 3; ++k)
            ASSERT_LE(tank.Body(k)->position.z, start[k] + 1e-4f) << k << " at frame " << frame;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(tank.Body(k)->position.z, 1.0f + 2.0f * k, 0.15f);
        EXPECT_LT(std::sqrt(Vec3::LengthSquared(tank.Body(k)->velocity)), 0.01f);
        EXPECT_LT(Tilt(*tank.Body(k)), 1e-3f);
    }
}

// Planes only: one step from a hand-placed state, with the contacts the step leaves listed.
TEST(PhysSolver, PlaneContactsAndTheirCorrection) {
    struct Case {
        const char* name;
        float z;
        uint32_t contacts;
        float bias;
    };
    const Case cases[] = {
        {"shallower than the slop: no correction", 0.98f, 10, 0.0f},
        {"deeper: three quarters of the excess", 0.9f, 10, 0.75f * -0.05f},
        {"deeper than the clamp", 0.5f, 10, 0.75f * -0.25f},
        {"above the floor", 1.5f, 0, 0.0f},
        {"without proxies: not even the floor", -0.5f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank tank;
        tank.AddBox({0, 0, c.z}, {0, 0, 0}, c.z >= 0);
        tank.world.BeginUpdate(0);
        tank.solver.planes.Append(Vec4{0, 0, 1, 0});
        const Vec3 before = tank.Body(0)->position;
        tank.solver.Step(0);
        // A box flat on the floor: one contact per penetrating triangle (two of the bottom, eight
        // of the sides), each at a bottom corner.
        ASSERT_EQ(tank.solver.Contacts().Count(), c.contacts);
        for (const PhysContact& k : tank.solver.Contacts()) {
            EXPECT_EQ(k.bodyB, nullptr);
            EXPECT_EQ(k.featureB, -65536);
            EXPECT_NEAR(k.depth, c.z - 1, 1e-5f);
            EXPECT_NEAR(k.point.z, c.z - 1, 1e-5f);
            EXPECT_NEAR(std::fabs(k.point.x), 1.0f, 1e-5f);
            EXPECT_NEAR(k.bias, c.bias, 1e-6f);
            EXPECT_EQ(k.normal.z, 1.0f);
        }
        // The position pass moves the box up by the correction only.
        const float lift = tank.Body(0)->position.z - before.z;
        if (c.bias == 0.0f) {
            EXPECT_EQ(lift, 0.0f);
        } else {
            EXPECT_GT(lift, 0.0f);
        }
        EXPECT_EQ(tank.Body(0)->supported, c.contacts != 0);
        tank.world.EndUpdate(0);
    }
}

// Damping relaxes toward the sinking speed at 24 / sinkSpeed per second; dt 0 changes nothing
// (also with a sinking speed of 0); a body without a usable mass is not damped or moved.
TEST(PhysSolver, DampingRatesAndBodiesThatDoNotMove) {
    struct Case {
        const char* name;
        float sinkSpeed, massScale, dt;
        float vz;   // after one step from rest
    };
    const Case cases[] = {
        {"fish: rate 12 toward 2", 2, 1, 0.1f, -2 * (1 - std::exp(-1.2f))},
        {"others: rate 2 toward 12", 12, 1, 0.1f, -12 * (1 - std::exp(-0.2f))},
        {"dt 0", 0, 1, 0, 0},
        {"mass scale 0: an obstacle", 12, 0, 0.1f, 0},
        {"negative mass scale", 12, -1, 0.1f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank tank;
        TestActor* body = tank.AddBox({0, 0, 10}, {0, 0, 0}, true, c.sinkSpeed);
        body->massScale = c.massScale;
        body->angularVelocity = {0, 0, 0};
        tank.solver.Step(c.dt);
        EXPECT_NEAR(body->velocity.z, c.vz, 1e-5f);
        EXPECT_TRUE(std::isfinite(body->velocity.z));
        EXPECT_EQ(body->velocity.x, 0.0f);
    }
}

// Impulses against an inactive or fixed body go to A only; a body without proxies gets no
// contact, not even from the floor; an inactive body's contacts are counted, not listed.
TEST(PhysSolver, WhoReceivesContacts) {
    struct Case {
        const char* name;
        bool lowerDynamic, lowerActive, upperActive, upperProxy;
        uint32_t touched;        // what the contact search answers
        bool lowerSupported, upperSupported;
        bool lowerMoves;         // the upper's contacts push the lower
    };
    const Case cases[] = {
        {"both active", true, true, true, true, 2, true, false, true},
        {"lower inactive", true, false, true, true, 2, true, true, false},
        {"lower fixed", false, true, true, true, 1, false, true, false},
        {"upper inactive: examined from the lower only", true, true, false, true, 1, true, false, false},
        {"upper without proxies", true, true, true, false, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank tank;
        TestActor* lower = tank.AddBox({0, 0, 0.97f});
        // Offset, so its sides cut through the lower's top face (aligned faces meet only at edges).
        TestActor* upper = tank.AddBox({0.3f, 0.15f, 2.9f}, {0, 0, -1}, c.upperProxy);
        lower->dynamic = c.lowerDynamic;
        tank.world.BeginUpdate(0);
        tank.world.EndUpdate(0);   // both indexed
        if (!c.lowerActive)
            lower->Deactivate();
        if (!c.upperActive)
            upper->Deactivate();
        tank.solver.planes.Append(Vec4{0, 0, 1, 0});
        tank.solver.Step(0);
        uint32_t touched = 0;
        for (TestActor* b : {lower, upper})
            touched += b->touched ? 1 : 0;
        EXPECT_EQ(touched, c.touched);
        if (c.lowerDynamic) {
            EXPECT_EQ(lower->supported, c.lowerSupported);
        }
        EXPECT_EQ(upper->supported, c.upperSupported);
        bool listedUpper = false;
        for (const PhysContact& k : tank.solver.Contacts()) {
            if (!c.lowerActive) {
                EXPECT_NE(k.bodyA, lower);   // its floor contacts were counted, not listed
            }
            if (k.bodyA == upper) {
                listedUpper = true;
                EXPECT_EQ(k.bodyBMoves, c.lowerMoves);
                EXPECT_EQ(k.bodyB, lower);
                EXPECT_GT(k.normal.z, 0.99f);
            }
        }
        EXPECT_EQ(listedUpper, c.upperActive && c.upperProxy && (c.lowerMoves || !c.lowerActive || !c.lowerDynamic));
        // An inactive or fixed lower body receives nothing.
        if (!c.lowerActive || !c.lowerDynamic) {
            EXPECT_EQ(lower->velocity.z, 0.0f);
            EXPECT_EQ(lower->angularVelocity.x, 0.0f);
        }
    }
}

// The cache warms a contact only from the step before: after a step without the contact the
// result equals a cold solver's.
TEST(PhysSolver, WarmStartOnlyFromTheStepBefore) {
    auto run = [](const std::vector<float>& heights) {
        Tank tank;
        TestActor* box = tank.AddBox({0, 0, 0.9f}, {0.5f, 0, -1});
        for (float z : heights) {
            box->position = {0, 0, z};
            box->velocity = {0.5f, 0, -1};
            box->angularVelocity = {0, 0, 0};
            box->orientation = {0, 0, 0, 1};
            box->Sync();
            tank.world.BeginUpdate(0);
            tank.solver.planes.Clear();
            tank.solver.planes.Append(Vec4{0, 0, 1, 0});
            tank.solver.Step(1.0f / 60);
            tank.world.EndUpdate(0);
        }
        for (const auto& node : tank.solver.contactCache)
            EXPECT_EQ(node.value.step + 1, tank.solver.stepCounter);
        return box->velocity;
    };
    const Vec3 cold = run({0.9f});
    const Vec3 warm = run({0.9f, 0.9f});
    const Vec3 stale = run({0.9f, 5.0f, 0.9f});
    EXPECT_NE(warm.z, cold.z);
    EXPECT_EQ(stale.x, cold.x);
    EXPECT_EQ(stale.y, cold.y);
    EXPECT_EQ(stale.z, cold.z);
}

// A dragged box follows its target, grabbed at the centre of mass or off it; with dt 0 the drag
// does nothing.
TEST(PhysSolver, ADraggedBoxFollowsItsTarget) {
    const Vec3 anchors[] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    for (const Vec3& anchor : anchors) {
        SCOPED_TRACE(anchor.x);
        Tank tank;
        TestActor* box = tank.AddBox({0, 0, 1});
        tank.solver.dragged = box;
        tank.solver.dragAnchor = anchor;
        tank.solver.dragTarget = {2, 1, 3};
        auto grab = [&] {
            Mat34 W;
            box->ComputeWorldMatrix(W);
            return W.translation + Mat3::MultiplyVec3(W.linear, anchor);
        };
        // The grab point's largest distance from the target, and its largest move per frame, over
        // the last second of ten.
        float distance = 0, moved = 0;
        Vec3 last = grab();
        for (int frame = 0; frame < 600; ++frame) {
            tank.Frame();
            ASSERT_TRUE(std::isfinite(box->velocity.x) && std::isfinite(box->angularVelocity.x));
            const Vec3 g = grab();
            if (frame >= 540) {
                distance = std::fmax(distance, std::sqrt(Vec3::LengthSquared(g - tank.solver.dragTarget)));
                moved = std::fmax(moved, std::sqrt(Vec3::LengthSquared(g - last)));
            }
            last = g;
        }
        // Held against the sinking drift: within a few hundredths of the target, trembling by
        // less than a hundredth per frame when grabbed off the centre.
        EXPECT_LT(distance, 0.05f);
        EXPECT_LT(moved, 0.01f);
    }
    Tank tank;
    TestActor* box = tank.AddBox({0, 0, 10}, {1, 2, 3});
    tank.solver.dragged = box;
    tank.solver.dragTarget = {5, 5, 5};
    tank.solver.Step(0);
    EXPECT_EQ(box->velocity.x, 1.0f);
    EXPECT_EQ(box->velocity.z, 3.0f);
}

TEST(PhysSolver, ContactsAreDrawnAsCrossesAndArrows) {
    Tank tank;
    tank.AddBox({0, 0, 0.5f});
    tank.solver.planes.Append(Vec4{0, 0, 1, 0});
    tank.world.BeginUpdate(0);
    tank.solver.Step(0);
    tank.world.EndUpdate(0);
    RecordingCanvas canvas;
    tank.solver.DebugDrawContacts(canvas, -0.25f);
    const uint32_t n = tank.solver.Contacts().Count();
    ASSERT_EQ(canvas.markers.size(), n);
    ASSERT_EQ(canvas.lines.size(), n);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(canvas.markers[0].type, 2);
    EXPECT_EQ(canvas.markers[0].size, 4.0f);
    EXPECT_EQ(canvas.markers[0].color.x, 0.175f);
    EXPECT_EQ(canvas.markers[0].color.w, 0.25f);
    EXPECT_TRUE(canvas.lines[0].arrow);
    EXPECT_EQ(canvas.lines[0].minLength, 0.5f);
    const PhysContact& c = tank.solver.Contacts()[0];
    EXPECT_NEAR(canvas.lines[0].p0.z, c.point.z + c.depth / 2, 1e-6f);
    EXPECT_NEAR(canvas.lines[0].p1.z, c.point.z - c.depth / 2, 1e-6f);
    RecordingCanvas shallow;
    tank.solver.DebugDrawContacts(shallow, -0.6f);
    EXPECT_TRUE(shallow.markers.empty());
}

}  // namespace
