// UiListbox: a label showing text lines one unit high in a scroll view, with a selection made by
// mouse or keyboard; lines may begin with a colour prefix "@color(r g b a)".
#pragma once
#include "core/Array.h"
#include "ui/UiLabel.h"
#include "ui/UiScrollState.h"

// Most lines a view visits in one frame: a view is painted line by line down to its bottom edge,
// and no screen shows more one-unit lines than this, so a view taller than any screen costs no
// more than one that fills it.
const int32_t kUiListMaxVisitedLines = 4096;

// The colour prefix of a list line: when text starts with "@color" and a '(' follows somewhere
// after it, four numbers (blanks before each, unreadable ones 0) are read after the '('; when a
// ')' follows them, the text after it is the line and the colour applies. Without '(' or ')' the
// line is the text after "@color" and no colour applies. Text without the prefix stays as it is.
struct UiLinePrefix {
    bool colored = false;
    Vec4 color{0, 0, 0, 0};
    uint32_t textStart = 0;   // where the shown text begins in the line
};
UiLinePrefix UiParseLinePrefix(const char* text, uint32_t length);

class UiListbox : public UiLabel {
public:
    UiListbox() : UiListbox(kUiType_Listbox) {}

    // Own members first, so "multiline" finds the list box's member.
    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The list box template copy, the label's keys, then "line-height", "knob-position" and
    // "selected-line".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // The visible lines in a scroll view with their clickables, the selection rules, the forced
    // selection of mustselect and the unselect request; hovering gives the list the keyboard.
    void Paint(UiSystem& ui) override;

    // Copies the list box's members, lines and view state (and the label's).
    void CopyFrom(const UiListbox& from);
    // The selected line, -1 for none.
    int32_t Selection() const { return view.selection; }

    static constexpr uint32_t kMemberCount = 37;

    DomNumber lineheight{1.0};
    DomBool multiline{false};
    DomBool mustselect{false};
    Array<String> lines;
    UiScrollState view;
    bool unselectRequested = false;

protected:
    explicit UiListbox(int32_t typeCode);
    DomValue* MemberValue(uint32_t index) override;
};
