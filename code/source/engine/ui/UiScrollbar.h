// UiScrollbar: a vertical scroll-bar element whose knob numbers come from its ini section and
// persist between frames.
#pragma once
#include "ui/UiElement.h"

class UiScrollbar : public UiElement {
public:
    UiScrollbar();

    // The scroll-bar template copy, the base keys, then "knob-domain", "knob-extents" and
    // "knob-position".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Placed rectangle in screen units and placed opacity.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The vertical bar on the placed rectangle (disabled when greyed); the knob position follows it.
    void Paint(UiSystem& ui) override;

    // Copies the knob numbers (and the base's members).
    void CopyFrom(const UiScrollbar& from);

    float knobDomain = 0;     // the bar spans 0 to the domain
    float knobPosition = 0;   // centre of the knob
    float knobExtents = 0;    // length of the knob, in domain units
};
