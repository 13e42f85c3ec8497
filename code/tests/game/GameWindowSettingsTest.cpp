// The window settings: the registry values read with their defaults and conversions, the UI units,
// and the write-back.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/Game.h"
#include "../gamedb/GameStateSupport.h"
#include "GameTestDoubles.h"
#include "game/GameHeadlessPlatform.h"

namespace {

// Reports a value that was not written by its name and then returns -99, which no case expects, so
// the comparison fails as well.
int64_t Stored(GamePlatform& platform, const char* name) {
    int64_t value = -99;
    EXPECT_TRUE(platform.ReadRegistryValue(name, value)) << name;
    return value;
}

}  // namespace

// The window is measured as 64 by 36 units, and the default 1280 x 720 gives 1280 / 64 = 720 / 36
// = 20 pixels per unit.
TEST(GameWindowSettings, DefaultsAndUiUnits) {
    Game game;   // no platform: every value is its default
    game.ReadWindowSettings();
    EXPECT_EQ(game.windowsizex.Value(), 1280.0);
    EXPECT_EQ(game.windowsizey.Value(), 720.0);
    EXPECT_FALSE(game.isfullscreen.ToBool());
    EXPECT_EQ(game.fullscreenmodeindex.Value(), 0.0);
    EXPECT_EQ(game.activeprofileslot.Value(), 1.0);
    EXPECT_EQ(g_uiUnits.unit, 20.0f);
    EXPECT_EQ(g_uiUnits.scale, 1.0f);
    EXPECT_EQ(g_uiUnits.width, 64.0f);
    EXPECT_EQ(g_uiUnits.height, 36.0f);
}

