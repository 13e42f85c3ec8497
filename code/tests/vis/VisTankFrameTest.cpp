// The tank world's frame and drawing: the physics step with its walls, drag and waking, the filter's
// jet and bubbles, the pass drawing with highlights, analysis colours and eggs, the ini triples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TankWorldSupport.h"
#include "core/IniDocument.h"
#include "core/Resource.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "gamedb/PrototypeDb.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "platform/SysTestSupport.h"
#ifndef _WIN32
#include "platform/sdl/SdlPlatform.h"
#endif
#include "scene/render/DrInstance.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "sim/TankSim.h"
#include "vis/GameHud.h"
#include "vis/VisRenderPasses.h"
#include "vis/VisWaterField.h"

using namespace vistest;

namespace {

// Four of these prototypes carry a detail that tests rely on. The fish's hatch_length of 1.5 is
// the limit its simulated L is held against. "filter" has no aspects, so the hardware step must
// ignore it, while "placedfilter" has an outward axis of +x, so its jet has to leave along local
// -x. All of them share one box model, so differences between draws never come from the asset.
const char* kPrototypes = R"([
  {pid: "fish", category: "population", asset: "/models/box.obj", physio: {hatch_length: 1.5}},
  {pid: "plant", category: "vegetation", asset: "/models/box.obj"},
  {pid: "rock", category: "decoration", asset: "/models/box.obj"},
  {pid: "filter", category: "hardware", subcategory: "filter", asset: "/models/box.obj"},
  {pid: "placedfilter", category: "hardware", subcategory: "filter", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", outward: {x: 1, y: 0, z: 0}}]}
])";

// A visual that records the queue's colour factor and overlay at each draw.
struct DrawProbe : DrInstance {
    // The parameters are copied during the draw because the queue's values change from one actor
    // to the next and are plain again once the pass ends. Each draw adds one entry to both lists:
    // back() is the newest pass, and an empty list proves the actor was never drawn.
    void Draw(DrRenderQueue* queue) override {
        colours.push_back(queue->drawParams[0]);
        overlays.push_back(queue->drawParams[1]);
    }
    DrAsset* GetAsset() override { return nullptr; }
    std::vector<Vec4> colours;
    std::vector<Vec4> overlays;
};

// Fills the caller's document and hands the same object back, so a test can parse and pass it on
// in one expression. The result lives only as long as the document passed in.
IniDocument& Ini(IniDocument& ini, const char* text) {
    EXPECT_EQ(ini.Parse(text, uint32_t(std::strlen(text)), false), 0);
    return ini;
}

float Distance(const Vec3& a, const Vec3& b) { return std::sqrt(Vec3::LengthSquared(a - b)); }

// A tank world shown by a game (its presentation's HUD state, configuration and tank record),
// and one probe per actor.
class TankFrameTest : public TankWorldTest {
protected:
    // The base fixture goes first, and the prototypes have to be known before Build makes actors
    // that name them by pid. The fade, blink phase and editor flag are globals shared by every
    // test in the process, so they start from fixed values here.
    void SetUp() override {
        TankWorldTest::SetUp();
        game.presentation = &presentation;
        state.SetPrototypes(kPrototypes);
        g_analysisfade = 0.0f;
        g_blinkphase = 0.0f;
        g_editormode = false;
    }
    // Tests leave the selected, hot and active globals pointing at actors of this world. The view
    // state is therefore reset and the interaction released while those actors still live, and
    // only then does the world go, ahead of the base fixture's own teardown.
    void TearDown() override {
        presentation.ViewState() = GameViewState();
        GameReleaseInteraction();
        world.Reset();
        g_analysisfade = 0.0f;
        g_blinkphase = 0.0f;
        TankWorldTest::TearDown();
    }
    // The world of the items (a JSON array of records in a 60 x 40 x 30 tank, id 1).
    void Build(const std::string& items) {
        // The inventory is stored first because the tank record names its items by id only. The
        // loop collects those ids from the same text: items 1, 2 and 3 give "[1, 2, 3]", and an
        // empty array gives "[]".
        state.SetInventory(items);
        std::string ids = "[";
        const JsonValue list = JsonOf(items);
        for (uint32_t i = 0; i < list.ElementCount(); ++i) {
            int32_t id = 0;
            JsonValue::GetInt(list.GetElement(i)->Find("id"), id);
            ids += (i ? ", " : "") + std::to_string(id);
        }
        ids += "]";
        const std::string record = "{id: 1, items: " + ids + ", dimensions: {width: 60, height: 40, depth: 30}}";
        // The same record goes into the tank database and into the new world, so a lookup of tank
        // 1 finds the record whose items and dimensions the world was built from. The hardware
        // tests depend on this, as they read and change its filter slot.
        game.tankDb.SetDocument(JsonOf("[" + record + "]"));
        world = NewWorld(record, &game);
    }
    VisTank& tank() { return *world.As<VisTank>(); }
    // The index is the place in the world's actor list, which the tests take to be the order of
    // the items given to Build, and not the item id. A filter with id 7 listed first is actor(0).
    GameActor& actor(uint32_t i) { return *tank().ActorAt(i).As<GameActor>(); }
    // Swaps the actor's visual for a probe with the same box and place.
    DrawProbe& Probe(uint32_t i) {
        GameActor& a = actor(i);
        DrInstance* old = a.visual.As<DrInstance>();
        DrawProbe* probe = new DrawProbe();
        // Box and matrix are taken over before the swap, because culling and placing need them and
        // replacing the reference may free the old visual. The actor's reference then owns the
        // probe, so the returned reference is good only while the actor keeps this visual and the
        // world lives.
        probe->bounds = old->bounds;
        probe->matrix = old->matrix;
        a.visual = SharedRef(probe);
        return *probe;
    }
    void Config(const std::string& ini) {
        Put("/game.ini", ini);
        game.configuration = TxInifileResource::FindOrCreate("/game.ini", 3);
        // The lookup by path can return a resource that already holds an earlier text. Unloading
        // and loading again makes it read the file just written.
        game.configuration.As<Resource>()->Unload();
        game.configuration.As<Resource>()->Load();
    }
    // A pass from the main camera at eye looking at target.
    void Pass(DrRenderQueue& queue, const Vec3& eye = {0, -90, 20}, const Vec3& target = {0, 15, 15}) {
        // Resetting drops the constants of the previous pass, so each call leaves the queue with
        // exactly one camera. The view and projection set here decide what Render culls. A failed
        // ASSERT returns from this helper only, and the calling test goes on.
        queue.Reset();
        DrPassConstants* pass = AllocPassConstants(queue);
        ASSERT_NE(pass, nullptr);
        Mat34 camera;
        ASSERT_TRUE(VisMainCamera(eye, target, 1.0f, camera));
        pass->camera = camera;
        ViewMatrixFromCamera(camera, pass->view);
        const Mat4 projection = VisMainProjection(16.0f / 9.0f);
        std::memcpy(pass->projection, projection.m, sizeof pass->projection);
    }

