// SimTank: the hardware slots of a tank record as the game state fills and empties them.
#include "sim/SimTank.h"

#include "gamedb/GameDatabases.h"
#include "sim/TankSim.h"

void SimTank::InstallHardware(TankSim& tank, uint32_t slot, uint32_t itemId) {
    if (slot >= kSlot_Count)
        return;
    tank.hardware[slot] = itemId;
    JsonValue* item = g_gameDatabases.Inventory().Find(itemId);
    if (item->IsObject())  // never the shared nil of an unknown id
        item->GetOrAddObject("hardware");
}

void SimTank::RemoveHardware(TankSim& tank, uint32_t slot) {
    if (slot < kSlot_Count)
        tank.hardware[slot] = 0;
}
