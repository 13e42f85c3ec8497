// Placement constraints: the entry's keys and messages, the drag solve on the top centre line, the
// top side edges and the side walls with their limits and turns, the closest points of two lines
// and the LU routines.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TankWorldSupport.h"
#include "vis/AspectPlacementConstraint.h"

using namespace vistest;

namespace {

// The variants of a constraint show what a single key does: flags "b" and "g" choose which
// decoration limits the drag, and outward or upward written as {} is a zero axis, unlike leaving
// the key out, which gives the default.
const char* kPrototypes = R"([
  {pid: "wall", category: "decoration", subcategory: "back", asset: "/models/wall.obj"},
  {pid: "floor", category: "decoration", subcategory: "ground", material: "sand"},
  {pid: "center", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "center-top", flags: "b"}]},
  {pid: "center-free", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "center-top"}]},
  {pid: "edge", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-top"}]},
  {pid: "edge-flat", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-top", outward: {}}]},
  {pid: "face", category: "decoration", asset: "/models/mid.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face"}]},
  {pid: "face-g", category: "decoration", asset: "/models/mid.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", flags: "g"}]},
  {pid: "face-in", category: "decoration", asset: "/models/mid.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", outward: {x: -1}}]},
  {pid: "face-2", category: "decoration", asset: "/models/mid.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", outward: {y: 2}}]},
  {pid: "face-noup", category: "decoration", asset: "/models/mid.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "side-face", upward: {}}]},
  {pid: "ground", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "ground"}]},
  {pid: "odd", category: "decoration", asset: "/models/box.obj",
   aspects: [{type: "placement-constraint", "constraint-type": "Side-top"}]}
])";

// A 60 x 40 x 30 tank with the wall as back decoration (its front face at y = 20) and a raised
// sand floor.
const char* kTank = "{id: 1, items: [1, 2], dimensions: {width: 60, height: 40, depth: 30}}";

// The cast is unchecked and holds only because the lookup goes by this class's own name; callers
// use the result without a null test.
AspectPlacementConstraint* Constraint(GameActor& actor) {
    return static_cast<AspectPlacementConstraint*>(actor.FindAspect("AspectPlacementConstraint"));
}

class PlacementTest : public TankWorldTest {
protected:
    // The world comes last: building it takes items 1 and 2 from the inventory, whose pids need
    // the prototypes, which in turn name the models and the ground material set before.
    void SetUp() override {
        TankWorldTest::SetUp();
        Put("/models/mid.obj", BoxObj(-1, -1, -1, 1, 1, 1));
        Put("/models/raised.obj", BoxObj(-3, -2, 0, 3, 2, 0.5f));
        SetGround("[{material: \"sand\", width: 6, depth: 4, asset: \"/models/raised.obj\"}]");
        state.SetPrototypes(kPrototypes);
        state.SetInventory(R"([{id: 1, pid: "wall"}, {id: 2, pid: "floor"}])");
        world = NewWorld(kTank);
    }
    VisTank& Tank() { return *world.As<VisTank>(); }
    // An actor of the prototype in the tank at (0, 15, 20), turned half round z.
    GameActor& Place(const char* pid) {
        // The k of 1 with r of 0 is the same half turn as kHalfTurnZ. The id is fixed at 9, so a
        // test that places several actors removes number 9 before the next.
        const std::string item =
            std::string("{id: 9, pid: \"") + pid + "\", position: {x: 0, y: 15, z: 20, r: 0, i: 0, j: 0, k: 1}}";
        SharedRef actor(GameActor::Create(JsonOf(item), &Tank()));
        // The local handle ends with this method. The returned reference stays good only because
        // the tank holds the actor, that is until RemoveActorById(9).
        GameActor* raw = actor.As<GameActor>();
        EXPECT_TRUE(Tank().AddActor(actor));
        return *raw;
    }
    SharedRef world;
};

