// Speciation of a tank's water by charge balance, and the sums and figures derived from it.
#include <cmath>

#include "sim/SimState.h"

namespace {
// 55.3464 / 2: turns Σ amount × z² over the total amount into the ionic strength on the mol/L scale.
constexpr double kIonicScale = 27.6732;
// 1 + 1/M of water (kg/mol): turns a mole fraction into a molality-scale activity.
constexpr double kMolalPerFraction = 56.5093;
// Dissociation constants of the humate carboxyl and phenol groups (fixed, temperature-independent).
constexpr double kHumateCarboxylK = 1.134945e-6;
constexpr double kHumatePhenolK = 5.764800000000001e-10;
constexpr double kHumateCarboxylPerDom = 0.0045;
constexpr double kHumatePhenolPerDom = 0.0025;
constexpr int kIterations = 120;

// Activity coefficients by absolute charge, from the ionic strength.
struct Gammas {
    double g0, g1, g2, g3;
};

Gammas ActivityCoefficients(double I) {
    const double root = std::sqrt(I);
    const double s = root / (1.0 + root);
    Gammas g;
    g.g0 = std::pow(10.0, 0.1 * I);
    g.g1 = std::pow(10.0, 0.3 * I - 0.5 * s);
    g.g2 = std::pow(10.0, 0.3 * I - 2.0 * s);
    g.g3 = std::pow(10.0, 0.3 * I - 4.0 * s);  // 4, not 4.5
    return g;
}

// Charge z and z² of each species as counted by the charge sums: KSO4- counts in neither (it is
// counted in the total amount only).
struct ChargeTables {
    double z[kSp_Count] = {};
    double z2[kSp_Count] = {};
    constexpr ChargeTables() {
        for (uint32_t i = 0; i < kSp_Count; ++i) {
            z[i] = i == kSp_KSO4 ? 0.0 : SimSpecies::kCharges[i];
            z2[i] = z[i] * z[i];
        }
    }
};
constexpr ChargeTables kChargeTables;

double Dot(const double* weights, const SimSpecies& species) {
    double sum = 0.0;
    for (uint32_t i = 0; i < kSp_Count; ++i)
        sum += species[i] * weights[i];
    return sum;
}
}

double SimState::TotalAmount(const SimWater& water, const SimSpecies& species) {
    double n = 0.0;
    for (uint32_t i = 0; i < kSp_DatabaseCount; ++i)
        n += species[i];
    return n + water[kWater_TCL] + water[kWater_TNO3] + water[kWater_DO] + water[kWater_N2] +
           0.001 * water[kWater_DOM];
}

double SimState::SumCZ2(const SimWater& water, const SimSpecies& species) {
    return Dot(kChargeTables.z2, species) + water[kWater_TCL] + water[kWater_TNO3];
}

double SimState::Charge(const SimWater& water, const SimSpecies& species) {
    return Dot(kChargeTables.z, species) - water[kWater_TCL] - water[kWater_TNO3];
}

SimSpecies SimState::Speciate(const SimWater& water) {
    return SpeciateWith(water, SimEquilibria::At(water[kWater_T]));
}

