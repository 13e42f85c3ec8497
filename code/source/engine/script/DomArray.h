// DomArray: the script's typed, growable array of values stored inline in one byte buffer.
#pragma once
#include "core/Array.h"
#include "script/DomBuiltin.h"

class DomArrayDomain;

// Slot 0 of the buffer holds the prototype element (the element domain's default value), slots 1
// to N the elements that scripts index 1 to N. Every slot holds an object of the prototype's class
// made by its CloneInto; elements move inside the buffer by exchanging bytes, so element classes
// must be relocatable. The array owns its slots. An uninitialised array has no buffer, element size
// 0 and no domain; an array that was moved from keeps its element size and domain but no slots.
class DomArray final : public DomValue {
public:
    // Init: an empty, uninitialised array.
    DomArray();
    // Destroy: every slot's value, prototype included, and the buffer.
    ~DomArray() override;

    // Keeps only the prototype; nothing for an array without slots.
    void Clear() override;
    DomValue* CloneInto(void* memory) const override;    // slot by slot
    DomValue* MoveInto(void* memory) override;           // takes the buffer; this has no slots
    // Copies an array of the same domain, converts another array element by element, or makes
    // a one-element array of any other value.
    void Assign(DomValue* value) override;
    // The array domain; the shared nil while uninitialised.
    DomValue* Domain() const override;
    // Slot i itself (0 is the prototype); nil beyond the last element.
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    // As Assign, taking the values over.
    void MoveAssign(DomValue* value) override;
    uint32_t Size() const override;                      // N
    String ToString() const override;                    // "[" elements joined by "," "]"
    uint32_t ByteSize() const override;
    int32_t MemberIndex(StringView name) const override; // row of the member table, 0 to 7
    uint32_t MemberCount() const override;               // 8

    // Empties the array, then, when the prototype can be copied, makes it an array of its domain
    // with n copies of the prototype; the prototype itself is moved into slot 0.
    void InitWith(DomValue* prototype, uint32_t n);
    // Appends a copy of the prototype that then takes the value over. A value that lives in this
    // array (or is the array) is copied first. Nothing without a prototype.
    void Append(DomValue* value);
    // A new buffer of exactly n slots: copies of the prototype, which moves to slot 0. Former
    // element values are lost. Without a prototype the array is left without slots.
    void Reset(uint32_t n);
    // Grows to n slots by Reset (former values lost) or cuts the slots from n on.
    void Resize(uint32_t n);
    // One value: every element takes its value. Otherwise exactly the given values.
    void Fill(DomValue* const* values, uint32_t count);
    // Removes element 1; the later ones move down.
    void RemoveFirst();
    // Sorts the slots first to end - 1 ascending by their Less.
    void Sort(uint32_t first, uint32_t end);

    // Slots in the buffer (prototype included).
    uint32_t SlotCount() const { return elementSize ? buffer.Count() / elementSize : 0; }
    // Bytes of one slot.
    uint32_t ElementSize() const { return elementSize; }
    // Slot i (i < SlotCount()).
    DomValue* Slot(uint32_t i) const { return SlotIn(buffer, i); }
    // The array domain, null while uninitialised.
    DomArrayDomain* ArrayDomain() const { return arrayDomain; }
    // Sets the array domain (by the array domain's call).
    void SetArrayDomain(DomArrayDomain* domain) { arrayDomain = domain; }
    // The byte buffer, sized by the array domain's call.
    Array<uint8_t>& Buffer() { return buffer; }
    // Sets the element size (by the array domain's call).
    void SetElementSize(uint32_t size) { elementSize = size; }

private:
    DomValue* SlotIn(const Array<uint8_t>& bytes, uint32_t i) const {
        return reinterpret_cast<DomValue*>(const_cast<uint8_t*>(bytes.Data()) + uint64_t(i) * elementSize);
    }
    // True when the value, or what it stands for, is this array or lies in its buffer.
    bool Holds(DomValue* value);
    // Builds a new buffer of n slots from the prototype and hands the old one back, still holding
    // its values, so that a value living there stays readable until the caller releases it.
    Array<uint8_t> Rebuild(uint32_t n);
    // Destroys every slot value of a detached buffer; the buffer is freed with it.
    void ReleaseSlots(Array<uint8_t>& old) const;
    // Assign and MoveAssign.
    void AssignFrom(DomValue* value, bool move);
    // Exchanges the bytes of slots a and b.
    void SwapSlots(uint32_t a, uint32_t b);

    Array<uint8_t> buffer;
    uint32_t elementSize;
    DomArrayDomain* arrayDomain;
};

// The array member functions "append", "clear", "fill", "first", "last", "sort", "removefirst"
// and "resize". Each takes the receiver as its first argument; a receiver whose ValueOf is not an
// array, or a missing required argument, gives the shared nil and changes nothing.
enum DomArrayMethodKind : uint8_t {
    kDomArrayMethod_Append,
    kDomArrayMethod_Clear,
    kDomArrayMethod_Fill,
    kDomArrayMethod_First,
    kDomArrayMethod_Last,
    kDomArrayMethod_Sort,
    kDomArrayMethod_RemoveFirst,
    kDomArrayMethod_Resize,
    kDomArrayMethod_Count
};

// One array member function: a class of its own per kind, without fields, one shared instance each.
template <DomArrayMethodKind Kind>
class DomArrayMethod final : public DomBuiltinOf<DomArrayMethod<Kind>> {
public:
    constexpr DomArrayMethod() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
