// Tank worlds: building from a record (sizes, planes, dome, items), back and ground decorations,
// lamps and slots, removal, the layout capture, box segments, spheres, the write-back rules, the
// hand-over to the main thread and a build on another thread.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TankWorldSupport.h"
#include "core/Thread.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameHeadlessPresentation.h"
#include "game/TankDb.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "sim/TankSim.h"
#include "vis/Aspect.h"

using namespace vistest;

namespace {

// The rows differ in what the tests need: lamps with a range, a single length, a negative one or
// none, and decorations with or without an asset. "glass" supplies the thickness 0.5 expected of
// the first record below.
const char* kPrototypes = R"([
  {pid: "fish", category: "population", asset: "/models/box.obj"},
  {pid: "rock", category: "decoration", asset: "/models/box.obj"},
  {pid: "wall", category: "decoration", subcategory: "back", asset: "/models/wall.obj"},
  {pid: "flatwall", category: "decoration", subcategory: "back", asset: "/models/flat.obj"},
  {pid: "bare wall", category: "decoration", subcategory: "back"},
  {pid: "floor", category: "decoration", subcategory: "ground", material: "sand"},
  {pid: "lamp60", category: "hardware", subcategory: "lamp", asset: "/models/box.obj",
   hardware: {length: 60, length_extended: 90}},
  {pid: "lamp", category: "hardware", subcategory: "lamp", asset: "/models/box.obj", hardware: {length: 40}},
  {pid: "lampneg", category: "hardware", subcategory: "lamp", asset: "/models/box.obj", hardware: {length: -40}},
  {pid: "lampnone", category: "hardware", subcategory: "lamp", asset: "/models/box.obj"},
  {pid: "filter", category: "hardware", subcategory: "filter", asset: "/models/box.obj"},
  {pid: "glass", hardware: {d: 0.5}}
])";

// The reference must hold a tank world, and the result is good only while some reference keeps
// that world alive.
VisTank& T(const SharedRef& ref) { return *ref.As<VisTank>(); }

// Keeps the tank's order and any repeats, so the tests can see which of two actors with one id was
// removed and where a new one was put.
std::vector<int32_t> Ids(const VisTank& tank) {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < tank.ActorCount(); ++i)
        ids.push_back(tank.ActorAt(i).As<GameActor>()->itemId);
    return ids;
}

}  // namespace

