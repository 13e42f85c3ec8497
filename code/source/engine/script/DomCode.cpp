// DomCode: where a function's bytes lie in its module, its locals, and its listing.
#include "script/DomCode.h"

#include "core/NumberFormat.h"
#include "script/DomByteCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"

#include <utility>

// Ties one entry of a module's code pool to its source lines, parameters and locals, and edits
// that entry's bytes in place. The bytes stay in the module, so copies of a DomCode refer to the
// same code while each has its own locals. An index equal to the number of closed entries stands
// for the function being generated, whose bytes run from the last closed entry to the end of the
// pool. CodeStart and CodeSize settle this for the other methods. FixJumps needs the finished
// function, because it follows jumps to their targets.
DomCode::DomCode() : firstLine(0), lastLine(0), module(nullptr), functionIndex(-1), parameterCount(0) {}

DomCode::DomCode(const DomCode& source)
    : firstLine(source.firstLine), lastLine(source.lastLine), module(source.module),
      functionIndex(source.functionIndex), parameterCount(source.parameterCount), locals(source.locals) {}

DomCode::DomCode(DomCode&& source) noexcept
    : firstLine(source.firstLine), lastLine(source.lastLine), module(source.module),
      functionIndex(source.functionIndex), parameterCount(source.parameterCount),
      locals(std::move(source.locals)) {}

DomCode& DomCode::operator=(const DomCode& source) {
    if (this != &source) {
        firstLine = source.firstLine;
        lastLine = source.lastLine;
        module = source.module;
        functionIndex = source.functionIndex;
        parameterCount = source.parameterCount;
        locals.CopyAssign(source.locals);
    }
    return *this;
}

DomCode& DomCode::operator=(DomCode&& source) noexcept {
    // Without this test the locals would be moved onto themselves.
    if (this != &source) {
        firstLine = source.firstLine;
        lastLine = source.lastLine;
        module = source.module;
        functionIndex = source.functionIndex;
        parameterCount = source.parameterCount;
        locals.MoveFrom(source.locals);
    }
    return *this;
}

void DomCode::Reset() {
    firstLine = lastLine = 0;
    module = nullptr;
    functionIndex = -1;
    parameterCount = 0;
    locals.Clear();
}

namespace {

// End of the last closed entry of a code pool: where the function being generated begins.
uint32_t ClosedEnd(const BlobPool& pool) {
    // With closed entries at 0 (10 bytes) and 10 (6 bytes) the result is 16; with none it is 0.
    uint32_t closed = pool.EntryCount();
    return closed ? pool.EntryStart(closed - 1) + pool.EntryLength(closed - 1) : 0;
}

}  // namespace

const uint8_t* DomCode::CodeStart() const {
    if (!module || functionIndex < 0)
        return nullptr;
    const BlobPool& pool = module->Code();
    uint32_t closed = pool.EntryCount();
    uint32_t index = uint32_t(functionIndex);
    // The function being generated has no entry of its own yet, so its start is worked out from
    // the last closed one. The null test keeps the offset from being added to a null pointer while
    // the pool has no memory.
    if (index == closed)
        return pool.Bytes().Data() ? pool.Bytes().Data() + ClosedEnd(pool) : nullptr;
    return index < closed ? pool.EntryData(index) : nullptr;
}

uint32_t DomCode::CodeSize() const {
    if (!module || functionIndex < 0)
        return 0;
    const BlobPool& pool = module->Code();
    uint32_t closed = pool.EntryCount();
    uint32_t index = uint32_t(functionIndex);
    if (index == closed)
        return pool.Bytes().Count() - ClosedEnd(pool);
    return pool.EntryLength(index);
}

int32_t DomCode::DefineLocal(DomValue* type, StringView name) {
    // Lives until the method returns, so a value made in it still exists when DefineMove takes its
    // contents.
    DomContext context;
    DomValue* value = type->Call(context, 0);
    if (!value)
        return -1;
    return int32_t(locals.DefineMove(value, name));
}

String DomCode::Listing() const {
    String out("Line(s): ");
    out += FormatUInt(firstLine);
    out += " .. ";
    out += FormatUInt(lastLine);
    out += "\n";
    const uint8_t* start = CodeStart();
    if (start)
        AppendByteCodeListing(out, start, CodeSize());
    return out;
}

uint8_t* DomCode::MutableCodeStart() { return const_cast<uint8_t*>(CodeStart()); }

void DomCode::TruncateCode(uint32_t length) {
    // Bytes are removed from the end of the pool, which belongs to this function only while it is
    // open; for a closed entry the cut would hit later code. An index of -1 becomes 0xFFFFFFFF
    // here and matches no real count.
    if (!module || uint32_t(functionIndex) != module->Code().EntryCount())
        return;  // only the function being generated changes
    uint32_t size = CodeSize();
    if (length < size)
        module->Code().Bytes().RemoveLast(size - length);
}

bool DomCode::PatchLoadToCopy(uint32_t position, bool copy) {
    uint8_t* start = MutableCodeStart();
    if (!start || position >= CodeSize())
        return false;
    uint8_t op = start[position];
    // The excluded opcodes have no partner 16 places away that does the same load. The position
    // must be that of an opcode, since an operand byte with a value in this range would be
    // accepted too.
    if (op < 64 || op > 95 || (op >= 72 && op <= 75) || (op >= 88 && op <= 91))
        return false;
    // The ld and ldc forms differ only in bit 4: 64 (ld global) becomes 80 (ldc global) and back.
    // The odd chain forms keep their low bit.
    start[position] = copy ? uint8_t(op | 0x10) : uint8_t(op & ~0x10);
    return true;
}

void DomCode::FixJumps() {
    uint8_t* start = MutableCodeStart();
    uint32_t size = CodeSize();
    if (!start)
        return;
    for (uint32_t pos = 0; pos < size;) {
        uint32_t length = InstructionLength(start + pos, true);
        if (length > size - pos)
            break;  // a cut-off last instruction
        uint8_t op = start[pos];
        if (op == kDomOp_Br || op == kDomOp_Jmp) {
            uint32_t d = InstructionOperand(start + pos);   // unsigned: only forward jumps are followed
            for (;;) {
                // The jump keeps its original displacement, even if some jumps on the way were
                // already followed, because d has not been written back.
                if (pos + d >= size)
                    break;  // left unchanged
                uint8_t* target = start + pos + d;
                if ((*target == kDomOp_Ret || *target == kDomOp_TCall) && op == kDomOp_Jmp) {
                    start[pos] = *target;
                    // The nops keep the instruction at three bytes, so the displacements of other
                    // jumps across it stay right.
                    start[pos + 1] = start[pos + 2] = kDomOp_Nop;
                    break;
                }
                if (*target == kDomOp_Jmp) {
                    uint32_t next = InstructionOperand(target);
                    // Each displacement counts from its own opcode, so the two add up: a jmp at 10
                    // by 20 reaches a jmp at 30 by 15, and the sum 35 leads from 10 to 45.
                    uint32_t sum = d + next;
                    // 32767 is the largest forward displacement that 16 signed bits hold. As next
                    // is above 0, d grows with each round and the loop ends. A backward jmp reads
                    // as 32768 or more, so threading stops at it.
                    if (next != 0 && sum != 0 && sum <= 32767) {   // a jmp to itself is not followed
                        d = sum;
                        continue;
                    }
                }
                start[pos + 1] = uint8_t(d & 0xFF);
                start[pos + 2] = uint8_t(d >> 8);
                break;
            }
        }
        // The length was taken before the rewrite, so a jmp turned into ret is passed together
        // with its nops.
        pos += length;
    }
}
