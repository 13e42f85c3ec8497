// The model with the game's own thermo.json: textbook water chemistry, element and charge
// balances, missing species and the cached species indices.
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "SimTestSupport.h"
#include "sim/SimIndexCache.h"
#include "sim/SimState.h"
#include "sim/SimThermoDb.h"

namespace {

constexpr double kMolalPerFraction = 56.5093;

// Loads a document into the global database and makes the cached indices follow it.
void LoadGlobal(const JsonValue& doc) {
    g_simThermoDb.Load(doc);
    SimIndexCache::ResetAll();
}

JsonValue GameFile() {
    bool parsed = false;
    const JsonValue doc = ParseJson(ReadSourceFile("repo/db/thermo.json"), &parsed);
    EXPECT_TRUE(parsed) << "repo/db/thermo.json";
    return doc;
}

class SimWaterChemistry : public ::testing::Test {
protected:
    void SetUp() override {
        const uint32_t before = LogLineCount();
        LoadGlobal(GameFile());
        EXPECT_EQ(LogLinesSince(before).size(), 0u) << "the game's file loads without a warning";
    }
    void TearDown() override {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
};

SimWater PureWater(double T) {
    SimWater w = {};
    w[kWater_T] = T;
    w[kWater_H2O] = 55.3464;
    return w;
}

// One litre of tap water at its tap temperature, with every speciated total present.
SimWater RichWater() {
    SimWater w;
    for (uint32_t i = 0; i < kWater_Count; ++i)
        w[i] = SimWater::kTapWaterPerLitre[i];
    w[kWater_TAN] = 5e-5;
    w[kWater_TNO2] = 2e-6;
    w[kWater_TPP] = 1e-5;
    w[kWater_DSI] = 1e-4;
    w[kWater_DOM] = 0.01;
    return w;
}

// Activities on the molal scale, as the pH is reported: γ × mole fraction × 56.5093; water's is
// γ0 times its mole fraction.
struct Activities {
    const SimSpecies& s;
    double n, g0, g1, g2;
    Activities(const SimWater& w, const SimSpecies& species) : s(species) {
        const SimInfo info = SimState::ComputeInfo(w, species);
        n = info.N;
        const double root = std::sqrt(info.I), t = root / (1.0 + root);
        g0 = std::pow(10.0, 0.1 * info.I);
        g1 = std::pow(10.0, 0.3 * info.I - 0.5 * t);
        g2 = std::pow(10.0, 0.3 * info.I - 2.0 * t);
    }
    double Of(uint32_t i, double gamma) const { return gamma * s[i] / n * kMolalPerFraction; }
    double Water() const { return g0 * s[kSp_H2O] / n; }
};

// Henry constant log10 KH (mol/kg/atm) from the energies the gas exchange uses.
double LogHenry(const char* gas, const char* dissolved) {
    const uint32_t g = g_simThermoDb.IndexOf(gas), d = g_simThermoDb.IndexOf(dissolved);
    const double fraction = std::exp((g_simThermoDb.GibbsEnergy(g, 298.15, 101325.0) -
                                      g_simThermoDb.GibbsEnergy(d, 298.15, 101325.0)) / kSimRT0);
    return std::log10(fraction * kMolalPerFraction);
}

TEST_F(SimWaterChemistry, EverySpeciesTheModelNamesIsInTheFile) {
    for (uint32_t i = 0; i < kSp_DatabaseCount; ++i) {
        const uint32_t index = g_simThermoDb.IndexOf(SimSpecies::kFormulas[i]);
        ASSERT_NE(index, kSimNoSpecies) << SimSpecies::kFormulas[i];
        EXPECT_EQ(g_simThermoDb.species[index].phase, kSimPhase_Aqueous) << SimSpecies::kFormulas[i];
    }
    for (const char* formula : {"O2(g)", "CO2(g)"})
        EXPECT_EQ(g_simThermoDb.species[g_simThermoDb.IndexOf(formula)].phase, kSimPhase_Gas) << formula;
    EXPECT_NE(g_simThermoDb.IndexOf("O2"), kSimNoSpecies);
    EXPECT_EQ(g_simThermoDb.species[g_simThermoDb.IndexOf("CaCO3(s,calcite)")].phase, kSimPhase_FirstSolid);
    ASSERT_GE(g_simThermoDb.waterIndex, 0);
    EXPECT_NEAR(g_simThermoDb.species[g_simThermoDb.waterIndex].M, 0.018015, 1e-12);
}

// Textbook values; the model must reproduce each within 0.03 log units (0.05 for the oxygen
// solubility, whose tabulated values spread that far).
TEST_F(SimWaterChemistry, EquilibriaAreTheTextbookOnes) {
    SimWater w = PureWater(298.15);
    w[kWater_DIC] = 1e-3;
    w[kWater_TAN] = 1e-4;
    w[kWater_TNA] = 1e-3;
    w[kWater_TCL] = 1e-4;
    const SimSpecies s = SimState::Speciate(w);
    const Activities a(w, s);
    const double aH = a.Of(kSp_H, a.g1);

    const SimWater cold = PureWater(283.15);
    const SimSpecies sc = SimState::Speciate(cold);
    const Activities c(cold, sc);

    struct Row {
        const char* what;
        double model, textbook, tolerance;
    } rows[] = {
        {"pKw at 25 C", -std::log10(aH * a.Of(kSp_OH, a.g1) / a.Water()), 14.00, 0.03},
        {"pKw at 10 C", -std::log10(c.Of(kSp_H, c.g1) * c.Of(kSp_OH, c.g1) / c.Water()), 14.53, 0.03},
        {"carbonic acid pK1",
         -std::log10(aH * a.Of(kSp_HCO3, a.g1) / (a.Of(kSp_CO2, a.g0) + a.Of(kSp_H2CO3, a.g0)) / a.Water()), 6.35,
         0.03},
        {"carbonic acid pK2", -std::log10(aH * a.Of(kSp_CO3, a.g2) / a.Of(kSp_HCO3, a.g1)), 10.33, 0.03},
        {"ammonium pKa", -std::log10(aH * a.Of(kSp_NH3, a.g0) / a.Of(kSp_NH4, a.g1)), 9.25, 0.03},
        {"log KH of CO2", LogHenry("CO2(g)", "CO2"), -1.47, 0.03},
        {"log KH of O2", LogHenry("O2(g)", "O2"), -2.89, 0.05},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.model, row.textbook, row.tolerance) << row.what;
}

TEST_F(SimWaterChemistry, PureWaterIsNeutralAndAirLowersItsPh) {
    const SimWater pure = PureWater(298.15);
    const SimSpecies s = SimState::Speciate(pure);
    EXPECT_NEAR(SimState::ComputeInfo(pure, s).pH, 7.00, 0.01) << "pure water";

    // Water in equilibrium with air holding 360 ppm CO2: dissolved CO2 follows the gas exchange's
    // saturation (mole fraction Kc times the water amount); the carbon total is found by repeating
    // the speciation, which converges fast because nearly all carbon stays CO2.
    const double xCO2 = 0.00036, P = 101325.0;
    const double Kc = std::exp((g_simThermoDb.GibbsEnergy(g_simThermoDb.IndexOf("CO2(g)"), 298.15, xCO2 * P) -
                                g_simThermoDb.GibbsEnergy(g_simThermoDb.IndexOf("CO2"), 298.15, xCO2 * P)) / kSimRT0);
    SimWater air = pure;
    air[kWater_DIC] = 1e-5;
    SimSpecies sa;
    for (int i = 0; i < 20; ++i) {
        sa = SimState::Speciate(air);
        air[kWater_DIC] *= Kc * air[kWater_H2O] / sa[kSp_CO2];
    }
    sa = SimState::Speciate(air);
    EXPECT_NEAR(sa[kSp_CO2] / (Kc * air[kWater_H2O]), 1.0, 1e-6) << "saturated";
    EXPECT_NEAR(air[kWater_DIC], 1.4e-5, 0.1e-5) << "about 14 micromolar of carbon";
    EXPECT_NEAR(SimState::ComputeInfo(air, sa).pH, 5.63, 0.03) << "water under 360 ppm CO2";
}

// Each element's species, weighted by the file's stoichiometry, add up to the water's total, and
// the charges of the file are the model's.
TEST_F(SimWaterChemistry, ElementsAndChargeBalance) {
    const SimWater w = RichWater();
    const SimSpecies s = SimState::Speciate(w);
    struct Element {
        const char* component;
        double total;
    } elements[] = {
        {"C", w[kWater_DIC]},
        {"Ca", w[kWater_TCA]},
        {"Mg", w[kWater_TMG]},
        {"Na", w[kWater_TNA]},
        {"K", w[kWater_TK]},
        {"F", w[kWater_TF]},
        {"P", w[kWater_TPP]},
        {"Si", w[kWater_DSI]},
        {"N", w[kWater_TAN] + w[kWater_TNO2]},
        {"S", w[kWater_TSS] + s[kSp_KSO4]},  // KSO4- is formed outside the sulphate balance
    };
    for (const Element& e : elements) {
        uint32_t c = 0;
        while (c < g_simThermoDb.componentCount && !g_simThermoDb.componentNames[c].EqualsCString(e.component))
            ++c;
        ASSERT_LT(c, g_simThermoDb.componentCount) << e.component;
        double sum = 0.0;
        for (uint32_t i = 0; i < kSp_DatabaseCount; ++i)
            sum += s[i] * g_simThermoDb.species[g_simThermoDb.IndexOf(SimSpecies::kFormulas[i])].stoichiometry[c];
        EXPECT_NEAR(sum / e.total, 1.0, 1e-6) << e.component;
    }

    uint32_t charge = 0;
    while (charge < g_simThermoDb.componentCount && !g_simThermoDb.componentNames[charge].EqualsCString("charge"))
        ++charge;
    ASSERT_LT(charge, g_simThermoDb.componentCount);
    for (uint32_t i = 0; i < kSp_DatabaseCount; ++i) {
        const SimSpeciesRecord& r = g_simThermoDb.species[g_simThermoDb.IndexOf(SimSpecies::kFormulas[i])];
        EXPECT_EQ(r.stoichiometry[charge], SimSpecies::kCharges[i]) << SimSpecies::kFormulas[i];
    }
    const SimInfo info = SimState::ComputeInfo(w, s);
    EXPECT_LT(std::fabs(info.Z), 1e-7 * info.Z2) << "charge balance";
    EXPECT_GT(info.pH, 7.4);
    EXPECT_LT(info.pH, 8.2) << "hard tap water";
}

// A species missing from the file is named in the log when the model first looks it up; the
// speciation still gives finite amounts that hold the balances.
TEST_F(SimWaterChemistry, AMissingSpeciesIsReportedAndHarmless) {
    std::string text = ReadSourceFile("repo/db/thermo.json");
    const std::string key = "\"formula\": \"NaF\",";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key.size(), "\"formula\": \"NaF (left out)\",");
    LoadGlobal(ParseJson(text));

