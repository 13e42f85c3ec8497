// Database items: operators over JSON, conversion of script values to JSON, references into
// documents, missing members, the database domains and their context constructors.
#include "script/DomDbItem.h"

#include <cmath>
#include <new>
#include <utility>

#include "script/DomArray.h"
#include "script/DomContext.h"
#include "script/DomString.h"
#include "script/DomValues.h"

// All three classes report sizeof(DomDbItem) as their ByteSize, since CloneInto of a reference or
// a missing item builds a DomDbItem in the given memory. MoveInto builds the original class in
// memory of that size, so neither class may grow beyond an item.
static_assert(sizeof(DomDbItemRef) <= sizeof(DomDbItem), "a moved reference must fit a DomDbItem's size");
static_assert(sizeof(DomDbMissingItem) <= sizeof(DomDbItem), "a moved missing item must fit a DomDbItem's size");

namespace {

// Declares one domain class. Reference is the fixed answer of IsReferenceDomain: true for items
// and references, false for missing items.
#define DOM_DB_DOMAIN(Class, Name, Reference)                                       \
    class Class final : public DomDomainOf<Class> {                                 \
    public:                                                                         \
        static constexpr const char* kName = Name;                                  \
        static DomValue* Instance();                                                \
        DomValue* Call(DomContext& context, uint32_t argc) override;                \
        bool IsReferenceDomain() const override { return Reference; }               \
    };

DOM_DB_DOMAIN(DomDbItemDomain, "DOM_DB_ITEM", true)
DOM_DB_DOMAIN(DomDbItemRefDomain, "DOM_DB_ITEM_REF", true)
DOM_DB_DOMAIN(DomDbMissingItemDomain, "DOM_DB_MISSING_ITEM", false)

#undef DOM_DB_DOMAIN

DomDbItemDomain sDbItem;
DomDbItemRefDomain sDbItemRef;
DomDbMissingItemDomain sDbMissingItem;

DomValue* DomDbItemDomain::Instance() { return &sDbItem; }
DomValue* DomDbItemRefDomain::Instance() { return &sDbItemRef; }
DomValue* DomDbMissingItemDomain::Instance() { return &sDbMissingItem; }

// Arguments are ignored: an item always starts empty.
DomValue* DomDbItemDomain::Call(DomContext& context, uint32_t) { return context.NewNilDbItem(); }
// Calling this domain, or the missing-item domain below, makes no value, as both kinds need a
// place; they come from member and element access or from the context constructors.
DomValue* DomDbItemRefDomain::Call(DomContext&, uint32_t) { return &gDomNil; }
DomValue* DomDbMissingItemDomain::Call(DomContext&, uint32_t) { return &gDomNil; }

// A number of the JSON: GetDouble, or 0 when it has none.
double NumberOf(const JsonValue* json) { return JsonValue::GetDoubleOr(json, 0.0); }

// Tests the domain's own domain, so it accepts a whole category and not one particular domain.
// ArrayToJson casts to DomArray without a test of its own and relies on this check having passed.
bool IsArrayValue(DomValue* value) { return value->Domain()->Domain() == CAT_ARRAY; }

// One element of a script array as JSON. Items are copied or taken over; references become nil
// unless copyReferences is set (only a missing member's MoveAssign copies them).
void AppendElement(JsonValue& out, DomValue* element, bool takeItems, bool copyReferences) {
    // The domain tests and the casts below apply to what ValueOf gives, not to the slot's own
    // value.
    DomValue* e = element->ValueOf();
    DomValue* d = e->Domain();
    if (d == DOM_DB_ITEM) {
        JsonValue& json = static_cast<DomDbItem*>(e)->Json();
        // Taking over hands the item's own JSON to the list, so the script item gives up its
        // value. The other branch appends a temporary copy and leaves the item as it was.
        if (takeItems)
            out.AppendMove(json);
        else
            out.Append(JsonValue(json));
    } else if (d == DOM_DB_ITEM_REF) {
        // A reference without target ends up as nil too, even when references are copied.
        const JsonValue* target = copyReferences ? static_cast<DomDbItemRef*>(e)->Target() : nullptr;
        out.Append(target ? JsonValue(*target) : JsonValue());
    } else if (d == DOM_BOOL) {
        // Script booleans are stored as the integers 1 and 0, here and in the other conversions of
        // this code.
        out.AppendInt(e->ToBool() ? 1 : 0);
    } else if (d == DOM_NUMBER) {
        out.AppendDouble(e->ToNumber());
    } else if (d == DOM_STRING) {
        out.AppendString(static_cast<DomString*>(e)->Text());
    } else {
        // Anything else, a nested script array included, still appends a nil. This keeps positions
        // aligned: script slot i always lands in JSON element i - 1.
        out.Append(JsonValue());
    }
}

// A script array (element 0, the prototype, skipped) as a JSON array.
JsonValue ArrayToJson(DomValue* value, bool takeItems, bool copyReferences) {
    JsonValue out;
    out.SetArray();
    DomArray* array = static_cast<DomArray*>(value);
    // An array with SlotCount 4 gives three elements: slots 1, 2 and 3 become elements 0, 1 and 2.
    // DomDbJson::Index subtracts 1 in the same way. With no slot beyond the prototype the result
    // is an empty JSON array, not nil.
    for (uint32_t i = 1; i < array->SlotCount(); ++i)
        AppendElement(out, array->Slot(i), takeItems, copyReferences);
    return out;
}

// A script value as the JSON an item or reference becomes by Assign (move false) or MoveAssign.
JsonValue ConvertForAssign(DomValue* value, bool move) {
    DomValue* v = value->ValueOf();
    DomValue* d = v->Domain();
    if (d == DOM_DB_ITEM) {
        JsonValue& json = static_cast<DomDbItem*>(v)->Json();
        // A move takes the JSON out of the source item; a copy leaves it alone.
        return move ? JsonValue(std::move(json)) : JsonValue(json);
    }
    if (d == DOM_DB_ITEM_REF) {
        const JsonValue* target = static_cast<DomDbItemRef*>(v)->Target();
        // The target is copied even for a move, because it belongs to the document or item the
        // reference points into.
        return target ? JsonValue(*target) : JsonValue();
    }
    if (d == DOM_BOOL)
        return JsonValue(int32_t(v->ToBool() ? 1 : 0));
    if (d == DOM_NUMBER)
        return JsonValue(v->ToNumber());
    if (d == DOM_STRING) {
        String& text = static_cast<DomString*>(v)->Text();
        if (!move)
            return JsonValue(String(text));
        // AssignMove takes the text out of the script string, so after a move the source must not
        // be expected to keep it.
        String taken;
        taken.AssignMove(text);
        return JsonValue(std::move(taken));
    }
    // References inside the array become nil on both paths; DomDbMissingItem::Create differs
    // there, as it copies them on a move.
    if (IsArrayValue(v))
        return ArrayToJson(v, move, false);
    return JsonValue();
}

// True when the value (already through ValueOf) is an item or reference over a string.
bool IsJsonText(DomValue* v) {
    // DomDbJsonOf gives null for values that are neither item nor reference, and for a reference
    // without target; both count as no text.
    const JsonValue* json = DomDbJsonOf(v);
    return json && json->IsString();
}

// True when a comparison of json with v compares texts.
bool ComparesText(const JsonValue* json, DomValue* v) {
    // One text on either side is enough: a JSON number against a script string is compared as two
    // texts, not as two numbers.
    return (json && json->IsString()) || v->Domain() == DOM_STRING || IsJsonText(v);
}

}  // namespace

