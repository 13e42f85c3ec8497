// WString: 16-bit strings over the shared StringBlock machinery.
#include "core/WString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
[[noreturn]] void OutOfMemory() {
    std::fputs("WString: out of memory.\n", stderr);
    std::abort();
}

// The block comes back with reference count 0; a caller that keeps it must add the first
// reference.
StringBlock* NewWideBlock(const char16_t* units, uint32_t n) {
    StringBlock* b = WString::AllocateBlock(n);
    if (n)
        std::memcpy(b->WideChars(), units, static_cast<size_t>(n) * sizeof(char16_t));
    // The terminator goes into the spare slot behind the n units and is not counted in the length.
    b->WideChars()[n] = 0;
    return b;
}
} // namespace

void WString::InitUnits(const char16_t* units, uint32_t n) {
    // The constructor calls this with its members still unset, so they get values before any early
    // return.
    block = nullptr;
    length = 0;
    start = 0;
    if (!units || n == 0)
        return;
    // 15 units stay inline; the 16th moves the text to a block.
    if (n <= kStringInlineMax) {
        std::memcpy(store, units, n * sizeof(char16_t));
    } else {
        block = NewWideBlock(units, n);
        block->AddReference();
    }
    length = n;
}

void WString::InitMove(WString& source) {
    block = nullptr;
    length = 0;
    start = 0;
    // The length decides, not the presence of a block: a text of 20 units cut to 5 still has its
    // block, yet is moved by copying 5 units inline.
    if (source.length > kStringInlineMax) {
        block = source.block;
        length = source.length;
        start = source.start;
        // Ownership has passed to this string, so the release below must not drop that reference.
        source.block = nullptr;
    } else if (source.length != 0) {
        std::memcpy(store, source.Data(), source.length * sizeof(char16_t));
        length = source.length;
    }
    // Reached with a block only when a short or empty text was still held in one.
    if (source.block)
        StringBlock::Release(source.block, 2);
    source.block = nullptr;
    source.length = 0;
    source.start = 0;
}

WString::WString(const char16_t* units, uint32_t n) { InitUnits(units, n); }

WString::WString(const WString& source) : block(nullptr), length(0), start(0) {
    if (source.length == 0)
        return;
    // A short text that still lives in a block is shared as well, with its start, so both strings
    // view the same range.
    if (source.block && !source.block->IsUnshareable()) {
        source.block->AddReference();
        block = source.block;
        length = source.length;
        start = source.start;
        return;
    }
    InitUnits(source.Data(), source.length);
}

WString::WString(WString&& source) noexcept { InitMove(source); }

WString& WString::operator=(const WString& source) {
    if (&source != this) {
        // The new text is secured before the old one is dropped. Clear must precede InitMove,
        // which overwrites the block pointer without releasing it.
        WString copy(source);
        Clear();
        InitMove(copy);
    }
    return *this;
}

WString& WString::operator=(WString&& source) noexcept {
    if (&source != this) {
        Clear();
        InitMove(source);
    }
    return *this;
}

void WString::Clear() {
    if (block)
        StringBlock::Release(block, 2);
    block = nullptr;
    length = 0;
    start = 0;
}

char16_t* WString::Data() {
    if (!block)
        return store + start;
    // May replace the block and reset start, so the address is worked out afterwards.
    MakeUnique();
    return block->WideChars() + start;
}

bool WString::Equals(const WString& other) const {
    return length == other.length &&
           (length == 0 || std::memcmp(Data(), other.Data(), length * sizeof(char16_t)) == 0);
}

void WString::MakeUnique() {
    if (!block || block->References() <= 1)
        return;
    // Copied before the release, since the units are read from the old block. Only the visible
    // range is taken, which is why start becomes 0.
    StringBlock* own = CopyRangeToBlock(0, length);
    own->AddReference();
    StringBlock::Release(block, 2);
    block = own;
    start = 0;
}

StringBlock* WString::CopyRangeToBlock(uint32_t first, uint32_t count) const {
    // Clamping first keeps length - first from wrapping. For length 10, first 8 and count 5 yield
    // 2 units, and first 12 yields none.
    if (first > length)
        first = length;
    if (count > length - first)
        count = length - first;
    return NewWideBlock(Data() + first, count);
}

void WString::Resize(uint32_t n) {
    if (n == length)
        return;
    if (block) {
        // Only this string's length changes, so a shared block needs no copy here; writers get
        // their own through Data(). A text shortened below 16 units keeps its block.
        if (static_cast<uint64_t>(start) + n <= block->capacity) { // 64-bit: start + n may wrap
            length = n;
            return;
        }
        StringBlock* grown = AllocateBlock(n);
        std::memcpy(grown->WideChars(), block->WideChars() + start,
                    static_cast<size_t>(length < n ? length : n) * sizeof(char16_t));
        grown->AddReference();
        StringBlock::Release(block, 2);
        block = grown;
        start = 0;
        length = n;
        return;
    }
    if (n <= kStringInlineMax) {
        // The text slides to the front when its tail would pass the inline limit: start 10 with n
        // = 8 would end at 18. The ranges can overlap, hence memmove.
        if (start + n > kStringInlineMax) {
            std::memmove(store, store + start, (length < n ? length : n) * sizeof(char16_t));
            start = 0;
        }
        length = n;
        return;
    }
    StringBlock* grown = AllocateBlock(n);
    // Here n exceeds 15 and the inline length does not, so the whole old text fits. start is still
    // needed for the copy and is reset after it.
    std::memcpy(grown->WideChars(), store + start, length * sizeof(char16_t));
    grown->AddReference();
    block = grown;
    start = 0;
    length = n;
}

void WString::Append(const char16_t* units, uint32_t n) {
    if (!units || n == 0)
        return;
    // The function objects give a total order even for pointers into unrelated storage, which the
    // built-in operators do not promise.
    std::less_equal<const char16_t*> le;
    std::less<const char16_t*> lt;
    const char16_t* begin = block ? block->WideChars() : store;
    // Covers the whole storage, including the spare slot, not just the visible text.
    const char16_t* end = block ? begin + block->capacity + 1 : store + 16;
    if (le(begin, units) && lt(units, end)) { // growing may move the storage the units lie in
        // The copy has storage of its own, so the nested call does not come back into this branch.
        WString copy(units, n);
        Append(copy.Data(), n);
        return;
    }
    // Summed in 64 bits, so a length past 32 bits is caught instead of wrapping to a small size.
    uint64_t total = static_cast<uint64_t>(length) + n;
    if (total > 0xFFFFFFFFu)
        OutOfMemory();
    // Resize changes length, so the place to write is saved first. Appending 3 units to 14 makes
    // 17, moves the text to a block and fills indices 14 to 16.
    uint32_t old = length;
    Resize(static_cast<uint32_t>(total));
    // Data() is asked only after Resize, as the storage may have moved; it also unshares the block
    // before the write.
    std::memcpy(Data() + old, units, static_cast<size_t>(n) * sizeof(char16_t));
}

void WString::AppendChar(char16_t c) {
    Append(&c, 1);
}
