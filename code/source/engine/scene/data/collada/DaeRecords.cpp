// DaeRecords: pooled allocation, the iterative release of sibling chains, the default resolve.
#include "scene/data/collada/DaeRecords.h"

#include <cstdlib>
#include <utility>

#include "core/PoolAllocator.h"

namespace DOM {

namespace {
const size_t kRecordSlot = 128;
}

void* ElementRecord::operator new(size_t size) {
    if (size > kRecordSlot)  // every record class fits the 128-byte pool
        std::abort();
    return PoolAllocateSlot(kRecordSlot);
}

void ElementRecord::operator delete(void* slot, size_t) {
    PoolFreeSlot(slot, kRecordSlot);
}

ObjectRecord::~ObjectRecord() {
    SharedRef next = std::move(nextSibling);
    // Records held only by this chain are unlinked before they go, so each destructor sees an
    // empty sibling link.
    while (next && next->RefCount() == 1) {
        ObjectRecord* record = next.As<ObjectRecord>();
        SharedRef after = std::move(record->nextSibling);
        next = std::move(after);
    }
}

OwnerRecord::~OwnerRecord() {
    SharedRef next = std::move(firstSource);
    while (next && next->RefCount() == 1) {
        SourceRecord* source = next.As<SourceRecord>();
        SharedRef after = std::move(source->nextSource);
        next = std::move(after);
    }
}

bool ObjectRecord::Resolve(DaeReader&, DtScenedata&, ObjectRecord&) {
    return false;
}

}  // namespace DOM
