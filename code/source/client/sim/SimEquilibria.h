// Equilibrium constants of the speciation reactions at a water temperature, on the mole-fraction scale.
#pragma once

// Each K = exp((Σ G reactants - Σ G products) / RT°), G from g_simThermoDb at T and 101325 Pa.
struct SimEquilibria {
    double Kw;      // H2O = H+ + OH-
    double Kh;      // CO2 + H2O = H2CO3
    double K1;      // CO2 + H2O = HCO3- + H+
    double K2;      // HCO3- = CO3-- + H+
    double Ks;      // HSO4- = SO4-- + H+
    double Kp1;     // H3PO4 = H2PO4- + H+
    double Kp2;     // H2PO4- = HPO4-- + H+
    double Kp3;     // HPO4-- = PO4--- + H+
    double Kf;      // HF = F- + H+
    double Kf2;     // F- + HF = HF2-
    double Kn;      // NH4+ = NH3 + H+
    double Kno;     // HNO2 = NO2- + H+
    double Ksi1;    // H4SiO4 = H3SiO4- + H+
    double Ksi2;    // H3SiO4- = H2SiO4-- + H+
    // Ion-pair formation constants B(pair).
    double CaHCO3;  // Ca++ + HCO3- = CaHCO3+
    double CaCO3;   // Ca++ + CO3-- = CaCO3
    double CaF;     // Ca++ + F- = CaF+
    double CaOH;    // Ca++ + H2O = CaOH+ + H+
    double CaSO4;   // Ca++ + SO4-- = CaSO4
    double KSO4;    // K+ + SO4-- = KSO4-
    double MgHCO3;  // Mg++ + HCO3- = MgHCO3+
    double MgCO3;   // Mg++ + CO3-- = MgCO3
    double MgF;     // Mg++ + F- = MgF+
    double MgOH;    // Mg++ + H2O = MgOH+ + H+
    double MgSO4;   // Mg++ + SO4-- = MgSO4
    double NaHCO3;  // Na+ + HCO3- = NaHCO3
    double NaCO3;   // Na+ + CO3-- = NaCO3-
    double NaF;     // Na+ + F- = NaF
    double NaSO4;   // Na+ + SO4-- = NaSO4-

    // The 29 constants at water temperature T (K) from the global database; a species missing
    // from it counts with G = 0.
    static SimEquilibria At(double T);
};
