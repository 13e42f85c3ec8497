// Air over a tank's water: temperature, pressure and the O2 and CO2 mole fractions.
#pragma once
#include <cstdint>

class JsonValue;

// Entry indices, in the order of the record and of the "g" block.
enum SimGasEntry : uint32_t {
    kGas_T,     // air temperature, K
    kGas_P,     // air pressure, Pa
    kGas_O2,    // O2 mole fraction of the air
    kGas_CO2,   // CO2 mole fraction of the air
    kGas_Count
};

// 4 doubles.
struct SimGas {
    double value[kGas_Count];

    // An entry, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // The members of a "g" object by their keys, each as a double; a missing or non-numeric member
    // reads 0.
    static SimGas Read(const JsonValue& g);
    // Writes the 4 entries as doubles under their keys into an object (a "g" block), replacing members
    // of the same name and keeping the others; nothing for a value that is not an object.
    void Write(JsonValue& g) const;

    // Member names of the "g" block, by entry.
    static const char* const kKeys[kGas_Count];
};
