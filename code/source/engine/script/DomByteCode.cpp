// Byte code: the opcode table, instruction lengths and operands, and the listing.
#include "script/DomByteCode.h"

#include "core/NumberFormat.h"

#include <cstring>

namespace {

// Decodes and prints byte code from one compile-time table indexed by the opcode byte. The format
// letter found there drives the rest: LengthWithin turns it into an instruction length,
// InstructionOperand into a number and AppendOperand into text. The listing steps through the code
// by those lengths, so a wrong letter for one opcode puts the lines after it out of step. Nothing
// here keeps state between calls. The operand readers take no end pointer, so the listing first
// checks with LengthWithin that an instruction is whole.
struct OpcodeTable {
    char format[256];
    const char* mnemonic[256];
    const char* operandText[256];
};

// Fills the slots first to last, both included, with the same three values. The counter is an int
// because a uint8_t would wrap from 255 to 0 and the loop over the last row would not end.
constexpr void Row(OpcodeTable& table, int first, int last, char format, const char* mnemonic,
                   const char* operandText = "") {
    for (int op = first; op <= last; ++op) {
        table.format[op] = format;
        table.mnemonic[op] = mnemonic;
        table.operandText[op] = operandText;
    }
}

// Families of four: the opcode with count byte, then counts 1 to 3 in the low bits.
constexpr void CountFamily(OpcodeTable& table, int first, const char* mnemonic) {
    // The readers take op & 3 as the count, so first has to be a multiple of four: in the family
    // at 160, opcode 160 is followed by a count byte, while 161 to 163 mean counts 1 to 3.
    Row(table, first, first + 3, 'A', mnemonic);
}

constexpr OpcodeTable BuildOpcodeTable() {
    // The rows below have to cover 0 to 255 without a gap. A slot that no row fills would keep a
    // zero format and null texts, and the listing appends those texts unchecked; hence the
    // explicit "---" rows for the invalid opcodes.
    OpcodeTable t{};
    Row(t, 0, 0, 'X', "nop");
    Row(t, 1, 1, 'X', "pop");
    // The count is the opcode's low three bits, so the range starts at 2, and pop 1 has its own
    // opcode without an operand.
    Row(t, 2, 7, 'N', "pop");
    Row(t, 8, 8, 'X', "dup");
    Row(t, 9, 9, 'X', "xchg");
    Row(t, 10, 10, 'X', "clone");
    Row(t, 11, 11, 'X', "mutate");
    Row(t, 12, 13, 'I', "dxcg", "member:");
    Row(t, 14, 15, 'F', "dxcg", "find:");
    Row(t, 16, 23, 'N', "ldi");
    Row(t, 24, 24, '1', "ldi");
    Row(t, 25, 25, '2', "ldi");
    Row(t, 26, 26, '4', "ldi");
    Row(t, 27, 27, '8', "ldi");
    Row(t, 28, 28, 'S', "ldi");
    Row(t, 29, 29, 'X', "ldi", "argc");
    Row(t, 30, 30, 'f', "ldi");
    Row(t, 31, 31, 'd', "ldi");
    Row(t, 32, 39, 'N', "call");
    Row(t, 40, 40, 'X', "callv");
    Row(t, 41, 41, 'X', "callb");
    Row(t, 42, 42, 'X', "ret");
    Row(t, 43, 43, 'X', "tcall");
    Row(t, 44, 47, '-', "---");
    Row(t, 48, 55, 'N', "mcall");
    Row(t, 56, 56, 'X', "mcallv");
    Row(t, 57, 57, 'X', "mcallb");
    Row(t, 58, 58, 'J', "br");
    Row(t, 59, 59, 'J', "jmp");
    Row(t, 60, 60, '-', "---");
    Row(t, 61, 61, 'X', "lpxit", "r0");
    Row(t, 62, 62, 'X', "lpxit", "r0,r1");
    Row(t, 63, 63, 'X', "lpxit", "r0,r1,r2");
    Row(t, 64, 65, 'I', "ld", "global:");
    Row(t, 66, 67, 'I', "ld", "const:");
    Row(t, 68, 69, 'I', "ld", "local:");
    Row(t, 70, 71, 'I', "ld", "arg:");
    Row(t, 72, 72, 'X', "ld", "nil");
    Row(t, 73, 73, '-', "---");
    Row(t, 74, 74, 'X', "ld", "false");
    Row(t, 75, 75, 'X', "ld", "true");
    Row(t, 76, 77, 'I', "ld", "member:");
    Row(t, 78, 79, 'F', "ld", "find:");
    Row(t, 80, 81, 'I', "ldc", "global:");
    Row(t, 82, 83, 'I', "ldc", "const:");
    Row(t, 84, 85, 'I', "ldc", "local:");
    Row(t, 86, 87, 'I', "ldc", "arg:");
    Row(t, 88, 91, 'R', "ldc", "r");
    Row(t, 92, 93, 'I', "ldc", "member:");
    Row(t, 94, 95, 'F', "ldc", "find:");
    Row(t, 96, 96, 'P', "eq");
    Row(t, 97, 97, 'P', "ne");
    Row(t, 98, 98, 'P', "lt");
    Row(t, 99, 99, 'P', "ge");
    Row(t, 100, 100, 'P', "eqp");
    Row(t, 101, 101, 'P', "nep");
    Row(t, 102, 102, 'P', "ltp");
    Row(t, 103, 103, 'P', "gep");
    Row(t, 104, 104, 'P', "dom");
    Row(t, 105, 105, 'P', "sz");
    Row(t, 106, 106, 'Q', "ldinit", "local:");
    Row(t, 107, 107, 'P', "val");
    Row(t, 108, 108, 'P', "domp");
    Row(t, 109, 109, 'P', "szp");
    Row(t, 110, 110, 'Q', "ldinitp", "local:");
    Row(t, 111, 111, 'P', "valp");
    Row(t, 112, 112, 'P', "le");
    Row(t, 113, 113, 'P', "gt");
    Row(t, 114, 114, 'P', "cp");
    Row(t, 115, 115, 'P', "mv");
    Row(t, 116, 116, 'P', "lep");
    Row(t, 117, 117, 'P', "gtp");
    Row(t, 118, 118, 'P', "cpp");
    Row(t, 119, 119, 'P', "mvp");
    Row(t, 120, 120, 'P', "idx");
    Row(t, 121, 121, 'P', "idx", "r0");
    Row(t, 122, 122, 'P', "argv");
    Row(t, 123, 123, 'P', "argv", "r0");
    Row(t, 124, 124, 'P', "idxp");
    Row(t, 125, 125, 'P', "idxp", "r0");
    Row(t, 126, 126, 'P', "argvp");
    Row(t, 127, 127, 'P', "esc");
    CountFamily(t, 128, "neg");
    CountFamily(t, 132, "negp");
    CountFamily(t, 136, "not");
    CountFamily(t, 140, "notp");
    CountFamily(t, 144, "inc");
    CountFamily(t, 148, "incp");
    CountFamily(t, 152, "dec");
    CountFamily(t, 156, "decp");
    CountFamily(t, 160, "add");
    CountFamily(t, 164, "addp");
    CountFamily(t, 168, "sub");
    CountFamily(t, 172, "subp");
    CountFamily(t, 176, "mul");
    CountFamily(t, 180, "mulp");
    CountFamily(t, 184, "div");
    CountFamily(t, 188, "divp");
    CountFamily(t, 192, "stl");
    CountFamily(t, 196, "stlp");
    CountFamily(t, 200, "str");
    CountFamily(t, 204, "strp");
    CountFamily(t, 208, "or");
    CountFamily(t, 212, "orp");
    CountFamily(t, 216, "xor");
    CountFamily(t, 220, "xorp");
    CountFamily(t, 224, "and");
    CountFamily(t, 228, "andp");
    CountFamily(t, 232, "cat");
    CountFamily(t, 236, "catp");
    Row(t, 240, 240, 'J', "loop");
    Row(t, 241, 241, 'J', "loop", "r0 ");
    Row(t, 242, 242, 'J', "loop", "r0..r1 ");
    Row(t, 243, 243, 'J', "loop", "r0..r1 step r2 ");
    Row(t, 244, 244, 'J', "loopp");
    Row(t, 245, 245, 'J', "loopp", "r0 ");
    Row(t, 246, 246, 'J', "loopp", "r0..r1 ");
    Row(t, 247, 247, 'J', "loopp", "r0..r1 step r2 ");
    Row(t, 248, 248, '-', "---");
    Row(t, 249, 249, 'J', "lpent", "r0 ");
    Row(t, 250, 250, 'J', "lpent", "r1,r0 ");
    Row(t, 251, 251, 'J', "lpent", "r2,r1,r0 ");
    Row(t, 252, 252, '-', "---");
    Row(t, 253, 253, 'J', "lppent", "r0 ");
    Row(t, 254, 254, 'J', "lppent", "r1,r0 ");
    Row(t, 255, 255, 'J', "lppent", "r2,r1,r0 ");
    return t;
}

constexpr OpcodeTable kOpcodes = BuildOpcodeTable();

// Passed as avail when the caller vouches for the whole instruction; text scans then stop only at
// the NUL.
const uint32_t kUnbounded = 0xFFFFFFFFu;

// Length of the instruction at ip reading only its first avail bytes; a result above avail means
// the instruction runs past them.
uint32_t LengthWithin(const uint8_t* ip, uint32_t avail, bool chain) {
    uint8_t op = ip[0];
    uint32_t n;
    switch (kOpcodes.format[op]) {
        case '1': return 2;
        case '2':
        case 'J': return 3;
        case '4':
        case 'f': return 5;
        case '8':
        case 'd': return 9;
        // A count of 1 to 3 sits in the opcode itself, so the instruction is a single byte; low
        // bits of 0 mean that a count byte follows.
        case 'A': return (op & 3) ? 1 : 2;
        // The index byte is looked at only if it is there. Without it the answer 2 already exceeds
        // an avail of 1, which reports the cut.
        case 'Q': return (avail > 1 && (ip[1] & kDomIndexWideBit)) ? 3 : 2;
        case 'S':
            n = 1;
            // Stops at the NUL or at the end of the available bytes. For the text "ab" n stops at
            // 3 and the length is 4, NUL included; with no NUL found n equals avail and the result
            // is avail + 1, which marks the instruction as cut off.
            while (n < avail && ip[n])
                ++n;
            return n + 1;
        case 'I':
            n = (avail > 1 && (ip[1] & kDomIndexWideBit)) ? 3 : 2;
            break;
        case 'F':
            n = 1;
            while (n < avail && ip[n])
                ++n;
            ++n;
            break;
        default: return 1;
    }
    if (!chain || !(op & 1))
        return n;
    // The bound ends the walk over a chain whose entries never set the last bit.
    for (uint32_t entries = 0; entries < kDomMaxChainEntries; ++entries) {
        // The next entry's first byte is missing, so a length one above n, and thus above avail,
        // is returned without reading it.
        if (n >= avail)
            return n + 1;
        uint8_t entry = ip[n];
        // A wide entry may carry n past avail; the test at the top of the loop or the returned
        // length then shows it. For opcode 65 with bytes 5 and 0x81, n starts at 2, the entry is
        // narrow and last, and the length is 3.
        n += (entry & kDomIndexWideBit) ? 2 : 1;
        if (entry & kDomChainLastBit)
            break;
    }
    return n;
}

// Puts the value together from single bytes, so neither alignment nor host byte order matters. The
// step through uint16_t makes bit 15 the sign: bytes FE FF give 0xFFFE, which is -2.
int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

uint32_t ReadUInt32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PadTo(String& out, uint32_t lineStart, uint32_t column) {
    // Adds nothing when the line has already reached the column, so long text is not cut.
    while (out.Length() - lineStart < column)
        out.AppendChar(' ');
}

// Appends the operand of a whole instruction (primary operand, then its member chain).
void AppendOperand(String& out, const uint8_t* ip, uint32_t offset) {
    uint8_t op = ip[0];
    const uint8_t* p = ip + 1;
    switch (kOpcodes.format[op]) {
        case 'A': {
            uint32_t count = InstructionOperand(ip);
            // A count of 1 is the plain case and prints nothing; other counts, 0 included, are
            // shown.
            if (count != 1) {
                out += "** ";
                out += FormatUInt(count);
            }
            return;
        }
        case 'J': {
            int32_t displacement = ReadInt16(p);
            out += "--> ";
            // The displacement counts from the jump's own opcode, not from the next instruction:
            // at offset 16, a displacement of -6 leads to 10. The target is not compared with the
            // code size.
            out += FormatHex(uint32_t(int32_t(offset) + displacement), 1, -4);
            // The plus sign is written by hand, since a negative number brings its own minus.
            out += displacement >= 0 ? " (+" : " (";
            out += FormatInt(displacement);
            out += ")";
            return;
        }
        case '1': out += FormatUInt(p[0]); return;
        case '2': out += FormatInt(ReadInt16(p)); return;
        case '4': out += FormatInt(int32_t(ReadUInt32(p))); return;
        case 'N': out += FormatUInt(op & 7); return;
        case 'R': out += FormatUInt(op & 3); return;
        case 'Q': out += FormatUInt(DomReadIndex(p)); return;
        case 'f': {
            uint32_t bits = ReadUInt32(p);
            // The bits are copied instead of read through a cast pointer, which would break the
            // aliasing and alignment rules.
            float x;
            std::memcpy(&x, &bits, sizeof x);
            out += FormatFloat(x, 1, 9, 6, "-");
            return;
        }
        case 'd': {
            uint64_t bits = uint64_t(ReadUInt32(p)) | (uint64_t(ReadUInt32(p + 4)) << 32);
            double x;
            std::memcpy(&x, &bits, sizeof x);
            out += FormatDouble(x, 1, 17, 6, "-");
            return;
        }
        case 'S': out.AppendCString(reinterpret_cast<const char*>(p)); return;
        // DomReadIndex moves p past the index, so after the break p stands on the first chain
        // entry. The cases that return have no chain to print.
        case 'I': out += FormatUInt(DomReadIndex(p)); break;
        case 'F': {
            const char* name = reinterpret_cast<const char*>(p);
            out.AppendCString(name);
            // Steps over the name and its NUL to reach the chain.
            p += std::strlen(name) + 1;
            break;
        }
        default: return;
    }
    if (!(op & 1))
        return;
    // The same limit as in LengthWithin, so no entry is read that the length did not count. Entry
    // bytes 0x01 and 0x85 print as ".1.5".
    for (uint32_t entries = 0; entries < kDomMaxChainEntries; ++entries) {
        uint32_t index;
        bool last = DomReadChainEntry(p, index);
        out.AppendChar('.');
        out += FormatUInt(index);
        if (last)
            break;
    }
}

}  // namespace

