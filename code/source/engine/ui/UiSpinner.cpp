// UiSpinner: a number box element (a label whose text is the number format) changed by dragging
// and the wheel.
#include "ui/UiSpinner.h"

#include "ui/UiSystem.h"

namespace {

const UiMemberEntry kSpinnerMembers[] = {
    {"changed", nullptr}, {"value", nullptr}, {"min", nullptr}, {"max", nullptr}, {"mapping", nullptr},
};
const uint32_t kOwnCount = sizeof(kSpinnerMembers) / sizeof(kSpinnerMembers[0]);
static_assert(UiLabel::kMemberCount + kOwnCount == UiSpinner::kMemberCount, "spinner members");

}  // namespace

UiSpinner::UiSpinner() : UiLabel(kUiType_Spinner) {}

int32_t UiSpinner::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kSpinnerMembers, kOwnCount, UiLabel::kMemberCount, name);
    return index >= 0 ? index : UiLabel::MemberIndex(name);
}

String UiSpinner::MemberName(uint32_t index) const {
    if (index >= UiLabel::kMemberCount && index < kMemberCount)
        return String(kSpinnerMembers[index - UiLabel::kMemberCount].name);
    return UiLabel::MemberName(index);
}

DomValue* UiSpinner::MemberValue(uint32_t index) {
    switch (index) {
    case 34: return &changed;
    case 35: return &value;
    case 36: return &min;
    case 37: return &max;
    case 38: return &mapping;
    default: return UiLabel::MemberValue(index);
    }
}

void UiSpinner::CopyFrom(const UiSpinner& from) {
    UiLabel::CopyFrom(from);
    UiSetBool(changed, from.changed.ToBool());
    value.SetValue(from.value.Value());
    min.SetValue(from.min.Value());
    max.SetValue(from.max.Value());
    mapping.SetValue(from.mapping.Value());
}

void UiSpinner::ApplyTemplate(UiElement* templ) {
    if (!UiCopyFromTemplate<UiSpinner>(*this, templ, kUiType_Spinner))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiSpinner::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiSpinner>(*this, templ, kUiType_Spinner);
    UiLabel::ReadIni(ini, section, templ);
}

int32_t UiSpinner::MappingCurve() const {
    // Decided on the 64-bit integer: a narrowing cast of 2^32 + 1 would read as curve 1.
    int64_t curve = DomTruncate(mapping.Value());
    return curve >= 1 && curve <= 8 ? int32_t(curve) : 0;
}

void UiSpinner::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    // The number box's themed variants are variants of the label's own look.
    ui.PushWidgetStyle() = style;
    uint32_t itemId = uint32_t(DomTruncate(id.Value()));
    float old = float(value.Value());
    const String& format = text.Text();
    float now = ui.DoSpinner(greyed.ToBool() ? 0xFFFFFFFFu : itemId, placed, old, float(min.Value()),
                             float(max.Value()), MappingCurve(), format.CStr(), format.Length(),
                             int32_t(DomTruncate(textalign.Value())), nullptr);
    // A frame in the error state answers 0 without looking at the box: the value stays.
    if (ui.error == 0) {
        UiSetBool(changed, now != old);
        value.SetValue(double(now));
    } else {
        UiSetBool(changed, false);
    }
    ui.PopWidgetStyle();
    ui.SetLayer(layer);
}
