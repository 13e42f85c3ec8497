// The program's window, started by the renderer as the program starts it: opened at the registry's
// size with its device, resized (written back at exit unless in full screen), closed through the
// run flag; the platform's registry values.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../support/DriverLeakSuppressions.h"
#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "../support/WindowOnScreen.h"
#include "core/HostServices.h"
#include "app/GameWindowPlatform.h"
#include "game/Game.h"
#include "game/GameStartup.h"
#include "game/Worker.h"
#include "graphics/GrDevice.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GrDeviceGl3.h"
#include "platform/SysDisplay.h"
#include "platform/SysRegistry.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "vis/VisRenderer.h"

namespace {

// The offscreen video driver, and an empty registry key of the program's: in a scratch config
// folder on POSIX, in the user's registry on Windows (under wine, the test prefix's own).
class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        ASSERT_FALSE(scratch.Path().empty());
        // On Windows the key is the user's own: the player's values go back in after the test.
        for (const char* name : kGameRegistryNames) {
            uint64_t value = 0;
            if (SysRegistryKey(kGameApplicationId).Find(name, value))
                kept.emplace_back(name, value);
        }
        SysTestRemoveRegistryKey(kGameApplicationId);
        game.platform = &platform;
        game.presentation = &presentation;
        platform.SetPresentation(&presentation);
    }
    void TearDown() override {
        presentation.Shutdown();
        game.platform = nullptr;
        game.presentation = nullptr;
        SysTestRemoveRegistryKey(kGameApplicationId);
        for (const auto& [name, value] : kept)
            SysRegistryKey(kGameApplicationId).Write(name, value);
    }
    static constexpr const char* kGameRegistryNames[] = {"g_game.ty_windowsizex", "g_game.ty_windowsizey",
                                                        "g_game.ty_isfullscreen", "g_game.ty_fullscreenmodeindex",
                                                        "g_game.ty_activeprofileslot"};
    // The stored values of the names, as the platform layer reads them: "name=value" a line, the
    // missing ones left out.
    static std::string Registry(std::initializer_list<const char*> names) {
        std::string text;
        for (const char* name : names) {
            uint64_t value = 0;
            if (SysRegistryKey(kGameApplicationId).Find(name, value))
                text += std::string(name) + "=" + std::to_string(int64_t(value)) + "\n";
        }
        return text;
    }

    std::vector<std::pair<const char*, uint64_t>> kept;
    ScratchFolder scratch{"gamewindow"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch.Path()};   // read on POSIX only
    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer presentation{game};
};

}  // namespace

TEST_F(GameWindowTest, OpensAtTheRegistrySizeAndWritesAResizeBack) {
    SysRegistryKey(kGameApplicationId).Write("g_game.ty_windowsizex", 1024);
    SysRegistryKey(kGameApplicationId).Write("g_game.ty_windowsizey", 600);
    game.ReadWindowSettings();
    LogCapture log;
    presentation.Startup();
    ASSERT_TRUE(presentation.HasWindow());
    ASSERT_NE(presentation.Device(), nullptr);
    EXPECT_EQ(SysWindowWidth(presentation.Window()), 1024u);
    EXPECT_EQ(SysWindowHeight(presentation.Window()), 600u);
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Window: 1024 x 600");
    EXPECT_EQ(lines[1].rfind("OpenGL: ", 0), 0u);
    EXPECT_GT(lines[1].size(), 8u);

    // A frame is drawn and presented.
    const uint32_t frames = presentation.presented;
    presentation.RenderFrame();
    EXPECT_EQ(presentation.presented, frames + 1);

    // The window manager resizes the window and reports it.
    SysTestResizeWindow(presentation.Window(), 800, 500);
    SysTestPostResize(presentation.Window(), 800, 500);
    SysTestPumpPass();
    EXPECT_EQ(game.windowsizex.Value(), 800.0);
    EXPECT_EQ(game.windowsizey.Value(), 500.0);
    EXPECT_EQ(game.windowWidth, 800.0f);
    EXPECT_EQ(game.uigrid.Value(), 12.5);   // min(800 / 64, 500 / 36)
    EXPECT_EQ(game.uiwidth.Value(), 64.0);
    EXPECT_EQ(game.uiheight.Value(), 40.0);

    // The close only ends the pump: the window stays until shutdown.
    SysTestPostClose(presentation.Window());
    SysTestPumpPass();
    EXPECT_TRUE(presentation.HasWindow());

    presentation.Shutdown();
    EXPECT_FALSE(presentation.HasWindow());
    game.WriteWindowSettings();
    EXPECT_EQ(Registry({"g_game.ty_windowsizex", "g_game.ty_windowsizey", "g_game.ty_isfullscreen",
                        "g_game.ty_fullscreenmodeindex", "g_game.ty_activeprofileslot"}),
              "g_game.ty_windowsizex=800\n"
              "g_game.ty_windowsizey=500\n"
              "g_game.ty_isfullscreen=0\n"
              "g_game.ty_fullscreenmodeindex=0\n"
              "g_game.ty_activeprofileslot=1\n");
}

