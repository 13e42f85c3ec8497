// String, its shared copy-on-write StringBlock, the non-owning StringView, and SplitToken.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Count word layout of a StringBlock.
const uint32_t kStringBlockCountMask = 0x3FFFFFFFu;   // bits 0-29: number of referencing strings
const uint32_t kStringBlockUnshareable = 0x40000000u; // bit 30: copies must not share this block
// Texts of up to this many characters live inline in the String itself.
const uint32_t kStringInlineMax = 15;
// Answer of the searches when nothing is found.
const uint32_t kStringNotFound = 0xFFFFFFFFu;

// Whether the n bytes at a and at b agree, read as two words of type W that overlap when n is
// below twice their size (n from sizeof(W) to 2 x sizeof(W)).
template <typename W>
inline bool SameOverlappingWords(const char* a, const char* b, uint32_t n) {
    W a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(W));
    std::memcpy(&b0, b, sizeof(W));
    std::memcpy(&a1, a + n - sizeof(W), sizeof(W));
    std::memcpy(&b1, b + n - sizeof(W), sizeof(W));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// True when the n bytes at a and at b are the same. Keys and names are mostly short and compared
// once their hashes agree: up to 16 bytes are read as two overlapping words each, up to 32 as two
// such 16-byte halves (exactly the n bytes, never beyond), which costs less than a call of the
// library's compare.
inline bool SameBytes(const char* a, const char* b, uint32_t n) {
    if (n > 32)
        return std::memcmp(a, b, n) == 0;
    if (n > 16)  // paths and file names: the first and the last 16 bytes
        return SameOverlappingWords<uint64_t>(a, b, 16) && SameOverlappingWords<uint64_t>(a + n - 16, b + n - 16, 16);
    if (n >= 8)
        return SameOverlappingWords<uint64_t>(a, b, n);
    if (n >= 4)
        return SameOverlappingWords<uint32_t>(a, b, n);
    if (n == 0)
        return true;
    // 1 to 3 bytes: the first, the middle and the last (some of them the same byte).
    return a[0] == b[0] && a[n >> 1] == b[n >> 1] && a[n - 1] == b[n - 1];
}

// The engine's string hash over n bytes: FNV-1a with basis 0x811C9DC5 and multiplier 0x0100011B,
// each byte taken as a signed value widened to 32 bits before the XOR. Each step needs the one
// before it, so the chain itself cannot be shortened; four bytes a pass leave fewer instructions
// around it, and the processor runs the next independent hash (the next lookup) alongside.
inline uint32_t HashSignedBytes(const char* p, size_t n) {
    const uint32_t kMultiplier = 0x0100011Bu;
    uint32_t h = 0x811C9DC5u;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        h = (h ^ uint32_t(int32_t(static_cast<signed char>(p[i])))) * kMultiplier;
        h = (h ^ uint32_t(int32_t(static_cast<signed char>(p[i + 1])))) * kMultiplier;
        h = (h ^ uint32_t(int32_t(static_cast<signed char>(p[i + 2])))) * kMultiplier;
        h = (h ^ uint32_t(int32_t(static_cast<signed char>(p[i + 3])))) * kMultiplier;
    }
    for (; i < n; ++i)
        h = (h ^ uint32_t(int32_t(static_cast<signed char>(p[i])))) * kMultiplier;
    return h;
}

// How many of the first limit bytes at p come before a NUL: what a reader that stops at the end
// or at the first NUL takes of a text.
inline size_t LengthBeforeNul(const char* p, size_t limit) {
    const void* nul = limit ? std::memchr(p, 0, limit) : nullptr;
    return nul ? size_t(static_cast<const char*>(nul) - p) : limit;
}

// Heap block behind long texts: an 8-byte header followed by capacity + 1 characters.
// The block size is the least power of two >= n + 13 characters; capacity is that size - 13.
// Released blocks below 4096 characters may be parked in a per-width spare slot for reuse.
struct StringBlock {
    std::atomic<uint32_t> countWord; // references in bits 0-29, unshareable mark in bit 30
    uint32_t capacity;               // characters the block holds besides the terminating NUL

    // The 8-bit characters that follow the header.
    char* Chars() { return reinterpret_cast<char*>(this + 1); }
    const char* Chars() const { return reinterpret_cast<const char*>(this + 1); }
    // The 16-bit characters that follow the header.
    char16_t* WideChars() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* WideChars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    // Number of strings referencing the block (bits 0-29 of the count word).
    uint32_t References() const { return countWord.load(std::memory_order_acquire) & kStringBlockCountMask; }
    // True when copies and substrings must copy the text instead of sharing the block.
    bool IsUnshareable() const { return (countWord.load(std::memory_order_acquire) & kStringBlockUnshareable) != 0; }
    // Adds one reference (atomic increment).
    void AddReference() { countWord.fetch_add(1, std::memory_order_relaxed); }

