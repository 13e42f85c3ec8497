// UiPlaceholder: an element showing another UI document inside its rectangle.
#pragma once
#include "ui/UiElement.h"
#include "ui/UiScriptResource.h"

class UiPlaceholder : public UiElement {
public:
    UiPlaceholder();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The placeholder template copy, the base keys, then "resource" (not loaded here).
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Loads the document and places it at the placeholder's origin, on an area of its size.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // Background, then the document inside the placeholder's frame.
    void Paint(UiSystem& ui) override;

    void CopyFrom(const UiPlaceholder& from);

    static constexpr uint32_t kMemberCount = 28;

    UiScriptResourceHandle resource;

protected:
    DomValue* MemberValue(uint32_t index) override;
};
