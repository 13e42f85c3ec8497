// Decimal integer, float and UI extent scanners, and the StringView number conversions.
#include "core/NumberScan.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/DecimalPower.h"
#include "core/String.h"

namespace {

// Line feed and carriage return are left out, so SkipBlanks stops at a line end and a number
// cannot be split from its sign by one. Only SkipBlanksAndLineEnds crosses lines, because it has
// to count them.
bool IsBlank(char c) {
    return c == 9 || c == 11 || c == 12 || c == 32;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void SkipBlanks(const char*& cursor, const char* end) {
    while (cursor < end && IsBlank(*cursor))
        ++cursor;
}

// Blanks and line ends ("\n", "\r\n", a lone "\r"), one line counted per line end; NUL bytes
// right after a line end are skipped with it.
void SkipBlanksAndLineEnds(int32_t& line, const char*& cursor, const char* end) {
    while (cursor < end) {
        char c = *cursor;
        if (IsBlank(c)) {
            ++cursor;
            continue;
        }
        if (c != '\n' && c != '\r')
            return;
        ++cursor;
        // Joining the "\n" to a preceding "\r" makes "\r\n" count as one line; the reverse order
        // "\n\r" counts as two.
        if (c == '\r' && cursor < end && *cursor == '\n')
            ++cursor;
        // The addition goes through unsigned so that a counter at its maximum wraps instead of
        // overflowing a signed integer.
        line = int32_t(uint32_t(line) + 1);
        // NUL bytes are skipped only here. One met anywhere else is neither a blank nor a line
        // end, so it ends the skipping.
        while (cursor < end && *cursor == 0)
            ++cursor;
    }
}

// Consumes the literal letters; false at the first one missing (the matched ones stay consumed).
bool MatchLetters(const char* letters, const char*& cursor, const char* end) {
    for (; *letters; ++letters) {
        if (cursor >= end || *cursor != *letters)
            return false;
        ++cursor;
    }
    return true;
}

}  // namespace

// The digits are appended to whatever value already holds: with 12 on entry, "34" gives 1234. A
// caller that wants the plain number must set value to 0 first, as ScanInt does.
bool ScanUnsigned(int32_t& value, const char*& cursor, const char* end) {
    if (cursor >= end || !IsDigit(*cursor))
        return false;
    uint32_t v = uint32_t(value);  // unsigned, so overflow wraps instead of being undefined
    while (cursor < end && IsDigit(*cursor))
        v = v * 10 + uint32_t(*cursor++ - '0');
    // Values above the signed range come out negative: "3000000000" gives -1294967296.
    value = int32_t(v);
    return true;
}

bool ScanInt(int32_t& value, const char*& cursor, const char* end) {
    value = 0;
    bool negative = false;
    if (cursor < end && (*cursor == '-' || *cursor == '+'))
        negative = *cursor++ == '-';
    if (!ScanUnsigned(value, cursor, end))
        return false;
    // Negating in unsigned arithmetic keeps "-2147483648" defined: the digits wrap to the lowest
    // int32_t, whose negation is itself.
    if (negative)
        value = int32_t(0u - uint32_t(value));
    return true;
}

// Digits before and after the point all go into the mantissa, and the divisor grows tenfold per
// fraction digit, so "12.5" ends as 125 and 10. Both build on the values passed in, which is why
// they must start at 0 and 1. A failed scan may leave the state partly changed.
bool ScanFloat(FloatScan& state, const char*& cursor, const char* end) {
    SkipBlanks(cursor, end);
    bool negative = false;
    if (cursor < end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor++ == '-';
        SkipBlanks(cursor, end);
    }
    if (cursor >= end)
        return false;
    bool hasDigits = true;
    char first = *cursor;
    if (first == '.') {
        ++cursor;
        // A leading point needs a digit after it, whereas the branch for leading digits also
        // accepts "5." and leaves the divisor at 1.
        if (cursor >= end || !IsDigit(*cursor))
            return false;
        for (; cursor < end && IsDigit(*cursor); ++cursor) {
            state.divisor = state.divisor * 10.0f;
            state.mantissa = state.mantissa * 10.0f + float(*cursor - '0');
        }
    } else if (first == 'i') {
        ++cursor;
        if (!MatchLetters("nf", cursor, end))
            return false;
        state.mantissa = std::numeric_limits<float>::infinity();
        // Without digits the exponent step is skipped, so an "e" right after "inf" or "nan" stays
        // unread.
        hasDigits = false;
    } else if (first == 'n') {
        ++cursor;
        if (!MatchLetters("an", cursor, end))
            return false;
        state.mantissa = std::numeric_limits<float>::quiet_NaN();
        hasDigits = false;
    } else {
        if (!IsDigit(first))
            return false;
        for (; cursor < end && IsDigit(*cursor); ++cursor)
            state.mantissa = state.mantissa * 10.0f + float(*cursor - '0');
        if (cursor < end && *cursor == '.') {
            ++cursor;
            for (; cursor < end && IsDigit(*cursor); ++cursor) {
                state.divisor = state.divisor * 10.0f;
                state.mantissa = state.mantissa * 10.0f + float(*cursor - '0');
            }
        }
    }
    if (hasDigits && cursor < end && (*cursor == 'e' || *cursor == 'E')) {
        ++cursor;
        // A zero mantissa stays zero: 0 x an overflowing power would otherwise give NaN.
        if (ScanInt(state.exponent, cursor, end) && state.mantissa != 0)
            state.mantissa = state.mantissa * DecimalPowerFloat(state.exponent);
    }
    // Working on the sign bit rather than comparing with zero lets "-0" become negative zero and
    // gives NaN a sign too.
    if (negative)
        state.mantissa = std::copysign(state.mantissa, std::signbit(state.mantissa) ? 1.0f : -1.0f);
    return true;
}

// Saves the line counter and cursor before skipping, because line ends may be crossed and counted
// before it turns out that no number follows.
bool ParseUiExtentTerm(DimensionScanner& state, const char*& cursor, const char* end) {
    int32_t line = state.line;
    const char* start = cursor;
    SkipBlanksAndLineEnds(state.line, cursor, end);
    // ScanFloat accumulates, so the previous term's mantissa and divisor must be cleared. The
    // exponent needs no reset because ScanInt zeroes it before reading.
    state.number.mantissa = 0;
    state.number.divisor = 1;
    if (!ScanFloat(state.number, cursor, end)) {
        state.line = line;
        cursor = start;
        return false;
    }
    state.FinishNumber();
    // These blanks and line ends are consumed whether or not a "%" follows, so the sign may stand
    // apart from its number.
    SkipBlanksAndLineEnds(state.line, cursor, end);
    if (cursor < end && *cursor == '%') {
        ++cursor;
        state.AddPercent();
    } else {
        state.AddAbsolute();
    }
    return true;
}

// Both sums restart here, but the line counter carries on from the caller's value. The first
// number may follow blanks but not a line end, since only ScanFloat runs before it; later terms
// may start on a new line.
bool ParseUiExtent(DimensionScanner& state, const char*& cursor, const char* end) {
    state.relative = 0;
    state.absolute = 0;
    int32_t line = state.line;
    state.number.mantissa = 0;
    state.number.divisor = 1;
    if (!ScanFloat(state.number, cursor, end)) {
        state.line = line;
        return false;
    }
    state.FinishNumber();
    SkipBlanksAndLineEnds(state.line, cursor, end);
    if (cursor < end && *cursor == '%') {
        ++cursor;
        state.AddPercent();
    } else {
        state.AddAbsolute();
    }
    // The loop ends because each accepted term consumes at least one character. "50% + 10 - 4"
    // gives relative 0.5 and absolute 6. The sign between terms is optional, so "10 20" adds up to
    // 30.
    while (ParseUiExtentTerm(state, cursor, end)) {
    }
    return true;
}

namespace {

// The viewed characters as a range: a String's whole length, a text up to its NUL.
bool ViewRange(const StringView& view, const char*& begin, const char*& end) {
    if (const String* s = view.Str()) {
        begin = s->Data();
        end = begin + s->Length();
        return true;
    }
    // With neither a String nor a text, begin and end stay unset, so callers must return before
    // using them.
    if (!view.Text())
        return false;
    begin = view.Text();
    end = begin + std::strlen(begin);
    return true;
}

}  // namespace

float StringView::ToFloat() const {
    const char* cursor;
    const char* end;
    if (!ViewRange(*this, cursor, end))
        return 0;
    // A fresh state already holds the mantissa 0 and divisor 1 that ScanFloat builds on.
    FloatScan state;
    if (!ScanFloat(state, cursor, end))
        return 0;
    return state.Value();
}

// Reads an optional "+" and digits without skipping blanks, so "-5" and " 5" both give 0. Text
// after the digits is ignored, and larger values wrap modulo 2^32.
uint32_t StringView::ToUnsigned() const {
    const char* cursor;
    const char* end;
    if (!ViewRange(*this, cursor, end))
        return 0;
    if (cursor < end && *cursor == '+')
        ++cursor;
    if (cursor >= end || !IsDigit(*cursor))
        return 0;
    uint32_t value = 0;
    for (; cursor < end && IsDigit(*cursor); ++cursor)
        value = value * 10 + uint32_t(*cursor - '0');
    return value;
}

int32_t StringView::ToInt() const {
    const char* cursor;
    const char* end;
    if (!ViewRange(*this, cursor, end))
        return 0;
    int32_t value = 0;
    // The result can be ignored: ScanInt sets value to 0 first, and a failed scan leaves it there.
    ScanInt(value, cursor, end);
    return value;
}

double StringView::ToDouble() const {
    const char* cursor;
    const char* end;
    if (!ViewRange(*this, cursor, end))
        return 0;
    SkipBlanks(cursor, end);
    bool negative = false;
    if (cursor < end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
        SkipBlanks(cursor, end);
    }
    double m = 0, divisor = 1;
    if (cursor < end && *cursor == 'i') {
        if (!MatchLetters("inf", cursor, end))
            return 0;
        m = std::numeric_limits<double>::infinity();
    } else if (cursor < end && *cursor == 'n') {
        if (!MatchLetters("nan", cursor, end))
            return 0;
        m = std::numeric_limits<double>::quiet_NaN();
    } else {
        // Records whether either side of the point had a digit, so ".5" and "5." are numbers while
        // a lone "." gives 0.
        bool digits = false;
        for (; cursor < end && IsDigit(*cursor); ++cursor, digits = true)
            m = m * 10 + (*cursor - '0');
        if (cursor < end && *cursor == '.') {
            ++cursor;
            for (; cursor < end && IsDigit(*cursor); ++cursor, digits = true) {
                m = m * 10 + (*cursor - '0');
                divisor = divisor * 10;
            }
        }
        if (!digits)
            return 0;
        if (cursor < end && (*cursor == 'e' || *cursor == 'E')) {
            ++cursor;
            int32_t exponent = 0;
            // When no exponent number follows the "e", the mantissa is kept as read, so "2em"
            // gives 2.
            if (ScanInt(exponent, cursor, end))
                m = m * DecimalPower(exponent);
        }
    }
    // Dividing once at the end avoids adding up inexact tenths: "0.25" is computed as 25 / 100.
    double value = m / divisor;
    return negative ? -value : value;
}
