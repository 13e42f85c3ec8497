// DomContext: one run of script code: operand stack, loop-register save stacks, the value arena,
// frame marks and the records of script-to-script calls.
#pragma once
#include <new>
#include <utility>

#include "core/Array.h"
#include "script/DomValue.h"

class DbResource;
class DomArray;
class DomCode;
class DomDbItem;
class DomDbPlace;
class DomDbResourceHandle;
class DomFunction;
class DomNamespace;
class DomString;
class JsonValue;

// Bytes of one arena chunk; larger requests are served from the heap.
const uint32_t kDomArenaChunkSize = 16384;
// Bytes of the scratch that carries a function result across the release of its frame.
const uint32_t kDomResultScratchSize = 4096;

// Where a frame began: the value list, the arena position and the heap fallbacks at that time.
struct DomFrameMark {
    uint32_t valueCount;
    uint32_t arenaOffset;
    int32_t chunkIndex;
    uint32_t oversizeCount;   // blocks of requests above the chunk size taken before the frame
};

// The registers of a caller, saved while a script function it called runs.
struct DomCallRecord {
    DomCode* code;
    const uint8_t* ip;
    const uint8_t* codeEnd;
    double r0, r1, r2;
    uint32_t argc;
    uint32_t stackBase;
    uint32_t argumentBase;
    uint32_t loopMarkDepth;   // the machine's marks of the caller's running loops
    const uint8_t* codeStart; // the caller's first byte and local count, kept to save looking them up
    uint32_t locals;
    uint32_t saveDepths[4];   // the caller's register save stacks and argument-base stack depths
};

// Every temporary value of a run is taken from the arena: chunks of 16384 bytes, bumped and never
// freed one by one. Values that need destruction are recorded and destroyed when the frame that
// made them is released; chunks stay for reuse until Clear. Used by one thread at a time.
class DomContext {
public:
    // Init: empty stacks and lists, no chunk open.
    DomContext();
    // Destroy: Clear, then the containers themselves.
    ~DomContext();
    DomContext(const DomContext&) = delete;
    DomContext& operator=(const DomContext&) = delete;

    // Frees the stacks and records, releases every value, frees every chunk; as after Init.
    void Clear();

    // n bytes (rounded up to 8) from the current chunk, or from the next one when they do not fit.
    // A request above the chunk size gets a heap block that lives until its frame is released.
    void* Allocate(uint32_t n) {
        uint32_t rounded = (n + 7) & ~7u;  // values hold doubles and pointers
        if (n - 1 < kDomArenaChunkSize && rounded <= kDomArenaChunkSize - arenaOffset) {
            void* memory = chunkBase + arenaOffset;
            arenaOffset += rounded;
            return memory;
        }
        return AllocateSlow(n);
    }
    // Records a value in the arena for destruction with its frame.
    void RecordValue(DomValue* value);
    // Pushes a frame mark at the current value count and arena position.
    void PushFrameMark() {
        // Written in place: the general append is not inlined, and every script call takes a mark.
        frameMarks.Resize(frameMarks.Count() + 1);
        frameMarks.Last() = Mark();
    }
    // Removes the innermost frame mark (after ReleaseFrame).
    void PopFrameMark() { frameMarks.RemoveLast(1); }
    // With a frame mark: destroys the values recorded since the innermost mark and rewinds the
    // arena to it (the mark stays). Without one: destroys every value, empties the value list and
    // the operand stack, and rewinds to the start of chunk 0 (a context that never allocated stays).
    void ReleaseFrame() {
        if (frameMarks.Count())
            ReleaseTo(frameMarks.Last());
        else if (values.Count() != 0 || oversizeBlocks.Count() != 0)
            ReleaseAll();
        else
            Rewind();  // a host emptying the context after each call usually finds nothing to destroy
    }
    // ReleaseFrame, then PopFrameMark: the end of a function's frame, the mark looked up once.
    void ReleaseAndPopFrame() {
        const uint32_t marks = frameMarks.Count();
        if (marks == 0) {
            ReleaseFrame();  // nothing to pop
            return;
        }
        ReleaseTo(frameMarks[marks - 1]);
        PopFrameMark();
    }
    // The value count and arena position now, for a later ReleaseTo.
    DomFrameMark Mark() const {
        DomFrameMark mark = {values.Count(), arenaOffset, chunkIndex, oversizeBlocks.Count()};
        return mark;
    }
    // True when values were recorded, heap blocks taken, another chunk opened or at least bytes
    // bytes taken since the mark.
    bool GrewSince(const DomFrameMark& mark, uint32_t bytes) const {
        return values.Count() != mark.valueCount || oversizeBlocks.Count() != mark.oversizeCount ||
               chunkIndex != mark.chunkIndex || arenaOffset - mark.arenaOffset >= bytes;
    }
    // True when memory lies in arena memory or a heap block taken since the mark.
    bool TakenSince(const DomFrameMark& mark, const void* memory) const;
    // Destroys the values recorded since the mark, frees the heap blocks taken since and rewinds
    // the arena to it. Nothing may refer to those values any more.
    void ReleaseTo(const DomFrameMark& mark) {
        if (values.Count() != mark.valueCount || oversizeBlocks.Count() != mark.oversizeCount)
            ReleaseValuesTo(mark);
        arenaOffset = mark.arenaOffset;
        if (chunkIndex != mark.chunkIndex)
            SetChunk(mark.chunkIndex);
    }

