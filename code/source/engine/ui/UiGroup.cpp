// UiGroup: the container element: background, children laid out in a row or column, radio groups,
// the result of the items inside it and mouse drags over it.
#include "ui/UiGroup.h"

#include <cstring>

#include "core/IniDocument.h"
#include "ui/UiButton.h"
#include "ui/UiSystem.h"

namespace {

// Arranges child elements along one axis, keeps one of them chosen as a radio group and gathers
// their clicks into a result. Place comes before Paint: the base computes the rectangle, LayOut
// writes the child positions, the radio rule settles radiostate, and the children are then placed
// inside. Paint uses the rectangle and opacity that Place stored, draws the children inside an id
// frame and turns the frame's result into groupresult and a new radiostate. Buttons pick that
// state up at the next Place.
const UiMemberEntry kGroupMembers[] = {
    {"layout", nullptr},     {"layoutgap", nullptr},   {"radiogroup", nullptr},
    {"mustselect", nullptr}, {"radiostate", nullptr},  {"groupresult", nullptr},
    {"mousetracking", nullptr}, {"mousedx", nullptr}, {"mousedy", nullptr},
};
const uint32_t kOwnCount = sizeof(kGroupMembers) / sizeof(kGroupMembers[0]);
// Stops the build when a name is added without raising kMemberCount: 27 base members plus 9 here
// make 36.
static_assert(UiElement::kMemberCount + kOwnCount == UiGroup::kMemberCount, "group members");

// "false|true" as 0 or 1; any other text keeps the number.
void ReadFlagKey(const IniDocument& ini, uint32_t section, const char* key, DomNumber& target) {
    if (const char* v = ini.GetValue(section, key)) {
        int index = IndexInList(v, "false|true", -1);
        if (index >= 0)
            target.SetValue(index);
    }
    // Runs even when the key is missing, so a number copied from a template is folded too: 5
    // becomes 1.
    target.SetValue(target.Value() != 0 ? 1 : 0);
}

// Positions a child on one axis: its extent becomes {0, position} and its edge the position.
void SetLeft(UiElement* child, float x) {
    child->extents[0] = UiExtent{0, x};
    child->leftedge.SetValue(x);
}

void SetBottom(UiElement* child, float y) {
    child->extents[1] = UiExtent{0, y};
    child->bottomedge.SetValue(y);
}

bool Visible(const UiElement* e) { return !e->hidden.ToBool(); }

}  // namespace

UiGroup::UiGroup() : UiElement(kUiType_Group) {}

int32_t UiGroup::MemberIndex(StringView name) const {
    // Own names are searched first, so a group member would hide a base member of the same name.
    int32_t index = UiFindMember(kGroupMembers, kOwnCount, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiGroup::MemberName(uint32_t index) const {
    if (index >= UiElement::kMemberCount && index < kMemberCount)
        return String(kGroupMembers[index - UiElement::kMemberCount].name);
    return UiElement::MemberName(index);
}

// The cases follow the order of kGroupMembers, starting at the base count of 27. A new member
// needs its place in both, or a name would reach the wrong value.
DomValue* UiGroup::MemberValue(uint32_t index) {
    switch (index) {
    case 27: return &layout;
    case 28: return &layoutgap;
    case 29: return &radiogroup;
    case 30: return &mustselect;
    case 31: return &radiostate;
    case 32: return &groupresult;
    case 33: return &mousetracking;
    case 34: return &mousedx;
    case 35: return &mousedy;
    default: return UiElement::MemberValue(index);
    }
}

void UiGroup::CopyFrom(const UiGroup& from) {
    UiElement::CopyFrom(from);
    layout.SetValue(from.layout.Value());
    layoutgap.SetValue(from.layoutgap.Value());
    radiogroup.SetValue(from.radiogroup.Value());
    mustselect.SetValue(from.mustselect.Value());
    UiSetBool(mousetracking, from.mousetracking.ToBool());
    mousedx.SetValue(from.mousedx.Value());
    mousedy.SetValue(from.mousedy.Value());
    radiostate.SetValue(from.radiostate.Value());
    groupresult.SetValue(from.groupresult.Value());
}

void UiGroup::ApplyTemplate(UiElement* templ) { UiCopyFromTemplate<UiGroup>(*this, templ, kUiType_Group); }

void UiGroup::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    // The template goes in before the keys are read, so the section's own values win over the
    // copied ones.
    ApplyTemplate(templ);
    UiElement::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "layout")) {
        // The words stand in the order of UiLayoutMode, so the list index is the mode:
        // "vertical-top" gives 5. An unknown word keeps the current mode.
        int index = IndexInList(v,
                                "none|horizontal-left|horizontal-right|horizontal-center|horizontal-fill|"
                                "vertical-top|vertical-bottom|vertical-center|vertical-fill",
                                -1);
        if (index >= 0)
            layout.SetValue(index);
    }
    UiReadNumberKey(ini, section, "layoutgap", layoutgap);
    ReadFlagKey(ini, section, "radiogroup", radiogroup);
    ReadFlagKey(ini, section, "mustselect", mustselect);
}

