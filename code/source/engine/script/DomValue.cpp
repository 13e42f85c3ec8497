// DomValue: the base behaviour of the value interface.
#include "script/DomValue.h"

#include "script/DomContext.h"
#include "script/DomValues.h"

#include <cstdio>
#include <cstdlib>

// Supplies the heap calls for script values, the number-to-integer conversion and the defaults of
// the value interface. Some defaults forward to other virtual operations: MoveAssign to Assign,
// IndexByValue to Index, CallMethod to Call, and MemberByName to MemberIndex and MemberAt. A class
// that overrides the inner operation therefore gets the outer one with it.
void* DomHeapAllocate(uint64_t bytes) {
    // A size too large for size_t is refused instead of being cut short. Zero asks for one byte,
    // since malloc(0) may answer null, which would count as out of memory here.
    void* block = bytes <= SIZE_MAX ? std::malloc(size_t(bytes ? bytes : 1)) : nullptr;
    if (!block) {
        std::fputs("DomHeapAllocate: out of memory.\n", stderr);
        std::abort();
    }
    return block;
}

void DomHeapFree(void* block) {
    std::free(block);
}

// The range is tested before the cast because converting NaN or an out-of-range double is
// undefined. -2.9 gives -2.
int64_t DomTruncate(double x) {
    // 2^63 is the first double beyond the range; NaN fails both comparisons.
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
        return 0;
    return int64_t(x);
}

DomValue::~DomValue() {}

void DomValue::Destroy(uint32_t flags) {
    // The virtual call releases what the actual class owns before the block goes. The address
    // freed is that of the DomValue, so the value must sit at the start of its block.
    this->~DomValue();
    if (flags & 1)
        DomHeapFree(this);
}

void DomValue::Clear() {}

DomValue* DomValue::CloneInto(void*) const { return nullptr; }

DomValue* DomValue::MoveInto(void*) { return nullptr; }

void DomValue::Plus(DomValue* const*, uint32_t) {}

void DomValue::And(DomValue* const*, uint32_t) {}

void DomValue::Cat(DomValue* const*, uint32_t) {}

void DomValue::Assign(DomValue*) {}

void DomValue::Divide(DomValue* const*, uint32_t) {}

void DomValue::Decrement(uint32_t) {}

DomValue* DomValue::Domain() const { return &gDomNil; }

bool DomValue::Equals(DomValue*) const { return false; }

DomValue* DomValue::Call(DomContext&, uint32_t) { return &gDomNil; }

DomValue* DomValue::CallMethod(DomContext& context, uint32_t argc) {
    if (context.StackCount() < argc + 1)
        return &gDomNil;
    // With 5 entries and argc 2, entry 2 is the method value, 3 the receiver and 4 the argument.
    return context.StackAt(context.StackCount() - argc - 1)->Call(context, argc);
}

bool DomValue::Less(DomValue*) const { return false; }

bool DomValue::LessEqual(DomValue*) const { return false; }

void DomValue::Increment(uint32_t) {}

DomValue* DomValue::IndexByValue(DomContext& context, DomValue* key, bool mutate) {
    // Going through 64-bit integers keeps negative keys defined: -1 becomes 4294967295, which a
    // string's Index answers with nil.
    return Index(context, uint32_t(uint64_t(DomTruncate(key->ToNumber()))), mutate);
}

DomValue* DomValue::Index(DomContext&, uint32_t, bool) { return &gDomNil; }

DomValue* DomValue::MemberByName(DomContext& context, StringView name, bool) {
    int32_t index = MemberIndex(name);
    // Tested while still signed; converted, -1 would be passed on as index 4294967295.
    if (index == -1)
        return &gDomNil;
    return MemberAt(context, uint32_t(index));
}

DomValue* DomValue::MemberAt(DomContext&, uint32_t) { return &gDomNil; }

void DomValue::MoveAssign(DomValue* value) { Assign(value); }

void DomValue::Multiply(DomValue* const*, uint32_t) {}

void DomValue::Negate(uint32_t) {}

void DomValue::Not(uint32_t) {}

void DomValue::Or(DomValue* const*, uint32_t) {}

uint32_t DomValue::Size() const { return 0; }

void DomValue::StreamLeft(DomValue* const*, uint32_t) {}

void DomValue::StreamRight(DomValue* const*, uint32_t) {}

void DomValue::Subtract(DomValue* const*, uint32_t) {}

DomValue* DomValue::ValueOf() { return this; }

void DomValue::Xor(DomValue* const*, uint32_t) {}

bool DomValue::ToBool() const { return false; }

double DomValue::ToNumber() const { return 0.0; }

String DomValue::ToString() const { return String(); }

uint32_t DomValue::ByteSize() const { return 0; }

int32_t DomValue::MemberIndex(StringView) const { return -1; }

DomValue* DomValue::AsDomain() { return this; }

int32_t DomValue::Reserved() const { return -1; }

String DomValue::MemberName(uint32_t) const { return String(); }

uint32_t DomValue::MemberCount() const { return 0; }

bool DomValue::IsReferenceDomain() const { return false; }