    // Block size in characters for a text of n characters: least power of two >= n + 13.
    static uint64_t SizeFor(uint32_t n);
    // A block for n characters of charBytes (1 or 2) bytes each, from the spare slot of that width
    // when the parked block's capacity is at least the block size, else from the heap.
    // The result has reference count 0 and no mark; its characters are undefined.
    static StringBlock* Allocate(uint32_t n, uint32_t charBytes);
    // Drops one reference; the last one frees the block or parks it in the spare slot of its width.
    static void Release(StringBlock* block, uint32_t charBytes);
    // The block parked in the spare slot of that width, or null (for inspection only).
    static const StringBlock* Spare(uint32_t charBytes);
    // Frees the parked block of that width, if any, leaving the slot empty.
    static void FreeSpare(uint32_t charBytes);
};

class StringView;
class Stream;

// The engine's 8-bit string: 32 bytes, up to 15 characters inline, longer texts in a shared
// copy-on-write StringBlock; substrings share their parent's block. Characters are bytes and
// compare as signed values. Storage is not NUL-terminated; CStr adds the terminator on demand.
class String {
public:
    // The empty string: no block, length 0, start 0.
    String() : block(nullptr), length(0), start(0) { store[0] = 0; }
    // A copy of a NUL-terminated text; null or empty gives the empty string.
    String(const char* text);
    // A copy of n bytes; a null pointer or n = 0 gives the empty string.
    String(const char* bytes, uint32_t n);
    // A one-character inline string (also for c = 0).
    explicit String(char c);
    // Shares the source's block unless it is marked unshareable; otherwise copies the text.
    String(const String& source);
    // Takes over a long source's block; a short source is copied inline. The source becomes empty.
    String(String&& source) noexcept;
    // Releases the block reference.
    ~String() { if (block) StringBlock::Release(block, 1); }

    // Assign (copy rules); assigning a string to itself does nothing.
    String& operator=(const String& source) { Assign(source); return *this; }
    // AssignMove (move rules).
    String& operator=(String&& source) noexcept { AssignMove(source); return *this; }
    // AssignCString.
    String& operator=(const char* text) { AssignCString(text); return *this; }

    // Replaces the text with a copy of the source, sharing its block when it may.
    void Assign(const String& source);
    // Replaces the text with the source's, taking over a long source's block; the source becomes empty.
    void AssignMove(String& source);
    // Replaces the text with the single character c.
    void AssignChar(char c);
    // Replaces the text with a copy of a NUL-terminated text (null gives the empty string).
    void AssignCString(const char* text);
    // Releases the block and makes the string empty.
    void Clear();
    // Exchanges the two texts completely (blocks, lengths, starts and inline characters).
    void Swap(String& other);

    // Number of characters.
    uint32_t Length() const { return length; }
    // True when the text has no characters.
    bool IsEmpty() const { return length == 0; }
    // Read-only pointer to the first character (not NUL-terminated).
    const char* Data() const { return block ? block->Chars() + start : store + start; }
    // Writable pointer to the first character; a shared block is made unique first.
    char* Data();
    // The character at index i (i < Length()).
    char operator[](uint32_t i) const { return Data()[i]; }
    // Pointer for long-lived writing through a raw pointer: the block is made unique and marked
    // unshareable, so later copies and substrings copy the text.
    char* WritableData();
    // NUL-terminated form of the text: writes the NUL behind the text, first making a shared
    // block unique when the place behind the text is not already a NUL.
    const char* CStr() const;

    // Same length and same bytes.
    bool Equals(const String& other) const;
    bool NotEquals(const String& other) const { return !Equals(other); }
    // Equal to a NUL-terminated text; a null text equals only the empty string.
    bool EqualsCString(const char* text) const;
    bool NotEqualsCString(const char* text) const { return !EqualsCString(text); }
    // Lexicographic order with signed bytes; a prefix sorts first.
    bool Less(const String& other) const;
    // False for a null text; true when this string is a prefix of the text or equal to it, or is
    // the smaller at the first differing byte.
    bool LessOrEqualCString(const char* text) const;
    // True when the whole text occurs at position (clamped to the length); an empty text always does.
    bool StartsWith(const char* text, uint32_t position = 0) const;
    // False for a null text; skips n characters of the text (fewer if shorter) and compares the
    // rest with this string over the length of the shorter of the two.
    bool PrefixMatches(const char* text, uint32_t n) const;

