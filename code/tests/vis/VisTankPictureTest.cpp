// A tank world from the main camera on the offscreen driver against a reviewed picture: a sand floor,
// a red and a green box, a sphere, a lamp over the water and a column of bubbles; the worker's world,
// and what the HUD draws over real actors (status labels, physics contact markers).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../support/ScratchFolder.h"
#include "../ui/GoldenImage.h"
#include "BoxDaeSupport.h"
#include "ParticleTestSupport.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/HostServices.h"
#include "core/Resource.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/Worker.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "graphics/GlApi.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrTexture.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/world/PhysSolver.h"
#include "platform/WindowEvent.h"
#include "sim/TankSim.h"
#include "ui/UiCanvas.h"
#include "ui/UiSystem.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

// An OBJ box from lo to hi in the tank's frame (z up; the file is y up) in one named material.
std::string Box(float x0, float y0, float z0, float x1, float y1, float z1, const char* material) {
    auto v = [](float x, float y, float z) {
        return "v " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(-y) + "\n";
    };
    return std::string("mtllib picture_colours.mtl\nusemtl ") + material + "\n" + v(x0, y0, z0) + v(x1, y0, z0) +
           v(x1, y1, z0) + v(x0, y1, z0) + v(x0, y0, z1) + v(x1, y0, z1) + v(x1, y1, z1) + v(x0, y1, z1) +
           "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";
}

// A flat floor from (x0, y0) to (x1, y1) at z = 0, facing up, in one named material. Laid as the
// ground it meets each side glass only along that glass's bottom edge, so no pixel is both floor
// and glass. A floor with thickness would stand on z = 0 with its top above the glass's bottom
// edge: the glass behind the floor's side edge then lies within a depth step of the floor, and
// which of the two wins those pixels follows the order of equal draws in the render queue, which
// the program's and geometry's heap addresses decide (so it changed with the tests run before).
std::string Floor(float x0, float y0, float x1, float y1, const char* material) {
    auto v = [](float x, float y) { return "v " + std::to_string(x) + " 0 " + std::to_string(-y) + "\n"; };
    return std::string("mtllib picture_colours.mtl\nusemtl ") + material + "\n" + v(x0, y0) + v(x1, y0) + v(x1, y1) +
           v(x0, y1) + "f 1 2 3 4\n";
}

// A sphere of radius r resting on z = 0 around the origin, 12 rings by 16 segments, outward faces.
std::string Sphere(float r, const char* material) {
    const int rings = 12, segments = 16;
    const float pi = 3.14159265f;
    std::string text = std::string("mtllib picture_colours.mtl\nusemtl ") + material + "\n";
    for (int i = 0; i <= rings; ++i) {
        const float theta = float(i) * pi / float(rings);
        for (int j = 0; j < segments; ++j) {
            const float phi = float(j) * 2.0f * pi / float(segments);
            const float x = r * std::sin(theta) * std::cos(phi), y = r * std::sin(theta) * std::sin(phi);
            const float z = r + r * std::cos(theta);
            text += "v " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(-y) + "\n";
            text += "vn " + std::to_string(x / r) + " " + std::to_string((z - r) / r) + " " + std::to_string(-y / r) + "\n";
        }
    }
    auto index = [&](int i, int j) { return std::to_string(i * segments + (j % segments) + 1); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const std::string a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            text += "f " + a + "//" + a + " " + d + "//" + d + " " + c + "//" + c + " " + b + "//" + b + "\n";
        }
    return text;
}

const char* kColours = "newmtl sand\nKd 0.76 0.66 0.45\nnewmtl red\nKd 0.8 0.15 0.1\n"
                       "newmtl green\nKd 0.2 0.7 0.25\nnewmtl white\nKd 0.85 0.85 0.9\nnewmtl grey\nKd 0.3 0.3 0.3\n";

const char* kPrototypes = R"([
  {pid: "sand", category: "decoration", subcategory: "ground", material: "sand"},
  {pid: "redbox", category: "decoration", asset: "/models/picture_red.obj"},
  {pid: "greenbox", category: "decoration", asset: "/models/picture_green.obj"},
  {pid: "ball", category: "decoration", asset: "/models/picture_ball.obj"},
  {pid: "lamp", category: "hardware", subcategory: "lamp", asset: "/models/picture_lamp.obj", hardware: {length: 60}}
])";