void ExpectVec(const Vec3& got, const Vec3& want, const std::string& name) {
    EXPECT_EQ(got.x, want.x) << name;
    EXPECT_EQ(got.y, want.y) << name;
    EXPECT_EQ(got.z, want.z) << name;
}

// Components are compared as they are, so q and -q, though the same rotation, count as different:
// the sign of the result is part of the test.
void ExpectQuat(const Quat& got, const Quat& want, const std::string& name) {
    EXPECT_NEAR(got.x, want.x, 1e-6f) << name;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << name;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << name;
    EXPECT_NEAR(got.w, want.w, 1e-6f) << name;
}

const Quat kIdentity{0, 0, 0, 1};
const Quat kHalfTurnZ{0, 0, 1, 0};

}  // namespace

TEST_F(TankWorldTest, PlacementEntriesReadTypeFlagsAndAxes) {
    struct Case {
        const char* entry;
        int32_t type;
        uint32_t flags;
        Vec3 outward, upward;
        std::vector<std::string> lines;
    };
    const Vec3 x{1, 0, 0}, z{0, 0, 1}, zero{0, 0, 0};
    // Types are numbered 0 unrecognised, 1 ground, 2 side-face, 3 side-top and 4 center-top, and
    // case matters. Flag b adds 1 and g adds 2 in either order; other letters, or a value that is
    // no string, add nothing. Axes keep their length, and one that is present but empty or not an
    // object is zero. An unrecognised type is logged, but the flags are still read.
    const Case cases[] = {
        {"{\"constraint-type\": \"side-face\", flags: \"bg\"}", 2, 3, x, z, {}},
        {"{\"constraint-type\": \"side-top\", flags: \"gb\"}", 3, 3, x, z, {}},
        {"{\"constraint-type\": \"center-top\", flags: \"B\"}", 4, 0, x, z, {}},
        {"{\"constraint-type\": \"ground\", flags: \"xgz\"}", 1, 2, x, z, {}},
        {"{\"constraint-type\": \"side-face\", flags: 7}", 2, 0, x, z, {}},
        {"{\"constraint-type\": \"side-face\", outward: {x: 2}, upward: {y: -1, z: 3}}", 2, 0, {2, 0, 0}, {0, -1, 3}, {}},
        {"{\"constraint-type\": \"side-face\", outward: {}, upward: 5}", 2, 0, zero, zero, {}},
        {"{\"constraint-type\": \"Side-face\"}", 0, 0, x, z,
         {"Error: unrecognized constraint type 'Side-face' for actor with id 7"}},
        {"{flags: \"b\"}", 0, 1, x, z, {"Error: unrecognized constraint type '' for actor with id 7"}},
    };
    state.SetPrototypes("[{pid: \"p\", category: \"hardware\"}]");
    SharedRef owner(GameActor::Create(JsonOf("{id: 7, pid: \"p\"}"), nullptr));
    for (const Case& c : cases) {
        // Opened anew for each case and before the constructor, which is where the message is
        // written.
        LogCapture log;
        SharedRef aspect(new AspectPlacementConstraint(owner.As<GameActor>(), JsonOf(c.entry)));
        const AspectPlacementConstraint& a = *aspect.As<AspectPlacementConstraint>();
        EXPECT_TRUE(a.TypeName().ToString().EqualsCString("AspectPlacementConstraint"));
        EXPECT_EQ(a.constraintType, c.type) << c.entry;
        EXPECT_EQ(a.flags, c.flags) << c.entry;
        ExpectVec(a.outward, c.outward, c.entry);
        ExpectVec(a.upward, c.upward, c.entry);
        EXPECT_EQ(LinesStarting(log.Lines(), "Error: "), c.lines) << c.entry;
        EXPECT_FALSE(aspect.As<Aspect>()->Update(0.1f)) << "nothing per frame";
    }
}

