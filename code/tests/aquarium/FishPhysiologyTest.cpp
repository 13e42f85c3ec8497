// Fish physiology: stress tables, the state of a fish item and its random size, the bioenergetic
// coefficients, health, eggs, food, the per-step item update, and bodies without mass.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "core/HostServices.h"
#include "sim/FishPhysiology.h"
#include "sim/SimTable.h"
#include "sim/TankSim.h"

namespace {

// Euler's number, used in the expected growth rate: e / growth_t50 x W x ln(adult mass / W).
constexpr double kE = 2.718281828459045;

// A prototype with every member the model reads; stress tables that give 0 at the test water.
const char* const kFishPrototype = R"({pid: "fish", category: "population",
  physio: {adult_length: 4, adult_mass: 2, len_wt_b: 3, growth_t50: 150, freeswim_length: 0.5,
           hatch_length: 0.2, hatch_time: 2, ovulate_max_stress: 0.5, ovulate_max_ph: 8,
           ovulate_min_temp: 20, ovulate_max_gh: 20, ovulate_min_eggs: 10},
  stress: {ammonia: [0, 0, 10, 1], nitrite: [0, 0, 10, 1], oxygen: [0, 1, 5, 0], ph: [0, 1, 5, 0, 9, 0, 10, 1],
           temp: [0, 1, 15, 0, 30, 0, 40, 1], weight: [0.5, 1, 1, 0]}})";

// 100 litres of water at 25 °C with dissolved food.
SimWater TestWater() {
    // Entries not set stay 0, so this water has no nitrite and causes no ammonia stress. The 0.03
    // of oxygen comes to 9.6 mg/L, past the prototype's last oxygen point at 5, so oxygen adds no
    // stress either.
    SimWater water = {};
    water[kWater_T] = 298.15;
    water[kWater_H2O] = 5534.64;
    water[kWater_PRO] = 0.01;
    water[kWater_FAT] = 0.02;
    water[kWater_CAR] = 0.03;
    water[kWater_DO] = 0.03;
    return water;
}

// An adult-sized body of mass 1 with full pools.
FishState TestFish(double health = 0.5) {
    // W equals WH, so the body is at its highest mass, and PRO and FAT are the 0.13 W and 0.05 W
    // that ReadSim would fill in. The egg pools stay 0; tests that need eggs set them themselves.
    FishState fish = {};
    fish[kFish_Health] = health;
    fish[kFish_L] = 3.0;
    fish[kFish_W] = 1.0;
    fish[kFish_WH] = 1.0;
    fish[kFish_PRO] = 0.13;
    fish[kFish_FAT] = 0.05;
    fish[kFish_GLUCBL] = 0.001;
    fish[kFish_AMINBL] = 0.002;
    fish[kFish_FATBLO] = 0.0005;
    return fish;
}

// The fallback is NaN, which equals nothing: a member that was never written fails its check
// instead of passing for 0. The path may go through nested objects, as in "sim.W".
double Num(const JsonValue& value, const char* path) {
    return JsonValue::GetDoubleOr(value.Find(path), NAN);
}

// A table is a flat list of x, y pairs with a straight line between points and the end values held
// outside them. With two points at the same x the later one counts: at 15 in the vertical case the
// line runs from (10, 5) to (20, 9), which gives 5 + 0.5 x 4 = 7.
TEST(InterpolateTable, Cases) {
    struct Case {
        const char* what;
        const char* table;
        double x;
        double expected;
    } cases[] = {
        {"below the first point", "[10, 0, 20, 1]", 5, 0},
        {"between the points", "[10, 0, 20, 1]", 15, 0.5},
        {"beyond the last point", "[10, 0, 20, 1]", 25, 1},
        {"at the first point", "[10, 0, 20, 1]", 10, 0},
        {"at the last point", "[10, 0, 20, 1]", 20, 1},
        {"one element", "[5]", 3, 0},
        {"empty array", "[]", 3, 0},
        {"one point", "[5, 7]", 100, 7},
        {"one point, below it", "[5, 7]", -100, 7},
        {"vertical segment is passed over", "[0, 0, 10, 1, 10, 5, 20, 9]", 10, 5},
        {"after a vertical segment", "[0, 0, 10, 1, 10, 5, 20, 9]", 15, 7},
        {"trailing x without y", "[0, 0, 10, 1, 20]", 30, 1},
        {"an object element reads 0", "[0, {}, 10, 1]", 5, 0.5},
        {"not an array", "{a: 1, b: 2}", 1, 0},
        {"a number", "3", 1, 0},
    };
    for (const Case& c : cases) {
        const JsonValue table = JsonOf(c.table);
        EXPECT_DOUBLE_EQ(InterpolateTable(&table, c.x), c.expected) << c.what;
    }
    EXPECT_EQ(InterpolateTable(nullptr, 1.0), 0.0) << "no table";
    // The first y is 0.25 and not 0, so that the NaN result can be told from the 0 of a missing
    // table.
    const JsonValue table = JsonOf("[10, 0.25, 20, 1]");
    EXPECT_EQ(InterpolateTable(&table, NAN), 0.25) << "NaN reads as below the table";
}

