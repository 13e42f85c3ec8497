// The 45 built-in functions and DomNamespace::DefineStandardNames.
#include "script/DomBuiltins.h"

#include "core/HostServices.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "script/DomBuiltin.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDbItem.h"
#include "script/DomDbResourceHandle.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace {


// A new number in the context's arena; numbers need no destruction, so it is not recorded.
DomValue* NewNumber(DomContext& context, double x) {
    return new (context.Allocate(sizeof(DomNumber))) DomNumber(x);
}

// Arguments are the top argc entries of the operand stack, so argc is needed to find them. i
// counts from 0 at the first argument; callers check argc before they ask for one.
DomValue* Arg(DomContext& context, uint32_t argc, uint32_t i) { return context.Argument(argc, i); }

// A built-in class of its own whose Call is Fn.
template <DomValue* (*Fn)(DomContext&, uint32_t)>
class DomBuiltinFunction final : public DomBuiltinOf<DomBuiltinFunction<Fn>> {
public:
    // Being constexpr and without fields, the constructor lets the static instances below be
    // initialised as constants.
    constexpr DomBuiltinFunction() {}
    DomValue* Call(DomContext& context, uint32_t argc) override { return Fn(context, argc); }
};

// The operator built-ins: argument 1's in-place operation over the remaining arguments.
template <void (DomValue::*Op)(DomValue* const*, uint32_t)>
DomValue* ApplyOperator(DomContext& context, uint32_t argc) {
    // There is no target to work on without a first argument.
    if (argc == 0)
        return &gDomNil;
    // The target is the argument object itself, not a copy: the operation changes it in place and
    // the same object is returned.
    DomValue* target = Arg(context, argc, 0);
    // StackCount() - argc is the stack index of the first argument, so one more is the second.
    // With 5 entries and argc 3 the arguments sit at 2, 3 and 4, and rest starts at 3. With argc 1
    // rest points just past the stack's last entry and goes along with a count of 0.
    DomValue* const* rest = context.Stack().Data() + (context.StackCount() - argc + 1);
    (target->*Op)(rest, argc - 1);
    return target;
}

// The mathematical built-ins of one number.
template <double (*Fn)(double)>
DomValue* ApplyMath(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    // The argument is only read; the result is a new number. Input outside the function's domain
    // follows the C library, so the square root of -1 gives NaN.
    return NewNumber(context, Fn(Arg(context, argc, 0)->ToNumber()));
}

// These wrappers give ApplyMath one plain function of double each, where the std names are
// overloaded. Sine, cosine and arc tangent work in radians.
double Abs(double x) { return std::fabs(x); }
double ArcTan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }

// Accepts any arguments, does nothing with them and gives nil.
DomValue* DebugBreak(DomContext&, uint32_t) { return &gDomNil; }

// Describes a value as text by walking from it to further values, adding the domain of each on the
// way. With one argument the walk ends at the first value that has members and lists their names;
// with a second argument it steps into the member of that index instead, using the same index at
// every level.
DomValue* Expose(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* v = Arg(context, argc, 0);
    // Truncated, then cut to its low 32 bits, so -1 becomes 0xFFFFFFFF. The default 0 is not used,
    // because with one argument members are listed, not entered.
    uint32_t index = argc >= 2 ? uint32_t(uint64_t(DomTruncate(Arg(context, argc, 1)->ToNumber()))) : 0;
    String text;
    // described counts the values visited, the current one included. It bounds the walk, which
    // could otherwise go on forever through values that lead back to each other.
    for (uint32_t described = 1;; ++described) {
        text += v->Domain()->ToString();
        text.AppendChar('\n');
        if (v->MemberCount() != 0) {
            if (argc == 1) {
                text += "Members:\n";
                for (uint32_t i = 0; i < v->MemberCount(); ++i) {
                    text += FormatUInt(i, 1, -4);
                    text += "  ";
                    text += v->MemberName(i);
                    text.AppendChar('\n');
                }
                break;
            }
            // At the limit the text ends with this value's domain line; its member is not entered.
            if (described == kDomExposeMaxValues)
                break;
            v = v->MemberAt(context, index);
            continue;
        }
        // Comparing the domain pointer is what permits the cast to DomFunction. A function shows
        // its code listing instead of its ToString text.
        if (v->Domain() == DOM_FUNCTION) {
            text += static_cast<DomFunction*>(v)->code.Listing();
            break;
        }
        DomValue* value = v->ValueOf();
        // A value that stands for another is followed to that one; a value that is its own ValueOf
        // ends the walk. At the limit the current value's text is written instead.
        if (value != v && described < kDomExposeMaxValues) {
            text += "Value:\n";
            v = value;
            continue;
        }
        text += v->ToString();
        break;
    }
    return context.NewString(text);
}

