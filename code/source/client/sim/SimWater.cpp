// Water totals of a tank: member names, tap water, reading a "dyn" block and scaling.
#include "sim/SimWater.h"

#include "core/JsonValue.h"

const char* const SimWater::kKeys[kWater_Count] = {
    "T", "H2O", "TCA", "TMG", "TNA", "TK", "TAN", "DIC", "TCL", "TSS", "TPP", "TNO2", "TNO3", "TF",
    "DSI", "DO", "N2", "AOB", "NOB", "PRO", "FAT", "CAR", "DOM", "CCM", "CCA", "HAM", "HAA",
};

const double SimWater::kTapWaterPerLitre[kWater_Count] = {
    291.15,     // T, not per litre
    55.3464,    // H2O
    0.001796,   // TCA
    0.000288,   // TMG
    0.00087,    // TNA
    6.6e-5,     // TK
    0.0,        // TAN
    0.003514,   // DIC
    0.000902,   // TCL
    0.000375,   // TSS
    0.0,        // TPP
    0.0,        // TNO2
    2.4e-5,     // TNO3
    8e-6,       // TF
    0.0,        // DSI
    0.000303,   // DO
    0.0,        // N2
    2.5e-6,     // AOB
    2.5e-6,     // NOB
    0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,  // PRO to HAA
};

void SimWater::Scale(double k) {
    for (uint32_t i = kWater_H2O; i < kWater_Count; ++i)
        value[i] *= k;
}

SimWater SimWater::Read(const JsonValue& dyn) {
    SimWater water;
    for (uint32_t i = 0; i < kWater_Count; ++i)
        water[i] = JsonValue::GetDoubleOr(dyn.FindMember(kKeys[i]), 0.0);
    return water;
}
