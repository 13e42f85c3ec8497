// JsonValue: the document value (nil, integer, double, String, array, object) with shared
// copy-on-write array and object blocks, member paths, merging, hashing and ordering.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/JsonNodeArena.h"
#include "core/SharedObj.h"
#include "core/String.h"

class Stream;
class JsonValue;
struct JsonArray;
struct JsonObject;

// Type tags. There is no boolean: flags are the integers 0 and 1.
enum JsonType : uint32_t {
    kJsonNil = 0,
    kJsonInteger = 1,  // signed 32-bit
    kJsonDouble = 2,
    kJsonString = 3,
    kJsonArray = 4,
    kJsonObject = 5,
};

// Count word of an array or object block: bits 0-29 count the values sharing it. The exact word
// kJsonBlockUnshareable marks a block with one owner that handed it out for writing: copies of its
// value copy the block deeply instead of sharing it.
const uint32_t kJsonBlockCountMask = 0x3FFFFFFFu;
const uint32_t kJsonBlockUnshareable = 0x40000001u;

// Answer of the array operations that return an index when the value is not an array.
const uint32_t kJsonNoIndex = 0xFFFFFFFFu;

// Deepest nesting of arrays and objects that the reader accepts; a deeper document fails like any
// other malformed one instead of exhausting the stack.
const uint32_t kJsonMaxDepth = 512;

// A member key given as characters and a length: a slice of a path, probed without building a String.
struct JsonKey {
    const char* chars;
    uint32_t length;

    // The key a view shows: all of a String's characters, or a text up to its NUL.
    static JsonKey Of(StringView view) {
        if (const String* s = view.Str())
            return JsonKey{s->Data(), s->Length()};
        const char* text = view.Text();
        return JsonKey{text ? text : "", text ? static_cast<uint32_t>(std::strlen(text)) : 0u};
    }
};

// A member key hashed once, for a lookup repeated many times with the same key. The text is
// borrowed: it must outlive the key.
struct JsonHashedKey {
    JsonKey key;
    uint32_t hash;

    explicit JsonHashedKey(StringView view);
};

// How object members hash and compare: the string hash of the key's signed bytes; a probe may be a
// String or a JsonKey slice.
struct JsonKeyTraits {
    static uint32_t Hash(const String& key, const void*) { return StringView(key).Hash(); }
    static uint32_t Hash(const JsonKey& key, const void*);
    static bool Equals(const String& stored, const String& probe, const void*) { return stored.Equals(probe); }
    static bool Equals(const String& stored, const JsonKey& probe, const void*) {
        return stored.Length() == probe.length && SameBytes(stored.Data(), probe.chars, probe.length);
    }
    static void Assign(String& stored, const String& key) { stored = key; }
    static void Assign(String& stored, const JsonKey& key) { stored = String(key.chars, key.length); }
    // Dropped nodes (keys and values destroyed) go back to their pool; only a document's members
    // (the specialisation below) may also come from the reader's chunks.
    template <typename Node>
    static void ReturnNodes(void* const* nodes, uint32_t n) {
        PoolFreeManyFor<Node>(nodes, n);
    }
};
// Members the reader carved from its chunks (origin kJsonNodeFromChunk) go back to their chunks,
// the others to the node pool.
template <>
void JsonKeyTraits::ReturnNodes<HashNode<String, JsonValue>>(void* const* nodes, uint32_t n);

// The members of an object: nodes of key, value, link and hash from the 128-byte pool, or, for the
// members of a large document read from text, from the reader's chunks (JsonNodeArena).
typedef HashMap<String, JsonValue, JsonKeyTraits> JsonMemberMap;

// A tagged value of 40 bytes. Arrays and objects live in shared, reference-counted blocks, so
// whole documents copy with one atomic increment; every operation that writes into a block
// detaches it first (copy on write). A value is used by one thread at a time; values sharing
// blocks may be copied and released on different threads.
class JsonValue {
public:
    // Nil.
    JsonValue() : intValue(0), type(kJsonNil) {}
    // An integer (type 1).
    explicit JsonValue(int32_t value) : intValue(value), type(kJsonInteger) {}
    // A double (type 2).
    explicit JsonValue(double value) : doubleValue(value), type(kJsonDouble) {}
    // A string taking the text by move.
    explicit JsonValue(String value) : type(kJsonString) { new (&stringValue) String(static_cast<String&&>(value)); }
    // ConstructCopy: scalars and strings copied, blocks shared, unless a block is marked
    // unshareable, which is then copied deeply.
    JsonValue(const JsonValue& source) : intValue(0), type(kJsonNil) { CopyPayload(source); }
    // ConstructMove: takes over the payload; the source becomes nil.
    JsonValue(JsonValue&& source) noexcept : intValue(0), type(kJsonNil) { TakePayload(source); }
    // Releases the payload; a number or nil has none, so most values go without a call.
    ~JsonValue() {
        if (type > kJsonDouble)
            Clear();
    }

