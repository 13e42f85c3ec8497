// Formulas, "aq" member names and charges of the dissolved species.
#include "sim/SimSpecies.h"

// Species tables in SimSpeciesEntry order, parallel to kCharges: a species added to the enum needs
// an entry at the same position in each. An initialiser left out at the end would silently become
// null.
const char* const SimSpecies::kFormulas[kSp_Count] = {
    "CO2", "H2CO3", "HCO3-", "CO3--",
    "Ca++", "CaHCO3+", "CaCO3", "CaOH+", "CaF+", "CaSO4",
    "HF", "F-", "HF2-",
    "K+", "KSO4-",
    "Mg++", "MgHCO3+", "MgCO3", "MgF+", "MgOH+", "MgSO4",
    "NH4+", "NH3", "HNO2", "NO2-",
    "Na+", "NaHCO3", "NaCO3-", "NaF", "NaSO4-",
    "H+", "H2O", "OH-",
    "H3PO4", "H2PO4-", "HPO4--", "PO4---",
    "HSO4-", "SO4--",
    "H4SiO4", "H3SiO4-", "H2SiO4--",
    nullptr, nullptr, nullptr, nullptr,
};

// The nulls at indices 8, 18 and 28 hold the places of CaF+, MgF+ and NaF, so later keys stay
// aligned.
const char* const SimSpecies::kAqKeys[kSp_Count] = {
    "CO2", "H2CO3", "HCO3", "CO3",
    "Ca", "CaHCO3", "CaCO3", "CaOH", nullptr, "CaSO4",
    "HF", "F", "HF2",
    "K", "KSO4",
    "Mg", "MgHCO3", "MgCO3", nullptr, "MgOH", "MgSO4",
    "NH4", "NH3", "HNO2", "NO2",
    "Na", "NaHCO3", "NaCO3", nullptr, "NaSO4",
    "H", "H2O", "OH",
    "H3PO4", "H2PO4", "HPO4", "PO4",
    "HSO4", "SO4",
    "H4SiO4", "H3SiO4", "H2SiO4",
    "HumateCOOH", "HumateCOO", "HumatePhOH", "HumatePhO",
};
