// Thermodynamic database of the water model: components, phases and species with their energies.
#pragma once
#include <cstdint>
#include "core/String.h"

class JsonValue;

// Fixed reference energy R T° (R = 8.3144598 J/(mol K), T° = 298.15 K), J/mol. Every equilibrium
// constant of the model is exp(ΔG / RT°) with this value whatever the water temperature; the
// temperature enters through SimThermoDb::GibbsEnergy.
constexpr double kSimRT0 = 2478.95618937;

// Index answered by SimThermoDb::IndexOf for a formula that is not in the database.
constexpr uint32_t kSimNoSpecies = 0xFFFFFFFFu;

enum SimPhase : int32_t {
    kSimPhase_Gas = 0,
    kSimPhase_Aqueous = 1,      // dissolved species and liquid water
    kSimPhase_FirstSolid = 2,   // each solid species owns one phase from here on
    kSimPhase_Rejected = 8,     // never stored
};

// One species record; records beyond the species count are all zero (a gas with zero energies).
struct SimSpeciesRecord {
    String formula;             // lookup key, e.g. "Ca++", "CO2(g)", "CaCO3(s,calcite)"
    String name;                // display name, not used by the model
    int32_t phase = 0;          // SimPhase
    double M = 0.0;             // molar mass, kg/mol
    double stoichiometry[20] = {};  // amount of each component per mole, in component order
    double deltaH = 0.0;        // standard enthalpy of formation, J/mol
    double deltaG = 0.0;        // standard Gibbs energy of formation, J/mol; aqueous species on the
                                // mole-fraction scale after loading
};

// The table of components, phases and species from which the water model takes its free energies.
// Fixed capacity: no heap memory apart from the strings. Filled once from "/repo/db/thermo.json",
// read-only while tanks run, cleared at shutdown.
class SimThermoDb {
public:
    static constexpr uint32_t kMaxComponents = 20;
    static constexpr uint32_t kMaxPhases = 8;
    static constexpr uint32_t kMaxSpecies = 60;

    // Fills the database from a parsed thermo.json document; a nil or malformed document leaves it
    // empty. Species that cannot be stored are skipped; a species naming a component that the
    // document does not list, or a document without components or species, is reported in the log.
    void Load(const JsonValue& root);
    // Releases every string and zeroes the whole database.
    void Clear();

    // G of species index at temperature T (K) and pressure P (Pa), J/mol, scaled by T°/T so that
    // exp(-ΔG / RT°) follows van 't Hoff; an index of 60 or more (a failed lookup) gives 0.
    double GibbsEnergy(uint32_t index, double T, double P) const;
    // Index of the first stored species whose formula equals the text exactly; kSimNoSpecies if none.
    uint32_t IndexOf(const String& formula) const;
    uint32_t IndexOf(const char* formula) const;

    uint32_t componentCount = 0;
    int32_t phaseCount = 0;
    uint32_t speciesCount = 0;
    int32_t waterIndex = 0;             // the species whose formula is "H2O", -1 after a load without
                                        // one; 0 while empty (the empty database is all zero)
    String componentNames[kMaxComponents];
    String phaseNames[kMaxPhases];      // "(g)", "(aq)", then the formula of each solid species
    SimSpeciesRecord species[kMaxSpecies];
};

// The one database of the program, filled by game start-up.
extern SimThermoDb g_simThermoDb;
