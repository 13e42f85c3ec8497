// DrScene's builds on the recording device: one mesh under a root, and scene data with proxy
// nodes, baked proxies, skin records with morph targets, materials and their bindings, nodes
// with attributes, bounds, trimming and the joint index; a generated skinned fish from COLLADA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "../support/LogCapture.h"
#include "MeshBuildSupport.h"
#include "RenderTestObjects.h"
#include "image/GrFormat.h"
#include "SceneDataBuilder.h"
#include "SceneTestSupport.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/render/DrFactory.h"

namespace {

// Scenes are made through the factory by class name, and the SharedRef keeps each alive for the
// length of its test.
class SceneBuildTest : public RecordingDeviceTest {
protected:
    static SharedRef NewScene() { return SharedRef(DrFactory::Create("DrScene")); }
};

// The comparison is exact, without a tolerance, so an expected box must hold the very floats the
// build produces. Two empty boxes count as the same.
bool SameBox(const Box3& a, const Box3& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// Ranges holds two numbers per node, the first item and the item count. With ranges 0, 2, 2, 1,
// node 1 owns item 2 alone. Each item comes back as kind, index and third, where third is a
// material index for drawn items and kSceneNoIndex for proxies and node ranges, so a whole node
// can be compared in one expectation.
std::vector<std::vector<uint32_t>> Items(const Array<uint32_t>& ranges, const Array<DrSceneItem>& items, uint32_t node) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = ranges[2 * node]; i < ranges[2 * node] + ranges[2 * node + 1]; ++i)
        out.push_back({items[i].kind, items[i].index, items[i].third});
    return out;
}

// The weight is stored as its bit pattern; copying the bytes gives the float back without breaking
// the aliasing rules, which a pointer cast would.
float Weight(const DrSkinInfluence& in) {
    float w;
    std::memcpy(&w, &in.weightBits, 4);
    return w;
}

// A quad of two triangles (four positions, optionally two materials, one per triangle).
SharedRef QuadMesh(float z, uint32_t materials = 0) {
    // The bits of the position index give the corner: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3
    // is (1, 1). Tests rely on this, as x + 2 * y gives the index back. Triangles 0 1 3 and 0 3 2
    // share the corners 0 and 3 and wind the same way.
    DtMeshdata* m = NewTriangleMesh();
    SharedRef ref(m);
    for (int i = 0; i < 4; ++i)
        m->positions.Append(Vec3{float(i & 1), float(i >> 1), z});
    for (uint32_t i : {0u, 1u, 3u, 0u, 3u, 2u})
        m->positionIndices.Append(i);
    m->primitiveCount = 2;
    for (uint32_t i = 0; i < materials; ++i)
        m->materials.Append(DtMaterialRecord());
    if (materials) {
        // There is one material index per triangle. The modulo keeps the second in range: with one
        // material both triangles use 0, with two they use 0 and 1.
        m->materialIndices.Append(0);
        m->materialIndices.Append(1 % materials);
    }
    return ref;
}

// Builds with the current device and reports success through ok. The data gets a reference of its
// own for the call, so callers can pass a pointer from a temporary. They drop the builder's
// reference afterwards, before looking at the scene, so that the checks run on what the scene
// itself keeps.
SharedRef Build(DtScenedata* data, SharedRef scene, bool* ok, const DrAssimilationOptions& options = {}) {
    *ok = scene.As<DrScene>()->BuildFromScenedata(GrDevice::GetCurrent(), SharedRef(data), options);
    return scene;
}

}  // namespace

TEST_F(SceneBuildTest, OneMeshUnderOneRoot) {
    struct Case {
        const char* name;
        SharedRef mesh;
        bool withDevice;
        uint32_t geometries;
        Box3 bounds;
    };
    // A strip of three positions and one primitive is sound data of a type the build does not
    // compile. It has to succeed with an empty root, not fail.
    SharedRef strip(NewTriangleMesh());
    strip.As<DtMeshdata>()->primitiveType = kPrimitive_TriangleStrip;
    for (int i = 0; i < 3; ++i)
        strip.As<DtMeshdata>()->positions.Append(Vec3{float(i), 0, 0});
    strip.As<DtMeshdata>()->primitiveCount = 1;
    const Box3 unit{{0, 0, 0}, {1, 1, 1}};
    const Case cases[] = {
        {"cube", CubeMesh(true), true, 1, unit},
        {"two materials", GridMesh(2, false, 2), true, 2, Box3{{0, 0, 0}, {2, 2, 0.4f}}},
        {"no device", CubeMesh(false), false, 0, EmptyBox3()},
        {"no primitives", SharedRef(NewTriangleMesh()), true, 0, EmptyBox3()},
        {"not a list", strip, true, 0, EmptyBox3()},
    };
    for (const Case& c : cases) {
        // The device is taken away for the build alone. It is made current again before the
        // checks, because the fixture and the later cases count on it.
        SCOPED_TRACE(c.name);
        if (!c.withDevice)
            GrDevice::ReleaseCurrent();
        SharedRef ref = NewScene();
        DrScene& scene = *ref.As<DrScene>();
        DrAssimilationOptions options;
        options.label = "kept";
        EXPECT_TRUE(scene.BuildFromMeshdata(GrDevice::GetCurrent(), c.mesh, options));
        if (!c.withDevice) {
            ASSERT_TRUE(GrDevice::MakeCurrent(device));
        }
        EXPECT_EQ(scene.sourceMesh.Get(), c.mesh.Get());
        EXPECT_STREQ(scene.options.label.CStr(), "kept");
        // The root exists even when the mesh gives no geometry, so an owner can rely on node 0 for
        // a mesh that was sound.
        ASSERT_EQ(scene.nodes.Count(), 1u);
        EXPECT_EQ(scene.nodes[0].parent, kSceneNoIndex);
        EXPECT_EQ(scene.nodes[0].subtreeCount, 1u);
        EXPECT_EQ(scene.nodes[0].firstAttribute, kSceneNoIndex);
        EXPECT_EQ(scene.geometries.Count(), c.geometries);
        EXPECT_EQ(scene.materials.Count(), 0u) << "its owner fills the materials";
        // One item is expected per geometry, and a mesh with two materials is split into two
        // geometries. The third number is the material slot, equal to the geometry's index here
        // although the scene's own material list is empty.
        std::vector<std::vector<uint32_t>> expected;
        for (uint32_t i = 0; i < c.geometries; ++i)
            expected.push_back({kSceneItem_Geometry, i, i});
        EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 0), expected);
        // One node makes two numbers, its first proxy item and its count, and the count is 0.
        EXPECT_EQ(scene.proxyRanges.Count(), 2u);
        EXPECT_EQ(scene.proxyRanges[1], 0u);
        EXPECT_TRUE(SameBox(scene.bounds, c.bounds));
    }

    SharedRef ref = NewScene();
    DrScene& scene = *ref.As<DrScene>();
    // No mesh at all is a success that leaves the scene without even a root.
    EXPECT_TRUE(scene.BuildFromMeshdata(device, SharedRef(), DrAssimilationOptions()));
    EXPECT_EQ(scene.nodes.Count(), 0u);
    SharedRef broken = CubeMesh(false);
    // Index 99 lies past the cube's positions. The build must then fail and leave nothing half
    // built, neither the root nor a geometry. The log capture takes the message this produces.
    broken.As<DtMeshdata>()->positionIndices[5] = 99;
    LogCapture log;
    EXPECT_FALSE(scene.BuildFromMeshdata(device, broken, DrAssimilationOptions()));
    EXPECT_EQ(scene.nodes.Count(), 0u);
    EXPECT_EQ(scene.geometries.Count(), 0u);
}

