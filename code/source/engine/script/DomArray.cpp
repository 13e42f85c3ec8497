// DomArray: slots, assignment, filling, removal and the array member functions.
#include "script/DomArray.h"

#include "script/DomArrayDomain.h"
#include "script/DomContext.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {
// Implements the script array as one byte buffer cut into slots of elementSize bytes. Slot 0 holds
// a prototype and the elements start at slot 1, so an empty but usable array has one slot.
// InitWith sets the element size, the domain and the prototype; new slots are cloned from that
// prototype and then assigned, which keeps each element in the array's own type. Operations that
// replace the slots build the new buffer first and release the old one last, because the incoming
// values may live in it. Script calls arrive through the DomArrayMethod objects and are dispatched
// by CallArrayMethod.
DomArrayMethod<kDomArrayMethod_Append> sAppend;
DomArrayMethod<kDomArrayMethod_Clear> sClear;
DomArrayMethod<kDomArrayMethod_Fill> sFill;
DomArrayMethod<kDomArrayMethod_First> sFirst;
DomArrayMethod<kDomArrayMethod_Last> sLast;
DomArrayMethod<kDomArrayMethod_Sort> sSort;
DomArrayMethod<kDomArrayMethod_RemoveFirst> sRemoveFirst;
DomArrayMethod<kDomArrayMethod_Resize> sResize;

// The member table of arrays, in index order.
struct ArrayMemberRow {
    const char* name;
    DomValue* member;
};
// MemberIndex returns a row's position and MemberAt takes it back, so the rows must stay in the
// order of the method kinds.
const ArrayMemberRow kArrayMembers[kDomArrayMethod_Count] = {
    {"append", &sAppend}, {"clear", &sClear}, {"fill", &sFill}, {"first", &sFirst},
    {"last", &sLast}, {"sort", &sSort}, {"removefirst", &sRemoveFirst}, {"resize", &sResize},
};

// Byte length of n slots, or false when it does not fit the 32-bit buffer.
bool SlotBytes(uint64_t n, uint32_t size, uint32_t& bytes) {
    // The product is formed in 64 bits so that it cannot wrap before the test. 0x10000000 slots of
    // 16 bytes make 2^32, one more than the limit, and are refused.
    uint64_t total = n * size;
    if (total > 0xFFFFFFFFu)
        return false;
    bytes = uint32_t(total);
    return true;
}

// Heap copies of argument values that must not be used in place; destroyed with the holder.
class TemporaryCopies {
public:
    // These copies have their own heap blocks and get Destroy(1), whereas slots inside a buffer
    // get Destroy(0).
    ~TemporaryCopies() {
        for (uint32_t i = 0; i < copies.Count(); ++i)
            copies[i]->Destroy(1);
    }
    // A heap copy of value (the shared nil for a value that cannot be copied).
    DomValue* Copy(DomValue* value) {
        uint32_t size = value->ByteSize();
        if (size == 0)
            return &gDomNil;
        void* memory = DomHeapAllocate(size);
        DomValue* copy = value->CloneInto(memory);
        if (!copy) {
            // A failed clone leaves a bare block to free. The shared nil is returned without being
            // recorded, so the destructor does not destroy it.
            DomHeapFree(memory);
            return &gDomNil;
        }
        copies.Append(copy);
        return copy;
    }

private:
    Array<DomValue*> copies;
};
}

DomArray::DomArray() : elementSize(0), arrayDomain(nullptr) {}

DomArray::~DomArray() { ReleaseSlots(buffer); }

// Destroys every slot of a detached buffer, the prototype included. It divides by the current
// elementSize, so it must run before that field changes to describe another buffer.
void DomArray::ReleaseSlots(Array<uint8_t>& old) const {
    uint32_t slots = elementSize ? old.Count() / elementSize : 0;
    for (uint32_t i = 0; i < slots; ++i)
        SlotIn(old, i)->Destroy(0);
    old.Clear();
}

// True when value, or what it refers to, is this array or lies in its slot bytes. Append asks this
// because such a value would not survive the buffer's growth in place.
bool DomArray::Holds(DomValue* value) {
    const uint8_t* first = buffer.Data();
    const uint8_t* end = first + buffer.Count();
    DomValue* target = value->ValueOf();
    for (DomValue* v : {value, target}) {
        if (v == this)
            return true;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
        if (p >= first && p < end)
            return true;
    }
    return false;
}

