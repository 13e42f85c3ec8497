// The walk over a tank's items: membership, category and state positions.
#include "sim/SimItemWalk.h"

#include "gamedb/GameDatabases.h"
#include "sim/TankSim.h"

namespace {
SimItemKind KindOf(const JsonValue& prototype) {
    const JsonValue* category = prototype.Find("category");
    if (!category || !category->IsString())
        return kSimItem_Other;
    const String& text = category->StringValue();
    if (text.EqualsCString("population"))
        return kSimItem_Fish;
    if (text.EqualsCString("vegetation"))
        return kSimItem_Plant;
    if (text.EqualsCString("decoration"))
        return kSimItem_Decoration;
    return kSimItem_Other;
}
}  // namespace

SimItemWalk::SimItemWalk(const TankSim& tank, uint32_t n)
    : tankId(double(tank.id)), length(n), position(kSimWaterEntries),
      count(g_gameDatabases.Inventory().Count()) {}

bool SimItemWalk::Next(SimTankItem& out) {
    InventoryDb& inventory = g_gameDatabases.Inventory();
    while (!stopped && index < count) {
        const int32_t i = int32_t(index++);
        JsonValue* item = inventory.ItemAt(i);
        if (!item->IsObject())  // not an item; never hand out the shared nil for writing
            continue;
        if (JsonValue::GetDoubleOr(item->Find("tank"), 0.0) != tankId)
            continue;
        const JsonValue* prototype = InventoryDb::PrototypeOfItem(*item);
        const SimItemKind kind = KindOf(*prototype);
        const bool chem = kind == kSimItem_Decoration && prototype->Find("chem") != nullptr;
        const uint32_t entries = kind == kSimItem_Fish ? kSimFishEntries : chem ? kSimDecorationEntries : 0;
        if (uint64_t(position) + entries > length) {  // the vector ends before this item's entries
            stopped = true;
            break;
        }
        out = SimTankItem{item, prototype, kind, chem, position, entries};
        position += entries;
        return true;
    }
    return false;
}
