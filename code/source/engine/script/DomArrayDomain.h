// Array domains: "DOM_ARRAY(" element domain ")", one per element domain, in a process-wide cache.
#pragma once
#include "script/DomVar.h"

// The domain of the arrays whose elements belong to one element domain. Its own domain is
// CAT_ARRAY. Calling it builds an array of its arguments, each converted into the element domain.
class DomArrayDomain final : public DomValue {
public:
    // An array domain whose element var holds nil.
    DomArrayDomain() {}
    ~DomArrayDomain() override;

    DomValue* CloneInto(void* memory) const override;    // a clone of the element var
    DomValue* MoveInto(void* memory) override;           // takes the element var; this holds nil
    DomValue* Domain() const override;                   // CAT_ARRAY
    // Builds a new array in the context: the element domain's default value as the prototype and
    // one element per argument, each taking its argument over. The shared nil when the default
    // value cannot be copied.
    DomValue* Call(DomContext& context, uint32_t argc) override;
    String ToString() const override;                    // "DOM_ARRAY(" element ")"
    uint32_t ByteSize() const override;
    // The cached array domain of the same element domain, so that copies lead to it.
    DomValue* AsDomain() override;

    // The var whose boxed value is the element domain.
    DomVar& Element() { return element; }

private:
    DomVar element;
};

// The array domain of an element domain (a canonical domain object, as AsDomain gives it): the
// same object for every call with the same element domain, from any thread. It lives until exit.
DomArrayDomain* GetArrayDomain(DomValue* elementDomain);
// Frees the cache's nodes and buckets at exit; the array domains themselves are not destroyed.
void DestroyArrayDomainCache();
