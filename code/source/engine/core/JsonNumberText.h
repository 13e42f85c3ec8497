// Number text of the JSON reader and writer: the reader's digit arithmetic, shared with the writer's
// exact form for magnitudes that the fixed-decimal text cannot hold.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/DecimalPower.h"

// The reader's accumulation of a number text: every digit goes into one double mantissa, fraction
// digits also multiply the divisor by 10, an exponent scales the mantissa by the double power of 10,
// and the value is mantissa / divisor. The writer replays the same arithmetic to prove that its
// exact form reads back bit for bit, so this is the one place where that arithmetic lives.
struct JsonNumberScan {
    double mantissa = 0.0;
    double divisor = 1.0;

    // One digit of the integer part.
    void IntegerDigit(int digit) { mantissa = mantissa * 10.0 + digit; }
    // One digit of the fraction.
    void FractionDigit(int digit) {
        mantissa = mantissa * 10.0 + digit;
        divisor = divisor * 10.0;
    }
    // A complete exponent.
    void ApplyExponent(int32_t exponent) { mantissa = mantissa * DecimalPower(exponent); }
    // The number read so far, negated after a "-".
    double Value(bool negative) const { return (negative ? -mantissa : mantissa) / divisor; }
};

// The divisor that n fraction digits give JsonNumberScan beyond the exact powers: 1 multiplied by 10
// n times in double precision (rounded step by step, infinite from 10^309 on).
double JsonFractionDivisorBeyondExact(uint32_t n);

// The powers of ten that a double holds exactly: every product of tens up to them is exact too.
constexpr double kJsonExactTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The divisor that n fraction digits give JsonNumberScan: 1 multiplied by 10 n times in double
// precision (exact up to 10^22, rounded step by step beyond, infinite from 10^309 on).
inline double JsonFractionDivisor(uint32_t n) {
    return n < 23 ? kJsonExactTens[n] : JsonFractionDivisorBeyondExact(n);
}

// JsonNumberScan with the digits gathered in a 64-bit integer for as long as the double mantissa
// would hold that very integer: a double holds every integer up to 2^53 exactly, so until then each
// of its steps (times 10, plus a digit) is exact and both forms agree. Past that the mantissa goes
// on in double precision, digit by digit; the divisor is the same product of tens. The result is
// the JsonNumberScan of the same digits, bit for bit.
struct JsonFastNumberScan {
    // Largest integer that can take another digit and stay at most 2^53.
    static const uint64_t kExactLimit = ((uint64_t(1) << 53) - 9) / 10;

    uint64_t digits = 0;
    double mantissa = 0.0;     // in use once exact is false
    uint32_t fractionDigits = 0;
    bool exact = true;

    void IntegerDigit(int digit) {
        if (exact && digits <= kExactLimit) {
            digits = digits * 10 + uint64_t(digit);
            return;
        }
        DoubleDigit(digit);
    }
    void FractionDigit(int digit) {
        IntegerDigit(digit);
        ++fractionDigits;
    }
    // The digits so far in the form of JsonNumberScan (an exponent is applied to that).
    JsonNumberScan Scan() const {
        JsonNumberScan scan;
        scan.mantissa = exact ? double(digits) : mantissa;
        scan.divisor = JsonFractionDivisor(fractionDigits);
        return scan;
    }

private:
    void DoubleDigit(int digit) {
        if (exact) {
            mantissa = double(digits);
            exact = false;
        }
        mantissa = mantissa * 10.0 + digit;
    }
};

// Exponents are accumulated up to this magnitude; more digits keep it there. Every power of ten beyond
// it is already zero or infinity in double precision, and the accumulator cannot overflow.
const int32_t kJsonExponentLimit = 100000;

// True when the fixed-decimal form of the writer (at most 20 characters, 12 decimals) cannot hold the
// finite value: magnitudes of 1e20 and more, and non-zero magnitudes below 1e-12. In line: the
// writer asks it for every number.
inline bool JsonNeedsExactForm(double value) {
    double magnitude = std::fabs(value);
    if (!(magnitude == magnitude) || magnitude == HUGE_VAL)
        return false;  // "nan" and "inf" have texts of their own
    return magnitude >= 1e20 || (magnitude != 0.0 && magnitude < 1e-12);
}

// True when the finite value lies below 1000 in magnitude and its fixed-decimal text (at most 15
// digits, 12 of them decimals, which the reader divides with one correct rounding) cannot give it
// back: no number of 12 decimals next to it does. The writer then goes straight to the exact form
// instead of making a text it would throw away; every other value has its fixed text tried.
inline bool JsonFixedTextCannotReadBack(double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1000.0))
        return false;
    // The fixed text's digits are within one of the rounded product.
    const double scaled = std::nearbyint(magnitude * 1e12);
    return scaled / 1e12 != magnitude && (scaled - 1.0) / 1e12 != magnitude && (scaled + 1.0) / 1e12 != magnitude;
}

// Longest text of FormatJsonExactNumber, without its NUL.
const uint32_t kJsonExactNumberMax = 120;

// Writes the finite, non-zero value as digits, an optional point and an exponent in the reader's
// dialect ("1e25", "-2.5e-13", "0.00000494065645841247e-300"), choosing the digits and their layout so
// that the reader's arithmetic gives back exactly this double. The shortest correctly rounded digits
// come first when they qualify, as a plain decimal ("0.6666666666666666") where the magnitude is one
// of the fixed-decimal form's. out receives a NUL-terminated text; returns its length.
uint32_t FormatJsonExactNumber(double value, char* out);

// The reader's value of a number text in the exact form (digits, optional point and fraction, optional
// exponent, optional leading "-"); used to verify candidates and by tests.
double ReadJsonNumberText(const char* text);
// The same for the n characters at text, which need no NUL after them.
double ReadJsonNumberText(const char* text, uint32_t n);
