// Water processes of a tank: gas exchange, heat balance, calcite and nitrification.
#include <cmath>

#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {
// Turns a water state and its dissolved species into rates for gas exchange, heat, calcite and
// nitrification. Each rate function starts from a zeroed record and fills only its own entries.
// The species must come from the same water, because totals and species are combined in one
// formula. Equilibrium constants come from database energies through cached indices, and the ionic
// strength corrects both gas solubility and calcite saturation.
const double kIonicScale = 27.6732;     // 55.3464 / 2: mole fractions to the mol/L scale

// The order must match the enum below, whose values index the array of looked-up species.
const char* const kGasFormulas[] = {"O2(g)", "O2", "CO2(g)", "CO2"};
enum { kO2Gas, kO2Aq, kCO2Gas, kCO2Aq };
const char* const kCalciteFormulas[] = {"CaCO3(s,calcite)", "Ca++", "CO3--"};
enum { kCalcite, kCa, kCO3 };

const uint32_t* GasIndices() {
    static SimIndexCache cache(kGasFormulas, 4);
    return cache.Indices();
}

const uint32_t* CalciteIndices() {
    static SimIndexCache cache(kCalciteFormulas, 3);
    return cache.Indices();
}

double G(uint32_t index, double T, double P) {
    return g_simThermoDb.GibbsEnergy(index, T, P);
}

SimRates NoRates() {
    return SimRates{};
}

// Numerator over denominator, 0 when the denominator is 0.
double Fraction(double numerator, double denominator) {
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}

// The "hardware.sim_power" of a slot's item, 0 for an empty slot.
double SlotPower(uint32_t itemId) {
    if (itemId == 0)
        return 0.0;
    return JsonValue::GetDoubleOr(g_gameDatabases.Inventory().Find(itemId)->Find("hardware.sim_power"), 0.0);
}
}  // namespace

double SimState::IonicStrength(const SimWater& water, const SimSpecies& species) {
    const double N = TotalAmount(water, species);
    // For example, a charge-squared sum of 0.0002 per mole of total matter gives 0.0055.
    return N == 0.0 ? 0.0 : SumCZ2(water, species) * kIonicScale / N;
}

SimRates SimState::GasExchange(const TankSim& tank, const SimWater& water, const SimSpecies& species) {
    SimRates rates = NoRates();
    const double D = tank.state.hardware[kHw_DZH];
    if (D == 0.0)
        return rates;
    const uint32_t* index = GasIndices();
    const double T = water[kWater_T];
    const SimGas& gas = tank.state.gas;
    const double pO2 = gas[kGas_O2] * gas[kGas_P];
    const double pCO2 = gas[kGas_CO2] * gas[kGas_P];
    // The gas energy contains RT° ln(p / 101325), so Ko is proportional to the partial pressure
    // and is the mole fraction in equilibrium with the air. Multiplied by the moles of water it
    // becomes an amount. The aqueous energy ignores the pressure argument.
    const double Ko = std::exp((G(index[kO2Gas], T, pO2) - G(index[kO2Aq], T, pO2)) / kSimRT0);
    const double Kc = std::exp((G(index[kCO2Gas], T, pCO2) - G(index[kCO2Aq], T, pCO2)) / kSimRT0);
    const double v = std::pow(10.0, -0.1 * IonicStrength(water, species));  // salting out

    // Positive when the water holds less than the equilibrium amount, so gas enters; negative when
    // it is supersaturated.
    rates[kRate_ROD] = (Ko * water[kWater_H2O] * v - water[kWater_DO]) * 2.3e-9 / D;
    rates[kRate_RCD] = (Kc * water[kWater_H2O] * v - species[kSp_CO2]) * 1.91e-9 / D;
    // The air counts as free of ammonia, so with a positive D it can only leave.
    rates[kRate_RAD] = -(1.64e-9 / D) * species[kSp_NH3];
    return rates;
}

