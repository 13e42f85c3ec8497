// JsonValue: lifetime and copy on write, kinds, paths, typed reads, array and object operations,
// deep merge and hash.
#include "core/JsonValue.h"

#include <cmath>
#include <new>
#include <utility>

#include "core/JsonNodeArena.h"
#include "core/JsonSort.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "core/NumberScan.h"

JsonValue gJsonSharedNil;

uint32_t JsonKeyTraits::Hash(const JsonKey& key, const void*) {
    uint32_t h = kHashBasis;
    for (uint32_t i = 0; i < key.length; ++i)
        h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key.chars[i])))) * kHashMultiplier;
    return h;
}

template <>
void JsonKeyTraits::ReturnNodes<JsonMemberMap::Node>(void* const* nodes, uint32_t n) {
    // Runs of one origin go back together, in their order.
    uint32_t i = 0;
    while (i < n) {
        bool chunked = static_cast<const JsonMemberMap::Node*>(nodes[i])->origin == kJsonNodeFromChunk;
        uint32_t run = 1;
        while (i + run < n &&
               (static_cast<const JsonMemberMap::Node*>(nodes[i + run])->origin == kJsonNodeFromChunk) == chunked)
            ++run;
        if (chunked)
            JsonNodeArena::Return(nodes + i, run);
        else
            PoolFreeManyFor<JsonMemberMap::Node>(nodes + i, run);
        i += run;
    }
}

JsonHashedKey::JsonHashedKey(StringView view) : key(JsonKey::Of(view)), hash(JsonKeyTraits::Hash(key, nullptr)) {}

namespace {

// A new block with count 1 holding copies of the items, each copied by the value copy rules.
JsonArray* CopyArrayBlock(const JsonArray* source) {
    JsonArray* block = new JsonArray;
    block->items.CopyFrom(source->items);
    return block;
}

// A new block with count 1 into which every member is inserted in the source map's order.
JsonObject* CopyObjectBlock(const JsonObject* source) {
    JsonObject* block = new JsonObject;
    block->members = source->members;
    return block;
}

// The block itself with one more reference, or a deep copy of a block marked unshareable.
JsonArray* ShareArrayBlock(JsonArray* block) {
    if (block->countWord.load(std::memory_order_acquire) == kJsonBlockUnshareable)
        return CopyArrayBlock(block);
    block->countWord.fetch_add(1, std::memory_order_relaxed);
    return block;
}

JsonObject* ShareObjectBlock(JsonObject* block) {
    if (block->countWord.load(std::memory_order_acquire) == kJsonBlockUnshareable)
        return CopyObjectBlock(block);
    block->countWord.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Drops one reference; the release that finds the low 30 bits at 1 frees the block.
template <typename Block>
void ReleaseBlock(Block* block) {
    // A sole owner needs no locked decrement (one per container of a dropped document): no other
    // value can reach the block to take a reference meanwhile.
    if ((block->countWord.load(std::memory_order_acquire) & kJsonBlockCountMask) != 1) {
        uint32_t before = block->countWord.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & kJsonBlockCountMask) != 1)
            return;
    }
    if (block->origin != kJsonNodeFromChunk) {
        delete block;
        return;
    }
    block->~Block();
    void* slot = block;
    JsonNodeArena::Return(&slot, 1);
}

// One more reference that ignores the unshareable mark: a merge holds its source block this way
// while it reads from it, so the source stays put whatever the merge does to the target.
template <typename Block>
Block* HoldBlock(Block* block) {
    block->countWord.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// True when the block is referenced by more than one value.
template <typename Block>
bool IsShared(const Block* block) {
    return (block->countWord.load(std::memory_order_acquire) & kJsonBlockCountMask) > 1;
}

// The characters of a path view, up to the end of a String or the NUL of a text.
void PathRange(StringView path, const char*& p, const char*& end) {
    JsonKey key = JsonKey::Of(path);
    p = key.chars;
    end = key.chars + key.length;
}

// The path syntax of an array step: a "[" is skipped, the index that follows is read and
// everything up to and including the next "]" is skipped. A negative index reads as a large one.
uint32_t ReadIndexStep(const char*& p, const char* end) {
    if (p < end && *p == '[')
        ++p;
    const char* digits = p;
    int32_t index = 0;
    ScanInt(index, digits, end);
    while (p < end && *p != ']')
        ++p;
    if (p < end)
        ++p;
    return static_cast<uint32_t>(index);
}

// The path syntax of an object step: an optional "." is skipped, then the key runs up to the
// next "[" or ".".
JsonKey ReadKeyStep(const char*& p, const char* end) {
    if (p < end && *p == '.')
        ++p;
    const char* key = p;
    while (p < end && *p != '[' && *p != '.')
        ++p;
    return JsonKey{key, static_cast<uint32_t>(p - key)};
}

// The hash step over one 32-bit quantity.
inline uint32_t HashStep(uint32_t h, uint32_t x) {
    return (h ^ x) * kHashMultiplier;
}

}  // namespace

