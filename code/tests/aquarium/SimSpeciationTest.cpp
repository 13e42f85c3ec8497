// Speciation by charge balance with given equilibrium constants: balances, limits, sums and figures.
#include "sim/SimState.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Runs the speciation solver on waters with hand-set equilibrium constants, so that expected
// results follow from charge and mass balance instead of a database. Textbook turns molal log K
// values into the constants SpeciateWith takes, PureWater and RichWater build the totals, and the
// resulting species go back into SimState with the same water. The sums need both arguments,
// because some ions and gases exist only as water totals. The tests go from empty water to full
// tap water, then check the sums and figures by themselves.
constexpr double kMolalPerFraction = 56.5093;

// A molal-scale log K turned to the mole-fraction scale of the model; dn is the number of dissolved
// products minus dissolved reactants (water not counted).
double FractionK(double logK, int dn) {
    // Splitting water gives two solutes, so log K -14 with dn 2 becomes 1e-14 / 56.5093² =
    // 3.13e-18. A pair formed from two solutes has dn -1, and its constant grows by 56.5093
    // instead.
    return std::pow(10.0, logK) / std::pow(kMolalPerFraction, dn);
}

// Textbook constants at 25 C (water, carbonate, ammonium, nitrite, fluoride, sulphate, phosphate,
// silicate and the common ion pairs of fresh water).
SimEquilibria Textbook() {
    // CaOH and MgOH are written as metal plus water giving the pair and H+, hence dn 1 where the
    // other ion pairs have -1. Kh only adds water to CO2, so its scale does not change.
    SimEquilibria k;
    k.Kw = FractionK(-14.0, 2);
    k.Kh = FractionK(-2.77, 0);
    k.K1 = FractionK(-6.35, 1);
    k.K2 = FractionK(-10.33, 1);
    k.Ks = FractionK(-1.99, 1);
    k.Kp1 = FractionK(-2.15, 1);
    k.Kp2 = FractionK(-7.21, 1);
    k.Kp3 = FractionK(-12.35, 1);
    k.Kf = FractionK(-3.17, 1);
    k.Kf2 = FractionK(0.58, -1);
    k.Kn = FractionK(-9.25, 1);
    k.Kno = FractionK(-3.22, 1);
    k.Ksi1 = FractionK(-9.83, 1);
    k.Ksi2 = FractionK(-13.17, 1);
    k.CaHCO3 = FractionK(1.106, -1);
    k.CaCO3 = FractionK(3.224, -1);
    k.CaF = FractionK(0.94, -1);
    k.CaOH = FractionK(-12.78, 1);
    k.CaSO4 = FractionK(2.25, -1);
    k.KSO4 = FractionK(0.85, -1);
    k.MgHCO3 = FractionK(1.07, -1);
    k.MgCO3 = FractionK(2.98, -1);
    k.MgF = FractionK(1.82, -1);
    k.MgOH = FractionK(-11.44, 1);
    k.MgSO4 = FractionK(2.37, -1);
    k.NaHCO3 = FractionK(-0.25, -1);
    k.NaCO3 = FractionK(1.27, -1);
    k.NaF = FractionK(-0.24, -1);
    k.NaSO4 = FractionK(0.70, -1);
    return k;
}

SimWater PureWater() {
    SimWater w = {};
    w[kWater_T] = 298.15;
    w[kWater_H2O] = 55.3464;
    return w;
}

// One litre of tap water with every speciated total present.
SimWater RichWater() {
    SimWater w = {};
    for (uint32_t i = 0; i < kWater_Count; ++i)
        w[i] = SimWater::kTapWaterPerLitre[i];
    w[kWater_T] = 298.15;
    w[kWater_TAN] = 5e-5;
    w[kWater_TNO2] = 2e-6;
    w[kWater_TPP] = 1e-5;
    w[kWater_DSI] = 1e-4;
    w[kWater_DOM] = 0.01;
    return w;
}

double Ph(const SimWater& w, const SimSpecies& s) {
    return SimState::ComputeInfo(w, s).pH;
}

// N is 0 here and is a divisor in both ionic strength and pH, so the exact zeros show that no NaN
// or infinity comes out.
TEST(SimSpeciation, WaterWithoutAmountStaysAtItsSeeds) {
    SimWater w = {};
    w[kWater_T] = 298.15;
    const SimSpecies s = SimState::SpeciateWith(w, Textbook());
    for (uint32_t i = 0; i < kSp_Count; ++i)
        EXPECT_EQ(s[i], 0.0) << SimSpecies::kAqKeys[i];
    const SimInfo info = SimState::ComputeInfo(w, s);
    EXPECT_EQ(info.N, 0.0);
    EXPECT_EQ(info.I, 0.0);
    EXPECT_EQ(info.pH, 0.0) << "no amount, no defined pH: reported as 0";
}

