// JSON writer: JsonValue::Write and WriteTo with sorted keys, the first-key rule and the measured
// 75-column layout.
#include <cmath>

#include "core/JsonNumberText.h"
#include "core/JsonValue.h"
#include "core/NumberFormat.h"
#include "core/Sort.h"
#include "core/Stream.h"

namespace {

// Columns after which the layout breaks: a container whose one-line text reaches this many
// characters is written on several lines, and a long array of scalars fills lines of about this length.
const uint32_t kJsonLineColumns = 75;

// The characters that Quoted escapes or drops: tab, line feed, double quote, backslash, carriage
// return and NUL.
struct JsonEscapeTable {
    bool flags[256] = {};
    constexpr JsonEscapeTable() {
        for (char c : {'\t', '\n', '"', '\\', '\r', '\0'})
            flags[static_cast<uint8_t>(c)] = true;
    }
    constexpr bool operator[](uint8_t c) const { return flags[c]; }
};
constexpr JsonEscapeTable kNeedsEscape;

// Unflushed text beyond which the writer hands its text to the stream (outside a measuring pass).
const uint32_t kJsonFlushBytes = 1u << 16;

// Writes a value as text into a buffer that goes to the stream in large pieces. The measuring pass
// of a container writes it on one line, keeps that text when it fits and cuts it off again when it
// does not; it only ever covers text that is still in the buffer, so the stream itself is only
// written forwards and never rewound, and the text is the same as with a rewinding stream.
class JsonTextWriter {
public:
    // A writer onto the stream's position, pretty or on one line.
    JsonTextWriter(Stream& target, bool prettyLayout) : stream(target), pretty(prettyLayout) {}

    // The value at depth indent; firstKey applies to an object value and, through arrays, to the
    // objects among their items.
    void Value(const JsonValue& value, uint32_t indent, JsonKey firstKey) {
        switch (value.Type()) {
        case kJsonInteger:
            Integer(value.IntValue());
            break;
        case kJsonDouble:
            Double(value.DoubleValue());
            break;
        case kJsonString:
            Quoted(value.StringValue().Data(), value.StringValue().Length());
            break;
        case kJsonArray:
        case kJsonObject:
            Container(value, indent, firstKey);
            break;
        default:
            Put("<nil>", 5);
            break;
        }
    }

    // Hands the remaining text to the stream.
    void Finish() { Flush(); }

private:
    typedef JsonMemberMap::Node Node;

