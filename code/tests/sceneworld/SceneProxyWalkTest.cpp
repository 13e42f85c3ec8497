// The walk over a scene's proxy items that collection, mass properties and wireframes share: it
// stays inside the scene's arrays and ends on any scene.
#include <gtest/gtest.h>

#include <vector>

#include "WorldTestSupport.h"

namespace {

// Three nodes: root 0 (z 1) with its child 1 holding proxy 0, and root 2 (z 100) holding the
// case's items. Records are told apart by the height of their matrix.
TEST(SceneProxyWalk, UnsoundItemsAreSkippedAndEveryWalkEnds) {
    struct Case {
        const char* name;
        uint32_t rootSubtree;             // node 0's subtree count
        std::vector<DrSceneItem> items;   // of node 2
        std::vector<float> heights;
    };
    const uint32_t none = kSceneNoIndex;
    const Case cases[] = {
        {"a range of earlier nodes is entered", 2, {{kSceneItem_Range, 0, none, 0}}, {1, 101}},
        {"a range naming its own node is not", 2, {{kSceneItem_Range, 2, none, 0}}, {1}},
        {"a range that ends after its node is not", 3, {{kSceneItem_Range, 0, none, 0}, {kSceneItem_Proxy, 0, none, 0}},
         {1, 100}},
        {"a range beyond the nodes", 2, {{kSceneItem_Range, 7, none, 0}}, {1}},
        {"a proxy beyond the list", 2, {{kSceneItem_Proxy, 5, none, 0}}, {1}},
        {"a skin beyond the list", 2, {{kSceneItem_SkinProxy, 3, none, 0}}, {1}},
        {"a skin whose base is beyond the proxies", 2, {{kSceneItem_SkinProxy, 0, none, 0}}, {1}},
        {"a skin naming a proxy", 2, {{kSceneItem_SkinProxy, 1, none, 0}}, {1, 100}},
        {"other kinds are ignored", 2, {{kSceneItem_Geometry, 0, 0, 0}, {kSceneItem_Skin, 0, none, 0}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrScene scene;
        scene.proxies.Append(BoxProxy({0, 0, 0}, {1, 1, 1}));
        DrSkinController bad, good;
        bad.base = 9;
        good.base = 0;
        scene.skins.Append(bad);
        scene.skins.Append(good);
        AddSceneNode(scene, kSceneNoIndex, c.rootSubtree, Translated(0, 0, 1), {});
        AddSceneNode(scene, 0, 1, Mat34::Identity(), {{kSceneItem_Proxy, 0, none, 0}});
        AddSceneNode(scene, kSceneNoIndex, 1, Translated(0, 0, 100), c.items);
        Array<DrProxyRecord> list;
        scene.CollectProxies(list, Mat34::Identity());
        std::vector<float> heights;
        for (const DrProxyRecord& r : list)
            heights.push_back(r.world.translation.z);
        EXPECT_EQ(heights, c.heights);
    }
}

}  // namespace