// Arguments are ignored; the shared object summary comes first, then that of the pool allocator.
DomValue* MemInfo(DomContext& context, uint32_t) {
    String text("Memory info:\n");
    text += SharedObj::Summary();
    text += PoolAllocator::Summary();
    return context.NewString(text);
}

// Gives the domain object itself, not a copy.
DomValue* DomainOf(DomContext& context, uint32_t argc) {
    return argc ? Arg(context, argc, 0)->Domain() : &gDomNil;
}

DomValue* SizeOf(DomContext& context, uint32_t argc) {
    return argc ? NewNumber(context, double(Arg(context, argc, 0)->Size())) : &gDomNil;
}

DomValue* ValueOf(DomContext& context, uint32_t argc) {
    return argc ? Arg(context, argc, 0)->ValueOf() : &gDomNil;
}

// Stops at the first argument that is 0 as a number, so later ones are not converted. Without
// arguments the result is true.
DomValue* All(DomContext& context, uint32_t argc) {
    for (uint32_t i = 0; i < argc; ++i)
        if (Arg(context, argc, i)->ToNumber() == 0.0)  // NaN is not 0
            return &gDomFalse;
    return &gDomTrue;
}

// The counterpart of All: stops at the first nonzero argument, counts NaN as nonzero, and gives
// false without arguments.
DomValue* Any(DomContext& context, uint32_t argc) {
    for (uint32_t i = 0; i < argc; ++i)
        if (Arg(context, argc, i)->ToNumber() != 0.0)
            return &gDomTrue;
    return &gDomFalse;
}

// With two arguments there is only a lower bound. A value inside the range comes back as the
// argument object itself, while a bound comes back as a clone, so that changing the result leaves
// the bound alone.
DomValue* Clamp(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* x = Arg(context, argc, 0);
    if (argc >= 2) {
        DomValue* low = Arg(context, argc, 1);
        // The lower bound is tested first and wins if the bounds cross: clamp(5, 10, 3) gives 10
        // and never looks at 3. A value equal to the bound also gives the clone.
        if (!low->Less(x))
            return context.NewClone(low);
    }
    if (argc >= 3) {
        DomValue* high = Arg(context, argc, 2);
        if (high->Less(x))
            return context.NewClone(high);
    }
    return x;
}

