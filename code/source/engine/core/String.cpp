// String, StringBlock with its spare slots, StringView and SplitToken.
#include "core/String.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace {

// One spare slot per character width (index 0: 8-bit, 1: 16-bit).
std::atomic<StringBlock*> g_spareBlocks[2];

// Blocks of this capacity or more are never parked.
const uint32_t kSpareCapacityLimit = 4096;

// Any width other than 2 shares the 8-bit slot, so a block must be allocated and released with the
// same width.
std::atomic<StringBlock*>& SpareSlot(uint32_t charBytes) {
    return g_spareBlocks[charBytes == 2 ? 1 : 0];
}

// Ends the process instead of returning, which is why callers use a new block without testing it
// for null.
[[noreturn]] void OutOfMemory() {
    std::fputs("String: out of memory.\n", stderr);
    std::abort();
}

void FreeBlock(StringBlock* block) {
    // The block lies in malloc memory, so its destructor is run by hand before free.
    block->~StringBlock();
    std::free(block);
}

// Parks the block in the empty slot, or keeps the larger of it and the parked block.
void ParkOrFree(StringBlock* block, uint32_t charBytes) {
    std::atomic<StringBlock*>& slot = SpareSlot(charBytes);
    // A parked block is handed out "unchanged": it must not carry the unshareable mark of its
    // last owner into its next life.
    block->countWord.store(0, std::memory_order_relaxed);
    StringBlock* expected = nullptr;
    // The common case: the slot is empty and the block goes straight in.
    if (slot.compare_exchange_strong(expected, block, std::memory_order_acq_rel))
        return;
    // The parked block is taken out before its capacity is read, so no other thread can free it
    // under us; the larger of the two goes back.
    StringBlock* parked = slot.exchange(nullptr, std::memory_order_acq_rel);
    // On equal capacity the block already parked is kept and the new one is freed.
    StringBlock* keep = block;
    if (parked) {
        if (parked->capacity < block->capacity) {
            FreeBlock(parked);
        } else {
            keep = parked;
            FreeBlock(block);
        }
    }
    // Another thread may have filled the slot since the exchange; the kept block is then freed,
    // not forced in.
    expected = nullptr;
    if (!slot.compare_exchange_strong(expected, keep, std::memory_order_acq_rel))
        FreeBlock(keep);
}

// Signed comparison of two bytes, as every text comparison of the engine does it.
inline int SignedByte(char c) { return static_cast<signed char>(c); }

// Scan extent of a view: the characters up to its end or its first NUL.
struct ViewScan {
    const char* p;
    uint32_t limit; // String length, or unbounded for a NUL-terminated text
    bool present;
    explicit ViewScan(const StringView& v)
        : p(v.Chars()), limit(v.Str() ? v.Str()->Length() : kStringNotFound), present(v.HasText()) {}
    // True when index i is past the end of the scanned text.
    bool AtEnd(uint32_t i) const { return !present || i >= limit || p[i] == 0; }
    // Number of characters up to the end or the first NUL.
    uint32_t Count() const {
        if (!present) return 0;
        // strlen finds the end of an unbounded text; a String must be searched within its length
        // instead, as it need not have a NUL there.
        if (limit == kStringNotFound) return static_cast<uint32_t>(std::strlen(p));
        return static_cast<uint32_t>(LengthBeforeNul(p, limit));
    }
};

bool InSet(const ViewScan& set, uint32_t setCount, char c) {
    // Callers check that the set is present first, since set.p is handed to memchr as it is.
    return c != 0 && std::memchr(set.p, c, setCount) != nullptr;
}

uint32_t CheckedLength(size_t n) {
    if (n > 0xFFFFFFFFu) OutOfMemory();
    return static_cast<uint32_t>(n);
}

} // namespace

// ---- StringBlock ----

uint64_t StringBlock::SizeFor(uint32_t n) {
    // Sizes are powers of two from 16 up, of which 13 are set aside. For n = 100 the need is 113
    // and the size 128, which gives a capacity of 115.
    uint64_t need = static_cast<uint64_t>(n) + 13; // 64-bit: n + 13 wraps in 32 bits
    uint64_t size = 16;
    while (size < need)
        size <<= 1;
    return size;
}

