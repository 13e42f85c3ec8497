// UiListbox: a label showing text lines one unit high in a scroll view, with a selection made by
// mouse or keyboard; lines may begin with a colour prefix "@color(r g b a)".
#include "ui/UiListbox.h"

#include <cstring>

#include "core/IniDocument.h"
#include "core/NumberScan.h"
#include "ui/UiSystem.h"

namespace {

// Draws the visible lines of a list inside a scroll view and keeps one selected index in the view
// state, -1 for none. Paint gets the visible range from BeginScrollView, strips each line's colour
// prefix, draws the line, and then applies clicks, the forced selection and the unselect request
// in that order. The member table, the switch in MemberValue and kMemberCount describe the same
// three members, placed after the label's 34, and have to change together.
const UiMemberEntry kListboxMembers[] = {
    {"lineheight", nullptr},
    {"multiline", nullptr},
    {"mustselect", nullptr},
};
const uint32_t kOwnCount = sizeof(kListboxMembers) / sizeof(kListboxMembers[0]);
static_assert(UiLabel::kMemberCount + kOwnCount == UiListbox::kMemberCount, "list box members");

const int32_t kTextAlignLeft = 25;

}  // namespace

// For "@color(1 0 0 1)Hi" the '(' is at 6 and the ')' at 14, so textStart becomes 15, the shown
// text is "Hi" and the colour is 1, 0, 0, 1.
UiLinePrefix UiParseLinePrefix(const char* text, uint32_t length) {
    UiLinePrefix prefix;
    if (length < 6 || std::memcmp(text, "@color", 6) != 0)
        return prefix;
    // Set before the brackets are searched, so that both early returns below still hide the
    // "@color" word.
    prefix.textStart = 6;
    const char* end = text + length;
    const char* open = static_cast<const char*>(std::memchr(text + 6, '(', length - 6));
    if (!open)
        return prefix;
    const char* cursor = open + 1;
    float c[4];
    for (float& channel : c) {
        FloatScan scan;
        channel = ScanFloat(scan, cursor, end) ? scan.Value() : 0.0f;
    }
    // Searched from where the number scans left the cursor, so text between the last number and
    // the ')' is skipped.
    const char* close = static_cast<const char*>(std::memchr(cursor, ')', size_t(end - cursor)));
    if (!close)
        return prefix;
    prefix.colored = true;
    prefix.color = Vec4{c[0], c[1], c[2], c[3]};
    prefix.textStart = uint32_t(close + 1 - text);
    return prefix;
}

UiListbox::UiListbox(int32_t code) : UiLabel(code) {
    // Starts at the top of the list with nothing selected.
    view = UiScrollState{};
    view.selection = -1;
    view.position = 1e36f;
    view.itemSize = 1.0f;
}

int32_t UiListbox::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kListboxMembers, kOwnCount, UiLabel::kMemberCount, name);
    return index >= 0 ? index : UiLabel::MemberIndex(name);
}

String UiListbox::MemberName(uint32_t index) const {
    if (index >= UiLabel::kMemberCount && index < kMemberCount)
        return String(kListboxMembers[index - UiLabel::kMemberCount].name);
    return UiLabel::MemberName(index);
}

// Indices 34 to 36 follow the order of kListboxMembers. Here `multiline` is the list box's own
// field, which hides the label's, so 35 never reaches the label's switch.
DomValue* UiListbox::MemberValue(uint32_t index) {
    switch (index) {
    case 34: return &lineheight;
    case 35: return &multiline;
    case 36: return &mustselect;
    default: return UiLabel::MemberValue(index);
    }
}

void UiListbox::CopyFrom(const UiListbox& from) {
    UiLabel::CopyFrom(from);
    lineheight.SetValue(from.lineheight.Value());
    UiSetBool(multiline, from.multiline.ToBool());
    UiSetBool(mustselect, from.mustselect.ToBool());
    lines = from.lines;
    view = from.view;
    unselectRequested = from.unselectRequested;
}