    Game game;
    GameHeadlessPresentation presentation;
    SharedRef world;
};

}  // namespace

// No thresholds are configured, so the defaults apply, and the rows place them at 0.2, 0.5 and
// 0.8. A stress equal to a threshold belongs to the band above it: 0.19 takes colour 0, 0.2 takes
// colour 1, and everything from 0.8 up takes colour 3.
TEST_F(TankFrameTest, AnalysisColoursFollowStressAgainstTheStrictThresholds) {
    Build(R"([{id: 1, pid: "fish", position: {x: -20, y: 15, z: 5}, sim: {L: 2}},
              {id: 2, pid: "plant", position: {x: 0, y: 15, z: 5}},
              {id: 3, pid: "rock", position: {x: 20, y: 15, z: 5}}])");
    // The five colours all differ, so picking the wrong band or the wrong category shows up in at
    // least one channel.
    Config("[ui]\nanalyze_color_0 = 1, 0, 0\nanalyze_color_1 = 0, 1, 0\nanalyze_color_2 = 0, 0, 1\n"
           "analyze_color_3 = 0.5, 0.5, 0.5\nanalyze_color_n = 0.2, 0.2, 0.2\n");
    GameSetBool(game.analyze_mode, true);
    const struct {
        float stress;
        Vec3 display;   // the colour as read
    } rows[] = {
        {0.19f, {1, 0, 0}}, {0.2f, {0, 1, 0}}, {0.5f, {0, 0, 1}}, {0.8f, {0.5f, 0.5f, 0.5f}}, {5.0f, {0.5f, 0.5f, 0.5f}},
    };
    DrawProbe& fish = Probe(0);
    DrawProbe& plant = Probe(1);
    DrawProbe& rock = Probe(2);
    DrRenderQueue queue;
    for (const auto& row : rows) {
        actor(0).stress = actor(1).stress = actor(2).stress = row.stress;
        Pass(queue);
        tank().Render(&queue);
        for (DrawProbe* probe : {&fish, &plant}) {
            ASSERT_FALSE(probe->overlays.empty());
            const Vec4 o = probe->overlays.back();
            // The ini holds display colours while the overlay is linear, so the expectation goes
            // through the same conversion. The conversion's own numbers are checked in the next
            // test.
            EXPECT_FLOAT_EQ(o.x, VisDisplayToLinear(row.display.x)) << row.stress;
            EXPECT_FLOAT_EQ(o.y, VisDisplayToLinear(row.display.y)) << row.stress;
            EXPECT_FLOAT_EQ(o.z, VisDisplayToLinear(row.display.z)) << row.stress;
            EXPECT_EQ(o.w, 1.0f);
        }
        const Vec4 n = rock.overlays.back();
        EXPECT_FLOAT_EQ(n.x, VisDisplayToLinear(0.2f)) << "a decoration gets colour n at any stress";
        EXPECT_EQ(n.w, 1.0f);
    }
    // Out of analysis mode nothing is overlaid; after the pass the queue is back to plain.
    GameSetBool(game.analyze_mode, false);
    Pass(queue);
    tank().Render(&queue);
    EXPECT_EQ(fish.overlays.back().x, 0.0f);
    EXPECT_EQ(fish.overlays.back().w, 0.0f) << "no overlay out of analysis mode";
    EXPECT_EQ(queue.drawParams[0].x, 1.0f);
    EXPECT_EQ(queue.drawParams[1].w, 0.0f);
}

// The curve is (0.947877 * c + 0.0521327) to the power 2.4. At 1 the base is 1.0000097, which
// gives about 1.000023, hence the lower bound just above 1. At -1 the base is about -0.896, whose
// fractional power would be NaN, so the linear branch c / 12.92 has to answer.
TEST_F(TankFrameTest, DisplayColoursAreConvertedWithTheWiderConstant) {
    EXPECT_FLOAT_EQ(VisDisplayToLinear(0.0f), std::pow(0.0521327f, 2.4f)) << "no linear toe at 0";
    EXPECT_GT(VisDisplayToLinear(1.0f), 1.00002f) << "0.947877 lifts 1 just above 1";
    EXPECT_NEAR(VisDisplayToLinear(0.5f), 0.21404f, 1e-4f);
    EXPECT_FLOAT_EQ(VisDisplayToLinear(-1.0f), -1.0f / 12.92f) << "a negative base leaves the linear part";
    VisAnalysisColours colours;
    IniDocument ini;
    colours.Read(Ini(ini, "[ui]\nanalyze_thresholds = 1, 2, 3\n"));
    EXPECT_FLOAT_EQ(colours.colours[0].y, VisDisplayToLinear(0.8f)) << "defaults converted";
    EXPECT_EQ(colours.thresholds.z, 3.0f) << "thresholds used as read";
    // Hardware ignores stress and takes colour n, whose default red is 0.3. The plant below has a
    // stress of 2.5, which lies between the configured thresholds 2 and 3, so it takes colour 2
    // with a default red of 0.9.
    EXPECT_FLOAT_EQ(colours.Of(kActorCategory_Hardware, 0.0f).x, VisDisplayToLinear(0.3f));
    EXPECT_FLOAT_EQ(colours.Of(kActorCategory_Vegetation, 2.5f).x, VisDisplayToLinear(0.9f));
}