// Returns a block with a count of zero, from the spare slot or from malloc. The caller must add
// the first reference.
StringBlock* StringBlock::Allocate(uint32_t n, uint32_t charBytes) {
    uint64_t size = SizeFor(n);
    std::atomic<StringBlock*>& slot = SpareSlot(charBytes);
    // A plain look first avoids writing to the shared slot when it is empty. Only the exchange
    // decides which thread gets the spare, so its result is tested again.
    if (slot.load(std::memory_order_relaxed) != nullptr) {
        StringBlock* spare = slot.exchange(nullptr, std::memory_order_acq_rel);
        if (spare) {
            // The spare is measured against the rounded size, not n: for n = 100 it needs a
            // capacity of 128, so a spare of capacity 115 goes back to the slot.
            if (spare->capacity >= size) {
                spare->countWord.store(0, std::memory_order_relaxed);
                return spare;
            }
            StringBlock* expected = nullptr; // too small: back into the slot unless refilled meanwhile
            if (!slot.compare_exchange_strong(expected, spare, std::memory_order_acq_rel))
                FreeBlock(spare);
        }
    }
    uint64_t bytes = size * charBytes; // size <= 2^33, so this cannot wrap in 64 bits
    // Matters only where size_t is narrower than 64 bits; the cast below would otherwise cut the
    // size short.
    if (bytes > SIZE_MAX)
        OutOfMemory();
    void* memory = std::malloc(static_cast<size_t>(bytes));
    if (!memory)
        OutOfMemory();
    StringBlock* block = static_cast<StringBlock*>(memory);
    // malloc gives raw memory, so the atomic counter has to be constructed before its first use.
    new (&block->countWord) std::atomic<uint32_t>(0);
    uint64_t capacity = size - 13;
    // Only the size 2^33 reaches the clamp; 2^32 - 13 still fits the 32-bit field.
    block->capacity = capacity > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(capacity);
    return block;
}

void StringBlock::Release(StringBlock* block, uint32_t charBytes) {
    // The ordering makes the writes of earlier holders visible to the thread that drops the last
    // reference and then reuses or frees the block. The mask keeps the unshareable mark out of the
    // count.
    uint32_t previous = block->countWord.fetch_sub(1, std::memory_order_acq_rel);
    if ((previous & kStringBlockCountMask) != 1)
        return;
    if (block->capacity >= kSpareCapacityLimit)
        FreeBlock(block);
    else
        ParkOrFree(block, charBytes);
}

const StringBlock* StringBlock::Spare(uint32_t charBytes) {
    // Only a look at the slot: the block is not reserved, and another thread may take or free it
    // at once.
    return SpareSlot(charBytes).load(std::memory_order_acquire);
}

void StringBlock::FreeSpare(uint32_t charBytes) {
    StringBlock* spare = SpareSlot(charBytes).exchange(nullptr, std::memory_order_acq_rel);
    if (spare)
        FreeBlock(spare);
}

// ---- String: construction and assignment ----

void String::InitBytes(const char* bytes, uint32_t n) {
    // Overwrites the fields without releasing a block, so it may run only in a constructor or
    // after Clear; the same holds for InitCopy and InitMove.
    block = nullptr;
    length = 0;
    start = 0;
    if (!bytes || n == 0)
        return;
    if (n <= kStringInlineMax) {
        std::memcpy(store, bytes, n);
    } else {
        block = NewBlockFromBytes(bytes, n);
        block->AddReference(); // first reference before the block is published
    }
    length = n;
}

void String::InitCopy(const String& source) {
    block = nullptr;
    length = 0;
    start = 0;
    if (source.length == 0)
        return;
    // An unshareable block may still be written through a pointer from WritableData, so its text
    // is copied below. A shared block costs only a reference, and source's start comes along with
    // it.
    if (source.block && !source.block->IsUnshareable()) {
        // Must come before AddReference, because the NUL is written only while the count is 1.
        source.TerminateBeforeSharing();
        source.block->AddReference();
        block = source.block;
        length = source.length;
        start = source.start;
        return;
    }
    InitBytes(source.Data(), source.length);
}