// ---- Lifetime and copy on write

void JsonValue::CopyPayload(const JsonValue& source) {
    switch (source.type) {
    case kJsonInteger:
        intValue = source.intValue;
        break;
    case kJsonDouble:
        doubleValue = source.doubleValue;
        break;
    case kJsonString:
        new (&stringValue) String(source.stringValue);
        break;
    case kJsonArray:
        arrayBlock = ShareArrayBlock(source.arrayBlock);
        break;
    case kJsonObject:
        objectBlock = ShareObjectBlock(source.objectBlock);
        break;
    default:
        intValue = 0;
        break;
    }
    type = source.type;
}

void JsonValue::TakePayload(JsonValue& source) {
    if (source.type == kJsonString) {
        new (&stringValue) String(std::move(source.stringValue));
        source.stringValue.~String();
    } else {
        std::memcpy(static_cast<void*>(this), &source, sizeof(JsonValue));
    }
    type = source.type;
    source.type = kJsonNil;
    source.intValue = 0;
}

void JsonValue::Assign(const JsonValue& source) {
    if (&source == this)
        return;
    JsonValue copy(source);
    Clear();
    TakePayload(copy);
}

void JsonValue::AssignMove(JsonValue& source) {
    if (&source == this)
        return;
    JsonValue taken(std::move(source));
    Clear();
    TakePayload(taken);
}

void JsonValue::Clear() {
    switch (type) {
    case kJsonString:
        stringValue.~String();
        break;
    case kJsonArray:
        ReleaseBlock(arrayBlock);
        break;
    case kJsonObject:
        ReleaseBlock(objectBlock);
        break;
    default:
        break;
    }
    type = kJsonNil;
    intValue = 0;
}

void JsonValue::MakeUnique() {
    if (type == kJsonArray) {
        if (IsShared(arrayBlock)) {
            JsonArray* fresh = CopyArrayBlock(arrayBlock);
            ReleaseBlock(arrayBlock);
            arrayBlock = fresh;
        }
        arrayBlock->scalarsOnly = false;  // the caller may write any value into the items now
    } else if (type == kJsonObject && IsShared(objectBlock)) {
        JsonObject* fresh = CopyObjectBlock(objectBlock);
        ReleaseBlock(objectBlock);
        objectBlock = fresh;
    }
}

void JsonValue::Swap(JsonValue& other) {
    // Values hold no pointers into themselves (a String keeps an index, not a pointer, into its
    // inline store), so exchanging the bytes exchanges the values.
    unsigned char bytes[sizeof(JsonValue)];
    std::memcpy(bytes, static_cast<void*>(this), sizeof(JsonValue));
    std::memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(JsonValue));
    std::memcpy(static_cast<void*>(&other), bytes, sizeof(JsonValue));
}

Array<JsonValue>* JsonValue::DetachedItems() {
    if (type != kJsonArray)
        return nullptr;
    MakeUnique();
    return &arrayBlock->items;
}

JsonMemberMap* JsonValue::DetachedMembers() {
    if (type != kJsonObject)
        return nullptr;
    MakeUnique();
    return &objectBlock->members;
}

void JsonValue::DetachAndMark() {
    MakeUnique();
    if (type == kJsonArray)
        arrayBlock->countWord.store(kJsonBlockUnshareable, std::memory_order_release);
    else if (type == kJsonObject)
        objectBlock->countWord.store(kJsonBlockUnshareable, std::memory_order_release);
}

// ---- Kinds

void JsonValue::SetArray() {
    Clear();
    arrayBlock = new JsonArray;
    type = kJsonArray;
}

void JsonValue::SetObject() {
    Clear();
    objectBlock = new JsonObject;
    type = kJsonObject;
}

