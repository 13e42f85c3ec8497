// SysWindowFit: a new window's size and place fitted to the screen's work area, keeping its shape.
#include <algorithm>

#include "platform/SysDisplay.h"

void SysFitSize(uint32_t* width, uint32_t* height, uint32_t areaWidth, uint32_t areaHeight) {
    const uint32_t w = *width, h = *height;
    if (w == 0 || h == 0 || areaWidth == 0 || areaHeight == 0 || (w <= areaWidth && h <= areaHeight))
        return;
    // The side that meets the area's edge first takes the area's length and the other follows the
    // shape, rounded half up: a quotient no larger than a whole bound never rounds past it.
    // 128-bit products: twice the product of two 32-bit lengths passes 64 bits.
    typedef unsigned __int128 Wide;
    if (Wide(areaWidth) * h <= Wide(areaHeight) * w) {
        *width = areaWidth;
        *height = uint32_t(std::max<Wide>(1, (2 * Wide(areaWidth) * h + w) / (2 * Wide(w))));
    } else {
        *height = areaHeight;
        *width = uint32_t(std::max<Wide>(1, (2 * Wide(areaHeight) * w + h) / (2 * Wide(h))));
    }
}

SysWindowPlacement SysPlaceWindow(uint32_t width, uint32_t height, const int32_t area[4], const int32_t frame[4]) {
    SysWindowPlacement place = {0, 0, width, height};
    if (area[2] <= area[0] || area[3] <= area[1])
        return place;   // no area told: the window goes where and as it was asked
    const int64_t frameWidth = int64_t(frame[0]) + frame[2];
    const int64_t frameHeight = int64_t(frame[1]) + frame[3];
    const int64_t roomWidth = int64_t(area[2]) - area[0] - frameWidth;
    const int64_t roomHeight = int64_t(area[3]) - area[1] - frameHeight;
    if (roomWidth > 0 && roomHeight > 0)   // a frame as large as the screen leaves nothing to fit to
        SysFitSize(&place.width, &place.height, uint32_t(roomWidth), uint32_t(roomHeight));
    if (area[0] > 0 || area[1] > 0 || int64_t(place.width) + frameWidth > area[2] ||
        int64_t(place.height) + frameHeight > area[3]) {
        place.left = area[0];
        place.top = area[1];
    }
    return place;
}
