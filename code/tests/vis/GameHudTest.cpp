// The HUD over a tank on the offscreen driver: the overlay told where the selected actor stands,
// the analysis labels (glyphs, hovering, single and double clicks), the space bar's fade, and a
// golden picture of test pages with the console open and the labels shown.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../support/ScratchFolder.h"
#include "../ui/GoldenImage.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "graphics/GrDevice.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "gamedb/PrototypeDb.h"
#include "platform/SysInput.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
// The backend's window record (its state, read and set by the tests).
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/sdl/SdlPlatform.h"
#endif
#include "ui/UiButton.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiScrollState.h"
#include "ui/UiSystem.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"

namespace {

const char* const kPrototypes = R"([
  {pid: "guppy", category: "population"}, {pid: "fern", category: "vegetation"},
  {pid: "rock", category: "decoration", subcategory: "rock"},
  {pid: "backdrop", category: "decoration", subcategory: "back"},
  {pid: "pill", category: "medication"}, {pid: "heater", category: "hardware"},
  {pid: "shell", category: "decoration", subcategory: 7}
])";
const char* const kInventory = R"([
  {id: 1, pid: "guppy", sim: {OCOND: 1}}, {id: 2, pid: "fern"}, {id: 3, pid: "rock"},
  {id: 4, pid: "backdrop"}, {id: 5, pid: "pill"}, {id: 6, pid: "heater"}, {id: 7, pid: "shell"},
  {id: 8, pid: "guppy", sim: {OCOND: 0}}
])";
const int kActors = 8;

class GameHudTest : public ::testing::Test {
protected:
    // The window size the renderer starts with (the game's default unless a test says otherwise).
    virtual void WindowSize() {}

