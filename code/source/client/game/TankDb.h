// TankDb: the profile's tanks, indexed by id, each with its runtime simulation record.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "gamedb/GameDb.h"
#include "sim/TankSim.h"

// The tanks of the profile's "tanks.json" ("id", "pid", "dimensions", "hardware", "sim", "history")
// and one TankSim record per list element, record i built from element i. Records are rebuilt
// whenever a list is set and appended with the tanks that are added.
class TankDb : public GameDb {
public:
    TankDb();
    // Destroys the records.
    ~TankDb() override;

    // Drops the records, the document and the index.
    void Reset() override;

    // Appends a copy of the tank and indexes its id when the tank has a readable "id" and a list
    // is held; a record built from the tank is appended exactly when the tank was.
    void AddTank(const JsonValue& tank);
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

private:
    Array<TankSim> records;
};
