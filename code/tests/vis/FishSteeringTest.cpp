// Fish sensing and steering: the sensing clock, the cones against walls and actors, the
// look-ahead, braking and turning away, courting and spawning, the attraction's sum, weight and
// blend, the saturation and the head-on turn at a boundary.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FishTestSupport.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "vis/VisRenderer.h"

using namespace vistest;

namespace {

using FishSteeringTest = FishWorldTest;

VisTank& T(const SharedRef& world) { return *world.As<VisTank>(); }
GameActor& A(const SharedRef& actor) { return *actor.As<GameActor>(); }

std::string Text(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return std::string(text.Data(), text.Length());
}

}  // namespace

TEST_F(FishSteeringTest, SensingRunsEightTimesASecondAtMostEightTimesAnUpdate) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 1, position: {x: 0, y: 15, z: 18}}])", "[1]");
    AspectMovementFish& fish = *FishOf(T(world).ActorAt(0));
    struct Case {
        float timer, dt;
        uint32_t sensings;
        float after;
    };
    const Case cases[] = {
        {0.05f, 0.3f, 2, 0.0f},        // -0.25, then -0.125 and 0
        {0.05f, 0.04f, 0, 0.01f},      // still counting down
        {0.1f, 0.1f, 0, 0.0f},         // exactly run out: nothing yet
        {0.0f, 5.0f, 8, 0.0f},         // at most eight; the rest is dropped
        {0.0f, INFINITY, 0, 0.0f},     // a timer that cannot count down starts again
        {0.0f, NAN, 0, 0.0f},
    };
    for (const Case& c : cases) {
        fish.timer = c.timer;
        const uint32_t before = fish.sensings;
        fish.Sense(c.dt);
        EXPECT_EQ(fish.sensings - before, c.sensings) << c.timer << " - " << c.dt;
        EXPECT_NEAR(fish.timer, c.after, 1e-7f) << c.timer << " - " << c.dt;
    }
}

TEST_F(FishSteeringTest, ConesMeetTheWallsAndLookAheadWithTheSpeed) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 1}, {id: 2, pid: "tall", health: 1}])", "[1, 2]");
    SharedRef slab = T(world).ActorAt(0), tall = T(world).ActorAt(1);
    Place(tall, Vec3{-20, 15, 18});
    // Open water: every cone is clear.
    Place(slab, Vec3{0, 15, 18});
    FishOf(slab)->SenseOnce();
    EXPECT_EQ(FishOf(slab)->lookAhead, 2.0f) << "at rest the fish looks half its length ahead";
    EXPECT_EQ(FishOf(slab)->bodyRadius, 1.0f);
    for (const FishProbe& probe : FishOf(slab)->probes) {
        EXPECT_EQ(probe.freeFraction, 1.0f);
        EXPECT_EQ(probe.hitActor, nullptr);
    }
    // One unit from the wall, looking two ahead at it: half the straight cone is free.
    Place(slab, Vec3{29, 15, 18});
    FishOf(slab)->SenseOnce();
    EXPECT_FLOAT_EQ(FishOf(slab)->probes[0].freeFraction, 0.5f);
    for (const FishProbe& probe : FishOf(slab)->probes)
        EXPECT_LT(probe.freeFraction, 1.0f);
    // Speed 10 along the body, half length 2: a look-ahead of 30; radius 3 sets the cone.
    A(tall).velocity = Vec3{10, 0, 0};
    AspectMovementFish& t = *FishOf(tall);
    t.SenseOnce();
    EXPECT_FLOAT_EQ(t.lookAhead, 30.0f);
    EXPECT_FLOAT_EQ(t.bodyRadius, 3.0f);
    const float C = std::tan(std::atan2(3.0f, 30.0f) / 2.0f);
    EXPECT_FLOAT_EQ(t.probes[0].coneCos, 1.0f / std::sqrt(1.0f + C * C));
    EXPECT_FLOAT_EQ(t.probes[0].vector.x, 30.0f);
    EXPECT_FLOAT_EQ(Vec3::Dot(t.probes[3].vector, t.probes[3].vector), 21.0f * 21.0f);
    EXPECT_GT(t.probes[1].vector.y, 0.0f) << "probe 1 looks to the left";
    EXPECT_LT(t.probes[4].vector.z, 0.0f) << "probe 4 looks down";
    // A fish with nothing to measure looks nowhere and sees nothing.
    SharedRef bare(GameActor::Create(JsonOf("{id: 3, pid: \"bare\"}"), nullptr));
    FishOf(bare)->SenseOnce();
    EXPECT_EQ(FishOf(bare)->lookAhead, 0.0f);
    EXPECT_EQ(FishOf(bare)->bodyRadius, 0.0f);
    EXPECT_EQ(FishOf(bare)->probes[0].freeFraction, 1.0f);
}

