// Picking and dragging on a test tank of box models, driven by the platform's synthetic mouse, wheel
// and key events on the offscreen driver: hovering, selection and clicks, placement and physics
// drags with their undo steps, the camera orbit, the drag preview and its keys, and the clean-up
// when the tank world changes. A program of its own: the tank picture test of tests_vis is
// sensitive to what ran before it in the process.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../sceneworld/WorldTestSupport.h"
#include "../support/DriverLeakSuppressions.h"
#include "../support/ScratchFolder.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "platform/SysWindow.h"
// The backend's window record (its state, read and set by the tests).
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/sdl/SdlPlatform.h"
#endif
#include "scene/render/DrInstance.h"
#include "scene/render/DrScene.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

// Box models: "box" 4 x 4 x 4 standing 0.5 above its origin; "slab" a wide flat box; "wall" a thin
// wall; the OBJ "mesh" loads as a plain mesh.
const char* const kPrototypes = R"([
  {pid: "rock", category: "decoration", subcategory: "rock", asset: "/models/box.ys", info: {name: "Rock"}},
  {pid: "stone", category: "decoration", subcategory: "rock", asset: "/models/box.ys", bioname: "Saxum"},
  {pid: "guppy", category: "population", asset: "/models/box.ys"},
  {pid: "fern", category: "vegetation", asset: "/models/box.ys"},
  {pid: "backdrop", category: "decoration", subcategory: "back", asset: "/models/wall.ys"},
  {pid: "sand", category: "decoration", subcategory: "ground", material: "sand"},
  {pid: "pill", category: "medication", asset: "/models/box.ys"},
  {pid: "bare", category: "decoration", subcategory: "rock"},
  {pid: "obj", category: "decoration", subcategory: "rock", asset: "/models/mesh.obj"},
  {pid: "lamp", category: "hardware", subcategory: "device", asset: "/models/box.ys",
   aspects: [{type: "placement-constraint", "constraint-type": "center-top"}]},
  {pid: "heater", category: "hardware", subcategory: "device", asset: "/models/box.ys",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", outward: {x: 1, y: 0, z: 0}}]},
  {pid: "pebble", category: "decoration", subcategory: "rock", asset: "/models/box.ys",
   aspects: [{type: "placement-constraint", "constraint-type": "ground", flags: "bg"}]},
  {pid: "weed", category: "vegetation", asset: "/models/box.ys", aspects: [{type: "plant-animation"}]}
])";

struct Item {
    int id;
    const char* pid;
    Vec3 at;
};

class GameHudPickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        root = scratch.Path();
        ASSERT_FALSE(root.empty());
        SetEnvironment("XDG_CONFIG_HOME", root);
        std::filesystem::create_directories(root + "/models");
        WriteScene("/models/box.ys", {0, 0, 2.5f}, {2, 2, 2});
        WriteScene("/models/slab.ys", {0, 0, -0.5f}, {3, 2, 0.5f});
        WriteScene("/models/wall.ys", {0, 0.5f, 2}, {5, 0.5f, 2});
        std::ofstream(root + "/models/mesh.obj") << "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 2 0\n"
                                                    "f 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 4 3 2\n";
        fs = SharedRef(new FsMountTable);
        FsSystem* system = fs.As<FsSystem>();
        system->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        system->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        system->Mount("test", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/vis/documents"))), "");
        system->Mount("models", SharedRef(new FsHostTree(String((root + "/models").c_str()))), "");
        SetCurrentFsSystem(system);
        UiScriptResource::RegisterFinder();
        UiFontmap::RegisterFinder();
        game.LinkDatabases();
        ground = SharedRef(new DbResource(String("/ground.json")));
        ground.As<DbResource>()->Document() = JsonOf("[{material: \"sand\", asset: \"/models/slab.ys\", width: 6, depth: 4}]");
        g_groundDb.resource = ground;
        g_prototypeDb.SetDocument(JsonOf(kPrototypes));
        game.profileDb.SetDocument(JsonOf("[{settings: {}}]"));
        game.presentation = &renderer;
        game.ReadWindowSettings();   // 1280 x 720
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
        ui = GameHud::Ui();
        renderer.Window()->state.timer = 0;
        game.uioverlay.SetPath(String("/test/overlay.ui"), 3);   // counts the info panels opened
        overlay = dynamic_cast<UiScriptResource*>(game.uioverlay.Get());
        ASSERT_NE(overlay, nullptr);
        overlay->Load();
        savedCamera = g_gameCamera;
        g_gameCamera.eye = {0.0f, -100.0f, 20.0f};
        g_gameCamera.smoothedLookAt = {0.0f, 15.0f, 20.0f};
        g_gameCamera.smoothedZoom = 1.0f;
    }
    void TearDown() override {
        renderer.AttachTank(nullptr);
        renderer.ShutdownRenderer();
        g_gameCamera = savedCamera;
        g_editormode = false;   // the tank drawing reads it before the next page step
        g_placefree = false;
        g_hotpoint = g_dragtarget = g_draggrab = Vec3{0, 0, 0};
        g_pressmouse = g_pressorbit = Vec2{0, 0};
        g_draglag = 0.0f;
        GameSetBool(game.ispaused, false);
        game.presentation = nullptr;
        game.inventoryDb.Reset();
        game.tankDb.Reset();
        game.profileDb.Reset();
        g_prototypeDb.Reset();
        g_groundDb.Reset();
        ground.Reset();
        SetCurrentFsSystem(nullptr);
    }

    // A native scene of one closed box proxy (centre c, half sizes h) at path under the temporary folder.
    void WriteScene(const std::string& path, Vec3 c, Vec3 h) {
        SharedRef scene = OneNodeScene({BoxProxy(c, h)});
        scene.As<DrScene>()->bounds = Box3{c - h, c + h};
        SharedRef stream(new MemoryStream(1u << 16));
        scene.As<DrScene>()->Write(stream);
        MemoryStream* memory = stream.As<MemoryStream>();
        std::ofstream out(root + path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(memory->Data()), memory->Tell());
    }

    // A 60 x 40 x 30 tank of the items, shown, with the page (the editor page unless told).
    VisTank& ShowTank(const std::vector<Item>& items, bool editor = true) {
        std::string inventory, ids;
        for (const Item& item : items) {
            inventory += (inventory.empty() ? "" : ", ") + std::string("{id: ") + std::to_string(item.id) +
                         ", pid: \"" + item.pid + "\", location: \"tank\", tank: 7, position: {x: " +
                         std::to_string(item.at.x) + ", y: " + std::to_string(item.at.y) + ", z: " +
                         std::to_string(item.at.z) + ", r: 1, i: 0, j: 0, k: 0}}";
            ids += (ids.empty() ? "" : ", ") + std::to_string(item.id);
        }
        const std::string tank = "{id: 7, dimensions: {width: 60, height: 40, depth: 30}, items: [" + ids + "]}";
        game.inventoryDb.SetDocument(JsonOf("[" + inventory + "]"));
        game.tankDb.SetDocument(JsonOf("[" + tank + "]"));
        VisTank* world = new VisTank(*game.tankDb.Find(7), nullptr, &game);
        renderer.AttachTank(world);
        game.uipage.SetPath(String(editor ? "/test/editor.ui" : "/test/page.ui"), 3);
        Frame();
        return *world;
    }
    GameActor* Actor(VisTank& tank, int id) { return tank.FindActorRef(id).As<GameActor>(); }
    GameViewState& ViewState() { return renderer.ViewState(); }

    // One HUD frame with the main camera.
    void Frame() {
        renderer.UpdateMainCamera();
        renderer.Queue().Reset();
        GameHud::DrawFrame(game, &renderer.Queue());
    }
    // The window pixel (y down) where a world point shows.
    Vec2 PixelOf(const Vec3& p) {
        const Mat4 vp = GameHud::Canvas()->ViewProjection();
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = vp.At(r, 0) * p.x + vp.At(r, 1) * p.y + vp.At(r, 2) * p.z + vp.At(r, 3);
        const Vec2 up = GameHud::Canvas()->ToWindow(clip[0] / clip[3], clip[1] / clip[3]);
        return Vec2{up.x, game.windowHeight - up.y};
    }
    void Send(int32_t type, Vec2 pixel, int32_t key = kKey_LeftButton) {
        WindowEvent event = {};
        event.type = type;
        event.key = type == kEvent_MouseMove ? 0 : key;
        event.x = pixel.x;
        event.y = pixel.y;
        renderer.OnEvent(event);
    }
    void MoveTo(const Vec3& p) {
        mouse = PixelOf(p);
        Send(kEvent_MouseMove, mouse);
    }
    void MoveBy(float dx, float dy) {
        mouse = Vec2{mouse.x + dx, mouse.y + dy};
        Send(kEvent_MouseMove, mouse);
    }
    void Press(int32_t button = kKey_LeftButton) {
        Send(kEvent_ButtonDown, mouse, button);
        Frame();
    }
    // The release is seen in the second frame after it.
    void Release(int32_t button = kKey_LeftButton) {
        Send(kEvent_ButtonUp, mouse, button);
        Frame();
        Frame();
    }
    void Click(bool twice = false) {
        Press();
        Release();
        if (twice) {
            Send(kEvent_DoubleClick, mouse);
            Frame();
            Release();
        }
    }
    void Wheel(float notches) {
        WindowEvent event = {};
        event.type = kEvent_Wheel;
        event.wheelY = notches;
        renderer.OnEvent(event);
    }
    void Key(int32_t key, int32_t character = 0) {
        WindowEvent event = {};
        event.type = kEvent_KeyDown;
        event.key = key;
        event.character = character;
        renderer.OnEvent(event);
    }
    // Snapshots on the undo stack (its element 0 is the prototype).
    double InfoPanelsOpened() {
        const int32_t index = overlay->root.MemberIndex(StringView("infos"));
        return index < 0 ? -1.0 : overlay->root.module.Members()[uint32_t(index)]->ToNumber();
    }
    uint32_t UndoSteps() { return game.undostack.SlotCount() > 1 ? game.undostack.SlotCount() - 1 : 0; }
    std::string Location(int id) {
        const JsonValue* location = game.inventoryDb.Find(uint32_t(id))->FindMember("location");
        return location && location->IsString() ? location->StringValue().CStr() : "";
    }
    // A segment from the eye through p, twice as long as the way there.
    static Segment Towards(const Vec3& p) {
        const Vec3 eye = g_gameCamera.eye;
        return Segment{(p - eye) * 2.0f, eye};
    }

    ScratchFolder scratch{"gamehudpick"};
    std::string root;
    SharedRef fs;
    SharedRef ground;
    Game& game = GameInstance();
    VisRenderer renderer{game};
    UiSystem* ui = nullptr;
    UiScriptResource* overlay = nullptr;
    GameCamera savedCamera;
    Vec2 mouse = {0.0f, 0.0f};
};

float Distance(const Vec3& a, const Vec3& b) { return std::sqrt(Vec3::LengthSquared(a - b)); }

// The centre of a box model standing at p.
Vec3 Centre(const Vec3& p) { return p + Vec3{0.0f, 0.0f, 2.5f}; }

// Where the line from the eye through p meets the plane y = y0 (a box's front face).
Vec3 OnFront(const Vec3& p, float y0) {
    const Vec3 eye = g_gameCamera.eye;
    return eye + (p - eye) * ((y0 - eye.y) / (p.y - eye.y));
}

