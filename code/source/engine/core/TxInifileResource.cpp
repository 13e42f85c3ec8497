// The ini-file resource: loading through the calling thread's file system, and its registry.
#include "core/TxInifileResource.h"

#include <utility>

#include "core/FsSystem.h"
#include "core/MemoryStream.h"

namespace {
// Larger files are read only this far.
const uint32_t kIniFileMaximum = 0x1000000;
}

TxInifileResource::TxInifileResource(String path) : FileResource(std::move(path)) {}

TxInifileResource::~TxInifileResource() {
    Orphan();
    document.Clear();
    Registry().Remove(name, this);
}

StringView TxInifileResource::TypeName() const { return "TxInifileResource"; }

bool TxInifileResource::DoLoad() {
    SharedRef stream = OpenWatchedSource();
    if (!stream)
        return false;
    SharedRef bytes(ReadStreamWindow(std::move(stream), kIniFileMaximum));
    if (!bytes)
        return false;
    const MemoryStream* memory = bytes.As<MemoryStream>();
    return document.Parse(reinterpret_cast<const char*>(memory->Data()), memory->Size(), false) == kIniOk;
}

void TxInifileResource::DoUnload() { document.Clear(); }

SharedRef TxInifileResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<TxInifileResource>& TxInifileResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<TxInifileResource>* registry = new ResourceRegistry<TxInifileResource>;
    return *registry;
}
