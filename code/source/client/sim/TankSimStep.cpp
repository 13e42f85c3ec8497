// TankSim: the state vector, its derivative, the Runge-Kutta integrator, the step and the write-back.
#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "gamedb/GameDatabases.h"
#include "sim/DecorationChem.h"
#include "sim/FishPhysiology.h"
#include "sim/FishState.h"
#include "sim/PlantPhysiology.h"
#include "sim/SimItemWalk.h"
#include "sim/TankSim.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The water part of a state vector.
SimWater WaterOf(const double* y) {
    SimWater water;
    std::memcpy(water.value, y, sizeof water.value);
    return water;
}

FishState FishOf(const double* y) {
    FishState fish;
    std::memcpy(fish.value, y, sizeof fish.value);
    return fish;
}

// Holds every entry at 0 or above; a NaN becomes 0 as well.
void ClampAtZero(uint32_t n, double* y) {
    for (uint32_t i = 0; i < n; ++i)
        y[i] = y[i] > 0.0 ? y[i] : 0.0;
}

// The tank's JSON record when it can be written: an object of the tanks database, never the shared
// nil that a failed lookup answers.
JsonValue* WritableTank(const TankSim& tank) {
    JsonValue* json = tank.TankJson();
    return json->IsObject() ? json : nullptr;
}

}  // namespace

void AddScaledVectors(uint32_t n, double* out, const double* a, double x, const double* b) {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * x + b[i];
}

void TankSim::PackState(double* y, uint32_t n) const {
    std::memset(y, 0, sizeof(double) * n);
    if (n < kSimWaterEntries)
        return;
    std::memcpy(y, state.water.value, sizeof state.water.value);
    SimItemWalk walk(*this, n);
    SimTankItem item;
    while (walk.Next(item)) {
        if (item.kind == kSimItem_Fish) {
            const FishState fish = FishState::FromItem(*item.item, *item.prototype);
            std::memcpy(y + item.position, fish.value, sizeof fish.value);
        } else if (item.chem) {
            const DecorationChem chem = DecorationChem::Read(*item.item);
            y[item.position] = chem.DOM;
            y[item.position + 1] = chem.IOX;
        }
    }
}

void TankSim::Derivative(double* out, const double* y, uint32_t n) const {
    std::memset(out, 0, sizeof(double) * n);
    if (n < kSimWaterEntries)
        return;
    const SimWater water = WaterOf(y);
    SimItemWalk walk(*this, n);
    SimTankItem item;
    while (walk.Next(item)) {
        if (item.kind == kSimItem_Fish) {
            const FishState rates = FishRates(water, FishOf(y + item.position), *item.item, *item.prototype);
            for (uint32_t i = 0; i < kSimFishEntries; ++i)
                out[item.position + i] = rates[i] / kSecondsPerDay;
        } else if (item.chem) {
            const DecorationChem chem{y[item.position], y[item.position + 1]};
            const DecorationChem leach = DecorationLeachRates(*this, water, chem, *item.item);
            out[item.position] = leach.DOM / kSecondsPerDay;
            out[item.position + 1] = leach.IOX / kSecondsPerDay;
        }
    }
    const SimSpecies species = SimState::Speciate(water);
    const SimRates rates = ProcessRates(y, n, species);
    const SimWater change = SimState::BalanceDerivatives(*this, water, rates, species);
    std::memcpy(out, change.value, sizeof change.value);
}

void TankSim::Integrate(double dt) {
    const uint32_t n = StateSize();
    Array<double> vectors;
    vectors.Resize(7 * n);
    double* y = vectors.Data();
    double* z = y + n;
    double* k1 = z + n;
    double* k2 = k1 + n;
    double* k3 = k2 + n;
    double* k4 = k3 + n;
    double* s = k4 + n;
    PackState(y, n);

    if (dt > 0.0) {
        // dt = 2^m h exactly, and the loop takes exactly 2^m sub-steps: counting down the remaining
        // time instead would leave a rounding remainder above 0 for many dt over a minute and add a
        // whole sub-step of game time.
        double h = dt;
        uint32_t count = 1;
        while (h >= 60.0) {
            h /= 2.0;
            count *= 2;
        }
        for (uint32_t step = 0; step < count; ++step) {
            Derivative(k1, y, n);
            AddScaledVectors(n, z, k1, h / 2.0, y);
            ClampAtZero(n, z);
            Derivative(k2, z, n);
            AddScaledVectors(n, z, k2, h / 2.0, y);
            ClampAtZero(n, z);
            Derivative(k3, z, n);
            AddScaledVectors(n, z, k3, h, y);
            ClampAtZero(n, z);
            Derivative(k4, z, n);
            AddScaledVectors(n, s, k2, 2.0, k1);
            AddScaledVectors(n, s, k3, 2.0, s);
            AddScaledVectors(n, s, k4, 1.0, s);
            AddScaledVectors(n, y, s, h / 6.0, y);
            ClampAtZero(n, y);
        }
    }
    ApplyState(dt, y, n);
}

void TankSim::UpdateDerived(const double* y, uint32_t n, const SimSpecies& species) {
    state.water = WaterOf(y);
    state.species = species;
    UpdateHardware();
    state.rates = ProcessRates(y, n, species);
    state.info = SimState::ComputeInfo(state.water, species);
}

void TankSim::ApplyState(double dt, const double* y, uint32_t n) {
    if (n < kSimWaterEntries)
        return;
    const SimWater water = WaterOf(y);
    const SimSpecies species = SimState::Speciate(water);
    UpdateDerived(y, n, species);
    SimItemWalk walk(*this, n);
    SimTankItem item;
    while (walk.Next(item)) {
        if (item.kind == kSimItem_Fish)
            FishStep(*this, dt, water, species, *item.item, FishOf(y + item.position), *item.prototype);
        else if (item.kind == kSimItem_Plant)
            PlantStep(*this, dt, *item.item, species, *item.prototype);
        else if (item.chem)
            DecorationChem::Write(*item.item, DecorationChem{y[item.position], y[item.position + 1]});
    }
}

void TankSim::WriteBack() {
    JsonValue* tank = WritableTank(*this);
    if (!tank)
        return;
    static const struct {
        const char* key;
        SimHardwareSlot slot;
    } kSlotIds[] = {
        {"lampid", kSlot_Lamp},     {"airpumpid", kSlot_AirPump}, {"filterid", kSlot_Filter},
        {"heaterid", kSlot_Heater}, {"feederid", kSlot_Feeder},   {"sensorid", kSlot_Sensor},
    };
    JsonValue* slots = tank->GetOrAddObject("hardware");
    for (const auto& id : kSlotIds)
        slots->AddMember(id.key)->SetDouble(double(hardware[id.slot]));
    state.Write(*tank->GetOrAddObject("sim"));
}

void TankSim::Step(double dt) {
    if (!std::isfinite(dt))  // a script can set any game speed; such a step is taken as a pause
        dt = 0.0;
    if (dt > kSimMaxStepSeconds)
        dt = kSimMaxStepSeconds;
    JsonValue* tank = WritableTank(*this);
    if (!tank)
        return;
    if (const JsonValue* dyn = tank->Find("sim.dyn"))  // changes the game made to the stored water
        state.water = SimWater::Read(*dyn);

    Integrate(dt);
    WriteBack();

    tank = WritableTank(*this);
    if (!tank)
        return;
    history.time = g_gameDatabases.ClockTime();
    history.current.Merge(*tank->Find("sim"));
    history.Update(dt);
    history.Store(*tank->GetOrAddObject("history"));
}
