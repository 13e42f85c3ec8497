// Game actors: construction from item and prototype (position, sex, dna, categories, scale, ground
// choice, messages), the aspects, Simulate's write-back, Advance, StorePosition, the bubbles and the
// asset registry's flag rules.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TankWorldSupport.h"
#include "core/Resource.h"
#include "scene/render/DrAssetResource.h"
#include "vis/Aspect.h"

using namespace vistest;

namespace {

// The tests load this table through state.SetPrototypes before they make an actor, because the
// actor is built from the prototype its item's pid names. Several entries are wrong on purpose:
// "odd" has a capital letter in its category, "bare" has no category, "tiny", "flat" and "nan"
// carry unusable scales, and "bubbly" mixes good aspects with an unknown type and one without a
// type. The pids "ghost" and "missing" have to stay absent, since tests use them as failed
// lookups.
const char* kPrototypes = R"([
  {pid: "fish", category: "population", asset: "/models/box.obj"},
  {pid: "fern", category: "vegetation", asset: "/models/box.obj"},
  {pid: "rock", category: "decoration", subcategory: "stone", asset: "/models/box.obj", scale: 2},
  {pid: "sand", category: "decoration", subcategory: "ground", material: "sand"},
  {pid: "gravel", category: "decoration", subcategory: "ground", material: "gravel"},
  {pid: "wall", category: "decoration", subcategory: "back", asset: "/models/wall.obj"},
  {pid: "pill", category: "medication"},
  {pid: "lamp", category: "hardware", subcategory: "lamp", asset: "/models/box.obj"},
  {pid: "odd", category: "Population"},
  {pid: "bare"},
  {pid: "tiny", category: "decoration", scale: -1},
  {pid: "flat", category: "decoration", scale: 0},
  {pid: "nan", category: "decoration", scale: "nan"},
  {pid: "bubbly", category: "decoration", asset: "/models/box.obj", aspects: [
     {type: "bubble-emitter", avgrate: 3, radiusmin: 0.25, radiusmax: "0.5"},
     {type: "sparkle"},
     {type: "bubble-emitter"},
     {notype: 1}]}
])";

// The parsed item is a temporary that ends with this call, so tests that read the item afterwards,
// or that need an actor made from the inventory's own record, call GameActor::Create themselves.
// Tests pass a tank where the result depends on one, as for the ground choice and the bubbles.
SharedRef Actor(const std::string& item, const VisTank* tank = nullptr) {
    return SharedRef(GameActor::Create(JsonOf(item), tank));
}

// There is no null check, so the ref must hold a GameActor. The reference is valid only while
// something keeps the actor alive; in A(Actor(...)).dna the temporary lasts just to the end of the
// full expression.
GameActor& A(const SharedRef& ref) { return *ref.As<GameActor>(); }

}  // namespace

