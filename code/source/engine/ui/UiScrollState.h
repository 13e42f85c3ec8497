// UiScrollState: the caller-owned state of one scroll view (a list of one-unit lines, a row or a
// grid of square icons), kept between frames.
#pragma once
#include <cstdint>

struct UiScrollState {
    int32_t selection;        // selected item, -1 none (read as unsigned: never below the count)
    float position;           // vertical centre of the visible window, units from the content's bottom
    float halfExtent;         // half the visible height (computed by the view)
    float rect[4];            // the view's rectangle, frame-relative units (stored by the view)
    int32_t count;            // items (stored by the view)
    int32_t firstVisible;     // first item to draw (may lie below 0)
    int32_t lastVisible;      // last item to draw, inclusive (may be count or more)
    float hPosition;          // horizontal centre of the visible window
    float hHalfExtent;        // half the visible width (computed by the view)
    float itemSize;           // icon views: side of one icon
    float itemGap;            // icon views: gap between icons

    // The rectangle of line i of a list view (line 0 at the top of the content).
    void LineRect(int32_t i, float out[4]) const;
    // The rectangle of icon i of a grid view; false (and a zero-size rectangle at the view's
    // corner) when the grid has no columns.
    bool GridItemRect(int32_t i, float out[4]) const;
};