    // Index of the last c, or kStringNotFound.
    uint32_t FindLast(char c) const;
    // Drops everything up to and including the first c; unchanged when there is none.
    void SkipPastFirst(char c);
    // Drops everything up to and including the last c; unchanged when there is none.
    void SkipPastLast(char c);
    // Drops everything before the first c; empties the string when there is none.
    void SkipToFirst(char c);
    // Truncates at the last c, dropping it and what follows; unchanged when there is none.
    void CutAtLast(char c);
    // Drops the first n characters (clamped) by moving start; an empty result becomes the empty string.
    void TrimFront(uint32_t n);
    // The clamped range as a new string: up to 15 characters inline, longer ones sharing this
    // string's block unless it is marked unshareable.
    String Substring(uint32_t first, uint32_t count) const;

    // Appends the other's text (its length at the start of the call, so self-append doubles).
    void Append(const String& other);
    // Appends a NUL-terminated text; null or empty appends nothing.
    void AppendCString(const char* text);
    // Appends n bytes.
    void AppendBytes(const char* bytes, uint32_t n);
    // Makes the text n characters long in storage of its own, with the NUL behind them, and
    // returns the characters for the caller to fill (their contents are undefined): what Resize(0),
    // Resize(n), Data() and CStr would give, reusing storage of its own that has room in place.
    char* OverwriteTerminated(uint32_t n);
    // Appends one character.
    void AppendChar(char c) {
        // Fast paths with the outcome of Resize + MakeUnique: room behind the text in storage
        // that no other string shares.
        if (!block) {
            if (start + length < kStringInlineMax) {
                store[start + length++] = c;
                return;
            }
        } else if (static_cast<uint64_t>(start) + length < block->capacity && block->References() == 1) {
            block->Chars()[start + length++] = c;
            return;
        }
        AppendCharSlow(c);
    }
    // a's text followed by the view's text.
    static String Concat(const String& a, StringView view);

    // Appends up to n bytes read from the stream (elements of 1 byte); the string grows by the
    // bytes actually read. Returns that number.
    uint32_t AppendFromStream(Stream& stream, uint32_t n);
    // Reads a length byte L and appends up to L bytes as AppendFromStream; with alignment a != 0
    // then skips a × floor((L + a) / a) − L − 1 bytes, so that the length byte and the text fill a
    // multiple of a. Returns the bytes appended (0 when not even the length byte could be read).
    uint32_t AppendCountedFromStream(Stream& stream, uint32_t alignment);

    String& operator+=(const String& other) { Append(other); return *this; }
    String& operator+=(const char* text) { AppendCString(text); return *this; }
    String& operator+=(char c) { AppendChar(c); return *this; }

    // Sets the length; characters added by growing are undefined until written.
    void Resize(uint32_t n);
    // Copies the text into a block of its own (start 0) when the block is shared.
    void MakeUnique();
    // Resizes this string to the source's length and copies the source's characters into its own
    // unshared storage.
    void CopyCharsFrom(const String& source);

    // A new block for n characters (reference count 0).
    static StringBlock* AllocateBlock(uint32_t n) { return StringBlock::Allocate(n, 1); }
    // A new block (reference count 0) holding a copy of n bytes and a NUL.
    static StringBlock* NewBlockFromBytes(const char* bytes, uint32_t n);
    // A new block (reference count 0) holding the clamped range of this text and a NUL.
    StringBlock* CopyRangeToBlock(uint32_t first, uint32_t count) const;
    // Drops one reference of an 8-bit block; the last one frees or parks it.
    static void ReleaseBlock(StringBlock* b) { StringBlock::Release(b, 1); }

    // The block behind the text, null when inline.
    const StringBlock* Block() const { return block; }
    // Index of the first character within the block or the inline store.
    uint32_t Start() const { return start; }
    // Characters the storage can hold from index 0: block capacity, or 15 inline.
    uint32_t Capacity() const { return block ? block->capacity : kStringInlineMax; }

private:
    // Sets up this (empty) string as a copy of n bytes.
    void InitBytes(const char* bytes, uint32_t n);
    // Turns this string into a copy of the source (this holds no block on entry).
    void InitCopy(const String& source);
    // Takes the source's text, leaving it empty (this holds no block on entry).
    void InitMove(String& source);
    // AppendChar through Resize and MakeUnique.
    void AppendCharSlow(char c);
    // Writes the NUL behind the text of an unshared block before a copy or substring shares it:
    // shared blocks never change, so CStr of any sharer then reads only bytes that were written.
    void TerminateBeforeSharing() const;
    // True when p points into this string's storage.
    bool Owns(const char* p) const;

