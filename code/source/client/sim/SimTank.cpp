// SimTank: the hardware slots of a tank record as the game state fills and empties them.
#include "sim/SimTank.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "gamedb/GameDatabases.h"
#include "sim/TankSim.h"

SimTankHooks g_simTankHooks;

namespace {

// Logs the refusal of a slot outside 0..6; true when the slot is usable.
bool SlotUsable(int32_t slot) {
    if (slot >= 0 && slot < int32_t(kSlot_Count))
        return true;
    String line("Error: invalid hardware slot ");
    line.AppendCString(FormatInt(slot));
    line.AppendChar('.');
    LogMessage(kLogError, std::move(line));
    return false;
}

}  // namespace

void SimTank::InstallHardware(TankSim& tank, int32_t slot, uint32_t itemId) {
    if (!SlotUsable(slot))
        return;
    InventoryDb& inventory = g_gameDatabases.Inventory();
    if (!inventory.Contains(itemId)) {
        String line("Error: tried in install hardware for non-existent item with id ");
        line.AppendCString(FormatInt(int32_t(itemId)));
        LogMessage(kLogError, std::move(line));
        return;
    }
    const uint32_t previous = tank.hardware[slot];
    if (previous != 0 && previous != itemId) {
        String line("Hardware for slot ");
        line.AppendCString(FormatInt(slot));
        line.AppendCString(" being replaced with item ");
        line.AppendCString(FormatInt(int32_t(itemId)));
        LogMessage(kLogInfo, std::move(line));
        if (g_simTankHooks.moveToContainer)
            g_simTankHooks.moveToContainer(g_simTankHooks.context, int32_t(previous));
    }
    tank.hardware[slot] = itemId;
    JsonValue* item = inventory.Find(itemId);   // found again: the move may have changed the list
    if (item->IsObject())   // a "hardware" of another kind becomes an object the models can fill
        item->GetOrAddObject("hardware");
}

void SimTank::RemoveHardware(TankSim& tank, int32_t slot) {
    if (!SlotUsable(slot))
        return;
    const uint32_t held = tank.hardware[slot];
    if (!g_gameDatabases.Inventory().Contains(held)) {
        String line("Warning: tried to remove hardware for non-existent item with id ");
        line.AppendCString(FormatUInt(held));
        LogMessage(kLogWarning, std::move(line));
    }
    tank.hardware[slot] = 0;
}