char DomOpcodeFormat(uint8_t opcode) { return kOpcodes.format[opcode]; }

const char* DomOpcodeMnemonic(uint8_t opcode) { return kOpcodes.mnemonic[opcode]; }

const char* DomOpcodeOperandText(uint8_t opcode) { return kOpcodes.operandText[opcode]; }

bool DomOpcodeHasChain(uint8_t opcode) {
    char format = kOpcodes.format[opcode];
    // Being odd is not enough: opcode 25, for example, is odd but has format 2 and no chain.
    return (opcode & 1) && (format == 'I' || format == 'F');
}

uint32_t InstructionLength(const uint8_t* ip, bool chain) { return LengthWithin(ip, kUnbounded, chain); }

uint32_t InstructionOperand(const uint8_t* ip) {
    uint8_t op = ip[0];
    const uint8_t* p = ip + 1;
    switch (kOpcodes.format[op]) {
        case '1': return p[0];
        case '2':
        // The sign of a jump is lost here: a displacement of -6 comes back as 65530. A caller that
        // needs backward jumps has to convert the result to int16_t.
        case 'J': return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        case '4': return ReadUInt32(p);
        case 'A': return (op & 3) ? (op & 3) : p[0];
        case 'R': return op & 3;
        case 'N': return op & 7;
        case 'I':
        case 'Q': return DomReadIndex(p);
        default: return 0;
    }
}

