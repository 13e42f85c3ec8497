// The digit engine (place value, character limit, decimals, round half up) and the formatters.
#include "core/NumberFormat.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/HashMap.h"
#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "core/String.h"

const char kDigitAlphabet[17] = "0123456789abcdef";

namespace {

// Place-value arithmetic of the engine: integers in their own width, floats and doubles in their
// own precision so that results match bit for bit.
template <typename N>
struct IntegerPlaces {
    static bool IsZero(N value) { return value == 0; }
    static bool IsWritable(N value) { return value > 0; }
    static N UsableUnit(N unit) { return unit == 0 ? 1 : unit; }
    // The digit at unit, false when it is not below the base.
    static bool Digit(N value, N unit, uint32_t base, uint32_t& digit) {
        N q = value / unit;
        if (q >= base)
            return false;
        digit = uint32_t(q);
        return true;
    }
    static bool CanRaise(N unit, uint32_t base) { return unit <= std::numeric_limits<N>::max() / base; }
    // Raises the unit until the digit at it is below the base: value / unit >= base exactly when
    // value / base >= unit, so one division serves every step.
    static N RaiseUnit(N value, N unit, uint32_t base) {
        N top = value / base;
        while (unit <= top)
            unit *= base;
        return unit;
    }
    static bool AboveOne(N unit) { return unit > 1; }
    static bool IsOne(N unit) { return unit == 1; }
    static bool AtLeastOne(N unit) { return unit >= 1; }
};

template <typename N>
struct FloatingPlaces {
    static bool IsZero(N value) { return value == 0; }
    static bool IsWritable(N value) { return value > 0 && value <= std::numeric_limits<N>::max(); }
    static N UsableUnit(N unit) { return unit > 0 && unit <= std::numeric_limits<N>::max() ? unit : N(1); }
    // The truncated quotient; one that does not fit a signed 32-bit integer counts as too large
    // (the range test comes before the conversion, which would be undefined otherwise).
    static bool Digit(N value, N unit, uint32_t base, uint32_t& digit) {
        N q = value / unit;
        if (!(q < N(2147483648.0)))
            return false;
        int32_t d = q > 0 ? int32_t(q) : 0;  // a rounding remainder just below zero reads as 0
        if (uint32_t(d) >= base)
            return false;
        digit = uint32_t(d);
        return true;
    }
    static bool CanRaise(N unit, uint32_t base) { return unit <= std::numeric_limits<N>::max() / N(base); }
    // The unit as it is: the loop in the engine raises it digit by digit, as rounding decides.
    static N RaiseUnit(N, N unit, uint32_t) { return unit; }
    static bool AboveOne(N unit) { return unit > 1; }
    static bool IsOne(N unit) { return unit == 1; }
    static bool AtLeastOne(N unit) { return unit >= 1; }
};

template <typename N> struct PlacesOf;
template <> struct PlacesOf<uint32_t> { typedef IntegerPlaces<uint32_t> Type; };
template <> struct PlacesOf<uint64_t> { typedef IntegerPlaces<uint64_t> Type; };
template <> struct PlacesOf<float> { typedef FloatingPlaces<float> Type; };
template <> struct PlacesOf<double> { typedef FloatingPlaces<double> Type; };

// Window on the end of a String that the engine writes into; the String grows in steps and is
// cut to the written length at the end, so a reused buffer costs no allocation.
class DigitWriter {
public:
    explicit DigitWriter(String& target) : out(target), first(target.Length()), length(first), room(first) {}
    ~DigitWriter() { out.Resize(length); }

    uint32_t First() const { return first; }
    uint32_t Length() const { return length; }
    char* Chars() { return out.Data(); }
    void Put(char c) {
        if (length == room)
            Grow();
        text[length++] = c;
    }
    void Cut(uint32_t n) { length = n; }
    // Inserts c before the first character this writer wrote.
    void InsertFirst(char c) {
        Put(c);
        std::memmove(text + first + 1, text + first, length - first - 1);
        text[first] = c;
    }

private:
    void Grow() {
        uint64_t wanted = uint64_t(room - first) * 2 + 32 + first;
        room = wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(wanted);
        out.Resize(room);
        text = out.Data();
    }