TEST_F(SceneBuildTest, ProxyNodesByTheirNames) {
    struct Case {
        const char* key;
        const char* value;
        const char* prefix;
        bool proxy;
    };
    // Value and prefix are compared over the shorter of the two, with case counting. So "p" and
    // "prox" match "proxy_", while "proxies" differs at its fifth letter, i against y. An empty
    // value matches nothing, and id, name and layer are looked at but not sid.
    const Case cases[] = {
        {"id", "proxy_box", "proxy_", true},   {"name", "proxy", "proxy_", true},
        {"layer", "prox", "proxy_", true},     {"name", "p", "proxy_", true},
        {"name", "proxies", "proxy_", false},  {"name", "Proxy_a", "proxy_", false},
        {"sid", "proxy_a", "proxy_", false},   {"name", "", "proxy_", false},
        {"id", "box", "proxy_", false},        {"name", "collider", "coll", true},
        {"name", "proxy_box", "coll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value + " / " + c.prefix);
        SceneDataBuilder b;
        b.AddMesh(CubeMesh(false));
        b.AddNode(kSceneNone, Mat34::Identity(), {{c.key, c.value}}, {{kInstance_Mesh, 0, {}}});
        DrAssimilationOptions options;
        options.proxyPrefix = c.prefix;
        bool ok = false;
        SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok, options);
        b.ref.Reset();
        ASSERT_TRUE(ok);
        DrScene& scene = *ref.As<DrScene>();
        // The instance becomes a proxy or a geometry, not both. A mesh that just collides gets no
        // entry in meshes either.
        EXPECT_EQ(scene.proxies.Count(), c.proxy ? 1u : 0u);
        EXPECT_EQ(scene.geometries.Count(), c.proxy ? 0u : 1u);
        EXPECT_EQ(scene.meshes.Count(), c.proxy ? 0u : 1u);
        // A proxy item has no material, hence kSceneNoIndex in its third place.
        const std::vector<std::vector<uint32_t>> proxyItems = {{kSceneItem_Proxy, 0, kSceneNoIndex}};
        EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 0),
                  c.proxy ? proxyItems : std::vector<std::vector<uint32_t>>());
        EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 0).size(), c.proxy ? 0u : 1u);
        Array<DrProxyRecord> collected;
        scene.CollectProxies(collected, Mat34::Identity());
        EXPECT_EQ(collected.Count(), c.proxy ? 1u : 0u);
    }
}

// Mesh 0 drawn by one node and collided with by another, mesh 1 instanced by nobody.
TEST_F(SceneBuildTest, MeshesCompiledAsTheirInstancesAsk) {
    SceneDataBuilder b;
    b.AddMesh(CubeMesh(true));
    b.AddMesh(QuadMesh(0));
    b.AddNode(kSceneNone, Mat34::Identity(), {{"name", "body"}}, {{kInstance_Mesh, 0, {}}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"name", "proxy_body"}}, {{kInstance_Mesh, 0, {}}});
    bool ok = false;
    SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok);
    b.ref.Reset();
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    EXPECT_EQ(scene.geometries.Count(), 1u);
    EXPECT_EQ(scene.proxies.Count(), 1u);
    ASSERT_EQ(scene.meshes.Count(), 1u) << "the uninstanced mesh makes nothing";
    EXPECT_EQ(scene.meshes[0].geometryCount, 1u);
    // The proxy keeps the cube's 8 corners, while the drawn geometry needs 24 vertices, four for
    // each of the six faces, because corners are split where their other attributes differ.
    EXPECT_EQ(scene.proxies[0].As<DrProxyGeometry>()->vertices.Count(), 8u) << "positions only";
    EXPECT_EQ(scene.geometries[0].As<DrBasicGeometry>()->vertexCount, 24u);
    // Node 1 collides but draws nothing, and node 0 the reverse, although both instance mesh 0.
    EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 1).size(), 0u);
    EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 0).size(), 0u);
}