// The comparison is strict: with a hatch length of 1.5, an L of 1.4 makes an egg and an L of 1.5 a
// fish. The plant's L of 0 is below any such limit and shows that the category is checked as well.
TEST_F(TankFrameTest, AFishShorterThanItsHatchLengthIsAnEggParticle) {
    Build(R"([{id: 1, pid: "fish", position: {x: -10, y: 15, z: 5}, sim: {L: 1.4}},
              {id: 2, pid: "fish", position: {x: 10, y: 15, z: 5}, sim: {L: 1.5}},
              {id: 3, pid: "plant", position: {x: 0, y: 15, z: 5}, sim: {L: 0}}])");
    Config("[ui]\n");
    DrawProbe& egg = Probe(0);
    DrawProbe& fish = Probe(1);
    DrawProbe& plant = Probe(2);
    DrRenderQueue queue;
    // No world update runs between the two passes. One-frame particles are released by an update
    // and not by drawing, so the eggs of both passes are still alive when they are counted.
    for (int pass = 0; pass < 2; ++pass) {
        Pass(queue);
        tank().Render(&queue);
    }
    EXPECT_TRUE(egg.colours.empty()) << "an egg's visual is not drawn";
    EXPECT_EQ(fish.colours.size(), 2u) << "L equal to the hatch length is a fish";
    EXPECT_EQ(plant.colours.size(), 2u) << "only fish hatch";
    const std::vector<Spawned> spawned = LivingParticles(tank().particles);
    ASSERT_EQ(spawned.size(), 2u) << "each pass spawns its own egg";
    for (const Spawned& s : spawned) {
        EXPECT_EQ(s.size, 0.07f);
        EXPECT_EQ(s.motion, kMotion_OneFrame);
        EXPECT_EQ(s.kind, kParticle_Egg);
        EXPECT_EQ(Distance(s.position, actor(0).position), 0.0f);
        EXPECT_EQ(Vec3::LengthSquared(s.velocity), 0.0f);
    }
}

// The step of 1/16 is exact in binary, so phase and phase + 1 are exact floats too and the
// tolerance only has to cover the rounding inside the pulse. The range starts at -1 to include
// negative phases.
TEST_F(TankFrameTest, SelectionPulseRepeatsAndStaysWithinRange) {
    for (float phase = -1.0f; phase < 2.0f; phase += 0.0625f) {
        const Vec3 p = VisSelectionPulse(phase), next = VisSelectionPulse(phase + 1.0f);
        EXPECT_NEAR(p.x, next.x, 1e-5f);
        EXPECT_NEAR(p.y, next.y, 1e-5f);
        for (float v : {p.x, p.y, p.z}) {
            EXPECT_GE(v, 0.5f);
            EXPECT_LE(v, 2.0f);
        }
        // Red runs 0.01 of a cycle ahead of green, blue as much behind.
        EXPECT_NEAR(p.x, VisSelectionPulse(phase + 0.01f).y, 1e-5f);
        EXPECT_NEAR(p.z, VisSelectionPulse(phase - 0.01f).y, 1e-5f);
    }
    // Green marks the ends of the range: its peak of 2 is at phase 0 and its low of 0.5 half a
    // cycle later.
    EXPECT_FLOAT_EQ(VisSelectionPulse(0.0f).y, 2.0f);
    EXPECT_FLOAT_EQ(VisSelectionPulse(0.5f).y, 0.5f);
}

TEST_F(TankFrameTest, HighlightsOfTheSelectedActiveAndHotActors) {
    Build(R"([{id: 1, pid: "fish", position: {x: -20, y: 15, z: 5}, sim: {L: 2}},
              {id: 2, pid: "rock", position: {x: 0, y: 15, z: 5}},
              {id: 3, pid: "rock", position: {x: 20, y: 15, z: 5}}])");
    Config("[ui]\n");
    DrawProbe* probes[3] = {&Probe(0), &Probe(1), &Probe(2)};
    const Vec4 lit{1.5f, 1.75f, 2.0f, 1.0f};
    // The other actors dim with the analysis fade. At the fade of 0.5 set below the factor is 0.7,
    // which fits 1 - 0.6 * fade, as does the 0.4 expected of the dome at a fade of 1. The lit and
    // pulsing colours are not dimmed by it.
    const Vec4 dim{0.7f, 0.7f, 0.7f, 1.0f};
    const Vec3 pulse = VisSelectionPulse(0.3f);
    const Vec4 pulsed{pulse.x, pulse.y, pulse.z, 1.0f};
    // Selection comes first: the selected actor pulses, and while there is one the space bar
    // lights nothing, as the third row shows. With no selection the space bar lights the hot
    // actor. Without the space bar an actor is lit only when it is both active and hot, and not in
    // the editor.
    const struct {
        const char* name;
        int selected, hot, active;   // actor index, -1 none
        bool space, editor;
        Vec4 expected[3];
    } rows[] = {
        {"space bar on the hot actor", -1, 1, -1, true, false, {dim, lit, dim}},
        {"hot actor without the space bar", -1, 1, -1, false, false, {dim, dim, dim}},
        {"space bar while something is selected", 0, 1, -1, true, false, {pulsed, dim, dim}},
        {"active and hot", -1, 2, 2, false, false, {dim, dim, lit}},
        {"active and hot in the editor", -1, 2, 2, false, true, {dim, dim, dim}},
        {"active but not hot", -1, 1, 2, false, false, {dim, dim, dim}},
        {"selected", 2, -1, -1, false, false, {dim, dim, pulsed}},
    };
    DrRenderQueue queue;
    g_analysisfade = 0.5f;
    g_blinkphase = 0.3f;
    for (const auto& row : rows) {
        // Turns a row's index into the pointer the globals hold, with -1 giving null. All three
        // globals are set for every row, so no choice carries over from the row before.
        auto view = [&](int i) -> GameActorView* { return i < 0 ? nullptr : &actor(uint32_t(i)); };
        g_selectedactor = view(row.selected);
        g_hotactor = view(row.hot);
        g_activeactor = view(row.active);
        g_editormode = row.editor;
#ifdef _WIN32
        if (row.space)
            SysTestPostKey(nullptr, "Space", 0, nullptr, false);   // Windows reads the keyboard itself
#else
        if (row.space)
            SdlLatchKey(kKey_Space);   // a press the pump saw: down for the next query
#endif
        // The key has to be down before this point, because Render queries the keyboard while it
        // chooses the highlights.
        Pass(queue);
        tank().Render(&queue);
#ifdef _WIN32
        if (row.space)
            SysTestPostKeyUp(nullptr, "Space");
#endif
        for (int i = 0; i < 3; ++i) {
            const Vec4 c = probes[i]->colours.back();
            EXPECT_FLOAT_EQ(c.x, row.expected[i].x) << row.name << ", actor " << i;
            EXPECT_FLOAT_EQ(c.y, row.expected[i].y) << row.name << ", actor " << i;
            EXPECT_FLOAT_EQ(c.z, row.expected[i].z) << row.name << ", actor " << i;
        }
        SysIsKeyDown(kKey_Space);   // no latch left for the next row
    }
    // This fixture's TearDown leaves the editor flag alone, so the test clears what its rows set.
    g_editormode = false;
}

