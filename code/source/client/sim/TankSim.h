// TankSim: the runtime simulation record of one tank: dimensions, hardware slots, history and state.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "sim/SimEquilibria.h"
#include "sim/SimHistory.h"
#include "sim/SimState.h"

// Hardware slots of a tank record; the model reads the lamp, filter and heater, the others carry
// item ids only.
enum SimHardwareSlot : uint32_t {
    kSlot_Unused = 0,
    kSlot_Lamp = 1,
    kSlot_Filter = 2,
    kSlot_Heater = 3,
    kSlot_Feeder = 4,
    kSlot_AirPump = 5,
    kSlot_Sensor = 6,
    kSlot_Count = 7
};

// Lengths of the state vector: the water, then per fish and per decoration with a chemistry.
constexpr uint32_t kSimWaterEntries = kWater_Count;
constexpr uint32_t kSimFishEntries = 11;
constexpr uint32_t kSimDecorationEntries = 2;

// Longest span of game time that one step integrates: a longer dt (a script may set any game speed)
// is cut to it, which keeps a step at 2048 sub-steps at most.
constexpr double kSimMaxStepSeconds = 86400.0;

// How a step integrates: under error control (the game's), or in the fixed sub-steps alone (kept for
// reference runs and comparisons).
enum SimIntegrator : uint32_t {
    kSimIntegrator_Controlled = 0,
    kSimIntegrator_Fixed = 1,
};

// out[i] = a[i] x x + b[i] for i below n; out may be b.
void AddScaledVectors(uint32_t n, double* out, const double* a, double x, const double* b);

// One per tank, kept by the tanks database in list order. Built from the tank's JSON record; the
// tank's record, the inventory items lying in the tank and their prototypes are the only inputs,
// and the record keeps no pointer to any of them between calls (they are found again by id).
// Copies copy the plain fields and the state and copy the three history values.
class TankSim {
public:
    // A record of id 0 with unit dimensions, empty slots, nil history and an all-zero state.
    TankSim();
    // Construct: the record of a tank JSON record (see Construct).
    explicit TankSim(const JsonValue& tank);
    // Destroy: releases the history values.
    ~TankSim() = default;
    TankSim(const TankSim&) = default;
    TankSim(TankSim&&) noexcept = default;
    TankSim& operator=(const TankSim&) = default;
    TankSim& operator=(TankSim&&) noexcept = default;

    // Rebuilds the record from the tank's JSON: "id"; "dimensions.width", "height", "depth",
    // "liters" (1 when missing) and the three face areas; the slots from "hardware.lampid" and the
    // other slot ids; the water and gas of a complete "sim" block (with "dyn", "aq", "g", "r" and
    // "hw"; a gas member that is missing takes the standard air's value), else tap water for the
    // volume under standard air; a copy of "history" with every series cut to its newest 120
    // samples. Then SetState.
    void Construct(const JsonValue& tank);
    // Releases the history values; the rest of the record stays.
    void Destroy();

    // Installs a water and gas state and recomputes what follows from them: the species, the
    // hardware inputs, the process rates and the water figures.
    void SetState(const SimWater& water, const SimGas& gas);

    // Length of the state vector: 27 + 11 per fish + 2 per decoration with a chemistry among the
    // items lying in this tank.
    uint32_t StateSize() const;

