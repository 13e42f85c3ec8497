// The renderer in its window on the offscreen driver: start-up, the event table, the frame tick,
// keys, mouse and resize, the HUD's colour transforms, tooltip and fade, and the console.
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/DriverLeakSuppressions.h"
#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "core/HostServices.h"
#include "core/UiColorTransforms.h"
#include "game/Game.h"
#include "game/Worker.h"
#include "graphics/GrDevice.h"
#include "platform/SysInput.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
// The backend's window record (its state, read and set by the tests).
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/sdl/SdlPlatform.h"
#endif
#include "ui/UiSystem.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"

namespace {

int64_t g_counter = 0;
int64_t FakeCounter() {
    return g_counter;
}

class VisRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        root = scratch.Path();
        ASSERT_FALSE(root.empty());
        SetEnvironment("XDG_CONFIG_HOME", root);
        game.presentation = &renderer;
        game.ReadWindowSettings();   // no platform: 1280 x 720
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
        ui = GameHud::Ui();
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override {
        renderer.ShutdownRenderer();
        SetPerfCounterSource(nullptr, 0);
        game.presentation = nullptr;
        game.worker = nullptr;
        g_consoleopen = false;
    }
    static WindowEvent Event(int32_t type, int32_t key = 0, int32_t character = 0, uint32_t flags = 0) {
        WindowEvent event = {};
        event.type = type;
        event.key = key;
        event.character = character;
        event.flags = flags;
        return event;
    }
    // One frame tick through the event callback.
    void Frame() { renderer.OnEvent(Event(kEvent_Tick)); }

    ScratchFolder scratch{"visrenderer"};
    std::string root;
    Game& game = GameInstance();
    VisRenderer renderer{game};
    UiSystem* ui = nullptr;
};

TEST_F(VisRendererTest, StartsTheWindowDeviceAndHud) {
    EXPECT_EQ(SysWindowWidth(renderer.Window()), 1280u);
    ASSERT_NE(renderer.Device(), nullptr);
    EXPECT_EQ(GrDevice::GetMain(), renderer.Device());
    EXPECT_EQ(UiSystem::Get(), ui);
    ASSERT_NE(g_hudState, nullptr);
    EXPECT_FLOAT_EQ(g_hudState->hudStyle.size, 18.0f);   // UI scale 1 at 1280 x 720
    EXPECT_FLOAT_EQ(g_hudState->monoStyle.size, 14.0f);
    // The start style is the UI's until the first frame, the HUD style from then on.
    EXPECT_EQ(ui->TextStyle().textColor.z, g_hudState->startStyle.textColor.z);
    const uint32_t frames = renderer.presented;
    renderer.RenderFrame();
    EXPECT_EQ(renderer.presented, frames + 1);
    EXPECT_EQ(ui->TextStyle().textColor.x, g_hudState->hudStyle.textColor.x);
}

TEST_F(VisRendererTest, StartupLogsWindowAndVersion) {
    renderer.ShutdownRenderer();
    EXPECT_EQ(GameHud::Ui(), nullptr);
    EXPECT_EQ(g_hudState, nullptr);
    EXPECT_FALSE(renderer.OnEvent(Event(kEvent_Close)));   // no UI: nothing handled
    LogCapture log;
    renderer.StartRenderer();
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Window: 1280 x 720");
    EXPECT_EQ(lines[1].rfind("OpenGL: ", 0), 0u);
}

// Row i of a x b is the sum over j of a[i][j] times row j of b.
Mat4 Product(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
                sum += a.At(i, j) * b.At(j, k);
            out.At(i, k) = sum;
        }
    return out;
}

Mat4 FromRows(const float rows[4][4]) {
    Mat4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.At(i, j) = rows[i][j];
    return m;
}