TEST_F(GameWindowTest, AResizeInFullScreenChangesTheUiButNotTheStoredSize) {
    game.ReadWindowSettings();   // no registry: 1280 x 720
    presentation.Startup();
    ASSERT_TRUE(presentation.HasWindow());
    EXPECT_EQ(SysWindowWidth(presentation.Window()), 1280u);
    WindowEvent resize = {};
    resize.type = kEvent_Resize;
    resize.flags = kEventFlag_Fullscreen;
    EXPECT_TRUE(presentation.OnEvent(resize));
    EXPECT_EQ(game.windowsizex.Value(), 1280.0);
    EXPECT_EQ(game.uigrid.Value(), 20.0);
    WindowEvent other = {};
    other.type = kEvent_KeyDown;
    EXPECT_FALSE(presentation.OnEvent(other));
    // The worker's device shares the window device's objects.
    SharedRef shared = presentation.CloneSharedDevice();
    EXPECT_NE(shared.Get(), nullptr);
}

// On a screen smaller than the default size (a test entry runs it on one), the window opens at the
// largest size of the default's shape that the work area holds; the game takes that size and writes
// it back at exit. The offscreen driver has no screen to fit.
TEST_F(GameWindowTest, TheWindowFitsTheScreenAndItsSizeIsWrittenBack) {
    int32_t area[4];
    if (!SysDisplayWorkArea(area))
        GTEST_SKIP() << "no screen to fit: windows are drawn to memory";
    game.ReadWindowSettings();   // no registry: 1280 x 720
    presentation.Startup();
    ASSERT_TRUE(presentation.HasWindow());
    SysWindow* window = presentation.Window();
    EXPECT_TRUE(OpenedWholeOnScreen(window, 1280, 720, area));
    const uint32_t width = SysWindowWidth(window), height = SysWindowHeight(window);
    EXPECT_EQ(game.windowWidth, float(width));
    EXPECT_EQ(game.windowHeight, float(height));
    const float unit = std::min(float(width) / 64.0f, float(height) / 36.0f);
    EXPECT_EQ(g_uiUnits.unit, unit) << "the UI is laid out for the window it has";
    presentation.Shutdown();
    game.WriteWindowSettings();
    EXPECT_EQ(Registry({"g_game.ty_windowsizex", "g_game.ty_windowsizey"}),
              "g_game.ty_windowsizex=" + std::to_string(width) + "\ng_game.ty_windowsizey=" + std::to_string(height) +
                  "\n");
}

TEST_F(GameWindowTest, RegistryValuesGoThroughTheApplicationKey) {
    int64_t value = 0;
    EXPECT_FALSE(platform.ReadRegistryValue("g_game.ty_windowsizex", value));
    EXPECT_TRUE(platform.WriteRegistryValue("g_game.ty_windowsizex", -5));
    EXPECT_TRUE(platform.ReadRegistryValue("G_GAME.TY_WINDOWSIZEX", value));
    EXPECT_EQ(value, -5);
    EXPECT_EQ(Registry({"g_game.ty_windowsizex", "g_game.ty_windowsizey"}), "g_game.ty_windowsizex=-5\n");
    Array<GameDisplayMode> modes;
    platform.EnumDisplayModes(modes);
    EXPECT_GT(modes.Count(), 0u);   // the offscreen display lists its desktop mode
}

