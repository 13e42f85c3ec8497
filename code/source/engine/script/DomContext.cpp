// DomContext: the arena, frames, register save stacks and the values made in a context.
#include "script/DomContext.h"

#include "script/DomArray.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <new>
#include <utility>

// Hands out memory for script values from a row of fixed-size chunks and destroys those values in
// bulk. An allocation usually just moves an offset, and a request larger than a chunk gets a heap
// block of its own. Values that need destroying are recorded in the order they were made, so the
// counts in a frame mark are enough to undo what came later. The stacks of saved registers and
// argument bases are cut back to earlier depths in the same way. The offset starts at the chunk
// size with no chunk chosen, so the first allocation has to fetch one.
DomContext::DomContext() : arenaOffset(kDomArenaChunkSize), chunkIndex(-1), chunkBase(nullptr) {}

DomContext::~DomContext() { Clear(); }

void DomContext::Clear() {
    stack.Clear();
    for (Array<double>& saves : registerSaves)
        saves.Clear();
    argumentBases.Clear();
    frameMarks.Clear();
    callRecords.Clear();
    ReleaseFrame();
    values.Clear();
    for (uint8_t* chunk : chunks)
        DomHeapFree(chunk);
    chunks.Clear();
    // Back to the constructed state: a full offset and no chunk make the next allocation start a
    // new one.
    arenaOffset = kDomArenaChunkSize;
    SetChunk(-1);
}

void* DomContext::AllocateSlow(uint32_t n) {
    if (n > kDomArenaChunkSize) {  // too large for any chunk: a heap block owned by the frame
        void* block = DomHeapAllocate(n);
        oversizeBlocks.Append(block);
        return block;
    }
    // Rounds up to a multiple of 8, so 13 becomes 16. A request for 0 bytes still takes 8 and gets
    // an address of its own. The size test above keeps n + 7 from overflowing.
    n = n ? (n + 7) & ~7u : 8;  // values hold doubles and pointers
    if (chunkIndex < 0 || uint64_t(arenaOffset) + n > kDomArenaChunkSize) {
        // A chunk is allocated only when none is left after the current one; chunks kept from
        // earlier use are taken again first. The unused end of the previous chunk is skipped.
        if (uint32_t(chunkIndex + 1) == chunks.Count())
            chunks.Append(static_cast<uint8_t*>(DomHeapAllocate(kDomArenaChunkSize)));
        SetChunk(chunkIndex + 1);
        arenaOffset = 0;
    }
    void* memory = chunkBase + arenaOffset;
    arenaOffset += n;
    return memory;
}

bool DomContext::TakenSince(const DomFrameMark& mark, const void* memory) const {
    const uint8_t* p = static_cast<const uint8_t*>(memory);
    // A mark with index -1 was set before any chunk was in use, so the search starts at chunk 0
    // and counts it from its first byte.
    int32_t first = mark.chunkIndex < 0 ? 0 : mark.chunkIndex;
    for (int32_t c = first; c <= chunkIndex; ++c) {
        const uint8_t* chunk = chunks[uint32_t(c)];
        // Only the part handed out since the mark counts. With the mark at chunk 1, offset 64, and
        // the arena now at chunk 2, offset 32, that is chunk 1 from 64 to its end and chunk 2 up
        // to 32.
        uint32_t low = c == mark.chunkIndex ? mark.arenaOffset : 0;
        uint32_t high = c == chunkIndex ? arenaOffset : kDomArenaChunkSize;
        if (p >= chunk + low && p < chunk + high)
            return true;
    }
    for (uint32_t i = mark.oversizeCount; i < oversizeBlocks.Count(); ++i)
        if (p == oversizeBlocks[i])
            return true;
    return false;
}

void DomContext::ReleaseValuesTo(const DomFrameMark& mark) {
    // Values go first because one of them may lie in a large block that the next line frees. The
    // arena offset is not moved back here.
    DestroyValuesFrom(mark.valueCount);
    FreeOversizeFrom(mark.oversizeCount);
}

void DomContext::RecordValue(DomValue* value) { values.Append(value); }


void DomContext::DestroyValuesFrom(uint32_t first) {
    for (uint32_t i = first; i < values.Count(); ++i)
        values[i]->Destroy(0);  // the memory stays in the arena
    // first must not exceed the count, or the unsigned difference would wrap.
    values.RemoveLast(values.Count() - first);
}