TEST(SimSpeciation, PureWaterIsNeutral) {
    const SimWater w = PureWater();
    const SimSpecies s = SimState::SpeciateWith(w, Textbook());
    EXPECT_NEAR(Ph(w, s), 7.0, 1e-4);
    EXPECT_NEAR(s[kSp_H] / s[kSp_OH], 1.0, 1e-5);
    // H+ is left out of the water total, which covers H2O and OH- only.
    EXPECT_NEAR(s[kSp_H2O] + s[kSp_OH], w[kWater_H2O], 1e-12) << "water balance";
}

TEST(SimSpeciation, ChlorideAloneIsBalancedByHydrogenIons) {
    SimWater w = PureWater();
    w[kWater_TCL] = 1e-3;
    const SimSpecies s = SimState::SpeciateWith(w, Textbook());
    EXPECT_GT(s[kSp_H], s[kSp_OH]);
    // With chloride as the sole other ion, neutrality demands H+ - OH- = 1e-3. The ionic strength
    // is then about 0.001, and its activity correction moves the pH by only some 0.015.
    EXPECT_NEAR(s[kSp_H] - s[kSp_OH], 1e-3, 1e-8);
    EXPECT_NEAR(Ph(w, s), 3.0, 0.02) << "a millimolar strong acid";
}

TEST(SimSpeciation, EveryTotalIsSplitWithoutLossAndTheChargeBalances) {
    const SimWater w = RichWater();
    const SimSpecies s = SimState::SpeciateWith(w, Textbook());
    // An ion pair belongs to the rows of both partners, such as CaHCO3 under carbon and calcium,
    // and HF2 counts twice because it holds two fluorines. KSO4 is drawn from potassium but not
    // from sulphate, so adding it to the sulphate row would overshoot that total.
    struct Balance {
        const char* what;
        double species, total;
    } balances[] = {
        {"carbon", s[kSp_CO2] + s[kSp_H2CO3] + s[kSp_HCO3] + s[kSp_CO3] + s[kSp_CaHCO3] + s[kSp_CaCO3] +
                       s[kSp_MgHCO3] + s[kSp_MgCO3] + s[kSp_NaHCO3] + s[kSp_NaCO3], w[kWater_DIC]},
        {"calcium", s[kSp_Ca] + s[kSp_CaHCO3] + s[kSp_CaCO3] + s[kSp_CaOH] + s[kSp_CaF] + s[kSp_CaSO4],
         w[kWater_TCA]},
        {"magnesium", s[kSp_Mg] + s[kSp_MgHCO3] + s[kSp_MgCO3] + s[kSp_MgOH] + s[kSp_MgF] + s[kSp_MgSO4],
         w[kWater_TMG]},
        {"sodium", s[kSp_Na] + s[kSp_NaHCO3] + s[kSp_NaCO3] + s[kSp_NaF] + s[kSp_NaSO4], w[kWater_TNA]},
        {"potassium", s[kSp_K] + s[kSp_KSO4], w[kWater_TK]},
        {"fluoride", s[kSp_HF] + s[kSp_F] + 2.0 * s[kSp_HF2] + s[kSp_CaF] + s[kSp_MgF] + s[kSp_NaF],
         w[kWater_TF]},
        {"sulphate without KSO4-", s[kSp_SO4] + s[kSp_HSO4] + s[kSp_CaSO4] + s[kSp_MgSO4] + s[kSp_NaSO4],
         w[kWater_TSS]},
        {"ammonia", s[kSp_NH4] + s[kSp_NH3], w[kWater_TAN]},
        {"nitrite", s[kSp_HNO2] + s[kSp_NO2], w[kWater_TNO2]},
        {"phosphate", s[kSp_H3PO4] + s[kSp_H2PO4] + s[kSp_HPO4] + s[kSp_PO4], w[kWater_TPP]},
        {"silicate", s[kSp_H4SiO4] + s[kSp_H3SiO4] + s[kSp_H2SiO4], w[kWater_DSI]},
        {"water", s[kSp_H2O] + s[kSp_OH], w[kWater_H2O]},
        {"humate carboxyl", s[kSp_HumateCOOH] + s[kSp_HumateCOO], 0.0045 * w[kWater_DOM]},
        {"humate phenol", s[kSp_HumatePhOH] + s[kSp_HumatePhO], 0.0025 * w[kWater_DOM]},
    };
    // The ratio makes the tolerance relative: nitrite totals 2e-6, and an absolute 1e-6 would let
    // half of it vanish. A total of 0 would break the division.
    for (const Balance& b : balances)
        EXPECT_NEAR(b.species / b.total, 1.0, 1e-6) << b.what;
    const SimInfo info = SimState::ComputeInfo(w, s);
    EXPECT_LT(std::fabs(info.Z), 1e-7 * info.Z2) << "charge balance";
    EXPECT_GT(info.pH, 7.0);
    EXPECT_LT(info.pH, 8.5);
    EXPECT_NEAR(info.I, 0.0072, 0.0005) << "ionic strength of hard tap water";
}

