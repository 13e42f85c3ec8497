// BenchTankFolder: what the tank-world benchmarks stand on: documents from text, and a temporary
// folder for models made the thread's file system, with an inventory linked into the game's
// databases.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/core/FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"

// The document of a JSON text.
inline JsonValue JsonOf(const std::string& text) {
    void* block = std::malloc(text.size() ? text.size() : 1);
    std::memcpy(block, text.data(), text.size());
    JsonValue value;
    value.Parse(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)));
    return value;
}

struct BenchTankFolder {
    // The folder (empty: models are written into it afterwards) becomes the thread's file system.
    BenchTankFolder() : fs(new FsHostTree(String(folder.Path().c_str()))) {
        SetCurrentFsSystem(fs.As<FsSystem>());
        g_gameDatabases.inventory = &inventory;
    }
    // Empties the prototypes, unlinks the databases and unsets the file system.
    ~BenchTankFolder() {
        g_prototypeDb.Reset();
        g_gameDatabases = GameDatabases();
        SetCurrentFsSystem(nullptr);
    }
    BenchTankFolder(const BenchTankFolder&) = delete;
    BenchTankFolder& operator=(const BenchTankFolder&) = delete;

    fstest::TempFolder folder;
    SharedRef fs;
    InventoryDb inventory;
};
