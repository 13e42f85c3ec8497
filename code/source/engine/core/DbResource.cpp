// The JSON database resource: loading through the calling thread's file system, and its registry.
#include "core/DbResource.h"

#include <utility>

#include "core/FsSystem.h"

DbResource::DbResource(String path) : FileResource(std::move(path)) {}

DbResource::~DbResource() {
    Orphan();
    document.Clear();
    Registry().Remove(name, this);
}

StringView DbResource::TypeName() const { return "DbResource"; }

bool DbResource::DoLoad() {
    SharedRef fs = GetCurrentFsSystem();
    if (!fs)
        return false;
    WatchSource(ReadPath());
    if (hasPending) {
        hasPending = false;
        document.AssignMove(pending);
        return true;
    }
    return document.Parse(fs.As<FsSystem>()->Open(ReadPath(), kOpenModeRead));
}

void DbResource::DoUnload() { document.Clear(); }

SharedRef DbResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<DbResource>& DbResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<DbResource>* registry = new ResourceRegistry<DbResource>;
    return *registry;
}