// The default camera stands at y = -90 and looks towards +y. The rock at y = 15 is in view, the
// one at y = -200 is behind it, and the one at x = 400 is about 105 ahead but 400 to the side, far
// outside the frustum.
TEST_F(TankFrameTest, OnlyActorsInsideThePassFrustumAreDrawn) {
    Build(R"([{id: 1, pid: "rock", position: {x: 0, y: 15, z: 5}}, {id: 2, pid: "rock", position: {x: 0, y: -200, z: 5}},
              {id: 3, pid: "rock", position: {x: 400, y: 15, z: 5}}])");
    Config("[ui]\n");
    DrawProbe* probes[3] = {&Probe(0), &Probe(1), &Probe(2)};
    DrRenderQueue queue;
    Pass(queue);
    tank().Render(&queue);
    EXPECT_EQ(probes[0]->colours.size(), 1u);
    EXPECT_EQ(probes[1]->colours.size(), 0u) << "behind the camera";
    EXPECT_EQ(probes[2]->colours.size(), 0u) << "far to the side";
    EXPECT_TRUE(tank().queryList.IsEmpty()) << "the query list is emptied after the pass";
    // Looking the other way from behind the second one.
    Pass(queue, {0, -150, 5}, {0, -300, 5});
    tank().Render(&queue);
    EXPECT_EQ(probes[0]->colours.size(), 1u);
    EXPECT_EQ(probes[1]->colours.size(), 1u);
    // A queue without a pass's constants culls everything.
    queue.Reset();
    // The reset queue has no view or projection to cull against, so this render must add no draw.
    // The total stays at the two made by the passes above, one for each of the first two rocks.
    tank().Render(&queue);
    EXPECT_EQ(probes[0]->colours.size() + probes[1]->colours.size() + probes[2]->colours.size(), 2u);
}

TEST_F(TankFrameTest, WithoutTheConfigurationOnlyTheDomeIsDrawn) {
    // Config is deliberately not called. The fish is far below its hatch length and in view, so
    // with a configuration it would spawn an egg, and the zero particle count shows that the actor
    // drawing was not reached at all.
    Build(R"([{id: 1, pid: "fish", position: {x: 0, y: 15, z: 5}, sim: {L: 0.1}}])");
    DrawProbe& fish = Probe(0);
    DrawProbe* dome = new DrawProbe();
    tank().roomDome = SharedRef(dome);
    g_analysisfade = 1.0f;
    DrRenderQueue queue;
    Pass(queue);
    tank().Render(&queue);
    EXPECT_TRUE(fish.colours.empty());
    EXPECT_EQ(tank().particles.LivingCount(), 0u) << "no eggs either";
    ASSERT_EQ(dome->colours.size(), 1u);
    EXPECT_FLOAT_EQ(dome->colours[0].x, 0.4f) << "the dome dims with the analysis fade";
    EXPECT_EQ(queue.drawParams[0].x, 1.0f) << "the pass goes on in plain colours";
    EXPECT_TRUE(tank().queryList.IsEmpty());
}

