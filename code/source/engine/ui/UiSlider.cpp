// UiSlider: a horizontal slider element publishing its value, whether it moved and the end of a drag.
#include "ui/UiSlider.h"

#include "core/IniDocument.h"
#include "ui/UiSystem.h"

namespace {

const UiMemberEntry kSliderMembers[] = {
    {"changed", nullptr}, {"value", nullptr}, {"min", nullptr}, {"max", nullptr},
};
// With the assertion below, the four own members take indices 27 to 30 after the base's 27, the
// very numbers MemberValue switches on. A new member needs its table row, its case and its count
// changed together.
const uint32_t kOwnCount = sizeof(kSliderMembers) / sizeof(kSliderMembers[0]);
static_assert(UiElement::kMemberCount + kOwnCount == UiSlider::kMemberCount, "slider members");

// An ini number through single precision; a missing key leaves the member.
void ReadNumber(const IniDocument& ini, uint32_t section, const char* key, DomNumber& target) {
    if (const char* v = ini.GetValue(section, key))
        target.SetValue(double(StringView(v).ToFloat()));
}

}  // namespace

UiSlider::UiSlider() : UiElement(kUiType_Slider) {}

int32_t UiSlider::MemberIndex(StringView name) const {
    // Own names are looked up first, so a base member of the same name would be hidden.
    int32_t index = UiFindMember(kSliderMembers, kOwnCount, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiSlider::MemberName(uint32_t index) const {
    if (index >= UiElement::kMemberCount && index < kMemberCount)
        return String(kSliderMembers[index - UiElement::kMemberCount].name);
    return UiElement::MemberName(index);
}

DomValue* UiSlider::MemberValue(uint32_t index) {
    // The cases follow the order of kSliderMembers; a swap would make a name reach another
    // member's value.
    switch (index) {
    case 27: return &changed;
    case 28: return &value;
    case 29: return &min;
    case 30: return &max;
    default: return UiElement::MemberValue(index);
    }
}

void UiSlider::CopyFrom(const UiSlider& from) {
    UiElement::CopyFrom(from);
    UiSetBool(changed, from.changed.ToBool());
    value.SetValue(from.value.Value());
    min.SetValue(from.min.Value());
    max.SetValue(from.max.Value());
}

void UiSlider::ApplyTemplate(UiElement* templ) { UiCopyFromTemplate<UiSlider>(*this, templ, kUiType_Slider); }

void UiSlider::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiSlider>(*this, templ, kUiType_Slider);
    UiElement::ReadIni(ini, section, templ);
    ReadNumber(ini, section, "value", value);
    ReadNumber(ini, section, "min", min);
    ReadNumber(ini, section, "max", max);
}

void UiSlider::Place(const UiTransform& transform, const float area[4], float opacity) {
    PlaceBox(transform, area, opacity);
}

void UiSlider::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    uint32_t itemId = uint32_t(DomTruncate(id.Value()));
    float old = float(value.Value());
    // The greyed id goes to the slider call alone; itemId keeps the real one for the clicked test
    // further down.
    float now = ui.DoSlider(greyed.ToBool() ? 0xFFFFFFFFu : itemId, placed, old, float(min.Value()),
                            float(max.Value()));
    // A frame in the error state answers 0 without looking at the slider: the value stays.
    if (ui.error == 0) {
        // Both sides are single precision, so narrowing alone doesn't count as a change: a stored
        // 0.1 is compared as its float. The value written back is that float too, about
        // 0.1000000015.
        UiSetBool(changed, now != old);
        value.SetValue(double(now));
    } else {
        UiSetBool(changed, false);
    }
    // Id 0 names no item: no active item reads as 0 as well.
    UiSetBool(clicked, itemId != 0 && ui.GetActiveItem() == itemId && !ui.primaryHeld);
    // Priority was added to the caller's layer, so without this the next element would start from
    // the shifted one.
    ui.SetLayer(layer);
}