void String::InitMove(String& source) {
    block = nullptr;
    length = 0;
    start = 0;
    // Long text hands its block over with the reference it carries, so the count is unchanged.
    // Short text is copied inline even if it lies in a block, and that block is released below.
    if (source.length > kStringInlineMax) {
        block = source.block;
        length = source.length;
        start = source.start;
        source.block = nullptr;
    } else if (source.length != 0) {
        std::memcpy(store, source.Data(), source.length);
        length = source.length;
    }
    if (source.block)
        StringBlock::Release(source.block, 1);
    source.block = nullptr;
    source.length = 0;
    source.start = 0;
}

String::String(const char* text) {
    InitBytes(text, text ? CheckedLength(std::strlen(text)) : 0);
}

String::String(const char* bytes, uint32_t n) { InitBytes(bytes, n); }

String::String(char c) : block(nullptr), length(1), start(0) {
    store[0] = c;
}

String::String(const String& source) { InitCopy(source); }

String::String(String&& source) noexcept { InitMove(source); }

void String::Assign(const String& source) {
    if (&source == this)
        return;
    Clear(); // the source holds its own reference, so this cannot free its block
    InitCopy(source);
}

void String::AssignMove(String& source) {
    if (&source == this)
        return;
    Clear();
    InitMove(source);
}

void String::AssignChar(char c) {
    Clear();
    store[0] = c;
    length = 1;
}

void String::AssignCString(const char* text) {
    String copy(text); // built first: the text may lie in this string's own storage
    Clear();
    InitMove(copy);
}

// Gives the block up, unlike Resize(0), which keeps it for later growth.
void String::Clear() {
    if (block)
        StringBlock::Release(block, 1);
    block = nullptr;
    length = 0;
    start = 0;
}

void String::Swap(String& other) {
    StringBlock* b = block;
    // Blocks change owner without touching their counts. The inline bytes are exchanged too, since
    // either string may be using them.
    block = other.block;
    other.block = b;
    uint32_t l = length;
    length = other.length;
    other.length = l;
    uint32_t s = start;
    start = other.start;
    other.start = s;
    char temp[16];
    std::memcpy(temp, store, sizeof temp);
    std::memcpy(store, other.store, sizeof temp);
    std::memcpy(other.store, temp, sizeof temp);
}

// ---- String: storage ----

char* String::Data() {
    if (!block)
        return store + start;
    // May move the text to a new block, so the address is formed afterwards, and pointers taken
    // from a shared block earlier no longer refer to this string.
    MakeUnique();
    return block->Chars() + start;
}

char* String::WritableData() {
    if (!block)
        return store + start;
    MakeUnique();
    // MakeUnique has left this string as the sole owner, so a count of 1 can be stored together
    // with the mark. From here on copies and long substrings duplicate the characters, and writes
    // through the returned pointer cannot reach them.
    block->countWord.store(kStringBlockUnshareable | 1, std::memory_order_release);
    return block->Chars() + start;
}

const char* String::CStr() const {
    if (length == 0)
        return "";
    if (!block) {
        // start + length is at most 15 inline, so the NUL falls within the 16 bytes.
        store[start + length] = 0;
        return store + start;
    }
    // Only an unshared block is written; a shared one was terminated when it was first shared, so
    // the byte behind any sharer's text is either one of the text's characters or that NUL.
    if (block->References() == 1) {
        block->Chars()[start + length] = 0;
    } else if (block->Chars()[start + length] != 0) {
        const_cast<String*>(this)->MakeUnique(); // never change a block another string shares
        block->Chars()[start + length] = 0;
    }
    return block->Chars() + start;
}

// Gives a buffer of n characters with the NUL already behind them. The old text need not survive,
// so the caller must fill all n.
char* String::OverwriteTerminated(uint32_t n) {
    if (!block && n <= kStringInlineMax) {
        start = 0;
        length = n;
        store[n] = 0;
        return store;
    }
    if (block && static_cast<uint64_t>(start) + n <= block->capacity && block->References() == 1) {
        length = n;
        char* chars = block->Chars() + start;
        chars[n] = 0;
        return chars;
    }
    // Going through length 0 means that a growing Resize copies none of the old characters.
    Resize(0);
    Resize(n);
    char* chars = Data();
    chars[n] = 0;  // a block holds a character more than its capacity; the inline store one more than 15
    return chars;
}

