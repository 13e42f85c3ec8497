// The module-resource file system: embedded resources opened by name as borrowed memory streams.
#include "core/FsModuleResources.h"

#include <utility>

#include "core/DtArchive.h"
#include "core/FsArchiveTree.h"
#include "core/HostServices.h"
#include "core/MemoryStream.h"

FsModuleResources::FsModuleResources(const void* resources) : module(resources) {}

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
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!FindModuleResourceBytes(module, type.CStr(), path.CStr(), data, size))
        return SharedRef();
    // The stream never writes into a block it borrows for reading: the mode check above holds.
    return SharedRef(new MemoryStream(const_cast<uint8_t*>(data), size, false));
}

SharedRef CreateModuleResourceFs() {
    return SharedRef(new FsModuleResources(CurrentModuleHandle()));
}

void MountEmbeddedArchive(FsSystem& root) {
    SharedRef module = CreateModuleResourceFs();
    SharedRef stream = module ? module.As<FsSystem>()->Open(String("libkrtres.zip"), 0x201) : SharedRef();
    SharedRef archive = stream ? DtArchive::OpenZip(stream) : SharedRef();
    if (archive)
        root.Mount(String("libkrt"), SharedRef(new FsArchiveTree(archive)), String());
}
