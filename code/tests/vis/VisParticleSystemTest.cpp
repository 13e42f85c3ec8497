// The tank's particles: rise speeds, the pool and its free list, the motions and their retirement
// with surface ripples, the food list, the camera-facing squares and the shared materials.
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/StubTankView.h"
#include "../image/PngTestFiles.h"
#include "ParticleTestSupport.h"
#include "TankWorldSupport.h"
#include "VisPassTestSupport.h"
#include "game/Game.h"
#include "graphics/GrTextureResource.h"
#include "image/GrFormat.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisMaterial.h"
#include "vis/VisParticleSystem.h"
#include "vis/VisRenderer.h"

using namespace vistest;

namespace {

// A tank of a size that records the ripples it is given.
class RippleTank final : public StubTankView {
public:
    // The four arguments are kept just as AddRipple gets them, so a test can compare the surface
    // cells that the particle system worked out itself.
    struct Ripple {
        float x, y, radius, amount;
    };
    RippleTank(float w, float h, float d) : StubTankView(w, h, d) {}
    // Only appends: no water surface is simulated, and the list grows until a test clears it.
    void AddRipple(float x, float y, float radius, float amount) override {
        ripples.push_back(Ripple{x, y, radius, amount});
    }

    // Held in call order. The size counts the calls, which is how a test tells one ripple per
    // bubble from a bubble that ripples again on a later update.
    std::vector<Ripple> ripples;
};

// A small RGBA image as a PNG file.
std::vector<uint8_t> TinyPng() {
    // The raw image before compression: two rows, each a filter byte and two pixels of four bytes,
    // so 2 · (1 + 2 · 4) = 18 bytes.
    std::vector<uint8_t> rows;
    for (int y = 0; y < 2; ++y) {
        // PNG wants a filter type before each row, and 0 means the bytes are stored unfiltered.
        // Without it a decoder would take the first red value, 200, for the filter.
        rows.push_back(0);
        for (int x = 0; x < 2; ++x)
            rows.insert(rows.end(), {uint8_t(200), uint8_t(100 + 50 * x), uint8_t(50 * y), uint8_t(128 + 64 * x)});
    }
    PngFileBuilder png;
    // Two by two pixels, 8 bits a channel, colour type 6 for RGBA: this must agree with the four
    // bytes written per pixel above. The chunk order IHDR, IDAT, IEND is the format's own.
    png.Ihdr(2, 2, 8, 6).Idat(PngFileBuilder::Compress(rows)).Iend();
    return png.bytes;
}

const Vec3 kZero{0.0f, 0.0f, 0.0f};

// The particle system's fixture: a recording device, the test's own particle images under
// /repo/particles and a queue with an open frame.
class ParticleTest : public TankWorldTest {
protected:
    // The base is set up first and taken down last, so its folder member can be used for the
    // images written here.
    void SetUp() override {
        TankWorldTest::SetUp();
        ASSERT_TRUE(MakeTestFolders(folder + "/repo/particles"));
        const std::vector<uint8_t> png = TinyPng();
        // The names match the maps the shared materials ask for: three for the bubble, two each
        // for food and egg. One image serves them all, because the tests compare texture names and
        // load states but no pixels.
        for (const char* name : {"bubble_d", "bubble_s", "bubble_n", "food_d", "food_n", "egg_d", "egg_n"}) {
            std::ofstream out(folder + "/repo/particles/" + name + ".png", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
        queue.Reset();
        // The food list belongs to the class and not to one system, so indices left by an earlier
        // test would still be in it.
        VisParticleSystem::FoodList.Resize(0);
        UnloadParticleTextures();
    }
    void TearDown() override {
        // The queue is a member and would be destroyed only after TearDown has returned, so it is
        // released by hand while the base's set-up still stands.
        queue.Release();
        UnloadParticleTextures();
        TankWorldTest::TearDown();
    }
    // Opens pass constants with the camera at eye whose second axis is up.
    void OpenPass(const Vec3& eye, const Vec3& right, const Vec3& up, const Vec3& forward) {
        // Draw is handed only the queue, so this block is how a test gives it a camera. A failed
        // assertion leaves this helper but not the test that called it.
        DrPassConstants* constants = AllocPassConstants(queue);
        ASSERT_NE(constants, nullptr);
        // Nine numbers in the order right, up, forward. The squares are built from the eye and the
        // up axis; several tests keep right and forward fixed while the eye moves around the
        // particle.
        constants->camera.linear = Mat3{{right.x, right.y, right.z, up.x, up.y, up.z, forward.x, forward.y, forward.z}};
        constants->camera.translation = eye;
    }

    // The particle commands the queue holds after a sort, in their order.
    std::vector<const DrParticleStatebucket::Command*> Commands() {
        // Sorting comes first because the entries are read in their sorted order. The returned
        // pointers lead into the queue's own memory, so they must be used before the queue is
        // reset.
        queue.Sort();
        std::vector<const DrParticleStatebucket::Command*> commands;
        // An entry's word1 shifted right by 48 bits is the command's place in units of 16 bytes: a
        // value of 3 means byte 48. The cast to a particle command holds because these tests queue
        // nothing else.
        for (const DrRenderSortEntry& entry : queue.SortEntries())
            commands.push_back(
                reinterpret_cast<const DrParticleStatebucket::Command*>(queue.CommandAt(uint32_t(entry.word1 >> 48) * 16)));
        return commands;
    }

    // Mirrors the bytes of a streamed vertex: three floats take 12 bytes and two 16-bit values 4,
    // together the stride of 16. VerticesOf copies straight into it, so its size must stay 16.
    struct Vertex {
        float x, y, z;
        int16_t u, v;
    };
    // The vertices a command draws from its stream buffer.
    std::vector<Vertex> VerticesOf(const DrParticleStatebucket::Command& command) {
        // Relies on the fixture's device handing out RecordingBuffer objects, whose store keeps
        // the written bytes readable. The vertices are copied out, so a later refill of the buffer
        // does not change them.
        const RecordingBuffer* buffer = dynamic_cast<const RecordingBuffer*>(command.draw.buffer);
        std::vector<Vertex> vertices(command.draw.vertexCount);
        // The command counts its start in vertices and the store in bytes: a firstVertex of 6
        // starts at byte 96.
        std::memcpy(vertices.data(), buffer->store.data() + command.draw.firstVertex * 16, vertices.size() * 16);
        return vertices;
    }

    DrRenderQueue queue;
};

}  // namespace

// The expected speeds fit three curves: 1408 · size² up to 0.125, 11 · sqrt(0.5 / size) up to 0.5,
// and 11 · sqrt(size / 0.5) beyond. So 0.0625 gives 1408 · 0.00390625 = 5.5, and 8 gives 11 · 4 =
// 44. Speed falls between 0.125 and 0.5, so a larger bubble is not always a faster one.
TEST(BubbleRiseSpeed, MeetsAtTheBoundaries) {
    struct Case {
        float size, speed;
    } cases[] = {
        {0.0f, 0.0f}, {0.0625f, 5.5f}, {0.125f, 22.0f}, {0.25f, 11.0f * std::sqrt(2.0f)},
        {0.5f, 11.0f}, {2.0f, 22.0f}, {8.0f, 44.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(BubbleRiseSpeed(c.size), c.speed) << c.size;
    // Both neighbouring formulas meet: no jump just past either boundary.
    EXPECT_NEAR(BubbleRiseSpeed(std::nextafter(0.125f, 1.0f)), 22.0f, 1e-4f);
    // The next float above the boundary already falls under the other curve, so a wrong constant
    // in either one would show here as a jump.
    EXPECT_NEAR(BubbleRiseSpeed(std::nextafter(0.5f, 1.0f)), 11.0f, 1e-4f);
}

// The free list is a stack threaded through the particles' link fields: Free pushes a slot as the
// new head, Spawn pops the head, and the pool grows only when the list is empty.
TEST_F(ParticleTest, FreedSlotsComeBackLastFreedFirst) {
    VisParticleSystem system;
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(system.Spawn(0.1f, Vec3{0, 1, 1}, kZero, 5, kParticle_Food), i);
    system.Free(3);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, kParticle_Egg), 3) << "the freed index first";
    // With 3 freed and then 7, the head is 7 and links to 3. The spawns therefore return 7, then
    // 3, and then 10, the first index never used.
    system.Free(3);
    system.Free(7);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), 7);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), 3);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), 10) << "then the pool grows";
    // Freeing a free particle again, or past the pool, changes nothing: the list never loops.
    system.Free(4);
    // Were the second call to push slot 4 again, its link would point to itself and Spawn would
    // hand out 4 without end, with two owners sharing one particle.
    system.Free(4);
    // The pool holds indices 0 to 10 at this point, so 11 is the first one past its end.
    system.Free(11);
    system.Free(0xFFFFFFFFu);
    EXPECT_EQ(system.FreeHead(), 4);
    // The list was empty when 4 was freed, so 4 is both its head and its tail, and -1 marks the
    // end.
    EXPECT_EQ(system.Pool()[4].link, -1);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), 4);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), 11) << "not 4 a second time";
    EXPECT_EQ(system.LivingCount(), 12u);
}

