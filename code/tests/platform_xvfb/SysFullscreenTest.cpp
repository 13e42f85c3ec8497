// Display modes and full screen on a virtual X server whose screen offers one mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../support/ScratchFolder.h"
#include "core/HostServices.h"
#include "platform/SysDisplay.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"

namespace {

// Takes one real window in and out of full screen and compares its state flag, saved rectangle and
// client size at each step. The window's callback stores resizes here, and Settle pumps for a
// stretch of real time so that the display's answers arrive before values are read. The window is
// shared by the whole suite, so each test has to leave it windowed for the next.
std::vector<WindowEvent> gResizes;

// Answers true to every event, a close included, so the window counts it as handled and stays.
bool RecordResizes(SysWindow*, WindowEvent* event, uint64_t) {
    if (event->type == kEvent_Resize)
        gResizes.push_back(*event);
    return true;
}

// Multiplies before dividing to keep the fraction: at 10,000,000 counts a second, 50 ms are
// 500,000 counts.
void Settle(int ms) {
    int64_t end = PerfCounter() + int64_t(ms) * PerfFrequency() / 1000;
    while (PerfCounter() < end) {
        SysTestPumpPass();
        SleepMs(1);
    }
}

class SysFullscreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before the first window, which starts the video and with it the choice of
        // driver.
        SetEnvironment("SDL_VIDEODRIVER", "x11");   // read by SDL only
        window = SysCreateWindow(&RecordResizes, 320, 240, 0);
        Settle(100);
    }
    static void TearDownTestSuite() { SysDestroyWindow(window); }
    void SetUp() override {
        ASSERT_NE(window, nullptr);
        SysEnumDisplayModes(modes);
        // A failure here skips the test's body, so the tests can use modes[0] unchecked.
        ASSERT_GE(modes.Count(), 1u);
    }
    static SysWindow* window;
    Array<SysDisplayMode> modes;
};

SysWindow* SysFullscreenTest::window = nullptr;

TEST_F(SysFullscreenTest, EnteringTwiceThenLeavingOnceRestoresTheFirstRectangle) {
    int32_t before[4];
    SysWindowRect(window, before);
    SysLeaveFullscreen(&window);  // windowed: nothing changes
    Settle(50);
    int32_t rect[4];
    SysWindowRect(window, rect);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rect[i], before[i]) << "leaving while windowed, edge " << i;

    SysDisplayMode unknown = modes[0];
    unknown.width = 123;
    EXPECT_NE(SysEnterFullscreen(&window, &unknown), 0) << "no such mode";
    EXPECT_FALSE(SysGetWindowState(window)->fullscreen);

    gResizes.clear();
    ASSERT_EQ(SysEnterFullscreen(&window, &modes[0]), 0);
    EXPECT_TRUE(SysGetWindowState(window)->fullscreen);
    Settle(100);
    for (const WindowEvent& e : gResizes)
        EXPECT_EQ(e.flags, kEventFlag_Fullscreen) << "resizes in full screen carry the bit";
    // The saved rectangle is the window's: its client area on SDL, with its frame around on Windows.
    const int32_t* saved = SysGetWindowState(window)->savedRect;
    // A frame can only push the edges outwards, so left and top may be smaller and right and
    // bottom larger.
    EXPECT_LE(saved[0], before[0]);
    EXPECT_LE(saved[1], before[1]);
    EXPECT_GE(saved[2], before[2]);
    EXPECT_GE(saved[3], before[3]);
#ifndef _WIN32
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saved[i], before[i]) << "saved edge " << i;
#endif
    // A copy, because saved points into the window's live state and would otherwise be compared
    // with itself after the second entry.
    const std::vector<int32_t> first(saved, saved + 4);
    ASSERT_EQ(SysEnterFullscreen(&window, &modes[0]), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saved[i], first[size_t(i)]) << "the second entry keeps the first saved rectangle, edge " << i;

    SysLeaveFullscreen(&window);
    EXPECT_FALSE(SysGetWindowState(window)->fullscreen);
    Settle(100);
    SysWindowRect(window, rect);
    EXPECT_EQ(rect[2] - rect[0], before[2] - before[0]);
    EXPECT_EQ(rect[3] - rect[1], before[3] - before[1]);
    EXPECT_EQ(SysWindowWidth(window), 320u);
    EXPECT_EQ(SysWindowHeight(window), 240u);
}

TEST_F(SysFullscreenTest, ARateTheModeDoesNotHaveIsRefused) {
    SysDisplayMode mode = modes[0];
#ifndef _WIN32
    // (Wine's display, which changes no real mode, takes any rate: this runs on Linux only.)
    mode.refresh = mode.refresh >= 1.0f ? mode.refresh + 7.0f : 7.0f;
    // A mode at 60 Hz is asked for at 67, one that tells no rate at 7.
    EXPECT_NE(SysEnterFullscreen(&window, &mode), 0);
    EXPECT_FALSE(SysGetWindowState(window)->fullscreen);
#endif
    mode.refresh = 0.0f;  // free rate
    EXPECT_EQ(SysEnterFullscreen(&window, &mode), 0);
    SysLeaveFullscreen(&window);
}

}  // namespace