// Installs a buffer of n slots, prototype included, and returns the old one with its elements
// intact for the caller to release. Rebuild(4) gives three elements, each a fresh clone of the
// prototype. When n is zero, there is no prototype or the size passes 32 bits, the new buffer is
// empty.
Array<uint8_t> DomArray::Rebuild(uint32_t n) {
    Array<uint8_t> fresh;
    uint32_t bytes = 0;
    if (n > 0 && SlotCount() > 0 && SlotBytes(n, elementSize, bytes)) {
        fresh.Reallocate(bytes);
        fresh.Resize(bytes);
        DomValue* prototype = Slot(0);
        for (uint32_t i = 1; i < n; ++i)
            prototype->CloneInto(fresh.Data() + uint64_t(i) * elementSize);
        // The prototype moves last, since the clones above are made from it.
        prototype->MoveInto(fresh.Data());
    }
    buffer.Swap(fresh);
    return fresh;
}

void DomArray::Reset(uint32_t n) {
    Array<uint8_t> old = Rebuild(n);
    ReleaseSlots(old);
}

void DomArray::Clear() {
    if (elementSize == 0 || SlotCount() == 0)
        return;
    // One slot keeps the prototype, so the emptied array still accepts Append.
    Reset(1);
}

DomValue* DomArray::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    DomArray* copy = new (memory) DomArray();
    copy->elementSize = elementSize;
    copy->arrayDomain = arrayDomain;
    uint32_t bytes = buffer.Count();
    if (bytes) {
        copy->buffer.Reallocate(bytes);
        copy->buffer.Resize(bytes);
        for (uint32_t i = 0; i < SlotCount(); ++i)
            Slot(i)->CloneInto(copy->buffer.Data() + uint64_t(i) * elementSize);
    }
    return copy;
}

// Hands the whole buffer over without touching the elements. This array keeps its element size and
// domain but has no slots left, not even a prototype.
DomValue* DomArray::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomArray* moved = new (memory) DomArray();
    moved->elementSize = elementSize;
    moved->arrayDomain = arrayDomain;
    moved->buffer.Swap(buffer);
    return moved;
}

void DomArray::Assign(DomValue* value) { AssignFrom(value, false); }

void DomArray::MoveAssign(DomValue* value) { AssignFrom(value, true); }

// The old slots are released only after the new ones have their values, so a value that lives in
// this array (an element, or anything inside one) stays readable while it is copied or taken.
void DomArray::AssignFrom(DomValue* value, bool move) {
    DomValue* p = value->ValueOf();
    if (p == this)
        return;
    DomValue* domain = p->Domain();
    DomArray* source = domain->Domain() == CAT_ARRAY ? dynamic_cast<DomArray*>(p) : nullptr;

    // With the same domain, or none here yet, the source's slots are taken over as they are,
    // prototype included, together with its element size and domain.
    if (source && (domain == arrayDomain || !arrayDomain)) {
        Array<uint8_t> old;
        old.Swap(buffer);
        if (move) {
            buffer.Swap(source->buffer);  // the source keeps its element size and domain, no slots
        } else if (source->buffer.Count()) {
            buffer.Reallocate(source->buffer.Count());
            buffer.Resize(source->buffer.Count());
            // Offsets use the source's element size, because this array's own field still
            // describes the old slots.
            for (uint32_t i = 0; i < source->SlotCount(); ++i)
                source->Slot(i)->CloneInto(buffer.Data() + uint64_t(i) * source->elementSize);
        }
        uint32_t size = source->elementSize;  // the source may die with the old slots
        DomArrayDomain* domain = source->arrayDomain;
        ReleaseSlots(old);  // with the old element size, still in place
        elementSize = size;
        arrayDomain = domain;
        return;
    }

    if (!source) {
        if (!arrayDomain) {  // an uninitialised array becomes a list
            DomVar nil;
            InitWith(&nil, 0);
        }
        // InitWith may have set up nothing, and an array whose buffer was moved away has a domain
        // but no prototype to build from.
        if (SlotCount() == 0)
            return;
        // A single value turns the array into one element: assigning 5 gives [5], stored as the
        // prototype and slot 1.
        Array<uint8_t> old = Rebuild(2);
        if (move)
            Slot(1)->MoveAssign(p);
        else
            Slot(1)->Assign(p);
        ReleaseSlots(old);
        return;
    }

    // An array of another domain: element by element, converted into this array's domain.
    if (SlotCount() == 0)
        return;
    // At least one slot is kept, so assigning an empty source still leaves the prototype.
    uint32_t slots = source->SlotCount() > 1 ? source->SlotCount() : 1;
    Array<uint8_t> old = Rebuild(slots);
    // The bound is the real slot count, since Rebuild leaves no slots when the size does not fit.
    for (uint32_t i = 1; i < SlotCount(); ++i) {
        if (move)
            Slot(i)->MoveAssign(source->Slot(i));
        else
            Slot(i)->Assign(source->Slot(i));
    }
    ReleaseSlots(old);
}