const char* kGround = R"([{material: "sand", width: 60, depth: 30, asset: "/models/picture_floor.obj"}])";

const char* kInventory = R"([
  {id: 1, pid: "sand", location: "tank", tank: 1},
  {id: 2, pid: "redbox", location: "tank", tank: 1, position: {x: -14, y: 12, z: 0.1, r: 0.92388, i: 0, j: 0, k: 0.382683}},
  {id: 3, pid: "greenbox", location: "tank", tank: 1, position: {x: 12, y: 18, z: 0.1}},
  {id: 4, pid: "ball", location: "tank", tank: 1, position: {x: 0, y: 8, z: 0.1}},
  {id: 5, pid: "lamp", location: "tank", tank: 1, position: {x: 0, y: 15, z: 44}}
])";

class VisTankPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratch.Path();
        ASSERT_FALSE(folder.empty());
#ifndef _WIN32
        // The window on SDL's offscreen driver, its settings in the scratch folder. The Win32
        // backend's window is the system's own (under wine, on the X display it is given), its
        // settings in the registry.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
#endif
        std::filesystem::create_directories(folder + "/models");
        Put("/models/picture_colours.mtl", kColours);
        Put("/models/picture_floor.obj", Floor(-30, 0, 30, 30, "sand"));
        Put("/models/picture_red.obj", Box(-4, -4, 0, 4, 4, 8, "red"));
        Put("/models/picture_green.obj", Box(-3, -3, 0, 3, 3, 14, "green"));
        Put("/models/picture_ball.obj", Sphere(5, "white"));
        Put("/models/picture_lamp.obj", Box(-30, -3, 0, 30, 3, 1, "grey"));
        fs = SharedRef(new FsMountTable);
        fs.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        fs.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        fs.As<FsSystem>()->Mount("models", SharedRef(new FsHostTree(String((folder + "/models").c_str()))), "");
        SetCurrentFsSystem(fs.As<FsSystem>());
        savedCamera = g_gameCamera;
        game.LinkDatabases();
        g_prototypeDb.SetDocument(JsonOf(kPrototypes));
        game.inventoryDb.SetDocument(JsonOf(kInventory));
        game.tankDb.SetDocument(JsonOf("[{id: 1, items: [1, 2, 3, 4, 5], dimensions: {width: 60, height: 40, depth: 30}}]"));
        ground = SharedRef(new DbResource(String("/ground.json")));
        ground.As<DbResource>()->Document() = JsonOf(kGround);
        g_groundDb.resource = ground;
        game.configuration = TxInifileResource::FindOrCreate("/repo/config/game.ini", 3);
        game.configuration.As<Resource>()->Load();
        game.presentation = &renderer;
        game.ReadWindowSettings();
        game.windowWidth = 640.0f;
        game.windowHeight = 360.0f;
        UnloadParticleTextures();   // the bubbles' images from this repository, not an earlier test's
        renderer.StartRenderer();
        ASSERT_TRUE(renderer.HasWindow());
        game.uipage.SetPath(String(), 3);   // the tank alone: no main page over it (the HUD starts the game's own)
    }
    void TearDown() override {
        renderer.ShutdownRenderer();
        game.presentation = nullptr;
        game.configuration.Reset();
        g_gameCamera = savedCamera;
        g_groundDb.Reset();
        ground.Reset();
        game.inventoryDb.Reset();
        game.tankDb.Reset();
        g_prototypeDb.Reset();
        SetCurrentFsSystem(nullptr);
        fs.Reset();
    }
    void Put(const std::string& path, const std::string& text) {
        std::ofstream out(folder + path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // The attached tank world lit by its lamp, with a column of bubbles rising from behind the
    // sphere, drawn from the main camera; the main pass alone is read back before any present.
    std::vector<uint8_t> Picture(VisTank* tank) {
        // The lamp's light, as the simulation would set it.
        TankSim* record = game.tankDb.FindRecord(1);
        EXPECT_NE(record, nullptr);
        if (!record)
            return {};
        record->litres = 72;
        record->state.hardware[kHw_EV] = 31.25;
        record->state.hardware[kHw_LCR] = record->state.hardware[kHw_LCG] = record->state.hardware[kHw_LCB] = 1.0;
        for (int i = 0; i < 12; ++i)
            tank->EmitParticle(0.3f + 0.05f * float(i % 3),
                               Vec3{-2.0f + 0.3f * float(i % 4), 14.0f, 12.0f + 2.2f * float(i)},
                               Vec3{0.0f, 0.0f, 0.0f}, kMotion_Rise, kParticle_Bubble);
        g_gameCamera.eye = Vec3{0.0f, -70.0f, 26.0f};
        g_gameCamera.smoothedLookAt = Vec3{0.0f, 15.0f, 12.0f};
        g_gameCamera.smoothedZoom = 2.0f;
        renderer.RenderFrame();   // the main camera, projection and the reflection images
        DrRenderQueue& queue = renderer.Queue();
        queue.Reset();
        renderer.MainPass();
        queue.Sort();
        queue.Execute();
        return golden::ReadBackRgb(640, 360);
    }

    ScratchFolder scratch{"vistankpicture"};
    std::string folder;
    SharedRef fs;
    SharedRef ground;
    GameCamera savedCamera;
    Game& game = GameInstance();
    VisRenderer renderer{game};
};

}  // namespace