// Fills the pool through Spawn alone and checks the returned index each time, so a slot skipped or
// given twice fails at once.
TEST_F(ParticleTest, ThePoolHolds16384) {
    VisParticleSystem system;
    for (uint32_t i = 0; i < kParticlePoolSize; ++i)
        ASSERT_EQ(system.Spawn(0.1f, Vec3{0, 1, 1}, kZero, 5, kParticle_Bubble), int32_t(i));
    EXPECT_EQ(system.Spawn(0.1f, Vec3{0, 1, 1}, kZero, 5, kParticle_Bubble), -1) << "the 16385th";
    // The refusal must come before the one-frame list is touched. Otherwise the list would hold an
    // index that stands for no particle made by this call.
    EXPECT_EQ(system.Spawn(0.07f, kZero, kZero, kMotion_OneFrame, kParticle_Egg), -1);
    EXPECT_EQ(system.Pool().Count(), kParticlePoolSize);
    EXPECT_EQ(system.OneFrameList().Count(), 0u) << "a refused one-frame spawn lists nothing";
    // A full pool refuses only for want of a slot: one freed particle makes room for exactly that
    // index again.
    system.Free(100);
    EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, kParticle_Bubble), 100);
}

// Each refused case also asks for the one-frame motion, so one call shows that neither the pool
// nor the one-frame list changes when Spawn returns -1.
TEST_F(ParticleTest, SpawnRefusesKindsAndValuesItCannotKeep) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char* name;
        float size;
        Vec3 position, velocity;
        int32_t kind;
    } cases[] = {
        {"kind -1", 0.1f, kZero, kZero, -1},
        {"kind 3", 0.1f, kZero, kZero, 3},
        {"kind 99", 0.1f, kZero, kZero, 99},
        {"size nan", nan, kZero, kZero, 0},
        {"size inf", inf, kZero, kZero, 0},
        {"position nan", 0.1f, Vec3{0, nan, 0}, kZero, 1},
        {"position -inf", 0.1f, Vec3{0, 0, -inf}, kZero, 1},
        {"velocity inf", 0.1f, kZero, Vec3{inf, 0, 0}, 2},
        {"velocity nan", 0.1f, kZero, Vec3{0, 0, nan}, 2},
    };
    VisParticleSystem system;
    for (const Case& c : cases) {
        EXPECT_EQ(system.Spawn(c.size, c.position, c.velocity, kMotion_OneFrame, c.kind), -1) << c.name;
        EXPECT_EQ(system.Pool().Count(), 0u) << c.name;
        EXPECT_EQ(system.OneFrameList().Count(), 0u) << c.name;
    }
    // The edges of what is kept: kinds 0 and 2, size 0, a negative size, any motion.
    EXPECT_EQ(system.Spawn(0.0f, kZero, kZero, -7, 0), 0);
    // The motion is stored unchecked, since an unknown number simply stands still in Update. The
    // kind is checked, because there are just three materials to draw with.
    EXPECT_EQ(system.Spawn(-0.5f, kZero, kZero, 1000, 2), 1);
    const VisParticle& kept = system.Pool()[1];
    EXPECT_EQ(kept.link, kParticleLink_Alive);
    EXPECT_EQ(kept.size, -0.5f);
    EXPECT_EQ(kept.motion, 1000);
    EXPECT_EQ(kept.kind, 2);
}

