// Whether a window opened whole on the screen: inside the work area, at the size asked when that
// fits with a frame, else at the largest size of the asked shape that does.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/SysWindow.h"

// More than any system's frame adds to a window's width or height, in pixels.
const int32_t kFrameAllowance = 64;

inline ::testing::AssertionResult OpenedWholeOnScreen(SysWindow* window, uint32_t askedWidth, uint32_t askedHeight,
                                                      const int32_t area[4]) {
    int32_t client[4];
    SysWindowRect(window, client);
    const int64_t width = SysWindowWidth(window), height = SysWindowHeight(window);
    const int64_t areaWidth = int64_t(area[2]) - area[0], areaHeight = int64_t(area[3]) - area[1];
    const std::string seen = std::to_string(width) + " x " + std::to_string(height) + " at (" +
                             std::to_string(client[0]) + ", " + std::to_string(client[1]) + ") for " +
                             std::to_string(askedWidth) + " x " + std::to_string(askedHeight) + " in a work area of " +
                             std::to_string(areaWidth) + " x " + std::to_string(areaHeight) + " at (" +
                             std::to_string(area[0]) + ", " + std::to_string(area[1]) + ")";
    if (client[2] - client[0] != width || client[3] - client[1] != height)
        return ::testing::AssertionFailure() << "the client rectangle differs from the client size: " << seen;
    if (client[0] < area[0] || client[1] < area[1] || client[2] > area[2] || client[3] > area[3])
        return ::testing::AssertionFailure() << "cut off by the work area's edge: " << seen;
    if (askedWidth + kFrameAllowance <= areaWidth && askedHeight + kFrameAllowance <= areaHeight) {
        if (width != askedWidth || height != askedHeight)
            return ::testing::AssertionFailure() << "a size that fits was changed: " << seen;
        return ::testing::AssertionSuccess();
    }
    if (width > askedWidth || height > askedHeight)
        return ::testing::AssertionFailure() << "larger than asked: " << seen;
    const int64_t skew = width * askedHeight - height * int64_t(askedWidth);
    if (std::max(skew, -skew) > int64_t(std::max(askedWidth, askedHeight)) / 2 + 1)
        return ::testing::AssertionFailure() << "the shape changed: " << seen;
    if (width + kFrameAllowance < areaWidth && height + kFrameAllowance < areaHeight)
        return ::testing::AssertionFailure() << "smaller than the work area holds: " << seen;
    return ::testing::AssertionSuccess();
}
