// Event translation: mouse buttons and double clicks, the wheel, window events and key presses.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/SysInput.h"

namespace {

// The events are queued as SDL's drivers queue them; under Windows they are posted as the system's
// messages, or sent as its input where the system judges them (double clicks, keys and their
// text). The parts where the system's own rules meet posted messages or injected keys run on SDL's
// backend only; the Win32 backend's translation of real input is tested in SysPlatformContractTest.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << reason
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

class SysEventTranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestClock::Install();
        SysTestParkPointer();   // where an earlier test's input left it, it would be over the window
        window = SysCreateWindow(&EventRecorder::Callback, 100, 80, rec.User());
        ASSERT_NE(window, nullptr);
        Pump();
    }
    void TearDown() override {
        if (window)
            SysDestroyWindow(window);
        TestClock::Remove();
    }
    // Pumps what was queued and returns the input events it produced.
    std::vector<WindowEvent> Pump() {
        rec.events.clear();
        SysTestPumpPass();
        return rec.Input();
    }
    EventRecorder rec;
    SysWindow* window = nullptr;
};

// Lets ms pass on the clock the backend's input is stamped and read by: the test clock for SDL's,
// the real one for the system's under Windows.
void LetTimePass(int64_t ms) {
    TestClock::AdvanceMs(ms);
#ifdef _WIN32
    SleepMs(uint32_t(ms));
#endif
}

// Pumps until count button events came (real input under Windows may take a few passes) and
// returns the button events only: real input moves the pointer too.
std::vector<WindowEvent> PumpButtons(EventRecorder& rec, size_t count) {
    std::vector<WindowEvent> buttons;
    rec.events.clear();
    for (int pass = 0; pass < 2000 && buttons.size() < count; ++pass) {
        if (pass > 0)
            SleepMs(1);
        SysTestPumpPass();
        buttons.clear();
        for (const WindowEvent& e : rec.events)
            if (e.type == kEvent_ButtonDown || e.type == kEvent_ButtonUp || e.type == kEvent_DoubleClick)
                buttons.push_back(e);
    }
    return buttons;
}

TEST_F(SysEventTranslationTest, ButtonsMovesAndTheirCodes) {
    struct Row { int32_t button; int32_t code; };
    const Row rows[] = {{1, 129}, {3, 130}, {2, 131}};
    for (const Row& r : rows) {
        TestClock::AdvanceMs(1000);  // no double click across rows
        SysTestPostMotion(window, 5, 6);
        SysTestPostButton(window, r.button, true, 10, 20);
        SysTestPostMotion(window, -15, 300);  // captured: outside and negative
        SysTestPostButton(window, r.button, false, -15, 300);
        std::vector<WindowEvent> e = Pump();
#ifdef _WIN32
        // Posted messages come first; then the system's own move to where the pointer was put.
        while (e.size() > 4 && e.back().type == kEvent_MouseMove)
            e.pop_back();
#endif
        ASSERT_EQ(e.size(), 4u) << "button " << r.button;
        EXPECT_EQ(e[0].type, kEvent_MouseMove);
        EXPECT_EQ(e[0].x, 5.0f);
        EXPECT_EQ(e[0].y, 6.0f);
        EXPECT_EQ(e[0].key, 0);
        EXPECT_EQ(e[1].type, kEvent_ButtonDown);
        EXPECT_EQ(e[1].key, r.code);
        EXPECT_EQ(e[1].x, 10.0f);
        EXPECT_EQ(e[1].y, 20.0f);
        EXPECT_EQ(e[2].x, -15.0f);
        EXPECT_EQ(e[3].type, kEvent_ButtonUp);
        EXPECT_EQ(e[3].key, r.code);
        EXPECT_EQ(e[3].y, 300.0f);
        for (const WindowEvent& ev : e)
            EXPECT_EQ(ev.flags, 0u) << "no modifier bits on mouse events";
    }
}

