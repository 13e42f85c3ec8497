// DomBuiltinOf: common behaviour of built-in function values (domain DOM_BUILTIN).
#pragma once
#include "script/DomDomain.h"

// A function value without fields: copies are new objects of its class, its domain is
// DOM_BUILTIN and its text "<builtin>". Self overrides Call.
template <typename Self>
class DomBuiltinOf : public DomValue {
public:
    constexpr DomBuiltinOf() {}
    DomValue* CloneInto(void* memory) const override { return memory ? new (memory) Self() : nullptr; }
    DomValue* MoveInto(void* memory) override { return memory ? new (memory) Self() : nullptr; }
    DomValue* Domain() const override { return DOM_BUILTIN; }
    String ToString() const override { return String("<builtin>"); }
    uint32_t ByteSize() const override { return sizeof(Self); }
};
