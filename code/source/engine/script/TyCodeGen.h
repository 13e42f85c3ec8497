// TyCodeGen: the code generator that turns optimised parse trees into byte code inside a module.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

class DomCode;
class DomModule;
class DomValue;
class TyTreeNode;

// The messages a failed generation leaves in the error text.
extern const char* const kTyCodeGenInternalError;   // "Internal compiler error.\n"
extern const char* const kTyCodeGenSyntaxError;     // "Syntax error.\n"
extern const char* const kTyCodeGenUndefinedSymbol; // "Undefined symbol.\n"

// Deepest nesting of tree nodes the generator follows; deeper trees (long chains of right-nested
// assignments, say) fail with the internal-error message instead of exhausting the stack.
const uint32_t kTyMaxEmitDepth = 1000;

// Number constants are indexed by value: the FNV variant over the double's 8 bytes, and equal
// doubles match (so a NaN is never found and 0.0 and -0.0 only where the hashes meet).
struct TyNumberKeyTraits {
    static uint32_t Hash(double key, const void*) {
        uint64_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        return HashUInt64(bits);
    }
    static bool Equals(double stored, double probe, const void*) { return stored == probe; }
    static void Assign(double& stored, double key) { stored = key; }
};

// A host queues a root tree for a run target with AddFunction and calls Generate; function
// definitions met on the way queue their bodies, so one Generate fills the module with every
// function of the unit. The generator chooses the shortest encodings, interns constants into the
// module, decides for every value whether it is used in place, copied or moved, and annotates the
// tree with its flags (C, R, T, M and "ends") as it goes. A failure stops the generation, leaves
// one of the three messages in the error text, and closes the failed function empty so that it
// returns nil when called.
class TyCodeGen {
public:
    // A queued function: the run target, its tree, whether constants are interned, whether the
    // generator deletes the tree when done.
    struct WorkItem {
        DomCode* target;
        TyTreeNode* tree;
        uint8_t constantPool;
        uint8_t owned;
    };

    // Init: no error, module or current code; empty work list and indexes.
    TyCodeGen();
    // Deletes the trees of owned items still queued.
    ~TyCodeGen();
    TyCodeGen(const TyCodeGen&) = delete;
    TyCodeGen& operator=(const TyCodeGen&) = delete;

    // Queues a tree for a target (the host keeps the tree and the target).
    void AddFunction(DomCode& target, TyTreeNode* tree, uint8_t constantPool);
    // Generates the queued items, last queued first, into the module; with drain false only one.
    // After a failure the remaining items are taken but not generated. True when all succeeded.
    bool Generate(DomModule* target, bool drain);
    // Empty, or the message of the failed generation.
    const String& ErrorText() const { return errors; }
    // Items still queued.
    uint32_t PendingCount() const { return work.Count(); }

private:
    // Sets the error text; false.
    bool Fail(const char* message);
    // Bytes of the function being generated so far (the position of the next byte).
    uint32_t Here() const;
    // Appends a jump-format instruction with a zero displacement; returns its position.
    uint32_t EmitJump(uint8_t opcode);
    // Sets the displacement of the jump at position to reach target; false (internal error) when
    // the distance does not fit 16 bits.
    bool PatchJump(uint32_t position, uint32_t target);
    // Appends a backward jump-format instruction to target; false when out of range.
    bool EmitJumpBack(uint8_t opcode, uint32_t target);
    // Appends an index operand; false (internal error) above 4095.
    bool Index(uint32_t index);
    // An A-format family instruction with count m (pop form when asked), m above 255 split into
    // several counted instructions.
    void EmitCounted(uint8_t base, uint32_t m, bool pop);
    // A load with a primary index and a member chain, split so that no instruction carries more
    // than 32 chain entries; returns the position of the last instruction emitted.
    bool EmitPath(uint8_t base, uint32_t primary, const Array<uint32_t>& entries, uint32_t& last);

    // Emitters by node kind; each leaves what its flags ask for on the operand stack.
    bool Emit(TyTreeNode* node, bool collect);
    bool EmitSequence(TyTreeNode* node, bool collect);
    bool EmitLambda(TyTreeNode* node);
    bool EmitIf(TyTreeNode* node, bool collect);
    bool EmitWhile(TyTreeNode* node, bool collect);
    bool EmitRepeat(TyTreeNode* node, bool collect);
    bool EmitFor(TyTreeNode* node, TyTreeNode* range, TyTreeNode* body, bool collect);
    bool EmitReturn(TyTreeNode* node);
    bool EmitOperator(TyTreeNode* node, bool collect);
    bool EmitAssign(TyTreeNode* node);
    bool EmitMember(TyTreeNode* node);
    bool EmitIndexOperator(TyTreeNode* node);
    bool EmitArithmetic(TyTreeNode* node);
    bool EmitCall(TyTreeNode* node);
    bool EmitSymbol(TyTreeNode* node);
    bool EmitNumber(TyTreeNode* node);
    bool EmitString(TyTreeNode* node);
    // The module constant index of a number or text, added when new.
    uint32_t InternNumber(double x);
    uint32_t InternString(const String& text);
    // False (internal error) when a local index is not a local of the function being generated.
    bool CheckLocal(int32_t index);
    // Brings both constant indexes up to the target module's constants: kept from the last
    // generation into the same module, whose constants were only appended to since, so a console
    // compiling line after line does not index every constant again each time; otherwise rebuilt.
    void IndexConstants();
    // True when the indexes still describe the first indexedCount constants of the module.
    bool IndexStillHolds() const;
    // Records how far the indexes cover the module's constants.
    void NoteIndexedConstants();

    String errors;
    DomModule* module;
    DomCode* code;
    Array<WorkItem> work;
    uint8_t constantPool;
    HashMap<double, uint32_t, TyNumberKeyTraits> numberIndex;
    HashMap<String, int32_t> stringIndex;
    uint32_t depth;   // emitters active
    DomModule* indexedModule;   // the module the indexes were built for
    uint32_t indexedCount;      // its constants that they cover
    DomValue* indexedFirst;     // its first and last such constant, to notice a replaced list
    DomValue* indexedLast;
};
