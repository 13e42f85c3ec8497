// Array domains: building arrays by calling them, and the process-wide cache by element domain.
#include "script/DomArrayDomain.h"

#include "core/EngineTeardown.h"
#include "core/HashMap.h"
#include "core/SpinLock.h"
#include "script/DomArray.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomValues.h"

#include <new>

namespace {
typedef HashMap<DomValue*, DomArrayDomain*> ArrayDomainMap;

SpinLockWord sArrayDomainsLock(1);

// The cache map, made once; the engine teardown learns here that there is a cache to free.
ArrayDomainMap* NewArrayDomainMap() {
    SetEngineTeardownHook(kTeardownHook_ArrayDomainCache, DestroyArrayDomainCache);
    return new ArrayDomainMap();
}

// Element domain (by identity) to its array domain; only grows. Never destructed as a static:
// its nodes belong to the global pools, which may be gone by then; DestroyArrayDomainCache frees
// them at exit instead.
ArrayDomainMap& ArrayDomains() {
    static ArrayDomainMap* map = NewArrayDomainMap();
    return *map;
}

// Every array domain made, in a holder that is never freed: the domains live until exit, after
// the cache's nodes are gone, and stay reachable for leak checkers.
Array<DomArrayDomain*>& AllArrayDomains() {
    static Array<DomArrayDomain*>* all = new Array<DomArrayDomain*>();
    return *all;
}
}

DomArrayDomain* GetArrayDomain(DomValue* elementDomain) {
    SpinLock lock(&sArrayDomainsLock);
    lock.Acquire();
    ArrayDomainMap& map = ArrayDomains();
    uint32_t hash = map.HashOf(elementDomain);
    if (auto* node = map.FindNode(hash, elementDomain))
        return node->value;
    DomArrayDomain* domain = new (DomHeapAllocate(sizeof(DomArrayDomain))) DomArrayDomain();
    // A copy, not a move: the element domain may be an array domain that others still use.
    domain->Element().Assign(elementDomain);
    AllArrayDomains().Append(domain);
    auto* node = map.NewNode(hash);
    node->key = elementDomain;
    node->value = domain;
    return domain;
}

void DestroyArrayDomainCache() {
    SpinLock lock(&sArrayDomainsLock);
    lock.Acquire();
    ArrayDomains().Destroy();
}

DomArrayDomain::~DomArrayDomain() {}

DomValue* DomArrayDomain::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    DomArrayDomain* copy = new (memory) DomArrayDomain();
    copy->element.Assign(element.Box());
    return copy;
}

DomValue* DomArrayDomain::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomArrayDomain* moved = new (memory) DomArrayDomain();
    moved->element.MoveAssign(&element);
    return moved;
}

DomValue* DomArrayDomain::Domain() const { return CAT_ARRAY; }

String DomArrayDomain::ToString() const {
    String text("DOM_ARRAY(");
    text.Append(element.ToString());
    text.AppendChar(')');
    return text;
}

uint32_t DomArrayDomain::ByteSize() const { return sizeof(DomArrayDomain); }

DomValue* DomArrayDomain::AsDomain() {
    if (element.BoxSize() == 0)  // moved from: no element domain to lead anywhere
        return this;
    return GetArrayDomain(element.Box()->AsDomain());
}

DomValue* DomArrayDomain::Call(DomContext& context, uint32_t argc) {
    DomArray* array = context.NewArray();
    // Copies of this domain (in vars or arrays) die; arrays keep the cached one.
    array->SetArrayDomain(static_cast<DomArrayDomain*>(AsDomain()));
    DomValue* prototype = element.Call(context, 0);
    uint32_t size = prototype->ByteSize();
    uint64_t bytes = (uint64_t(argc) + 1) * size;
    if (size == 0 || bytes > 0xFFFFFFFFu)
        return &gDomNil;
    Array<uint8_t>& buffer = array->Buffer();
    buffer.Reallocate(uint32_t(bytes));
    buffer.Resize(uint32_t(bytes));
    array->SetElementSize(size);
    uint32_t first = context.StackCount() - argc;  // argument 1 is the deepest
    for (uint32_t i = 1; i <= argc; ++i) {
        DomValue* slot = prototype->CloneInto(buffer.Data() + uint64_t(i) * size);
        slot->MoveAssign(context.StackAt(first + i - 1));
    }
    prototype->MoveInto(buffer.Data());
    return array;
}
