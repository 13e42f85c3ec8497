// The plain script values nil, bool and number, and the shared nil, false and true.
#include "script/DomValues.h"

#include "core/NumberFormat.h"
#include "script/DomDomain.h"

#include <cstring>
#include <new>

// Implements nil, bool and number as left operands that convert each argument and fold it into
// their own field, one after the other. A bool is reduced to 0 or 1 after every argument, while a
// number keeps its full value except in the logical operators, which leave 1.0 or 0.0. Because the
// left operand picks the conversion, swapping the operands can change the answer of a comparison.
// The shared objects have constexpr constructors, so they are ready before dynamic initialisation
// starts.
DomNil gDomNil;
DomBool gDomFalse(false);
DomBool gDomTrue(true);

namespace {
// Truth of a number: not 0, NaN included.
bool IsTrue(double x) { return !(x == 0.0); }
}

// ---- DomNil ----

DomValue* DomNil::CloneInto(void* memory) const { return memory ? new (memory) DomNil() : nullptr; }

DomValue* DomNil::MoveInto(void* memory) { return memory ? new (memory) DomNil() : nullptr; }

DomValue* DomNil::Domain() const { return DOM_NIL; }

// Compares domains, not addresses, because clones of nil are separate objects; ValueOf lets a
// reference to nil match as well.
bool DomNil::Equals(DomValue* value) const { return value->ValueOf()->Domain() == DOM_NIL; }

String DomNil::ToString() const { return String("<nil>"); }

uint32_t DomNil::ByteSize() const { return sizeof(DomNil); }

// Clones answer the shared object, so comparing by pointer still works for them.
DomValue* DomNil::AsDomain() { return &gDomNil; }

// ---- DomBool ----

DomValue* DomBool::CloneInto(void* memory) const { return memory ? new (memory) DomBool(flag != 0) : nullptr; }

DomValue* DomBool::MoveInto(void* memory) { return memory ? new (memory) DomBool(flag != 0) : nullptr; }

// The reduction after each step matters: true plus 1 plus -1 goes 2, true, 0 and ends false,
// though the plain sum is 1.
void DomBool::Plus(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        flag = IsTrue(flag + args[i]->ToNumber());
}

void DomBool::Subtract(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        flag = IsTrue(flag - args[i]->ToNumber());
}

// False times infinity is NaN, which counts as true.
void DomBool::Multiply(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        flag = IsTrue(args[i]->ToNumber() * flag);
}

// A zero divisor gives true for either flag: 1/0 is infinity and 0/0 is NaN.
void DomBool::Divide(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        flag = IsTrue(flag / args[i]->ToNumber());
}

void DomBool::And(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        bool t = args[i]->ToBool();  // converted even when the flag is already false
        flag = flag && t;
    }
}

void DomBool::Or(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Converted before the test, so that || cannot skip the argument's ToBool.
        bool t = args[i]->ToBool();
        flag = flag || t;
    }
}

void DomBool::Xor(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        flag = (flag != 0) != args[i]->ToBool();
}

void DomBool::Assign(DomValue* value) { flag = value->ToBool(); }

void DomBool::MoveAssign(DomValue* value) { flag = value->ToBool(); }

void DomBool::Increment(uint32_t) { flag = 1; }

// Only the count's parity matters: 3 inverts and 2 changes nothing. Touching bit 0 alone keeps the
// flag at 0 or 1.
void DomBool::Decrement(uint32_t count) { flag ^= uint8_t(count & 1); }

void DomBool::Not(uint32_t count) { flag ^= uint8_t(count & 1); }

void DomBool::Negate(uint32_t) {}

DomValue* DomBool::Domain() const { return DOM_BOOL; }

// The argument is reduced to a truth here but taken as a number in Less and LessEqual. So true
// equals 0.5, yet true <= 0.5 is false, and true both equals 2 and is less than 2.
bool DomBool::Equals(DomValue* value) const { return (flag != 0) == value->ToBool(); }

bool DomBool::Less(DomValue* value) const { return double(flag) < value->ToNumber(); }