// Each row gives an item and the fields expected from it. Bad placement data falls back as a
// whole: one infinite x also drops the valid y and z, and a quaternion of zeros becomes the
// identity. The sex is matched with its case, so "Male" does not count as male.
TEST_F(TankWorldTest, ActorsTakeTheItemsFields) {
    state.SetPrototypes(kPrototypes);
    struct Case {
        const char* name;
        const char* item;
        Vec3 position;
        Quat orientation;
        bool fixed;
        bool male;
    };
    // Quat lists x, y, z, w, while the item names them i, j, k, r. An item with r 0 and i 1 is
    // therefore expected as {1, 0, 0, 0}, and the identity has its 1 last.
    const Quat I{0, 0, 0, 1};
    const Case cases[] = {
        {"no position", "{id: 1, pid: \"fish\"}", {0, 0, 0}, I, false, false},
        {"position without fixed", "{id: 2, pid: \"fish\", position: {x: 1, y: 2, z: 3, r: 0, i: 1, j: 0, k: 0}}",
         {1, 2, 3}, {1, 0, 0, 0}, false, false},
        {"fixed 1", "{id: 3, pid: \"fish\", position: {fixed: 1}}", {0, 0, 0}, I, true, false},
        {"fixed 0", "{id: 4, pid: \"fish\", position: {fixed: 0}}", {0, 0, 0}, I, false, false},
        {"male", "{id: 5, pid: \"fish\", sex: \"male\"}", {0, 0, 0}, I, false, true},
        {"Male", "{id: 6, pid: \"fish\", sex: \"Male\"}", {0, 0, 0}, I, false, false},
        {"female", "{id: 7, pid: \"fish\", sex: \"female\"}", {0, 0, 0}, I, false, false},
        {"zero quaternion", "{id: 8, pid: \"fish\", position: {r: 0, i: 0, j: 0, k: 0}}", {0, 0, 0}, I, false, false},
        {"non-finite position", "{id: 9, pid: \"fish\", position: {x: \"inf\", y: 2, z: 3}}", {0, 0, 0}, I, false,
         false},
        {"quaternion of length 2", "{id: 10, pid: \"fish\", position: {r: 2, i: 0, j: 0, k: 0}}", {0, 0, 0}, I, false,
         false},
    };
    for (const Case& c : cases) {
        SharedRef ref = Actor(c.item);
        const GameActor& a = A(ref);
        EXPECT_EQ(a.position.x, c.position.x) << c.name;
        EXPECT_EQ(a.position.y, c.position.y) << c.name;
        EXPECT_EQ(a.position.z, c.position.z) << c.name;
        // Comparing x and w is enough for this table, because each row expects y and z to be 0. A
        // row with a turn about another axis would need those compared too.
        EXPECT_EQ(a.orientation.x, c.orientation.x) << c.name;
        EXPECT_EQ(a.orientation.w, c.orientation.w) << c.name;
        EXPECT_EQ(a.fixed, c.fixed) << c.name;
        EXPECT_EQ(a.male, c.male) << c.name;
        EXPECT_EQ(a.id, a.itemId) << c.name << ": the body id is the item id";
        EXPECT_EQ(a.health, 1.0f) << c.name;
    }
}

// A dna of 0 means "not set" and is replaced in the actor by a value from 0.125 up to, but not
// including, 0.875. Any other value is taken as it is, even a negative one outside that range.
TEST_F(TankWorldTest, DnaDefaultsFromTheCounterOnlyInTheActor) {
    state.SetPrototypes(kPrototypes);
    // Repeating the construction checks a run of default values against the range and not just the
    // first one. The item is a named variable here so that it can be read again after Create, to
    // show that the default was not written back into it.
    for (int k = 0; k < 20; ++k) {
        const JsonValue item = JsonOf("{id: 1, pid: \"fish\", dna: 0}");
        SharedRef ref(GameActor::Create(item, nullptr));
        EXPECT_GE(A(ref).dna, 0.125f);
        EXPECT_LT(A(ref).dna, 0.875f);
        EXPECT_EQ(item.Find("dna")->IntValue(), 0) << "the item keeps its 0";
    }
    EXPECT_EQ(A(Actor("{id: 1, pid: \"fish\", dna: 0.3}")).dna, 0.3f);
    EXPECT_EQ(A(Actor("{id: 1, pid: \"fish\", dna: -0.5}")).dna, -0.5f);
}

// The category sets the flags and the subcategory can change them: a plain decoration is dynamic,
// but "ground" and "back" make it static while it still collides. Ground alone gets friction 1,
// and population alone sinks at 2 instead of 12. An unknown category, a missing one and a missing
// prototype all end as category 0, neither static nor dynamic nor colliding.
TEST_F(TankWorldTest, CategoriesSetTheBodyFlags) {
    state.SetPrototypes(kPrototypes);
    struct Case {
        const char* pid;
        int32_t category;
        bool isStatic, dynamic, collides;
        float friction, sink;
    };
    // The friction is compared exactly below, so this literal must round to the same float as the
    // actor's own value.
    const float slide = 0.36397f;
    const Case cases[] = {
        {"fish", 1, false, false, false, slide, 2.0f},  {"fern", 2, true, false, false, slide, 12.0f},
        {"rock", 3, false, true, true, slide, 12.0f},   {"sand", 3, true, false, true, 1.0f, 12.0f},
        {"wall", 3, true, false, true, slide, 12.0f},   {"pill", 4, false, false, false, slide, 12.0f},
        {"lamp", 5, true, false, true, slide, 12.0f},   {"odd", 0, false, false, false, slide, 12.0f},
        {"bare", 0, false, false, false, slide, 12.0f}, {"missing", 0, false, false, false, slide, 12.0f},
    };
    for (const Case& c : cases) {
        SharedRef ref = Actor(std::string("{id: 4, pid: \"") + c.pid + "\"}");
        GameActor& a = A(ref);
        EXPECT_EQ(a.category, c.category) << c.pid;
        EXPECT_EQ(a.isStatic, c.isStatic) << c.pid;
        EXPECT_EQ(a.dynamic, c.dynamic) << c.pid;
        EXPECT_EQ(a.CollidesWith(nullptr), c.collides) << c.pid;
        EXPECT_EQ(a.friction, c.friction) << c.pid;
        EXPECT_EQ(a.sinkSpeed, c.sink) << c.pid;
    }
}