TEST(FishState, ReadSimDefaults) {
    // W is 2 so that the defaults which follow W (WH, PRO, FAT) differ from those of a body
    // without W, whose mass would be 1.
    FishState fish = FishState::ReadSim(JsonOf("{W: 2, GLUCBL: 0.5, EGGSO: 0.25}"));
    EXPECT_EQ(fish[kFish_Health], 0.0);
    EXPECT_EQ(fish[kFish_L], 1.0) << "L defaults to 1";
    EXPECT_EQ(fish[kFish_W], 2.0);
    EXPECT_EQ(fish[kFish_WH], 2.0) << "WH defaults to W";
    EXPECT_DOUBLE_EQ(fish[kFish_PRO], 0.26) << "PRO defaults to 0.13 W";
    EXPECT_DOUBLE_EQ(fish[kFish_FAT], 0.1) << "FAT defaults to 0.05 W";
    EXPECT_EQ(fish[kFish_GLUCBL], 0.5);
    EXPECT_EQ(fish[kFish_AMINBL], 0.0);
    EXPECT_EQ(fish[kFish_EGGSO], 0.25);

    fish = FishState::ReadSim(JsonOf("{}"));
    EXPECT_EQ(fish[kFish_W], 1.0) << "empty sim: W defaults to 1";
    EXPECT_EQ(fish[kFish_WH], 1.0) << "empty sim";
}

// Counter readings handed out in turn, for the random size.
int64_t g_readings[4];
// Counts the readings since the last reset and also picks the next one, so each use sets it to 0
// before the script is installed.
int g_readingCount = 0;
int64_t ScriptedCounter() {
    // The modulo keeps the index inside the array if more than four readings are taken, while the
    // count still shows how many there were.
    return g_readings[g_readingCount++ % 4];
}

// The reading whose product with the scrambling multiplier is 2^63, so that it gives u = 0.5.
int64_t ReadingForHalf() {
    const uint64_t k = 0x185372F6939A6431ull;
    uint64_t inverse = k;  // Newton's iteration for the inverse modulo 2^64 (k is odd)
    // An odd k is its own inverse modulo 8, so the start is right in 3 bits. Each round doubles
    // that: 6, 12, 24, 48, 96. Five rounds cover 64 bits and the sixth changes nothing.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - k * inverse;
    EXPECT_EQ(k * inverse, 1u);
    // The inverse is odd, so the shift leaves bit 63 alone. Multiplied by k this is 2^63 again
    // modulo 2^64, which is one half of the full range.
    return int64_t(inverse << 63);
}

TEST(FishState, RandomSizeFromTwoCounterReadings) {
    struct Case {
        const char* what;
        int64_t first, second;
        double expected;
    } cases[] = {
        {"both readings 0: the smallest size", 0, 0, 0.5},
        {"one half and 0", ReadingForHalf(), 0, std::cbrt(0.125 + 0.375 * 0.5)},
        {"two halves", ReadingForHalf(), ReadingForHalf(), std::cbrt(0.5)},
    };
    for (const Case& c : cases) {
        g_readings[0] = c.first;
        g_readings[1] = c.second;
        g_readingCount = 0;
        SetPerfCounterSource(ScriptedCounter, 1000);
        const double s = FishState::RandomRelativeSize();
        // The count is copied and the script taken out before the checks, so that only the
        // readings of the draw itself are counted and later code does not get scripted ones.
        const int reads = g_readingCount;
        SetPerfCounterSource(nullptr, 0);
        EXPECT_DOUBLE_EQ(s, c.expected) << c.what;
        EXPECT_EQ(reads, 2) << c.what;
    }
    // 21 pairs of unlike readings. The bounds are the formula's ends: both fractions 0 give
    // cbrt(0.125) = 0.5, and both at 1 would give cbrt(0.125 + 0.75) = cbrt(0.875), about 0.956.
    for (int64_t reading = 1; reading < 2000000; reading += 99991) {
        g_readings[0] = reading;
        g_readings[1] = reading * 7 + 3;
        g_readingCount = 0;
        SetPerfCounterSource(ScriptedCounter, 1000);
        const double s = FishState::RandomRelativeSize();
        SetPerfCounterSource(nullptr, 0);
        EXPECT_GE(s, 0.5) << reading;
        EXPECT_LE(s, std::cbrt(0.875)) << reading;
    }
}