    // Assign.
    JsonValue& operator=(const JsonValue& source) { Assign(source); return *this; }
    // AssignMove.
    JsonValue& operator=(JsonValue&& source) noexcept { AssignMove(source); return *this; }

    // Becomes a copy of source (nothing for itself). The copy is taken before the old payload goes,
    // so the source may lie inside this value.
    void Assign(const JsonValue& source);
    // Takes over source's payload (nothing for itself); the source becomes nil.
    void AssignMove(JsonValue& source);
    // Releases the payload (the String, or one reference of the block, destroying the block with
    // its items or members when it was the last); the value becomes nil.
    void Clear();
    // Destroy: the same as Clear.
    void Destroy() { Clear(); }
    // For an array or object whose block is shared: a block of its own holding copies of the items
    // or members. Every mutating operation calls it before writing into the block.
    void MakeUnique();
    // Exchanges two values completely.
    void Swap(JsonValue& other);

    // The type tag.
    JsonType Type() const { return type; }
    // The type of a value that may be absent: kJsonNil for null.
    static JsonType TypeOf(const JsonValue* value) { return value ? value->type : kJsonNil; }
    // Kind tests; IsNumber covers integers and doubles.
    bool IsNil() const { return type == kJsonNil; }
    bool IsNumber() const { return type == kJsonInteger || type == kJsonDouble; }
    bool IsString() const { return type == kJsonString; }
    bool IsArray() const { return type == kJsonArray; }
    bool IsObject() const { return type == kJsonObject; }
    // The payload of a value known to have that type.
    int32_t IntValue() const { return intValue; }
    double DoubleValue() const { return doubleValue; }
    const String& StringValue() const { return stringValue; }

    // Becomes an empty array in a new block.
    void SetArray();
    // Becomes an empty object in a new block.
    void SetObject();
    // Becomes a string holding text (taken by move).
    void SetString(String text);
    // Becomes an integer.
    void SetInt(int32_t value);
    // Becomes a double.
    void SetDouble(double value);

    // Paths: on an object an optional "." is skipped and the text up to the next "[" or "." names
    // a member; on an array a "[" is skipped, the index that follows is read (StringView::ToInt)
    // and everything up to and including the next "]" is skipped; the rest is resolved against
    // the value found. So a.b[3].name, a[2][0] and .a are paths.

    // The value at the path, or null when the path is empty, a step meets a value that is neither
    // array nor object, a key is missing, or an index is not below the length. Detaches nothing.
    const JsonValue* Find(StringView path) const;
    // Find, or the shared nil.
    const JsonValue* Get(StringView path) const;
    // The item at index, or the shared nil when this is not an array or index >= length.
    const JsonValue* GetElement(uint32_t index) const;
    // The value at the path for writing through the result: every array and object block on the
    // way is detached and marked unshareable. The shared nil when nothing is found or this is
    // neither array nor object; callers never write into the shared nil.
    JsonValue* GetMutable(StringView path);
    // The item at index for writing (block detached and marked), or the shared nil.
    JsonValue* GetMutableElement(uint32_t index);
    // Stores a copy of value at the path. The part before the first "." is resolved (detaching
    // on the way) and the rest set on what it finds; nothing happens when that is missing. A last
    // step names an object member, replaced or added; on a non-object the whole path is resolved
    // and set again on what it finds.
    void Set(StringView path, const JsonValue& value);
    // Set with an integer, a double or a string value.
    void SetIntAt(StringView path, int32_t value);
    void SetDoubleAt(StringView path, double value);
    void SetStringAt(StringView path, String value);
    // Makes this an empty object when it is not an object, finds the path and adds it as nil when
    // missing, and makes what it finds an empty object when it is not one. Returns that object,
    // or null when the path cannot exist (the empty path).
    JsonValue* GetOrAddObject(StringView path);

