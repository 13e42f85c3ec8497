// JSON reader: JsonValue::Parse and the recursive-descent JsonParser of the lenient dialect
// ("#" comments, bare keys, "=" or ":", optional commas, "<nil>").
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/CharPrimitives.h"
#include "core/JsonNodeArena.h"
#include "core/JsonNumberText.h"
#include "core/JsonValue.h"
#include "core/PoolAllocator.h"
#include "core/TextCursor.h"

namespace {

// One step forward, as TextCursor::Advance, without leaving the window's fast path.
inline void StepOver(TextCursor& cursor) {
    uint32_t next = cursor.position + 1;
    if (next < cursor.windowStart + cursor.windowLength)
        cursor.position = next;
    else
        cursor.SeekTo(next);
}

// n steps forward, as n calls of StepOver.
inline void StepOverBytes(TextCursor& cursor, uint32_t n) {
    uint32_t next = cursor.position + n;
    if (next < cursor.windowStart + cursor.windowLength)
        cursor.position = next;
    else
        cursor.SeekTo(next);
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == 11 || c == 12;
}

// Largest gathered integer that eight more digits keep at most 2^53, where every step of the digit
// arithmetic is exact in a double as well.
const uint64_t kEightDigitsLimit = ((uint64_t(1) << 53) - 99999999u) / 100000000u;

// The value of eight digit characters at p, or false when one of them is not a digit.
inline bool EightDigits(const uint8_t* p, uint32_t& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    uint64_t low = chunk - 0x3030303030303030u;   // a byte below '0' borrows into bit 7
    uint64_t high = chunk + 0x4646464646464646u;  // a byte above '9' carries into bit 7
    if ((low | high) & 0x8080808080808080u)
        return false;
    // The first character is the lowest byte: fold neighbours into pairs, pairs into fours, fours
    // into the eight; no lane overflows, so no lane disturbs the next.
    uint64_t pairs = (low * 10 + (low >> 8)) & 0x00FF00FF00FF00FFu;
    uint64_t fours = (pairs * 100 + (pairs >> 16)) & 0x0000FFFF0000FFFFu;
    value = static_cast<uint32_t>((fours * 10000 + (fours >> 32)) & 0xFFFFFFFFu);
    return true;
#else
    (void)p;
    (void)value;
    return false;
#endif
}

// What the blank skipping makes of a character: a space, another blank (tab, vertical tab, form
// feed), a line feed, a character left to the cursor primitives (carriage return, "#"), or the
// character of a token, where the skipping ends.
enum SkipKind : uint8_t { kTokenChar, kSpaceChar, kOtherBlankChar, kLineFeedChar, kPrimitiveChar };
struct SkipKindTable {
    uint8_t kinds[256] = {};
    constexpr SkipKindTable() {
        kinds[uint8_t(' ')] = kSpaceChar;
        kinds[uint8_t('\t')] = kinds[11] = kinds[12] = kOtherBlankChar;
        kinds[uint8_t('\n')] = kLineFeedChar;
        kinds[uint8_t('\r')] = kinds[uint8_t('#')] = kPrimitiveChar;
    }
    constexpr uint8_t operator[](uint8_t c) const { return kinds[c]; }
};
constexpr SkipKindTable kSkipKinds;

// How many of the eight bytes at p, from the first on, are spaces.
inline uint32_t LeadingSpaces(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    uint64_t others = chunk ^ 0x2020202020202020u;  // 0 in each space's byte
    return others ? uint32_t(__builtin_ctzll(others)) / 8 : 8;
#else
    uint32_t n = 0;
    while (n < 8 && p[n] == ' ')
        ++n;
    return n;
#endif
}

// Steps over the blanks and line feeds inside the window, leaving the window's last byte to the
// cursor primitives (a line end there needs the next window). True when the cursor then rests on a
// character that ends the skip, so nothing else needs a look.
inline bool SkipBlanksInWindow(ParseContext& context, TextCursor& cursor) {
    if (!cursor.windowLength)
        return false;
    const uint8_t* window = cursor.window;
    uint32_t at = cursor.position - cursor.windowStart;
    // Most calls find a token at once: one look in the table settles them.
    uint8_t kind = kSkipKinds[window[at]];
    if (kind == kTokenChar)
        return true;
    while (at + 1 < cursor.windowLength) {
        if (kind == kSpaceChar) {
            // Indentation: the spaces that begin the next eight bytes, counted at once.
            at += at + 8 < cursor.windowLength ? LeadingSpaces(window + at) : 1;
        } else if (kind == kOtherBlankChar) {
            ++at;
        } else if (kind == kLineFeedChar && window[at + 1] != 0) {
            ++context.line;
            ++at;
        } else {
            break;
        }
        kind = kSkipKinds[window[at]];
    }
    cursor.position = cursor.windowStart + at;
    return kind == kTokenChar;
}

// Blanks, line ends and comments ("#" to the end of its line), past the first window's blanks;
// carriage returns, the NUL bytes after a line end, comments and the window's end are left to the
// cursor primitives.
void SkipBlanksAndCommentsOnward(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    for (;;) {
        SkipWhitespace(context, cursor, end);
        if (cursor.AtEnd() || cursor.Current() != '#')
            return;
        SkipRestOfLine(context, cursor, end);
        if (SkipBlanksInWindow(context, cursor))
            return;
    }
}

// Blanks, line ends and comments; always succeeds. The common case, a few blanks and line feeds
// inside the window, is handled in line at the call.
inline void SkipBlanksAndComments(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    if (!SkipBlanksInWindow(context, cursor))
        SkipBlanksAndCommentsOnward(context, cursor, end);
}

// Items of the arrays being read, in reading order: an array's items are built here in place and
// moved once into a buffer of exactly their number when the array closes (or its reading fails), so
// no item is moved again as an array grows. Chunks never move, so a value being filled stays put
// while more are added behind it.
class JsonItemScratch {
public:
    JsonItemScratch() = default;
    JsonItemScratch(const JsonItemScratch&) = delete;
    JsonItemScratch& operator=(const JsonItemScratch&) = delete;
    ~JsonItemScratch() {
        for (uint32_t i = 0; i < top; ++i)
            At(i)->~JsonValue();
        for (JsonValue* chunk : chunks)
            ArrayHeapFree(chunk);
    }

