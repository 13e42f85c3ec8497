// DomVar: a value that holds any other value in a heap box of its own.
#pragma once
#include "script/DomValue.h"

// A var owns at most one boxed value. Box size 0 means the box is the shared nil, which the var
// does not own; otherwise the box is a heap block of that many bytes holding a copy. Every
// operator the var does not handle itself is forwarded to the boxed value. A new box is always
// built before the old one is released, so a value that lives inside the old box may be assigned.
class DomVar final : public DomValue {
public:
    // A var holding the shared nil.
    DomVar();
    ~DomVar() override;

    DomValue* CloneInto(void* memory) const override;   // a new box with a copy of the boxed value
    DomValue* MoveInto(void* memory) override;          // takes the box; this holds nil
    void Plus(DomValue* const* args, uint32_t count) override;
    void And(DomValue* const* args, uint32_t count) override;
    void Cat(DomValue* const* args, uint32_t count) override;
    // Copies the argument into a new box; nothing when it is the boxed value itself.
    void Assign(DomValue* value) override;
    void Divide(DomValue* const* args, uint32_t count) override;
    void Decrement(uint32_t count) override;
    DomValue* Domain() const override;                  // DOM_VAR
    bool Equals(DomValue* value) const override;
    DomValue* Call(DomContext& context, uint32_t argc) override;
    // Replaces the receiver on the stack by the boxed value and calls the method value below.
    DomValue* CallMethod(DomContext& context, uint32_t argc) override;
    bool Less(DomValue* value) const override;
    bool LessEqual(DomValue* value) const override;
    void Increment(uint32_t count) override;
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override;
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    // Takes another var's box over, or moves any other value into a new box.
    void MoveAssign(DomValue* value) override;
    void Multiply(DomValue* const* args, uint32_t count) override;
    void Negate(uint32_t count) override;
    void Not(uint32_t count) override;
    void Or(DomValue* const* args, uint32_t count) override;
    uint32_t Size() const override;
    void StreamLeft(DomValue* const* args, uint32_t count) override;
    void StreamRight(DomValue* const* args, uint32_t count) override;
    void Subtract(DomValue* const* args, uint32_t count) override;
    DomValue* ValueOf() override;                       // the boxed value
    void Xor(DomValue* const* args, uint32_t count) override;
    bool ToBool() const override;
    double ToNumber() const override;
    String ToString() const override;
    uint32_t ByteSize() const override;
    int32_t MemberIndex(StringView name) const override;
    DomValue* AsDomain() override;                      // the var itself
    uint32_t MemberCount() const override;

    // Moves the argument into a new box (its MoveInto), leaving it empty; nothing when it is the boxed value.
    void AssignMoved(DomValue* value);
    // The boxed value (the shared nil when the box size is 0).
    DomValue* Box() const { return box; }
    // Bytes of the owned box, 0 when the var holds the shared nil.
    uint64_t BoxSize() const { return boxSize; }

private:
    // Replaces the box by a new one of size bytes (0: the shared nil), then releases the old one.
    void SetBox(DomValue* newBox, uint64_t newSize);
    // Builds a copy (or a moved value) of value in a new box; values of ByteSize 0 give the shared nil.
    void Rebox(DomValue* value, bool move);

    DomValue* box;
    uint64_t boxSize;
};
