// Fuzz target for the save slot: the input cut at its first five NUL bytes into "profiles.json",
// "inventory.json", "tanks.json" and "histories.json" of a slot folder (held in memory), the content
// update "/repo/db/update.json" and the dictionary "/repo/lang/en.json"; the slot is loaded into the
// databases, saved into a second slot and loaded from there again (the second load must index
// exactly what the first one did), then loaded by the game as a profile with its update and
// language, and played a round of quest moves, experience, money and log entries. Nothing may crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <map>
#include <utility>

#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "FuzzMemoryFs.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/TankDb.h"
#include "game/Worker.h"
#include "gamedb/GameSaveSet.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"

namespace {

// Bigger inputs only repeat what smaller ones reach.
const size_t kMaxInput = 65536;
const char* const kFiles[4] = {"profiles.json", "inventory.json", "tanks.json", "histories.json"};
const char* const kPaths[6] = {"/saves/1/profiles.json", "/saves/1/inventory.json", "/saves/1/tanks.json",
                               "/saves/1/histories.json", "/repo/db/update.json", "/repo/lang/en.json"};

struct Slot {
    ProfileDb profiles;
    InventoryDb inventory;
    TankDb tanks;
    void Load(const char* folder) {
        std::string base = std::string("/saves/") + folder + "/";
        profiles.Load(DbResource::FindOrCreate(String((base + kFiles[0]).c_str()), 3));
        inventory.Load(DbResource::FindOrCreate(String((base + kFiles[1]).c_str()), 3));
        tanks.Load(DbResource::FindOrCreate(String((base + kFiles[2]).c_str()), 3));
    }
};

// Every id from 0 to 99 and every profile's username: indexed the same in both slots.
void CompareIndexes(Slot& a, Slot& b) {
    for (uint32_t id = 0; id < 100; ++id)
        if (a.inventory.Contains(id) != b.inventory.Contains(id) || a.tanks.Contains(id) != b.tanks.Contains(id))
            std::abort();
    if (a.inventory.Count() != b.inventory.Count() || a.tanks.Count() != b.tanks.Count() ||
        a.profiles.Count() != b.profiles.Count() || a.tanks.RecordCount() != b.tanks.RecordCount())
        std::abort();
    for (uint32_t i = 0; i < a.profiles.Count(); ++i) {
        String name;
        if (JsonValue::ToString(a.profiles.ItemAt(int32_t(i))->Find("username"), name) &&
            a.profiles.Contains(name) != b.profiles.Contains(name))
            std::abort();
    }
}

// The game's profile load of slot 1 (update, language, last tank posted to a worker that never runs),
// then a round of progress on whatever profile loaded, with the log listening.
void PlayProfile(uint8_t seed) {
    Worker worker;
    Game game;
    game.worker = &worker;
    GameSetNumber(game.activeprofileslot, 1.0);
    game.LoadProfile(true);
    game.RegisterListener(&game.gameLog);
    for (int32_t id = 0; id < 3; ++id) {
        game.NotifyQuestAvailable(id);
        game.NotifyQuestAccepted(id);
        game.FinishQuest(id, (seed + id) & 1);
    }
    game.NotifyAddExperience(int32_t(seed) * 37 - 1000);
    game.NotifyAddExperience(int32_t(seed) * 300);   // a few levels, each a log line
    game.NotifyBalanceChange(seed * 0.125 - 3.0);
    game.NotifyIncomeAcquired(-seed * 0.375);
    game.NotifyItemAcquired(seed % 4, seed);
    game.NotifyTankAcquired(1);
    game.NotifyWeeklyStatus();
    game.gameLog.AddEntry(String("entry"));
    if (const JsonValue* profile = game.CurrentProfile()) {
        double balance = 0;
        if (JsonValue::GetDouble(profile->Find("balance"), balance) && balance != balance)
            std::abort();   // a change never makes the balance NaN unless it was stored so
    }
    game.UnregisterListener(&game.gameLog);
    game.SaveProfile();
    game.worker = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    // A damaged or missing file is looked at again after each wait: here nothing changes meanwhile.
    static const uint32_t kWaits[] = {0, 0};
    SetGameSaveWaits(kWaits, 2, [](uint32_t) {});
    SharedRef fs(new MemoryFs);
    MemoryFs& files = *fs.As<MemoryFs>();
    SetCurrentFsSystem(fs.As<FsSystem>());
    size_t start = 0;
    for (int part = 0; part < 6; ++part) {
        size_t end = start;
        while (end < size && (part == 5 || data[end] != 0))
            ++end;
        files.files[kPaths[part]].assign(reinterpret_cast<const char*>(data) + start, end - start);
        start = end < size ? end + 1 : end;
    }
    {
        Slot first;
        first.Load("1");
        first.tanks.SaveAs(String("/saves/2/tanks.json"));
        first.inventory.SaveAs(String("/saves/2/inventory.json"));
        first.profiles.SaveAs(String("/saves/2/profiles.json"));
        // The writer leaves carriage returns out of texts and keys, so only inputs without one
        // come back with the same keys.
        if (first.inventory.IsLoaded() && first.tanks.IsLoaded() && first.profiles.IsLoaded() &&
            !(size && std::memchr(data, '\r', size))) {
            Slot second;
            second.Load("2");
            CompareIndexes(first, second);
        }
    }
    PlayProfile(size ? data[0] : 0);
    SetGameSaveWaits(nullptr, 0);
    SetCurrentFsSystem(nullptr);
    return 0;
}