TEST_F(VisTankPictureTest, AFloorTwoBoxesASphereAndBubblesFromTheMainCamera) {
    VisTank* tank = dynamic_cast<VisTank*>(renderer.NewTankView(*game.tankDb.Find(1)));
    ASSERT_NE(tank, nullptr);
    renderer.AttachTank(tank);
    ASSERT_EQ(tank->ActorCount(), 5u);
    ASSERT_NE(tank->GroundDecoration(), nullptr);
    ASSERT_NE(tank->LampActor(), nullptr);
    golden::ExpectMatchesGolden(AQUASIM_SOURCE_DIR "/code/tests/vis/golden/TankWorld.ppm", Picture(tank), 640, 360);
    renderer.AttachTank(nullptr);
}

// The reflection images are larger than this window (the surface's 1024 x 256 against 640 x 360):
// drawn in the window and copied out, their parts beyond its edges were never drawn, and the water
// surface showed a black band along its far side. From under the water the surface mirrors the tank,
// which fills the image but for the dark beyond the side glasses at its two ends.
TEST_F(VisTankPictureTest, ReflectionImagesLargerThanTheWindowAreDrawnWhole) {
    VisTank* tank = dynamic_cast<VisTank*>(renderer.NewTankView(*game.tankDb.Find(1)));
    ASSERT_NE(tank, nullptr);
    renderer.AttachTank(tank);
    const std::vector<uint8_t> window = Picture(tank);
    const GrTexture* image = renderer.images[kVisImage_Surface].As<GrTexture>();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 1024u);
    std::vector<uint8_t> pixels(size_t(image->width) * image->height * 4);
    glBindTexture(GL_TEXTURE_2D, image->gl_name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The camera stands on the tank's middle, so the image is as dark on its right as on its left
    // (each end shows the dark beyond a side glass): count the black pixels of the outer 384 columns,
    // the right ones all beyond the window's width.
    const uint32_t band = image->width - 640;
    size_t black[2] = {0, 0};
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < band; ++x)
            for (int side = 0; side < 2; ++side) {
                const uint32_t column = side ? image->width - 1 - x : x;
                const uint8_t* p = &pixels[(size_t(y) * image->width + column) * 4];
                black[side] += p[0] < 8 && p[1] < 8 && p[2] < 8;
            }
    const size_t all = size_t(band) * image->height;
    EXPECT_LT(black[0] * 2, all) << "the left end, within the window's width, shows the tank";
    EXPECT_LT(std::max(black[0], black[1]) - std::min(black[0], black[1]), all / 50)
        << "the right end, beyond the window's width, as much as the left: " << black[1] << " against " << black[0];
    // The window still shows the tank itself, not the images' framebuffer.
    golden::ExpectMatchesGolden(AQUASIM_SOURCE_DIR "/code/tests/vis/golden/TankWorld.ppm", window, 640, 360);
    renderer.AttachTank(nullptr);
}

