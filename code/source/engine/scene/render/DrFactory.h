// DrFactory: the process-wide registry that makes render objects from their class names.
#pragma once
#include "core/DataObj.h"
#include "core/String.h"

// A creator makes one new object (count 0) or answers null.
typedef DataObj* (*DrCreator)();

// One registry shared by every thread, guarded by one lock. The built-in names are filled in by
// the first Create or Register, so a creator registered under a built-in name always replaces the
// built-in one. Readers of the render formats ask it for their classes, which lets the game put
// its own material in place of the engine's.
class DrFactory {
public:
    // A new object of the class registered under name (exact match), count 0; null for an unknown
    // name or when the creator answers null. The creator runs outside the lock, so it may itself
    // ask the factory for objects.
    static DataObj* Create(StringView name);
    // Registers creator under name (consumed), replacing an earlier creator of that name.
    static void Register(String name, DrCreator creator);
    // Frees the registry (the engine teardown calls it); the built-ins are not filled in again, so
    // Create answers null for them afterwards.
    static void Shutdown();

private:
    // Adds the built-in names in their fixed order and marks them filled; lock held.
    static void RegisterBuiltins();
};