TEST_F(GameHudPickingTest, BackAndGroundAreNeverHovered) {
    // The ground covers the floor up to z = 10 (its model scaled by 10); the rock stands on it.
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 10}}, {2, "backdrop", {0, 30, 0}}, {3, "sand", {0, 0, 0}}});
    ASSERT_TRUE(tank.BackDecoration() && tank.GroundDecoration());
    const struct {
        Vec3 aim;
        int hot;   // item id, 0 none
    } rows[] = {
        {Centre({-10, 10, 10}), 1},
        {{20, 30, 30}, 0},   // the back wall
        {{20, 20, 0}, 0},    // the floor
        {{0, 15, 60}, 0},    // above the tank: nothing at all
    };
    for (const auto& row : rows) {
        MoveTo(row.aim);
        Frame();
        GameActorView* hot = g_hotactor;
        EXPECT_EQ(hot ? hot->ItemId() : 0, row.hot) << row.aim.x << " " << row.aim.y << " " << row.aim.z;
        EXPECT_EQ(ui->hotId, row.hot ? kVisTankViewItem : 0u);
        EXPECT_EQ(ui->hotCursor, 0);
        if (!row.hot) {
            EXPECT_EQ(Distance(g_hotpoint, {0, 0, 0}), 0.0f);
        }
    }
}

TEST_F(GameHudPickingTest, MoveCursorOverTheSelectionInTheEditor) {
    for (bool editor : {true, false}) {
        VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}, {2, "stone", {10, 10, 0}}}, editor);
        game.SetSelectedActor(Actor(tank, 1), false);
        MoveTo(Centre({10, 10, 0}));
        Frame();
        EXPECT_EQ(ui->hotCursor, 0) << "another actor";
        MoveTo(Centre({-10, 10, 0}));
        Frame();
        EXPECT_EQ(ui->hotCursor, editor ? 7 : 0);
        EXPECT_LT(Distance(g_hotpoint, OnFront(Centre({-10, 10, 0}), 8)), 1e-3f) << "the front face under the mouse";
        Press();
        EXPECT_EQ(ui->activeId, kVisTankViewItem);
        EXPECT_EQ(ui->activeCursor, editor ? 10 : 0);
        Release();
        game.CloseInfoControl();
    }
}

TEST_F(GameHudPickingTest, ClicksSelectDeselectAndOpenThePanel) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}, {2, "stone", {10, 10, 0}}}, false);
    GameActor* rock = Actor(tank, 1);
    // Press and release on one actor selects it.
    MoveTo(Centre({-10, 10, 0}));
    Click();
    EXPECT_EQ(g_selectedactor, rock);
    // A click on the water deselects.
    MoveTo({0, 15, 30});
    Click();
    EXPECT_EQ(g_selectedactor, nullptr);
    // Pressed on one actor, released over another: nothing.
    MoveTo(Centre({-10, 10, 0}));
    Press();
    MoveTo(Centre({10, 10, 0}));
    Release();
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(g_mousebutton_mode, 0);
    EXPECT_EQ(g_mousemove_mode, 0);
    // With a selection: a click on the selection deselects, on another actor selects that one.
    game.SetSelectedActor(rock, false);
    MoveTo(Centre({10, 10, 0}));
    Click();
    EXPECT_EQ(g_selectedactor, Actor(tank, 2));
    MoveTo(Centre({10, 10, 0}));
    Click();
    EXPECT_EQ(g_selectedactor, nullptr);
    // A double click opens the info panel, with or without a selection.
    for (bool selected : {false, true}) {
        if (selected)
            game.SetSelectedActor(rock, false);
        const double opened = InfoPanelsOpened();
        MoveTo(Centre({-10, 10, 0}));
        Click(true);
        EXPECT_EQ(g_selectedactor, rock);
        EXPECT_EQ(InfoPanelsOpened(), opened + 1) << selected;
        game.CloseInfoControl();
    }
}

TEST_F(GameHudPickingTest, TheWheelFocusesTheCameraOnTheSelection) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    MoveTo({0, 15, 30});
    Wheel(2);
    Frame();
    EXPECT_EQ(ViewState().focusWeight, 0.0f) << "nothing selected";
    game.SetSelectedActor(Actor(tank, 1), false);
    const struct {
        float notches, focus;
    } rows[] = {{2, 0.25f}, {3, 0.625f}, {10, 1.0f}, {-4, 0.5f}, {-10, 0.0f}};
    for (const auto& row : rows) {
        Wheel(row.notches);
        Frame();
        EXPECT_EQ(ViewState().focusWeight, row.focus) << row.notches;
    }
    Press();   // while a press belongs to the view the focus stays
    Wheel(4);
    Frame();
    EXPECT_EQ(ViewState().focusWeight, 0.0f);
    Release();
    game.CloseInfoControl();
    Frame();
    EXPECT_EQ(ViewState().focusWeight, 0.0f);
}

TEST_F(GameHudPickingTest, MedicationGoesBackAtOnce) {
    VisTank& tank = ShowTank({{1, "pill", {0, 15, 0}}});
    game.SetSelectedActor(Actor(tank, 1), false);
    Frame();
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(Location(1), "container");
    EXPECT_FALSE(tank.FindActorRef(1));
}

