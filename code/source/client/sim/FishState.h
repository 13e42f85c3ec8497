// The body of a fish as 11 entries of its tank's state vector, read from its inventory item.
#pragma once
#include <cstdint>

class JsonValue;

// Entry indices, in the order of the state vector. Masses are in the units of "physio.adult_mass".
enum FishStateEntry : uint32_t {
    kFish_Health,   // 0..1, the item's "health"
    kFish_L,        // length
    kFish_W,        // body mass
    kFish_WH,       // highest body mass reached
    kFish_PRO,      // body protein
    kFish_FAT,      // body fat
    kFish_GLUCBL,   // carbohydrate pool
    kFish_AMINBL,   // amino-acid pool
    kFish_FATBLO,   // fat pool
    kFish_EGGSW,    // mass of eggs in the body
    kFish_EGGSO,    // mass of ovulated eggs
    kFish_Count
};

// 11 doubles; also the shape of their derivatives.
struct FishState {
    double value[kFish_Count];

    // An entry, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // The body stored in an item's "sim" object: "L" and "W" (1 when missing), "WH" (W), "PRO"
    // (0.13 W), "FAT" (0.05 W), the pools and eggs (0); health 0.
    static FishState ReadSim(const JsonValue& sim);
    // The state of a fish item: its "sim" object when it has one, else a new body of the relative
    // size of its "age" (or, without "age", of RandomRelativeSize) grown to the prototype's adult
    // length and mass; health is the item's "health" (0 when missing). The prototype is looked up
    // by the item's "id".
    static FishState FromItem(const JsonValue& item);
    // The same with the item's prototype given.
    static FishState FromItem(const JsonValue& item, const JsonValue& prototype);

    // Relative size of a new fish without "age": the cube root of 0.125 + 0.375 (u1 + u2), u1 and u2
    // uniform in [0, 1) made from two readings of PerfCounter (whose source tests can replace); lies
    // in [0.5, ∛0.875] with the sum's triangular distribution.
    static double RandomRelativeSize();
    // Names of the entries in an item's "sim" object; null for health, which the item holds itself.
    static const char* const kSimKeys[kFish_Count];
};

// The prototype of an organism's inventory item, found through its "id"; the shared nil when the
// item or its prototype is missing.
const JsonValue& OrganismPrototype(const JsonValue& item);