    // Where the items of an array that starts now begin.
    uint32_t Mark() const { return top; }
    // A new nil item behind the others.
    JsonValue* Push() {
        if (top == chunks.Count() * kChunkItems)
            chunks.Append(static_cast<JsonValue*>(ArrayHeapAllocate(sizeof(JsonValue) * kChunkItems)));
        JsonValue* item = At(top++);
        new (item) JsonValue();
        return item;
    }
    // Moves the items from mark on into items (an empty array) with relocate(to, from), which
    // leaves each source nil, and drops them from here.
    template <typename Relocate>
    void MoveInto(Array<JsonValue>& items, uint32_t mark, Relocate relocate) {
        if (top == mark)
            return;
        uint32_t n = top - mark;
        items.Reallocate(n);
        items.Resize(n);  // nil items, each to take one of the scratch items
        JsonValue* to = items.Data();
        for (uint32_t i = 0; i < n; ++i)
            relocate(to[i], *At(mark + i));
        top = mark;
    }

private:
    static const uint32_t kChunkItems = 1024;
    JsonValue* At(uint32_t i) { return chunks[i / kChunkItems] + i % kChunkItems; }

    Array<JsonValue*> chunks;
    uint32_t top = 0;
};

// Member nodes: the first ones taken from their pool in batches, one lock per batch instead of one
// per member (what is left goes back when the parse ends); a large document's further members are
// carved in a row from chunks of their own, which dropping the document frees whole.
class JsonNodeReserve {
public:
    typedef JsonMemberMap::Node Node;
    JsonNodeReserve() : arena(sizeof(Node)) {}
    JsonNodeReserve(const JsonNodeReserve&) = delete;
    JsonNodeReserve& operator=(const JsonNodeReserve&) = delete;
    ~JsonNodeReserve() {
        if (next < count)
            PoolFreeManyFor<Node>(slots + next, count - next);
    }
    // The chunks that the nodes beyond the pool's share come from.
    JsonNodeArena& Chunks() { return arena; }
    // An uninitialised node slot; chunked tells whether it came from a chunk.
    void* Take(bool& chunked) {
        if (next == count) {
            if (taken >= kPoolNodes) {
                chunked = true;
                return arena.Take();
            }
            // Small documents take small batches; long ones soon take the largest.
            count = batch;
            if (batch < kMostSlots)
                batch *= 2;
            PoolAllocateBatchFor<Node>(slots, count);
            taken += count;
            next = 0;
        }
        // The slots of earlier documents lie scattered: ask for a node a few members ahead now, so
        // that its lines are in the cache when it is filled.
        if (next + kAhead < count) {
            char* ahead = static_cast<char*>(slots[next + kAhead]);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + 64, 1);
        }
        chunked = false;
        return slots[next++];
    }

private:
    static const uint32_t kMostSlots = 128;
    static const uint32_t kAhead = 8;
    // Pool nodes a document takes before its members come from chunks: small documents never
    // take a chunk.
    static const uint32_t kPoolNodes = 1024;
    JsonNodeArena arena;
    void* slots[kMostSlots];
    uint32_t next = 0;
    uint32_t count = 0;
    uint32_t batch = 8;
    uint32_t taken = 0;
};

