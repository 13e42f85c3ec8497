// DomCode: the reference to one function of a module, with its lines, parameters and locals.
#pragma once
#include "script/DomNamespace.h"

class DomModule;

// The locals namespace holds the parameters first (0 to parameterCount - 1), then the function's
// locals; its member values are the locals' initial values. Functions carry one; hosts keep one as
// the run target of a whole unit.
class DomCode {
public:
    // Init: lines 0, no module, function index -1, no parameters, empty locals.
    DomCode();
    // The fields copied, the locals by InitCopy.
    DomCode(const DomCode& source);
    // The fields copied, the locals by InitMove.
    DomCode(DomCode&& source) noexcept;
    // The fields copied, the locals by CopyAssign.
    DomCode& operator=(const DomCode& source);
    // The fields copied, the locals by MoveFrom.
    DomCode& operator=(DomCode&& source) noexcept;

    // Lines 0, no module, function index -1, no parameters, locals cleared.
    void Reset();
    // The function's first byte: null without a module, for an empty closed entry or an index
    // beyond the function being generated (which starts after the last closed entry).
    const uint8_t* CodeStart() const;
    // The function's byte length: 0 without a module; the bytes appended since the last closed
    // entry for the function being generated.
    uint32_t CodeSize() const;
    // Calls the type value with no arguments in a fresh context and, when that gives a value,
    // defines it as a local under the name (DefineMove). Returns the member index or -1.
    int32_t DefineLocal(DomValue* type, StringView name);
    // "Line(s): " first " .. " last, then one line per instruction.
    String Listing() const;

    // Jump fix-up of a finished function: every forward br and jmp whose target is a jmp is
    // threaded to the final target (while the sum fits 32767), and a jmp to ret or tcall becomes
    // that instruction followed by two nops.
    void FixJumps();
    // Cuts the function being generated back to length bytes (never lengthens it).
    void TruncateCode(uint32_t length);
    // Sets (copy) or clears bit 4 of the load at position, turning ld into ldc or back; false when
    // the instruction there is not one of the loads 64 to 95 other than 72 to 75 and 88 to 91.
    bool PatchLoadToCopy(uint32_t position, bool copy);

    uint32_t firstLine;        // source line range, as the listing prints it
    uint32_t lastLine;
    DomModule* module;         // not owned; null for an empty code reference
    int32_t functionIndex;     // entry in the module's code pool, -1 for none
    uint32_t parameterCount;
    DomNamespace locals;       // parameters, then locals, with their initial values

private:
    // The function's first byte, writable; null as CodeStart.
    uint8_t* MutableCodeStart();
};