DomValue* DomArray::Domain() const {
    if (!arrayDomain)
        return &gDomNil;
    return arrayDomain;
}

// Elements count from 1, and index 0 reaches the prototype. Three elements of 16 bytes fill 64
// bytes with the prototype: index 3 starts at byte 48 and is valid, index 4 starts at 64 and gives
// nil.
DomValue* DomArray::Index(DomContext&, uint32_t index, bool) {
    // In 64 bits: a 32-bit product would wrap and reach a slot that does not exist.
    if (elementSize == 0 || uint64_t(index) * elementSize >= buffer.Count())
        return &gDomNil;
    return Slot(index);
}

DomValue* DomArray::MemberAt(DomContext&, uint32_t index) {
    return index < kDomArrayMethod_Count ? kArrayMembers[index].member : &gDomNil;
}

int32_t DomArray::MemberIndex(StringView name) const {
    for (uint32_t i = 0; i < kDomArrayMethod_Count; ++i)
        if (StringView(kArrayMembers[i].name).Compare(name) == 0)
            return int32_t(i);
    return -1;
}

uint32_t DomArray::MemberCount() const { return kDomArrayMethod_Count; }

uint32_t DomArray::Size() const {
    uint32_t slots = SlotCount();
    // Without slots the subtraction would wrap to a huge length.
    return slots ? slots - 1 : 0;
}

String DomArray::ToString() const {
    String text("[");
    for (uint32_t i = 1; i < SlotCount(); ++i) {
        if (i > 1)
            text.AppendChar(',');
        text.Append(Slot(i)->ToString());
    }
    text.AppendChar(']');
    return text;
}

uint32_t DomArray::ByteSize() const { return sizeof(DomArray); }

// Sets up n elements as clones of prototype, then moves prototype itself into slot 0, so the
// caller's value is used up. It must not live in this array, because Reset(0) destroys the old
// slots first. That reset also has to come before elementSize changes, as the old slots are
// released by the old size. A prototype of size zero, or a total past 32 bits, leaves the array
// without slots.
void DomArray::InitWith(DomValue* prototype, uint32_t n) {
    Reset(0);
    uint32_t size = prototype->ByteSize();
    uint32_t bytes = 0;
    if (size == 0 || !SlotBytes(uint64_t(n) + 1, size, bytes))
        return;
    arrayDomain = GetArrayDomain(prototype->Domain());
    elementSize = size;
    buffer.Reserve(bytes);
    buffer.Resize(bytes);
    for (uint32_t i = 1; i <= n; ++i)
        prototype->CloneInto(buffer.Data() + uint64_t(i) * size);
    prototype->MoveInto(buffer.Data());
}

void DomArray::Append(DomValue* value) {
    uint32_t length = buffer.Count();
    uint32_t bytes = 0;
    if (SlotCount() == 0 || !SlotBytes(uint64_t(length) + elementSize, 1, bytes))
        return;
    TemporaryCopies copies;
    if (Holds(value))  // growing moves the slots; the array itself would end up inside itself
        value = copies.Copy(value);
    buffer.Reserve(bytes);
    buffer.Resize(bytes);
    // The prototype is looked up after the growth, which may have moved the buffer. The new slot
    // must be a constructed value before MoveAssign can convert the argument into it.
    DomValue* slot = Slot(0)->CloneInto(buffer.Data() + length);
    slot->MoveAssign(value);
}

// Here n counts slots, prototype included. Shrinking keeps the leading elements: [7,8,9] with n =
// 3 becomes [7,8]. Growing goes through Reset, so all elements become clones of the prototype, the
// earlier ones too. With n = 0 the prototype goes as well.
void DomArray::Resize(uint32_t n) {
    uint32_t bytes = 0;
    if (elementSize == 0 || !SlotBytes(n, elementSize, bytes))
        return;
    uint32_t slots = SlotCount();
    if (slots < n) {
        Reset(n);
        return;
    }
    for (uint32_t i = n; i < slots; ++i)
        Slot(i)->Destroy(0);
    buffer.Resize(bytes);
}

