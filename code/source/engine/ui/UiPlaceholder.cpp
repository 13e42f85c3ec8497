// UiPlaceholder: an element showing another UI document inside its rectangle.
#include "ui/UiPlaceholder.h"

#include "core/IniDocument.h"
#include "ui/UiSystem.h"

namespace {

// Shows another document's root element as the content of this element, held through a resource
// handle. Reading keys and copying templates only set the path; Place loads the document and
// places its root on this element's rectangle, and Paint draws it from the positions Place left.
// The one own member, "resource", has the index right after the base members.
const UiMemberEntry kPlaceholderMembers[] = {{"resource", nullptr}};
static_assert(UiElement::kMemberCount + 1 == UiPlaceholder::kMemberCount, "placeholder members");

}  // namespace

UiPlaceholder::UiPlaceholder() : UiElement(kUiType_Placeholder) {}

int32_t UiPlaceholder::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kPlaceholderMembers, 1, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiPlaceholder::MemberName(uint32_t index) const {
    if (index == UiElement::kMemberCount)
        return String(kPlaceholderMembers[0].name);
    return UiElement::MemberName(index);
}

DomValue* UiPlaceholder::MemberValue(uint32_t index) {
    return index == UiElement::kMemberCount ? &resource : UiElement::MemberValue(index);
}

void UiPlaceholder::CopyFrom(const UiPlaceholder& from) {
    UiElement::CopyFrom(from);
    resource.SetPath(from.resource.ToString(), kResource_Find | kResource_Create);
}

void UiPlaceholder::ApplyTemplate(UiElement* templ) {
    UiCopyFromTemplate<UiPlaceholder>(*this, templ, kUiType_Placeholder);
}

void UiPlaceholder::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    ApplyTemplate(templ);
    UiElement::ReadIni(ini, section, templ);
    const char* v = ini.GetValue(section, "resource");
    // Without the key, the path copied from the template is kept and set again.
    String path = v ? String(v) : resource.ToString();
    SetUiScriptByPath(resource, path.CStr());
}

void UiPlaceholder::Place(const UiTransform& transform, const float area[4], float opacity) {
    UiElement::Place(transform, area, opacity);
    // An alpha of 0.5 under an opacity of 0.8 gives 0.4, which the document's root multiplies by
    // its own alpha in turn.
    placedOpacity = float(alpha.Value()) * opacity;
    UiScriptResource* document = resource.Document();
    if (!document)
        return;
    // The document's bodies may drop the last other reference to it.
    SharedRef hold(document);
    document->Load();
    if (document->State() != kState_LoadSuccess)
        return;
    // With placed at 100, 50, 300, 150 the origin moves to 100, 50 and the inner area becomes 0,
    // 0, 200, 100.
    UiTransform inner = transform.MovedTo(placed[0], placed[1]);
    // An area of the placeholder's size at the moved origin: the document's frame and error box
    // fall on the placeholder's rectangle.
    float inside[4] = {0, 0, placed[2] - placed[0], placed[3] - placed[1]};
    document->root.Place(inner, inside, placedOpacity);
}

void UiPlaceholder::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    // Returns the layer to go back to, restored at the end after the document has drawn.
    int32_t layer = PaintBackground(ui);
    uint32_t frameId = uint32_t(DomTruncate(id.Value()));
    static const float kKeepFrame[4] = {0, 0, 0, 0};
    // An id of 0 opens no frame, so the pop below has to test the same condition.
    if (frameId != 0)
        ui.PushFrame(frameId, kKeepFrame);
    if (UiScriptResource* document = resource.Document()) {
        // Keeps the document alive while its elements paint, even if one of them drops the
        // handle's reference.
        SharedRef hold(document);
        document->root.Paint(ui);
    }
    if (frameId != 0)
        ui.PopFrame();
    ui.SetLayer(layer);
}