// A proxy under a uniform scale keeps its shape and its node. Under a non-uniform scale the shape
// is rebuilt with the scale in its vertices and hung under a new root with an identity matrix. In
// both cases the collected world shape must reach the same height as the scaled cube.
TEST_F(SceneBuildTest, ProxiesUnderNonUniformScalesAreBaked) {
    struct Case {
        const char* name;
        Mat34 parent, local;
        bool visibleSubscene;
        bool baked;
        float top;   // the collided shape's highest z in the world
    };
    // The columns become (0, 2, 0), (-2, 0, 0) and (0, 0, 2). All have length 2, so this counts as
    // uniform although the diagonal is 0, 0, 2; a test of the diagonal alone would bake it
    // wrongly.
    Mat34 turned = Mat34::Identity();   // a quarter turn about z, scaled by 2
    turned.linear.At(0, 0) = 0;
    turned.linear.At(1, 0) = 2;
    turned.linear.At(0, 1) = -2;
    turned.linear.At(1, 1) = 0;
    turned.linear.At(2, 2) = 2;
    const Case cases[] = {
        {"scale (1, 1, 2)", Mat34::Identity(), ScaleMatrix(1, 1, 2), false, true, 2},
        {"scale (1, 1, 2) with a visible subscene", Mat34::Identity(), ScaleMatrix(1, 1, 2), true, true, 2},
        {"parent's scale (1, 1, 2)", ScaleMatrix(1, 1, 2), Mat34::Identity(), false, true, 2},
        {"uniform 3", Mat34::Identity(), ScaleMatrix(3, 3, 3), false, false, 3},
        {"turned, uniform 2", Mat34::Identity(), turned, true, false, 2},
        {"unscaled", Mat34::Identity(), MoveMatrix(0, 0, 4), true, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneDataBuilder b;
        b.AddMesh(CubeMesh(false));
        // The nodes are the root 0, the collider 1 below it and an empty root 2. The two subscenes
        // cover nodes 0 to 2 and 0 to 1, and some cases name the second as the visible one.
        b.AddNode(kSceneNone, c.parent, {{"id", "root"}});
        b.AddNode(0, c.local, {{"name", "proxy_shell"}}, {{kInstance_Mesh, 0, {}}});
        b.AddNode(kSceneNone, Mat34::Identity(), {});
        b.AddSubscene(0, 3);
        b.AddSubscene(0, 2);
        if (c.visibleSubscene)
            b.s.visibleSubscene = 1;
        bool ok = false;
        SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok);
        b.ref.Reset();
        ASSERT_TRUE(ok);
        DrScene& scene = *ref.As<DrScene>();
        Array<DrProxyRecord> collected;
        scene.CollectProxies(collected, Mat34::Identity());
        ASSERT_EQ(collected.Count(), 1u);
        // The last proxy is the one in use: the baked one where there is one, otherwise the mesh's
        // own.
        const DrProxyGeometry& shape = *scene.proxies[scene.proxies.Count() - 1].As<DrProxyGeometry>();
        // The record points at the tree inside the proxy and does not copy it, so it is valid for
        // as long as the scene keeps that proxy.
        EXPECT_EQ(collected[0].tree, &shape.tree);
        // The unit cube's top at z = 1 ends at 2 under scale 2, at 3 under scale 3 and at 5 when
        // moved by 4. For a baked shape the height is already in its bounds, and its world matrix
        // adds nothing.
        EXPECT_FLOAT_EQ(Box3::Transform(collected[0].world, shape.bounds).max.z, c.top);
        // The visible subscene ends narrowed to what collides: the collider and its root, or the
        // baked proxy's own root after the one set before was dropped.
        ASSERT_GE(scene.visibleSubscene, 0);
        // When a visible subscene was set, the narrowed one takes its place and the count stays at
        // 2. When none was set, it is added as a third.
        EXPECT_EQ(scene.subscenes.Count(), c.visibleSubscene ? 2u : 3u);
        EXPECT_EQ(scene.subscenes[0].nodeCount, 3u);
        EXPECT_EQ(scene.subscenes[scene.visibleSubscene].firstNode, c.baked ? 3u : 0u);
        EXPECT_EQ(scene.subscenes[scene.visibleSubscene].nodeCount, c.baked ? 1u : 2u);
        if (!c.baked) {
            EXPECT_EQ(scene.nodes.Count(), 3u);
            EXPECT_EQ(scene.appendedRoots, 0u);
            EXPECT_EQ(scene.proxies.Count(), 1u);
            const std::vector<std::vector<uint32_t>> item = {{kSceneItem_Proxy, 0, kSceneNoIndex}};
            EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 1), item);
            continue;
        }
        ASSERT_EQ(scene.nodes.Count(), 4u) << "a new root for the baked proxy";
        EXPECT_EQ(scene.appendedRoots, 1u);
        EXPECT_EQ(scene.proxies.Count(), 2u) << "the mesh's own proxy and the baked one";
        const DrSceneNode& root = scene.nodes[3];
        EXPECT_EQ(root.parent, kSceneNoIndex);
        // An appended root has a subtree count of 0, unlike a root built from the data, which
        // counts itself and has at least 1.
        EXPECT_EQ(root.subtreeCount, 0u);
        EXPECT_EQ(root.firstAttribute, kSceneNoIndex);
        const Mat34 identity = Mat34::Identity();
        EXPECT_EQ(std::memcmp(&root.local, &identity, sizeof(Mat34)), 0);
        // The item has moved: node 1 gives up its proxy item and the new root 3 holds one for
        // proxy 1. If both stayed, the shape would collide twice.
        EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 1).size(), 0u);
        const std::vector<std::vector<uint32_t>> item = {{kSceneItem_Proxy, 1, kSceneNoIndex}};
        EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 3), item);
        EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 3).size(), 0u);
        // The stored form keeps the new root.
        bool read = false;
        // Reading has to accept a root with a subtree count of 0, or a scene with baked proxies
        // could be written but not loaded.
        SharedRef back = NewScene();
        read = back.As<DrScene>()->Read(AsForm(SceneBytes(scene)).Stream());
        EXPECT_TRUE(read);
        EXPECT_EQ(back.As<DrScene>()->nodes.Count(), 4u);
    }
}

