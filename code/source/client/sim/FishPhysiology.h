// Fish physiology: the bioenergetics of a fish's body, its exchange with the water and the update of
// its item after every step.
#pragma once
#include <cstdint>

#include "sim/FishState.h"
#include "sim/SimRates.h"
#include "sim/SimSpecies.h"
#include "sim/SimWater.h"

class JsonValue;
class TankSim;

// Indices of the bioenergetic coefficients that the rates read by name; the others are the
// conversion factors of the pools into body mass, fat and protein (1 to 17) and a spare (21).
enum FishCoefficient : uint32_t {
    kBio_Growth = 0,          // growth demand of the body, per day
    kBio_EggProduction = 18,  // egg production of a female, per day
    kBio_EggRelease = 19,     // release of ovulated eggs (already divided by 86400 once)
    kBio_Uptake = 20,         // uptake factor α of the pools
    kBio_dGLUCBL = 22,        // derivatives of the carbohydrate, amino-acid and fat pools
    kBio_dAMINBL = 23,
    kBio_dFATBLO = 24,
    kBio_dPRO = 25,           // derivative of body protein
    kBio_dFAT = 26,           // derivative of body fat
    kBio_dW = 27,             // derivative of body mass, eggs included
    kBio_Count = 28
};

// The 28 coefficients c0 ... c27 of a fish's bioenergetics.
struct FishCoefficients {
    double c[kBio_Count];

    // A coefficient, by its index.
    double& operator[](uint32_t index) { return c[index]; }
    double operator[](uint32_t index) const { return c[index]; }
};

// The bioenergetics of a fish in the given water (its temperature and dissolved food). A body without
// mass (highest mass 0, as at age 0) or a prototype adult mass of 0 has no growth demand and no
// maintenance: c0 and the maintenance term are 0 instead of the NaN of their logarithm and power.
FishCoefficients FishBioenergetics(const SimWater& water, const FishState& fish, const JsonValue& item,
                                   const JsonValue& prototype);

// Derivatives of the fish's 11 entries, per day: health from the item's "stress", body and pools from
// the bioenergetics, length from the highest mass. All 0 for a dead fish (health not above 0).
FishState FishRates(const SimWater& water, const FishState& fish, const JsonValue& item);
// The same with the item's prototype given.
FishState FishRates(const SimWater& water, const FishState& fish, const JsonValue& item, const JsonValue& prototype);

// The fish's exchange with the water, per day: RMO, RMC and RMA, and (for a free-swimming fish, not a
// larva) the dissolved fat, protein and carbohydrate it takes up as negative entries 4, 5 and 6. All
// 0 for a dead fish.
SimRates FishWaterRates(const TankSim& tank, const SimWater& water, const FishState& fish, const JsonValue& item);
// The same with the item's prototype given.
SimRates FishWaterRates(const TankSim& tank, const SimWater& water, const FishState& fish, const JsonValue& item,
                        const JsonValue& prototype);

// After an integration of dt seconds: writes the integrated body (held above the hatching mass), the
// six stress terms, the combined stress, SAT, the spawning condition OCOND and the water exchange into
// the item's "sim" object, and "age", "stress", "stressm", "stressw" and "health" into the item. Reads
// N and pH from the tank's SimInfo. Nothing happens for an item that is not an object.
void FishStep(const TankSim& tank, double dt, const SimWater& water, const SimSpecies& species, JsonValue& item,
              const FishState& fish);
// The same with the item's prototype given.
void FishStep(const TankSim& tank, double dt, const SimWater& water, const SimSpecies& species, JsonValue& item,
              const FishState& fish, const JsonValue& prototype);
