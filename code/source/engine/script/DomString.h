// DomString: the script's text value, and the five string members "lines" ... "empty".
#pragma once
#include "script/DomBuiltin.h"

// A text of 8-bit characters. Mixed operations convert the argument with its own ToString.
class DomString final : public DomValue {
public:
    DomString() {}
    // A string sharing or copying text as a String copy does.
    explicit DomString(const String& text) : text(text) {}
    // A string that takes the text over.
    explicit DomString(String&& text) : text(static_cast<String&&>(text)) {}

    void Clear() override;                                        // nothing: the text stays
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;                    // takes the text; this becomes empty
    void Cat(DomValue* const* args, uint32_t count) override;     // appends each ToString
    void Assign(DomValue* value) override;                        // the argument's ToString
    DomValue* Domain() const override;                            // DOM_STRING
    bool Equals(DomValue* value) const override;                  // same bytes as the argument's ToString
    bool Less(DomValue* value) const override;                    // String::Less
    bool LessEqual(DomValue* value) const override;               // StringView::Compare <= 0
    // The character at a 1-based index as a new string; 0 gives the last one; beyond the length nil.
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    // Takes another string's text over; other values give their ToString.
    void MoveAssign(DomValue* value) override;
    uint32_t Size() const override;                               // length in bytes
    void StreamLeft(DomValue* const* args, uint32_t count) override;
    void StreamRight(DomValue* const* args, uint32_t count) override;
    bool ToBool() const override;                                 // "true", else its number is not 0
    double ToNumber() const override;                             // single-precision scan, widened
    String ToString() const override;
    uint32_t ByteSize() const override;
    int32_t MemberIndex(StringView name) const override;          // row of the member table
    uint32_t MemberCount() const override;                        // 5

    // The text.
    const String& Text() const { return text; }
    String& Text() { return text; }

private:
    String text;
};

// The string members: each takes the receiver as its first argument; no receiver, or one whose
// ValueOf is not a string, gives the shared nil. Further arguments are ignored.

// "lines": a list of the lines (separators new line, carriage return, form feed, vertical tab).
class DomStringLines final : public DomBuiltinOf<DomStringLines> {
public:
    constexpr DomStringLines() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// "lower" and "upper": a new string with the receiver's text, unchanged.
class DomStringCopy final : public DomBuiltinOf<DomStringCopy> {
public:
    constexpr DomStringCopy() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// "words": a list of the words (separated by blanks, tabs and line ends).
class DomStringWords final : public DomBuiltinOf<DomStringWords> {
public:
    constexpr DomStringWords() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// "empty": a new bool, true when the receiver's text is empty.
class DomStringEmpty final : public DomBuiltinOf<DomStringEmpty> {
public:
    constexpr DomStringEmpty() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