TEST_F(GameHudPickingTest, OrbitLimitsAndTumbleInvert) {
    const struct {
        bool invert;
        float dx, dy;   // pixels, y down
        float yaw, pitch;
    } rows[] = {
        {false, 50, 0, 0.5f, 0.0f},    {false, 500, 0, 0.9f, 0.0f},  {false, -500, 0, -0.9f, 0.0f},
        {false, 0, 100, 0.0f, -0.4f},  {false, 0, -300, 0.0f, 1.1f}, {false, 0, -50, 0.0f, 0.5f},
        {true, 50, -50, -0.5f, -0.4f}, {true, -500, 30, 0.9f, 0.3f},
    };
    ShowTank({});
    for (const auto& row : rows) {
        game.profileDb.ItemAt(0)->SetIntAt("settings.tumble_invert", row.invert ? 1 : 0);
        ViewState().orbitYaw = ViewState().orbitPitch = 0.0f;
        MoveTo({0, 15, 20});
        Press();
        MoveBy(row.dx, row.dy);
        Frame();
        EXPECT_NEAR(ViewState().orbitYaw, row.yaw, 1e-5f) << row.dx << " " << row.dy;
        EXPECT_NEAR(ViewState().orbitPitch, row.pitch, 1e-5f) << row.dx << " " << row.dy;
        EXPECT_EQ(g_mousemove_mode, 31);
        Release();
        EXPECT_EQ(g_mousemove_mode, 0);
    }
    // The wheel alone does not start an orbit, nor does anything orbit outside the editor.
    MoveTo({0, 15, 20});
    Press();
    Wheel(1);
    Frame();
    EXPECT_EQ(g_mousemove_mode, 3);
    Release();
}

TEST_F(GameHudPickingTest, PlacementDragInTheEditorMovesTheActorAndIsOneUndoStep) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    g_draganchor = Centre(rock->position);   // the drag plane through the point under the mouse
    const uint32_t before = UndoSteps();
    MoveTo(Centre({-10, 10, 0}));
    Press();
    EXPECT_EQ(g_mousebutton_mode, 1);
    EXPECT_EQ(g_mousemove_mode, 1);
    EXPECT_LT(Distance(g_dragoffset, {0, 0, -2.5f}), 0.05f);
    MoveTo(Centre({10, 10, 0}));
    Frame();
    EXPECT_EQ(g_mousemove_mode, 11);
    ASSERT_TRUE(g_dragghost);
    EXPECT_TRUE(g_placefree);
    EXPECT_EQ(Distance(rock->position, {-10, 10, 0}), 0.0f) << "only the preview moves while held";
    Release();
    EXPECT_FALSE(g_dragghost);
    EXPECT_EQ(g_mousemove_mode, 0);
    EXPECT_GT(rock->position.x, 5.0f) << "landed where the preview stood";
    EXPECT_EQ(Location(1), "tank");
    EXPECT_EQ(UndoSteps(), before + 1);
    EXPECT_TRUE(renderer.StaticVoxelsDirty());
}

TEST_F(GameHudPickingTest, ADragPlaneOutOfReachAnchorsAtTheActor) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    g_draganchor = {0, -200, 20};   // the plane through it lies behind the eye
    g_dragoffset = {1, 2, 3};
    MoveTo(Centre({-10, 10, 0}));
    Press();
    ASSERT_EQ(g_mousemove_mode, 1);
    EXPECT_EQ(Distance(g_draganchor, rock->visual.As<DrInstance>()->matrix.translation), 0.0f);
    EXPECT_EQ(Distance(g_dragoffset, {0, 0, 0}), 0.0f);
    MoveTo({5, 15, 0});
    Frame();
    ASSERT_TRUE(g_dragghost);
    const Vec3 at = g_dragghost.As<DrInstance>()->matrix.translation;
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    Release();
    EXPECT_EQ(Location(1), "tank");
}

TEST_F(GameHudPickingTest, DragsOutsideTheEditorMoveNothingButPushOneUndoStep) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}}, false);
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    const uint32_t before = UndoSteps();
    MoveTo(Centre({-10, 10, 0}));
    Press();
    Frame();
    EXPECT_EQ(UndoSteps(), before) << "not moved yet";
    MoveBy(40, 0);
    Frame();
    MoveBy(40, 0);
    Frame();
    Release();
    EXPECT_FALSE(g_dragghost);
    EXPECT_EQ(Distance(rock->position, {-10, 10, 0}), 0.0f);
    EXPECT_EQ(g_selectedactor, rock) << "a drag is no click";
    EXPECT_EQ(UndoSteps(), before + 1);
}

TEST_F(GameHudPickingTest, AWheelTurnStartsAnArmedDragAndTurnsThePreview) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    g_draganchor = Centre(rock->position);
    const uint32_t before = UndoSteps();
    MoveTo(Centre({-10, 10, 0}));
    Press();
    Wheel(1);
    Frame();
    EXPECT_EQ(g_mousemove_mode, 11) << "the wheel counts as a move";
    ASSERT_TRUE(g_dragghost);
    const Mat3 m = g_dragghost.As<DrInstance>()->matrix.linear;
    // Turned by 0.1875 rad a notch: column 0 becomes (cos a, -sin a, 0).
    EXPECT_NEAR(std::atan2(-m.At(1, 0), m.At(0, 0)), 0.1875f, 1e-5f);
    EXPECT_NEAR(std::sqrt(Vec3::LengthSquared(m.Column(0))), rock->scale, 1e-5f);
    Release();
    EXPECT_EQ(UndoSteps(), before + 1);
    EXPECT_NEAR(rock->orientation.z, -std::sin(0.1875f / 2.0f), 1e-4f) << "the preview's turn is kept";
}

