// Domain objects: the types of script values, themselves values that build new values when called.
#pragma once
#include "script/DomValue.h"

#include <new>

// Common behaviour of a domain class without fields whose one shared instance is Self::Instance():
// copies behave identically and lead back to the shared instance through AsDomain.
// Self provides `static constexpr const char* kName` and `static DomValue* Instance()`.
template <typename Self>
class DomDomainOf : public DomValue {
public:
    constexpr DomDomainOf() {}
    DomValue* CloneInto(void* memory) const override { return memory ? new (memory) Self() : nullptr; }
    DomValue* MoveInto(void* memory) override { return memory ? new (memory) Self() : nullptr; }
    // DOM_DOMAIN.
    DomValue* Domain() const override;
    // The domain's name.
    String ToString() const override { return String(Self::kName); }
    uint32_t ByteSize() const override { return sizeof(Self); }
    // The shared instance.
    DomValue* AsDomain() override { return Self::Instance(); }
};

// The built-in domains; each is the one shared instance of its class.
extern DomValue* const CAT_ARRAY;            // the category of the array domains
extern DomValue* const DOM_BOOL;
extern DomValue* const DOM_BUILTIN;          // built-in functions, member functions, host functions
extern DomValue* const DOM_DOMAIN;           // the domain of every domain object
extern DomValue* const DOM_FUNCTION;
extern DomValue* const DOM_NAMESPACE;
extern DomValue* const DOM_NIL;
extern DomValue* const DOM_NUMBER;
extern DomValue* const DOM_RESOURCE_HANDLE;
extern DomValue* const DOM_STRING;
extern DomValue* const DOM_VAR;

template <typename Self>
DomValue* DomDomainOf<Self>::Domain() const {
    return DOM_DOMAIN;
}

// True when the value (through its ValueOf) has the given domain.
inline bool DomHasDomain(DomValue* value, DomValue* domain) {
    return value->ValueOf()->Domain() == domain;
}