TEST_F(SysEventTranslationTest, DoubleClicksAreTheSecondPressCloseInTimeAndPlace) {
    // layerOnly: the limits SDL's backend sets itself; under Windows the system's own apply.
    struct Row {
        const char* name;
        uint32_t gapMs;
        int32_t dx, dy;
        int32_t secondButton;
        int32_t type;
        bool layerOnly;
    };
    const Row rows[] = {
        {"quick, same place", 100, 0, 0, 1, kEvent_DoubleClick, false},
        {"at the time limit", 500, 0, 0, 1, kEvent_DoubleClick, true},
        {"too late", 501, 0, 0, 1, kEvent_ButtonDown, false},
        {"2 pixels off", 100, 2, -2, 1, kEvent_DoubleClick, true},
        {"3 pixels off", 100, 3, 0, 1, kEvent_ButtonDown, false},
        {"other button", 100, 0, 0, 3, kEvent_ButtonDown, false},
    };
    int32_t x = 10;
    for (const Row& r : rows) {
#ifdef _WIN32
        if (r.layerOnly)
            continue;
#endif
        x += 12;   // each row in its own place, so rows never pair
        SysTestPostButtonBefore(window, 1, true, x, 50, r.gapMs);
        SysTestPostButtonBefore(window, 1, false, x, 50, r.gapMs);
        SysTestPostButtonBefore(window, r.secondButton, true, x + r.dx, 50 + r.dy, 0);
        SysTestPostButtonBefore(window, r.secondButton, false, x + r.dx, 50 + r.dy, 0);
        std::vector<WindowEvent> e = PumpButtons(rec, 4);
        ASSERT_EQ(e.size(), 4u) << r.name;
        EXPECT_EQ(e[0].type, kEvent_ButtonDown) << r.name;
        EXPECT_EQ(e[2].type, r.type) << r.name;
        EXPECT_EQ(e[2].key, r.secondButton == 1 ? kKey_LeftButton : kKey_RightButton) << r.name;
        EXPECT_EQ(e[3].type, kEvent_ButtonUp) << r.name;
    }
    // A third quick press starts afresh; a fourth makes a double click again.
    for (int i = 0; i < 4; ++i) {
        SysTestPostButtonBefore(window, 1, true, 7, 7, 0);
        SysTestPostButtonBefore(window, 1, false, 7, 7, 0);
    }
    std::vector<WindowEvent> e = PumpButtons(rec, 8);
    ASSERT_EQ(e.size(), 8u);
    const int32_t expected[] = {kEvent_ButtonDown, kEvent_DoubleClick, kEvent_ButtonDown, kEvent_DoubleClick};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e[2 * i].type, expected[i]) << "press " << i + 1;
}

// A slow frame reads a quick second press long after the first, and two slow presses together.
TEST_F(SysEventTranslationTest, DoubleClicksGoByWhenThePressesHappenedNotWhenTheyAreRead) {
    struct Row {
        const char* name;
        uint32_t firstAgeMs;   // how long before it was queued each press happened
        int64_t readApartMs;   // 0: both presses are read in one pass
        uint32_t secondAgeMs;
        int32_t x;
        int32_t type;
    };
    const Row rows[] = {
        {"pressed 250 ms apart, read 600 ms apart", 0, 600, 350, 20, kEvent_DoubleClick},
        {"pressed 600 ms apart, read together", 600, 0, 0, 60, kEvent_ButtonDown},
    };
    for (const Row& r : rows) {   // each row in its own place, so rows never pair
        LetTimePass(10);
        SysTestPostButtonBefore(window, 1, true, r.x, 40, r.firstAgeMs);
        SysTestPostButtonBefore(window, 1, false, r.x, 40, r.firstAgeMs);
        std::vector<WindowEvent> first;
        if (r.readApartMs > 0) {
            first = PumpButtons(rec, 2);
            LetTimePass(r.readApartMs);
        }
        SysTestPostButtonBefore(window, 1, true, r.x, 40, r.secondAgeMs);
        SysTestPostButtonBefore(window, 1, false, r.x, 40, r.secondAgeMs);
        std::vector<WindowEvent> e = PumpButtons(rec, r.readApartMs > 0 ? 2 : 4);
        e.insert(e.begin(), first.begin(), first.end());
        ASSERT_EQ(e.size(), 4u) << r.name;
        EXPECT_EQ(e[0].type, kEvent_ButtonDown) << r.name;
        EXPECT_EQ(e[1].type, kEvent_ButtonUp) << r.name;
        EXPECT_EQ(e[2].type, r.type) << r.name;
        EXPECT_EQ(e[2].key, kKey_LeftButton) << r.name;
        EXPECT_EQ(e[2].x, float(r.x)) << r.name;
        EXPECT_EQ(e[3].type, kEvent_ButtonUp) << r.name;
    }
}

