// DataObj: default operations; loading a file through a file-system node.
#include "core/DataObj.h"

#include <utility>

#include "core/FsSystem.h"

void DataObj::Clear() {}

bool DataObj::LoadFile(SharedRef fileSystem, String path) {
    SharedRef stream;
    if (fileSystem)
        stream = fileSystem.As<FsSystem>()->Open(std::move(path), kOpenModeRead);
    fileSystem = SharedRef();
    return Read(std::move(stream));
}

bool DataObj::Read(SharedRef) { return false; }

void DataObj::Write(SharedRef) {}

bool DataObj::Validate() { return false; }