// One value is written to every existing element and the length stays. Any other count makes the
// array exactly that list, so no values at all empty it down to the prototype.
void DomArray::Fill(DomValue* const* values, uint32_t count) {
    if (SlotCount() == 0)
        return;
    TemporaryCopies copies;
    if (count == 1) {
        DomValue* v = values[0];
        if (v == this || v->ValueOf() == this)
            v = copies.Copy(v);
        uint32_t n = Size();
        // Slots 2 and up take copies first; slot 1 comes last because MoveAssign may empty the
        // value.
        for (uint32_t i = 2; i <= n; ++i)
            Slot(i)->Assign(v);
        if (n >= 1)
            Slot(1)->MoveAssign(v);
        return;
    }
    Array<DomValue*> sources;
    for (uint32_t i = 0; i < count; ++i) {
        DomValue* v = values[i];
        // The array itself cannot be used as a source in place, since its buffer is replaced
        // below, so it is copied beforehand.
        sources.Append(v == this || v->ValueOf() == this ? copies.Copy(v) : v);
    }
    Array<uint8_t> old;
    // With a matching length the slots are reused and old stays empty, which makes the final
    // release do nothing.
    if (SlotCount() != uint64_t(count) + 1)
        old = Rebuild(count + 1);
    for (uint32_t i = 0; i < count && i + 1 < SlotCount(); ++i)
        Slot(i + 1)->MoveAssign(sources[i]);
    ReleaseSlots(old);
}

void DomArray::RemoveFirst() {
    uint32_t n = Size();
    if (elementSize == 0 || n == 0)
        return;
    // MoveInto constructs in its target, so each slot is destroyed before its neighbour moves in.
    // For [a,b,c], b goes to slot 1 and c to slot 2; what is left in slot 3 is then destroyed and
    // cut off.
    for (uint32_t d = 1; d < n; ++d) {
        Slot(d)->Destroy(0);
        Slot(d + 1)->MoveInto(Slot(d));
    }
    Slot(n)->Destroy(0);
    buffer.Resize(buffer.Count() - elementSize);
}

// Exchanges raw bytes without calling the values, so an element type must not depend on its own
// address. The work goes in pieces of up to 64 bytes: a 100-byte slot takes 64, then 36.
void DomArray::SwapSlots(uint32_t a, uint32_t b) {
    if (a == b)
        return;
    uint8_t* x = reinterpret_cast<uint8_t*>(Slot(a));
    uint8_t* y = reinterpret_cast<uint8_t*>(Slot(b));
    uint8_t temp[64];
    for (uint32_t done = 0; done < elementSize; done += sizeof temp) {
        uint32_t n = elementSize - done < sizeof temp ? elementSize - done : uint32_t(sizeof temp);
        std::memcpy(temp, x + done, n);
        std::memcpy(x + done, y + done, n);
        std::memcpy(y + done, temp, n);
    }
}

// Sorts the slots from first up to but not including end, by the elements' own Less. Ranges under
// 8 are handled directly; longer ones are split around a pivot. Equal elements may change their
// order.
void DomArray::Sort(uint32_t first, uint32_t end) {
    auto less = [this](uint32_t a, uint32_t b) { return Slot(a)->Less(Slot(b)); };
    auto compareExchange = [&](uint32_t a, uint32_t b) {
        if (less(b, a))
            SwapSlots(a, b);
    };
    while (end > first) {
        uint32_t n = end - first;
        if (n < 2)
            return;
        if (n == 2) {
            compareExchange(first, first + 1);
            return;
        }
        if (n == 3) {
            // Three exchanges settle three elements: 3,2,1 becomes 2,3,1, then 2,1,3, then 1,2,3.
            compareExchange(first, first + 1);
            compareExchange(first + 1, first + 2);
            compareExchange(first, first + 1);
            return;
        }
        if (n < 8) {
            for (uint32_t i = first + 1; i < end; ++i) {
                // An element below the first one belongs at the front, so it moves all the way
                // down without further comparisons.
                if (less(i, first)) {
                    for (uint32_t j = i; j > first; --j)
                        SwapSlots(j, j - 1);
                } else {
                    for (uint32_t j = i; j > first && less(j, j - 1); --j)
                        SwapSlots(j, j - 1);
                }
            }
            return;
        }
        bool ordered = true;
        // One pass finds a range that is already in order and ends the work there, for each part
        // left by a split as well.
        for (uint32_t i = first + 1; i < end && ordered; ++i)
            ordered = !less(i, i - 1);
        if (ordered)
            return;
        uint32_t last = end - 1;
        // The pivot is the median of the first, middle and last elements. Slots 1 to 9 give n = 9
        // and middle = 5.
        uint32_t middle = first + (n - 1) / 2;
        uint32_t pivot;
        if (less(middle, first))
            pivot = less(last, middle) ? middle : (less(last, first) ? last : first);
        else
            pivot = less(last, first) ? first : (less(last, middle) ? last : middle);
        // The pivot waits in the last slot, which the loop does not swap, so it stays comparable
        // at a fixed index.
        SwapSlots(pivot, last);
        uint32_t store = first;
        // Slots from first up to store hold the elements below the pivot, and store is where the
        // next one goes.
        for (uint32_t i = first; i < last; ++i) {
            if (less(i, last)) {
                SwapSlots(i, store);
                ++store;
            }
        }
        // The pivot lands in its final place and is left out of both parts, so each pass shrinks
        // the range.
        SwapSlots(store, last);
        // The smaller part recursively, the larger by the loop: the depth stays logarithmic.
        if (store - first < end - store - 1) {
            Sort(first, store);
            first = store + 1;
        } else {
            Sort(store + 1, end);
            end = store;
        }
    }
}

