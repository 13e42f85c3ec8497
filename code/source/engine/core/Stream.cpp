// Stream base: byte-order conversion, size, the window readers and the string readers.
#include "core/Stream.h"

#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "core/WString.h"

namespace {

// Text readers grow their string by at most this many bytes ahead of what the stream delivered,
// so a length taken from the data cannot demand an unbounded allocation.
const uint32_t kAppendChunk = 65536;

}  // namespace

StringView Stream::TypeName() const { return "Stream"; }

uint32_t Stream::GetSize() {
    uint32_t p = Tell();
    if (Seek(0, kSeekEnd) != kSeekSuccess)
        return 0;
    uint32_t e = Tell();
    // The position is put back before the difference is returned, so measuring does not disturb a
    // reader.
    Seek(int32_t(p), kSeekStart);
    return e - p;
}

uint32_t Stream::WriteText(StringView text) {
    uint32_t n = text.Length();
    return n ? Write(text.Chars(), 1, n, true) : 0;
}

void ReverseBytes(void* bytes, uint32_t n) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    // j stays one past the byte to exchange, which keeps the unsigned indices from going below
    // zero. With n = 5, bytes 0 and 4, then 1 and 3 change places and the middle one stays.
    for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
        uint8_t t = b[i];
        b[i] = b[j - 1];
        b[j - 1] = t;
    }
}

void SwapElements(void* elements, uint32_t elementSize, uint32_t count) {
    uint8_t* p = static_cast<uint8_t*>(elements);
    switch (elementSize) {
    case 0:
    case 1:
        return;
    case 2:
        for (uint32_t i = 0; i < count; ++i, p += 2) {
            uint16_t v;
            // Copied through a local because p may not be aligned for the element type.
            std::memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p, &v, 2);
        }
        return;
    case 4:
        for (uint32_t i = 0; i < count; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
        return;
    case 8:
        for (uint32_t i = 0; i < count; ++i, p += 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            v = __builtin_bswap64(v);
            std::memcpy(p, &v, 8);
        }
        return;
    default:
        for (uint32_t i = 0; i < count; ++i, p += elementSize)
            ReverseBytes(p, elementSize);
        return;
    }
}

// Measures what lies between the position and the end, goes back, copies it and goes back again,
// so the source ends where it began.
MemoryStream* ReadStreamWindow(SharedRef streamRef, uint32_t maximum) {
    Stream* stream = streamRef.As<Stream>();
    if (!stream)
        return nullptr;
    uint32_t p = stream->Tell();
    if (stream->Seek(0, kSeekEnd) != kSeekSuccess)
        return nullptr;
    uint32_t end = stream->Tell();
    uint32_t n = end > p ? end - p : 0;  // a position past the end leaves nothing to copy
    if (n > maximum)
        n = maximum;
    // A failed allocation is treated like an empty window: the caller gets a stream of no bytes,
    // not null.
    uint8_t* block = static_cast<uint8_t*>(n ? std::malloc(n) : nullptr);
    if (!block)
        n = 0;
    stream->Seek(int32_t(p), kSeekStart);
    uint32_t got = n ? stream->Read(block, 1, n, true) : 0;
    // The window holds what was read: a short read never turns uninitialised bytes into content.
    if (got < n) {
        // Shrinks the block to the bytes delivered; with nothing delivered the block is freed and
        // the new stream gets a null one.
        uint8_t* fitted = got ? static_cast<uint8_t*>(std::realloc(block, got)) : nullptr;
        if (got && !fitted)
            fitted = block;  // keep the larger block; its first got bytes are the content
        else if (!got)
            std::free(block);
        block = fitted;
    }
    stream->Seek(int32_t(p), kSeekStart);
    return new MemoryStream(block, got, true);
}

SharedRef ToMemoryStream(SharedRef streamRef, uint32_t maximum) {
    Stream* stream = streamRef.As<Stream>();
    // The type is told by the text of its name. A null stream falls through, and ReadStreamWindow
    // answers null for it.
    if (stream && stream->TypeName().Compare("MemoryStream") == 0)
        return streamRef;
    return SharedRef(ReadStreamWindow(static_cast<SharedRef&&>(streamRef), maximum));
}

uint32_t String::AppendFromStream(Stream& stream, uint32_t n) {
    // Limits n so that the length stays within 32 bits; the sums below then cannot wrap.
    uint32_t room = 0xFFFFFFFFu - Length();
    if (n > room)
        n = room;
    uint32_t total = 0;
    while (total < n) {
        uint32_t want = n - total < kAppendChunk ? n - total : kAppendChunk;
        uint32_t old = Length();
        Resize(old + want);
        uint32_t got = stream.Read(Data() + old, 1, want, true);
        Resize(old + got);  // sized by what arrived
        total += got;
        // A short read means the stream has no more to give, so the loop ends and the total tells
        // the caller how much came.
        if (got < want)
            break;
    }
    return total;
}

uint32_t String::AppendCountedFromStream(Stream& stream, uint32_t alignment) {
    uint8_t length = 0;
    if (stream.Read(&length, 1, 1, true) != 1)
        return 0;
    uint32_t got = AppendFromStream(stream, length);
    if (alignment != 0) {
        // The length byte and the text together are rounded up to a multiple of the alignment.
        // With alignment 2, a length of 4 occupies 2 * (6 / 2) = 6 bytes, so 6 - 4 - 1 = 1 byte is
        // skipped; a length of 3 occupies 4 and skips none.
        uint32_t occupied = alignment * ((length + alignment) / alignment);
        stream.Seek(int32_t(occupied - length - 1), kSeekCurrent);
    }
    return got;
}

uint32_t WString::AppendFromStream(Stream& stream, uint32_t n) {
    uint32_t room = 0xFFFFFFFFu - Length();
    if (n > room)
        n = room;
    uint32_t total = 0;
    while (total < n) {
        uint32_t want = n - total < kAppendChunk ? n - total : kAppendChunk;
        uint32_t old = Length();
        Resize(old + want);
        // Counts here are 16-bit elements, not bytes, so one step may grow the string by 128 KiB,
        // and the stream converts the byte order of each element.
        uint32_t got = stream.Read(Data() + old, 2, want, true);
        Resize(old + got);
        total += got;
        if (got < want)
            break;
    }
    return total;
}
