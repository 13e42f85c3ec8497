// DomDbPlace: finding a place again from its root, and creating members through a place.
#include "script/DomDbPlace.h"

#include <new>
#include <utility>

#include "core/DbResource.h"
#include "core/PoolAllocator.h"

namespace {

// A value found by a writing lookup; the lookups answer the shared nil for nothing found, and
// nothing may ever be written into that.
JsonValue* Writable(JsonValue* value) { return value == &gJsonSharedNil ? nullptr : value; }

DomDbPlace* Allocated(void* slot) { return static_cast<DomDbPlace*>(slot); }

}  // namespace

void DomDbSetMemberIn(JsonValue& json, String name, const JsonValue& value) {
    // Only nil is turned into an object; a value of another kind goes to Set as it is.
    if (json.IsNil())
        json.SetObject();
    json.Set(name, value);
}

DomDbPlace::DomDbPlace(Kind placeKind, DomDbPlace* parentPlace)
    : count(1), kind(placeKind), orphaned(false), parent(parentPlace), index(0), host(nullptr) {
    // The count taken here keeps the whole chain up to the root alive as long as the lowest place
    // is held.
    if (parent)
        parent->AddRef();
}

// The count on the parent is not dropped here; the loop in Release does that.
DomDbPlace::~DomDbPlace() {}

DomDbPlace* DomDbPlace::NewItemRoot(JsonValue&& value) {
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kItemRoot, nullptr);
    place->json = std::move(value);
    return place;
}

DomDbPlace* DomDbPlace::NewResourceRoot(DbResource* owner) {
    // A DomDbItemRef accepts the null result as a reference without target.
    if (!owner)
        return nullptr;
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kResourceRoot, nullptr);
    place->resource = owner;
    return place;
}

DomDbPlace* DomDbPlace::NewHostRoot(JsonValue* value) {
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kHostRoot, nullptr);
    place->host = value;
    return place;
}

DomDbPlace* DomDbPlace::NewMember(DomDbPlace* parentPlace, String path) {
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kMember, parentPlace);
    place->name = std::move(path);
    return place;
}

DomDbPlace* DomDbPlace::NewElement(DomDbPlace* parentPlace, uint32_t elementIndex) {
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kElement, parentPlace);
    place->index = elementIndex;
    return place;
}

DomDbPlace* DomDbPlace::NewMissing(DomDbPlace* parentPlace, String missingName) {
    DomDbPlace* place = new (PoolAllocateSlot(sizeof(DomDbPlace))) DomDbPlace(kMissing, parentPlace);
    place->name = std::move(missingName);
    return place;
}

void DomDbPlace::Release() {
    // Iterative: a long chain of places must not recurse once per level.
    DomDbPlace* place = this;
    while (place && --place->count == 0) {
        // The parent is read before the place is destroyed. The next round then drops the count
        // that the freed place held on it: with an element, its member and the root all at count
        // 1, one Release frees all three, while a root at count 2 stays with 1.
        DomDbPlace* up = place->parent;
        place->~DomDbPlace();
        PoolFreeSlot(Allocated(place), sizeof(DomDbPlace));
        place = up;
    }
}

// Climbs to the root first and resolves each step on the way back down, so a lookup costs one call
// per level. A missing place gives null even after its member has been created.
const JsonValue* DomDbPlace::Find() const {
    switch (kind) {
    case kItemRoot:
        return orphaned ? nullptr : &json;
    case kResourceRoot:
        return &resource.As<DbResource>()->Document();
    case kHostRoot:
        return orphaned ? nullptr : host;
    case kMember: {
        const JsonValue* above = parent->Find();
        return above ? above->Find(name) : nullptr;
    }
    case kElement: {
        const JsonValue* above = parent->Find();
        // The index is checked against the present length: once an array of 3 has shrunk to 2, a
        // place with index 2 finds nothing.
        if (!above || !above->IsArray() || index >= above->ElementCount())
            return nullptr;
        return above->GetElement(index);
    }
    default:
        return nullptr;
    }
}

JsonValue* DomDbPlace::FindForWrite() {
    switch (kind) {
    case kItemRoot:
        return orphaned ? nullptr : &json;
    case kResourceRoot:
        return &resource.As<DbResource>()->Document();
    case kHostRoot:
        return orphaned || host == &gJsonSharedNil ? nullptr : host;   // a host's failed lookup is never written
    case kMember: {
        JsonValue* above = parent->FindForWrite();
        return above ? Writable(above->GetMutable(name)) : nullptr;
    }
    case kElement: {
        JsonValue* above = parent->FindForWrite();
        // There is no kind or range check as in Find; a failed lookup arrives as the shared nil,
        // which Writable turns into null.
        return above ? Writable(above->GetMutableElement(index)) : nullptr;
    }
    default:
        return nullptr;
    }
}

void DomDbPlace::Orphan() {
    // Only the root is marked; places below it find nothing because their lookups pass through it.
    orphaned = true;
    json.Clear();
}

void DomDbPlace::SetMember(String memberName, const JsonValue& value) {
    if (kind == kMissing) {
        // Wraps the value in one object per missing level until a place that is not missing stores
        // it. Setting "c" to 5 on missing "b" below missing "a" passes {"c":5} to "a", which
        // passes {"b":{"c":5}} to its own parent as member "a".
        JsonValue level;
        level.SetObject();
        *level.AddMember(memberName) = value;
        parent->SetMember(name, level);
        return;
    }
    if (JsonValue* target = FindForWrite())
        DomDbSetMemberIn(*target, std::move(memberName), value);
}

// This and the two setters below go through SetMember, so they too create missing levels.
void DomDbPlace::SetMemberBool(String memberName, bool value) {
    SetMember(std::move(memberName), JsonValue(int32_t(value ? 1 : 0)));
}

void DomDbPlace::SetMemberNumber(String memberName, double value) {
    SetMember(std::move(memberName), JsonValue(value));
}

void DomDbPlace::SetMemberString(String memberName, String value) {
    SetMember(std::move(memberName), JsonValue(std::move(value)));
}
