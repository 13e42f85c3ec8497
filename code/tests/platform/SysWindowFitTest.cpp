// A new window's size and place fitted to the screen's work area: the arithmetic of both backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/SysDisplay.h"

namespace {

std::string SizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

TEST(SysWindowFitTest, ASizeLargerThanTheAreaShrinksToTheLargestOfItsShape) {
    struct Row { const char* name; uint32_t width, height, areaWidth, areaHeight, fittedWidth, fittedHeight; };
    const Row rows[] = {
        {"fits", 1024, 600, 1280, 1024, 1024, 600},
        {"exactly the area", 1280, 720, 1280, 720, 1280, 720},
        {"wider only", 1280, 720, 800, 1000, 800, 450},
        {"taller only", 720, 1280, 1000, 800, 450, 800},
        {"both, the width binds", 1280, 720, 800, 600, 800, 450},
        {"both, the height binds", 1280, 1024, 800, 600, 750, 600},
        {"the default on a 1024 x 768 screen", 1280, 720, 1024, 768, 1024, 576},
        {"rounded to the nearest pixel", 1280, 720, 1000, 500, 889, 500},
        {"rounded down by the area", 1000, 999, 999, 999, 999, 998},
        {"a half rounds up", 4, 2, 3, 3, 3, 2},
        {"a flat strip", 5000, 40, 800, 600, 800, 6},
        {"a tall strip", 40, 5000, 800, 600, 5, 600},
        {"thinner than a pixel keeps one", 3000, 1, 800, 600, 800, 1},
        {"the largest size", 0xFFFFFFFFu, 0xFFFFFFFFu, 800, 600, 600, 600},
        {"the largest width", 0xFFFFFFFFu, 1, 800, 600, 800, 1},
        {"an area the system did not tell", 1280, 720, 0, 600, 1280, 720},
        {"an empty size", 0, 720, 800, 600, 0, 720},
    };
    for (const Row& r : rows) {
        uint32_t width = r.width, height = r.height;
        SysFitSize(&width, &height, r.areaWidth, r.areaHeight);
        EXPECT_EQ(SizeText(width, height), SizeText(r.fittedWidth, r.fittedHeight)) << r.name;
    }
}

// Over a grid of sizes and areas: the result never passes the area, touches it on one side when it
// had to shrink, and keeps the shape to within the rounding of one side by half a pixel.
TEST(SysWindowFitTest, RoundingKeepsTheShapeAndNeverPassesTheArea) {
    const uint32_t lengths[] = {1, 2, 3, 7, 36, 64, 99, 480, 599, 600, 601, 720, 768, 800, 1023, 1280, 1920, 4097};
    for (uint32_t w : lengths)
        for (uint32_t h : lengths)
            for (uint32_t aw : lengths)
                for (uint32_t ah : lengths) {
                    uint32_t fw = w, fh = h;
                    SysFitSize(&fw, &fh, aw, ah);
                    const std::string name = SizeText(w, h) + " in " + SizeText(aw, ah);
                    if (w <= aw && h <= ah) {
                        ASSERT_EQ(SizeText(fw, fh), SizeText(w, h)) << name;
                        continue;
                    }
                    ASSERT_LE(fw, aw) << name;
                    ASSERT_LE(fh, ah) << name;
                    ASSERT_TRUE(fw == aw || fh == ah) << name << " gives " << SizeText(fw, fh);
                    // fw * h - fh * w: the rounded side is off by at most half a pixel, which makes
                    // half the other side's length of the original here, unless it was held at one.
                    const int64_t skew = int64_t(fw) * h - int64_t(fh) * w;
                    const int64_t longer = std::max(w, h);
                    const int64_t bound = fw == 1 || fh == 1 ? longer : longer / 2 + 1;
                    ASSERT_LE(std::max(skew, -skew), bound) << name << " gives " << SizeText(fw, fh);
                }
}

TEST(SysWindowFitTest, ANewWindowIsPlacedWithItsFrameInsideTheWorkArea) {
    struct Row {
        const char* name;
        uint32_t width, height;
        int32_t area[4], frame[4];
        SysWindowPlacement placed;
    };
    const Row rows[] = {
        {"fits at the corner", 1280, 720, {0, 0, 1920, 1040}, {8, 31, 8, 8}, {0, 0, 1280, 720}},
        {"the frameless default on 800 x 600", 1280, 720, {0, 0, 800, 600}, {0, 0, 0, 0}, {0, 0, 800, 450}},
        {"the framed default on 800 x 600", 1280, 720, {0, 0, 800, 600}, {8, 31, 8, 8}, {0, 0, 784, 441}},
        {"the frame makes it too tall", 800, 580, {0, 0, 800, 600}, {4, 23, 4, 4}, {0, 0, 790, 573}},
        {"a panel on top", 1280, 720, {0, 27, 800, 600}, {0, 0, 0, 0}, {0, 27, 800, 450}},
        {"a panel at the left moves a window that fits", 1024, 600, {64, 0, 1280, 1024}, {0, 0, 0, 0},
         {64, 0, 1024, 600}},
        {"no work area told", 1280, 720, {0, 0, 0, 0}, {8, 31, 8, 8}, {0, 0, 1280, 720}},
        {"a frame as large as the screen", 1280, 720, {0, 0, 10, 10}, {8, 31, 8, 8}, {0, 0, 1280, 720}},
    };
    for (const Row& r : rows) {
        const SysWindowPlacement place = SysPlaceWindow(r.width, r.height, r.area, r.frame);
        EXPECT_EQ(place.left, r.placed.left) << r.name;
        EXPECT_EQ(place.top, r.placed.top) << r.name;
        EXPECT_EQ(SizeText(place.width, place.height), SizeText(r.placed.width, r.placed.height)) << r.name;
    }
}

}  // namespace