void String::TerminateBeforeSharing() const {
    // With other references present the NUL was settled at the first sharing, and the block must
    // not be written.
    if (block->References() == 1)
        block->Chars()[start + length] = 0;
}

void String::MakeUnique() {
    if (!block || block->References() <= 1)
        return;
    // The copy starts at index 0 of its block, hence start = 0 below. The old block is released
    // only after its characters have been copied.
    StringBlock* own = CopyRangeToBlock(0, length);
    own->AddReference();
    StringBlock::Release(block, 1);
    block = own;
    start = 0;
}

void String::CopyCharsFrom(const String& source) {
    if (this == &source)
        return;
    uint32_t n = source.length;
    Resize(n);
    if (n)
        std::memmove(Data(), source.Data(), n);  // Data makes a shared block this string's own
}

// The block comes back with no reference counted; whoever stores it must call AddReference.
StringBlock* String::NewBlockFromBytes(const char* bytes, uint32_t n) {
    StringBlock* b = AllocateBlock(n);
    if (n)
        std::memcpy(b->Chars(), bytes, n);
    b->Chars()[n] = 0;
    return b;
}

StringBlock* String::CopyRangeToBlock(uint32_t first, uint32_t count) const {
    // first is limited before count so that length - first cannot wrap. With length 10, first 8
    // and count 5 become 8 and 2.
    if (first > length)
        first = length;
    if (count > length - first)
        count = length - first;
    return NewBlockFromBytes(Data() + first, count);
}

// Keeps the leading characters and leaves added ones unset for the caller to write. Shrinking
// never returns to the inline store.
void String::Resize(uint32_t n) {
    if (n == length)
        return;
    if (block) {
        // No check for sharing is needed: only this string's length changes, and a writer gets its
        // own copy through Data.
        if (static_cast<uint64_t>(start) + n <= block->capacity) { // 64-bit: start + n may wrap
            length = n;
            return;
        }
        StringBlock* grown = AllocateBlock(n);
        std::memcpy(grown->Chars(), block->Chars() + start, length < n ? length : n);
        grown->AddReference();
        StringBlock::Release(block, 1);
        block = grown;
        start = 0;
        length = n;
        return;
    }
    if (n <= kStringInlineMax) {
        // Trimming leaves a gap in front, which is closed when the tail lacks room. With start 6,
        // length 9 and n = 12, 18 exceeds 15, so the 9 characters move to index 0; the ranges
        // overlap, hence memmove.
        if (start + n > kStringInlineMax) {
            std::memmove(store, store + start, length < n ? length : n);
            start = 0;
        }
        length = n;
        return;
    }
    StringBlock* grown = AllocateBlock(n);
    // Copies the whole length: n is above the inline limit here and the old length is not.
    std::memcpy(grown->Chars(), store + start, length);
    grown->AddReference();
    block = grown;
    start = 0;
    length = n;
}

bool String::Owns(const char* p) const {
    // The library's function objects order pointers into unrelated storage consistently, which the
    // built-in operators do not promise.
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    if (block)
        return le(block->Chars(), p) && lt(p, block->Chars() + block->capacity + 1);
    return le(store, p) && lt(p, store + sizeof store);
}

// ---- String: comparison ----

bool String::Equals(const String& other) const {
    return length == other.length && (length == 0 || std::memcmp(Data(), other.Data(), length) == 0);
}

bool String::EqualsCString(const char* text) const {
    if (!text)
        return length == 0;
    const char* p = Data();
    for (uint32_t i = 0; i < length; i++) {
        if (text[i] == 0 || text[i] != p[i]) // a text ends at its first NUL, which a String byte cannot match
            return false;
    }
    return text[length] == 0;
}

bool String::Less(const String& other) const {
    uint32_t n = length < other.length ? length : other.length;
    const char* a = Data();
    const char* b = other.Data();
    for (uint32_t i = 0; i < n; i++) {
        // The first differing byte decides, as a signed value: byte 0xE9 counts as -23 and sorts
        // before 'A'.
        if (a[i] != b[i])
            return SignedByte(a[i]) < SignedByte(b[i]);
    }
    // With equal leading characters the shorter string comes first.
    return length < other.length;
}

