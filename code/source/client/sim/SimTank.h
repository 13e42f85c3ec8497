// SimTank: installing and removing hardware in the slots of a tank record.
#pragma once
#include <cstdint>

class TankSim;

// Slot operations of the game state on a tank record; slots are 0 to 6 (1 lamp, 2 filter, 3 heater,
// 4 feeder, 5 air pump, 6 sensor), others are ignored.
struct SimTank {
    // Puts the item's id into the slot and makes sure the inventory item has a "hardware" object,
    // into which the hardware models write (an item missing from the inventory gets nothing).
    static void InstallHardware(TankSim& tank, uint32_t slot, uint32_t itemId);
    // Empties the slot.
    static void RemoveHardware(TankSim& tank, uint32_t slot);
};