// The solver's dragged body: the selected actor while every condition holds.
TEST_F(TankFrameTest, TheDraggedBodyNeedsEveryCondition) {
    Build(R"([{id: 1, pid: "rock", position: {x: 0, y: 15, z: 5}}, {id: 2, pid: "rock", position: {x: 10, y: 15, z: 5}},
              {id: 3, pid: "plant", position: {x: -10, y: 15, z: 0}}, {id: 4, pid: "fish", position: {x: 5, y: 15, z: 5}}])");
    // The button decides which pressed actor has to equal the selected one: button 1 looks at
    // g_activeactor, button 2 at g_activeactorR. Button 2 with only g_activeactor set therefore
    // drags nothing. Of the move modes listed, 2 and 21 drag while 11 and 22 do not. The selected
    // body must also be dynamic, not fixed, and the game not paused.
    const struct {
        const char* name;
        int selected, active, activeR;
        int32_t button, move;
        bool fixed, paused;
        bool drags;
    } rows[] = {
        {"first button physics drag", 0, 0, -1, 1, 21, false, false, true},
        {"armed", 0, 0, -1, 1, 2, false, false, true},
        {"second button", 0, -1, 0, 2, 21, false, false, true},
        {"lost", 0, 0, -1, 1, 22, false, false, false},
        {"placement", 0, 0, -1, 1, 11, false, false, false},
        {"first button but active is another", 0, 1, -1, 1, 21, false, false, false},
        {"second button but pressed with the first", 0, 0, -1, 2, 21, false, false, false},
        {"fixed", 0, 0, -1, 1, 21, true, false, false},
        {"paused", 0, 0, -1, 1, 21, false, true, false},
        {"static plant", 2, 2, -1, 1, 21, false, false, false},
        {"a fish moves itself", 3, 3, -1, 1, 21, false, false, false},
        {"nothing selected", -1, -1, -1, 1, 21, false, false, false},
    };
    for (const auto& row : rows) {
        auto view = [&](int i) -> GameActorView* { return i < 0 ? nullptr : &actor(uint32_t(i)); };
        g_selectedactor = view(row.selected);
        g_activeactor = view(row.active);
        g_activeactorR = view(row.activeR);
        g_mousebutton_mode = row.button;
        g_mousemove_mode = row.move;
        g_dragtarget = Vec3{1, 2, 3};
        g_draggrab = Vec3{0.5f, 0, 0};
        actor(0).fixed = row.fixed;
        GameSetBool(game.ispaused, row.paused);
        // Actor 1 is never the expected answer, so a null afterwards proves that the step cleared
        // the pointer instead of leaving the old one.
        tank().solver.dragged = &actor(1);   // whatever the last step left
        // A step of zero seconds is enough, since the dragged body is chosen on every step
        // whatever its length.
        tank().StepWorld(0.0f);
        EXPECT_EQ(tank().solver.dragged, row.drags ? &actor(0) : nullptr) << row.name;
        if (row.drags) {
            // The target and the grab point reach the solver unchanged. One component of each is
            // compared, and each value differs from the other components of its vector.
            EXPECT_EQ(tank().solver.dragTarget.z, 3.0f);
            EXPECT_EQ(tank().solver.dragAnchor.x, 0.5f);
        }
    }
    GameSetBool(game.ispaused, false);
    // The solver gets the four walls only, in order.
    ASSERT_EQ(tank().solver.planes.Count(), 4u);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(std::memcmp(&tank().solver.planes[k], &tank().planes[k], sizeof(Vec4)), 0) << k;
}

TEST_F(TankFrameTest, FixedBodiesThatLostTheirSupportAreWoken) {
    // Nothing holds a body up in mid-water: the solver's step leaves every one unsupported.
    Build(R"([{id: 1, pid: "rock", position: {x: 0, y: 15, z: 20}}, {id: 2, pid: "rock", position: {x: 10, y: 15, z: 20}},
              {id: 3, pid: "plant", position: {x: -10, y: 15, z: 20}}, {id: 4, pid: "rock", position: {x: 20, y: 15, z: 20}}])");
    // The world is stepped once before the states are set up. The loop then puts all four bodies
    // to sleep, so an active flag at the end was set by StepWorld, except that actor 3 is
    // activated again by hand.
    tank().Update(0.0f);
    for (uint32_t i = 0; i < 4; ++i)
        actor(i).Deactivate();
    actor(0).fixed = true;    // dynamic, fixed, asleep: woken
    actor(1).fixed = false;   // not fixed: stays asleep
    actor(2).fixed = true;    // a plant is no dynamic body: stays
    actor(3).fixed = true;    // active: its Simulate puts it to sleep in this very step, then it is woken
    actor(3).Activate();
    tank().StepWorld(0.0f);
    // A cleared fixed flag is the mark of a woken body, so each actor is checked for both flags:
    // woken means not fixed and active, left alone means neither has changed.
    EXPECT_FALSE(actor(0).fixed);
    EXPECT_TRUE(actor(0).flags & kSceneActorActive) << "activated when the update ended";
    EXPECT_FALSE(actor(1).flags & kSceneActorActive);
    EXPECT_TRUE(actor(2).fixed);
    EXPECT_FALSE(actor(2).flags & kSceneActorActive);
    EXPECT_FALSE(actor(3).fixed);
    EXPECT_TRUE(actor(3).flags & kSceneActorActive);
}

TEST_F(TankFrameTest, AFrozenWorldStandsStill) {
    // A one-frame particle shows whether the particles were updated: the update releases it.
    Build(R"([{id: 1, pid: "fish", position: {x: 0, y: 15, z: 20}}])");
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    tank().particles.Spawn(0.07f, Vec3{0, 15, 20}, zero, kMotion_OneFrame, kParticle_Egg);
    // This update is the control: the same particle that disappears here must survive the same
    // update after Freeze. Without it, a particle that no update ever released would pass the
    // second half.
    tank().Update(0.1f);
    EXPECT_EQ(tank().particles.LivingCount(), 0u);
    const uint32_t stepped = tank().solver.stepCounter;
    tank().particles.Spawn(0.07f, Vec3{0, 15, 20}, zero, kMotion_OneFrame, kParticle_Egg);
    tank().Freeze();
    tank().Update(0.1f);
    EXPECT_EQ(tank().particles.LivingCount(), 1u);
    EXPECT_EQ(tank().solver.stepCounter, stepped);
}

