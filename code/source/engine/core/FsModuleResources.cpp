// The module-resource file system: embedded resources opened by name as borrowed memory streams.
#include "core/FsModuleResources.h"

#include <utility>

#include "core/DtArchive.h"
#include "core/FsArchiveTree.h"
#include "core/MemoryStream.h"

FsModuleResources::FsModuleResources(const ModuleResourceSection* resources) : module(resources) {}

SharedRef FsModuleResources::Open(String path, uint32_t mode) {
    if (mode & kOpenFlagWrite)
        return SharedRef();
    path.TrimFront(StringView(path).SpanOf("/"));
    String type;
    uint32_t dot = path.FindLast('.');
    if (dot != kStringNotFound) {
        type = path.Substring(dot + 1, path.Length() - dot - 1);
        path = path.Substring(0, dot);
    }
    const ModuleResourceEntry* entry = FindModuleResource(module, type.CStr(), path.CStr());
    if (!entry)
        return SharedRef();
    // The stream never writes into a block it borrows for reading: the mode check above holds.
    return SharedRef(new MemoryStream(const_cast<uint8_t*>(entry->data), entry->size, false));
}

SharedRef CreateModuleResourceFs() {
    return SharedRef(new FsModuleResources(&kModuleResourceSection));
}

void MountEmbeddedArchive(FsSystem& root) {
    SharedRef module = CreateModuleResourceFs();
    SharedRef stream = module ? module.As<FsSystem>()->Open(String("libkrtres.zip"), 0x201) : SharedRef();
    SharedRef archive = stream ? DtArchive::OpenZip(stream) : SharedRef();
    if (archive)
        root.Mount(String("libkrt"), SharedRef(new FsArchiveTree(archive)), String());
}