TEST(FishState, NewFishFromItem) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    FishState fish = FishState::FromItem(JsonOf("{id: 1, age: 0.5, health: 0.75}"), prototype);
    EXPECT_EQ(fish[kFish_Health], 0.75);
    EXPECT_DOUBLE_EQ(fish[kFish_L], 2.0) << "0.5 x adult length 4";
    EXPECT_DOUBLE_EQ(fish[kFish_W], 0.25) << "0.5^3 x adult mass 2";
    EXPECT_DOUBLE_EQ(fish[kFish_WH], 0.25);
    EXPECT_DOUBLE_EQ(fish[kFish_PRO], 0.13 * 0.25);
    EXPECT_DOUBLE_EQ(fish[kFish_FAT], 0.05 * 0.25);
    // This relies on the order of the entries: health, length, masses, protein and fat come before
    // kFish_GLUCBL, and everything from there on must start empty.
    for (uint32_t i = kFish_GLUCBL; i < kFish_Count; ++i)
        EXPECT_EQ(fish[i], 0.0) << FishState::kSimKeys[i];

    fish = FishState::FromItem(JsonOf("{id: 1, age: 0.5}"), JsonOf("{}"));
    EXPECT_EQ(fish[kFish_Health], 0.0) << "health missing";
    EXPECT_DOUBLE_EQ(fish[kFish_L], 0.5) << "adult length defaults to 1";
    EXPECT_DOUBLE_EQ(fish[kFish_W], 0.125) << "adult mass 1, b 3";

    // Two readings of 0 draw the smallest size, 0.5, which times the adult length of 4 gives 2.
    g_readings[0] = g_readings[1] = 0;
    g_readingCount = 0;
    SetPerfCounterSource(ScriptedCounter, 1000);
    fish = FishState::FromItem(JsonOf("{id: 1}"), prototype);
    SetPerfCounterSource(nullptr, 0);
    EXPECT_DOUBLE_EQ(fish[kFish_L], 2.0) << "without age: the drawn size 0.5";

    // The age alone would give a mass of 0.25, so W = 3 shows that the sim object wins over the
    // age. ReadSim leaves health at 0, which is why it has to be taken from the item.
    fish = FishState::FromItem(JsonOf("{id: 1, age: 0.5, health: 1, sim: {W: 3, L: 2}}"), prototype);
    EXPECT_EQ(fish[kFish_W], 3.0) << "a sim object is read as it stands";
    EXPECT_EQ(fish[kFish_L], 2.0);
    EXPECT_EQ(fish[kFish_Health], 1.0) << "health comes from the item";
}

TEST(FishBioenergetics, ConstantsAndGrowth) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    const JsonValue item = JsonOf("{id: 1, age: 1}");
    FishState fish = TestFish();
    // Only the masses shrink; the pools keep the amounts of a body of mass 1. Growth is then e /
    // 150 x 0.25 x ln(8), about 0.00942, and maintenance 0.0015 x 0.25^-0.2, about 0.00198.
    fish[kFish_W] = fish[kFish_WH] = 0.25;
    const FishCoefficients c = FishBioenergetics(TestWater(), fish, item, prototype);
    // At 25 °C theta is 1; with W = WH the body grows by the logarithmic law alone.
    EXPECT_NEAR(c[0], kE / 150.0 * 0.25 * std::log(2.0 / 0.25), 1e-15);
    EXPECT_NEAR(c[8], 0.0015 * std::pow(0.25, -0.2), 1e-15) << "maintenance";
    EXPECT_EQ(c[3], 0.02);
    EXPECT_EQ(c[5], 0.034);
    EXPECT_NEAR(c[1], 1.0 - std::exp(-6.0 * 0.05 / 0.13), 1e-15) << "fat ratio r";
    EXPECT_EQ(c[21], 0.0) << "spare";
    EXPECT_EQ(c[17], (0.25 - 0.05) / 0.13) << "phi";
    EXPECT_EQ(c[27], c[25] * c[17] + c[26]) << "mass from protein and fat";

    // maxgro_k replaces 1 / growth_t50; 10 K warmer multiplies by 1.83.
    SimWater warm = TestWater();
    // The expected growth is 1.83 x e x 0.01 x 0.25 x ln(2 / 0.25), about 0.0259. The prototype
    // given here has no growth_t50, so the rate can come only from maxgro_k.
    warm[kWater_T] = 308.15;
    const FishCoefficients k = FishBioenergetics(warm, fish, item, JsonOf("{physio: {adult_mass: 2, maxgro_k: 0.01}}"));
    EXPECT_NEAR(k[0], 1.83 * kE * 0.01 * 0.25 * std::log(8.0), 1e-14);
}

