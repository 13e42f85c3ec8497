// The game-state documents that the aquarium model reads and writes, and the profile's game clock.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "gamedb/GameDb.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"

// Links from the model to the databases the game owns: the game points them at its inventory and
// tank databases and at its current profile record before it builds any tank record, and re-points
// or clears them whenever it loads or releases a profile. An unlinked database reads as an empty
// one and an unlinked profile as nil. Prototypes are the process-wide g_prototypeDb.
struct GameDatabases {
    InventoryDb* inventory = nullptr;
    GameDb* tanks = nullptr;
    JsonValue* profile = nullptr;   // the current profile record
    ProfileDb* profiles = nullptr;  // when linked, the current profile is its first record, whatever it loads

    // The linked inventory, or an empty database.
    InventoryDb& Inventory() const;
    // The linked tanks database, or an empty database.
    GameDb& Tanks() const;
    // The current profile record (the linked profile database's first one, else the linked record),
    // or the shared nil.
    const JsonValue& Profile() const;

    // The profile's "time.seconds" as a 32-bit integer: whole seconds of game time; 0 when missing.
    int32_t ClockSeconds() const;
    // "time.seconds" + "time.microseconds" / 1000000, each read as a number and 0 when missing.
    double ClockTime() const;
};

// The links of the running game.
extern GameDatabases g_gameDatabases;
