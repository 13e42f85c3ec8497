// Loading the thermodynamic database from a thermo.json document: phases, solids, rejections,
// capacities, the water species and the mole-fraction correction, and the log lines of gaps.
#include "sim/SimThermoDb.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "SimTestSupport.h"

namespace {

// Builds small database texts, loads them through the JSON reader and checks what SimThermoDb
// keeps. Species writes one record, Document wraps records and component names, and LoadText
// parses the result and loads it into a fresh database. Load assigns phases, drops unusable
// species, stops at fixed capacities and, if a water species was stored, adds a correction to the
// Gibbs energy of the other aqueous ones. Component order sets the stoichiometry index, so with
// the default list H, O, C and charge are 0 to 3.
const double kCorrection = kSimRT0 * std::log(1.0 / 0.018015 + 1.0);  // RT° ln 56.5093

std::string Species(const std::string& formula, const std::string& name, const std::string& phase,
                    const std::string& stoichiometry, double deltaG = -1000.0, double M = 0.0) {
    // std::to_string writes six decimals, just enough for the molar mass 0.018015; a finer value
    // would be rounded before the loader sees it.
    return "{ formula: \"" + formula + "\", name: \"" + name + "\", phase: \"" + phase + "\", deltaH: -2000, deltaG: " +
           std::to_string(deltaG) + ", M: " + std::to_string(M) + ", stoichiometry: { " + stoichiometry + " } }\n";
}

std::string Document(const std::string& species, const std::string& components = "\"H\", \"O\", \"C\", \"charge\"") {
    return "# test database\n{ components: [" + components + "], species: [\n" + species + "] }\n";
}

std::unique_ptr<SimThermoDb> LoadText(const std::string& text) {
    bool parsed = false;
    const JsonValue doc = ParseJson(text, &parsed);
    // A typing error in a test's text would otherwise look like a loader that keeps nothing. Empty
    // text has to pass as well, since the nil document case uses it.
    EXPECT_TRUE(parsed) << text;
    auto db = std::make_unique<SimThermoDb>();
    db->Load(doc);
    return db;
}

TEST(SimThermoDbLoad, StoresPhasesEnergiesAndTheWaterSpecies) {
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(
        Species("H+", "hydrogen ion", "aq", "H: 1, charge: 1", 0.0) +
        Species("H2O", "water", "l", "H: 2, O: 1", -237129.0, 0.018015) +
        Species("CO2(g)", "carbon dioxide", "g", "C: 1, O: 2", -394359.0) +
        Species("CaCO3(s,calcite)", "calcite", "s", "C: 1, O: 3", -1129794.0) +
        Species("OH-", "hydroxide", "aq", "O: 1, H: 1, charge: -1", -157244.0)));
    ASSERT_EQ(db->speciesCount, 5u);
    EXPECT_EQ(db->componentCount, 4u);
    EXPECT_TRUE(db->componentNames[3].EqualsCString("charge"));
    EXPECT_EQ(db->waterIndex, 1);
    // The gas and aqueous phases are present whatever the document lists; a solid adds a phase
    // named by its formula.
    EXPECT_EQ(db->phaseCount, 3);
    EXPECT_TRUE(db->phaseNames[0].EqualsCString("(g)"));
    EXPECT_TRUE(db->phaseNames[1].EqualsCString("(aq)"));
    EXPECT_TRUE(db->phaseNames[2].EqualsCString("CaCO3(s,calcite)"));
    // The correction, about 4.034 RT°, turns molal energies into mole-fraction ones and applies to
    // solutes alone. H+ starts at 0, so its stored value is the correction itself.
    struct Row {
        const char* formula;
        int32_t phase;
        double deltaG;
    } rows[] = {
        {"H+", kSimPhase_Aqueous, 0.0 + kCorrection},
        {"H2O", kSimPhase_Aqueous, -237129.0},  // liquid water: phase 1, not corrected
        {"CO2(g)", kSimPhase_Gas, -394359.0},
        {"CaCO3(s,calcite)", kSimPhase_FirstSolid, -1129794.0},
        {"OH-", kSimPhase_Aqueous, -157244.0 + kCorrection},
    };
    for (const Row& row : rows) {
        const uint32_t i = db->IndexOf(row.formula);
        // A failed lookup gives kSimNoSpecies, which must not reach the array access below.
        ASSERT_LT(i, db->speciesCount) << row.formula;
        EXPECT_EQ(db->species[i].phase, row.phase) << row.formula;
        EXPECT_NEAR(db->species[i].deltaG, row.deltaG, 1e-6) << row.formula;
        EXPECT_EQ(db->species[i].deltaH, -2000.0) << row.formula;
        EXPECT_NEAR(db->GibbsEnergy(i, 298.15, 101325.0), row.deltaG, 1e-6) << "G at T° is deltaG: " << row.formula;
    }
    EXPECT_NEAR(kCorrection, kSimRT0 * std::log(56.5093), 1e-3);
    const SimSpeciesRecord& oh = db->species[4];
    EXPECT_TRUE(oh.name.EqualsCString("hydroxide"));
    EXPECT_EQ(oh.stoichiometry[0], 1.0);
    EXPECT_EQ(oh.stoichiometry[1], 1.0);
    EXPECT_EQ(oh.stoichiometry[2], 0.0);
    EXPECT_EQ(oh.stoichiometry[3], -1.0);
    EXPECT_EQ(db->species[5].phase + db->species[5].deltaG, 0.0) << "records beyond the count stay zero";
}

