// DomCode: where a function's bytes lie in its module, its locals, and its listing.
#include "script/DomCode.h"

#include "core/NumberFormat.h"
#include "script/DomByteCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"

#include <utility>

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