// A template that is no list box can still be a label; the second attempt then takes over the
// label part alone.
void UiListbox::ApplyTemplate(UiElement* templ) {
    if (!UiCopyFromTemplate<UiListbox>(*this, templ, kUiType_Listbox))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiListbox::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    // Copied before the keys are read, so that keys in the section override the template. Each key
    // below is optional and leaves the copied value when absent.
    UiCopyFromTemplate<UiListbox>(*this, templ, kUiType_Listbox);
    UiLabel::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "line-height"))
        lineheight.SetValue(StringView(v).ToFloat());
    if (const char* v = ini.GetValue(section, "knob-position"))
        view.position = StringView(v).ToFloat();
    if (const char* v = ini.GetValue(section, "selected-line"))
        view.selection = int32_t(StringView(v).ToUnsigned());
}

void UiListbox::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    // The style goes on two stacks, the plain and the widget one; both are popped at the end, and
    // the coloured lines below push and pop in the same pairs.
    ui.PushStyle(style);
    ui.PushWidgetStyle() = style;
    const int32_t count = int32_t(lines.Count());
    // Lines are never wider than the view: no horizontal bar.
    bool enter = ui.BeginScrollView(view, placed, count, 0.0f, uint32_t(DomTruncate(id.Value())));
    const bool disabled = greyed.ToBool();
    const bool single = !multiline.ToBool();
    int64_t first = view.firstVisible;
    int64_t last = view.lastVisible;
    // Keeps at most 4096 lines: with first at 10, last becomes 4105.
    if (last - first >= kUiListMaxVisitedLines)
        last = first + kUiListMaxVisitedLines - 1;
    uint32_t itemId = 1;
    for (int64_t i = first; i <= last; ++i, ++itemId) {
        // The visible range may reach outside the list. Such rows are drawn with empty text and
        // cannot be clicked.
        const bool present = i >= 0 && i < count;
        const String* line = present ? &lines[uint32_t(i)] : nullptr;
        UiLinePrefix prefix = line ? UiParseLinePrefix(line->Data(), line->Length()) : UiLinePrefix();
        String shown;
        if (line)
            shown = prefix.textStart ? line->Substring(prefix.textStart, line->Length() - prefix.textStart) : *line;
        const char* text = shown.CStr();
        if (prefix.colored) {
            const float p = placedOpacity;
            // All four channels are scaled, alpha included: "@color(1 0 0 1)" at opacity 0.5 gives
            // 0.5, 0, 0, 0.5.
            const Vec4 c{prefix.color.x * p, prefix.color.y * p, prefix.color.z * p, prefix.color.w * p};
            ui.PushStyle().textColor = c;
            ui.PushWidgetStyle().textColor = c;
        }
        float rect[4];
        view.LineRect(int32_t(i), rect);
        // With multiline on, lines are plain text blocks without clickables, so neither mouse nor
        // Enter changes the selection.
        if (!single) {
            ui.DrawTextBlock(rect, text, kTextAlignLeft);
        } else {
            // The unsigned comparison rejects both -1, which becomes the largest value, and a
            // selection left over from a longer list.
            const bool selected = i == view.selection && uint32_t(view.selection) < uint32_t(count);
            const uint32_t clickId = disabled || !present ? 0xFFFFFFFFu : itemId;
            const bool hit = ui.DoClickable(clickId, rect, selected, text, kTextAlignLeft);
            // Enter acts on the selected line like a click on it. Lines with no shown text never
            // take the selection.
            if ((hit || (selected && enter)) && text[0] != 0) {
                if (i != view.selection)
                    view.selection = int32_t(i);
                else if (!mustselect.ToBool())
                    view.selection = -1;   // a second click clears it
                UiSetBool(clicked, true);
                unselectRequested = false;
            }
        }
        if (prefix.colored) {
            ui.PopStyle();
            ui.PopWidgetStyle();
        }
    }
    if (mustselect.ToBool() && view.selection == -1 && count > 0) {
        view.selection = 0;
        UiSetBool(clicked, true);
        unselectRequested = false;
    }
    if (unselectRequested) {
        view.selection = -1;
        UiSetBool(clicked, true);
        unselectRequested = false;
    }
    ui.EndScrollView(view, true);
    ui.PopStyle();
    ui.PopWidgetStyle();
    ui.SetLayer(layer);
}
