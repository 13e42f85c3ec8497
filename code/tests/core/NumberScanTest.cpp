// Number scanning: integer and float range scanners, UI extents, and the StringView conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/NumberScan.h"
#include "core/String.h"

namespace {

// A row for the integer scanner. `consumed` is how far the cursor must move and is checked for
// failing rows too: a lone "+" fails, yet its sign counts as 1. `value` matters only when `ok` is
// true.
struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
    long consumed;
};

// As in the integer rows, `consumed` also applies to failures: "in" fails after 2 characters.
struct FloatCase {
    const char* text;
    bool ok;
    float value;      // mantissa / divisor when ok
    long consumed;
};

}  // namespace

// Overflow is no failure: digits accumulate modulo 2^32, so 4294967297 (2^32 + 1) gives 1, and
// 2147483648 gives the most negative value.
TEST(NumberScan, IntegerScannersWrapAndStopAtTheFirstNonDigit) {
    const IntCase cases[] = {
        {"-12x", true, -12, 3},
        {"+", false, 0, 1},
        {"+7", true, 7, 2},
        {"", false, 0, 0},
        {" 5", false, 0, 0},
        {"-", false, 0, 1},
        {"2147483647", true, 2147483647, 10},
        {"2147483648", true, int32_t(0x80000000u), 10},
        {"-2147483648", true, int32_t(0x80000000u), 11},
        {"4294967297", true, 1, 10},
    };
    for (const IntCase& c : cases) {
        const char* cursor = c.text;
        // No row expects 99, so a scan that reports success without storing a result is caught.
        int32_t value = 99;
        bool ok = ScanInt(value, cursor, c.text + std::strlen(c.text));
        EXPECT_EQ(ok, c.ok) << "ScanInt '" << c.text << "'";
        if (ok) {
            EXPECT_EQ(value, c.value) << "ScanInt '" << c.text << "'";
        }
        EXPECT_EQ(cursor - c.text, c.consumed) << "ScanInt '" << c.text << "'";
    }
    const char* text = "7a";
    const char* cursor = text;
    int32_t value = 0;
    EXPECT_TRUE(ScanUnsigned(value, cursor, text + 2));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(*cursor, 'a') << "ScanUnsigned '7a' stops on the 'a'";
    // This scan goes on from the cursor the previous one left on 'a', so it must fail without
    // moving.
    EXPECT_FALSE(ScanUnsigned(value, cursor, text + 2)) << "ScanUnsigned on 'a'";
    EXPECT_EQ(*cursor, 'a');
    const char* digits = "123";
    cursor = digits;
    // Start and end are equal, so the digits behind the end must not be read: the range sets the
    // limit, not the terminator.
    EXPECT_FALSE(ScanUnsigned(value, cursor, digits)) << "an empty range";
}

