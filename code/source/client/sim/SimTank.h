// SimTank: installing and removing hardware in the slots of a tank record.
#pragma once
#include <cstdint>

class TankSim;

// What the game above the model does for the slot operations: it moves a replaced item to the
// container. Unset, a replaced item stays where its data says.
struct SimTankHooks {
    void (*moveToContainer)(void* context, int32_t itemId) = nullptr;
    void* context = nullptr;
};
extern SimTankHooks g_simTankHooks;

// Slot operations of the game state on a tank record; slots are 0 to 6 (1 lamp, 2 filter, 3 heater,
// 4 feeder, 5 air pump, 6 sensor). Refusals are logged and change nothing.
struct SimTank {
    // Puts the item's id into the slot and makes sure the inventory item has a "hardware" object,
    // into which the hardware models write. A slot outside 0..6 and an item missing from the
    // inventory are refused; an item replaced in the slot goes to the container.
    static void InstallHardware(TankSim& tank, int32_t slot, uint32_t itemId);
    // Empties the slot (a slot outside 0..6 is refused); an id the inventory lacks is warned of.
    static void RemoveHardware(TankSim& tank, int32_t slot);
};
