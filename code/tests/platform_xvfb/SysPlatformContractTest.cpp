// The platform layer's window, event, key-state, cursor, clipboard and display-mode contracts, the
// same on every backend: real keyboard and mouse input comes from xdotool on a virtual X display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#endif

#include "../support/ScratchFolder.h"
#include "core/HostServices.h"
#include "platform/SysClipboard.h"
#include "platform/SysDisplay.h"
#include "platform/SysInput.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"

namespace {

// SDL draws on the virtual X display the test entry provides (Win32 windows go there through wine).
const bool kX11Video = SetEnvironment("SDL_VIDEODRIVER", "x11");

// The program holds one registration throughout, so the video system is started once, not by
// every test's first window.
class HeldRegistration : public ::testing::Environment {
public:
    void SetUp() override { SysRegisterWindowClass(); }
    void TearDown() override { SysUnregisterWindowClass(); }
};
::testing::Environment* const kHeldRegistration = ::testing::AddGlobalTestEnvironment(new HeldRegistration);

// Runs xdotool with the arguments. Its events arrive through the pump, so callers pump until they
// see them; under wine the tool runs as a Unix program and cannot be waited for, elsewhere it is
// unless wait is false (input spread over time, which the pump is to read as it comes). Wine's start
// program starts it: a Unix program started directly leaves the process record unfilled, and the
// C library closes whatever handle happens to lie there (once it was standard output).
void Xdotool(const std::vector<std::string>& arguments, bool wait = true) {
#ifdef _WIN32
    const char* path = "C:\\windows\\system32\\start.exe";
    std::vector<const char*> argv = {"start", "/unix", "/usr/bin/xdotool"};
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ASSERT_NE(_spawnv(_P_NOWAIT, path, argv.data()), -1) << "xdotool could not be started";
    static_cast<void>(wait);
#else
    std::string command = "xdotool";
    for (const std::string& a : arguments)
        command += " " + a;
    if (!wait)
        command += " &";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

// The longest wait for input sent to arrive.
const int kEventLimitMs = 60000;

int64_t MsFromNow(int ms) {
    return PerfCounter() + int64_t(ms) * PerfFrequency() / 1000;
}

// Pumps for the given time.
void Settle(int ms) {
    int64_t end = MsFromNow(ms);
    while (PerfCounter() < end) {
        SysTestPumpPass();
        SleepMs(1);
    }
}

// Every event but ticks and pointer moves, of every window made with it.
struct InputRecorder {
    std::vector<WindowEvent> events;
    size_t ticks = 0;
    bool answer = true;

    static bool Callback(SysWindow*, WindowEvent* event, uint64_t user) {
        InputRecorder* self = reinterpret_cast<InputRecorder*>(user);
        if (event->type == kEvent_Tick)
            ++self->ticks;
        else if (event->type != kEvent_MouseMove)
            self->events.push_back(*event);
        return self->answer;
    }
    uint64_t User() { return reinterpret_cast<uint64_t>(this); }
    size_t Count(int32_t type) const {
        size_t n = 0;
        for (const WindowEvent& e : events)
            n += e.type == type;
        return n;
    }
    // Pumps until no event has come for a fifth of a second: what an earlier action left on its way,
    // such as the repeats of a key held a while on a busy machine, is taken before the next action.
    void Quiet() {
        const int64_t limit = MsFromNow(kEventLimitMs);
        size_t seen = events.size();
        int64_t still = MsFromNow(200);
        while (PerfCounter() < still && PerfCounter() < limit) {
            SysTestPumpPass();
            SleepMs(1);
            if (events.size() != seen) {
                seen = events.size();
                still = MsFromNow(200);
            }
        }
    }
    // Clears the record, runs the action, then pumps until count events arrived and a little
    // longer, so that unexpected extra events show. The limit only ends a run whose events never
    // come: on a loaded machine starting xdotool alone can take seconds.
    std::vector<WindowEvent> Collect(const std::function<void()>& action, size_t count) {
        Quiet();
        events.clear();
        action();
        int64_t end = MsFromNow(kEventLimitMs);
        while (events.size() < count && PerfCounter() < end) {
            SysTestPumpPass();
            SleepMs(1);
        }
        Settle(80);
        return events;
    }
};

// One window on the display that real input reaches, with the pointer resting inside it.
class SysRealInputContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window = SysCreateWindow(&InputRecorder::Callback, 200, 150, recorder.User());
        ASSERT_NE(window, nullptr);
        Settle(300);
        // A click gives the window the keyboard focus.
        recorder.Collect([] { Xdotool({"mousemove", ScreenX(50), ScreenY(50), "click", "1"}); }, 2);
        Settle(100);
    }
    static void TearDownTestSuite() {
        SysDestroyWindow(window);
        window = nullptr;
    }
    // Screen coordinates of a point of the client area.
    static std::string ScreenX(int x) {
        int32_t rect[4];
        SysWindowRect(window, rect);
        return std::to_string(rect[0] + x);
    }
    static std::string ScreenY(int y) {
        int32_t rect[4];
        SysWindowRect(window, rect);
        return std::to_string(rect[1] + y);
    }
    static InputRecorder recorder;
    static SysWindow* window;
};

