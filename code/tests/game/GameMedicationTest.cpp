// Medication: previews that change nothing, doses and their consumption, water changes, food
// scattered by the private generator, injections, and the script built-in.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameItemSupport.h"
#include "sim/TankSim.h"

using namespace gametest;

namespace {

// Everything a preview must leave alone: the tanks, the inventory and the open tank's water.
std::string World(ItemFixture& f) {
    // The water is added from the record's state because it is held apart from the tank document:
    // a call that altered the state without writing it back would not show in the two JSON texts.
    std::string text = f.Json(f.game.tankDb.Document()) + f.Json(f.game.inventoryDb.Document());
    const TankSim& record = *f.game.tankDb.FindRecord(1);
    for (uint32_t i = 0; i < kWater_Count; ++i)
        text += " " + std::to_string(record.state.water[i]);
    return text;
}

// An item without a numeric "fill" reads as -1, which none of the tests expect, so a lost member
// cannot pass for an empty item.
double Fill(ItemFixture& f, int32_t id) { return JsonValue::GetDoubleOr(f.Item(id).Find("fill"), -1.0); }

}  // namespace

TEST(GameMedication, PreviewsChangeNothing) {
    for (bool plantSelected : {false, true})
        for (int32_t id : {30, 31, 32, 33}) {
            ItemFixture f;
            if (plantSelected) {
                // The plant goes in before the snapshot below is taken, otherwise adding it would
                // count as a change made by the preview.
                f.game.AddInventoryItem(JsonOf("{id: 21, pid: \"fern\", location: \"tank\", tank: 1}"));
                g_selectedactor = f.View()->FindActor(21);
            }
            const std::string before = World(f);
            JsonValue result;
            f.game.UseMedication(result, id, 0.5, false);
            EXPECT_EQ(World(f), before) << id;
            EXPECT_TRUE(f.View()->particles.empty()) << id;
            // Item 33 acts as an injection when a plant is selected, and its preview is then nil.
            // With no plant selected it previews like the other three items.
            const bool injection = id == 33 && plantSelected;
            EXPECT_EQ(result.IsNil(), injection) << id;
            if (!injection) {
                for (const char* key : {"dyn", "aq", "info"})
                    EXPECT_TRUE(JsonValue::TypeOf(result.FindMember(key)) == kJsonObject) << id << " " << key;
                EXPECT_EQ(result.FindMember("g"), nullptr) << "a preview writes three members";
            }
        }
}