// One step of a whole second makes velocity and distance equal numbers, so the expected positions
// are the start plus the new velocity. The velocity is updated first and the position moves by the
// result.
TEST_F(ParticleTest, MotionsOverOneStep) {
    VisParticleSystem system;
    RippleTank tank(40.0f, 30.0f, 20.0f);
    const int32_t spiral = system.Spawn(0.01f, Vec3{1, 2, 3}, Vec3{1, 0, 2}, kMotion_Spiral, kParticle_Bubble);
    // Size 0.5 gives 1 · 0.5 / 0.02 = 25, far past the cap of 1. The expected vy of 2 - 1 · 2 = 0
    // uses the vx just updated to 2; with the old vx of 0 it would have stayed 2.
    const int32_t fast = system.Spawn(0.5f, Vec3{0, 5, 5}, Vec3{0, 2, -1}, kMotion_Spiral, kParticle_Food);
    // Size 0.5 has a rise speed of 11, which is the target for z, while x and y relax toward 0.
    // The size thus sets the speed the bubble ends up with, not the rate at which it gets there.
    const int32_t rise = system.Spawn(0.5f, Vec3{0, 5, 1}, Vec3{4, -2, 0}, kMotion_Rise, kParticle_Bubble);
    const int32_t still = system.Spawn(0.3f, Vec3{2, 2, 2}, Vec3{9, 9, 9}, 7, kParticle_Egg);
    system.Update(1.0f, &tank);
    struct Case {
        int32_t index;
        Vec3 position, velocity;
    } cases[] = {
        // turn = min(1, 1 · 0.01 / 0.02) = 0.5: vx = 1 + 0.5·0, vy = 0 - 0.5·1.
        {spiral, {2.0f, 1.5f, 5.0f}, {1.0f, -0.5f, 2.0f}},
        // turn capped at 1: vx = 0 + 2, vy = 2 - 2.
        {fast, {2.0f, 5.0f, 4.0f}, {2.0f, 0.0f, -1.0f}},
        // Any other motion stands still, whatever its velocity.
        {still, {2.0f, 2.0f, 2.0f}, {9.0f, 9.0f, 9.0f}},
    };
    for (const Case& c : cases) {
        const VisParticle& p = system.Pool()[uint32_t(c.index)];
        EXPECT_EQ(p.position.x, c.position.x) << c.index;
        EXPECT_EQ(p.position.y, c.position.y) << c.index;
        EXPECT_EQ(p.position.z, c.position.z) << c.index;
        EXPECT_EQ(p.velocity.x, c.velocity.x) << c.index;
        EXPECT_EQ(p.velocity.y, c.velocity.y) << c.index;
        EXPECT_EQ(p.velocity.z, c.velocity.z) << c.index;
    }
    // Rise: the velocity relaxes toward (0, 0, 11) by e^-2 in one second.
    const float k = std::exp(-2.0f);
    // With k = e^-2, about 0.135, z ends near 1 + 0.865 · 11 = 10.5. That is still below the
    // surface at 30, so the bubble is alive and can be read here.
    const VisParticle& r = system.Pool()[uint32_t(rise)];
    EXPECT_FLOAT_EQ(r.velocity.x, 4.0f * k);
    EXPECT_FLOAT_EQ(r.velocity.y, -2.0f * k);
    EXPECT_FLOAT_EQ(r.velocity.z, (1.0f - k) * 11.0f);
    EXPECT_FLOAT_EQ(r.position.x, 4.0f * k);
    EXPECT_FLOAT_EQ(r.position.z, 1.0f + (1.0f - k) * 11.0f);
    // A long step reaches the rise speed itself.
    system.Update(100.0f, &tank);
    EXPECT_EQ(system.Living(uint32_t(rise)), nullptr) << "risen out of the water";
    EXPECT_EQ(system.Living(uint32_t(fast)), nullptr) << "sunk below the floor";
    // In 20 seconds at speed 22 the bubble climbs 440 units, out of an ordinary tank. This one is
    // a million high, so the particle survives and its velocity can be checked.
    RippleTank deep(40.0f, 1e6f, 20.0f);
    const int32_t again = system.Spawn(0.125f, Vec3{0, 5, 1}, Vec3{4, -2, 3}, kMotion_Rise, kParticle_Bubble);
    system.Update(20.0f, &deep);
    ASSERT_NE(system.Living(uint32_t(again)), nullptr);
    // The exact comparison works because e^-40 is too small to change 1 as a float, so the blend
    // factor 1 - e^-40 is exactly 1. Scaling the old velocity by e^-40 instead would leave a tiny
    // value other than 0 in x.
    EXPECT_EQ(system.Pool()[uint32_t(again)].velocity.x, 0.0f);
    EXPECT_EQ(system.Pool()[uint32_t(again)].velocity.z, 22.0f);
}

