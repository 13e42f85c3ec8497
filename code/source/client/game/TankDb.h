// TankDb: the profile's tanks, indexed by id, each with its runtime simulation record.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "gamedb/GameDb.h"
#include "sim/TankSim.h"

// The tanks of the profile's "tanks.json" ("id", "pid", "dimensions", "hardware", "sim", "history")
// and one TankSim record per list element, record i built from element i. Records are rebuilt
// whenever a list is set and appended with the tanks that are added.
class Game;
struct GameSaveFile;

class TankDb : public GameDb {
public:
    TankDb();
    // Destroys the records.
    ~TankDb() override;

    // Drops the records, the document and the index.
    void Reset() override;

    // Appends a copy of the tank and indexes its id when the tank has a readable "id" and a list
    // is held; a record built from the tank is appended exactly when the tank was. Then the owning
    // game's `currtank` is pointed at the tank on screen (the shared nil when none is shown or its
    // id is not indexed).
    void AddTank(const JsonValue& tank);
    // Writes the tanks to the resource's own file (see SaveAs). Nothing unless it is loaded.
    void Save(GameSaveSet* save = nullptr);
    // Writes "histories.json" beside the path, one line, one {"id", "sim"} per tank in list order
    // ("sim" the tank's "history", nil when it has none), then the list in its order, "id" first,
    // pretty, without the "history" members; both as files of the save when one is given, else as
    // a save of their own, so the two are written together or not at all. The documents in memory
    // keep their histories. Nothing unless the resource is loaded.
    void SaveAs(String path, GameSaveSet* save = nullptr);

    // Load of a save that was read whole: the histories come from histories' document (taken; null:
    // the save has none) instead of the file beside the list, and the write times of the two reads
    // tell which holds the newer history.
    void LoadSaved(SharedRef given, const GameSaveFile* list, GameSaveFile* histories);

    // The game whose `currtank` AddTank re-points, or null.
    Game* owner = nullptr;
    // The record of the tank with this id, or null when the id is not indexed or its position has
    // no record.
    TankSim* FindRecord(uint32_t id);
    // The record at the position, or null past the end.
    TankSim* RecordAt(uint32_t position);
    // Number of records.
    uint32_t RecordCount() const { return records.Count(); }

protected:
    // Indexes the ids, then destroys every record and builds one per tank in list order.
    void Reindex() override;
    // Indexes the ids, merges the "histories.json" beside the list file back into the tanks
    // (entries of unknown ids ignored; a missing, unreadable or empty file is no error), then
    // builds the records.
    void OnLoaded() override;

private:
    // Destroys every record and builds one per tank in list order.
    void RebuildRecords();
    // Points the owner's `currtank` at the tank on screen.
    void RepointCurrentTank();

    Array<TankSim> records;
    // During LoadSaved: the two files as read; otherwise null, and the histories are read beside the list.
    const GameSaveFile* savedList = nullptr;
    GameSaveFile* savedHistories = nullptr;
    bool loadingSaved = false;
};
