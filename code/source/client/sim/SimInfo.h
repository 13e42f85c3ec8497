// Figures of a tank's water shown to the player, derived from its totals and species.
#pragma once
#include <cstdint>

class JsonValue;

// 6 doubles, in this order.
struct SimInfo {
    double N;       // total amount, mol
    double TA;      // alkalinity, mol
    double Z;       // net charge, mol of charge
    double Z2;      // sum of amount times charge squared
    double I;       // ionic strength, mol/L scale
    double pH;      // 0 for water without any amount, which has no defined pH

    // Writes "N", "TA", "Z", "Z2", "I" and "pH" as doubles into an object (an "info" block),
    // replacing members of the same name and keeping the others; nothing for a value that is not
    // an object.
    void Write(JsonValue& info) const;

    // Member names of the "info" block, in field order.
    static const char* const kKeys[6];
};
