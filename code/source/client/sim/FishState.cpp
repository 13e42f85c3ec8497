// A fish's 11 state entries: reading them from its item, and the random size of a new fish.
#include "sim/FishState.h"

#include <cmath>

#include "core/HostServices.h"
#include "core/JsonValue.h"
#include "gamedb/GameDatabases.h"
#include "sim/SimJsonPath.h"

namespace {
// Multiplier that spreads consecutive counter readings over the whole 64-bit range.
constexpr uint64_t kCounterScramble = 0x185372F6939A6431ull;
// 2^-64: scales a 64-bit product into [0, 1).
constexpr float kTwoToMinus64 = 5.42101086242752217e-20f;

// A counter reading turned into a number in [0, 1), in single precision.
float UnitFromCounter(int64_t reading) {
    const uint64_t product = uint64_t(reading) * kCounterScramble;  // modulo 2^64
    return float(product) * kTwoToMinus64;
}

// The members read here, hashed once; the sim keys in kSimKeys' order (none for the health).
const SimJsonPath kSimPaths[kFish_Count] = {
    SimJsonPath("health"), SimJsonPath("L"),      SimJsonPath("W"),      SimJsonPath("WH"),
    SimJsonPath("PRO"),    SimJsonPath("FAT"),    SimJsonPath("GLUCBL"), SimJsonPath("AMINBL"),
    SimJsonPath("FATBLO"), SimJsonPath("EGGSW"),  SimJsonPath("EGGSO"),
};
const SimJsonPath kSimPath("sim");
const SimJsonPath kAgePath("age");
const SimJsonPath kHealthPath("health");
const SimJsonPath kIdPath("id");
const SimJsonPath kLenWtBPath("physio.len_wt_b");
const SimJsonPath kAdultLengthPath("physio.adult_length");
const SimJsonPath kAdultMassPath("physio.adult_mass");

double Read(const JsonValue& object, const SimJsonPath& path, double fallback) {
    return path.ReadOr(object, fallback);
}
}  // namespace

const char* const FishState::kSimKeys[kFish_Count] = {
    nullptr, "L", "W", "WH", "PRO", "FAT", "GLUCBL", "AMINBL", "FATBLO", "EGGSW", "EGGSO",
};

FishState FishState::ReadSim(const JsonValue& sim) {
    FishState fish;
    fish[kFish_Health] = 0.0;
    fish[kFish_L] = Read(sim, kSimPaths[kFish_L], 1.0);
    fish[kFish_W] = Read(sim, kSimPaths[kFish_W], 1.0);
    fish[kFish_WH] = Read(sim, kSimPaths[kFish_WH], fish[kFish_W]);
    fish[kFish_PRO] = Read(sim, kSimPaths[kFish_PRO], 0.13 * fish[kFish_W]);
    fish[kFish_FAT] = Read(sim, kSimPaths[kFish_FAT], 0.05 * fish[kFish_W]);
    for (uint32_t i = kFish_GLUCBL; i < kFish_Count; ++i)
        fish[i] = Read(sim, kSimPaths[i], 0.0);
    return fish;
}

FishState FishState::FromItem(const JsonValue& item) {
    return FromItem(item, OrganismPrototype(item));
}

FishState FishState::FromItem(const JsonValue& item, const JsonValue& prototype) {
    FishState fish;
    const JsonValue* sim = kSimPath.Find(item);
    if (sim && sim->IsObject()) {
        fish = ReadSim(*sim);
    } else {
        double s = RandomRelativeSize();  // drawn even when "age" replaces it, as the counter is read
        JsonValue::GetDouble(kAgePath.Find(item), s);
        const double b = Read(prototype, kLenWtBPath, 3.0);
        fish[kFish_L] = s * Read(prototype, kAdultLengthPath, 1.0);
        fish[kFish_W] = std::pow(s, b) * Read(prototype, kAdultMassPath, 1.0);
        fish[kFish_WH] = fish[kFish_W];
        fish[kFish_PRO] = 0.13 * fish[kFish_W];
        fish[kFish_FAT] = 0.05 * fish[kFish_W];
        for (uint32_t i = kFish_GLUCBL; i < kFish_Count; ++i)
            fish[i] = 0.0;
    }
    fish[kFish_Health] = Read(item, kHealthPath, 0.0);
    return fish;
}

double FishState::RandomRelativeSize() {
    const float u1 = UnitFromCounter(PerfCounter());
    const float u2 = UnitFromCounter(PerfCounter());
    const float sum = u1 + u2;
    return std::cbrt(0.125 + 0.375 * double(sum));
}

const JsonValue& OrganismPrototype(const JsonValue& item) {
    int32_t id = 0;
    JsonValue::GetInt(kIdPath.Find(item), id);
    return *g_gameDatabases.Inventory().PrototypeOf(uint32_t(id));
}