TEST_F(VisRendererTest, ColourTransformPairsFollowTheTable) {
    const GrDevice* device = renderer.Device();
    auto grey = [&](float v) { return GrDevice::GammaEncodeColor(device, Vec4{v, v, v, 1.0f}); };
    auto mix = [](float s) {
        const float rows[4][4] = {{1 - 2 * s, s, s, 0}, {s, 1 - 2 * s, s, 0}, {s, s, 1 - 2 * s, 0}, {0, 0, 0, 1}};
        return FromRows(rows);
    };
    auto scale = [](const Vec4& k) {
        const float rows[4][4] = {{k.x, 0, 0, 0}, {0, k.y, 0, 0}, {0, 0, k.z, 0}, {0, 0, 0, k.w}};
        return FromRows(rows);
    };
    auto offset = [](const Vec4& k) {
        const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {k.x, k.y, k.z, k.w}};
        return FromRows(rows);
    };
    Mat4 identity;
    identity.SetScaledIdentity(1.0f);
    const Mat4 dimmed = Product(mix(0.2f), offset(grey(0.4f)));
    const Mat4 expected[8][2] = {
        {identity, identity},
        {scale(grey(4.0f)), identity},
        {Product(mix(2.0f / 15.0f), offset(grey(0.01f))), dimmed},
        {scale(grey(4.0f)), dimmed},
        {scale(grey(5.0f)), dimmed},
        {scale(grey(5.0f)), dimmed},
        {Product(mix(1.0f / 3.0f), scale(grey(0.5f))), Product(mix(1.0f / 3.0f), scale(grey(0.5f)))},
        {identity, identity},
    };
    for (int pair = 0; pair < 8; ++pair)
        for (int which = 0; which < 2; ++which)
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(ui->currentTheme.Get(pair, which).m[e], expected[pair][which].m[e], 1e-6f)
                    << "pair " << pair << " matrix " << which << " element " << e;
    // Gamma-encoded greys are not the plain values on a linear device.
    EXPECT_NE(grey(4.0f).x, 0.0f);
}

TEST_F(VisRendererTest, EventTableResults) {
    const struct {
        int32_t type;
        bool handled;
    } cases[] = {
        {kEvent_FocusLost, true}, {kEvent_MouseMove, true}, {kEvent_ButtonDown, true}, {kEvent_ButtonUp, true},
        {kEvent_DoubleClick, true}, {kEvent_MouseLeave, true}, {kEvent_Wheel, true}, {12, true},
        {kEvent_Resize, true}, {3, false}, {13, false}, {15, false}, {kEvent_Tick, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderer.OnEvent(Event(c.type)), c.handled) << "type " << c.type;
    // The wheel's inverted flag reverses only the corrected sums.
    WindowEvent wheel = Event(kEvent_Wheel, 0, 0, 0x10);
    wheel.wheelY = 2.0f;
    const float raw = ui->wheel[0][1], corrected = ui->wheel[2][1];
    renderer.OnEvent(wheel);
    EXPECT_EQ(ui->wheel[0][1], raw + 2.0f);
    EXPECT_EQ(ui->wheel[2][1], corrected - 2.0f);
}

TEST_F(VisRendererTest, TickSmoothsTheFrameTime) {
    SetPerfCounterSource(&FakeCounter, 1000);
    g_counter = 5000;
    // Each tick's dt shows in the blink phase, which advances by half of it.
    const struct {
        int64_t advance;   // counter ticks before this frame
        float dt;
    } steps[] = {
        {0, 0.01665f},                      // first: (0 + 0.0333) / 2
        {20, (0.0333f + 0.02f) / 2.0f},
        {5000, (0.02f + 0.1f) / 2.0f},      // a stall counts as 0.1
        {10, (0.1f + 0.01f) / 2.0f},        // and is still averaged in
    };
    for (const auto& step : steps) {
        g_counter += step.advance;
        const float before = g_blinkphase;
        const uint32_t frames = renderer.presented;
        Frame();
        EXPECT_NEAR(g_blinkphase, std::fmod(before + 0.5f * step.dt, 1.0f), 1e-6f);
        EXPECT_EQ(renderer.presented, frames + 1);   // the game's frame rendered
    }
}

TEST_F(VisRendererTest, TheFrameSplitFitsInsideItsTick) {
    Frame();
    Frame();
    const VisFrameTiming& t = renderer.timing;
    EXPECT_GT(t.tickStart, 0);
    EXPECT_GT(t.tick, 0);
    EXPECT_GE(t.tankUpdate, 0);
    EXPECT_GE(t.update, t.tankUpdate);
    for (int64_t part : {t.uploads, t.passes, t.hud, t.queue, t.present})
        EXPECT_GE(part, 0);
    EXPECT_LE(t.update + t.uploads + t.passes + t.hud + t.queue + t.present, t.tick);
    // A window below one pixel draws nothing: the drawing parts of that frame are 0.
    game.windowWidth = 0.5f;
    Frame();
    game.ReadWindowSettings();
    EXPECT_EQ(renderer.timing.passes + renderer.timing.hud + renderer.timing.queue + renderer.timing.present, 0);
    EXPECT_GE(renderer.timing.uploads, 0);
}

// The start-up's steps follow one another from its start: together they fit between the start and
// now, and the worker's device counts only once it is made.
TEST_F(VisRendererTest, TheStartUpSplitFitsInsideTheStartUp) {
    const VisStartupTiming& t = renderer.startupTiming;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_GT(t.start, 0);
    for (int64_t part : {t.window, t.device, t.targets, t.hud})
        EXPECT_GT(part, 0);
    EXPECT_LE(t.start + t.window + t.device + t.targets + t.hud, now);
    EXPECT_EQ(t.workerDevice, 0);
    SharedRef clone = renderer.CloneSharedDevice();
    ASSERT_TRUE(clone);
    EXPECT_GT(t.workerDevice, 0);
    clone.Reset();
    // A second start-up after a shutdown measures afresh.
    renderer.ShutdownRenderer();
    renderer.StartRenderer();
    ASSERT_TRUE(renderer.HasWindow());
    EXPECT_GT(t.start, now);
    EXPECT_EQ(t.workerDevice, 0);
}

TEST_F(VisRendererTest, KeysConsoleToggleAndEscape) {
    EXPECT_FALSE(g_consoleopen);
    EXPECT_FALSE(renderer.OnEvent(Event(kEvent_KeyDown, kKey_F10)));
    EXPECT_TRUE(g_consoleopen);
    renderer.OnEvent(Event(kEvent_KeyDown, kKey_F10));
    EXPECT_FALSE(g_consoleopen);
    // Escape with nothing selected is handled and changes nothing.
    EXPECT_TRUE(renderer.OnEvent(Event(kEvent_KeyDown, 0, 27)));
    // Another character outside a text field is not handled.
    EXPECT_FALSE(renderer.OnEvent(Event(kEvent_KeyDown, 0, 'a')));
}

TEST_F(VisRendererTest, LiveUpdateOnlyWithoutAnOutstandingRequest) {
    Worker worker;
    game.worker = &worker;
    {
        LogCapture log;
        renderer.OnEvent(Event(kEvent_KeyDown, kKey_F5));
        std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "--- F5 live update ---");
        EXPECT_EQ(worker.Posted(), 1);   // the sync
    }
    {
        LogCapture log;   // the sync is still outstanding
        renderer.OnEvent(Event(kEvent_KeyDown, kKey_F5));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(worker.Posted(), 1);
    }
    game.worker = nullptr;
}