namespace {

// The vertex buffer of the first geometry a mesh or scene instance draws, or null.
const GrBuffer* FirstVertexBuffer(const SharedRef& instance) {
    const Array<SharedRef>* geometries = nullptr;
    if (const auto* shown = dynamic_cast<const DrMeshInstance*>(instance.Get())) {
        if (const auto* mesh = dynamic_cast<const DrMesh*>(shown->mesh.Get()))
            geometries = &mesh->geometries;
    } else if (const auto* placed = dynamic_cast<const DrSceneInstance*>(instance.Get())) {
        if (const auto* scene = dynamic_cast<const DrScene*>(placed->scene.Get()))
            geometries = &scene->geometries;
    }
    if (!geometries || geometries->IsEmpty())
        return nullptr;
    const auto* geometry = dynamic_cast<const DrBasicGeometry*>((*geometries)[0].Get());
    return geometry ? dynamic_cast<const GrBuffer*>(geometry->vertexBuffer.Get()) : nullptr;
}

}  // namespace

// The game's road to a tank: the worker builds the world on its own thread with the clone of the
// window's device, whose objects the window's context shares; the game takes the result, the
// renderer takes it over and draws it. It draws exactly as the same world built here does.
TEST_F(VisTankPictureTest, AWorldTheWorkerBuildsOnTheSharedDeviceDrawsAsOneBuiltHere) {
    VisTank* here = dynamic_cast<VisTank*>(renderer.NewTankView(*game.tankDb.Find(1)));
    ASSERT_NE(here, nullptr);
    renderer.AttachTank(here);
    const std::vector<uint8_t> expected = Picture(here);
    // Gone with its models, so the worker loads them anew on its own device.
    renderer.AttachTank(nullptr);

    SharedRef shared = renderer.CloneSharedDevice();
    ASSERT_NE(shared.Get(), nullptr);
    Worker worker;
    worker.SetFileSystem(fs.As<FsSystem>());
    worker.SetDevice(shared.Get());
    Worker* const savedWorker = game.worker;
    game.worker = &worker;
    worker.Start();
    ASSERT_NE(game.PostOpenTank(1), 0);
    // The main thread goes on drawing frames (the idle water and the HUD) while the worker builds.
    int frames = 0;
    for (int i = 0; i < 5000 && !renderer.TankOnScreen(); ++i) {
        renderer.RenderFrame();
        ++frames;
        game.PollWorker();
    }
    EXPECT_GT(frames, 0);
    VisTank* built = dynamic_cast<VisTank*>(renderer.TankOnScreen());
    ASSERT_NE(built, nullptr) << "the worker's world reached the renderer";
    EXPECT_EQ(worker.Progress(), 0.0f);
    EXPECT_EQ(GrDevice::GetCurrent(), renderer.Device()) << "the main thread keeps its own device";
    // Made on the worker's device: the dome's and every actor's vertex buffers.
    const GrBuffer* dome = FirstVertexBuffer(built->roomDome);
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(dome->device.Get(), shared.Get());
    ASSERT_EQ(built->ActorCount(), 5u);
    for (uint32_t i = 0; i < built->ActorCount(); ++i) {
        const GrBuffer* buffer = FirstVertexBuffer(built->ActorAt(i).As<GameActor>()->visual);
        ASSERT_NE(buffer, nullptr) << "actor " << i;
        EXPECT_EQ(buffer->device.Get(), shared.Get()) << "actor " << i;
    }
    ASSERT_NE(built->GroundDecoration(), nullptr);
    ASSERT_NE(built->LampActor(), nullptr);
    const std::vector<uint8_t> drawn = Picture(built);
    ASSERT_EQ(drawn.size(), expected.size());
    size_t differing = 0;
    for (size_t k = 0; k < drawn.size(); ++k)
        differing += drawn[k] != expected[k];
    EXPECT_EQ(differing, 0u) << "channels differing from the world built here";

    renderer.AttachTank(nullptr);
    worker.Stop();
    worker.SetDevice(nullptr);
    game.worker = savedWorker;
}