TEST_F(PlacementTest, LimitsOfTheTankAndTheDecorations) {
    const GameActor& wall = *Tank().backDecoration.As<GameActor>();
    const GameActor& floor = *Tank().groundDecoration.As<GameActor>();
    ASSERT_EQ(wall.bounds.min.y, 20.0f);
    const float floorTop = floor.bounds.max.z;
    // On a flat floor the plain and the "g" case would expect the same height.
    ASSERT_GT(floorTop, 0.0f);
    // The box of "center" reaches 1 in front and behind; "mid" 1 below and above.
    const Segment behind{{0, 300, -40}, {5, -100, 80}};    // meets the top plane far behind the tank
    const Segment before{{0, 50, -40}, {5, -100, 80}};     // meets it in front of the glass
    struct Case {
        const char* name;
        const char* pid;
        Segment ray;
        Vec3 position;
    };
    // Limits leave room for the box's reach of 1. The back decoration stops "center" at 20 - 1 =
    // 19, the back wall stops "center-free" at 30 - 1 = 29, and the front gives 0 + 1 = 1. On the
    // side walls z is held between the floor, or with flag g the ground decoration's top, plus 1
    // and 40 - 1 = 39. The rays' x of 5 is dropped, since center-top stays on x = 0.
    const Case cases[] = {
        {"center-top behind, in front of the back decoration", "center", behind, {0, 19, 40}},
        {"center-top behind, no flags: the back wall", "center-free", behind, {0, 29, 40}},
        {"center-top in front of the tank", "center", before, {0, 1, 40}},
        {"side-face on the right wall, inside the pane", "face", {{60, 0, 0}, {0, 15, 20}}, {30, 15, 20}},
        {"side-face below the left wall: floor", "face", {{-60, 0, -60}, {0, 15, 20}}, {-30, 15, 1}},
        {"side-face below the left wall: ground decoration", "face-g", {{-60, 0, -60}, {0, 15, 20}},
         {-30, 15, floorTop + 1}},
        {"side-face above the right wall", "face", {{60, 0, 60}, {0, 15, 20}}, {30, 15, 39}},
    };
    for (const Case& c : cases) {
        GameActor& actor = Place(c.pid);
        EXPECT_TRUE(Constraint(actor)->Solve(c.ray)) << c.name << ": says it placed";
        ExpectVec(actor.position, c.position, c.name);
        Tank().RemoveActorById(9);
    }
    // A box deeper than the room between its limits: the lower limit wins.
    GameActor& big = Place("center");
    // The bounds are in tank coordinates, so the reach to the front is now position.y - min.y =
    // 31. The lower limit 0 + 31 lies above the upper limit 20 - 1 = 19, and the box ends at 31.
    big.bounds.min.y = big.position.y - 31;
    Constraint(big)->Solve(behind);
    EXPECT_EQ(big.position.y, 31.0f);
}

TEST_F(PlacementTest, SideTopTakesTheEdgeMostAlongTheRay) {
    struct Case {
        const char* name;
        const char* pid;
        Segment ray;
        Vec3 position;
        Quat start, orientation;
    };
    // The side edges run along y at x = -30 and 30, z = 40. The first ray starts at (0, -50, 60)
    // and passes nearest to them after one full direction, at y = 50; that is beyond the tank, so
    // y ends at 30 - 1 = 29. Moving the origin to x = -1 is enough to tip the choice to the left.
    const Case cases[] = {
        {"equal scores go right facing +x", "edge", {{0, 100, -20}, {0, -50, 60}}, {30, 29, 40}, kHalfTurnZ,
         kIdentity},
        {"a little left goes left, half round", "edge", {{0, 100, -20}, {-1, -50, 60}}, {-30, 29, 40}, kIdentity,
         kHalfTurnZ},
        // The right edge's nearest point is the ray's own origin: it lies along the ray, and ties
        // with the left edge straight ahead.
        {"a point at the ray's origin", "edge", {{-60, 0, 0}, {30, 15, 40}}, {30, 15, 40}, kHalfTurnZ, kIdentity},
        {"zero outward axis moves without turning", "edge-flat", {{0, 100, -20}, {-1, -50, 60}}, {-30, 29, 40},
         kIdentity, kIdentity},
    };
    for (const Case& c : cases) {
        GameActor& actor = Place(c.pid);
        // Where a turn is expected the start differs from the result, so an orientation left
        // untouched would fail.
        actor.orientation = c.start;
        Constraint(actor)->Solve(c.ray);
        ExpectVec(actor.position, c.position, c.name);
        ExpectQuat(actor.orientation, c.orientation, c.name);
        Tank().RemoveActorById(9);
    }
}