InputRecorder SysRealInputContract::recorder;
SysWindow* SysRealInputContract::window = nullptr;

TEST_F(SysRealInputContract, KeysTypeCharactersOrCarryEngineCodesAndReleasesGiveNothing) {
    struct Row { const char* name; std::vector<std::string> keys; size_t events; int32_t character, code; uint32_t flags; };
    const Row rows[] = {
        {"a", {"key", "a"}, 1, 97, 0, 0},
        {"Shift+a", {"keydown", "shift", "key", "a", "keyup", "shift"}, 2, 65, 0, 1},
        {"F5", {"key", "F5"}, 1, 0, 96, 0},
        {"Delete", {"key", "Delete"}, 1, 0, 51, 0},
        {"Up", {"key", "Up"}, 1, 0, 126, 0},
        {"Ctrl+v", {"keydown", "ctrl", "key", "v", "keyup", "ctrl"}, 2, 22, 0, 2},
        {"Enter", {"key", "Return"}, 1, 13, 0, 0},
        {"Escape", {"key", "Escape"}, 1, 27, 0, 0},
        {"Num Lock", {"key", "Num_Lock"}, 1, 0, 128, 0},
        {"Num Lock again", {"key", "Num_Lock"}, 1, 0, 128, 0},
    };
    for (const Row& r : rows) {
        std::vector<WindowEvent> e = recorder.Collect([&] { Xdotool(r.keys); }, r.events);
        ASSERT_EQ(e.size(), r.events) << r.name << ": one event per press, none on release";
        if (r.events == 2) {
            EXPECT_EQ(e[0].character, 0) << r.name << ": the modifier's own press";
            EXPECT_EQ(e[0].key, r.flags == 1 ? kKey_Shift : kKey_Control) << r.name;
        }
        const WindowEvent& last = e.back();
        EXPECT_EQ(last.type, kEvent_KeyDown) << r.name;
        EXPECT_EQ(last.character, r.character) << r.name;
        EXPECT_EQ(last.key, r.code) << r.name;
        EXPECT_EQ(last.flags, r.flags) << r.name;
        EXPECT_EQ(last.x, 0.0f) << r.name;
    }
}

// The test support's own key presses reach the window with the keyboard as typed keys do.
TEST_F(SysRealInputContract, KeysOfTheTestSupportArriveAsTypedKeys) {
    struct Row { const char* key; const char* text; int32_t character, code; };
    const Row rows[] = {{"A", "a", 97, 0}, {"F5", nullptr, 0, 96}, {"Delete", nullptr, 0, 51}, {"Home", nullptr, 0, 115}};
    for (const Row& r : rows) {
        std::vector<WindowEvent> e = recorder.Collect([&] {
            SysTestPostKey(window, r.key, 0, r.text, false);
            SysTestPostKeyUp(window, r.key);
        }, 1);
        ASSERT_EQ(e.size(), 1u) << r.key;
        EXPECT_EQ(e[0].type, kEvent_KeyDown) << r.key;
        EXPECT_EQ(e[0].character, r.character) << r.key;
        EXPECT_EQ(e[0].key, r.code) << r.key;
    }
}

