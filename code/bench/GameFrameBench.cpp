// One frame of the game (Game::Update and Game::FinishFrame) with 100 tanks of 10 fish each at dt
// 1/60 and speed 1, against the frame goal of 2 ms; and the headless start-up on a small data tree
// up to the end of its first frame, against 1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FsSystem.h"
#include "../tests/support/HostFileBytes.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameStartup.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"

namespace {

// A file of the source tree, found from this file's place in it (code/bench/).
std::string SourceFile(const char* path) {
    // The path is cut from __FILE__: "code/bench/GameFrameBench.cpp" becomes "code/bench", and the
    // two ".." steps lead back to the root of the tree. A relative __FILE__ is resolved against
    // the working directory of the run.
    std::string here = __FILE__;
    return ReadHostFileText(here.substr(0, here.rfind('/')) + "/../../" + path);
}

JsonValue Parse(std::string text) {
    JsonValue doc;
    // The stream reads the string's own buffer. `text` is taken by value so that this buffer lives
    // until the function returns, and the stream gets false where the malloc'd block of the
    // medication bench gets true.
    doc.Parse(SharedRef(new MemoryStream(&text[0], uint32_t(text.size()), false)));
    return doc;
}

// The scenario's soft-water tank, as tank `id` with its lamp, filter, heater and ten fish.
void AppendTank(int id, std::string& tanks, std::string& items) {
    // Every tank has a block of 100 item ids: tank 3 gets lamp 301, filter 302, heater 303 and
    // fish 310 to 319. Offsets must stay below 100, or the ids of neighbouring tanks would
    // collide.
    const int base = id * 100;
    std::string list;
    for (int k = 1; k <= 3; ++k)
        list += (k > 1 ? ", " : "") + std::to_string(base + k);
    for (int k = 10; k < 20; ++k)
        list += ", " + std::to_string(base + k);
    // The caller starts both lists with "[", so a size above 1 means a record is already there and
    // a comma is needed. The closing "]" is the caller's job too.
    tanks += std::string(tanks.size() > 1 ? "," : "") + "{id: " + std::to_string(id) +
             ", pid: \"scenario-tank\", dimensions: {width: 80, height: 40, depth: 35, liters: 100},"
             " hardware: {lampid: " + std::to_string(base + 1) + ", filterid: " + std::to_string(base + 2) +
             ", heaterid: " + std::to_string(base + 3) + "}, items: [" + list + "],"
             " sim: {dyn: {T: 296.15, H2O: 5534.64, TCA: 0.015, TMG: 0.005, TNA: 0.05, TK: 0.005, TAN: 0,"
             " DIC: 0.036, TCL: 0.04, TSS: 0.01, TPP: 0, TNO2: 0, TNO3: 0.0024, TF: 0, DSI: 0, DO: 0.026, N2: 0,"
             " AOB: 0.05, NOB: 0.05, PRO: 0, FAT: 0, CAR: 0, DOM: 0, CCM: 0, CCA: 0, HAM: 0, HAA: 0},"
             " g: {T: 293.15, P: 101325, O2: 0.21141, CO2: 0.00036}, aq: {}, hw: {}, r: {}}}";
    // The link between tank and item is written on both sides: the tank lists the item ids, and
    // each item names its tank. Both must be changed together.
    const std::string where = ", location: \"tank\", tank: " + std::to_string(id);
    // Only the lamp has to test for an earlier record; the other items of this tank come after it
    // and can begin with a comma.
    items += std::string(items.size() > 1 ? "," : "") + "{id: " + std::to_string(base + 1) +
             ", pid: \"scenario-lamp\"" + where + ", hardware: {user_mains: 1, user_dimmer: 1}}";
    items += ",{id: " + std::to_string(base + 2) + ", pid: \"scenario-filter\"" + where +
             ", hardware: {user_mains: 1, user_nozzlepos: 0.5, user_venturi: 0.3}}";
    items += ",{id: " + std::to_string(base + 3) + ", pid: \"scenario-heater\"" + where +
             ", hardware: {user_mains: 1, user_setpos: 0.5}}";
    // The range must match the one that filled `list`. Odd offsets are male, so each tank has five
    // of each sex.
    for (int k = 10; k < 20; ++k)
        items += ",{id: " + std::to_string(base + k) + ", pid: \"scenario-fish\"" + where +
                 ", age: 0.8, health: 1, sex: \"" + (k % 2 ? "male" : "female") + "\"}";
}

// The game object and the databases are shared by all runs in this process. Each run therefore
// fills them, plays its frames and empties them again, so that the next tank count, or the
// start-up bench, begins clean.
void BM_GameFrame(benchmark::State& state) {
    const int tankCount = int(state.range(0));
    Game& game = GameInstance();
    GameHeadlessPresentation presentation;
    game.presentation = &presentation;
    game.worker = nullptr;
    g_simThermoDb.Load(Parse(SourceFile("repo/db/thermo.json")));
    // The caches are reset after each change of the thermodynamic data, here after the load and in
    // the teardown after Clear.
    SimIndexCache::ResetAll();
    g_prototypeDb.SetDocument(Parse(SourceFile("code/tests/aquarium/data/scenario/prototypes.json")));
    game.LinkDatabases();
    std::string tanks = "[", items = "[";
    for (int id = 1; id <= tankCount; ++id)
        AppendTank(id, tanks, items);
    game.profileDb.SetDocument(Parse("[{username: \"bench\", level: 1, time: {seconds: 36000, microseconds: 0}}]"));
    // The inventory goes in before the tanks, whose item lists refer to its records by id.
    game.inventoryDb.SetDocument(Parse(items + "]"));
    game.tankDb.SetDocument(Parse(tanks + "]"));
    GameSetNumber(game.fforward, 1.0);
    // One tank has a view, as on screen; the others exist in the database alone.
    presentation.AttachTank(presentation.NewTankView(*game.tankDb.ItemAt(0)));
    // The loads are judged by their result: at least one species, and as many tank records as were
    // asked for.
    if (g_simThermoDb.speciesCount == 0 || game.tankDb.RecordCount() != uint32_t(tankCount)) {
        state.SkipWithError("the game's thermo.json or the scenario files could not be loaded");
    } else {
        // These 60 frames of 1/60 s stand before the timed loop, so one-off work of the first
        // frames stays out of the figure.
        for (int i = 0; i < 60; ++i) {   // a second of play first
            game.Update(1.0 / 60.0);
            game.FinishFrame();
        }
        for (auto _ : state) {
            game.Update(1.0 / 60.0);
            game.FinishFrame();
        }
    }
    state.counters["tanks"] = tankCount;
    // The view was made from a tank record, so it is detached before the tanks are dropped. The
    // presentation is a local object, and the shared game must not keep a pointer to it after the
    // return.
    presentation.AttachTank(nullptr);
    game.presentation = nullptr;
    game.worker = &g_worker;
    game.tankDb.Reset();
    game.inventoryDb.Reset();
    game.profileDb.Reset();
    g_gameDatabases = GameDatabases();
    g_prototypeDb.Reset();
    g_simThermoDb.Clear();
    SimIndexCache::ResetAll();
    GameSetNumber(game.fforward, 0.0);
}
// 100 tanks is the load the goal is set for; 1 and 10 show how the cost grows with the count.
BENCHMARK(BM_GameFrame)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Callback for nftw. A result other than 0 ends the walk, so the first entry that can't be removed
// stops the clean-up.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void WriteFile(const std::string& path, const std::string& text) {
    // Makes each parent folder in turn, from the top down; mkdir on one that exists just fails,
    // and that is ignored. The search starts at 1 to skip the leading slash: "/tmp/x/repo/a.ini"
    // gives "/tmp", "/tmp/x" and "/tmp/x/repo".
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Start-up on a data tree with the game's configuration and thermodynamic data and a saved
// profile with one tank (the four files of a save), through to the end of the first frame (the
// tank arrives from the worker during it); shutdown is not timed.
void BM_HeadlessStartup(benchmark::State& state) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/aquasim-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = folder;
    WriteFile(root + "/repo/config/game.ini", SourceFile("repo/config/game.ini"));
    WriteFile(root + "/repo/db/thermo.json", SourceFile("repo/db/thermo.json"));
    WriteFile(root + "/repo/db/prototypes.json", SourceFile("code/tests/aquarium/data/scenario/prototypes.json"));
    WriteFile(root + "/repo/db/quests.json", "[]");
    std::string tanks = "[", items = "[";
    AppendTank(1, tanks, items);
    WriteFile(root + "/saves/1/profiles.json", "[{username: \"bench\", level: 1, time: {seconds: 36000}}]");
    WriteFile(root + "/saves/1/inventory.json", items + "]");
    WriteFile(root + "/saves/1/tanks.json", tanks + "]");
    WriteFile(root + "/saves/1/histories.json", "[]");