namespace {
// Here argc counts the receiver, so the arguments proper number argc - 1. A receiver that is not
// an array, or a missing argument to append or resize, gives nil. Append, clear, fill and resize
// return the receiver, which lets calls be chained.
DomValue* CallArrayMethod(DomArrayMethodKind kind, DomContext& context, uint32_t argc) {
    if (argc == 0 || context.StackCount() < argc)
        return &gDomNil;
    DomValue* receiver = context.Argument(argc, 0);
    DomValue* target = receiver->ValueOf();
    if (target->Domain()->Domain() != CAT_ARRAY)
        return &gDomNil;
    DomArray* array = dynamic_cast<DomArray*>(target);
    if (!array)
        return &gDomNil;
    // With 5 values on the stack and argc = 3, the receiver is at index 2 and args starts at index
    // 3.
    DomValue* const* args = context.Stack().Data() + (context.StackCount() - argc + 1);
    uint32_t count = argc - 1;
    switch (kind) {
    case kDomArrayMethod_Append:
        if (count == 0)
            return &gDomNil;
        array->Append(args[0]);
        return receiver;
    case kDomArrayMethod_Clear:
        array->Clear();
        return receiver;
    case kDomArrayMethod_Fill:
        array->Fill(args, count);
        return receiver;
    case kDomArrayMethod_First:
        // The result is a clone, because a pointer to the slot would not outlast a later change of
        // the array.
        return array->Size() ? context.NewClone(array->Slot(1)) : &gDomNil;
    case kDomArrayMethod_Last:
        return array->Size() ? context.NewClone(array->Slot(array->Size())) : &gDomNil;
    case kDomArrayMethod_Sort:
        if (array->Size())
            array->Sort(1, array->Size() + 1);
        return &gDomNil;
    case kDomArrayMethod_RemoveFirst:
        array->RemoveFirst();
        return &gDomNil;
    case kDomArrayMethod_Resize: {
        if (count == 0)
            return &gDomNil;
        int64_t n = DomTruncate(args[0]->ToNumber());
        if (n < 0)  // a negative count empties the array rather than asking for 2^32 slots
            n = 0;
        // One slot is added for the prototype, so the largest count let through is 0xFFFFFFFE;
        // anything above leaves the array unchanged.
        if (n < 0xFFFFFFFF)
            array->Resize(uint32_t(n + 1));
        return receiver;
    }
    case kDomArrayMethod_Count:
        break;
    }
    return &gDomNil;
}
}

template <DomArrayMethodKind Kind>
DomValue* DomArrayMethod<Kind>::Call(DomContext& context, uint32_t argc) {
    return CallArrayMethod(Kind, context, argc);
}

// The body of Call stands here and not in a header, so each kind is instantiated explicitly for
// other code to link against.
template class DomArrayMethod<kDomArrayMethod_Append>;
template class DomArrayMethod<kDomArrayMethod_Clear>;
template class DomArrayMethod<kDomArrayMethod_Fill>;
template class DomArrayMethod<kDomArrayMethod_First>;
template class DomArrayMethod<kDomArrayMethod_Last>;
template class DomArrayMethod<kDomArrayMethod_Sort>;
template class DomArrayMethod<kDomArrayMethod_RemoveFirst>;
template class DomArrayMethod<kDomArrayMethod_Resize>;
