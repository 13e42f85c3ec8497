// DomVar: the boxed value, its three ways of assignment and the forwarded operators.
#include "script/DomVar.h"

#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomValues.h"

#include <new>

// Implements a script value that owns a private heap copy of another value and passes the
// operators it does not handle on to it. Assignment goes through Rebox, which builds the new
// value, or through MoveAssign, which takes over another var's block; both end in SetBox, which
// stores the new box and releases the old one. Pointer and size change together, and a size of 0
// marks the shared nil, which must not be destroyed. The pointer is never null, so the forwarders
// call through it without a test.
DomVar::DomVar() : box(&gDomNil), boxSize(0) {}

DomVar::~DomVar() {
    if (boxSize != 0)
        box->Destroy(1);
}

void DomVar::SetBox(DomValue* newBox, uint64_t newSize) {
    // Both old fields are saved and the new ones stored before Destroy runs, so whatever the
    // destructor does, the var already describes its new value.
    DomValue* old = box;
    uint64_t oldSize = boxSize;
    box = newBox;
    boxSize = newSize;
    if (oldSize != 0)  // released last: the new value may have come from inside the old box
        old->Destroy(1);
}

void DomVar::Rebox(DomValue* value, bool move) {
    // Assigning the boxed value to its own var changes nothing, so no block is allocated and
    // pointers to the box stay valid.
    if (value == box)
        return;
    uint32_t size = value->ByteSize();
    if (size == 0) {
        SetBox(&gDomNil, 0);
        return;
    }
    void* memory = DomHeapAllocate(size);
    DomValue* copy = move ? value->MoveInto(memory) : value->CloneInto(memory);
    if (!copy) {  // a class that reports a size but makes no copy
        DomHeapFree(memory);
        SetBox(&gDomNil, 0);
        return;
    }
    SetBox(copy, size);
}

void DomVar::Assign(DomValue* value) { Rebox(value, false); }

void DomVar::AssignMoved(DomValue* value) { Rebox(value, true); }

void DomVar::MoveAssign(DomValue* value) {
    // The domain test is what makes the cast below valid; a value of another domain has no box to
    // hand over and goes through Rebox.
    if (value->Domain() != DOM_VAR) {
        AssignMoved(value);
        return;
    }
    if (value == this)
        return;
    DomVar* source = static_cast<DomVar*>(value);
    DomValue* taken = source->box;
    uint64_t takenSize = source->boxSize;
    source->box = &gDomNil;  // the source lets go before the old box dies: it may live inside it
    source->boxSize = 0;
    SetBox(taken, takenSize);
}

DomValue* DomVar::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    DomVar* copy = new (memory) DomVar();
    // The copy already holds nil from its constructor, so a nil source or an inner clone that
    // yields null leaves a usable var, and the unused block is freed.
    if (boxSize != 0) {
        void* block = DomHeapAllocate(boxSize);
        DomValue* inner = box->CloneInto(block);
        if (inner) {
            copy->box = inner;
            copy->boxSize = boxSize;
        } else {
            DomHeapFree(block);
        }
    }
    return copy;
}

DomValue* DomVar::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomVar* moved = new (memory) DomVar();
    // Only the pointer changes hands: the boxed value keeps its address, nothing is allocated for
    // it, and resetting the source to nil keeps two vars from destroying the same block.
    moved->box = box;
    moved->boxSize = boxSize;
    box = &gDomNil;
    boxSize = 0;
    return moved;
}

DomValue* DomVar::CallMethod(DomContext& context, uint32_t argc) {
    uint32_t count = context.StackCount();
    // argc counts the receiver, so it must be at least 1, and the method value needs one more slot
    // below. With 5 values on the stack and argc 2, the receiver is at index 3, its argument at 4
    // and the method at 2.
    if (argc == 0 || count < argc + 1)
        return &gDomNil;
    context.StackAt(count - argc) = box;
    return context.StackAt(count - argc - 1)->Call(context, argc);
}

DomValue* DomVar::Domain() const { return DOM_VAR; }

DomValue* DomVar::ValueOf() { return box; }

DomValue* DomVar::AsDomain() { return this; }

uint32_t DomVar::ByteSize() const { return sizeof(DomVar); }

// Everything else goes to the boxed value unchanged.
void DomVar::Plus(DomValue* const* args, uint32_t count) { box->Plus(args, count); }
void DomVar::And(DomValue* const* args, uint32_t count) { box->And(args, count); }
void DomVar::Cat(DomValue* const* args, uint32_t count) { box->Cat(args, count); }
void DomVar::Divide(DomValue* const* args, uint32_t count) { box->Divide(args, count); }
void DomVar::Decrement(uint32_t count) { box->Decrement(count); }
bool DomVar::Equals(DomValue* value) const { return box->Equals(value); }
DomValue* DomVar::Call(DomContext& context, uint32_t argc) { return box->Call(context, argc); }
bool DomVar::Less(DomValue* value) const { return box->Less(value); }
bool DomVar::LessEqual(DomValue* value) const { return box->LessEqual(value); }
void DomVar::Increment(uint32_t count) { box->Increment(count); }
DomValue* DomVar::IndexByValue(DomContext& context, DomValue* key, bool mutate) {
    return box->IndexByValue(context, key, mutate);
}
DomValue* DomVar::Index(DomContext& context, uint32_t index, bool mutate) {
    return box->Index(context, index, mutate);
}
DomValue* DomVar::MemberByName(DomContext& context, StringView name, bool mutate) {
    return box->MemberByName(context, name, mutate);
}
DomValue* DomVar::MemberAt(DomContext& context, uint32_t index) { return box->MemberAt(context, index); }
void DomVar::Multiply(DomValue* const* args, uint32_t count) { box->Multiply(args, count); }
void DomVar::Negate(uint32_t count) { box->Negate(count); }
void DomVar::Not(uint32_t count) { box->Not(count); }
void DomVar::Or(DomValue* const* args, uint32_t count) { box->Or(args, count); }
uint32_t DomVar::Size() const { return box->Size(); }
void DomVar::StreamLeft(DomValue* const* args, uint32_t count) { box->StreamLeft(args, count); }
void DomVar::StreamRight(DomValue* const* args, uint32_t count) { box->StreamRight(args, count); }
void DomVar::Subtract(DomValue* const* args, uint32_t count) { box->Subtract(args, count); }
void DomVar::Xor(DomValue* const* args, uint32_t count) { box->Xor(args, count); }
bool DomVar::ToBool() const { return box->ToBool(); }
double DomVar::ToNumber() const { return box->ToNumber(); }
String DomVar::ToString() const { return box->ToString(); }
int32_t DomVar::MemberIndex(StringView name) const { return box->MemberIndex(name); }
uint32_t DomVar::MemberCount() const { return box->MemberCount(); }