bool String::LessOrEqualCString(const char* text) const {
    if (!text)
        return false;
    const char* p = Data();
    for (uint32_t i = 0; i < length; i++) {
        if (p[i] != text[i])
            return SignedByte(p[i]) < SignedByte(text[i]);
        if (text[i] == 0) // a NUL inside the string where the text ends: the string is the longer
            return false;
    }
    // Every character matched, so the string equals the text or is a prefix of it.
    return true;
}

bool CStringGreaterOrEqual(const char* text, const String& string) {
    // The same test with its sides turned round; a null text gives false.
    return string.LessOrEqualCString(text);
}

bool String::StartsWith(const char* text, uint32_t position) const {
    if (!text)
        return true;
    // A position past the end becomes the end, where only an empty text matches.
    if (position > length)
        position = length;
    const char* p = Data() + position;
    uint32_t remaining = length - position;
    for (uint32_t i = 0; text[i] != 0; i++) {
        if (i >= remaining || p[i] != text[i])
            return false;
    }
    return true;
}

bool String::PrefixMatches(const char* text, uint32_t n) const {
    if (!text)
        return false;
    size_t textLength = std::strlen(text);
    // Skips n characters of the text, at most all of them, then compares the rest with this string
    // over the shorter length. Text "abcdef" with n = 2 leaves "cdef", which matches both "cde"
    // and "cdefgh"; nothing left to compare also counts as a match.
    const char* rest = text + (n < textLength ? n : textLength);
    size_t restLength = textLength - (rest - text);
    size_t common = restLength < length ? restLength : length;
    return common == 0 || std::memcmp(rest, Data(), common) == 0;
}

bool operator==(const String& a, const String& b) { return a.Equals(b); }
bool operator!=(const String& a, const String& b) { return !a.Equals(b); }
bool operator==(const String& a, const char* b) { return a.EqualsCString(b); }
bool operator!=(const String& a, const char* b) { return !a.EqualsCString(b); }
bool operator==(const char* a, const String& b) { return b.EqualsCString(a); }
bool operator!=(const char* a, const String& b) { return !b.EqualsCString(a); }
bool operator<(const String& a, const String& b) { return a.Less(b); }

// ---- String: search and trims ----

uint32_t String::FindLast(char c) const {
    const char* p = Data();
    // i runs one above the index, so the unsigned loop can end at 0 after looking at the first
    // character.
    for (uint32_t i = length; i > 0; i--) {
        if (p[i - 1] == c)
            return i - 1;
    }
    return kStringNotFound;
}

void String::TrimFront(uint32_t n) {
    if (n > length)
        n = length;
    // No character moves; only this string's view of its storage does, so strings sharing the
    // block are unaffected.
    start += n;
    length -= n;
    if (length == 0)
        Clear();
}

void String::SkipPastFirst(char c) {
    const void* hit = length ? std::memchr(Data(), c, length) : nullptr;
    // The first Data call has already made the block this string's own, so the second returns the
    // same address and the difference is the index. The + 1 drops c as well: "a/b/c" becomes
    // "b/c".
    if (hit)
        TrimFront(static_cast<uint32_t>(static_cast<const char*>(hit) - Data()) + 1);
}

void String::SkipPastLast(char c) {
    uint32_t i = FindLast(c);
    // "a/b/c" becomes "c"; without a hit the string stays as it is.
    if (i != kStringNotFound)
        TrimFront(i + 1);
}

void String::SkipToFirst(char c) {
    const void* hit = length ? std::memchr(Data(), c, length) : nullptr;
    // Unlike the two methods above, a missing character empties the string.
    if (!hit)
        Clear();
    else
        TrimFront(static_cast<uint32_t>(static_cast<const char*>(hit) - Data()));
}

void String::CutAtLast(char c) {
    uint32_t i = FindLast(c);
    if (i == kStringNotFound)
        return;
    // "a/b/c" becomes "a/b". The byte behind the text is still c; CStr writes the NUL there, in a
    // copy of its own if the block is shared.
    length = i;
    if (length == 0)
        Clear();
}