TEST_F(SysRealInputContract, AHeldKeyRepeatsItsEventAndItsReleaseGivesNone) {
    std::vector<WindowEvent> e = recorder.Collect([] { Xdotool({"keydown", "b", "sleep", "1", "keyup", "b"}); }, 3);
    Settle(300);
    e = recorder.events;
    ASSERT_GE(e.size(), 3u) << "the first press and at least two repeats";
    for (const WindowEvent& ev : e) {
        EXPECT_EQ(ev.type, kEvent_KeyDown);
        EXPECT_EQ(ev.character, 98);
    }
    size_t held = e.size();
    Settle(300);
    EXPECT_EQ(recorder.events.size(), held) << "nothing after the release";
}

TEST_F(SysRealInputContract, KeyStateWhileHeldAndNoneForUnmappedCodes) {
    std::vector<WindowEvent> e = recorder.Collect([] { Xdotool({"keydown", "shift"}); }, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].key, kKey_Shift);
    EXPECT_EQ(SysIsKeyDown(kKey_Shift), 1);
    EXPECT_EQ(SysIsKeyDown(kKey_Shift), 1) << "still held";
    SysIsKeyDown(kKey_A);  // clears the report of an earlier press
    EXPECT_EQ(SysIsKeyDown(kKey_A), 0);
    Xdotool({"keyup", "shift"});
    int64_t end = MsFromNow(kEventLimitMs);
    while (SysIsKeyDown(kKey_Shift) != 0 && PerfCounter() < end)
        Settle(10);
    EXPECT_EQ(SysIsKeyDown(kKey_Shift), 0) << "released, and the press already reported";
    recorder.Collect([] { Xdotool({"keydown", "w"}); }, 1);
    EXPECT_EQ(SysIsKeyDown(kKey_W), 1) << "a polling-only code";
    Xdotool({"keyup", "w"});
    Settle(200);
    for (int32_t code : {128, 3, -1, 132, 1000})
        EXPECT_EQ(SysIsKeyDown(code), 0) << code;
}

// F10 (the game's console key) and Alt pressed alone arrive as keys and leave the pump running:
// a window in the system's keyboard menu mode would hold the pump inside one pass until a click.
// The click that follows each key ends such a mode, so a failure shows as a long pass, not a hang.
// On a busy machine the key's release can come after the server's repeat delay: its repeats are
// the same key's presses.
TEST_F(SysRealInputContract, F10AndALoneAltLeaveThePumpRunning) {
    struct Row { const char* key; int32_t code; };
    const auto clicked = [](const std::vector<WindowEvent>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const WindowEvent& e) { return e.type == kEvent_ButtonUp; });
    };
    for (const Row& r : {Row{"F10", kKey_F10}, Row{"alt", kKey_Alt}}) {
        recorder.Quiet();
        recorder.events.clear();
        Xdotool({"key", r.key, "sleep", "4", "click", "1"}, false);
        double longest = 0;
        const int64_t end = MsFromNow(kEventLimitMs);
        while (!clicked(recorder.events) && PerfCounter() < end) {
            const int64_t start = PerfCounter();
            SysTestPumpPass();
            const double seconds = double(PerfCounter() - start) / double(PerfFrequency());
            longest = seconds > longest ? seconds : longest;
            SleepMs(1);
        }
        Settle(80);
        const std::vector<WindowEvent>& e = recorder.events;
        std::string seen;
        for (const WindowEvent& ev : e)
            seen += " (" + std::to_string(ev.type) + " " + std::to_string(ev.key) + " " + std::to_string(ev.character) +
                    " " + std::to_string(ev.flags) + ")";
        ASSERT_GE(e.size(), 3u) << r.key << ": the key, then the click's press and release;" << seen;
        for (size_t i = 0; i + 2 < e.size(); ++i) {
            EXPECT_EQ(e[i].type, kEvent_KeyDown) << r.key << ", event " << i << ";" << seen;
            EXPECT_EQ(e[i].key, r.code) << r.key << ", event " << i << ";" << seen;
        }
        EXPECT_EQ(e[e.size() - 2].type, kEvent_ButtonDown) << r.key;
        EXPECT_EQ(e[e.size() - 1].type, kEvent_ButtonUp) << r.key;
        EXPECT_LT(longest, 2.0) << r.key << ": a pump pass was held until the click";
    }
}

