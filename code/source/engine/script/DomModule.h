// DomModule: a compiled unit: its globals (the namespace part), one byte-code entry per function and its constants.
#pragma once
#include "script/DomNamespace.h"

class DomCode;

// Code pool entry k holds the byte code of function k; the bytes appended after the last closed
// entry belong to the function being generated until EndFunction closes it. Closed entries only
// change through the generator's fix-ups of the entry being generated. Constants are heap values
// the module owns.
class DomModule : public DomNamespace {
public:
    // Init: an empty namespace, an empty code pool, no constants.
    DomModule();
    // InitCopy: namespace copy, code pool copy, constants cloned.
    DomModule(const DomModule& source);
    // InitMove: everything taken over; the source is left an empty module.
    DomModule(DomModule&& source) noexcept;
    // Destroy: the constants, the code pool, then the namespace part.
    ~DomModule() override;
    // CopyAssign.
    DomModule& operator=(const DomModule& source) { CopyAssign(source); return *this; }

    // Destroys the constants, frees the code pool and the constant array, then clears the namespace.
    void Clear() override;
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    uint32_t ByteSize() const override;

    // Releases the constants, then copies the namespace, the code pool and clones of the constants.
    void CopyAssign(const DomModule& source);
    // Appends a heap value (DomNewHeapCopy or DomHeapAllocate) that the module from now on owns.
    uint32_t AddConstant(DomValue* value);
    // Makes code refer to the next function of this module (index = closed entries); the
    // generator then appends its bytes. Returns the function index.
    int32_t BeginFunction(DomCode& code);
    // Closes the entry of the function being generated.
    void EndFunction();

    // Emission into the function being generated (the bytes after the last closed entry).
    // Appends one byte.
    void EmitOpcode(uint8_t value) { code.AppendByte(value); }
    // Appends a 16-bit value, little-endian.
    void Emit16(uint16_t value);
    // Appends a 32-bit value, little-endian.
    void Emit32(uint32_t value);
    // Appends the IEEE bytes of a float, little-endian.
    void EmitFloat(float value);
    // Appends the IEEE bytes of a double, little-endian.
    void EmitDouble(double value);
    // Appends the shortest load of the number: ldi 0 to 7 in the opcode, then one, two or four
    // integer bytes, then a float when it holds the value exactly, else a double (NaN always).
    void EmitNumber(double x);
    // Appends an index in one byte (below 64) or two (below 4096); false above 4095.
    bool EmitIndex(uint32_t index);
    // Appends a member-chain entry as EmitIndex does, bit 7 marking the last; false above 4095.
    bool EmitChainEntry(uint32_t index, bool last);
    // Appends the text's bytes up to its first NUL, then a NUL.
    void EmitText(const String& text);
    // Removes up to n bytes from the end of the function being generated, never before its start.
    void RemoveLastBytes(uint32_t n);
    // Bytes of the function being generated so far.
    uint32_t PendingCodeSize() const;

    // The byte code of every function.
    BlobPool& Code() { return code; }
    const BlobPool& Code() const { return code; }
    // The constants, indexed by ld const.
    Array<DomValue*>& Constants() { return constants; }
    const Array<DomValue*>& Constants() const { return constants; }

private:
    // Fills the constant array with heap copies of the values.
    void CloneConstants(const Array<DomValue*>& values);
    // Destroys every constant and frees the constant array.
    void ReleaseConstants();

    BlobPool code;
    Array<DomValue*> constants;
};