SimRates TankSim::HeatBalance(double T) const {
    SimRates rates = NoRates();
    const double Ta = state.gas[kGas_T];
    const double P = state.gas[kGas_P];

    // The wall: the glass's own resistance (from the tank's prototype) plus the two surface films.
    String pid;
    JsonValue::ToString(TankJson()->Find("pid"), pid);
    const JsonValue* prototype = g_prototypeDb.Find(pid);
    const double d = JsonValue::GetDoubleOr(prototype->Find("hardware.d"), 0.0);               // cm
    const double lambda = JsonValue::GetDoubleOr(prototype->Find("hardware.lambda"), 0.0);     // W/(m K)
    // With d = 1 cm and lambda = 1 this is 0.01 + 0.0788 = 0.0888; without a lambda only the films
    // remain.
    const double R = (lambda == 0.0 ? 0.0 : d / 100.0 / lambda) + 0.0788;                        // m² K/W
    // Heat flows are positive into the water, so a tank warmer than the air gets a negative value.
    // Areas are in cm², hence the 10000.
    rates[kRate_QCD] = -(T - Ta) / R * (2.0 * area_dh + 2.0 * area_wh) / 10000.0;

    // Evaporation at the air temperature, against a fixed humidity of the room air.
    if (Ta > 0.0) {
        // Saturation pressure of water vapour, about 2331 Pa at 293.15 K.
        const double ps = std::exp(0.0057 * Ta + 77.345 - 7235.0 / Ta) / std::pow(Ta, 8.2);  // Pa
        const double xs = 0.62198 * ps / (P - ps);
        // The 2257000 J/kg is water's latent heat. At 293.15 K, 101325 Pa and 1000 cm² of surface,
        // the result is about -13.7 W.
        rates[kRate_QEV] = (xs - 0.0062198) * (area_dw / 10000.0 * 25.95) / 3600.0 * -2257000.0;
    }

    const double T4 = T * T * T * T, Ta4 = Ta * Ta * Ta * Ta;
    // Stefan-Boltzmann exchange over all six faces, which needs both temperatures in kelvin.
    rates[kRate_QTR] = (T4 - Ta4) * (2.0 * (area_dw + area_wh + area_dh) / 10000.0) * -5.6703e-8;

    rates[kRate_QIL] = SlotPower(hardware[kSlot_Lamp]);
    rates[kRate_QMW] = SlotPower(hardware[kSlot_Filter]);
    rates[kRate_QTW] = SlotPower(hardware[kSlot_Heater]);
    return rates;
}

SimCalciteTerms SimState::CalciteTerms(const TankSim& tank, const SimWater& water, const SimSpecies& species) {
    const double T = water[kWater_T];
    // The negated test also catches NaN, before the divisions by T.
    if (!(T > 0.0))
        return SimCalciteTerms{0.0, 0.0};
    const uint32_t* index = CalciteIndices();
    const double P = tank.state.gas[kGas_P];
    const double N = TotalAmount(water, species);
    const double I = N == 0.0 ? 0.0 : SumCZ2(water, species) * kIonicScale / N;
    const double sqrtI = std::sqrt(I);
    const double s = sqrtI / (1.0 + sqrtI);

    const double Ksp = std::exp((G(index[kCalcite], T, P) - G(index[kCa], T, P) - G(index[kCO3], T, P)) / kSimRT0);
    // Activity coefficient of the doubly charged ions; at I = 0.01 it is about 0.66.
    const double gamma2 = std::pow(10.0, 0.3 * I - 2.0 * s);
    const double H2O = species[kSp_H2O];
    // Dividing Ksp by gamma2² equals multiplying the ion product by it. A value of 1 is
    // equilibrium, above it calcite grows.
    const double omega = H2O == 0.0
        ? 0.0
        : (species[kSp_Ca] * species[kSp_CO3] / (H2O * H2O)) / (Ksp / (gamma2 * gamma2));

    // Arrhenius factors relative to 25 °C: 41680, 8500 and 33250 (above) or 6070 (below) J/mol.
    const double u = 298.15 / T - 1.0;
    const double k1 = std::exp(-16.813528282076064 * u);
    const double k2 = std::exp(-3.428862533532786 * u);
    // u is negative above 25 °C. Both branches give 1 at u = 0, so the switch makes no jump.
    const double k3 = std::exp(-((u < 0.0 ? 33250.0 : 6070.0) / kSimRT0) * u);
    const double gamma0 = std::pow(10.0, 0.1 * I);
    const double aH = Fraction(gamma0 * 56.5093 * species[kSp_H], N);
    const double aC = Fraction(gamma0 * 55.3464 * (species[kSp_CO2] + species[kSp_H2CO3]), N);
    return SimCalciteTerms{omega, 3.454e-5 * k1 * aH + 0.05115 * k2 * aC + 1.19e-7 * k3};
}