TEST_F(SysRealInputContract, ButtonsDoubleClicksWheelsAndLeaving) {
    std::vector<WindowEvent> e = recorder.Collect(
        [] { Xdotool({"mousemove", ScreenX(60), ScreenY(40), "click", "--repeat", "2", "--delay", "60", "1"}); }, 4);
    ASSERT_EQ(e.size(), 4u);
    const int32_t types[] = {kEvent_ButtonDown, kEvent_ButtonUp, kEvent_DoubleClick, kEvent_ButtonUp};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].type, types[i]) << i;
        EXPECT_EQ(e[i].key, kKey_LeftButton) << i;
        EXPECT_EQ(e[i].x, 60.0f) << i;
        EXPECT_EQ(e[i].y, 40.0f) << i;
        EXPECT_EQ(e[i].flags, 0u) << i;
    }

    struct Row { const char* button; int32_t code; };
    for (const Row& r : {Row{"3", kKey_RightButton}, Row{"2", kKey_MiddleButton}}) {
        e = recorder.Collect([&] { Xdotool({"click", r.button}); }, 2);
        ASSERT_EQ(e.size(), 2u) << r.button;
        EXPECT_EQ(e[0].type, kEvent_ButtonDown) << r.button;
        EXPECT_EQ(e[0].key, r.code) << r.button;
        EXPECT_EQ(e[1].type, kEvent_ButtonUp) << r.button;
        EXPECT_EQ(e[1].key, r.code) << r.button;
    }

    e = recorder.Collect([] { Xdotool({"click", "4"}); }, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, kEvent_Wheel);
    EXPECT_EQ(e[0].wheelY, 1.0f) << "away from the user";
    EXPECT_EQ(e[0].wheelX, 0.0f);
    e = recorder.Collect([] { Xdotool({"click", "5"}); }, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].wheelY, -1.0f) << "towards the user";

    e = recorder.Collect([] { Xdotool({"mousemove", "1000", "900"}); }, 1);
    ASSERT_GE(e.size(), 1u);
    EXPECT_EQ(e[0].type, kEvent_MouseLeave);
    recorder.Collect([] { Xdotool({"mousemove", ScreenX(50), ScreenY(50)}); }, 0);
}

// A slow frame reads the second press of a quick double click long after the first: the presses'
// own times decide, not when the pump reads them.
TEST_F(SysRealInputContract, AQuickSecondPressReadLateStillMakesADoubleClick) {
    recorder.events.clear();
    Xdotool({"mousemove", ScreenX(70), ScreenY(45), "click", "--repeat", "2", "--delay", "100", "1"}, false);
    int64_t end = MsFromNow(kEventLimitMs);
    while (recorder.Count(kEvent_ButtonDown) == 0 && PerfCounter() < end) {
        SysTestPumpPass();
        SleepMs(1);
    }
    SleepMs(600);   // the frame: the second press waits unread
    while (recorder.events.size() < 4 && PerfCounter() < end) {
        SysTestPumpPass();
        SleepMs(1);
    }
    Settle(80);
    const std::vector<WindowEvent>& e = recorder.events;
    ASSERT_EQ(e.size(), 4u);
    const int32_t types[] = {kEvent_ButtonDown, kEvent_ButtonUp, kEvent_DoubleClick, kEvent_ButtonUp};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].type, types[i]) << i;
        EXPECT_EQ(e[i].x, 70.0f) << i;
    }
}

// Queued window messages as the system would send them.
class SysWindowContract : public ::testing::Test {
protected:
    void SetUp() override {
        window = SysCreateWindow(&InputRecorder::Callback, 240, 160, recorder.User());
        ASSERT_NE(window, nullptr);
        Settle(50);
    }
    void TearDown() override { SysDestroyWindow(window); }
    std::vector<WindowEvent> Pump() {
        recorder.events.clear();
        SysTestPumpPass();
        return recorder.events;
    }
    InputRecorder recorder;
    SysWindow* window = nullptr;
};

