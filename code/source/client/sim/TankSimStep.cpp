// TankSim: the state vector, its derivative, the Runge-Kutta integrator, the step and the write-back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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

// Holds every entry at 0 or above; a NaN becomes 0 as well (the fixed method's clamp: under error
// control only finite values reach it).
void ClampAtZero(uint32_t n, double* y) {
    for (uint32_t i = 0; i < n; ++i)
        y[i] = y[i] > 0.0 ? y[i] : 0.0;
}

// Error control: a sub-step passes when its estimated error in every entry is within the relative
// tolerance of the entry's size plus the entry's absolute tolerance.
constexpr double kRelativeTolerance = 1e-6;
// Absolute tolerances: amounts of the water, per litre of tank (mol); fish and decoration entries.
constexpr double kAbsoluteTolerancePerLitre = 1e-9;
constexpr double kAbsoluteTolerance = 1e-9;
// Sub-steps are halved down to this length at the shortest, s.
constexpr double kShortestSubStep = 1.0 / 1024.0;
// Halvings below the fixed sub-step at most, whatever the step's length.
constexpr uint32_t kMaxExtraLevels = 40;
// Sub-steps one step may try beyond four times the fixed method's count.
constexpr uint64_t kExtraSubStepBudget = 1024;
// The good sub-step may pass the fixed one (below a minute): then shorter sub-steps go without an
// estimate of their own for a while (see Integrate). Ten minutes at most, so an estimate comes at
// least that often.
constexpr double kLongestGoodSubStep = 600.0;

enum SubStepCheck { kSubStep_Good, kSubStep_Negative, kSubStep_NotFinite, kSubStep_OverTolerance };

// Checks a stage or a sub-step's result before it is used: every entry finite, and none that was
// above 0 at the start of the sub-step below 0 by more than its tolerance. What passes is clamped at
// 0 as the fixed method clamps: a slightly negative amount is within the error allowed, and an
// amount that already was 0 and is still drawn on stays at 0 however short the sub-step (the model
// holds it there). On the last resort a negative entry is clamped too.
SubStepCheck CheckStage(uint32_t n, double* z, const double* start, const double* tolerance, bool lastResort) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(z[i]))
            return kSubStep_NotFinite;
        if (z[i] < -tolerance[i] && start[i] > 0.0 && !lastResort)
            return kSubStep_Negative;
    }
    ClampAtZero(n, z);
    return kSubStep_Good;
}

// The absolute tolerance of every entry of a state of length n in a tank of the given volume.
void AbsoluteTolerances(uint32_t n, double litres, double* tolerance) {
    const double amount = litres > 0.0 ? kAbsoluteTolerancePerLitre * litres : kAbsoluteTolerance;
    for (uint32_t i = 0; i < n; ++i)
        tolerance[i] = i < kWater_Count ? amount : kAbsoluteTolerance;
    tolerance[kWater_T] = kAbsoluteTolerance;
}

// The largest error of a sub-step relative to what each entry may carry: the error of entry i is
// x (a[i] - b[i]), measured against its absolute tolerance plus the relative tolerance of the larger
// of its sizes before and after. Not finite when the estimate is not.
double ScaledError(uint32_t n, double x, const double* a, const double* b, const double* before,
                   const double* after, const double* tolerance) {
    double worst = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double size = std::max(std::fabs(before[i]), std::fabs(after[i]));
        const double e = std::fabs(x * (a[i] - b[i])) / (tolerance[i] + kRelativeTolerance * size);
        if (!(e <= worst))
            worst = e;  // a NaN stays
        if (std::isnan(worst))
            return worst;
    }
    return worst;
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
    SimSpecies species;
    Derivative(out, y, n, species);
}

void TankSim::Derivative(double* out, const double* y, uint32_t n, SimSpecies& species) const {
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
    species = Speciate(water);
    const SimRates rates = ProcessRates(y, n, species);
    const SimWater change = SimState::BalanceDerivatives(*this, water, rates, species);
    std::memcpy(out, change.value, sizeof change.value);
}