// The analysis labels over a tank world of real actors: each stands at the projected centre of its
// actor's world bounds, where the mouse makes it the UI's hot item (the label frame's id plus the
// actor's index plus 1); the ground carries none; without the fade there is no label to hover, and
// a double click on a label selects its actor with the info panel.
TEST_F(VisTankPictureTest, StatusLabelsStandOverTheActorsOfARealWorld) {
    VisTank* tank = dynamic_cast<VisTank*>(renderer.NewTankView(*game.tankDb.Find(1)));
    ASSERT_NE(tank, nullptr);
    renderer.AttachTank(tank);
    ASSERT_EQ(tank->ActorCount(), 5u);
    g_gameCamera.eye = Vec3{0.0f, -70.0f, 26.0f};
    g_gameCamera.smoothedLookAt = Vec3{0.0f, 15.0f, 12.0f};
    g_gameCamera.smoothedZoom = 2.0f;
    renderer.RenderFrame();   // the canvas takes the main camera
    UiSystem* ui = GameHud::Ui();
    ASSERT_NE(ui, nullptr);
    const float uiWidth = game.windowWidth / g_uiUnits.unit, uiHeight = game.windowHeight / g_uiUnits.unit;
    const auto moveTo = [&](Vec2 point, int32_t type) {
        WindowEvent event = {};
        event.type = type;
        event.key = type == kEvent_MouseMove ? 0 : kKey_LeftButton;
        event.x = point.x * g_uiUnits.unit;
        event.y = game.windowHeight - point.y * g_uiUnits.unit;
        renderer.OnEvent(event);
    };
    const uint32_t kLabels = 0x6000000;
    // Items 1 to 5: the sand (ground: no label), the red box, the green box, the ball, the lamp.
    const bool labelled[5] = {false, true, true, true, true};
    int hovered = 0;
    for (float fade : {1.0f, 0.0f}) {
        for (uint32_t i = 0; i < tank->ActorCount(); ++i) {
            GameActor* actor = tank->ActorAt(i).As<GameActor>();
            ASSERT_EQ(actor->itemId, int32_t(i + 1));
            Vec2 point;
            ASSERT_TRUE(GameHud::ProjectToUi(actor->Bounds(), point)) << "actor " << i;
            if (!(point.x > 0.5f && point.x < uiWidth - 0.5f && point.y > 0.5f && point.y < uiHeight - 0.5f))
                continue;   // off the window: nothing to point at
            g_analysisfade = fade;
            moveTo(point, kEvent_MouseMove);
            renderer.RenderFrame();
            const bool labelHot = ui->hotId == kLabels + i + 1;
            EXPECT_EQ(labelHot, fade > 0.0f && labelled[i]) << "actor " << i << " fade " << fade;
            EXPECT_FALSE(ui->hotId > kLabels && ui->hotId != kLabels + i + 1) << "another label at actor " << i;
            hovered += fade > 0.0f && labelled[i];
        }
    }
    EXPECT_GE(hovered, 3) << "the boxes and the ball stand in the window";

    // A double click on the green box's label selects it and opens its info panel.
    g_analysisfade = 1.0f;
    GameActor* green = tank->ActorAt(2).As<GameActor>();
    Vec2 point;
    ASSERT_TRUE(GameHud::ProjectToUi(green->Bounds(), point));
    moveTo(point, kEvent_MouseMove);
    renderer.RenderFrame();
    for (int32_t type : {kEvent_ButtonDown, kEvent_DoubleClick}) {
        moveTo(point, type);
        renderer.RenderFrame();
        moveTo(point, kEvent_ButtonUp);
        renderer.RenderFrame();
        renderer.RenderFrame();
    }
    EXPECT_EQ(g_selectedactor, static_cast<GameActorView*>(green));
    g_analysisfade = 0.0f;
    game.CloseInfoControl();
    renderer.AttachTank(nullptr);
}

