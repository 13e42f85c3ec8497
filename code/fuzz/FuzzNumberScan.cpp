// Fuzz target: the number scanners over arbitrary text, and the formatters over the numbers read.
#include <cstdint>
#include <cstring>

#include "core/NumberFormat.h"
#include "core/NumberScan.h"
#include "core/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;

    int32_t integer = 0;
    const char* cursor = begin;
    ScanInt(integer, cursor, end);
    cursor = begin;
    ScanUnsigned(integer, cursor, end);
    FormatInt(integer, 1, 10, 0, "-");

    FloatScan number;
    cursor = begin;
    if (ScanFloat(number, cursor, end))
        FormatFloat(number.Value(), 1, 9, 6, "-");

    DimensionScanner extent;
    cursor = begin;
    ParseUiExtent(extent, cursor, end);

    String text(begin, uint32_t(size));
    FormatDouble(double(StringView(text).ToFloat()), 1, 17, -6, "-");
    FormatUInt(StringView(text).ToUnsigned(), 1, -12);

    // Raw bit patterns through the digit engine, with digit and decimal counts from the input.
    if (size >= 10) {
        double d;
        float f;
        std::memcpy(&d, data, sizeof d);
        std::memcpy(&f, data, sizeof f);
        int32_t digits = int8_t(data[8]) % 40;
        int32_t decimals = int8_t(data[9]) % 30;
        FormatDouble(d, 1, digits, decimals, "-");
        FormatFloat(f, 1, digits, decimals, "-");
        uint64_t bits;
        std::memcpy(&bits, data, sizeof bits);
        FormatHex64(bits, 1, digits);
    }
    return 0;
}
