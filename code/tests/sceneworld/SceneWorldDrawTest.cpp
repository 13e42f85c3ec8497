// The world's proxy wireframes: actors in the view's six planes are drawn proxy by proxy under
// their node matrices, skinned proxies deformed, others skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "WorldTestSupport.h"

namespace {

const float kDt = 1.0f / 60.0f;

// A skin over the box proxy's corners: one joint without a node, so the bind shape, a lift of 3
// in z, moves every corner.
DrSkinController LiftSkin(uint32_t base, uint32_t vertices) {
    DrSkinController skin;
    skin.base = base;
    skin.bindShape.SetScaledIdentity(1);
    skin.bindShape.At(2, 3) = 3;
    skin.inverseBinds.Append(Mat34::Identity());
    skin.jointNodes.Append(kSceneNoIndex);
    for (uint32_t v = 0; v < vertices; ++v) {
        skin.positions.Append(Vec3{float(v & 1), float((v >> 1) & 1), float((v >> 2) & 1)});
        const float one = 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &one, 4);
        skin.influences.Append(DrSkinInfluence{bits, 0});
        for (int i = 1; i < 4; ++i)
            skin.influences.Append(DrSkinInfluence{0, -1});
    }
    skin.ComputeBindProducts();
    return skin;
}

TEST(SceneWorld, WireframesDrawTheProxiesOfActorsInView) {
    TestWorld world;
    // Node 0 (z 1) holds proxy 0 and a kind-9 item over the whole skin 0; node 1 instances
    // node 0's range; node 2 holds a kind-9 item whose skin has fewer vertices than its proxy.
    SharedRef sceneRef(new DrScene());
    DrScene& scene = *sceneRef.As<DrScene>();
    scene.proxies.Append(BoxProxy({0, 0, 0}, {1, 1, 1}));
    scene.skins.Append(LiftSkin(0, 8));
    scene.skins.Append(LiftSkin(0, 5));
    const uint32_t none = kSceneNoIndex;
    AddSceneNode(scene, none, 1, Translated(0, 0, 1), {{kSceneItem_Proxy, 0, none, 0}, {kSceneItem_SkinProxy, 0, none, 0}});
    AddSceneNode(scene, none, 1, Translated(0, 2, 0), {{kSceneItem_Range, 0, none, 0}});
    AddSceneNode(scene, none, 1, Mat34::Identity(), {{kSceneItem_SkinProxy, 1, none, 0}});
    scene.bounds = Box3{{-1, -1, -1}, {1, 3, 6}};

    // The view: |x|, |y|, |z| up to 10.
    RecordingCanvas canvas;
    for (int k = 0; k < 3; ++k)
        canvas.viewProjection.m[5 * k] = 0.1f;
    struct Place {
        Vec3 at;
        bool drawn;
    };
    const Place places[] = {{{0, 0, 0}, true}, {{50, 0, 0}, false}, {{0, -50, 0}, false}, {{0, 0, 50}, false},
                            {{-8, 7, -7}, true}};
    std::vector<SharedRef> actors;
    for (const Place& p : places) {
        SharedRef ref(new TestActor());
        TestActor* actor = ref.As<TestActor>();
        actor->visual = scene.CreateInstance();
        actor->position = p.at;
        actor->Sync();
        world.AddActor(actors.size(), ref);
        actors.push_back(ref);
    }
    // An actor in view with a visual that is not a scene instance is skipped.
    SharedRef other(new TestActor());
    other.As<TestActor>()->visual = new DrMeshInstance(SharedRef());
    other.As<TestActor>()->visual.As<DrInstance>()->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    other.As<TestActor>()->Sync();
    world.AddActor(99, other);
    world.BeginUpdate(kDt);
    world.EndUpdate(kDt);

    world.DebugDrawWireframes(canvas);
    EXPECT_EQ(world.queryList.Count(), 0u);
    // Per drawn actor: node 0's proxy and skin, node 1's copies of both, node 2's skin.
    ASSERT_EQ(canvas.wireframes.size(), 10u);
    const DrProxyGeometry* proxy = scene.proxies[0].As<DrProxyGeometry>();
    const float heights[5] = {1, 1, 1, 1, 0};
    const float sides[5] = {0, 0, 2, 2, 0};
    for (size_t i = 0; i < canvas.wireframes.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingCanvas::Wireframe& w = canvas.wireframes[i];
        const Vec3 base = i < 5 ? places[0].at : places[4].at;
        EXPECT_EQ(w.proxy, proxy);
        EXPECT_EQ(w.first, 0u);
        EXPECT_EQ(w.count, 12u);
        EXPECT_EQ(w.color.x, 0.03f);
        EXPECT_EQ(w.color.y, 0.99f);
        EXPECT_EQ(w.color.z, 0.3f);
        EXPECT_EQ(w.color.w, 1.0f);
        EXPECT_EQ(w.transform.translation.x, base.x);
        EXPECT_EQ(w.transform.translation.y, base.y + sides[i % 5]);
        EXPECT_EQ(w.transform.translation.z, base.z + heights[i % 5]);
        const bool deformed = i % 5 == 1 || i % 5 == 3;
        ASSERT_EQ(w.positions.size(), deformed ? 8u : 0u);
        for (uint32_t v = 0; v < w.positions.size(); ++v) {
            EXPECT_EQ(w.positions[v].x, float(v & 1));
            EXPECT_EQ(w.positions[v].z, float((v >> 2) & 1) + 3);
        }
    }
}

}  // namespace
