// Hardware models of a tank: lamp, filter with venturi air, heater thermostat and the gas transfer.
#include <cmath>

#include "gamedb/GameDatabases.h"
#include "sim/TankSim.h"

namespace {
const double kTwoPi = 6.283185307179586;
const int64_t kSecondsPerDay = 86400;

// The installed item of a slot and its prototype; both the shared nil for an unknown id.
struct Installed {
    JsonValue* item;
    const JsonValue* prototype;
    JsonValue* hardware;    // the item's "hardware" object, or null: nothing is written then
};

Installed Lookup(uint32_t itemId) {
    InventoryDb& inventory = g_gameDatabases.Inventory();
    JsonValue* item = inventory.Find(itemId);
    const JsonValue* prototype = InventoryDb::PrototypeOfItem(*item);
    JsonValue* hardware = item->IsObject() ? item->GetMutable("hardware") : nullptr;
    return Installed{item, prototype, hardware && hardware->IsObject() ? hardware : nullptr};
}

int32_t ReadInt(const JsonValue& value, const char* path) {
    int32_t result = 0;
    JsonValue::GetInt(value.Find(path), result);
    return result;
}

double ReadDouble(const JsonValue& value, const char* path) {
    return JsonValue::GetDoubleOr(value.Find(path), 0.0);
}

void WriteDouble(const Installed& installed, const char* key, double value) {
    if (installed.hardware)
        installed.hardware->SetDoubleAt(key, value);
}

// A part of a rating; a rating of 0 (invalid data) gives 0 rather than an infinity or NaN that
// would spread through the state into the saved tank.
double Ratio(double part, double rating) {
    return rating == 0.0 ? 0.0 : part / rating;
}

// Whether the lamp's daily interval [i1, i2) holds the time of day of t; i1 = i2 is never on, and
// i2 < i1 runs over midnight. Wide arithmetic: the remainders are those of 32-bit truncating
// division for all times that do not overflow there.
bool InsideDailyInterval(int64_t t, int64_t i1, int64_t i2) {
    return (t - i1 + kSecondsPerDay) % kSecondsPerDay < (i2 - i1 + kSecondsPerDay) % kSecondsPerDay;
}
}  // namespace

void TankSim::UpdateLamp() {
    SimHardware& hw = state.hardware;
    if (hardware[kSlot_Lamp] == 0) {
        hw[kHw_EV] = 0.0;
        hw[kHw_PAR] = 0.0;
        hw[kHw_LCR] = hw[kHw_LCG] = hw[kHw_LCB] = 1.0;
        return;
    }
    const Installed lamp = Lookup(hardware[kSlot_Lamp]);
    const JsonValue& item = *lamp.item;
    const JsonValue& prototype = *lamp.prototype;

    bool on = ReadInt(item, "hardware.user_mains") != 0;
    if (ReadInt(item, "hardware.user_time_switch") != 0) {
        on = on && InsideDailyInterval(g_gameDatabases.ClockSeconds(), ReadInt(item, "hardware.user_time_interval1"),
                                       ReadInt(item, "hardware.user_time_interval2"));
    }
    const double dimmer = ReadDouble(item, "hardware.user_dimmer");
    const double lumensMax = ReadDouble(prototype, "hardware.lumens_max");
    const double lumens = on ? ReadDouble(prototype, "hardware.lumens_min") * (1.0 - dimmer) + lumensMax * dimmer : 0.0;
    WriteDouble(lamp, "sim_lumens", lumens);
    WriteDouble(lamp, "sim_power", Ratio(ReadDouble(prototype, "hardware.power_max") * lumens, lumensMax));

    const double dIdx = Ratio(lumens * 100.0, kTwoPi * width);
    const double EV = Ratio(2.0 * 100.0 * dIdx, height);
    const double PAR = Ratio(EV, ReadDouble(prototype, "hardware.lux_per_par"));
    WriteDouble(lamp, "sim_dIdx", dIdx);
    WriteDouble(lamp, "sim_PAR", PAR);

    hw[kHw_EV] = EV;
    hw[kHw_PAR] = PAR;
    hw[kHw_LCR] = double(float(ReadDouble(prototype, "hardware.color.r")));
    hw[kHw_LCG] = double(float(ReadDouble(prototype, "hardware.color.g")));
    hw[kHw_LCB] = double(float(ReadDouble(prototype, "hardware.color.b")));
}

