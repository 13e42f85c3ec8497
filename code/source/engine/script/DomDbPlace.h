// DomDbPlace: the counted places in JSON documents that database references and missing members
// keep, and DomDbParent, the interface through which a missing member is created in its parent.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/String.h"

class DbResource;

// What a missing member calls on the value it was looked up in to create itself there. Each name
// is consumed. For a value over JSON: a nil JSON first becomes an empty object, then the member is
// set with the name used as a path (a path whose earlier steps are missing stores nothing); a
// reference that finds nothing does nothing. For a missing member: an object holding the one member
// is created in its own parent under its own name, so a chain of missing members creates every
// missing level at once.
class DomDbParent {
public:
    // Sets the member to a copy of value.
    virtual void SetMember(String name, const JsonValue& value) = 0;
    // Sets the member to the integer 0 or 1 (JSON has no boolean).
    virtual void SetMemberBool(String name, bool value) = 0;
    // Sets the member to a double.
    virtual void SetMemberNumber(String name, double value) = 0;
    // Sets the member to the string.
    virtual void SetMemberString(String name, String value) = 0;

protected:
    ~DomDbParent() = default;
};

// Sets a member of json as DomDbParent says for a value over JSON (nil becomes an empty object).
void DomDbSetMemberIn(JsonValue& json, String name, const JsonValue& value);

// A place in a JSON document, counted, found again on every use. References and missing members
// hold one instead of a plain pointer into the document: a reference whose value was removed,
// replaced, or moved by the growth or shrinking of its array finds what stands at its place now,
// or nothing (and then reads as nil and changes nothing), but never a freed or moved-away value.
//
// A root is one of: the JSON of a database item (the item hands its JSON to its root place when it
// first gives out a reference, and orphans the place when it dies); the document of a database
// resource (held by a counted reference, so a reference keeps the resource alive); or a host's JSON
// value (a plain pointer: the host keeps that value alive and in place while the context that uses
// the reference runs). Below a root a place is a member path, an element index of an array, or a
// member that was not found when it was looked up. Used by one thread at a time.
class DomDbPlace final : public DomDbParent {
public:
    // A root holding a database item's JSON (taken over); count 1.
    static DomDbPlace* NewItemRoot(JsonValue&& json);
    // A root over a resource's document; count 1. Null for a null resource.
    static DomDbPlace* NewResourceRoot(DbResource* resource);
    // A root over a host's JSON value; count 1.
    static DomDbPlace* NewHostRoot(JsonValue* json);
    // The value at a member path below parent; count 1, one more count on parent.
    static DomDbPlace* NewMember(DomDbPlace* parent, String path);
    // Element index (0-based) of the array at parent; count 1, one more count on parent.
    static DomDbPlace* NewElement(DomDbPlace* parent, uint32_t index);
    // A member of parent that was not found; count 1, one more count on parent.
    static DomDbPlace* NewMissing(DomDbPlace* parent, String name);

    // Adds a count.
    void AddRef() { ++count; }
    // Drops a count; the last one frees the place and drops its count on the parent.
    void Release();

    // The value at the place now, for reading; null when nothing is there (a missing member, a
    // path that no longer leads anywhere, an orphaned item, an unloaded resource gives its nil
    // document). Detaches nothing.
    const JsonValue* Find() const;
    // The value at the place now, for writing: every shared block on the way is detached first, so
    // a write never reaches another value that shares the document. Null when nothing is there,
    // and for a host root over the shared nil (what a host's failed lookup hands out).
    JsonValue* FindForWrite();

    // The JSON of an item root.
    JsonValue& ItemJson() { return json; }
    // Ends an item root or a host root: an item root's JSON is released, a host root forgets its
    // value, and the place (with every place below it) finds nothing from now on.
    void Orphan();

    // True for a member that was not found when it was looked up.
    bool IsMissing() const { return kind == kMissing; }
    // The place this one lies below; null for a root.
    DomDbPlace* Parent() const { return parent; }
    // The member path or missing name of this place.
    const String& Name() const { return name; }
    // The count, for tests.
    uint32_t Count() const { return count; }

    void SetMember(String memberName, const JsonValue& value) override;
    void SetMemberBool(String memberName, bool value) override;
    void SetMemberNumber(String memberName, double value) override;
    void SetMemberString(String memberName, String value) override;

private:
    enum Kind : uint8_t { kItemRoot, kResourceRoot, kHostRoot, kMember, kElement, kMissing };

    DomDbPlace(Kind placeKind, DomDbPlace* parentPlace);
    ~DomDbPlace();

    uint32_t count;
    Kind kind;
    bool orphaned;            // an item root whose item died, a host root whose value went
    DomDbPlace* parent;       // counted; null for roots
    String name;              // member path or missing name
    uint32_t index;           // element index
    JsonValue json;           // an item root's JSON
    SharedRef resource;       // a resource root's DbResource
    JsonValue* host;          // a host root's value
};