String String::Substring(uint32_t first, uint32_t count) const {
    if (first > length)
        first = length;
    if (count > length - first)
        count = length - first;
    String result;
    // Short pieces are copied inline and do not keep a large block alive. Beyond this test block
    // is not null, as inline text is never longer than the limit.
    if (count <= kStringInlineMax) {
        result.InitBytes(Data() + first, count);
    } else if (!block->IsUnshareable()) {
        TerminateBeforeSharing();
        block->AddReference();
        result.block = block;
        // Offsets add up, so a substring of a substring refers directly to the same block.
        result.start = start + first;
        result.length = count;
    } else {
        result.block = CopyRangeToBlock(first, count);
        result.block->AddReference();
        result.length = count;
    }
    return result;
}

// ---- String: appending ----

void String::AppendBytes(const char* bytes, uint32_t n) {
    if (!bytes || n == 0)
        return;
    if (Owns(bytes)) { // growing may move or free the storage the bytes lie in
        String copy(bytes, n);
        Append(copy);
        return;
    }
    // Summed in 64 bits so that an overflow is noticed instead of wrapping to a small length.
    uint64_t total = static_cast<uint64_t>(length) + n;
    if (total > 0xFFFFFFFFu)
        OutOfMemory();
    uint32_t old = length;
    Resize(static_cast<uint32_t>(total));
    // Data is called after Resize because growth may replace the storage, and a block still shared
    // is copied here before it is written.
    std::memcpy(Data() + old, bytes, n);
}

void String::Append(const String& other) {
    uint32_t n = other.length;
    if (n == 0)
        return;
    if (&other == this) {
        uint64_t total = static_cast<uint64_t>(length) * 2;
        if (total > 0xFFFFFFFFu)
            OutOfMemory();
        Resize(static_cast<uint32_t>(total));
        char* p = Data();
        // n was read before Resize changed the length. For "ab" the length becomes 4 and the first
        // two characters are copied to index 2, giving "abab".
        std::memmove(p + n, p, n);
        return;
    }
    // other holds its own reference, so its characters stay valid while this one grows
    AppendBytes(other.Data(), n);
}

void String::AppendCString(const char* text) {
    if (text)
        AppendBytes(text, CheckedLength(std::strlen(text)));
}

void String::AppendCharSlow(char c) {
    uint32_t old = length;
    if (old == 0xFFFFFFFFu)
        OutOfMemory();
    Resize(old + 1);
    Data()[old] = c;
}

String String::Concat(const String& a, StringView view) {
    String result(a);
    // A String is appended by its length, including any NUL inside it; a plain text ends at its
    // first NUL.
    if (const String* s = view.Str())
        result.Append(*s);
    else
        result.AppendCString(view.Text());
    return result;
}

// ---- StringView ----

uint32_t StringView::Hash() const {
    // Hashes the full length, so a String with a NUL inside hashes more bytes than the same
    // characters viewed as a text.
    if (string)
        return HashSignedBytes(string->Data(), string->Length());
    // The library's length search reads a word at a time; the hash then runs without a NUL test.
    return HashSignedBytes(text, text ? std::strlen(text) : 0);
}

String StringView::ToString() const {
    if (string)
        return *string;
    return String(text);
}

uint32_t StringView::Length() const {
    if (string)
        return string->Length();
    return text ? CheckedLength(std::strlen(text)) : 0;
}

uint32_t StringView::FindChar(char c) const {
    ViewScan s(*this);
    // The scan ends before a NUL, so searching for the NUL character gives kStringNotFound.
    for (uint32_t i = 0; !s.AtEnd(i); i++) {
        if (s.p[i] == c)
            return i;
    }
    return kStringNotFound;
}

uint32_t StringView::Find(StringView needle) const {
    ViewScan h(*this);
    ViewScan nd(needle);
    uint32_t needleCount = nd.Count();
    // An empty needle counts as not found, not as a match at 0.
    if (needleCount == 0 || !h.present)
        return kStringNotFound;
    uint32_t count = h.Count();
    if (needleCount > count)
        return kStringNotFound;
    // For "nan" in "banana" the last start tried could be 6 - 3 = 3; the match comes at 2.
    // Comparing the first character spares most calls of memcmp.
    for (uint32_t i = 0; i + needleCount <= count; i++) {
        if (h.p[i] == nd.p[0] && std::memcmp(h.p + i, nd.p, needleCount) == 0)
            return i;
    }
    return kStringNotFound;
}

