// The water field: sizes, sub-steps, decay and smoothing, waves, impulses on both kinds of edges,
// and impulses that would carry non-finite values or huge footprints into the planes.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "vis/VisWaterField.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The tank surface of a tank 60 wide and 30 deep: 128 x 64 cells, clamped.
void InitTankSurface(VisWaterField& field, float width = 60.0f, float depth = 30.0f) {
    field.Init(128, 64, 128.0f / width * 20.0f, 64.0f / depth * 20.0f, 8.0f, width / 128.0f, false);
}

bool SamePlanes(const VisWaterField& a, const VisWaterField& b) {
    const uint32_t bytes = a.planeBytes;
    return bytes == b.planeBytes && std::memcmp(a.heights.Data(), b.heights.Data(), bytes) == 0 &&
           std::memcmp(a.flux1.Data(), b.flux1.Data(), bytes) == 0 &&
           std::memcmp(a.flux2.Data(), b.flux2.Data(), bytes) == 0;
}

bool AllFinite(const VisWaterField& field) {
    for (uint32_t c = 0; c < field.width * field.height; ++c)
        if (!std::isfinite(field.heights[c]) || !std::isfinite(field.flux1[c]) || !std::isfinite(field.flux2[c]))
            return false;
    return true;
}

double Total(const VisWaterField& field) {
    double sum = 0.0;
    for (uint32_t c = 0; c < field.width * field.height; ++c)
        sum += field.heights[c];
    return sum;
}

}  // namespace

TEST(VisWaterField, InitSizesAndZeroesThePlanes) {
    VisWaterField field;
    EXPECT_FALSE(field.HasPlanes());
    EXPECT_FALSE(field.Periodic());
    field.Init(16, 8, 1.0f, 2.0f, 3.0f, 4.0f, true);
    field.AddImpulse(8, 4, 2, 1);
    field.AddFluxImpulse(8, 4, 2, 1, 1);
    field.Init(16, 8, 1.0f, 2.0f, 3.0f, 4.0f, true);   // again: everything flat
    EXPECT_EQ(field.planeBytes, 16u * 8u * 4u);
    EXPECT_EQ(field.heights.Count(), 128u);
    EXPECT_EQ(field.scratch.Count(), 128u);
    EXPECT_TRUE(field.Periodic());
    EXPECT_EQ(Total(field), 0.0);
    for (uint32_t c = 0; c < 128; ++c)
        EXPECT_TRUE(field.flux1[c] == 0.0f && field.flux2[c] == 0.0f);
    field.Release();
    EXPECT_FALSE(field.HasPlanes());
    EXPECT_EQ(field.Width(), 0u);
    field.AddImpulse(1, 1, 1, 1);   // nothing to write
    field.AddFluxImpulse(1, 1, 1, 1, 1);
    field.Step(0.1f, 1.0f);
    // Sizes whose planes overflow 32-bit byte counts give no cells.
    field.Init(0x10000, 0x10000, 1, 1, 1, 1, false);
    EXPECT_FALSE(field.HasPlanes());
}

TEST(VisWaterField, SubStepsFollowTheFastestWave) {
    VisWaterField tank, idle, fast, still;
    InitTankSurface(tank);   // speeds 42.67 and 42.67
    idle.Init(512, 512, 4.0f, 64.0f / 9.0f, 8.0f, 8.0f, true);
    fast.Init(8, 8, 1000.0f, 10.0f, 8.0f, 8.0f, false);
    still.Init(8, 8, 0.0f, 0.0f, 8.0f, 8.0f, false);
    struct Case {
        const VisWaterField* field;
        float speedFactor;
        uint32_t count;
        float tau;
    } cases[] = {
        {&tank, 1.0f, 3, 0.033f / 3.0f},          // ceil(1.408) + 1
        {&tank, 4.0f, 7, 0.132f / 7.0f},          // ceil(5.63) + 1
        {&tank, 0.0f, 1, 0.0f},                   // paused: the field stands
        {&idle, 1.0f, 2, 0.0165f},                // ceil(0.235) + 1
        {&fast, 1.0f, 8, 0.033f / 34.0f},         // n = 34 runs 8 sub-steps of T / 34
        {&still, 1.0f, 1, 0.033f},
    };
    for (const Case& c : cases) {
        const VisWaterSubSteps steps = c.field->SubSteps(kVisWaterFrameTime * c.speedFactor);
        EXPECT_EQ(steps.count, c.count) << c.field->speedX << " x" << c.speedFactor;
        EXPECT_NEAR(steps.tau, c.tau, 1e-7f) << c.field->speedX << " x" << c.speedFactor;
    }
}

