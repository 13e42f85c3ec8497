// ResourceFinder: the table through which lower layers reach the resource registries of higher ones.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/String.h"

// A registry's find-or-create entry: the path (consumed) and the registry flags (kResource_Find,
// kResource_Create) give a counted reference to a Resource of the registry's type, or null. The
// empty path gives null.
typedef SharedRef (*ResourceFinder)(String path, uint32_t flags);

// Most resource types that can register at once.
const uint32_t kResourceFinderCapacity = 16;

// Registers the find-or-create entry of the resource type named typeName (its TypeName text, such
// as "GrTextureResource"); the subsystem that owns the registry calls it at start-up. A later call
// for the same name replaces the entry; null removes it. False when the table is full.
bool RegisterResourceFinder(StringView typeName, ResourceFinder finder);
// The registered entry for typeName, or null while the owning subsystem has not registered.
ResourceFinder GetResourceFinder(StringView typeName);
// The registered entry's answer for the path, or null when no entry is registered: a type whose
// subsystem is absent behaves as a registry that knows no resource.
SharedRef FindOrCreateResource(StringView typeName, String path, uint32_t flags);