    void SetUp() override {
        UseOffscreenVideo();
        root = scratch.Path();
        ASSERT_FALSE(root.empty());
        SetEnvironment("XDG_CONFIG_HOME", root);
        fs = SharedRef(new FsMountTable);
        fs.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        fs.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        fs.As<FsSystem>()->Mount("test", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/vis/documents"))), "");
        SetCurrentFsSystem(fs.As<FsSystem>());
        // As the game's start-up does: page handles find documents, pages their fonts.
        UiScriptResource::RegisterFinder();
        UiFontmap::RegisterFinder();
        game.LinkDatabases();
        g_prototypeDb.SetDocument(JsonOf(kPrototypes));
        game.inventoryDb.SetDocument(JsonOf(kInventory));
        game.presentation = &renderer;
        game.ReadWindowSettings();   // no platform: 1280 x 720
        WindowSize();
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
        ui = GameHud::Ui();
        renderer.Window()->state.timer = 0;   // the pump runs no frames: each test draws its own
        // The new window's own events first: on Windows, taking the focus sets the keyboard's state
        // from the display's, which would undo a key a test pressed before.
        SysTestPumpPass();
        game.uipage.SetPath(String(), 3);      // no main page over the labels (the HUD starts the game's own)
        game.uioverlay.SetPath(String("/test/overlay.ui"), 3);
        overlay = dynamic_cast<UiScriptResource*>(game.uioverlay.Get());
        ASSERT_NE(overlay, nullptr);
        overlay->Load();
        ASSERT_EQ(overlay->State(), kState_LoadSuccess) << overlay->root.error.CStr();
    }
    void TearDown() override {
        g_selectedactor = nullptr;
        game.PointReference(game.selectedactor, nullptr);
        renderer.ShutdownRenderer();
        g_analysisfade = 0.0f;
        g_consoleopen = false;
        VisConsole() = VisConsoleState();   // closed, and not remembered as open for the next test
        game.presentation = nullptr;
        game.inventoryDb.Reset();
        g_prototypeDb.Reset();
        SetCurrentFsSystem(nullptr);
    }

    // A stand-in tank of the inventory's items, attached; actor i stands at x = -0.8 + 0.2 i, y 0, z 0.5,
    // which the identity projection puts at UI point (6.4 (i + 1), 18).
    GameTankView* AttachTank() {
        std::string items;
        for (int i = 1; i <= kActors; ++i)
            items += (i > 1 ? ", " : "") + std::to_string(i);
        JsonValue tank = JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}, items: [" + items + "]}");
        GameTankView* view = new GameHeadlessTankView(tank);   // plain actors placed by hand
        for (uint32_t i = 0; i < view->ActorViewCount(); ++i)
            view->ActorViewAt(i)->SetPose(Vec3{-0.8f + 0.2f * float(i), 0.0f, 0.5f}, Quat{0.0f, 0.0f, 0.0f, 1.0f});
        renderer.AttachTank(view);
        return view;
    }
    static float LabelX(int i) { return 6.4f * float(i + 1); }
    // One HUD frame seen through viewProjection, into the renderer's queue (not executed).
    void HudFrame() {
        UiCanvas* canvas = GameHud::Canvas();
        canvas->SetViewport(game.windowWidth, game.windowHeight);
        canvas->SetViewProjection(viewProjection);
        renderer.Queue().Reset();
        GameHud::DrawFrame(game, &renderer.Queue());
    }
    // A number the overlay document holds.
    double OverlayNumber(const char* name) {
        const int32_t index = overlay->root.MemberIndex(StringView(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? -1.0 : overlay->root.module.Members()[uint32_t(index)]->ToNumber();
    }
    std::string OverlayText(const char* name) {
        const int32_t index = overlay->root.MemberIndex(StringView(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? "" : overlay->root.module.Members()[uint32_t(index)]->ToString().CStr();
    }
    WindowEvent MouseAt(int32_t type, float uiX, float uiY) {
        WindowEvent event = {};
        event.type = type;
        event.key = type == kEvent_MouseMove ? 0 : kKey_LeftButton;
        event.x = uiX * g_uiUnits.unit;
        event.y = game.windowHeight - uiY * g_uiUnits.unit;
        return event;
    }
    // A press and release at the UI point; the click is seen in the second frame after the release.
    void Click(float uiX, float uiY, bool twice) {
        renderer.OnEvent(MouseAt(kEvent_MouseMove, uiX, uiY));
        for (int round = 0; round < (twice ? 2 : 1); ++round) {
            renderer.OnEvent(MouseAt(round ? kEvent_DoubleClick : kEvent_ButtonDown, uiX, uiY));
            HudFrame();
            renderer.OnEvent(MouseAt(kEvent_ButtonUp, uiX, uiY));
            HudFrame();
            HudFrame();
        }
    }

    ScratchFolder scratch{"gamehud"};
    std::string root;
    SharedRef fs;
    Game& game = GameInstance();
    VisRenderer renderer{game};
    UiSystem* ui = nullptr;
    UiScriptResource* overlay = nullptr;
    Mat4 viewProjection = [] {
        Mat4 m;
        m.SetScaledIdentity(1.0f);
        return m;
    }();
};

TEST_F(GameHudTest, StatusGlyphsByCategoryAndSubcategory) {
    const struct {
        int32_t category;
        const char* subcategory;
        const char* glyph;   // null: no label
        Vec4 colour;
    } rows[] = {
        {1, "", "&#xf081;", {0.4f, 0.7f, 1.0f, 1.0f}},
        {2, "rock", "&#xf082;", {0.5f, 1.0f, 0.4f, 1.0f}},
        {3, "rock", "&#xf0b1;", {0.8f, 0.8f, 0.8f, 1.0f}},
        {3, "wood", "&#xf0b2;", {0.8f, 0.5f, 0.4f, 1.0f}},
        {3, "prop", "&#xf083;", {0.7f, 0.4f, 1.0f, 1.0f}},
        {3, "back", nullptr, {}},
        {3, "ground", nullptr, {}},
        {3, "", "&#xf083;", {0.8f, 0.8f, 0.8f, 1.0f}},
        {3, "Rock", "&#xf083;", {0.8f, 0.8f, 0.8f, 1.0f}},   // compared exactly
        {5, "", "&#xf085;", {0.8f, 0.8f, 0.8f, 1.0f}},
        {4, "", nullptr, {}},
        {0, "", nullptr, {}},
        {6, "", nullptr, {}},
    };
    for (const auto& row : rows) {
        const char* glyph = nullptr;
        Vec4 colour = {-1.0f, -1.0f, -1.0f, -1.0f};
        const bool labelled = GameHud::StatusGlyph(row.category, StringView(row.subcategory), glyph, colour);
        EXPECT_EQ(labelled, row.glyph != nullptr) << row.category << " " << row.subcategory;
        if (!labelled || !row.glyph)
            continue;
        EXPECT_STREQ(glyph, row.glyph) << row.category << " " << row.subcategory;
        EXPECT_EQ(colour.x, row.colour.x);
        EXPECT_EQ(colour.y, row.colour.y);
        EXPECT_EQ(colour.z, row.colour.z);
        EXPECT_EQ(colour.w, row.colour.w);
    }
}

TEST_F(GameHudTest, OverlayToldWhereTheSelectedActorStands) {
    GameTankView* tank = AttachTank();
    GameActorView* actor = tank->ActorViewAt(0);
    HudFrame();
    EXPECT_EQ(OverlayNumber("calls"), 0.0) << "nothing selected";
    g_selectedactor = actor;
    const struct {
        Vec3 position;
        float w;            // the projection's w row scale
        bool called;
        double x, y;        // UI units
    } rows[] = {
        {{0.5f, -0.5f, 0.25f}, 1.0f, true, 48.0, 9.0},
        {{-1.0f, 1.0f, 0.999f}, 1.0f, true, 0.0, 36.0},
        {{0.5f, -0.5f, 0.0f}, 1.0f, false, 0, 0},      // on the near plane
        {{0.5f, -0.5f, 1.0f}, 1.0f, false, 0, 0},      // on the far plane
        {{0.5f, -0.5f, -0.5f}, 1.0f, false, 0, 0},     // behind the camera
        {{0.5f, -0.5f, 1.5f}, 2.0f, true, 40.0, 13.5},  // divided by w
        {{0.5f, -0.5f, 0.5f}, -1.0f, false, 0, 0},     // negative w
    };
    for (const auto& row : rows) {
        viewProjection.SetScaledIdentity(1.0f);
        viewProjection.At(3, 3) = row.w;
        actor->SetPose(row.position, Quat{0.0f, 0.0f, 0.0f, 1.0f});
        const double before = OverlayNumber("calls");
        HudFrame();
        EXPECT_EQ(OverlayNumber("calls"), before + (row.called ? 1.0 : 0.0)) << row.position.z << " w " << row.w;
        if (!row.called)
            continue;
        EXPECT_NEAR(OverlayNumber("cx"), row.x, 1e-4);
        EXPECT_NEAR(OverlayNumber("cy"), row.y, 1e-4);
        EXPECT_EQ(OverlayText("seen"), "/test/overlay.ui") << "the overlay's own handle comes first";
    }
}

TEST_F(GameHudTest, LabelsFollowTheFadeAndTheMouse) {
    GameTankView* tank = AttachTank();
    // Which actors carry a label: none for the back decoration and the medication.
    const bool labelled[kActors] = {true, true, true, false, false, true, true, true};
    for (float fade : {1.0f, 0.0f}) {
        for (int i = 0; i < kActors; ++i) {
            g_analysisfade = fade;
            renderer.OnEvent(MouseAt(kEvent_MouseMove, LabelX(i), 18.0f));
            HudFrame();
            GameActorView* expected = fade > 0.0f && labelled[i] ? tank->ActorViewAt(uint32_t(i)) : nullptr;
            EXPECT_EQ(g_hotactor, expected) << "actor " << i << " fade " << fade;
        }
    }
    // Beside the labels nothing is hot.
    g_analysisfade = 1.0f;
    renderer.OnEvent(MouseAt(kEvent_MouseMove, LabelX(0), 25.0f));
    HudFrame();
    EXPECT_EQ(g_hotactor, nullptr);
}

// A sign held up with the space bar covers neither the hovered item's name nor the top bar with
// its clock nor an open panel: another item's sign there is left out, the item's own moves above.
TEST_F(GameHudTest, SignsKeepClearOfTheNameTheTopBarAndOpenPanels) {
    GameActorView* named = AttachTank()->ActorViewAt(0);
    SignClearance clear;
    clear.namedActor = named;
    const float name[4] = {10.0f, 9.8f, 16.0f, 10.7f};
    std::copy(name, name + 4, clear.name);
    clear.panels.push_back({0.0f, 33.8f, 64.0f, 36.0f});   // the top bar, the clock in it
    clear.panels.push_back({44.0f, 9.0f, 63.5f, 33.0f});   // an open info panel
    clear.panels.push_back({0.5f, 12.6f, 22.5f, 17.0f});   // an open quests panel above the name
    const struct {
        const char* what;
        Vec2 point;
        bool own;
        bool shown;
        float y0;   // the box's bottom when shown
    } rows[] = {
        {"in the open water", {30.0f, 20.0f}, false, true, 19.1f},
        {"another item's over the name", {12.0f, 10.2f}, false, false, 0.0f},
        {"another item's just below the name", {12.0f, 8.8f}, false, true, 7.9f},
        {"its own over its name, moved above it and below the quests panel", {10.0f, 10.0f}, true, true, 10.7f},
        {"under the clock", {27.0f, 34.5f}, false, false, 0.0f},
        {"just below the top bar", {27.0f, 32.8f}, false, true, 31.9f},
        {"reaching into the info panel", {43.5f, 20.0f}, false, false, 0.0f},
        {"beside the info panel", {43.0f, 20.0f}, false, true, 19.1f},
        {"inside the quests panel", {5.0f, 14.0f}, false, false, 0.0f},
    };
    for (const auto& row : rows) {
        float box[4];
        const bool shown = GameHud::PlaceSign(row.point, 0.9f, row.own, clear, box);
        EXPECT_EQ(shown, row.shown) << row.what;
        if (!shown || !row.shown)
            continue;
        EXPECT_NEAR(box[0], row.point.x - 0.9f, 1e-5f) << row.what;
        EXPECT_NEAR(box[1], row.y0, 1e-5f) << row.what;
        EXPECT_NEAR(box[3] - box[1], 1.8f, 1e-5f) << row.what;
    }
    // Moved above a name that stands right under a panel, the sign would cover the panel: left out.
    clear.name[1] = 10.0f;
    clear.name[3] = 11.0f;
    float box[4];
    EXPECT_FALSE(GameHud::PlaceSign(Vec2{10.0f, 10.5f}, 0.9f, true, clear, box));
    // Without a named item the name's old box no longer counts.
    clear.namedActor = nullptr;
    EXPECT_TRUE(GameHud::PlaceSign(Vec2{12.0f, 10.2f}, 0.9f, false, clear, box));
}

// The same in a frame: the overlay's visible panel and the name written in the frame before.
TEST_F(GameHudTest, SignsLeaveOutWhatThePagesAndTheNameCover) {
    GameTankView* tank = AttachTank();
    g_analysisfade = 1.0f;
    const auto hotAt = [&](float x, float y, const float* name) {
        renderer.OnEvent(MouseAt(kEvent_MouseMove, x, y));
        if (name)
            GameHud::NoteNameBox(tank->ActorViewAt(1), name);
        HudFrame();
        if (name)
            GameHud::NoteNameBox(tank->ActorViewAt(1), name);
        HudFrame();
        return g_hotactor;
    };
    // The test overlay's panel spans x 44 .. 62, y 30 .. 34: actor 0 at UI (48, 32) is under it.
    GameActorView* first = tank->ActorViewAt(0);
    first->SetPose(Vec3{0.5f, 32.0f / 18.0f - 1.0f, 0.5f}, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(hotAt(48.0f, 32.0f, nullptr), nullptr) << "a sign under an open panel";
    first->SetPose(Vec3{0.5f, 20.0f / 18.0f - 1.0f, 0.5f}, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(hotAt(48.0f, 20.0f, nullptr), first) << "the same sign in the open";
    // Actor 1's name, written from its centre (12.8, 18) to the right, runs over actor 2's sign at
    // (19.2, 18): that sign is left out, actor 1's own stands above its name.
    const float name[4] = {12.8f, 17.8f, 20.0f, 18.5f};
    EXPECT_EQ(hotAt(LabelX(2), 18.0f, name), nullptr);
    EXPECT_EQ(hotAt(LabelX(1), 18.0f, name), nullptr);
    EXPECT_EQ(hotAt(LabelX(1), 19.4f, name), tank->ActorViewAt(1));
    EXPECT_EQ(hotAt(LabelX(2), 18.0f, nullptr), tank->ActorViewAt(2)) << "once no name is written";
}

TEST_F(GameHudTest, ClickingALabelSelectsItsActor) {
    GameTankView* tank = AttachTank();
    g_analysisfade = 1.0f;
    HudFrame();
    // A single click opens the context status.
    Click(LabelX(2), 18.0f, false);
    EXPECT_EQ(g_selectedactor, tank->ActorViewAt(2));
    EXPECT_EQ(OverlayNumber("opened"), 1.0);
    EXPECT_EQ(OverlayNumber("infos"), 0.0);
    // A double click opens the info panel.
    Click(LabelX(0), 18.0f, true);
    EXPECT_EQ(g_selectedactor, tank->ActorViewAt(0));
    EXPECT_EQ(OverlayNumber("infos"), 1.0);
    // Without the fade there is nothing to click.
    g_analysisfade = 0.0f;
    Click(LabelX(1), 18.0f, false);
    EXPECT_EQ(g_selectedactor, tank->ActorViewAt(0));
}

TEST_F(GameHudTest, PressedActorsLastWhileTheirButtonIsDown) {
    GameActorView* actor = AttachTank()->ActorViewAt(0);
    const struct {
        int32_t button;   // held through the frame; 0 none
        bool keepsLeft, keepsRight;
    } rows[] = {{0, false, false}, {kKey_LeftButton, true, false}, {kKey_RightButton, false, true}};
    for (const auto& row : rows) {
        g_activeactor = g_activeactorR = actor;
        WindowEvent press = MouseAt(kEvent_ButtonDown, 30.0f, 8.0f);   // where nothing is drawn
        press.key = row.button;
        if (row.button)
            renderer.OnEvent(press);
        HudFrame();
        EXPECT_EQ(g_activeactor, row.keepsLeft ? actor : nullptr) << row.button;
        EXPECT_EQ(g_activeactorR, row.keepsRight ? actor : nullptr) << row.button;
        press.type = kEvent_ButtonUp;
        if (row.button)
            renderer.OnEvent(press);
        HudFrame();
        HudFrame();
    }
}

TEST_F(GameHudTest, SpaceBarHeldRaisesTheFade) {
    const struct {
        const char* step;
        float dt;
        float fade;
    } steps[] = {
        {"down", 0.25f, 0.5f}, {"held", 0.375f, 1.0f}, {"up", 0.25f, 0.5f}, {"released", 0.125f, 0.25f},
    };
    for (const auto& step : steps) {
        if (std::strcmp(step.step, "down") == 0)
            SysTestPostKey(renderer.Window(), "Space", 0, " ", false);
        else if (std::strcmp(step.step, "up") == 0)
            SysTestPostKeyUp(renderer.Window(), "Space");
        SysTestPumpPass();
        GameHud::Tick(step.dt);
        EXPECT_FLOAT_EQ(g_analysisfade, step.fade) << step.step;
    }
}

// The log view spans the widest log line: lines added after it was first drawn widen it, a
// shorter one keeps it, and after a clear only the new lines count.
TEST_F(GameHudTest, LogViewSpansTheWidestLine) {
    g_consoleopen = true;
    VisConsole().position = 0.0f;
    Log* log = Log::Global();
    ASSERT_NE(log, nullptr);
    const auto append = [&](bool clear, size_t length) {
        ASSERT_TRUE(log->EnterWrite());
        if (clear)
            log->Clear();
        log->Append(1025, String(std::string(length, 'x').c_str()));
        log->Leave();
    };
    // The content's width: the horizontal window pushed to the far right and clamped there.
    const auto width = [&] {
        VisConsoleLogScroll().hPosition = 1e9f;
        HudFrame();
        return VisConsoleLogScroll().hPosition + VisConsoleLogScroll().hHalfExtent;
    };
    append(true, 10);
    EXPECT_EQ(width(), 0.0f) << "narrower than the view";
    append(false, 300);
    const float wide = width();
    EXPECT_GT(wide, 64.0f);
    append(false, 600);
    const float wider = width();
    EXPECT_GT(wider, 1.5f * wide);
    append(false, 20);
    EXPECT_EQ(width(), wider);
    append(true, 300);
    EXPECT_EQ(width(), wide) << "a clear forgets the lines before it";
    append(true, 10);
    EXPECT_EQ(width(), 0.0f);
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Leave();
}

// The log view's shade ends where its lines end, a row per line and one for the horizontal bar, so
// that with a short log the top of the window (the pages' top bar, the tooltips) stays in sight;
// however long the log, its top four units do.
TEST_F(GameHudTest, LogViewEndsWhereItsLinesEnd) {
    g_consoleopen = true;
    VisConsole().position = 0.0f;
    Log* log = Log::Global();
    ASSERT_NE(log, nullptr);
    const float W = g_uiUnits.width, H = g_uiUnits.height;
    const struct {
        uint32_t lines;
        size_t length;   // of each line
        float top;       // of the view, 6 + its height
    } rows[] = {
        {3, 10, 9.0f},
        {3, 600, 10.0f},    // wider than the view: a row more for the horizontal bar
        {1, 10, 7.0f},
        {500, 10, H - 4.0f},
        {500, 600, H - 4.0f},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(log->EnterWrite());
        log->Clear();
        for (uint32_t i = 0; i < row.lines; ++i)
            log->Append(1025, String(std::string(row.length, 'x').c_str()));
        log->Leave();
        HudFrame();
        const float* view = VisConsoleLogScroll().rect;
        EXPECT_EQ(view[0], 0.0f) << row.lines << " x " << row.length;
        EXPECT_EQ(view[1], 6.0f) << row.lines << " x " << row.length;
        EXPECT_EQ(view[2], W) << row.lines << " x " << row.length;
        EXPECT_NEAR(view[3], row.top, 1e-4f) << row.lines << " x " << row.length;
    }
    // The newest line stands right above the bar, the oldest at the view's top.
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Append(1025, String("oldest"));
    log->Append(1025, String("newest"));
    log->Leave();
    HudFrame();
    float oldest[4], newest[4];
    VisConsoleLogScroll().LineRect(0, oldest);
    VisConsoleLogScroll().LineRect(1, newest);
    EXPECT_NEAR(newest[1], 6.0f, 1e-4f);
    EXPECT_NEAR(oldest[3], 8.0f, 1e-4f);
    // Without lines there is nothing to shade.
    EXPECT_EQ(VisConsoleLogViewHeight(0, 0.0f, W, H), 0.0f);
    EXPECT_EQ(VisConsoleLogViewHeight(0, 100.0f, W, H), 0.0f);
    EXPECT_EQ(VisConsoleLogViewHeight(20, 0.0f, W, 8.0f), 0.0f) << "a window too low for a log view";
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Leave();
}

// Once F10 closes the console, its log view is gone and the bar sliding out over the bottom of the
// window no longer takes the mouse: a click on the page's button there reaches it at any moment of
// the slide. The input line gives the keyboard back once the bar is gone, so the space bar raises
// the analysis fade again.
TEST_F(GameHudTest, AClosedConsoleLeavesTheMouseAndKeysToTheHud) {
    game.uipage.SetPath(String("/test/carebar.ui"), 3);
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    page->Load();
    ASSERT_EQ(page->State(), kState_LoadSuccess) << page->root.error.CStr();
    UiButton* feed = dynamic_cast<UiButton*>(page->root.firstChild);
    ASSERT_NE(feed, nullptr);
    Log* log = Log::Global();
    ASSERT_TRUE(log && log->EnterWrite());
    log->Append(1025, String(std::string(400, 'x').c_str()));   // wide: the log view scrolls sideways
    log->Leave();
    // Press and release over the button; whether the second frame after the release (the first
    // one still sees the button held) saw the click.
    const auto clicks = [&] {
        renderer.OnEvent(MouseAt(kEvent_MouseMove, 4.0f, 1.5f));
        renderer.OnEvent(MouseAt(kEvent_ButtonDown, 4.0f, 1.5f));
        HudFrame();
        renderer.OnEvent(MouseAt(kEvent_ButtonUp, 4.0f, 1.5f));
        HudFrame();
        HudFrame();
        const bool clicked = feed->clicked.ToBool();
        HudFrame();
        return clicked;
    };
    EXPECT_TRUE(clicks()) << "the console closed";
    // Frames after F10 closes the console: the bar over the button, sliding over it, gone.
    for (int closedFor : {0, 5, 12, 20, 30, 60}) {
        g_consoleopen = true;
        for (int i = 0; i < 80; ++i)
            HudFrame();
        EXPECT_FALSE(clicks()) << "the open console's input line lies over the button";
        EXPECT_NE(ui->focusId, 0u) << "the input line holds the keyboard";
        g_consoleopen = false;
        for (int i = 0; i < closedFor; ++i)
            HudFrame();
        EXPECT_TRUE(clicks()) << closedFor << " frames after closing, at " << VisConsole().position;
        VisConsole().position = -7.0f;
    }
    // Clicked into the input line, closed, left alone: the keyboard comes back with the bar gone.
    g_consoleopen = true;
    for (int i = 0; i < 80; ++i)
        HudFrame();
    renderer.OnEvent(MouseAt(kEvent_MouseMove, 32.0f, 2.5f));
    renderer.OnEvent(MouseAt(kEvent_ButtonDown, 32.0f, 2.5f));
    HudFrame();
    renderer.OnEvent(MouseAt(kEvent_ButtonUp, 32.0f, 2.5f));
    HudFrame();
    ASSERT_NE(ui->focusId, 0u);
    g_consoleopen = false;
    for (int i = 0; i < 5; ++i)
        HudFrame();
    EXPECT_NE(ui->focusId, 0u) << "the bar still slides out with its line";
    for (int i = 0; i < 20; ++i)
        HudFrame();
    EXPECT_EQ(ui->focusId, 0u) << "the bar gone at " << VisConsole().position;
    SysTestPostKey(renderer.Window(), "Space", 0, " ", false);
    SysTestPumpPass();
    g_analysisfade = 0.0f;   // from here on (the Win32 window's own timer may have ticked in the pump)
    GameHud::Tick(0.25f);
    EXPECT_FLOAT_EQ(g_analysisfade, 0.5f);
    SysTestPostKeyUp(renderer.Window(), "Space");
    SysTestPumpPass();
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Leave();
}

// F10 opens the console ready to type: its input line takes the keyboard as soon as its bar is
// drawn, and what is typed reaches the line without a click into it, letters beyond ASCII too.
TEST_F(GameHudTest, OpeningTheConsoleGivesItsInputLineTheKeyboard) {
    const auto type = [&](std::initializer_list<int32_t> characters) {
        for (int32_t c : characters) {
            WindowEvent key = {};
            key.type = kEvent_KeyDown;
            key.character = c;
            renderer.OnEvent(key);
        }
        HudFrame();
    };
    g_consoleopen = true;
    HudFrame();
    EXPECT_EQ(ui->focusId, 0u) << "no bar yet at " << VisConsole().position;
    HudFrame();
    ASSERT_GT(VisConsole().position, -6.0f);
    EXPECT_EQ(ui->focusId, 0x2000002u) << "the bar's input line (2)";
    type({'M', 'a', 'r', 'a', ' ', 214, 'l'});
    EXPECT_STREQ(VisConsole().line, "Mara &#214;l");
    g_consoleopen = false;
    for (int i = 0; i < 30; ++i)
        HudFrame();
    EXPECT_EQ(ui->focusId, 0u);
    type({'x'});
    EXPECT_STREQ(VisConsole().line, "Mara &#214;l") << "a closed console reads no keys";
    g_consoleopen = true;
    HudFrame();
    HudFrame();
    EXPECT_EQ(ui->focusId, 0x2000002u) << "opened again";
    type({'u', 'n', 'd'});
    EXPECT_STREQ(VisConsole().line, "Mara &#214;lund") << "typing goes on at the end of the line";
    VisConsole().line[0] = 0;
    VisConsole().caret = 0;
}

// A line with letters beyond ASCII reaches the script, the log and the program's output as UTF-8
// text, as typed: the field's references do not show through.
TEST_F(GameHudTest, EnteredLettersReachTheScriptAndTheLogAsTyped) {
    g_consoleopen = true;
    HudFrame();
    HudFrame();
    ASSERT_EQ(ui->focusId, 0x2000002u);
    Log* log = Log::Global();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Leave();
    for (int32_t c : std::initializer_list<int32_t>{'p', 'r', 'i', 'n', 't', 'l', 'n', '(', '"', 'a', '_', 'b', ' ', 220,
                                                    0x416, '"', ')', 13}) {
        WindowEvent key = {};
        key.type = kEvent_KeyDown;
        key.character = c;
        renderer.OnEvent(key);
    }
    HudFrame();
    std::vector<std::string> lines;
    ASSERT_TRUE(log->EnterRead());
    for (uint32_t i = 0; i < log->GetLineCount(); ++i)
        if (const char* line = log->GetLine(i))
            lines.push_back(line);
    log->Leave();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> println(\"a_b \xC3\x9C\xD0\x96\")"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "a_b \xC3\x9C\xD0\x96"), lines.end()) << "the script's output";
    EXPECT_STREQ(VisConsoleHistoryEntry(VisConsoleHistoryCount() - 1), "println(\"a_b \xC3\x9C\xD0\x96\")");
    ASSERT_TRUE(log->EnterWrite());
    log->Clear();
    log->Leave();
}

// The test pages over a 640 x 360 window: the main page, the overlay, the console open over a
// log of known lines, and the analysis labels of the tank (a fish with its heart).
class GameHudPictureTest : public GameHudTest {
protected:
    void WindowSize() override {
        game.windowWidth = 640.0f;
        game.windowHeight = 360.0f;
    }
};

TEST_F(GameHudPictureTest, TestPagesWithTheConsoleOpen) {
    ASSERT_EQ(SysWindowWidth(renderer.Window()), 640u);
    game.uipage.SetPath(String("/test/page.ui"), 3);
    game.uipage.Get()->Load();
    ASSERT_EQ(game.uipage.Get()->State(), kState_LoadSuccess);
    AttachTank();
    g_analysisfade = 1.0f;
    g_consoleopen = true;
    const auto drawn = [&] {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        renderer.Device()->ClearColor(0, black);
        HudFrame();
        renderer.Queue().Sort();
        renderer.Queue().Execute();
    };
    drawn();   // what the first frame loads (the UI shader) logs before the known lines
    Log* log = Log::Global();
    ASSERT_TRUE(log && log->EnterWrite());
    log->Clear();
    for (int i = 1; i <= 12; ++i)
        log->Append(1025, String(("Log line " + std::to_string(i) + ": the quick brown fish").c_str()));
    log->Leave();
    for (int i = 0; i < 80; ++i)
        drawn();
    golden::ExpectMatchesGolden(AQUASIM_SOURCE_DIR "/code/tests/vis/golden/HudConsole.ppm",
                                golden::ReadBackRgb(640, 360), 640, 360);
}

// The labels' colours and shadows are the table's times the fade: drawn over black with the
// premultiplied blend, every pixel of a label at fade 0.5 has half the light of fade 1 (the
// window stores sRGB, so the halving is compared in linear light). Where two layers overlap (a
// heart over its glyph) the upper one covers the lower only partly at half fade, so the first
// fish's label is left out.
TEST_F(GameHudPictureTest, LabelsAtHalfFadeDrawAtHalfStrength) {
    AttachTank();
    const auto drawn = [&](float fade) {
        g_analysisfade = fade;
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        renderer.Device()->ClearColor(0, black);
        HudFrame();
        renderer.Queue().Sort();
        renderer.Queue().Execute();
        return golden::ReadBackRgb(640, 360);
    };
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto encoded = [](double l) {
        const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
        return int(std::lround(c * 255.0));
    };
    drawn(0.0f);   // what the first frame loads (the UI shader) happens before the pictures
    const std::vector<uint8_t> none = drawn(0.0f), full = drawn(1.0f), half = drawn(0.5f);
    int lit = 0, off = 0;
    for (size_t k = 0; k < full.size(); ++k) {
        const float x = float((k / 3) % 640) / g_uiUnits.unit;
        if (none[k] != 0 || std::fabs(x - LabelX(0)) < 2.0f)
            continue;   // the overlay's own drawing; the first fish's heart lies over its glyph
        lit += full[k] > 32;
        off += std::abs(int(half[k]) - encoded(linear(full[k]) / 2.0)) > 2;
    }
    EXPECT_GT(lit, 100) << "the labels draw";
    EXPECT_EQ(off, 0) << "channels not at half the light";
}

}  // namespace
