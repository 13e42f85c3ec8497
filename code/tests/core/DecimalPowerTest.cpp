// Decimal exponents in number text: the powers of ten and a million texts read to fixed bits.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/DecimalPower.h"
#include "core/JsonNumberText.h"
#include "core/String.h"

namespace {

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// splitmix64: the same texts on every platform.
struct TextSource {
    uint64_t state = 0x5EEDF00D12345678ull;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }

    // A number text: optional sign, integer and fraction digits, an optional exponent that is mostly
    // within the range of doubles and sometimes far beyond it. Written into text, NUL-terminated.
    void Text(bool json, char* text) {
        char* p = text;
        uint32_t sign = Below(json ? 2 : 3);
        if (sign == 1)
            *p++ = '-';
        else if (sign == 2)
            *p++ = '+';
        uint32_t integerDigits = Below(21);
        uint32_t fractionDigits = Below(4) == 0 ? 0 : Below(21);
        if (integerDigits == 0 && fractionDigits == 0)
            integerDigits = 1;
        for (uint32_t i = 0; i < integerDigits; ++i)
            *p++ = char('0' + Below(10));
        if (fractionDigits) {
            *p++ = '.';
            for (uint32_t i = 0; i < fractionDigits; ++i)
                *p++ = char('0' + Below(10));
        }
        if (Below(5) != 0) {
            *p++ = Below(2) ? 'e' : 'E';
            uint32_t exponentSign = Below(3);
            if (exponentSign == 1)
                *p++ = '-';
            else if (exponentSign == 2)
                *p++ = '+';
            uint32_t range = Below(8);
            uint32_t exponent = range == 0 ? Below(2000) : range < 3 ? Below(40) : Below(345);
            p += std::snprintf(p, 8, "%u", unsigned(exponent));
        }
        *p = 0;
    }
};

struct Checksum {
    uint64_t hash = 0xCBF29CE484222325ull;
    void Add(uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }
};

}  // namespace

// The double powers are the correctly rounded ones but for 10^23 (exactly halfway between two
// doubles) and 10^210, which the reader has always taken as the neighbour above.
TEST(DecimalPower, DoublePowersAreTheCorrectlyRoundedOnesButTwo) {
    for (int32_t n = -400; n <= 400; ++n) {
        std::string text = "1e" + std::to_string(n);
        double expected = std::strtod(text.c_str(), nullptr);
        if (n == 23 || n == 210)
            expected = std::nextafter(expected, HUGE_VAL);
        EXPECT_EQ(Bits(DecimalPower(n)), Bits(expected)) << n;
    }
    EXPECT_EQ(DecimalPower(-2147483647 - 1), 0.0);
    EXPECT_EQ(DecimalPower(2147483647), HUGE_VAL);
}

TEST(DecimalPower, FloatPowersAreTheCorrectlyRoundedOnes) {
    for (int32_t n = -60; n <= 60; ++n) {
        std::string text = "1e" + std::to_string(n);
        EXPECT_EQ(Bits(DecimalPowerFloat(n)), Bits(std::strtof(text.c_str(), nullptr))) << n;
    }
    EXPECT_EQ(DecimalPowerFloat(-2147483647 - 1), 0.0f);
    EXPECT_EQ(DecimalPowerFloat(2147483647), HUGE_VALF);
}

// The checksums are those of the readers when they still scaled by the C library's pow on Linux,
// so stored texts keep their values, and the same on every platform.
TEST(DecimalPower, AMillionNumberTextsReadToFixedBits) {
    TextSource source;
    Checksum doubles, floats, json;
    for (int i = 0; i < 1000000; ++i) {
        char text[64];
        source.Text(false, text);
        doubles.Add(Bits(StringView(text).ToDouble()));
        floats.Add(Bits(StringView(text).ToFloat()));
        source.Text(true, text);
        json.Add(Bits(ReadJsonNumberText(text)));
    }
    EXPECT_EQ(doubles.hash, 10242954808441169946ull);
    EXPECT_EQ(floats.hash, 358006814065853610ull);
    EXPECT_EQ(json.hash, 11319994821400170595ull);
}
