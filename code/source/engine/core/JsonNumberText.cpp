// Exact number text for the JSON writer, verified against the reader's arithmetic.
#include "core/JsonNumberText.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Smallest decimal exponent whose power of ten is still a normal double with full precision;
// smaller scales go through the divisor instead (the reader's fraction digits).
const int32_t kLowestPowerExponent = -300;
// Most digits after the point in the layouts of the last resort.
const int32_t kMostFractionDigits = 60;
// Most zeros after the digits (negative counts of digits after the point) in those layouts.
const int32_t kMostTrailingZeros = 20;

// A value's leading decimal digits: value ~ d[0].d[1]d[2]... x 10^exponent.
struct DecimalDigits {
    char digits[24];
    int32_t count;
    int32_t exponent;
};

// The value rounded to count significant digits (1 to 17), correctly rounded by the C library.
void RoundToDigits(double magnitude, int32_t count, DecimalDigits& out) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(count - 1), magnitude);
    out.count = 0;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && out.count < 23)
            out.digits[out.count++] = *p;
    out.digits[out.count] = 0;
    int32_t exponent = 0;
    bool negative = false;
    if (*p == 'e')
        ++p;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p)
        exponent = exponent * 10 + (*p - '0');
    out.exponent = negative ? -exponent : exponent;
}

// The fewest leading digits that a correctly rounding reader takes back to the magnitude (the closest
// such digits where several qualify), without trailing zeros.
void ShortestDigits(double magnitude, DecimalDigits& out) {
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    out.count = 0;
    const char* p = text;
    for (; p < end.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && out.count < 23)
            out.digits[out.count++] = *p;
    while (out.count > 1 && out.digits[out.count - 1] == '0')
        --out.count;
    out.digits[out.count] = 0;
    int32_t exponent = 0;
    bool negative = false;
    if (p < end.ptr)
        ++p;   // the "e"
    if (p < end.ptr && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    for (; p < end.ptr; ++p)
        exponent = exponent * 10 + (*p - '0');
    out.exponent = negative ? -exponent : exponent;
}

// Appends the decimal text of a small integer.
char* AppendInt(char* out, int32_t value) {
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char reversed[12];
    int32_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *out++ = reversed[--n];
    return out;
}

// The text "digits with fractionDigits of them after the point, times 10^exponent" in the reader's
// dialect; fractionDigits may exceed the digit count (leading zeros after "0.").
uint32_t ComposeText(bool negative, const char* digits, int32_t count, int32_t fractionDigits, int32_t exponent,
                     char* out) {
    char* p = out;
    if (negative)
        *p++ = '-';
    if (fractionDigits <= 0) {
        std::memcpy(p, digits, count);
        p += count;
        for (int32_t i = fractionDigits; i < 0; ++i)
            *p++ = '0';
    } else if (fractionDigits < count) {
        std::memcpy(p, digits, count - fractionDigits);
        p += count - fractionDigits;
        *p++ = '.';
        std::memcpy(p, digits + count - fractionDigits, fractionDigits);
        p += fractionDigits;
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int32_t i = count; i < fractionDigits; ++i)
            *p++ = '0';
        std::memcpy(p, digits, count);
        p += count;
    }
    if (exponent != 0) {
        *p++ = 'e';
        p = AppendInt(p, exponent);
    }
    *p = 0;
    return static_cast<uint32_t>(p - out);
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The reader's value of "digits with fractionDigits of them after the point, times 10^exponent",
// computed as the reader would from that text (ComposeText).
double ReadDigits(bool negative, const char* digits, int32_t count, int32_t fractionDigits, int32_t exponent) {
    JsonFastNumberScan fast;
    int32_t integerDigits = fractionDigits <= 0 ? count : (fractionDigits < count ? count - fractionDigits : 0);
    for (int32_t i = 0; i < integerDigits; ++i)
        fast.IntegerDigit(digits[i] - '0');
    for (int32_t i = fractionDigits; i < 0; ++i)
        fast.IntegerDigit(0);
    for (int32_t i = count; i < fractionDigits; ++i)
        fast.FractionDigit(0);
    for (int32_t i = integerDigits; i < count; ++i)
        fast.FractionDigit(digits[i] - '0');
    JsonNumberScan scan = fast.Scan();
    if (exponent != 0)
        scan.ApplyExponent(exponent);
    return scan.Value(negative);
}

// The layouts worth trying for digits x 10^scale, as counts of digits after the point: scientific
// ("d.ddde-X") first, then the digits as an integer with an exponent, and for the tiniest values a
// fraction under the lowest full-precision power of ten. Each takes another path through the reader's
// roundings. Returns how many were stored.
int32_t ChooseLayouts(int32_t count, int32_t scale, int32_t* fractionDigits) {
    int32_t n = 0;
    int64_t scientific = static_cast<int64_t>(scale) + count - 1;
    if (scientific >= kLowestPowerExponent && scientific <= 308)
        fractionDigits[n++] = count - 1;
    if (count > 1 && scale >= kLowestPowerExponent && scale <= 308)
        fractionDigits[n++] = 0;
    if (scale < kLowestPowerExponent)
        fractionDigits[n++] = kLowestPowerExponent - scale;
    // Halfway layouts give the walk below further rounding paths.
    if (count > 2 && scale + count / 2 >= kLowestPowerExponent && scale + count / 2 <= 308)
        fractionDigits[n++] = count / 2;
    return n;
}

// The text closest to the value among those tried, for the last resort.
struct ClosestText {
    double error = HUGE_VAL;
    char text[kJsonExactNumberMax + 1];
    uint32_t length = 0;
};

// Walks the digit strings of start's length next to start (value = digits x 10^scale), in one layout,
// towards the value until one reads back as the value or the walk passes it.
bool WalkTowards(double value, const DecimalDigits& start, int32_t fractionDigits, ClosestText& closest, char* out,
                 uint32_t& length) {
    bool negative = value < 0;
    double magnitude = std::fabs(value);
    int32_t count = start.count;
    int32_t exponent = start.exponent - (count - 1) + fractionDigits;
    uint64_t lowest = 1, digits = 0;
    for (int32_t i = 0; i < count; ++i) {
        digits = digits * 10 + static_cast<uint64_t>(start.digits[i] - '0');
        lowest = i ? lowest * 10 : 1;
    }
    uint64_t highest = lowest * 10 - 1;
    char text[24];
    std::memcpy(text, start.digits, count);
    double read = std::fabs(ReadDigits(negative, text, count, fractionDigits, exponent));
    int64_t direction = read < magnitude ? 1 : -1;
    for (int32_t step = 0; step < 400; ++step) {
        if (read == magnitude) {
            length = ComposeText(negative, text, count, fractionDigits, exponent, out);
            return true;
        }
        if (std::fabs(read - magnitude) < closest.error) {
            closest.error = std::fabs(read - magnitude);
            closest.length = ComposeText(negative, text, count, fractionDigits, exponent, closest.text);
        }
        if ((direction > 0) != (read < magnitude))
            return false;  // passed the value: this layout cannot land on it
        digits += direction;
        if (digits < lowest || digits > highest)
            return false;
        uint64_t rest = digits;
        for (int32_t k = count - 1; k >= 0; --k, rest /= 10)
            text[k] = static_cast<char>('0' + rest % 10);
        read = std::fabs(ReadDigits(negative, text, count, fractionDigits, exponent));
    }
    return false;
}

}  // namespace

