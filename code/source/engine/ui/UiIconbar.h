// UiIconbar: a row or grid of square icons with stack counts, lock marks and corner dots that
// reports clicks, double clicks, right clicks and drag starts.
#pragma once
#include <vector>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "ui/UiLabel.h"
#include "ui/UiScrollState.h"

class GrTexture;

// The sign bit of an icon's count marks a locked icon; the low 31 bits are the stack count.
const uint32_t kUiIconLocked = 0x80000000u;

class UiIconbar : public UiLabel {
public:
    UiIconbar() : UiIconbar(kUiType_Iconbar) {}

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The icon-bar template copy, the label's keys, then "icon-size", "knob-position" and
    // "selected-line".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    // Icon-bar or label templates.
    void ApplyTemplate(UiElement* templ) override;
    // The label's placement; icon size and gap scaled by the transform; the text style loses its
    // box fill so counts and marks over icons get no box.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The background, the visible icons with their shadows, counts, locks and dots, the clickables,
    // hovering, dragging, selection and right clicks, then the requests.
    void Paint(UiSystem& ui) override;

    // Copies the icon bar's members and state (and the label's).
    void CopyFrom(const UiIconbar& from);
    // Number of icons (the length of the texture list).
    int32_t IconCount() const { return int32_t(icons.size()); }
    // Sets the four lists to n icons, keeping what the first ones held.
    void ResizeIcons(size_t n);

    static constexpr uint32_t kMemberCount = 41;

    DomNumber iconsize{3.0};
    DomNumber icongap{1.0};
    DomBool tiled{false};
    DomBool draggingenable{false};
    DomBool dragged{false};
    DomBool dragging{false};
    DomBool rightclicked{false};

    UiScrollState state;
    std::vector<SharedRef> icons;      // GrTexture or none
    std::vector<uint32_t> counts;      // stack count | kUiIconLocked
    std::vector<Vec4> corners;         // all zero: no dot
    std::vector<String> names;         // also the tooltips
    float pressPosition[2] = {0, 0};
    int32_t draggedIcon = -1;
    bool unselectRequest = false;
    bool reselectRequest = false;

protected:
    explicit UiIconbar(int32_t typeCode);
    DomValue* MemberValue(uint32_t index) override;
};