TEST_F(FishSteeringTest, ConesSkipTheFishItselfAndReportWhatTheyHit) {
    SharedRef world = World(R"([{id: 1, pid: "boxfish", health: 1}, {id: 2, pid: "rock"}])", "[1, 2]");
    SharedRef fish = T(world).ActorAt(0), rock = T(world).ActorAt(1);
    Place(fish, Vec3{0, 15, 18});
    A(fish).velocity = Vec3{5, 0, 0};
    Place(rock, Vec3{-29, 0, 0});
    // The fish's own box lies straight ahead of its origin: a cast that did not skip it would stop
    // at x = 0.5 every time.
    const Segment straight{Vec3{15, 0, 0}, Vec3{0, 15, 18}};
    ASSERT_EQ(T(world).index.RayCast(straight, 0.99f, 0, SharedRef()).actor, &A(fish));
    FishOf(fish)->SenseOnce();
    ASSERT_EQ(FishOf(fish)->lookAhead, 15.0f);
    for (const FishProbe& probe : FishOf(fish)->probes) {
        EXPECT_EQ(probe.freeFraction, 1.0f);
        EXPECT_EQ(probe.hitActor, nullptr);
    }
    EXPECT_EQ(FishOf(fish)->neighbours.Count(), 1u) << "the fish itself is its own neighbour";
    // The rock's cube centred 7 ahead on the straight cone of 15: its face at 6.
    Place(rock, Vec3{7, 15, 18});
    FishOf(fish)->SenseOnce();
    const FishProbe& ahead = FishOf(fish)->probes[0];
    EXPECT_EQ(ahead.hitActor, &A(rock));
    EXPECT_NEAR(ahead.freeFraction, 6.0f / 15.0f, 1e-3f);
    EXPECT_EQ(FishOf(fish)->neighbours.Count(), 2u);
}

TEST_F(FishSteeringTest, BlockedConesBrakeAndTurnAway) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 1, position: {x: 0, y: 15, z: 18}}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    AspectMovementFish& fish = *FishOf(actor);
    A(actor).velocity = Vec3{4, 0, 0};
    for (FishProbe& probe : fish.probes)
        probe.freeFraction = 1.0f;
    fish.probes[0].freeFraction = 0.25f;
    Vec3 w{0.5f, 0.25f, -1.0f};
    float tau = 2.0f;
    fish.AvoidProbes(w, tau);
    EXPECT_FLOAT_EQ(tau, 0.25f * 2.0f - 3.0f);
    EXPECT_EQ(w.x, 0.5f) << "no side cone blocked: the wishes stay";
    EXPECT_EQ(w.z, -1.0f);
    // The left cone half blocked: yaw to the right, and half the wishes survive.
    fish.probes[0].freeFraction = 1.0f;
    fish.probes[1].freeFraction = 0.5f;
    fish.probes[1].vector = Vec3{2, 1, 0};
    w = Vec3{0.5f, 0.25f, -1.0f};
    tau = 2.0f;
    fish.AvoidProbes(w, tau);
    EXPECT_EQ(tau, 2.0f);
    EXPECT_FLOAT_EQ(w.x, 0.25f);
    EXPECT_FLOAT_EQ(w.y, 0.125f);
    EXPECT_FLOAT_EQ(w.z, -0.5f - 5.0f * 0.5f * 1.0f);
}

