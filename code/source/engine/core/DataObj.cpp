// DataObj: default operations and the file opener hook of LoadFile.
#include "core/DataObj.h"

#include <atomic>

#include "core/HostFile.h"

namespace {

std::atomic<DataObjFileOpener> fileOpener{nullptr};

}  // namespace

DataObjFileOpener SetDataObjFileOpener(DataObjFileOpener opener) {
    return fileOpener.exchange(opener, std::memory_order_acq_rel);
}

void DataObj::Clear() {}

bool DataObj::LoadFile(SharedRef fileSystem, String path) {
    DataObjFileOpener open = fileOpener.load(std::memory_order_acquire);
    SharedRef stream;
    if (open && fileSystem)
        stream = open(static_cast<SharedRef&&>(fileSystem), static_cast<String&&>(path), kOpenModeRead);
    return Read(static_cast<SharedRef&&>(stream));
}

bool DataObj::Read(SharedRef) { return false; }

void DataObj::Write(SharedRef) {}

bool DataObj::Validate() { return false; }
