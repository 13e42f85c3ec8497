// DrSceneInstance and DrAnimController on the recording device: skin deformation as a table of
// cases, joint matrices, the commands and skin streams of a draw (gaps, layouts, kind-2 ranges, lists
// the items point outside of), draws within one device frame, the rest pose, lost and failed maps,
// ray casts over proxies and deformed skinned proxies, and the controller's rest pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RenderTestObjects.h"
#include "SceneTestSupport.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrSceneInstance.h"

namespace {

Mat4 Mat4Of(const Mat34& m) {
    Mat4 r;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            r.m[4 * c + row] = m.linear.m[3 * c + row];
        r.m[4 * c + 3] = 0;
    }
    r.m[12] = m.translation.x;
    r.m[13] = m.translation.y;
    r.m[14] = m.translation.z;
    r.m[15] = 1;
    return r;
}

Mat34 ScaledTranslation(float s, float x, float y, float z) {
    Mat34 m = Scaling(s, s, s);
    m.translation = {x, y, z};
    return m;
}

DrSkinInfluence Influence(float weight, int32_t joint) {
    uint32_t bits;
    std::memcpy(&bits, &weight, 4);
    return DrSkinInfluence{bits, joint};
}

// Four influences of a vertex; the unnamed ones are {0, -1}.
void AddInfluences(DrSkinController& skin, std::vector<DrSkinInfluence> list) {
    list.resize(4, Influence(0, -1));
    for (const DrSkinInfluence& i : list)
        skin.influences.Append(i);
}

bool SameMatrix(const Mat34& a, const Mat34& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameMat4(const Mat4& a, const Mat4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Skin 0: three vertices, no normals, joints on node 0 and none; vertex 2 without influences.
DrSkinController SkinWithoutNormals() {
    DrSkinController skin;
    skin.base = 0;
    skin.bindShape = Mat4Of(Translation(0, 0, 1));
    skin.inverseBinds.Append(Translation(-1, 0, 0));
    skin.inverseBinds.Append(Translation(0, -2, 0));
    skin.jointNodes.Append(0);
    skin.jointNodes.Append(kSceneNoIndex);
    for (int v = 0; v < 3; ++v)
        skin.positions.Append(Vec3{float(v), 0, 0});
    AddInfluences(skin, {Influence(1, 0)});
    AddInfluences(skin, {Influence(0.5f, 0), Influence(0.5f, 1)});
    AddInfluences(skin, {});
    skin.ComputeBindProducts();
    return skin;
}

// Skin 1: four vertices with normals (0, 0, 1), joints on nodes 1 and 0, a 0.25 morph target
// lifting z by 4.
DrSkinController SkinWithNormals() {
    DrSkinController skin;
    skin.base = 1;
    skin.bindShape.SetScaledIdentity(1);
    skin.inverseBinds.Append(Mat34::Identity());
    skin.inverseBinds.Append(Mat34::Identity());
    skin.jointNodes.Append(1);
    skin.jointNodes.Append(0);
    skin.morphTargets.Resize(1);
    for (int v = 0; v < 4; ++v) {
        skin.positions.Append(Vec3{float(v), 1, 0});
        skin.normals.Append(Vec3{0, 0, 1});
        skin.morphTargets[0].positions.Append(Vec3{float(v), 1, 4});
        skin.morphTargets[0].normals.Append(Vec3{0, 0, 1});
        if (v < 3)
            AddInfluences(skin, {Influence(1, 0)});
        else
            AddInfluences(skin, {Influence(0.25f, 0), Influence(0.75f, 1)});
    }
    skin.morphWeights.Append(0.25f);
    skin.ComputeBindProducts();
    return skin;
}

// A geometry of the vertex count with a layout (position, normal when asked, texture coordinate).
SharedRef LaidOutGeometry(GrDevice* device, uint32_t vertices, bool normals) {
    DrBasicGeometry* g = new DrBasicGeometry();
    g->vertexCount = vertices;
    g->bounds = Box3{{0, 0, 0}, {2, 2, 2}};
    std::vector<GrVertexAttribute> a = {{0, 0, 0x6008, 3, 0, 0}};
    if (normals)
        a.push_back({2, 0, 0x6008, 3, 12, 0});
    a.push_back({1, 0, 0x6008, 2, uint16_t(normals ? 24 : 12), 0});
    g->layout = SharedRef(device->NewLayout(a.data(), uint32_t(a.size())));
    return SharedRef(g);
}

// Node 0 (root at z 5) draws skin 0, skin 1 and geometry 2; node 1 (root at x 1) instances node 0's
// range, then names a material, a geometry and a skin the scene lacks.
SharedRef StreamScene(GrDevice* device) {
    SharedRef ref(new DrScene());
    DrScene& scene = *ref.As<DrScene>();
    scene.geometries.Append(LaidOutGeometry(device, 3, false));
    scene.geometries.Append(LaidOutGeometry(device, 4, true));
    scene.geometries.Append(LaidOutGeometry(device, 3, false));
    scene.materials.Append(SharedRef(new DrBasicMaterial()));
    scene.skins.Append(SkinWithoutNormals());
    scene.skins.Append(SkinWithNormals());
    scene.nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Translation(0, 0, 5)});
    scene.nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Translation(1, 0, 0)});
    const DrSceneItem items[] = {{kSceneItem_Skin, 0, 0, 0},     {kSceneItem_Skin, 1, 0, 0},
                                 {kSceneItem_Geometry, 2, 0, 0}, {kSceneItem_Range, 0, kSceneNoIndex, 0},
                                 {kSceneItem_Geometry, 0, 7, 0}, {kSceneItem_Geometry, 9, 0, 0},
                                 {kSceneItem_Skin, 5, 0, 0}};
    for (const DrSceneItem& item : items)
        scene.drawItems.Append(item);
    const uint32_t ranges[] = {0, 3, 3, 4};
    for (uint32_t r : ranges)
        scene.drawRanges.Append(r);
    scene.bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    return ref;
}

