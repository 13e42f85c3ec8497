// The renderer's two water fields: the idle screen's drops, field and phase, and the tank's
// surface field made at attach and stepped every update.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../support/ScratchFolder.h"
#include "VisPassTestSupport.h"
#include "game/Game.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

uint32_t Advanced(uint32_t state, uint32_t steps) {
    for (uint32_t i = 0; i < steps; ++i)
        state *= 0xEA8965F5u;
    return state;
}

bool SameHeights(const VisWaterField& a, const VisWaterField& b) {
    return a.planeBytes == b.planeBytes &&
           std::memcmp(a.heights.Data(), b.heights.Data(), a.planeBytes) == 0 &&
           std::memcmp(a.flux1.Data(), b.flux1.Data(), a.planeBytes) == 0 &&
           std::memcmp(a.flux2.Data(), b.flux2.Data(), a.planeBytes) == 0;
}

class VisRendererWaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        root = scratch.Path();
        ASSERT_FALSE(root.empty());
        SetEnvironment("XDG_CONFIG_HOME", root);
        game.presentation = &renderer;
        game.ReadWindowSettings();
        GameSetNumber(game.fforward, 1.0);
        GameSetBool(game.ispaused, false);
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
    }
    void TearDown() override {
        renderer.ShutdownRenderer();
        game.presentation = nullptr;
        GameSetNumber(game.fforward, 0.0);
        GameSetBool(game.ispaused, false);
    }

    ScratchFolder scratch{"visrendererwater"};
    std::string root;
    Game& game = GameInstance();
    VisRenderer renderer{game};
};

}  // namespace

TEST_F(VisRendererWaterTest, IdleDropsFollowTheGenerator) {
    const VisWaterField& idle = renderer.idleWater;
    ASSERT_EQ(idle.Width(), 512u);
    ASSERT_EQ(idle.Height(), 512u);
    EXPECT_TRUE(idle.Periodic());
    EXPECT_FLOAT_EQ(idle.speedX, 4.0f);
    EXPECT_FLOAT_EQ(idle.speedY, 64.0f / 9.0f);
    EXPECT_FALSE(renderer.surfaceWater.HasPlanes());

    // How many generator steps an update takes: one Poisson draw per drop plus the one that ends
    // the count, then five per drop.
    struct Case {
        float dt;
        uint32_t steps;
    } cases[] = {
        {0.0f, 1},          // a = 1: one draw, no drop
        {1000.0f, 9 + 40},  // never more than 8 drops
        {-0.5f, 0},         // a backwards step draws nothing
        {NAN, 0},
    };
    for (const Case& c : cases) {
        g_visIdleDropState = 1;
        VisWaterField before = idle;
        renderer.Update(c.dt);
        EXPECT_EQ(g_visIdleDropState, Advanced(1, c.steps)) << c.dt;
        if (c.dt == 0.0f) {
            EXPECT_TRUE(SameHeights(before, idle));   // no drop and no step
        }
    }

    // Eight drops: s1 .. s5 of each become radius, second amount, first amount, y and x.
    VisWaterField expected = idle;
    g_visIdleDropState = Advanced(1, 9);
    for (int drop = 0; drop < 8; ++drop) {
        const double s1 = VisNextIdleDrop(), s2 = VisNextIdleDrop(), s3 = VisNextIdleDrop();
        const double s4 = VisNextIdleDrop(), s5 = VisNextIdleDrop();
        expected.AddFluxImpulse(float(s5 * 512.0), float(s4 * 512.0), float(s1 * 124.0 + 4.0), float(s3 - 0.5),
                                float(s2 - 0.5));
    }
    expected.Step(1000.0f, 1.0f);
    g_visIdleDropState = 1;
    renderer.Update(1000.0f);
    EXPECT_TRUE(SameHeights(renderer.idleWater, expected));
    double energy = 0.0;
    for (uint32_t c = 0; c < 512 * 512; ++c)
        energy += std::fabs(renderer.idleWater.heights[c]);
    EXPECT_GT(energy, 0.0);
}

TEST_F(VisRendererWaterTest, IdlePhaseScrollsWithinOneToTwo) {
    EXPECT_EQ(renderer.idlePhase, 0.0f);
    renderer.Update(0.1f);
    EXPECT_FLOAT_EQ(renderer.idlePhase, 1.0f - 0.1f / 16.0f);
    renderer.Update(0.1f);
    EXPECT_FLOAT_EQ(renderer.idlePhase, 2.0f - 0.2f / 16.0f);
    for (int frame = 0; frame < 400; ++frame) {
        renderer.Update(0.1f);
        ASSERT_GE(renderer.idlePhase, 1.0f);
        ASSERT_LT(renderer.idlePhase, 2.0f);
    }
    // With a tank on screen the idle screen stands still.
    renderer.AttachTank(new PassTestTank(60, 40, 30));
    const float phase = renderer.idlePhase;
    const uint32_t state = g_visIdleDropState;
    renderer.Update(0.1f);
    EXPECT_EQ(renderer.idlePhase, phase);
    EXPECT_EQ(g_visIdleDropState, state);
}

