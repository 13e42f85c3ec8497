// tankstep: loads a tank with its inventory, steps it through game time and writes it back.
//
//   tankstep [options] TANKS INVENTORY
//
// TANKS is a tanks list (or a single tank object) and INVENTORY an inventory list, as in a save
// folder. The tool loads the thermodynamic database and the prototypes, builds the tank's record,
// steps it for --span seconds of game time in steps of --step seconds (advancing the game clock
// before each step, as the game does), prints a trajectory line every --every seconds and writes the
// tanks, the inventory and the clock back. Building the tank again from the written files resumes
// the run where it stopped (to within the 12 decimals the JSON text keeps of a number).
//
// Example, from the source tree's root, three game days in steps of 15 minutes (one command line):
//   tankstep --prototypes code/tests/aquarium/data/scenario/prototypes.json
//     --profile code/tests/aquarium/data/scenario/profile.json --span 259200 --step 900 --out /tmp/run
//     code/tests/aquarium/data/scenario/tanks.json code/tests/aquarium/data/scenario/inventory.json
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../ToolArguments.h"
#include "core/FileStream.h"
#include "core/HostFile.h"
#include "core/JsonValue.h"
#include "game/TankDb.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

struct Options {
    const char* tanks = nullptr;
    const char* inventory = nullptr;
    const char* prototypes = "repo/db/prototypes.json";
    const char* thermo = "repo/db/thermo.json";
    const char* profile = nullptr;
    const char* out = nullptr;
    int64_t tankId = -1;  // the first tank of the list
    double span = 86400.0;
    double step = 60.0;
    double every = 3600.0;
    double start = 0.0;
    double fixed = 0.0;  // > 0: the fixed sub-steps alone, each below this many seconds
};

void Usage() {
    std::fprintf(stderr,
                 "usage: tankstep [options] TANKS INVENTORY\n"
                 "  --prototypes FILE  prototypes list (default repo/db/prototypes.json)\n"
                 "  --thermo FILE      thermodynamic database (default repo/db/thermo.json)\n"
                 "  --profile FILE     profile with the game clock (time.seconds, time.microseconds);\n"
                 "                     written back with the clock advanced\n"
                 "  --start SECONDS    game clock at the start when there is no profile (default 0)\n"
                 "  --tank ID          the tank to step (default: the first of the list)\n"
                 "  --span SECONDS     game time to simulate (default 86400)\n"
                 "  --step SECONDS     length of one step, dt (default 60)\n"
                 "  --every SECONDS    game time between trajectory lines (default 3600)\n"
                 "  --fixed SECONDS    integrate in fixed sub-steps below SECONDS, without error\n"
                 "                     control (for reference runs: --fixed 0.0625)\n"
                 "  --out DIR          write tanks.json, inventory.json and profile.json into the\n"
                 "                     existing folder DIR instead of over the files read\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0.0;
        if (a[0] == '-' && a[1] == '-') {
            if (!value)
                return false;
            ++i;
            if (!std::strcmp(a, "--prototypes"))
                o.prototypes = value;
            else if (!std::strcmp(a, "--thermo"))
                o.thermo = value;
            else if (!std::strcmp(a, "--profile"))
                o.profile = value;
            else if (!std::strcmp(a, "--out"))
                o.out = value;
            else if (!ParseToolNumber(value, number))
                return false;
            else if (!std::strcmp(a, "--tank"))
                o.tankId = int64_t(number);
            else if (!std::strcmp(a, "--span"))
                o.span = number;
            else if (!std::strcmp(a, "--step"))
                o.step = number;
            else if (!std::strcmp(a, "--every"))
                o.every = number;
            else if (!std::strcmp(a, "--start"))
                o.start = number;
            else if (!std::strcmp(a, "--fixed") && number > 0.0)
                o.fixed = number;
            else
                return false;
        } else if (positional == 0) {
            o.tanks = a, ++positional;
        } else if (positional == 1) {
            o.inventory = a, ++positional;
        } else {
            return false;
        }
    }
    return positional == 2 && o.step > 0.0 && o.span >= 0.0;
}

// The document of a JSON file; false when it cannot be opened or does not parse.
bool ReadJson(const char* path, JsonValue& out) {
    FileStream* stream = OpenFileStream(path, kOpenModeRead, 4096);
    if (!stream) {
        std::fprintf(stderr, "tankstep: cannot open %s\n", path);
        return false;
    }
    if (!out.Parse(SharedRef(stream))) {
        std::fprintf(stderr, "tankstep: %s is not valid JSON\n", path);
        return false;
    }
    return true;
}

bool WriteJson(const char* path, const JsonValue& value, const char* firstKey) {
    FileStream* stream = OpenFileStream(path, kOpenModeReplace, 4096);
    if (!stream) {
        std::fprintf(stderr, "tankstep: cannot write %s\n", path);
        return false;
    }
    value.WriteTo(SharedRef(stream), firstKey, true);
    return true;
}

// Where a file is written: over the file read, or under its own name in the output folder.
String OutputPath(const Options& o, const char* readPath, const char* name) {
    if (!o.out)
        return String(readPath);
    String path(o.out);
    path.AppendChar('/');
    path.AppendCString(name);
    return path;
}

// Advances the profile clock by dt in whole microseconds, as the game clock does.
void AdvanceClock(JsonValue& profile, double dt) {
    double seconds = JsonValue::GetDoubleOr(profile.Find("time.seconds"), 0.0);
    double micro = JsonValue::GetDoubleOr(profile.Find("time.microseconds"), 0.0) + std::round(dt * 1e6);
    seconds += std::floor(micro / 1e6);
    micro -= std::floor(micro / 1e6) * 1e6;
    profile.SetIntAt("time.seconds", int32_t(seconds));
    profile.SetIntAt("time.microseconds", int32_t(micro));
}