// The deformed vertices of StreamScene's skins under the pose of SetPose, four floats each (eight
// with normals).
const std::vector<float> kSkin0 = {2, 0, 1, 1, 2, 0, 1, 1, 0, 0, 0, 0};
const std::vector<float> kSkin1 = {0, 2, 6, 1, 0, 0, 2, 0, 2, 2, 6, 1, 0, 0, 2, 0,
                                   4, 2, 6, 1, 0, 0, 2, 0, 6, 1.25f, 2.25f, 1, 0, 0, 1.25f, 0};

// Node 0 moved by 3 along x, node 1 scaled by 2 and lifted by 4.
void SetPose(DrAnimController& controller) {
    controller.nodeMatrices[0] = Translation(3, 0, 0);
    controller.nodeMatrices[1] = ScaledTranslation(2, 0, 0, 4);
}

class SceneInstanceTest : public RecordingDeviceTest {
protected:
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        queue.Reset();
        sceneRef = StreamScene(device);
        instanceRef = sceneRef.As<DrScene>()->CreateInstance();
        instance = instanceRef.As<DrSceneInstance>();
        instance->matrix = Translation(0, 10, 0);
        instance->animController = SharedRef(new DrAnimController(sceneRef));
        SetPose(*instance->animController.As<DrAnimController>());
    }
    void TearDown() override {
        queue.Release();
        instanceRef.Reset();
        sceneRef.Reset();
        RecordingDeviceTest::TearDown();
    }
    RecordingBuffer* Buffer() const { return instance->skinBuffer.As<RecordingBuffer>(); }
    const DrMeshCommand* Command(uint32_t i) {
        return reinterpret_cast<const DrMeshCommand*>(queue.CommandAt(i * 144));
    }
    // The store's floats from byte offset, as many as expected.
    void ExpectFloats(uint32_t offset, const std::vector<float>& expected, const std::string& what) {
        const RecordingBuffer* b = Buffer();
        ASSERT_TRUE(b);
        ASSERT_LE(offset + expected.size() * 4, b->store.size()) << what;
        std::vector<float> got(expected.size());
        std::memcpy(got.data(), b->store.data() + offset, expected.size() * 4);
        EXPECT_EQ(got, expected) << what;
    }
    void ExpectDeformedStore(const std::string& what) {
        ExpectFloats(0, kSkin0, what + ": skin 0");
        ExpectFloats(48, {0, 0, 0, 0}, what + ": the 16-byte gap is zeroed");
        ExpectFloats(64, kSkin1, what + ": skin 1");
        ExpectFloats(192, kSkin0, what + ": skin 0 again");
        ExpectFloats(240, {0, 0, 0, 0}, what + ": the second gap");
        ExpectFloats(256, kSkin1, what + ": skin 1 again");
    }

    DrRenderQueue queue;
    SharedRef sceneRef;
    SharedRef instanceRef;
    DrSceneInstance* instance = nullptr;
};

}  // namespace

