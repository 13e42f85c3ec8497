// Helpers of the game-state and tank-model tests: documents from text, a set of game databases
// linked for the model, and the global log's new lines.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"

#include "../support/LogCapture.h"

// The document of a JSON text; the text must parse.
inline JsonValue JsonOf(const std::string& text) {
    void* block = std::malloc(text.size() ? text.size() : 1);
    std::memcpy(block, text.data(), text.size());
    JsonValue value;
    EXPECT_TRUE(value.Parse(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)))) << text;
    return value;
}

// An inventory, a tanks database and a profile of the test's own, linked into g_gameDatabases for
// its lifetime; the process-wide prototypes are emptied again at the end.
struct LinkedGameState {
    InventoryDb inventory;
    GameDb tanks{"Error in tanks: duplicate item ", "Error in tanks: item without id."};
    JsonValue profile;

    LinkedGameState() {
        profile = JsonOf("{time: {seconds: 0, microseconds: 0}}");
        g_gameDatabases.inventory = &inventory;
        g_gameDatabases.tanks = &tanks;
        g_gameDatabases.profile = &profile;
        g_prototypeDb.Reset();
    }
    ~LinkedGameState() {
        g_gameDatabases = GameDatabases();
        g_prototypeDb.Reset();
    }
    LinkedGameState(const LinkedGameState&) = delete;
    LinkedGameState& operator=(const LinkedGameState&) = delete;

    void SetInventory(const std::string& text) { inventory.SetDocument(JsonOf(text)); }
    void SetPrototypes(const std::string& text) { g_prototypeDb.SetDocument(JsonOf(text)); }
    void SetTanks(const std::string& text) { tanks.SetDocument(JsonOf(text)); }
    // Sets the profile's game clock.
    void SetClock(int32_t seconds, int32_t microseconds = 0) {
        profile.SetIntAt("time.seconds", seconds);
        profile.SetIntAt("time.microseconds", microseconds);
    }
    // The inventory item of an id, read-only (the shared nil when missing).
    const JsonValue& Item(uint32_t id) { return *inventory.Find(id); }
};