// The unit is the smaller of width / 64 and height / 36. For 1280 x 1024 that is min(20, 28.4) =
// 20, so the layout fits the narrower side.
TEST(GameWindowSettings, ReadConversions) {
    struct Case {
        int64_t width, height, fullscreen;
        double expectedWidth, expectedHeight;
        bool expectedFullscreen;
        float unit;
    };
    // Width and height fall back separately, below 64 and 36. The last two rows sit on the limits:
    // 63 becomes 1280 while 36 is kept, giving min(20, 1) = 1, and 64 is kept while 35 becomes
    // 720, giving min(1, 20) = 1.
    const std::vector<Case> cases = {
        {1920, 1080, 7, 1920, 1080, true, 30.0f},     // any non-zero integer is full screen
        {1280, 1024, 0, 1280, 1024, false, 20.0f},    // the narrower side decides
        {0, 720, 0, 1280, 720, false, 20.0f},         // a size below one unit takes the default
        {-5, -1, 0, 1280, 720, false, 20.0f},
        {63, 36, 0, 1280, 36, false, 1.0f},
        {64, 35, 0, 64, 720, false, 1.0f},
    };
    for (const Case& c : cases) {
        GameHeadlessPlatform platform;
        platform.WriteRegistryValue(kGameRegistryWindowSizeX, c.width);
        platform.WriteRegistryValue(kGameRegistryWindowSizeY, c.height);
        platform.WriteRegistryValue(kGameRegistryIsFullscreen, c.fullscreen);
        // Differs from the default slot 1, so the check below shows that the stored value was
        // read.
        platform.WriteRegistryValue(kGameRegistryActiveProfileSlot, 3);
        Game game;
        game.platform = &platform;
        game.ReadWindowSettings();
        EXPECT_EQ(game.windowsizex.Value(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(game.windowsizey.Value(), c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(game.isfullscreen.ToBool(), c.expectedFullscreen);
        EXPECT_EQ(game.activeprofileslot.Value(), 3.0);
        EXPECT_EQ(game.windowWidth, float(c.expectedWidth));
        EXPECT_EQ(g_uiUnits.unit, c.unit) << c.width << "x" << c.height;
        // Width and height in units come from a division by the unit, so a unit of zero would show
        // up here as infinity or NaN.
        EXPECT_TRUE(std::isfinite(g_uiUnits.width) && std::isfinite(g_uiUnits.height));
    }
    // The units are global and the last row left them at 1, so they are set back to those of the
    // default window.
    g_uiUnits = GameUiUnits::ForWindow(1280.0f, 720.0f);
}

// Script numbers are doubles and the registry holds integers. Fractions are cut towards zero on
// both sides: 1279.9 becomes 1279, -0.5 becomes 0 and -2.9 becomes -2, not -3.
TEST(GameWindowSettings, WriteBackTruncates) {
    struct Case {
        double width, slot, modeIndex;
        bool fullscreen;
        int64_t expectedWidth, expectedSlot, expectedModeIndex, expectedFullscreen;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {1279.9, 2.0, 0.0, true, 1279, 2, 0, 1},
        {1280.0, -0.5, 3.7, false, 1280, 0, 3, 0},
        {nan, nan, -2.9, false, 0, 0, -2, 0},   // a script may have set NaN
    };
    for (const Case& c : cases) {
        // Declared before the game that points at it, so the platform outlives the game.
        GameHeadlessPlatform platform;
        Game game;
        game.platform = &platform;
        GameSetNumber(game.windowsizex, c.width);
        GameSetNumber(game.windowsizey, 720.0);
        GameSetNumber(game.activeprofileslot, c.slot);
        GameSetNumber(game.fullscreenmodeindex, c.modeIndex);
        GameSetBool(game.isfullscreen, c.fullscreen);
        game.WriteWindowSettings();
        EXPECT_EQ(Stored(platform, kGameRegistryWindowSizeX), c.expectedWidth) << c.width;
        EXPECT_EQ(Stored(platform, kGameRegistryWindowSizeY), 720);
        EXPECT_EQ(Stored(platform, kGameRegistryActiveProfileSlot), c.expectedSlot) << c.slot;
        EXPECT_EQ(Stored(platform, kGameRegistryFullscreenModeIndex), c.expectedModeIndex);
        EXPECT_EQ(Stored(platform, kGameRegistryIsFullscreen), c.expectedFullscreen);
    }
}

// The id of the tank on screen goes into the first profile's settings. With no tank shown a 0 is
// written over the old id, so a stale 9 does not survive to the next start.
TEST(GameWindowSettings, LastTankForTheNextStart) {
    struct Case {
        const char* profiles;
        int shownTank;   // 0: none on screen
        const char* expected;   // "settings.last_tankid" of the first profile; null: no profile
    };
    const std::vector<Case> cases = {
        {"[{username: \"a\", settings: {}}]", 4, "4"},
        {"[{username: \"a\", settings: {last_tankid: 9}}]", 0, "0"},
        {"[{username: \"a\", settings: 5}]", 2, "2"},   // no object: made one
        {"[]", 4, nullptr},
    };
    for (const Case& c : cases) {
        Game game;
        gametest::CallLog log;
        gametest::RecordingPresentation presentation(log);
        game.presentation = &presentation;
        // A tank id of 0 in the table means that no view is attached at all, not a view with id 0.
        if (c.shownTank)
            presentation.AttachTank(new gametest::RecordingTankView(log, c.shownTank));
        game.profileDb.SetDocument(JsonOf(c.profiles));
        game.StoreLastTank();
        // An empty list must stay empty: storing the tank may not create a profile. The row ends
        // here because there is no current profile to dereference below.
        if (!c.expected) {
            EXPECT_EQ(game.profileDb.Count(), 0u);
            continue;
        }
        String text;
        // Compared as text, which checks the stored number and is why the expected ids are
        // strings.
        ASSERT_TRUE(JsonValue::ToString(game.CurrentProfile()->Find("settings.last_tankid"), text)) << c.profiles;
        EXPECT_EQ(std::string(text.Data(), text.Length()), c.expected) << c.profiles;
    }
}