TEST_F(VisRendererTest, ButtonsThroughThePlatform) {
    // No ticks while pumping: a frame between the two passes would clear the latch this test reads,
    // and whether one falls due depends on how long the first frame took.
    renderer.Window()->state.timer = 0;
    SysTestPumpPass();   // the window's own events first (on Windows, a move to where the pointer is)
    SysTestPostMotion(renderer.Window(), 100, 20);
    SysTestPostButton(renderer.Window(), 1, true, 100, 20);
    SysTestPumpPass();
    EXPECT_TRUE(ui->primaryHeld);
    EXPECT_EQ(ui->mousePosition[0], 100.0f);
    EXPECT_EQ(ui->mousePosition[1], 700.0f);
    ui->primaryClicks = 0;
    SysTestPostButton(renderer.Window(), 1, false, 100, 20);
    SysTestPumpPass();
    EXPECT_TRUE(ui->primaryHeld);    // the latch stays for this frame
    EXPECT_FALSE(ui->primaryLatest);
    EXPECT_EQ(ui->primaryClicks, 1u);
    EXPECT_EQ(WindowToUiPoint(100.0f, 20.0f, 720.0f).y, 699.5f);
    EXPECT_EQ(WindowToUiPoint(100.0f, 20.0f, 720.0f).x, 100.5f);
    renderer.Window()->state.timer = 1;
}

