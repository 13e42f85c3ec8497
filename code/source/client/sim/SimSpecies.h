// Dissolved species of a tank's water: 46 whole-tank amounts, with their formulas and charges.
#pragma once
#include <cstdint>

class JsonValue;

enum SimSpeciesEntry : uint32_t {
    kSp_CO2, kSp_H2CO3, kSp_HCO3, kSp_CO3,
    kSp_Ca, kSp_CaHCO3, kSp_CaCO3, kSp_CaOH, kSp_CaF, kSp_CaSO4,
    kSp_HF, kSp_F, kSp_HF2,
    kSp_K, kSp_KSO4,
    kSp_Mg, kSp_MgHCO3, kSp_MgCO3, kSp_MgF, kSp_MgOH, kSp_MgSO4,
    kSp_NH4, kSp_NH3, kSp_HNO2, kSp_NO2,
    kSp_Na, kSp_NaHCO3, kSp_NaCO3, kSp_NaF, kSp_NaSO4,
    kSp_H, kSp_H2O, kSp_OH,
    kSp_H3PO4, kSp_H2PO4, kSp_HPO4, kSp_PO4,
    kSp_HSO4, kSp_SO4,
    kSp_H4SiO4, kSp_H3SiO4, kSp_H2SiO4,
    kSp_HumateCOOH, kSp_HumateCOO, kSp_HumatePhOH, kSp_HumatePhO,
    kSp_Count,
    kSp_DatabaseCount = kSp_HumateCOOH  // species 0 to 41 have a database entry
};

// 46 doubles: amounts of the dissolved species in the whole tank, mol.
struct SimSpecies {
    double value[kSp_Count];

    // The amount of a species, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // Writes the amounts that have an aq key as doubles into an object (an "aq" block), replacing
    // members of the same name and keeping the others; nothing for a value that is not an object.
    void Write(JsonValue& aq) const;

    // Database formula of each species; null for the humate groups, which have none.
    static const char* const kFormulas[kSp_Count];
    // Member name under which the "aq" block holds each amount; null for CaF+, MgF+ and NaF,
    // which are not written.
    static const char* const kAqKeys[kSp_Count];
    // Charge of each species. KSO4- carries -1 here but is left out of the charge sums.
    static constexpr int8_t kCharges[kSp_Count] = {
        0, 0, -1, -2,
        2, 1, 0, 1, 1, 0,
        0, -1, -1,
        1, -1,
        2, 1, 0, 1, 1, 0,
        1, 0, 0, -1,
        1, 0, -1, 0, -1,
        1, 0, -1,
        0, -1, -2, -3,
        -1, -2,
        0, -1, -2,
        0, -1, 0, -1,
    };
};
