// Fuzz target for the translation key scan: any bytes scanned as a file, their keys written as a
// template and as a catalogue whose translations are the input; every msgid and msgstr line of
// the text must be one closed quoted string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/MemoryStream.h"
#include "game/PoKeyCollector.h"

namespace {

// The rest of the line after the keyword is a quoted string whose quotes inside are escaped.
bool IsClosedQuotedString(const char* text, size_t n) {
    if (n < 2 || text[0] != '"' || text[n - 1] != '"')
        return false;
    size_t i = 1;
    while (i < n - 1) {
        if (text[i] == '\\') {
            if (i + 1 >= n - 1)
                return false;   // the backslash would escape the closing quote
            i += 2;
        } else if (text[i] == '"' || text[i] == '\r') {
            return false;
        } else {
            ++i;
        }
    }
    return i == n - 1;
}

void CheckCatalogue(const String& text) {
    const char* p = text.Data();
    const char* end = p + text.Length();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            __builtin_trap();   // every line ends with a line feed
        const size_t n = size_t(lineEnd - p);
        if (n >= 6 && std::memcmp(p, "msgid ", 6) == 0 && !IsClosedQuotedString(p + 6, n - 6))
            __builtin_trap();
        if (n >= 7 && std::memcmp(p, "msgstr ", 7) == 0 && !IsClosedQuotedString(p + 7, n - 7))
            __builtin_trap();
        p = lineEnd + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    PoKeyCollector collector;
    MemoryStream stream(const_cast<uint8_t*>(data), uint32_t(size), false);
    if (!collector.ScanStream(stream, "/repo/ui/fuzz.ui") || collector.filesConsidered != 1)
        __builtin_trap();
    const uint32_t keyCount = collector.keys.Count();
    Array<PoEntry> entries;
    PoTakeSortedEntries(collector, entries);
    if (entries.Count() != keyCount || collector.keys.Count() != 0)
        __builtin_trap();
    for (uint32_t i = 1; i < entries.Count(); ++i)
        if (!entries[i - 1].key.Less(entries[i].key))
            __builtin_trap();   // sorted, each key once
    CheckCatalogue(PoCatalogueText("", entries));
    const String translation(reinterpret_cast<const char*>(data), uint32_t(size < 256 ? size : 256));
    for (PoEntry& entry : entries)
        entry.translation = PoEscape(translation);
    CheckCatalogue(PoCatalogueText("xx", entries));
    return 0;
}
