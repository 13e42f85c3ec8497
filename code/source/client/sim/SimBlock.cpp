// The tank's "sim" block: the writers of the state's records into its "dyn", "g", "aq", "hw", "r"
// and "info" objects.
#include "core/JsonValue.h"
#include "sim/SimState.h"

namespace {

// The species of the "aq" block in writing order; CaF+, MgF+ and NaF are not written.
const SimSpeciesEntry kAqOrder[] = {
    kSp_H2O, kSp_H, kSp_OH, kSp_CO2, kSp_H2CO3, kSp_HCO3, kSp_CO3, kSp_HSO4, kSp_SO4,
    kSp_H3PO4, kSp_H2PO4, kSp_HPO4, kSp_PO4, kSp_HF, kSp_F, kSp_HF2, kSp_K, kSp_KSO4,
    kSp_H4SiO4, kSp_H3SiO4, kSp_H2SiO4, kSp_NH3, kSp_NH4, kSp_HNO2, kSp_NO2,
    kSp_Ca, kSp_CaOH, kSp_CaHCO3, kSp_CaCO3, kSp_CaSO4,
    kSp_Mg, kSp_MgOH, kSp_MgHCO3, kSp_MgCO3, kSp_MgSO4,
    kSp_Na, kSp_NaHCO3, kSp_NaCO3, kSp_NaSO4,
    kSp_HumateCOOH, kSp_HumateCOO, kSp_HumatePhOH, kSp_HumatePhO,
};

// Writes count values under their keys; entries without a key are passed over.
void WriteMembers(JsonValue& object, const char* const* keys, const double* values, uint32_t count) {
    if (!object.IsObject())
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (keys[i])
            object.AddMember(keys[i])->SetDouble(values[i]);
}

}  // namespace

const char* const SimInfo::kKeys[6] = {"N", "TA", "Z", "Z2", "I", "pH"};

void SimWater::Write(JsonValue& dyn) const {
    WriteMembers(dyn, kKeys, value, kWater_Count);
}

void SimGas::Write(JsonValue& g) const {
    WriteMembers(g, kKeys, value, kGas_Count);
}

void SimSpecies::Write(JsonValue& aq) const {
    if (!aq.IsObject())
        return;
    for (SimSpeciesEntry entry : kAqOrder)
        aq.AddMember(kAqKeys[entry])->SetDouble(value[entry]);
}

void SimHardware::Write(JsonValue& hw) const {
    WriteMembers(hw, kKeys, value, kHw_Count);
}

void SimRates::Write(JsonValue& r) const {
    WriteMembers(r, kKeys, value, kRate_Count);
}

void SimInfo::Write(JsonValue& info) const {
    const double fields[6] = {N, TA, Z, Z2, I, pH};
    WriteMembers(info, kKeys, fields, 6);
}

void SimState::Write(JsonValue& sim) const {
    if (&sim == &gJsonSharedNil)  // a lookup that found nothing
        return;
    water.Write(*sim.GetOrAddObject("dyn"));
    gas.Write(*sim.GetOrAddObject("g"));
    species.Write(*sim.GetOrAddObject("aq"));
    hardware.Write(*sim.GetOrAddObject("hw"));
    rates.Write(*sim.GetOrAddObject("r"));
    info.Write(*sim.GetOrAddObject("info"));
}