TEST_F(FishSteeringTest, AttractionSumWeightAndSaturation) {
    struct Sum {
        Vec3 d, u, v;
        Vec3 A;
    };
    const Sum sums[] = {
        {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}, {25, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}},      // half a second ahead it is where the fish is
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 1, 0}, {0, 4, 0}, {0, 0, 0}, {0, 225.0f / 9.0f, 0}},
        {{1e-30f, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // a pull beyond any number adds nothing
    };
    for (const Sum& s : sums) {
        Vec3 A{0, 0, 0};
        FishAddAttraction(A, s.d, s.u, s.v);
        EXPECT_FLOAT_EQ(A.x, s.A.x);
        EXPECT_FLOAT_EQ(A.y, s.A.y);
        EXPECT_FLOAT_EQ(A.z, s.A.z);
    }
    const std::pair<float, float> weights[] = {{0.5f, 0.5f}, {10.0f, 1.0f}, {30.0f, 0.5f}, {1.0f, 1.0f},
                                               {15.0f, 1.0f}, {0.0f, 0.0f}, {INFINITY, 0.0f}};
    for (const auto& c : weights)
        EXPECT_FLOAT_EQ(FishAttractionWeight(c.first), c.second) << c.first;
    const std::pair<float, float> sats[] = {{3.0f, 1.0f},  {-3.0f, -1.0f}, {3.5f, 1.0f}, {-7.0f, -1.0f},
                                            {0.0f, 0.0f},  {0.5f, 0.5f * 27.25f / 29.25f}};
    for (const auto& c : sats)
        EXPECT_FLOAT_EQ(FishSaturate(c.first), c.second) << c.first;
    EXPECT_EQ(FishSaturate(3.0f), 3.0f * (27.0f + 9.0f) / (27.0f + 81.0f)) << "both formulas meet at 3";
}

TEST_F(FishSteeringTest, HeadOnAtTheFloorTheFishTurnsBack) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 1}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    AspectMovementFish& fish = *FishOf(actor);
    const float down = 70.0f * 3.14159265f / 180.0f;
    Place(actor, Vec3{0, 15, 0.5f}, AxisAngle(Vec3{0, 1, 0}, down));
    Vec3 w{0.3f, 0.7f, -0.2f};
    float tau = 3.0f;
    fish.AvoidPlane(T(world).planes[4], w, tau);
    EXPECT_FLOAT_EQ(tau, -0.25f) << "the earlier wish is dropped";
    EXPECT_NEAR(w.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(w.y, -5.0f) << "nose up";
    EXPECT_NEAR(w.z, 0.0f, 1e-6f);
    // Far from a wall and parallel to it, the plane only nudges: D = 1 / dist.
    Place(actor, Vec3{0, 15, 10});
    w = Vec3{1, 1, 1};
    tau = 1.0f;
    fish.AvoidPlane(T(world).planes[4], w, tau);
    EXPECT_FLOAT_EQ(tau, 0.9f);
    EXPECT_FLOAT_EQ(w.x, 0.9f);
    EXPECT_FLOAT_EQ(w.z, 0.9f);
}

