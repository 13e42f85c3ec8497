// UiScrollbar: a vertical scroll-bar element whose knob numbers come from its ini section and
// persist between frames.
#include "ui/UiScrollbar.h"

#include "core/IniDocument.h"
#include "ui/UiSystem.h"

namespace {

// An ini number through single precision; a missing key leaves the number.
void ReadNumber(const IniDocument& ini, uint32_t section, const char* key, float& target) {
    if (const char* v = ini.GetValue(section, key))
        target = StringView(v).ToFloat();
}

const float kWheelStep = 0.125f;

}  // namespace

UiScrollbar::UiScrollbar() : UiElement(kUiType_Scrollbar) {}

void UiScrollbar::CopyFrom(const UiScrollbar& from) {
    UiElement::CopyFrom(from);
    knobDomain = from.knobDomain;
    knobPosition = from.knobPosition;
    knobExtents = from.knobExtents;
}

void UiScrollbar::ApplyTemplate(UiElement* templ) {
    UiCopyFromTemplate<UiScrollbar>(*this, templ, kUiType_Scrollbar);
}

void UiScrollbar::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiScrollbar>(*this, templ, kUiType_Scrollbar);
    UiElement::ReadIni(ini, section, templ);
    ReadNumber(ini, section, "knob-domain", knobDomain);
    ReadNumber(ini, section, "knob-extents", knobExtents);
    ReadNumber(ini, section, "knob-position", knobPosition);
}

void UiScrollbar::Place(const UiTransform& transform, const float area[4], float opacity) {
    PlaceBox(transform, area, opacity);
}

void UiScrollbar::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    uint32_t itemId = greyed.ToBool() ? 0xFFFFFFFFu : uint32_t(DomTruncate(id.Value()));
    // The knob numbers as the bar reads them: the domain runs from 0 to the knob domain, the knob
    // is centred on the knob position and half the knob extents long each way, so the bar keeps
    // the position within [extents / 2, domain - extents / 2]. The wheel turns the bar while the
    // mouse is over the bar itself. An empty domain leaves the position as it is.
    float position = ui.DoVScrollbar(itemId, placed, knobPosition, knobExtents / 2.0f, 0.0f, knobDomain, placed,
                                     kWheelStep);
    // A frame in the error state answers 0 without looking at the bar: the position stays.
    if (ui.error == 0)
        knobPosition = position;
    ui.SetLayer(layer);
}