bool DomBool::LessEqual(DomValue* value) const { return double(flag) <= value->ToNumber(); }

bool DomBool::ToBool() const { return flag != 0; }

double DomBool::ToNumber() const { return flag ? 1.0 : 0.0; }

String DomBool::ToString() const { return String(flag ? "true" : "false"); }

uint32_t DomBool::ByteSize() const { return sizeof(DomBool); }

// ---- DomNumber ----

DomValue* DomNumber::CloneInto(void* memory) const { return memory ? new (memory) DomNumber(value) : nullptr; }

DomValue* DomNumber::MoveInto(void* memory) { return memory ? new (memory) DomNumber(value) : nullptr; }

void DomNumber::Plus(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        value = value + args[i]->ToNumber();
}

void DomNumber::Subtract(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        value = value - args[i]->ToNumber();
}

void DomNumber::Multiply(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        value = args[i]->ToNumber() * value;
}

void DomNumber::Divide(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        value = value / args[i]->ToNumber();
}

void DomNumber::And(DomValue* const* args, uint32_t count) {
    // A 0 stays 0 and later arguments are not converted. With no arguments the number is left as
    // it is, so 5 stays 5 instead of becoming 1.0.
    for (uint32_t i = 0; i < count; ++i)
        value = value == 0.0 ? 0.0 : (IsTrue(args[i]->ToNumber()) ? 1.0 : 0.0);
}

void DomNumber::Or(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        value = IsTrue(value) ? 1.0 : (IsTrue(args[i]->ToNumber()) ? 1.0 : 0.0);
}

void DomNumber::Xor(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        bool y = IsTrue(args[i]->ToNumber());
        // Truths are compared, not bits: 2 and 3 give 0.0.
        value = IsTrue(value) != y ? 1.0 : 0.0;
    }
}

void DomNumber::Assign(DomValue* x) { value = x->ToNumber(); }

void DomNumber::MoveAssign(DomValue* x) { value = x->ToNumber(); }

// Added in one step, which matters for large numbers: at 2^53 a count of 2 moves on by 2, whereas
// adding 1 twice would round back each time.
void DomNumber::Increment(uint32_t count) { value = value + double(count); }

void DomNumber::Decrement(uint32_t count) { value = value - double(count); }

void DomNumber::Negate(uint32_t count) {
    if (count & 1) {
        uint64_t bits;
        // The bits are copied out and back because reading a double through an integer pointer is
        // undefined. Flipping bit 63 also turns 0.0 into -0.0 and works on NaN.
        std::memcpy(&bits, &value, sizeof bits);
        bits ^= uint64_t(1) << 63;
        std::memcpy(&value, &bits, sizeof bits);
    }
}

void DomNumber::Not(uint32_t count) {
    bool truth = IsTrue(value);
    if (count & 1)
        truth = !truth;
    // Written for even counts too, so 5 becomes 1.0 with a count of 2 and 0.0 with a count of 1.
    value = truth ? 1.0 : 0.0;
}

DomValue* DomNumber::Domain() const { return DOM_NUMBER; }

// Compares numbers where DomBool compares truths: 2 does not equal true, though true equals 2. Nil
// converts to 0.0, so 0 equals nil, but nil does not equal 0.
bool DomNumber::Equals(DomValue* x) const { return value == x->ToNumber(); }

bool DomNumber::Less(DomValue* x) const { return value < x->ToNumber(); }

// With NaN on either side both this and Less are false, so one cannot be derived by negating the
// other.
bool DomNumber::LessEqual(DomValue* x) const { return value <= x->ToNumber(); }

// Uses the same test as And, Or, Xor and Not, so they agree that -0.0 is false.
bool DomNumber::ToBool() const { return IsTrue(value); }

double DomNumber::ToNumber() const { return value; }

String DomNumber::ToString() const { return String(FormatDouble(value, 1.0, 17, 6, "-")); }

uint32_t DomNumber::ByteSize() const { return sizeof(DomNumber); }