TEST_F(VisRendererTest, ResizeMetricsAndFullScreen) {
    const struct {
        int width, height;
        bool fullscreen;
        double storedX, unit, uiWidth;
    } cases[] = {
        {800, 500, false, 800.0, 12.5, 64.0},
        {640, 720, true, 800.0, 10.0, 64.0},   // full screen keeps the stored size
        {1280, 360, false, 1280.0, 10.0, 128.0},
    };
    for (const auto& c : cases) {
        // The size changes as a user's drag would change it, unheard: the event under test is sent
        // below (Windows delivers a drag's own resize at once, SDL on the next pump).
        SysWindowState& state = renderer.Window()->state;
        const SysEventCallback callback = state.callback;
        state.callback = [](SysWindow*, WindowEvent*, uint64_t) { return true; };
        SysTestResizeWindow(renderer.Window(), c.width, c.height);
        state.callback = callback;
        EXPECT_TRUE(renderer.OnEvent(Event(kEvent_Resize, 0, 0, c.fullscreen ? kEventFlag_Fullscreen : 0)));
        EXPECT_EQ(game.windowsizex.Value(), c.storedX) << c.width << " x " << c.height;
        EXPECT_EQ(game.uigrid.Value(), c.unit);
        EXPECT_EQ(game.uiwidth.Value(), c.uiWidth);
        EXPECT_EQ(game.windowWidth, float(c.width));
        // The style sizes follow on the next frame.
        renderer.RenderFrame();
        EXPECT_FLOAT_EQ(g_hudState->hudStyle.size, 18.0f * float(c.unit) / 20.0f);
    }
}

TEST_F(VisRendererTest, TooltipStatesFollowTheStillMouse) {
    renderer.RenderFrame();   // the first frame settles the mouse flag
    g_tooltipstate = 0;
    ui->mouseMoved = false;
    const struct {
        float tick;          // GameHud::Tick before the frame
        bool move;           // a mouse move before the frame
        int32_t state;       // after the frame
    } steps[] = {
        {0.0f, false, 1},    // still: waiting with the default 0.5 s
        {0.25f, false, 1},
        {0.25f, false, 2},   // the delay ran out
        {0.0f, true, 0},     // a move returns to idle
        {0.0f, false, 1},
    };
    float x = 10.0f;
    for (const auto& step : steps) {
        GameHud::Tick(step.tick);
        if (step.move) {
            WindowEvent move = Event(kEvent_MouseMove);
            move.x = x += 7.0f;
            renderer.OnEvent(move);
        }
        renderer.RenderFrame();
        EXPECT_EQ(g_tooltipstate, step.state);
        EXPECT_EQ(game.tooltipstate.ToNumber(), double(step.state)) << "the pages see the same state";
    }
    EXPECT_FLOAT_EQ(g_tooltipdelay, 0.5f);
    // The pages read the text the hovered widget set in the frame drawn before.
    ui->SetTooltip(String("Pause"));
    renderer.RenderFrame();
    EXPECT_EQ(std::string(game.tooltipstring.Text().CStr()), "Pause");
}

TEST_F(VisRendererTest, FadeFallsWithoutTheSpaceBar) {
    g_analysisfade = 1.0f;
    GameHud::Tick(0.25f);
    EXPECT_FLOAT_EQ(g_analysisfade, 0.5f);
    GameHud::Tick(0.5f);
    EXPECT_FLOAT_EQ(g_analysisfade, 0.0f);
}

// The console opened and its input field focused by a click.
class VisConsoleTest : public VisRendererTest {
protected:
    void SetUp() override {
        VisRendererTest::SetUp();
        if (HasFatalFailure())
            return;
        g_consoleopen = true;
        for (int i = 0; i < 70; ++i)
            renderer.RenderFrame();
        EXPECT_GT(VisConsole().position, -0.01f);
        FocusField();
    }
    // A click into the input field, which gives it the keyboard focus.
    void FocusField() {
        WindowEvent move = Event(kEvent_MouseMove);
        move.x = 400.0f;
        move.y = 680.0f;   // 2 units above the bottom: the input field
        renderer.OnEvent(move);
        WindowEvent press = move;
        press.type = kEvent_ButtonDown;
        press.key = kKey_LeftButton;
        renderer.OnEvent(press);
        renderer.RenderFrame();
        press.type = kEvent_ButtonUp;
        renderer.OnEvent(press);
        renderer.RenderFrame();
    }
    void TearDown() override {
        g_consoleopen = false;
        VisRendererTest::TearDown();
    }
    void Type(const std::string& text) {
        for (char c : text)
            renderer.OnEvent(Event(kEvent_KeyDown, 0, uint8_t(c)));
        renderer.RenderFrame();
    }
    void Enter(const std::string& line) {
        Type(line);
        renderer.OnEvent(Event(kEvent_KeyDown, 0, 13));
        renderer.RenderFrame();
    }
    void Arrow(int32_t key) {
        renderer.OnEvent(Event(kEvent_KeyDown, key));
        renderer.RenderFrame();
    }
};

