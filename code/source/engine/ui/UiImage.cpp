// UiImage: an element showing a texture or a prototype's thumbnail.
#include "ui/UiImage.h"

#include "core/IniDocument.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "ui/UiCanvas.h"
#include "ui/UiGameServices.h"
#include "ui/UiSystem.h"

namespace {

// Shows one picture in the placed rectangle: the game's thumbnail when pid holds text, otherwise
// the texture of the image handle. ReadIni copies the template first and lets the section's keys
// override it, Place asks the texture to load, and Paint draws it only after that load has
// succeeded. The member table here and the switch in MemberValue share one numbering that
// continues after the base members.
const UiMemberEntry kImageMembers[] = {{"image", nullptr}, {"pid", nullptr}, {"textcolor", nullptr}};
const uint32_t kOwnCount = sizeof(kImageMembers) / sizeof(kImageMembers[0]);
// The 27 base members plus these 3 rows give 30. The rows must also stay in the order of the cases
// in MemberValue.
static_assert(UiElement::kMemberCount + kOwnCount == UiImage::kMemberCount, "image members");

}  // namespace

UiImage::UiImage() : UiElement(kUiType_Image) {}

int32_t UiImage::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kImageMembers, kOwnCount, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiImage::MemberName(uint32_t index) const {
    if (index >= UiElement::kMemberCount && index < kMemberCount)
        return String(kImageMembers[index - UiElement::kMemberCount].name);
    return UiElement::MemberName(index);
}

DomValue* UiImage::MemberValue(uint32_t index) {
    switch (index) {
    case 27: return &image;
    case 28: return &pid;
    case 29: return &textcolor;
    default: return UiElement::MemberValue(index);
    }
}

void UiImage::CopyFrom(const UiImage& from) {
    UiElement::CopyFrom(from);
    image.SetPath(from.image.ToString(), kResource_Find | kResource_Create);
    pid.Text() = from.pid.Text();
    textcolor = from.textcolor;
}

void UiImage::ApplyTemplate(UiElement* templ) { UiCopyFromTemplate<UiImage>(*this, templ, kUiType_Image); }

void UiImage::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    ApplyTemplate(templ);
    UiElement::ReadIni(ini, section, templ);
    const char* v = ini.GetValue(section, "image");
    // Without the key, the path left by the template is set again.
    String path = v ? String(v) : image.ToString();
    SetTextureByPath(image, path.CStr());
    UiReadColorKey(ini, section, "textcolor", textcolor);
}

void UiImage::Place(const UiTransform& transform, const float area[4], float opacity) {
    PlaceBox(transform, area, opacity);
    if (Resource* texture = image.Get())
        texture->Load();
}

void UiImage::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    GrTexture* texture = nullptr;
    // A non-empty pid decides alone: when it has no thumbnail, nothing is drawn and image is not
    // tried.
    if (!pid.Text().IsEmpty()) {
        UiGameServices* services = UiGetGameServices();
        texture = services ? services->Thumbnail(pid.Text()) : nullptr;
    } else if (Resource* r = image.Get()) {
        if (r->State() == kState_LoadSuccess)
            texture = static_cast<GrTextureResource*>(r)->texture.As<GrTexture>();
    }
    if (!texture)
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    UiCanvas* canvas = ui.canvas.As<UiCanvas>();
    if (canvas)
        canvas->SetGreyscale(greyed.ToBool());
    // Opacity scales the colour channels as well as alpha: white at opacity 0.5 becomes 0.5 in all
    // four.
    Vec4 t = textcolor.Get();
    float p = placedOpacity;
    Vec4 tint{t.x * p, t.y * p, t.z * p, t.w * p};
    ui.DrawImage(placed, texture, tint, tint, 0);
    // Greyscale is a canvas setting, so it is switched off before other elements draw.
    if (canvas)
        canvas->SetGreyscale(false);
    ui.SetLayer(layer);
}
