// UiIconbar: a row or grid of square icons with stack counts, lock marks and corner dots that
// reports clicks, double clicks, right clicks and drag starts.
#include "ui/UiIconbar.h"

#include <cstring>

#include "core/IniDocument.h"
#include "core/NumberFormat.h"
#include "core/NumberScan.h"
#include "graphics/GrTexture.h"
#include "ui/UiCanvas.h"
#include "ui/UiGameServices.h"
#include "ui/UiSystem.h"

namespace {

// Draws a run of square icon slots, filled or empty, and reports what the mouse does to them.
// Place scales icon size and gap, then Paint opens a row or grid view and draws and handles each
// slot of the visible range in one loop. The icon, count, corner and name lists run in parallel by
// slot, so they have to be resized together. Selection, scroll position and visible range live in
// state, which is shared with the scroll view, and the unselect and reselect requests wait in
// flags until a paint consumes them.
const UiMemberEntry kIconbarMembers[] = {
    {"iconsize", nullptr},       {"icongap", nullptr}, {"tiled", nullptr},        {"draggingenable", nullptr},
    {"dragged", nullptr},        {"dragging", nullptr}, {"rightclicked", nullptr},
};
const uint32_t kOwnCount = sizeof(kIconbarMembers) / sizeof(kIconbarMembers[0]);
static_assert(UiLabel::kMemberCount + kOwnCount == UiIconbar::kMemberCount, "icon bar members");

const uint32_t kDisabledId = 0xFFFFFFFFu;
const int32_t kCursorDraggable = 7;
const int32_t kCursorDragging = 10;
// A press becomes a drag once the mouse has left a circle of this radius (pixels).
const float kDragStartPixels = 2.0f;
// Most icon slots one paint visits: a view of tiny icons may report millions of empty slots.
const int32_t kMaxSlotsPainted = 16384;

}  // namespace

UiIconbar::UiIconbar(int32_t code) : UiLabel(code) {
    // No slot is chosen; 0 would be the first slot.
    state.selection = -1;
    state.position = 1e36f;
    state.halfExtent = 0;
    std::memset(state.rect, 0, sizeof state.rect);
    state.count = 0;
    state.firstVisible = 0;
    // Lies below firstVisible, so the visible range starts out empty.
    state.lastVisible = -1;
    state.hPosition = 0;
    state.hHalfExtent = 0;
    state.itemSize = 1;
    state.itemGap = 0;
}

int32_t UiIconbar::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kIconbarMembers, kOwnCount, UiLabel::kMemberCount, name);
    return index >= 0 ? index : UiLabel::MemberIndex(name);
}

String UiIconbar::MemberName(uint32_t index) const {
    if (index >= UiLabel::kMemberCount && index < kMemberCount)
        return String(kIconbarMembers[index - UiLabel::kMemberCount].name);
    return UiLabel::MemberName(index);
}

// Indices 34 to 40 follow the order of kIconbarMembers, because MemberName finds a name by
// subtracting the label's count.
DomValue* UiIconbar::MemberValue(uint32_t index) {
    switch (index) {
    case 34: return &iconsize;
    case 35: return &icongap;
    case 36: return &tiled;
    case 37: return &draggingenable;
    case 38: return &dragged;
    case 39: return &dragging;
    case 40: return &rightclicked;
    default: return UiLabel::MemberValue(index);
    }
}

void UiIconbar::CopyFrom(const UiIconbar& from) {
    UiLabel::CopyFrom(from);
    iconsize.SetValue(from.iconsize.Value());
    icongap.SetValue(from.icongap.Value());
    UiSetBool(tiled, from.tiled.ToBool());
    UiSetBool(draggingenable, from.draggingenable.ToBool());
    UiSetBool(dragged, from.dragged.ToBool());
    UiSetBool(dragging, from.dragging.ToBool());
    UiSetBool(rightclicked, from.rightclicked.ToBool());
    state = from.state;
    icons = from.icons;
    counts = from.counts;
    corners = from.corners;
    names = from.names;
    // A copy also takes over a press or drag in progress and any pending request.
    pressPosition[0] = from.pressPosition[0];
    pressPosition[1] = from.pressPosition[1];
    draggedIcon = from.draggedIcon;
    unselectRequest = from.unselectRequest;
    reselectRequest = from.reselectRequest;
}

// New slots start with count 0 and no corner dot. The selection is not adjusted; Paint does not
// treat one at or past the icon count as selected.
void UiIconbar::ResizeIcons(size_t n) {
    icons.resize(n);
    counts.resize(n, 0);
    corners.resize(n, Vec4{0, 0, 0, 0});
    names.resize(n);
}

