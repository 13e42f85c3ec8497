// Thermodynamic database: lookups, Gibbs energies at temperature and pressure, clearing.
#include "sim/SimThermoDb.h"

#include <cmath>

SimThermoDb g_simThermoDb;

double SimThermoDb::GibbsEnergy(uint32_t index, double T, double P) const {
    if (index >= kMaxSpecies)  // a failed lookup
        return 0.0;
    const SimSpeciesRecord& record = species[index];
    const double scale = T == 0.0 ? 0.0 : 298.15 / T;
    double G = record.deltaG + (scale - 1.0) * record.deltaH;
    if (record.phase == kSimPhase_Gas)
        G += kSimRT0 * std::log(P / 101325.0);
    return G;
}

uint32_t SimThermoDb::IndexOf(const String& formula) const {
    for (uint32_t i = 0; i < speciesCount && i < kMaxSpecies; ++i) {
        if (species[i].formula.Equals(formula))
            return i;
    }
    return kSimNoSpecies;
}

uint32_t SimThermoDb::IndexOf(const char* formula) const {
    for (uint32_t i = 0; i < speciesCount && i < kMaxSpecies; ++i) {
        if (species[i].formula.EqualsCString(formula))
            return i;
    }
    return kSimNoSpecies;
}

void SimThermoDb::Clear() {
    for (uint32_t i = kMaxSpecies; i-- > 0;) {
        SimSpeciesRecord& record = species[i];
        record.name.Clear();
        record.formula.Clear();
        record.phase = 0;
        record.M = 0.0;
        for (double& amount : record.stoichiometry)
            amount = 0.0;
        record.deltaH = 0.0;
        record.deltaG = 0.0;
    }
    for (uint32_t i = kMaxPhases; i-- > 0;)
        phaseNames[i].Clear();
    for (uint32_t i = kMaxComponents; i-- > 0;)
        componentNames[i].Clear();
    componentCount = 0;
    phaseCount = 0;
    speciesCount = 0;
    waterIndex = 0;
}
