// Real input on a virtual X server that only the SDL backend meets: characters that no key of the
// layout holds, typed through the X test extension (keys, buttons and key state on every backend:
// SysPlatformContractTest).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "../support/DriverLeakSuppressions.h"
#include "core/HostServices.h"
#include "platform/SysInput.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"

namespace {

// The three requests of the X test extension that fake hardware input.
struct FakeInput {
    typedef int (*KeyFn)(Display*, unsigned int, Bool, unsigned long);
    typedef int (*ButtonFn)(Display*, unsigned int, Bool, unsigned long);
    typedef int (*MotionFn)(Display*, int, int, int, unsigned long);
    Display* display = nullptr;
    void* library = nullptr;
    KeyFn key = nullptr;
    ButtonFn button = nullptr;
    MotionFn motion = nullptr;

    bool Open() {
        // The virtual X server can refuse a connection for a moment under load; try a while
        // before calling the display missing.
        for (int attempt = 0; attempt < 20 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        library = dlopen("libXtst.so.6", RTLD_NOW);
        if (!display || !library) {
            std::fprintf(stderr, "display %s: %s, libXtst: %s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "unset",
                         display ? "open" : "refused", library ? "loaded" : dlerror());
            return false;
        }
        key = reinterpret_cast<KeyFn>(dlsym(library, "XTestFakeKeyEvent"));
        button = reinterpret_cast<ButtonFn>(dlsym(library, "XTestFakeButtonEvent"));
        motion = reinterpret_cast<MotionFn>(dlsym(library, "XTestFakeMotionEvent"));
        return key && button && motion;
    }
    void Close() {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
    }
    void Key(KeySym sym, bool down) {
        key(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
        XSync(display, False);
    }
    void Tap(KeySym sym) { Key(sym, true); Key(sym, false); }
    // Types a character that no key of the layout holds, as xdotool and on-screen keyboards do:
    // binds it to a keycode that holds nothing and taps that key. Returns the keycode (0 when
    // none is free), which stays bound until Unbind: the window's display reads the binding when
    // it takes the press, which may be after this returns.
    int TapUnmapped(KeySym sym) {
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perCode);
        int spare = 0;
        for (int code = high; code >= low && spare == 0 && map; --code) {
            bool empty = true;
            for (int j = 0; j < perCode; ++j)
                empty = empty && map[(code - low) * perCode + j] == NoSymbol;
            if (empty)
                spare = code;
        }
        if (map)
            XFree(map);
        if (spare == 0)
            return 0;
        KeySym bound[2] = {sym, sym};
        XChangeKeyboardMapping(display, spare, 2, bound, 1);
        XSync(display, False);
        key(display, unsigned(spare), True, 0);
        key(display, unsigned(spare), False, 0);
        XSync(display, False);
        return spare;
    }
    void Unbind(int code) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, code, 2, none, 1);
        XSync(display, False);
    }
    void Button(unsigned int b, bool down) {
        button(display, b, down ? True : False, 0);
        XSync(display, False);
    }
    void MoveTo(int x, int y) {
        motion(display, -1, x, y, 0);
        XSync(display, False);
    }
};

std::vector<WindowEvent> gEvents;

bool Record(SysWindow*, WindowEvent* event, uint64_t) {
    if (event->type != kEvent_Tick && event->type != kEvent_MouseMove)
        gEvents.push_back(*event);
    return true;
}

class SysRealInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/xvfb-run.sh";
        ASSERT_TRUE(input.Open()) << "X display and the X test extension";
        window = SysCreateWindow(&Record, 200, 150, 0);
        ASSERT_NE(window, nullptr);
        Settle(300);
        // A click gives the window the keyboard focus, as a press does on the system.
        input.MoveTo(50, 50);
        input.Button(1, true);
        input.Button(1, false);
        Settle(300);
    }
    static void TearDownTestSuite() {
        SysDestroyWindow(window);
        input.Close();
    }
    // Pumps for the given time so that the server's events arrive.
    static void Settle(int ms) {
        int64_t end = PerfCounter() + int64_t(ms) * PerfFrequency() / 1000;
        while (PerfCounter() < end) {
            SysTestPumpPass();
            SleepMs(1);
        }
    }
    // Clears the record, runs the action, then pumps until count events arrived and a little
    // longer so that unexpected extra events show. The limit only ends a run whose events never
    // come, however loaded the machine.
    static std::vector<WindowEvent> Collect(const std::function<void()>& action, size_t count) {
        Settle(20);
        gEvents.clear();
        action();
        int64_t end = PerfCounter() + 60 * PerfFrequency();
        while (gEvents.size() < count && PerfCounter() < end) {
            SysTestPumpPass();
            SleepMs(1);
        }
        Settle(60);
        return gEvents;
    }
    static FakeInput input;
    static SysWindow* window;
};

FakeInput SysRealInputTest::input;
SysWindow* SysRealInputTest::window = nullptr;

// A character the layout has no key for arrives as text without a key press of its own; it still
// reaches the window as the character it types.
TEST_F(SysRealInputTest, CharactersWithoutAKeyOfTheLayoutArriveAsTypedCharacters) {
    struct Row { const char* name; KeySym sym; int32_t character; };
    const Row rows[] = {
        {"O with diaeresis", XK_Odiaeresis, 214},
        {"e with acute", XK_eacute, 233},
        {"sharp s", XK_ssharp, 223},
        {"euro sign, beyond 255", XK_EuroSign, 8364},
    };
    for (const Row& r : rows) {
        int bound = 0;
        std::vector<WindowEvent> e = Collect([&] { bound = input.TapUnmapped(r.sym); }, 1);
        ASSERT_NE(bound, 0) << r.name << ": no free keycode to bind";
        input.Unbind(bound);
        Settle(20);
        ASSERT_EQ(e.size(), 1u) << r.name << ": one event for the character";
        EXPECT_EQ(e[0].type, kEvent_KeyDown) << r.name;
        EXPECT_EQ(e[0].character, r.character) << r.name;
        EXPECT_EQ(e[0].key, 0) << r.name;
    }
}

}  // namespace