// The lines are compared in full and in order. A missing prototype gives two of them, first for
// the failed lookup and then for the category that is empty as a result. An empty category leaves
// two spaces in the text, and an item without an id is reported as -1.
TEST_F(TankWorldTest, InventoryMessagesNameThePrototypeAndTheCategory) {
    state.SetPrototypes(kPrototypes);
    struct Case {
        const char* item;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"{id: 12, pid: \"ghost\"}",
         {"Error in inventory: prototype ghost not found for item 12",
          "Error in inventory: unrecognized category  for item 12"}},
        {"{id: 13, pid: \"odd\"}", {"Error in inventory: unrecognized category Population for item 13"}},
        {"{pid: \"bare\"}", {"Error in inventory: unrecognized category  for item -1"}},
        {"{id: 14, pid: \"fish\"}", {}},
    };
    for (const Case& c : cases) {
        // The capture has to exist before the actor does, because the messages are logged during
        // construction. A new one for each case keeps the lines of one item out of the next
        // comparison.
        LogCapture log;
        SharedRef ref = Actor(c.item);
        EXPECT_EQ(LinesStarting(log.Lines(), "Error in inventory"), c.lines) << c.item;
    }
    // A failed lookup still yields a usable actor, not a null one: it merely has category 0, no
    // aspects and no visual.
    SharedRef ghost = Actor("{id: 12, pid: \"ghost\"}");
    EXPECT_EQ(A(ghost).category, 0);
    EXPECT_EQ(A(ghost).aspects.Count(), 0u);
    EXPECT_FALSE(A(ghost).visual) << "no asset, no visual";
}

// A scale of -1, 0 or "nan" gives 1, the same as no scale at all, and massScale follows the
// corrected value. NaN needs care when the check is changed: it is not above zero, but a test for
// "<= 0" would let it through.
TEST_F(TankWorldTest, ScaleNotAboveZeroCountsAsMissing) {
    state.SetPrototypes(kPrototypes);
    const std::pair<const char*, float> cases[] = {{"rock", 2.0f}, {"tiny", 1.0f}, {"flat", 1.0f}, {"nan", 1.0f}, {"fish", 1.0f}};
    for (const auto& c : cases) {
        SharedRef ref = Actor(std::string("{id: 1, pid: \"") + c.first + "\"}");
        EXPECT_EQ(A(ref).scale, c.second) << c.first;
        EXPECT_EQ(A(ref).massScale, c.second) << c.first;
    }
    // The visual carries the scale: the 2 x 2 x 2 box of the rock is 4 wide in the world.
    SharedRef rock = Actor("{id: 1, pid: \"rock\", position: {x: 10}}");
    ASSERT_TRUE(A(rock).visual);
    // The box reaches 1 to either side of its origin, so scale 2 makes that 2, and the position x
    // 10 gives 8 to 12. It stands on its origin, so its top goes from 2 to 4. The bounds are
    // already right after construction, without a call to Advance.
    EXPECT_EQ(A(rock).bounds.min.x, 8.0f);
    EXPECT_EQ(A(rock).bounds.max.x, 12.0f);
    EXPECT_EQ(A(rock).bounds.max.z, 4.0f);
}