TEST_F(VisConsoleTest, EnteredLinesAreEchoedRunAndKeptOnce) {
    ASSERT_EQ(ui->GetFocusItem() == 0, false);
    const uint32_t before = VisConsoleHistoryCount();
    LogCapture log;
    Enter("1+2");
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "> 1+2");
    EXPECT_EQ(VisConsole().line[0], 0);
    EXPECT_EQ(VisConsole().caret, 0);
    Enter("1+2");   // the same line again is stored once
    Enter("2+3");
    Enter("1+2");   // after another line it is stored again
    ASSERT_EQ(VisConsoleHistoryCount(), before + 3);
    EXPECT_STREQ(VisConsoleHistoryEntry(before), "1+2");
    EXPECT_STREQ(VisConsoleHistoryEntry(before + 1), "2+3");
    EXPECT_STREQ(VisConsoleHistoryEntry(before + 2), "1+2");
    Enter("");   // an empty line is neither echoed nor stored
    EXPECT_EQ(VisConsoleHistoryCount(), before + 3);
}

TEST_F(VisConsoleTest, HistoryWalksUpAndDown) {
    VisConsoleResetHistory();
    Enter("first");
    Enter("second");
    Enter("third");
    const char* up[] = {"third", "second", "first", "first"};
    for (const char* expected : up) {
        Arrow(126);
        EXPECT_STREQ(VisConsole().line, expected);
        EXPECT_EQ(VisConsole().caret, int32_t(std::strlen(expected)));
    }
    const char* down[] = {"second", "third", ""};
    for (const char* expected : down) {
        Arrow(125);
        EXPECT_STREQ(VisConsole().line, expected);
    }
}

TEST_F(VisConsoleTest, ClearEmptiesTheLogAndTheNextLineStandsAlone) {
    Enter("1+2");
    ASSERT_GT(LogLineCount(), 0u);
    // The Clear button at {W - 6, 5, W - 1, 6} units, 20 pixels a unit, pressed while the input
    // field has the focus.
    ASSERT_NE(ui->GetFocusItem(), 0u);
    WindowEvent at = Event(kEvent_MouseMove);
    at.x = 1200.0f;
    at.y = 720.0f - 5.5f * 20.0f;
    renderer.OnEvent(at);
    at.type = kEvent_ButtonDown;
    at.key = kKey_LeftButton;
    renderer.OnEvent(at);
    renderer.RenderFrame();
    at.type = kEvent_ButtonUp;
    renderer.OnEvent(at);
    renderer.RenderFrame();   // the press stays latched through the frame after the release
    EXPECT_GT(LogLineCount(), 0u);
    renderer.RenderFrame();   // the release over the button is the click
    EXPECT_EQ(LogLineCount(), 0u);
    EXPECT_EQ(ui->GetFocusItem(), 0u) << "the press elsewhere took the field's focus";
    FocusField();
    Enter("2+3");
    EXPECT_EQ(LogLinesSince(0), (std::vector<std::string>{"> 2+3", "5"}));
}

TEST_F(VisConsoleTest, SpaceBarWithTheFieldFocusedRaisesNoFade) {
    renderer.Window()->state.timer = 0;   // the pump runs no frames
    SysTestPumpPass();   // the window's own events first (on Windows, its focus resets the keyboard)
    g_analysisfade = 0.0f;
    SysTestPostKey(renderer.Window(), "Space", 0, " ", false);
    SysTestPumpPass();
    ASSERT_NE(ui->GetFocusItem(), 0u);
    GameHud::Tick(0.25f);
    GameHud::Tick(0.25f);   // held, not only latched
    EXPECT_EQ(g_analysisfade, 0.0f);
    // The same key held without the focus raises it.
    ui->focusId = 0;
    GameHud::Tick(0.25f);
    EXPECT_FLOAT_EQ(g_analysisfade, 0.5f);
    SysTestPostKeyUp(renderer.Window(), "Space");
    SysTestPumpPass();
    GameHud::Tick(0.125f);
    EXPECT_FLOAT_EQ(g_analysisfade, 0.25f);
    g_analysisfade = 0.0f;
    renderer.Window()->state.timer = 1;
}

TEST_F(VisConsoleTest, TheLineTakes255Characters) {
    Type(std::string(300, 'x'));
    EXPECT_EQ(std::strlen(VisConsole().line), 255u);
    Enter("");
}

}  // namespace