void TankSim::IntegrateFixed(double dt, double limit) {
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
        if (!(limit > 0.0))
            limit = 60.0;
        double h = dt;
        uint32_t count = 1;
        while (h >= limit && count < (1u << 30)) {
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

void TankSim::Integrate(double dt) {
    if (integrator == kSimIntegrator_Fixed) {
        IntegrateFixed(dt, fixedSubStepLimit);
        return;
    }
    const uint32_t n = StateSize();
    if (!(dt > 0.0) || n < kSimWaterEntries) {
        Array<double> y;
        y.Resize(n);
        PackState(y.Data(), n);
        ApplyState(dt, y.Data(), n);
        return;
    }
    Array<double> vectors;
    vectors.Resize(10 * n);
    double* y = vectors.Data();
    double* z = y + n;
    double* k1 = z + n;
    double* k2 = k1 + n;
    double* k3 = k2 + n;
    double* k4 = k3 + n;
    double* s = k4 + n;
    double* next = s + n;
    double* k5 = next + n;
    double* tolerance = k5 + n;
    PackState(y, n);
    AbsoluteTolerances(n, litres, tolerance);

    // Sub-step levels: level l takes sub-steps of dt / 2^l. The base level is the fixed method's;
    // deeper levels split its sub-steps in halves down to the shortest sub-step. Positions count
    // sub-steps of the deepest level, so halves join again only where they started together and the
    // base sub-steps are taken exactly where the fixed method takes them.
    uint32_t base = 0;
    while (std::ldexp(dt, -int(base)) >= 60.0)
        ++base;
    uint32_t deepest = base;
    while (deepest < base + kMaxExtraLevels && std::ldexp(dt, -int(deepest + 1)) >= kShortestSubStep)
        ++deepest;
    uint32_t level = base;
    if (goodSubStep > 0.0)
        while (level < deepest && std::ldexp(dt, -int(level)) > goodSubStep)
            ++level;
    const uint64_t total = uint64_t(1) << deepest;

    // k1 is the derivative at y, and species its speciation, while known: an error estimate leaves
    // them for the next sub-step (or for ApplyState), a sub-step taken without one does not.
    SimSpecies species, nextSpecies;
    bool known = false;
    uint64_t position = 0;
    // The work of one step stays bounded: real tanks take at most a few hundred sub-steps more than
    // the fixed method, even in their first minutes; a state that needs more stops where it is.
    const uint64_t budget = (uint64_t(4) << base) + kExtraSubStepBudget;
    for (uint64_t attempt = 0; position < total && attempt < budget; ++attempt) {
        const double h = std::ldexp(dt, -int(level));
        const uint64_t span = uint64_t(1) << (deepest - level);
        if (!known) {
            Derivative(k1, y, n, species);
            known = true;
        }
        // The shortest sub-step is taken as the fixed method takes it (clamped), unless it goes
        // beyond what finite numbers hold.
        const bool lastResort = level == deepest;
        SubStepCheck check = kSubStep_Good;
        AddScaledVectors(n, z, k1, h / 2.0, y);
        check = CheckStage(n, z, y, tolerance, lastResort);
        if (check == kSubStep_Good) {
            Derivative(k2, z, n);
            AddScaledVectors(n, z, k2, h / 2.0, y);
            check = CheckStage(n, z, y, tolerance, lastResort);
        }
        if (check == kSubStep_Good) {
            Derivative(k3, z, n);
            AddScaledVectors(n, z, k3, h, y);
            check = CheckStage(n, z, y, tolerance, lastResort);
        }
        if (check == kSubStep_Good) {
            Derivative(k4, z, n);
            AddScaledVectors(n, s, k2, 2.0, k1);
            AddScaledVectors(n, s, k3, 2.0, s);
            AddScaledVectors(n, s, k4, 1.0, s);
            AddScaledVectors(n, next, s, h / 6.0, y);
            check = CheckStage(n, next, y, tolerance, lastResort);
        }
        // A sub-step of at most a quarter of the good one has a quarter of its length's error to
        // the fourth power: it needs no estimate of its own, as long as one was made within the last
        // good sub-step's length of game time (short game steps at a high frame rate).
        const bool estimate = !(4.0 * h <= goodSubStep && unestimatedTime + h <= goodSubStep);
        double error = 0.0;
        if (check == kSubStep_Good && estimate) {
            // The third-order solution that shares these stages and the derivative at the new state
            // differs from the fourth-order one by h/6 (k4 - k5); that derivative is the next
            // sub-step's first stage.
            Derivative(k5, next, n, nextSpecies);
            error = ScaledError(n, h / 6.0, k4, k5, y, next, tolerance);
            if (!(error <= 1.0) && !lastResort)
                check = kSubStep_OverTolerance;
            if (!std::isfinite(error) && lastResort)
                check = kSubStep_NotFinite;  // the next sub-step could not start
        }

        if (check == kSubStep_Good) {
            std::memcpy(y, next, sizeof(double) * n);
            position += span;
            if (estimate) {
                std::swap(k1, k5);
                species = nextSpecies;
                unestimatedTime = 0.0;
                // The next good sub-step, with the usual safety margin on the error's fourth root,
                // growing by at most 4 at a time (from the good sub-step known before where the
                // fixed sub-step, not the error, held this one back).
                const double proposal = error > 0.0 ? 0.9 * h * std::pow(error, -0.25) : kLongestGoodSubStep;
                const double growth = 4.0 * (level == base ? std::max(h, goodSubStep) : h);
                goodSubStep = std::min(std::min(proposal, growth), kLongestGoodSubStep);
            } else {
                known = false;
                unestimatedTime += h;
            }
            while (level > base && std::ldexp(dt, -int(level - 1)) <= goodSubStep &&
                   position % (uint64_t(2) << (deepest - level)) == 0)
                --level;
        } else if (!lastResort) {
            double shorter = h / 2.0;
            if (check == kSubStep_OverTolerance && std::isfinite(error))
                shorter = std::min(shorter, 0.9 * h * std::pow(error, -0.25));
            while (level < deepest && std::ldexp(dt, -int(level)) > shorter)
                ++level;
            goodSubStep = std::ldexp(dt, -int(level));
        } else {
            // Even the shortest sub-step does not keep the numbers finite: the tank keeps the last
            // state that was good and its time goes on without it.
            break;
        }
    }
    if (known)
        ApplyState(dt, y, n, species);
    else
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
    ApplyState(dt, y, n, Speciate(WaterOf(y)));
}

void TankSim::ApplyState(double dt, const double* y, uint32_t n, const SimSpecies& species) {
    if (n < kSimWaterEntries)
        return;
    const SimWater water = WaterOf(y);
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
    storedWaterReplaced = false;
}

void TankSim::Step(double dt) {
    if (!std::isfinite(dt))  // a script can set any game speed; such a step is taken as a pause
        dt = 0.0;
    if (dt > kSimMaxStepSeconds)
        dt = kSimMaxStepSeconds;
    JsonValue* tank = WritableTank(*this);
    if (!tank)
        return;
    if (const JsonValue* dyn = tank->Find("sim.dyn")) {  // changes the game made to the stored water
        const SimWater stored = SimWater::Read(*dyn);
        bool finite = true;
        for (uint32_t i = 0; i < kWater_Count; ++i)
            finite = finite && std::isfinite(stored[i]);
        if (finite || !storedWaterReplaced) {  // the water replaced already is not reported twice
            const SimWater sound = SoundWater(stored);
            // Water the game changed (a water change, a medication) may start fast processes: the
            // error control starts again from an estimate at the whole sub-step.
            if (std::memcmp(sound.value, state.water.value, sizeof sound.value) != 0)
                goodSubStep = 0.0;
            state.water = sound;
        }
    }

    Integrate(dt);
    WriteBack();

    tank = WritableTank(*this);
    if (!tank)
        return;
    history.time = g_gameDatabases.ClockTime();
    history.current.Merge(*tank->Find("sim"));
    // The tank's "history" shares the record's tree; letting go of it first leaves the sampler the
    // only owner, so it appends to the series in place instead of copying them.
    if (JsonValue* stored = tank->AddMember("history"))
        stored->Clear();
    history.Update(dt);
    history.Store(*tank->GetOrAddObject("history"));
}
