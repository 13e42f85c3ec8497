// Decorations with a chemistry: organic matter they leach and hardness their ion exchanger binds.
#pragma once
#include "core/JsonValue.h"
#include "sim/SimRates.h"
#include "sim/SimWater.h"

class TankSim;

// The two state entries of a decoration whose prototype has "chem", in the units of the
// prototype's "chem.DOM" and "chem.IOX". Also the form of their derivative.
struct DecorationChem {
    double DOM;     // organic matter still held
    double IOX;     // ion-exchange capacity still left

    // The item's "sim.DOM" and "sim.IOX" (0 when missing) when it has a "sim" object; else its
    // prototype's "chem.DOM" and "chem.IOX": a new decoration starts full.
    static DecorationChem Read(const JsonValue& item);
    // Stores the stocks as "DOM" and "IOX" in the item's "sim" object, created when missing;
    // nothing for a value that is not an item object.
    static void Write(JsonValue& item, const DecorationChem& chem);
};

// What a decoration gives the water and takes from it, per day (RDM and the calcium and magnesium
// uptakes): in proportion to its area ("chem.area", times the floor area for "ground") and to the
// square of the part of each stock left.
SimRates DecorationReleaseRates(const TankSim& tank, const SimWater& water, const DecorationChem& chem,
                                const JsonValue& item);
// The derivative of the decoration's own stocks per day; the area is "chem.area" as it stands.
DecorationChem DecorationLeachRates(const TankSim& tank, const SimWater& water, const DecorationChem& chem,
                                    const JsonValue& item);