TEST(SimSpeciation, PotassiumSulphateCountsInTheTotalAmountOnly) {
    const SimWater w = RichWater();
    SimSpecies s = SimState::SpeciateWith(w, Textbook());
    const double n = SimState::TotalAmount(w, s), z = SimState::Charge(w, s), z2 = SimState::SumCZ2(w, s);
    s[kSp_KSO4] += 1e-3;
    EXPECT_DOUBLE_EQ(SimState::TotalAmount(w, s), n + 1e-3);
    EXPECT_EQ(SimState::Charge(w, s), z);
    EXPECT_EQ(SimState::SumCZ2(w, s), z2);
}

TEST(SimSpeciation, SumsCoverTheirSpeciesAndTheUnspeciatedIons) {
    SimWater w = {};
    // The amounts set directly are distinct powers of two, so a dropped or doubled term changes
    // the sum, and the doubles stay exact enough for EXPECT_EQ.
    w[kWater_TCL] = 1.0;
    w[kWater_TNO3] = 2.0;
    w[kWater_DO] = 4.0;
    w[kWater_N2] = 8.0;
    w[kWater_DOM] = 1000.0;
    w[kWater_AOB] = w[kWater_CCM] = w[kWater_PRO] = 1e6;  // not dissolved species: never counted
    SimSpecies s = {};
    s[kSp_CO3] = 16.0;            // z -2
    s[kSp_PO4] = 32.0;            // z -3
    s[kSp_H2SiO4] = 64.0;         // z -2, the last database species
    s[kSp_HumateCOO] = 128.0;     // z -1, charged but not counted in the amount
    // DOM enters as a thousandth of its value, the second 1.0. PO4 adds 32 × -3 = -96 to the
    // charge and 32 × 9 = 288 to the squared sum.
    EXPECT_EQ(SimState::TotalAmount(w, s), 1.0 + 2.0 + 4.0 + 8.0 + 1.0 + 16.0 + 32.0 + 64.0);
    EXPECT_EQ(SimState::Charge(w, s), -1.0 - 2.0 - 32.0 - 96.0 - 128.0 - 128.0);
    EXPECT_EQ(SimState::SumCZ2(w, s), 1.0 + 2.0 + 64.0 + 288.0 + 256.0 + 128.0);
}

TEST(SimSpeciation, InfoHoldsAlkalinityChargeStrengthAndPh) {
    const SimWater w = RichWater();
    const SimSpecies s = SimState::SpeciateWith(w, Textbook());
    const SimInfo info = SimState::ComputeInfo(w, s);
    // Alkalinity comes from the totals alone, so it does not depend on how the species split. The
    // 0.007 is the sum of the humate shares 0.0045 and 0.0025.
    const double TA = 2 * w[kWater_TCA] + 2 * w[kWater_TMG] + w[kWater_TNA] + w[kWater_TK] + w[kWater_TAN] -
                      w[kWater_TCL] - 2 * w[kWater_TSS] - w[kWater_TPP] - w[kWater_TNO2] - w[kWater_TNO3] -
                      w[kWater_TF] - 0.007 * w[kWater_DOM];
    EXPECT_DOUBLE_EQ(info.TA, TA);
    EXPECT_EQ(info.N, SimState::TotalAmount(w, s));
    EXPECT_EQ(info.Z, SimState::Charge(w, s));
    EXPECT_EQ(info.Z2, SimState::SumCZ2(w, s));
    EXPECT_DOUBLE_EQ(info.I, info.Z2 / info.N * 27.6732);
    const double sq = std::sqrt(info.I);
    // At I = 0.0072 the exponent is 0.0022 - 0.0391 = -0.037, so g1 is about 0.92 and raises the
    // pH by 0.037.
    const double g1 = std::pow(10.0, 0.3 * info.I - 0.5 * sq / (1.0 + sq));
    EXPECT_DOUBLE_EQ(info.pH, -std::log10(s[kSp_H] / info.N * kMolalPerFraction * g1));
}

}  // namespace
