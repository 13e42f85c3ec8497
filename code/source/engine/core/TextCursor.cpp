// TextCursor: window refills, stepping, comparison and the fixed-width readers.
#include "core/TextCursor.h"

#include <cstring>

TextCursor TextCursor::End() {
    TextCursor c;
    c.stream = nullptr;
    c.position = 0;
    c.windowStart = 0;
    c.windowLength = 0;
    // Cleared so that copying the cursor byte for byte copies no indeterminate bytes.
    std::memset(c.window, 0, sizeof c.window);
    return c;
}

void TextCursor::Open(Stream* s) {
    stream = s;
    position = windowStart = s ? s->Tell() : 0;
    windowLength = s ? s->Read(window, 1, kWindowSize, false) : 0;
}

TextCursor& TextCursor::SeekTo(uint32_t p) {
    if (stream && stream->Seek(int32_t(p), kSeekStart) == kSeekSuccess) {
        position = windowStart = p;
        windowLength = stream->Read(window, 1, kWindowSize, false);
    } else {
        windowLength = 0;
    }
    return *this;
}

TextCursor& TextCursor::AdvanceOutOfWindow() {
    // Widened before the step: from 0xFFFFFFFF it gives 0x100000000, where 32 bits would wrap to 0
    // and restart at the beginning of the stream.
    uint64_t p = uint64_t(position) + 1;
    if (p < uint64_t(windowStart) + windowLength) {
        position = uint32_t(p);
        return *this;
    }
    if (p > 0xFFFFFFFFu) {  // no stream position lies there
        windowLength = 0;
        return *this;
    }
    // With 108 bytes buffered from 0, the step from 107 lands here and refills at 108. At the end
    // of the input that read gives no bytes, which is what marks the cursor as ended.
    return SeekTo(uint32_t(p));
}

// The copy starts with this cursor's window, so short moves need no stream access. A longer one
// seeks the shared stream, though this cursor stays as it was.
TextCursor TextCursor::AdvancedBy(uint32_t n) const {
    TextCursor c = *this;
    uint64_t p = uint64_t(position) + n;
    // With a window of 108 bytes from 100 and position 150, n = 57 reaches 207 and stays inside; n
    // = 58 reaches 208 and refills.
    if (p < uint64_t(windowStart) + windowLength)
        c.position = uint32_t(p);
    else if (p > 0xFFFFFFFFu)
        c.windowLength = 0;
    else
        c.SeekTo(uint32_t(p));
    return c;
}

bool TextCursor::Less(const TextCursor& a, const TextCursor& b) {
    // Tested first so that two ended cursors are not less than each other in either order.
    if (a.windowLength == 0)
        return false;
    if (b.windowLength == 0)
        return true;
    return a.position < b.position;
}

uint8_t TextCursor::TakeByte() {
    // Fetched before the step, because Advance may overwrite the window.
    uint8_t b = CurrentByte();
    Advance();
    return b;
}

uint16_t TextCursor::ReadUInt16() {
    // Separate statements fix the order of the two reads; inside one expression it would be
    // unspecified. Bytes 34 12 give 0x1234.
    uint16_t lo = TakeByte();
    uint16_t hi = TakeByte();
    return uint16_t(lo | (hi << 8));
}

uint32_t TextCursor::ReadUInt32LittleEndian() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(TakeByte()) << (8 * i);
    return v;
}

uint16_t TextCursor::ReadUInt16BigEndian() {
    uint16_t hi = TakeByte();
    uint16_t lo = TakeByte();
    return uint16_t((hi << 8) | lo);
}

uint32_t TextCursor::ReadUInt32BigEndian() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | TakeByte();
    return v;
}

uint32_t TextCursor::ReadBytes(void* destination, uint32_t count, bool advance) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t copied = 0;
    uint64_t windowEnd = uint64_t(windowStart) + windowLength;
    // False for an ended cursor, whose empty window ends at windowStart, so nothing stale is
    // copied.
    if (position < windowEnd) {
        uint64_t inWindow = windowEnd - position;
        copied = count < inWindow ? count : uint32_t(inWindow);
        std::memcpy(out, window + (position - windowStart), copied);
    }
    // Other cursors may have moved the stream, so it is sought to the first missing byte. At
    // position 200 with the window ending at 208, a count of 20 takes 8 bytes from the window and
    // 12 from 208 on.
    if (copied < count && stream && uint64_t(position) + copied <= 0xFFFFFFFFu &&
        stream->Seek(int32_t(position + copied), kSeekStart) == kSeekSuccess)
        copied += stream->Read(out + copied, 1, count - copied, false);
    if (advance) {
        if (uint64_t(position) + copied > 0xFFFFFFFFu)
            windowLength = 0;
        else
            SeekTo(position + copied);
    }
    return copied;
}
