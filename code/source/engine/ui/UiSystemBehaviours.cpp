// UiSystem's pointer behaviours: clickables, scroll bars, the slider, the drag handle and the
// number box, with the point test they share.
#include <cmath>

#include "platform/SysInput.h"
#include "ui/UiCanvas.h"
#include "ui/UiSystem.h"

bool UiPointInRect(const float rect[4], const float point[2]) {
    float cx = (rect[0] + rect[2]) * 0.5f, cy = (rect[1] + rect[3]) * 0.5f;
    float w = rect[2] - rect[0], h = rect[3] - rect[1];
    return std::fabs(point[0] - cx) < w * 0.5f && std::fabs(point[1] - cy) < h * 0.5f;
}

bool UiSystem::MouseUsable(const float screenRect[4]) const {
    return mouseInside && UiPointInRect(screenRect, mousePosition) &&
           (!clipOn || UiPointInRect(clipRect, mousePosition));
}

void UiSystem::PressItem(uint32_t id, int32_t cursor, bool anchor) {
    if (!primaryHeld)
        return;
    uint32_t qualified = Qualify(id);
    // Id 0 names no item: taking it would leave the active id at "nothing".
    if (qualified != 0 && qualified == hotId) {
        activeId = qualified;
        dragFlag = false;
        activeCursor = cursor;
    }
    if (anchor) {
        dragAnchor[0] = mousePosition[0];
        dragAnchor[1] = mousePosition[1];
        dragFlag = true;
    }
}

bool UiSystem::DoClickable(uint32_t id, const float rect[4], bool selected, const char* text, int32_t alignment) {
    if (error != 0)
        return false;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    int32_t variant = 6;
    bool clicked = false;
    if (id != 0xFFFFFFFFu) {
        int32_t base = selected ? 1 : 0;
        variant = base;
        if (MouseUsable(r)) {
            SetHotItem(id, 0);
            if (activeId == 0) {
                variant = base + 2;
                PressItem(id, 0, false);
            }
        }
        // Id 0 is "no item": it is never pressed and never clicks, though nothing is hot or active.
        if (id != 0 && GetActiveItem() == id) {
            variant = base + 4;
            if (GetHotItem() == id && !primaryHeld) {
                clicked = true;
                if (topFrame)
                    topFrame->result = id;
            }
        }
    }
    DrawWidget(variant, r, text, alignment);
    return clicked;
}