void JsonValue::SetString(String value) {
    Clear();
    new (&stringValue) String(std::move(value));
    type = kJsonString;
}

void JsonValue::SetInt(int32_t value) {
    Clear();
    intValue = value;
    type = kJsonInteger;
}

void JsonValue::SetDouble(double value) {
    Clear();
    doubleValue = value;
    type = kJsonDouble;
}

// ---- Paths

const JsonValue* JsonValue::Step(const char*& p, const char* end) const {
    if (type == kJsonObject) {
        JsonKey key = ReadKeyStep(p, end);
        JsonMemberMap::Node* node = objectBlock->members.Find(key);
        return node ? &node->value : nullptr;
    }
    if (type == kJsonArray) {
        uint32_t index = ReadIndexStep(p, end);
        return index < arrayBlock->items.Count() ? &arrayBlock->items[index] : nullptr;
    }
    return nullptr;
}

JsonValue* JsonValue::StepForWrite(const char*& p, const char* end, bool mark) {
    if (type != kJsonObject && type != kJsonArray)
        return nullptr;
    if (mark)
        DetachAndMark();
    else
        MakeUnique();
    return const_cast<JsonValue*>(Step(p, end));
}

const JsonValue* JsonValue::Find(StringView path) const {
    const char* p;
    const char* end;
    PathRange(path, p, end);
    if (p == end)
        return nullptr;
    const JsonValue* value = this;
    while (value && p < end)
        value = value->Step(p, end);
    return value;
}

const JsonValue* JsonValue::Get(StringView path) const {
    const JsonValue* value = Find(path);
    return value ? value : &gJsonSharedNil;
}

JsonValue* JsonValue::FindForWrite(const char* p, const char* end, bool mark) {
    if (p == end)
        return nullptr;
    JsonValue* value = this;
    while (value && p < end)
        value = value->StepForWrite(p, end, mark);
    return value;
}

JsonValue* JsonValue::GetMutable(StringView path) {
    if (type != kJsonObject && type != kJsonArray)
        return &gJsonSharedNil;
    const char* p;
    const char* end;
    PathRange(path, p, end);
    JsonValue* value = FindForWrite(p, end, true);
    return value ? value : &gJsonSharedNil;
}

JsonValue* JsonValue::GetMutableElement(uint32_t index) {
    if (type != kJsonArray || index >= arrayBlock->items.Count())
        return &gJsonSharedNil;
    DetachAndMark();
    return &arrayBlock->items[index];
}

void JsonValue::SetPath(const char* p, const char* end, const JsonValue& value) {
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    if (dot) {
        if (JsonValue* target = FindForWrite(p, dot, false))
            target->SetPath(dot + 1, end, value);
        return;
    }
    if (type == kJsonObject) {
        JsonValue copy(value);  // taken before the block changes: value may lie inside it
        JsonMemberMap* members = DetachedMembers();
        JsonMemberMap::Node* node = members->FindOrInsert(JsonKey{p, static_cast<uint32_t>(end - p)});
        node->value.AssignMove(copy);
        return;
    }
    if (JsonValue* target = FindForWrite(p, end, false))
        target->SetPath(p, end, value);
}

void JsonValue::Set(StringView path, const JsonValue& value) {
    const char* p;
    const char* end;
    PathRange(path, p, end);
    SetPath(p, end, value);
}

void JsonValue::SetIntAt(StringView path, int32_t value) {
    Set(path, JsonValue(value));
}

void JsonValue::SetDoubleAt(StringView path, double value) {
    Set(path, JsonValue(value));
}

void JsonValue::SetStringAt(StringView path, String value) {
    Set(path, JsonValue(std::move(value)));
}

JsonValue* JsonValue::GetOrAddObject(StringView path) {
    if (type != kJsonObject)
        SetObject();
    const char* p;
    const char* end;
    PathRange(path, p, end);
    JsonValue* found = FindForWrite(p, end, false);
    if (!found) {
        SetPath(p, end, JsonValue());
        found = FindForWrite(p, end, false);
        if (!found)
            return nullptr;
    }
    if (found->type != kJsonObject)
        found->SetObject();
    return found;
}

// ---- Members by key

const JsonValue* JsonValue::FindMember(StringView key) const {
    if (type != kJsonObject)
        return nullptr;
    JsonMemberMap::Node* node = objectBlock->members.Find(JsonKey::Of(key));
    return node ? &node->value : nullptr;
}