TEST_F(SysEventTranslationTest, WheelNotchesCountAwayFromTheUserWhateverTheDesktopSetting) {
    struct Row { float x, y; bool flipped; float wheelX, wheelY; };
    const Row rows[] = {
        {0, 1, false, 0, 1.0f}, {0, -1, false, 0, -1.0f}, {0, -1, true, 0, -1.0f}, {0, 1, true, 0, 1.0f},
        {0, 0.25f, false, 0, 0.25f}, {2, 0, false, 2.0f, 0}, {-0.5f, 0, true, -0.5f, 0},
    };
    for (const Row& r : rows) {
        SysTestPostWheel(window, r.x, r.y, r.flipped);
        std::vector<WindowEvent> e = Pump();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].type, kEvent_Wheel);
        EXPECT_EQ(e[0].wheelX, r.wheelX) << r.x << " " << r.y << " flipped " << r.flipped;
        EXPECT_EQ(e[0].wheelY, r.wheelY) << r.x << " " << r.y << " flipped " << r.flipped;
        EXPECT_EQ(e[0].flags, 0u) << "the natural-scrolling bit is never set";
    }
    SysTestPostWheel(window, 1, -2, false);
    std::vector<WindowEvent> e = Pump();
    ASSERT_EQ(e.size(), 2u) << "one event per wheel";
    EXPECT_EQ(e[0].wheelY, -2.0f);
    EXPECT_EQ(e[1].wheelX, 1.0f);
}

TEST_F(SysEventTranslationTest, WindowEventsAndResizesThatReceiversCanDivideBy) {
    SysTestPostLeave(window);
    SysTestPostFocusLost(window);
    SysTestPostResize(window, 120, 90);
    std::vector<WindowEvent> e = Pump();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, kEvent_MouseLeave);
    EXPECT_EQ(e[1].type, kEvent_FocusLost);
    EXPECT_EQ(e[2].type, kEvent_Resize);
    EXPECT_EQ(e[2].flags, 0u);

    SysGetWindowState(window)->fullscreen = true;
    SysTestPostResize(window, 120, 90);
    e = Pump();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].flags, kEventFlag_Fullscreen);
    SysGetWindowState(window)->fullscreen = false;

    SysTestPostResize(window, 0, 90);
    SysTestPostResize(window, 120, 0);
    EXPECT_TRUE(Pump().empty()) << "no resize for an empty client area";
    SysTestPostMinimize(window, false);
    EXPECT_TRUE(Pump().empty()) << "no resize for the minimising";
    SysTestPostMinimize(window, true);
    e = Pump();
    ASSERT_EQ(e.size(), 1u) << "the restore reports the real size";
    EXPECT_EQ(e[0].type, kEvent_Resize);
    EXPECT_EQ(SysWindowWidth(window), 100u);

    SKIP_ON_WINDOWS("a minimised window gets no size message from the system, and posted ones are not judged");
    SysTestPostMinimize(window, false);
    SysTestPostResize(window, 120, 90);
    EXPECT_TRUE(Pump().empty()) << "no resize while minimised";
    SysTestPostMinimize(window, true);
    e = Pump();
    ASSERT_EQ(e.size(), 1u) << "the restore reports the real size";
    EXPECT_EQ(e[0].type, kEvent_Resize);
    EXPECT_EQ(SysWindowWidth(window), 100u);
    SysTestPostMinimize(window, true);
    EXPECT_TRUE(Pump().empty()) << "nothing was held back";
}