TEST(SkinDeform, Cases) {
    // Joint 0 moves by (10, 0, 0), joint 1 scales by 2 and moves by (0, 0, 1).
    const Mat4 joints[2] = {Mat4Of(Translation(10, 0, 0)), Mat4Of(ScaledTranslation(2, 0, 0, 1))};
    struct Row {
        const char* name;
        std::vector<DrSkinInfluence> influences;
        uint32_t jointCount;
        std::vector<float> weights;   // empty: the skin's own (0.25 of its target)
        bool useTarget;               // the skin has its morph target (else none)
        bool shortTarget;             // the target has one position too few
        std::vector<float> expected;  // position and normal of vertex 1, eight floats
    };
    // Vertex 1 lies at (1, 2, 0) with normal (0, 1, 0); the target puts it at (1, 2, 4).
    const Row rows[] = {
        {"one joint", {Influence(1, 0)}, 2, {}, false, false, {11, 2, 0, 1, 0, 1, 0, 0}},
        {"two joints blend", {Influence(0.75f, 0), Influence(0.25f, 1)}, 2, {}, false, false,
         {8.75f, 2.5f, 0.25f, 1, 0, 1.25f, 0, 0}},
        {"a joint of -1 ends the influences", {Influence(0.5f, 0), Influence(0.5f, -1), Influence(0.5f, 1)}, 2, {},
         false, false, {5.5f, 1, 0, 0.5f, 0, 0.5f, 0, 0}},
        {"a joint beyond the matrices ends them", {Influence(0.5f, 1), Influence(0.5f, 0)}, 1, {}, false, false,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"no influences: zeros", {}, 2, {}, false, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"the 0.25 morph: 0.75 base + 0.25 target", {Influence(1, 0)}, 2, {}, true, false, {11, 2, 1, 1, 0, 1, 0, 0}},
        {"weights given replace the skin's", {Influence(1, 0)}, 2, {0.5f}, true, false, {11, 2, 2, 1, 0, 1, 0, 0}},
        {"weights summing to 0 keep the base", {Influence(1, 0)}, 2, {0.0f}, true, false, {11, 2, 0, 1, 0, 1, 0, 0}},
        {"a target shorter than the base is left out", {Influence(1, 0)}, 2, {}, true, true, {11, 2, 0, 1, 0, 1, 0, 0}},
    };
    for (const Row& r : rows) {
        DrSkinController skin;
        for (int v = 0; v < 3; ++v) {
            skin.positions.Append(Vec3{float(v), 2, 0});
            skin.normals.Append(Vec3{0, 1, 0});
            AddInfluences(skin, v == 1 ? r.influences : std::vector<DrSkinInfluence>{Influence(1, 0)});
        }
        if (r.useTarget) {
            skin.morphTargets.Resize(1);
            for (int v = 0; v < (r.shortTarget ? 2 : 3); ++v)
                skin.morphTargets[0].positions.Append(Vec3{float(v), 2, 4});
            skin.morphWeights.Append(0.25f);
        }
        float out[3 * 8];
        std::memset(out, 0xCD, sizeof out);
        skin.Deform(out, joints, r.jointCount, true, r.weights.empty() ? nullptr : r.weights.data(),
                    uint32_t(r.weights.size()));
        EXPECT_EQ(std::vector<float>(out + 8, out + 16), r.expected) << r.name;
        // Without normals: four floats per vertex, the same position.
        float positions[3 * 4];
        skin.Deform(positions, joints, r.jointCount, false, r.weights.empty() ? nullptr : r.weights.data(),
                    uint32_t(r.weights.size()));
        EXPECT_EQ(std::vector<float>(positions + 4, positions + 8), std::vector<float>(out + 8, out + 12)) << r.name;
    }
}