JsonValue* JsonValue::AddMember(StringView key) {
    if (type != kJsonObject)
        return &gJsonSharedNil;
    DetachAndMark();
    return &objectBlock->members.FindOrInsert(JsonKey::Of(key))->value;
}

const JsonMemberMap* JsonValue::Members() const {
    return type == kJsonObject ? &objectBlock->members : nullptr;
}

// ---- Typed reads

bool JsonValue::GetIntOfOther(const JsonValue* value, int32_t& out) {
    if (!value || value->type != kJsonString)
        return false;
    out = StringView(value->stringValue).ToInt();
    return true;
}

bool JsonValue::GetFloat(const JsonValue* value, float& out) {
    if (!value)
        return false;
    switch (value->type) {
    case kJsonInteger:
        out = static_cast<float>(value->intValue);
        return true;
    case kJsonDouble:
        out = static_cast<float>(value->doubleValue);
        return true;
    case kJsonString:
        out = StringView(value->stringValue).ToFloat();
        return true;
    default:
        return false;
    }
}

bool JsonValue::GetDouble(const JsonValue* value, double& out) {
    if (!value)
        return false;
    switch (value->type) {
    case kJsonInteger:
        out = value->intValue;
        return true;
    case kJsonDouble:
        out = value->doubleValue;
        return true;
    case kJsonString:
        out = StringView(value->stringValue).ToDouble();
        return true;
    default:
        return false;
    }
}

double JsonValue::GetDoubleOr(const JsonValue* value, double fallback) {
    double result;
    return GetDouble(value, result) ? result : fallback;
}

bool JsonValue::ToString(const JsonValue* value, String& out, bool pretty) {
    if (!value)
        return false;
    switch (value->type) {
    case kJsonInteger:
        out = FormatInt(value->intValue, 1, 10, 0, "-");
        return true;
    case kJsonDouble:
        out = FormatDouble(value->doubleValue, 1, 17, 6, "-");
        return true;
    case kJsonString:
        out = value->stringValue;
        return true;
    case kJsonArray:
    case kJsonObject: {
        GrowableMemoryStream stream;
        value->Write(stream, 0, StringView(), pretty);
        out = String(reinterpret_cast<const char*>(stream.Bytes().Data()), stream.Size());
        return true;
    }
    default:
        return false;
    }
}

// ---- Arrays

uint32_t JsonValue::ElementCount() const {
    if (type == kJsonArray)
        return arrayBlock->items.Count();
    if (type == kJsonObject)
        return objectBlock->members.Count();
    return 0;
}

uint32_t JsonValue::Append(const JsonValue& value) {
    if (type != kJsonArray)
        return kJsonNoIndex;
    JsonValue copy(value);  // taken before the block changes: value may be this array or lie inside it
    return DetachedItems()->Append(std::move(copy));
}

uint32_t JsonValue::AppendMove(JsonValue& value) {
    if (type != kJsonArray)
        return kJsonNoIndex;
    JsonValue taken(std::move(value));
    return DetachedItems()->Append(std::move(taken));
}

uint32_t JsonValue::AppendInt(int32_t value) {
    if (type != kJsonArray)
        return kJsonNoIndex;
    return DetachedItems()->Append(JsonValue(value));
}

uint32_t JsonValue::AppendDouble(double value) {
    if (type != kJsonArray)
        return kJsonNoIndex;
    return DetachedItems()->Append(JsonValue(value));
}

uint32_t JsonValue::AppendString(String value) {
    if (type != kJsonArray)
        return kJsonNoIndex;
    return DetachedItems()->Append(JsonValue(std::move(value)));
}

void JsonValue::PrependString(String value) {
    Array<JsonValue>* items = DetachedItems();
    if (!items)
        return;
    items->Append(JsonValue());
    for (uint32_t i = items->Count() - 1; i > 0; --i)
        (*items)[i].Swap((*items)[i - 1]);
    (*items)[0].SetString(std::move(value));
}

void JsonValue::RemoveElement(uint32_t index) {
    if (type != kJsonArray || index >= arrayBlock->items.Count())
        return;
    DetachedItems()->Erase(index, 1);
}

void JsonValue::SortArray(StringView keyPath) {
    Array<JsonValue>* items = DetachedItems();
    if (!items)
        return;
    String path = keyPath.ToString();
    SortJsonValues(items->begin(), items->end(), JsonKeyLess(path));
}

