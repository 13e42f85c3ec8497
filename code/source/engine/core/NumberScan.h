// Text-to-number scanners over character ranges: integers, single-precision floats and UI extents.
#pragma once
#include <cstdint>

// Every range scanner reads [cursor, end), advances cursor over what it consumed, and returns
// true or false; on failure what was consumed stays consumed (callers that retry restore the
// cursor themselves). Blanks are tab, vertical tab, form feed and space; line ends are not blanks.
// Integer arithmetic is 32-bit and wraps; float arithmetic is single precision.

// Float scan state. The caller sets mantissa 0 and divisor 1; after a successful scan the number
// is mantissa / divisor, the exponent having been applied to the mantissa already.
struct FloatScan {
    float mantissa = 0;
    float divisor = 1;
    int32_t exponent = 0;

    // mantissa / divisor.
    float Value() const { return mantissa / divisor; }
};

// One or more decimal digits, each giving value = value x 10 + digit (wrapping); false with nothing
// consumed when the first character is not a digit or the range is empty.
bool ScanUnsigned(int32_t& value, const char*& cursor, const char* end);
// value = 0, an optional "-" or "+", then ScanUnsigned; after "-" the value is negated (wrapping).
// No blanks are skipped; false when no digit follows the sign (the sign stays consumed).
bool ScanInt(int32_t& value, const char*& cursor, const char* end);
// Blanks, an optional sign with the blanks after it, then ".digits", "inf", "nan" or digits with
// an optional fraction, then after digits an optional exponent ("e" or "E" and ScanInt; a missing
// exponent number still succeeds with the "e" consumed). A "-" flips the mantissa's sign bit.
bool ScanFloat(FloatScan& state, const char*& cursor, const char* end);

// UI extent state: a sum of absolute and percentage terms such as "100% - 20".
struct DimensionScanner {
    int32_t line = 0;        // line counter, advanced once per line end skipped between terms
    FloatScan number;
    float value = 0;         // the last number read
    float relative = 0;      // fraction of the parent: 50% is 0.5
    float absolute = 0;

    // value = mantissa / divisor of the number just read.
    void FinishNumber() { value = number.mantissa / number.divisor; }
    // Adds value / 100 to the relative part.
    void AddPercent() { relative += value / 100; }
    // Adds value to the absolute part.
    void AddAbsolute() { absolute += value; }
};

// A whole extent: a first term (false when it cannot be read), then further terms while they
// can be read, each a signed number optionally followed by "%"; blanks and line ends are skipped
// between terms. The cursor ends after the last readable term; what follows is ignored.
bool ParseUiExtent(DimensionScanner& state, const char*& cursor, const char* end);
// One further term with its own sign; on failure the cursor and line counter go back to where
// they were and the result is false.
bool ParseUiExtentTerm(DimensionScanner& state, const char*& cursor, const char* end);