// Array or object blocks: as with the member nodes, a document's first blocks come from the pools
// like any other, a large document's further ones are carved in a row from chunks of their own. An
// emptied pool hands its blocks back to the platform one by one, which a large document's blocks
// would make it do for every document dropped.
template <typename Block>
class JsonBlockReserve {
public:
    // Blocks carved from the chunks of arena (the member nodes').
    explicit JsonBlockReserve(JsonNodeArena& chunks) : arena(chunks) {}
    JsonBlockReserve(const JsonBlockReserve&) = delete;
    JsonBlockReserve& operator=(const JsonBlockReserve&) = delete;

    // An empty block with its first owner.
    Block* New() {
        if (taken < kPoolBlocks) {
            ++taken;
            return new Block;
        }
        Block* block = ::new (arena.TakeBytes(sizeof(Block))) Block;
        block->origin = kJsonNodeFromChunk;
        return block;
    }

private:
    static_assert(sizeof(Block) % 8 == 0, "chunk slots are 8-aligned");
    static const uint32_t kPoolBlocks = 1024;
    JsonNodeArena& arena;
    uint32_t taken = 0;
};

}  // namespace

// The parse state of one JsonValue::Parse. The value being filled is the top of the stack.
//
// Every rule of the grammar either succeeds, having consumed what it matched, or fails; a failure
// always fails the whole document, whose cursor then returns to the start of the stream. So a failing
// rule leaves the cursor where it stopped, and the optional parts (a comma, the closing bracket)
// look ahead without backtracking: what they skip is what the next rule would skip anyway.
struct JsonParser : ParseContext {
    String text;               // characters of the quoted string being read
    String key;                // key of the member being read, unless keyInBuffer
    // A key read whole from the window (no escape, not at the window's end, not long) is held
    // here with its hash, so that the member is found or made without building a String first.
    static const uint32_t kKeyBufferBytes = 64;
    char keyBuffer[kKeyBufferBytes];
    uint32_t keyLength = 0;
    uint32_t keyHash = 0;
    bool keyInBuffer = false;
    Array<JsonValue*> stack;   // the values being filled; entry 0 is the document
    JsonItemScratch items;     // items of the open arrays
    JsonNodeReserve nodes;     // member nodes for the objects
    JsonBlockReserve<JsonArray> arrayBlocks{nodes.Chunks()};
    JsonBlockReserve<JsonObject> objectBlocks{nodes.Chunks()};
    TextCursor cursor;
    TextCursor end;
    // Every array and object must close with its own bracket, and the text must hold a value: a file
    // that must come back whole (a save) is never taken for less than its writer wrote.
    bool whole = false;

    JsonParser(JsonValue& document, Stream* stream, bool whole_) : whole(whole_) {
        line = 1;
        stack.Append(&document);
        stream->Seek(0, kSeekStart);
        cursor.Open(stream);
        end = TextCursor::End();
    }

    JsonValue& Top() { return *stack.Last(); }
    bool AtEnd() const { return cursor.AtEnd(); }
    char Current() const { return cursor.Current(); }

    // ---- Actions