void TankSim::UpdateFilter() {
    SimHardware& hw = state.hardware;
    hw[kHw_PPV] = 0.0;
    hw[kHw_VG] = 0.0;
    if (hardware[kSlot_Filter] == 0)
        return;
    const Installed filter = Lookup(hardware[kSlot_Filter]);
    const JsonValue& item = *filter.item;
    const JsonValue& prototype = *filter.prototype;

    const double mains = ReadDouble(item, "hardware.user_mains");
    const double nozzlepos = ReadDouble(item, "hardware.user_nozzlepos");
    const double QlMax = ReadDouble(prototype, "hardware.Ql_max");
    const double Ql = (ReadDouble(prototype, "hardware.Ql_min") * (1.0 - nozzlepos) + QlMax * nozzlepos) * mains;
    WriteDouble(filter, "sim_Ql", Ql);
    const double Qa = QlMax > 0.0
        ? ReadDouble(prototype, "hardware.Qa_max") * ReadDouble(item, "hardware.user_venturi") * Ql / QlMax
        : 0.0;
    WriteDouble(filter, "sim_Qa", Qa);
    const double power = ReadDouble(prototype, "hardware.power_max") * mains;
    WriteDouble(filter, "sim_power", power);

    // Air flow in L/h over the floor area in cm² gives m/s.
    hw[kHw_VG] = hw[kHw_VG] + Ratio(Qa * 100.0 * 100.0, area_dw * 3600000.0);
    const double flow = Ratio(Ql, QlMax);
    hw[kHw_PPV] = hw[kHw_PPV] + Ratio(flow * flow * flow * power, litres) * 1000.0;
}

void TankSim::UpdateHeater() {
    if (hardware[kSlot_Heater] == 0)
        return;
    const Installed heater = Lookup(hardware[kSlot_Heater]);
    const JsonValue& item = *heater.item;
    const JsonValue& prototype = *heater.prototype;

    bool on = false;
    double power = 0.0;
    if (ReadInt(item, "hardware.user_mains") != 0) {
        const double setpos = ReadDouble(item, "hardware.user_setpos");
        const double set = ReadDouble(prototype, "hardware.settemp_min") * (1.0 - setpos) +
                           ReadDouble(prototype, "hardware.settemp_max") * setpos;  // °C
        const double T = state.water[kWater_T];
        const bool active = ReadInt(item, "hardware.sim_active") != 0;
        on = active ? T < set + 273.65 : T < set + 272.65;  // off 0.5 K above, on 0.5 K below the set point
        power = on ? ReadDouble(prototype, "hardware.power_max") : 0.5;  // stand-by
    }
    WriteDouble(heater, "sim_power", power);
    if (heater.hardware)
        heater.hardware->SetIntAt("sim_active", on ? 1 : 0);
}

void TankSim::UpdateGasTransfer() {
    SimHardware& hw = state.hardware;
    const double PPV = hw[kHw_PPV];
    hw[kHw_DZ] = 0.00055 / std::sqrt(PPV > 1.0 ? PPV : 1.0);
    double hmix = height / 100.0;
    if (hw[kHw_VG] > 0.0) {
        const double k = std::cbrt(4.2e-9);
        const double bubbleLimit = k * (1.0 / std::cbrt(hw[kHw_VG] / 0.2) - 1.0);
        if (bubbleLimit < hmix)
            hmix = bubbleLimit;
    }
    hw[kHw_DZH] = hw[kHw_DZ] * hmix;
}
