// UiTextedit: a single text field element (a label whose text is the edited text).
#include "ui/UiTextedit.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ui/UiSystem.h"
#include "ui/UiTextStyle.h"

namespace {

const UiMemberEntry kTexteditMembers[] = {
    {"maxlength", nullptr},
    {"entered", nullptr},
    {"escaped", nullptr},
    {"autofocus", nullptr},
};
const uint32_t kOwnCount = sizeof(kTexteditMembers) / sizeof(kTexteditMembers[0]);
static_assert(UiLabel::kMemberCount + kOwnCount == UiTextedit::kMemberCount, "text edit members");

const int32_t kLongest = int32_t(kUiTexteditBufferBytes) - 1;
// The field's box is drawn as an empty text centred in the field.
const int32_t kBoxAlignment = kUiAlign_Center + kUiAlign_Middle;

}  // namespace

UiTextedit::UiTextedit() : UiLabel(kUiType_Textedit) {}

int32_t UiTextedit::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kTexteditMembers, kOwnCount, UiLabel::kMemberCount, name);
    return index >= 0 ? index : UiLabel::MemberIndex(name);
}

String UiTextedit::MemberName(uint32_t index) const {
    if (index >= UiLabel::kMemberCount && index < kMemberCount)
        return String(kTexteditMembers[index - UiLabel::kMemberCount].name);
    return UiLabel::MemberName(index);
}

DomValue* UiTextedit::MemberValue(uint32_t index) {
    switch (index) {
    case 34: return &maxlength;
    case 35: return &entered;
    case 36: return &escaped;
    case 37: return &autofocus;
    default: return UiLabel::MemberValue(index);
    }
}

void UiTextedit::CopyFrom(const UiTextedit& from) {
    UiLabel::CopyFrom(from);
    maxlength.SetValue(from.maxlength.Value());
    UiSetBool(entered, from.entered.ToBool());
    UiSetBool(escaped, from.escaped.ToBool());
    UiSetBool(autofocus, from.autofocus.ToBool());
    caret = from.caret;
}

void UiTextedit::ApplyTemplate(UiElement* templ) {
    if (!UiCopyFromTemplate<UiTextedit>(*this, templ, kUiType_Textedit))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiTextedit::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiTextedit>(*this, templ, kUiType_Textedit);
    UiLabel::ReadIni(ini, section, templ);
}

int32_t UiTextedit::Limit() const {
    // Decided on the number before it becomes an integer: a narrowing cast of 2^32 + 5 would read
    // as 5, and numbers beyond the integers truncate to 0. Not-a-number gives 0.
    double m = maxlength.Value();
    if (m >= double(kLongest) || m <= -1.0)
        return kLongest;
    return int32_t(DomTruncate(m));
}

void UiTextedit::Paint(UiSystem& ui) {
    UiSetBool(entered, false);
    UiSetBool(escaped, false);
    if (hidden.ToBool())
        return;
    const String& current = text.Text();
    const size_t length = std::strlen(current.CStr());
    // A text longer than the buffer would be cut on the first edit: it is shown whole in a buffer
    // of its own, and what the field does to it is not stored.
    const bool oversize = length > size_t(kLongest);
    char buffer[kUiTexteditBufferBytes];
    std::string whole;
    char* edit = buffer;
    if (oversize) {
        whole.assign(current.CStr(), length);
        edit = &whole[0];
    } else {
        std::memcpy(buffer, current.CStr(), length);
        buffer[length] = 0;
    }

    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    ui.PushStyle(style);
    ui.DrawText(placed, "", kBoxAlignment);
    uint32_t itemId = greyed.ToBool() ? 0xFFFFFFFFu : uint32_t(DomTruncate(id.Value()));
    if (autofocus.ToBool() && itemId != 0 && itemId != 0xFFFFFFFFu && !ui.AnyFocus()) {
        ui.TakeFocus(itemId);
        caret = int32_t(std::strlen(edit));   // typing goes on at the end of what is there
    }
    // The buffer's bytes bound the text; the player's limit counts the characters seen.
    UiTextEditOptions options;
    options.letterLimit = Limit();
    options.refuseUndrawable = true;
    // The text keeps a quarter of its height clear of either side: at the box's edge its outline
    // would cover the first letter's stem, and a letter that reaches left of its pen (a "J") would
    // stand outside the field.
    float inset = 0.25f * float(fontsize.Value());
    if (!(inset > 0.0f))
        inset = 0.0f;
    inset = std::fmin(inset, (placed[2] - placed[0]) / 4.0f);
    const float field[4] = {placed[0] + inset, placed[1], placed[2] - inset, placed[3]};
    int32_t result = ui.DoTextEdit(itemId, field, edit, int32_t(DomTruncate(textalign.Value())), caret,
                                   oversize ? int32_t(whole.size()) : kLongest, false, &options);
    UiSetBool(entered, options.entered);
    UiSetBool(escaped, options.escaped);
    ui.PopStyle();
    ui.SetLayer(layer);

    if (result == -1)
        UiSetBool(clicked, true);
    if (result != 0 && !oversize)
        text.Text() = String(buffer);
}