// The physics contact markers over a tank world of real actors: a box pushed into the left wall
// touches it deeper than the HUD's threshold, so each of its deep contacts is drawn on the HUD's
// canvas as a cross (with its arrow) at the contact's projected point, in the contact colour; a
// box standing clear of everything has no contact, and without the tank nothing is drawn there.
TEST_F(VisTankPictureTest, ContactMarkersOfARealWorldDrawOnTheHudCanvas) {
    // Boxes that collide: a COLLADA model with a proxy (the OBJ models have none).
    Put("/models/contact_box.dae", vistest::BoxDae(-4, -4, 0, 4, 4, 8));
    g_prototypeDb.SetDocument(JsonOf(R"([
      {pid: "sand", category: "decoration", subcategory: "ground", material: "sand"},
      {pid: "box", category: "decoration", asset: "/models/contact_box.dae"},
      {pid: "ball", category: "decoration", asset: "/models/picture_ball.obj"},
      {pid: "lamp", category: "hardware", subcategory: "lamp", asset: "/models/picture_lamp.obj", hardware: {length: 60}}
    ])"));
    game.inventoryDb.SetDocument(JsonOf(R"([
      {id: 1, pid: "sand", location: "tank", tank: 1},
      {id: 2, pid: "box", location: "tank", tank: 1, position: {x: -28, y: 12, z: 6}},
      {id: 3, pid: "box", location: "tank", tank: 1, position: {x: 12, y: 18, z: 6}},
      {id: 4, pid: "ball", location: "tank", tank: 1, position: {x: 0, y: 8, z: 0.1}},
      {id: 5, pid: "lamp", location: "tank", tank: 1, position: {x: 0, y: 15, z: 44}}
    ])"));
    VisTank* tank = dynamic_cast<VisTank*>(renderer.NewTankView(*game.tankDb.Find(1)));
    ASSERT_NE(tank, nullptr);
    renderer.AttachTank(tank);
    ASSERT_EQ(tank->ContactSolver(), &tank->solver) << "the HUD reaches the world's own solver";
    g_gameCamera.eye = Vec3{0.0f, -70.0f, 26.0f};
    g_gameCamera.smoothedLookAt = Vec3{0.0f, 15.0f, 12.0f};
    g_gameCamera.smoothedZoom = 2.0f;
    renderer.RenderFrame();   // the canvas takes the main camera
    tank->StepWorld(0.0f);    // the contacts of the placed bodies, none of them moved
    UiCanvas* canvas = GameHud::Canvas();
    ASSERT_NE(canvas, nullptr);

    // The deep contacts and where their markers stand in the picture (x right, y down, pixels).
    struct Marker {
        int x, y;
    };
    std::vector<Marker> markers;
    bool secondTouches = false;
    for (const PhysContact& c : tank->solver.Contacts()) {
        const GameActor* a = dynamic_cast<const GameActor*>(c.bodyA);
        const GameActor* b = dynamic_cast<const GameActor*>(c.bodyB);
        secondTouches |= (a && a->itemId == 3) || (b && b->itemId == 3);
        if (!(c.depth < -0.25f))
            continue;
        EXPECT_EQ(a ? a->itemId : 0, 2) << "only the first box is pushed into anything";
        const Mat4 vp = canvas->ViewProjection();
        const float* m = vp.m;
        const Vec3& p = c.point;
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        ASSERT_TRUE(0.0f < z && z < w) << "the contact lies in the view";
        const Vec2 at = canvas->ToWindow(x / w, y / w);
        markers.push_back(Marker{int(std::lround(at.x)), 360 - 1 - int(std::lround(at.y))});
    }
    ASSERT_FALSE(markers.empty()) << "the first box reaches into the wall";
    EXPECT_FALSE(secondTouches) << "the second box stands clear";

    // The HUD alone over black, read back before any present.
    const auto hud = [&] {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        renderer.Device()->ClearColor(0, black);
        DrRenderQueue& queue = renderer.Queue();
        queue.Reset();
        GameHud::DrawFrame(game, &queue);
        queue.Sort();
        queue.Execute();
        return golden::ReadBackRgb(640, 360);
    };
    // Pixels of the contact colour (0.175, 0.25, 0.025) at a quarter cover: green over red over blue.
    const auto markedNear = [](const std::vector<uint8_t>& rgb, const Marker& marker) {
        int count = 0;
        for (int y = marker.y - 5; y <= marker.y + 5; ++y)
            for (int x = marker.x - 5; x <= marker.x + 5; ++x) {
                if (x < 0 || y < 0 || x >= 640 || y >= 360)
                    continue;
                const uint8_t* px = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
                count += px[1] > 40 && px[1] > px[0] && px[0] > px[2];
            }
        return count;
    };
    hud();   // what the first frame loads happens before the picture
    const std::vector<uint8_t> with = hud();
    for (const Marker& marker : markers)
        EXPECT_GE(markedNear(with, marker), 4) << "a cross at " << marker.x << ", " << marker.y;

    renderer.AttachTank(nullptr);
    const std::vector<uint8_t> without = hud();
    for (const Marker& marker : markers)
        EXPECT_EQ(markedNear(without, marker), 0) << "nothing at " << marker.x << ", " << marker.y;
}
