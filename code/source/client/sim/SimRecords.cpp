// Member names of the gas, hardware and rate records in the tank's "sim" block; reading the gas.
#include "core/JsonValue.h"
#include "sim/SimGas.h"
#include "sim/SimHardware.h"
#include "sim/SimRates.h"

const char* const SimGas::kKeys[kGas_Count] = {"T", "P", "O2", "CO2"};

SimGas SimGas::Read(const JsonValue& g) {
    SimGas gas;
    for (uint32_t i = 0; i < kGas_Count; ++i)
        gas[i] = JsonValue::GetDoubleOr(g.FindMember(kKeys[i]), 0.0);
    return gas;
}

const char* const SimHardware::kKeys[kHw_Count] = {
    "LCR", "LCG", "LCB", "EV", "PAR", "PPV", "VG", "DZ", "DZH",
};

const char* const SimRates::kKeys[kRate_Count] = {
    "RPO", "RMA", "RMC", "RMO", nullptr, nullptr, nullptr, "RDM", nullptr, nullptr, "ROD",
    "RCD", "RAD", "RAO", "RNO", "RCM", "QCD", "QEV", "QTR", "QIL", "QMW", "QTW",
};
