// Thermodynamic database: Gibbs energies at temperature and pressure, lookups by formula, clearing.
#include "sim/SimThermoDb.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fills a database by hand and checks energies, lookups and clearing apart from the loader.
// SetSpecies appends a record at speciesCount and raises it, without the mole-fraction correction
// a load can add, so GibbsEnergy can be compared with the stored figures directly. SmallDb builds
// the five records that the tests address by index. IndexOf searches up to speciesCount, while
// GibbsEnergy is limited by the capacity of 60.
void SetSpecies(SimThermoDb& db, const char* formula, int32_t phase, double deltaH, double deltaG) {
    SimSpeciesRecord& record = db.species[db.speciesCount++];
    record.formula = formula;
    record.name = formula;
    record.phase = phase;
    record.deltaH = deltaH;
    record.deltaG = deltaG;
    record.stoichiometry[0] = 1.0;
}

std::unique_ptr<SimThermoDb> SmallDb() {
    // The order matters: "CO2" sits at 1 and again at 4, with "co2" at 3, so the first-match and
    // case rules can be told apart.
    auto db = std::make_unique<SimThermoDb>();
    SetSpecies(*db, "CO2(g)", kSimPhase_Gas, -393509.0, -394359.0);
    SetSpecies(*db, "CO2", kSimPhase_Aqueous, -413800.0, -375917.0);
    SetSpecies(*db, "CaCO3(s,calcite)", kSimPhase_FirstSolid, -1210359.0, -1129794.0);
    SetSpecies(*db, "co2", kSimPhase_Aqueous, 0.0, 1.0);
    SetSpecies(*db, "CO2", kSimPhase_Aqueous, 0.0, 2.0);
    return db;
}

TEST(SimThermoDb, GibbsEnergyFollowsTemperatureAndGasPressure) {
    std::unique_ptr<SimThermoDb> db = SmallDb();
    // The energy is deltaG + (298.15 / T - 1) × deltaH, plus RT° ln(P / 101325) for a gas. At
    // 283.15 K the factor is 0.05298, giving -375917 - 21921 = -397838. An unused record has phase
    // 0, which is gas, so pressure still acts on its zero energies.
    struct Case {
        const char* what;
        uint32_t index;
        double T, P, expected;
    } cases[] = {
        {"gas at T° and 1 atm is deltaG", 0, 298.15, 101325.0, -394359.0},
        {"aqueous at T° is deltaG whatever P", 1, 298.15, 5e5, -375917.0},
        {"solid at T° is deltaG", 2, 298.15, 1.0, -1129794.0},
        {"gas at 2 atm adds RT° ln 2", 0, 298.15, 202650.0, -394359.0 + kSimRT0 * std::log(2.0)},
        {"enthalpy term at 283.15 K", 1, 283.15, 101325.0, -375917.0 + (298.15 / 283.15 - 1.0) * -413800.0},
        {"T = 0 takes the factor as 0", 1, 0.0, 101325.0, -375917.0 + 413800.0},
        {"failed lookup gives 0", kSimNoSpecies, 298.15, 101325.0, 0.0},
        {"capacity index gives 0", 60, 298.15, 101325.0, 0.0},
        {"zeroed record is a gas with zero energies", 59, 298.15, 50662.5, kSimRT0 * std::log(0.5)},
        {"zeroed record just past the count", 5, 310.0, 101325.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(db->GibbsEnergy(c.index, c.T, c.P), c.expected, 1e-6) << c.what;
}

TEST(SimThermoDb, IndexOfIsExactCaseSensitiveAndFirstMatch) {
    std::unique_ptr<SimThermoDb> db = SmallDb();
    EXPECT_EQ(db->IndexOf("CO2"), 1u) << "first of two equal formulas";
    EXPECT_EQ(db->IndexOf(String("CO2")), 1u) << "String form";
    EXPECT_EQ(db->IndexOf("co2"), 3u) << "case-sensitive";
    EXPECT_EQ(db->IndexOf("CaCO3(s,calcite)"), 2u);
    EXPECT_EQ(db->IndexOf("CO2(g"), kSimNoSpecies) << "prefix is no match";
    EXPECT_EQ(db->IndexOf(""), kSimNoSpecies) << "empty text";
    EXPECT_EQ(db->IndexOf(static_cast<const char*>(nullptr)), kSimNoSpecies) << "null text";
    // Lowering the count leaves the records in memory, so this shows that the count ends the
    // search and not an empty formula.
    db->speciesCount = 1;
    EXPECT_EQ(db->IndexOf("CO2"), kSimNoSpecies) << "records beyond the count are not searched";
}

TEST(SimThermoDb, ClearZeroesEverything) {
    std::unique_ptr<SimThermoDb> db = SmallDb();
    db->componentCount = 2;
    db->componentNames[0] = "a component name longer than fifteen";
    db->phaseNames[2] = "CaCO3(s,calcite)";
    db->phaseCount = 3;
    // Clear sets 0, whereas a load without water sets -1, so the field must differ from 0
    // beforehand for the check below to mean anything.
    db->waterIndex = -1;
    db->species[4].M = 0.018;
    db->Clear();
    EXPECT_EQ(db->componentCount, 0u);
    EXPECT_EQ(db->phaseCount, 0);
    EXPECT_EQ(db->speciesCount, 0u);
    EXPECT_EQ(db->waterIndex, 0);
    EXPECT_TRUE(db->componentNames[0].IsEmpty());
    EXPECT_TRUE(db->phaseNames[2].IsEmpty());
    for (uint32_t i = 0; i < SimThermoDb::kMaxSpecies; ++i) {
        const SimSpeciesRecord& r = db->species[i];
        EXPECT_TRUE(r.formula.IsEmpty() && r.name.IsEmpty()) << "record " << i;
        EXPECT_EQ(r.phase, 0) << "record " << i;
        EXPECT_EQ(r.M + r.deltaH + r.deltaG + r.stoichiometry[0], 0.0) << "record " << i;
    }
    EXPECT_EQ(db->IndexOf("CO2"), kSimNoSpecies);
    // A zeroed record counts as a gas, so this is 0 because the pressure term ln(101325 / 101325)
    // vanishes.
    EXPECT_EQ(db->GibbsEnergy(1, 298.15, 101325.0), 0.0);
}

}  // namespace