    // Saves a loop register value (register 0 to 2).
    void PushRegister(uint32_t reg, double value);
    // Restores the last saved value of a register; 0.0 when none is saved.
    double PopRegister(uint32_t reg);
    // Saves the argument base of an open variable argument list.
    void PushArgumentBase(uint32_t base) { argumentBases.Append(base); }
    // Restores the last saved argument base; 0 when none is saved.
    uint32_t PopArgumentBase();
    // Depths of the r0, r1 and r2 save stacks and of the argument-base stack, in that order.
    void SaveStackDepths(uint32_t depths[4]) const {
        for (uint32_t reg = 0; reg < 3; ++reg)
            depths[reg] = registerSaves[reg].Count();
        depths[3] = argumentBases.Count();
    }
    // Cuts the save stacks back to depths taken earlier: a function that returns from inside a
    // counted loop or an open argument list leaves its saves behind.
    void CutSaveStacks(const uint32_t depths[4]) {
        if (registerSaves[0].Count() > depths[0] || registerSaves[1].Count() > depths[1] ||
            registerSaves[2].Count() > depths[2] || argumentBases.Count() > depths[3])
            CutSaveStacksSlow(depths);
    }

    // Runs the code's function on the top argc operand-stack entries (first argument deepest),
    // which stay; returns its result or the shared nil. Script-to-script calls inside it continue
    // in the same loop, with call records instead of native recursion.
    DomValue* Execute(DomCode& code, uint32_t argc);

    // Pushes a value pointer on the operand stack.
    void Push(DomValue* value) { stack.Append(value); }
    // Pops min(count, n) entries.
    void Pop(uint32_t n) { stack.RemoveLast(n); }
    // Number of operand-stack entries.
    uint32_t StackCount() const { return stack.Count(); }
    // Operand-stack entry i (0 is the bottom).
    DomValue*& StackAt(uint32_t i) { return stack[i]; }
    // Argument i (0-based) of a call with argc arguments on top of the stack.
    DomValue*& Argument(uint32_t argc, uint32_t i) { return stack[stack.Count() - argc + i]; }
    // The operand stack itself.
    Array<DomValue*>& Stack() { return stack; }
    // The records of the script-to-script calls in progress.
    Array<DomCallRecord>& CallRecords() { return callRecords; }
    // Scratch memory for a function result while its frame is released.
    void* ResultScratch() { return resultScratch; }

