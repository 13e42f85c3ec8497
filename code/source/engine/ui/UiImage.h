// UiImage: an element showing a texture or a prototype's thumbnail.
#pragma once
#include "ui/UiElement.h"

class UiImage : public UiElement {
public:
    UiImage();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The image template copy, the base keys, then "image" and "textcolor".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Placed rectangle and opacity; loads the texture.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The thumbnail of pid, else the loaded texture, tinted, greyscale when greyed.
    void Paint(UiSystem& ui) override;

    void CopyFrom(const UiImage& from);

    static constexpr uint32_t kMemberCount = 30;

    DomResourceHandle<GrTextureResource> image;
    DomString pid;
    UiColor textcolor{1, 1, 1, 1};

protected:
    DomValue* MemberValue(uint32_t index) override;
};