// The deformation's vector forms against the plain sum, bit for bit: every influence count, joints
// of -1 and beyond the matrices, morphs, and values where rounding, signed zeros, infinities and NaN
// would show a different order of operations.
TEST(SkinDeform, VectorFormsGiveThePlainSumsBits) {
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const float specials[] = {0.0f, -0.0f, 1e-40f, -3e38f, INFINITY, -INFINITY, NAN, 1.0f / 3.0f};
    auto value = [&] {
        const uint32_t r = next();
        return r % 16 == 0 ? specials[(r >> 4) % 8] : (float(r % 20001) - 10000.0f) * 0.00137f;
    };
    const uint32_t jointCount = 7;
    std::vector<Mat4> joints(jointCount);
    for (Mat4& m : joints)
        for (float& e : m.m)
            e = value();
    DrSkinController skin;
    const uint32_t vertexCount = 500;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        skin.positions.Append(Vec3{value(), value(), value()});
        skin.normals.Append(Vec3{value(), value(), value()});
        std::vector<DrSkinInfluence> influences;
        for (uint32_t k = 0, count = next() % 5; k < count; ++k)
            influences.push_back(Influence(value(), int32_t(next() % (jointCount + 2)) - 1));
        AddInfluences(skin, influences);
    }
    skin.morphTargets.Resize(1);
    for (uint32_t v = 0; v < vertexCount; ++v)
        skin.morphTargets[0].positions.Append(Vec3{value(), value(), value()});
    skin.morphWeights.Append(0.375f);

    for (const uint32_t usedJoints : {jointCount, 3u}) {
        std::vector<float> withNormals(8 * vertexCount), positions(4 * vertexCount);
        skin.Deform(withNormals.data(), joints.data(), usedJoints, true, nullptr, 0);
        skin.Deform(positions.data(), joints.data(), usedJoints, false, nullptr, 0);
        for (uint32_t v = 0; v < vertexCount; ++v) {
            const Vec3 base = skin.positions[v], target = skin.morphTargets[0].positions[v];
            const Vec3 p = base * (1.0f - 0.375f) + target * 0.375f, n = skin.normals[v];
            float expected[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (uint32_t k = 0; 4 * v + k < skin.influences.Count() && k < 4; ++k) {
                const DrSkinInfluence& influence = skin.influences[4 * v + k];
                if (influence.joint < 0 || uint32_t(influence.joint) >= usedJoints)
                    break;
                float weight;
                std::memcpy(&weight, &influence.weightBits, 4);
                const float* m = joints[influence.joint].m;
                for (int c = 0; c < 3; ++c) {
                    expected[c] += weight * (m[c] * p.x + m[4 + c] * p.y + m[8 + c] * p.z + m[12 + c]);
                    expected[4 + c] += weight * (m[c] * n.x + m[4 + c] * n.y + m[8 + c] * n.z);
                }
                expected[3] += weight;
            }
            SCOPED_TRACE(usedJoints);
            // NaN payloads follow operand order, which the compiler may swap in the reference.
            auto same = [](float a, float b) {
                return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 4) == 0;
            };
            for (int c = 0; c < 8; ++c) {
                ASSERT_TRUE(same(expected[c], withNormals[8 * v + c])) << "vertex " << v << " lane " << c;
                if (c < 4) {
                    ASSERT_TRUE(same(expected[c], positions[4 * v + c])) << "vertex " << v << " lane " << c;
                }
            }
        }
    }
}

TEST_F(SceneInstanceTest, JointMatrices) {
    const DrScene& scene = *sceneRef.As<DrScene>();
    const DrSkinController& skin = scene.skins[0];   // joints on node 0 and none
    Mat4 out[3];
    // With the controller: node matrix times bind product, the bind shape for a joint without a node.
    ASSERT_EQ(instance->ComputeJointMatrices(out, 3, skin), 2u);
    EXPECT_TRUE(SameMat4(out[0], Mat4Of(Translation(2, 0, 1))));
    EXPECT_TRUE(SameMat4(out[1], skin.bindShape));
    EXPECT_EQ(instance->ComputeJointMatrices(out, 1, skin), 1u) << "no more than asked";
    // A joint node beyond the controller's nodes takes the bind shape too.
    DrSkinController far = skin;
    far.jointNodes[0] = 2;
    instance->ComputeJointMatrices(out, 2, far);
    EXPECT_TRUE(SameMat4(out[0], skin.bindShape));
    // Without a controller every joint takes the bind shape.
    instance->animController.Reset();
    out[0] = Mat4Of(Translation(9, 9, 9));
    ASSERT_EQ(instance->ComputeJointMatrices(out, 2, scene.skins[1]), 2u);
    EXPECT_TRUE(SameMat4(out[0], scene.skins[1].bindShape));
    EXPECT_TRUE(SameMat4(out[1], scene.skins[1].bindShape));
}