// Copies the format text and replaces each specifier: a percent sign, optional digits, optionally
// a point and decimals, then one letter. Values are used in argument order. A specifier without a
// value left writes nothing, and so do an unknown letter and a format that ends inside a
// specifier.
DomValue* Format(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    String f = Arg(context, argc, 0)->ToString();
    const char* p = f.Data();
    const char* end = p + f.Length();
    uint32_t next = 1;  // the next value to use (0-based argument index)
    String out;
    while (p < end) {
        char c = *p++;
        if (c != '%') {
            out.AppendChar(c);
            continue;
        }
        // Defaults for each new specifier, kept when it gives no digits or no decimals.
        int32_t digits = 17, decimals = 6;
        bool digitsPadded = false, decimalsFixed = false;
        bool inDigits = false, inDecimals = false, afterPoint = false;
        while (p < end) {
            char k = *p++;
            if (k >= '0' && k <= '9') {
                int32_t digit = k - '0';
                if (!afterPoint) {
                    if (!inDigits) {
                        inDigits = true;
                        digits = 0;
                        // Only the first digit decides on padding: %05n has digits 5 with the flag
                        // set, %10n has digits 10 without it.
                        digitsPadded = digit == 0;
                    }
                    // Capping at every digit keeps the number at 30 however many digits follow, so
                    // it cannot overflow: 123 goes 1, 12, 30.
                    digits = digits * 10 + digit > 30 ? 30 : digits * 10 + digit;
                } else {
                    if (!inDecimals) {
                        inDecimals = true;
                        decimals = 0;
                        // The same rule after the point: a leading 0 sets the flag, so %.02n means
                        // 2 decimals, fixed, and %.2n means 2 without the flag.
                        decimalsFixed = digit == 0;
                    }
                    decimals = decimals * 10 + digit > 30 ? 30 : decimals * 10 + digit;
                }
                continue;
            }
            if (k == '.') {
                afterPoint = true;
                continue;
            }
            // Argument 0 is the format, so values run from 1 to argc - 1. Each letter that writes
            // a value advances next; a doubled percent sign uses none.
            bool hasValue = next < argc;
            switch (k) {
                case '%':
                    out.AppendChar('%');
                    break;
                case 'b':
                    if (hasValue)
                        out += Arg(context, argc, next++)->ToBool() ? "true" : "false";
                    break;
                case 'n':
                case 'p':
                    if (hasValue) {
                        double x = Arg(context, argc, next++)->ToNumber();
                        if (k == 'p')
                            x *= 100.0;
                        // The flags travel as signs: a negative count tells FormatDouble about
                        // padding or fixed decimals. %08.3n passes -8 and 3, %p passes 17 and 6
                        // after multiplying by 100.
                        out += FormatDouble(x, 1, digitsPadded ? -digits : digits,
                                            decimalsFixed ? -decimals : decimals, "&minus;");
                    }
                    break;
                case 's':
                    if (hasValue)
                        out += Arg(context, argc, next++)->ToString();
                    break;
                default:
                    break;
            }
            break;
        }
    }
    return context.NewString(out);
}

// Calls the function once per position with one element from each list, and moves each result into
// the first list's element. The first list is thus changed in place and returned.
DomValue* Map(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    uint32_t k = argc - 1;
    DomValue* function = Arg(context, argc, 0);
    Array<DomValue*> lists;  // pushing may move the operand stack, so the arguments are kept here
    lists.Reserve(k);
    // Starts at the largest value so that the first list sets it; the shortest list then decides.
    // For lists of 3 and 2 elements n is 2, and the first list's third element stays as it was.
    uint32_t n = 0xFFFFFFFFu;
    for (uint32_t j = 0; j < k; ++j) {
        DomValue* list = Arg(context, argc, j + 1);
        lists.Append(list);
        if (list->Size() < n)
            n = list->Size();
    }
    // Script elements count from 1. An empty list makes n 0, so the function is not called and the
    // first list comes back unchanged.
    for (uint32_t i = 1; i <= n; ++i) {
        DomValue* first = nullptr;
        for (uint32_t j = 0; j < k; ++j) {
            // Asked for with mutate set, since the first list's element is written below.
            DomValue* element = lists[j]->Index(context, i, true);
            if (j == 0)
                first = element;
            context.Push(element);
        }
        DomValue* result = function->Call(context, k);
        // A null result leaves the element untouched.
        if (result)
            first->MoveAssign(result);
        // The elements pushed for this position must go before the next, so that the stack is back
        // at its former height for each round and at the return.
        context.Pop(k);
    }
    return lists[0];
}

// Moves each greater argument into the first one and returns that, so the first argument object is
// overwritten and a later one may lose its value. For 3, 7, 5 the first becomes 7 and stays 7; on
// a tie it is kept.
DomValue* Max(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* target = Arg(context, argc, 0);
    for (uint32_t i = 1; i < argc; ++i) {
        DomValue* y = Arg(context, argc, i);
        if (target->Less(y))
            target->MoveAssign(y);
    }
    return target;
}

// Works like Max, in the first argument's object, but a tie also moves the later value over.
DomValue* Min(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* target = Arg(context, argc, 0);
    for (uint32_t i = 1; i < argc; ++i) {
        DomValue* y = Arg(context, argc, i);
        if (!target->Less(y))
            target->MoveAssign(y);
    }
    return target;
}

