// UiButton: a label that reacts to clicks, can toggle, can require holding and shows a tooltip.
#include "ui/UiButton.h"

#include <cmath>

#include "core/IniDocument.h"
#include "core/NumberScan.h"
#include "ui/UiGameServices.h"
#include "ui/UiSystem.h"

#include <cstring>

namespace {

// Entry n is member UiLabel::kMemberCount + n, so the order here must match the cases in
// MemberValue.
const UiMemberEntry kButtonMembers[] = {
    {"selected", nullptr}, {"autotoggle", nullptr}, {"holdtime", nullptr}, {"tooltip", nullptr},
};
const uint32_t kOwnCount = sizeof(kButtonMembers) / sizeof(kButtonMembers[0]);
// Four entries make 38 only while UiLabel has 34 members, which the literal cases 34 to 37 in
// MemberValue also rely on.
static_assert(UiLabel::kMemberCount + kOwnCount == UiButton::kMemberCount, "button members");

}  // namespace

UiButton::UiButton() : UiLabel(kUiType_Button) {}

// The button's own names are searched first, so one of them would win over a label member of the
// same name.
int32_t UiButton::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kButtonMembers, kOwnCount, UiLabel::kMemberCount, name);
    return index >= 0 ? index : UiLabel::MemberIndex(name);
}

String UiButton::MemberName(uint32_t index) const {
    // Index 35 gives 35 - 34 = 1, "autotoggle"; indices outside the button's range go to the
    // label.
    if (index >= UiLabel::kMemberCount && index < kMemberCount)
        return String(kButtonMembers[index - UiLabel::kMemberCount].name);
    return UiLabel::MemberName(index);
}

DomValue* UiButton::MemberValue(uint32_t index) {
    switch (index) {
    case 34: return &selected;
    case 35: return &autotoggle;
    case 36: return &holdtime;
    case 37: return &tooltip;
    default: return UiLabel::MemberValue(index);
    }
}

void UiButton::CopyFrom(const UiButton& from) {
    UiLabel::CopyFrom(from);
    UiSetBool(selected, from.selected.ToBool());
    UiSetBool(autotoggle, from.autotoggle.ToBool());
    holdtime.SetValue(from.holdtime.Value());
    tooltip.Text() = from.tooltip.Text();
    holdTimer = from.holdTimer;
}

void UiButton::ApplyTemplate(UiElement* templ) {
    // The label copy is tried only when the button copy reports that it did not apply.
    if (!UiCopyFromTemplate<UiButton>(*this, templ, kUiType_Button))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiButton::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    // The template goes in before the keys are read, so a missing "autotoggle" keeps the
    // template's value.
    UiCopyFromTemplate<UiButton>(*this, templ, kUiType_Button);
    UiLabel::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "autotoggle")) {
        int32_t value = 0;
        const char* cursor = v;
        bool ok = ScanInt(value, cursor, v + std::strlen(v));
        // Text that does not scan as an integer counts as false.
        UiSetBool(autotoggle, ok && value != 0);
    }
}

void UiButton::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    ui.PushWidgetStyle() = style;
    uint32_t itemId = uint32_t(DomTruncate(id.Value()));
    // A greyed button gives up its own id for the clickable only; the hold test and the tooltip
    // still compare itemId.
    uint32_t clickId = greyed.ToBool() ? 0xFFFFFFFFu : itemId;
    bool activated = ui.DoClickable(clickId, placed, selected.ToBool(), text.Text().CStr(),
                                    int32_t(DomTruncate(textalign.Value())));
    double hold = holdtime.Value();
    // With a hold time the result of DoClickable is ignored and the timer alone makes the click.
    if (hold > 0) {
        if (ui.GetHotItem() == itemId && ui.GetActiveItem() == itemId) {
            ui.DecrementLayer();
            float part = float(std::fmin(1.0, holdTimer / hold));
            float bar[4] = {placed[0], placed[1], placed[0] + part * (placed[2] - placed[0]), placed[3]};
            Vec4 t = ui.WidgetStyle().textColor;
            float p = placedOpacity;
            Vec4 c{t.x * p, t.y * p, t.z * p, t.w * p};
            ui.FillRectGradient(bar, c, c);
            ui.IncrementLayer();
            // The click comes in the one frame that crosses the limit: with hold 1.0, timer 0.98
            // and dt 0.03 the timer ends at 1.01, and this test then fails until letting go resets
            // it.
            if (holdTimer < hold) {
                double dt = UiGameNumber("dt");
                if (hold <= holdTimer + dt)
                    UiSetBool(clicked, true);
                holdTimer += dt;
            }
        } else {
            holdTimer = 0;
        }
    } else if (activated) {
        UiSetBool(clicked, true);
        if (ui.primaryClicks > 1)
            UiSetBool(doubleclicked, true);
    }
    ui.PopWidgetStyle();
    ui.SetLayer(layer);
    // Testing the member rather than activated lets a finished hold and a plain click share this
    // path.
    if (clicked.ToBool()) {
        if (autotoggle.ToBool())
            UiSetBool(selected, !selected.ToBool());
        double tutorial = UiGameNumber("tutorialid");
        if (tutorial != 0 && tutorial == tutorialid.Value())
            UiGameAssign("tutorialelementclicked", DomBoolValue(true));
    }
    // Id 0 is nobody's: nothing hot would otherwise wipe another item's tooltip.
    if (itemId != 0 && ui.GetHotItem() == itemId)
        ui.SetTooltip(tooltip.Text());
}