TEST_F(GameHudPickingTest, ReleasesLandOrSendBack) {
    const struct {
        const char* obstacle;   // pid of an actor at obstacleAt, or null
        Vec3 obstacleAt;
        Vec3 aim;
        bool placed;
        float maxY;   // the landing's y at most
    } rows[] = {
        {nullptr, {}, {5, 15, 0}, true, 15.01f},                  // on the floor
        {"stone", {10, 10, 0}, Centre({10, 10, 0}), true, 6.01f}, // just in front of a decoration
        {"stone", {10, 3, 0}, Centre({10, 3, 0}), false, 0},      // no room before it: overlapping
        {"guppy", {10, 10, 0}, Centre({10, 10, 0}), true, 8.01f}, // fish never block
        {"fern", {10, 10, 0}, Centre({10, 10, 0}), true, 8.01f},  // nor plants
        {nullptr, {}, {0, 15, 100}, false, 0},                   // above the tank: the ray misses its inside
    };
    for (const auto& row : rows) {
        std::vector<Item> items = {{1, "rock", {-10, 10, 0}}};
        if (row.obstacle)
            items.push_back({2, row.obstacle, row.obstacleAt});
        VisTank& tank = ShowTank(items);
        GameActor* rock = Actor(tank, 1);
        game.SetSelectedActor(rock, false);
        g_dragoffset = {0, 0, 0};
        const uint32_t before = UndoSteps();
        GameHud::PlacementDrag(game, tank, Towards(row.aim), true);
        EXPECT_EQ(g_placefree, row.placed) << row.aim.x << " " << row.aim.z;
        const Vec3 preview = g_dragghost ? g_dragghost.As<DrInstance>()->matrix.translation : Vec3{0, 0, 0};
        GameHud::PlacementDrag(game, tank, Towards(row.aim), false);
        EXPECT_FALSE(g_dragghost);
        EXPECT_EQ(Location(1), row.placed ? "tank" : "container") << row.aim.x << " " << row.aim.z;
        EXPECT_EQ(UndoSteps(), before) << "the drag step pushes the undo step, not the drag";
        if (!row.placed)
            continue;
        EXPECT_EQ(Distance(rock->position, preview), 0.0f);
        EXPECT_LE(rock->position.y, row.maxY);
        EXPECT_GT(rock->position.y, 2.0f) << "inside the front glass";
    }
}

TEST_F(GameHudPickingTest, ConstrainedActorsFollowTheirLineOrWallThroughTheDrag) {
    // Box models reach 2 to either side in y and from 0.5 to 4.5 above their position: on the
    // 60 x 40 x 30 tank's top line y stays in [2, 28], on a wall z in [-0.5, 35.5].
    const float nan = std::nanf("");
    const struct {
        const char* pid;
        Vec3 at;     // where it starts
        Vec3 aim;    // where the mouse goes
        Vec3 lands;  // NaN: any value
        Quat facing;
    } rows[] = {
        {"lamp", {0, 5, 30}, {12, 20, 40}, {0, nan, 40}, {0, 0, 0, 1}},          // onto the top's centre line
        {"lamp", {0, 15, 30}, {0, 60, 40}, {0, 28, 40}, {0, 0, 0, 1}},           // behind the tank: its back end
        {"heater", {-30, 10, 15}, {30, 20, 15}, {30, nan, nan}, {0, 0, 0, 1}},   // the right wall: outward +x
        {"heater", {30, 10, 15}, {-30, 20, 15}, {-30, nan, nan}, {0, 0, 1, 0}},  // the left: half round about z
        {"heater", {30, 10, 15}, {-30, 20, -3}, {-30, nan, 0}, {0, 0, 1, 0}},     // below the floor: the floor edge
    };
    for (const auto& row : rows) {
        VisTank& tank = ShowTank({{1, row.pid, row.at}});
        GameActor* actor = Actor(tank, 1);
        game.SetSelectedActor(actor, false);
        g_draganchor = Centre(actor->position);
        const uint32_t before = UndoSteps();
        MoveTo(Centre(row.at));
        Frame();
        Press();
        ASSERT_EQ(g_mousemove_mode, 1) << row.pid;
        // The ray keeps the grab's offset: aim at the point the actor's origin should follow.
        MoveTo(row.aim - g_dragoffset);
        Frame();
        EXPECT_EQ(g_mousemove_mode, 11);
        EXPECT_FALSE(g_dragghost) << row.pid << ": no preview, the actor itself moves";
        const Vec3 p = actor->position;
        const std::string at = std::string(row.pid) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                               std::to_string(p.z);
        for (int i = 0; i < 3; ++i) {
            const float want = i == 0 ? row.lands.x : i == 1 ? row.lands.y : row.lands.z;
            const float got = i == 0 ? p.x : i == 1 ? p.y : p.z;
            if (!std::isnan(want)) {
                EXPECT_NEAR(got, want, 0.01f) << at << " axis " << i;
            }
        }
        EXPECT_TRUE(p.y >= 2.0f - 1e-4f && p.y <= 28.0f + 1e-4f) << at;
        EXPECT_TRUE(p.z >= -0.5f - 1e-4f && p.z <= 40.0f + 1e-4f) << at;
        const Quat q = actor->orientation;
        EXPECT_NEAR(std::fabs(q.x * row.facing.x + q.y * row.facing.y + q.z * row.facing.z + q.w * row.facing.w), 1.0f,
                    1e-5f)
            << at;
        actor->Advance(0.0f);   // the world's step between frames brings the bounds along
        Release();
        EXPECT_EQ(g_mousemove_mode, 0);
        EXPECT_EQ(Location(1), "tank") << at;
        EXPECT_EQ(Distance(actor->position, p), 0.0f) << at << ": the release keeps the place";
        EXPECT_EQ(UndoSteps(), before + 1) << at;
        game.CloseInfoControl();
    }
}