// ---- Objects

void JsonValue::RemoveMember(StringView key) {
    if (JsonMemberMap* members = DetachedMembers())
        members->Remove(JsonKey::Of(key));
}

JsonValue JsonValue::TakeMember(StringView key) {
    JsonValue result;
    if (JsonMemberMap* members = DetachedMembers()) {
        if (JsonMemberMap::Node* node = members->Erase(JsonKey::Of(key))) {
            result.AssignMove(node->value);
            JsonMemberMap::FreeNode(node);
        }
    }
    return result;
}

// ---- Merge and hash

void JsonValue::MergeArray(const JsonArray* source) {
    if (type != kJsonArray)
        SetArray();  // nil, or a kind an array cannot merge into: an empty array
    Array<JsonValue>* items = DetachedItems();
    uint32_t n = source->items.Count();
    if (items->Count() < n)
        items->Resize(n);
    for (uint32_t i = 0; i < n; ++i)
        (*items)[i].Merge(source->items[i]);
}

void JsonValue::MergeObject(const JsonObject* source) {
    if (type != kJsonObject)
        SetObject();
    JsonMemberMap* members = DetachedMembers();
    for (const JsonMemberMap::Node& from : source->members)
        members->FindOrInsert(from.key)->value.Merge(from.value);
}

void JsonValue::Merge(const JsonValue& source) {
    switch (source.type) {
    case kJsonNil:
        Clear();
        break;
    case kJsonInteger:
    case kJsonDouble:
        Assign(source);
        break;
    case kJsonString:
        if (type == kJsonString)
            stringValue.CopyCharsFrom(source.stringValue);
        else
            SetString(source.stringValue);
        break;
    case kJsonArray: {
        // The source is read through its block, held for the merge: the source value itself may lie
        // in a buffer of this value that the merge reallocates.
        JsonArray* held = HoldBlock(source.arrayBlock);
        MergeArray(held);
        ReleaseBlock(held);
        break;
    }
    case kJsonObject: {
        JsonObject* held = HoldBlock(source.objectBlock);
        MergeObject(held);
        ReleaseBlock(held);
        break;
    }
    default:
        break;
    }
}

uint32_t JsonValue::Hash(StringView skipKey) const {
    uint32_t h = kHashBasis;
    switch (type) {
    case kJsonInteger:
        return static_cast<uint32_t>(intValue);
    case kJsonDouble: {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &doubleValue, sizeof bytes);
        for (unsigned char b : bytes)
            h = HashStep(h, b);
        return h;
    }
    case kJsonString:
        return StringView(stringValue).Hash();
    case kJsonArray:
        for (const JsonValue& item : arrayBlock->items)
            h = HashStep(h, item.Hash());
        return h;
    case kJsonObject: {
        JsonKey skip = JsonKey::Of(skipKey);
        bool skipping = skip.length != 0;
        for (const JsonMemberMap::Node& member : objectBlock->members) {
            if (skipping && JsonKeyTraits::Equals(member.key, skip, nullptr))
                continue;
            h = HashStep(h, member.value.Hash());
        }
        return h;
    }
    default:
        return 0;
    }
}

// ---- Order

namespace {

// Ranks of the sort order: every number before every NaN, before every string, before everything
// else. Comparing numbers with strings by their text is no order at all
// (2 < 10 by value, 10 < "15" and "15" < 2 by text), and a quicksort on such a comparator can
// misplace anything; ranks keep the comparison transitive.
int32_t OrderRank(const JsonValue& value) {
    switch (value.Type()) {
    case kJsonInteger:
        return 0;
    case kJsonDouble:
        return std::isnan(value.DoubleValue()) ? 1 : 0;
    case kJsonString:
        return 2;
    default:
        return 3;
    }
}

}  // namespace

bool JsonValue::Less(const JsonValue& a, const JsonValue& b) {
    int32_t rankA = OrderRank(a), rankB = OrderRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    if (rankA == 0) {
        if (a.type == kJsonInteger && b.type == kJsonInteger)
            return a.intValue < b.intValue;
        double x = a.type == kJsonInteger ? a.intValue : a.doubleValue;
        double y = b.type == kJsonInteger ? b.intValue : b.doubleValue;
        return x < y;
    }
    if (rankA == 2)
        return a.stringValue.Less(b.stringValue);
    return false;
}