SimSpecies SimState::SpeciateWith(const SimWater& water, const SimEquilibria& k) {
    const double DIC = water[kWater_DIC], TCA = water[kWater_TCA], TMG = water[kWater_TMG];
    const double TNA = water[kWater_TNA], TK = water[kWater_TK], TAN = water[kWater_TAN];
    const double TNO2 = water[kWater_TNO2], TF = water[kWater_TF], TPP = water[kWater_TPP];
    const double TSS = water[kWater_TSS], DSI = water[kWater_DSI], DOM = water[kWater_DOM];
    const double H2O = water[kWater_H2O];

    SimSpecies sp = {};
    sp[kSp_HCO3] = DIC;
    sp[kSp_Ca] = TCA;
    sp[kSp_K] = TK;
    sp[kSp_F] = TF;
    sp[kSp_NH4] = TAN;
    sp[kSp_NO2] = TNO2;
    sp[kSp_Mg] = TMG;
    sp[kSp_H2O] = H2O;
    sp[kSp_H2PO4] = 0.5 * TPP;
    sp[kSp_HPO4] = 0.5 * TPP;
    sp[kSp_SO4] = TSS;
    sp[kSp_H4SiO4] = DSI;
    sp[kSp_HumateCOOH] = kHumateCarboxylPerDom * DOM;
    sp[kSp_HumatePhOH] = kHumatePhenolPerDom * DOM;

    // Bracket of the hydrogen-ion activity (mole-fraction scale); it shrinks to 7/8 of its width in
    // ln a per iteration and may move outside its starting range.
    double lower = k.Kw;
    double upper = 1.0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const double N = TotalAmount(water, sp);
        if (N == 0.0)
            break;
        const Gammas g = ActivityCoefficients(SumCZ2(water, sp) * kIonicScale / N);
        const double g0 = g.g0, g1 = g.g1, g2 = g.g2, g3 = g.g3;

        // Mole fractions of the previous iteration: every pair below is formed from these, not from
        // the amounts being rewritten in this iteration.
        const double w = sp[kSp_H2O] / N, h = sp[kSp_HCO3] / N, co3 = sp[kSp_CO3] / N;
        const double ca = sp[kSp_Ca] / N, mg = sp[kSp_Mg] / N, na = sp[kSp_Na] / N;
        const double f = sp[kSp_F] / N, so4 = sp[kSp_SO4] / N;

        // Pair factors: partner mole fraction times factor gives the pair per free ion.
        const double pCaHCO3 = g2 * k.CaHCO3, pCaF = g2 * k.CaF, pKSO4 = g2 * k.KSO4;
        const double pMgHCO3 = g2 * k.MgHCO3, pMgF = g2 * k.MgF;
        const double pNaCO3 = g2 * k.NaCO3, pNaSO4 = g2 * k.NaSO4;
        const double pCaCO3 = g2 * k.CaCO3 * g2 / g0, pCaSO4 = g2 * k.CaSO4 * g2 / g0;
        const double pMgCO3 = g2 * k.MgCO3 * g2 / g0, pMgSO4 = g2 * k.MgSO4 * g2 / g0;
        const double pNaHCO3 = g1 * k.NaHCO3 * g1 / g0, pNaF = g1 * k.NaF * g1 / g0;
        const double pCaOH = g0 * k.CaOH * g2 / g1, pMgOH = g0 * k.MgOH * g2 / g1;

        const double a = std::sqrt(lower * upper);
        sp[kSp_H] = a * N / g1;

        // Carbon; water's activity in the first acid step is g0.
        const double fe = g0 * k.K1 * g0 / g1;
        const double carbonate = (g1 / g2) * k.K2 * fe;
        const double phi = DIC / ((1.0 + ca * pCaHCO3 + mg * pMgHCO3 + na * pNaHCO3) * a * fe +
                                  (1.0 + w * g0 * k.Kh) * a * a +
                                  (1.0 + ca * pCaCO3 + mg * pMgCO3 + na * pNaCO3) * carbonate);
        sp[kSp_CO2] = phi * a * a;
        sp[kSp_H2CO3] = w * phi * a * a * g0 * k.Kh;
        sp[kSp_HCO3] = phi * a * fe;
        sp[kSp_CO3] = phi * carbonate;

        // Calcium.
        const double psi = TCA / ((1.0 + h * pCaHCO3 + co3 * pCaCO3 + f * pCaF + so4 * pCaSO4) * a +
                                  w * pCaOH);
        sp[kSp_Ca] = psi * a;
        sp[kSp_CaHCO3] = h * psi * a * pCaHCO3;
        sp[kSp_CaCO3] = co3 * psi * a * pCaCO3;
        sp[kSp_CaOH] = psi * w * pCaOH;
        sp[kSp_CaF] = f * psi * a * pCaF;
        sp[kSp_CaSO4] = so4 * psi * a * pCaSO4;

        // Fluoride: y is the positive root of 2q y² + b y - t = 0, written without cancellation.
        const double FF = (g0 / g1) * k.Kf;
        const double q = g0 * k.Kf2 * FF * a;
        const double b = FF * (1.0 + ca * pCaF + mg * pMgF + na * pNaF) + a;
        const double t = TF / N;
        const double y = 2.0 * t / (std::sqrt(8.0 * t * q + b * b) + b);
        sp[kSp_HF] = a * y * N;
        sp[kSp_F] = FF * y * N;
        sp[kSp_HF2] = q * y * y * N;

        // Potassium.
        sp[kSp_K] = TK / (1.0 + so4 * pKSO4);
        sp[kSp_KSO4] = sp[kSp_K] * so4 * pKSO4;

        // Magnesium.
        const double mu = TMG / ((1.0 + h * pMgHCO3 + co3 * pMgCO3 + f * pMgF + so4 * pMgSO4) * a +
                                 w * pMgOH);
        sp[kSp_Mg] = mu * a;
        sp[kSp_MgHCO3] = h * mu * a * pMgHCO3;
        sp[kSp_MgCO3] = co3 * mu * a * pMgCO3;
        sp[kSp_MgOH] = mu * w * pMgOH;
        sp[kSp_MgF] = f * mu * a * pMgF;
        sp[kSp_MgSO4] = so4 * mu * a * pMgSO4;

        // Ammonia.
        const double ammonia = (g1 / g0) * k.Kn;
        const double nu = TAN / (a + ammonia);
        sp[kSp_NH3] = ammonia * nu;
        sp[kSp_NH4] = nu * a;

        // Nitrite.
        const double nitrite = (g1 / g0) * k.Kno;
        const double nuNitrite = TNO2 / (a + nitrite);
        sp[kSp_NO2] = nitrite * nuNitrite;
        sp[kSp_HNO2] = nuNitrite * a;

        // Sodium.
        const double sodium = TNA / (1.0 + h * pNaHCO3 + co3 * pNaCO3 + f * pNaF + so4 * pNaSO4);
        sp[kSp_Na] = sodium;
        sp[kSp_NaHCO3] = sodium * h * pNaHCO3;
        sp[kSp_NaCO3] = sodium * co3 * pNaCO3;
        sp[kSp_NaF] = sodium * f * pNaF;
        sp[kSp_NaSO4] = sodium * so4 * pNaSO4;

        // Water.
        const double hydroxide = (g0 / g1) * k.Kw;
        const double omega = H2O / (a + hydroxide);
        sp[kSp_H2O] = omega * a;
        sp[kSp_OH] = omega * hydroxide;

        // Phosphate.
        const double F1 = (g0 / g1) * k.Kp1;
        const double F2 = (g1 / g2) * k.Kp2 * F1;
        const double F3 = (g2 / g3) * k.Kp3 * F2;
        const double pi = TPP / (a * a * a + F1 * a * a + F2 * a + F3);
        sp[kSp_H3PO4] = pi * a * a * a;
        sp[kSp_H2PO4] = pi * F1 * a * a;
        sp[kSp_HPO4] = pi * F2 * a;
        sp[kSp_PO4] = pi * F3;

        // Sulphate; KSO4- is left out of this balance.
        const double sulphate = (g1 / g2) * k.Ks;
        const double sigma = TSS / (sulphate * (1.0 + ca * pCaSO4 + mg * pMgSO4 + na * pNaSO4) + a);
        sp[kSp_SO4] = sulphate * sigma;
        sp[kSp_HSO4] = sigma * a;

        // Silicate.
        const double S1 = (g0 / g1) * k.Ksi1;
        const double S2 = (g1 / g2) * k.Ksi2 * S1;
        const double tau = DSI / (a * a + a * S1 + S2);
        sp[kSp_H4SiO4] = tau * a * a;
        sp[kSp_H3SiO4] = tau * a * S1;
        sp[kSp_H2SiO4] = tau * S2;

        // Humate groups of the organic matter.
        const double chi = kHumateCarboxylPerDom * DOM / (a + kHumateCarboxylK);
        sp[kSp_HumateCOOH] = a * chi;
        sp[kSp_HumateCOO] = kHumateCarboxylK * chi;
        const double chiPhenol = kHumatePhenolPerDom * DOM / (a + kHumatePhenolK);
        sp[kSp_HumatePhOH] = a * chiPhenol;
        sp[kSp_HumatePhO] = kHumatePhenolK * chiPhenol;

        // Move the bracket in ln a: the near end halfway to the middle, the far end out by a quarter
        // of its distance, so the middle moves towards the side the charge asks for.
        if (Charge(water, sp) < 0.0) {  // too little acid
            lower = std::sqrt(lower * a);
            upper = upper * std::sqrt(std::sqrt(upper / a));
        } else {
            upper = std::sqrt(upper * a);
            lower = lower * std::sqrt(std::sqrt(lower / a));
        }
    }
    return sp;
}

SimInfo SimState::ComputeInfo(const SimWater& water, const SimSpecies& species) {
    SimInfo info;
    info.N = TotalAmount(water, species);
    info.TA = 2.0 * water[kWater_TCA] + 2.0 * water[kWater_TMG] + water[kWater_TNA] + water[kWater_TK] +
              water[kWater_TAN] - water[kWater_TCL] - 2.0 * water[kWater_TSS] - water[kWater_TPP] -
              water[kWater_TNO2] - water[kWater_TNO3] - water[kWater_TF] - 0.007 * water[kWater_DOM];
    info.Z = Charge(water, species);
    info.Z2 = SumCZ2(water, species);
    if (info.N == 0.0) {  // no hydrogen ions, no defined pH
        info.I = 0.0;
        info.pH = 0.0;
        return info;
    }
    info.I = info.Z2 / info.N * kIonicScale;
    const double xH = species[kSp_H] / info.N;
    info.pH = -std::log10(xH * kMolalPerFraction * ActivityCoefficients(info.I).g1);
    return info;
}