// An update has parts that do not depend on time: it releases one-frame particles and rebuilds the
// food list. A paused game still needs both, so an unusable dt skips the movement alone.
TEST_F(ParticleTest, DtZeroOrNotFiniteMovesNothingButReleasesAndLists) {
    VisParticleSystem system;
    RippleTank tank(40.0f, 30.0f, 20.0f);
    const int32_t food = system.Spawn(0.5f, Vec3{0, 5, 5}, Vec3{1, 1, -1}, kMotion_Spiral, kParticle_Food);
    const int32_t bubble = system.Spawn(0.2f, Vec3{0, 5, 5}, Vec3{1, 1, 3}, kMotion_Rise, kParticle_Bubble);
    const int32_t egg = system.Spawn(0.07f, Vec3{0, 5, 5}, kZero, kMotion_OneFrame, kParticle_Egg);
    const int32_t food2 = system.Spawn(0.5f, Vec3{0, 5, 5}, kZero, 3, kParticle_Food);
    // Another tank's flakes in the list before.
    VisParticleSystem::FoodList.Append(77);
    for (float dt : {0.0f, NAN, INFINITY, -INFINITY}) {
        system.Update(dt, &tank);
        for (int32_t i : {food, bubble})
            EXPECT_EQ(system.Pool()[uint32_t(i)].position.z, 5.0f) << dt;
        // The first round frees the egg; the later ones find the one-frame list empty and must
        // leave the slot as it is. Its link of -1 also says no other slot was free.
        EXPECT_EQ(system.Pool()[uint32_t(egg)].link, -1) << dt << ": released all the same";
        EXPECT_EQ(system.OneFrameList().Count(), 0u);
        // Two entries in every round, not four or six, since each update starts the list afresh.
        // They are pool indices 0 and 3; the second flake has a motion that stands still and is
        // listed all the same.
        ASSERT_EQ(VisParticleSystem::FoodList.Count(), 2u) << dt;
        EXPECT_EQ(VisParticleSystem::FoodList[0], uint32_t(food));
        EXPECT_EQ(VisParticleSystem::FoodList[1], uint32_t(food2));
    }
    EXPECT_TRUE(tank.ripples.empty());
    // Without a tank shown the update does nothing at all.
    const int32_t egg2 = system.Spawn(0.07f, Vec3{0, 5, 5}, kZero, kMotion_OneFrame, kParticle_Egg);
    VisParticleSystem::FoodList.Resize(0);
    VisParticleSystem::FoodList.Append(77);
    system.Update(1.0f, nullptr);
    EXPECT_EQ(system.Pool()[uint32_t(egg2)].link, kParticleLink_Alive);
    EXPECT_EQ(system.Pool()[uint32_t(food)].position.z, 5.0f);
    ASSERT_EQ(VisParticleSystem::FoodList.Count(), 1u);
    EXPECT_EQ(VisParticleSystem::FoodList[0], 77u);
}

// Both limits are strict: a particle goes when z is above the tank's height or below 0, and stays
// when it is exactly there. With sideways velocities of 0 the spiral motion keeps x and y fixed,
// so the ripple's cell can be compared exactly.
TEST_F(ParticleTest, LeavingTheWaterRipplesOnceAndSinkingDoesNot) {
    VisParticleSystem system;
    RippleTank tank(64.0f, 10.0f, 32.0f);
    struct Case {
        const char* name;
        Vec3 position, velocity;
        int32_t motion, kind;
        bool freed, ripple;
    } cases[] = {
        {"bubble crossing the surface", {16, 8, 9.5f}, {0, 0, 1}, kMotion_Spiral, kParticle_Bubble, true, true},
        {"bubble reaching it exactly", {0, 8, 9.0f}, {0, 0, 1}, kMotion_Spiral, kParticle_Bubble, false, false},
        {"flake sinking below the floor", {0, 8, 0.25f}, {0, 0, -0.5f}, kMotion_Spiral, kParticle_Food, true, false},
        {"flake on the floor", {0, 8, 0.5f}, {0, 0, -0.5f}, kMotion_Spiral, kParticle_Food, false, false},
    };
    for (const Case& c : cases) {
        FreeAll(system);
        tank.ripples.clear();
        // The slot is whichever one was freed last, so the checks below compare with i and not
        // with a fixed index.
        const int32_t i = system.Spawn(0.5f, c.position, c.velocity, c.motion, c.kind);
        system.Update(1.0f, &tank);
        EXPECT_EQ(system.Pool()[uint32_t(i)].link != kParticleLink_Alive, c.freed) << c.name;
        EXPECT_EQ(tank.ripples.size(), c.ripple ? 1u : 0u) << c.name;
        if (c.ripple) {
            // Cells of the 128 x 64 surface: x (16 / 64 + 0.5)·128, y 8 / 32·64, radius 0.5 / 64·128·2.
            EXPECT_EQ(tank.ripples[0].x, 96.0f);
            EXPECT_EQ(tank.ripples[0].y, 16.0f);
            EXPECT_EQ(tank.ripples[0].radius, 2.0f);
            EXPECT_EQ(tank.ripples[0].amount, 0.125f);
        }
        // Freed once: the slot is free and the next updates add nothing.
        system.Update(1.0f, &tank);
        system.Update(1.0f, &tank);
        EXPECT_LE(tank.ripples.size(), 1u) << c.name;
        if (c.freed) {
            EXPECT_EQ(system.FreeHead(), i) << c.name;
            EXPECT_EQ(system.Spawn(0.1f, kZero, kZero, 5, 0), i) << c.name << ": the list holds it once";
            // A slot pushed twice would come back from the second spawn as well.
            EXPECT_NE(system.Spawn(0.1f, kZero, kZero, 5, 0), i) << c.name;
        }
    }
    // A bubble far above the surface and below the floor at once cannot be: tested against the
    // height once, it is freed once and ripples once.
    FreeAll(system);
    tank.ripples.clear();
    system.Spawn(0.5f, Vec3{0, 8, 5}, Vec3{0, 0, 1000}, kMotion_Spiral, kParticle_Bubble);
    system.Spawn(0.5f, Vec3{0, 8, 5}, Vec3{0, 0, 2000}, kMotion_Spiral, kParticle_Bubble);
    system.Update(1.0f, &tank);
    EXPECT_EQ(tank.ripples.size(), 2u) << "one ripple per bubble";
    EXPECT_EQ(system.LivingCount(), 0u);
}