TEST(FishBioenergetics, EggsOnlyInFemales) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    FishState fish = TestFish();
    fish[kFish_EGGSO] = 0.001;
    const FishCoefficients female = FishBioenergetics(TestWater(), fish, JsonOf("{age: 0.8, sex: \"female\"}"), prototype);
    // The room left for eggs shrinks as ovulated eggs fill the body: 1 - 0.004 / 0.0715 is about
    // 0.944. Production is that times 0.0051, divided by the 2 that the age of 0.8 gives, about
    // 0.0024.
    const double clamp1 = 1.0 - 0.001 * 4.0 / 0.07150000000000001;
    EXPECT_NEAR(female[kBio_EggProduction], clamp1 * 1.0 * 0.0051 / 2.0, 1e-17) << "age 0.8: 2^0 + 1";
    EXPECT_DOUBLE_EQ(female[kBio_EggRelease], -0.002 / 86400.0) << "divided by 86400 once here";

    // With this many ovulated eggs the room would be 1 - 4 / 0.0715, far below 0, so production
    // has to be held at 0 and not turn negative.
    fish[kFish_EGGSO] = 1.0;
    const FishCoefficients full = FishBioenergetics(TestWater(), fish, JsonOf("{age: 0.8, sex: \"female\"}"), prototype);
    EXPECT_EQ(full[kBio_EggProduction], 0.0) << "ovulated eggs fill the body";
    EXPECT_DOUBLE_EQ(full[kBio_EggRelease], -0.0149 / 86400.0) << "release is capped";

    // The fish still carries the ovulated eggs set above, so a release of 0 comes from the sex and
    // not from an empty pool. A missing sex, or one that is a number, counts as not female.
    for (const char* item : {"{age: 0.8, sex: \"male\"}", "{age: 0.8}", "{age: 0.8, sex: 1}"}) {
        const FishCoefficients male = FishBioenergetics(TestWater(), fish, JsonOf(item), prototype);
        EXPECT_EQ(male[kBio_EggProduction], 0.0) << item;
        EXPECT_EQ(male[kBio_EggRelease], 0.0) << item;
        const FishState rates = FishRates(TestWater(), fish, JsonOf(item), prototype);
        EXPECT_EQ(rates[kFish_EGGSW], 0.0) << item;
        EXPECT_EQ(rates[kFish_EGGSO], 0.0) << item;
    }
}

TEST(FishWaterRates, LarvaTakesNoDissolvedFood) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    const JsonValue item = JsonOf("{id: 1, age: 1}");
    TankSim tank;
    FishState adult = TestFish();
    // Rates are seen from the water: what the fish takes out is negative, what it gives off is
    // positive.
    const SimRates eating = FishWaterRates(tank, TestWater(), adult, item, prototype);
    EXPECT_LT(eating[kRate_FatInput], 0.0) << "free-swimming";
    EXPECT_LT(eating[kRate_ProteinInput], 0.0) << "free-swimming";
    EXPECT_LT(eating[kRate_CarbInput], 0.0) << "free-swimming";
    EXPECT_LT(eating[kRate_RMO], 0.0) << "oxygen is taken up";
    EXPECT_GT(eating[kRate_RMC], 0.0);
    EXPECT_GT(eating[kRate_RMA], 0.0);

    // Mass and pools are the adult's; only the length differs, so any change in feeding comes from
    // the freeswim_length limit.
    FishState larva = TestFish();
    larva[kFish_L] = 0.4;  // below freeswim_length 0.5
    const SimRates rates = FishWaterRates(tank, TestWater(), larva, item, prototype);
    EXPECT_EQ(rates[kRate_FatInput], 0.0);
    EXPECT_EQ(rates[kRate_ProteinInput], 0.0);
    EXPECT_EQ(rates[kRate_CarbInput], 0.0);
    EXPECT_LT(rates[kRate_RMO], 0.0) << "a larva still breathes";
    for (uint32_t i : {kRate_RPO, kRate_RDM, kRate_CaUptake, kRate_MgUptake, kRate_ROD, kRate_QTW})
        EXPECT_EQ(rates[i], 0.0) << "rate " << i;

    // A larva lives on its reserves: the water's food does not change its pools.
    SimWater empty = TestWater();
    empty[kWater_PRO] = empty[kWater_FAT] = empty[kWater_CAR] = 0.0;
    const FishState withFood = FishRates(TestWater(), larva, item, prototype);
    const FishState withoutFood = FishRates(empty, larva, item, prototype);
    for (uint32_t i = 0; i < kFish_Count; ++i)
        EXPECT_EQ(withFood[i], withoutFood[i]) << "larva entry " << i;

    // A health of 0 is what marks a fish as dead. Its body and pools are still full, so the zeros
    // below come from health alone.
    const FishState dead = TestFish(0.0);
    const SimRates none = FishWaterRates(tank, TestWater(), dead, item, prototype);
    for (uint32_t i = 0; i < kRate_Count; ++i)
        EXPECT_EQ(none[i], 0.0) << "dead fish, rate " << i;
}