DomValue* Mod(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    // The remainder takes the sign of the first number: mod(-7, 3) is -1. A divisor of 0 gives
    // NaN.
    return NewNumber(context, std::fmod(Arg(context, argc, 0)->ToNumber(), Arg(context, argc, 1)->ToNumber()));
}

// Blends the first argument with pairs of a value and a weight, one pair after the other, each
// blend starting from the last result. It works in place: the first argument becomes the result,
// and each b is left multiplied by its weight.
DomValue* Lerp(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* a = Arg(context, argc, 0);
    // A last value without a weight is ignored, as a pair needs both i and i + 1 below argc.
    for (uint32_t i = 1; i + 1 < argc; i += 2) {
        DomValue* b = Arg(context, argc, i);
        DomValue* t = Arg(context, argc, i + 1);
        // Computes a * (1 - t) + b * t. For lerp(10, 20, 0.25) rest is 0.75, b becomes 5, a
        // becomes 7.5 and then 12.5. The number lives on the C++ stack and is needed only until
        // Multiply returns.
        DomNumber rest(1.0 - t->ToNumber());
        DomValue* factor = &rest;
        b->Multiply(&t, 1);
        a->Multiply(&factor, 1);
        a->Plus(&b, 1);
    }
    return a;
}

// Logs all arguments as one message, with a space after each, the last included. The text is
// therefore empty only when there are no arguments, and then nothing is logged.
DomValue* Print(DomContext& context, uint32_t argc) {
    String text;
    for (uint32_t i = 0; i < argc; ++i) {
        text += Arg(context, argc, i)->ToString();
        text.AppendChar(' ');
    }
    if (!text.IsEmpty())
        LogMessage(kLogInfo, static_cast<String&&>(text));
    return &gDomNil;
}

// Logs one message per argument, without added spaces, and skips arguments whose text is empty.
DomValue* PrintLine(DomContext& context, uint32_t argc) {
    for (uint32_t i = 0; i < argc; ++i) {
        String text = Arg(context, argc, i)->ToString();
        if (!text.IsEmpty())
            LogMessage(kLogInfo, static_cast<String&&>(text));
    }
    return &gDomNil;
}

DomValue* Pow(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    // A negative base with a fractional exponent gives NaN, as std::pow does.
    return NewNumber(context, std::pow(Arg(context, argc, 0)->ToNumber(), Arg(context, argc, 1)->ToNumber()));
}

// Folds the values from left to right: for a function f and values 1, 2, 3 it calls f(1, 2) and
// then f with that result and 3. A single value is returned as it is, without a call.
DomValue* Reduce(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    uint32_t m = argc - 1;
    uint32_t first = context.StackCount() - argc;  // stack index of the function argument
    // A reference to the stack array, read by index each time, so the entries are still found if a
    // push or a call moves the storage.
    Array<DomValue*>& stack = context.Stack();
    AppendNil(stack);  // two spare entries, so the first pushes below do not move the stack
    AppendNil(stack);
    context.Pop(2);
    DomValue* function = stack[first];
    DomValue* r = stack[first + 1];
    // This entry above the arguments is the left operand of each call and stays there until the
    // final Pop.
    context.Push(r);
    for (uint32_t i = 2; i <= m; ++i) {
        context.Push(stack[first + i]);
        DomValue* result = function->Call(context, 2);
        // A null result goes on as nil, so the next call still gets a valid left operand.
        r = result ? result : &gDomNil;
        // The running result replaces the first value among the arguments and also the left
        // operand. The right operand is still on top here, which puts the left one at StackCount()
        // - 2; the Pop then removes only the right one.
        stack[first + 1] = r;
        stack[context.StackCount() - 2] = r;
        context.Pop(1);
    }
    context.Pop(1);
    return r;
}

