// GroundDb: the ground database, a bare counted reference to "/repo/db/ground.json" without index.
#pragma once
#include "core/DbResource.h"
#include "core/SharedObj.h"

// Read by the tank presentation; loaded at start-up, dropped at shutdown.
struct GroundDb {
    // Loads the resource and keeps it when it loaded; a failed load leaves none.
    void Load(SharedRef given);
    // Drops the reference.
    void Reset() { resource.Reset(); }
    // The document, or the shared nil without a loaded resource.
    const JsonValue& Document() const;

    SharedRef resource;
};

// The process-wide ground database.
extern GroundDb g_groundDb;