// Works in two passes over the visible children: the first totals sizes and stretch, the second
// moves a cursor along the axis. Positions are relative to the group's corner and y grows upwards,
// so the top modes start at h and count down. A mode outside 1 to 8 leaves the children untouched.
void UiGroup::LayOut(float w, float h) {
    int64_t mode = DomTruncate(layout.Value());
    float g = float(layoutgap.Value());
    bool horizontal = mode >= kUiLayout_HorizontalLeft && mode <= kUiLayout_HorizontalFill;
    if (mode < kUiLayout_HorizontalLeft || mode > kUiLayout_VerticalFill)
        return;
    // Count, size sum, stretch sum and fixed-size sum of the laid-out children.
    int32_t n = 0;
    float sum = 0, stretchSum = 0, fixed = 0;
    for (UiElement* c = firstChild; c; c = c->nextSibling) {
        if (!Visible(c))
            continue;
        float size = float(horizontal ? c->width.Value() : c->height.Value());
        float s = float(c->stretch.Value());
        ++n;
        sum += size;
        stretchSum += s;
        if (s == 0)
            fixed += size;
    }
    float spacing = g;
    if (mode == kUiLayout_HorizontalFill || mode == kUiLayout_VerticalFill) {
        float extent = horizontal ? w : h;
        if (stretchSum != 0) {   // NaN counts as not 0
            // Stretched children share what fixed sizes and gaps leave over. With width 110, gap
            // 5, one fixed child of 20 and stretches 1 and 3, 110 - 20 - 10 = 80 is split into 20
            // and 60.
            float gaps = g * float(n - 1);
            float freeSpace = extent - fixed - gaps;
            for (UiElement* c = firstChild; c; c = c->nextSibling) {
                float s = float(c->stretch.Value());
                if (!Visible(c) || s == 0)
                    continue;
                float size = s * freeSpace / stretchSum;
                if (horizontal) {
                    c->extents[2] = UiExtent{0, size};
                    c->width.SetValue(size);
                } else {
                    c->extents[3] = UiExtent{0, size};
                    c->height.SetValue(size);
                }
            }
        } else {
            // Without stretch the spare room goes into the gaps and replaces layoutgap: three
            // children of 20 in a width of 100 get gaps of 20. A single child keeps g, which
            // avoids a division by zero.
            float freeSpace = extent - fixed;
            spacing = n >= 2 ? freeSpace / float(n - 1) : g;
        }
    }
    float x = 0, y = 0;
    switch (mode) {
    case kUiLayout_HorizontalLeft: x = 0; break;
    case kUiLayout_HorizontalRight: x = w; break;
    case kUiLayout_HorizontalCenter: x = (w - sum - float(n - 1) * g) * 0.5f; break;
    case kUiLayout_VerticalTop: y = h; break;
    case kUiLayout_VerticalBottom: y = 0; break;
    // This is the top edge of the centred run, because the walk goes down: h 100, two children of
    // 20 and gap 10 give 75, and the run ends at 25.
    case kUiLayout_VerticalCenter: y = (h + sum + float(n - 1) * g) * 0.5f; break;
    case kUiLayout_VerticalFill: y = h; break;
    // HorizontalFill lands here and starts at x = 0.
    default: break;
    }
    for (UiElement* c = firstChild; c; c = c->nextSibling) {
        if (!Visible(c))
            continue;
        // Sizes are read again because the fill step may just have changed them.
        float cw = float(c->width.Value()), ch = float(c->height.Value());
        switch (mode) {
        case kUiLayout_HorizontalLeft:
            SetLeft(c, x);
            x = x + g + cw;
            break;
        case kUiLayout_HorizontalRight:
            // The first child ends up rightmost. Its width comes off before SetLeft because the
            // left edge is what gets stored; the downward modes do the same with the height.
            x = x - cw;
            SetLeft(c, x);
            x = x - g;
            break;
        case kUiLayout_HorizontalCenter:
            SetLeft(c, x);
            x = x + cw + g;
            break;
        case kUiLayout_HorizontalFill:
            SetLeft(c, x);
            x = x + cw + spacing;
            break;
        case kUiLayout_VerticalTop:
        case kUiLayout_VerticalCenter:
            y = y - ch;
            SetBottom(c, y);
            y = y - g;
            break;
        case kUiLayout_VerticalBottom:
            SetBottom(c, y);
            y = y + ch + g;
            break;
        case kUiLayout_VerticalFill:
            y = y - ch;
            SetBottom(c, y);
            y = y - spacing;
            break;
        default: break;
        }
    }
}

