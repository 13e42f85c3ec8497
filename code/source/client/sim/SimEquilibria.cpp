// Equilibrium constants of the speciation reactions from the species' Gibbs energies.
#include "sim/SimEquilibria.h"

#include <cmath>

#include "sim/SimIndexCache.h"
#include "sim/SimSpecies.h"
#include "sim/SimThermoDb.h"

namespace {
// K of reactants = products: exp((Σ G reactants - Σ G products) / RT°).
double Constant(double reactants, double products) {
    // The divisor is the same at every water temperature, so T acts only through the energies.
    // Equal sums give 1; reactants higher by one kSimRT0 give e, about 2.718.
    return std::exp((reactants - products) / kSimRT0);
}
}

SimEquilibria SimEquilibria::At(double T) {
    // Built on the first call and kept for later ones; only the energies are computed anew for
    // each T.
    static SimIndexCache cache(SimSpecies::kFormulas, kSp_DatabaseCount);
    const uint32_t* index = cache.Indices();
    double G[kSp_DatabaseCount];
    // index and G share the numbering of the species entries, so a reaction below may only name
    // entries under kSp_DatabaseCount.
    for (uint32_t i = 0; i < kSp_DatabaseCount; ++i)
        G[i] = g_simThermoDb.GibbsEnergy(index[i], T, 101325.0);  // no pressure term

    // Starts uninitialised: a constant added to the struct must also be assigned here.
    SimEquilibria k;
    k.Kw = Constant(G[kSp_H2O], G[kSp_H] + G[kSp_OH]);
    k.Kh = Constant(G[kSp_CO2] + G[kSp_H2O], G[kSp_H2CO3]);
    // Starts from CO2 rather than H2CO3, so hydration is included; the dissociation constant of
    // H2CO3 itself is K1 / Kh.
    k.K1 = Constant(G[kSp_CO2] + G[kSp_H2O], G[kSp_HCO3] + G[kSp_H]);
    k.K2 = Constant(G[kSp_HCO3], G[kSp_CO3] + G[kSp_H]);
    k.Ks = Constant(G[kSp_HSO4], G[kSp_SO4] + G[kSp_H]);
    k.Kp1 = Constant(G[kSp_H3PO4], G[kSp_H2PO4] + G[kSp_H]);
    k.Kp2 = Constant(G[kSp_H2PO4], G[kSp_HPO4] + G[kSp_H]);
    k.Kp3 = Constant(G[kSp_HPO4], G[kSp_PO4] + G[kSp_H]);
    k.Kf = Constant(G[kSp_HF], G[kSp_F] + G[kSp_H]);
    // An association, unlike Kf: Kf * Kf2 describes 2 HF = HF2- + H+.
    k.Kf2 = Constant(G[kSp_F] + G[kSp_HF], G[kSp_HF2]);
    k.Kn = Constant(G[kSp_NH4], G[kSp_NH3] + G[kSp_H]);
    k.Kno = Constant(G[kSp_HNO2], G[kSp_NO2] + G[kSp_H]);
    k.Ksi1 = Constant(G[kSp_H4SiO4], G[kSp_H3SiO4] + G[kSp_H]);
    k.Ksi2 = Constant(G[kSp_H3SiO4], G[kSp_H2SiO4] + G[kSp_H]);
    // From here on the pair is the product, so a larger constant means more binding.
    k.CaHCO3 = Constant(G[kSp_Ca] + G[kSp_HCO3], G[kSp_CaHCO3]);
    k.CaCO3 = Constant(G[kSp_Ca] + G[kSp_CO3], G[kSp_CaCO3]);
    k.CaF = Constant(G[kSp_Ca] + G[kSp_F], G[kSp_CaF]);
    // Formed from water with release of H+, not from OH-; dividing by Kw gives the constant for
    // Ca++ + OH-. MgOH follows the same form.
    k.CaOH = Constant(G[kSp_Ca] + G[kSp_H2O], G[kSp_CaOH] + G[kSp_H]);
    k.CaSO4 = Constant(G[kSp_Ca] + G[kSp_SO4], G[kSp_CaSO4]);
    k.KSO4 = Constant(G[kSp_K] + G[kSp_SO4], G[kSp_KSO4]);
    k.MgHCO3 = Constant(G[kSp_Mg] + G[kSp_HCO3], G[kSp_MgHCO3]);
    k.MgCO3 = Constant(G[kSp_Mg] + G[kSp_CO3], G[kSp_MgCO3]);
    k.MgF = Constant(G[kSp_Mg] + G[kSp_F], G[kSp_MgF]);
    k.MgOH = Constant(G[kSp_Mg] + G[kSp_H2O], G[kSp_MgOH] + G[kSp_H]);
    k.MgSO4 = Constant(G[kSp_Mg] + G[kSp_SO4], G[kSp_MgSO4]);
    k.NaHCO3 = Constant(G[kSp_Na] + G[kSp_HCO3], G[kSp_NaHCO3]);
    k.NaCO3 = Constant(G[kSp_Na] + G[kSp_CO3], G[kSp_NaCO3]);
    k.NaF = Constant(G[kSp_Na] + G[kSp_F], G[kSp_NaF]);
    k.NaSO4 = Constant(G[kSp_Na] + G[kSp_SO4], G[kSp_NaSO4]);
    return k;
}