    // Values made in the arena. New* values are not pushed; all but numbers are recorded.
    // A new string of one character.
    DomValue* NewCharString(char c);
    // A new string holding a copy of the text of a string value.
    DomValue* NewStringCopy(const DomString& value);
    // A copy of any value; a value of ByteSize 0 gives the shared nil.
    DomValue* NewClone(DomValue* value);
    // A new var holding the shared nil.
    DomValue* NewVar();
    // A new number (not recorded).
    DomValue* NewNumber(float x);
    // A new string sharing the text's buffer.
    DomValue* NewString(const String& text);
    // A new string holding a NUL-terminated text.
    DomValue* NewStringFromCStr(const char* text);
    // A new empty string.
    DomValue* NewEmptyString();
    // A new empty, uninitialised array.
    DomArray* NewArray();
    // A new empty namespace.
    DomNamespace* NewNamespace();
    // A new function with an empty name and an empty code reference.
    DomFunction* NewFunction();
    // A new list of string values, one per token of text cut at runs of the separator characters;
    // splitting stops at the first empty token.
    DomValue* NewList(const String& text, StringView separators);
    // Database values (defined with them). Each is recorded: references and missing members hold
    // a counted place in their document.
    // A new item holding nil.
    DomDbItem* NewNilDbItem();
    // A new item holding a copy of json.
    DomDbItem* NewDbItem(const JsonValue& json);
    // A new reference to a host's JSON value, which the host keeps alive and in place while this
    // context runs.
    DomValue* NewDbItemRef(JsonValue* json);
    // A new reference to a place, taking over one count on it (null: a reference without target).
    DomValue* NewDbItemRefAt(DomDbPlace* place);
    // A new reference to the document of a database resource (without target for null); it keeps
    // the resource alive.
    DomValue* NewDbDocumentRef(DbResource* resource);
    // A new missing item for the member name of the place parent (which gets one more count).
    DomValue* NewMissingItem(DomDbPlace* parent, StringView name);
    // A new database resource handle without resource.
    DomDbResourceHandle* NewDbResourceHandle();
    // A new database resource handle pointed at path, using a registered resource or registering
    // a new one (flags 3).
    DomDbResourceHandle* NewDbResourceHandle(String path);
    // A value of a host's own class T made in the arena and recorded, so that it is destroyed when
    // the frame that made it is released. The one way layers above the script library make values
    // in a context.
    template <typename T, typename... Args>
    T* NewHostValue(Args&&... args) {
        T* value = new (Allocate(uint32_t(sizeof(T)))) T(std::forward<Args>(args)...);
        RecordValue(value);
        return value;
    }
    // Pushes a copy of a value (the shared nil for a value of ByteSize 0).
    void PushClone(DomValue* value);
    // Pushes a new number (not recorded).
    void PushNumber(double x);
    // Pushes a new string holding the text; returns the text's length in bytes.
    uint32_t PushString(StringView text);

    // Arena position, for inspection: offset in the current chunk (16384 when none is open),
    // current chunk index (-1 before the first allocation), chunks taken, values recorded.
    uint32_t ArenaOffset() const { return arenaOffset; }
    int32_t ChunkIndex() const { return chunkIndex; }
    uint32_t ChunkCount() const { return chunks.Count(); }
    uint32_t ValueCount() const { return values.Count(); }
    uint32_t FrameCount() const { return frameMarks.Count(); }

private:
    // Allocate when the request does not fit the current chunk or is not an ordinary size.
    void* AllocateSlow(uint32_t n);
    // Makes chunk index the current chunk (its memory at chunkBase); -1 for none.
    void SetChunk(int32_t index) {
        chunkIndex = index;
        chunkBase = index >= 0 ? chunks[uint32_t(index)] : nullptr;
    }
    // CutSaveStacks when there is something to cut.
    void CutSaveStacksSlow(const uint32_t depths[4]);
    // ReleaseFrame without a frame mark.
    void ReleaseAll();
    // The end of ReleaseAll: the operand stack emptied, the arena rewound to the start of chunk 0.
    void Rewind() {
        stack.RemoveLast(stack.Count());
        if (arenaOffset != kDomArenaChunkSize)
            arenaOffset = 0;
        if (chunkIndex > 0)
            SetChunk(0);  // at chunk 0 its memory is current already
    }
    // Destroys the values recorded and frees the heap blocks taken since the mark.
    void ReleaseValuesTo(const DomFrameMark& mark);
    // Destroys values from index first on and cuts the list there.
    void DestroyValuesFrom(uint32_t first);
    // Frees the heap fallbacks from index first on.
    void FreeOversizeFrom(uint32_t first);
    // Allocates, constructs and records a value of class T.
    template <typename T, typename... Args>
    T* Make(Args&&... args);

    Array<DomValue*> stack;
    Array<double> registerSaves[3];
    Array<uint32_t> argumentBases;
    Array<DomValue*> values;
    Array<uint8_t*> chunks;
    uint32_t arenaOffset;
    int32_t chunkIndex;
    uint8_t* chunkBase;         // memory of the current chunk; null when none is open
    alignas(16) uint8_t resultScratch[kDomResultScratchSize];
    Array<DomFrameMark> frameMarks;
    Array<DomCallRecord> callRecords;
    Array<void*> oversizeBlocks;
};
