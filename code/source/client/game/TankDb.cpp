// TankDb: the tank list with its id index and its array of simulation records.
#include "game/TankDb.h"

TankDb::TankDb() : GameDb("Error in tanks: duplicate item ", "Error in tanks: item without id.") {}

TankDb::~TankDb() = default;

void TankDb::Reset() {
    records.Clear();
    GameDb::Reset();
}

void TankDb::AddTank(const JsonValue& tank) {
    JsonValue* list = List();
    int32_t id = 0;
    if (!list || !JsonValue::GetInt(tank.Find("id"), id))
        return;
    const uint32_t position = list->Append(tank);
    if (position == kJsonNoIndex)  // the document is no list
        return;
    index.InsertOrAssign(uint32_t(id), position);
    records.Append(TankSim(*ItemAt(int32_t(position))));
}

TankSim* TankDb::FindRecord(uint32_t id) {
    const uint32_t* position = index.FindValue(id);
    return position ? RecordAt(*position) : nullptr;
}

TankSim* TankDb::RecordAt(uint32_t position) {
    return position < records.Count() ? &records[position] : nullptr;
}

void TankDb::Reindex() {
    GameDb::Reindex();
    records.Clear();
    if (!Document()->IsArray())  // only a list has positions for records to belong to
        return;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i)
        records.Append(TankSim(*ItemAt(int32_t(i))));
}