TEST(GameMedication, DosesAndWhatIsLeft) {
    struct Case {
        double amount;
        bool kept;
        double fill;   // left when kept
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second and fourth cases bracket the cutoff for removal: a rest of 0.00005 deletes the
    // item, a rest of 0.001 keeps it.
    const std::vector<Case> cases = {
        {2.0, false, 0},        {2.0 - 0.00005, false, 0}, {1.999, true, 0.001}, {0.5, true, 1.5},
        {5.0, false, 0},        // limited to the fill: the whole of it
        {-1.0, true, 2.0},      // a negative amount consumes nothing
        {nan, true, 2.0},       // nor does one that is not a number
        {0.0, true, 2.0},
    };
    for (const Case& c : cases) {
        ItemFixture f;
        const TankSim& record = *f.game.tankDb.FindRecord(1);
        // A copy, while record refers to the live entry, so the two can be compared after the
        // call.
        const SimWater before = record.state.water;
        JsonValue result;
        f.game.UseMedication(result, 31, c.amount, true);
        EXPECT_EQ(f.game.inventoryDb.Contains(31), c.kept) << c.amount;
        if (c.kept) {
            EXPECT_NEAR(Fill(f, 31), c.fill, 1e-12) << c.amount;
        }
        // NaN needs its own branch: fmin(2.0, NaN) returns 2.0, which would predict a full dose
        // where none is expected. Otherwise the amount is held to 0..2, the item's fill, so 5.0
        // counts as 2.0 and -1.0 as 0.
        const double dose = std::isnan(c.amount) ? 0.0 : std::fmax(0.0, std::fmin(2.0, c.amount));
        // A unit of item 31 raises TNA by 0.5: an amount of 0.5 adds 0.25, and 5.0, cut to 2.0,
        // adds 1.0.
        EXPECT_NEAR(record.state.water[kWater_TNA], before[kWater_TNA] + dose * 0.5, 1e-9) << c.amount;
        EXPECT_EQ(record.state.water[kWater_T], before[kWater_T]) << "a dose never changes the temperature";
        for (const char* key : {"dyn", "g", "aq", "hw", "r", "info"})
            EXPECT_NE(result.FindMember(key), nullptr) << c.amount << " " << key;
        // With NaN as the fallback, a missing member fails here just as a stored NaN does.
        EXPECT_FALSE(std::isnan(JsonValue::GetDoubleOr(f.Tank(1).Find("sim.dyn.TNA"), nan))) << c.amount;
        EXPECT_NEAR(JsonValue::GetDoubleOr(f.Tank(1).Find("sim.dyn.TNA"), 0), record.state.water[kWater_TNA], 1e-12)
            << "written back into the tank";
    }
}

TEST(GameMedication, WaterChange) {
    struct Case {
        double amount;
        double x;   // the fraction exchanged
    };
    // The amount is a fraction of the tank, held to 0..1. Unlimited, 1.5 would leave -0.5 times
    // the old water, the kind of negative value the loop at the end looks for.
    for (const Case& c : std::vector<Case>{{0.5, 0.5}, {1.5, 1.0}, {-0.5, 0.0}}) {
        ItemFixture f;
        const TankSim& record = *f.game.tankDb.FindRecord(1);
        const SimWater before = record.state.water;
        // 1000 ml of fresh water per "dyn", scaled to the tank's 200 litres.
        const double scale = record.litres / 1.0;
        JsonValue preview;
        f.game.UseMedication(preview, 32, c.amount, false);
        // Temperature is mixed by fraction without the litre scale: at x = 0.5 the result is 140
        // plus half the old value.
        EXPECT_NEAR(JsonValue::GetDoubleOr(preview.Find("dyn.T"), 0), c.x * 280 + (1 - c.x) * before[kWater_T], 1e-9)
            << "the temperature too";
        // For 200 litres the scale is 200, so a full exchange sets TNA to 0.001 * 200 = 0.2, and a
        // half exchange gives 0.1 plus half the old value.
        EXPECT_NEAR(JsonValue::GetDoubleOr(preview.Find("dyn.TNA"), 0),
                    c.x * 0.001 * scale + (1 - c.x) * before[kWater_TNA], 1e-9);
        // The fresh water brings no TCA, so the old amount is just diluted. The fallback is -1
        // because a full exchange expects 0, and a missing member must not match that.
        EXPECT_NEAR(JsonValue::GetDoubleOr(preview.Find("dyn.TCA"), -1), (1 - c.x) * before[kWater_TCA], 1e-9);
        JsonValue result;
        f.game.UseMedication(result, 32, c.amount, true);
        EXPECT_NEAR(record.state.water[kWater_T], c.x * 280 + (1 - c.x) * before[kWater_T], 1e-9);
        EXPECT_EQ(Fill(f, 32), 1.0) << "a water change uses nothing up";
        for (uint32_t i = 0; i < kWater_Count; ++i)
            EXPECT_FALSE(std::isnan(record.state.water[i]) || record.state.water[i] < 0) << i;
    }
}

TEST(GameMedication, FoodScatters) {
    struct Case {
        double amount;
        size_t particles;
    };
    // The counts fit 200 particles per unit, as a whole number of at most 20: 0.05 gives 10, 0.001
    // comes to 0.2 and gives none, and 0.5 would come to 100.
    for (const Case& c : std::vector<Case>{{0.05, 10}, {0.5, 20}, {0.001, 0}, {1.0, 20}}) {
        ItemFixture f;
        f.game.medicationRandom = 1;
        JsonValue result;
        f.game.UseMedication(result, 30, c.amount, true);
        EXPECT_EQ(f.View()->particles.size(), c.particles) << c.amount;
        EXPECT_EQ(f.View()->ripples.size(), c.particles) << c.amount;
        for (const Particle& p : f.View()->particles) {
            EXPECT_GE(p.size, 0.25f);
            EXPECT_LE(p.size, 0.75f);
            EXPECT_EQ(p.kind, 0);
            EXPECT_EQ(p.value, 1.0f);
            EXPECT_EQ(p.position.z, 50.0f - p.size);
            EXPECT_LE(std::fabs(p.position.x), 50.0f);
            EXPECT_EQ(p.velocity.z, -0.5f * std::sqrt(p.size));
        }
    }
    // The first particle of a fresh generator: seven draws from state 1.
    ItemFixture f;
    f.game.medicationRandom = 1;
    JsonValue result;
    // 0.005 yields a single particle, so the generator advances by exactly the seven draws
    // replayed below.
    f.game.UseMedication(result, 30, 0.005, true);
    ASSERT_EQ(f.View()->particles.size(), 1u);
    uint32_t state = 1;
    float u[7];
    for (float& draw : u) {
        // The product wraps modulo 2^32. A state of 0 would stay 0 for good, so the seed must not
        // be zero.
        state *= 0xEA8965F5u;
        draw = float(double(state) / 4294967296.0);
    }
    // The size is spread evenly in its logarithm, from 0.25 at u[0] = 0 to 0.75 at u[0] = 1; a
    // draw of 0.5 gives about 0.43.
    const float s = std::exp2((1 - u[0]) * -2.0f + u[0] * std::log2(0.75f));
    const Particle& p = f.View()->particles[0];
    EXPECT_EQ(p.size, s);
    // The difference of two draws gathers x around the middle, within -50..50. The sum used for y
    // does the same around 20, within 0..40. Which draw feeds which value matters, since the
    // comparisons are exact.
    EXPECT_EQ(p.position.x, (u[1] - u[2]) * 100 / 2.0f);
    EXPECT_EQ(p.position.y, (u[3] + u[4]) * 40 / 2.0f);
    EXPECT_EQ(p.velocity.x, (u[5] - 0.5f) * std::fmin(0.5f, s));
    const Ripple& r = f.View()->ripples[0];
    // Tank coordinates become ripple grid coordinates: x from -50..50 to 0..64, so 0 lands on 32,
    // and y from 0..40 to 0..32.
    EXPECT_EQ(r.x, (p.position.x / 100 + 0.5f) * 64);
    EXPECT_EQ(r.y, p.position.y / 40 * 32);
    EXPECT_EQ(r.radius, 2 * s * 64 / 100);
    EXPECT_EQ(r.amount, s / 4);
    EXPECT_EQ(f.game.medicationRandom, state) << "kept for the next call";
}

TEST(GameMedication, Injections) {
    ItemFixture f;
    f.game.AddInventoryItem(JsonOf("{id: 21, pid: \"fern\", location: \"tank\", tank: 1, sim: {magic: 0}}"));
    const std::string before = World(f);
    g_selectedactor = f.View()->FindActor(10);   // a fish
    JsonValue result;
    f.game.UseMedication(result, 33, 0.5, true);
    EXPECT_TRUE(result.IsNil());
    EXPECT_EQ(World(f), before) << "an injection into a fish changes nothing";
    g_selectedactor = f.View()->FindActor(21);
    f.game.UseMedication(result, 33, 0.5, true);
    EXPECT_EQ(f.Json(f.Item(21).Find("sim.magic")), "1.5");
    EXPECT_EQ(Fill(f, 33), 1.0) << "nothing is used up";
    // Nothing selected: a plain dose of an empty "dyn", consuming the fill.
    g_selectedactor = nullptr;
    // Taking 0.25 from a fill of 1.0 leaves 0.75, which also confirms that the two injections
    // before it took nothing.
    f.game.UseMedication(result, 33, 0.25, true);
    EXPECT_EQ(Fill(f, 33), 0.75);
}

TEST(GameMedication, NothingWithoutTankOrItem) {
    ItemFixture f;
    // The result starts as an object, so finding nil afterwards proves that the call overwrote it.
    JsonValue result = JsonOf("{a: 1}");
    f.game.UseMedication(result, 99, 1, true);
    EXPECT_TRUE(result.IsNil());
    f.presentation.AttachTank(nullptr);
    result = JsonOf("{a: 1}");
    f.game.UseMedication(result, 31, 1, true);
    EXPECT_TRUE(result.IsNil());
    EXPECT_EQ(Fill(f, 31), 2.0);
}

TEST(GameMedication, Builtin) {
    ItemFixture f;
    EXPECT_EQ(f.Run("return game.ApplyMedication(31)"), "<nil>");
    EXPECT_EQ(f.Run("return domainof game.ApplyMedication(31, 0.5)"), "DOM_DB_ITEM");
    EXPECT_EQ(Fill(f, 31), 2.0) << "two arguments preview";
    // The item number is cut to a whole one, 31.9 to 31. The member "hw" tells an applied dose
    // from a preview, which does not write it.
    EXPECT_EQ(f.Run("var r := game.ApplyMedication(31.9, 0.5, true)\nreturn r.hw <> nil"), "true");
    EXPECT_EQ(Fill(f, 31), 1.5);
    EXPECT_EQ(f.Run("return game.ApplyMedication(99, 0.5, true)"), "<nil>");
}