TEST(FishRates, HealthAndBody) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    // Health rates are per day, 24 times an hourly gain less an hourly loss that grows with
    // stress. Without stress the loss is 1/2400, giving about 0.1329 a day; at stress 0.5 it is
    // 1/600, giving about 0.1029; at stress 1 it is 4, or about -95.9 a day.
    const double recovery = 24.0 * (0.00595238095238095 - 1.0 / 2400.0);
    struct Case {
        const char* what;
        double health, stress, expected;
    } cases[] = {
        {"no stress", 0.5, 0, recovery},
        {"stress 1", 0.5, 1, 24.0 * (0.00595238095238095 - 4.0)},
        {"stress 0.5", 0.5, 0.5, 24.0 * (0.00595238095238095 - 1.0 / 600.0)},
        {"healthy fish does not exceed 1", 1.0, 0, 0.0},
        {"healthy fish still falls", 1.0, 1, 24.0 * (0.00595238095238095 - 4.0)},
    };
    for (const Case& c : cases) {
        // The rates read the stress stored in the item, not one worked out from the water. The
        // values used survive the six decimals of std::to_string unchanged.
        const JsonValue item = JsonOf("{id: 1, age: 1, stress: " + std::to_string(c.stress) + "}");
        const FishState rates = FishRates(TestWater(), TestFish(c.health), item, prototype);
        EXPECT_NEAR(rates[kFish_Health], c.expected, 1e-12) << c.what;
    }
    EXPECT_NEAR(recovery, 0.1328, 1e-4);

    const JsonValue item = JsonOf("{id: 1, age: 1}");
    const FishState fish = TestFish();
    const FishState rates = FishRates(TestWater(), fish, item, prototype);
    const FishCoefficients c = FishBioenergetics(TestWater(), fish, item, prototype);
    EXPECT_EQ(rates[kFish_PRO], c[kBio_dPRO]);
    EXPECT_EQ(rates[kFish_FAT], c[kBio_dFAT]);
    EXPECT_EQ(rates[kFish_GLUCBL], c[kBio_dGLUCBL]);
    EXPECT_EQ(rates[kFish_AMINBL], c[kBio_dAMINBL]);
    EXPECT_EQ(rates[kFish_FATBLO], c[kBio_dFATBLO]);
    // The gain in mass is shared between the body and the eggs growing in it, so only the sum of
    // the two can equal the coefficient.
    EXPECT_EQ(rates[kFish_W] + rates[kFish_EGGSW], c[kBio_dW]);
    // WH and L follow W only upwards, so these relations hold only for a body that is growing. The
    // length slope comes from WH, not from the stored length of 3: 4 x cbrt(0.5) / 3 is about
    // 1.058 per unit of mass.
    if (rates[kFish_W] > 0.0) {
        EXPECT_EQ(rates[kFish_WH], rates[kFish_W]) << "at its highest mass";
        // L = 4 (W / 2)^(1/3): dL / dW = L / (3 W).
        EXPECT_NEAR(rates[kFish_L], 4.0 * std::cbrt(0.5) * rates[kFish_WH] / 3.0, 1e-15);
    }

    FishState thin = fish;
    thin[kFish_W] = 0.8;  // below its highest mass: regrowth does not raise WH
    EXPECT_EQ(FishRates(TestWater(), thin, item, prototype)[kFish_WH], 0.0);

    const FishState dead = FishRates(TestWater(), TestFish(0.0), item, prototype);
    for (uint32_t i = 0; i < kFish_Count; ++i)
        EXPECT_EQ(dead[i], 0.0) << "dead fish, entry " << i;
}

// A fish stepped over simulated days: health integrated from its rate, the item rewritten each step.
class FishDaysTest : public ::testing::Test {
protected:
    // Runs the fish for the given seconds in one-minute steps; returns its health.
    double Run(JsonValue& item, const JsonValue& prototype, double seconds) {
        // The state is read back from the item at every step, so only what FishStep wrote carries
        // over, and a second Run goes on from where the first ended. Health alone is integrated;
        // masses and pools are not advanced by their rates.
        for (double t = 0.0; t < seconds; t += 60.0) {
            FishState fish = FishState::FromItem(item, prototype);
            const FishState rates = FishRates(water, fish, item, prototype);
            // The rate is per day and the step one minute. The order matters: FishStep writes the
            // new stress after the rates were taken, so stress acts on health one step late.
            fish[kFish_Health] += rates[kFish_Health] / 86400.0 * 60.0;
            FishStep(tank, 60.0, water, SimSpecies{}, item, fish, prototype);
        }
        return Num(item, "health");
    }
    TankSim tank;
    SimWater water = TestWater();
};

