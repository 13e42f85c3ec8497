// A snapshot of which inventory items lie in which tank, for stepping many tanks in a row.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/SimItemWalk.h"

// While one of these exists, every item walk looks a tank's items up in the snapshot instead of
// reading the "tank" member of every inventory item, which makes stepping all tanks linear in the
// inventory rather than quadratic. The model itself never moves, adds or removes items, so the
// snapshot stays true across tank steps; whoever holds it must call Refresh after running anything
// that may change the inventory or the prototypes (scripts, game operations). A snapshot whose inventory count no longer matches is not
// used. Snapshots nest; the innermost one is used.
class SimItemIndex {
public:
    // Takes a snapshot of the inventory and makes it the one walks use.
    SimItemIndex();
    // Restores the snapshot that was in use before this one (or none).
    ~SimItemIndex();
    SimItemIndex(const SimItemIndex&) = delete;
    SimItemIndex& operator=(const SimItemIndex&) = delete;

    // Takes the snapshot again.
    void Refresh();

    // The snapshot walks use now, or null when none is usable (none taken, or the inventory count
    // changed since it was taken).
    static const SimItemIndex* Usable();
    using Item = SimIndexedItem;
    // The items, in inventory order, that are objects whose "tank" member read as a number (0 when
    // missing or unreadable) equals tankId.
    std::pair<const Item*, const Item*> ItemsOf(double tankId) const;

private:
    std::vector<double> tanks;  // the tank value of each of items, ascending
    std::vector<Item> items;    // sorted by tank value, then by position
    uint32_t count = 0;
    SimItemIndex* outer;
};