TEST(VisWaterField, DtOnlyDecidesWhetherTheFrameSteps) {
    VisWaterField reference;
    InitTankSurface(reference);
    reference.AddImpulse(40.3f, 20.7f, 3.0f, 2.0f);
    reference.AddFluxImpulse(70.0f, 30.0f, 5.0f, 0.5f, -0.25f);
    VisWaterField untouched = reference;
    untouched.Step(0.0f, 1.0f);
    EXPECT_TRUE(SamePlanes(untouched, reference));
    reference.Step(0.016f, 1.0f);
    EXPECT_FALSE(SamePlanes(untouched, reference));
    for (float dt : {0.001f, 0.1f, 5.0f, -1.0f, kNaN}) {
        VisWaterField field = untouched;
        field.Step(dt, 1.0f);
        EXPECT_TRUE(SamePlanes(field, reference)) << dt;
    }
}

TEST(VisWaterField, DecayHalvesTheHeightsEveryHalfLife) {
    // A flat periodic field carries no waves: each sub-step keeps 2^(-tau / half-life 1) of it.
    VisWaterField field;
    field.Init(16, 16, 4.0f, 4.0f, 0.5f, 0.5f, true);
    for (uint32_t c = 0; c < 256; ++c)
        field.heights[c] = 1.0f;
    field.Step(1.0f, 0.0f);   // paused: nothing changes
    EXPECT_EQ(field.At(3, 5), 1.0f);
    for (int frame = 0; frame < 15; ++frame)
        field.Step(0.033f, 1.0f);   // 15 x 0.033 = 0.495 s
    for (uint32_t c = 0; c < 256; ++c)
        ASSERT_NEAR(field.heights[c], std::exp2(-0.495 / 0.5), 1e-5);
}

TEST(VisWaterField, SmoothingSharesTheDifferenceOfTheHalfLives) {
    // Without wave speed one sub-step of 0.033 s: a spike keeps J of itself and gives each of its
    // four neighbours a quarter of I - J.
    for (bool periodic : {true, false}) {
        VisWaterField field;
        field.Init(8, 8, 0.0f, 0.0f, 2.0f, 0.1f, periodic);
        field.At(3, 4) = 1.0f;
        field.Step(0.02f, 1.0f);
        const float I = std::exp2(-0.033f / 2.0f), J = std::exp2(-0.033f / 0.1f);
        EXPECT_NEAR(field.At(3, 4), J, 1e-6f);
        for (auto n : {std::pair<int, int>{2, 4}, {4, 4}, {3, 3}, {3, 5}})
            EXPECT_NEAR(field.At(n.first, n.second), (I - J) / 4.0f, 1e-6f) << n.first << "," << n.second;
        EXPECT_EQ(field.At(5, 4), 0.0f);
        EXPECT_EQ(field.At(2, 3), 0.0f);
    }
}

TEST(VisWaterField, WavesTravelKeepTheWaterAndStayBounded) {
    // Without decay a periodic field keeps its total height while a bump runs outwards; the waves
    // neither grow nor turn into non-numbers over many frames, whichever edges the field has.
    VisWaterField wrapped;
    wrapped.Init(64, 64, 42.0f, 20.0f, kInf, kInf, true);
    wrapped.AddImpulse(32.0f, 32.0f, 3.0f, 1.0f);
    const double before = Total(wrapped);
    const float peak = wrapped.At(31, 31);
    for (int frame = 0; frame < 20; ++frame)
        wrapped.Step(0.016f, 1.0f);
    EXPECT_NEAR(Total(wrapped), before, 1e-3 * before);
    EXPECT_LT(std::fabs(wrapped.At(31, 31)), peak);
    EXPECT_GT(std::fabs(wrapped.At(31 + 12, 31)) + std::fabs(wrapped.At(31, 31 + 12)), 1e-4f);

    for (bool periodic : {true, false}) {
        VisWaterField field;
        field.Init(64, 32, 42.67f, 42.67f, 1e6f, 1e6f, periodic);
        field.AddImpulse(20.0f, 16.0f, 4.0f, 1.0f);
        field.AddFluxImpulse(40.0f, 10.0f, 6.0f, 0.5f, -0.5f);
        for (int frame = 0; frame < 400; ++frame) {
            field.Step(0.016f, 4.0f);
            ASSERT_TRUE(AllFinite(field)) << frame;
        }
        for (uint32_t c = 0; c < 64 * 32; ++c)
            ASSERT_LT(std::fabs(field.heights[c]), 4.0f) << periodic;
    }
}