// mg/L of an amount in the tank of a substance of the given molar mass (g/mol).
double MilligramsPerLitre(double mol, double molarMass, double litres) {
    return litres > 0.0 ? mol * molarMass * 1000.0 / litres : 0.0;
}

void PrintHeader() {
    std::printf("# %-12s %7s %6s %7s %9s %9s %9s %9s %8s %8s\n", "time", "T[C]", "pH", "O2", "NH3-N", "TAN-N",
                "NO2-N", "NO3-N", "Ca", "calcite");
    std::printf("# %-12s %7s %6s %7s %9s %9s %9s %9s %8s %8s\n", "d:hh:mm:ss", "", "", "[mg/L]", "[mg/L]", "[mg/L]",
                "[mg/L]", "[mg/L]", "[mg/L]", "[mg/L]");
}

void PrintLine(const TankSim& tank, double clock) {
    const SimWater& w = tank.state.water;
    const double litres = tank.litres;
    const int64_t t = int64_t(std::floor(clock));
    char when[32];
    std::snprintf(when, sizeof when, "%lld:%02d:%02d:%02d", (long long)(t / 86400), int((t / 3600) % 24),
                  int((t / 60) % 60), int(t % 60));
    std::printf("  %-12s %7.3f %6.3f %7.3f %9.5f %9.5f %9.5f %9.5f %8.3f %8.3f\n", when, w[kWater_T] - 273.15,
                tank.state.info.pH, MilligramsPerLitre(w[kWater_DO], 31.9988, litres),
                MilligramsPerLitre(tank.state.species[kSp_NH3], 14.0067, litres),
                MilligramsPerLitre(w[kWater_TAN], 14.0067, litres),
                MilligramsPerLitre(w[kWater_TNO2], 14.0067, litres),
                MilligramsPerLitre(w[kWater_TNO3], 14.0067, litres), MilligramsPerLitre(w[kWater_TCA], 40.078, litres),
                MilligramsPerLitre(w[kWater_CCM], 100.0869, litres));
}

int Run(const Options& o) {
    JsonValue thermo, prototypes, inventoryList, tanksDoc, profile;
    if (!ReadJson(o.thermo, thermo) || !ReadJson(o.prototypes, prototypes) ||
        !ReadJson(o.inventory, inventoryList) || !ReadJson(o.tanks, tanksDoc))
        return 1;
    if (o.profile) {
        if (!ReadJson(o.profile, profile))
            return 1;
    } else {
        profile.SetObject();
        AdvanceClock(profile, o.start);
    }
    const bool singleTank = tanksDoc.IsObject();
    JsonValue tanksList;
    if (singleTank) {
        tanksList.SetArray();
        tanksList.Append(tanksDoc);
    } else {
        tanksList = tanksDoc;
    }
    if (!tanksList.IsArray() || tanksList.ElementCount() == 0) {
        std::fprintf(stderr, "tankstep: %s holds no tanks\n", o.tanks);
        return 1;
    }

    g_simThermoDb.Load(thermo);
    g_prototypeDb.SetDocument(prototypes);
    InventoryDb inventory;
    TankDb tanks;
    inventory.SetDocument(inventoryList);
    g_gameDatabases.inventory = &inventory;
    g_gameDatabases.tanks = &tanks;
    g_gameDatabases.profile = &profile;
    tanks.SetDocument(tanksList);  // builds one record per tank

    int32_t id = 0;
    if (o.tankId >= 0)
        id = int32_t(o.tankId);
    else
        JsonValue::GetInt(tanks.ItemAt(0)->Find("id"), id);
    TankSim* tank = tanks.FindRecord(uint32_t(id));
    int result = 0;
    if (!tank) {
        std::fprintf(stderr, "tankstep: no tank with id %d\n", int(id));
        result = 1;
    } else {
        if (o.fixed > 0.0) {
            tank->integrator = kSimIntegrator_Fixed;
            tank->fixedSubStepLimit = o.fixed;
        }
        std::printf("# tank %d: %.6g litres, %u state entries, step %.6g s, span %.6g s\n", int(id), tank->litres,
                    tank->StateSize(), o.step, o.span);
        PrintHeader();
        PrintLine(*tank, g_gameDatabases.ClockTime());
        double elapsed = 0.0, nextLine = o.every;
        while (elapsed < o.span) {
            const double dt = std::fmin(o.step, o.span - elapsed);
            AdvanceClock(profile, dt);
            tank->Step(dt);
            elapsed += dt;
            if (elapsed >= nextLine || elapsed >= o.span) {
                PrintLine(*tank, g_gameDatabases.ClockTime());
                while (nextLine <= elapsed)
                    nextLine += o.every > 0.0 ? o.every : o.span + 1.0;
            }
        }
        const String tanksPath = OutputPath(o, o.tanks, "tanks.json");
        const String inventoryPath = OutputPath(o, o.inventory, "inventory.json");
        const JsonValue& written = singleTank ? *tanks.ItemAt(0) : *tanks.Document();
        bool ok = WriteJson(tanksPath.CStr(), written, "id");
        ok = WriteJson(inventoryPath.CStr(), *inventory.Document(), "id") && ok;
        if (o.profile || o.out) {
            const String profilePath = OutputPath(o, o.profile ? o.profile : "profile.json", "profile.json");
            ok = WriteJson(profilePath.CStr(), profile, nullptr) && ok;
        }
        result = ok ? 0 : 1;
    }

    g_gameDatabases = GameDatabases();
    tanks.Reset();
    inventory.Reset();
    g_prototypeDb.Reset();
    g_simThermoDb.Clear();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    return Run(options);
}
