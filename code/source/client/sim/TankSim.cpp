// TankSim: building the record from a tank's JSON, installing a state, and the state's length.
#include "sim/TankSim.h"

#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "gamedb/GameDatabases.h"
#include "sim/SimItemWalk.h"

namespace {
// Slot ids as a tank's "hardware" object names them.
struct SlotKey {
    SimHardwareSlot slot;
    const char* path;
};
const SlotKey kSlotKeys[] = {
    {kSlot_Lamp, "hardware.lampid"},       {kSlot_AirPump, "hardware.airpumpid"},
    {kSlot_Filter, "hardware.filterid"},   {kSlot_Heater, "hardware.heaterid"},
    {kSlot_Feeder, "hardware.feederid"},   {kSlot_Sensor, "hardware.sensorid"},
};

// The air of a new tank: 20 °C at 1 atm.
const SimGas kStandardAir = {{293.15, 101325.0, 0.21141, 0.00036}};

// The gas of a stored "g" block; a member that is missing, no number or not finite takes the
// standard air's value rather than 0 K or 0 Pa, at which the heat and gas exchange would run away.
SimGas ReadGas(const JsonValue& g) {
    SimGas gas;
    for (uint32_t i = 0; i < kGas_Count; ++i) {
        gas[i] = JsonValue::GetDoubleOr(g.FindMember(SimGas::kKeys[i]), kStandardAir[i]);
        if (!std::isfinite(gas[i]))
            gas[i] = kStandardAir[i];
    }
    return gas;
}

bool HasCompleteSimBlock(const JsonValue& tank) {
    const JsonValue* sim = tank.Find("sim");
    if (!sim)
        return false;
    for (const char* block : {"dyn", "aq", "g", "r", "hw"}) {
        if (!sim->Find(block))
            return false;
    }
    return true;
}
}  // namespace

TankSim::TankSim() = default;

TankSim::TankSim(const JsonValue& tank) {
    Construct(tank);
}

void TankSim::Construct(const JsonValue& tank) {
    history.current.Clear();
    history.previous.Clear();
    history.history.Clear();
    history.time = 0.0;
    state = SimState{};

    int32_t tankId = 0;
    JsonValue::GetInt(tank.Find("id"), tankId);
    id = tankId;
    width = JsonValue::GetDoubleOr(tank.Find("dimensions.width"), 1.0);
    height = JsonValue::GetDoubleOr(tank.Find("dimensions.height"), 1.0);
    depth = JsonValue::GetDoubleOr(tank.Find("dimensions.depth"), 1.0);
    litres = JsonValue::GetDoubleOr(tank.Find("dimensions.liters"), 1.0);
    area_wh = width * height;
    area_dh = depth * height;
    area_dw = depth * width;

    for (uint32_t& slot : hardware)
        slot = 0;
    for (const SlotKey& key : kSlotKeys) {
        int32_t itemId = 0;
        JsonValue::GetInt(tank.Find(key.path), itemId);
        hardware[key.slot] = uint32_t(itemId);
    }

    SimWater water;
    SimGas gas;
    storedWaterReplaced = false;
    if (HasCompleteSimBlock(tank)) {
        water = SoundWater(SimWater::Read(*tank.Find("sim.dyn")));
        gas = ReadGas(*tank.Find("sim.g"));
    } else {  // a new tank, or one with only part of a "sim" block, starts with tap water
        water = TapWater();
        gas = kStandardAir;
    }
    SetState(water, gas);

    history.Load(tank.Find("history"));
}

SimWater TankSim::TapWater() const {
    SimWater water;
    water[kWater_T] = SimWater::kTapWaterPerLitre[kWater_T];
    for (uint32_t i = kWater_H2O; i < kWater_Count; ++i)
        water[i] = SimWater::kTapWaterPerLitre[i] * litres;
    return water;
}

SimWater TankSim::SoundWater(const SimWater& stored) {
    // A saved game from a run that broke down may hold "nan" or "inf"; stepping such water would
    // spread them to every figure of the tank, and the tank would never recover.
    for (uint32_t i = 0; i < kWater_Count; ++i) {
        if (!std::isfinite(stored[i])) {
            String message("TankSim: the stored water of tank ");
            message.AppendCString(FormatInt(id, 1, 10, 0, "-"));
            message.AppendCString(" holds values that are not finite numbers (\"");
            message.AppendCString(SimWater::kKeys[i]);
            message.AppendCString("\" first); the tank gets fresh tap water");
            LogMessage(kLogWarning, std::move(message));
            storedWaterReplaced = true;
            return TapWater();
        }
    }
    return stored;
}

void TankSim::Destroy() {
    history.current.Clear();
    history.previous.Clear();
    history.history.Clear();
}

void TankSim::SetState(const SimWater& water, const SimGas& gas) {
    state.water = water;
    state.gas = gas;
    const uint32_t n = StateSize();
    Array<double> y;
    y.Resize(n);
    PackState(y.Data(), n);
    UpdateDerived(y.Data(), n, Speciate(state.water));
}

uint32_t TankSim::StateSize() const {
    SimItemWalk walk(*this, 0xFFFFFFFFu);
    SimTankItem item;
    while (walk.Next(item)) {
    }
    return walk.Position();
}

void TankSim::UpdateHardware() {
    UpdateLamp();
    UpdateFilter();
    UpdateHeater();
    UpdateGasTransfer();
}

SimSpecies TankSim::Speciate(const SimWater& water) const {
    const SimEquilibria constants = SimEquilibria::At(water[kWater_T]);
    Speciation& last = lastSpeciation;
    if (last.known && std::memcmp(last.water.value, water.value, sizeof water.value) == 0 &&
        std::memcmp(&last.constants, &constants, sizeof constants) == 0)
        return last.species;
    last.species = SimState::SpeciateWith(water, constants);
    last.water = water;
    last.constants = constants;
    last.known = true;
    return last.species;
}

JsonValue* TankSim::TankJson() const {
    return g_gameDatabases.Tanks().Find(uint32_t(id));
}