    void BeginArray() {
        JsonValue& top = Top();
        top.Clear();
        top.arrayBlock = arrayBlocks.New();
        top.type = kJsonArray;
    }
    void BeginObject() {
        JsonValue& top = Top();
        top.Clear();
        top.objectBlock = objectBlocks.New();
        top.type = kJsonObject;
    }
    // Adds the member named key to the top object as nil (resetting a repeated one) and pushes it.
    void PushMember() {
        JsonMemberMap& members = Top().objectBlock->members;
        JsonMemberMap::Node* node;
        if (keyInBuffer) {
            JsonKey probe{keyBuffer, keyLength};
            node = members.FindNode(keyHash, probe);
            if (!node) {
                node = NewMember(members, keyHash);
                node->key.~String();
                new (&node->key) String(keyBuffer, keyLength);
                stack.Append(&node->value);
                return;
            }
        } else {
            uint32_t hash = members.HashOf(key);
            node = members.FindNode(hash, key);
            if (!node) {
                node = NewMember(members, hash);
                node->key = std::move(key);
                stack.Append(&node->value);
                return;
            }
        }
        node->value.Clear();
        stack.Append(&node->value);
    }
    // A new nil member with an empty key, linked under hash.
    JsonMemberMap::Node* NewMember(JsonMemberMap& members, uint32_t hash) {
        bool chunked;
        JsonMemberMap::Node* node = members.NewNodeInSlot(hash, nodes.Take(chunked));
        if (chunked)
            node->origin = kJsonNodeFromChunk;
        return node;
    }
    // Adds a nil item for the top array to the scratch items and returns it; the items reach the
    // array's block (the parser's own: count 1) when it closes. The caller pushes it when its value
    // needs the stack (a short number is stored into it directly).
    JsonValue* PushItem() { return items.Push(); }
    void Pop() { stack.RemoveLast(1); }
    // Moves from's payload into the nil value to; from becomes nil (its destructor has nothing left
    // to do, so callers may drop it without one). The move of JsonValue, without its calls.
    static void Relocate(JsonValue& to, JsonValue& from) {
        if (from.type == kJsonString) {
            new (&to.stringValue) String(std::move(from.stringValue));
            from.stringValue.~String();
        } else {
            std::memcpy(static_cast<void*>(&to), &from, 8);  // the payload: a number or a block
        }
        to.type = from.type;
        from.type = kJsonNil;
    }
    void StoreNumber(double value) { StoreNumberIn(Top(), value); }
    // StoreNumber into the given value.
    static void StoreNumberIn(JsonValue& into, double value) {
        if (into.type != kJsonNil)  // pushed items and members start nil; kept for safety
            into.Clear();
        into.doubleValue = value;
        into.type = kJsonDouble;
    }
    void StoreString() { Top().SetString(std::move(text)); }
    void StoreNil() { Top().Clear(); }

    // ---- Rules

    bool ParseDocument() {
        TextCursor start = cursor;
        SkipBlanksAndComments(*this, cursor, end);
        if (whole && AtEnd())
            return false;
        if (ParseValue())
            SkipBlanksAndComments(*this, cursor, end);
        else
            cursor = start;  // the value cannot be read: only an empty stream is a document
        return TextCursor::Equals(cursor, end);
    }

    bool ParseValue() {
        switch (Current()) {
        case '"':
            if (TakeStringFromWindow())
                return true;
            if (!ParseString(text))
                return false;
            StoreString();
            return true;
        case '<':
            return ParseNil();
        case '[':
            return ParseArray();
        case '{':
            return ParseObject();
        default:
            return ParseNumber();
        }
    }

    // The common string value, without escapes and ending inside the window: stored straight from
    // the window. False, having consumed nothing, for any other string.
    bool TakeStringFromWindow() {
        const char* window = reinterpret_cast<const char*>(cursor.window);
        uint32_t length = cursor.windowLength;
        uint32_t at = cursor.position - cursor.windowStart;
        uint32_t stop = at + 1;
        while (stop < length && window[stop] != '"' && window[stop] != '\\')
            ++stop;
        if (stop >= length || window[stop] != '"')
            return false;
        JsonValue& top = Top();
        top.Clear();
        new (&top.stringValue) String(window + at + 1, stop - at - 1);
        top.type = kJsonString;
        StepOverBytes(cursor, stop + 1 - at);
        return true;
    }