TEST_F(SceneInstanceTest, DrawQueuesCommandsAndDeformsStreams) {
    instance->Draw(&queue);
    // Node 0's three items, then the same three through node 1's range; the items naming what the
    // scene lacks are skipped.
    ASSERT_EQ(queue.CommandBytes() / 144, 6u);
    const DrScene& scene = *sceneRef.As<DrScene>();
    struct Expected {
        uint32_t geometry;
        Mat34 world;
        bool stream;
        uint32_t offset, stride;
    };
    const Expected expected[] = {
        {0, Translation(0, 10, 5), true, 0, 16},   {1, Translation(0, 10, 5), true, 64, 32},
        {2, Translation(0, 10, 5), false, 0, 0},   {0, Translation(1, 10, 5), true, 192, 16},
        {1, Translation(1, 10, 5), true, 256, 32}, {2, Translation(1, 10, 5), false, 0, 0},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const DrMeshCommand* c = Command(i);
        const Expected& e = expected[i];
        const std::string what = "command " + std::to_string(i);
        EXPECT_EQ(c->header.geometry, scene.geometries[e.geometry].Get()) << what;
        EXPECT_EQ(c->header.material, scene.materials[0].Get()) << what;
        EXPECT_EQ(c->header.bucket, kBucket_Opaque) << what;
        EXPECT_TRUE(SameMatrix(c->tailMatrix, e.world)) << what;
        if (!e.stream) {
            EXPECT_EQ(c->streamBuffer, nullptr) << what;
            continue;
        }
        EXPECT_EQ(c->streamBuffer, instance->skinBuffer.Get()) << what;
        EXPECT_EQ(c->streamOffset, e.offset) << what;
        EXPECT_EQ(c->streamStride, e.stride) << what;
        // The base layout with position (and normal, when the skin has them) on stream 1.
        const GrLayout* layout = c->streamLayout;
        ASSERT_TRUE(layout) << what;
        const GrLayout* base = scene.geometries[e.geometry].As<DrBasicGeometry>()->layout.As<GrLayout>();
        ASSERT_EQ(layout->attribute_count, base->attribute_count) << what;
        for (uint32_t a = 0; a < layout->attribute_count; ++a) {
            const GrVertexAttribute& got = layout->attributes[a];
            const GrVertexAttribute& from = base->attributes[a];
            const bool moved = got.slot == 0 || (got.slot == 2 && e.stride == 32);
            EXPECT_EQ(got.stream, moved ? 1u : 0u) << what << " slot " << got.slot;
            EXPECT_EQ(got.offset, got.slot == 0 ? 0u : got.slot == 2 ? 16u : from.offset) << what;
            EXPECT_EQ(got.count, from.count) << what;
        }
    }
    ASSERT_EQ(instance->skinStreams.Count(), 4u);
    const uint32_t gaps[4] = {0, 16, 0, 16};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(instance->skinStreams[i].gap, gaps[i]) << "stream " << i;
    EXPECT_EQ(instance->skinBytes, 384u);
    EXPECT_EQ(instance->skinStreamIndex, 4u);
    EXPECT_EQ(instance->lastFrame, device->frame_number);
    ASSERT_TRUE(Buffer());
    EXPECT_EQ(Buffer()->kind, uint32_t(kBuffer_Vertex));
    EXPECT_EQ(Buffer()->size, 384u);
    EXPECT_FALSE(Buffer()->mapped);
    ExpectDeformedStore("first draw");
}

