// InventoryDb: the item index and the prototype lookups of items.
#include "gamedb/InventoryDb.h"

#include "gamedb/PrototypeDb.h"

InventoryDb::InventoryDb()
    : GameDb("Error in inventory: duplicate item id ", "Error in inventory: item without id.") {}

const JsonValue* InventoryDb::PrototypeOf(uint32_t id) {
    return PrototypeOfItem(*Find(id));
}

const JsonValue* InventoryDb::PrototypeAt(int32_t position) const {
    return PrototypeOfItem(*ItemAt(position));
}

const JsonValue* InventoryDb::PrototypeOfItem(const JsonValue& item) {
    String pid;
    if (!JsonValue::ToString(item.Find("pid"), pid))
        return &gJsonSharedNil;
    return g_prototypeDb.Find(pid);
}
