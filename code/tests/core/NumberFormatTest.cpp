// Number formatting: the digit engine's limits, decimals and half-up rounding, and per-thread buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/NumberFormat.h"
#include "core/String.h"

namespace {

struct Case {
    const char* name;
    std::string got;  // copied at once: every call reuses the thread's buffer
    const char* expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const float kInfF = std::numeric_limits<float>::infinity();

}  // namespace

TEST(NumberFormat, FormattersWriteTheEnginesText) {
    const Case cases[] = {
        {"0.5 (17, 6)", FormatDouble(0.5, 1, 17, 6, "-"), "0.5"},
        {"2/3 (17, 6)", FormatDouble(2.0 / 3.0, 1, 17, 6, "-"), "0.666667"},
        {"0.996, decimals 2", FormatDouble(0.996, 1, 17, 2, "-"), "1"},
        {"0.996, decimals -2", FormatDouble(0.996, 1, 17, -2, "-"), "1.00"},
        {"-9.996, decimals 2", FormatDouble(-9.996, 1, 17, 2, "-"), "-10"},
        {"3.4, decimals 0", FormatDouble(3.4, 1, 17, 0, "-"), "3"},
        {"3.5, decimals 0", FormatDouble(3.5, 1, 17, 0, "-"), "4"},
        {"99.95, decimals 1", FormatDouble(99.95, 1, 17, 1, "-"), "100"},
        {"0.04, decimals 1", FormatDouble(0.04, 1, 17, 1, "-"), "0"},
        {"7, decimals -2", FormatDouble(7, 1, 17, -2, "-"), "7.00"},
        {"0, decimals -2", FormatDouble(0, 1, 17, -2, "-"), "0"},
        {"0.1 (17, 6)", FormatDouble(0.1, 1, 17, 6, "-"), "0.1"},
        {"1234.5678 (17, 6)", FormatDouble(1234.5678, 1, 17, 6, "-"), "1234.5678"},
        {"-0.25 (17, 6)", FormatDouble(-0.25, 1, 17, 6, "-"), "-0.25"},
        {"2.7 with 1 character", FormatDouble(2.7, 1, 1, 6, "-"), "3"},
        {"9.996, decimals -2", FormatDouble(9.996, 1, 17, -2, "-"), "10.00"},
        {"-9.996, decimals -2", FormatDouble(-9.996, 1, 17, -2, "-"), "-10.00"},
        {"99.999 (4, 6)", FormatDouble(99.999, 1, 4, 6, "-"), "100"},
        {"2.5, decimals 0: half up", FormatDouble(2.5, 1, 17, 0, "-"), "3"},
        {"0.125, decimals 2: half up", FormatDouble(0.125, 1, 17, 2, "-"), "0.13"},
        {"1e-7 (17, 6)", FormatDouble(1e-7, 1, 17, 6, "-"), "0"},
        {"0.0001, decimals -3", FormatDouble(0.0001, 1, 17, -3, "-"), "0.000"},
        {"-0 double", FormatDouble(-0.0, 1, 17, 6, "-"), "0"},
        {"double NaN", FormatDouble(std::nan(""), 1, 17, 6, "-"), "nan"},
        {"double +inf", FormatDouble(kInf, 1, 17, 6, "-"), "inf"},
        {"double -inf with &minus;", FormatDouble(-kInf, 1, 17, 6, "&minus;"), "&minus;inf"},
        {"-1.5 with &minus;", FormatDouble(-1.5, 1, 17, 6, "&minus;"), "&minus;1.5"},
        {"1.25 with unit 100", FormatDouble(1.25, 100, 17, 6, "-"), "001.25"},
        {"float 0.1 (9, 6)", FormatFloat(0.1f, 1, 9, 6, "-"), "0.1"},
        {"float 123456.789 (9, 6)", FormatFloat(123456.789f, 1, 9, 6, "-"), "123456.79"},
        {"float NaN", FormatFloat(std::nanf(""), 1, 9, 6, "-"), "nan"},
        {"float +inf", FormatFloat(kInfF, 1, 9, 6, "-"), "inf"},
        {"float -inf", FormatFloat(-kInfF, 1, 9, 6, "-"), "-inf"},
        {"float -0", FormatFloat(-0.0f, 1, 9, 6, "-"), "0"},
        {"finite formatter given NaN", FormatDoubleFinite(std::nan(""), 1, 17, 6, "-"), ""},
        {"finite formatter given inf", FormatFloatFinite(kInfF, 1, 9, 6, "-"), ""},
        {"FormatInt -42", FormatInt(-42, 1, 10, 0, "-"), "-42"},
        {"FormatInt most negative", FormatInt(std::numeric_limits<int32_t>::min(), 1, 10, 0, "-"), "-2147483648"},
        {"FormatInt most positive", FormatInt(std::numeric_limits<int32_t>::max(), 1, 10, 0, "-"), "2147483647"},
        {"FormatInt 7, decimals -2", FormatInt(7, 1, 10, -2, "-"), "7.00"},
        {"FormatInt -5 padded to 3", FormatInt(-5, 1, -3, 0, "-"), "-005"},
        {"FormatUInt max", FormatUInt(4294967295u, 1, 10), "4294967295"},
        {"FormatUInt(5, 1, -3)", FormatUInt(5, 1, -3), "005"},
        {"5 with unit 100", FormatUInt(5, 100, 10), "005"},
        {"0 with unit 1", FormatUInt(0, 1, 10), "0"},
        {"0 with unit 100", FormatUInt(0, 100, 10), "000"},
        {"123456 with 3 characters", FormatUInt(123456, 1, 3), "123"},
        {"129 with 2 characters rounds", FormatUInt(129, 1, 2), "13"},
        {"no characters allowed", FormatUInt(7, 1, 0), ""},
        {"12 padded past 64-bit places", FormatUInt(12, 1, -25), "0000000000000000000000012"},
        {"FormatHex(255, 1, -2)", FormatHex(255, 1, -2), "ff"},
        {"FormatHex(0x12345, 1, -4) cut", FormatHex(0x12345, 1, -4), "1234"},
        {"FormatHex(0x1f, 1, -4)", FormatHex(0x1F, 1, -4), "001f"},
        {"FormatHex 0xDEADBEEF", FormatHex(0xDEADBEEFu, 1, 8), "deadbeef"},
        {"FormatHex64 20-character limit", FormatHex64(0x0123456789ABCDEFull, 1, 20), "123456789abcdef"},
        {"FormatHex64 all ones", FormatHex64(~0ull, 1, 20), "ffffffffffffffff"},
        {"FormatHex64 padded to 20", FormatHex64(5, 1, -20), "00000000000000000005"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(NumberFormat, EngineAppendsBehindExistingTextAndCarriesBeforeItsOwnFirstDigit) {
    String text("v:");
    EXPECT_EQ(AppendDoubleDigits(text, 17, 2, 10, kDigitAlphabet, 9.996, 1), 4u);
    EXPECT_EQ(text, "v:10");
    EXPECT_EQ(AppendUIntDigits(text, 10, 0, 16, kDigitAlphabet, 0xAB, 1), 6u);
    EXPECT_EQ(text, "v:10ab");
    EXPECT_EQ(AppendIntDigits(text, 10, 0, 10, kDigitAlphabet, -3, 1), 6u) << "negative values write nothing";
    EXPECT_EQ(AppendFloatDigits(text, 10, 0, 10, kDigitAlphabet, std::nanf(""), 1), 6u) << "NaN writes nothing";
    EXPECT_EQ(AppendUInt64Digits(text, 20, 0, 10, kDigitAlphabet, 18446744073709551615ull, 1), 26u);
    EXPECT_EQ(text, "v:10ab18446744073709551615");
}

TEST(NumberFormat, EachThreadHasItsOwnBuffer) {
    const char* first = FormatInt(1, 1, 10, 0, "-");
    const char* second = FormatInt(2, 1, 10, 0, "-");
    EXPECT_EQ(first, second) << "a thread's results share its buffer";
    EXPECT_STREQ(first, "2") << "the first result is overwritten by the second";

    const char* mine = FormatDouble(0.123456789, 1, 17, 9, "-");
    std::string other;
    std::thread thread([&other] {
        const char* text = FormatUInt(987654321, 1, 10);
        FormatUInt(5, 1, 10);
        other = text;
    });
    thread.join();
    EXPECT_STREQ(mine, "0.123456789") << "another thread's formatting leaves this buffer alone";
    EXPECT_EQ(other, "5");

    ReleaseNumberTextBuffers();
    EXPECT_STREQ(FormatInt(-17, 1, 10, 0, "-"), "-17") << "a fresh buffer after release";
}

// The decimal shortcut of the double engine must write what the general steps write, byte for byte,
// for every kind of value the writer and the messages meet: whole numbers, short decimals up to the
// limits' reach, halves and their neighbours, powers of ten, long fractions over many decades and
// arbitrary bit patterns.
TEST(NumberFormat, DecimalShortcutWritesTheGeneralEnginesText) {
    struct Limits {
        uint32_t maxChars;
        int32_t decimals;
    };
    const Limits limits[] = {{20, 12}, {17, 6}, {17, -2}, {17, 0}, {4, 6}, {1, 6}, {0, 6}, {9, 6}, {40, 30}};
    std::mt19937_64 random(0x5eed1234);
    std::uniform_real_distribution<double> unitInterval(0.0, 1.0);
    const double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    // One value of the given kind.
    auto make = [&](uint32_t kind) -> double {
        switch (kind) {
        case 0: {  // arbitrary positive bit patterns, infinities and NaNs among them
            uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFull;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1:  // long fractions over many decades
            return std::pow(10.0, unitInterval(random) * 36 - 15) * (1 + unitInterval(random));
        case 2:  // whole numbers up to and a little past 2^53
            return double(random() >> (random() % 64));
        case 3:  // short decimals
            return double(random() % 100000000) / powers[random() % 7];
        case 4:  // halves at the last place that the limits keep, and their neighbours
        {
            double v = (double(random() % 1000000) + 0.5) / powers[random() % 13];
            uint32_t side = random() % 3;
            return side == 0 ? v : std::nextafter(v, side == 1 ? 0.0 : 1e300);
        }
        case 5:  // carries through nines and values next to powers of ten
        {
            double v = powers[random() % 13] - powers[random() % 13] / 1e13;
            uint32_t side = random() % 3;
            return side == 0 ? v : std::nextafter(v, side == 1 ? 0.0 : 1e300);
        }
        case 6:  // short decimals of every length up to 15 digits, and their neighbours
        {
            uint64_t digits = random() % uint64_t(powers[1 + random() % 12] * 1000);
            double v = double(digits) / powers[1 + random() % 6];
            uint32_t side = random() % 4;
            return side < 2 ? v : std::nextafter(v, side == 2 ? 0.0 : 1e300);
        }
        default:  // zero and the smallest and largest magnitudes
        {
            const double edges[] = {0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                    9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 1e20, 1e-12};
            return edges[random() % 9];
        }
        }
    };
    String fast, general;
    uint32_t mismatches = 0;
    for (uint32_t i = 0; i < 1200000 && mismatches < 5; ++i) {
        double value = make(i % 8);
        const Limits& l = limits[(i / 8) % 9];
        fast = "#";
        general = "#";
        AppendDoubleDigits(fast, l.maxChars, l.decimals, 10, kDigitAlphabet, value, 1.0);
        AppendDoubleDigitsGeneral(general, l.maxChars, l.decimals, 10, kDigitAlphabet, value, 1.0);
        if (!(fast == general)) {
            ++mismatches;
            ADD_FAILURE() << "value " << value << " (" << l.maxChars << ", " << l.decimals << "): shortcut '"
                          << fast.CStr() << "', general '" << general.CStr() << "'";
        }
    }
    EXPECT_EQ(mismatches, 0u);

    // The formatter takes the same shortcut, behind its sign.
    general = "-";
    AppendDoubleDigitsGeneral(general, 20, 12, 10, kDigitAlphabet, 1234.5678, 1.0);
    EXPECT_STREQ(FormatDouble(-1234.5678, 1, 20, 12, "-"), general.CStr()) << "FormatDouble of -1234.5678";
}

// The fraction digits of the decimal shortcut are stepped in integers, several at a time once the
// products by 10 stop rounding, and the integer part below 2^31 is written as plain digits. Both must
// give the general engine's text, byte for byte: values whose products round at every binary
// exponent, coarse values (floats) that are exact from the start, integer parts whose fraction lies
// just below 1 (where the engine's quotients round up), fractions that end within a run of digits,
// and every limit and decimal count the callers use, fixed ones included.
TEST(NumberFormat, FractionStepsWriteTheGeneralEnginesText) {
    struct Limits {
        uint32_t maxChars;
        int32_t decimals;
    };
    const Limits limits[] = {{20, 12}, {17, 6}, {17, -6}, {20, -12}, {40, 30}, {40, -30}, {9, 6},
                             {12, 0}, {3, 6}, {2, -1}, {25, 20}, {30, -9}};
    std::mt19937_64 random(0xf4ac7105);
    std::uniform_real_distribution<double> unitInterval(0.0, 1.0);
    auto make = [&](uint32_t kind) -> double {
        switch (kind) {
        case 0:  // below 10 at every binary exponent down to the smallest
            return std::ldexp(1.0 + unitInterval(random), -int(random() % 1080)) * 5;
        case 1:  // floats: few significant bits
            return double(float(std::pow(10.0, unitInterval(random) * 14 - 8)));
        case 2: {  // integer parts with a fraction just below 1, and values just below 2^31
            double whole = double(random() % 2147483648ull);
            double v = std::nextafter(whole + 1, 0.0);
            for (uint32_t k = random() % 5000; k > 0; --k)
                v = std::nextafter(v, 0.0);
            return random() % 8 ? v : std::nextafter(2147483648.0, 0.0) - double(random() % 4);
        }
        case 3:  // short binary fractions that end within a run of digits
            return double(random() % 100000) + double(random() % 65536) / double(1 << (random() % 17));
        case 4:  // values of a simulation's range, as the writer meets them
            return std::pow(10.0, unitInterval(random) * 12 - 9) * 1.2345678901 * (1 + unitInterval(random) / 50);
        default:  // long fractions below 2^31
            return unitInterval(random) * std::ldexp(1.0, int(random() % 31));
        }
    };
    std::vector<double> values;
    for (uint32_t i = 0; i < 100000; ++i)
        values.push_back(make(i % 6));
    // The first few differences, each with its value and limits.
    std::vector<std::string> differences;
    for (const Limits& l : limits) {
        for (double value : values) {
            String shortcut("#"), steps("#");
            AppendDoubleDigits(shortcut, l.maxChars, l.decimals, 10, kDigitAlphabet, value, 1.0);
            AppendDoubleDigitsGeneral(steps, l.maxChars, l.decimals, 10, kDigitAlphabet, value, 1.0);
            if (!(shortcut == steps) && differences.size() < 5) {
                char text[160];
                std::snprintf(text, sizeof text, "%.17g (%u, %d): '%s' against '%s'", value, l.maxChars,
                              l.decimals, shortcut.CStr(), steps.CStr());
                differences.push_back(text);
            }
        }
    }
    for (const std::string& difference : differences)
        ADD_FAILURE() << difference;
}

// The writers into a caller's buffer give the formatters' texts: doubles of both signs, zero and
// negative zero, halves and carries, under the JSON writer's limits and others; integers of every
// digit count and both ends of the 32-bit range.
TEST(NumberFormat, WritersIntoABufferGiveTheFormattersText) {
    std::mt19937_64 random(0x0b0ffe75);
    std::uniform_real_distribution<double> unitInterval(0.0, 1.0);
    std::vector<double> doubles = {0.0, -0.0, 0.5, -0.5, 9.996, -9.996, 99.999, 1e-7, 123456.0, 2.5, 1e19, -1e19,
                                   0.1, 2.0 / 3.0, 5e-324, 1e-12};
    for (int i = 0; i < 20000; ++i) {
        double magnitude = std::pow(10.0, unitInterval(random) * 32 - 13) * (1 + unitInterval(random));
        doubles.push_back(i % 2 ? -magnitude : magnitude);
        doubles.push_back(double(int64_t(random() % 2000000) - 1000000) / 1000.0);
    }
    const int32_t limits[][2] = {{20, 12}, {17, 6}, {17, -3}, {9, 0}, {1, 6}, {40, 30}};
    for (double value : doubles) {
        for (const auto& limit : limits) {
            char text[kDoubleTextMax + 1];
            uint32_t n = WriteDoubleText(text, value, uint32_t(limit[0]), limit[1]);
            ASSERT_LE(n, kDoubleTextMax);
            text[n] = 0;
            ASSERT_STREQ(text, FormatDouble(value, 1, limit[0], limit[1], "-"))
                << value << " (" << limit[0] << ", " << limit[1] << ")";
        }
    }
    std::vector<int32_t> integers = {0, -1, 1, 9, -10, 2147483647, int32_t(0x80000000u), -2147483647};
    for (int i = 0; i < 20000; ++i)
        integers.push_back(int32_t(uint32_t(random())) >> (random() % 32));
    for (int32_t value : integers) {
        char text[12];
        uint32_t n = WriteIntText(text, value);
        ASSERT_LE(n, 11u);
        text[n] = 0;
        ASSERT_STREQ(text, FormatInt(value, 1, 10, 0, "-")) << value;
    }
}

// Plain integers take a shortcut past the digit engine; its text must be the engine's, for every
// digit count, the edges of the 32-bit range, both signs and other sign texts.
TEST(NumberFormat, PlainIntegersWriteTheEnginesText) {
    std::mt19937 random(7);
    std::vector<uint32_t> values = {0, 1, 9, 10, 11, 99, 100, 101, 999, 1000, 4294967295u, 2147483647u, 2147483648u};
    for (uint32_t p = 1; p <= 1000000000u; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
        if (p == 1000000000u)
            break;
    }
    for (int i = 0; i < 20000; ++i)
        values.push_back(random() >> (random() % 32));
    for (uint32_t value : values) {
        String expected;
        AppendUIntDigits(expected, 10, 0, 10, kDigitAlphabet, value, 1);
        ASSERT_STREQ(FormatUInt(value, 1, 10), expected.CStr()) << value;
        ASSERT_STREQ(FormatUInt(value, 0, 12), expected.CStr()) << value << " (unit 0, longer limit)";
        int32_t signedValue = int32_t(value);
        String expectedSigned;
        uint32_t magnitude = value;
        if (signedValue < 0) {
            expectedSigned.AppendCString("neg ");
            magnitude = 0u - value;
        }
        AppendUIntDigits(expectedSigned, 10, 3, 10, kDigitAlphabet, magnitude, 1);
        ASSERT_STREQ(FormatInt(signedValue, 1, 10, 3, "neg "), expectedSigned.CStr()) << signedValue;
    }
}
