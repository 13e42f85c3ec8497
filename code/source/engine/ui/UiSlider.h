// UiSlider: a horizontal slider element publishing its value, whether it moved and the end of a drag.
#pragma once
#include "ui/UiElement.h"

class UiSlider : public UiElement {
public:
    UiSlider();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The slider template copy, the base keys, then "value", "min" and "max".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Placed rectangle in screen units and placed opacity.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The slider behaviour on the placed rectangle (disabled when greyed); `changed` tells whether
    // the value moved this frame, `clicked` that a drag of this slider ended.
    void Paint(UiSystem& ui) override;

    // Copies the slider's members (and the base's).
    void CopyFrom(const UiSlider& from);

    static constexpr uint32_t kMemberCount = 31;

    DomBool changed{false};
    DomNumber value{0};
    DomNumber min{0};
    DomNumber max{1.0};

protected:
    DomValue* MemberValue(uint32_t index) override;
};