void DomContext::FreeOversizeFrom(uint32_t first) {
    for (uint32_t i = first; i < oversizeBlocks.Count(); ++i)
        DomHeapFree(oversizeBlocks[i]);
    oversizeBlocks.RemoveLast(oversizeBlocks.Count() - first);
}

void DomContext::ReleaseAll() {
    DestroyValuesFrom(0);
    FreeOversizeFrom(0);
    Rewind();
}

void DomContext::PushRegister(uint32_t reg, double value) {
    // Only registers 0 to 2 have save stacks; a push for another register is dropped, and
    // PopRegister answers 0.0 for it, as it does for an empty stack.
    if (reg < 3)
        registerSaves[reg].Append(value);
}

double DomContext::PopRegister(uint32_t reg) {
    if (reg >= 3 || registerSaves[reg].Count() == 0)
        return 0.0;
    double value = registerSaves[reg].Last();
    registerSaves[reg].RemoveLast(1);
    return value;
}

uint32_t DomContext::PopArgumentBase() {
    if (argumentBases.Count() == 0)
        return 0;
    uint32_t base = argumentBases.Last();
    argumentBases.RemoveLast(1);
    return base;
}

void DomContext::CutSaveStacksSlow(const uint32_t depths[4]) {
    // The first three depths belong to the registers and the fourth to the argument bases. Stacks
    // are only shortened: one already below its depth stays as it is.
    for (uint32_t reg = 0; reg < 3; ++reg)
        if (registerSaves[reg].Count() > depths[reg])
            registerSaves[reg].RemoveLast(registerSaves[reg].Count() - depths[reg]);
    if (argumentBases.Count() > depths[3])
        argumentBases.RemoveLast(argumentBases.Count() - depths[3]);
}

template <typename T, typename... Args>
T* DomContext::Make(Args&&... args) {
    T* value = new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
    // Recording is what gets the value's Destroy called later; the arena itself runs no
    // destructors.
    RecordValue(value);
    return value;
}

DomValue* DomContext::NewCharString(char c) { return Make<DomString>(String(c)); }

DomValue* DomContext::NewStringCopy(const DomString& value) { return Make<DomString>(value.Text()); }

DomValue* DomContext::NewClone(DomValue* value) {
    uint32_t size = value->ByteSize();
    if (size == 0)
        return &gDomNil;
    DomValue* copy = value->CloneInto(Allocate(size));
    // The memory taken for a failed clone is not handed back at once. The shared nil is returned
    // without being recorded, since this context does not own it.
    if (!copy)
        return &gDomNil;
    RecordValue(copy);
    return copy;
}

DomValue* DomContext::NewVar() { return Make<DomVar>(); }

// Not recorded, unlike the values from Make, so DestroyValuesFrom does not reach it; a number must
// therefore own nothing that needs releasing.
DomValue* DomContext::NewNumber(float x) { return new (Allocate(sizeof(DomNumber))) DomNumber(double(x)); }

DomValue* DomContext::NewString(const String& text) { return Make<DomString>(text); }

DomValue* DomContext::NewStringFromCStr(const char* text) { return Make<DomString>(String(text)); }

DomValue* DomContext::NewEmptyString() { return Make<DomString>(); }

DomArray* DomContext::NewArray() { return Make<DomArray>(); }

DomNamespace* DomContext::NewNamespace() { return Make<DomNamespace>(); }

DomFunction* DomContext::NewFunction() { return Make<DomFunction>(); }

DomValue* DomContext::NewList(const String& text, StringView separators) {
    Push(DOM_VAR);
    // Calling the array category with DOM_VAR as its one argument gives the domain that builds the
    // list below.
    DomValue* listDomain = CAT_ARRAY->Call(*this, 1);
    Pop(1);
    String rest(text);
    uint32_t count = 0;
    for (;;) {
        String token = SplitToken(rest, separators);
        // The first empty token ends the list.
        if (token.IsEmpty())
            break;
        Push(NewString(token));
        ++count;
    }
    // The tokens stay on the stack as arguments during this call and are popped afterwards; two
    // tokens mean a call with 2 and then Pop(2).
    DomValue* list = listDomain->Call(*this, count);
    Pop(count);
    return list;
}

void DomContext::PushClone(DomValue* value) { Push(NewClone(value)); }

// Unrecorded for the same reason as in NewNumber, but keeps the full double.
void DomContext::PushNumber(double x) { Push(new (Allocate(sizeof(DomNumber))) DomNumber(x)); }

uint32_t DomContext::PushString(StringView text) {
    DomString* value = Make<DomString>(text.ToString());
    Push(value);
    return value->Text().Length();
}
