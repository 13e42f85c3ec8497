// Process rates of a tank and the water balance: the sum of every process, and the derivative of the
// water with food decay, bacterial die-off and calcite crystal growth.
#include <cmath>

#include "sim/DecorationChem.h"
#include "sim/FishPhysiology.h"
#include "sim/PlantPhysiology.h"
#include "sim/SimItemWalk.h"
#include "sim/TankSim.h"

namespace {
constexpr double kSecondsPerDay = 86400.0;
// Heat capacity of a litre of tank water, J/K.
constexpr double kHeatCapacityPerLitre = 4167.46;
// Dissolved food decays at 1/86400 per second, half-saturated at 0.02 mol per litre.
constexpr double kFoodHalfSaturationPerLitre = 0.02;
// Ammonia nitrogen released per mol of decayed protein.
constexpr double kAmmoniaPerProtein = 0.01457142857142857;
// Die-off of nitrifying bacteria: 0.035 of the biomass per day, per second.
constexpr double kBacteriaDieOff = 4.0509259259259263e-7;

// The rates of a per-day process, first ten entries (the organisms' and decorations'), added per second.
void AddPerDay(SimRates& total, const SimRates& perDay) {
    for (uint32_t i = 0; i <= kRate_MgUptake; ++i)
        total[i] += perDay[i] / kSecondsPerDay;
}

void AddAll(SimRates& total, const SimRates& rates) {
    for (uint32_t i = 0; i < kRate_Count; ++i)
        total[i] += rates[i];
}

// First-order decay of a dissolved food amount, per second; none in a tank without volume.
double FoodDecay(double amount, double litres) {
    const double halfSaturation = kFoodHalfSaturationPerLitre * litres;
    const double denominator = amount + halfSaturation;
    return denominator == 0.0 ? 0.0 : amount / kSecondsPerDay * halfSaturation / denominator;
}
}  // namespace

SimRates TankSim::ProcessRates(const double* y, uint32_t n, const SimSpecies& species) const {
    SimRates total = {};
    SimWater water = {};
    for (uint32_t i = 0; i < kWater_Count && i < n; ++i)
        water[i] = y[i];

    SimItemWalk walk(*this, n);
    SimTankItem entry;
    while (walk.Next(entry)) {
        const JsonValue& item = *entry.item;
        if (entry.kind == kSimItem_Fish) {
            FishState fish;
            for (uint32_t i = 0; i < kFish_Count; ++i)
                fish[i] = y[entry.position + i];
            AddPerDay(total, FishWaterRates(*this, water, fish, item));
        } else if (entry.kind == kSimItem_Plant) {
            AddPerDay(total, PlantPhotosynthesis(*this, water, species, item));
        } else if (entry.chem) {
            const DecorationChem chem = {y[entry.position], y[entry.position + 1]};
            AddPerDay(total, DecorationReleaseRates(*this, water, chem, item));
        }
    }

    AddAll(total, HeatBalance(water[kWater_T]));
    AddAll(total, SimState::GasExchange(*this, water, species));
    const SimRates nitrification = SimState::NitrificationRates(*this, water, species);
    for (uint32_t i = 0; i < kRate_Count; ++i)
        total[i] += nitrification[i] / kSecondsPerDay;
    AddAll(total, SimState::CalciteRate(*this, water, species));
    return total;
}

SimWater SimState::BalanceDerivatives(const TankSim& tank, const SimWater& water, const SimRates& r,
                                      const SimSpecies& species) {
    const double L = tank.litres;

    // Calcite: growth on the crystal surface, whose area follows the two-thirds power of the mass, and
    // new nuclei above saturation. Calcium and inorganic carbon leave the water at the same rate.
    double G = 0.0, dA = 0.0;
    if (water[kWater_T] > 0.0) {
        const SimCalciteTerms calcite = SimState::CalciteTerms(tank, water, species);
        const double CCM = water[kWater_CCM], CCA = water[kWater_CCA];
        if (CCM > 0.0 && CCA > 0.0) {
            G = calcite.rateFactor * (calcite.omega - 1.0) / 1000.0 * CCA;
            dA = G / CCM * (2.0 / 3.0 * CCA);
        }
        if (calcite.omega > 1.0) {
            const double z = std::pow(calcite.omega - 1.0, 2.7) * L * 1000.0 * 35000.0;
            dA = dA + 3.37e-13 * z;
            G = G + 4.98e-22 * z;
        }
    }

    const double dP = FoodDecay(water[kWater_PRO], L);
    SimWater d = {};
    d[kWater_T] = L == 0.0 ? 0.0
                           : (r[kRate_QCD] + r[kRate_QEV] + r[kRate_QTR] + r[kRate_QIL] + r[kRate_QMW] + r[kRate_QTW]) /
                                 (kHeatCapacityPerLitre * L);
    d[kWater_DO] = r[kRate_ROD] + r[kRate_RMO] + r[kRate_RPO] - 1.5 * r[kRate_RAO] - 0.5 * r[kRate_RNO];
    d[kWater_DIC] = r[kRate_RCD] + r[kRate_RMC] - 0.8 * r[kRate_RPO] - G;
    d[kWater_TNO2] = r[kRate_RAO] - r[kRate_RNO];
    d[kWater_TNO3] = r[kRate_RNO];
    d[kWater_TAN] = r[kRate_RAD] + r[kRate_RMA] - r[kRate_RAO] + kAmmoniaPerProtein * dP;
    d[kWater_PRO] = r[kRate_ProteinInput] - dP;
    d[kWater_FAT] = r[kRate_FatInput] - FoodDecay(water[kWater_FAT], L);
    d[kWater_CAR] = r[kRate_CarbInput] - FoodDecay(water[kWater_CAR], L);
    d[kWater_DOM] = r[kRate_RDM];
    // Bacterial biomass grows by 0.22 (AOB) and 0.23 (NOB) per 14 g of nitrogen oxidised.
    d[kWater_AOB] = r[kRate_RAO] * 14.0 / 0.22 - water[kWater_AOB] * kBacteriaDieOff;
    d[kWater_NOB] = r[kRate_RNO] * 14.0 / 0.23 - water[kWater_NOB] * kBacteriaDieOff;
    d[kWater_TCA] = -r[kRate_CaUptake] - G;
    d[kWater_TMG] = -r[kRate_MgUptake];
    d[kWater_CCM] = G;
    d[kWater_CCA] = dA;
    return d;
}