uint32_t StringView::FindFirstOf(StringView set) const {
    ViewScan s(*this);
    if (!s.present)
        return 0;
    ViewScan st(set);
    uint32_t setCount = st.Count();
    uint32_t i = 0;
    // Without a hit the result is the length of the scanned text, not kStringNotFound, so it can
    // serve directly as a token length. A missing set scans to the end too.
    while (!s.AtEnd(i) && !(st.present && InSet(st, setCount, s.p[i])))
        i++;
    return i;
}

uint32_t StringView::SpanOf(StringView set) const {
    ViewScan s(*this);
    ViewScan st(set);
    if (!s.present || !st.present)
        return 0;
    uint32_t setCount = st.Count();
    uint32_t i = 0;
    // Counts leading characters that belong to the set, 0 if the first does not.
    while (!s.AtEnd(i) && InSet(st, setCount, s.p[i]))
        i++;
    return i;
}

uint32_t StringView::CommonPrefixLength(StringView other) const {
    ViewScan a(*this);
    ViewScan b(other);
    uint32_t i = 0;
    while (!a.AtEnd(i) && !b.AtEnd(i) && a.p[i] == b.p[i])
        i++;
    return i;
}

int32_t StringView::Compare(StringView other) const {
    // The largest count leaves the end of the texts as the practical limit.
    return CompareN(other, 0xFFFFFFFFu);
}

int32_t StringView::CompareN(StringView other, uint32_t n) const {
    ViewScan a(*this);
    ViewScan b(other);
    // A missing text sorts before any present one, even an empty one, and two missing texts are
    // equal; n plays no part here.
    if (!a.present || !b.present)
        return a.present == b.present ? 0 : (a.present ? 1 : -1);
    for (uint32_t i = 0; i < n; i++) {
        bool endA = a.AtEnd(i);
        bool endB = b.AtEnd(i);
        // When one side ends first it is the smaller; both ending together means equal.
        if (endA || endB)
            return endA == endB ? 0 : (endA ? -1 : 1);
        if (a.p[i] != b.p[i])
            return SignedByte(a.p[i]) < SignedByte(b.p[i]) ? -1 : 1;
    }
    return 0;
}

String StringView::JoinPath(String base, StringView separator, StringView tail) {
    uint32_t sepLength = separator.Length();
    const char* sep = separator.Chars();
    uint32_t tailLength = tail.Length();
    // The length test keeps the offset from going before the start of base.
    bool baseEnds = base.Length() >= sepLength && base.Length() > 0 &&
                    std::memcmp(base.Data() + base.Length() - sepLength, sep, sepLength) == 0;
    bool tailBegins = tailLength > 0 && tailLength >= sepLength &&
                      std::memcmp(tail.Chars(), sep, sepLength) == 0;
    // A separator is added only if neither side brings one: "a" and "b" give "a/b", while "a/" and
    // "/b" give "a//b" because nothing is removed. An empty base still gets one, giving "/b".
    if (sepLength && !baseEnds && !tailBegins)
        base.AppendBytes(sep, sepLength);
    if (tailLength)
        base.AppendBytes(tail.Chars(), tailLength);
    return base;
}

String StringView::JoinPath(String base, char separator, StringView tail) {
    // A NUL separator makes an empty text, so the parts are joined with nothing between them.
    char sep[2] = {separator, 0};
    return JoinPath(static_cast<String&&>(base), StringView(sep), tail);
}

String SplitToken(String& source, StringView separators) {
    // With no separator in source this is its whole length: the token takes everything and source
    // ends up empty.
    uint32_t tokenLength = StringView(source).FindFirstOf(separators);
    String token = source.Substring(0, tokenLength);
    // Drops the token and the separator behind it; the test covers tokenLength + 1 wrapping to 0,
    // and TrimFront limits a count past the end.
    source.TrimFront(tokenLength + 1 < tokenLength ? tokenLength : tokenLength + 1);
    // Further separators in a row are skipped: "a,,b" gives "a" and leaves "b". One at the very
    // front still yields an empty token, as ",a" does.
    source.TrimFront(StringView(source).SpanOf(separators));
    return token;
}
