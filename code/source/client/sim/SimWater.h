// Water of a tank: the 27 totals of the state vector, whole-tank amounts rather than concentrations.
#pragma once
#include <cstdint>

class JsonValue;

// Entry indices, in the order of the state vector and of the "dyn" block.
enum SimWaterEntry : uint32_t {
    kWater_T,       // water temperature, K
    kWater_H2O,     // water, mol
    kWater_TCA,     // total calcium
    kWater_TMG,     // total magnesium
    kWater_TNA,     // total sodium
    kWater_TK,      // total potassium
    kWater_TAN,     // total ammonia nitrogen (NH3 + NH4+)
    kWater_DIC,     // dissolved inorganic carbon
    kWater_TCL,     // chloride, not speciated, charge -1
    kWater_TSS,     // total sulphate
    kWater_TPP,     // total phosphate
    kWater_TNO2,    // total nitrite (HNO2 + NO2-)
    kWater_TNO3,    // nitrate, not speciated, charge -1
    kWater_TF,      // total fluoride
    kWater_DSI,     // dissolved silicate
    kWater_DO,      // dissolved oxygen
    kWater_N2,      // dissolved nitrogen gas
    kWater_AOB,     // ammonia-oxidising bacteria
    kWater_NOB,     // nitrite-oxidising bacteria
    kWater_PRO,     // dissolved protein
    kWater_FAT,     // dissolved fat
    kWater_CAR,     // dissolved carbohydrate
    kWater_DOM,     // dissolved organic matter, source of the humate groups
    kWater_CCM,     // calcite crystal amount
    kWater_CCA,     // calcite crystal surface
    kWater_HAM,     // carried along unchanged
    kWater_HAA,     // carried along unchanged
    kWater_Count
};

// 27 doubles: T in K, every other entry an amount in the whole tank (mol for the chemistry).
struct SimWater {
    double value[kWater_Count];

    // The amount (or temperature) of an entry, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // The members of a "dyn" object by their keys, each as a double; a missing or non-numeric
    // member (an object, an array, nil) reads 0, a string is read as a number.
    static SimWater Read(const JsonValue& dyn);
    // Multiplies every amount by k; the temperature stays as it was.
    void Scale(double k);
    // Writes the 27 entries as doubles under their keys into an object (a "dyn" block), replacing
    // members of the same name and keeping the others; nothing for a value that is not an object.
    void Write(JsonValue& dyn) const;

    // Member names of the "dyn" block, by entry.
    static const char* const kKeys[kWater_Count];
    // Amount per litre of tank volume that a new tank receives (the temperature is absolute).
    static const double kTapWaterPerLitre[kWater_Count];
};