namespace {

// A filter at the right wall facing left (jet direction (-1, 0, 0)) whose box tops out at z.
VisFilterOutflow Filter(float tilt, float water, float air, float top = 38.0f) {
    VisFilterOutflow f;
    f.direction = Vec3{-1.0f, 0.0f, 0.0f};
    // The outflow is read from this box: the x side facing along the jet, the middle of y and the
    // top z. For the default that is (26, 12, 38), since (10 + 14) / 2 = 12, which puts it 2 below
    // the water surface at 40.
    f.bounds = Box3{{26.0f, 10.0f, top - 8.0f}, {30.0f, 14.0f, top}};
    f.width = 60.0f;
    f.height = 40.0f;
    f.depth = 30.0f;
    f.waterFlow = water;
    f.nozzleTilt = tilt;
    f.airFlow = air;
    return f;
}

VisWaterField SurfaceField() {
    VisWaterField field;
    // These are the values the renderer uses for a 60 x 30 tank. Both speeds come to about 42.67,
    // as 128 / 60 * 20 and 64 / 30 * 20 are equal, and the second half-life is one cell's width,
    // 60 / 128.
    field.Init(128, 64, 128.0f / 60.0f * 20.0f, 64.0f / 30.0f * 20.0f, 8.0f, 60.0f / 128.0f, false);
    return field;
}

// Absolute values are added by default, so waves of opposite sign cannot cancel and a sum of 0
// means every cell is 0. Each cell is also checked to be finite, which is why some tests call this
// and ignore the result.
double Sum(const Array<float>& plane, bool absolute = true) {
    double sum = 0.0;
    for (float v : plane) {
        EXPECT_TRUE(std::isfinite(v));
        sum += absolute ? std::fabs(double(v)) : double(v);
    }
    return sum;
}

}  // namespace

TEST(FilterOutflowTest, TiltAboveTheMiddleAddsHeightImpulses) {
    const struct {
        float tilt;
        bool heights;
        // The rise follows (tilt - 0.5) / 2, so 0.75 gives 0.125 and 0 gives -0.25. From this
        // outflow, 2 below the surface, only the full tilt of 1 puts anything into the heights,
        // while the first flux plane gains something at every tilt.
        float rise;   // mean z / |x| of the bubbles' direction
    } rows[] = {{1.0f, true, 0.25f}, {0.75f, false, 0.125f}, {0.5f, false, 0.0f}, {0.0f, false, -0.25f}};
    for (const auto& row : rows) {
        VisWaterField field = SurfaceField();
        // A fixed seed for each row makes the draws the same on every run, so the tolerance on the
        // mean direction cannot fail by chance.
        g_visHardwareRandom = 1;
        uint32_t count = 0;
        double rise = 0.0;
        for (int frame = 0; frame < 40; ++frame) {
            // The mean number of bubbles is airFlow / 0.0972 * dt, here 8 * 0.125 = 1 for each
            // frame. Forty frames give about 40, well above the 20 the mean direction needs.
            const VisFilterBubbles out = VisRunFilterOutflow(Filter(row.tilt, 2.0f, 0.0972f * 8.0f), 0.125f, &field);
            EXPECT_EQ(out.origin.x, 26.0f) << "the outflow: min x for a jet to the left";
            EXPECT_EQ(out.origin.y, 12.0f);
            EXPECT_EQ(out.origin.z, 38.0f);
            for (uint32_t b = 0; b < out.count; ++b) {
                const VisFilterBubbles::Bubble& bubble = out.bubbles[b];
                EXPECT_GE(bubble.size, 0.125f);
                EXPECT_LT(bubble.size, 0.25f);
                EXPECT_LT(std::sqrt(Vec3::LengthSquared(bubble.velocity)), 128.0f);
                EXPECT_LT(bubble.velocity.x, 0.0f) << "along the jet";
                // The slope is taken against the speed along the jet, which is negative in x,
                // hence the sign. Single bubbles scatter around the jet, so only the average over
                // all of them is compared.
                rise += bubble.velocity.z / -bubble.velocity.x;
            }
            count += out.count;
        }
        EXPECT_GT(Sum(field.flux1), 0.0) << row.tilt;
        EXPECT_EQ(Sum(field.heights) > 0.0, row.heights) << row.tilt;
        ASSERT_GT(count, 20u);
        EXPECT_NEAR(rise / count, row.rise, 0.03) << row.tilt;
    }
}

// Below the cap the mean is airFlow / 0.0972 * dt: four times 0.0972 over one second gives 4. A
// huge flow fills all sixteen places in every frame, and a zero, negative or NaN flow or a zero dt
// gives no bubbles.
TEST(FilterOutflowTest, PoissonBubblesHaveMeanDtAndNeverExceedSixteen) {
    const struct {
        float air, dt;
        double mean;
        uint32_t most;
    } rows[] = {
        {0.0972f, 0.5f, 0.5, 16}, {0.0972f, 2.0f, 2.0, 16}, {0.0972f * 4.0f, 1.0f, 4.0, 16},
        {1e6f, 1.0f, 16.0, 16}, {0.0f, 1.0f, 0.0, 0}, {-1.0f, 1.0f, 0.0, 0}, {NAN, 1.0f, 0.0, 0},
        {0.0972f, 0.0f, 0.0, 0},
    };
    for (const auto& row : rows) {
        g_visHardwareRandom = 1;
        uint64_t total = 0;
        uint32_t most = 0;
        const int frames = 4000;
        for (int frame = 0; frame < frames; ++frame) {
            const uint32_t n = VisRunFilterOutflow(Filter(0.0f, 0.0f, row.air), row.dt, nullptr).count;
            total += n;
            most = std::max(most, n);
        }
        // The tolerance is 5 percent of the mean, so it shrinks to nearly nothing for the rows
        // that expect 0. One stray bubble in 4000 frames would be 0.00025 and fail.
        EXPECT_NEAR(double(total) / frames, row.mean, row.mean * 0.05 + 1e-9) << row.air << " " << row.dt;
        EXPECT_LE(most, row.most) << row.air << " " << row.dt;
    }
}