TEST_F(GameHudPickingTest, GroundConstrainedDecorationsAreDraggedAsFreeStandingOnes) {
    VisTank& tank = ShowTank({{1, "pebble", {-10, 10, 0}}});
    GameActor* pebble = Actor(tank, 1);
    game.SetSelectedActor(pebble, false);
    g_dragoffset = {0, 0, 0};
    GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), true);
    ASSERT_TRUE(g_dragghost) << "a preview as for any decoration";
    EXPECT_TRUE(g_placefree);
    GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), false);
    EXPECT_GT(pebble->position.x, 0.0f) << "landed on the floor";
    EXPECT_EQ(Location(1), "tank");
    game.CloseInfoControl();
    // The second button drags it by physics while the game runs.
    VisTank& fresh = ShowTank({{1, "pebble", {-10, 10, 0}}});
    game.SetSelectedActor(Actor(fresh, 1), false);
    MoveTo(Centre({-10, 10, 0}));
    Frame();
    Send(kEvent_ButtonDown, mouse, kKey_RightButton);
    Frame();
    EXPECT_EQ(g_mousemove_mode, 2);
    Send(kEvent_ButtonUp, mouse, kKey_RightButton);
    Frame();
    Frame();
    game.CloseInfoControl();
    // A placing constraint only by placement.
    VisTank& again = ShowTank({{2, "heater", {-30, 10, 15}}});
    game.SetSelectedActor(Actor(again, 2), false);
    MoveTo(Centre({-30, 10, 15}));
    Frame();
    Send(kEvent_ButtonDown, mouse, kKey_RightButton);
    Frame();
    EXPECT_EQ(g_mousebutton_mode, 0);
    Send(kEvent_ButtonUp, mouse, kKey_RightButton);
    Frame();
    Frame();
}

TEST_F(GameHudPickingTest, APlantDraggedOntoTheGroundLandsOnIt) {
    // The sand's top lies at z = 10 all over the floor.
    const struct {
        bool sand;
        Vec3 aim;
        bool moves;
    } rows[] = {
        {true, {12, 20, 10}, true},    // on the ground
        {true, {-20, 5, 10}, true},    // near the front
        {true, {0, 30, 25}, false},    // the back glass above the ground: no hit
        {false, {12, 20, 0}, false},   // no ground at all
    };
    for (const auto& row : rows) {
        std::vector<Item> items = {{1, "weed", {-10, 10, row.sand ? 10.0f : 0.0f}}};
        if (row.sand)
            items.push_back({2, "sand", {0, 0, 0}});
        VisTank& tank = ShowTank(items);
        GameActor* weed = Actor(tank, 1);
        const Vec3 start = weed->position;
        game.SetSelectedActor(weed, false);
        g_dragoffset = {0, 0, 0};
        GameHud::PlacementDrag(game, tank, Towards(row.aim), true);
        EXPECT_FALSE(g_dragghost) << "plants move themselves";
        const Vec3 expected = row.moves ? row.aim : start;
        EXPECT_LT(Distance(weed->position, expected), 1e-3f) << row.aim.x << " " << row.aim.y << " " << row.aim.z;
        GameHud::PlacementDrag(game, tank, Towards(row.aim), false);
        EXPECT_EQ(Location(1), "tank");
        EXPECT_LT(Distance(weed->position, expected), 1e-3f) << "the release keeps it there";
        game.CloseInfoControl();
    }
    // Through the mouse: pressed on the plant, released over the ground, one undo step.
    VisTank& tank = ShowTank({{1, "weed", {-10, 10, 10}}, {2, "sand", {0, 0, 0}}});
    GameActor* weed = Actor(tank, 1);
    game.SetSelectedActor(weed, false);
    g_draganchor = Centre(weed->position);
    const uint32_t before = UndoSteps();
    MoveTo(Centre(weed->position));
    Press();
    ASSERT_EQ(g_mousemove_mode, 1);
    MoveTo(Vec3{10, 20, 10} - g_dragoffset);
    Frame();
    Release();
    EXPECT_EQ(g_mousemove_mode, 0);
    EXPECT_LT(std::fabs(weed->position.z - 10.0f), 0.05f) << "on the sand's top";
    EXPECT_GT(weed->position.x, 0.0f);
    EXPECT_EQ(UndoSteps(), before + 1);
}

TEST_F(GameHudPickingTest, PlacementSearchKeepsClearOfTheSideWalls) {
    VisTank& tank = ShowTank({{1, "rock", {0, 10, 0}}});
    PlacementSearch search;
    search.actor = Actor(tank, 1);
    search.ray = Segment{{60, 0, 0}, {-25, 15, 5}};   // along x from near the left wall
    search.orientation.SetScaledIdentity(1.0f);
    search.target = 1.0f;   // at x = 35: beyond the right wall
    search.penalty = 1000.0f;
    const float t = search.Minimize(0.0f, 1.0f, 16);
    const float x = -25.0f + 60.0f * t;
    EXPECT_LE(x, 28.0f) << "inside the right wall";
    EXPECT_GT(x, 20.0f) << "as near to the target as the search gets";
    EXPECT_EQ(search.sample[0][0], t);
    EXPECT_FALSE(GameHud::PlacementBlocked(*search.actor, Mat34{search.orientation, {x, 15, 5}}, 63));
    EXPECT_TRUE(GameHud::PlacementBlocked(*search.actor, Mat34{search.orientation, {29, 15, 5}}, 3));
    EXPECT_FALSE(GameHud::PlacementBlocked(*search.actor, Mat34{search.orientation, {29, 15, 5}}, 60));
}

TEST_F(GameHudPickingTest, PhysicsDragWheelMovesTheTargetInDepth) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    MoveTo(Centre({-10, 10, 0}));
    Send(kEvent_ButtonDown, mouse, kKey_RightButton);   // the second button drags by physics
    Frame();
    ASSERT_EQ(g_mousebutton_mode, 2);
    ASSERT_EQ(g_mousemove_mode, 2);
    EXPECT_LT(Distance(g_dragtarget, OnFront(Centre({-10, 10, 0}), 8)), 1e-3f);
    Mat34 world;
    rock->ComputeWorldMatrix(world);
    EXPECT_LT(Distance(Mat34::TransformPoint(world, g_draggrab), g_dragtarget), 1e-4f) << "grabbed where hit";
    const Vec3 start = g_dragtarget;
    Wheel(1);
    Frame();
    EXPECT_EQ(g_mousemove_mode, 21);
    const float r = std::fmin(rock->radius, 0.25f * tank.Depth());
    EXPECT_NEAR(Distance(g_dragtarget, start), 0.25f * r, 1e-3f);
    EXPECT_GT(g_dragtarget.y, start.y) << "away from the camera";
    Send(kEvent_ButtonUp, mouse, kKey_RightButton);
    Frame();
    Frame();
    EXPECT_EQ(g_mousemove_mode, 0);
    // A target the camera's plane cannot be reached through stays, and finite.
    g_selectedactor = rock;
    g_dragtarget = {0, -200, 20};   // behind the eye
    GameHud::PhysicsDrag(game, tank);
    EXPECT_EQ(Distance(g_dragtarget, {0, -200, 20}), 0.0f);
    EXPECT_TRUE(std::isfinite(g_draglag));
}