// Code tells kinds apart by comparing Domain() with these pointers, so there must be exactly one
// object per domain.
DomValue* const DOM_DB_ITEM = &sDbItem;
DomValue* const DOM_DB_ITEM_REF = &sDbItemRef;
DomValue* const DOM_DB_MISSING_ITEM = &sDbMissingItem;

// Expects a value that has been through ValueOf. The result is borrowed from the item or the
// reference's target, and null means either no target or a value of another kind.
const JsonValue* DomDbJsonOf(DomValue* value) {
    DomValue* d = value->Domain();
    if (d == DOM_DB_ITEM)
        return &static_cast<DomDbItem*>(value)->Json();
    if (d == DOM_DB_ITEM_REF)
        return static_cast<DomDbItemRef*>(value)->Target();
    return nullptr;
}

// ---- Operations shared by items and references

void DomDbJson::Plus(DomValue* const* args, uint32_t count) {
    // Folds the arguments in from left to right, writing after each one: 5 plus 2 and 3 becomes 7,
    // then 10. An argument that is this same value is read after the earlier writes, so 5 plus
    // itself twice gives 10, then 20. With no arguments nothing is written.
    for (uint32_t i = 0; i < count; ++i) {
        double y = args[i]->ValueOf()->ToNumber();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetDouble(y + NumberOf(json));
    }
}