TEST(VisWaterField, GaussianFootprintWeights) {
    // Radius 0.5 with equal speeds: radii 1, scaled by 0.25; the weight halves per (0.4 cell)^2.
    VisWaterField field;
    field.Init(16, 16, 5.0f, 5.0f, 8.0f, 8.0f, false);
    field.AddImpulse(5.5f, 6.5f, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(field.At(5, 6), 0.5f);
    EXPECT_FLOAT_EQ(field.At(6, 6), 0.5f * std::exp2(-6.25f));
    EXPECT_FLOAT_EQ(field.At(4, 7), 0.5f * std::exp2(-12.5f));
    EXPECT_EQ(field.At(7, 6), 0.0f);   // columns floor(4.5) .. ceil(6.5) - 1 only
    EXPECT_EQ(field.At(5, 8), 0.0f);

    // Unequal speeds stretch the radius along the faster axis: speeds 16 and 4, radius 2 -> 4 x 1.
    VisWaterField wide;
    wide.Init(32, 16, 16.0f, 4.0f, 8.0f, 8.0f, false);
    wide.AddImpulse(10.0f, 8.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(wide.At(12, 8), std::exp2(-(1.5625f * 1.5625f + 1.25f * 1.25f)));    // dx 2.5 x 2.5 / 4
    EXPECT_FLOAT_EQ(wide.At(6, 7), std::exp2(-(2.1875f * 2.1875f + 1.25f * 1.25f)));     // dx -3.5 x 2.5 / 4
    EXPECT_EQ(wide.At(5, 8), 0.0f);
    EXPECT_EQ(wide.At(10, 6), 0.0f);
}

TEST(VisWaterField, HeightImpulsesNeverWriteTheEdges) {
    struct Case {
        float x, y, radius;
    } cases[] = {{0.0f, 0.0f, 3.0f}, {15.9f, 7.9f, 3.0f}, {8.0f, 0.2f, 2.0f}, {0.5f, 4.0f, 1.0f},
                 {8.0f, 4.0f, 100.0f}, {-2.0f, -2.0f, 4.0f}};
    for (bool periodic : {true, false})
        for (const Case& c : cases) {
            VisWaterField field;
            field.Init(16, 8, 4.0f, 4.0f, 8.0f, 8.0f, periodic);
            field.AddImpulse(c.x, c.y, c.radius, 1.0f);
            double inner = 0.0;
            for (uint32_t j = 0; j < 8; ++j)
                for (uint32_t i = 0; i < 16; ++i) {
                    if (i == 0 || j == 0 || i == 15 || j == 7)
                        EXPECT_EQ(field.At(i, j), 0.0f) << c.x << "," << c.y << " cell " << i << "," << j;
                    else
                        inner += field.At(i, j);
                }
            EXPECT_GT(inner, 0.0) << c.x << "," << c.y;
        }
}

TEST(VisWaterField, FluxImpulsesWrapOrStopAtTheEdges) {
    // Periodic: x 0.2 with radius 1 visits columns -1, 0 and 1; -1 is the last column.
    VisWaterField wrapped;
    wrapped.Init(16, 16, 4.0f, 4.0f, 8.0f, 8.0f, true);
    wrapped.AddFluxImpulse(0.2f, 8.0f, 1.0f, 2.0f, -1.0f);
    for (uint32_t i : {15u, 0u, 1u}) {
        EXPECT_GT(wrapped.flux1[8 * 16 + i], 0.0f) << i;
        EXPECT_FLOAT_EQ(wrapped.flux2[8 * 16 + i], -0.5f * wrapped.flux1[8 * 16 + i]) << i;
    }
    EXPECT_EQ(wrapped.flux1[8 * 16 + 2], 0.0f);
    EXPECT_EQ(wrapped.flux1[8 * 16 + 14], 0.0f);
    // The wrapped column carries the weight of column -1.
    EXPECT_FLOAT_EQ(wrapped.flux1[8 * 16 + 15], 2.0f * std::exp2(-(0.7f * 2.5f) * (0.7f * 2.5f) - 1.25f * 1.25f));
    // A footprint over the corner reaches all four corners of the grid.
    wrapped.AddFluxImpulse(15.9f, 15.9f, 1.0f, 1.0f, 1.0f);
    EXPECT_GT(wrapped.flux2[0], 0.0f);
    EXPECT_GT(wrapped.flux2[15 * 16], 0.0f);
    EXPECT_GT(wrapped.flux2[15], 0.0f);

    // Clamped: corners 0 .. size - 2 only.
    VisWaterField clamped;
    clamped.Init(16, 8, 4.0f, 4.0f, 8.0f, 8.0f, false);
    clamped.AddFluxImpulse(0.2f, 0.2f, 1.0f, 1.0f, 1.0f);
    clamped.AddFluxImpulse(15.8f, 7.8f, 2.0f, 1.0f, 1.0f);
    EXPECT_GT(clamped.flux1[0], 0.0f);
    EXPECT_GT(clamped.flux1[6 * 16 + 14], 0.0f);
    for (uint32_t j = 0; j < 8; ++j)
        EXPECT_EQ(clamped.flux1[j * 16 + 15], 0.0f) << j;
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(clamped.flux2[7 * 16 + i], 0.0f) << i;
}

TEST(VisWaterField, ClampedEdgesCopyTheirInnerNeighbours) {
    VisWaterField field;
    InitTankSurface(field);
    field.AddImpulse(1.5f, 1.5f, 4.0f, 1.0f);
    field.AddImpulse(126.0f, 40.0f, 6.0f, -1.0f);
    field.AddFluxImpulse(64.0f, 62.0f, 5.0f, 1.0f, 0.5f);
    for (int frame = 0; frame < 6; ++frame) {
        field.Step(0.016f, frame == 5 ? 0.0f : 1.0f);   // the last frame paused: the copies still run
        for (uint32_t j = 0; j < 64; ++j) {
            ASSERT_EQ(field.At(0, j), field.At(1, j)) << frame << " row " << j;
            ASSERT_EQ(field.At(127, j), field.At(126, j)) << frame << " row " << j;
        }
        for (uint32_t i = 0; i < 128; ++i) {
            ASSERT_EQ(field.At(i, 0), field.At(i, 1)) << frame << " column " << i;
            ASSERT_EQ(field.At(i, 63), field.At(i, 62)) << frame << " column " << i;
        }
    }
    EXPECT_NE(field.At(0, 0), 0.0f);
    // Tiny clamped fields step without reading outside their planes.
    for (uint32_t size : {1u, 2u, 3u}) {
        VisWaterField tiny;
        tiny.Init(size, size, 40.0f, 40.0f, 8.0f, 1.0f, false);
        tiny.AddImpulse(1.0f, 1.0f, 1.0f, 1.0f);
        tiny.AddFluxImpulse(0.5f, 0.5f, 1.0f, 1.0f, 1.0f);
        tiny.Step(0.016f, 1.0f);
        EXPECT_TRUE(AllFinite(tiny)) << size;
    }
}

TEST(VisWaterField, ImpulsesThatWouldPoisonTheFieldAreIgnored) {
    struct Case {
        float x, y, radius, amount;
    } cases[] = {
        {kNaN, 10, 2, 1}, {10, kInf, 2, 1}, {10, 10, kNaN, 1}, {10, 10, kInf, 1}, {10, 10, 2, kNaN},
        {10, 10, 2, -kInf}, {-kInf, 10, 2, 1},
    };
    for (bool periodic : {true, false})
        for (const Case& c : cases) {
            VisWaterField field;
            field.Init(32, 32, 10.0f, 10.0f, 8.0f, 8.0f, periodic);
            field.AddImpulse(c.x, c.y, c.radius, c.amount);
            field.AddFluxImpulse(c.x, c.y, c.radius, c.amount, 1.0f);
            field.AddFluxImpulse(c.x, c.y, c.radius, 1.0f, c.amount);
            EXPECT_EQ(Total(field), 0.0);
            field.Step(0.016f, 1.0f);
            EXPECT_TRUE(AllFinite(field)) << c.x << " " << c.y << " " << c.radius << " " << c.amount;
        }
    // Far-away and huge footprints are clamped to the grid before they become integers.
    for (bool periodic : {true, false}) {
        VisWaterField field;
        field.Init(32, 32, 10.0f, 10.0f, 8.0f, 8.0f, periodic);
        field.AddImpulse(3e9f, -3e9f, 5.0f, 1.0f);
        field.AddFluxImpulse(3e9f, -3e9f, 5.0f, 1.0f, 1.0f);
        EXPECT_EQ(Total(field), 0.0);
        field.AddImpulse(16.0f, 16.0f, 1e30f, 1.0f);
        field.AddFluxImpulse(16.0f, 16.0f, 1e30f, 1.0f, 1.0f);
        field.Step(0.016f, 1.0f);
        EXPECT_TRUE(AllFinite(field));
    }
    // A tank of no width gives speeds and half-lives that make no step: the field stands still.
    VisWaterField flat;
    InitTankSurface(flat, 0.0f, 0.0f);
    flat.AddImpulse(64.0f, 32.0f, 3.0f, 1.0f);
    flat.Step(0.016f, 1.0f);
    EXPECT_TRUE(AllFinite(flat));
}