TEST_F(SysWindowContract, TheClassNameAndItsRegistrationCount) {
    String name = SysWindowClassName();
    ASSERT_EQ(name.Length(), 11u);
    EXPECT_EQ(StringView(name).CompareN("KRT", 3), 0);
    for (uint32_t i = 3; i < 11; ++i)
        EXPECT_TRUE(std::isxdigit(name.Data()[i]) && !std::isupper(name.Data()[i])) << name.Data();
    EXPECT_EQ(SysWindowWidth(window), 240u);
    EXPECT_EQ(SysWindowHeight(window), 160u);
    EXPECT_EQ(SysRegisterWindowClass(), 3) << "the program's, the window's and this call";
    SysDestroyWindow(nullptr);  // destroys nothing, gives the registration back
    EXPECT_EQ(SysRegisterWindowClass(), 3);
    SysUnregisterWindowClass();
}

TEST_F(SysWindowContract, ButtonsWheelsAndWindowMessagesTranslate) {
    struct Row { int32_t button; int32_t code; };
    for (const Row& r : {Row{1, 129}, Row{3, 130}, Row{2, 131}}) {
        SysTestPostButton(window, r.button, true, 10, 20);
        SysTestPostButton(window, r.button, false, -15, 300);  // captured: outside and negative
        std::vector<WindowEvent> e = Pump();
        ASSERT_EQ(e.size(), 2u) << r.button;
        EXPECT_EQ(e[0].type, kEvent_ButtonDown);
        EXPECT_EQ(e[0].key, r.code);
        EXPECT_EQ(e[0].x, 10.0f);
        EXPECT_EQ(e[0].y, 20.0f);
        EXPECT_EQ(e[1].type, kEvent_ButtonUp);
        EXPECT_EQ(e[1].key, r.code);
        EXPECT_EQ(e[1].x, -15.0f);
        EXPECT_EQ(e[1].y, 300.0f);
    }
    SysTestPostWheel(window, 0.5f, -2.0f, false);
    std::vector<WindowEvent> e = Pump();
    ASSERT_EQ(e.size(), 2u) << "one event per wheel";
    EXPECT_EQ(e[0].wheelY, -2.0f);
    EXPECT_EQ(e[0].wheelX, 0.0f);
    EXPECT_EQ(e[1].wheelX, 0.5f);
    EXPECT_EQ(e[1].wheelY, 0.0f);

    SysTestPostLeave(window);
    SysTestPostFocusLost(window);
    e = Pump();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, kEvent_MouseLeave);
    EXPECT_EQ(e[1].type, kEvent_FocusLost);
}

TEST_F(SysWindowContract, ResizesCarryTheFullscreenBitAndNeverAnEmptyOrMinimisedArea) {
    SysTestPostResize(window, 120, 90);
    std::vector<WindowEvent> e = Pump();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, kEvent_Resize);
    EXPECT_EQ(e[0].flags, 0u);
    EXPECT_EQ(e[0].x, 0.0f) << "no size in the event";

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
    EXPECT_TRUE(Pump().empty()) << "no resize while minimised";
    SysTestPostMinimize(window, true);
    e = Pump();
    ASSERT_EQ(e.size(), 1u) << "the restore reports";
    EXPECT_EQ(e[0].type, kEvent_Resize);
}

TEST_F(SysWindowContract, TicksComeAtMostOncePerWindowAndPass) {
    InputRecorder other;
    SysWindow* second = SysCreateWindow(&InputRecorder::Callback, 40, 30, other.User());
    ASSERT_NE(second, nullptr);
    for (int pass = 0; pass < 40; ++pass) {
        size_t a = recorder.ticks, b = other.ticks;
        SleepMs(3);  // several timer periods
        SysTestPumpPass();
        EXPECT_LE(recorder.ticks, a + 1) << "pass " << pass;
        EXPECT_LE(other.ticks, b + 1) << "pass " << pass;
    }
    EXPECT_GT(recorder.ticks, 0u);
    EXPECT_GT(other.ticks, 0u);
    SysDestroyWindow(second);
}

InputRecorder* gBoxRecorder = nullptr;
size_t gTicksInsideBox = 0;
int32_t gDepthInsideBox = 0;