    String& out;
    char* text = nullptr;
    uint32_t first;   // length of out before this call
    uint32_t length;  // characters valid so far
    uint32_t room;    // characters available in text
};

int32_t AlphabetIndex(const char* alphabet, uint32_t base, char c) {
    for (uint32_t i = 0; i < base; ++i)
        if (alphabet[i] == c)
            return int32_t(i);
    return -1;
}

// Rounds the written text at the dropped digit d: below half the base it stays (an unfixed
// fraction loses its trailing zeros and point), otherwise a carry walks back from the end.
void RoundAt(DigitWriter& w, uint32_t d, uint32_t base, const char* alphabet, bool inFraction, bool fixed) {
    char* text = w.Chars();
    uint32_t first = w.First();
    if (d < base / 2) {
        if (inFraction && !fixed) {
            uint32_t n = w.Length();
            while (n > first && text[n - 1] == alphabet[0])
                --n;
            if (n > first && text[n - 1] == '.')
                --n;
            w.Cut(n);
        }
        return;
    }
    if (w.Length() == first)
        return;  // a limit of 0 characters: nothing was written that could carry
    bool fraction = inFraction;
    for (uint32_t i = w.Length(); i > first; --i) {
        char c = text[i - 1];
        if (c == '.') {
            if (!fixed)  // the fraction digits behind it were all carried away already
                w.Cut(i - 1);
            fraction = false;
            continue;
        }
        int32_t index = AlphabetIndex(alphabet, base, c);
        if (index >= 0 && uint32_t(index) + 1 < base) {
            text[i - 1] = alphabet[index + 1];
            return;
        }
        text[i - 1] = alphabet[0];
        if (fraction && !fixed)
            w.Cut(i - 1);
    }
    w.InsertFirst(alphabet[1]);
}

// The engine itself. padPlaces multiplies the unit by the base that many times first (the
// formatters' leading zeros); places beyond the type's range are written as zeros directly.
template <typename N>
uint32_t AppendDigitsCore(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                          const char* alphabet, N value, N unit, uint32_t padPlaces) {
    typedef typename PlacesOf<N>::Type Places;
    DigitWriter w(out);
    if (base < 2 || base > 16)
        base = 10;
    if (!alphabet)
        alphabet = kDigitAlphabet;
    uint64_t end = uint64_t(w.First()) + maxChars;
    uint32_t limit = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
    unit = Places::UsableUnit(unit);
    uint32_t highZeros = 0;
    for (uint32_t i = 0; i < padPlaces; ++i) {
        if (!Places::CanRaise(unit, base)) {
            highZeros = padPlaces - i;
            break;
        }
        unit = unit * N(base);
    }

    if (!Places::IsZero(value) && !Places::IsWritable(value))
        return w.Length();  // negative, NaN and infinite values write nothing
    for (; highZeros > 0 && w.Length() < limit; --highZeros)
        w.Put(alphabet[0]);
    if (Places::IsZero(value)) {
        if (highZeros == 0)
            for (; w.Length() < limit && Places::AtLeastOne(unit); unit = unit / N(base))
                w.Put(alphabet[0]);
        return w.Length();
    }
    if (highZeros > 0)
        return w.Length();  // the limit fell among zero places

    bool fixed = decimals < 0;
    uint32_t remaining = decimals < 0 ? 0u - uint32_t(decimals) : uint32_t(decimals);
    bool inFraction = false;
    unit = Places::RaiseUnit(value, unit, base);
    for (;;) {
        uint32_t digit;
        while (!Places::Digit(value, unit, base, digit)) {
            if (!Places::CanRaise(unit, base))
                return w.Length();
            unit = unit * N(base);
        }
        if (w.Length() >= limit || (inFraction && remaining == 0)) {
            RoundAt(w, digit, base, alphabet, inFraction, fixed);
            return w.Length();
        }
        w.Put(alphabet[digit]);
        value = value - N(digit) * unit;
        if (Places::IsZero(value) && !Places::AboveOne(unit) && !fixed)
            return w.Length();
        bool wasFraction = inFraction;
        if (!inFraction && Places::IsOne(unit) && w.Length() < limit) {
            w.Put('.');
            inFraction = true;
        }
        if (Places::AboveOne(unit))
            unit = unit / N(base);
        else
            value = value * N(base);
        if (wasFraction)
            --remaining;
    }
}

// Most characters the decimal shortcut below writes; longer limits take the general engine.
const uint32_t kDecimalShortcutChars = 40;
// Integers below this are exact doubles, and their digits come out of the engine exactly.
const double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// True when the engine's digits of a double may be taken from AppendDecimalDouble: base 10 with
// the plain digits, from unit 1, no leading zeros, and a finite positive value.
bool IsDecimalShortcut(uint32_t maxChars, uint32_t base, const char* alphabet, double value, double unit) {
    return base == 10 && unit == 1.0 && maxChars <= kDecimalShortcutChars && value > 0 &&
           value <= std::numeric_limits<double>::max() &&
           (!alphabet || alphabet == kDigitAlphabet || std::memcmp(alphabet, "0123456789", 10) == 0);
}

// The digits of an integer below 2^53 into text; returns their count. The engine writes the same
// unless its decimals are fixed: every quotient by a power of ten up to 10^15 truncates to the exact
// decimal digit, and each subtraction is exact, so it stops after the units digit without a point.
uint32_t WriteExactInteger(char* text, uint64_t value) {
    char reversed[20];
    uint32_t n = 0;
    do {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32_t i = 0; i < n; ++i)
        text[i] = reversed[n - 1 - i];
    return n;
}

// Rounds the text of AppendDecimalDouble at the dropped digit as RoundAt does: below 5 it stays (an
// unfixed fraction loses its trailing zeros and point), otherwise a carry walks back from the end and
// a carry past the first digit puts a "1" before it (text[-1] is free for it). Returns the new start.
char* RoundDecimalText(char* text, uint32_t& length, uint32_t digit, bool inFraction, bool fixed) {
    if (digit < 5) {
        if (inFraction && !fixed) {
            while (length > 0 && text[length - 1] == '0')
                --length;
            if (length > 0 && text[length - 1] == '.')
                --length;
        }
        return text;
    }
    if (length == 0)
        return text;  // a limit of 0 characters: nothing was written that could carry
    bool fraction = inFraction;
    for (uint32_t i = length; i > 0; --i) {
        char c = text[i - 1];
        if (c == '.') {
            if (!fixed)  // the fraction digits behind it were all carried away already
                length = i - 1;
            fraction = false;
            continue;
        }
        if (c != '9') {
            ++text[i - 1];
            return text;
        }
        text[i - 1] = '0';
        if (fraction && !fixed)
            length = i - 1;
    }
    *--text = '1';
    ++length;
    return text;
}

// The count of decimal digits of value (1 for 0), without a loop whose end the processor cannot
// foresee: the bit length gives the count or one less (bits x 1233 / 4096 is bits x log10(2) rounded
// down), and one comparison with the power of ten settles it.
inline uint32_t DecimalDigits(uint32_t value) {
    static const uint32_t kTens[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    uint32_t bits = 32 - uint32_t(__builtin_clz(value | 1));
    uint32_t below = (bits * 1233) >> 12;
    return below + ((value | 1) >= kTens[below] ? 1 : 0);
}

// The two digits of every number below 100, in order.
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the last count decimal digits of value to out, with leading zeros.
inline void WriteDigitRun(char* out, uint32_t value, uint32_t count) {
    char* p = out + count;
    for (; count >= 2; count -= 2) {
        uint32_t pair = value % 100 * 2;
        value /= 100;
        p -= 2;
        p[0] = kPairs[pair];
        p[1] = kPairs[pair + 1];
    }
    if (count)
        *--p = char('0' + value % 10);
}

// A value in [0, 10] held as m / 2^shift, stepping as the engine's fraction digits step it in double
// precision, but in integer arithmetic, where each step is a few cycles instead of a chain of
// conversions and floating-point operations. Dropping the integer part is exact in doubles too; the
// product by 10 is rounded here as the double multiplication rounds it: to 53 significant bits, to
// nearest with ties to even. m stays below 2^57, so 64 bits hold every step.
class FractionSteps {
public:
    // The value x (finite, 0 <= x <= 10) exactly.
    explicit FractionSteps(double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        uint32_t biased = uint32_t(bits >> 52);
        m = bits & kFractionMask;
        shift = 1074;  // subnormal: m x 2^-1074
        if (biased != 0) {
            m |= kHiddenBit;
            shift = 1075 - biased;
        }
        // Without trailing zeros the products stay below 2^53 for longer and need no rounding.
        if (m != 0) {
            uint32_t zeros = uint32_t(__builtin_ctzll(m));
            if (zeros > shift)
                zeros = shift;
            m >>= zeros;
            shift -= zeros;
        } else {
            shift = 0;
        }
    }
    // The integer part (0 to 10). m is below 2^57, so a shift of 63 stands for every larger one.
    // The steps avoid branches: which way they would go depends on the digits and is not foreseeable.
    uint32_t Digit() const { return uint32_t(m >> ShiftInWord()); }
    // Subtracts the integer part d (as Digit gave it).
    void Drop(uint32_t d) { m -= uint64_t(d) << ShiftInWord(); }
    bool IsZero() const { return m == 0; }
    // True once the products by 10 need no rounding any more: with the integer part dropped, m is
    // below 2^shift, and 10 x 2^49 is below 2^53. From then on the digits are those of the exact
    // binary fraction m / 2^shift, and several can be taken at once.
    bool IsExact() const { return shift <= kExactShift; }
    // With IsExact and the integer part dropped: the next count (at most 8) digits as one number, the
    // fraction keeping what follows them; as count steps of Digit, Drop and TimesTen would leave it.
    uint32_t TakeDigits(uint32_t count) {
        static const uint32_t kTens[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        unsigned __int128 product = (unsigned __int128)m * kTens[count];  // below 2^76
        m = uint64_t(product) & ((uint64_t(1) << shift) - 1);
        return uint32_t(product >> shift);
    }
    // Times 10, rounded as a double product: the bits beyond 53 (0 to 4) are dropped, and adding half
    // their unit less one, plus the lowest kept bit, carries exactly when they are above half, or half
    // with an odd kept part.
    void TimesTen() {
        m *= 10;
        uint32_t bits = 64 - uint32_t(__builtin_clzll(m | 1));
        uint32_t extra = bits > 53 ? bits - 53 : 0;
        uint64_t half = (uint64_t(1) << extra) >> 1;
        uint64_t bias = half ? half - 1 + ((m >> extra) & 1) : 0;
        m = (m + bias) >> extra;
        shift -= extra;
    }
    // The value as a double (exact).
    double Value() const { return std::ldexp(double(m), -int32_t(shift)); }

private:
    uint32_t ShiftInWord() const { return shift < 63 ? shift : 63; }

    static const uint32_t kExactShift = 49;
    static const uint64_t kFractionMask = (uint64_t(1) << 52) - 1;
    static const uint64_t kHiddenBit = uint64_t(1) << 52;
    uint64_t m;
    uint32_t shift;
};

// Below this fraction the integer part of a value under 2^31 comes out of the engine as its plain
// digits: every quotient value / 10^k of the engine truncates to the exact digit, because rounding it
// up to the next integer needs the value within value x 2^-52 (below 2^-21) of the next integer.
const double kPlainWholeFractionLimit = 1.0 - 1.0 / 1048576.0;  // 1 - 2^-20

// The engine for a finite positive double in base 10 from unit 1: the same arithmetic in the same
// order as AppendDigitsCore<double>, written into a character buffer. At unit 1 the
// quotient by the unit is the value itself and the product of a digit and the unit is the digit, so
// fraction digits, which all stand at unit 1, are stepped in integers (FractionSteps).
// text has room for kDecimalShortcutChars characters and one more in front of it, for a carry's
// "1"; returns where the text starts (text or one before it), its length in length.
char* DecimalDoubleText(char* text, uint32_t& length, uint32_t maxChars, int32_t decimals, double value) {
    length = 0;
    if (decimals >= 0 && value < kExactIntegerLimit && value == double(uint64_t(value))) {
        length = WriteExactInteger(text, uint64_t(value));
        if (length <= maxChars) {
            return text;
        }
        length = 0;  // cut by the limit: the steps below round it
    }
    bool fixed = decimals < 0;
    uint32_t remaining = decimals < 0 ? 0u - uint32_t(decimals) : uint32_t(decimals);
    bool inFraction = false;
    double unit = 1.0;
    if (value < 2147483648.0) {
        // The integer part as plain digits (see kPlainWholeFractionLimit), then the point and the
        // first fraction step, as the engine's steps at units 10^k down to 1 leave them.
        uint32_t whole = uint32_t(value);
        double fraction = value - double(whole);  // exact
        uint32_t wholeDigits = DecimalDigits(whole);
        if (fraction < kPlainWholeFractionLimit && wholeDigits < maxChars) {
            WriteDigitRun(text, whole, wholeDigits);
            length = wholeDigits;
            if (fraction == 0 && !fixed) {
                return text;
            }
            text[length++] = '.';
            inFraction = true;
            value = fraction * 10.0;
        }
    }
    const double kMostRaisable = std::numeric_limits<double>::max() / 10.0;
    for (;;) {
        if (inFraction && unit == 1.0 && value >= 0 && value < 10.0) {
            // The digit of a value in [0, 10) at unit 1 is its integer part; a step that reaches 10
            // goes back to the general step below.
            FractionSteps steps(value);
            for (;;) {
                uint32_t digit = steps.Digit();
                if (digit >= 10)
                    break;
                if (length >= maxChars || remaining == 0) {
                    text = RoundDecimalText(text, length, digit, true, fixed);
                    return text;
                }
                text[length++] = char('0' + digit);
                steps.Drop(digit);
                if (steps.IsZero() && !fixed) {
                    return text;
                }
                --remaining;
                if (steps.IsExact()) {
                    // Every digit up to the limit or the last decimal at once; the step that would
                    // have found the fraction at zero ends the text at its last non-zero digit.
                    uint32_t count = maxChars - length < remaining ? maxChars - length : remaining;
                    while (count > 0) {
                        uint32_t run = count < 8 ? count : 8;
                        WriteDigitRun(text + length, steps.TakeDigits(run), run);
                        length += run;
                        remaining -= run;
                        count -= run;
                        if (steps.IsZero() && !fixed) {
                            while (text[length - 1] == '0')
                                --length;
                            return text;
                        }
                    }
                }
                steps.TimesTen();
            }
            value = steps.Value();
        }
        uint32_t digit;
        for (;;) {
            double q = unit == 1.0 ? value : value / unit;
            if (q < 2147483648.0) {
                int32_t d = q > 0 ? int32_t(q) : 0;
                if (d < 10) {
                    digit = uint32_t(d);
                    break;
                }
            }
            if (!(unit <= kMostRaisable)) {
                return text;
            }
            unit = unit * 10.0;
        }
        if (length >= maxChars || (inFraction && remaining == 0)) {
            text = RoundDecimalText(text, length, digit, inFraction, fixed);
            break;
        }
        text[length++] = char('0' + digit);
        value = unit == 1.0 ? value - double(digit) : value - double(digit) * unit;
        if (value == 0 && !(unit > 1) && !fixed)
            break;
        bool wasFraction = inFraction;
        if (!inFraction && unit == 1.0 && length < maxChars) {
            text[length++] = '.';
            inFraction = true;
        }
        if (unit > 1)
            unit = unit / 10.0;
        else
            value = value * 10.0;
        if (wasFraction)
            --remaining;
    }
    return text;
}

// DecimalDoubleText appended to out; returns the new length.
uint32_t AppendDecimalDouble(String& out, uint32_t maxChars, int32_t decimals, double value) {
    char buffer[kDecimalShortcutChars + 2];
    uint32_t length;
    const char* text = DecimalDoubleText(buffer + 1, length, maxChars, decimals, value);
    out.AppendBytes(text, length);
    return out.Length();
}

uint32_t Magnitude(int32_t n) {
    return n < 0 ? 0u - uint32_t(n) : uint32_t(n);
}

// Leading-zero places a digit count asks for: -n pads to n characters.
uint32_t PadPlaces(int32_t digits) {
    return digits < -1 ? Magnitude(digits) - 1 : 0;
}

// Per-thread buffers: thread id to that thread's text, under its own lock word. Nodes never move,
// so a thread's buffer stays put while other threads add theirs. Each thread remembers where its
// buffer is, so only its first call (and the first after a release) takes the lock; a release
// moves the generation on, which makes every remembered place stale.
SpinLockWord gNumberTextLock(1);
HashMap<ThreadId, String> gNumberTexts;
std::atomic<uint32_t> gNumberTextGeneration(1);

struct RememberedText {
    String* text = nullptr;
    uint32_t generation = 0;
};
thread_local RememberedText tRememberedText;

String& LookUpThreadText() {
    ThreadId id = ThreadId(CurrentThreadId());
    SpinLock holder(&gNumberTextLock);
    holder.Acquire();
    tRememberedText.text = &gNumberTexts.FindOrInsert(id, String())->value;
    tRememberedText.generation = gNumberTextGeneration.load(std::memory_order_relaxed);
    return *tRememberedText.text;
}

// The calling thread's buffer as the last call left it.
inline String& ThreadBuffer() {
    RememberedText& remembered = tRememberedText;
    String* text = remembered.text;
    if (!text || remembered.generation != gNumberTextGeneration.load(std::memory_order_acquire))
        text = &LookUpThreadText();
    return *text;
}

// The calling thread's buffer, emptied (its storage is kept for reuse).
String& ThreadText() {
    String& text = ThreadBuffer();
    text.Resize(0);
    return text;
}

// True when the engine writes an integer as its plain decimal digits: from unit 1 (0 counts as 1),
// no leading zeros, a limit that every 32-bit value fits, and no fixed decimals (an integer's
// digits end at the units place, where the engine stops without a point unless decimals are fixed).
inline bool IsPlainInteger(uint32_t unit, int32_t digits, int32_t decimals) {
    return unit <= 1 && digits >= 10 && decimals >= 0;
}

// Longest sign text that the plain-integer form takes; longer ones go the general way.
const size_t kPlainSignMax = 64;

// The text of a plain integer (IsPlainInteger) after an optional sign, as the engine writes it,
// written straight into the calling thread's buffer; null for a sign text longer than kPlainSignMax.
inline const char* FormatPlainInteger(uint32_t magnitude, const char* sign) {
    uint32_t digits = DecimalDigits(magnitude);
    size_t signLength = 0;
    if (sign && sign[0] == '-' && sign[1] == 0) {
        signLength = 1;  // the usual sign, without a scan
    } else if (sign) {
        while (sign[signLength] && signLength <= kPlainSignMax)  // signs are short: no library call
            ++signLength;
        if (signLength > kPlainSignMax)
            return nullptr;
    }
    char* text = ThreadBuffer().OverwriteTerminated(uint32_t(signLength) + digits);
    for (size_t i = 0; i < signLength; ++i)
        text[i] = sign[i];
    WriteDigitRun(text + signLength, magnitude, digits);
    return text;
}

void AppendSign(String& text, const char* sign) {
    if (sign)
        text.AppendCString(sign);
}

}  // namespace

uint32_t AppendIntDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                         const char* alphabet, int32_t value, uint32_t unit) {
    if (value < 0)
        return out.Length();
    return AppendDigitsCore<uint32_t>(out, maxChars, decimals, base, alphabet, uint32_t(value), unit, 0);
}

uint32_t AppendUIntDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                          const char* alphabet, uint32_t value, uint32_t unit) {
    return AppendDigitsCore<uint32_t>(out, maxChars, decimals, base, alphabet, value, unit, 0);
}