TEST_F(SceneInstanceTest, DrawsWithinOneDeviceFrameShareTheStreams) {
    instance->Draw(&queue);
    RecordingBuffer* buffer = Buffer();
    ASSERT_TRUE(buffer);
    // A second draw of the frame (another pass) neither maps nor deforms, and uses the same offsets.
    SetPose(*instance->animController.As<DrAnimController>());
    instance->animController.As<DrAnimController>()->nodeMatrices[0] = Translation(50, 0, 0);
    instance->Draw(&queue);
    EXPECT_EQ(buffer->maps, 1);
    EXPECT_EQ(buffer->allocations, 1);
    ASSERT_EQ(queue.CommandBytes() / 144, 12u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Command(6 + i)->streamBuffer, Command(i)->streamBuffer) << i;
        EXPECT_EQ(Command(6 + i)->streamOffset, Command(i)->streamOffset) << i;
        EXPECT_EQ(Command(6 + i)->streamLayout, Command(i)->streamLayout) << i;
    }
    ExpectDeformedStore("second draw of the frame");
    // The next device frame deforms again, into the same buffer.
    device->EndFrame();
    instance->animController.As<DrAnimController>()->nodeMatrices[0] = Translation(3, 0, 0);
    instance->animController.As<DrAnimController>()->nodeMatrices[1] = Translation(0, 0, 0);
    instance->Draw(&queue);
    EXPECT_EQ(Buffer(), buffer);
    EXPECT_EQ(buffer->maps, 2);
    ExpectFloats(64, {0, 1, 1, 1, 0, 0, 1, 0}, "skin 1, vertex 0 under the new pose");
}

TEST_F(SceneInstanceTest, RestPoseDrawsTheBaseGeometry) {
    instance->Draw(&queue, true);
    ASSERT_EQ(queue.CommandBytes() / 144, 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Command(i)->streamBuffer, nullptr) << i;
    EXPECT_EQ(instance->skinStreams.Count(), 0u);
    EXPECT_FALSE(instance->skinBuffer) << "a rest-pose draw makes no buffer";
    // A normal draw later in the same device frame lays the streams out and deforms.
    instance->Draw(&queue);
    ASSERT_EQ(queue.CommandBytes() / 144, 12u);
    EXPECT_EQ(Command(6)->streamBuffer, instance->skinBuffer.Get());
    ExpectDeformedStore("draw after the rest pose");
    // And a rest-pose draw after it still draws without streams.
    instance->Draw(&queue, true);
    ASSERT_EQ(queue.CommandBytes() / 144, 18u);
    EXPECT_EQ(Command(12)->streamBuffer, nullptr);
}

TEST_F(SceneInstanceTest, LostAndFailedMaps) {
    instance->Draw(&queue);
    RecordingBuffer* buffer = Buffer();
    ASSERT_TRUE(buffer);
    struct Row {
        const char* name;
        int loseContents, failMaps;
        int maps, unmaps;   // counted over the draw
        bool deformed;
    };
    const Row rows[] = {
        {"lost twice: written three times", 2, 0, 3, 3, true},
        {"lost four times: three rewrites, then drawn as it is", 4, 0, 4, 4, false},
        {"the map fails: nothing deformed", 0, 1, 1, 0, false},
    };
    for (const Row& r : rows) {
        device->EndFrame();
        queue.Reset();
        buffer->loseContents = r.loseContents;
        buffer->failMaps = r.failMaps;
        const int maps = buffer->maps, unmaps = buffer->unmaps;
        instance->Draw(&queue);
        EXPECT_EQ(buffer->maps - maps, r.maps) << r.name;
        EXPECT_EQ(buffer->unmaps - unmaps, r.unmaps) << r.name;
        buffer->loseContents = 0;
        if (r.deformed)
            ExpectDeformedStore(r.name);
        else
            EXPECT_NE(std::memcmp(buffer->store.data(), kSkin0.data(), 48), 0) << r.name;
        // Commands still carry the streams and are queued once.
        ASSERT_EQ(queue.CommandBytes() / 144, 6u) << r.name;
        EXPECT_EQ(Command(0)->streamBuffer, buffer) << r.name;
        EXPECT_EQ(Command(4)->streamOffset, 256u) << r.name;
    }
}

TEST_F(SceneInstanceTest, WithoutSceneOrDeviceNothingIsDrawn) {
    DrSceneInstance none{SharedRef()};
    none.SetRefCount(int32_t(0x80000001u));
    none.Draw(&queue);
    EXPECT_EQ(queue.CommandBytes(), 0u);
    EXPECT_EQ(none.GetAsset(), nullptr);
    EXPECT_FALSE(none.Raycast(Segment{{0, 0, 1}, {0, 0, 0}}, 1.0f, 1).IsHit());
    EXPECT_EQ(none.bounds.min.x, 3.4028235e38f);
    // Slots and the bounds copied from the scene.
    EXPECT_EQ(std::string(instance->TypeName().Chars()), "DrSceneInstance");
    EXPECT_EQ(instance->GetAsset(), sceneRef.Get());
    EXPECT_EQ(instance->bounds.max.y, 1.0f);
    // No current device: nothing.
    GrDevice::ReleaseCurrent();
    instance->Draw(&queue);
    EXPECT_EQ(queue.CommandBytes(), 0u);
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
}

