// UiLabel: an element showing a text in its own text style; the base of every widget with text.
#include "ui/UiLabel.h"

#include "core/IniDocument.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"

namespace {

// Keeps a text with its font, size, colours and alignment, and draws it in the placed box. Values
// come from the template, then from the section's keys. Each placement turns them into the ready
// style, with opacity and pixel size worked in, and Paint only pushes that style, draws and pops
// it. A change to a member therefore becomes visible with the next placement, except for those
// that Paint reads directly, such as the text and its alignment.
const UiMemberEntry kLabelMembers[] = {
    {"text", nullptr},     {"textalign", nullptr},  {"fontname", nullptr}, {"fontsize", nullptr},
    {"textcolor", nullptr}, {"textshadow", nullptr}, {"multiline", nullptr},
};
const uint32_t kOwnCount = sizeof(kLabelMembers) / sizeof(kLabelMembers[0]);
// The 27 base members plus these 7 rows give 34; the rows follow the order of cases 27 to 33 in
// MemberValue.
static_assert(UiElement::kMemberCount + kOwnCount == UiLabel::kMemberCount, "label members");

Vec4 Scaled(const UiColor& c, float p) {
    Vec4 v = c.Get();
    return Vec4{v.x * p, v.y * p, v.z * p, v.w * p};
}

}  // namespace

float UiUnitPixels() {
    UiSystem* ui = UiSystem::Get();
    // Without a running system one unit counts as 20 pixels, so a font size of 1.5 gives 30.
    return ui ? ui->uiScale : 20.0f;
}

UiLabel::UiLabel(int32_t code) : UiElement(code) {
    // The colours of a default text style.
    UiTextStyle defaults;
    // The first four colours are not in the label's own table, but the text style uses them, so
    // they start from its defaults as well.
    fillcolor.Set(defaults.fillColor);
    fillgradient.Set(defaults.gradientColor);
    fillshadow.Set(defaults.fillShadowColor);
    linecolor.Set(defaults.outlineColor);
    textcolor.Set(defaults.textColor);
    textshadow.Set(defaults.textShadowColor);
}

int32_t UiLabel::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kLabelMembers, kOwnCount, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiLabel::MemberName(uint32_t index) const {
    if (index >= UiElement::kMemberCount && index < kMemberCount)
        return String(kLabelMembers[index - UiElement::kMemberCount].name);
    return UiElement::MemberName(index);
}

DomValue* UiLabel::MemberValue(uint32_t index) {
    switch (index) {
    case 27: return &text;
    case 28: return &textalign;
    case 29: return &fontname;
    case 30: return &fontsize;
    case 31: return &textcolor;
    case 32: return &textshadow;
    case 33: return &multiline;
    default: return UiElement::MemberValue(index);
    }
}

void UiLabel::CopyFrom(const UiLabel& from) {
    UiElement::CopyFrom(from);
    text.Text() = from.text.Text();
    textalign.SetValue(from.textalign.Value());
    fontname.SetPath(from.fontname.ToString(), kResource_Find | kResource_Create);
    fontsize.SetValue(from.fontsize.Value());
    textcolor = from.textcolor;
    textshadow = from.textshadow;
    UiSetBool(multiline, from.multiline.ToBool());
    // The finished style is copied too, so the copy can be painted with it before its own first
    // placement.
    style = from.style;
}

void UiLabel::ApplyTemplate(UiElement* templ) { UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label); }

void UiLabel::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    // The template has to be copied before any key is read, or it would overwrite the section's
    // values.
    UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
    UiElement::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "text"))
        text.Text() = String(v);
    if (const char* v = ini.GetValue(section, "textalign")) {
        int horizontal = IndexInList(v, "|left|right|center|block|decimal", -1);
        if (horizontal >= 0) {
            int64_t current = DomTruncate(textalign.Value());
            // The horizontal mode sits in the low three bits and the higher bits are kept: a value
            // of 18 with list index 3 becomes 16 + 3 = 19. An unknown word changes nothing.
            textalign.SetValue(double((current & ~int64_t(7)) + horizontal));
        }
    }
    const char* font = ini.GetValue(section, "fontname");
    // Without the key, the font path from the template is set again.
    String path = font ? String(font) : fontname.ToString();
    SetFontmapByPath(fontname, path.CStr());
    UiReadNumberKey(ini, section, "fontsize", fontsize);
    UiReadColorKey(ini, section, "textcolor", textcolor);
    UiGammaEncode(textcolor);
    UiReadColorKey(ini, section, "textshadow", textshadow);
    UiGammaEncode(textshadow);
}

UiTextStyle UiLabel::GetTextStyle(float opacity) const {
    UiTextStyle s;
    FillTextStyle(s, opacity);
    return s;
}

void UiLabel::FillTextStyle(UiTextStyle& s, float opacity) const {
    // Every placement rebuilds the style: references are only exchanged when they change.
    Resource* font = fontname.Get();
    if (font) {
        // Only an unloaded font is asked to load, so one that is loading or has failed is not
        // requested again at every placement.
        if (font->State() == kState_Unloaded)
            font->Load();
    }
    if (s.font.Get() != font)
        s.font = SharedRef(font);
    // The font size is in interface units and becomes pixels here, so a changed scale takes effect
    // at the next placement.
    s.size = float(fontsize.Value()) * UiUnitPixels();
    s.fillColor = Scaled(fillcolor, opacity);
    s.gradientColor = Scaled(fillgradient, opacity);
    s.fillShadowColor = Scaled(fillshadow, opacity);
    s.outlineColor = Scaled(linecolor, opacity);
    s.textColor = Scaled(textcolor, opacity);
    s.textShadowColor = Scaled(textshadow, opacity);
    Resource* image = styleimage.Get();
    if (image && image->State() == kState_Unloaded)
        image->Load();
    if (s.image.Get() != image)
        s.image = SharedRef(image);
    s.border = float(styleborder.Value());
}

void UiLabel::Place(const UiTransform& transform, const float area[4], float opacity) {
    PlaceBox(transform, area, opacity);
    // PlaceBox must run first, since it sets placedOpacity, which the colours are scaled by.
    FillTextStyle(style, placedOpacity);
    // The white outline replaces the one just filled in, so it has to come after it. The next
    // placement refills the style, which ends the highlight once the label is no longer a target.
    if (IsTutorialTarget())
        style.outlineColor = Vec4{1, 1, 1, 1};
}

void UiLabel::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    // The priority is added to the current layer, and the old layer is restored at the end so that
    // later elements are not shifted.
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    ui.PushStyle(style);
    int32_t align = int32_t(DomTruncate(textalign.Value()));
    if (multiline.ToBool())
        ui.DrawTextBlock(placed, text.Text().CStr(), align);
    else
        ui.DrawText(placed, text.Text().CStr(), align);
    ui.PopStyle();
    ui.SetLayer(layer);
}
