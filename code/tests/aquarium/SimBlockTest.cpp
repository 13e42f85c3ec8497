// The tank's "sim" block: what each writer writes under which keys, and what it leaves alone.
#include <cmath>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/SimState.h"

namespace {

// A state whose every double is distinct: entry i of the whole state holds i + 0.5.
SimState Numbered() {
    SimState state{};
    double* values[] = {state.water.value, state.species.value, state.gas.value, state.hardware.value,
                        state.rates.value};
    const uint32_t counts[] = {kWater_Count, kSp_Count, kGas_Count, kHw_Count, kRate_Count};
    double next = 0.5;
    // Both tables must list the blocks in the same order, since counts[r] bounds values[r]. The
    // numbering runs on from block to block: water takes 0.5 to 26.5, species start at 27.5, and
    // info ends at 113.5. A value written under another entry's key therefore never matches by
    // chance.
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t i = 0; i < counts[r]; ++i)
            values[r][i] = next++;
    state.info = SimInfo{next, next + 1, next + 2, next + 3, next + 4, next + 5};
    return state;
}

// The expectation does not stop the test, so a missing member returns NAN. NAN equals nothing, so
// the caller's comparison fails too, without a null pointer being read.
double Member(const JsonValue& object, const char* key) {
    const JsonValue* value = object.FindMember(key);
    EXPECT_TRUE(value && value->Type() == kJsonDouble) << key << " is written as a double";
    return value ? value->DoubleValue() : NAN;
}

TEST(SimBlock, StateWritesEveryBlockUnderItsKeys) {
    const SimState state = Numbered();
    // The starting object covers three situations: dyn is a number and must be replaced by an
    // object, extra belongs to no block, and r already holds one foreign member and one member the
    // rates writer must overwrite.
    JsonValue sim = ParseJson("{ dyn: 5, extra: \"kept\", r: { own: 1, RPO: \"old\" } }");
    state.Write(sim);

    // Some counts are smaller than the enums: 46 species give 43 members because three fluoride
    // pairs are not written, and 22 rates give 17 because the others have a null key. The + 1 is
    // r.own.
    struct Block {
        const char* name;
        uint32_t members;
    } blocks[] = {{"dyn", 27}, {"g", 4}, {"aq", 43}, {"hw", 9}, {"r", 17 + 1}, {"info", 6}};
    for (const Block& b : blocks) {
        const JsonValue* block = sim.FindMember(b.name);
        // This has to be an assertion, because the loops below dereference the blocks without
        // another check.
        ASSERT_TRUE(block && block->IsObject()) << b.name;
        EXPECT_EQ(block->ElementCount(), b.members) << b.name;
    }
    EXPECT_EQ(sim.Find("extra")->StringValue(), String("kept")) << "other members stay";
    EXPECT_EQ(JsonValue::GetDoubleOr(sim.Find("r.own"), 0.0), 1.0) << "other members of a block stay";

    const JsonValue& dyn = *sim.Find("dyn");
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_EQ(Member(dyn, SimWater::kKeys[i]), state.water[i]) << SimWater::kKeys[i];
    for (uint32_t i = 0; i < kGas_Count; ++i)
        EXPECT_EQ(Member(*sim.Find("g"), SimGas::kKeys[i]), state.gas[i]) << SimGas::kKeys[i];
    for (uint32_t i = 0; i < kHw_Count; ++i)
        EXPECT_EQ(Member(*sim.Find("hw"), SimHardware::kKeys[i]), state.hardware[i]) << SimHardware::kKeys[i];
    for (uint32_t i = 0; i < kRate_Count; ++i) {
        if (SimRates::kKeys[i]) {
            EXPECT_EQ(Member(*sim.Find("r"), SimRates::kKeys[i]), state.rates[i]) << SimRates::kKeys[i];
        }
    }
    const double info[] = {state.info.N, state.info.TA, state.info.Z, state.info.Z2, state.info.I, state.info.pH};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Member(*sim.Find("info"), SimInfo::kKeys[i]), info[i]) << SimInfo::kKeys[i];

    // Hand-written key and entry pairs catch a key attached to the wrong species, which the member
    // count alone would not show.
    struct Aq {
        const char* key;
        SimSpeciesEntry entry;
    } aq[] = {{"H", kSp_H}, {"OH", kSp_OH}, {"Ca", kSp_Ca}, {"HCO3", kSp_HCO3}, {"KSO4", kSp_KSO4},
              {"HumatePhO", kSp_HumatePhO}, {"H2O", kSp_H2O}, {"NH3", kSp_NH3}};
    for (const Aq& a : aq)
        EXPECT_EQ(Member(*sim.Find("aq"), a.key), state.species[a.entry]) << a.key;
    for (const char* absent : {"CaF", "MgF", "NaF", "CaF+"})
        EXPECT_EQ(sim.Find("aq")->FindMember(absent), nullptr) << absent << " is not written";
}

TEST(SimBlock, WritersLeaveValuesThatAreNoObjects) {
    const SimState state = Numbered();
    for (const char* text : {"", "3", "[1]", "\"dyn\""}) {
        JsonValue target = ParseJson(text);
        // Comparing hashes shows a change anywhere in the value, whatever its type.
        const uint32_t before = target.Hash();
        state.water.Write(target);
        state.gas.Write(target);
        state.species.Write(target);
        state.hardware.Write(target);
        state.rates.Write(target);
        state.info.Write(target);
        EXPECT_EQ(target.Hash(), before) << "'" << text << "'";
    }
    state.Write(gJsonSharedNil);
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "the shared nil is never written";
}

TEST(SimBlock, WaterReadsBackWhatItWrote) {
    const SimState state = Numbered();
    JsonValue dyn;
    // The writers skip anything that is not an object, so without this call nothing would be
    // written and there would be nothing to read back.
    dyn.SetObject();
    state.water.Write(dyn);
    const SimWater back = SimWater::Read(dyn);
    for (uint32_t i = 0; i < kWater_Count; ++i)
        EXPECT_EQ(back[i], state.water[i]) << SimWater::kKeys[i];
}

}  // namespace