TEST_F(SceneInstanceTest, SceneDrawnFromMeshDataWithoutMaterialsQueuesNothing) {
    DrScene& scene = *sceneRef.As<DrScene>();
    scene.materials.Clear();
    instance->Draw(&queue);
    EXPECT_EQ(queue.CommandBytes(), 0u);
    // The skins still take their streams, so adding the materials later draws them.
    EXPECT_EQ(instance->skinStreams.Count(), 4u);
}

TEST_F(SceneInstanceTest, OverrideBucketAndVisibleSubscene) {
    DrScene& scene = *sceneRef.As<DrScene>();
    scene.subscenes.Append(DrSceneSubscene{-1, 1, 1});   // node 1 only
    scene.visibleSubscene = 0;
    instance->overrideBucket = 0x13800;
    instance->Draw(&queue);
    ASSERT_EQ(queue.CommandBytes() / 144, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Command(i)->header.bucket, 0x3800u) << i;
        EXPECT_TRUE(SameMatrix(Command(i)->tailMatrix, Translation(1, 10, 5))) << i;
    }
    EXPECT_EQ(Command(0)->streamOffset, 0u) << "node 1's range starts the streams";
}

TEST_F(SceneInstanceTest, RaycastKeepsTheNearestHit) {
    DrScene& scene = *sceneRef.As<DrScene>();
    // Node 0 collides with a square at z 0 (world z 5 + 10 x 0) and node 1 with one at z 0 and the
    // instanced range; a kind-9 skin item on node 1 uses proxy 1 deformed by its skin.
    scene.proxies.Append(SquareProxy(0));
    scene.proxies.Append(SquareProxy(0));
    DrSkinController skin;
    skin.base = 1;
    skin.bindShape.SetScaledIdentity(1);
    skin.inverseBinds.Append(Mat34::Identity());
    skin.jointNodes.Append(0);
    for (const Vec4& v : scene.proxies[1].As<DrProxyGeometry>()->vertices) {
        skin.positions.Append(Vec3{v.x, v.y, v.z});
        AddInfluences(skin, {Influence(1, 0)});
    }
    skin.ComputeBindProducts();
    scene.skins.Append(skin);   // skin 2
    const uint32_t ranges[] = {0, 1, 1, 1};
    for (uint32_t r : ranges)
        scene.proxyRanges.Append(r);
    struct Case {
        const char* name;
        std::vector<DrSceneItem> node1;
        float zOffset;     // node 0's controller matrix lifts the skin by this much
        float expected;    // the fraction, 0 for no hit
    };
    instance->matrix = Mat34::Identity();
    // The segment goes down from z 9 to z 1 at (0.5, 0.5): node 0's square (z 5) at 1/2, node 1's
    // plain square (world z 0) missed, the skin's lifted square at z 3 at 3/4.
    const Case cases[] = {
        {"one square at 1/2", {}, 0, 0.5f},
        {"skinned square at 3/4 and square at 1/2: the second", {{kSceneItem_SkinProxy, 2, kSceneNoIndex, 0}}, 3, 0.5f},
        {"skinned square lifted to 7: 1/4", {{kSceneItem_SkinProxy, 2, kSceneNoIndex, 0}}, 7, 0.25f},
        {"a kind-2 range reaches node 0 again", {{kSceneItem_Range, 0, kSceneNoIndex, 0}}, 0, 0.5f},
        {"a skin the scene lacks is skipped", {{kSceneItem_SkinProxy, 9, kSceneNoIndex, 0}}, 0, 0.5f},
    };
    for (const Case& c : cases) {
        scene.proxyItems.Clear();
        scene.proxyItems.Append(DrSceneItem{kSceneItem_Proxy, 0, kSceneNoIndex, 0});
        for (const DrSceneItem& item : c.node1)
            scene.proxyItems.Append(item);
        scene.proxyRanges[3] = uint32_t(c.node1.size());
        instance->animController.As<DrAnimController>()->nodeMatrices[0] = Translation(0, 0, c.zOffset);
        const HitFraction hit = instance->Raycast(Segment{{0, 0, -8}, {0.5f, 0.5f, 9}}, 1.0f, 1);
        ASSERT_TRUE(hit.IsHit()) << c.name;
        EXPECT_FLOAT_EQ(hit.numerator / std::fabs(hit.denominator), c.expected) << c.name;
    }
    // Without proxy ranges nothing is hit.
    scene.proxyRanges.Clear();
    EXPECT_FALSE(instance->Raycast(Segment{{0, 0, -8}, {0.5f, 0.5f, 9}}, 1.0f, 1).IsHit());
}