void DomDbJson::Subtract(DomValue* const* args, uint32_t count) {
    // Each step starts from the result of the one before: 10 minus 2 and 3 gives 8, then 5. A JSON
    // without a number counts as 0.
    for (uint32_t i = 0; i < count; ++i) {
        double y = args[i]->ValueOf()->ToNumber();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetDouble(NumberOf(json) - y);
    }
}

void DomDbJson::Multiply(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        double y = args[i]->ValueOf()->ToNumber();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetDouble(y * NumberOf(json));
    }
}

void DomDbJson::Divide(DomValue* const* args, uint32_t count) {
    // Divides step by step, the stored value always being the dividend: 12 by 2 and 3 gives 6,
    // then 2.
    for (uint32_t i = 0; i < count; ++i) {
        double y = args[i]->ValueOf()->ToNumber();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetDouble(NumberOf(json) / y);
    }
}

void DomDbJson::Increment(uint32_t count) {
    // A run of count increments is done as one write. WriteJson gives null when there is no
    // target, and then nothing happens.
    if (JsonValue* json = WriteJson())
        json->SetDouble(NumberOf(json) + double(count));
}

void DomDbJson::Decrement(uint32_t count) {
    if (JsonValue* json = WriteJson())
        json->SetDouble(NumberOf(json) - double(count));
}

void DomDbJson::Negate(uint32_t count) {
    if (JsonValue* json = WriteJson()) {
        double x = NumberOf(json);
        // Only an odd count changes the sign, but an even one still writes, so the value becomes a
        // double either way.
        json->SetDouble(count & 1 ? -x : x);
    }
}

void DomDbJson::Not(uint32_t count) {
    // The truth is read before the write and stored as 1 or 0 even for an even count: 7 negated
    // twice becomes 1, not 7.
    bool truth = ToBool();
    if (count & 1)
        truth = !truth;
    if (JsonValue* json = WriteJson())
        json->SetInt(truth ? 1 : 0);
}

void DomDbJson::And(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // ToBool reads the result of the previous step, so one false operand decides the rest: 5
        // with 3, 0 and 1 goes 1, 0, 0. Once it is false the remaining arguments' ToBool is
        // skipped, though the 0 is written again.
        bool truth = ToBool() && args[i]->ValueOf()->ToBool();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetInt(truth ? 1 : 0);
    }
}

void DomDbJson::Or(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Uses OrTruth and not ToBool for the left side, because a reference judges arrays and
        // objects differently there.
        bool truth = OrTruth() || args[i]->ValueOf()->ToBool();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetInt(truth ? 1 : 0);
    }
}

void DomDbJson::Xor(DomValue* const* args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Both sides are reduced to truth values first, so 5 against 3 gives 0 although the
        // numbers differ.
        bool truth = args[i]->ValueOf()->ToBool() != ToBool();
        JsonValue* json = WriteJson();
        if (!json)
            return;
        json->SetInt(truth ? 1 : 0);
    }
}

bool DomDbJson::OrTruth() const { return ToBool(); }

