// Reading a tank's water from its "dyn" block, and scaling it.
#include "sim/SimWater.h"

#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace {

// Read never rejects a block: numeric text is converted, any other kind of value or a missing key
// becomes 0, and unknown keys are ignored.
TEST(SimWater, ReadTakesEveryKeyAsANumber) {
    const JsonValue dyn = ParseJson(
        "{ T: 291.15, H2O: 55, TCA: \"0.5\", TMG: { a: 1 }, TNA: [1], TK: <nil>, TAN: \"text\", HAA: 7,"
        "  unknown: 3 }");
    const SimWater w = SimWater::Read(dyn);
    struct Row {
        uint32_t entry;
        double expected;
        const char* what;
    } rows[] = {
        {kWater_T, 291.15, "number"},
        {kWater_H2O, 55.0, "whole number"},
        {kWater_TCA, 0.5, "number written as text"},
        {kWater_TMG, 0.0, "object"},
        {kWater_TNA, 0.0, "array"},
        {kWater_TK, 0.0, "nil"},
        {kWater_TAN, 0.0, "text without a number"},
        {kWater_DIC, 0.0, "missing"},
        {kWater_HAA, 7.0, "last entry"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(w[row.entry], row.expected) << SimWater::kKeys[row.entry] << ": " << row.what;
}

// A document without members leaves nothing to look up, so every entry, the temperature included,
// has to be 0.
TEST(SimWater, ReadOfANonObjectIsAllZero) {
    for (const char* text : {"", "[1, 2]", "5"}) {
        const SimWater w = SimWater::Read(ParseJson(text));
        for (uint32_t i = 0; i < kWater_Count; ++i)
            EXPECT_EQ(w[i], 0.0) << "'" << text << "' " << SimWater::kKeys[i];
    }
}

TEST(SimWater, ScaleLeavesTheTemperature) {
    SimWater w;
    // Each entry gets its own non-zero value, so a skipped or mixed-up entry shows. The
    // temperature is entry 0 and holds 1.
    for (uint32_t i = 0; i < kWater_Count; ++i)
        w[i] = i + 1.0;
    SimWater doubled = w;
    doubled.Scale(2.0);
    // Starts at 1 to pass over the temperature, which is not an amount and must not double with
    // the water.
    for (uint32_t i = 1; i < kWater_Count; ++i)
        EXPECT_EQ(doubled[i], 2.0 * (i + 1.0)) << SimWater::kKeys[i];
    EXPECT_EQ(doubled[kWater_T], 1.0);
    // A factor of 0 empties the water, yet the temperature survives.
    w.Scale(0.0);
    for (uint32_t i = 1; i < kWater_Count; ++i)
        EXPECT_EQ(w[i], 0.0) << SimWater::kKeys[i];
    EXPECT_EQ(w[kWater_T], 1.0);
}

}  // namespace