namespace {

// A quad skinned by joints "hip", "tail", "gone" (matched by nothing) and "unused", with a morph
// towards a raised quad (weight 0.25) and a short target (left out). Node 0 draws the skin with
// material 0 bound, nodes 1 and 2 are the joints (the first by "id", the second by "sid"), node 3
// a later JOINT also called "hip", node 4 a proxy node colliding through the skin.
SharedRef SkinnedScene() {
    SceneDataBuilder b;
    // Mesh 0 is the base with one material, mesh 1 the same quad raised to z = 1, and mesh 2 has
    // three positions against the base's four, which makes it unusable as a morph target.
    b.AddMesh(QuadMesh(0, 1));
    b.AddMesh(QuadMesh(1));
    SharedRef shortTarget(NewTriangleMesh());
    for (int i = 0; i < 3; ++i)
        shortTarget.As<DtMeshdata>()->positions.Append(Vec3{float(i), 0, 2});
    shortTarget.As<DtMeshdata>()->primitiveCount = 1;
    b.AddMesh(shortTarget);
    b.AddMaterial("skin");
    // Joint j moves by -j in y, so each inverse bind matrix still tells which joint it came from
    // after the joints are renumbered.
    std::vector<Mat34> inverseBinds;
    for (int j = 0; j < 4; ++j)
        inverseBinds.push_back(MoveMatrix(0, -float(j), 0));
    // The influences are listed per position as joint and weight. Position 2 has six of them, more
    // than the four a vertex can hold, with a negative weight, a zero and repeated joints;
    // position 3 has none.
    b.AddSkin(0, {"hip", "tail", "gone", "unused"}, inverseBinds,
              {{{1, 1.0f}},
               {{1, 0.25f}, {0, 0.75f}},
               {{2, 0.1f}, {1, -0.5f}, {0, 0.2f}, {1, 0.0f}, {0, 0.05f}, {2, 0.15f}},
               {}},
              MoveMatrix(0, 0, 1));
    b.AddMorph(0, {1, 2}, {0.25f, 0.5f});
    // The node instances the skin and binds the mesh's one material. Node 4 below instances the
    // same skin without a binding, since a collider needs no material.
    b.AddNode(kSceneNone, Mat34::Identity(), {{"name", "body"}}, {{kInstance_Skin, 0, {{0, 0}}}});
    b.AddNode(0, MoveMatrix(0, 1, 0), {{"type", "JOINT"}, {"id", "hip"}});
    b.AddNode(1, MoveMatrix(0, 1, 0), {{"type", "JOINT"}, {"sid", "tail"}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"type", "JOINT"}, {"id", "hip"}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"name", "proxy_body"}}, {{kInstance_Skin, 0, {}}});
    return b.Finish();
}

}  // namespace