    const uint32_t before = LogLineCount();
    const SimWater w = RichWater();
    const SimSpecies s = SimState::Speciate(w);
    EXPECT_TRUE(AnyLineHas(LogLinesSince(before), "no species \"NaF\"")) << "log line";
    for (uint32_t i = 0; i < kSp_Count; ++i)
        EXPECT_TRUE(std::isfinite(s[i])) << SimSpecies::kAqKeys[i];
    const double sodium = s[kSp_Na] + s[kSp_NaHCO3] + s[kSp_NaCO3] + s[kSp_NaF] + s[kSp_NaSO4];
    EXPECT_NEAR(sodium / w[kWater_TNA], 1.0, 1e-6);

    const uint32_t again = LogLineCount();
    SimState::Speciate(w);
    EXPECT_EQ(LogLinesSince(again).size(), 0u) << "reported once, when looked up";

    LoadGlobal(JsonValue());  // nothing at all: every G is 0
    const SimSpecies empty = SimState::Speciate(w);
    for (uint32_t i = 0; i < kSp_Count; ++i)
        EXPECT_TRUE(std::isfinite(empty[i])) << "empty database: " << SimSpecies::kAqKeys[i];
}

// The indices are looked up once; a test that loads another database resets them.
TEST_F(SimWaterChemistry, CachedIndicesFollowAReloadOnlyAfterAReset) {
    const SimWater w = RichWater();
    const SimSpecies first = SimState::Speciate(w);

    JsonValue doc = GameFile();
    const JsonValue* list = doc.Get("species");
    JsonValue reversed;
    reversed.SetArray();
    for (uint32_t i = list->ElementCount(); i-- > 0;)
        reversed.Append(*list->GetElement(i));
    doc.Set("species", reversed);

    g_simThermoDb.Load(doc);
    const SimSpecies stale = SimState::Speciate(w);
    EXPECT_NE(stale[kSp_H], first[kSp_H]) << "old indices point at other species";
    SimIndexCache::ResetAll();
    const SimSpecies fresh = SimState::Speciate(w);
    for (uint32_t i = 0; i < kSp_Count; ++i)
        EXPECT_DOUBLE_EQ(fresh[i], first[i]) << SimSpecies::kAqKeys[i];
}

}  // namespace
