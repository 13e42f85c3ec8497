// The walk over a tank's items: membership, category and state positions.
#include "sim/SimItemWalk.h"

#include "gamedb/GameDatabases.h"
#include "sim/SimItemIndex.h"
#include "sim/SimJsonPath.h"
#include "sim/TankSim.h"

namespace {
// The members read for every item of every tank, hashed once.
const SimJsonPath kCategoryPath("category");
const SimJsonPath kChemPath("chem");
const SimJsonPath kTankPath("tank");

SimItemKind KindOf(const JsonValue& prototype) {
    const JsonValue* category = kCategoryPath.Find(prototype);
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

SimItemClass SimItemWalk::Classify(const JsonValue& item) {
    const JsonValue* prototype = InventoryDb::PrototypeOfItem(item);
    const SimItemKind kind = KindOf(*prototype);
    const bool chem = kind == kSimItem_Decoration && kChemPath.Find(*prototype) != nullptr;
    return SimItemClass{prototype, kind, chem};
}

double SimItemWalk::TankOf(const JsonValue& item) {
    return kTankPath.ReadOr(item, 0.0);
}

SimItemWalk::SimItemWalk(const TankSim& tank, uint32_t n)
    : tankId(double(tank.id)), length(n), position(kSimWaterEntries),
      count(g_gameDatabases.Inventory().Count()) {
    if (const SimItemIndex* index = SimItemIndex::Usable()) {
        const auto items = index->ItemsOf(tankId);
        fromIndex = true;
        indexed = items.first;
        indexedEnd = items.second;
    }
}

bool SimItemWalk::Next(SimTankItem& out) {
    InventoryDb& inventory = g_gameDatabases.Inventory();
    while (!stopped) {
        JsonValue* item;
        SimItemClass what;
        if (fromIndex) {  // the snapshot holds only this tank's objects, already classified
            if (indexed == indexedEnd)
                break;
            item = inventory.ItemAt(int32_t(indexed->position));
            what = indexed->what;
            ++indexed;
            if (!item->IsObject())  // a stale snapshot; still never hand out the shared nil
                continue;
        } else {
            if (index >= count)
                break;
            item = inventory.ItemAt(int32_t(index++));
            if (!item->IsObject())  // not an item; never hand out the shared nil for writing
                continue;
            if (SimItemWalk::TankOf(*item) != tankId)
                continue;
            what = Classify(*item);
        }
        const uint32_t entries = what.kind == kSimItem_Fish ? kSimFishEntries
                                 : what.chem                ? kSimDecorationEntries
                                                            : 0;
        if (uint64_t(position) + entries > length) {  // the vector ends before this item's entries
            stopped = true;
            break;
        }
        out = SimTankItem{item, what.prototype, what.kind, what.chem, position, entries};
        position += entries;
        return true;
    }
    return false;
}