uint32_t AppendUInt64Digits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                            const char* alphabet, uint64_t value, uint64_t unit) {
    return AppendDigitsCore<uint64_t>(out, maxChars, decimals, base, alphabet, value, unit, 0);
}

uint32_t AppendFloatDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                           const char* alphabet, float value, float unit) {
    return AppendDigitsCore<float>(out, maxChars, decimals, base, alphabet, value, unit, 0);
}

uint32_t AppendDoubleDigits(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                            const char* alphabet, double value, double unit) {
    if (IsDecimalShortcut(maxChars, base, alphabet, value, unit))
        return AppendDecimalDouble(out, maxChars, decimals, value);
    return AppendDigitsCore<double>(out, maxChars, decimals, base, alphabet, value, unit, 0);
}

uint32_t AppendDoubleDigitsGeneral(String& out, uint32_t maxChars, int32_t decimals, uint32_t base,
                                   const char* alphabet, double value, double unit) {
    return AppendDigitsCore<double>(out, maxChars, decimals, base, alphabet, value, unit, 0);
}

uint32_t WriteDoubleText(char* out, double value, uint32_t maxChars, int32_t decimals) {
    uint32_t n = 0;
    if (value < 0) {
        out[n++] = '-';
        value = -value;
    }
    if (maxChars > kDecimalShortcutChars)
        maxChars = kDecimalShortcutChars;  // out has room for no more
    if (value == 0) {
        if (maxChars)
            out[n++] = '0';  // the engine's zero at unit 1
        return n;
    }
    char buffer[kDecimalShortcutChars + 2];
    uint32_t length;
    const char* text = DecimalDoubleText(buffer + 1, length, maxChars, decimals, value);
    std::memcpy(out + n, text, length);
    return n + length;
}

