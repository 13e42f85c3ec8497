// DomModule: code pool and constants on top of the namespace part.
#include "script/DomModule.h"

#include "script/DomCode.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

// Builds the byte code and constants of a script unit on top of the named members its namespace
// base keeps. A generator calls BeginFunction, appends code through the Emit methods and seals it
// with EndFunction, so one function at a time is open at the tail of the shared pool. The Emit
// methods come down to appends to that pool, and PendingCodeSize measures the open tail. Copying
// clones the constants while moving takes their pointers over, so a copy shares no constants with
// its source.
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
    // CloneConstants only appends, so old constants must be gone first or the indices in the
    // copied byte code would point at the wrong values.
    ReleaseConstants();
    DomNamespace::CopyAssign(source);
    code = source.code;
    CloneConstants(source.constants);
}

uint32_t DomModule::AddConstant(DomValue* value) { return constants.Append(value); }

int32_t DomModule::BeginFunction(DomCode& target) {
    target.module = this;
    // The count of closed entries is the index EndFunction will give this function, so a function
    // must be closed before the next one begins.
    target.functionIndex = int32_t(code.EntryCount());
    return target.functionIndex;
}

void DomModule::EndFunction() { code.CloseEntry(); }

namespace {

// End of the last closed entry: where the function being generated begins.
uint32_t ClosedEnd(const BlobPool& pool) {
    uint32_t closed = pool.EntryCount();
    return closed ? pool.EntryStart(closed - 1) + pool.EntryLength(closed - 1) : 0;
}

}  // namespace

void DomModule::Emit16(uint16_t value) {
    // Low byte first: 300 (0x012C) is stored as 2C 01.
    code.AppendByte(uint8_t(value & 0xFF));
    code.AppendByte(uint8_t(value >> 8));
}

void DomModule::Emit32(uint32_t value) {
    for (int i = 0; i < 4; ++i)
        code.AppendByte(uint8_t((value >> (8 * i)) & 0xFF));
}

void DomModule::EmitFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Emit32(bits);
}

void DomModule::EmitDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Emit32(uint32_t(bits));
    Emit32(uint32_t(bits >> 32));
}

void DomModule::EmitNumber(double x) {
    if (std::fmod(x, 1.0) == 0) {  // whole; NaN and the infinities give NaN here
        if (x >= 0 && x <= 7) {   // -0.0 lands here too and loads as +0.0
            // The value sits in the opcode itself: 3 becomes the single byte 19.
            EmitOpcode(uint8_t(16 + int(x)));
            return;
        }
        if (x >= 8 && x <= 255) {
            EmitOpcode(24);
            EmitOpcode(uint8_t(x));
            return;
        }
        if (x >= -32768 && x <= 32767) {
            // Negative numbers start here, even small ones: -1 is stored as FF FF after the
            // opcode.
            EmitOpcode(25);
            Emit16(uint16_t(int16_t(x)));
            return;
        }
        if (x >= -2147483648.0 && x <= 2147483647.0) {
            EmitOpcode(26);
            Emit32(uint32_t(int32_t(x)));
            return;
        }
    }
    // Only values within the float range are narrowed; the infinities are exact floats.
    if (std::isinf(x) || (std::fabs(x) <= FLT_MAX && double(float(x)) == x)) {
        // 0.5 survives the round trip through float and lands here, as does 2147483648, which is
        // whole but too large for the integer forms.
        EmitOpcode(30);
        EmitFloat(float(x));
        return;
    }
    // 0.1 changes when narrowed to float, so it keeps its eight bytes.
    EmitOpcode(31);
    EmitDouble(x);
}

bool DomModule::EmitIndex(uint32_t index) {
    if (index < 64) {
        EmitOpcode(uint8_t(index));
        return true;
    }
    if (index > 4095)
        return false;
    // Bit 6 announces a second byte holding the upper six bits: 200 becomes 0x48 0x03, read back
    // as 8 + 3 * 64.
    EmitOpcode(uint8_t((index & 0x3F) | 0x40));
    EmitOpcode(uint8_t(index >> 6));
    return true;
}

bool DomModule::EmitChainEntry(uint32_t index, bool last) {
    uint8_t lastBit = last ? 0x80 : 0;
    if (index < 64) {
        EmitOpcode(uint8_t(index | lastBit));
        return true;
    }
    if (index > 4095)
        return false;
    // Index 200 as the last entry gives 0xC8 0x03; the end mark goes in the first byte only.
    EmitOpcode(uint8_t((index & 0x3F) | 0x40 | lastBit));
    EmitOpcode(uint8_t(index >> 6));
    return true;
}

void DomModule::EmitText(const String& text) {
    const char* bytes = text.Data();
    uint32_t n = 0;
    while (n < text.Length() && bytes[n] != 0)
        ++n;
    code.AppendBytes(bytes, n);
    code.AppendByte(0);
}

uint32_t DomModule::PendingCodeSize() const { return code.Bytes().Count() - ClosedEnd(code); }

void DomModule::RemoveLastBytes(uint32_t n) {
    uint32_t pending = PendingCodeSize();
    // Clamping to the pending size keeps closed functions intact when n is too large.
    code.Bytes().RemoveLast(n < pending ? n : pending);
}
