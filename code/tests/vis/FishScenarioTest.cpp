// A tank of ten swimming fish over ten simulated minutes, on a counter that advances by one at
// every reading: they stay inside, stay finite, keep swimming and eat the flakes dropped among them;
// plants among swimming fish and flakes sway within a bound, and those without the random force
// come back to rest.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FishTestSupport.h"
#include "core/HostServices.h"
#include "vis/AspectAnimationPlant.h"

using namespace vistest;

namespace {

int64_t g_scenarioCounter = 0;
int64_t ScenarioCounter() { return ++g_scenarioCounter; }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Ten guppies, half of them male, spread over the tank, as inventory records with ids 1 to 10.
std::string TenFish() {
    std::string items;
    for (int i = 1; i <= 10; ++i) {
        const std::string id = std::to_string(i);
        items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"guppy\", health: 1, sex: \"" +
                 (i % 2 ? "male" : "female") + "\", sim: {L: " + std::to_string(2 + i % 3) + "}, position: {x: " +
                 std::to_string(i * 5 - 27) + ", y: " + std::to_string(8 + (i % 3) * 6) + ", z: " +
                 std::to_string(6 + (i % 4) * 7) + "}}";
    }
    return items;
}

// A flake 6 above each of the first ten actors (fish), at most 1 below the surface.
void DropFlakes(VisTank& tank, float H, std::vector<int32_t>& indices) {
    for (uint32_t i = 0; i < 10; ++i) {
        const Vec3 p = tank.ActorAt(i).As<GameActor>()->position;
        const Vec3 at{p.x, p.y, std::fmin(p.z + 6.0f, H - 1.0f)};
        const int32_t index = tank.particles.Spawn(0.5f, at, Vec3{0, 0, -0.3f}, kMotion_Spiral, kParticle_Food);
        ASSERT_GE(index, 0);
        indices.push_back(index);
    }
}

// The angle by which a joint stands off its rest rotation.
float Deviation(const AspectAnimationPlant& plant, uint32_t i) {
    const Quat r = Quat::Multiply(plant.rotation[i], plant.inverseRest[i]);
    return 2.0f * std::atan2(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::fabs(r.w));
}

class FishScenarioTest : public TankWorldTest {
protected:
    void SetUp() override {
        g_scenarioCounter = 0;
        SetPerfCounterSource(&ScenarioCounter, 1000000);
        TankWorldTest::SetUp();
        WriteFishModels(*this, folder);
        state.SetPrototypes(FishPrototypes());
    }
    void TearDown() override {
        TankWorldTest::TearDown();
        SetPerfCounterSource(nullptr, 0);
    }
};

}  // namespace

TEST_F(FishScenarioTest, TenFishSwimTenMinutesInsideTheTank) {
    const float W = 60.0f, D = 30.0f, H = 36.0f;
    state.SetInventory("[" + TenFish() + "]");
    SharedRef world = NewWorld("{id: 1, items: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], dimensions: {width: 60, height: 36, depth: 30}}");
    VisTank& tank = *world.As<VisTank>();
    ASSERT_EQ(tank.ActorCount(), 10u);

    const float dt = 0.2f;
    const int frames = int(600.0f / dt);
    std::vector<float> travelled(10, 0.0f);   // path length over the last minute
    std::vector<Vec3> last(10);
    for (uint32_t i = 0; i < 10; ++i)
        last[i] = tank.ActorAt(i).As<GameActor>()->position;
    // Every minute a flake 6 above each fish; a flake gone while still above the floor was eaten.
    struct Flake {
        int32_t index;
        float z;
    };
    std::vector<Flake> flakes;
    uint32_t dropped = 0, eaten = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame % int(60.0f / dt) == 0) {
            std::vector<int32_t> indices;
            DropFlakes(tank, H, indices);
            for (int32_t index : indices)
                flakes.push_back(Flake{index, tank.particles.Living(uint32_t(index))->position.z});
            dropped += uint32_t(indices.size());
        }
        tank.Update(dt);
        for (size_t k = 0; k < flakes.size();) {
            if (const VisParticle* p = tank.particles.Living(uint32_t(flakes[k].index))) {
                flakes[k++].z = p->position.z;
                continue;
            }
            eaten += flakes[k].z > 1.0f;
            flakes.erase(flakes.begin() + std::ptrdiff_t(k));
        }
        for (uint32_t i = 0; i < 10; ++i) {
            const GameActor& a = *tank.ActorAt(i).As<GameActor>();
            ASSERT_TRUE(Finite(a.position)) << "fish " << i << " frame " << frame;
            ASSERT_TRUE(Finite(a.velocity)) << "fish " << i << " frame " << frame;
            ASSERT_TRUE(std::isfinite(a.orientation.x) && std::isfinite(a.orientation.y) &&
                        std::isfinite(a.orientation.z) && std::isfinite(a.orientation.w))
                << "fish " << i << " frame " << frame;
            // The update puts a fish back inside; the world's second half step may carry it out
            // again by at most half a step of its speed, until the next update.
            const float m = std::sqrt(Vec3::LengthSquared(a.velocity)) * dt / 2 + 1e-3f;
            ASSERT_TRUE(a.position.x >= -W / 2 - m && a.position.x <= W / 2 + m && a.position.y >= -m &&
                        a.position.y <= D + m && a.position.z >= -m && a.position.z <= H + m)
                << "fish " << i << " frame " << frame << " at " << a.position.x << " " << a.position.y << " "
                << a.position.z;
            if (frame >= frames - int(60.0f / dt)) {
                const Vec3 step = a.position - last[i];
                travelled[i] += std::sqrt(Vec3::LengthSquared(step));
            }
            last[i] = a.position;
        }
    }
    EXPECT_GE(eaten, dropped / 2) << "of " << dropped << " flakes";
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_GT(travelled[i], 30.0f) << "fish " << i << " still swims in the tenth minute";
        EXPECT_GT(FishOf(tank.ActorAt(i))->sensings, 4000u) << "eight sensings a second";
    }
}