SimRates SimState::CalciteRate(const TankSim& tank, const SimWater& water, const SimSpecies& species) {
    SimRates rates = NoRates();
    if (!(water[kWater_T] > 0.0))
        return rates;
    const SimCalciteTerms terms = CalciteTerms(tank, water, species);
    double RCM = 0.0;
    // Below saturation the product is negative and crystals dissolve; without crystal amount and
    // surface there is nothing to dissolve or grow on.
    if (water[kWater_CCM] > 0.0 && water[kWater_CCA] > 0.0)
        RCM = terms.rateFactor * (terms.omega - 1.0) / 1000.0 * water[kWater_CCA];
    // The guard also keeps pow from a negative base, which would give NaN with exponent 2.7. At
    // omega = 2 the term is 1.743e-14 per litre.
    if (terms.omega > 1.0)  // nucleation of new crystals above saturation
        RCM = RCM + std::pow(terms.omega - 1.0, 2.7) * tank.litres * 1000.0 * 35000.0 * 4.98e-22;
    rates[kRate_RCM] = RCM;
    return rates;
}

SimRates SimState::NitrificationRates(const TankSim& tank, const SimWater& water, const SimSpecies& species) {
    SimRates rates = NoRates();
    const double H2O = water[kWater_H2O];
    // Saturation term that reaches one half when TAN equals 4.5e-7 of the water amount, about
    // 2.5e-5 mol per litre. The next two work alike.
    const double fN = Fraction(water[kWater_TAN], water[kWater_TAN] + 4.5e-7 * H2O);
    const double fN2 = Fraction(water[kWater_TNO2], water[kWater_TNO2] + 4.5e-7 * H2O);
    const double fO = Fraction(water[kWater_DO], water[kWater_DO] + 1.12e-6 * H2O);
    // Used as 1 - fH, so acid water slows both oxidations.
    const double fH = Fraction(species[kSp_H], species[kSp_H] + 8e-8 * species[kSp_H2O]);
    // Equals 1 at 25 °C and about 0.60 at 18 °C.
    const double theta = std::pow(1.076, water[kWater_T] - 298.15);
    // Bacteria on the glass stand in for missing biomass: 5e-7 per cm² of the three faces.
    const double minimum = 5e-7 * (tank.area_dw + tank.area_dh + tank.area_wh);
    // The floor affects only the rate, not the stored biomass; 5000 cm² of faces give 0.0025.
    const double AOB = water[kWater_AOB] > minimum ? water[kWater_AOB] : minimum;
    const double NOB = water[kWater_NOB] > minimum ? water[kWater_NOB] : minimum;
    // The factors multiply, so a lack of oxygen or of ammonia alone brings the rate to 0.
    rates[kRate_RAO] = AOB * theta * 2.0 * (1.0 - fH) * fO * fN * 0.22 / 14.0;
    rates[kRate_RNO] = NOB * theta * 1.6 * (1.0 - fH) * fO * fN2 * 0.23 / 14.0;
    return rates;
}