    // A double quote, string characters (any but the double quote, line ends included, and
    // escapes), a double quote. Plain runs are taken from the window at once.
    bool ParseString(String& into) {
        into.Resize(0);
        StepOver(cursor);  // the opening quote
        for (;;) {
            if (AtEnd())
                return false;
            const char* window = reinterpret_cast<const char*>(cursor.window);
            uint32_t at = cursor.position - cursor.windowStart;
            uint32_t stop = at;
            while (stop < cursor.windowLength && window[stop] != '"' && window[stop] != '\\')
                ++stop;
            if (stop > at) {
                into.AppendBytes(window + at, stop - at);
                StepOverBytes(cursor, stop - at);
                continue;
            }
            if (window[at] == '"') {
                StepOver(cursor);
                return true;
            }
            StepOver(cursor);  // the backslash
            if (!ParseEscape(into))
                return false;
        }
    }

    // The character after a backslash: the double quote, the backslash, "n" (line feed) and "t"
    // (tab); any other character is consumed and gives nothing. Fails at the end of the input.
    bool ParseEscape(String& into) {
        if (AtEnd())
            return false;
        char c = Current();
        StepOver(cursor);
        if (c == '"' || c == '\\')
            into.AppendChar(c);
        else if (c == 'n')
            into.AppendChar('\n');
        else if (c == 't')
            into.AppendChar('\t');
        return true;
    }

    // Exactly "<nil>".
    bool ParseNil() {
        static const char kNil[] = "<nil>";
        for (const char* p = kNil; *p; ++p) {
            if (AtEnd() || Current() != *p)
                return false;
            StepOver(cursor);
        }
        StoreNil();
        return true;
    }

    // After an item or member: an optional comma (blanks and comments, then ","), then the closing
    // character after blanks and comments, or, unless the text must be whole, the end of the input
    // right after the item and its optional comma. True when the container is closed.
    bool CloseAfterItem(char close) {
        bool endedAfterItem = AtEnd();
        SkipBlanksAndComments(*this, cursor, end);
        if (!AtEnd() && Current() == ',') {
            StepOver(cursor);
            endedAfterItem = AtEnd();
            SkipBlanksAndComments(*this, cursor, end);
        }
        if (!AtEnd() && Current() == close) {
            StepOver(cursor);
            return true;
        }
        return endedAfterItem && !whole;
    }

    // "[" then blanks, comments and "]", or items each followed by an optional comma.
    bool ParseArray() {
        if (stack.Count() > kJsonMaxDepth)
            return false;
        StepOver(cursor);
        BeginArray();
        JsonArray* block = Top().arrayBlock;
        SkipBlanksAndComments(*this, cursor, end);
        if (!AtEnd() && Current() == ']') {
            StepOver(cursor);
            return true;
        }
        uint32_t mark = items.Mark();
        bool scalars = true;
        for (;;) {
            JsonValue* item = PushItem();
            SkipBlanksAndComments(*this, cursor, end);
            bool read;
            // A short number goes straight into the item, which needs no place on the stack.
            if (IsDigit(Current()) && TakeShortNumber(*item, false)) {
                read = true;
            } else {
                stack.Append(item);
                read = ParseValue();
                scalars = scalars && item->type <= kJsonDouble;
                Pop();
            }
            // A failure keeps the items read so far, the failed one included, in the document.
            if (!read || CloseAfterItem(']')) {
                items.MoveInto(block->items, mark, Relocate);
                block->scalarsOnly = scalars;
                return read;
            }
        }
    }

    // "{" then blanks, comments and "}", or members each followed by an optional comma.
    bool ParseObject() {
        if (stack.Count() > kJsonMaxDepth)
            return false;
        StepOver(cursor);
        BeginObject();
        SkipBlanksAndComments(*this, cursor, end);
        if (!AtEnd() && Current() == '}') {
            StepOver(cursor);
            return true;
        }
        for (;;) {
            if (!ParseMember())
                return false;
            if (CloseAfterItem('}'))
                return true;
        }
    }

    // A key, blanks and comments, "=" or ":", then the value. A repeated key replaces the value.
    bool ParseMember() {
        if (!ParseKey())
            return false;
        SkipBlanksAndComments(*this, cursor, end);
        char separator = Current();  // 0 at the end
        if (separator != '=' && separator != ':')
            return false;
        StepOver(cursor);
        PushMember();
        SkipBlanksAndComments(*this, cursor, end);
        bool read = (IsDigit(Current()) && TakeShortNumber(Top(), false)) || ParseValue();
        Pop();
        return read;
    }