void DomDbJson::Cat(DomValue* const* args, uint32_t count) {
    const JsonValue* json = ReadJson();
    if (!json || count == 0)
        return;
    if (json->IsString()) {
        String text = json->StringValue();
        // All arguments are turned to text before the single write. A string "ab" joined with
        // itself twice therefore gives "ababab", as both arguments still read the old text.
        for (uint32_t i = 0; i < count; ++i)
            text.Append(args[i]->ToString());
        if (JsonValue* target = WriteJson())
            target->SetString(std::move(text));
        return;
    }
    // Joining has no effect on numbers, objects or nil; strings were handled above, and arrays
    // follow.
    if (!json->IsArray())
        return;
    for (uint32_t i = 0; i < count; ++i) {
        DomValue* v = args[i]->ValueOf();
        DomValue* d = v->Domain();
        JsonValue element;
        if (d == DOM_DB_ITEM) {
            element = static_cast<DomDbItem*>(v)->Json();
        } else if (d == DOM_DB_ITEM_REF) {
            // Without a target the element stays nil and is still appended.
            if (const JsonValue* target = static_cast<DomDbItemRef*>(v)->Target())
                element = *target;
        } else if (d == DOM_BOOL) {
            element.SetInt(v->ToBool() ? 1 : 0);
        } else if (d == DOM_NUMBER) {
            element.SetDouble(v->ToNumber());
        } else if (d == DOM_STRING) {
            element.SetString(static_cast<DomString*>(v)->Text());
        } else if (IsArrayValue(v)) {
            // A script array goes in as one nested element; its members are not spread into this
            // array.
            element = ArrayToJson(v, false, false);
        } else {
            continue;  // nothing is appended for other values
        }
        // Fetched after the element is complete, since the argument may be this very array: [1]
        // joined with itself becomes [1, [1]].
        JsonValue* target = WriteJson();
        if (!target)
            return;
        target->AppendMove(element);
    }
}

void DomDbJson::Assign(DomValue* value) {
    if (!WriteJson())
        return;
    JsonValue converted = ConvertForAssign(value, false);
    // The pointer is fetched anew and not kept from the first call, since converting reads other
    // values and a write finds its place at that moment. In MoveAssign the conversion can even
    // take the JSON out of an item that this place lies in.
    if (JsonValue* json = WriteJson())
        json->AssignMove(converted);
}

void DomDbJson::MoveAssign(DomValue* value) {
    if (!WriteJson())
        return;  // a reference without target takes nothing over either
    JsonValue converted = ConvertForAssign(value, true);
    if (JsonValue* json = WriteJson())
        json->AssignMove(converted);
}

bool DomDbJson::Equals(DomValue* value) const {
    DomValue* v = value->ValueOf();
    DomValue* d = v->Domain();
    const JsonValue* json = ReadJson();
    // The order of the tests decides the meaning: nil and booleans come first, then text, and
    // numbers last. So a script boolean is compared by truth even with a JSON string.
    if (d == DOM_NIL)
        return JsonValue::TypeOf(json) == kJsonNil;
    if (d == DOM_BOOL)
        return v->ToBool() == ToBool();
    if (ComparesText(json, v))
        return ToString().Equals(v->ToString());
    // A JSON that is not a number never equals one, even though NumberOf would read it as 0.
    if (json && json->IsNumber())
        return JsonValue::GetDoubleOr(json, 0.0) == v->ToNumber();
    return false;
}

bool DomDbJson::Less(DomValue* value) const {
    DomValue* v = value->ValueOf();
    const JsonValue* json = ReadJson();
    if (ComparesText(json, v))
        return ToString().Less(v->ToString());
    return NumberOf(json) < v->ToNumber();
}

bool DomDbJson::LessEqual(DomValue* value) const {
    DomValue* v = value->ValueOf();
    const JsonValue* json = ReadJson();
    if (ComparesText(json, v)) {
        // The views passed to Compare do not own their text, so both strings are held in locals
        // until it is done.
        String self = ToString();
        String other = v->ToString();
        return StringView(self).Compare(StringView(other)) <= 0;
    }
    return NumberOf(json) <= v->ToNumber();
}