// Waste depends on a variant's proportions and not on its size: in a 60 x 30 tank, 60 x 30 and 30
// x 15 tie, while 120 x 60 beats the square 30 x 30. On a tie the earlier entry wins, so the order
// of the list matters. A width or depth that is zero or negative rules a variant out, but one that
// leaves both out can still be chosen.
TEST_F(TankWorldTest, GroundVariantOfLeastWasteFirstOfEquals) {
    state.SetPrototypes(kPrototypes);
    // The three models have the same shape, so only the name of the resource tells which variant
    // was chosen.
    Put("/models/a.obj", BoxObj(0, 0, 0, 1, 1, 1));
    Put("/models/b.obj", BoxObj(0, 0, 0, 1, 1, 1));
    Put("/models/c.obj", BoxObj(0, 0, 0, 1, 1, 1));
    // One world serves all the cases. The variants are replaced by SetGround before each actor is
    // made, and the choice is made anew when the actor is constructed.
    SharedRef world = NewWorld("{id: 1, dimensions: {width: 60, height: 40, depth: 30}}");
    struct Case {
        const char* name;
        const char* variants;
        const char* asset;   // null: no asset
    };
    const Case cases[] = {
        {"equal waste", R"([{material: "sand", width: 60, depth: 30, asset: "/models/a.obj"},
                             {material: "sand", width: 30, depth: 15, asset: "/models/b.obj"}])", "/models/a.obj"},
        {"less waste later", R"([{material: "sand", width: 30, depth: 30, asset: "/models/a.obj"},
                                  {material: "sand", width: 120, depth: 60, asset: "/models/b.obj"}])", "/models/b.obj"},
        {"other material", R"([{material: "gravel", width: 60, depth: 30, asset: "/models/a.obj"},
                                {material: "sand", width: 100, depth: 100, asset: "/models/c.obj"}])", "/models/c.obj"},
        {"no area skipped", R"([{material: "sand", width: 0, depth: 30, asset: "/models/a.obj"},
                                 {material: "sand", width: 60, depth: -1, asset: "/models/b.obj"},
                                 {material: "sand", asset: "/models/c.obj"}])", "/models/c.obj"},
        {"unknown material", R"([{material: "gravel", width: 60, depth: 30, asset: "/models/a.obj"}])", nullptr},
        {"not an array", R"({material: "sand", asset: "/models/a.obj"})", nullptr},
    };
    for (const Case& c : cases) {
        SetGround(c.variants);
        SharedRef ref = Actor("{id: 1, pid: \"sand\"}", world.As<VisTank>());
        // A dynamic_cast of a null pointer gives null, so an actor without an asset needs no check
        // of its own here.
        const Resource* resource = dynamic_cast<const Resource*>(A(ref).AssetResource());
        // The continue is needed as well as the checks: further down the resource is dereferenced
        // and c.asset is compared as text, and neither may be null there.
        if (!c.asset) {
            EXPECT_EQ(resource, nullptr) << c.name;
            EXPECT_FALSE(A(ref).visual) << c.name;
            continue;
        }
        ASSERT_NE(resource, nullptr) << c.name;
        EXPECT_EQ(std::string(resource->Name().Data(), resource->Name().Length()), c.asset) << c.name;
        EXPECT_TRUE(A(ref).visual) << c.name;
    }
}

