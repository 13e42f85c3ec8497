// SysClipboardText: what a held clipboard record shows, and UTF-8 text converted to the UTF-16 units
// the clipboard hands out.
#include "platform/SysClipboard.h"

namespace {

const uint16_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at p (shortest form, no surrogates, at most U+10FFFF)
// and its code point; 0 when the byte at p starts no such sequence.
uint32_t DecodeOne(const uint8_t* p, uint32_t left, uint32_t* codePoint) {
    uint8_t b = p[0];
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    }
    uint32_t length, c, min;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4, c = b & 0x07, min = 0x10000;
    else
        return 0;
    if (length > left)
        return 0;
    for (uint32_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *codePoint = c;
    return length;
}

}  // namespace

void Utf8ToUtf16Units(const uint8_t* text, uint32_t size, Array<uint16_t>& units) {
    units.Clear();
    // Every byte gives at most one unit (a 4-byte sequence two), so one block holds the text and
    // its 0: no chain of ever larger blocks for a long text.
    uint32_t length = 0;
    while (text && length < size && text[length] != 0)
        ++length;
    units.Reserve(length + 1);
    uint32_t i = 0;
    while (text && i < size && text[i] != 0) {
        uint32_t c = 0;
        uint32_t length = DecodeOne(text + i, size - i, &c);
        if (length == 0) {
            units.Append(kReplacement);
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            units.Append(uint16_t(0xD800 + (c >> 10)));
            units.Append(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units.Append(uint16_t(c));
        }
    }
    units.Append(0);
}

const uint8_t* SysClipboardBytes(const SysClipboardData* holder) {
    return holder ? holder->bytes : nullptr;
}

uint32_t SysClipboardSize(const SysClipboardData* holder) {
    return holder ? holder->size : 0;
}
