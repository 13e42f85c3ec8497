// Windows fitted to the screen of a virtual X server: whatever its size, a new window opens whole.
#include <gtest/gtest.h>

#include <cstdint>

#include "../support/ScratchFolder.h"
#include "../support/WindowOnScreen.h"
#include "core/HostServices.h"
#include "platform/SysDisplay.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"

namespace {

bool Ignore(SysWindow*, WindowEvent*, uint64_t) { return true; }

class SysWindowFitScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironment("SDL_VIDEODRIVER", "x11");   // read by SDL only
        ASSERT_TRUE(SysDisplayWorkArea(area)) << "an X screen tells its work area";
        EXPECT_GT(area[2] - area[0], 0);
        EXPECT_GT(area[3] - area[1], 0);
    }
    int32_t area[4] = {0, 0, 0, 0};
};

// The default size, then sizes beyond the screen of the default's shape and of shapes wider and
// taller than the screen's; every one opens inside the work area (and the default, where it fits,
// as it was asked).
TEST_F(SysWindowFitScreenTest, EverySizeOpensWholeInsideTheWorkArea) {
    const uint32_t areaWidth = uint32_t(area[2] - area[0]), areaHeight = uint32_t(area[3] - area[1]);
    struct Row { const char* name; uint32_t width, height; };
    const Row rows[] = {
        {"the default", 1280, 720},
        {"twice the screen's width, of the default's shape", areaWidth * 2, areaWidth * 9 / 8},
        {"wider than the screen's shape", areaWidth + 100, areaHeight / 3},
        {"taller than the screen's shape", areaWidth / 3, areaHeight + 100},
        {"one pixel too wide", areaWidth + 1, areaHeight / 2},
    };
    for (const Row& r : rows) {
        SysWindow* window = SysCreateWindow(&Ignore, r.width, r.height, 0);
        ASSERT_NE(window, nullptr) << r.name;
        SysTestPumpPass();
        EXPECT_TRUE(OpenedWholeOnScreen(window, r.width, r.height, area)) << r.name;
        SysDestroyWindow(window);
    }
}

}  // namespace