    mutable StringBlock* block; // null when the text is inline
    uint32_t length;
    mutable uint32_t start;
    mutable char store[16];     // inline characters; start + length <= 15 leaves room for a NUL
};

bool operator==(const String& a, const String& b);
bool operator!=(const String& a, const String& b);
bool operator==(const String& a, const char* b);
bool operator!=(const String& a, const char* b);
bool operator==(const char* a, const String& b);
bool operator!=(const char* a, const String& b);
bool operator<(const String& a, const String& b);

// True when the String is less than or equal to the text (String::LessOrEqualCString).
bool CStringGreaterOrEqual(const char* text, const String& string);

// A 16-byte non-owning view of either a String or a NUL-terminated text; a view with neither
// is an absent text. Scans over a String view stop at its end or at a NUL, whichever is first.
class StringView {
public:
    // An absent text.
    StringView() : text(nullptr), string(nullptr) {}
    // A view of a NUL-terminated text; null is an absent text.
    StringView(const char* t) : text(t), string(nullptr) {}
    // A view of a String; it must outlive the view.
    StringView(const String& s) : text(nullptr), string(&s) {}

    // The viewed NUL-terminated text (ignored when a String is viewed), or null.
    const char* Text() const { return text; }
    // The viewed String, or null.
    const String* Str() const { return string; }
    // True when the view shows a text (possibly empty), false for an absent text.
    bool HasText() const { return string != nullptr || text != nullptr; }
    // Pointer to the first viewed character; null for an absent text.
    const char* Chars() const { return string ? string->Data() : text; }

    // FNV-style hash of the signed bytes with multiplier 0x0100011B; absent gives 0x811C9DC5.
    uint32_t Hash() const;
    // A copy of the viewed String (sharing its block) or a String built from the text.
    String ToString() const;
    // A String view's length (NULs included); a text's length up to its NUL; 0 when absent.
    uint32_t Length() const;
    // Index of the first c, or kStringNotFound.
    uint32_t FindChar(char c) const;
    // Index of the first occurrence of the needle's text; an empty or absent needle is never found.
    uint32_t Find(StringView needle) const;
    // Number of leading characters not in the set; an absent set gives the whole length, an absent text 0.
    uint32_t FindFirstOf(StringView set) const;
    // Number of leading characters in the set; 0 when either text is absent.
    uint32_t SpanOf(StringView set) const;
    // Number of leading characters the two views share; 0 when either is absent.
    uint32_t CommonPrefixLength(StringView other) const;
    // -1, 0 or 1; an absent text sorts before a present one; signed bytes, a prefix first.
    int32_t Compare(StringView other) const;
    // Compare over at most n characters.
    int32_t CompareN(StringView other, uint32_t n) const;
    // base, the separator unless base already ends with it or tail begins with it, then tail.
    static String JoinPath(String base, StringView separator, StringView tail);
    // JoinPath with a one-character separator.
    static String JoinPath(String base, char separator, StringView tail);

    // The float at the start of the text by the ScanFloat grammar (core/NumberScan.h); trailing
    // characters are ignored; 0 for an absent, empty or unreadable text.
    float ToFloat() const;
    // An optional "+" and one or more digits, wrapping in 32 bits; 0 for an absent or empty text or
    // when no digit comes first (no blanks, no "-").
    uint32_t ToUnsigned() const;
    // ScanInt over the viewed characters; 0 without text or digits.
    int32_t ToInt() const;
    // Blanks, an optional sign with more blanks, then "inf", "nan", "." and digits, or digits with an
    // optional fraction, and an optional exponent (ScanInt after "e" or "E"). The digits form one
    // number m with f of them after the point; the result is m x 10^exponent / 10^f in double
    // arithmetic, negated after "-"; 0 for anything unreadable.
    double ToDouble() const;
    // True when the two texts differ; two absent texts are equal, an absent text differs from any
    // present one (even an empty one).
    bool Differs(StringView other) const { return Compare(other) != 0; }
    // True when the view has no text or its text is empty.
    bool IsEmpty() const { return Length() == 0; }
    // Just past the last character of a viewed String; null for a text view.
    const char* DataEnd() const { return string ? string->Data() + string->Length() : nullptr; }

private:
    const char* text;     // NUL-terminated text, or null
    const String* string; // viewed String, or null; wins over text
};

// The leading token of source up to the first character of the separator set; source is trimmed
// past the token and one more character, and past every set character that follows.
String SplitToken(String& source, StringView separators);
