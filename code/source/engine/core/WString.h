// WString: the 16-bit twin of String (char16_t units), used for UTF-16 names read from files.
#pragma once
#include "core/String.h"

// 48 bytes: up to 15 units inline, longer texts in a shared copy-on-write StringBlock of 16-bit
// units with its own spare slot. Units are not interpreted; nothing here decodes UTF-16.
class WString {
public:
    // The empty string.
    WString() : block(nullptr), length(0), start(0) { store[0] = 0; }
    // A copy of n units; a null pointer or n = 0 gives the empty string.
    WString(const char16_t* units, uint32_t n);
    // Shares the source's block unless it is marked unshareable; otherwise copies the units.
    WString(const WString& source);
    // Takes over a long source's block; a short source is copied inline. The source becomes empty.
    WString(WString&& source) noexcept;
    // Releases the block reference.
    ~WString() { if (block) StringBlock::Release(block, 2); }

    // Copy rules of the copy constructor; assigning to itself does nothing.
    WString& operator=(const WString& source);
    // Move rules of the move constructor.
    WString& operator=(WString&& source) noexcept;

    // Releases the block and makes the string empty.
    void Clear();
    // Number of 16-bit units.
    uint32_t Length() const { return length; }
    // True when the text has no units.
    bool IsEmpty() const { return length == 0; }
    // Read-only pointer to the first unit (not terminated).
    const char16_t* Data() const { return block ? block->WideChars() + start : store + start; }
    // Writable pointer to the first unit; a shared block is made unique first.
    char16_t* Data();
    // The unit at index i (i < Length()).
    char16_t operator[](uint32_t i) const { return Data()[i]; }
    // Same length and same units.
    bool Equals(const WString& other) const;
    bool operator==(const WString& other) const { return Equals(other); }
    bool operator!=(const WString& other) const { return !Equals(other); }

    // Appends n units.
    void Append(const char16_t* units, uint32_t n);
    // Appends one unit.
    void AppendChar(char16_t c);

    // Appends up to n 16-bit units read from the stream (elements of 2 bytes, converted by the
    // stream); the string grows by the units actually read. Returns that number.
    uint32_t AppendFromStream(Stream& stream, uint32_t n);

    // Sets the length, with the growth rules of String::Resize; added units are undefined.
    void Resize(uint32_t n);
    // Copies the text into a block of its own (start 0) when the block is shared.
    void MakeUnique();

    // A new block for n units (reference count 0).
    static StringBlock* AllocateBlock(uint32_t n) { return StringBlock::Allocate(n, 2); }
    // A new block (reference count 0) holding the clamped range of this text and a zero unit.
    StringBlock* CopyRangeToBlock(uint32_t first, uint32_t count) const;
    // Drops one reference of a 16-bit block; the last one frees or parks it.
    static void ReleaseBlock(StringBlock* b) { StringBlock::Release(b, 2); }

    // The block behind the text, null when inline.
    const StringBlock* Block() const { return block; }
    // Index of the first unit within the block or the inline store.
    uint32_t Start() const { return start; }
    // Units the storage can hold from index 0: block capacity, or 15 inline.
    uint32_t Capacity() const { return block ? block->capacity : kStringInlineMax; }

private:
    // Sets up this (empty) string as a copy of n units.
    void InitUnits(const char16_t* units, uint32_t n);
    // Takes the source's text, leaving it empty (this holds no block on entry).
    void InitMove(WString& source);

    StringBlock* block; // null when the text is inline
    uint32_t length;
    uint32_t start;
    char16_t store[16]; // inline units; start + length <= 15
};