// Stands in for the box: its own loop would keep dispatching the thread's messages.
bool PumpingBox(StringView caption, StringView text) {
    gDepthInsideBox = SysMessageBoxDepth();
    EXPECT_STREQ(caption.Chars(), "Clone");
    EXPECT_STREQ(text.Chars(), "Really?");
    size_t before = gBoxRecorder->ticks;
    Settle(60);
    gTicksInsideBox = gBoxRecorder->ticks - before;
    return true;
}

TEST_F(SysWindowContract, TicksAreDroppedWhileABoxIsOpenOnTheThread) {
    gBoxRecorder = &recorder;
    SysSetMessageBoxOverride(&PumpingBox);
    EXPECT_TRUE(SysMessageBox("Clone", "Really?"));
    SysSetMessageBoxOverride(nullptr);
    EXPECT_EQ(gDepthInsideBox, 1);
    EXPECT_EQ(gTicksInsideBox, 0u);
    EXPECT_EQ(SysMessageBoxDepth(), 0);
    size_t before = recorder.ticks;
    Settle(60);
    EXPECT_GT(recorder.ticks, before) << "ticks resume after the box";
}

std::atomic<int> gOtherBoxState{0};  // 1 open, 2 may close

bool BlockingBox(StringView, StringView) {
    gOtherBoxState.store(1);
    while (gOtherBoxState.load() != 2)
        std::this_thread::yield();
    return true;
}

TEST_F(SysWindowContract, ABoxOnAnotherThreadDoesNotStopThisThreadsTicks) {
    SysSetMessageBoxOverride(&BlockingBox);
    gOtherBoxState.store(0);
    std::thread other([] { SysMessageBox("a", "b"); });
    while (gOtherBoxState.load() != 1)
        std::this_thread::yield();
    EXPECT_EQ(SysMessageBoxDepth(), 0);
    size_t before = recorder.ticks;
    Settle(60);
    EXPECT_GT(recorder.ticks, before);
    gOtherBoxState.store(2);
    other.join();
    SysSetMessageBoxOverride(nullptr);
}

TEST(SysCloseContract, AHandledCloseKeepsTheWindowTheLastUnhandledOneEndsThePump) {
    InputRecorder keep, end;
    end.answer = false;
    SysUnregisterWindowClass();  // the program's registration, taken again at the end
    // Sizes above the smallest window the system allows.
    SysWindow* a = SysCreateWindow(&InputRecorder::Callback, 200, 120, keep.User());
    SysWindow* b = SysCreateWindow(&InputRecorder::Callback, 200, 120, end.User());
    ASSERT_TRUE(a && b);
    SysTestPostClose(a);
    SysTestPostClose(b);
    SysTestPumpPass();
    EXPECT_EQ(keep.Count(kEvent_Close), 1u);
    EXPECT_EQ(SysWindowWidth(a), 200u) << "handled: the window stays";
    EXPECT_EQ(end.Count(kEvent_Close), 1u);
    EXPECT_EQ(SysWindowWidth(b), 0u) << "unhandled: the native window is gone";
    ASSERT_NE(SysGetWindowState(b), nullptr) << "its record stays until SysDestroyWindow";
    size_t ticks = end.ticks;
    Settle(30);
    EXPECT_EQ(end.ticks, ticks) << "a closed window gets nothing more";

    // The last live window closed unhandled: the pump ends instead of running for ever.
    keep.answer = false;
    SysTestPostClose(a);
    SysPumpMessages();
    EXPECT_EQ(keep.Count(kEvent_Close), 2u);
    SysDestroyWindow(a);
    SysDestroyWindow(b);
    EXPECT_TRUE(SysWindowClassName().IsEmpty()) << "destroying closed windows balances their registrations";

    // The class is made again, under a name of its own time.
    SysWindow* c = SysCreateWindow(&InputRecorder::Callback, 40, 30, keep.User());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SysWindowClassName().Length(), 11u);
    SysDestroyWindow(c);
    SysRegisterWindowClass();
}