    uint64_t Position() const { return flushed + text.Count(); }
    void Put(char c) { text.Append(static_cast<uint8_t>(c)); }
    void Put(const char* chars, uint32_t n) { CopyChars(Room(n), chars, n); }
    // n bytes (from sizeof(W) to 2 x sizeof(W)) as a first and a last word, which may overlap.
    template <typename W>
    static void CopyOverlappingWords(char* to, const char* from, uint32_t n) {
        W head, tail;
        std::memcpy(&head, from, sizeof(W));
        std::memcpy(&tail, from + n - sizeof(W), sizeof(W));
        std::memcpy(to, &head, sizeof(W));
        std::memcpy(to + n - sizeof(W), &tail, sizeof(W));
    }
    // Keys, short strings and number texts are mostly a few characters: copied as one or two
    // words each, which costs less than a call of the library's copy.
    static void CopyChars(char* to, const char* from, uint32_t n) {
        if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            CopyOverlappingWords<uint64_t>(to, from, n);
        } else if (n >= 4) {
            CopyOverlappingWords<uint32_t>(to, from, n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }
    void PutText(const char* chars) { Put(chars, static_cast<uint32_t>(std::strlen(chars))); }
    // A line feed and two blanks per level of depth.
    void NewLine(uint32_t depth) {
        uint32_t at = text.Count();
        text.Resize(at + 1 + 2 * depth);
        text[at] = '\n';
        std::memset(text.Data() + at + 1, ' ', 2 * depth);
    }
    // Cuts the text back to an earlier position of this pass.
    void CutTo(uint64_t position) { text.Resize(static_cast<uint32_t>(position - flushed)); }
    void Flush() {
        if (text.Count())
            stream.Write(text.Data(), 1, text.Count(), true);
        flushed += text.Count();
        text.Resize(0);
    }
    void MaybeFlush() {
        if (measuring == 0 && text.Count() >= kJsonFlushBytes)
            Flush();
    }

    // Room for n more characters at the end of the text; the caller cuts it to what it wrote.
    char* Room(uint32_t n) {
        uint32_t at = text.Count();
        text.Resize(at + n);
        return reinterpret_cast<char*>(text.Data()) + at;
    }
    // Cuts n unused characters of Room off the end again.
    void Unused(uint32_t n) { text.Resize(text.Count() - n); }

    // FormatInt(v, 1, 10, 0, "-"), written in place.
    void Integer(int32_t value) {
        const uint32_t kMost = 11;
        Unused(kMost - WriteIntText(Room(kMost), value));
    }

    // Numbers of the fixed-decimal form FormatDouble(v, 1, 20, 12, "-") where the reader gets the
    // same double back from it; the others (magnitudes of 1e20 and more or non-zero below 1e-12,
    // more digits than 12 decimals hold, integers from 2^53 up, whose digits the reader rounds
    // step by step) in an exact form that does read back, so a value saved and loaded again and
    // again never drifts.
    void Double(double value) {
        if (std::isnan(value)) {
            Put("nan", 3);
        } else if (std::isinf(value)) {
            PutText(value < 0 ? "-inf" : "inf");
        } else if (JsonNeedsExactForm(value) || JsonFixedTextCannotReadBack(value)) {
            char exact[kJsonExactNumberMax + 1];
            Put(exact, FormatJsonExactNumber(value, exact));
        } else {
            char* fixed = Room(kDoubleTextMax);
            const uint32_t n = WriteDoubleText(fixed, value, 20, 12);
            if (ReadJsonNumberText(fixed, n) == value) {
                Unused(kDoubleTextMax - n);
                return;
            }
            Unused(kDoubleTextMax);
            char exact[kJsonExactNumberMax + 1];
            Put(exact, FormatJsonExactNumber(value, exact));
        }
    }

    // A string or key between double quotes: tab, line feed, double quote and backslash escaped,
    // carriage returns left out, and a NUL ends the text.
    void Quoted(const char* chars, uint32_t n) {
        Put('"');
        uint32_t run = 0;
        for (uint32_t i = 0; i < n; ++i) {
            char c = chars[i];
            if (!kNeedsEscape[static_cast<uint8_t>(c)])
                continue;
            Put(chars + run, i - run);
            run = i + 1;
            if (c == 0) {
                run = n;
                break;
            }
            if (c == '\t')
                Put("\\t", 2);
            else if (c == '\n')
                Put("\\n", 2);
            else if (c == '"')
                Put("\\\"", 2);
            else if (c == '\\')
                Put("\\\\", 2);
        }
        Put(chars + run, n - run);
        Put('"');
    }

    static bool IsNonEmptyContainer(const JsonValue& value) {
        return (value.IsArray() || value.IsObject()) && value.ElementCount() > 0;
    }

    // The members in output order: firstKey's member first when there is one, the rest sorted by key
    // (String::Less). Keys are unique, so the order does not depend on the sort.
    // order has room for every member.
    static void OrderMembers(const JsonValue& object, JsonKey firstKey, const Node** order) {
        const JsonMemberMap* members = object.Members();
        const Node* first = nullptr;
        if (firstKey.length)
            first = members->Find(firstKey);
        uint32_t n = 0;
        if (first)
            order[n++] = first;
        for (const Node& node : *members)
            if (&node != first)
                order[n++] = &node;
        const Node** sorted = order + (first ? 1 : 0);
        SortRange(sorted, order + n, KeyLess);
    }
    // String::Less of the two keys (signed bytes, a prefix first), in line: sorting the keys of
    // every object calls it several times per member.
    static bool KeyLess(const Node* a, const Node* b) {
        uint32_t la = a->key.Length(), lb = b->key.Length();
        uint32_t n = la < lb ? la : lb;
        const char* p = a->key.Data();
        const char* q = b->key.Data();
        uint32_t i = 0;
        while (i < n && p[i] == q[i])
            ++i;
        return i < n ? static_cast<signed char>(p[i]) < static_cast<signed char>(q[i]) : la < lb;
    }

    // Item i of an array, or the value of member i in output order.
    static const JsonValue& ItemAt(const JsonValue& container, const Node* const* order, uint32_t i) {
        return container.IsObject() ? order[i]->value : *container.GetElement(i);
    }

    // Item i at the given depth: an array item with the caller's first key, or a member as its quoted
    // key, a colon, a blank and its value (with no first key).
    void Item(const JsonValue& container, const Node* const* order, uint32_t i, uint32_t depth,
              JsonKey firstKey) {
        if (container.IsObject()) {
            const Node* node = order[i];
            Quoted(node->key.Data(), node->key.Length());
            Put(": ", 2);
            Value(node->value, depth, JsonKey{"", 0});
        } else {
            Value(*container.GetElement(i), depth, firstKey);
        }
    }

    void Container(const JsonValue& container, uint32_t indent, JsonKey firstKey) {
        bool isObject = container.IsObject();
        Put(isObject ? '{' : '[');
        char close = isObject ? '}' : ']';
        uint32_t n = container.ElementCount();
        // The members in output order: most objects have few, which need no buffer from the heap.
        const uint32_t kLocalMembers = 32;
        const Node* local[kLocalMembers];
        Array<const Node*> many;
        const Node** order = local;
        if (isObject) {
            if (n > kLocalMembers) {
                many.Resize(n);
                order = many.Data();
            }
            OrderMembers(container, firstKey, order);
        }

        if (!pretty) {
            Put(' ');
            for (uint32_t i = 0; i < n; ++i) {
                Item(container, order, i, indent, firstKey);
                if (i + 1 < n)
                    Put(", ", 2);
                MaybeFlush();
            }
            Put(' ');
            Put(close);
            return;
        }

        // Measuring pass: the items on one line until a nested non-empty container or the 75th column.
        // Either way ends in several lines, so a container holding a nested one is known to need them
        // before any of its text is written (and then written only once).
        uint64_t start = Position();
        bool multiLine = false;
        for (uint32_t i = 0; i < n && !multiLine; ++i)
            multiLine = IsNonEmptyContainer(ItemAt(container, order, i));
        // The items are measured behind the blank that opens the one-line form, so that text, when
        // it fits, is kept as it stands.
        ++measuring;
        if (!multiLine)
            Put(' ');
        for (uint32_t i = 0; i < n && !multiLine; ++i) {
            Item(container, order, i, indent, firstKey);
            if (i + 1 < n)
                Put(", ", 2);
            multiLine = Position() >= start + 1 + kJsonLineColumns;
        }
        --measuring;
        if (!multiLine) {
            Put(' ');
            Put(close);
            return;
        }
        CutTo(start);

        // Several lines: the items one level deeper; an object puts every member on a line of its own,
        // an array breaks after a nested container and once a line reaches the 75th column.
        uint32_t depth = indent + 1;
        NewLine(depth);
        uint64_t lineStart = Position();
        for (uint32_t i = 0; i < n; ++i) {
            Item(container, order, i, depth, firstKey);
            if (i + 1 < n) {
                Put(',');
                if (isObject || IsNonEmptyContainer(ItemAt(container, order, i)) ||
                    Position() - lineStart >= kJsonLineColumns) {
                    NewLine(depth);
                    lineStart = Position();
                } else {
                    Put(' ');
                }
            }
            MaybeFlush();
        }
        NewLine(indent);
        Put(close);
    }

    Stream& stream;
    bool pretty;
    Array<uint8_t> text;      // text not yet handed to the stream
    uint64_t flushed = 0;     // bytes handed to the stream so far
    uint32_t measuring = 0;   // depth of measuring passes in progress
};

}  // namespace

void JsonValue::Write(Stream& stream, uint32_t indent, StringView firstKey, bool pretty) const {
    JsonTextWriter writer(stream, pretty);
    writer.Value(*this, indent, JsonKey::Of(firstKey));
    writer.Finish();
}

void JsonValue::WriteTo(SharedRef stream, StringView firstKey, bool pretty) const {
    if (!stream)
        return;
    Write(*stream.As<Stream>(), 0, firstKey, pretty);
}