void UiIconbar::ApplyTemplate(UiElement* templ) {
    // A template that is not an icon bar can still supply the label part.
    if (!UiCopyFromTemplate<UiIconbar>(*this, templ, kUiType_Iconbar))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiIconbar::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiIconbar>(*this, templ, kUiType_Iconbar);
    UiLabel::ReadIni(ini, section, templ);
    UiReadNumberKey(ini, section, "icon-size", iconsize);
    if (const char* v = ini.GetValue(section, "knob-position"))
        state.hPosition = StringView(v).ToFloat();
    if (const char* v = ini.GetValue(section, "selected-line")) {
        int32_t line = 0;
        const char* cursor = v;
        // Text that does not scan as a number keeps the earlier selection.
        if (ScanUnsigned(line, cursor, v + std::strlen(v)))
            state.selection = line;
    }
}

void UiIconbar::Place(const UiTransform& transform, const float area[4], float opacity) {
    UiLabel::Place(transform, area, opacity);
    // Size and gap use the same factor, so their ratio holds at any scale: 32 and 4 at factor 2
    // become 64 and 8.
    state.itemSize = float(iconsize.Value()) * transform.m[0];
    state.itemGap = float(icongap.Value()) * transform.m[0];
    // Cleared after the base has placed the label and before Paint pushes this style for the
    // slots.
    style.fillColor = Vec4{0, 0, 0, 0};
    style.gradientColor = Vec4{0, 0, 0, 0};
}

