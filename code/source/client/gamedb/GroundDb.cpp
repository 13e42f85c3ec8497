// GroundDb: loading and reading the ground database.
#include "gamedb/GroundDb.h"

#include <utility>

// Holds the one loaded ground document; Load drops the old reference first, so after a null or
// failed load Document answers the shared nil.
GroundDb g_groundDb;

void GroundDb::Load(SharedRef given) {
    resource.Reset();
    if (!given)
        return;
    given.As<DbResource>()->Load();
    if (given.As<DbResource>()->State() == kState_LoadSuccess)
        resource = std::move(given);
}

const JsonValue& GroundDb::Document() const {
    const DbResource* database = resource.As<DbResource>();
    return database ? database->Document() : gJsonSharedNil;
}