    // Members by exact key (no path syntax: keys may hold "." and "[").
    // The member's value, or null when this is not an object or has no such member.
    const JsonValue* FindMember(StringView key) const;
    // FindMember with a key hashed beforehand.
    const JsonValue* FindMember(const JsonHashedKey& key) const;
    // The member's value for writing (block detached and marked), added as nil when missing;
    // the shared nil when this is not an object.
    JsonValue* AddMember(StringView key);
    // The member map of an object, for walking the members in the map's order; null otherwise.
    const JsonMemberMap* Members() const;

    // Typed reads of a value that may be absent. Each returns false and leaves out untouched for
    // null, nil, arrays and objects.
    // Integer as is; double truncated toward zero (NaN and out-of-range give INT32_MIN, as the
    // processor's truncation does); string read with StringView::ToInt (true for every string).
    static bool GetInt(const JsonValue* value, int32_t& out);
    // Integer or double as float; string read with StringView::ToFloat (true for every string).
    static bool GetFloat(const JsonValue* value, float& out);
    // Integer or double as double; string read with StringView::ToDouble (true for every string).
    static bool GetDouble(const JsonValue* value, double& out);
    // GetDouble, or fallback when it returns false.
    static double GetDoubleOr(const JsonValue* value, double fallback);
    // Text of any value but null and nil: FormatInt(v, 1, 10, 0, "-"), FormatDouble(v, 1, 17, 6, "-"),
    // a string's text, or an array or object written as JSON (indent 0, no first key).
    static bool ToString(const JsonValue* value, String& out, bool pretty = false);

    // Arrays: each does nothing (or returns kJsonNoIndex) when this is not an array, and detaches
    // the block before it writes.
    // Number of items of an array or members of an object; 0 for any other value.
    uint32_t ElementCount() const;
    // Appends a copy of value; returns its index.
    uint32_t Append(const JsonValue& value);
    // Appends value by move (value becomes nil); returns its index.
    uint32_t AppendMove(JsonValue& value);
    // Appends an integer, a double or a string.
    uint32_t AppendInt(int32_t value);
    uint32_t AppendDouble(double value);
    uint32_t AppendString(String value);
    // Inserts a string as item 0; the others move up by one.
    void PrependString(String value);
    // Removes the item at index; the following items move down. Nothing for index >= length.
    void RemoveElement(uint32_t index);
    // Sorts the items by the value at keyPath (SortJsonValues with JsonKeyLess).
    void SortArray(StringView keyPath);

    // Objects: each does nothing (or gives nil) when this is not an object, and detaches first.
    // Removes the member and frees its node.
    void RemoveMember(StringView key);
    // Removes the member and returns its value by move; nil when there is none.
    JsonValue TakeMember(StringView key);

    // Deep merge of source into this value: nil clears it, numbers and strings replace it, arrays
    // merge item by item (every source item into the item of the same index; target items beyond
    // the source's length stay), objects member by member (target members the source lacks stay).
    // A target of another kind than an array or object source becomes an empty one first.
    void Merge(const JsonValue& source);
    // 32-bit hash (h = 0x811C9DC5, step h = (h ^ x) x 0x0100011B): integer itself, double over its
    // eight bytes, string over its signed bytes, array over its items' hashes, object over its
    // member values' hashes in map order; at the top level the member named skipKey is left out.
    uint32_t Hash(StringView skipKey = StringView()) const;
    // The order of sorting, a strict weak order: numbers (integers and doubles by value) first,
    // then NaNs, then strings (String::Less), then everything else; equal ranks other than numbers
    // and strings are equivalent.
    static bool Less(const JsonValue& a, const JsonValue& b);

    // Reads the whole stream (from position 0) as one document in the lenient dialect: "#"
    // comments, bare keys, "=" or ":", optional commas, "<nil>". The value is cleared first; the
    // stream reference is consumed. True when the stream held exactly one document (or nothing).
    // On failure the value keeps what was read before the failure.
    bool Parse(SharedRef stream);
    // Parse, but only the whole of what a writer writes succeeds: every array and object closed by its
    // own bracket (the end of the text closes none) and a value present (an empty stream or one of
    // blanks and comments fails). For files that a cut would otherwise shorten without a word.
    bool ParseWhole(SharedRef stream);
    // Writes the value as JSON text at the stream's position: keys sorted, firstKey's member first
    // (in this value and in objects reached through arrays), pretty layout in lines of about 75
    // columns, or everything on one line. indent is the nesting depth of the value.
    void Write(Stream& stream, uint32_t indent, StringView firstKey, bool pretty) const;
    // Write with indent 0, then releases the stream reference; nothing without a stream.
    void WriteTo(SharedRef stream, StringView firstKey, bool pretty) const;

private:
    friend struct JsonParser;  // fills fresh blocks directly, without detaching or marking