// Spaces may lead and may follow the sign, but a newline may not lead. An exponent without digits
// is consumed and changes nothing: "1e+" is 1 with 3 characters used. "0e50" must stay 0, although
// 0 times an overflowed power would be NaN.
TEST(NumberScan, ScanFloatGrammar) {
    const float inf = INFINITY;
    const FloatCase cases[] = {
        {"  .5", true, 0.5f, 4},
        {"1e", true, 1, 2},
        {"2E3", true, 2000, 3},
        {"- inf", true, -inf, 5},
        {"inf", true, inf, 3},
        {"in", false, 0, 2},
        {"na", false, 0, 2},
        {".", false, 0, 1},
        {".x", false, 0, 1},
        {"5.", true, 5, 2},
        {"12.50kg", true, 12.5f, 5},
        {"1.5e-2", true, 0.015f, 6},
        {"1e+", true, 1, 3},
        {"1e50", true, inf, 4},
        {"0e50", true, 0, 4},
        {"+ 3", true, 3, 3},
        {"\n5", false, 0, 0},
        {"x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const FloatCase& c : cases) {
        const char* cursor = c.text;
        FloatScan state;
        bool ok = ScanFloat(state, cursor, c.text + std::strlen(c.text));
        EXPECT_EQ(ok, c.ok) << "ScanFloat '" << c.text << "'";
        // The check of `ok` above does not end the test, so a row with the wrong outcome must skip
        // the value comparison.
        if (ok && c.ok) {
            EXPECT_FLOAT_EQ(state.Value(), c.value) << "ScanFloat '" << c.text << "'";
        }
        EXPECT_EQ(cursor - c.text, c.consumed) << "ScanFloat '" << c.text << "'";
    }

    const char* text = "  .5";
    FloatScan half;
    ScanFloat(half, text, text + 4);
    // Mantissa 5 and divisor 10 give 0.5 only on division. Both are whole numbers that a float
    // holds exactly, so plain equality is enough.
    EXPECT_EQ(half.mantissa, 5.0f) << "'  .5' keeps mantissa and divisor apart";
    EXPECT_EQ(half.divisor, 10.0f);

    // These need their own table because -0 compares equal to 0 and NaN equals nothing, so a value
    // comparison would miss a lost sign.
    struct SignCase { const char* text; bool nan; bool negative; };
    const SignCase signs[] = {{"-0", false, true}, {"nan", true, false}, {"-nan", true, true}, {"-  7", false, true}};
    for (const SignCase& c : signs) {
        const char* cursor = c.text;
        FloatScan state;
        ASSERT_TRUE(ScanFloat(state, cursor, c.text + std::strlen(c.text))) << c.text;
        EXPECT_EQ(std::isnan(state.mantissa), c.nan) << c.text;
        EXPECT_EQ(std::signbit(state.mantissa), c.negative) << c.text << ": sign bit";
    }
}

TEST(NumberScan, StringViewConversions) {
    struct FloatRow { const char* name; float got, expected; };
    // The explicit length 5 keeps the NUL and the 9 behind it in the string; the conversion must
    // stop at the NUL and give 2.5.
    String withNul("2.5\0" "9", 5);
    const FloatRow floats[] = {
        {"'12.50kg'", StringView("12.50kg").ToFloat(), 12.5f},
        {"'abc'", StringView("abc").ToFloat(), 0},
        {"'+ 3'", StringView("+ 3").ToFloat(), 3},
        {"'-2.5e1'", StringView("-2.5e1").ToFloat(), -25},
        {"absent", StringView().ToFloat(), 0},
        {"empty", StringView("").ToFloat(), 0},
        {"String with a NUL", StringView(withNul).ToFloat(), 2.5f},
    };
    for (const FloatRow& row : floats)
        EXPECT_FLOAT_EQ(row.got, row.expected) << "ToFloat " << row.name;

    // The conversion returns no success flag, so 0 covers both failed text such as "-1" and a real
    // result such as 2^32 wrapping to 0.
    struct UnsignedRow { const char* name; uint32_t got, expected; };
    String digits("+123");
    const UnsignedRow unsigneds[] = {
        {"'+42'", StringView("+42").ToUnsigned(), 42},
        {"'-1'", StringView("-1").ToUnsigned(), 0},
        {"' 5'", StringView(" 5").ToUnsigned(), 0},
        {"'+'", StringView("+").ToUnsigned(), 0},
        {"'12ab'", StringView("12ab").ToUnsigned(), 12},
        {"'4294967296' wraps", StringView("4294967296").ToUnsigned(), 0},
        {"absent", StringView().ToUnsigned(), 0},
        {"String '+123'", StringView(digits).ToUnsigned(), 123},
    };
    for (const UnsignedRow& row : unsigneds)
        EXPECT_EQ(row.got, row.expected) << "ToUnsigned " << row.name;
}

TEST(NumberScan, UiExtentsSumAbsoluteAndPercentageTerms) {
    struct Row { const char* text; bool ok; float relative, absolute; long consumed; int32_t lines; };
    // White space after a term counts only if another term or the end follows. "50%\r\n+ 10\n"
    // uses all 10 characters and 2 lines, while "50%\n x" goes back to just behind the percent
    // sign, with 3 characters and no line counted.
    const Row rows[] = {
        {"50%", true, 0.5f, 0, 3, 0},
        {"100% - 20", true, 1, -20, 9, 0},
        {"10 + 5 %", true, 0.05f, 10, 8, 0},
        {"25%x", true, 0.25f, 0, 3, 0},
        {"-50%", true, -0.5f, 0, 4, 0},
        {"12", true, 0, 12, 2, 0},
        {"50%\r\n+ 10\n", true, 0.5f, 10, 10, 2},
        {"50%\n x", true, 0.5f, 0, 3, 0},
        {"1e1%", true, 0.1f, 0, 4, 0},
        {"", false, 0, 0, 0, 0},
        {"%", false, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // A new scanner for each row keeps line counts from adding up across rows.
        DimensionScanner state;
        state.relative = 7;  // the parse starts both parts from 0
        state.absolute = 7;
        const char* cursor = row.text;
        bool ok = ParseUiExtent(state, cursor, row.text + std::strlen(row.text));
        EXPECT_EQ(ok, row.ok) << "'" << row.text << "'";
        // For a failed parse only the return value is checked; the row's other columns are not
        // read.
        if (!ok)
            continue;
        EXPECT_FLOAT_EQ(state.relative, row.relative) << "'" << row.text << "' relative";
        EXPECT_FLOAT_EQ(state.absolute, row.absolute) << "'" << row.text << "' absolute";
        EXPECT_EQ(cursor - row.text, row.consumed) << "'" << row.text << "' consumed";
        EXPECT_EQ(state.line, row.lines) << "'" << row.text << "' lines";
    }
}
