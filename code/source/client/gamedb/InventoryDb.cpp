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
    // Looked up for every item of every stepped tank: the key is hashed once.
    static const JsonHashedKey pidKey("pid");
    String pid;
    if (!JsonValue::ToString(item.IsObject() ? item.FindMember(pidKey) : item.Find("pid"), pid))
        return &gJsonSharedNil;
    return g_prototypeDb.Find(pid);
}

void InventoryDb::AddItem(const JsonValue& item) {
    JsonValue* list = List();
    int32_t id = 0;
    if (!list || !JsonValue::GetInt(item.Find("id"), id))
        return;
    const uint32_t position = list->Append(item);
    if (position != kJsonNoIndex)
        index.InsertOrAssign(uint32_t(id), position);
}

void InventoryDb::Remove(uint32_t id) {
    JsonValue* list = List();
    const uint32_t* position = index.FindValue(id);
    if (!list || !position || *position >= list->ElementCount())
        return;
    list->RemoveElement(*position);
    BuildIdIndex(false);
}

void InventoryDb::Save(GameSaveSet* save) { SaveAs(LoadedPath(), save); }

void InventoryDb::SaveAs(String path, GameSaveSet* save) {
    const JsonValue* list = List();
    if (!list)
        return;
    JsonValue sorted(*list);   // shares the blocks until the sort detaches the copy's own array
    sorted.SortArray("id");
    WriteList(path, sorted, "id", true, save);
}