    // After blanks and comments: a quoted string or an identifier.
    bool ParseKey() {
        SkipBlanksAndComments(*this, cursor, end);
        if (TakeKeyFromWindow())
            return true;
        keyInBuffer = false;
        if (!AtEnd() && Current() == '"')
            return ParseString(key);
        return ParseIdentifier();
    }

    // The common key, a quoted text without escapes or an identifier that both end inside the
    // window and fit the key buffer: copied there and hashed as it is read. False, having consumed
    // nothing, for any other key (and at the end of the input).
    bool TakeKeyFromWindow() {
        if (AtEnd())
            return false;
        const char* window = reinterpret_cast<const char*>(cursor.window);
        uint32_t length = cursor.windowLength;
        uint32_t at = cursor.position - cursor.windowStart;
        uint32_t first, stop, after;
        if (window[at] == '"') {
            first = at + 1;
            stop = first;
            while (stop < length && window[stop] != '"' && window[stop] != '\\')
                ++stop;
            if (stop >= length || window[stop] != '"')
                return false;
            after = stop + 1;  // past the closing quote
        } else {
            if (!IsIdentifierStart(window[at]))
                return false;
            first = at;
            stop = at + 1;
            while (stop < length && (IsIdentifierStart(window[stop]) || IsDigit(window[stop])))
                ++stop;
            if (stop >= length)  // the identifier may go on in the next window
                return false;
            after = stop;
        }
        uint32_t n = stop - first;
        if (n > kKeyBufferBytes)
            return false;
        // Copied and hashed in one pass (HashSignedBytes, byte by byte): a key is a few characters.
        uint32_t hash = kHashBasis;
        for (uint32_t i = 0; i < n; ++i) {
            char c = window[first + i];
            keyBuffer[i] = c;
            hash = (hash ^ uint32_t(int32_t(static_cast<signed char>(c)))) * kHashMultiplier;
        }
        keyLength = n;
        keyHash = hash;
        keyInBuffer = true;
        StepOverBytes(cursor, after - at);
        return true;
    }

    // A letter or "_", then letters, digits and "_".
    bool ParseIdentifier() {
        if (AtEnd() || !IsIdentifierStart(Current()))
            return false;
        key.Resize(0);
        while (!AtEnd()) {  // runs of identifier characters taken from the window at once
            const char* window = reinterpret_cast<const char*>(cursor.window);
            uint32_t length = cursor.windowLength;
            uint32_t at = cursor.position - cursor.windowStart;
            uint32_t stop = at;
            while (stop < length && (IsIdentifierStart(window[stop]) || IsDigit(window[stop])))
                ++stop;
            if (stop == at)
                break;
            key.AppendBytes(window + at, stop - at);
            StepOverBytes(cursor, stop - at);
            if (stop < length)
                break;
        }
        return true;
    }

    // Blanks, an optional sign with more blanks, then ".digits", "inf", "nan" or digits with an
    // optional fraction, and after the digit forms an optional exponent. The digits are gathered in
    // a local scan, so they stay in registers from the first digit to the stored value.
    bool ParseNumber() {
        if (IsBlank(Current()))
            SkipBlanks(*this, cursor, end);
        bool negative = false;
        if (!AtEnd() && (Current() == '+' || Current() == '-')) {
            negative = Current() == '-';
            StepOver(cursor);
            if (IsBlank(Current()))
                SkipBlanks(*this, cursor, end);
        }
        char c = Current();  // 0 at the end
        JsonNumberScan scan;
        if (c == '.') {
            StepOver(cursor);
            if (!IsDigit(Current()))
                return false;
            JsonFastNumberScan digits;
            TakeDigits(digits, true);
            scan = digits.Scan();
            ParseExponent(scan);
        } else if (c == 'i' || c == 'n') {
            const char* word = c == 'i' ? "inf" : "nan";
            for (const char* p = word; *p; ++p) {
                if (AtEnd() || Current() != *p)
                    return false;
                StepOver(cursor);
            }
            scan.mantissa = c == 'i' ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
        } else if (IsDigit(c)) {
            if (TakeShortNumber(Top(), negative))
                return true;
            JsonFastNumberScan digits;
            TakeDigits(digits, false);
            if (Current() == '.') {
                StepOver(cursor);
                TakeDigits(digits, true);
            }
            scan = digits.Scan();
            ParseExponent(scan);
        } else {
            return false;
        }
        StoreNumber(scan.Value(negative));
        return true;
    }

