// Scans one unsigned number text digit by digit with the reader's arithmetic and with the 64-bit
// gathering, for the test and the benchmark that hold the two bit-identical.
#pragma once
#include <cstdlib>
#include <string>

#include "core/JsonNumberText.h"

struct JsonNumberBothWays {
    double digitByDigit;
    double gathered;
};

inline JsonNumberBothWays ScanJsonNumberBothWays(const std::string& text, bool negative) {
    JsonNumberScan slow;
    JsonFastNumberScan fast;
    const char* p = text.c_str();
    for (; *p >= '0' && *p <= '9'; ++p) {
        slow.IntegerDigit(*p - '0');
        fast.IntegerDigit(*p - '0');
    }
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            slow.FractionDigit(*p - '0');
            fast.FractionDigit(*p - '0');
        }
    JsonNumberScan gathered = fast.Scan();
    if (*p == 'e') {
        int32_t exponent = std::atoi(p + 1);
        slow.ApplyExponent(exponent);
        gathered.ApplyExponent(exponent);
    }
    return {slow.Value(negative), gathered.Value(negative)};
}
