// A tank of ten swimming fish over ten simulated minutes, on a counter that advances by one at
// every reading: they stay inside, stay finite, keep swimming and eat the flakes dropped among them.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FishTestSupport.h"
#include "core/HostServices.h"

using namespace vistest;

namespace {

int64_t g_scenarioCounter = 0;
int64_t ScenarioCounter() { return ++g_scenarioCounter; }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
    std::string items = "[", ids = "[";
    for (int i = 1; i <= 10; ++i) {
        const std::string id = std::to_string(i);
        items += (i > 1 ? "," : "") + std::string("{id: ") + id + ", pid: \"guppy\", health: 1, sex: \"" +
                 (i % 2 ? "male" : "female") + "\", sim: {L: " + std::to_string(2 + i % 3) + "}, position: {x: " +
                 std::to_string(i * 5 - 27) + ", y: " + std::to_string(8 + (i % 3) * 6) + ", z: " +
                 std::to_string(6 + (i % 4) * 7) + "}}";
        ids += (i > 1 ? "," : "") + id;
    }
    state.SetInventory(items + "]");
    SharedRef world = NewWorld("{id: 1, items: " + ids + "], dimensions: {width: 60, height: 36, depth: 30}}");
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
            for (uint32_t i = 0; i < 10; ++i) {
                const Vec3 p = tank.ActorAt(i).As<GameActor>()->position;
                const Vec3 at{p.x, p.y, std::fmin(p.z + 6.0f, H - 1.0f)};
                const int32_t index = tank.particles.Spawn(0.5f, at, Vec3{0, 0, -0.3f}, kMotion_Spiral, kParticle_Food);
                ASSERT_GE(index, 0);
                flakes.push_back(Flake{index, at.z});
                ++dropped;
            }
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
