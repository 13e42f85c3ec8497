// Process rates of a tank: what every process of the model contributes to the water's change.
#pragma once
#include <cstdint>

class JsonValue;

// Entry indices. Amounts are mol per second of the whole tank, heats W.
enum SimRateEntry : uint32_t {
    kRate_RPO,          // oxygen production by photosynthesis (plants)
    kRate_RMA,          // ammonia excretion (fish)
    kRate_RMC,          // carbon dioxide release (fish)
    kRate_RMO,          // oxygen uptake, negative (fish)
    kRate_FatInput,     // fat input to the water (fish)
    kRate_ProteinInput, // protein input to the water (fish)
    kRate_CarbInput,    // carbohydrate input to the water (fish)
    kRate_RDM,          // organic matter released by decorations
    kRate_CaUptake,     // calcium taken up by decorations
    kRate_MgUptake,     // magnesium taken up by decorations
    kRate_ROD,          // oxygen exchange with the air
    kRate_RCD,          // carbon dioxide exchange with the air
    kRate_RAD,          // ammonia loss to the air, negative
    kRate_RAO,          // ammonia oxidation
    kRate_RNO,          // nitrite oxidation
    kRate_RCM,          // calcite growth, negative for dissolution
    kRate_QCD,          // heat conducted through the walls
    kRate_QEV,          // heat of evaporation
    kRate_QTR,          // heat radiated
    kRate_QIL,          // heat of the lamp
    kRate_QMW,          // heat of the filter
    kRate_QTW,          // heat of the heater
    kRate_Count
};

// 22 doubles. Every process returns a whole record with only its own entries set (the rest 0), and
// the tank's rates are the sum of these records.
struct SimRates {
    double value[kRate_Count];

    // An entry, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // Writes the 17 entries that have a key as doubles into an object (an "r" block), replacing
    // members of the same name and keeping the others; nothing for a value that is not an object.
    void Write(JsonValue& r) const;

    // Member names of the "r" block, by entry; null for the five entries that are not written
    // (the fish's food inputs and the decorations' uptakes).
    static const char* const kKeys[kRate_Count];
};