TEST_F(SysEventTranslationTest, KeyPressesCarryTheTypedUnitOrTheEngineCode) {
    // ownBit: the modifier bit of a key that is itself that modifier. oneKey: text that one key
    // of a layout types, which Windows tests cannot make: they type text unit by unit.
    struct Row {
        const char* key;
        uint32_t mods;
        const char* text;
        int32_t character, code;
        uint32_t ownBit;
        bool oneKey;
    };
    const Row rows[] = {
        {"A", 0, "a", 97, 0, 0, false},
        {"A", 1, "A", 65, 0, 0, false},
        {"Space", 0, " ", 32, 0, 0, false},
        {"F5", 0, nullptr, 0, 96, 0, false},
        {"F1", 4, nullptr, 0, 122, 0, false},
        {"Numlock", 0, nullptr, 0, 128, 0, false},
        {"Left Shift", 1, nullptr, 0, 56, 1, false},
        {"Right Ctrl", 2, nullptr, 0, 59, 2, false},
        {"Delete", 0, nullptr, 0, 51, 0, false},
        {"Up", 0, nullptr, 0, 126, 0, false},
        {"PageDown", 0, nullptr, 0, 121, 0, false},
        {"Return", 0, nullptr, 13, 0, 0, false},
        {"Backspace", 0, nullptr, 8, 0, 0, false},
        {"Tab", 0, nullptr, 9, 0, 0, false},
        {"Escape", 0, nullptr, 27, 0, 0, false},
        {"V", 2, nullptr, 22, 0, 0, false},
        {"A", 3, nullptr, 1, 0, 0, false},
        {"E", 0, "\xC3\xA9", 0xE9, 0, 0, false},
        {"E", 0, "\xE2\x82\xAC", 0x20AC, 0, 0, false},
        {"E", 0, "\xF0\x9F\x90\x9F", 0, 128, 0, true},  // beyond the basic plane
        {"E", 0, "ab", 0, 128, 0, true},                // two characters from one key
    };
    for (const Row& r : rows) {
        // Under Windows the modifiers are keys pressed before it, each giving an event, and a
        // modifier key's own bit shows from the next key on: the hook reads the state before it.
        size_t modifierPresses = 0;
        uint32_t flags = r.mods;
#ifdef _WIN32
        if (r.oneKey)
            continue;
        for (uint32_t bit = 1; bit <= 4; bit <<= 1)
            modifierPresses += (r.mods & bit) && bit != r.ownBit;
        flags &= ~r.ownBit;
#endif
        SysTestPostKey(window, r.key, r.mods, r.text, false);
        std::vector<WindowEvent> e = Pump();
        ASSERT_EQ(e.size(), 1u + modifierPresses) << r.key << " mods " << r.mods;
        const WindowEvent& key = e.back();
        EXPECT_EQ(key.type, kEvent_KeyDown);
        EXPECT_EQ(key.character, r.character) << r.key << " mods " << r.mods;
        EXPECT_EQ(key.key, r.code) << r.key << " mods " << r.mods;
        EXPECT_EQ(key.flags, flags) << r.key;
        EXPECT_EQ(key.x, 0.0f);
        SysTestPostKeyUp(window, r.key);   // no key stays held into the next row
        EXPECT_TRUE(Pump().empty()) << r.key << ": a release gives nothing";
    }
}

TEST_F(SysEventTranslationTest, RepeatsGiveEventsReleasesNone) {
    SysTestPostKey(window, "A", 0, "a", false);
    SysTestPostKey(window, "A", 0, "a", true);
    SysTestPostKey(window, "A", 0, "a", true);
    SysTestPostKeyUp(window, "A");
    std::vector<WindowEvent> e = Pump();
    ASSERT_EQ(e.size(), 3u);
    for (const WindowEvent& ev : e)
        EXPECT_EQ(ev.character, 97);
}

TEST_F(SysEventTranslationTest, EventsForWindowsNotMadeBySysCreateWindowAreDropped) {
    SKIP_ON_WINDOWS("injected keys reach the focused window whatever window is named");
    SysTestPostKey(nullptr, "A", 0, "a", false);
    SysTestPostButton(nullptr, 1, true, 1, 1);
    SysTestPostClose(nullptr);
    EXPECT_TRUE(Pump().empty());
}

