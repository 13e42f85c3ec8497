// The plain script values nil, bool and number, and the shared nil, false and true.
#pragma once
#include "script/DomValue.h"

// The nil value: what every failed lookup and every operation with nothing to give answers.
class DomNil final : public DomValue {
public:
    constexpr DomNil() {}
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    DomValue* Domain() const override;                    // DOM_NIL
    bool Equals(DomValue* value) const override;          // the argument's ValueOf is a nil
    String ToString() const override;                     // "<nil>"
    uint32_t ByteSize() const override;
    DomValue* AsDomain() override;                        // the shared nil
};

// A boolean flag; numbers convert to true when not 0, NaN included.
class DomBool final : public DomValue {
public:
    constexpr explicit DomBool(bool value) : flag(value ? 1 : 0) {}
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    void Plus(DomValue* const* args, uint32_t count) override;      // truth of b + y
    void And(DomValue* const* args, uint32_t count) override;       // every argument converted
    void Assign(DomValue* value) override;                          // the argument's ToBool
    void Divide(DomValue* const* args, uint32_t count) override;    // truth of b / y
    void Decrement(uint32_t count) override;                        // inverts on an odd count
    DomValue* Domain() const override;                              // DOM_BOOL
    bool Equals(DomValue* value) const override;                    // b == the argument's ToBool
    bool Less(DomValue* value) const override;                      // 0 or 1 < the argument's number
    bool LessEqual(DomValue* value) const override;
    void Increment(uint32_t count) override;                        // true, whatever the count
    void MoveAssign(DomValue* value) override;
    void Multiply(DomValue* const* args, uint32_t count) override;  // truth of y * b
    void Negate(uint32_t count) override;                           // nothing
    void Not(uint32_t count) override;                              // inverts on an odd count
    void Or(DomValue* const* args, uint32_t count) override;
    void Subtract(DomValue* const* args, uint32_t count) override;  // truth of b - y
    void Xor(DomValue* const* args, uint32_t count) override;
    bool ToBool() const override;
    double ToNumber() const override;                               // 0.0 or 1.0
    String ToString() const override;                               // "true" or "false"
    uint32_t ByteSize() const override;

    // The flag, 0 or 1.
    uint8_t Flag() const { return flag; }

private:
    uint8_t flag;
};

// A 64-bit IEEE number; arithmetic follows IEEE rules (division by 0 gives an infinity or NaN).
class DomNumber final : public DomValue {
public:
    constexpr explicit DomNumber(double x) : value(x) {}
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    void Plus(DomValue* const* args, uint32_t count) override;
    void And(DomValue* const* args, uint32_t count) override;       // 1.0 or 0.0; stops converting at 0
    void Assign(DomValue* value) override;                          // the argument's ToNumber
    void Divide(DomValue* const* args, uint32_t count) override;
    void Decrement(uint32_t count) override;
    DomValue* Domain() const override;                              // DOM_NUMBER
    bool Equals(DomValue* value) const override;                    // false when either is NaN
    bool Less(DomValue* value) const override;
    bool LessEqual(DomValue* value) const override;
    void Increment(uint32_t count) override;
    void MoveAssign(DomValue* value) override;
    void Multiply(DomValue* const* args, uint32_t count) override;
    void Negate(uint32_t count) override;                           // sign-bit flip on an odd count
    void Not(uint32_t count) override;                              // 1.0/0.0 by truth, inverted when odd
    void Or(DomValue* const* args, uint32_t count) override;        // 1.0 or 0.0; stops converting at non-0
    void Subtract(DomValue* const* args, uint32_t count) override;
    void Xor(DomValue* const* args, uint32_t count) override;       // both sides always converted
    bool ToBool() const override;                                   // not 0; NaN is true
    double ToNumber() const override;
    String ToString() const override;                               // 17 digits, 6 decimals
    uint32_t ByteSize() const override;

    // The number.
    double Value() const { return value; }
    // Replaces the number (the machine's arithmetic on numbers, without the virtual call).
    void SetValue(double x) { value = x; }

private:
    double value;
};

// Shared static values, never destroyed by use.
extern DomNil gDomNil;
extern DomBool gDomFalse;
extern DomBool gDomTrue;

// The shared true or false.
inline DomValue* DomBoolValue(bool b) { return b ? static_cast<DomValue*>(&gDomTrue) : &gDomFalse; }