TEST_F(VisRendererWaterTest, SurfaceFieldSpansTheAttachedTank) {
    struct Case {
        float width, depth;
    } cases[] = {{60, 30}, {120, 45}, {30, 60}};
    for (const Case& c : cases) {
        renderer.AttachTank(new PassTestTank(c.width, 40, c.depth));
        const VisWaterField& surface = renderer.surfaceWater;
        EXPECT_EQ(surface.Width(), 128u);
        EXPECT_EQ(surface.Height(), 64u);
        EXPECT_FALSE(surface.Periodic());
        EXPECT_FLOAT_EQ(surface.speedX, 2560.0f / c.width);
        EXPECT_FLOAT_EQ(surface.speedY, 1280.0f / c.depth);
        EXPECT_FLOAT_EQ(surface.halfLife1, 8.0f);
        EXPECT_FLOAT_EQ(surface.halfLife2, c.width / 128.0f);
    }
    // Waves from before an attach are gone after it.
    renderer.surfaceWater.AddImpulse(64, 32, 4, 1);
    renderer.AttachTank(new PassTestTank(60, 40, 30));
    EXPECT_EQ(renderer.surfaceWater.At(63, 31), 0.0f);
    // Detaching keeps the field (nothing reads it without a tank); shutdown frees it.
    renderer.AttachTank(nullptr);
    EXPECT_TRUE(renderer.surfaceWater.HasPlanes());
    renderer.ShutdownRenderer();
    EXPECT_FALSE(renderer.surfaceWater.HasPlanes());
    EXPECT_TRUE(renderer.idleWater.HasPlanes());
}

TEST_F(VisRendererWaterTest, TheShownTankWorldRipplesTheSurfaceField) {
    JsonValue record = JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}}");
    VisTank* first = dynamic_cast<VisTank*>(renderer.NewTankView(record));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->surfaceField, nullptr) << "not shown yet";
    renderer.AttachTank(first);
    EXPECT_EQ(first->surfaceField, &renderer.surfaceWater);
    int32_t columns = 0, rows = 0;
    first->WaterFieldCells(columns, rows);
    EXPECT_EQ(columns, 128);
    EXPECT_EQ(rows, 64);
    first->AddRipple(64, 32, 4, 1);
    EXPECT_GT(renderer.surfaceWater.At(64, 32), 0.0f);
    // A second world takes the field over.
    VisTank* second = dynamic_cast<VisTank*>(renderer.NewTankView(record));
    renderer.AttachTank(second);
    EXPECT_EQ(second->surfaceField, &renderer.surfaceWater);
    renderer.AttachTank(nullptr);
}

TEST_F(VisRendererWaterTest, SurfaceStepsAtTheClampedGameSpeed) {
    // The surface field steps with the game's speed capped at 4, stands still while paused, and
    // steps once per update whichever dt it gets.
    struct Case {
        double speed;
        bool paused;
        float factor;
    } cases[] = {{1.0, false, 1.0f}, {10.0, false, 4.0f}, {2.0, true, 0.0f}};
    for (const Case& c : cases) {
        renderer.AttachTank(new PassTestTank(60, 40, 30));
        renderer.surfaceWater.AddImpulse(50.0f, 20.0f, 3.0f, 1.0f);
        VisWaterField expected = renderer.surfaceWater;
        expected.Step(1.0f, c.factor);
        expected.Step(1.0f, c.factor);
        GameSetNumber(game.fforward, c.speed);
        GameSetBool(game.ispaused, c.paused);
        renderer.Update(0.016f);
        renderer.Update(0.05f);
        EXPECT_TRUE(SameHeights(renderer.surfaceWater, expected)) << c.speed;
        EXPECT_FLOAT_EQ(renderer.lastTankStep, 0.05f * c.factor) << c.speed;
        VisWaterField unchanged = renderer.surfaceWater;
        renderer.Update(0.0f);
        EXPECT_TRUE(SameHeights(renderer.surfaceWater, unchanged)) << c.speed;
    }
    // Without a tank the surface field still steps (after the idle field).
    renderer.AttachTank(new PassTestTank(60, 40, 30));
    renderer.surfaceWater.AddImpulse(50.0f, 20.0f, 3.0f, 1.0f);
    renderer.AttachTank(nullptr);
    GameSetNumber(game.fforward, 1.0);
    GameSetBool(game.ispaused, false);
    VisWaterField expected = renderer.surfaceWater;
    expected.Step(1.0f, 1.0f);
    renderer.Update(0.02f);
    EXPECT_TRUE(SameHeights(renderer.surfaceWater, expected));
}