DomValue* Round(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    double x = Arg(context, argc, 0)->ToNumber();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (argc < 2)
        return NewNumber(context, std::round(x));
    // The second argument is the number of decimals: 3.14159 with 2 becomes 314.159, then 314,
    // then 3.14. A negative one rounds to tens or hundreds: 1234 with -2 gives 1200.
    double scale = std::pow(10.0, Arg(context, argc, 1)->ToNumber());
    return NewNumber(context, std::round(x * scale) / scale);
}

// A number of characters or a position taken from a value: truncated, clamped to 32 bits.
uint32_t ClampedCount(int64_t n) {
    if (n < 0)
        return 0;
    // A plain cast would wrap: 5000000000 would become 705032704 instead of the largest count.
    return n > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(n);
}

DomValue* Substring(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* textValue = Arg(context, argc, 0);
    // Without a position the value itself comes back, not converted to a string.
    if (argc == 1)
        return textValue;
    String text = textValue->ToString();
    int64_t start = DomTruncate(Arg(context, argc, 1)->ToNumber());
    // Scripts count characters from 1, the string from 0. Positions below 1 mean the first
    // character, and testing before subtracting keeps the most negative number from overflowing.
    uint32_t first = ClampedCount(start < 1 ? 0 : start - 1);
    uint32_t count = 0xFFFFFFFFu;
    if (argc >= 3) {
        int64_t taken = DomTruncate(Arg(context, argc, 2)->ToNumber());
        count = ClampedCount((taken < 1 ? 1 : taken) - 1);
    }
    return context.NewString(text.Substring(first, count));
}

DomValue* StrStr(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    String text = Arg(context, argc, 0)->ToString();
    String pattern = Arg(context, argc, 1)->ToString();
    uint32_t at = StringView(text).Find(StringView(pattern));
    // Positions count from 1, which leaves 0 for not found: "ll" in "hello" is found at 2 and
    // gives 3.
    return NewNumber(context, at == kStringNotFound ? 0.0 : double(at) + 1.0);
}

DomValue* ToLower(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    String text = Arg(context, argc, 0)->ToString();
    char* chars = text.WritableData();
    // Works byte by byte. The cast to unsigned char is required, because std::tolower is undefined
    // for negative values other than EOF, which a signed char above 127 would give.
    for (uint32_t i = 0; i < text.Length(); ++i)
        chars[i] = char(std::tolower(static_cast<unsigned char>(chars[i])));
    return context.NewString(text);
}

// Derived from the performance counter alone, without seed or stored state, so two calls that read
// the same count give the same number.
DomValue* URand(DomContext& context, uint32_t) {
    // The unsigned product wraps modulo 2^64, which spreads neighbouring counts far apart.
    // Dividing by 2^64 brings it into 0 to 1, where the largest products round to exactly 1.
    uint64_t product = uint64_t(PerfCounter()) * 0x185372F6939A6431ull;
    return NewNumber(context, std::ldexp(double(product), -64));
}

DomValue* CubeRoot(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    return NewNumber(context, DomCubeRoot(Arg(context, argc, 0)->ToNumber()));
}