    // Appends the digits of the window from p on to digits (wrapping past 19 of them), eight at a
    // time where eight follow; p stops on the first other character or at length.
    static void GatherDigits(const uint8_t* window, uint32_t length, uint32_t& p, uint64_t& digits) {
        uint32_t eight;
        while (p + 8 <= length && EightDigits(window + p, eight)) {
            digits = digits * 100000000u + eight;
            p += 8;
        }
        while (p < length && IsDigit(static_cast<char>(window[p])))
            digits = digits * 10 + (window[p++] - '0');
    }

    // The common number: integer digits, optionally a point and fraction digits, at most 15 digits
    // in all and no exponent, ending inside the window. Fifteen digits stay below 2^53, so the
    // gathered integer is the digit-by-digit mantissa exactly and the value is the same division as
    // that of the general path. Stores the number and steps over it; false, having consumed
    // nothing, for any other number.
    bool TakeShortNumber(JsonValue& into, bool negative) {
        const uint8_t* window = cursor.window;
        uint32_t length = cursor.windowLength;
        uint32_t at = cursor.position - cursor.windowStart;
        uint32_t p = at;
        uint64_t digits = 0;
        GatherDigits(window, length, p, digits);
        uint32_t integerDigits = p - at;
        uint32_t fractionDigits = 0;
        if (p < length && window[p] == '.') {
            uint32_t first = ++p;
            GatherDigits(window, length, p, digits);
            fractionDigits = p - first;
        }
        // The run must end before the window does, on a character that starts no exponent; a
        // longer run may have wrapped the gathered digits, which are then not used.
        if (p >= length || integerDigits + fractionDigits > 15 || window[p] == 'e' || window[p] == 'E')
            return false;
        double mantissa = double(digits);
        StoreNumberIn(into, (negative ? -mantissa : mantissa) / kJsonExactTens[fractionDigits]);
        StepOverBytes(cursor, p - at);
        return true;
    }

    // Gathers every digit from the position on into digits (as integer or fraction digits), scanning
    // the window directly, eight at a time while the gathered integer stays exact; the cursor stops
    // on the first other character or at the end of the input.
    void TakeDigits(JsonFastNumberScan& digits, bool fraction) {
        while (!AtEnd()) {
            const uint8_t* window = cursor.window;
            uint32_t length = cursor.windowLength;
            uint32_t at = cursor.position - cursor.windowStart;
            uint32_t stop = at;
            uint32_t eight;
            while (stop + 8 <= length && digits.exact && digits.digits <= kEightDigitsLimit &&
                   EightDigits(window + stop, eight)) {
                digits.digits = digits.digits * 100000000u + eight;
                stop += 8;
            }
            for (; stop < length && IsDigit(static_cast<char>(window[stop])); ++stop)
                digits.IntegerDigit(window[stop] - '0');
            if (fraction)
                digits.fractionDigits += stop - at;
            if (stop == at)
                return;
            StepOverBytes(cursor, stop - at);  // refills when the run reached the window's end
            if (stop < length)
                return;
        }
    }

    // "e" or "E", "-" or an optional "+", then at least one digit; without digits the "e" and its
    // sign stay consumed and the number keeps its value. The exponent stops growing at
    // kJsonExponentLimit, far beyond every finite power of ten.
    void ParseExponent(JsonNumberScan& scan) {
        char c = Current();
        if (c != 'e' && c != 'E')
            return;
        StepOver(cursor);
        bool negative = Current() == '-';
        if (Current() == '-' || Current() == '+')
            StepOver(cursor);
        if (!IsDigit(Current()))
            return;
        int32_t exponent = 0;
        do {
            if (exponent < kJsonExponentLimit)
                exponent = exponent * 10 + (Current() - '0');
            StepOver(cursor);
        } while (IsDigit(Current()));
        scan.ApplyExponent(negative ? -exponent : exponent);
    }
};

bool JsonValue::Parse(SharedRef stream) {
    Clear();
    if (!stream)
        return false;
    JsonParser parser(*this, stream.As<Stream>(), false);
    return parser.ParseDocument();
}

bool JsonValue::ParseWhole(SharedRef stream) {
    Clear();
    if (!stream)
        return false;
    JsonParser parser(*this, stream.As<Stream>(), true);
    return parser.ParseDocument();
}