// The random state is shared by successive calls, so the number of draws must not depend on
// whether a surface field is there. Otherwise the bubbles would differ between a shown and an
// unshown tank.
TEST(FilterOutflowTest, DrawsAreTheSameWithOrWithoutAField) {
    VisWaterField field = SurfaceField();
    g_visHardwareRandom = 7;
    const uint32_t a = VisRunFilterOutflow(Filter(1.0f, 1.0f, 1.0f), 0.1f, &field).count;
    const uint32_t stateWith = g_visHardwareRandom;
    g_visHardwareRandom = 7;
    const uint32_t b = VisRunFilterOutflow(Filter(1.0f, 1.0f, 1.0f), 0.1f, nullptr).count;
    EXPECT_EQ(a, b);
    EXPECT_EQ(g_visHardwareRandom, stateWith);
    // Sixteen jet samples of two draws each; a negative air flow draws nothing for bubbles.
    g_visHardwareRandom = 1;
    VisRunFilterOutflow(Filter(0.0f, 1.0f, -1.0f), 0.1f, nullptr);
    // The generator multiplies its state once for each draw, modulo 2 to the 32nd. Starting from
    // 1, the state after 16 * 2 = 32 draws is the multiplier to the 32nd power, so comparing
    // states counts the draws exactly.
    uint32_t expected = 1;
    for (int i = 0; i < 32; ++i)
        expected *= 0xEA8965F5u;
    EXPECT_EQ(g_visHardwareRandom, expected);
}

TEST(FilterOutflowTest, PausedFramesAddNothingToTheWater) {
    // Tilt and both flows are large enough to write height, flux and bubbles in a running frame,
    // so the zeros below come from the dt of 0 alone.
    VisWaterField field = SurfaceField();
    EXPECT_EQ(VisRunFilterOutflow(Filter(1.0f, 5.0f, 5.0f), 0.0f, &field).count, 0u);
    EXPECT_EQ(Sum(field.heights) + Sum(field.flux1) + Sum(field.flux2), 0.0);
}

TEST(FilterOutflowTest, AVerticalJetKeepsItsSidesAtZero) {
    for (const Vec3& direction : {Vec3{0, 0, -1}, Vec3{0, 0, 1}, Vec3{0, 0, 0}}) {
        VisWaterField field = SurfaceField();
        // An air flow of 50 over 0.1 seconds has a mean of about 51 bubbles, cut to sixteen, so
        // the check for at least one holds although this test sets no seed.
        VisFilterOutflow f = Filter(1.0f, 2.0f, 50.0f);
        f.direction = direction;
        const VisFilterBubbles out = VisRunFilterOutflow(f, 0.1f, &field);
        Sum(field.heights);   // finite everywhere
        Sum(field.flux1);
        ASSERT_GT(out.count, 0u);
        for (uint32_t b = 0; b < out.count; ++b) {
            const Vec3 v = out.bubbles[b].velocity;
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            EXPECT_EQ(v.x, 0.0f) << "no sideways jitter without side axes";
            EXPECT_EQ(v.y, 0.0f);
            // The square accepts either direction, as the jets here point down, up or nowhere.
            // Even the zero direction has to leave the bubbles some vertical speed.
            EXPECT_GT(v.z * v.z, 0.0f);
        }
    }
}

TEST(FilterOutflowTest, SamplesAtTheOutflowAddNothing) {
    // A jet 0.0006 long starting at the surface: every sample is within 0.001 of the outflow, where
    // the spread vanishes and the amount would be 1 / spread² or 0 / 0.
    VisWaterField field = SurfaceField();
    VisFilterOutflow f = Filter(1.0f, 3.0f, 0.0f, 40.0f);
    f.width = 0.0005f;
    f.bounds = Box3{{-0.0001f, 10.0f, 39.0f}, {0.0f, 14.0f, 40.0f}};
    // Every frame draws sixteen new samples, so twenty frames try 320 positions, and none of them
    // may write to the field.
    for (int frame = 0; frame < 20; ++frame)
        VisRunFilterOutflow(f, 0.1f, &field);
    EXPECT_EQ(Sum(field.heights) + Sum(field.flux1) + Sum(field.flux2), 0.0);
}

TEST(ReadIniVec3Test, ThreeNumbersInTheCommaFormElseTheFallback) {
    IniDocument ini;
    Ini(ini, "[ui]\nglued = 0.1,0.2,0.3\nspaced = 0.1, 0.2, 0.3\nblanks = 0.1 0.2 0.3\ntwo = 1, 2\n"
             "blank_before_comma = 1 ,2, 3\nwords = red, green, blue\nextra = 1, 2, 3, 4\nempty =\n");
    // None of these numbers appears in the ini text, so a partly read value is told apart from the
    // fallback. "two = 1, 2" must give 7, 8, 9 and not 1, 2, 9.
    const Vec3 fallback{7, 8, 9};
    const struct {
        const char* key;
        Vec3 expected;
    } rows[] = {
        {"ui:glued", {0.1f, 0.2f, 0.3f}},   {"ui:spaced", {0.1f, 0.2f, 0.3f}}, {"ui:blanks", fallback},
        {"ui:two", fallback},               {"ui:blank_before_comma", fallback}, {"ui:words", fallback},
        {"ui:extra", {1, 2, 3}},            {"ui:empty", fallback},            {"ui:missing", fallback},
        {"other:glued", fallback},
    };
    for (const auto& row : rows) {
        const Vec3 v = ReadIniVec3(ini, row.key, fallback);
        EXPECT_EQ(v.x, row.expected.x) << row.key;
        EXPECT_EQ(v.y, row.expected.y) << row.key;
        EXPECT_EQ(v.z, row.expected.z) << row.key;
    }
}