DomValue* DomDbJson::Index(DomContext& context, uint32_t index, bool) {
    // Script indexes start at 1, slot 0 being the prototype in script arrays: index 3 reads JSON
    // element 2. Without this test, index - 1 would wrap around to the largest uint32_t.
    if (index == 0)
        return &gDomNil;
    const JsonValue* json = ReadJson();
    if (!json)
        return &gDomNil;
    const JsonValue* element = json->GetElement(index - 1);
    // A nil element gives the shared nil and no reference, so it cannot be written through the
    // result.
    if (element->IsNil())
        return &gDomNil;
    // On an item, PlaceForChildren may move the JSON into a counted root, so it is called only
    // once a reference is certain to be made. The new reference takes over the count of the new
    // place.
    return context.NewDbItemRefAt(DomDbPlace::NewElement(PlaceForChildren(), index - 1));
}

DomValue* DomDbJson::IndexByValue(DomContext& context, DomValue* key, bool mutate) {
    const JsonValue* json = ReadJson();
    if (!json)
        return &gDomNil;
    // The kind of JSON decides how the key is read: as text for an object, as a number for an
    // array. On an array the key 2.7 is cut to index 2, which is JSON element 1.
    if (json->IsObject()) {
        String name = key->ToString();
        return MemberByName(context, name, mutate);
    }
    if (json->IsArray())
        return Index(context, uint32_t(uint64_t(DomTruncate(key->ToNumber()))), mutate);
    return &gDomNil;
}

DomValue* DomDbJson::MemberByName(DomContext& context, StringView name, bool) {
    // Whether the access is about to write makes no difference: every write finds its place
    // again for writing, detaching what it shares at that moment.
    const JsonValue* json = ReadJson();
    const JsonValue* found = json ? json->Find(name) : nullptr;
    DomDbPlace* place = PlaceForChildren();
    if (found && !found->IsNil())
        return context.NewDbItemRefAt(DomDbPlace::NewMember(place, name.ToString()));
    // A member that holds nil is treated like an absent one: the result remembers parent and name,
    // and an assignment to it sets the member.
    return context.NewMissingItem(place, name);
}

uint32_t DomDbJson::Size() const {
    const JsonValue* json = ReadJson();
    return json ? json->ElementCount() : 0;
}

bool DomDbJson::ToBool() const {
    const JsonValue* json = ReadJson();
    if (!json)
        return false;
    // Arrays and objects are true even when empty; anything else needs a number other than 0.
    if (json->IsArray() || json->IsObject())
        return true;
    double x;
    return JsonValue::GetDouble(json, x) && x != 0.0;  // NaN differs from 0
}

double DomDbJson::ToNumber() const { return NumberOf(ReadJson()); }

String DomDbJson::ToString() const {
    String text;
    JsonValue::ToString(ReadJson(), text, true);
    return text;
}

uint32_t DomDbJson::ByteSize() const { return sizeof(DomDbItem); }

void DomDbJson::SetMember(String name, const JsonValue& value) {
    JsonValue copy(value);  // the value may lie inside this JSON
    if (JsonValue* json = WriteJson())
        DomDbSetMemberIn(*json, std::move(name), copy);
}

void DomDbJson::SetMemberBool(String name, bool value) {
    SetMember(std::move(name), JsonValue(int32_t(value ? 1 : 0)));
}

void DomDbJson::SetMemberNumber(String name, double value) { SetMember(std::move(name), JsonValue(value)); }

void DomDbJson::SetMemberString(String name, String value) {
    SetMember(std::move(name), JsonValue(std::move(value)));
}

// ---- DomDbItem

DomDbItem::~DomDbItem() {
    if (root) {
        // References can still hold counts on the root, so it may outlive this item. Orphan has to
        // come first, because Release may give up the last count.
        root->Orphan();
        root->Release();
    }
}

void DomDbItem::Clear() { Json().Clear(); }

DomValue* DomDbItem::CloneInto(void* memory) const {
    // The copy starts with a JSON of its own and no root, so existing references stay with the
    // original.
    return memory ? new (memory) DomDbItem(Json()) : nullptr;
}

DomValue* DomDbItem::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomDbItem* moved = new (memory) DomDbItem();
    if (root) {
        moved->root = root;  // the references follow the JSON to its new owner
        // Without this the destructor of the emptied item would orphan and release the root that
        // now belongs to moved.
        root = nullptr;
    } else {
        moved->json.AssignMove(json);
    }
    return moved;
}

DomValue* DomDbItem::Domain() const { return DOM_DB_ITEM; }