void AppendByteCodeListing(String& out, const uint8_t* code, uint32_t size) {
    uint32_t offset = 0;
    while (offset < size) {
        const uint8_t* ip = code + offset;
        uint32_t remaining = size - offset;
        // At least 1 for any opcode, the invalid ones included, so the loop moves on even through
        // bytes that are not code.
        uint32_t length = LengthWithin(ip, remaining, true);
        bool whole = length <= remaining;
        // A cut-off instruction takes all the remaining bytes, which makes its line the last one.
        uint32_t shown = whole ? length : remaining;
        uint8_t op = ip[0];
        char format = kOpcodes.format[op];

        uint32_t lineStart = out.Length();
        out += FormatHex(offset, 1, -4);
        out += "  ";
        // The index of the last byte printed, so text formats show at most five bytes and others
        // seventeen. The dots appear only when more bytes follow: a text instruction of exactly
        // five bytes is shown in full without them.
        uint32_t lastShown = (format == 'S' || format == 'F') ? 4 : 16;
        for (uint32_t i = 0; i < shown; ++i) {
            out += FormatHex(ip[i], 1, -2);
            if (i == lastShown && i + 1 < shown) {
                out += "...";
                break;
            }
            out.AppendChar(' ');
        }
        // When the bytes run past column 24, the mnemonic goes on a line of its own. Moving
        // lineStart along keeps the padding below relative to that new line, so the columns still
        // align.
        if (out.Length() - lineStart > 24) {
            out.AppendChar('\n');
            lineStart = out.Length();
        }
        PadTo(out, lineStart, 24);
        out += kOpcodes.mnemonic[op];
        PadTo(out, lineStart, 32);
        out += kOpcodes.operandText[op];
        if (whole)  // a cut-off instruction shows no operand: its bytes are not all there
            AppendOperand(out, ip, offset);
        out.AppendChar('\n');
        offset += shown;
    }
}