TEST_F(TankFrameTest, RipplesReachTheSurfaceFieldWhileShown) {
    Build("[]");
    // Starting at -1 shows that the call writes both counts even without a field, where the answer
    // is 0 by 0.
    int32_t columns = -1, rows = -1;
    tank().WaterFieldCells(columns, rows);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(rows, 0);
    tank().AddRipple(64, 32, 4, 1);   // nowhere to go: nothing happens
    VisWaterField field = SurfaceField();
    tank().surfaceField = &field;
    tank().WaterFieldCells(columns, rows);
    EXPECT_EQ(columns, 128);
    EXPECT_EQ(rows, 64);
    tank().AddRipple(64, 32, 4, 1);
    EXPECT_GT(field.At(64, 32), 0.0f);
    // The field is local to the test and the world lives on until TearDown, so the borrowed
    // pointer is cleared before the field goes away.
    tank().surfaceField = nullptr;
}

TEST_F(TankFrameTest, TheHardwareStepNeedsAFilterOfThisWorldWithItsPlacement) {
    Build(R"([{id: 7, pid: "filter", position: {x: 28, y: 15, z: 30},
               hardware: {sim_Ql: 3, user_nozzletilt: 1, sim_Qa: 50}}, {id: 1, pid: "rock", position: {x: 0, y: 15, z: 5}}])");
    VisWaterField field = SurfaceField();
    tank().surfaceField = &field;
    TankSim* record = game.tankDb.FindRecord(1);
    ASSERT_NE(record, nullptr);
    const struct {
        const char* name;
        uint32_t slot;
    } rows[] = {
        {"the filter's slot installed at the hand-over, but it has no placement aspect", 7},
        {"an empty slot", 0},
        {"an item not in this world", 99},
    };
    for (const auto& row : rows) {
        // The first row keeps the slot as the hand-over left it, so it has to run before the other
        // two overwrite it.
        record->hardware[kSlot_Filter] = row.slot == 7 ? record->hardware[kSlot_Filter] : row.slot;
        if (row.slot == 7) {
            EXPECT_EQ(record->hardware[kSlot_Filter], 7u) << "installed by the hand-over";
        }
        g_visHardwareRandom = 5;
        FreeAll(tank().particles);
        tank().UpdateHardware(0.1f);
        // A jet takes random draws whenever it runs, even with no air flow, so an unchanged state
        // proves that the outflow was never computed.
        EXPECT_EQ(g_visHardwareRandom, 5u) << row.name << ": nothing drawn";
        EXPECT_EQ(tank().particles.LivingCount(), 0u) << row.name;
    }
    EXPECT_EQ(Sum(field.heights) + Sum(field.flux1) + Sum(field.flux2), 0.0);
    // Without the game's tank record nothing either.
    game.tankDb.Reset();
    tank().UpdateHardware(0.1f);
    EXPECT_EQ(g_visHardwareRandom, 5u);
    tank().surfaceField = nullptr;
}

TEST_F(TankFrameTest, TheFilterJetsAlongMinusItsOutwardAxis) {
    Build(R"([{id: 7, pid: "placedfilter", position: {x: 28, y: 15, z: 30},
               hardware: {sim_Ql: 3, user_nozzletilt: 1, sim_Qa: 5}}])");
    VisWaterField field = SurfaceField(), expectedField = SurfaceField();
    tank().surfaceField = &field;
    ASSERT_EQ(game.tankDb.FindRecord(1)->hardware[kSlot_Filter], 7u);
    GameActor& filter = actor(0);
    VisFilterOutflow outflow;
    // The prototype's outward axis is (1, 0, 0). The jet takes its negative and turns it with the
    // actor's own rotation, so it follows the filter however the filter has been turned.
    outflow.direction = Mat3::MultiplyVec3(filter.rotation, Vec3{-1.0f, 0.0f, 0.0f});
    outflow.bounds = filter.bounds;
    outflow.width = 60.0f;
    outflow.height = 40.0f;
    outflow.depth = 30.0f;
    outflow.waterFlow = 3.0f;
    outflow.nozzleTilt = 1.0f;
    outflow.airFlow = 5.0f;
    g_visHardwareRandom = 3;
    // The expected result is computed first, then the seed is set back to 3 so the world's step
    // makes the same draws. The equal end state shows that it made no more and no fewer.
    const VisFilterBubbles expected = VisRunFilterOutflow(outflow, 0.1f, &expectedField);
    const uint32_t stateAfter = g_visHardwareRandom;
    g_visHardwareRandom = 3;
    // Emptying the pool first means that every living particle afterwards came from this step, and
    // that they can be compared with the bubbles one by one in spawning order.
    FreeAll(tank().particles);
    tank().UpdateHardware(0.1f);
    EXPECT_EQ(g_visHardwareRandom, stateAfter);
    ASSERT_GT(expected.count, 0u);
    const std::vector<Spawned> spawned = LivingParticles(tank().particles);
    ASSERT_EQ(spawned.size(), expected.count);
    for (uint32_t b = 0; b < expected.count; ++b) {
        const Spawned& s = spawned[b];
        EXPECT_EQ(s.size, expected.bubbles[b].size);
        EXPECT_EQ(Distance(s.velocity, expected.bubbles[b].velocity), 0.0f);
        EXPECT_EQ(Distance(s.position, expected.origin), 0.0f);
        EXPECT_EQ(s.motion, kMotion_Rise);
        EXPECT_EQ(s.kind, kParticle_Bubble);
        EXPECT_LT(s.velocity.x, 0.0f) << "into the tank, away from the right wall";
    }
    EXPECT_EQ(expected.origin.x, filter.bounds.min.x);
    EXPECT_EQ(expected.origin.z, filter.bounds.max.z);
    // Both fields start equal and receive the same operations in the same order, so the planes are
    // compared byte for byte without a tolerance.
    EXPECT_EQ(std::memcmp(field.flux1.Data(), expectedField.flux1.Data(), field.planeBytes), 0);
    EXPECT_EQ(std::memcmp(field.heights.Data(), expectedField.heights.Data(), field.planeBytes), 0);
    // Two untouched planes would also compare equal, so this makes sure that something was really
    // written.
    EXPECT_GT(Sum(field.heights), 0.0) << "a tilt of 1 adds height impulses";
    tank().surfaceField = nullptr;
}