TEST_F(FishDaysTest, HealthRisesWithoutStressAndFallsAtStressOne) {
    const double perDay = 24.0 * (0.00595238095238095 - 1.0 / 2400.0);
    // Without stress tables each stress term reads 0. The same item is used for three runs: about
    // 0.633 after one day and 0.899 after three; after five it would be 1.164 and is held at 1.
    const JsonValue calm = JsonOf("{physio: {adult_length: 4, adult_mass: 2}}");
    JsonValue item = JsonOf("{id: 1, health: 0.5, sim: {L: 3, W: 1, WH: 1}}");
    EXPECT_NEAR(Run(item, calm, 86400.0), 0.5 + perDay, 1e-9) << "one day without stress";
    EXPECT_EQ(Num(item, "stress"), 0.0);
    EXPECT_NEAR(Run(item, calm, 2 * 86400.0), 0.5 + 3 * perDay, 1e-9) << "three days";
    EXPECT_EQ(Run(item, calm, 2 * 86400.0), 1.0) << "never beyond 1";

    // A table of one point gives its value at any temperature, so the stress is 1 from the first
    // step on.
    const JsonValue hot = JsonOf("{physio: {adult_length: 4, adult_mass: 2}, stress: {temp: [0, 1]}}");
    item = JsonOf("{id: 1, health: 0.5, sim: {L: 3, W: 1, WH: 1}}");
    Run(item, hot, 60.0);  // the first step finds the stress, the next ones feel it
    EXPECT_EQ(Num(item, "stress"), 1.0);
    const double before = Num(item, "health");
    // Five minutes at stress 1 cost about 0.333, leaving some 0.167 of health. That is gone within
    // three more one-minute steps, long before the day run below ends.
    const double after = Run(item, hot, 300.0);
    EXPECT_NEAR(before - after, 24.0 * (4.0 - 0.00595238095238095) * 300.0 / 86400.0, 1e-12) << "stress 1";
    EXPECT_EQ(Run(item, hot, 86400.0), 0.0) << "dead within a day, held at 0";
    // Both sums go on after death. stressw adds the seconds and stressm the stress times the
    // seconds, so at a stress of 1 they are equal and their ratio is the mean stress.
    EXPECT_DOUBLE_EQ(Num(item, "stressw"), 60.0 + 300.0 + 86400.0);
    EXPECT_DOUBLE_EQ(Num(item, "stressm"), 60.0 + 300.0 + 86400.0) << "stress 1 all the time";
}

TEST(FishStep, WritesBodyStressAndSpawning) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    TankSim tank;
    tank.state.info.N = 5534.64;  // u = 10
    tank.state.info.pH = 7.0;
    SimWater water = TestWater();
    water[kWater_TCA] = 0.2;     // GH = 0.2 x 10 x 5.60774 = 11.2
    water[kWater_TNO2] = 0.01;   // 1.400 mg/L N
    water[kWater_DO] = 0.02;     // 6.4 mg/L O2
    SimSpecies species = {};
    species[kSp_NH3] = 0.02;     // 2.8 mg/L N

    // Several values lie outside their range or off their peak on purpose: health above 1 and
    // ovulated eggs below 0 to be clamped, and W under WH to give weight stress, 0.2 on the line
    // from (0.5, 1) to (1, 0).
    FishState fish = TestFish(1.2);
    fish[kFish_W] = 0.9;         // WH stays 1
    fish[kFish_EGGSW] = 0.0066;  // 12 eggs
    fish[kFish_EGGSO] = -1e-9;
    JsonValue item = JsonOf("{id: 1, age: 1, sex: \"female\", stressm: 10, stressw: 100}");
    // FishStep rewrites the item, its age and stress included. This copy keeps the members the
    // model reads as they were, for the comparison with the rates below.
    const JsonValue before = JsonOf("{id: 1, age: 1, sex: \"female\"}");
    FishStep(tank, 2.0, water, species, item, fish, prototype);

    const JsonValue& sim = *item.Find("sim");
    EXPECT_NEAR(Num(sim, "SNH3"), 14.0067 * 10 * 0.02 / 10, 1e-12);
    EXPECT_NEAR(Num(sim, "SNO2"), 14.0067 * 10 * 0.01 / 10, 1e-12);
    EXPECT_EQ(Num(sim, "SO2"), 0.0) << "6.4 mg/L is beyond the table";
    EXPECT_EQ(Num(sim, "SH"), 0.0);
    EXPECT_EQ(Num(sim, "ST"), 0.0);
    EXPECT_NEAR(Num(sim, "SW"), 0.2, 1e-12) << "W / WH = 0.9";
    // The terms are not added up: ammonia's 0.280 is the largest, above weight's 0.2 and nitrite's
    // 0.140. Over the step of 2 seconds stressm grows by 0.56, to about 10.56.
    const double stress = Num(item, "stress");
    EXPECT_EQ(stress, Num(sim, "SNH3")) << "the largest term";
    EXPECT_DOUBLE_EQ(Num(item, "stressm"), 10.0 + 2.0 * stress);
    EXPECT_EQ(Num(item, "stressw"), 102.0);
    EXPECT_EQ(Num(item, "health"), 1.0) << "clamped";
    EXPECT_EQ(Num(sim, "EGGSO"), 0.0) << "held at 0";
    EXPECT_EQ(Num(sim, "EGGSW"), 0.0066);
    EXPECT_EQ(Num(sim, "W"), 0.9);
    EXPECT_EQ(Num(sim, "WH"), 1.0);
    EXPECT_DOUBLE_EQ(Num(sim, "L"), 4.0 * std::cbrt(0.5)) << "the stored length follows WH";
    EXPECT_DOUBLE_EQ(Num(item, "age"), std::cbrt(0.5));
    // All conditions hold at once: 12 eggs of at least 10, stress 0.28 under 0.5, pH 7 under 8, 25
    // °C over 20 and a hardness of 11.2 under 20.
    EXPECT_EQ(Num(sim, "OCOND"), 1.0);
    EXPECT_EQ(Num(sim, "PRO"), 0.13);
    EXPECT_EQ(Num(sim, "AMINBL"), 0.002);

    // Saturation and exchange of the state as integrated, with the item as it was.
    const SimRates exchange = FishWaterRates(tank, water, fish, before, prototype);
    EXPECT_EQ(Num(sim, "RMO"), exchange[kRate_RMO]);
    EXPECT_EQ(Num(sim, "RMC"), exchange[kRate_RMC]);
    EXPECT_EQ(Num(sim, "RMA"), exchange[kRate_RMA]);
    const FishCoefficients c = FishBioenergetics(water, fish, before, prototype);
    // Saturation is the mass really gained as a share of what growth and egg production ask for. A
    // fish losing mass would make it negative, so it is held at 0.
    const double sat = c[kBio_dW] / (c[kBio_Growth] + c[kBio_EggProduction]);
    EXPECT_EQ(Num(sim, "SAT"), sat > 0.0 ? sat : 0.0);

    // Each spawning condition on its own turns OCOND off.
    struct Case {
        const char* what;
        const char* physio;
        double eggs;
    } cases[] = {
        {"too few eggs", "{}", 0.0054},
        {"too stressed", "{ovulate_max_stress: 0.25}", 0.0066},
        {"pH too high", "{ovulate_max_ph: 7}", 0.0066},
        {"too cold", "{ovulate_min_temp: 26}", 0.0066},
        {"water too hard", "{ovulate_max_gh: 11}", 0.0066},
        {"no hatch length", "{hatch_length: 0}", 0.0066},
        {"no growth_t50", "{growth_t50: 0}", 0.0066},
    };
    // Each case changes one member of a fresh copy of the prototype, or the eggs alone, so no case
    // leaks into the next. The limits sit just past the test's values: 0.0054 is about 9.8 eggs,
    // and a pH equal to its limit already counts as too high.
    for (const Case& cs : cases) {
        JsonValue changed = prototype;
        changed.GetMutable("physio")->Merge(JsonOf(cs.physio));
        fish[kFish_EGGSW] = cs.eggs;
        JsonValue other = JsonOf("{id: 1, age: 1}");
        FishStep(tank, 1.0, water, species, other, fish, changed);
        EXPECT_EQ(Num(other, "sim.OCOND"), 0.0) << cs.what;
    }
}