TEST_F(PlacementTest, SideFaceSnapsToTheNearestEdgeOutsideThePane) {
    // Aimed through the left pane below the floor line: the hit lies outside the wall, and the
    // floor edge is what the ray sees; z then comes up to the floor limit plus the box's reach.
    GameActor& actor = Place("face");
    actor.orientation = kIdentity;
    const Segment ray{{-45, 0, -45}, {0, 15, 10}};   // crosses x = -30 at z = -20
    Constraint(actor)->Solve(ray);
    EXPECT_EQ(actor.position.x, -30.0f);
    EXPECT_EQ(actor.position.y, 15.0f);
    EXPECT_EQ(actor.position.z, 1.0f) << "clamped up from the floor edge";
    ExpectQuat(actor.orientation, kHalfTurnZ, "faces -x");
    // Behind the back pane, level with the middle: the back vertical edge, y kept off the wall.
    actor.position = Vec3{0, 15, 20};
    // Half the direction reaches the wall plane at (-30, 45, 20), past the back at y = 30. The
    // back edge gives y = 30, and the reach of 1 brings it to 29.
    Constraint(actor)->Solve(Segment{{-60, 60, 0}, {0, 15, 20}});
    EXPECT_EQ(actor.position.x, -30.0f);
    EXPECT_EQ(actor.position.y, 29.0f);
    EXPECT_NEAR(actor.position.z, 20.0f, 1e-4f);
}

TEST_F(PlacementTest, SideFaceTurnsTheOutwardAxisOutThroughTheWall) {
    const Segment toRight{{60, 0, 0}, {0, 15, 20}}, toLeft{{-60, 0, 0}, {0, 15, 20}};
    struct Case {
        const char* name;
        const char* pid;
        Segment ray;
        Quat start;
        Quat orientation;
    };
    // Sine and cosine of 45 degrees, so (0, 0, -h, h) is a quarter turn about z that carries
    // outward +y to +x, out through the right wall. On the left wall +y must go to -x, which is
    // the opposite quarter turn.
    const float h = std::sqrt(0.5f);
    // Without an upward axis there is nothing to turn about, so the last case keeps its start
    // while the position still moves to the wall.
    const Case cases[] = {
        {"outward +x on the right wall", "face", toRight, kHalfTurnZ, kIdentity},
        {"outward +x on the left wall: half round", "face", toLeft, kIdentity, kHalfTurnZ},
        {"outward -x on the right wall: half round", "face-in", toRight, kIdentity, kHalfTurnZ},
        {"outward -x on the left wall", "face-in", toLeft, kHalfTurnZ, kIdentity},
        {"outward (0, 2, 0) on the right wall", "face-2", toRight, kIdentity, {0, 0, -h, h}},
        {"outward (0, 2, 0) on the left wall", "face-2", toLeft, kIdentity, {0, 0, h, h}},
        {"no upward axis: the half turn is nothing", "face-noup", toLeft, {0, h, 0, h}, {0, h, 0, h}},
    };
    for (const Case& c : cases) {
        GameActor& actor = Place(c.pid);
        actor.orientation = c.start;
        Constraint(actor)->Solve(c.ray);
        ExpectQuat(actor.orientation, c.orientation, c.name);
        EXPECT_EQ(std::fabs(actor.position.x), 30.0f) << c.name;
        Tank().RemoveActorById(9);
    }
    // Solve uses the axis as a direction only, so scaling it to unit length has to happen on a
    // copy.
    GameActor& two = Place("face-2");
    Constraint(two)->Solve(toRight);
    ExpectVec(Constraint(two)->outward, Vec3{0, 2, 0}, "the stored axis keeps its length");
}