// One instance per built-in; the tables below hold their addresses. Each template argument makes a
// separate class, so the instances need no field to tell them apart.
DomBuiltinFunction<DebugBreak> sDebugBreak;
DomBuiltinFunction<Expose> sExpose;
DomBuiltinFunction<MemInfo> sMemInfo;
DomBuiltinFunction<DomainOf> sDomainOf;
DomBuiltinFunction<SizeOf> sSizeOf;
DomBuiltinFunction<ValueOf> sValueOf;
DomBuiltinFunction<ApplyOperator<&DomValue::Cat>> sCat;
DomBuiltinFunction<ApplyOperator<&DomValue::Plus>> sPlus;
DomBuiltinFunction<ApplyOperator<&DomValue::Subtract>> sSubtract;
DomBuiltinFunction<ApplyOperator<&DomValue::Multiply>> sMult;
DomBuiltinFunction<ApplyOperator<&DomValue::Divide>> sDivide;
DomBuiltinFunction<ApplyOperator<&DomValue::StreamLeft>> sStreamL;
DomBuiltinFunction<ApplyOperator<&DomValue::StreamRight>> sStreamR;
DomBuiltinFunction<ApplyOperator<&DomValue::Or>> sOr;
DomBuiltinFunction<ApplyOperator<&DomValue::Xor>> sXor;
DomBuiltinFunction<ApplyOperator<&DomValue::And>> sAnd;
DomBuiltinFunction<ApplyMath<Abs>> sAbs;
DomBuiltinFunction<All> sAll;
DomBuiltinFunction<Any> sAny;
DomBuiltinFunction<ApplyMath<ArcTan>> sArcTan;
DomBuiltinFunction<CubeRoot> sCbrt;
DomBuiltinFunction<ApplyMath<Ceil>> sCeil;
DomBuiltinFunction<Clamp> sClamp;
DomBuiltinFunction<ApplyMath<Cos>> sCos;
DomBuiltinFunction<ApplyMath<Exp>> sExp;
DomBuiltinFunction<ApplyMath<Floor>> sFloor;
DomBuiltinFunction<Format> sFormat;
DomBuiltinFunction<Map> sMap;
DomBuiltinFunction<Max> sMax;
DomBuiltinFunction<Min> sMin;
DomBuiltinFunction<Mod> sMod;
DomBuiltinFunction<Lerp> sLerp;
DomBuiltinFunction<ApplyMath<Log>> sLog;
DomBuiltinFunction<ApplyMath<Log10>> sLog10;
DomBuiltinFunction<Print> sPrint;
DomBuiltinFunction<PrintLine> sPrintLine;
DomBuiltinFunction<Pow> sPow;
DomBuiltinFunction<Reduce> sReduce;
DomBuiltinFunction<Round> sRound;
DomBuiltinFunction<ApplyMath<Sin>> sSin;
DomBuiltinFunction<ApplyMath<Sqrt>> sSqrt;
DomBuiltinFunction<Substring> sSubstring;
DomBuiltinFunction<StrStr> sStrStr;
DomBuiltinFunction<ToLower> sToLower;
DomBuiltinFunction<URand> sURand;

struct NamedValue {
    const char* name;
    DomValue* value;
};

// Steps 3 and 7 of the standard names, in their order.
const NamedValue kDebugAndOperators[] = {
    {"_debugbreak", &sDebugBreak}, {"_expose", &sExpose},     {"_meminfo", &sMemInfo},
    {"_domainof", &sDomainOf},     {"_sizeof", &sSizeOf},     {"_valueof", &sValueOf},
    {"_cat", &sCat},               {"_plus", &sPlus},         {"_subtract", &sSubtract},
    {"_mult", &sMult},             {"_divide", &sDivide},     {"_streaml", &sStreamL},
    {"_streamr", &sStreamR},       {"_or", &sOr},             {"_xor", &sXor},
    {"_and", &sAnd},
};

// A new built-in needs an instance above, a row in one of the two tables and a higher
// kDomBuiltinCount.
const NamedValue kFunctions[] = {
    {"abs", &sAbs},           {"all", &sAll},         {"any", &sAny},         {"arctan", &sArcTan},
    {"cbrt", &sCbrt},         {"ceil", &sCeil},       {"clamp", &sClamp},     {"cos", &sCos},
    {"exp", &sExp},           {"floor", &sFloor},     {"format", &sFormat},   {"map", &sMap},
    {"max", &sMax},           {"min", &sMin},         {"mod", &sMod},         {"lerp", &sLerp},
    {"log", &sLog},           {"log10", &sLog10},     {"print", &sPrint},     {"println", &sPrintLine},
    {"pow", &sPow},           {"reduce", &sReduce},   {"round", &sRound},     {"sin", &sSin},
    {"sqrt", &sSqrt},         {"substring", &sSubstring}, {"strstr", &sStrStr}, {"tolower", &sToLower},
    {"urand", &sURand},
};

// The tables have 16 and 29 rows; a row added or dropped without changing the constant stops the
// build.
static_assert(sizeof kDebugAndOperators / sizeof kDebugAndOperators[0] +
                      sizeof kFunctions / sizeof kFunctions[0] == kDomBuiltinCount,
              "the standard library has 45 built-ins");

}  // namespace

