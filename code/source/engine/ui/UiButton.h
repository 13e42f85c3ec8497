// UiButton: a label that reacts to clicks, can toggle, can require holding and shows a tooltip.
#pragma once
#include "ui/UiLabel.h"

class UiButton : public UiLabel {
public:
    UiButton();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // A button or label template copy, the label's keys, then "autotoggle".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // The clickable (disabled when greyed), the hold bar and timer, toggling, the tutorial click
    // and the tooltip.
    void Paint(UiSystem& ui) override;

    // Copies the button's members and timer (and the label's).
    void CopyFrom(const UiButton& from);

    static constexpr uint32_t kMemberCount = 38;

    DomBool selected{false};
    DomBool autotoggle{false};
    DomNumber holdtime{0};
    DomString tooltip;
    double holdTimer = 0;   // seconds held while hot and active

protected:
    DomValue* MemberValue(uint32_t index) override;
};
