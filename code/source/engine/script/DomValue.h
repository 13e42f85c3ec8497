// DomValue: the interface of every script value, with the base behaviour each class inherits.
#pragma once
#include "core/String.h"

#include <cstdint>

class DomContext;

// Heap block for values owned by vars, arrays and namespaces; a refused allocation stops the program.
void* DomHeapAllocate(uint64_t bytes);
// Returns a block from DomHeapAllocate; null is ignored.
void DomHeapFree(void* block);

// A script value. Every operator of the language is one of these 42 virtual operations, called on
// the left operand; they are declared in the order of the virtual table. Values are handled through
// plain pointers: a returned value is never owned by the caller (a shared static value, a value
// inside a container, or a value recorded in a DomContext). Argument lists are applied left to
// right, in place; count operations apply the operator count times. Where a class does not
// override an operation, in-place operators do nothing, queries answer false, 0, -1 or empty text,
// and calls, indexing, members and domains answer the shared nil.
class DomValue {
public:
    constexpr DomValue() {}
    DomValue(const DomValue&) = delete;
    DomValue& operator=(const DomValue&) = delete;

    // Destroy (slot 0): releases what the value owns; the memory is the owner's.
    virtual ~DomValue();
    // Does whatever the class means by emptying; the base does nothing.
    virtual void Clear();
    // Constructs a copy in memory of at least ByteSize bytes; null memory or no copy gives null.
    virtual DomValue* CloneInto(void* memory) const;
    // Constructs a value in memory that takes this one's contents over, leaving this valid and empty.
    virtual DomValue* MoveInto(void* memory);
    virtual void Plus(DomValue* const* args, uint32_t count);
    virtual void And(DomValue* const* args, uint32_t count);
    virtual void Cat(DomValue* const* args, uint32_t count);
    // Gives this value a copy of the argument's value, converted to this class.
    virtual void Assign(DomValue* value);
    virtual void Divide(DomValue* const* args, uint32_t count);
    virtual void Decrement(uint32_t count);
    // The value's domain object (pointer identity with the shared domains).
    virtual DomValue* Domain() const;
    virtual bool Equals(DomValue* value) const;
    // Calls the value with the top argc operand-stack entries (first argument deepest), which stay.
    virtual DomValue* Call(DomContext& context, uint32_t argc);
    // Method call: the stack holds the method value, the receiver, then the arguments; argc counts
    // the receiver. The base calls Call of the method value's stack entry.
    virtual DomValue* CallMethod(DomContext& context, uint32_t argc);
    virtual bool Less(DomValue* value) const;
    virtual bool LessEqual(DomValue* value) const;
    virtual void Increment(uint32_t count);
    // Index by the key's number truncated toward zero (low 32 bits; NaN and overflow give 0).
    virtual DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate);
    // The element at a 32-bit index; mutate tells that the caller changes it in place.
    virtual DomValue* Index(DomContext& context, uint32_t index, bool mutate);
    // MemberAt of MemberIndex(name); the shared nil when there is no such member.
    virtual DomValue* MemberByName(DomContext& context, StringView name, bool mutate);
    // The member with a 0-based index.
    virtual DomValue* MemberAt(DomContext& context, uint32_t index);
    // Takes the argument's value over where the class can; the base calls Assign.
    virtual void MoveAssign(DomValue* value);
    virtual void Multiply(DomValue* const* args, uint32_t count);
    virtual void Negate(uint32_t count);
    virtual void Not(uint32_t count);
    virtual void Or(DomValue* const* args, uint32_t count);
    // Element count: the length of a text, the number of elements of an array.
    virtual uint32_t Size() const;
    virtual void StreamLeft(DomValue* const* args, uint32_t count);
    virtual void StreamRight(DomValue* const* args, uint32_t count);
    virtual void Subtract(DomValue* const* args, uint32_t count);
    // The value a reference stands for; every value that is not a reference answers itself.
    virtual DomValue* ValueOf();
    virtual void Xor(DomValue* const* args, uint32_t count);
    virtual bool ToBool() const;
    virtual double ToNumber() const;
    virtual String ToString() const;
    // Bytes a copy needs; 0 marks a value that cannot be copied (copies become the shared nil).
    virtual uint32_t ByteSize() const;
    // 0-based index of a named member, -1 when none.
    virtual int32_t MemberIndex(StringView name) const;
    // The canonical object of a value used as a domain; other values answer themselves.
    virtual DomValue* AsDomain();
    // Unused slot kept for the table's shape: answers -1.
    virtual int32_t Reserved() const;
    // Name of member index; empty text when unknown.
    virtual String MemberName(uint32_t index) const;
    virtual uint32_t MemberCount() const;
    // Asked of a domain: true when its values refer to storage elsewhere.
    virtual bool IsReferenceDomain() const;

    // Runs the destructor; bit 0 of flags also frees the memory, which must come from DomHeapAllocate.
    void Destroy(uint32_t flags);
};

// A number truncated toward zero to 64 bits; NaN and numbers beyond the 64-bit range give 0.
int64_t DomTruncate(double x);