    // GetInt of a string (StringView::ToInt) or of a value that is no number (false).
    static bool GetIntOfOther(const JsonValue* value, int32_t& out);

    // Copies source's payload into this nil value by the copy rules.
    void CopyPayload(const JsonValue& source);
    // Moves source's payload into this nil value; source becomes nil.
    void TakePayload(JsonValue& source);
    // The array's items or the object's members after detaching (MakeUnique); null for other kinds.
    Array<JsonValue>* DetachedItems();
    JsonMemberMap* DetachedMembers();
    // Detaches and marks this value's block unshareable (the value hands out a pointer into it).
    void DetachAndMark();
    // One step of a path: the child named at p, advancing p; null when missing. The writing form
    // detaches the block before it takes the child (and marks it when mark is set).
    const JsonValue* Step(const char*& p, const char* end) const;
    JsonValue* StepForWrite(const char*& p, const char* end, bool mark);
    // The value at the path [p, end) for writing (blocks detached, marked when mark is set).
    JsonValue* FindForWrite(const char* p, const char* end, bool mark);
    // Set on the path [p, end).
    void SetPath(const char* p, const char* end, const JsonValue& value);
    // Merge of a held source block.
    void MergeArray(const JsonArray* source);
    void MergeObject(const JsonObject* source);

    union {
        int32_t intValue;
        double doubleValue;
        String stringValue;
        JsonArray* arrayBlock;
        JsonObject* objectBlock;
    };
    JsonType type;
};

// A shared array block: the count word, then the items. Items grow to max(request, capacity x 8/5,
// 2), moved into the new buffer; shrinking destroys the items beyond the length.
struct JsonArray {
    std::atomic<uint32_t> countWord;
    bool scalarsOnly;  // set by the reader when every item is a number or nil; cleared by MakeUnique
    uint8_t origin;    // kJsonNodeFromChunk for a block the reader carved from its chunks, else 0
    Array<JsonValue> items;

    // An empty block with its first owner.
    JsonArray() : countWord(1), scalarsOnly(false), origin(0) {}
    // Drops the items and the buffer; items known to be scalars need no look (a read document's
    // long number arrays are not walked again).
    ~JsonArray() {
        if (scalarsOnly) {
            ArrayHeapFree(items.Data());
            new (&items) Array<JsonValue>();  // the scalars end with the buffer
        }
    }
    // Blocks are small records: they come from the node pools, not the heap.
    static void* operator new(size_t size) { return PoolAllocateSlot(size); }
    static void operator delete(void* block, size_t size) { PoolFreeSlot(block, size); }
};

// A shared object block: the count word, then the member map.
struct JsonObject {
    std::atomic<uint32_t> countWord;
    uint32_t origin;  // kJsonNodeFromChunk for a block the reader carved from its chunks, else 0
    JsonMemberMap members;

    // An empty block with its first owner.
    JsonObject() : countWord(1), origin(0) {}
    static void* operator new(size_t size) { return PoolAllocateSlot(size); }
    static void operator delete(void* block, size_t size) { PoolFreeSlot(block, size); }
};

// The shared nil: what read-only lookups return when they find nothing. Never written.
extern JsonValue gJsonSharedNil;

// The reads that run once per item of a walk stay in the caller: a number, an item or a hashed
// member in a few instructions.

inline const JsonValue* JsonValue::GetElement(uint32_t index) const {
    if (type == kJsonArray && index < arrayBlock->items.Count())
        return &arrayBlock->items[index];
    return &gJsonSharedNil;
}

inline const JsonValue* JsonValue::FindMember(const JsonHashedKey& key) const {
    if (type != kJsonObject)
        return nullptr;
    JsonMemberMap::Node* node = objectBlock->members.FindNode(key.hash, key.key);
    return node ? &node->value : nullptr;
}

inline bool JsonValue::GetInt(const JsonValue* value, int32_t& out) {
    if (value && value->type == kJsonDouble) {
        const double d = value->doubleValue;
        // In range (and not NaN) the conversion truncates toward zero; outside it the processor's
        // conversion answers the "integer indefinite" value, which is what is kept here.
        out = (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
        return true;
    }
    if (value && value->type == kJsonInteger) {
        out = value->intValue;
        return true;
    }
    return GetIntOfOther(value, out);
}