double DomCubeRoot(double x) {
    // Returned unchanged, which keeps the sign of -0. The bit estimate and the refining steps
    // below work only for finite numbers above 0.
    if (x == 0.0 || std::isinf(x) || std::isnan(x))
        return x;
    // The sign is set aside and multiplied back at the end, since the root of -x is minus the root
    // of x.
    double s = x < 0.0 ? -1.0 : 1.0;
    double e = std::fabs(x);
    // The refining step forms f x (2e + f^3), about 3 e^(4/3): it overflows above about 1e231 and
    // underflows below about 1e-243 (subnormals included). Outside [2^-600, 2^600] e is scaled by
    // 2^(-+600) and the result by 2^(+-200); powers of two scale the estimate and both steps exactly,
    // so the result is the one an unbounded exponent would give.
    if (e > 0x1p600) {
        // For x = 2^900, e becomes 2^300 with the root 2^100, and s, now 2^200, restores 2^300. s
        // carries sign and scale together.
        e *= 0x1p-600;
        s *= 0x1p200;
    } else if (e < 0x1p-600) {
        e *= 0x1p600;
        s *= 0x1p-200;
    }
    uint64_t bits;
    std::memcpy(&bits, &e, sizeof bits);
    // Dividing the bit pattern by 3 divides the exponent by 3, bias included; the constant puts
    // back about two thirds of the bias. For e = 8 the sum is 0x3FFF7893782DAC00, an estimate of
    // about 1.96694 for the root 2. The sign bit must be clear here, which fabs ensures.
    bits = bits / 3 + 0x2A9F7893782DAC00ull;
    double f;
    std::memcpy(&f, &bits, sizeof f);
    for (int step = 0; step < 2; ++step) {
        double f3 = f * f * f;
        // Halley's step for f^3 = e: once f3 equals e the factor is 3e / 3e = 1 and f stays. Each
        // step roughly cubes the relative error: for e = 8 the first takes 1.96694 to about
        // 1.999994, and the second reaches 2 to about double precision.
        f = f * (2.0 * e + f3) / (2.0 * f3 + e);
    }
    return s * f;
}

void DomNamespace::DefineStandardNames(DomNamespace& target) {
    // The namespace is entered in itself, so scripts can reach it by name.
    target.Define(&target, "__global");
    const NamedValue domains[] = {
        {"CAT_ARRAY", CAT_ARRAY},         {"DOM_BOOL", DOM_BOOL},     {"DOM_BUILTIN", DOM_BUILTIN},
        {"DOM_DOMAIN", DOM_DOMAIN},       {"DOM_FUNCTION", DOM_FUNCTION}, {"DOM_NAMESPACE", DOM_NAMESPACE},
        {"DOM_NIL", DOM_NIL},             {"DOM_NUMBER", DOM_NUMBER}, {"DOM_STRING", DOM_STRING},
        {"DOM_VAR", DOM_VAR},
    };
    for (const NamedValue& entry : domains)
        target.Define(entry.value, entry.name);
    for (const NamedValue& entry : kDebugAndOperators)
        target.Define(entry.value, entry.name);
    // Shorter second names for domains defined above; both names lead to the same object.
    const NamedValue typeNames[] = {
        {"array", CAT_ARRAY},       {"bool", DOM_BOOL},     {"function", DOM_FUNCTION},
        {"number", DOM_NUMBER},     {"string", DOM_STRING}, {"var", DOM_VAR},
    };
    for (const NamedValue& entry : typeNames)
        target.Define(entry.value, entry.name);
    target.Define(DOM_DB_ITEM, "DbItem");
    target.Define(DOM_DB_RESOURCE_HANDLE, "DbResourceHandle");
    {
        // The context serves only to pass DOM_VAR as the one argument on its operand stack, and
        // ends with this block. The result is the domain of arrays whose elements are vars.
        DomContext context;
        context.Push(DOM_VAR);
        DomValue* list = CAT_ARRAY->Call(context, 1);  // a cached array domain: it outlives the context
        context.Pop(1);
        target.Define(list, "list");
    }
    for (const NamedValue& entry : kFunctions)
        target.Define(entry.value, entry.name);
}
