// TyScopeRecord: construction and the 256-byte pool.
#include "script/TyScopeRecord.h"

#include "core/PoolAllocator.h"

// Starts a scope record with null links and no kind, and gives it a fixed 256-byte pool slot
// whatever size new asks for.
static_assert(sizeof(TyScopeRecord) <= 256, "scope records fit the 256-byte pool");

TyScopeRecord::TyScopeRecord()
    : enclosing(nullptr), names(nullptr), object(nullptr), owner(nullptr), kind(0), id(-1),
      forwardReferences(false) {}

void* TyScopeRecord::operator new(size_t) {
    return PoolAllocateSlot(256);
}

void TyScopeRecord::operator delete(void* slot) {
    PoolFreeSlot(slot, 256);
}