TEST_F(FishScenarioTest, PlantsAmongSwimmingFishAndFlakesSwayWithinABoundAndSettle) {
    // Plants of four joints in a chain on the floor between the fish: two with the default
    // constants sway, two without the random force start bent off rest and must come back.
    modelgen::Model weed = modelgen::MakeBox();
    for (modelgen::Material& m : weed.materials)
        m.texture.clear();
    modelgen::DaeOptions options;
    options.extraNodes = {{-1, "JOINT", 1, 0}, {0, "JOINT", 1, 0}, {1, "JOINT", 1, 0}, {2, "JOINT", 1, 0}};
    std::ofstream(folder + "/models/weed.dae", std::ios::binary) << modelgen::WriteDae(weed, options);
    std::string prototypes = FishPrototypes();
    prototypes.erase(prototypes.rfind(']'));
    state.SetPrototypes(prototypes +
                        R"(, {pid: "weed", category: "vegetation", asset: "/models/weed.dae",
                              aspects: [{type: "plant-animation"}]},
                           {pid: "still", category: "vegetation", asset: "/models/weed.dae",
                              aspects: [{type: "plant-animation", k: 20, d: 1, f: 0}]}])");
    state.SetInventory("[" + TenFish() + R"(, {id: 11, pid: "weed", age: 1, position: {x: -15, y: 10, z: 0}},
        {id: 12, pid: "weed", age: 1, position: {x: 15, y: 20, z: 0}},
        {id: 13, pid: "still", age: 1, position: {x: 0, y: 15, z: 0}},
        {id: 14, pid: "still", age: 1, position: {x: -5, y: 22, z: 0}}])");
    const float H = 36.0f;
    SharedRef world = NewWorld("{id: 1, items: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14], "
                               "dimensions: {width: 60, height: 36, depth: 30}}");
    VisTank& tank = *world.As<VisTank>();
    ASSERT_EQ(tank.ActorCount(), 14u);
    g_plantRandom = 1;
    AspectAnimationPlant* plants[4];
    for (uint32_t p = 0; p < 4; ++p) {
        plants[p] = dynamic_cast<AspectAnimationPlant*>(tank.ActorAt(10 + p).As<GameActor>()->FindAspect("AspectAnimationPlant"));
        ASSERT_NE(plants[p], nullptr);
        ASSERT_EQ(plants[p]->joints.Count(), 4u);
    }
    for (uint32_t p = 2; p < 4; ++p)
        for (uint32_t i = 0; i < 4; ++i)   // bent 0.2 rad about x
            plants[p]->rotation[i] = Quat::Multiply(Quat{std::sin(0.1f), 0, 0, std::cos(0.1f)}, plants[p]->rotation[i]);

    // Two minutes at 20 frames a second, a flake above every fish every 20 seconds.
    const float dt = 0.05f;
    const int frames = int(120.0f / dt);
    std::vector<int32_t> flakes;   // the living ones, with their heights
    std::vector<float> heights;
    uint32_t eaten = 0, dropped = 0;
    float swayed[2] = {0, 0}, largest = 0.0f, late = 0.0f;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame % int(20.0f / dt) == 0) {
            DropFlakes(tank, H, flakes);
            dropped += uint32_t(flakes.size() - heights.size());
            heights.resize(flakes.size(), H);
        }
        tank.Update(dt);
        for (size_t k = 0; k < flakes.size();) {
            if (const VisParticle* p = tank.particles.Living(uint32_t(flakes[k]))) {
                heights[k++] = p->position.z;
                continue;
            }
            eaten += heights[k] > 1.0f;   // gone above the floor: eaten
            flakes.erase(flakes.begin() + std::ptrdiff_t(k));
            heights.erase(heights.begin() + std::ptrdiff_t(k));
        }
        for (uint32_t i = 0; i < 10; ++i)
            ASSERT_TRUE(Finite(tank.ActorAt(i).As<GameActor>()->position)) << "fish " << i << " frame " << frame;
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t i = 0; i < 4; ++i) {
                const float e = Deviation(*plants[p], i);
                ASSERT_TRUE(std::isfinite(e)) << "plant " << p << " joint " << i << " frame " << frame;
                ASSERT_LE(std::sqrt(Vec3::LengthSquared(plants[p]->angularVelocity[i])), 0.15f + 1e-6f);
                if (p < 2) {
                    swayed[p] = std::fmax(swayed[p], e);
                    largest = std::fmax(largest, e);
                } else if (frame * dt >= 60.0f) {
                    late = std::fmax(late, e);
                }
            }
    }
    EXPECT_LT(largest, 0.3f) << "the sway stays within its bound";
    EXPECT_GT(swayed[0], 1e-3f) << "the random force keeps the plants moving";
    EXPECT_GT(swayed[1], 1e-3f);
    EXPECT_LT(late, 0.004f) << "without the random force the bent plants are back at rest";
    EXPECT_GE(eaten, dropped / 2) << "the fish ate among the plants, of " << dropped << " flakes";
}
