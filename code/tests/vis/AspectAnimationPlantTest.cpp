// Plant sway: joints found by their type, masses by how much of the plant each carries, the rest
// pose at the plant's growth, the spring step (random force, damping, speed cap, rotation) and the
// sway staying bounded and settling without the random force, on plant models made here.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "TankWorldSupport.h"
#include "core/MemoryStream.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "scene/data/DtTransformRecord.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"
#include "vis/AspectAnimationPlant.h"

using namespace vistest;
using modelgen::DaeExtraNode;

namespace {

// Builds small plant models as scene files, creates plant actors on them and checks the sway
// aspect through its own arrays. The fixture writes a model and makes the actor, and P, NodeId and
// Deviation look into the aspect that results. The tests go from set-up (joints, masses, entry
// values) to single updates worked out again by hand, then to poses by age and to long runs. Exact
// results depend on a global random state, so tests that compare draws seed it first and advance a
// local copy in step. Most cases switch off the forces they do not examine by setting k, d or f to
// 0.
const std::string J = "JOINT";

// Each node names its parent by its index in the list, -1 for none, and the nodes get the ids x0,
// x1 and so on in list order, which the expected joint names rely on.
class PlantTest : public TankWorldTest {
protected:
    // Writes a box scene with the further nodes as /models/<name>.dae and returns its path.
    std::string Model(const std::string& name, const std::vector<DaeExtraNode>& nodes) {
        // Only the .dae is written, so the box's materials must name no texture files.
        modelgen::Model model = modelgen::MakeBox();
        for (modelgen::Material& m : model.materials)
            m.texture.clear();
        modelgen::DaeOptions options;
        options.extraNodes = nodes;
        const std::string path = "/models/" + name + ".dae";
        Put(path, modelgen::WriteDae(model, options));
        return path;
    }
    // A plant actor of that asset and aspect entry.
    SharedRef Plant(const std::string& asset, const std::string& entry, float age = 0.0f) {
        // The entry is spliced into the JSON right behind the type, so it is either empty or
        // begins with a comma, as in ", k: 0, f: 0".
        state.SetPrototypes("[{pid: \"plant\", category: \"vegetation\", asset: \"" + asset +
                            "\", aspects: [{type: \"plant-animation\"" + entry + "}]}]");
        return SharedRef(GameActor::Create(JsonOf("{id: 5, pid: \"plant\", age: " + std::to_string(age) + "}"), nullptr));
    }
};

// The reference points into the actor and does not keep it alive: the caller must hold the
// SharedRef for as long as it uses the aspect.
AspectAnimationPlant& P(const SharedRef& actor) {
    Aspect* aspect = actor.As<GameActor>()->FindAspect("AspectAnimationPlant");
    EXPECT_NE(aspect, nullptr);
    return *static_cast<AspectAnimationPlant*>(aspect);
}

std::string NodeId(const AspectAnimationPlant& plant, uint32_t node) {
    // A node without an id yields an empty string, since a std::string must not be made from a
    // null pointer.
    const char* id = plant.binding.Scene()->GetNodeAttribute(node, "id");
    return id ? id : "";
}

// The angle by which the joint's rotation stands off its rest rotation.
float Deviation(const AspectAnimationPlant& plant, uint32_t i) {
    // Multiplying by the inverse rest leaves only the turn away from rest. Taking atan2 of the
    // vector part's length and |w| gives an angle from 0 to pi that is the same for q and -q, and
    // it stays accurate near 0, where acos of w would lose digits.
    const Quat r = Quat::Multiply(plant.rotation[i], plant.inverseRest[i]);
    return 2.0f * std::atan2(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::fabs(r.w));
}

// The same angle as in Deviation, for a quaternion that already is a difference of two rotations.
float Angle(const Quat& q) { return 2.0f * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), std::fabs(q.w)); }

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

}  // namespace