TEST_F(TankWorldTest, AspectsInOrderFirstOfATypeFound) {
    state.SetPrototypes(kPrototypes);
    SharedRef ref = Actor("{id: 1, pid: \"bubbly\"}");
    GameActor& a = A(ref);
    // This has to be an ASSERT, because the next lines index the array. Skipped entries leave no
    // gap, so aspects[1] is the third entry of the prototype's list.
    ASSERT_EQ(a.aspects.Count(), 2u) << "the unknown type and the entry without one are skipped";
    const AspectEmitBubbles* first = a.aspects[0].As<AspectEmitBubbles>();
    const AspectEmitBubbles* second = a.aspects[1].As<AspectEmitBubbles>();
    // Aspects are looked up by the class name that TypeName returns, not by the "bubble-emitter"
    // of the prototype. With two of the same type, the earlier one is returned.
    EXPECT_EQ(a.FindAspect("AspectEmitBubbles"), first);
    EXPECT_EQ(a.FindAspect("AspectMovementFish"), nullptr);
    EXPECT_TRUE(a.HasAspect("AspectEmitBubbles"));
    EXPECT_EQ(first->avgrate, 3.0f);
    EXPECT_EQ(first->radiusmin, 0.25f);
    EXPECT_EQ(first->radiusmax, 0.5f) << "text converts";
    // The second emitter gives no numbers, and each missing one reads as 0.
    EXPECT_EQ(second->avgrate, 0.0f);
    EXPECT_EQ(second->radiusmin, 0.0f);
    EXPECT_EQ(second->radiusmax, 0.0f);
    EXPECT_EQ(first->owner, &a);
    EXPECT_EQ(std::string(first->TypeName().Chars()), "AspectEmitBubbles");
    // The emitter leaves Simulate's answer alone: a fixed dynamic rock with it still says false.
    state.SetInventory("[{id: 1, pid: \"bubbly\", position: {fixed: 1}}]");
    SharedRef fixedOne = Actor("{id: 1, pid: \"bubbly\", position: {fixed: 1}}");
    EXPECT_FALSE(A(fixedOne).Simulate(0.0f));
    // SetActorVelocity moves the owner.
    a.aspects[0].As<Aspect>()->SetActorVelocity(Vec3{1, 2, 3});
    EXPECT_EQ(a.velocity.y, 2.0f);
}

// Simulate takes age, stress and health from the inventory record and writes the actor's position
// into it. It returns true only for an actor that is dynamic and not fixed, but the position is
// written in the other cases too. Health is 1 after construction, yet a record without "health"
// turns it into 0.
TEST_F(TankWorldTest, SimulateReadsTheRecordAndWritesThePlacementBack) {
    state.SetPrototypes(kPrototypes);
    state.SetInventory(R"([{id: 1, pid: "rock", age: 5, stress: 0.5},
                           {id: 2, pid: "rock", position: {fixed: 1}, health: 0.25},
                           {id: 3, pid: "fish"},
                           {id: 4, pid: "fern"}])");
    struct Case {
        int32_t id;
        bool result;
        float age, stress, health;
    };
    const Case cases[] = {
        {1, true, 5.0f, 0.5f, 0.0f},    // dynamic, not fixed; no "health" reads 0
        {2, false, 0.0f, 0.0f, 0.25f},  // dynamic and fixed
        {3, false, 0.0f, 0.0f, 0.0f},   // neither static nor dynamic
        {4, false, 0.0f, 0.0f, 0.0f},   // static
    };
    for (const Case& c : cases) {
        // The actor is made from the inventory's own record, not from a parsed copy, so that the
        // write-back can be seen through state.Item.
        SharedRef ref(GameActor::Create(state.Item(uint32_t(c.id)), nullptr));
        GameActor& a = A(ref);
        a.position = Vec3{1.5f, 2.5f, 3.5f};
        EXPECT_EQ(a.Simulate(0.016f), c.result) << c.id;
        EXPECT_EQ(a.age, c.age) << c.id;
        EXPECT_EQ(a.stress, c.stress) << c.id;
        EXPECT_EQ(a.health, c.health) << c.id;
        // The record holds doubles and the actor floats; 2.5 is exact in both, so the comparison
        // needs no tolerance.
        EXPECT_EQ(state.Item(uint32_t(c.id)).Find("position.y")->DoubleValue(), 2.5) << c.id;
    }
    // An item that left the inventory: nothing is written, not even into the shared nil.
    SharedRef gone = Actor("{id: 77, pid: \"rock\"}");
    // The nil value is a global shared by lookups that find nothing, so a write into it would
    // outlive this actor and show up elsewhere.
    A(gone).Simulate(0.0f);
    EXPECT_TRUE(gJsonSharedNil.IsNil());
    // After the inventory was loaded again (another profile with the same ids), nothing is written.
    SharedRef stale(GameActor::Create(state.Item(1), nullptr));
    // The new inventory again has a rock with id 1, so a matching id is not enough to allow the
    // write. Its record starts without a "position", so finding none afterwards proves that the
    // old actor left it alone.
    state.SetInventory(R"([{id: 1, pid: "rock"}])");
    A(stale).Simulate(0.0f);
    EXPECT_EQ(state.Item(1).Find("position"), nullptr);
}