void UiGroup::Place(const UiTransform& transform, const float area[4], float opacity) {
    UiElement::Place(transform, area, opacity);
    placedOpacity = float(alpha.Value()) * opacity;
    // A copy of the corners is kept because placed is overwritten at the end, while layout and
    // children still need these values.
    float r[4] = {placed[0], placed[1], placed[2], placed[3]};
    UiTransform inner = transform.MovedTo(r[0], r[1]);
    LayOut(r[2] - r[0], r[3] - r[1]);
    bool radio = radiogroup.Value() != 0;
    bool must = mustselect.Value() != 0;
    if (radio && firstChild) {
        for (UiElement* c = firstChild; c; c = c->nextSibling) {
            // A chosen child that is now hidden loses the choice. With mustselect the first
            // visible child takes over; otherwise nothing stays chosen.
            if (c->id.Value() == radiostate.Value() && !Visible(c)) {
                radiostate.SetValue(0);
                if (must) {
                    for (UiElement* v = firstChild; v; v = v->nextSibling) {
                        if (Visible(v)) {
                            radiostate.SetValue(v->id.Value());
                            break;
                        }
                    }
                }
                break;
            }
        }
    }
    float childArea[4] = {r[0] + area[0], r[1] + area[1], r[2] + area[0], r[3] + area[1]};
    for (UiElement* c = firstChild; c; c = c->nextSibling) {
        if (radio) {
            // Runs before the button update below, so a default choice shows as selected in the
            // same pass. A child with id 0 leaves the state at 0, and the next visible one is
            // tried.
            if (radiostate.Value() == 0 && Visible(c) && must)
                radiostate.SetValue(c->id.Value());
            // Id 0 is skipped because a radiostate of 0 means no choice and would mark such a
            // button selected. The type code check is what makes the cast valid.
            if (c->id.Value() != 0 && c->typeCode == kUiType_Button)
                UiSetBool(static_cast<UiButton*>(c)->selected, c->id.Value() == radiostate.Value());
        }
        c->Place(inner, childArea, placedOpacity);
    }
    TransformBounds(transform, r, placed);
    if (Resource* image = styleimage.Get())
        image->Load();
}

void UiGroup::TrackDrag(UiSystem& ui) {
    // The handle takes the id just below the group's: group 5 drags as 4, while ids 0 and 1 both
    // give 0.
    int64_t dragId = DomTruncate(id.Value()) - 1;
    Vec2 moved = ui.DoDragHandle(uint32_t(dragId > 0 ? dragId : 0), placed, placed, Vec2{0, 0}, 1.0f, 0.0f, 3);
    mousedx.SetValue(moved.x);
    mousedy.SetValue(moved.y);
}

void UiGroup::Paint(UiSystem& ui) {
    // Cleared before the hidden test, so a hidden group does not keep reporting an old result.
    groupresult.SetValue(0);
    if (hidden.ToBool())
        return;
    uint32_t frameId = uint32_t(DomTruncate(id.Value()));
    static const float kKeepFrame[4] = {0, 0, 0, 0};
    // A group with id 0 opens no frame, so it gathers no result and clicks in it leave radiostate
    // alone.
    if (frameId != 0)
        ui.PushFrame(frameId, kKeepFrame);
    int32_t layer = PaintBackground(ui);
    for (UiElement* c = firstChild; c; c = c->nextSibling) {
        c->Paint(ui);
        // A child's click marks the group too, so it passes up through nested groups.
        if (c->clicked.ToBool())
            UiSetBool(clicked, true);
    }
    ui.SetLayer(layer);
    // Read after the children have painted, so an item that became hot inside the group is seen
    // here and keeps its place.
    uint32_t hot = ui.GetHotItem();
    if (mousetracking.ToBool()) {
        // A claim left by a filled background is dropped so that it does not block this group's
        // drag handle.
        if (hot == kUiBackgroundClaim) {
            ui.hotId = 0;
            ui.hotLayer = 0;
            ui.hotCursor = 0;
        }
        TrackDrag(ui);
    } else if (hot == 0) {
        Vec4 f = fillcolor.Get();
        float p = placedOpacity;
        // A fill that comes to zero in every channel after opacity claims nothing, so a purely
        // structural group does not block the mouse.
        if ((f.x * p != 0 || f.y * p != 0 || f.z * p != 0 || f.w * p != 0) && ui.mouseInside) {
            float screen[4] = {placed[0], placed[1], placed[2], placed[3]};
            ui.ToScreenRect(screen);
            const float* m = ui.mousePosition;
            // The upper edges are excluded, so two groups that touch do not both contain a point
            // on the shared edge.
            bool inside = m[0] >= screen[0] && m[0] < screen[2] && m[1] >= screen[1] && m[1] < screen[3];
            // A part of the group that is clipped away must not claim the mouse.
            if (inside && ui.clipOn)
                inside = m[0] >= ui.clipRect[0] && m[0] < ui.clipRect[2] && m[1] >= ui.clipRect[1] &&
                         m[1] < ui.clipRect[3];
            if (inside)
                ui.SetHotItem(kUiBackgroundClaim, 0);
        }
    }
    if (frameId != 0) {
        uint32_t result = ui.PopFrame();
        groupresult.SetValue(result);
        if (result != 0 && radiogroup.Value() != 0) {
            // Choosing the current item again clears it unless mustselect is set: state 3 and
            // result 3 give 0, while result 4 gives 4.
            if (mustselect.Value() == 0 && radiostate.Value() == double(result))
                radiostate.SetValue(0);
            else
                radiostate.SetValue(result);
        }
    }
}