uint32_t WriteIntText(char* out, int32_t value) {
    uint32_t n = 0;
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        out[n++] = '-';
        magnitude = 0u - magnitude;  // unsigned, so the most negative value has its magnitude too
    }
    uint32_t digits = DecimalDigits(magnitude);
    WriteDigitRun(out + n, magnitude, digits);
    return n + digits;
}

const char* FormatUInt(uint32_t value, uint32_t unit, int32_t digits) {
    if (IsPlainInteger(unit, digits, 0))
        return FormatPlainInteger(value, nullptr);
    String& text = ThreadText();
    AppendDigitsCore<uint32_t>(text, Magnitude(digits), 0, 10, kDigitAlphabet, value, unit, PadPlaces(digits));
    return text.CStr();
}

const char* FormatInt(int32_t value, uint32_t unit, int32_t digits, int32_t decimals, const char* sign) {
    if (IsPlainInteger(unit, digits, decimals)) {
        // The magnitude in unsigned arithmetic, so the most negative value has its own too.
        const char* plain = value < 0 ? FormatPlainInteger(0u - uint32_t(value), sign)
                                      : FormatPlainInteger(uint32_t(value), nullptr);
        if (plain)
            return plain;
    }
    String& text = ThreadText();
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        AppendSign(text, sign);
        magnitude = 0u - uint32_t(value);  // unsigned, so the most negative value has its magnitude too
    }
    AppendDigitsCore<uint32_t>(text, Magnitude(digits), decimals, 10, kDigitAlphabet, magnitude, unit,
                               PadPlaces(digits));
    return text.CStr();
}