    // Advances the tank by dt seconds of game time (0 for a paused game): reloads the water from the
    // tank's "sim.dyn", integrates, writes back and samples the history into the tank's "history".
    // A dt that is not finite counts as 0, and one above kSimMaxStepSeconds as that much, so a step's
    // work stays bounded. Nothing happens when the tank's record is not in the tanks database.
    void Step(double dt);
    // Writes the hardware slot ids into the tank's "hardware" object and the state into its "sim"
    // object, each created when missing; nothing when the tank is not in the tanks database.
    void WriteBack();
    // Fills y (length n) with the water and, in walk order, each fish's state and each chemistry
    // decoration's stocks as their items hold them.
    void PackState(double* y, uint32_t n) const;
    // The derivative dy/dt of a state y of length n, per second, at the record's gas and hardware
    // inputs; changes nothing in the record.
    void Derivative(double* out, const double* y, uint32_t n) const;
    // The derivative as above; species receives the speciation of y's water (n >= 27).
    void Derivative(double* out, const double* y, uint32_t n, SimSpecies& species) const;
    // Integrates the packed state over dt with the classical fourth-order Runge-Kutta method in
    // equal sub-steps of dt / 2^m, the largest such below 60 s, under error control: a sub-step
    // whose error estimate is over the tolerance, or that produces a value that is not finite or
    // is negative, is refused and taken again in halves, and halves are joined again once the error
    // allows. Where every sub-step passes, the result is that of the fixed sub-steps. Then
    // ApplyState, also when dt is not positive. The fixed method instead when integrator says so.
    void Integrate(double dt);
    // The fixed method alone: equal sub-steps of dt / 2^m, the largest such below limit (60 s in
    // the game), every entry clamped at 0 after each stage; then ApplyState.
    void IntegrateFixed(double dt, double limit = 60.0);
    // Installs an integrated state y of length n and gives every fish, plant and chemistry
    // decoration of the tank its update for a step of dt seconds.
    void ApplyState(double dt, const double* y, uint32_t n);
    // As above with the speciation of y's water already known.
    void ApplyState(double dt, const double* y, uint32_t n, const SimSpecies& species);
    // Installs the water of y and its speciation, then recomputes the hardware inputs, the process
    // rates and the water figures.
    void UpdateDerived(const double* y, uint32_t n, const SimSpecies& species);

    // Hardware models, run in this order between integrations. Each reads its slot's inventory item
    // and prototype, writes the item's "hardware.sim_..." members and sets its SimHardware inputs.
    // Lamp: colour, EV and PAR; without a lamp EV = PAR = 0 and white light.
    void UpdateLamp();
    // Filter: PPV and VG from the water flow and the venturi's air; both 0 without a filter.
    void UpdateFilter();
    // Heater: the thermostat with 0.5 K hysteresis either side of the set point, stand-by 0.5 W.
    void UpdateHeater();
    // Boundary layer: DZ from the pumping power, DZH from the mixing height and the air velocity.
    void UpdateGasTransfer();
    // The four models in their order.
    void UpdateHardware();

    // Heat flows of the tank at water temperature T (QCD, QEV, QTR, QIL, QMW, QTW), W.
    SimRates HeatBalance(double T) const;

    // Sum of every process for the state y of length n (the water its first 27 entries) and the
    // water's speciation, per second: the fish, plants and decorations (per day, divided by 86400),
    // the heat balance, the gas exchange, nitrification (per day) and calcite, in this order.
    SimRates ProcessRates(const double* y, uint32_t n, const SimSpecies& species) const;

    // The water of a new tank: tap water for the volume.
    SimWater TapWater() const;
    // Water read from the tank's JSON as the record may install it: a water with an entry that is
    // not a finite number is replaced by tap water, and the log says so.
    SimWater SoundWater(const SimWater& stored);

    // The tank's JSON record in the tanks database, for writing, or the shared nil.
    JsonValue* TankJson() const;

    // SimState::Speciate of the water. The last water speciated and its result are kept: a step
    // starts from the water the previous step ended with, whose speciation is known already.
    SimSpecies Speciate(const SimWater& water) const;

    int32_t id = 0;
    double width = 1.0, height = 1.0, depth = 1.0;  // cm
    double litres = 1.0;
    double area_wh = 1.0, area_dh = 1.0, area_dw = 1.0;   // cm², fixed at construction
    uint32_t hardware[kSlot_Count] = {};                  // inventory item id by slot, 0 = empty
    SimHistory history;
    SimState state{};

    SimIntegrator integrator = kSimIntegrator_Controlled;
    double fixedSubStepLimit = 60.0;  // the fixed method's sub-steps stay below this, s
    // Set when the water stored in the tank's JSON was not finite and the record took tap water in
    // its place; until the next write-back replaces it, a step does not read (and report) it again.
    bool storedWaterReplaced = false;
    // The sub-step the error control last found good, carried from one step to the next so that a
    // calm tank keeps its long sub-steps and a busy one does not learn its short ones anew; 0 before
    // the first controlled sub-step.
    double goodSubStep = 0.0;
    // Game time integrated since the last error estimate, s.
    double unestimatedTime = 0.0;

private:
    // The inputs and result of the last speciation (Speciate); used when the next one's water and
    // constants are the same bits.
    struct Speciation {
        SimWater water;
        SimEquilibria constants;
        SimSpecies species;
        bool known = false;
    };
    mutable Speciation lastSpeciation;
};
