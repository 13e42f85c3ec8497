// Database items: script values over JSON (DomDbItem owns its JSON, DomDbItemRef refers into a
// document, DomDbMissingItem stands for a member not found) and their domains.
#pragma once
#include "core/JsonValue.h"
#include "script/DomDbPlace.h"
#include "script/DomDomain.h"

// The database domains; DOM_DB_ITEM and DOM_DB_ITEM_REF are reference domains.
extern DomValue* const DOM_DB_ITEM;           // "DOM_DB_ITEM": calling it makes an item holding nil
extern DomValue* const DOM_DB_ITEM_REF;       // "DOM_DB_ITEM_REF": calling it gives nil
extern DomValue* const DOM_DB_MISSING_ITEM;   // "DOM_DB_MISSING_ITEM": calling it gives nil

// The operations that items and references share: the operators of the language applied to the
// JSON, converting script values to JSON and back. Reading a member or an element gives a
// reference into the JSON, so chained accesses and in-place operators change the document itself;
// a member not found gives a missing item that creates it when assigned. Where a reference finds
// nothing, it reads as nil and its changes do nothing. With x the JSON's number (0 when it has
// none): arithmetic stores a double, logic the integer 0 or 1.
class DomDbJson : public DomValue, public DomDbParent {
public:
    // The JSON for reading; null when a reference finds nothing.
    virtual const JsonValue* ReadJson() const = 0;
    // The JSON for writing (detached from other values that share it); null when a reference finds nothing.
    virtual JsonValue* WriteJson() = 0;
    // The place that references and missing members below this value hang from; null for a
    // reference without target.
    virtual DomDbPlace* PlaceForChildren() = 0;

    void Plus(DomValue* const* args, uint32_t count) override;       // v + x
    void And(DomValue* const* args, uint32_t count) override;        // this ToBool and (then) v's
    void Cat(DomValue* const* args, uint32_t count) override;        // string: appends texts; array: appends converted values
    void Assign(DomValue* value) override;                           // the converted copy
    void Divide(DomValue* const* args, uint32_t count) override;     // x / v
    void Decrement(uint32_t count) override;                         // x - n
    bool Equals(DomValue* value) const override;
    bool Less(DomValue* value) const override;                       // by text when either side is text, else by number
    bool LessEqual(DomValue* value) const override;
    void Increment(uint32_t count) override;                         // x + n
    // 1-based element (0 gives nil) as a reference; nil when the element is missing or nil.
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    // Object: the key's text as under MemberByName; array: the key's number as under Index.
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;
    // The name is a member path: a reference to a non-nil value, else a missing item.
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override;
    void MoveAssign(DomValue* value) override;                       // the converted value, taken over where it may
    void Multiply(DomValue* const* args, uint32_t count) override;   // v x x
    void Negate(uint32_t count) override;                            // -x on an odd count, x on an even one
    void Not(uint32_t count) override;                               // 1 or 0 by this ToBool, negated on an odd count
    void Or(DomValue* const* args, uint32_t count) override;         // this ToBool or (then) v's
    uint32_t Size() const override;                                  // array length, object member count, else 0
    void Subtract(DomValue* const* args, uint32_t count) override;   // x - v
    void Xor(DomValue* const* args, uint32_t count) override;        // v's ToBool xor this ToBool
    bool ToBool() const override;                                    // arrays and objects true; else x is not 0 (NaN true)
    double ToNumber() const override;                                // x
    String ToString() const override;                                // the JSON's pretty text; empty for nil
    uint32_t ByteSize() const override;                              // the size of a DomDbItem, for both classes

    void SetMember(String name, const JsonValue& value) override;
    void SetMemberBool(String name, bool value) override;
    void SetMemberNumber(String name, double value) override;
    void SetMemberString(String name, String value) override;

protected:
    // The truth a reference's Or tests: the JSON's number alone (arrays and objects false); an
    // item's Or tests its ToBool.
    virtual bool OrTruth() const;
};

// A value that owns a JSON value. Once it has given out a reference or a missing member, its JSON
// lives in a root place that those share, so they stay valid when the item moves (into a var, an
// array slot) and read nil once the item is destroyed.
class DomDbItem final : public DomDbJson {
public:
    // Init: holding nil.
    DomDbItem() : root(nullptr) {}
    // InitCopy: holding a copy of json.
    explicit DomDbItem(const JsonValue& json) : json(json), root(nullptr) {}
    // Destroys the JSON; references into it find nothing from now on.
    ~DomDbItem() override;

