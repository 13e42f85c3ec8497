// The walk over the inventory items lying in a tank, with each item's place in the state vector.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"

class TankSim;

// What an item is to the model, by its prototype's "category".
enum SimItemKind : uint32_t {
    kSimItem_Other,         // no or another category
    kSimItem_Fish,          // "population"
    kSimItem_Plant,         // "vegetation"
    kSimItem_Decoration,    // "decoration"
};

// One item of the walk.
struct SimTankItem {
    JsonValue* item;            // the inventory item, for writing
    const JsonValue* prototype; // its prototype, or the shared nil
    SimItemKind kind;
    bool chem;                  // a decoration whose prototype has "chem"
    uint32_t position;          // index of the item's first state entry
    uint32_t entries;           // 11 for a fish, 2 for a decoration with "chem", else 0
};

// What the walk makes of an item's prototype.
struct SimItemClass {
    const JsonValue* prototype; // the prototype, or the shared nil
    SimItemKind kind;
    bool chem;                  // a decoration whose prototype has "chem"
};

// An item as an inventory snapshot (SimItemIndex) keeps it: its list position and its class.
struct SimIndexedItem {
    uint32_t position;
    SimItemClass what;
};

// Visits, in inventory order, the items whose "tank" member read as a number equals the tank's id
// (a missing or unreadable member reads 0); list elements that are not objects are passed over.
// Entries are handed out from position 27 on; the walk ends early at the first item whose entries
// would not fit a vector of the given length, so every user of the same vector sees the same
// positions. The inventory must not change during a walk. While a usable SimItemIndex exists, the
// tank's items are taken from it (same items, same order).
class SimItemWalk {
public:
    // A walk over the tank's items for a state vector of length n (0xFFFFFFFF: unbounded).
    SimItemWalk(const TankSim& tank, uint32_t n);
    // The next item; false when the walk is over.
    bool Next(SimTankItem& out);
    // The position after the last item handed out: the length of the state these items need.
    uint32_t Position() const { return position; }
    // The prototype of an inventory item and its kind, as the walk reads them.
    static SimItemClass Classify(const JsonValue& item);
    // The tank an inventory item lies in: its "tank" member read as a number, 0 when missing.
    static double TankOf(const JsonValue& item);

private:
    double tankId;
    uint32_t length;
    uint32_t position;
    uint32_t index = 0;
    uint32_t count;
    bool stopped = false;
    bool fromIndex = false;               // the items come from a SimItemIndex snapshot
    const SimIndexedItem* indexed = nullptr;  // the next item from the snapshot
    const SimIndexedItem* indexedEnd = nullptr;
};
