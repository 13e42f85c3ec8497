// UiGroup: the container element: background, children laid out in a row or column, radio groups,
// the result of the items inside it and mouse drags over it.
#pragma once
#include "ui/UiElement.h"

// Layout modes of a group.
enum UiLayoutMode : int32_t {
    kUiLayout_None = 0,
    kUiLayout_HorizontalLeft = 1,
    kUiLayout_HorizontalRight = 2,
    kUiLayout_HorizontalCenter = 3,
    kUiLayout_HorizontalFill = 4,
    kUiLayout_VerticalTop = 5,
    kUiLayout_VerticalBottom = 6,
    kUiLayout_VerticalCenter = 7,
    kUiLayout_VerticalFill = 8
};

// The hot item a filled group claims so that items below it cannot become hot.
const uint32_t kUiBackgroundClaim = 0xFFFF0001u;

class UiGroup : public UiElement {
public:
    UiGroup();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The group template copy, the base keys, then "layout", "layoutgap", "radiogroup", "mustselect".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Lays the children out, runs the radio rule and places the children inside the group.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // Background, children, hover claim or drag tracking, result and radio state.
    void Paint(UiSystem& ui) override;

    // Positions the visible children by the layout mode in a W x H group.
    void LayOut(float w, float h);
    // Copies the group's members (and the base's).
    void CopyFrom(const UiGroup& from);

    static constexpr uint32_t kMemberCount = 36;

    DomNumber layout{0};
    DomNumber layoutgap{0};
    DomNumber radiogroup{0};
    DomNumber mustselect{0};
    DomBool mousetracking{false};
    DomNumber mousedx{0};
    DomNumber mousedy{0};
    DomNumber radiostate{0};
    DomNumber groupresult{0};

protected:
    // The drag over the group's rectangle into mousedx and mousedy.
    void TrackDrag(UiSystem& ui);
    DomValue* MemberValue(uint32_t index) override;
};