    Game& game = GameInstance();
    GameHeadlessPlatform platform;
    GameHeadlessPresentation presentation;
    game.platform = &platform;
    game.presentation = &presentation;
    game.ReadWindowSettings();
    GameStartupFolders folders;
    // The repo folder is passed with a slash at its end, the saves folder without one.
    folders.repo = String((root + "/repo/").c_str());
    folders.saves = String((root + "/saves").c_str());
    bool tankShown = true;
    for (auto _ : state) {
        // Each pass has a new worker, so no pass inherits state from the worker before it.
        Worker* worker = new Worker;
        game.worker = worker;
        if (!game.Startup(folders)) {  // refused: nothing started, nothing to shut down
            state.SkipWithError("the game did not start");
            delete worker;
            break;
        }
        // The frame must not start before the worker is done, or the tank might not be there yet.
        // The wait is part of the timed start-up, and each sleep can add 0.1 ms or a little more.
        while (!worker->IsIdle())
            usleep(100);
        game.Update(1.0 / 60.0);
        game.UpdateScriptVariables();
        game.FinishFrame();
        state.PauseTiming();
        // Looked at before Shutdown, with the clock stopped. One pass without a tank keeps the
        // flag false for the rest of the run.
        tankShown = tankShown && presentation.TankOnScreen() != nullptr;
        game.Shutdown();
        delete worker;
        state.ResumeTiming();
    }
    if (!tankShown)
        state.SkipWithError("the tank did not arrive");
    // Until here the game still points to the last pass's deleted worker.
    game.worker = &g_worker;
    game.platform = nullptr;
    game.presentation = nullptr;
    SetCurrentFsSystem(nullptr);
    // FTW_DEPTH hands over the contents of a folder before the folder itself, which remove() can
    // delete only when empty. FTW_PHYS keeps the walk from following symbolic links out of the
    // tree. 16 limits the folders held open at once.
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
// Part of the work is done on the worker while this thread sleeps; CPU time of this thread would
// miss it, so wall time is used.
BENCHMARK(BM_HeadlessStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