    void Clear() override;                                  // the JSON becomes nil
    DomValue* CloneInto(void* memory) const override;       // an item holding a copy
    DomValue* MoveInto(void* memory) override;              // an item taking the JSON (and its references) over
    DomValue* Domain() const override;                      // DOM_DB_ITEM

    const JsonValue* ReadJson() const override { return &Json(); }
    JsonValue* WriteJson() override { return &Json(); }
    DomDbPlace* PlaceForChildren() override;

    // The JSON.
    JsonValue& Json() { return root ? root->ItemJson() : json; }
    const JsonValue& Json() const { return root ? root->ItemJson() : json; }
    // Init: the JSON becomes nil.
    void Init() { Json().Clear(); }
    // AssignJson: the JSON becomes a copy of source.
    void AssignJson(const JsonValue& source) { Json().Assign(source); }
    // CopyAssign: the JSON becomes a copy of the other item's.
    void CopyAssign(const DomDbItem& other) { Json().Assign(other.Json()); }

private:
    JsonValue json;       // the JSON while no root place exists
    DomDbPlace* root;     // counted; holds the JSON once references exist
};

// A reference to a JSON value that lives elsewhere (a database document, a member of an item),
// found again through its place on every use. Copying it into a var or an array gives an item
// holding a copy, which no longer changes the document.
class DomDbItemRef final : public DomDbJson {
public:
    // A reference to place, taking over one count on it (null: no target).
    explicit DomDbItemRef(DomDbPlace* place) : place(place) {}
    // Drops its count on the place; the referred value is not touched.
    ~DomDbItemRef() override;

    DomValue* CloneInto(void* memory) const override;       // an item holding a copy of the target
    DomValue* MoveInto(void* memory) override;              // a reference to the same place
    DomValue* Domain() const override;                      // DOM_DB_ITEM_REF

    const JsonValue* ReadJson() const override { return place ? place->Find() : nullptr; }
    JsonValue* WriteJson() override { return place ? place->FindForWrite() : nullptr; }
    // The place; a reference without target first gets a root that finds nothing.
    DomDbPlace* PlaceForChildren() override;

    // The value referred to now, or null.
    const JsonValue* Target() const { return ReadJson(); }
    // Points the reference at another place, taking over one count on it (null: no target); the
    // count on the former place is dropped after. Used by hosts that keep a reference of their own.
    void PointAt(DomDbPlace* newPlace);

protected:
    bool OrTruth() const override;

private:
    DomDbPlace* place;
};

// A member looked up and not found: remembers the place it was looked up in and its name.
// Assigning to it creates the member there, with every missing level above it; reading it gives
// nothing (false, 0, empty text), and its own members are missing items too.
class DomDbMissingItem final : public DomValue, public DomDbParent {
public:
    // The missing member place, taking over one count on it.
    explicit DomDbMissingItem(DomDbPlace* place) : place(place) {}
    // Releases the name (with the place).
    ~DomDbMissingItem() override;

    DomValue* CloneInto(void* memory) const override;       // an item holding nil
    DomValue* MoveInto(void* memory) override;              // a missing item for the same member
    void Plus(DomValue* const* args, uint32_t count) override;   // creates the member as the sum of the numbers
    // The counted forms the optimiser makes of "+=" and "-=" with a constant: the member is
    // created as the count, or its negative, as Plus would create it.
    void Increment(uint32_t count) override;
    void Decrement(uint32_t count) override;
    void Assign(DomValue* value) override;                  // creates the member with the converted value
    DomValue* Domain() const override;                      // DOM_DB_MISSING_ITEM
    // True for the shared nil, an item or reference over nil (or without target), a missing item.
    bool Equals(DomValue* value) const override;
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;   // a missing item below
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override; // a missing item below
    void MoveAssign(DomValue* value) override;              // as Assign, taking array items over
    bool ToBool() const override;                           // false
    uint32_t ByteSize() const override;                     // the size of a DomDbItem

    void SetMember(String name, const JsonValue& value) override;
    void SetMemberBool(String name, bool value) override;
    void SetMemberNumber(String name, double value) override;
    void SetMemberString(String name, String value) override;

    // The member's name.
    const String& Name() const { return place->Name(); }
    // The place of the missing member.
    DomDbPlace* Place() const { return place; }

private:
    // Assign and MoveAssign.
    void Create(DomValue* value, bool move);

    DomDbPlace* place;    // never null
};

// The JSON of an item or reference (null for a reference without target); null for other values.
const JsonValue* DomDbJsonOf(DomValue* value);
