// UiTextedit: a single text field element (a label whose text is the edited text).
#pragma once
#include "ui/UiLabel.h"

// Bytes of the field's edit buffer: the longest text it edits and the NUL.
const uint32_t kUiTexteditBufferBytes = 1024;

class UiTextedit : public UiLabel {
public:
    UiTextedit();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // A text-edit or label template copy, then the label's keys (none of its own).
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // The field's box in the label's look and the text edit on it (disabled when greyed): an edit
    // stores the text at once, Enter or losing the focus also sets `clicked`; `entered` and
    // `escaped` tell which of Return and Escape was typed. With `autofocus` the field takes the
    // keyboard whenever no item holds it. `maxlength` counts characters as they are seen, and a
    // character the field's font cannot draw is not taken. A text longer than the edit buffer
    // holds is shown whole and not changed. The text stands a quarter of `fontsize` inside the
    // box's left and right sides.
    void Paint(UiSystem& ui) override;

    // The most characters the field accepts: `maxlength`, with 1023 for values of 1023 and more
    // and for negative values.
    int32_t Limit() const;
    // Copies the field's members and caret (and the label's).
    void CopyFrom(const UiTextedit& from);

    static constexpr uint32_t kMemberCount = 38;

    DomNumber maxlength{64};
    DomBool entered{false};     // output: Return was typed in this frame
    DomBool escaped{false};     // output: Escape was typed in this frame
    DomBool autofocus{false};   // takes the keyboard focus whenever no item holds it
    int32_t caret = 0;

protected:
    DomValue* MemberValue(uint32_t index) override;
};