TEST_F(PlacementTest, SomeRaysAndTypesMoveNothing) {
    struct Case {
        const char* name;
        const char* pid;
        Segment ray;
    };
    // A ray counts only over its own length: 10 along x from the middle does not reach 30. From x
    // = -100 a direction of 200 crosses the walls at 0.35 and 0.65, evenly about the ray's middle,
    // and neither wins, whereas side-top breaks its tie to the right. A direction along y meets
    // neither wall plane.
    const Case cases[] = {
        {"ground type", "ground", {{0, 100, -20}, {0, -50, 60}}},
        {"unrecognised type", "odd", {{0, 100, -20}, {0, -50, 60}}},
        {"side-face short of both walls", "face", {{10, 0, 0}, {0, 15, 20}}},
        {"side-face equal scores from both walls", "face", {{200, 0, 0}, {-100, 15, 20}}},
        {"side-face along the walls", "face", {{0, 60, 0}, {0, 15, 20}}},
        {"non-finite ray", "edge", {{NAN, 100, -20}, {0, -50, 60}}},
        {"non-finite ray on a wall", "face", {{-60, NAN, 0}, {0, 15, 20}}},
    };
    for (const Case& c : cases) {
        GameActor& actor = Place(c.pid);
        EXPECT_FALSE(Constraint(actor)->Solve(c.ray)) << c.name << ": says it placed nothing";
        ExpectVec(actor.position, Vec3{0, 15, 20}, c.name);
        ExpectQuat(actor.orientation, kHalfTurnZ, c.name);
        Tank().RemoveActorById(9);
    }
    // Rays at the edge of the float range leave the placement finite.
    for (const char* pid : {"center", "edge", "face"}) {
        GameActor& actor = Place(pid);
        // Squares of 3e38 overflow a float and the square of 1e-30 vanishes, so lengths and
        // quotients could become infinite or NaN. Only finiteness is asked for, not where the
        // actor lands.
        for (const Segment& ray : {Segment{{3e38f, 3e38f, 3e38f}, {0, -50, 60}}, Segment{{-3e38f, 1, 0}, {3e38f, 0, 0}},
                                   Segment{{1e-30f, 0, 0}, {-1e30f, 15, 20}}}) {
            Constraint(actor)->Solve(ray);
            EXPECT_TRUE(std::isfinite(actor.position.x) && std::isfinite(actor.position.y) &&
                        std::isfinite(actor.position.z)) << pid;
            EXPECT_TRUE(std::isfinite(actor.orientation.x) && std::isfinite(actor.orientation.w)) << pid;
        }
        Tank().RemoveActorById(9);
    }
    // Outside a tank world nothing moves either.
    SharedRef loose(GameActor::Create(JsonOf("{id: 9, pid: \"edge\", position: {y: 15}}"), &Tank()));
    EXPECT_FALSE(Constraint(*loose.As<GameActor>())->Solve(Segment{{0, 100, -20}, {0, -50, 60}}));
    EXPECT_EQ(loose.As<GameActor>()->position.y, 15.0f);
}