TEST_F(SceneBuildTest, SkinRecordsFromTheController) {
    // Without a device no geometry can be made, so the render record is missing and the proxy
    // record moves from index 1 to 0. The proxy side has to come out the same in both rounds.
    for (bool withDevice : {true, false}) {
        SCOPED_TRACE(withDevice ? "with a device" : "without a device");
        if (!withDevice)
            GrDevice::ReleaseCurrent();
        SharedRef ref = NewScene();
        DrScene& scene = *ref.As<DrScene>();
        const bool ok = scene.BuildFromScenedata(GrDevice::GetCurrent(), SkinnedScene(), DrAssimilationOptions());
        if (!withDevice) {
            ASSERT_TRUE(GrDevice::MakeCurrent(device));
        }
        ASSERT_TRUE(ok);
        // The base and both morph targets are instanced through the skin by both kinds of node.
        EXPECT_EQ(scene.geometries.Count(), withDevice ? 3u : 0u);
        // Proxies are made for the base and for both targets, the short one too: it is left out
        // later, when the skin record is put together.
        EXPECT_EQ(scene.proxies.Count(), 3u);
        EXPECT_EQ(scene.meshes.Count(), 3u);
        ASSERT_EQ(scene.skins.Count(), withDevice ? 2u : 1u) << "a render record and a proxy record";
        ASSERT_EQ(scene.materials.Count(), 1u) << "the bound material, no default";
        EXPECT_EQ(scene.materials[0].As<DrBasicMaterial>()->sourceIndex, 0u);
        const std::vector<std::vector<uint32_t>> drawn = {{kSceneItem_Skin, 0, 0}};
        EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 0),
                  withDevice ? drawn : std::vector<std::vector<uint32_t>>());
        const std::vector<std::vector<uint32_t>> collided = {{kSceneItem_SkinProxy, withDevice ? 1u : 0u, kSceneNoIndex}};
        EXPECT_EQ(Items(scene.proxyRanges, scene.proxyItems, 4), collided);
        // This lookup finds node 3, while the skin's own joint called "hip" is node 1. The two
        // searches settle a repeated name differently, and both results are held here.
        EXPECT_EQ(scene.FindNamedIndex("hip"), 3) << "the later joint of one name is found";
        EXPECT_EQ(scene.FindNamedIndex("tail"), 2);

        for (uint32_t r = 0; r < scene.skins.Count(); ++r) {
            const DrSkinController& skin = scene.skins[r];
            const bool proxy = !withDevice || r == 1;
            SCOPED_TRACE(proxy ? "proxy record" : "render record");
            EXPECT_EQ(skin.base, 0u);
            EXPECT_TRUE(skin.IsWhole(4));
            EXPECT_EQ(skin.bindShape.At(2, 3), 1.0f);
            EXPECT_EQ(skin.bindShape.At(3, 3), 1.0f);
            // Joints renumbered by first use; the first node called "hip" is the joint.
            EXPECT_EQ(std::vector<uint32_t>(skin.jointNodes.begin(), skin.jointNodes.end()),
                      (std::vector<uint32_t>{2, 1, kSceneNoIndex}));
            // Joint 3 has no weight on any vertex and is dropped, which leaves three. The y values
            // -1, 0 and -2 show the order tail, hip, gone, so the matrices follow the renumbered
            // joints.
            ASSERT_EQ(skin.inverseBinds.Count(), 3u);
            EXPECT_EQ(skin.inverseBinds[0].translation.y, -1.0f);
            EXPECT_EQ(skin.inverseBinds[1].translation.y, 0.0f);
            EXPECT_EQ(skin.inverseBinds[2].translation.y, -2.0f);
            ASSERT_EQ(skin.bindProducts.Count(), 3u);
            // The product joins the inverse bind with the bind shape: tail moves by -1 in y and
            // the bind shape by 1 in z, and both show up in the last column.
            EXPECT_EQ(skin.bindProducts[0].At(1, 3), -1.0f);
            EXPECT_EQ(skin.bindProducts[0].At(2, 3), 1.0f);
            ASSERT_EQ(skin.positions.Count(), 4u);
            // With x + 2 * y equal to the vertex number, the positions are still in the order of
            // the source mesh. They are also without the bind shape, which is kept in the record.
            for (uint32_t v = 0; v < 4; ++v)
                EXPECT_EQ(skin.positions[v].x + 2 * skin.positions[v].y, float(v)) << v;
            EXPECT_EQ(skin.normals.Count(), 0u);
            struct Pair {
                float weight;
                int32_t joint;
            };
            // Weights are ordered by size regardless of sign and cut to four. Vertex 2 keeps -0.5,
            // 0.2, 0.15 and 0.1 and loses 0.05 and 0. The weights are not scaled to a sum of 1,
            // and joint 2 appears twice because repeated joints are not merged. An unused slot has
            // weight 0 and joint -1.
            const Pair expected[4][4] = {{{1.0f, 0}, {0, -1}, {0, -1}, {0, -1}},
                                         {{0.75f, 1}, {0.25f, 0}, {0, -1}, {0, -1}},
                                         {{-0.5f, 0}, {0.2f, 1}, {0.15f, 2}, {0.1f, 2}},
                                         {{0, -1}, {0, -1}, {0, -1}, {0, -1}}};
            for (uint32_t v = 0; v < 4; ++v)
                for (uint32_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(Weight(skin.influences[4 * v + k]), expected[v][k].weight) << v << " " << k;
                    EXPECT_EQ(skin.influences[4 * v + k].joint, expected[v][k].joint) << v << " " << k;
                }
            ASSERT_EQ(skin.morphTargets.Count(), 1u) << "the short target is left out";
            ASSERT_EQ(skin.morphWeights.Count(), 1u);
            EXPECT_EQ(skin.morphWeights[0], 0.25f);
            ASSERT_EQ(skin.morphTargets[0].positions.Count(), 4u);
            // Targets hold whole positions, not offsets from the base: x equals the base's x of 1,
            // where an offset would be 0.
            EXPECT_EQ(skin.morphTargets[0].positions[3].z, 1.0f);
            EXPECT_EQ(skin.morphTargets[0].positions[3].x, skin.positions[3].x);
        }
        // The skin's base geometry carried through the bind shape (z + 1).
        EXPECT_TRUE(SameBox(scene.bounds, withDevice ? Box3{{0, 0, 1}, {1, 1, 1}} : EmptyBox3()));
    }
}

// A base of two materials skinned per subset: each record holds its subset's vertices and only
// the joints they use; material 0 is bound, material 1 falls to the default material.
TEST_F(SceneBuildTest, SkinRecordsPerSubsetAndTheDefaultMaterial) {
    SceneDataBuilder b;
    b.AddMesh(QuadMesh(0, 2));
    b.AddMaterial("m0");
    b.AddMaterial("m1");
    // Position 1 has two weights of equal size and opposite sign, which puts the order of ties to
    // the test.
    b.AddSkin(0, {"a", "b", "c"}, {Mat34::Identity(), Mat34::Identity(), Mat34::Identity()},
              {{{1, 1.0f}}, {{2, 0.5f}, {1, -0.5f}}, {{0, 1.0f}}, {{1, 1.0f}}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"type", "JOINT"}, {"id", "a"}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"type", "JOINT"}, {"id", "b"}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"type", "JOINT"}, {"id", "c"}});
    // The binding joins material 1 to the mesh's slot 0 and leaves slot 1 open. The second
    // instance draws the same mesh plainly and binds nothing.
    b.AddNode(kSceneNone, Mat34::Identity(), {}, {{kInstance_Skin, 0, {{1, 0}}}, {kInstance_Mesh, 0, {}}});
    bool ok = false;
    SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok);
    b.ref.Reset();
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_EQ(scene.geometries.Count(), 2u);
    ASSERT_EQ(scene.skins.Count(), 2u);
    // The default material is added once, behind the two from the data, and shared by the skin's
    // open slot and by both parts of the unbound mesh. That is why index 2 turns up three times in
    // the items below.
    ASSERT_EQ(scene.materials.Count(), 3u);
    const std::vector<std::vector<uint32_t>> items = {
        {kSceneItem_Skin, 0, 1}, {kSceneItem_Skin, 1, 2}, {kSceneItem_Geometry, 0, 2}, {kSceneItem_Geometry, 1, 2}};
    EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 3), items);
    // Triangle 0 (positions 0, 1, 3) uses joints b, c; triangle 1 (positions 0, 3, 2) b, a.
    const std::vector<uint32_t> joints[2] = {{1, 2}, {1, 0}};
    // Each record names the geometry it skins through base, and its arrays must match that
    // geometry's vertex count. Corners 0 and 3 belong to both triangles and are therefore held by
    // both records.
    for (uint32_t r = 0; r < 2; ++r) {
        const DrSkinController& skin = scene.skins[r];
        EXPECT_EQ(skin.base, r);
        EXPECT_TRUE(skin.IsWhole(scene.geometries[r].As<DrBasicGeometry>()->vertexCount));
        EXPECT_EQ(skin.positions.Count(), 3u);
        EXPECT_EQ(std::vector<uint32_t>(skin.jointNodes.begin(), skin.jointNodes.end()), joints[r]);
    }
    // Position 1's two weights of one size keep their stored order: c (new joint 1), then b (0).
    EXPECT_EQ(Weight(scene.skins[0].influences[4]), 0.5f);
    EXPECT_EQ(scene.skins[0].influences[4].joint, 1);
    EXPECT_EQ(Weight(scene.skins[0].influences[5]), -0.5f);
    EXPECT_EQ(scene.skins[0].influences[5].joint, 0);
    const DrBasicMaterial& fallback = *scene.materials[2].As<DrBasicMaterial>();
    EXPECT_EQ(fallback.flags & 0xE, 0xEu);
    EXPECT_EQ(fallback.lightingMode, 2u);
    EXPECT_EQ(fallback.diffuse.w, 1.0f);
    EXPECT_EQ(fallback.auxColor.w, 0.0f);
    // The default grey of 0.5 is passed through the device's gamma encoding, so the expected value
    // is computed with the same device and not written as a number.
    EXPECT_EQ(fallback.diffuse.x, GrDevice::GammaEncodeColor(device, Vec4{0.5f, 0.5f, 0.5f, 1}).x);
    EXPECT_EQ(scene.materials[1].As<DrBasicMaterial>()->sourceIndex, 1u);
}

