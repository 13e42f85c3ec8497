// UiLabel: an element showing a text in its own text style; the base of every widget with text.
#pragma once
#include "ui/UiElement.h"
#include "ui/UiTextStyle.h"

class UiFontmap;

class UiLabel : public UiElement {
public:
    UiLabel() : UiLabel(kUiType_Label) {}

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The label template copy, the base keys, then the label's keys.
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Placed rectangle and opacity, then the style rebuilt (white outline on the tutorial target).
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The text (wrapped when multiline) with the style's box, outline and shadow.
    void Paint(UiSystem& ui) override;

    // The label's style at an opacity: font (loaded), size in pixels, colours scaled, style image.
    UiTextStyle GetTextStyle(float opacity) const;
    // The same into an existing style.
    void FillTextStyle(UiTextStyle& style, float opacity) const;
    // Copies the label's members and style (and the base's).
    void CopyFrom(const UiLabel& from);

    static constexpr uint32_t kMemberCount = 34;

    DomString text;
    DomNumber textalign{27};
    DomResourceHandle<UiFontmap> fontname;
    DomNumber fontsize{14};
    UiColor textcolor;
    UiColor textshadow;
    DomBool multiline{false};
    UiTextStyle style;   // rebuilt by every placement

protected:
    // For classes that extend the label.
    explicit UiLabel(int32_t typeCode);
    DomValue* MemberValue(uint32_t index) override;
};

// The UI unit in pixels of the drawing system (its default without one).
float UiUnitPixels();
