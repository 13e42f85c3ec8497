// Plant physiology: photosynthesis from light and carbon dioxide, and the update of a plant's item
// after every step (size, stress, growth while it has "magic").
#pragma once

#include "sim/SimRates.h"
#include "sim/SimSpecies.h"
#include "sim/SimWater.h"

class JsonValue;
class TankSim;

// Net oxygen production of a plant (RPO, per day) at the tank's PAR and the water's CO2: gross
// photosynthesis less respiration, scaled by the plant's size. Only a plant whose item has a non-zero
// "health" member photosynthesises or respires; the others give all 0. The prototype is looked up by
// the item's "id".
SimRates PlantPhotosynthesis(const TankSim& tank, const SimWater& water, const SimSpecies& species,
                             const JsonValue& item);
// The same with the item's prototype given.
SimRates PlantPhotosynthesis(const TankSim& tank, const SimWater& water, const SimSpecies& species,
                             const JsonValue& item, const JsonValue& prototype);

// After a step of dt seconds: writes the plant's size "L" and "W", its stress terms "SH" and "ST" and
// its "RPO" into the item's "sim" object; spends "magic" to grow "age" by up to dt / 57600; adds to
// "stress", "stressm" and "stressw"; a stress of exactly 1 sets "health" to 0. Reads the pH from the
// tank's SimInfo and the temperature and water from its SimWater. Nothing happens for an item that
// is not an object.
void PlantStep(const TankSim& tank, double dt, JsonValue& item, const SimSpecies& species);
// The same with the item's prototype given.
void PlantStep(const TankSim& tank, double dt, JsonValue& item, const SimSpecies& species,
               const JsonValue& prototype);