// The position object is replaced and not merged: the old x of 9, "extra" and "nested" are all
// gone afterwards. Even "fixed" is stored as a double, 1 for true.
TEST_F(TankWorldTest, StorePositionWritesExactlyEightDoubles) {
    state.SetPrototypes(kPrototypes);
    SharedRef ref = Actor("{id: 1, pid: \"fish\", position: {x: 1, y: 2, z: 3, r: 1, i: 0, j: 0, k: 0, fixed: 1}}");
    JsonValue record = JsonOf("{id: 1, position: {x: 9, extra: \"keep?\", fixed: 0, nested: {a: 1}}}");
    A(ref).StorePosition(record);
    // Comparing the whole text checks the set of members and their values together. The members
    // print in alphabetical order, not in the order they are written in the items.
    EXPECT_EQ(Text(*record.Find("position")),
              "{ \"fixed\": 1, \"i\": 0, \"j\": 0, \"k\": 0, \"r\": 1, \"x\": 1, \"y\": 2, \"z\": 3 }");
    EXPECT_EQ(record.Find("position")->ElementCount(), 8u);
    for (const char* key : {"x", "y", "z", "r", "i", "j", "k", "fixed"})
        EXPECT_EQ(record.Find("position")->FindMember(key)->Type(), kJsonDouble) << key;
    // Not an object (the shared nil among them): untouched.
    JsonValue list = JsonOf("[1]");
    A(ref).StorePosition(list);
    EXPECT_EQ(Text(list), "[ 1 ]");
    // Nothing non-finite reaches the record.
    A(ref).position.x = INFINITY;
    A(ref).orientation.y = NAN;
    A(ref).StorePosition(record);
    EXPECT_EQ(record.Find("position.x")->DoubleValue(), 0.0);
    EXPECT_EQ(record.Find("position.r")->DoubleValue(), 1.0);
}

// One call applies half of the step: velocity 2 over 0.1 moves the centre of mass by 0.1, not 0.2,
// and angular velocity 4 turns the actor by 0.2 radians, not 0.4. It takes two calls with the same
// dt to cover a full step.
TEST_F(TankWorldTest, AdvanceHalfStepsAboutTheCentreOfMass) {
    state.SetPrototypes(kPrototypes);
    // A moving actor: half the velocity step per call, and turning about its centre of mass.
    SharedRef ref = Actor("{id: 1, pid: \"fish\"}");
    GameActor& a = A(ref);
    a.centreOfMass = Vec3{1, 0, 0};
    a.velocity = Vec3{2, 0, 0};
    a.angularVelocity = Vec3{0, 0, 4};   // θ = dt·ω/4 = 0.1 about z at dt 0.1
    a.Advance(0.1f);
    const float half = 0.1f;   // |ω|·dt/2 = 0.2 radians in quaternion half-angle 0.1
    EXPECT_NEAR(a.orientation.z, std::sin(half), 1e-6f);
    EXPECT_NEAR(a.orientation.w, std::cos(half), 1e-6f);
    // The centre (1, 0, 0) + 0.1 stays where the velocity put it.
    const Vec3 centre = a.position + Mat3::MultiplyVec3(a.rotation, a.centreOfMass);
    EXPECT_NEAR(centre.x, 1.1f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    ASSERT_TRUE(a.visual);
    EXPECT_NEAR(a.bounds.max.z, 2.0f, 1e-6f) << "bounds follow the visual";

    // A static actor does not move; only its rotation is refreshed.
    SharedRef fern = Actor("{id: 2, pid: \"fern\", position: {x: 1}}");
    A(fern).velocity = Vec3{5, 5, 5};
    // This is a half turn about z, whose matrix starts with 1 - 2·z² = -1. Assigning the
    // orientation alone leaves the rotation matrix as it was; Advance brings it up to date.
    A(fern).orientation = Quat{0, 0, 1, 0};
    A(fern).Advance(1.0f);
    EXPECT_EQ(A(fern).position.x, 1.0f);
    EXPECT_EQ(A(fern).rotation.At(0, 0), -1.0f);
}

// A quaternion whose length is off by 0.0004 is left exactly as it is, and one off by 0.01 is
// brought back to length 1. The limit lies somewhere between, and these cases do not fix where.
TEST_F(TankWorldTest, OrientationsRenormaliseOnlyOutsideTheBand) {
    state.SetPrototypes(kPrototypes);
    struct Case {
        Quat q;
        bool kept;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0004f}, true}, {{0.0f, 0.0f, 0.0f, 0.9996f}, true},
        {{0.0f, 0.0f, 0.0f, 1.01f}, false},  {{0.0f, 0.0f, 0.0f, 0.99f}, false},
    };
    for (const Case& c : cases) {
        SharedRef ref = Actor("{id: 2, pid: \"fern\"}");
        A(ref).orientation = c.q;
        // With a static actor and a step of 0 nothing turns the quaternion, so a change in it can
        // only come from the renormalising.
        A(ref).Advance(0.0f);
        if (c.kept)
            EXPECT_EQ(A(ref).orientation.w, c.q.w) << c.q.w << ": bit for bit";
        else
            EXPECT_EQ(A(ref).orientation.w, 1.0f) << c.q.w;
    }
}