namespace {

// What the box's replacement was shown, and the answer it gives; the boxes open on this thread then.
std::string g_asked;
bool g_answer = false;
int32_t g_depthInside = 0;

bool AnswerBox(StringView caption, StringView text) {
    g_asked = std::string(caption.ToString().CStr()) + ": " + text.ToString().CStr();
    g_depthInside = SysMessageBoxDepth();
    return g_answer;
}

}  // namespace

// The player's question goes to the system's box, captioned as the warnings are, and its answer back:
// while it is open the window's ticks are held off as for a warning box.
TEST_F(GameWindowTest, TheQuestionIsAskedInTheSystemsBox) {
    SysSetMessageBoxOverride(&AnswerBox);
    for (const bool answer : {true, false}) {
        g_answer = answer;
        g_depthInside = 0;
        EXPECT_EQ(platform.AskPlayer("Quit without saving?", "Quit without saving", "Back to the game"), answer);
        EXPECT_EQ(g_asked, "Aquasim: Quit without saving?");
        EXPECT_EQ(g_depthInside, 1);
        EXPECT_EQ(SysMessageBoxDepth(), 0);
    }
    SysSetMessageBoxOverride(nullptr);
}

namespace {

// Whether a fresh thread, with no device of its own, can lock the device (and unlocks it again).
bool LockableFromAnotherThread(GrDevice* device) {
    bool locked = false;
    std::thread probe([&] {
        locked = device->Lock();
        if (locked)
            device->Unlock();
    });
    probe.join();
    return locked;
}

}  // namespace

TEST_F(GameWindowTest, TheWorkerLocksItsSharedDeviceOnItsOwnThread) {
    game.ReadWindowSettings();
    presentation.Startup();
    ASSERT_TRUE(presentation.HasWindow());
    SharedRef shared = presentation.CloneSharedDevice();
    GrDevice* clone = shared.As<GrDevice>();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->TypeName().Chars(), presentation.Device()->TypeName().Chars());
    ASSERT_TRUE(LockableFromAnotherThread(clone)) << "nobody holds the clone before the worker starts";

    Worker worker;
    worker.SetDevice(clone);
    worker.Start();
    EXPECT_EQ(worker.PostSync(), 1);
    for (int i = 0; i < 1000 && worker.Handled() != 1; ++i)
        SleepMs(2);
    EXPECT_EQ(worker.Handled(), 1) << "the worker took the request after locking its device";
    EXPECT_FALSE(worker.HasEnded());
    EXPECT_FALSE(LockableFromAnotherThread(clone)) << "the worker's thread holds the clone";
    EXPECT_EQ(GrDevice::GetCurrent(), presentation.Device()) << "the main thread keeps its own device";
    worker.Stop();
    worker.SetDevice(nullptr);
    shared.Reset();

    // A device without a context cannot be locked: the worker ends before any request.
    Worker refused;
    refused.SetDevice(SharedRef(new GrDeviceGl3()).Get());
    refused.PostSync();
    refused.Start();
    for (int i = 0; i < 1000 && !refused.HasEnded(); ++i)
        SleepMs(2);
    EXPECT_TRUE(refused.HasEnded());
    EXPECT_EQ(refused.Handled(), 0);
    refused.Stop();
    refused.SetDevice(nullptr);
}

// The 3.2 device where the driver gives 3.2, else the 2.x device. The test program runs once as it
// is and once under a 3.0 driver (see code/tests/CMakeLists.txt).
TEST_F(GameWindowTest, TheWindowDeviceFollowsTheDriver) {
    const char* override = std::getenv("MESA_GL_VERSION_OVERRIDE");
    const std::string version = override ? override : "";
    game.ReadWindowSettings();
    LogCapture log;
    presentation.Startup();
    ASSERT_TRUE(presentation.HasWindow());
    GrDevice* device = presentation.Device();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->TypeName().Chars(), version == "3.0" ? "GrDeviceGl" : "GrDeviceGl3");
    EXPECT_EQ(GrDevice::GetCurrent(), device) << "locked on the main thread";
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "OpenGL: " + std::string(device->GetInfo(2).CStr()));
    if (version == "3.0") {
        EXPECT_EQ(lines[1].compare(0, 12, "OpenGL: 3.0 "), 0) << lines[1];
    }
    presentation.RenderFrame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