// The expected masses fit mleaf + (mbase - mleaf) * carried / carried by the chain's first joint,
// counting the joints below each. In the chain of three the middle joint carries 1 of 2: 2 + 2 *
// 1/2 = 3. In the branch x1 carries 1 of the 3 that x0 carries: 2 + 2 * 1/3. A joint that carries
// nothing weighs mleaf, even when it is the only one.
TEST_F(PlantTest, JointsAndTheirMasses) {
    struct Case {
        const char* name;
        std::vector<DaeExtraNode> nodes;
        std::vector<std::string> joints;
        std::vector<float> masses;   // mbase 4, mleaf 2
    };
    const Case cases[] = {
        {"chain of three", {{-1, J}, {0, J}, {1, J}}, {"x0", "x1", "x2"}, {4, 3, 2}},
        {"a single joint", {{-1, J}}, {"x0"}, {2}},
        {"joints under no joint", {{-1, ""}, {0, J}, {0, J}}, {"x1", "x2"}, {2, 2}},
        {"a joint under a non-joint starts a chain", {{-1, J}, {0, "BONE"}, {1, J}, {2, J}}, {"x0", "x2", "x3"},
         {2, 4, 2}},
        {"a branch", {{-1, J}, {0, J}, {1, J}, {0, J}}, {"x0", "x1", "x2", "x3"}, {4, 2 + 2.0f / 3.0f, 2, 2}},
        {"only the exact word", {{-1, "joint"}, {-1, "JOINTS"}, {-1, J}, {-1, "JOINT "}}, {"x2"}, {2}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // A name of its own for each case keeps one case from finding the model file of another.
        SharedRef actor = Plant(Model("joints" + std::to_string(serial++), c.nodes), ", mbase: 4, mleaf: 2");
        const AspectAnimationPlant& plant = P(actor);
        ASSERT_TRUE(plant.bound) << c.name;
        std::vector<std::string> joints;
        for (uint32_t i = 0; i < plant.joints.Count(); ++i) {
            joints.push_back(NodeId(plant, plant.joints[i]));
            // jointSlot is the inverse of joints: it maps a node to its place in the joint arrays.
            EXPECT_EQ(plant.jointSlot[plant.joints[i]], int32_t(i)) << c.name;
        }
        EXPECT_EQ(joints, c.joints) << c.name;
        // Every node must be either a joint or marked -1. Counting both kinds against the scene's
        // nodes catches a slot that holds a stray value.
        uint32_t others = 0;
        for (uint32_t n = 0; n < plant.jointSlot.Count(); ++n)
            others += plant.jointSlot[n] == -1;
        EXPECT_EQ(others + plant.joints.Count(), plant.binding.Scene()->nodes.Count()) << c.name;
        ASSERT_EQ(plant.mass.Count(), c.masses.size()) << c.name;
        for (uint32_t i = 0; i < plant.mass.Count(); ++i)
            EXPECT_FLOAT_EQ(plant.mass[i], c.masses[i]) << c.name << " joint " << i;
        EXPECT_TRUE(actor.As<GameActor>()->Simulate(0.02f)) << c.name << ": a plant with joints stays active";
    }
}

// A value of the wrong JSON type falls back to the default 1, and so does a mass that is zero or
// negative. The factors k, d and f have no such limit: d may be 0 and f may be negative.
TEST_F(PlantTest, EntryValuesAndUnusableMasses) {
    const std::string chain = Model("chain", {{-1, J}, {0, J}, {1, J}});
    struct Case {
        const char* entry;
        float mbase, mleaf, k, d, f;
    };
    const Case cases[] = {
        {"", 1, 1, 1, 1, 1},
        {", mbase: 3, mleaf: 0.5, k: 7, d: 0, f: -2", 3, 0.5f, 7, 0, -2},
        {", mbase: 0, mleaf: -2", 1, 1, 1, 1, 1},
        {", mbase: \"nan\", mleaf: \"inf\"", 1, 1, 1, 1, 1},
        {", mbase: \"heavy\", k: [1], d: {}", 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SharedRef actor = Plant(chain, c.entry);
        const AspectAnimationPlant& plant = P(actor);
        EXPECT_EQ(plant.mbase, c.mbase) << c.entry;
        EXPECT_EQ(plant.mleaf, c.mleaf) << c.entry;
        EXPECT_EQ(plant.k, c.k) << c.entry;
        EXPECT_EQ(plant.d, c.d) << c.entry;
        EXPECT_EQ(plant.f, c.f) << c.entry;
        // The step divides by the mass, so a zero or non-finite one would spoil the joint's rate
        // and then its rotation for good.
        for (uint32_t i = 0; i < plant.mass.Count(); ++i)
            EXPECT_TRUE(plant.mass[i] > 0 && std::isfinite(plant.mass[i])) << c.entry;
    }
}

TEST_F(PlantTest, PlantsWithoutJointsOrSceneStayStill) {
    // A mesh asset binds no scene; a scene without joints has nothing to sway.
    SharedRef mesh = Plant("/models/box.obj", "");
    // The aspect exists on the mesh actor too. It is merely unbound, and its Update must cope with
    // that.
    EXPECT_FALSE(P(mesh).bound);
    EXPECT_FALSE(P(mesh).Update(0.02f));
    SharedRef bare = Plant(Model("bare", {{-1, ""}}), "");
    EXPECT_TRUE(P(bare).bound);
    EXPECT_EQ(P(bare).joints.Count(), 0u);
    EXPECT_FALSE(P(bare).Update(0.02f));
    EXPECT_FALSE(bare.As<GameActor>()->Simulate(0.02f)) << "a static plant that does not sway may rest";
}

TEST_F(PlantTest, TheSpringStep) {
    // The three joints hang in one chain, so x1's parent node is x0, which the pose check further
    // down needs.
    const std::string chain = Model("step", {{-1, J, 1.0f, 10.0f}, {0, J, 2.0f, 20.0f}, {1, J, 1.0f, 0.0f}});
    // No forces: only the speed cap acts on the angular velocity.
    SharedRef actor = Plant(chain, ", k: 0, d: 0, f: 0");
    AspectAnimationPlant& plant = P(actor);
    ASSERT_EQ(plant.joints.Count(), 3u);
    // Copied before the update, which overwrites the rotation.
    const Quat rest0 = plant.rotation[0];
    plant.angularVelocity[0] = Vec3{0, 0.18f, 0.24f};   // |w| = 0.3
    plant.angularVelocity[1] = Vec3{0, 0.06f, 0.08f};   // |w| = 0.1
    ASSERT_TRUE(plant.Update(0.5f));
    // The rate is scaled as a whole: 0.3 is halved to 0.15, so y goes from 0.18 to 0.09 and the
    // axis is unchanged.
    EXPECT_NEAR(Length(plant.angularVelocity[0]), 0.15f, 1e-6f) << "capped";
    EXPECT_NEAR(plant.angularVelocity[0].y, 0.09f, 1e-6f) << "in the same direction";
    // Compared exactly: a rate below the cap must pass through without any rescaling that could
    // round it.
    EXPECT_EQ(plant.angularVelocity[1].y, 0.06f) << "kept";
    EXPECT_EQ(plant.angularVelocity[1].z, 0.08f);
    // The third joint covers the division by the rate's length, which must not produce NaN for a
    // zero rate.
    EXPECT_EQ(Length(plant.angularVelocity[2]), 0.0f) << "a zero rate stays zero";
    // The joint turned by theta = dt * w on the left of its rotation: a quaternion of half-angle |theta|.
    const Vec3 theta = plant.angularVelocity[0] * 0.5f;
    // The rate read here is the one after the cap, since that is what turns the joint. Its length
    // 0.15 times 0.5 s gives 0.075, and because this is the half-angle, the joint really turns by
    // 0.15 rad.
    const float a = Length(theta);
    const Quat dq{theta.x * std::sin(a) / a, theta.y * std::sin(a) / a, theta.z * std::sin(a) / a, std::cos(a)};
    const Quat expected = Quat::Multiply(dq, rest0);
    EXPECT_NEAR(plant.rotation[0].x, expected.x, 1e-6f);
    EXPECT_NEAR(plant.rotation[0].y, expected.y, 1e-6f);
    EXPECT_NEAR(plant.rotation[0].z, expected.z, 1e-6f);
    EXPECT_NEAR(plant.rotation[0].w, expected.w, 1e-6f);
    // The pose: each joint's local is its rotation times its scale on the node's own translation,
    // composed onto its parent.
    const DrScene& scene = *plant.binding.Scene();
    const DrAnimController& pose = *plant.binding.Pose();
    const uint32_t n0 = plant.joints[0], n1 = plant.joints[1];
    // The composition below uses x0's matrix directly, which is right only while no other node
    // lies between the two.
    ASSERT_EQ(scene.nodes[n1].parent, n0);
    Mat34 local1{Quat::ToMat3(plant.rotation[1]), scene.nodes[n1].local.translation};
    // The scale is one number for the joint, so all nine elements of the rotation matrix are
    // multiplied by it, while the translation is left alone.
    for (float& e : local1.linear.m)
        e *= plant.scale[1];
    const Mat34 world1 = Mat34::Multiply(pose.nodeMatrices[n0], local1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(pose.nodeMatrices[n1].linear.m[i], world1.linear.m[i], 1e-5f) << i;
    EXPECT_NEAR(pose.nodeMatrices[n1].translation.y, world1.translation.y, 1e-5f);
}

TEST_F(PlantTest, AtRestOnlyTheRandomForceActs) {
    // With two joints the base weighs mbase 2 and the tip mleaf 0.5. The large k and d are
    // deliberate: at rest and at zero rate neither may contribute.
    SharedRef actor = Plant(Model("random", {{-1, J}, {0, J}}), ", mbase: 2, mleaf: 0.5, k: 5, d: 3, f: 3");
    AspectAnimationPlant& plant = P(actor);
    ASSERT_EQ(plant.joints.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_LT(Deviation(plant, i), 1e-6f) << "starts at rest";
    // The aspect draws from this global state, so the local copy must start from the same seed.
    g_plantRandom = 7;
    uint32_t draws = 7;
    const float dt = 0.05f;
    ASSERT_TRUE(plant.Update(dt));
    for (uint32_t i = 0; i < 2; ++i) {
        // Separate declarators fix the order of the three calls. As arguments of one expression
        // the order could differ between compilers.
        const float u1 = VisRandomNext(draws), u2 = VisRandomNext(draws), u3 = VisRandomNext(draws);
        const float E = dt / plant.mass[i];
        // The first draw goes to z and the last to x. A draw of 0.7 gives 3 * 0.2 / 60 = 0.01.
        // Times dt / mass that is 0.025 * 0.01 = 0.00025 for the base and 0.1 * 0.01 = 0.001 for
        // the tip.
        const Vec3 w{E * (3 * (u3 - 0.5f) / 60), E * (3 * (u2 - 0.5f) / 60), E * (3 * (u1 - 0.5f) / 60)};
        // The rest is met to rounding: the spring adds nothing worth a tenth of a millionth.
        EXPECT_NEAR(plant.angularVelocity[i].x, w.x, 1e-7f) << i;
        EXPECT_NEAR(plant.angularVelocity[i].y, w.y, 1e-7f) << i;
        EXPECT_NEAR(plant.angularVelocity[i].z, w.z, 1e-7f) << i;
        // Makes sure the expected rate is far above the tolerance of 1e-7, as otherwise a joint
        // that did not move at all would pass.
        EXPECT_GT(Length(w), 1e-5f);
    }
    EXPECT_EQ(g_plantRandom, draws) << "three draws a joint";
}

TEST_F(PlantTest, AgesPickTheGrowthTimeOfTheKeyframes) {
    // A keyframe file that turns the base joint from 0 degrees at the first time to 90 at the second.
    const std::string path = Model("grown", {{-1, J}, {0, J}});
    // The scene is loaded first because the keyframe file addresses transforms by their position
    // among all parameters of this very scene.
    SharedRef asset = DrAssetResource::FindOrCreate(String(path.c_str()), kResource_Create | kResource_Find);
    asset.As<DrAssetResource>()->Load();
    SharedRef scene = asset.As<DrAssetResource>()->asset;
    ASSERT_TRUE(scene && !scene->TypeName().Differs("DrScene"));
    {
        DrKeyframeController keys(scene);
        ASSERT_TRUE(keys.source);
        // The angle of x0's rotate: after the parameters of the nodes before it and its translate.
        uint32_t node = 0;
        for (; node < scene.As<DrScene>()->nodes.Count(); ++node) {
            const char* id = scene.As<DrScene>()->GetNodeAttribute(node, "id");
            if (id && std::string(id) == "x0")
                break;
        }
        // Parameters are numbered through all nodes in order, so the target is found by adding up
        // the counts of every transform that comes before x0's. The index transform ends at x0's
        // first one.
        uint32_t param = 0, transform = 0;
        for (uint32_t n = 0; n < node; ++n)
            for (uint32_t t = 0; t < keys.transformCounts[n]; ++t)
                param += TransformParamCount(keys.transformKinds[transform++]);
        ASSERT_EQ(keys.transformKinds[transform], kTransform_Translate);
        ASSERT_EQ(keys.transformKinds[transform + 1], kTransform_Rotate);
        // Skips the three numbers of the translate and the three of the rotate's axis, which
        // leaves param at the angle.
        param += 3 + 3;
        // Two key times followed by two values. The channel's keyStart 0 and valueStart 2 are
        // indices into this pool, so these four must be its first entries.
        for (float v : {0.0f, 1.0f, 0.0f, 90.0f})
            keys.pool.Append(v);
        DtSceneAnimation channel;
        // Clears every field that is not set below, because the record is written out to the file.
        std::memset(&channel, 0, sizeof channel);
        channel.controlKind = 1;
        channel.keyStart = 0;
        channel.valueStart = 2;
        channel.keyCount = 2;
        channel.target = param;
        keys.channels.Append(channel);
        keys.startTime = 0.0f;
        keys.endTime = 1.0f;
        SharedRef stream(new GrowableMemoryStream());
        keys.Write(stream);
        const GrowableMemoryStream& bytes = *stream.As<GrowableMemoryStream>();
        // The keyframes go beside grown.dae under the same base name, and they must be there
        // before the first plant of that model is made.
        Put("/models/grown.ya", std::string(reinterpret_cast<const char*>(bytes.Bytes().Data()), bytes.Size()));
    }
    const float quarter = 3.14159265f / 2.0f;
    struct Case {
        float age;
        float angle;   // of the base joint's rest from the grown plant's
    };
    SharedRef grown = Plant(path, ", f: 0", 1.0f);
    const Quat grownRest = P(grown).rotation[0];
    const Quat grownTip = P(grown).rotation[1];
    // For unit quaternions the conjugate is the inverse, so this is the angle of the turn that
    // leads from b to a.
    auto apart = [](const Quat& a, const Quat& b) { return Angle(Quat::Multiply(a, Quat{-b.x, -b.y, -b.z, b.w})); };
    // Ages are clamped to the keyframes' times 0 to 1. Age 1.7 poses like 1, half-way the base
    // stands at 45 degrees and so 45 from the grown plant, and -1 poses like 0, the full 90
    // degrees away.
    for (const Case& c : {Case{1.7f, 0.0f}, Case{0.5f, quarter / 2}, Case{0.0f, quarter}, Case{-1.0f, quarter}}) {
        SharedRef actor = Plant(path, ", f: 0", c.age);
        const AspectAnimationPlant& plant = P(actor);
        ASSERT_TRUE(plant.binding.Keyframes()) << c.age;
        // Rotations read back from matrices carry square roots of rounding: some 1e-4.
        EXPECT_NEAR(apart(plant.rotation[0], grownRest), c.angle, 1e-3f) << c.age;
        // The tip's rotation is relative to its parent, so turning the base must leave it alone.
        EXPECT_NEAR(apart(plant.rotation[1], grownTip), 0.0f, 1e-3f) << c.age;
        // The age is kept as given, not clamped: 1.7 is remembered as 1.7.
        EXPECT_EQ(plant.lastAge, c.age);
    }
    // An age change re-poses: every joint back at the new rest with no angular velocity.
    SharedRef actor = Plant(path, ", f: 0, k: 0", -1.0f);
    AspectAnimationPlant& plant = P(actor);
    plant.angularVelocity[1] = Vec3{0.1f, 0, 0};
    actor.As<GameActor>()->age = 1.7f;
    ASSERT_TRUE(plant.Update(0.02f));
    EXPECT_EQ(plant.lastAge, 1.7f);
    EXPECT_NEAR(apart(plant.rotation[0], grownRest), 0.0f, 1e-3f);
    EXPECT_EQ(Length(plant.angularVelocity[1]), 0.0f);
    // Without keyframes the age change is noted and nothing re-poses.
    SharedRef still = Plant(Model("unkeyed", {{-1, J}}), ", f: 0, k: 0, d: 0");
    AspectAnimationPlant& unkeyed = P(still);
    unkeyed.angularVelocity[0] = Vec3{0.1f, 0, 0};
    still.As<GameActor>()->age = 0.5f;
    unkeyed.Update(0.02f);
    EXPECT_EQ(unkeyed.lastAge, 0.5f);
    EXPECT_EQ(unkeyed.angularVelocity[0].x, 0.1f);
}

TEST_F(PlantTest, DegenerateRestMatrixRestsAtTheIdentity) {
    SharedRef actor = Plant(Model("flat", {{-1, J}, {0, J}}), "");
    AspectAnimationPlant& plant = P(actor);
    DrScene& scene = *plant.binding.Scene();
    for (float& e : scene.nodes[plant.joints[1]].local.linear.m)
        e = 0.0f;
    // One joint gets a matrix with NaN in it and the other one of zeros, the two ways in which no
    // rotation can be taken from it.
    scene.nodes[plant.joints[0]].local.linear.m[0] = NAN;
    // The joints were already set up from the sound matrices when the actor was made, so the
    // set-up is run again on the altered ones.
    plant.InitJoints();
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(plant.rotation[i].w, 1.0f) << i;
        EXPECT_EQ(plant.inverseRest[i].w, 1.0f) << i;
    }
    EXPECT_EQ(plant.scale[1], 0.0f);
    EXPECT_TRUE(plant.Update(0.02f));
    EXPECT_TRUE(std::isfinite(plant.rotation[1].w));
}

TEST_F(PlantTest, SwayStaysBoundedAndSettlesWithoutTheRandomForce) {
    const std::string path = Model("sway", {{-1, J, 1, 5}, {0, J, 1, 5}, {1, J, 1, 5}, {2, J, 1, 5}});
    // Bent off rest by 0.2 rad and left to the spring and the damping alone.
    SharedRef settling = Plant(path, ", k: 20, d: 1, f: 0");
    AspectAnimationPlant& a = P(settling);
    // The quaternion holds the half-angle, so 0.1 bends the joint by 0.2 rad. It is applied on the
    // left, the side on which Update turns the joint and Deviation measures.
    for (uint32_t i = 0; i < a.joints.Count(); ++i)
        a.rotation[i] = Quat::Multiply(Quat{std::sin(0.1f), 0, 0, std::cos(0.1f)}, a.rotation[i]);
    EXPECT_NEAR(Deviation(a, 3), 0.2f, 1e-5f);
    float late = 0.0f;
    // At 0.02 s a step this covers 30 s. Deviations count from step 1000 on, so the joints have 20
    // s to settle, and the remaining 10 s show that they do not swing out again.
    for (int step = 0; step < 1500; ++step) {
        a.Update(0.02f);
        for (uint32_t i = 0; i < a.joints.Count(); ++i) {
            EXPECT_LE(Length(a.angularVelocity[i]), 0.15f + 1e-6f);
            if (step >= 1000)
                late = std::fmax(late, Deviation(a, i));
        }
    }
    // The limit is 2 percent of the initial bend of 0.2 rad.
    EXPECT_LT(late, 0.004f) << "back at rest";
    // From rest the random force keeps every joint moving, within a bound.
    SharedRef swaying = Plant(path, "");
    AspectAnimationPlant& b = P(swaying);
    float largest = 0.0f;
    // The largest deviation is kept for each joint by itself, since one maximum over all would
    // hide a joint that stands still.
    std::vector<float> moved(b.joints.Count(), 0.0f);
    for (int step = 0; step < 1500; ++step) {
        b.Update(0.02f);
        for (uint32_t i = 0; i < b.joints.Count(); ++i) {
            largest = std::fmax(largest, Deviation(b, i));
            moved[i] = std::fmax(moved[i], Deviation(b, i));
        }
    }
    EXPECT_LT(largest, 0.3f);
    for (uint32_t i = 0; i < b.joints.Count(); ++i)
        EXPECT_GT(moved[i], 1e-3f) << i;
}

TEST_F(PlantTest, AtGameSpeedZeroJointsHoldStillWhileTheDrawsGoOn) {
    // A plant in a game's tank world: paused, or a speed of 0, keeps every joint's rotation and rate
    // (a bent, turning joint included); the random draws are still taken. Running, it sways.
    const std::string path = Model("paused", {{-1, J, 1, 5}, {0, J, 1, 5}, {1, J, 1, 5}});
    state.SetPrototypes("[{pid: \"plant\", category: \"vegetation\", asset: \"" + path +
                        "\", aspects: [{type: \"plant-animation\", k: 20, f: 4}]}]");
    state.SetInventory("[{id: 5, pid: \"plant\", age: 0}]");
    struct Case {
        bool paused;
        double speed;
        bool moves;
    };
    // Speed 4 while paused shows that the pause wins over the speed. The last case is the
    // counter-check that the same set-up does move.
    const Case cases[] = {{true, 1.0, false}, {true, 4.0, false}, {false, 0.0, false}, {false, 1.0, true}};
    for (const Case& c : cases) {
        // The game is declared before the world made with it, so it is destroyed after it.
        Game game;
        GameSetBool(game.ispaused, c.paused);
        GameSetNumber(game.fforward, c.speed);
        SharedRef world = NewWorld("{id: 1, items: [5], dimensions: {width: 60, height: 36, depth: 30}}", &game);
        ASSERT_EQ(world.As<VisTank>()->ActorCount(), 1u);
        AspectAnimationPlant& plant = P(world.As<VisTank>()->ActorAt(0));
        ASSERT_EQ(plant.joints.Count(), 3u);
        plant.rotation[1] = Quat::Multiply(Quat{std::sin(0.1f), 0, 0, std::cos(0.1f)}, plant.rotation[1]);
        // The rate is about 0.054, below the speed cap, so the cap cannot change it and a held
        // joint must keep it exactly.
        plant.angularVelocity[2] = Vec3{0.05f, 0, 0.02f};
        // Copies, because the updates write to the aspect's arrays in place.
        const std::vector<Quat> rotations(plant.rotation.begin(), plant.rotation.end());
        const std::vector<Vec3> rates(plant.angularVelocity.begin(), plant.angularVelocity.end());
        g_plantRandom = 1;
        uint32_t draws = 1;
        for (int step = 0; step < 5; ++step) {
            // Update must return true even when the joints are held, so a paused plant still
            // counts as active.
            ASSERT_TRUE(plant.Update(0.1f));
            // Three joints with three draws each make 9 for an update and 45 for the five.
            for (int k = 0; k < 9; ++k)
                VisRandomNext(draws);
        }
        EXPECT_EQ(g_plantRandom, draws) << "three draws a joint every update, paused or not";
        bool same = true;
        for (uint32_t i = 0; i < 3; ++i) {
            // Compared without a tolerance: holding still means that not a single bit of rotation
            // or rate may drift, however long the pause.
            same = same && plant.rotation[i].x == rotations[i].x && plant.rotation[i].y == rotations[i].y &&
                   plant.rotation[i].z == rotations[i].z && plant.rotation[i].w == rotations[i].w &&
                   plant.angularVelocity[i].x == rates[i].x && plant.angularVelocity[i].y == rates[i].y &&
                   plant.angularVelocity[i].z == rates[i].z;
        }
        EXPECT_EQ(same, !c.moves) << "paused " << c.paused << " speed " << c.speed;
    }
}