TEST_F(SceneBuildTest, NodesAttributesSubscenesAndBounds) {
    SceneDataBuilder b;
    b.AddMesh(CubeMesh(false));
    // Node 0 has the mesh and a child. Node 2 has no mesh of its own but instances node 0, and
    // node 3 does nothing, so it should drop out of the visible range.
    b.AddNode(kSceneNone, MoveMatrix(10, 0, 0), {{"id", "a"}, {"name", ""}}, {{kInstance_Mesh, 0, {}}});
    b.AddNode(0, ScaleMatrix(2, 2, 2), {});
    b.AddNode(kSceneNone, MoveMatrix(0, 5, 0), {{"type", "JOINT"}, {"id", ""}, {"sid", "c"}}, {{kInstance_Node, 0, {}}});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"id", "idle"}});
    b.AddSubscene(0, 2);
    b.s.subscenes[0].name = b.s.strings.AddString("sub");
    bool ok = false;
    SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok);
    b.ref.Reset();
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_EQ(scene.nodes.Count(), 4u);
    const uint32_t parents[4] = {kSceneNoIndex, 0, kSceneNoIndex, kSceneNoIndex};
    const uint32_t subtrees[4] = {2, 1, 1, 1};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(scene.nodes[k].parent, parents[k]);
        EXPECT_EQ(scene.nodes[k].subtreeCount, subtrees[k]);
    }
    EXPECT_EQ(scene.nodes[1].local.linear.At(1, 1), 2.0f);
    EXPECT_EQ(scene.nodes[2].local.translation.y, 5.0f);
    EXPECT_STREQ(scene.GetNodeAttribute(0, "id"), "a");
    EXPECT_EQ(scene.GetNodeAttribute(0, "name"), nullptr) << "an empty value reads as none";
    EXPECT_EQ(scene.nodes[1].firstAttribute, kSceneNoIndex);
    EXPECT_EQ(scene.nodes[1].attributeCount, 0u);
    // Keys and values are counted separately, so three attributes make 6.
    EXPECT_EQ(scene.nodes[2].attributeCount, 6u);
    EXPECT_EQ(scene.FindNamedIndex("c"), 2) << "an empty id gives way to the sid";
    EXPECT_EQ(scene.FindNamedIndex("idle"), -1) << "not a joint";
    // The named subscene is copied without its name; the drawing nodes 0 and 2 become visible.
    ASSERT_EQ(scene.subscenes.Count(), 2u);
    EXPECT_EQ(scene.subscenes[0].name, -1);
    EXPECT_EQ(scene.subscenes[0].nodeCount, 2u);
    // No visible subscene was set, so the build appends one behind the copied subscene. It runs
    // from the first drawing node to the last and so takes in node 1, which draws nothing, but
    // ends before node 3.
    ASSERT_EQ(scene.visibleSubscene, 1);
    EXPECT_EQ(scene.subscenes[1].name, -1);
    EXPECT_EQ(scene.subscenes[1].firstNode, 0u);
    EXPECT_EQ(scene.subscenes[1].nodeCount, 3u);
    const std::vector<std::vector<uint32_t>> drawn0 = {{kSceneItem_Geometry, 0, 0}};
    // The instance of node 0 becomes one range item and not a copy of node 0's geometry item, so
    // the cube is stored once and drawn twice.
    const std::vector<std::vector<uint32_t>> drawn2 = {{kSceneItem_Range, 0, kSceneNoIndex}};
    EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 0), drawn0);
    EXPECT_EQ(Items(scene.drawRanges, scene.drawItems, 2), drawn2);
    ASSERT_EQ(scene.materials.Count(), 1u) << "the default material for the unbound mesh";
    // The cube at (10, 0, 0) and again through node 2's range at (10, 5, 0).
    EXPECT_TRUE(SameBox(scene.bounds, Box3{{10, 0, 0}, {11, 6, 1}}));
    // This walks node 2 alone, with a matrix put before it that moves by -1 in z. The cube reached
    // through the range lands at (10, 5, -1), which shows that the outer matrix, node 2's and node
    // 0's are all applied.
    SceneBoundsAccumulator alone(scene);
    scene.AccumulateBounds(alone, scene.drawRanges, scene.drawItems, 2, 1, MoveMatrix(0, 0, -1));
    EXPECT_TRUE(SameBox(alone.box, Box3{{10, 5, -1}, {11, 6, 0}}));
}

