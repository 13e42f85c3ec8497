// DomModule: code pool and constants on top of the namespace part.
#include "script/DomModule.h"

#include "script/DomCode.h"

#include <new>
#include <utility>

DomModule::DomModule() {}

DomModule::DomModule(const DomModule& source) : DomNamespace(source), code(source.code) {
    CloneConstants(source.constants);
}

DomModule::DomModule(DomModule&& source) noexcept
    : DomNamespace(std::move(source)), code(std::move(source.code)), constants(std::move(source.constants)) {}

DomModule::~DomModule() {
    ReleaseConstants();
    code.Clear();
}

void DomModule::ReleaseConstants() {
    for (DomValue* constant : constants)
        constant->Destroy(1);
    constants.Clear();
}

void DomModule::Clear() {
    ReleaseConstants();
    code.Clear();
    DomNamespace::Clear();
}

DomValue* DomModule::CloneInto(void* memory) const { return memory ? new (memory) DomModule(*this) : nullptr; }

DomValue* DomModule::MoveInto(void* memory) {
    return memory ? new (memory) DomModule(std::move(*this)) : nullptr;
}

uint32_t DomModule::ByteSize() const { return sizeof(DomModule); }

void DomModule::CloneConstants(const Array<DomValue*>& values) {
    constants.Reserve(values.Count());
    for (DomValue* value : values)
        constants.Append(DomNewHeapCopy(value));
}

void DomModule::CopyAssign(const DomModule& source) {
    if (this == &source)
        return;
    ReleaseConstants();
    DomNamespace::CopyAssign(source);
    code = source.code;
    CloneConstants(source.constants);
}

uint32_t DomModule::AddConstant(DomValue* value) { return constants.Append(value); }

int32_t DomModule::BeginFunction(DomCode& target) {
    target.module = this;
    target.functionIndex = int32_t(code.EntryCount());
    return target.functionIndex;
}

void DomModule::EndFunction() { code.CloseEntry(); }
