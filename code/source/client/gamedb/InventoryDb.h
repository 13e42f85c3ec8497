// InventoryDb: the player's items, indexed by id, with the way from an item to its prototype.
#pragma once
#include <cstdint>

#include "gamedb/GameDb.h"

// The items of the profile's "inventory.json" ("id", "pid", "tank", "hardware", "sim" ...). An
// item's prototype is found through its "pid" in the process-wide g_prototypeDb.
class InventoryDb : public GameDb {
public:
    InventoryDb();

    // The prototype of the item with this id, or the shared nil when the id is not indexed, the
    // item has no "pid" or the pid is unknown.
    const JsonValue* PrototypeOf(uint32_t id);
    // The prototype of the item at this list position, or the shared nil when there is none.
    const JsonValue* PrototypeAt(int32_t position) const;

    // The prototype named by an item's "pid" (numbers as their text), or the shared nil.
    static const JsonValue* PrototypeOfItem(const JsonValue& item);

    // Appends a copy of the item and indexes its "id" to the new position (replacing an entry of
    // that id); nothing without a loaded list or for an item without a readable id.
    void AddItem(const JsonValue& item);
    // Removes the item of that id from the list and rebuilds the index by the load rule (first
    // occurrence, no entry for an item without a readable id), without messages; nothing when the
    // id is not indexed or its position lies outside the list.
    void Remove(uint32_t id);
    // Writes a copy of the list sorted by "id", "id" first in each item, pretty, to the resource's
    // own file, as a file of the save when one is given (GameSaveSet), else on its own; the list in
    // memory keeps its order. Nothing unless the resource is loaded.
    void Save(GameSaveSet* save = nullptr);
    // The same to another path (consumed).
    void SaveAs(String path, GameSaveSet* save = nullptr);
};
