// Fuzz target for clipboard text: any bytes as the clipboard's UTF-8 text must come out as
// well-formed UTF-16 units ending in exactly one 0.
#include <cstddef>
#include <cstdint>

#include "platform/SysClipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    Array<uint16_t> units;
    Utf8ToUtf16Units(data, uint32_t(size), units);
    uint32_t n = units.Count();
    if (n == 0 || units[n - 1] != 0)
        __builtin_trap();
    if (n - 1 > size)  // never more units than bytes
        __builtin_trap();
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint16_t u = units[i];
        if (u == 0)
            __builtin_trap();
        if (u >= 0xD800 && u <= 0xDBFF) {  // a high surrogate needs its low one
            if (i + 2 >= n || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                __builtin_trap();
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            __builtin_trap();
        }
    }
    return 0;
}