TEST_F(FishSteeringTest, FoodNearTheMouthIsEatenFartherFoodAttracts) {
    SharedRef world = World(R"([{id: 1, pid: "slab", health: 1}])", "[1]");
    SharedRef actor = T(world).ActorAt(0);
    Place(actor, Vec3{0, 15, 18});   // the mouth at x = 2: half the slab's length ahead
    AspectMovementFish& fish = *FishOf(actor);
    VisParticleSystem& particles = T(world).particles;
    struct Case {
        float distance;
        bool eaten;
    };
    const Case cases[] = {{3.9f, true}, {4.0f, false}};
    for (const Case& c : cases) {
        const int32_t flake = particles.Spawn(0.5f, Vec3{2 + c.distance, 15, 18}, Vec3{0, 0, 0}, kMotion_Spiral,
                                              kParticle_Food);
        ASSERT_GE(flake, 0);
        particles.Update(0.0f, &T(world));   // lists the flake, moves nothing
        ASSERT_EQ(VisParticleSystem::FoodList.Count(), 1u);
        Vec3 w{0.5f, 0.5f, 0.5f};
        float tau = 0.2f;
        fish.SeekFood(w, tau);
        EXPECT_EQ(particles.Living(uint32_t(flake)) == nullptr, c.eaten) << c.distance;
        if (c.eaten) {
            EXPECT_EQ(w.x, 0.5f) << "an eaten flake attracts nothing";
            EXPECT_EQ(tau, 0.2f);
            // Still listed this frame: the next fish skips it and frees nothing twice.
            fish.SeekFood(w, tau);
            EXPECT_EQ(tau, 0.2f);
        } else {
            // A = 225 / 16 straight ahead: full weight, no turn, the full drive.
            EXPECT_FLOAT_EQ(w.x, 0.0f);
            EXPECT_FLOAT_EQ(tau, 0.5f);
            particles.Free(uint32_t(flake));
        }
    }
}

namespace {

// A game whose open tank is a tank world holding a male (1) and a female (2) guppy; the female at
// the offset from the male, with the egg mass.
struct CourtFixture {
    Game game;
    GameHeadlessPresentation presentation;
    VisTank* tank = nullptr;

    void Open(float distance, const char* eggMass, const char* femalePid = "guppy", const char* sex = "female") {
        game.presentation = &presentation;
        game.profileDb.SetDocument(JsonOf("[{username: \"ann\", idcounter: 500, xp: 0, log: []}]"));
        char items[600];
        std::snprintf(items, sizeof items,
                      "[{id: 1, pid: \"guppy\", sex: \"male\", health: 1, location: \"tank\", tank: 1, sim: {L: 3}, "
                      "position: {x: 0, y: 15, z: 18}},"
                      " {id: 2, pid: \"%s\", sex: \"%s\", health: 1, location: \"tank\", tank: 1, sim: {L: 3, EGGSO: %s}, "
                      "position: {x: %g, y: 15, z: 18}}]",
                      femalePid, sex, eggMass, double(distance));
        game.inventoryDb.SetDocument(JsonOf(items));
        game.tankDb.SetDocument(JsonOf("[{id: 1, items: [1, 2], dimensions: {width: 60, height: 36, depth: 30}}]"));
        game.LinkDatabases();
        tank = new VisTank(*game.tankDb.Find(1), nullptr, &game);
        tank->TakeOver();
        presentation.AttachTank(tank);
        for (uint32_t i = 0; i < 2; ++i)
            FishOf(tank->ActorAt(i))->Update(0.0f);   // egg masses read
        FishOf(tank->ActorAt(0))->SenseOnce();
    }
    AspectMovementFish& Male() { return *FishOf(tank->ActorAt(0)); }
    ~CourtFixture() {
        presentation.AttachTank(nullptr);
        g_gameDatabases = GameDatabases();   // nothing points into this game's databases afterwards
    }
};

}  // namespace

