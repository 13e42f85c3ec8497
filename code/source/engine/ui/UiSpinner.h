// UiSpinner: a number box element (a label whose text is the number format) changed by dragging
// and the wheel.
#pragma once
#include "ui/UiLabel.h"

class UiSpinner : public UiLabel {
public:
    UiSpinner();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // A spinner or label template copy, then the label's keys (none of its own).
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // The number box in the label's look (disabled when greyed), showing the value through the
    // format in `text`; `changed` tells whether the value moved this frame.
    void Paint(UiSystem& ui) override;

    // The mapping curve the number box is given: 1 to 8, any other value 0 (unlimited, unrounded).
    int32_t MappingCurve() const;
    // Copies the spinner's members (and the label's).
    void CopyFrom(const UiSpinner& from);

    static constexpr uint32_t kMemberCount = 39;

    DomBool changed{false};
    DomNumber value{0};
    DomNumber min{0};
    DomNumber max{0};
    DomNumber mapping{0};

protected:
    DomValue* MemberValue(uint32_t index) override;
};