TEST_F(GameHudPickingTest, OutsideTheEditorAnArmedPhysicsDragHoldsItsTarget) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}}, false);
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    const uint32_t before = UndoSteps();
    MoveTo(Centre({-10, 10, 0}));
    Send(kEvent_ButtonDown, mouse, kKey_RightButton);
    Frame();
    ASSERT_EQ(g_mousemove_mode, 2);
    const Vec3 target = g_dragtarget;
    EXPECT_LT(Distance(target, OnFront(Centre({-10, 10, 0}), 8)), 1e-3f) << "held at the grab point";
    MoveBy(60, -40);
    Frame();
    Wheel(2);
    Frame();
    EXPECT_EQ(g_mousemove_mode, 21) << "the drag runs";
    EXPECT_EQ(Distance(g_dragtarget, target), 0.0f) << "but the target does not follow the mouse";
    Send(kEvent_ButtonUp, mouse, kKey_RightButton);
    Frame();
    Frame();
    EXPECT_EQ(g_mousemove_mode, 0);
    EXPECT_EQ(UndoSteps(), before + 1);
    game.CloseInfoControl();
}

TEST_F(GameHudPickingTest, PhysicsDragIsForPlainActorsWhileRunning) {
    for (int paused : {0, 1}) {
        VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
        GameSetBool(game.ispaused, paused != 0);
        game.SetSelectedActor(Actor(tank, 1), false);
        MoveTo(Centre({-10, 10, 0}));
        Send(kEvent_ButtonDown, mouse, kKey_RightButton);
        Frame();
        EXPECT_EQ(g_mousebutton_mode, paused ? 0 : 2);
        Send(kEvent_ButtonUp, mouse, kKey_RightButton);
        Frame();
        Frame();
        // With "settings.physdrag_left" the first button drags by physics, unless paused.
        game.profileDb.ItemAt(0)->SetIntAt("settings.physdrag_left", 1);
        Press();
        EXPECT_EQ(g_mousemove_mode, paused ? 1 : 2);
        Release();
        game.profileDb.ItemAt(0)->SetIntAt("settings.physdrag_left", 0);
        GameSetBool(game.ispaused, false);
    }
}

TEST_F(GameHudPickingTest, ThePreviewTurnsByArrowsAndEnter) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    // Without a preview, or without a selection, the keys do nothing.
    Key(kKey_Left);
    game.SetSelectedActor(rock, false);
    g_dragoffset = {0, 0, 0};
    GameHud::PlacementDrag(game, tank, Towards({0, 15, 0}), true);
    ASSERT_TRUE(g_dragghost);
    DrInstance* preview = g_dragghost.As<DrInstance>();
    const float step = 5.625f * float(kTestPi / 180.0);
    const struct {
        int32_t key;
        Vec3 axis;
        float angle;
    } rows[] = {
        {kKey_Left, {0, 0, 1}, -step}, {kKey_Right, {0, 0, 1}, step},
        {kKey_Down, {1, 0, 0}, step},  {kKey_Up, {1, 0, 0}, -step},
    };
    for (const auto& row : rows) {
        preview->matrix.linear.SetScaledIdentity(1.0f);
        Key(row.key);
        const Mat3 expected = AxisRotation(row.axis, row.angle);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(preview->matrix.linear.m[k], expected.m[k], 1e-5f) << row.key << " " << k;
    }
    preview->matrix.linear = AxisRotation({0, 0, 1}, 1.0f);
    Key(0, 13);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(preview->matrix.linear.m[k], k % 4 == 0 ? rock->scale : 0.0f);
    game.CloseInfoControl();
    preview->matrix.linear = AxisRotation({0, 0, 1}, 1.0f);
    Key(kKey_Right);
    Key(0, 13);
    EXPECT_NEAR(preview->matrix.linear.At(1, 0), std::sin(1.0f), 1e-6f) << "no selection: untouched";
}

TEST_F(GameHudPickingTest, ADragEndingWithoutSelectionDropsThePreview) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    g_draganchor = Centre(rock->position);
    MoveTo(Centre({-10, 10, 0}));
    Press();
    MoveTo({0, 15, 0});
    Frame();
    ASSERT_TRUE(g_dragghost);
    Key(0, 27);   // Escape
    EXPECT_EQ(g_selectedactor, nullptr);
    Release();
    EXPECT_FALSE(g_dragghost);
    EXPECT_EQ(g_mousemove_mode, 0);
    EXPECT_EQ(Distance(rock->position, {-10, 10, 0}), 0.0f);
}

