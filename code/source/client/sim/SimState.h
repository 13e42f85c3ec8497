// The simulation state of a tank, and the model's operations on a state's water: speciation, the
// sums derived from it, and the water processes.
#pragma once
#include "sim/SimEquilibria.h"
#include "sim/SimGas.h"
#include "sim/SimHardware.h"
#include "sim/SimInfo.h"
#include "sim/SimRates.h"
#include "sim/SimSpecies.h"
#include "sim/SimWater.h"

class JsonValue;
class TankSim;

// What calcite's growth and dissolution depend on, shared by its rate and by the water balance.
struct SimCalciteTerms {
    double omega;       // saturation: ion activity product over the solubility product
    double rateFactor;  // 3.454e-5 k1 aH + 0.05115 k2 aC + 1.19e-7 k3, per unit of crystal surface
};

// The state of one tank in this order; a new state is all zero (value-initialised). The operations
// are static members: pure functions of the water totals, the tank record and the inputs they are
// given, keeping no state between calls apart from the cached species indices.
struct SimState {
    SimWater water;
    SimSpecies species;
    SimGas gas;
    SimHardware hardware;
    SimRates rates;
    SimInfo info;

    // Writes the state into a tank's "sim" object: gets or creates its objects "dyn", "g", "aq",
    // "hw", "r" and "info" in this order and writes the water, gas, species, hardware inputs, rates
    // and figures into them, replacing members of the same name and keeping the others.
    void Write(JsonValue& sim) const;

    // Splits the totals into the 46 dissolved species at the water's temperature: 120 iterations of a
    // bracketed search for the hydrogen-ion activity that balances the charge, each iteration with
    // closed-form species. Water without any amount gives all species 0.
    static SimSpecies Speciate(const SimWater& water);
    // The same with given equilibrium constants in place of the database's.
    static SimSpecies SpeciateWith(const SimWater& water, const SimEquilibria& k);

    // Amount of all dissolved matter: species 0 to 41, chloride, nitrate, oxygen, nitrogen and a
    // thousandth of the organic matter.
    static double TotalAmount(const SimWater& water, const SimSpecies& species);
    // Σ amount × z² over the charged species (KSO4- left out), chloride and nitrate.
    static double SumCZ2(const SimWater& water, const SimSpecies& species);
    // Σ amount × z over the same set.
    static double Charge(const SimWater& water, const SimSpecies& species);
    // Total amount, alkalinity, charge, charge-squared sum, ionic strength and pH.
    static SimInfo ComputeInfo(const SimWater& water, const SimSpecies& species);
    // Ionic strength of the water on the mole-fraction scale, SumCZ2 x 27.6732 / N; 0 when the water
    // holds no amount.
    static double IonicStrength(const SimWater& water, const SimSpecies& species);

    // Water processes. Each returns a whole rate record with only its own entries set.
    // Exchange of O2, CO2 and NH3 with the tank's air through the boundary layer (ROD, RCD, RAD), per
    // second; all 0 while the tank's DZH is 0.
    static SimRates GasExchange(const TankSim& tank, const SimWater& water, const SimSpecies& species);
    // Calcite growth on the crystals and nucleation above saturation (RCM), per second; 0 at T = 0.
    static SimRates CalciteRate(const TankSim& tank, const SimWater& water, const SimSpecies& species);
    // The saturation and the surface rate factor of calcite at the water's temperature and the
    // tank's air pressure; both 0 at T = 0.
    static SimCalciteTerms CalciteTerms(const TankSim& tank, const SimWater& water, const SimSpecies& species);
    // Ammonia and nitrite oxidation by the bacteria (RAO, RNO), per day.
    static SimRates NitrificationRates(const TankSim& tank, const SimWater& water, const SimSpecies& species);

    // Time derivative of the water per second from the tank's summed rates: heat over the water's heat
    // capacity, the oxygen, carbon and nitrogen balances, decay of dissolved food (none without
    // volume), die-off of the nitrifying bacteria, and calcite growth and nucleation, which take
    // calcium and inorganic carbon out of the water alike.
    static SimWater BalanceDerivatives(const TankSim& tank, const SimWater& water, const SimRates& rates,
                                       const SimSpecies& species);
};