// Bubbles start inside the actor's bounds, here x -1 to 1 and z 3 to 5. They rise slowest at size
// 0.5, with 11, and faster both ways from there: 0.125 gives 11·√(0.5/0.125) = 22 and 2 gives
// 11·√(2/0.5) = 22. A radius that is zero, negative or NaN, at either end of the range, means no
// bubbles at all.
TEST_F(TankWorldTest, BubblesComeFromTheBoxInsideTheTank) {
    state.SetPrototypes(kPrototypes);
    SharedRef world = NewWorld("{id: 1, dimensions: {width: 20, height: 10, depth: 10}}");
    VisTank& tank = *world.As<VisTank>();
    SharedRef ref = Actor("{id: 1, pid: \"fish\", position: {x: 0, y: 5, z: 3}}", &tank);
    GameActor& a = A(ref);
    // Outside a world: nothing.
    a.EmitBubbles(10, 0.25f, 0.25f);
    EXPECT_EQ(tank.particles.LivingCount(), 0u);
    // Naming the tank at construction is not enough, as the call above shows: the actor emits only
    // once it has been added to the world.
    ASSERT_TRUE(tank.AddActor(ref));
    struct Case {
        const char* name;
        uint32_t count;
        float low, high;
        float size;   // 0: a range
        float rise;   // 0: not checked
    };
    const Case cases[] = {
        {"equal radii", 50, 0.25f, 0.25f, 0.25f, 11.0f * std::sqrt(0.5f / 0.25f)},
        {"at 0.125", 5, 0.125f, 0.125f, 0.125f, 22.0f},
        {"at 0.5", 5, 0.5f, 0.5f, 0.5f, 11.0f},
        {"large", 5, 2.0f, 2.0f, 2.0f, 11.0f * std::sqrt(4.0f)},
        {"range", 200, 0.0625f, 0.25f, 0.0f, 0.0f},
        {"zero radius", 5, 0.0f, 0.25f, -1.0f, 0.0f},
        {"negative radius", 5, 0.1f, -0.25f, -1.0f, 0.0f},
        {"nan radius", 5, NAN, 0.25f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Earlier bubbles must go first, since LivingParticles would otherwise count them towards
        // this case.
        FreeAll(tank.particles);
        a.EmitBubbles(c.count, c.low, c.high);
        const std::vector<Spawned> spawned = LivingParticles(tank.particles);
        // A size of -1 in the table marks the cases that expect nothing, just as 0 marks a range.
        if (c.size < 0.0f) {
            EXPECT_TRUE(spawned.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(spawned.size(), c.count) << c.name << ": the box lies inside the tank";
        for (const Spawned& s : spawned) {
            if (c.size > 0.0f) {
                EXPECT_EQ(s.size, c.size) << c.name;
            }
            EXPECT_GE(s.size, c.low) << c.name;
            // The small factor allows for float rounding when a size is picked at the upper end of
            // the range.
            EXPECT_LE(s.size, c.high * 1.000001f) << c.name;
            if (c.rise > 0.0f) {
                EXPECT_FLOAT_EQ(s.velocity.z, c.rise) << c.name;
            }
            // Sideways speed is limited to half the rise times the size squared, with the square
            // capped at 1. At size 0.25 that is 0.5 · 15.56 · 0.0625, about 0.49, so small bubbles
            // go almost straight up while those of size 1 and more may drift at half their rise.
            const float m = std::fmin(1.0f, s.size * s.size);
            EXPECT_LE(std::fabs(s.velocity.x), 0.5f * s.velocity.z * m) << c.name;
            EXPECT_EQ(s.motion, kMotion_Spiral);
            EXPECT_EQ(s.kind, kParticle_Bubble);
            EXPECT_GE(s.position.x, -1.0f);
            EXPECT_LE(s.position.x, 1.0f);
            EXPECT_GE(s.position.z, 3.0f);
            EXPECT_LE(s.position.z, 5.0f);
        }
    }
    // A box half below the floor: only the bubbles strictly inside the tank stay.
    a.position = Vec3{0, 5, -1};
    // The position was assigned directly, so the bounds are still the old ones. A step of 0
    // refreshes them without moving the actor.
    a.Advance(0.0f);
    FreeAll(tank.particles);
    a.EmitBubbles(400, 0.25f, 0.25f);
    const std::vector<Spawned> inside = LivingParticles(tank.particles);
    // The box now spans z -1 to 1, so about 200 of the 400 should remain; the wide limits leave
    // room for chance.
    EXPECT_GT(inside.size(), 100u);
    EXPECT_LT(inside.size(), 300u);
    for (const Spawned& s : inside)
        EXPECT_GT(s.position.z, 0.0f);
    // The count is capped at the particle pool.
    a.position = Vec3{0, 5, 3};
    a.Advance(0.0f);
    FreeAll(tank.particles);
    a.EmitBubbles(0xFFFFFFFFu, 0.25f, 0.25f);
    EXPECT_EQ(tank.particles.LivingCount(), kActorMaxBubbles);
    // The pool's own size must be unchanged, so the huge request has not made it grow.
    EXPECT_EQ(tank.particles.Pool().Count(), kParticlePoolSize);
}

// A registered path is returned only if kResource_Find is set, and a missing one is made only if
// kResource_Create is set. Create alone therefore fails on a registered path instead of sharing
// it, and an empty path gives null with all three flag values. Each row has its own path, so one
// case cannot register something for another.
TEST(AssetRegistry, FlagRules) {
    struct Case {
        const char* name;
        const char* path;
        uint32_t flags;
        bool registered;   // the path is registered before the call
        const char* answer;   // "same", "new" or "null"
    };
    const Case cases[] = {
        {"flag 1 alone, registered", "/reg/a.obj", kResource_Create, true, "null"},
        {"flag 2, registered", "/reg/b.obj", kResource_Find, true, "same"},
        {"flag 3, registered", "/reg/c.obj", kResource_Create | kResource_Find, true, "same"},
        {"flag 1, missing", "/reg/d.obj", kResource_Create, false, "new"},
        {"flag 2, missing", "/reg/e.obj", kResource_Find, false, "null"},
        {"flag 3, missing", "/reg/f.obj", kResource_Create | kResource_Find, false, "new"},
        {"no flags", "/reg/g.obj", 0, true, "null"},
        {"empty path, flag 3", "", kResource_Create | kResource_Find, false, "null"},
        {"empty path, flag 1", "", kResource_Create, false, "null"},
        {"empty path, flag 2", "", kResource_Find, false, "null"},
    };
    for (const Case& c : cases) {
        // This keeps the registered resource alive during the second call. The registry adds no
        // count of its own, as the expected 2 below consists of held and got alone.
        SharedRef held;
        if (c.registered)
            held = DrAssetResource::FindOrCreate(String(c.path), kResource_Create);
        SharedRef got = DrAssetResource::FindOrCreate(String(c.path), c.flags);
        // Null has to be tested first: when nothing was registered, held is empty too, and an
        // empty answer would otherwise compare as "same".
        const std::string answer = !got ? "null" : got == held ? "same" : "new";
        EXPECT_EQ(answer, c.answer) << c.name;
        if (got) {
            EXPECT_EQ(got->RefCount(), held ? 2 : 1) << c.name << ": a counted reference for the caller";
        }
    }
}