TEST_F(GameHudPickingTest, AnotherTankOrNoneClearsTheInteraction) {
    for (bool none : {false, true}) {
        VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
        game.SetSelectedActor(Actor(tank, 1), false);
        MoveTo(Centre({-10, 10, 0}));
        Press();
        MoveTo({0, 15, 0});
        Frame();
        ASSERT_TRUE(g_dragghost);
        ASSERT_FALSE(g_undosnapshot.IsNil());
        MoveTo({0, 15, 100});   // over nothing of either tank
        if (none)
            renderer.AttachTank(nullptr);
        else
            ShowTank({{5, "stone", {0, 10, 0}}});
        EXPECT_EQ(g_selectedactor, nullptr);
        EXPECT_EQ(g_hotactor, nullptr);
        EXPECT_EQ(g_activeactor, nullptr);
        EXPECT_EQ(g_activeactorR, nullptr);
        EXPECT_FALSE(g_dragghost);
        EXPECT_EQ(g_mousebutton_mode, 0);
        EXPECT_EQ(g_mousemove_mode, 0);
        EXPECT_TRUE(g_undosnapshot.IsNil());
        Release();   // nothing left to finish
    }
}

// The interaction's references are counted: an actor its world lets go while it is hot, pressed and
// selected stays alive and readable for them, and each reference lets it go as the frame, the
// buttons and the selection say.
TEST_F(GameHudPickingTest, TheInteractionKeepsAnActorItsWorldLetsGo) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}, {2, "stone", {10, 10, 0}}});
    MoveTo({0, 15, 100});   // over nothing
    Frame();
    SharedRef watch(Actor(tank, 1));   // the test's own reference, to read the count
    const int32_t alone = watch->RefCount();
    g_hotactor = g_activeactor = g_activeactorR = g_selectedactor = Actor(tank, 1);
    EXPECT_EQ(watch->RefCount(), alone + 4);
    g_selectedactor = g_selectedactor.Get();   // the held actor assigned again stays held once
    EXPECT_EQ(watch->RefCount(), alone + 4);

    tank.RemoveActorById(1);   // past the game, which would drop the references first
    ASSERT_EQ(tank.FindActor(1), nullptr);
    const int32_t held = watch->RefCount();
    EXPECT_EQ(g_selectedactor->ItemId(), 1);
    Frame();   // the hot actor goes at the frame's start, the pressed ones with their buttons up
    EXPECT_EQ(g_hotactor, nullptr);
    EXPECT_EQ(g_activeactor, nullptr);
    EXPECT_EQ(g_activeactorR, nullptr);
    EXPECT_EQ(watch->RefCount(), held - 3);
    game.CloseInfoControl();
    EXPECT_EQ(g_selectedactor, nullptr);
    EXPECT_EQ(watch->RefCount(), held - 4);

    // A world that goes while its actor is selected leaves the selection readable until released.
    game.tankDb.SetDocument(JsonOf("[{id: 8, dimensions: {width: 60, height: 40, depth: 30}, items: [2]}]"));
    SharedRef other(new VisTank(*game.tankDb.Find(8), nullptr, &game));
    g_selectedactor = other.As<VisTank>()->FindActor(2);
    ASSERT_NE(g_selectedactor, nullptr);
    other.Reset();
    EXPECT_EQ(g_selectedactor->ItemId(), 2);
    EXPECT_EQ(g_selectedactor->Counted()->RefCount(), 1);
    g_selectedactor.Reset();
}

TEST_F(GameHudPickingTest, PreviewsComeFromTheAssetOfAnyKind) {
    const struct {
        const char* pid;
        const char* kind;   // null: no preview
    } rows[] = {{"rock", "DrSceneInstance"}, {"obj", "DrMeshInstance"}, {"bare", nullptr}};
    for (const auto& row : rows) {
        VisTank& tank = ShowTank({{1, row.pid, {-10, 10, 0}}});
        GameActor* actor = Actor(tank, 1);
        ASSERT_NE(actor, nullptr) << row.pid;
        const Vec3 start = actor->position;
        game.SetSelectedActor(actor, false);
        g_dragoffset = {0, 0, 0};
        GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), true);
        EXPECT_EQ(bool(g_dragghost), row.kind != nullptr) << row.pid;
        if (row.kind) {
            EXPECT_EQ(std::string(g_dragghost->TypeName().Chars(), g_dragghost->TypeName().Length()), row.kind);
        }
        if (!row.kind) {
            GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), false);
            EXPECT_EQ(Distance(actor->position, start), 0.0f) << "nothing to place by";
            EXPECT_EQ(Location(1), "tank");
        }
        g_dragghost.Reset();
        game.CloseInfoControl();
    }
}

TEST_F(GameHudPickingTest, ADegeneratePreviewKeepsTheOrientation) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}});
    GameActor* rock = Actor(tank, 1);
    game.SetSelectedActor(rock, false);
    g_dragoffset = {0, 0, 0};
    GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), true);
    ASSERT_TRUE(g_dragghost);
    g_dragghost.As<DrInstance>()->matrix.linear.SetScaledIdentity(0.0f);
    const Quat before = rock->orientation;
    GameHud::PlacementDrag(game, tank, Towards({5, 15, 0}), false);
    EXPECT_EQ(rock->orientation.w, before.w);
    EXPECT_EQ(rock->orientation.z, before.z);
    EXPECT_TRUE(std::isfinite(rock->position.x));
}

TEST_F(GameHudPickingTest, NamesFromTheItemThePrototypeOrThePid) {
    VisTank& tank = ShowTank({{1, "rock", {-10, 10, 0}}, {2, "stone", {10, 10, 0}}, {3, "guppy", {0, 10, 0}}});
    game.inventoryDb.Find(3)->SetStringAt("name", String("Goldie"));
    const struct {
        int id;
        bool bioname;
        const char* name;
    } rows[] = {{1, false, "Rock"}, {1, true, "rock"}, {2, false, "stone"}, {2, true, "Saxum"}, {3, true, "Goldie"}};
    for (const auto& row : rows) {
        game.profileDb.ItemAt(0)->SetIntAt("settings.display_bioname", row.bioname ? 1 : 0);
        EXPECT_STREQ(GameHud::DisplayName(game, Actor(tank, row.id)).CStr(), row.name) << row.id;
    }
}

}  // namespace