void UiIconbar::Paint(UiSystem& ui) {
    // These two report a single paint, so they are cleared even when the bar is hidden; dragging
    // lasts until the button is up.
    UiSetBool(dragged, false);
    UiSetBool(rightclicked, false);
    if (hidden.ToBool())
        return;
    int32_t layer = PaintBackground(ui);
    ui.PushStyle(style);
    const int32_t count = IconCount();
    const bool enter = tiled.ToBool() ? UiSystem::BeginIconGridView(&ui, state, placed, count)
                                      : UiSystem::BeginIconRowView(&ui, state, placed, count);
    UiCanvas* canvas = ui.canvas.As<UiCanvas>();
    const bool greyedBar = greyed.ToBool();
    const bool draggable = draggingenable.ToBool();
    const float size = state.itemSize, pitch = state.itemSize + state.itemGap;
    const Vec4 shadow{0, 0, 0, 0.5f}, white{1, 1, 1, 1};
    // Ids count from the first visible slot, not from slot 0: with bar id 100 and first visible
    // slot 10, slot 12 uses 102.
    uint32_t k = uint32_t(DomTruncate(id.Value()));
    // The 64-bit difference cannot overflow for extreme ranges. A range of 0 to 20000 is cut to
    // end at 16383.
    const int32_t last = int64_t(state.lastVisible) - state.firstVisible >= kMaxSlotsPainted
                             ? state.firstVisible + kMaxSlotsPainted - 1
                             : state.lastVisible;
    for (int32_t i = state.firstVisible; i <= last; ++i, ++k) {
        float r[4];
        if (tiled.ToBool()) {
            state.GridItemRect(i, r);
        } else {
            // The bracket is the left end of the scrolled window. With pitch 40, position 100 and
            // half extent 60 it is 40, so slot 1 sits at the left edge of the view.
            r[0] = pitch * float(i) + state.rect[0] - (state.hPosition - state.hHalfExtent);
            r[1] = state.rect[1] + 1.0f;
            r[2] = r[0] + size;
            r[3] = r[1] + size;
        }
        // Decided first because the lists below may be indexed only for a slot that exists.
        const bool absent = i < 0 || i >= count;
        const bool disabled = greyedBar || absent;
        const bool locked = !absent && (counts[size_t(i)] & kUiIconLocked) != 0;
        GrTexture* texture = absent ? nullptr : icons[size_t(i)].As<GrTexture>();
        if (texture) {
            // A locked icon is drawn grey but, unlike a disabled one, still takes clicks under its
            // own id.
            if (canvas)
                canvas->SetGreyscale(disabled || locked);
            ui.IncrementLayer();
            float s[4] = {r[0] + 0.05f, r[1] - 0.05f, r[2] + 0.05f, r[3] - 0.05f};
            ui.DrawImage(s, texture, shadow, shadow, 0);
            ui.DrawImage(r, texture, white, white, 0);
            // The lock flag shares the word with the count and is masked off. A locked stack of 5
            // shows its number, and the lock sign appears only for a count of 0 or 1.
            uint32_t stack = counts[size_t(i)] & ~kUiIconLocked;
            if (stack > 1) {
                ui.IncrementLayer();
                ui.DrawText(r, FormatUInt(stack), kUiAlign_Center | kUiAlign_Middle);
                ui.DecrementLayer();
            } else if (locked) {
                ui.IncrementLayer();
                ui.DrawText(r, "&#xf001;", kUiAlign_Center | kUiAlign_Middle);
                ui.DecrementLayer();
            }
            const Vec4& corner = corners[size_t(i)];
            // A colour of four zeros means no dot.
            if (corner.x != 0 || corner.y != 0 || corner.z != 0 || corner.w != 0) {
                ui.IncrementLayer();
                // This is a reference to the style in use, so the dot's colour and fourfold size
                // must be undone afterwards, or later stack numbers would be drawn with them.
                UiTextStyle& top = ui.TextStyle();
                top = style;
                top.textColor = corner;
                top.size = style.size * 4.0f;
                float dot[4] = {r[2] - 1.0f, r[3] - 1.0f, r[2], r[3]};
                ui.DrawText(dot, "&bull;", kUiAlign_Center | kUiAlign_Middle);
                top = style;
                ui.DecrementLayer();
            }
            ui.DecrementLayer();
        }

        // The unsigned comparison rejects negative slots, so slot -1 does not match the "none"
        // selection of -1.
        const bool selected = i == state.selection && uint32_t(i) < uint32_t(count);
        // Must be read before DoClickable: if nothing was active here and this slot is active
        // afterwards, the press began in this paint.
        const uint32_t activeBefore = ui.activeId;
        bool clickedNow = ui.DoClickable(disabled ? kDisabledId : k, r, selected, "", kUiAlign_Center | kUiAlign_Middle);
        // A pending request reports its own click after the loop, so mouse clicks are ignored in
        // that paint.
        clickedNow = clickedNow && !unselectRequest && !reselectRequest;

        if (k != 0 && ui.GetHotItem() == k) {
            ui.SetHotItem(k, draggable ? kCursorDraggable : 0);
            if (i >= 0 && size_t(i) < names.size())
                ui.SetTooltip(names[size_t(i)]);
            // The right press belongs to the first slot that takes it and is reported further
            // down, once the button is up.
            if (ui.secondaryHeld && ui.secondaryActiveId == 0)
                ui.secondaryActiveId = ui.Qualify(k);
        }
        if (draggable && k != 0 && ui.GetActiveItem() == k) {
            if (ui.Qualify(k) == ui.hotId)
                ui.activeCursor = kCursorDragging;
            if (!dragging.ToBool()) {
                if (activeBefore == 0) {
                    pressPosition[0] = ui.mousePosition[0];
                    pressPosition[1] = ui.mousePosition[1];
                } else {
                    float dx = ui.mousePosition[0] - pressPosition[0], dy = ui.mousePosition[1] - pressPosition[1];
                    // Compares squares to avoid a root: a move of (2, 0) gives 4 and is still a
                    // press, (2, 1) gives 5 and starts the drag.
                    if (dx * dx + dy * dy > kDragStartPixels * kDragStartPixels) {
                        // Holds the item id, not the slot index.
                        draggedIcon = int32_t(k);
                        state.selection = i == state.selection ? -1 : i;
                        UiSetBool(dragged, true);
                        UiSetBool(dragging, true);
                    }
                }
            }
        }
        if (!dragging.ToBool() && (clickedNow || (selected && enter))) {
            // A single click on the chosen slot clears it. In a double click the first click
            // selects and the second, with primaryClicks at 2, keeps the selection.
            state.selection = (i == state.selection && ui.primaryClicks < 2) ? -1 : i;
            UiSetBool(doubleclicked, ui.primaryClicks > 1);
            UiSetBool(clicked, true);
        }
        if (state.selection != -1 && k != 0 && ui.GetSecondaryActiveItem() == k && !ui.secondaryHeld)
            UiSetBool(rightclicked, true);
    }
    if (canvas)
        canvas->SetGreyscale(false);
    if (unselectRequest) {
        state.selection = -1;
        UiSetBool(clicked, true);
        // Both flags are cleared together, so an unselect request wins over a reselect and one
        // click is reported.
        unselectRequest = reselectRequest = false;
    }
    if (reselectRequest) {
        UiSetBool(clicked, true);
        unselectRequest = reselectRequest = false;
    }
    ui.EndScrollView(state, false);
    ui.PopStyle();
    ui.SetLayer(layer);
    // Comes after the loop, so the paint in which the button goes up still sees dragging set and
    // does not count the drop as a click.
    if (!ui.primaryHeld) {
        draggedIcon = -1;
        UiSetBool(dragging, false);
    }
    if (clicked.ToBool()) {
        double tutorial = UiGameNumber("tutorialid");
        // A game value of 0 means no tutorial step, so a bar whose own tutorialid is 0 does not
        // match.
        if (tutorial != 0 && tutorial == tutorialid.Value())
            UiGameAssign("tutorialelementclicked", DomBoolValue(true));
    }
}
