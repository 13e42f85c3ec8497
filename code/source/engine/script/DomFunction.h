// DomFunction: a script function value: a name and the code reference it runs (domain DOM_FUNCTION).
#pragma once
#include "script/DomCode.h"

// Calling it runs its code in the caller's context. The machine treats every value whose domain is
// DOM_FUNCTION as a DomFunction and calls it without native recursion.
class DomFunction final : public DomValue {
public:
    // An empty name and an empty code reference.
    DomFunction() {}
    // Copies of the name and the code (locals by InitCopy).
    DomFunction(const DomFunction& source) : DomValue(), name(source.name), code(source.code) {}
    // Takes the name and the code over (locals by InitMove).
    DomFunction(DomFunction&& source) noexcept
        : DomValue(), name(static_cast<String&&>(source.name)), code(static_cast<DomCode&&>(source.code)) {}

    // Empties the name and resets the code.
    void Clear() override;
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    // Copies name and code from a function (through ValueOf); other values are ignored.
    void Assign(DomValue* value) override;
    DomValue* Domain() const override;                  // DOM_FUNCTION
    // Runs the code on the top argc operand-stack entries.
    DomValue* Call(DomContext& context, uint32_t argc) override;
    // Takes name and code over from a function (through ValueOf); other values are ignored.
    void MoveAssign(DomValue* value) override;
    String ToString() const override;                   // "<function>"
    uint32_t ByteSize() const override;

    String name;
    DomCode code;
};