uint32_t FormatJsonExactNumber(double value, char* out) {
    double magnitude = std::fabs(value);
    bool negative = value < 0;
    uint32_t length = 0;
    int32_t layouts[4];
    // The shortest digits that name the value are the most readable; try them as they are.
    DecimalDigits digits;
    ShortestDigits(magnitude, digits);
    int32_t scale = digits.exponent - (digits.count - 1);
    // Within the magnitudes of the fixed-decimal form a plain decimal reads best, when it reads back.
    if (magnitude >= 1e-12 && magnitude < 1e20 &&
        SameBits(ReadDigits(negative, digits.digits, digits.count, -scale, 0), value))
        return ComposeText(negative, digits.digits, digits.count, -scale, 0, out);
    int32_t n = ChooseLayouts(digits.count, scale, layouts);
    for (int32_t i = 0; i < n; ++i) {
        int32_t exponent = scale + layouts[i];
        if (SameBits(ReadDigits(negative, digits.digits, digits.count, layouts[i], exponent), value))
            return ComposeText(negative, digits.digits, digits.count, layouts[i], exponent, out);
    }
    // The reader rounds more than once; walk the neighbours of the correctly rounded 17 digits, in
    // the usual layouts, then in other splits of the scale between the exponent and the divisor.
    DecimalDigits full;
    RoundToDigits(magnitude, 17, full);
    scale = full.exponent - 16;
    ClosestText closest;
    n = ChooseLayouts(17, scale, layouts);
    for (int32_t i = 0; i < n; ++i)
        if (WalkTowards(value, full, layouts[i], closest, out, length))
            return length;
    for (int32_t fractionDigits = -kMostTrailingZeros; fractionDigits <= kMostFractionDigits; ++fractionDigits) {
        int64_t exponent = static_cast<int64_t>(scale) + fractionDigits;
        if (exponent >= kLowestPowerExponent && exponent <= 308 &&
            WalkTowards(value, full, fractionDigits, closest, out, length))
            return length;
    }
    // A few values within a factor of ten of the largest double have no such text: the reader's
    // last multiplication steps over them. The nearest text found is one unit in the last place off.
    std::memcpy(out, closest.text, closest.length + 1);
    return closest.length;
}

double JsonFractionDivisorBeyondExact(uint32_t n) {
    // Products of tens in the order the digits make them; the last entries are already infinite.
    struct Table {
        double divisors[330];
        Table() {
            divisors[0] = 1.0;
            for (uint32_t i = 1; i < 330; ++i)
                divisors[i] = divisors[i - 1] * 10.0;
        }
    };
    static const Table table;
    return table.divisors[n < 330 ? n : 329];
}

double ReadJsonNumberText(const char* text) { return ReadJsonNumberText(text, uint32_t(std::strlen(text))); }

double ReadJsonNumberText(const char* text, uint32_t n) {
    const char* end = text + n;
    auto digit = [&] { return text < end && *text >= '0' && *text <= '9'; };
    JsonFastNumberScan digits;
    bool negative = text < end && *text == '-';
    if (negative)
        ++text;
    for (; digit(); ++text)
        digits.IntegerDigit(*text - '0');
    if (text < end && *text == '.')
        for (++text; digit(); ++text)
            digits.FractionDigit(*text - '0');
    JsonNumberScan scan = digits.Scan();
    if (text < end && (*text == 'e' || *text == 'E')) {
        ++text;
        bool negativeExponent = text < end && *text == '-';
        if (text < end && (*text == '-' || *text == '+'))
            ++text;
        if (digit()) {
            int32_t exponent = 0;
            for (; digit(); ++text)
                if (exponent < kJsonExponentLimit)
                    exponent = exponent * 10 + (*text - '0');
            scan.ApplyExponent(negativeExponent ? -exponent : exponent);
        }
    }
    return scan.Value(negative);
}