TEST(SysCloseContract, SysQuitFromACallbackEndsThePumpAfterThatEvent) {
    struct Quitter {
        static bool Callback(SysWindow*, WindowEvent* event, uint64_t user) {
            if (event->type == kEvent_Close)
                SysQuit();
            if (event->type != kEvent_Tick)
                reinterpret_cast<InputRecorder*>(user)->events.push_back(*event);
            return true;
        }
    };
    InputRecorder rec;
    SysWindow* w = SysCreateWindow(&Quitter::Callback, 32, 32, rec.User());
    ASSERT_NE(w, nullptr);
    Settle(30);
    rec.events.clear();
    SysTestPostClose(w);
    SysTestPostLeave(w);
    SysPumpMessages();
    EXPECT_EQ(rec.Count(kEvent_Close), 1u);
    EXPECT_EQ(rec.Count(kEvent_MouseLeave), 0u) << "the pump stopped before the next message";
    SysTestPumpPass();
    EXPECT_EQ(rec.Count(kEvent_MouseLeave), 1u);
    SysDestroyWindow(w);
}

TEST(SysCursorContract, KindsShowTheirSystemShapes) {
    struct Row { int32_t kind, shape; };
    const Row rows[] = {{0, 0}, {1, 0}, {2, 2}, {6, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}, {10, 7},
                        {8, 8}, {9, 9}, {11, 0}, {-1, 0}, {1000, 0}};
    InputRecorder rec;
    SysWindow* w = SysCreateWindow(&InputRecorder::Callback, 8, 8, rec.User());
    for (const Row& r : rows) {
        EXPECT_EQ(SysCursorShape(r.kind), r.shape) << "kind " << r.kind;
        SysSetCursor(r.kind);
        EXPECT_EQ(SysCurrentCursorShape(), r.shape) << "kind " << r.kind;
    }
    SysDestroyWindow(w);
}

class SysClipboardContract : public ::testing::Test {
protected:
    void SetUp() override { SysRegisterWindowClass(); }
    void TearDown() override {
        SysTestSetClipboardText("");
        SysUnregisterWindowClass();
    }
};

