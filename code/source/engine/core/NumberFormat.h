// Number-to-text formatters sharing one digit engine; results live in per-thread text buffers.
#pragma once
#include <cstdint>

class String;

// Parameters shared by the formatters:
// - unit: place value of the first digit written (1 for plain numbers, 100 writes at least three
//   digits); it is raised by the base until the first digit is below the base, so it is a minimum;
// - digits: most characters the digit engine writes, point included; -n pads to n characters
//   with leading zeros (unit x base^(n - 1));
// - decimals: n > 0 at most n fraction digits without trailing zeros; -n exactly n; 0 none;
// - sign: text written before a negative value's magnitude (null writes nothing).
// The first dropped digit rounds half up. Each formatter returns NUL-terminated text that stays
// valid until the calling thread formats again; "nan", "inf" and "" are static texts.

// Unsigned 32-bit value in base 10.
const char* FormatUInt(uint32_t value, uint32_t unit = 1, int32_t digits = 10);
// Signed 32-bit value in base 10; a negative value writes the sign and then its magnitude.
const char* FormatInt(int32_t value, uint32_t unit = 1, int32_t digits = 10, int32_t decimals = 0,
                      const char* sign = "-");
// "nan", "inf", sign + "inf", or FormatFloatFinite.
const char* FormatFloat(float value, float unit = 1, int32_t digits = 9, int32_t decimals = 6,
                        const char* sign = "-");
// "nan", "inf", sign + "inf", or FormatDoubleFinite.
const char* FormatDouble(double value, double unit = 1, int32_t digits = 17, int32_t decimals = 6,
                         const char* sign = "-");
// A finite float; below zero the sign then the magnitude (negative zero writes no sign).
const char* FormatFloatFinite(float value, float unit = 1, int32_t digits = 9, int32_t decimals = 6,
                              const char* sign = "-");
// A finite double; below zero the sign then the magnitude (negative zero writes no sign).
const char* FormatDoubleFinite(double value, double unit = 1, int32_t digits = 17, int32_t decimals = 6,
                               const char* sign = "-");
// Unsigned 32-bit value in lower-case base 16.
const char* FormatHex(uint32_t value, uint32_t unit = 1, int32_t digits = 8);
// Unsigned 64-bit value in lower-case base 16.
const char* FormatHex64(uint64_t value, uint64_t unit = 1, int32_t digits = 20);
// Room that WriteDoubleText needs: a sign, a carry's "1" and 40 characters.
const uint32_t kDoubleTextMax = 42;
// The text of FormatDouble(value, 1, maxChars, decimals, "-") for a finite value and maxChars of up
// to 40 (more count as 40), written to out (kDoubleTextMax characters of room, no NUL) instead of
// the thread's buffer; returns its length.
uint32_t WriteDoubleText(char* out, double value, uint32_t maxChars, int32_t decimals);
// The text of FormatInt(value, 1, 10, 0, "-") written to out (11 characters of room, no NUL) instead
// of the thread's buffer; returns its length.
uint32_t WriteIntText(char* out, int32_t value);
// Frees every thread's text buffer (engine teardown); a later call makes a fresh one.
void ReleaseNumberTextBuffers();

// The digit engine: appends at most maxChars characters (one more when rounding carries past
// the first digit) of value to out in the given base (2 to 16) with alphabet, starting at the
// place value unit; returns the new length. Zero writes "0" for every place from unit down to 1;
// negative, NaN and infinite values write nothing.
uint32_t AppendIntDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                         const char* alphabet, int32_t value, uint32_t unit);
uint32_t AppendUIntDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                          const char* alphabet, uint32_t value, uint32_t unit);
uint32_t AppendUInt64Digits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                            const char* alphabet, uint64_t value, uint64_t unit);
uint32_t AppendFloatDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                           const char* alphabet, float value, float unit);
uint32_t AppendDoubleDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                            const char* alphabet, double value, double unit);
// AppendDoubleDigits always through the general steps, never its decimal shortcut; the reference
// that the shortcut is checked against.
uint32_t AppendDoubleDigitsGeneral(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                                   const char* alphabet, double value, double unit);

// Lower-case digits of every base the formatters use.
extern const char kDigitAlphabet[17];
