// Hand assembly of byte code for machine tests: opcodes, operands, labelled jumps, module functions.
#pragma once
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomModule.h"
#include "script/DomValues.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Collects the bytes of one function; jumps name labels and are patched by Bytes().
class ByteCodeAssembler {
public:
    ByteCodeAssembler& Op(uint8_t op) { bytes.push_back(op); return *this; }
    ByteCodeAssembler& Byte(uint8_t b) { bytes.push_back(b); return *this; }
    // An opcode with a one- or two-byte index.
    ByteCodeAssembler& Indexed(uint8_t op, uint32_t index) {
        Op(op);
        if (index < 64)
            return Byte(uint8_t(index));
        return Byte(uint8_t(0x40 | (index & 0x3F))).Byte(uint8_t(index >> 6));
    }
    // A member-chain entry.
    ByteCodeAssembler& Chain(uint32_t index, bool last) {
        uint8_t lastBit = last ? 0x80 : 0;
        if (index < 64)
            return Byte(uint8_t(index | lastBit));
        return Byte(uint8_t(0x40 | lastBit | (index & 0x3F))).Byte(uint8_t(index >> 6));
    }
    ByteCodeAssembler& Int16(int16_t v) { return Byte(uint8_t(v & 0xFF)).Byte(uint8_t((uint16_t(v) >> 8) & 0xFF)); }
    // ldi of a whole number 0 to 7, or of a signed 16-bit number.
    ByteCodeAssembler& Ldi(int16_t v) {
        if (v >= 0 && v <= 7)
            return Op(uint8_t(kDomOp_LdiSmall + v));
        return Op(kDomOp_LdiI16).Int16(v);
    }
    // ldi of a double.
    ByteCodeAssembler& LdiDouble(double x) {
        uint8_t raw[8];
        std::memcpy(raw, &x, 8);
        Op(kDomOp_LdiDouble);
        for (uint8_t b : raw)
            Byte(b);
        return *this;
    }
    // An opcode followed by a NUL-terminated text (ldi text, find forms).
    ByteCodeAssembler& Text(uint8_t op, const char* text) {
        Op(op);
        for (const char* p = text; *p; ++p)
            Byte(uint8_t(*p));
        return Byte(0);
    }
    // A jump-format instruction to a label.
    ByteCodeAssembler& Jump(uint8_t op, const char* label) {
        fixups.push_back({bytes.size(), label});
        return Op(op).Int16(0);
    }
    ByteCodeAssembler& Label(const char* label) {
        labels[label] = bytes.size();
        return *this;
    }
    // The bytes with every jump's displacement patched (target minus the jump's own position).
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = bytes;
        for (const auto& fix : fixups) {
            int32_t displacement = int32_t(labels.at(fix.second)) - int32_t(fix.first);
            out[fix.first + 1] = uint8_t(displacement & 0xFF);
            out[fix.first + 2] = uint8_t((displacement >> 8) & 0xFF);
        }
        return out;
    }

private:
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, std::string>> fixups;
    std::map<std::string, size_t> labels;
};

// Appends a function to the module and makes code refer to it: params parameters (named p0, p1 ...)
// and one local per initial value (named l0, l1 ...).
inline void AddFunction(DomModule& module, DomCode& code, const std::vector<uint8_t>& bytes, uint32_t params,
                        std::initializer_list<DomValue*> localInitials = {}) {
    code.parameterCount = params;
    for (uint32_t i = 0; i < params; ++i)
        code.locals.DefineCopy(&gDomNil, String::Concat(String("p"), StringView(std::to_string(i).c_str())));
    uint32_t i = 0;
    for (DomValue* initial : localInitials)
        code.locals.DefineCopy(initial, String::Concat(String("l"), StringView(std::to_string(i++).c_str())));
    module.BeginFunction(code);
    module.Code().AppendBytes(bytes.data(), uint32_t(bytes.size()));
    module.EndFunction();
}