DomDbPlace* DomDbItem::PlaceForChildren() {
    // The JSON starts out inside the item and moves to a counted root at the first child access,
    // so that references can share it. The root stays the item's for later calls and is released
    // in the destructor.
    if (!root)
        root = DomDbPlace::NewItemRoot(std::move(json));
    return root;
}

// ---- DomDbItemRef

DomDbItemRef::~DomDbItemRef() {
    if (place)
        place->Release();
}

void DomDbItemRef::PointAt(DomDbPlace* newPlace) {
    DomDbPlace* former = place;
    // Takes over the caller's count on newPlace, hence no AddRef. The former place is released
    // last, when this reference no longer points at it.
    place = newPlace;
    if (former)
        former->Release();
}

DomValue* DomDbItemRef::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    const JsonValue* target = Target();
    // Cloning a reference gives an item with its own copy of the target, or nil without one; later
    // writes to the clone do not reach the document. MoveInto, by contrast, stays a reference.
    return target ? new (memory) DomDbItem(*target) : new (memory) DomDbItem();
}

DomValue* DomDbItemRef::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    // Both references hold a count afterwards, since this one still releases its own when
    // destroyed.
    if (place)
        place->AddRef();
    return new (memory) DomDbItemRef(place);
}

DomValue* DomDbItemRef::Domain() const { return DOM_DB_ITEM_REF; }

DomDbPlace* DomDbItemRef::PlaceForChildren() {
    if (!place)
        place = DomDbPlace::NewHostRoot(nullptr);  // a root that finds nothing: children change nothing
    return place;
}

bool DomDbItemRef::OrTruth() const {
    const JsonValue* json = ReadJson();
    double x;
    // Unlike ToBool, arrays and objects are false here: a reference to [] combined by Or with 0
    // gives 0, while an item holding [] gives 1.
    if (!json || json->IsArray() || json->IsObject() || !JsonValue::GetDouble(json, x))
        return false;
    return x != 0.0;
}

// ---- DomDbMissingItem

DomDbMissingItem::~DomDbMissingItem() { place->Release(); }

DomValue* DomDbMissingItem::CloneInto(void* memory) const {
    // The clone is a plain nil item that knows neither parent nor name, so assigning to it creates
    // no member.
    return memory ? new (memory) DomDbItem() : nullptr;
}

DomValue* DomDbMissingItem::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    // No null test is needed: a missing item holds a place for its whole life, and its destructor
    // relies on that as well.
    place->AddRef();
    return new (memory) DomDbMissingItem(place);
}

void DomDbMissingItem::Plus(DomValue* const* args, uint32_t count) {
    // The absent member counts as 0 and is set once with the whole sum: adding 2 and 3 creates it
    // as 5.
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        sum += args[i]->ValueOf()->ToNumber();
    place->Parent()->SetMemberNumber(place->Name(), sum);
}

void DomDbMissingItem::Increment(uint32_t count) {
    place->Parent()->SetMemberNumber(place->Name(), double(count));
}

void DomDbMissingItem::Decrement(uint32_t count) {
    // The count is converted before the sign changes; negating the unsigned value first would turn
    // 1 into 4294967295.
    place->Parent()->SetMemberNumber(place->Name(), -double(count));
}

void DomDbMissingItem::Assign(DomValue* value) { Create(value, false); }

void DomDbMissingItem::MoveAssign(DomValue* value) { Create(value, true); }

