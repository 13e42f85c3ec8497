// The character stream of UI text: UTF-8 with named and numeric character entities.
#pragma once

#include <cstddef>
#include <cstdint>

// Non-zero for the bytes that end a run of plain characters (EachPlain): NUL, '&', line feed and
// every byte from 0x80 up.
extern const uint8_t kUiNotPlain[256];

// Reads UI text one code point at a time, up to the given length or the first NUL byte.
// Continuation bytes are taken as they come; a sequence cut short by the end or a NUL yields the
// bits gathered. "&name;", "&#digits;" and "&#xhex;" stand for one character; anything else
// after '&' leaves the '&' as an ordinary character.
class UiCharStream {
public:
    // A stream over text[0, length), stopping early at a NUL.
    UiCharStream(const char* text, size_t length) : text(text), length(text ? length : 0), pos(0) {}
    // A stream over a NUL-terminated text (none reads as empty).
    explicit UiCharStream(const char* text) : UiCharStream(text, text ? SIZE_MAX : 0) {}

    // Next code point into codePoint; false at the end. The byte offset just past the character's
    // encoding is Offset() afterwards.
    bool Next(uint32_t& codePoint) {
        // Plain ASCII other than '&' is most text: decided here without a call.
        if (pos < length) {
            uint8_t c = static_cast<uint8_t>(text[pos]);
            if (c != 0 && c < 0x80 && c != '&') {
                ++pos;
                codePoint = c;
                return true;
            }
        }
        return NextEncoded(codePoint);
    }
    // Calls visit(c) in text order for each plain character c (ASCII other than NUL, '&' and
    // line feed) from the read position on, reading past them; stops before any other byte.
    template <typename Visit>
    void EachPlain(Visit visit) {
        // In locals: the text is read as char, which may alias the stream's own fields, so a loop
        // on the fields would store the position back before every byte it reads.
        const char* const bytes = text;
        const size_t end = length;
        size_t at = pos;
        while (at < end) {
            const uint8_t c = static_cast<uint8_t>(bytes[at]);
            if (kUiNotPlain[c])
                break;
            visit(c);
            ++at;
        }
        pos = at;
    }
    // Adds table[c] to sum, in text order, for each plain character c, reading past them (EachPlain).
    float SumPlain(const float* table, float sum) {
        EachPlain([&](uint8_t c) { sum += table[c]; });
        return sum;
    }
    // Byte offset of the read position.
    size_t Offset() const { return pos; }

private:
    bool AtEnd(size_t at) const { return at >= length || text[at] == 0; }
    bool ReadEntity(uint32_t& codePoint);
    bool NextEncoded(uint32_t& codePoint);

    const char* text;
    size_t length;
    size_t pos;
};

// The code point of a named entity (exact, case-sensitive name of nameLength bytes), or false.
bool UiLookupEntity(const char* name, size_t nameLength, uint32_t& codePoint);
// Number of names in the entity table.
size_t UiEntityCount();
// The i-th entity of the table (in the table's own order).
void UiEntityAt(size_t i, const char*& name, uint32_t& codePoint);
// A code point past the last Unicode one: numeric references that overflow saturate here.
const uint32_t kUiCodePointSaturated = 0x110000;
