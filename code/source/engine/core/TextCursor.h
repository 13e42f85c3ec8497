// TextCursor: a buffered read position over a Stream with a 108-byte window, copied by value.
#pragma once
#include <cstdint>

#include "core/Stream.h"

// A plain value (copied byte for byte, no destructor, no allocation) that parsers copy to
// remember a position and copy back to backtrack: the copy carries its own window, so restoring
// it needs no stream access. While windowLength is not 0, windowStart <= position <
// windowStart + windowLength and the current character is window[position - windowStart];
// windowLength 0 means the end of the input. Refills seek first and read without moving the
// stream, so many cursors can share one stream; the stream must outlive them.
struct TextCursor {
    static constexpr uint32_t kWindowSize = 108;

    Stream* stream;         // not owned; null in an end cursor
    uint32_t position;      // absolute byte position of the current character
    uint32_t windowStart;   // stream position of window[0]
    uint32_t windowLength;  // valid bytes in the window; 0 at the end
    uint8_t window[kWindowSize];

    // The end cursor: no stream, position 0, empty window. Every cursor at its end equals it.
    static TextCursor End();
    // Opens on the stream at its current position (Tell): the window is peeked from there.
    void Open(Stream* s);

    // Seeks the stream to p and refills the window there; a failed seek puts the cursor at the
    // end with position and windowStart unchanged.
    TextCursor& SeekTo(uint32_t p);
    // Steps one byte forward: inside the window only the position moves, else a refill at p + 1.
    TextCursor& Advance() {
        if (position - windowStart + 1 < windowLength) {  // no wrap: position >= windowStart while valid
            ++position;
            return *this;
        }
        return AdvanceOutOfWindow();
    }
    // A copy moved n bytes forward by the rule of Advance; this cursor does not move.
    TextCursor AdvancedBy(uint32_t n) const;

    // True at the end of the input (no current character).
    bool AtEnd() const { return windowLength == 0; }
    // The current byte; 0 at the end, never a stale window byte.
    uint8_t CurrentByte() const { return windowLength ? window[position - windowStart] : 0; }
    // The current byte as a text character (signed); '\0' at the end.
    char Current() const { return static_cast<char>(CurrentByte()); }

    // Both at the end, or both valid at the same position.
    static bool Equals(const TextCursor& a, const TextCursor& b) {
        if (a.windowLength == 0 || b.windowLength == 0)
            return a.windowLength == 0 && b.windowLength == 0;
        return a.position == b.position;
    }
    static bool NotEquals(const TextCursor& a, const TextCursor& b) { return !Equals(a, b); }
    // a comes first: positions when both are valid; a valid cursor comes before one at the end.
    static bool Less(const TextCursor& a, const TextCursor& b);

    // Two bytes stepped over with Advance, first byte lowest. Bytes past the end read as 0.
    uint16_t ReadUInt16();
    // Four bytes, first byte lowest.
    uint32_t ReadUInt32LittleEndian();
    // Two bytes, first byte highest.
    uint16_t ReadUInt16BigEndian();
    // Four bytes, first byte highest.
    uint32_t ReadUInt32BigEndian();
    // Copies up to count bytes from the position on: from the window, then the rest straight from
    // the stream. With advance the cursor moves past them (refilling). Returns the bytes copied.
    uint32_t ReadBytes(void* destination, uint32_t count, bool advance);

private:
    // Advance when the step leaves the window (or the cursor is at the end).
    TextCursor& AdvanceOutOfWindow();
    // The current byte, then one Advance.
    uint8_t TakeByte();
};

static_assert(sizeof(TextCursor) == 128, "a cursor is 128 bytes: pointer, three positions, window");