TEST_F(SysClipboardContract, TextComesAsUtf16UnitsWithItsTerminator) {
    SysTestSetClipboardText("ab");
    SysClipboardData* holder = nullptr;
    ASSERT_EQ(SysOpenClipboard(holder, kClipboard_UnicodeText), holder);
    ASSERT_NE(holder, nullptr);
    ASSERT_GE(SysClipboardSize(holder), 6u) << "the block may be larger than the text";
    const uint8_t expected[6] = {'a', 0, 'b', 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SysClipboardBytes(holder)[i], expected[i]) << i;
    EXPECT_EQ(SysClipboardOpenCount(), 1);
    SysClipboardRelease(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(SysClipboardOpenCount(), 0);
}

TEST_F(SysClipboardContract, EmptyClipboardsAndOtherKindsGiveEmptyHolders) {
    SysTestSetClipboardText("");
    SysClipboardData* holder = nullptr;
    EXPECT_EQ(SysOpenClipboard(holder, kClipboard_Text), nullptr);
    EXPECT_EQ(holder, nullptr);
    SysTestSetClipboardText("text");
    for (int32_t kind : {0, 3, 13, -1}) {
        EXPECT_EQ(SysOpenClipboard(holder, kind), nullptr) << kind;
        EXPECT_EQ(SysClipboardBytes(holder), nullptr);
        EXPECT_EQ(SysClipboardSize(holder), 0u);
    }
    SysClipboardRelease(holder);
    EXPECT_EQ(SysClipboardOpenCount(), 0);
    // Nothing stayed open: the text can be replaced and read.
    SysTestSetClipboardText("z");
    EXPECT_NE(SysOpenClipboard(holder, kClipboard_Text), nullptr);
    SysClipboardRelease(holder);
}

TEST_F(SysClipboardContract, TwoHoldersKeepTheClipboardUntilBothAreReleased) {
    SysTestSetClipboardText("x");
    SysClipboardData* first = nullptr;
    SysClipboardData* second = nullptr;
    SysOpenClipboard(first, kClipboard_Text);
    SysOpenClipboard(second, kClipboard_UnicodeText);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(SysClipboardOpenCount(), 2);
    ++first->refs;  // a second reference to the first record
    SysClipboardRelease(first);
    EXPECT_NE(first, nullptr) << "a reference remains";
    SysClipboardRelease(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(SysClipboardOpenCount(), 1);
    EXPECT_EQ(SysClipboardBytes(second)[0], 'x') << "the second record's text is still there";
    SysClipboardRelease(second);
    EXPECT_EQ(SysClipboardOpenCount(), 0);
}

TEST(SysDisplayContract, TheScreensModeIsListedWithItsPixelFormat) {
    Array<SysDisplayMode> modes;
    modes.Append(SysDisplayMode{});
    SysEnumDisplayModes(modes);
    ASSERT_GE(modes.Count(), 1u);
    EXPECT_EQ(modes[0].width, 1280u);
    EXPECT_EQ(modes[0].height, 1024u);
    EXPECT_EQ(modes[0].layout, kLayout_RGB);
    EXPECT_EQ(modes[0].type, kType_Unorm8Srgb);
    for (uint32_t i = 0; i < modes.Count(); ++i) {
        EXPECT_EQ(modes[i].index, 0u);
        EXPECT_EQ(modes[i].flags, 0u) << "the display reports no fixed output";
    }
}

TEST(SysDisplayContract, TheFullscreenRequestNamesTheFieldsItSets) {
    struct Row { float refresh; uint32_t flags; int32_t rate, fixedOutput; uint32_t fields; };
    const Row rows[] = {
        {59.94f, 0, 59, 0, 0x5C0000}, {0.0f, 0, 0, 0, 0x1C0000}, {75.0f, 2, 75, 1, 0x205C0000},
        {0.0f, 4, 0, 2, 0x201C0000}, {0.0f, 1, 0, 0, 0x1C0000},
    };
    for (const Row& r : rows) {
        SysDisplayMode mode = {0, kLayout_RGB, kType_Unorm8Srgb, 800, 600, r.refresh, r.flags};
        SysFullscreenRequest request = SysFullscreenRequestFor(mode);
        EXPECT_EQ(request.refresh, r.rate) << r.refresh;
        EXPECT_EQ(request.fixedOutput, r.fixedOutput) << r.flags;
        EXPECT_EQ(request.fields, r.fields) << r.refresh << " " << r.flags;
    }
}

TEST(SysDisplayContract, FullScreenSavesTheFirstRectangleAndLeavingRestoresTheClientSize) {
    InputRecorder rec;
    SysWindow* window = SysCreateWindow(&InputRecorder::Callback, 320, 240, rec.User());
    ASSERT_NE(window, nullptr);
    Settle(100);
    Array<SysDisplayMode> modes;
    SysEnumDisplayModes(modes);
    ASSERT_GE(modes.Count(), 1u);
    SysWindowState* state = SysGetWindowState(window);

    SysLeaveFullscreen(&window);  // windowed: nothing changes
    Settle(50);
    EXPECT_EQ(SysWindowWidth(window), 320u);
    EXPECT_FALSE(state->fullscreen);

    SysDisplayMode unknown = modes[0];
    unknown.width = 123;
    EXPECT_NE(SysEnterFullscreen(&window, &unknown), 0) << "no such mode";
    EXPECT_FALSE(state->fullscreen);
    EXPECT_EQ(SysWindowWidth(window), 320u) << "the window stays as it was";

    rec.events.clear();
    ASSERT_EQ(SysEnterFullscreen(&window, &modes[0]), 0);
    EXPECT_TRUE(state->fullscreen);
    Settle(100);
    for (const WindowEvent& e : rec.events) {
        if (e.type == kEvent_Resize) {
            EXPECT_EQ(e.flags, kEventFlag_Fullscreen) << "resizes in full screen carry the bit";
        }
    }
    int32_t saved[4];
    for (int i = 0; i < 4; ++i)
        saved[i] = state->savedRect[i];
    ASSERT_EQ(SysEnterFullscreen(&window, &modes[0]), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(state->savedRect[i], saved[i]) << "the second entry keeps the first rectangle, edge " << i;

    SysLeaveFullscreen(&window);
    EXPECT_FALSE(state->fullscreen);
    Settle(100);
    EXPECT_EQ(SysWindowWidth(window), 320u);
    EXPECT_EQ(SysWindowHeight(window), 240u);
    SysDestroyWindow(window);
}

}  // namespace
