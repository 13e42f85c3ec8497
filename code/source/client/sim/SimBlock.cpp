// The tank's "sim" block: the writers of the state's records into its "dyn", "aq" and "info" objects.
#include "core/JsonValue.h"
#include "sim/SimInfo.h"
#include "sim/SimSpecies.h"
#include "sim/SimWater.h"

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

}  // namespace

const char* const SimInfo::kKeys[6] = {"N", "TA", "Z", "Z2", "I", "pH"};

void SimWater::Write(JsonValue& dyn) const {
    if (!dyn.IsObject())
        return;
    for (uint32_t i = 0; i < kWater_Count; ++i)
        dyn.AddMember(kKeys[i])->SetDouble(value[i]);
}

void SimSpecies::Write(JsonValue& aq) const {
    if (!aq.IsObject())
        return;
    for (SimSpeciesEntry entry : kAqOrder)
        aq.AddMember(kAqKeys[entry])->SetDouble(value[entry]);
}

void SimInfo::Write(JsonValue& info) const {
    if (!info.IsObject())
        return;
    const double fields[6] = {N, TA, Z, Z2, I, pH};
    for (uint32_t i = 0; i < 6; ++i)
        info.AddMember(kKeys[i])->SetDouble(fields[i]);
}