TEST(FishStep, HatchingFloorAndRelativeSize) {
    const JsonValue prototype = JsonOf(kFishPrototype);
    TankSim tank;
    FishState fish = TestFish(0.0);  // a dead fish is still rewritten
    fish[kFish_W] = fish[kFish_WH] = 0.0;
    JsonValue item = JsonOf("{id: 1, age: 0, sim: {OLD: 1}}");
    FishStep(tank, 1.0, TestWater(), SimSpecies{}, item, fish, prototype);
    // The floor is the mass at hatching. The length ratio 0.2 / 4 cubed would give 2.5e-4; the
    // hatch time of 2 hours against a growth_t50 of 150 days raises the exponent slightly above 3,
    // which makes it about 2.466e-4.
    const double mh = 2.0 * std::pow(0.2 / 4.0, 3.0 * std::exp(kE * 2.0 / (24.0 * 150.0)));
    EXPECT_DOUBLE_EQ(Num(item, "sim.W"), mh);
    EXPECT_DOUBLE_EQ(Num(item, "sim.WH"), mh);
    EXPECT_DOUBLE_EQ(Num(item, "age"), std::cbrt(mh / 2.0));
    EXPECT_EQ(Num(item, "sim.OLD"), 1.0) << "other members stay";
    EXPECT_EQ(Num(item, "health"), 0.0);

    // Without adult mass: no floor and no relative size.
    JsonValue plain = JsonOf("{id: 1}");
    // W is set above WH so that the step has to raise WH, which shows that this happens even when
    // no adult mass is given.
    fish[kFish_W] = 0.5;
    fish[kFish_WH] = 0.25;
    FishStep(tank, 1.0, TestWater(), SimSpecies{}, plain, fish, JsonOf("{physio: {adult_length: 4}}"));
    EXPECT_EQ(Num(plain, "sim.W"), 0.5);
    EXPECT_EQ(Num(plain, "sim.WH"), 0.5) << "WH follows W upwards";
    EXPECT_EQ(Num(plain, "sim.L"), 0.0);
    EXPECT_EQ(Num(plain, "age"), 0.0);
    EXPECT_EQ(Num(plain, "stressm"), 0.0);
    EXPECT_EQ(Num(plain, "stressw"), 1.0);
}

