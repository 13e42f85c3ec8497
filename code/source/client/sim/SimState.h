// Operations of the tank model on a state's water: speciation and the sums derived from it.
#pragma once
#include "sim/SimEquilibria.h"
#include "sim/SimInfo.h"
#include "sim/SimSpecies.h"
#include "sim/SimWater.h"

// The water model's operations are static members: they are pure functions of the water totals and
// keep no state between calls apart from the cached species indices.
struct SimState {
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
};