TEST_F(FishSteeringTest, AMaleSpawnsWithARipeFemaleWithinTwo) {
    struct Case {
        const char* name;
        float distance;
        const char* eggMass;
        const char* pid;
        const char* sex;
        bool spawns, attracted;
    };
    const Case cases[] = {
        {"20 eggs at 1.5", 1.5f, "0.0112", "guppy", "female", true, false},
        {"22 eggs at 1.5", 1.5f, "0.0125", "guppy", "female", true, false},
        {"20 eggs at 2", 2.0f, "0.0112", "guppy", "female", false, true},
        {"18 eggs", 1.5f, "0.01", "guppy", "female", false, false},
        {"another kind", 1.5f, "0.0125", "slab", "female", false, false},
        {"another male", 1.5f, "0.0125", "guppy", "male", false, false},
        {"eggs beyond a number", 1.5f, "\"nan\"", "guppy", "female", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CourtFixture f;
        f.Open(c.distance, c.eggMass, c.pid, c.sex);
        const uint32_t actors = f.tank->ActorCount();
        Vec3 w{0.5f, 0.5f, 0.5f};
        float tau = 0.2f;
        f.Male().Court(w, tau);
        const JsonValue* log = f.game.CurrentProfile()->Find("log");
        if (c.spawns) {
            const int32_t k = int32_t(f.tank->ActorCount() - actors);
            EXPECT_GE(k, 4);
            EXPECT_LE(k, 8);
            EXPECT_EQ(f.game.inventoryDb.Count(), 2u + uint32_t(k));
            ASSERT_EQ(log->ElementCount(), 1u);
            const std::string line = Text(log->GetElement(0));
            EXPECT_NE(line.find("You spawned " + std::to_string(k) + " new fish!"), std::string::npos) << line;
            EXPECT_EQ(Text(f.game.CurrentProfile()->Find("xp")), std::to_string(10 * k));
            EXPECT_EQ(JsonValue::GetDoubleOr(f.game.inventoryDb.Find(2)->Find("sim.EGGSO"), -1.0), 0.0);
            // The young start around the mother, within half the male's box.
            const GameActor& male = *f.tank->ActorAt(0).As<GameActor>();
            const float half = (male.bounds.max.x - male.bounds.min.x) / 2.0f;
            for (uint32_t i = actors; i < f.tank->ActorCount(); ++i) {
                const Vec3 p = f.tank->ActorAt(i).As<GameActor>()->position;
                EXPECT_LE(std::fabs(p.x - c.distance), half);
                EXPECT_LE(std::fabs(p.z - 18.0f), half);
            }
            EXPECT_EQ(w.x, 0.5f) << "a spawning female attracts nothing";
            EXPECT_EQ(tau, 0.2f);
        } else {
            EXPECT_EQ(f.tank->ActorCount(), actors);
            EXPECT_EQ(f.game.inventoryDb.Count(), 2u);
            EXPECT_EQ(log->ElementCount(), 0u);
            EXPECT_NE(JsonValue::GetDoubleOr(f.game.inventoryDb.Find(2)->Find("sim.EGGSO"), -1.0), 0.0);
            if (c.attracted) {
                // A = 225 / 4 along x: weight 15 / 56.25, the drive full.
                const float weight = 15.0f / 56.25f;
                EXPECT_FLOAT_EQ(tau, (1 - weight) * 0.2f + weight * 0.5f);
                EXPECT_FLOAT_EQ(w.x, (1 - weight) * 0.5f);
            } else {
                EXPECT_EQ(tau, 0.2f);
                EXPECT_EQ(w.x, 0.5f);
            }
        }
    }
}

TEST_F(FishSteeringTest, SpawningCountsEveryHatchingAskedForAndMarksTheVoxels) {
    // The renderer shows no tank: every hatching gives no actor, and each still counts.
    CourtFixture f;
    f.Open(1.0f, "0.02");
    VisRenderer renderer(f.game);
    f.game.presentation = &renderer;
    EXPECT_FALSE(renderer.StaticVoxelsDirty());
    Vec3 w{0, 0, 0};
    float tau = 0.0f;
    const uint32_t actors = f.tank->ActorCount();
    f.Male().Court(w, tau);
    EXPECT_EQ(f.tank->ActorCount(), actors);
    const uint32_t k = f.game.inventoryDb.Count() - 2u;
    EXPECT_GE(k, 4u);
    EXPECT_LE(k, 8u);
    const std::string line = Text(f.game.CurrentProfile()->Find("log")->GetElement(0));
    EXPECT_NE(line.find("You spawned " + std::to_string(k) + " new fish!"), std::string::npos) << line;
    EXPECT_TRUE(renderer.StaticVoxelsDirty());
    EXPECT_EQ(JsonValue::GetDoubleOr(f.game.inventoryDb.Find(2)->Find("sim.EGGSO"), -1.0), 0.0);
    f.game.presentation = &f.presentation;
}