TEST_F(TankWorldTest, RecordsWithoutItemsOrDimensions) {
    state.SetPrototypes(kPrototypes);
    state.SetTanks("[{id: 3, hardware: {lamp: 0, filter: 7}}]");
    struct Case {
        const char* record;
        float w, h, d, thickness;
    };
    // A size that is missing, zero, negative or not a finite number becomes 1; 1e39 is such a
    // case, being beyond the largest float of about 3.4e38. Items that are not an array give no
    // actors, and id 3.7 is cut to 3.
    const Case cases[] = {
        {"{id: 3, dimensions: {width: 60, height: 40, depth: 30, liters: 72}, pid: \"glass\"}", 60, 40, 30, 0.5f},
        {"{id: 3, items: []}", 1, 1, 1, 1},
        {"{id: 3, dimensions: {width: 0, height: -4, depth: \"nan\"}, items: {a: 1}}", 1, 1, 1, 1},
        {"{id: 3.7, dimensions: {width: 1e39, height: \"inf\"}}", 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SharedRef world = NewWorld(c.record);
        VisTank& tank = T(world);
        EXPECT_EQ(tank.TankId(), 3) << c.record;
        EXPECT_EQ(tank.Width(), c.w) << c.record;
        EXPECT_EQ(tank.Height(), c.h) << c.record;
        EXPECT_EQ(tank.Depth(), c.d) << c.record;
        EXPECT_EQ(tank.glassThickness, c.thickness) << c.record;
        EXPECT_EQ(tank.ActorCount(), 0u) << c.record;
        EXPECT_FALSE(tank.ActorAt(0)) << c.record << ": ActorAt(count) is null";
        // A point p inside the tank has normal · p + w >= 0 for each plane. Width is centred on x,
        // depth runs along y from 0 and height along z from 0: with a depth of 30, the plane {0,
        // -1, 0, 30} reaches zero at y = 30.
        const Vec4 planes[6] = {{1, 0, 0, c.w / 2}, {-1, 0, 0, c.w / 2}, {0, 1, 0, 0},
                                {0, -1, 0, c.d},    {0, 0, 1, 0},        {0, 0, -1, c.h}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(tank.planes[k].x, planes[k].x) << c.record << " plane " << k;
            EXPECT_EQ(tank.planes[k].w, planes[k].w) << c.record << " plane " << k;
        }
        const DrInstance* dome = dynamic_cast<const DrInstance*>(tank.roomDome.Get());
        ASSERT_NE(dome, nullptr) << c.record;
        // The dome follows the depth, 15 for a depth of 30, while its height stays the same
        // whatever the tank's size.
        EXPECT_EQ(dome->matrix.translation.y, c.d / 2) << c.record;
        EXPECT_EQ(dome->matrix.translation.z, 480.0f) << c.record;
        // The old member must be gone afterwards: CollectState replaces the whole value instead of
        // adding to it. The hardware comes from the tank database, since these records have none.
        JsonValue out = JsonOf("{stale: 1}");
        tank.CollectState(out);
        EXPECT_EQ(Text(out), "{ \"hardware\": { \"filter\": 7, \"lamp\": 0 }, \"items\": [  ], \"table\": {  } }") << c.record;
    }
    // A tank the database lacks has no "hardware" to copy.
    SharedRef other = NewWorld("{id: 4}");
    JsonValue out;
    T(other).CollectState(out);
    EXPECT_EQ(Text(out), "{ \"hardware\": <nil>, \"items\": [  ], \"table\": {  } }");
}

// A dome mesh lent for the current device is what every world built there shows; a world on
// another device, or after the loan ends, builds its own.
TEST_F(TankWorldTest, WorldsShowTheDomeLentForTheirDevice) {
    // Gives the mesh's address, so the tests compare identity and not content; null means that the
    // dome is no mesh instance.
    auto meshOf = [](const SharedRef& world) {
        const DrMeshInstance* dome = dynamic_cast<const DrMeshInstance*>(T(world).roomDome.Get());
        return dome ? dome->mesh.Get() : nullptr;
    };
    // The loan is static and would reach later tests. Declared before the mesh and the worlds,
    // this is destroyed after them.
    struct EndLoan {
        ~EndLoan() { VisTank::LendRoomDome(nullptr, SharedRef()); }
    } endLoan;   // also when an assertion ends the test early
    SharedRef lent = VisTank::BuildRoomDomeMesh();
    ASSERT_TRUE(lent);
    VisTank::LendRoomDome(device, lent);
    SharedRef a = NewWorld("{dimensions: {depth: 30}}");
    SharedRef b = NewWorld("{dimensions: {depth: 50}}");
    EXPECT_EQ(meshOf(a), lent.Get());
    EXPECT_EQ(meshOf(b), lent.Get());
    // Each world has its own instance, placed by its own depth.
    EXPECT_NE(T(a).roomDome, T(b).roomDome);
    // Half of this world's depth of 50; the first world's dome belongs at 15, so a shared instance
    // could not serve both.
    EXPECT_EQ(dynamic_cast<const DrInstance*>(T(b).roomDome.Get())->matrix.translation.y, 25.0f);

    // This device is never made current. The loan now names it, so a world built on the fixture's
    // device must make its own dome.
    SharedRef other(new RecordingDevice());
    VisTank::LendRoomDome(other.As<GrDevice>(), lent);
    SharedRef c = NewWorld("{}");
    EXPECT_NE(meshOf(c), nullptr);
    EXPECT_NE(meshOf(c), lent.Get());
    // With the loan ended, the next world builds its own mesh, which must still have as many
    // geometries as the lent one.
    VisTank::LendRoomDome(nullptr, SharedRef());
    SharedRef d = NewWorld("{}");
    EXPECT_NE(meshOf(d), lent.Get());
    EXPECT_EQ(dynamic_cast<const DrMesh*>(meshOf(d))->geometries.Count(),
              dynamic_cast<const DrMesh*>(lent.Get())->geometries.Count());
}

TEST_F(TankWorldTest, BoxSegments) {
    SharedRef world = NewWorld("{dimensions: {width: 4, height: 2, depth: 3}}");
    // Three different sizes, so that a mix-up of two axes shows in the numbers.
    const float W = 4, H = 2, D = 3;
    // Twelve edges of the box, plus entries 2 to 5, which run round the middle of the tank at x =
    // 0. A segment starts at its origin and ends at origin plus direction: entry 0 goes from (-2,
    // 3, 0) to (2, 3, 0), the bottom edge at the back.
    const VisBoxSegment expected[16] = {
        {{W, 0, 0}, {-W / 2, D, 0}}, {{W, 0, 0}, {-W / 2, 0, 0}}, {{0, 0, H}, {0, D, 0}},
        {{0, D, 0}, {0, 0, 0}},      {{0, 0, H}, {0, 0, 0}},      {{0, D, 0}, {0, 0, H}},
        {{0, 0, H}, {-W / 2, D, 0}}, {{0, D, 0}, {-W / 2, 0, 0}}, {{0, 0, H}, {-W / 2, 0, 0}},
        {{0, D, 0}, {-W / 2, 0, H}}, {{0, 0, H}, {W / 2, D, 0}},  {{0, D, 0}, {W / 2, 0, 0}},
        {{0, 0, H}, {W / 2, 0, 0}},  {{0, D, 0}, {W / 2, 0, H}},  {{W, 0, 0}, {-W / 2, D, H}},
        {{W, 0, 0}, {-W / 2, 0, H}},
    };
    // Indices 16 and 17 lie past the end and must leave the segment untouched; the sevens show
    // that, as no expected value is 7.
    for (uint32_t i = 0; i < 18; ++i) {
        VisBoxSegment s{{7, 7, 7}, {7, 7, 7}};
        T(world).BoxSegment(i, s);
        const VisBoxSegment e = i < 16 ? expected[i] : VisBoxSegment{{7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(s.direction.x, e.direction.x) << i;
        EXPECT_EQ(s.direction.y, e.direction.y) << i;
        EXPECT_EQ(s.direction.z, e.direction.z) << i;
        EXPECT_EQ(s.origin.x, e.origin.x) << i;
        EXPECT_EQ(s.origin.y, e.origin.y) << i;
        EXPECT_EQ(s.origin.z, e.origin.z) << i;
    }
}

TEST(SphereMesh, CountsAndCaps) {
    struct Case {
        int32_t rings, segments;
        uint32_t vertices, triangles;
    };
    // The two poles count among the rings, so there are (rings - 2) * segments + 2 vertices and 2
    // * segments * (rings - 2) triangles: 38 * 8 + 2 = 306 and 2 * 8 * 38 = 608 for 40 by 8. Fewer
    // than 3 rings or 4 segments give an empty mesh.
    const Case cases[] = {{2, 3, 0, 0}, {2, 8, 0, 0}, {40, 3, 0, 0}, {3, 4, 6, 8}, {40, 8, 306, 608}};
    for (const Case& c : cases) {
        DtMeshdata mesh;
        MakeSphereMesh(mesh, c.rings, c.segments, 2.0f, true);
        // The type is set even when the mesh stays empty.
        EXPECT_EQ(mesh.primitiveType, 0xA005u) << c.rings << "x" << c.segments;
        EXPECT_EQ(mesh.positions.Count(), c.vertices) << c.rings << "x" << c.segments;
        EXPECT_EQ(mesh.primitiveCount, c.triangles) << c.rings << "x" << c.segments;
        EXPECT_EQ(mesh.positionIndices.Count(), 3 * c.triangles) << c.rings << "x" << c.segments;
        EXPECT_EQ(mesh.normalIndices.Count(), 3 * c.triangles) << c.rings << "x" << c.segments;
        // An empty mesh has no poles to look up, and the index of its last vertex would wrap
        // round.
        if (c.vertices == 0)
            continue;
        // The poles are the first and the last vertex, one radius above and below the centre.
        EXPECT_EQ(mesh.positions[0].z, 2.0f);
        EXPECT_EQ(mesh.positions[c.vertices - 1].z, -2.0f);
        for (uint32_t index : mesh.positionIndices)
            EXPECT_LT(index, c.vertices);
        // Outward winding: each triangle's normal points away from the centre.
        for (uint32_t t = 0; t < c.triangles; ++t) {
            const Vec3 a = mesh.positions[mesh.positionIndices[3 * t]];
            const Vec3 b = mesh.positions[mesh.positionIndices[3 * t + 1]];
            const Vec3 d = mesh.positions[mesh.positionIndices[3 * t + 2]];
            // The centre is the origin, so a + b + d points from it through the middle of the
            // triangle. A triangle without area fails too, since its normal is zero.
            const Vec3 n = Vec3::Cross(b - a, d - a);
            EXPECT_GT(Vec3::Dot(n, a + b + d), 0.0f) << "triangle " << t;
        }
    }
    DtMeshdata bare;
    MakeSphereMesh(bare, 4, 4, 1.0f, false);
    EXPECT_EQ(bare.normals.Count(), 0u);
    EXPECT_EQ(bare.normalIndices.Count(), 0u);
}

// The scale is the tank's width over the lamp's length, 90 / 60 = 1.5, and both ends of the range
// are allowed. Without length_extended only the exact length fits, and a missing or negative
// length never does.
TEST_F(TankWorldTest, LampsStretchToTheWidthWithinTheirRange) {
    state.SetPrototypes(kPrototypes);
    struct Case {
        const char* pid;
        int32_t width;
        float scale;   // 0: refused
    };
    const Case cases[] = {
        {"lamp", 40, 1.0f},        {"lamp", 41, 0.0f},     {"lamp", 39, 0.0f},
        {"lamp60", 59, 0.0f},      {"lamp60", 60, 1.0f},   {"lamp60", 90, 1.5f},
        {"lamp60", 91, 0.0f},      {"lampnone", 40, 0.0f}, {"lampneg", 40, 0.0f},
    };
    for (const Case& c : cases) {
        state.SetInventory(std::string("[{id: 5, pid: \"") + c.pid + "\"}]");
        SharedRef world =
            NewWorld("{id: 1, items: [5], dimensions: {width: " + std::to_string(c.width) + ", height: 30, depth: 30}}");
        const std::string name = std::string(c.pid) + " in " + std::to_string(c.width);
        // A refused lamp must leave no trace: neither an actor nor the tank's lamp reference.
        if (c.scale == 0.0f) {
            EXPECT_EQ(T(world).ActorCount(), 0u) << name;
            EXPECT_FALSE(T(world).lamp) << name;
            continue;
        }
        ASSERT_EQ(T(world).ActorCount(), 1u) << name;
        EXPECT_EQ(T(world).lamp, T(world).ActorAt(0)) << name;
        EXPECT_EQ(T(world).ActorAt(0).As<GameActor>()->scale, c.scale) << name;
        EXPECT_EQ(T(world).ActorAt(0).As<GameActor>()->massScale, c.scale) << name;
    }
    // Through the game's view: a refused lamp stays with the caller (the world being built counts
    // its tank's record as there; a shown world without one takes lamps without a slot).
    state.SetInventory("[{id: 5, pid: \"lamp\"}]");
    // The last argument leaves the world without its hand-over. The lamp's length is 40 with no
    // extension, so a width of 50 refuses it.
    SharedRef world = NewWorld("{id: 1, dimensions: {width: 50}}", nullptr, false);
    GameActorView* refused = T(world).CreateActor(state.Item(5));
    EXPECT_FALSE(T(world).AddActor(refused));
    // AddActor returned false and so did not take ownership, which leaves the delete to the
    // caller.
    delete refused;
    EXPECT_FALSE(T(world).AddActor(static_cast<GameActorView*>(nullptr)));
}

TEST_F(TankWorldTest, BackAndGroundDecorationsCoverTheirWalls) {
    state.SetPrototypes(kPrototypes);
    // The "floor" prototype names only a material; the mesh and its 6 by 4 size come from this
    // ground entry with the same material.
    SetGround("[{material: \"sand\", width: 6, depth: 4, asset: \"/models/floor.obj\"}]");
    state.SetInventory(R"([{id: 1, pid: "wall", position: {x: 3, r: 0, k: 1}}, {id: 2, pid: "floor"},
                           {id: 3, pid: "bare wall"}, {id: 4, pid: "flatwall"}])");
    // The bare wall comes first so that the test can tell whether it wrongly takes the place of
    // the back decoration. As it has no visual, the real wall takes that place and nothing is
    // replaced.
    SharedRef world = NewWorld("{id: 1, items: [3, 1, 2], dimensions: {width: 60, height: 40, depth: 30}}");
    VisTank& tank = T(world);
    ASSERT_EQ(Ids(tank), (std::vector<int32_t>{3, 1, 2}));
    const GameActor& wall = *tank.backDecoration.As<GameActor>();
    EXPECT_EQ(wall.itemId, 1) << "a back decoration without a visual is an ordinary actor";
    // The 10 x 1 x 4 wall: max(60 / 10, 40 / 4) = 10, centred, its back face on the back wall.
    EXPECT_EQ(wall.scale, 10.0f);
    EXPECT_EQ(wall.massScale, 10.0f);
    // The record asks for a half turn and x = 3; a back decoration ignores both and stands
    // unrotated in the middle.
    EXPECT_EQ(wall.orientation.w, 1.0f);
    EXPECT_EQ(wall.position.x, 0.0f);
    EXPECT_EQ(wall.position.y, 30.0f - 10.0f);
    EXPECT_EQ(wall.position.z, 20.0f - 20.0f);
    EXPECT_EQ(wall.bounds.max.y, 30.0f) << "the scale and position reach the visual";
    const GameActor& floor = *tank.groundDecoration.As<GameActor>();
    // The 6 x 4 floor: max(60 / 6, 30 / 4) = 10; front face on the glass, top on... its bottom at -1·10.
    EXPECT_EQ(floor.scale, 10.0f);
    // The mesh reaches from -2 in depth and -1 in height, so at scale 10 the position (20, 10)
    // puts its lowest corner at 20 - 20 = 0 and 10 - 10 = 0.
    EXPECT_EQ(floor.position.y, 20.0f);
    EXPECT_EQ(floor.position.z, 10.0f);
    EXPECT_EQ(floor.bounds.min.y, 0.0f);
    EXPECT_EQ(floor.bounds.min.z, 0.0f);
    // A back decoration without depth: the zero extent drops out of the scale.
    state.SetInventory("[{id: 4, pid: \"flatwall\"}]");
    SharedRef flat = NewWorld("{id: 1, items: [4], dimensions: {width: 60, height: 40, depth: 30}}");
    // Only the two extents that are not zero count, so nothing is divided by zero and the scale is
    // the same 10.
    EXPECT_EQ(T(flat).backDecoration.As<GameActor>()->scale, 10.0f);
}

// The fish between the walls shows that replacing one leaves the order of the others alone: 1, 3,
// 2 becomes 3, 2.
TEST_F(TankWorldTest, TheLaterOfTwoBackDecorationsInARecordStays) {
    state.SetPrototypes(kPrototypes);
    state.SetInventory(R"([{id: 1, pid: "wall"}, {id: 2, pid: "wall"}, {id: 3, pid: "fish"}])");
    LogCapture log;
    SharedRef world = NewWorld("{id: 1, items: [1, 3, 2], dimensions: {width: 60, height: 40, depth: 30}}", nullptr, false);
    EXPECT_EQ(LinesStarting(log.Lines(), "Background"), (std::vector<std::string>{"Background object 1 being replaced with 2"}));
    EXPECT_EQ(Ids(T(world)), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(T(world).backDecoration.As<GameActor>()->itemId, 2);
    EXPECT_FALSE(T(world).FindActor(1));
    // The world was not handed over, so it may not change the inventory yet and only notes the
    // move of item 1.
    EXPECT_EQ(T(world).pendingMoves.Count(), 1u) << "the move to the container waits for the main thread";
}

TEST_F(TankWorldTest, ASecondBackDecorationOnTheTankOnDisplay) {
    state.SetPrototypes(kPrototypes);
    // This test needs a real game with its own databases, so it points the globals at them and
    // must point them back at the end.
    Game game;
    GameHeadlessPresentation presentation;
    game.presentation = &presentation;
    game.inventoryDb.SetDocument(JsonOf(R"([{id: 1, pid: "wall", location: "tank", tank: 1},
        {id: 2, pid: "wall", location: "container"}, {id: 5, pid: "filter", location: "tank", tank: 1}])"));
    game.tankDb.SetDocument(JsonOf("[{id: 1, items: [1, 5], dimensions: {width: 60, height: 40, depth: 30}}]"));
    g_gameDatabases.inventory = &game.inventoryDb;
    g_gameDatabases.tanks = &game.tankDb;
    // An arbitrary mark: it must survive the constructor and change only at the hand-over.
    g_gameCamera.defaultZoom = 9.0f;
    VisTank* tank = new VisTank(*game.tankDb.Find(1), nullptr, &game);
    EXPECT_EQ(game.tankDb.FindRecord(1)->hardware[2], 0u) << "slots wait for the hand-over";
    EXPECT_EQ(g_gameCamera.defaultZoom, 9.0f) << "so do the camera targets";
    // Claims the hardware slots and sets the camera targets, which the constructor leaves alone
    // because it may run on another thread. The look-at height of 20 is half of the tank's 40.
    tank->TakeOver();
    presentation.AttachTank(tank);
    EXPECT_EQ(game.tankDb.FindRecord(1)->hardware[2], 5u);
    EXPECT_EQ(g_gameCamera.defaultEye.y, -90.0f);
    EXPECT_EQ(g_gameCamera.defaultLookAt.z, 20.0f);
    EXPECT_EQ(g_gameCamera.defaultZoom, 3.0f);

    // Starts after the build, so it holds only what the move logs.
    LogCapture log;
    // On a tank that is shown, the replacement goes through at once: the old wall's record says
    // "container" and the tank's list becomes 5, 2, with nothing left waiting.
    game.MoveToTank(2, false);
    EXPECT_EQ(LinesStarting(log.Lines(), "Background"), (std::vector<std::string>{"Background object 1 being replaced with 2"}));
    EXPECT_EQ(Ids(*tank), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(tank->backDecoration.As<GameActor>()->itemId, 2);
    EXPECT_EQ(tank->backDecoration.As<GameActor>()->scale, 10.0f);
    EXPECT_EQ(Text(*game.inventoryDb.Find(1)->Find("location")), "container");
    EXPECT_EQ(Text(*game.tankDb.Find(1)->Find("items")), "[ 5, 2 ]");
    // Removing the filter frees its slot.
    tank->RemoveActorById(5);
    EXPECT_EQ(game.tankDb.FindRecord(1)->hardware[2], 0u);
    // The tank leaves the presentation while the game and its databases still exist. The globals
    // then return to the fixture's databases before the local game is destroyed; no ASSERT stands
    // above that could skip these lines.
    presentation.AttachTank(nullptr);
    g_gameDatabases.inventory = &state.inventory;
    g_gameDatabases.tanks = &state.tanks;
}

TEST_F(TankWorldTest, RemovingByIdTakesTheFirstOfSharedIds) {
    state.SetPrototypes(kPrototypes);
    state.SetInventory(R"([{id: 1, pid: "rock"}, {id: 2, pid: "fish"}])");
    // "x" is no id and 9 is not in the inventory; both still get an actor, with item id -1.
    SharedRef world = NewWorld("{id: 1, items: [1, 2, 1, \"x\", 9]}");
    VisTank& tank = T(world);
    ASSERT_EQ(Ids(tank), (std::vector<int32_t>{1, 2, 1, -1, -1})) << "unknown ids still make actors";
    // These references keep both actors alive, so their flags and addresses can still be checked
    // after the tank has dropped them.
    SharedRef first = tank.ActorAt(0), second = tank.ActorAt(2);
    tank.RemoveActorById(1);
    EXPECT_EQ(Ids(tank), (std::vector<int32_t>{2, 1, -1, -1}));
    EXPECT_EQ(tank.ActorAt(1), second);
    EXPECT_EQ(tank.FindActor(1), second.As<GameActor>()) << "the remaining one keeps the id";
    EXPECT_EQ(first.As<GameActor>()->flags & kSceneActorActive, 0u) << "the removed one left the layers";
    // The first of these calls removes the last actor with id 1. The second finds none, and index
    // 7 is past the end; both must do nothing.
    tank.RemoveActorById(1);
    tank.RemoveActorById(1);
    tank.RemoveActorAt(7);
    EXPECT_EQ(Ids(tank), (std::vector<int32_t>{2, -1, -1}));
    EXPECT_EQ(tank.FindActor(1), nullptr);
    tank.Update(0.02f);   // the world steps with what is left
}

// The actor moves from x = 2 to 7 and the world is then destroyed; the value left in the inventory
// tells whether it wrote back.
TEST_F(TankWorldTest, PositionsGoBackOnlyFromAShownWorldIntoItsOwnInventory) {
    state.SetPrototypes(kPrototypes);
    const std::string items = R"([{id: 1, pid: "rock", position: {x: 2}}])";
    struct Case {
        const char* name;
        bool takeOver, freeze, reload;
        bool written;
    };
    const Case cases[] = {
        {"shown", true, false, false, true},
        {"never shown", false, false, false, false},
        {"frozen", true, true, false, false},
        {"inventory loaded again", true, false, true, false},
    };
    for (const Case& c : cases) {
        state.SetInventory(items);
        SharedRef world = NewWorld("{id: 1, items: [1]}", nullptr, c.takeOver);
        T(world).ActorAt(0).As<GameActor>()->position.x = 7.0f;
        if (c.freeze)
            T(world).Freeze();
        // Loads the same text again, so the id still exists. The world must notice that its own
        // inventory is gone and leave the new one alone.
        if (c.reload)
            state.SetInventory(items);
        // Dropping the last reference destroys the world, and that is when the position is
        // written, so the check has to follow.
        world.Reset();
        // The fallback 0 is neither 2 nor 7, so a missing position fails in every case.
        EXPECT_EQ(JsonValue::GetDoubleOr(state.Item(1).Find("position.x"), 0.0), c.written ? 7.0 : 2.0) << c.name;
    }
}

TEST_F(TankWorldTest, ABuildFromCopiesReadsOnlyThem) {
    state.SetPrototypes(kPrototypes);
    state.SetInventory(R"([{id: 1, pid: "fish", position: {x: 1}}])");
    // Copies are keyed by the item id as text. This one differs from the inventory in both pid and
    // position, so the actor shows which source was read.
    const JsonValue copies = JsonOf(R"({"1": {id: 1, pid: "rock", position: {x: 4, y: 2}}})");
    SharedRef world(new VisTank(JsonOf("{id: 1, items: [1], dimensions: {width: 20, height: 20, depth: 20}}"), &copies, nullptr));
    const GameActor& actor = *T(world).ActorAt(0).As<GameActor>();
    EXPECT_EQ(actor.pid.EqualsCString("rock"), true);
    EXPECT_EQ(actor.position.x, 4.0f);
    EXPECT_EQ(Text(state.Item(1)), "{ \"id\": 1, \"pid\": \"fish\", \"position\": { \"x\": 1 } }") << "the build wrote nothing";
    T(world).TakeOver();
    // A step of zero time is enough for the write-back, and the world is still alive here, so it
    // does not wait for destruction. The copy's x = 4 replaces the inventory's 1.
    T(world).Update(0.0f);
    EXPECT_EQ(state.Item(1).Find("position.x")->DoubleValue(), 4.0) << "once shown it writes back";
}

namespace {

// Numbers are matched by place alone, so both worlds must be read in the same order.
struct WorldFacts {
    std::vector<int32_t> ids;
    std::vector<float> numbers;
};

WorldFacts Facts(const VisTank& tank) {
    WorldFacts facts;
    facts.ids = Ids(tank);
    for (uint32_t i = 0; i < tank.ActorCount(); ++i) {
        const GameActor& a = *tank.ActorAt(i).As<GameActor>();
        for (float x : {a.scale, a.position.x, a.position.y, a.position.z, a.bounds.min.x, a.bounds.max.z,
                        a.orientation.w, a.friction})
            facts.numbers.push_back(x);
    }
    // The planes' distances stand for the tank's width, height and depth.
    for (const Vec4& p : tank.planes)
        facts.numbers.push_back(p.w);
    return facts;
}

// Builds a tank world on its own thread with its own device and file system, from copies.
class BuildThread : public Thread {
public:
    // The record and the items are held by reference and must outlive the thread; the file system
    // is shared through its own reference.
    BuildThread(const JsonValue& record, const JsonValue& items, SharedRef fileSystem)
        : record(record), items(items), fileSystem(std::move(fileSystem)) {}
    // Needs a current device and file system before the tank is built, and clears both before the
    // thread ends. Returns 1 if the device cannot be made current, leaving world empty; Join
    // passes that value on.
    uint32_t Run() override {
        RecordingDevice* device = new RecordingDevice();
        SharedRef hold(device);
        if (!GrDevice::MakeCurrent(device))
            return 1;
        SetCurrentFsSystem(fileSystem.As<FsSystem>());
        world = SharedRef(new VisTank(record, &items, nullptr));
        // The facts compared later leave the dome out, so it is noted separately.
        hasDome = bool(world.As<VisTank>()->roomDome);
        SetCurrentFsSystem(nullptr);
        GrDevice::ReleaseCurrent();
        return 0;
    }
    const JsonValue& record;
    const JsonValue& items;
    SharedRef fileSystem;
    SharedRef world;
    bool hasDome = false;
};

}  // namespace

TEST_F(TankWorldTest, AWorldBuiltOnAnotherThreadEqualsOneBuiltHere) {
    state.SetPrototypes(kPrototypes);
    SetGround("[{material: \"sand\", width: 6, depth: 4, asset: \"/models/floor.obj\"}]");
    const std::string inventory = R"([{id: 1, pid: "wall"}, {id: 2, pid: "floor"}, {id: 3, pid: "fish", position: {x: 2, z: 5}},
                                      {id: 4, pid: "lamp60"}, {id: 5, pid: "rock", position: {r: 0.5, i: 0.5, j: 0.5, k: 0.5}}])";
    state.SetInventory(inventory);
    // A width of 70 lies within the range of lamp60, giving it a scale of 70 / 60. The floor takes
    // max(70 / 6, 30 / 4), about 11.67, so the comparison covers numbers that do not come out
    // round.
    const JsonValue record = JsonOf("{id: 1, items: [1, 2, 3, 4, 5], dimensions: {width: 70, height: 40, depth: 30}}");
    JsonValue copies;
    copies.SetObject();
    for (int32_t id = 1; id <= 5; ++id)
        copies.AddMember(std::to_string(id).c_str())->Assign(state.Item(uint32_t(id)));
    // Without copies this world reads the fixture's inventory, and it is finished before the
    // thread starts.
    SharedRef here(new VisTank(record, nullptr, nullptr));
    BuildThread thread(record, copies, fs);
    thread.Start();
    // Must come before any look at world or hasDome, which the other thread writes.
    EXPECT_EQ(thread.Join(), 0u);
    ASSERT_TRUE(thread.world);
    EXPECT_TRUE(thread.hasDome);
    const WorldFacts a = Facts(T(here)), b = Facts(T(thread.world));
    EXPECT_EQ(a.ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(a.ids, b.ids);
    // Compared exactly, with no tolerance: the same steps on the same input must give the same
    // floats on either thread.
    EXPECT_EQ(a.numbers, b.numbers);
    T(thread.world).TakeOver();   // the main thread takes it over before showing it
}

TEST(AspectMachinery, AnimationPathsGrowthTimesAndComposition) {
    // The path is cut at its first dot, even one in a directory name, and ".ya" is added:
    // "/models/v1.2/fish.dae" becomes "/models/v1.ya". Without a dot nothing is cut.
    const std::pair<const char*, const char*> paths[] = {
        {"/models/fish.dae", "/models/fish.ya"},
        {"/models/fish", "/models/fish.ya"},
        {"/models/v1.2/fish.dae", "/models/v1.ya"},
        {"a.b.c", "a.ya"},
        {"", ".ya"},
    };
    for (const auto& p : paths) {
        const String path = AspectAnimationPath(p.first);
        EXPECT_EQ(std::string(path.Data(), path.Length()), p.second) << p.first;
    }
    struct Growth {
        float g, t1, t2, t;
    };
    // Growth runs from t2 at 0 to t1 at 1, whichever is larger: t2 + g * (t1 - t2), so 0.25
    // between 4 and 0 gives 0 + 0.25 * 4 = 1.
    const Growth growth[] = {{0.0f, 1.0f, 3.0f, 3.0f}, {1.0f, 1.0f, 3.0f, 1.0f}, {0.5f, 1.0f, 3.0f, 2.0f},
                             {0.5f, 0.0f, 10.0f, 5.0f}, {0.25f, 4.0f, 0.0f, 1.0f}};
    for (const Growth& c : growth)
        EXPECT_EQ(AspectGrowthTime(c.g, c.t1, c.t2), c.t) << c.g;

    // Generators: the state steps by the multiplier; the atomic form draws the same numbers.
    uint32_t plain = 1;
    // Both start from 1 and a draw advances the state it is given, so five equal draws show that
    // the two forms stay in step.
    std::atomic<uint32_t> shared{1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(VisRandomNext(plain), VisRandomNext(shared)) << k;
    uint32_t once = 1;
    // From state 1 the first step yields the multiplier itself, which is then divided by 2^32 to
    // land between 0 and 1.
    EXPECT_EQ(VisRandomNext(once), float(0xEA8965F5u) / 4294967296.0f);
    for (int k = 0; k < 100; ++k) {
        // The counter's state is not set here, so only the range can be checked; 1 itself must not
        // occur.
        const float u = VisCounterDraw();
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
}
