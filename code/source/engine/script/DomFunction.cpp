// DomFunction: copying, assigning and calling function values.
#include "script/DomFunction.h"

#include "script/DomContext.h"
#include "script/DomDomain.h"

#include <new>
#include <utility>

// Implements function values as a name with a code reference: assignment looks through ValueOf and
// ignores anything but functions, and copies are built in memory the caller supplies.
void DomFunction::Clear() {
    name.Clear();
    code.Reset();
}

DomValue* DomFunction::CloneInto(void* memory) const { return memory ? new (memory) DomFunction(*this) : nullptr; }

DomValue* DomFunction::MoveInto(void* memory) {
    return memory ? new (memory) DomFunction(std::move(*this)) : nullptr;
}

void DomFunction::Assign(DomValue* value) {
    DomValue* source = value->ValueOf();
    // The domain test has to precede the static_cast, which checks nothing itself.
    if (source == this || source->Domain() != DOM_FUNCTION)
        return;
    const DomFunction& function = *static_cast<DomFunction*>(source);
    name = function.name;
    code = function.code;
}

void DomFunction::MoveAssign(DomValue* value) {
    DomValue* source = value->ValueOf();
    if (source == this || source->Domain() != DOM_FUNCTION)
        return;
    DomFunction& function = *static_cast<DomFunction*>(source);
    name = std::move(function.name);
    code = std::move(function.code);
}

DomValue* DomFunction::Domain() const { return DOM_FUNCTION; }

// Machine::CallValue enters function values without coming here; a call made this way starts a
// nested Machine through Execute, using native stack.
DomValue* DomFunction::Call(DomContext& context, uint32_t argc) { return context.Execute(code, argc); }

String DomFunction::ToString() const { return String("<function>"); }

uint32_t DomFunction::ByteSize() const { return sizeof(DomFunction); }