TEST_F(SceneInstanceTest, ControllerRestPoseIsTheWorldMatrices) {
    SharedRef small(new DrScene());
    FillSmallScene(*small.As<DrScene>());
    const DrScene& scene = *small.As<DrScene>();
    DrAnimController controller(small);
    controller.SetRefCount(int32_t(0x80000001u));
    EXPECT_EQ(std::string(controller.TypeName().Chars()), "DrAnimController");
    ASSERT_EQ(controller.nodeMatrices.Count(), scene.nodes.Count());
    for (uint32_t i = 0; i < scene.nodes.Count(); ++i)
        EXPECT_TRUE(SameMatrix(controller.nodeMatrices[i], scene.NodeWorldMatrix(i))) << i;
    EXPECT_EQ(controller.blendWeights.Count(), 0u);
    // ResetPose undoes a pose; Clear keeps it.
    controller.nodeMatrices[2] = Translation(7, 7, 7);
    controller.Clear();
    EXPECT_TRUE(SameMatrix(controller.nodeMatrices[2], Translation(7, 7, 7)));
    controller.ResetPose();
    EXPECT_TRUE(SameMatrix(controller.nodeMatrices[2], scene.NodeWorldMatrix(2)));
    // Without a scene: no nodes.
    DrAnimController empty{SharedRef()};
    empty.SetRefCount(int32_t(0x80000001u));
    EXPECT_EQ(empty.nodeMatrices.Count(), 0u);
}

TEST_F(SceneInstanceTest, FullQueueSkipsCommandsButKeepsTheStreams) {
    // Room for at most three more commands: the walk's later items find the queue full.
    while (queue.CommandBytes() + 3 * 144 < (1u << 20))
        ASSERT_TRUE(queue.NewCommand144(nullptr, nullptr));
    const uint32_t before = queue.CommandBytes() / 144;
    instance->Draw(&queue);
    const uint32_t queued = queue.CommandBytes() / 144 - before;
    EXPECT_GE(queued, 1u);
    EXPECT_LT(queued, 6u) << "the queue filled up during the walk";
    // Every skinned item still took its stream and was deformed.
    EXPECT_EQ(instance->skinStreamIndex, 4u);
    ExpectDeformedStore("a full queue");
}

TEST_F(SceneInstanceTest, StreamsOfFourGibibytesOrMoreAreNotLaidOut) {
    // One skin of 2^16 vertices without normals (1 MiB of stream) drawn 4097 times by one node: the
    // streams would need 4 GiB and 1 MiB.
    DrScene& scene = *sceneRef.As<DrScene>();
    DrSkinController big;
    big.base = 2;
    big.bindShape.SetScaledIdentity(1);
    big.positions.Resize(1u << 16);
    scene.skins.Append(big);
    scene.drawItems.Clear();
    for (uint32_t i = 0; i < 4097; ++i)
        scene.drawItems.Append(DrSceneItem{kSceneItem_Skin, 2, 0, 0});
    scene.drawRanges[0] = 0;
    scene.drawRanges[1] = 4097;
    scene.drawRanges[3] = 0;
    instance->Draw(&queue);
    EXPECT_EQ(instance->skinStreams.Count(), 0u);
    EXPECT_EQ(instance->skinBytes, 0u);
    EXPECT_TRUE(!Buffer() || Buffer()->allocations == 0) << "nothing is allocated or mapped";
    ASSERT_EQ(queue.CommandBytes() / 144, 4097u) << "the items draw their base geometry";
    EXPECT_EQ(Command(0)->streamBuffer, nullptr);
    EXPECT_EQ(Command(4096)->streamBuffer, nullptr);
}