TEST_F(SceneBuildTest, UnsoundSceneDataBuildsNothing) {
    struct Case {
        const char* name;
        void (*spoil)(DtScenedata&);
    };
    const Case cases[] = {
        {"parent is itself", [](DtScenedata& s) { s.nodes[1].parent = 1; }},
        {"mesh instance out of range", [](DtScenedata& s) { s.instances[0].second = 7; }},
        {"mesh index out of range", [](DtScenedata& s) { s.meshes[0].As<DtMeshdata>()->positionIndices[0] = 40; }},
        {"influence past the joints", [](DtScenedata& s) { s.skins[0].As<DtSkinController>()->influences[0] = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spoiler changes the data in place, so each case needs a fresh fixture.
        SharedRef data = SkinnedScene();
        c.spoil(*data.As<DtScenedata>());
        SharedRef ref = NewScene();
        DrScene& scene = *ref.As<DrScene>();
        LogCapture log;
        EXPECT_FALSE(scene.BuildFromScenedata(device, data, DrAssimilationOptions()));
        EXPECT_EQ(scene.nodes.Count(), 0u);
        // A failure may come after other parts were compiled, so the lists have to be emptied
        // again whatever the stage.
        EXPECT_EQ(scene.geometries.Count() + scene.proxies.Count() + scene.skins.Count(), 0u);
    }
    SharedRef ref = NewScene();
    // Missing data counts as success with an empty scene, the same rule as for a missing mesh.
    EXPECT_TRUE(ref.As<DrScene>()->BuildFromScenedata(device, SharedRef(), DrAssimilationOptions()));
    EXPECT_EQ(ref.As<DrScene>()->nodes.Count(), 0u);
}

TEST_F(SceneBuildTest, BuiltSceneWrittenAndReadBack) {
    SharedRef ref = NewScene();
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_TRUE(scene.BuildFromScenedata(device, SkinnedScene(), DrAssimilationOptions()));
    SharedRef copy(scene.Clone());
    EXPECT_STREQ(copy.As<DrScene>()->options.proxyPrefix.CStr(), "proxy_");
    SharedRef back = NewScene();
    ASSERT_TRUE(back.As<DrScene>()->Read(AsForm(SceneBytes(scene)).Stream()));
    const DrScene& read = *back.As<DrScene>();
    EXPECT_EQ(read.nodes.Count(), scene.nodes.Count());
    EXPECT_EQ(read.drawItems.Count(), scene.drawItems.Count());
    EXPECT_EQ(read.proxyItems.Count(), scene.proxyItems.Count());
    EXPECT_EQ(read.strings.EntryCount(), scene.strings.EntryCount());
    ASSERT_EQ(read.skins.Count(), scene.skins.Count());
    EXPECT_EQ(read.skins[0].morphTargets.Count(), 1u);
    // The name index must give the later "hip" after reading too, just as in the scene that was
    // built.
    EXPECT_EQ(read.FindNamedIndex("hip"), 3);
    EXPECT_TRUE(SameBox(read.bounds, scene.bounds));
    // Writing the scene that was read gives the same bytes, which covers the fields not compared
    // one by one above.
    EXPECT_EQ(SceneBytes(*back.As<DrScene>()), SceneBytes(scene));
}

// modelgen's fish skinned by a three-joint chain over a morph, read from COLLADA.
TEST_F(SceneBuildTest, SkinnedFishFromCollada) {
    modelgen::DaeOptions options;
    options.skin = true;
    options.morph = true;
    const std::string document = modelgen::WriteDae(modelgen::MakeFish(), options);
    void* block = std::malloc(document.size());
    std::memcpy(block, document.data(), document.size());
    SharedRef data(new DtSceneDae());
    ASSERT_TRUE(data.As<DtSceneDae>()->Load(SharedRef(new MemoryStream(block, uint32_t(document.size()), true))));
    SharedRef ref = NewScene();
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_TRUE(scene.BuildFromScenedata(device, data, DrAssimilationOptions()));
    // The loops below would pass on an empty list, so at least one record is required first.
    ASSERT_GE(scene.skins.Count(), 1u);
    uint32_t skinItems = 0;
    for (const DrSceneItem& item : scene.drawItems)
        skinItems += item.kind == kSceneItem_Skin;
    EXPECT_EQ(skinItems, scene.skins.Count()) << "one item per record of the one skin instance";
    for (const DrSkinController& skin : scene.skins) {
        EXPECT_TRUE(skin.IsWhole(scene.geometries[skin.base].As<DrBasicGeometry>()->vertexCount));
        EXPECT_GE(skin.jointNodes.Count(), 1u);
        for (uint32_t node : skin.jointNodes) {
            // A joint that was not found would be kSceneNoIndex and fail here, before it is used
            // to look up an attribute.
            ASSERT_LT(node, scene.nodes.Count()) << "every joint of the chain is a node";
            EXPECT_STREQ(scene.GetNodeAttribute(node, "type"), "JOINT");
        }
        EXPECT_EQ(skin.morphTargets.Count(), 1u);
        EXPECT_EQ(skin.morphWeights.Count(), 1u);
    }
    EXPECT_LT(scene.bounds.min.x, scene.bounds.max.x);
    SharedRef back = NewScene();
    EXPECT_TRUE(back.As<DrScene>()->Read(AsForm(SceneBytes(scene)).Stream()));
}

namespace {

// A drawn cube and the same cube colliding under a scale (1, 1, 2), with a visible subscene.
SharedRef BakedScene() {
    SceneDataBuilder b;
    b.AddMesh(CubeMesh(true));
    b.AddMaterial("shell");
    b.AddNode(kSceneNone, Mat34::Identity(), {{"id", "body"}}, {{kInstance_Mesh, 0, {}}});
    // The scale in z alone forces the proxy to be baked, and the visible subscene set below has to
    // be replaced by the one for the baked root.
    b.AddNode(0, ScaleMatrix(1, 1, 2), {{"name", "proxy_body"}}, {{kInstance_Mesh, 0, {}}});
    b.AddSubscene(0, 2);
    b.s.visibleSubscene = 0;
    return b.Finish();
}

}  // namespace

// The scene-data seeds of the render-scene fuzz target are these fixtures in their native form;
// with AQUASIM_WRITE_CORPUS set they are written instead. Each builds and reads back.
TEST_F(SceneBuildTest, FuzzSeedsAreTheFixtures) {
    const std::string folder = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/RenderScene/";
    const std::pair<const char*, SharedRef> seeds[] = {{"scenedata_skinned", SkinnedScene()},
                                                       {"scenedata_baked", BakedScene()}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.first);
        const std::vector<uint8_t> bytes = ScenedataBytes(*seed.second.As<DtScenedata>());
        const std::string path = folder + seed.first;
        // With the variable set the file is written first and then read back like any other, so
        // the comparison below also checks the writing.
        if (std::getenv("AQUASIM_WRITE_CORPUS")) {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path << " is missing";
        // The buffer has one byte more than the fixture. A stored file that is longer then gives a
        // longer vector and fails the comparison; with an exact buffer its extra end would go
        // unseen.
        std::vector<uint8_t> stored(bytes.size() + 1);
        stored.resize(std::fread(stored.data(), 1, stored.size(), f));
        std::fclose(f);
        EXPECT_TRUE(stored == bytes) << path << " differs from the fixture it was written from";

        SharedRef data(new DtScenedata());
        // The build starts from data that went through the stored form, not from the fixture
        // itself, so the seeds are known to load and to reach the proxy code.
        ASSERT_TRUE(data.As<DtScenedata>()->Read(AsForm(bytes).Stream()));
        SharedRef ref = NewScene();
        DrScene& scene = *ref.As<DrScene>();
        ASSERT_TRUE(scene.BuildFromScenedata(device, data, DrAssimilationOptions()));
        EXPECT_GT(scene.proxyItems.Count(), 0u);
        const std::vector<uint8_t> built = SceneBytes(scene);
        // A rebuild with the scene's own options gives the same scene.
        scene.options.label = "again";
        // The argument is a member of the very scene being rebuilt, so clearing the scene must not
        // lose the options in use. The label differs from the first build while the bytes stay
        // equal, so the label is not part of the stored form.
        ASSERT_TRUE(scene.BuildFromScenedata(device, data, scene.options));
        EXPECT_STREQ(scene.options.label.CStr(), "again");
        EXPECT_EQ(SceneBytes(scene), built);
        // Clear also puts the options back to their defaults, which a rebuild with the scene's own
        // options must not do.
        scene.Clear();
        EXPECT_TRUE(scene.options.label.IsEmpty());
        EXPECT_EQ(scene.options.flags, kAssimilation_DefaultFlags);
    }
}

// Morph targets read at the base's normal indices: one without normals keeps none, one with as
// many as the base keeps its own, one with fewer is left out with its weight.
TEST_F(SceneBuildTest, MorphTargetsWithAndWithoutNormals) {
    // Triangle 0 takes normal 0 and triangle 1 takes normal 1. With a single normal the indices
    // stay at 0, so the mesh is sound by itself and can fail only as a target.
    auto withNormals = [](SharedRef mesh, std::vector<Vec3> normals) {
        DtMeshdata& m = *mesh.As<DtMeshdata>();
        for (const Vec3& n : normals)
            m.normals.Append(n);
        for (uint32_t i : {0u, 0u, 0u, 1u, 1u, 1u})
            m.normalIndices.Append(normals.size() > 1 ? i : 0u);
        return mesh;
    };
    SceneDataBuilder b;
    b.AddMesh(withNormals(QuadMesh(0, 1), {{0, 0, 1}, {0, 1, 0}}));
    b.AddMesh(QuadMesh(1));
    b.AddMesh(withNormals(QuadMesh(2), {{0, 0, -1}, {0, -1, 0}}));
    // The base uses normal index 1, which this mesh's single normal cannot answer.
    b.AddMesh(withNormals(QuadMesh(3), {{1, 0, 0}}));
    b.AddSkin(0, {"j"}, {Mat34::Identity()}, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}});
    b.AddMorph(0, {1, 2, 3}, {0.1f, 0.2f, 0.3f});
    b.AddNode(kSceneNone, Mat34::Identity(), {{"type", "JOINT"}, {"id", "j"}}, {{kInstance_Skin, 0, {}}});
    bool ok = false;
    SharedRef ref = Build(b.Finish().As<DtScenedata>(), NewScene(), &ok);
    b.ref.Reset();
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_EQ(scene.skins.Count(), 1u);
    const DrSkinController& skin = scene.skins[0];
    // Corners 0 and 3 are shared by triangles with different normals, so each becomes two
    // vertices: 4 + 2 = 6.
    EXPECT_EQ(skin.positions.Count(), 6u) << "two normals split the shared corners";
    EXPECT_EQ(skin.normals.Count(), 6u);
    EXPECT_TRUE(skin.IsWhole(scene.geometries[0].As<DrBasicGeometry>()->vertexCount));
    // The third target is dropped together with its weight of 0.3, so the remaining weights still
    // line up with their targets.
    ASSERT_EQ(skin.morphTargets.Count(), 2u);
    EXPECT_EQ(std::vector<float>(skin.morphWeights.begin(), skin.morphWeights.end()), (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(skin.morphTargets[0].normals.Count(), 0u);
    ASSERT_EQ(skin.morphTargets[1].normals.Count(), 6u);
    // The target's normals are the base's reversed. Where the base has (0, 0, 1) the target must
    // have z = -1, and where it has (0, 1, 0) the target has (0, -1, 0) with z = 0, so a normal
    // taken at the wrong index would show.
    for (uint32_t v = 0; v < 6; ++v)
        EXPECT_EQ(skin.morphTargets[1].normals[v].z, skin.normals[v].z == 1 ? -1.0f : 0.0f) << v;
    // The first target has positions but no normals, and reading must accept that mix.
    SharedRef back = NewScene();
    EXPECT_TRUE(back.As<DrScene>()->Read(AsForm(SceneBytes(scene)).Stream()));
}