const char* FormatFloatFinite(float value, float unit, int32_t digits, int32_t decimals, const char* sign) {
    String& text = ThreadText();
    if (value < 0) {
        AppendSign(text, sign);
        value = -value;
    }
    AppendDigitsCore<float>(text, Magnitude(digits), decimals, 10, kDigitAlphabet, value, unit, PadPlaces(digits));
    return text.CStr();
}

const char* FormatDoubleFinite(double value, double unit, int32_t digits, int32_t decimals, const char* sign) {
    String& text = ThreadText();
    if (value < 0) {
        AppendSign(text, sign);
        value = -value;
    }
    if (PadPlaces(digits) == 0 && IsDecimalShortcut(Magnitude(digits), 10, kDigitAlphabet, value, unit))
        AppendDecimalDouble(text, Magnitude(digits), decimals, value);
    else
        AppendDigitsCore<double>(text, Magnitude(digits), decimals, 10, kDigitAlphabet, value, unit,
                                 PadPlaces(digits));
    return text.CStr();
}

const char* FormatFloat(float value, float unit, int32_t digits, int32_t decimals, const char* sign) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value)) {
        if (value > 0)
            return "inf";
        String& text = ThreadText();
        AppendSign(text, sign);
        text.AppendCString("inf");
        return text.CStr();
    }
    return FormatFloatFinite(value, unit, digits, decimals, sign);
}

const char* FormatDouble(double value, double unit, int32_t digits, int32_t decimals, const char* sign) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value)) {
        if (value > 0)
            return "inf";
        String& text = ThreadText();
        AppendSign(text, sign);
        text.AppendCString("inf");
        return text.CStr();
    }
    return FormatDoubleFinite(value, unit, digits, decimals, sign);
}

const char* FormatHex(uint32_t value, uint32_t unit, int32_t digits) {
    String& text = ThreadText();
    AppendDigitsCore<uint32_t>(text, Magnitude(digits), 0, 16, kDigitAlphabet, value, unit, PadPlaces(digits));
    return text.CStr();
}

const char* FormatHex64(uint64_t value, uint64_t unit, int32_t digits) {
    String& text = ThreadText();
    AppendDigitsCore<uint64_t>(text, Magnitude(digits), 0, 16, kDigitAlphabet, value, unit, PadPlaces(digits));
    return text.CStr();
}

void ReleaseNumberTextBuffers() {
    SpinLock holder(&gNumberTextLock);
    holder.Acquire();
    gNumberTexts.Clear();
    gNumberTextGeneration.fetch_add(1, std::memory_order_release);
}