TEST_F(SysEventTranslationTest, KeyStateLatchesAPressUntilTheNextQueryOfThatCode) {
    SKIP_ON_WINDOWS("wine's GetAsyncKeyState never reports a press since the previous query");
    SysIsKeyDown(kKey_Shift);
    SysIsKeyDown(kKey_LeftButton);
    SysTestPostKey(window, "Left Shift", 1, nullptr, false);
    SysTestPostKeyUp(window, "Left Shift");
    SysTestPostButton(window, 1, true, 3, 3);
    SysTestPostButton(window, 1, false, 3, 3);
    Pump();
    EXPECT_EQ(SysIsKeyDown(kKey_Shift), 1) << "pressed since the previous query";
    EXPECT_EQ(SysIsKeyDown(kKey_Shift), 0);
    EXPECT_EQ(SysIsKeyDown(kKey_LeftButton), 1);
    EXPECT_EQ(SysIsKeyDown(kKey_LeftButton), 0);
    SysTestPostKey(window, "W", 0, "w", false);
    Pump();
    EXPECT_EQ(SysIsKeyDown(kKey_W), 1) << "polling-only codes latch too";
    SysTestPostKey(window, "Numlock", 0, nullptr, false);
    Pump();
    for (int32_t code : {128, 3, -1, 132, 255, 1000})
        EXPECT_EQ(SysIsKeyDown(code), 0) << code;
}

TEST_F(SysEventTranslationTest, KeyStateHoldsAPressUntilItsReleaseOrTheKeyboardLeaves) {
#ifdef _WIN32
    // Wine matches its key state to the X server's keyboard when a window takes the focus, which
    // would release the keys pressed here: that comes first.
    for (int i = 0; i < 100; ++i) {
        SysTestPumpPass();
        SleepMs(2);
    }
#endif
    SysIsKeyDown(kKey_Space);
    SysIsKeyDown(kKey_Shift);
    struct Step { const char* name; void (*post)(SysWindow*); int32_t space, shift; };
    const Step held[] = {
        {"space down", [](SysWindow* w) { SysTestPostKey(w, "Space", 0, " ", false); }, 1, 0},
        {"still held", [](SysWindow*) {}, 1, 0},
        {"right shift", [](SysWindow* w) { SysTestPostKey(w, "Right Shift", 1, nullptr, false); }, 1, 1},
        {"space up", [](SysWindow* w) { SysTestPostKeyUp(w, "Space"); }, 0, 1},
    };
    const Step ours[] = {
        {"focus lost", [](SysWindow* w) { SysTestPostFocusLost(w); }, 0, 0},
        {"no window", [](SysWindow*) { SysTestPostKey(nullptr, "Space", 0, " ", false); }, 1, 0},
        {"only latched", [](SysWindow*) {}, 0, 0},
    };
    for (const Step& step : held) {
        step.post(window);
        Pump();
        EXPECT_EQ(SysIsKeyDown(kKey_Space), step.space) << step.name;
        EXPECT_EQ(SysIsKeyDown(kKey_Shift), step.shift) << step.name;
    }
#ifdef _WIN32
    SysTestPostKeyUp(window, "Right Shift");   // the system's keyboard outlives the test
    Pump();
#endif
    SKIP_ON_WINDOWS("injected keys set the system's key state whatever window is named");
    for (const Step& step : ours) {
        step.post(window);
        Pump();
        EXPECT_EQ(SysIsKeyDown(kKey_Space), step.space) << step.name;
        EXPECT_EQ(SysIsKeyDown(kKey_Shift), step.shift) << step.name;
    }
    SysTestPostKey(window, "Space", 0, " ", false);
    Pump();
    SysDestroyWindow(window);   // the keyboard goes with the window
    window = SysCreateWindow(&EventRecorder::Callback, 100, 80, rec.User());
    ASSERT_NE(window, nullptr);
    SysIsKeyDown(kKey_Space);   // the latch
    EXPECT_EQ(SysIsKeyDown(kKey_Space), 0);
}

TEST(SysCursorTest, KindsShowTheirSystemShapes) {
    struct Row { int32_t kind, shape; };
    const Row rows[] = {{0, 0}, {1, 0}, {2, 2}, {6, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}, {10, 7},
                        {8, 8}, {9, 9}, {11, 0}, {-1, 0}, {1000, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(SysCursorShape(r.kind), r.shape) << "kind " << r.kind;
    EventRecorder rec;
    SysWindow* w = SysCreateWindow(&EventRecorder::Callback, 8, 8, rec.User());
    SysSetCursor(6);
    EXPECT_EQ(SysCurrentCursorShape(), kCursor_Cross);
    SysSetCursor(10);
    EXPECT_EQ(SysCurrentCursorShape(), kCursor_Move);
    SysSetCursor(0);
    EXPECT_EQ(SysCurrentCursorShape(), kCursor_Arrow);
    SysDestroyWindow(w);
}

}  // namespace