TEST(PlacementMath, ClosestPointsOfTwoLines) {
    struct Case {
        const char* name;
        // Both types hold the direction first and the starting point second; s and t multiply the
        // directions. In the first case s = 0.5 gives (30, 0, 40) + (0, 15, 0) = (30, 15, 40),
        // which is the ray's origin, so t = 0. Neither is held to 0..1, as s = 5 and t = -1.5
        // show.
        VisBoxSegment segment;
        Segment ray;
        float s, t;
    };
    const Case cases[] = {
        {"crossing lines", {{0, 30, 0}, {30, 0, 40}}, {{-60, 0, 0}, {30, 15, 40}}, 0.5f, 0.0f},
        {"skew lines", {{2, 0, 0}, {0, 0, 0}}, {{0, 4, 0}, {1, -2, 3}}, 0.5f, 0.5f},
        // Parallel and zero-length directions: the singular pivot's unknown is 0, nothing blows up.
        {"parallel lines", {{1, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {5, 1, 0}}, 5.0f, 0.0f},
        {"a ray of no length", {{0, 0, 2}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 3}}, 1.5f, 0.0f},
        {"a segment of no length", {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 2}, {0, 1, 3}}, 0.0f, -1.5f},
    };
    for (const Case& c : cases) {
        // NaN makes the checks below fail if a parameter is left unwritten.
        float s = NAN, t = NAN;
        ClosestSegmentParams(c.segment, c.ray, s, t);
        EXPECT_NEAR(s, c.s, 1e-6f) << c.name;
        EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
    }
}

TEST(PlacementMath, LuDecomposeAndSolve) {
    // A 3 x 3 system whose first column starts with 0: rows are exchanged.
    float a[9] = {0, 1, 1, 4, -6, 0, -2, 7, 2};
    // The solution is (1, 1, 2): the rows give 1 + 2 = 3, 4 - 6 = -2 and -2 + 7 + 4 = 9.
    const float b[3] = {3, -2, 9};
    int32_t perm[3];
    LuDecompose(3, a, perm, 2.0f);
    EXPECT_NE(perm[0], 0);
    // LuDecompose leaves the factors in a and the source row of each line in perm. LuSolve works
    // in place and is not given perm, so the right side has to be put in that order first.
    float x[3] = {b[perm[0]], b[perm[1]], b[perm[2]]};
    LuSolve(3, a, x);
    EXPECT_NEAR(x[0], 1.0f, 1e-5f);
    EXPECT_NEAR(x[1], 1.0f, 1e-5f);
    EXPECT_NEAR(x[2], 2.0f, 1e-5f);

    float swap[4] = {0, 1, 1, 0};
    int32_t p2[2];
    // A single exchange of rows gives -1, the sign of the permutation.
    EXPECT_EQ(LuDecompose(2, swap, p2, 2.0f), -1);
    EXPECT_EQ(p2[0], 1);
    EXPECT_EQ(p2[1], 0);

    // A pivot measured against its row's scale: 2^-22 left after elimination of a row of scale
    // 1 + 2^-22 is singular at f = 2, kept at f = 1.
    const float e = 1.0f / 4194304.0f;
    // The figures fit a tolerance of f · 2^-23 · row scale: for f = 2 that is just over 2^-22, so
    // the pivot is replaced by 0; for f = 1 it is about half of e. 1 + e is exact in a float, so
    // the remainder can be compared exactly.
    for (const float f : {2.0f, 1.0f}) {
        float m[4] = {1, 1, 1, 1 + e};
        int32_t p[2];
        LuDecompose(2, m, p, f);
        EXPECT_EQ(m[3], f == 2.0f ? 0.0f : e) << f;
    }
    // A small but regular row is not singular: the tolerance scales with the row.
    float small[4] = {1, 0, 0, 1e-7f};
    int32_t ps[2];
    LuDecompose(2, small, ps, 2.0f);
    EXPECT_EQ(small[3], 1e-7f);

    // Singular: the unknown of the vanished pivot is 0, the other solves its row.
    float singular[4] = {1, 2, 2, 4};
    int32_t pz[2];
    LuDecompose(2, singular, pz, 2.0f);
    EXPECT_EQ(singular[3], 0.0f);
    // The right side fits the dependent rows, the second being twice the first. With the last
    // unknown 0, the first is 4 / 1 or 8 / 2, which is 4 whichever row became the pivot.
    float y[2] = {4, 8};
    float permuted[2] = {y[pz[0]], y[pz[1]]};
    LuSolve(2, singular, permuted);
    EXPECT_TRUE(std::isfinite(permuted[0]));
    EXPECT_EQ(permuted[1], 0.0f);
}