TEST(SimThermoDbLoad, RejectsIncompleteSpeciesWithoutGivingThemAnIndex) {
    // Five of the eight records fail, each for one reason: no formula, no name, unknown phase,
    // empty stoichiometry or all-zero stoichiometry. Those kept get consecutive indices, so F is 1
    // although it is the seventh record.
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(
        Species("A", "kept", "aq", "H: 1") +
        Species("", "no formula", "aq", "H: 1") +
        Species("B", "", "aq", "H: 1") +
        Species("C", "unknown phase", "x", "H: 1") +
        Species("D", "empty stoichiometry", "aq", "") +
        Species("E", "all zero", "aq", "H: 0, O: 0") +
        "{ formula: \"F\", name: \"no numbers\", phase: \"g\", stoichiometry: { C: \"2\" } }\n" +
        Species("G", "liquid", "l", "O: 1")));
    ASSERT_EQ(db->speciesCount, 3u);
    EXPECT_EQ(db->IndexOf("A"), 0u);
    EXPECT_EQ(db->IndexOf("F"), 1u);
    EXPECT_EQ(db->IndexOf("G"), 2u);
    for (const char* rejected : {"B", "C", "D", "E"})
        EXPECT_EQ(db->IndexOf(rejected), kSimNoSpecies) << rejected;
    const SimSpeciesRecord& f = db->species[1];
    EXPECT_EQ(f.deltaG + f.deltaH + f.M, 0.0) << "missing numbers read 0";
    EXPECT_EQ(f.stoichiometry[2], 2.0) << "a number written as text";
    EXPECT_EQ(db->waterIndex, -1);
    EXPECT_EQ(db->species[0].deltaG, -1000.0) << "no water species, no correction";
}

TEST(SimThermoDbLoad, SolidsTakeAtMostSixPhasesEvenWhenRejected) {
    std::string species = Species("S1", "", "s", "C: 1");  // rejected, but takes phase 2
    for (int i = 2; i <= 8; ++i)
        species += Species("S" + std::to_string(i), "solid", "s", "C: 1");
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(species));
    // Two fixed phases plus six solids make 8. S1 takes phase 2 before its missing name rejects
    // it, so S2 to S6 get 3 to 7 and nothing is left for S7 and S8.
    EXPECT_EQ(db->phaseCount, 8);
    EXPECT_EQ(db->speciesCount, 5u) << "S2 to S6 stored; S7 and S8 find no phase";
    EXPECT_TRUE(db->phaseNames[2].EqualsCString("S1")) << "the rejected solid still names its phase";
    EXPECT_EQ(db->species[db->IndexOf("S2")].phase, 3);
    EXPECT_EQ(db->species[db->IndexOf("S6")].phase, 7);
    EXPECT_EQ(db->IndexOf("S7"), kSimNoSpecies);
    EXPECT_EQ(db->IndexOf("S8"), kSimNoSpecies);
}

TEST(SimThermoDbLoad, KeepsTwentyComponentsAndSixtySpecies) {
    std::string components;
    for (int i = 0; i < 25; ++i)
        components += (i ? ", \"c" : "\"c") + std::to_string(i) + "\"";
    // Ten species more than fit. c19 is the last component kept, so the entry of X59 at index 19
    // tests both capacities at their edge.
    std::string species;
    for (int i = 0; i < 70; ++i)
        species += Species("X" + std::to_string(i), "x", "aq", i < 69 ? "c0: 1, c19: 2" : "c20: 1");
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(species, components));
    EXPECT_EQ(db->componentCount, 20u);
    EXPECT_TRUE(db->componentNames[19].EqualsCString("c19"));
    EXPECT_EQ(db->speciesCount, 60u);
    EXPECT_EQ(db->IndexOf("X59"), 59u);
    EXPECT_EQ(db->IndexOf("X60"), kSimNoSpecies);
    EXPECT_EQ(db->species[59].stoichiometry[19], 2.0);
}

