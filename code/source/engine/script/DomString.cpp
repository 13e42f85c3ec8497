// DomString and the string members "lines", "lower", "upper", "words" and "empty".
#include "script/DomString.h"

#include "script/DomContext.h"
#include "script/DomValues.h"

#include <new>

namespace {
// Keeps script text in one String and converts other values through their ToString. Member access
// takes two steps: MemberIndex finds the name's row in a static table, and MemberAt hands out the
// object in that row. When called, that object looks for the string as the first argument on the
// context's stack and has the context make the result. The member objects are shared by the
// strings, so the text to work on comes from the stack.
DomStringLines sLines;
DomStringCopy sLower;
DomStringCopy sUpper;
DomStringWords sWords;
DomStringEmpty sEmpty;

// The member table of strings, in index order.
struct StringMemberRow {
    const char* name;
    DomValue* member;
};
// A row's position is the index that MemberIndex gives and MemberAt takes, so "upper" is 2;
// inserting a row shifts the later ones.
const StringMemberRow kStringMembers[] = {
    {"lines", &sLines}, {"lower", &sLower}, {"upper", &sUpper}, {"words", &sWords}, {"empty", &sEmpty},
};
const uint32_t kStringMemberCount = sizeof(kStringMembers) / sizeof(kStringMembers[0]);

// The receiver of a string member call when its ValueOf is a string, else null.
DomString* StringReceiver(DomContext& context, uint32_t argc) {
    if (argc == 0 || context.StackCount() < argc)
        return nullptr;
    // ValueOf comes first so that a reference to a string is accepted too. The domain test is what
    // makes the cast below valid.
    DomValue* receiver = context.Argument(argc, 0)->ValueOf();
    if (receiver->Domain() != DOM_STRING)
        return nullptr;
    return static_cast<DomString*>(receiver);
}

// Appends the ToString of every argument.
void AppendTexts(String& text, DomValue* const* args, uint32_t count) {
    // Each argument is converted when its turn comes: "ab" with itself as both arguments grows to
    // "abab", then to "abababab".
    for (uint32_t i = 0; i < count; ++i)
        text.Append(args[i]->ToString());
}
}

void DomString::Clear() {}

DomValue* DomString::CloneInto(void* memory) const { return memory ? new (memory) DomString(text) : nullptr; }

DomValue* DomString::MoveInto(void* memory) {
    // Null memory returns before the text is touched, so this string keeps it.
    if (!memory)
        return nullptr;
    DomString* moved = new (memory) DomString();
    moved->text.AssignMove(text);
    return moved;
}

void DomString::Cat(DomValue* const* args, uint32_t count) { AppendTexts(text, args, count); }

void DomString::StreamLeft(DomValue* const* args, uint32_t count) { AppendTexts(text, args, count); }

void DomString::StreamRight(DomValue* const* args, uint32_t count) { AppendTexts(text, args, count); }

void DomString::Assign(DomValue* value) { text = value->ToString(); }

void DomString::MoveAssign(DomValue* value) {
    DomValue* source = value->ValueOf();
    // Comparing after ValueOf also catches a reference to this very string, whose text would
    // otherwise be moved onto itself.
    if (source == this)
        return;
    if (source->Domain() == DOM_STRING)
        text.AssignMove(static_cast<DomString*>(source)->text);
    else
        text = value->ToString();
}

DomValue* DomString::Domain() const { return DOM_STRING; }

bool DomString::Equals(DomValue* value) const { return text.Equals(value->ToString()); }

bool DomString::Less(DomValue* value) const { return text.Less(value->ToString()); }

bool DomString::LessEqual(DomValue* value) const {
    String other = value->ToString();
    return StringView(text).Compare(StringView(other)) <= 0;
}

DomValue* DomString::Index(DomContext& context, uint32_t index, bool) {
    uint32_t length = text.Length();
    // The empty text needs its own test, because index 0 passes the first one and length - 1 would
    // wrap. For "abc", 1 gives "a", 0 and 3 give "c", and 4 gives nil.
    if (index > length || length == 0)
        return &gDomNil;
    return context.NewCharString(text[index == 0 ? length - 1 : index - 1]);
}

int32_t DomString::MemberIndex(StringView name) const {
    for (uint32_t i = 0; i < kStringMemberCount; ++i)
        if (StringView(kStringMembers[i].name).Compare(name) == 0)
            return int32_t(i);
    return -1;
}

DomValue* DomString::MemberAt(DomContext&, uint32_t index) {
    return index < kStringMemberCount ? kStringMembers[index].member : &gDomNil;
}

uint32_t DomString::MemberCount() const { return kStringMemberCount; }

uint32_t DomString::Size() const { return text.Length(); }

bool DomString::ToBool() const {
    if (text.EqualsCString("true"))
        return true;
    return !(StringView(text).ToFloat() == 0.0f);  // NaN counts as true
}

// Widening does not restore lost digits: "0.1" gives about 0.1000000015, which differs from the
// double 0.1.
double DomString::ToNumber() const { return double(StringView(text).ToFloat()); }

String DomString::ToString() const { return text; }

uint32_t DomString::ByteSize() const { return sizeof(DomString); }

DomValue* DomStringLines::Call(DomContext& context, uint32_t argc) {
    DomString* receiver = StringReceiver(context, argc);
    return receiver ? context.NewList(receiver->Text(), StringView("\n\r\f\v")) : &gDomNil;
}

DomValue* DomStringWords::Call(DomContext& context, uint32_t argc) {
    DomString* receiver = StringReceiver(context, argc);
    // Blank and tab separate here but not in "lines": "a b\nc" has three words and two lines.
    return receiver ? context.NewList(receiver->Text(), StringView(" \n\r\t\f\v")) : &gDomNil;
}

DomValue* DomStringCopy::Call(DomContext& context, uint32_t argc) {
    DomString* receiver = StringReceiver(context, argc);
    return receiver ? context.NewStringCopy(*receiver) : &gDomNil;
}

DomValue* DomStringEmpty::Call(DomContext& context, uint32_t argc) {
    DomString* receiver = StringReceiver(context, argc);
    // DomBoolValue answers a shared object, so a clone is handed out; an in-place operator on the
    // shared one would change it for every user.
    return receiver ? context.NewClone(DomBoolValue(receiver->Text().IsEmpty())) : &gDomNil;
}