// Bodies without mass (age 0, adult mass 0) must not turn the model's numbers into NaN.
TEST(FishPhysiology, ZeroBodyMassStaysFinite) {
    // Either factor of age^b x adult mass can make the body 0. The formulas then meet a logarithm
    // of 0 or of 0 / 0, a negative power of 0 and W / WH as 0 / 0, and each has to end in a finite
    // number.
    struct Case {
        const char* what;
        const char* prototype;
        const char* item;
    } cases[] = {
        {"age 0", kFishPrototype, "{id: 1, age: 0, health: 1, sex: \"female\"}"},
        {"adult mass 0", "{physio: {adult_mass: 0, adult_length: 4, growth_t50: 150}}", "{id: 1, age: 0.5, health: 1}"},
        {"adult mass 0, age 0", "{physio: {adult_mass: 0}}", "{id: 1, age: 0, health: 1, sex: \"female\"}"},
    };
    TankSim tank;
    tank.state.info.N = 5534.64;
    tank.state.info.pH = 7.0;
    for (const Case& c : cases) {
        const JsonValue prototype = JsonOf(c.prototype);
        JsonValue item = JsonOf(c.item);
        const FishState fish = FishState::FromItem(item, prototype);
        EXPECT_EQ(fish[kFish_WH], 0.0) << c.what;
        const FishCoefficients k = FishBioenergetics(TestWater(), fish, item, prototype);
        for (uint32_t i = 0; i < kBio_Count; ++i)
            EXPECT_TRUE(std::isfinite(k[i])) << c.what << ", c" << i;
        EXPECT_EQ(k[kBio_Growth], 0.0) << c.what;
        EXPECT_EQ(k[8], 0.0) << c.what << ": no maintenance";
        const FishState rates = FishRates(TestWater(), fish, item, prototype);
        for (uint32_t i = 0; i < kFish_Count; ++i)
            EXPECT_TRUE(std::isfinite(rates[i])) << c.what << ", rate " << i;
        const SimRates exchange = FishWaterRates(tank, TestWater(), fish, item, prototype);
        for (uint32_t i = 0; i < kRate_Count; ++i)
            EXPECT_TRUE(std::isfinite(exchange[i])) << c.what << ", exchange " << i;
        FishStep(tank, 1.0, TestWater(), SimSpecies{}, item, fish, prototype);
        // Num gives NaN for a missing member, so these checks also prove that the step wrote each
        // key.
        for (const char* key : {"L", "W", "WH", "SW", "SAT", "RMO", "RMC", "RMA"})
            EXPECT_TRUE(std::isfinite(Num(*item.Find("sim"), key))) << c.what << ", sim." << key;
        for (const char* key : {"age", "stress", "health"})
            EXPECT_TRUE(std::isfinite(Num(item, key))) << c.what << ", " << key;
    }

    // An adult mass of 0 under a body that has mass: no growth law, and the length stands still.
    const JsonValue massless = JsonOf("{physio: {adult_mass: 0, adult_length: 4}}");
    // Here the body has mass but the adult has none, so ln(adult mass / W) would be minus infinity
    // and the length formula would divide by 0.
    const FishState rates = FishRates(TestWater(), TestFish(), JsonOf("{id: 1, age: 1}"), massless);
    for (uint32_t i = 0; i < kFish_Count; ++i)
        EXPECT_TRUE(std::isfinite(rates[i])) << "adult mass 0 with a body, rate " << i;
    EXPECT_EQ(rates[kFish_L], 0.0);
}

// Through the databases: the prototype of a fish is found by its item's id.
TEST(FishPhysiology, PrototypeFoundThroughTheInventory) {
    // The calls without a prototype look it up from the item: its pid "fish" names the prototype
    // in the list. The rates must match exactly those of the call that is handed the same
    // prototype.
    LinkedGameState game;
    game.SetPrototypes(std::string("[") + kFishPrototype + "]");
    game.SetInventory("[{id: 7, pid: \"fish\", tank: 1, age: 0.5}]");
    const FishState fish = FishState::FromItem(game.Item(7));
    EXPECT_DOUBLE_EQ(fish[kFish_L], 2.0);
    EXPECT_DOUBLE_EQ(fish[kFish_W], 0.25);
    const JsonValue& item = game.Item(7);
    const FishState a = FishRates(TestWater(), TestFish(), item);
    const FishState b = FishRates(TestWater(), TestFish(), item, JsonOf(kFishPrototype));
    for (uint32_t i = 0; i < kFish_Count; ++i)
        EXPECT_EQ(a[i], b[i]) << i;
}

}  // namespace