TEST(SimThermoDbLoad, TheLastWaterSpeciesSetsTheCorrection) {
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(
        Species("H2O", "first water", "aq", "H: 2, O: 1", -237129.0, 0.5) +
        Species("Y", "solute", "aq", "C: 1", 0.0) +
        Species("H2O", "second water", "l", "H: 2, O: 1", -237129.0, 0.25)));
    // M is taken from the last H2O, so the correction is RT° ln(1 / 0.25 + 1) = RT° ln 5, where
    // the first would give ln 3. waterIndex and IndexOf then point at different records.
    EXPECT_EQ(db->waterIndex, 2);
    const double correction = kSimRT0 * std::log(1.0 / 0.25 + 1.0);
    EXPECT_NEAR(db->species[0].deltaG, -237129.0 + correction, 1e-6) << "the earlier H2O is corrected";
    EXPECT_NEAR(db->species[1].deltaG, correction, 1e-6);
    EXPECT_EQ(db->species[2].deltaG, -237129.0);
    EXPECT_EQ(db->IndexOf("H2O"), 0u) << "lookups still find the first";
}

TEST(SimThermoDbLoad, NumbersAsNamesBecomeTheirText) {
    // The nil entry keeps its place with an empty name, so H stays at index 2. The stoichiometry
    // key "7" finds component 0 through the text made from the number.
    const std::unique_ptr<SimThermoDb> db = LoadText(Document(Species("Z", "z", "aq", "\"7\": 3"), "7, <nil>, \"H\""));
    EXPECT_EQ(db->componentCount, 3u);
    EXPECT_TRUE(db->componentNames[0].EqualsCString("7"));
    EXPECT_TRUE(db->componentNames[1].IsEmpty()) << "nil has no text";
    ASSERT_EQ(db->speciesCount, 1u);
    EXPECT_EQ(db->species[0].stoichiometry[0], 3.0);
}

TEST(SimThermoDbLoad, ReloadingLeavesNoRecordOfTheEarlierLoad) {
    auto db = LoadText(Document(Species("A", "a", "aq", "H: 1") + Species("B", "b", "s", "C: 1")));
    // The first load left two species, three phases and a carbon count of 1 in record 1. These
    // would show up below if Load did not start from a cleared database.
    db->Load(ParseJson(Document(Species("C", "c", "g", "O: 1"))));
    EXPECT_EQ(db->speciesCount, 1u);
    EXPECT_EQ(db->phaseCount, 2);
    EXPECT_TRUE(db->phaseNames[2].IsEmpty());
    EXPECT_TRUE(db->species[1].formula.IsEmpty());
    EXPECT_EQ(db->species[1].stoichiometry[2], 0.0);
}

// A document without a usable part leaves a defined database (every lookup -1, every G 0) and
// says what is missing in the log.
TEST(SimThermoDbLoad, GapsInTheDocumentAreReportedInTheLog) {
    // The field line is a part of the expected log message, and species is the number still
    // stored. An unknown component is reported but does not cost H2O its record.
    struct Case {
        const char* what;
        std::string text;
        const char* line;
        uint32_t species;
    } cases[] = {
        {"nil document", "", "lists no components", 0},
        {"no components", "{ species: [" + Species("A", "a", "aq", "H: 1") + "] }", "lists no components", 0},
        {"no species", "{ components: [\"H\"] }", "no usable species", 0},
        {"no water", Document(Species("A", "a", "aq", "H: 1")), "no species \"H2O\"", 1},
        {"unknown component", Document(Species("H2O", "w", "l", "H: 2, O: 1, Fe: 1", -237129.0, 0.018015)),
         "species \"H2O\" names the component \"Fe\"", 1},
    };
    for (const Case& c : cases) {
        // The log is global and can hold lines of earlier tests, so its count must be taken before
        // the load.
        const uint32_t before = LogLineCount();
        const std::unique_ptr<SimThermoDb> db = LoadText(c.text);
        EXPECT_TRUE(AnyLineHas(LogLinesSince(before), c.line)) << c.what;
        EXPECT_EQ(db->speciesCount, c.species) << c.what;
        EXPECT_EQ(db->IndexOf("H+"), kSimNoSpecies) << c.what;
        // The failed lookup goes straight into GibbsEnergy, so a caller may chain the two without
        // a check and gets 0.
        EXPECT_EQ(db->GibbsEnergy(db->IndexOf("H+"), 298.15, 101325.0), 0.0) << c.what;
    }
}

}  // namespace
