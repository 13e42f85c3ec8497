// Entry closing and string entries of the byte pool, and comparison of pooled names.
#include "core/BlobPool.h"

// Bytes gather at the tail of one array until CloseEntry records a (start, length) pair for
// everything after the previous entry. AddString runs the whole sequence: AppendBytes, a NUL, then
// CloseEntry, so bytes still unclosed beforehand become part of its entry. Equals compares a
// pooled text with a name that need not be pooled.
void BlobPool::AppendBytes(const void* data, uint32_t n) {
    if (n == 0)
        return;
    uint32_t at = bytes.Count();
    const uint8_t* from = static_cast<const uint8_t*>(data);
    uintptr_t address = uintptr_t(from), own = uintptr_t(bytes.Data());
    if (address >= own && address < own + at) {  // our own bytes move when the buffer grows
        uint32_t offset = uint32_t(address - own);
        bytes.Resize(at + n);
        std::memmove(bytes.Data() + at, bytes.Data() + offset, n);
        return;
    }
    bytes.Resize(at + n);
    std::memcpy(bytes.Data() + at, data, n);
}

uint32_t BlobPool::CloseEntry() {
    if (spans.Count() == 0) {
        if (spans.Capacity() == 0)
            spans.Reallocate(16);
        spans.Resize(2);
        spans[0] = 0;
        spans[1] = bytes.Count();
        return 0;
    }
    // A new entry starts where the last one ends: with spans {0, 3, 3, 5} and 10 bytes, end is 8,
    // the pair (8, 2) is appended and 2 is returned.
    uint32_t end = spans[spans.Count() - 2] + spans[spans.Count() - 1];
    spans.Append(end);
    spans.Append(bytes.Count() - end);
    return spans.Count() / 2 - 1;
}

uint32_t BlobPool::AddString(StringView text) {
    const char* chars = text.Chars();
    uint32_t n = 0;
    if (chars) {
        const String* s = text.Str();
        // A null text leaves n at 0, so only the terminator is added.
        n = s ? uint32_t(LengthBeforeNul(chars, s->Length())) : uint32_t(std::strlen(chars));
    }
    AppendBytes(chars, n);
    AppendByte(0);
    return CloseEntry();
}

void BlobPool::Reset(uint32_t entries) {
    spans.Resize(0);
    bytes.Resize(0);
    spans.Reserve(entries * 2);
}

bool HashKeyTraits<PooledName, void>::Equals(PooledName stored, StringView name, const void* context) {
    const char* pooled = TextOf(stored, context);
    if (!name.Str())
        return SameText(pooled, name.Text());
    const String& s = *name.Str();  // read up to its first NUL, as a NUL-terminated name would be
    const void* nul = std::memchr(s.Data(), 0, s.Length());
    size_t n = nul ? size_t(static_cast<const char*>(nul) - s.Data()) : s.Length();
    // Text gives null for an empty or unknown entry.
    if (!pooled)
        return n == 0;
    return std::strlen(pooled) == n && std::memcmp(pooled, s.Data(), n) == 0;
}