void DomDbMissingItem::Create(DomValue* value, bool move) {
    DomValue* v = value->ValueOf();
    DomValue* d = v->Domain();
    DomDbParent* parent = place->Parent();
    const String& name = place->Name();
    if (d == DOM_DB_ITEM) {
        // Copied before the parent changes, because the source may lie in the same JSON that
        // SetMember modifies.
        JsonValue copy(static_cast<DomDbItem*>(v)->Json());
        parent->SetMember(name, copy);
    } else if (d == DOM_DB_ITEM_REF) {
        const JsonValue* target = static_cast<DomDbItemRef*>(v)->Target();
        JsonValue copy = target ? JsonValue(*target) : JsonValue();
        parent->SetMember(name, copy);
    } else if (d == DOM_BOOL) {
        parent->SetMemberBool(name, v->ToBool());
    } else if (d == DOM_NUMBER) {
        parent->SetMemberNumber(name, v->ToNumber());
    } else if (d == DOM_STRING) {
        parent->SetMemberString(name, static_cast<DomString*>(v)->Text());
    } else if (IsArrayValue(v)) {
        // For arrays, move does two things: items inside are taken over, and references inside are
        // copied instead of becoming nil. It has no effect on the other kinds of value here.
        parent->SetMember(name, ArrayToJson(v, move, move));
    } else {
        // Any other value still creates the member, holding nil.
        parent->SetMember(name, JsonValue());
    }
}

DomValue* DomDbMissingItem::Domain() const { return DOM_DB_MISSING_ITEM; }

bool DomDbMissingItem::Equals(DomValue* value) const {
    DomValue* v = value->ValueOf();
    if (v == &gDomNil)
        return true;
    DomValue* d = v->Domain();
    if (d == DOM_DB_ITEM || d == DOM_DB_ITEM_REF)
        return JsonValue::TypeOf(DomDbJsonOf(v)) == kJsonNil;
    // Two missing items are equal whatever their names or parents; other kinds of value, such as
    // the number 0, are not equal to a missing one.
    return d == DOM_DB_MISSING_ITEM;
}

DomValue* DomDbMissingItem::IndexByValue(DomContext& context, DomValue* key, bool) {
    // The key is used as a name even when it is a number, since there is no array to index. Each
    // further step only chains another missing item under this place; reading sets no member.
    String name = key->ToString();
    return context.NewMissingItem(place, name);
}

DomValue* DomDbMissingItem::MemberByName(DomContext& context, StringView name, bool) {
    return context.NewMissingItem(place, name);
}

bool DomDbMissingItem::ToBool() const { return false; }

uint32_t DomDbMissingItem::ByteSize() const { return sizeof(DomDbItem); }

// Goes to the item's own place and not to its parent: the new member belongs inside the value that
// is still missing.
void DomDbMissingItem::SetMember(String name, const JsonValue& value) { place->SetMember(std::move(name), value); }

void DomDbMissingItem::SetMemberBool(String name, bool value) { place->SetMemberBool(std::move(name), value); }

void DomDbMissingItem::SetMemberNumber(String name, double value) {
    place->SetMemberNumber(std::move(name), value);
}

void DomDbMissingItem::SetMemberString(String name, String value) {
    place->SetMemberString(std::move(name), std::move(value));
}

// ---- Context constructors

DomDbItem* DomContext::NewNilDbItem() {
    DomDbItem* item = new (Allocate(sizeof(DomDbItem))) DomDbItem();
    // Recording makes the frame's release run the destructor, which gives up the item's root if it
    // has one. The arena alone would only reuse the bytes.
    RecordValue(item);
    return item;
}

DomDbItem* DomContext::NewDbItem(const JsonValue& json) {
    DomDbItem* item = new (Allocate(sizeof(DomDbItem))) DomDbItem(json);
    RecordValue(item);
    return item;
}

DomValue* DomContext::NewDbItemRef(JsonValue* json) {
    return NewDbItemRefAt(json ? DomDbPlace::NewHostRoot(json) : nullptr);
}

DomValue* DomContext::NewDbItemRefAt(DomDbPlace* place) {
    // Takes the size of an item, not of a reference, to match what ByteSize reports.
    DomDbItemRef* ref = new (Allocate(sizeof(DomDbItem))) DomDbItemRef(place);
    RecordValue(ref);
    return ref;
}

DomValue* DomContext::NewDbDocumentRef(DbResource* resource) {
    return NewDbItemRefAt(DomDbPlace::NewResourceRoot(resource));
}

DomValue* DomContext::NewMissingItem(DomDbPlace* parent, StringView name) {
    DomDbMissingItem* missing =
        new (Allocate(sizeof(DomDbItem))) DomDbMissingItem(DomDbPlace::NewMissing(parent, name.ToString()));
    RecordValue(missing);
    return missing;
}
