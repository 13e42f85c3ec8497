// A medication preview on a tank of 10 fish, as scripts call it while the player moves a slider:
// the new water, its speciation and figures, with the tank untouched. No library does this job.
// Goal: under 0.1 ms per call.
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "gamedb/PrototypeDb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets up one profile, a tank of 200 liters with ten guppies and a container of salt, then calls
// Game::UseMedication over and over with false as its last argument and a changing amount. The
// texts go through Parse, which copies them into a malloc'd block for the stream to read. One call
// before the loop proves that a preview comes back at all. The databases belong to the shared game
// object and are emptied at the end.
JsonValue Parse(const std::string& text) {
    void* block = std::malloc(text.size());
    std::memcpy(block, text.data(), text.size());
    JsonValue value;
    value.Parse(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)));
    return value;
}

void BM_MedicationPreview(benchmark::State& state) {
    Game& game = GameInstance();
    game.LinkDatabases();
    game.profileDb.SetDocument(Parse("[{\"username\": \"bench\"}]"));
    g_prototypeDb.SetDocument(Parse(
        "[{\"pid\": \"guppy\", \"category\": \"population\", \"physio\": {\"adult_length\": 3}},"
        " {\"pid\": \"salt\", \"category\": \"medication\", \"medication\": {\"type\": \"dose\","
        " \"dyn\": {\"TNA\": 0.5, \"TCL\": 0.5, \"TCA\": 0.01, \"DIC\": 0.02}}}]"));
    std::string inventory = "[{\"id\": 1, \"pid\": \"salt\", \"location\": \"container\", \"fill\": 10}";
    std::string items = "[";
    // The fish are items 100 to 109. The salt is item 1 and stays out of the tank's list, as it
    // lies in the container.
    for (int i = 0; i < 10; ++i) {
        const std::string id = std::to_string(100 + i);
        inventory += ", {\"id\": " + id + ", \"pid\": \"guppy\", \"location\": \"tank\", \"tank\": 1}";
        items += (i ? ", " : "") + id;
    }
    game.inventoryDb.SetDocument(Parse(inventory + "]"));
    game.tankDb.SetDocument(Parse("[{\"id\": 1, \"dimensions\": {\"width\": 100, \"height\": 50, \"depth\": 40, "
                                  "\"liters\": 200}, \"items\": " + items + "]}]"));
    GameHeadlessPresentation presentation;
    presentation.AttachTank(presentation.NewTankView(*game.tankDb.Find(1)));
    game.presentation = &presentation;

    JsonValue check;
    // Without this check a refused call would be timed as a very fast preview. After SkipWithError
    // the loop below makes no passes.
    game.UseMedication(check, 1, 0.5, false);
    if (!check.FindMember("info"))
        state.SkipWithError("no preview");
    double amount = 0.0;
    for (auto _ : state) {
        JsonValue result;
        game.UseMedication(result, 1, amount, false);
        // The amount goes from 0 to about 5 in steps of 0.01 and starts over, some 500 different
        // values, so neighbouring calls never ask for the same dose.
        amount = amount < 5.0 ? amount + 0.01 : 0.0;   // the slider moving
        benchmark::DoNotOptimize(result);
    }
    game.presentation = nullptr;
    game.inventoryDb.Reset();
    game.tankDb.Reset();
    game.profileDb.Reset();
    g_prototypeDb.Reset();
}
BENCHMARK(BM_MedicationPreview)->Unit(benchmark::kMicrosecond);

}  // namespace