// Odd indices are food, so 1, 3 and 5 are flakes and freeing 3 leaves 1 and 5. Even an update with
// dt 0 builds the list.
TEST_F(ParticleTest, FoodListHoldsLivingFlakesInPoolOrder) {
    VisParticleSystem system;
    RippleTank tank(40.0f, 30.0f, 20.0f);
    for (int32_t i = 0; i < 6; ++i)
        system.Spawn(0.3f, Vec3{0, 5, 5}, kZero, 5, i % 2 ? kParticle_Food : kParticle_Bubble);
    system.Free(3);
    system.Update(0.0f, &tank);
    ASSERT_EQ(VisParticleSystem::FoodList.Count(), 2u);
    EXPECT_EQ(VisParticleSystem::FoodList[0], 1u);
    EXPECT_EQ(VisParticleSystem::FoodList[1], 5u);
    // What a reader checks: index, life and kind.
    struct Case {
        // Index 3 fails for being free, 0 for being a bubble, 6 for lying just past the six
        // particles, and the largest value shows that no index is read before it is compared with
        // the pool's size.
        uint32_t index;
        bool food;
    } cases[] = {{1, true}, {5, true}, {3, false}, {0, false}, {6, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases)
        EXPECT_EQ(system.IsLivingFood(c.index), c.food) << c.index;
    // A fish eats flake 5: the list is stale until the next update, the check is not.
    system.Free(5);
    EXPECT_FALSE(system.IsLivingFood(5));
    EXPECT_EQ(system.Living(5), nullptr);
    ASSERT_NE(system.Living(1), nullptr);
    EXPECT_EQ(system.Living(1)->kind, kParticle_Food);
}

// The list holds bare indices into one tank's pool. Kept across a change of tank, index 4 would
// stand for an unrelated particle or none, so both attaching and detaching clear it.
TEST_F(ParticleTest, AttachingATankEmptiesTheFoodList) {
    Game& game = GameInstance();
    VisRenderer renderer{game};
    VisParticleSystem::FoodList.Append(4);
    renderer.AttachTank(new PassTestTank(40, 30, 20));
    EXPECT_EQ(VisParticleSystem::FoodList.Count(), 0u);
    VisParticleSystem::FoodList.Append(4);
    renderer.AttachTank(nullptr);
    EXPECT_EQ(VisParticleSystem::FoodList.Count(), 0u);
}

// The kinds are mixed in the pool on purpose: each gets one draw with its own material, and within
// a draw the squares keep pool order.
TEST_F(ParticleTest, SquaresFaceTheCameraOfThePass) {
    VisParticleSystem system;
    system.Spawn(1.0f, Vec3{0, 0, 0}, kZero, 5, kParticle_Bubble);
    system.Spawn(0.5f, Vec3{3, 0, 0}, kZero, 5, kParticle_Egg);
    system.Spawn(2.0f, Vec3{0, 0, 4}, kZero, 5, kParticle_Bubble);
    // Its direction from the eye has no length, so it cannot be normalised into a facing. It must
    // still come out as finite vertices.
    system.Spawn(1.0f, Vec3{0, -10, 0}, kZero, 5, kParticle_Food);   // at the eye
    system.Spawn(1.0f, Vec3{0, 0, 0}, kZero, 5, kParticle_Food);
    system.Free(4);
    OpenPass(Vec3{0, -10, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
    system.Draw(&queue);
    const std::vector<const DrParticleStatebucket::Command*> commands = Commands();
    ASSERT_EQ(commands.size(), 3u) << "one draw per kind";
    std::vector<const DrParticleStatebucket::Command*> byKind(3, nullptr);
    for (const DrParticleStatebucket::Command* command : commands) {
        // The queue may order the kinds as it likes, so commands are matched by material. A kind
        // without a draw leaves a null, which the assertion after the loop catches.
        for (int32_t kind = 0; kind < 3; ++kind)
            if (command->part.header.material == VisParticleSystem::Material(kind))
                byKind[size_t(kind)] = command;
        EXPECT_EQ(command->part.header.bucket, kBucket_Blended);
        EXPECT_EQ(command->draw.primitive, uint32_t(kPrimitive_Triangles));
        EXPECT_EQ(command->draw.stride, 16u);
        EXPECT_EQ(command->draw.layout, VisParticleSystem::Layout());
        const Vec4* params = command->part.header.drawParams;
        EXPECT_EQ(params[0].x, 1.0f);
        EXPECT_EQ(params[0].w, 1.0f);
        EXPECT_EQ(params[1].x, 0.0f);
        EXPECT_EQ(params[1].w, 0.0f);
        const Mat34 identity = Mat34::Identity();
        EXPECT_EQ(std::memcmp(&command->part.tailMatrix, &identity, sizeof identity), 0);
    }
    ASSERT_TRUE(byKind[0] && byKind[1] && byKind[2]);
    EXPECT_EQ(byKind[0]->draw.vertexCount, 12u) << "two bubbles in pool order";
    EXPECT_EQ(byKind[1]->draw.vertexCount, 6u) << "the freed flake is not drawn";
    EXPECT_EQ(byKind[2]->draw.vertexCount, 6u);

    // The first bubble, seen along +y with z up: R = (1, 0, 0), U = (0, 0, 1).
    struct Corner {
        // Two triangles share the diagonal from the first to the third corner, giving the order 0,
        // 1, 2 and 0, 2, 3. The value 32767 is 1.0 as a signed normalised 16-bit number, and v
        // grows downward.
        float x, y, z;
        int16_t u, v;
    } corners[] = {{-1, 0, -1, 0, 32767}, {1, 0, -1, 32767, 32767}, {1, 0, 1, 32767, 0},
                   {-1, 0, -1, 0, 32767}, {1, 0, 1, 32767, 0},     {-1, 0, 1, 0, 0}};
    const std::vector<Vertex> bubbles = VerticesOf(*byKind[0]);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(bubbles[size_t(i)].x, corners[i].x) << i;
        EXPECT_FLOAT_EQ(bubbles[size_t(i)].y, corners[i].y) << i;
        EXPECT_FLOAT_EQ(bubbles[size_t(i)].z, corners[i].z) << i;
        EXPECT_EQ(bubbles[size_t(i)].u, corners[i].u) << i;
        EXPECT_EQ(bubbles[size_t(i)].v, corners[i].v) << i;
    }
    // The second bubble (size 2 at z 4) is twice as large; every square's edges are 2·size long
    // and its plane faces the eye.
    const Vertex& b0 = bubbles[6];
    // Vertices 6 to 11 are the second square, and 6 and 8 are opposite corners. Edges of 2 · 2 = 4
    // make the diagonal 4 · sqrt(2).
    const Vertex& b2 = bubbles[8];
    EXPECT_NEAR(std::hypot(b2.x - b0.x, b2.y - b0.y, b2.z - b0.z), 4.0f * std::sqrt(2.0f), 1e-4f);
    // The flake at the eye: six vertices at its centre.
    for (const Vertex& v : VerticesOf(*byKind[1])) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, -10.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    // The egg at (3, 0, 0) off the axis: its square is still square and faces the eye.
    const std::vector<Vertex> egg = VerticesOf(*byKind[2]);
    // Offsets of two opposite corners from the egg's centre. Both at right angles to the line to
    // the eye means the square's plane faces it; the squared length is 2 · 0.5² = 0.5.
    const Vec3 a{egg[0].x - 3.0f, egg[0].y, egg[0].z}, c{egg[2].x - 3.0f, egg[2].y, egg[2].z};
    const Vec3 toEye{-3.0f, -10.0f, 0.0f};
    EXPECT_NEAR(Vec3::Dot(a, toEye), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec3::Dot(c, toEye), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec3::Dot(a, a), 0.5f, 1e-5f);
    // The buckets are empty after the flush.
    for (auto& node : system.Bucket().buckets)
        EXPECT_EQ(node.value.Count(), 0u);
}

TEST_F(ParticleTest, AParticleStraightAboveTheEyeIsAPoint) {
    // Looking straight up the camera's up axis: d × Y vanishes, so R and U are zero.
    VisParticleSystem system;
    // The direction (0, 0, 1) is parallel to the up axis, so their cross product is zero and must
    // not be divided by its length. The square collapses onto its centre instead of becoming NaN.
    system.Spawn(1.0f, Vec3{0, 0, 5}, kZero, 5, kParticle_Bubble);
    OpenPass(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
    system.Draw(&queue);
    const std::vector<const DrParticleStatebucket::Command*> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    for (const Vertex& v : VerticesOf(*commands[0])) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.z, 5.0f);
    }
}

// The vertices live in stream buffers that the draws take in turn. One shared buffer would be
// overwritten by the next pass before the queue ran, and all passes would show the last camera's
// squares.
TEST_F(ParticleTest, EachPassOfAFrameDrawsItsOwnSquares) {
    // All passes are queued before the queue runs: each keeps the vertices made for its camera.
    VisParticleSystem system;
    system.Spawn(1.0f, Vec3{0, 0, 0}, kZero, 5, kParticle_Bubble);
    // One eye more than there are streams, and the last repeats the first. The extra pass writes
    // to the first buffer again, so the vertices read later for pass 0 still fit its eye.
    const Vec3 eyes[kParticleStreams + 1] = {{0, -10, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0},
                                             {0, -5, 0},  {5, 0, 0},  {0, 5, 0},  {-5, 0, 0}, {0, -10, 0}};
    for (const Vec3& eye : eyes) {
        OpenPass(eye, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
        system.Draw(&queue);
    }
    const std::vector<const DrParticleStatebucket::Command*> commands = Commands();
    ASSERT_EQ(commands.size(), kParticleStreams + 1);
    for (uint32_t pass = 0; pass < kParticleStreams; ++pass) {
        // Commands sort by pass constants first: the order of the passes.
        const DrParticleStatebucket::Command& command = *commands[pass];
        for (uint32_t other = 0; other < pass; ++other)
            EXPECT_NE(commands[other]->draw.buffer, command.draw.buffer) << pass << " and " << other;
        // The particle sits at the origin, so a corner is its own offset from the centre: its dot
        // product with the eye is 0 when the square faces it, and its squared length is 1 + 1 = 2.
        const Vertex first = VerticesOf(command)[0];
        const Vec3 corner{first.x, first.y, first.z};
        EXPECT_NEAR(Vec3::Dot(corner, eyes[pass]), 0.0f, 1e-4f) << pass << ": faces its own eye";
        EXPECT_NEAR(Vec3::Dot(corner, corner), 2.0f, 1e-4f) << pass;
    }
    EXPECT_EQ(commands[kParticleStreams]->draw.buffer, commands[0]->draw.buffer) << "the streams go round";
}

// No OpenPass here: without a camera there are no axes to build squares from, so Draw must return
// before it appends anything to its buckets.
TEST_F(ParticleTest, WithoutPassConstantsNothingIsDrawn) {
    VisParticleSystem system;
    system.Spawn(1.0f, Vec3{0, 0, 0}, kZero, 5, kParticle_Bubble);
    system.Draw(&queue);   // only the frame's first small block is open
    system.Draw(nullptr);
    EXPECT_EQ(queue.CommandBytes(), 0u);
    EXPECT_EQ(system.Bucket().BucketCount(), 0u) << "nothing appended either";
    EXPECT_EQ(system.LivingCount(), 1u);
}

// Such a particle is made anew for each frame by its owner. Draw must not use it up, as a frame
// has several passes; Update is what ends it.
TEST_F(ParticleTest, OneFrameParticlesLastUntilTheNextUpdate) {
    VisParticleSystem system;
    RippleTank tank(40.0f, 30.0f, 20.0f);
    for (float dt : {0.0f, 0.016f}) {   // paused and running alike
        const int32_t egg = system.Spawn(0.07f, Vec3{0, 5, 5}, Vec3{1, 1, 1}, kMotion_OneFrame, kParticle_Egg);
        ASSERT_GE(egg, 0);
        // Every pass of the frame draws it.
        for (int pass = 0; pass < 3; ++pass) {
            // Resetting drops the previous pass's command, so the count of one below belongs to
            // this pass alone.
            queue.Reset();
            OpenPass(Vec3{0, -10, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
            system.Draw(&queue);
            const std::vector<const DrParticleStatebucket::Command*> commands = Commands();
            ASSERT_EQ(commands.size(), 1u) << dt << " pass " << pass;
            EXPECT_EQ(commands[0]->draw.vertexCount, 6u);
            EXPECT_EQ(commands[0]->part.header.material, VisParticleSystem::Material(kParticle_Egg));
        }
        EXPECT_EQ(system.Pool()[uint32_t(egg)].position.x, 0.0f) << "it never moves";
        system.Update(dt, &tank);
        EXPECT_EQ(system.LivingCount(), 0u) << dt;
        queue.Reset();
        OpenPass(Vec3{0, -10, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
        system.Draw(&queue);
        EXPECT_TRUE(Commands().empty()) << dt;
    }
    // A one-frame slot freed and taken by a flake before the update: only living particles are
    // freed, and the flake goes with the slot (the list holds indices).
    const int32_t egg = system.Spawn(0.07f, Vec3{0, 5, 5}, kZero, kMotion_OneFrame, kParticle_Egg);
    system.Free(uint32_t(egg));
    system.Free(uint32_t(egg));
    EXPECT_EQ(system.Spawn(0.07f, Vec3{0, 5, 5}, kZero, 5, kParticle_Food), egg);
    system.Update(0.0f, &tank);
    EXPECT_EQ(system.LivingCount(), 0u);
    EXPECT_EQ(system.FreeHead(), egg);
    // The slot was freed twice before and once by the update, yet it ends up on the list a single
    // time, with nothing behind it.
    EXPECT_EQ(system.Pool()[uint32_t(egg)].link, -1);
}

// The materials and the layout are static and counted by living systems: the first constructor
// makes them, the last destructor drops them. The inner scopes end the systems at known points, so
// the count can be checked after each.
TEST_F(ParticleTest, SharedMaterialsLiveWithTheSystems) {
    EXPECT_EQ(VisParticleSystem::LivingSystems(), 0u);
    EXPECT_EQ(VisParticleSystem::Material(0), nullptr);
    {
        VisParticleSystem first;
        // Plain pointers, good only while a system lives. They are compared with what Material
        // returns later to show that a second system reuses the same objects.
        DrMaterial* made[3];
        for (int32_t kind = 0; kind < 3; ++kind)
            made[kind] = VisParticleSystem::Material(kind);
        {
            VisParticleSystem second;
            EXPECT_EQ(VisParticleSystem::LivingSystems(), 2u);
            for (int32_t kind = 0; kind < 3; ++kind)
                EXPECT_EQ(VisParticleSystem::Material(kind), made[kind]) << "shared, not made again";
        }
        EXPECT_EQ(VisParticleSystem::LivingSystems(), 1u);
        EXPECT_EQ(VisParticleSystem::Material(2), made[2]) << "kept while one system lives";
        EXPECT_EQ(VisParticleSystem::Material(-1), nullptr);
        EXPECT_EQ(VisParticleSystem::Material(3), nullptr);

        struct Case {
            uint32_t shading;
            const char* maps[3];
        } cases[] = {
            {3, {"/repo/particles/bubble_d.png", "/repo/particles/bubble_s.png", "/repo/particles/bubble_n.png:L"}},
            {2, {"/repo/particles/food_d.png:P", nullptr, "/repo/particles/food_n.png:L"}},
            {2, {"/repo/particles/egg_d.png:P", nullptr, "/repo/particles/egg_n.png:L"}},
        };
        for (int32_t kind = 0; kind < 3; ++kind) {
            const Case& c = cases[kind];
            const VisMaterial* material = dynamic_cast<const VisMaterial*>(made[kind]);
            ASSERT_NE(material, nullptr) << kind;
            EXPECT_EQ(material->blendMode, 1u) << kind;
            EXPECT_EQ(material->lightingMode, c.shading) << kind;
            // Of the three bits tested, 0x02 and 0x08 must be set and 0x04 clear; the rest of the
            // flags are left open.
            EXPECT_EQ(material->flags & 0x0Eu, 0x0Au) << kind << ": depth test, no depth write, two-sided";
            for (const Vec4& colour : {material->diffuse, material->specular}) {
                EXPECT_EQ(colour.x, 1.0f) << kind;
                EXPECT_EQ(colour.y, 1.0f) << kind;
                EXPECT_EQ(colour.z, 1.0f) << kind;
                EXPECT_EQ(colour.w, 1.0f) << kind;
            }
            EXPECT_TRUE(material->particle) << kind;
            EXPECT_TRUE(material->fog) << kind;
            // In the same order as the paths in the table. A null path there demands an empty
            // reference, as with food and egg, which have no specular map.
            const SharedRef* maps[3] = {&material->diffuseMap, &material->specularMap, &material->normalMap};
            for (int m = 0; m < 3; ++m) {
                if (!c.maps[m]) {
                    EXPECT_FALSE(*maps[m]) << kind << " map " << m;
                    continue;
                }
                const GrTextureResource* texture = maps[m]->As<GrTextureResource>();
                ASSERT_NE(texture, nullptr) << kind << " map " << m;
                EXPECT_EQ(std::string(texture->Name().Data(), texture->Name().Length()), c.maps[m]);
                EXPECT_EQ(texture->State(), kState_LoadSuccess) << c.maps[m] << ": loaded at once";
            }
        }
        const GrLayout* layout = VisParticleSystem::Layout();
        ASSERT_NE(layout, nullptr);
        // Position at byte 0 and texture coordinates at byte 12 must agree with the 16-byte
        // vertices the system writes, or the squares would be read from the wrong bytes.
        ASSERT_EQ(layout->attribute_count, 2u);
        EXPECT_EQ(layout->attributes[0].slot, 0u);
        EXPECT_EQ(layout->attributes[0].component_type, uint32_t(kType_Float));
        EXPECT_EQ(layout->attributes[0].count, 3u);
        EXPECT_EQ(layout->attributes[0].offset, 0u);
        EXPECT_EQ(layout->attributes[1].slot, 1u);
        EXPECT_EQ(layout->attributes[1].component_type, uint32_t(kType_Snorm16));
        EXPECT_EQ(layout->attributes[1].count, 2u);
        EXPECT_EQ(layout->attributes[1].offset, 12u);
        EXPECT_EQ(first.Bucket().templateCommand.header.bucket, kBucket_Blended);
        EXPECT_NE(first.Bucket().buffer.Get(), nullptr);
    }
    EXPECT_EQ(VisParticleSystem::LivingSystems(), 0u);
    EXPECT_EQ(VisParticleSystem::Material(1), nullptr) << "released by the last";
    EXPECT_EQ(VisParticleSystem::Layout(), nullptr);
    // A later first system makes them again.
    VisParticleSystem again;
    EXPECT_NE(VisParticleSystem::Material(1), nullptr);
}

TEST_F(ParticleTest, SystemsComeAndGoOnSeveralThreads) {
    // Tanks built and dropped on other threads while this one does the same: the shared
    // materials are made once per first system and released once per last.
    VisParticleSystem* held = new VisParticleSystem();
    delete held;
    LogCapture log;   // the other threads have no file system: their texture loads fail
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 40; ++i) {
                VisParticleSystem system;
                // The thread's own system keeps the count above 0, so the material must exist
                // however many systems the other threads drop meanwhile.
                ASSERT_NE(VisParticleSystem::Material(i % 3), nullptr);
            }
        });
    for (int i = 0; i < 40; ++i) {
        VisParticleSystem system;
        ASSERT_NE(VisParticleSystem::Material(2), nullptr);
    }
    // The count is settled only when the threads have destroyed their last systems, so they are
    // joined before it is checked.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(VisParticleSystem::LivingSystems(), 0u);
    EXPECT_EQ(VisParticleSystem::Material(0), nullptr);
}

// Uses the base fixture, as it needs neither the queue nor the particle images, and goes through
// the tank's own calls instead of the system's.
TEST_F(TankWorldTest, TheTankWorldMovesAndDrawsItsParticles) {
    SharedRef world = NewWorld("{id: 1, dimensions: {width: 20, height: 10, depth: 10}}");
    VisTank& tank = *world.As<VisTank>();
    // The game's spawns: its fifth argument is the kind, as a number.
    tank.SpawnParticle(0.5f, Vec3{0, 5, 5}, Vec3{0, 0, -1}, kMotion_Spiral, 1.0f);
    tank.SpawnParticle(0.2f, Vec3{0, 5, 9.9f}, Vec3{0, 0, 10}, kMotion_Rise, 0.0f);
    // Converting NaN, infinity or 1e20 to an integer is undefined in C++, so the kind's range has
    // to be checked while it is still a float. None of the five adds a particle.
    for (float kind : {NAN, INFINITY, -1.0f, 3.0f, 1e20f})
        tank.SpawnParticle(0.5f, Vec3{0, 5, 5}, kZero, kMotion_Spiral, kind);
    ASSERT_EQ(tank.particles.LivingCount(), 2u);
    // The flake sinks by 0.5 · 1 to 4.5. The bubble starts 0.1 below the surface at 10 and, rising
    // faster than 10, is past it after half a second.
    tank.Update(0.5f);
    EXPECT_EQ(tank.particles.LivingCount(), 1u) << "the bubble left the water";
    EXPECT_FLOAT_EQ(tank.particles.Pool()[0].position.z, 4.5f);
    ASSERT_EQ(VisParticleSystem::FoodList.Count(), 1u);
    EXPECT_EQ(VisParticleSystem::FoodList[0], 0u);
    // A frozen world stands still, its particles too.
    tank.Freeze();
    tank.Update(0.5f);
    EXPECT_FLOAT_EQ(tank.particles.Pool()[0].position.z, 4.5f);
    // The list outlives this tank, and this fixture is not the one that empties it before each
    // test.
    VisParticleSystem::FoodList.Resize(0);
}
