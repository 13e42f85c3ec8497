// Animated scene data for the keyframe controller's tests and fuzz seeds: nodes with transform
// lists over the float pool, built into a scene without a device.
#pragma once
#include <cstdint>
#include <vector>

#include "SceneDataBuilder.h"
#include "scene/data/DtTransformRecord.h"
#include "scene/render/DrScene.h"

struct KeyframeTransform {
    uint32_t kind;
    std::vector<float> parameters;
};

// Adds a node and its transform list (nodes must be added depth first, as with AddNode).
inline uint32_t AddAnimatedNode(SceneDataBuilder& builder, uint32_t parent, const char* id,
                                const std::vector<KeyframeTransform>& transforms) {
    const uint32_t node = id ? builder.AddNode(parent, Mat34::Identity(), {{"id", id}})
                             : builder.AddNode(parent, Mat34::Identity(), {});
    DtScenedata& s = builder.s;
    s.nodeTransformRanges[2 * node] = s.transforms.Count();
    s.nodeTransformRanges[2 * node + 1] = uint32_t(transforms.size());
    for (const KeyframeTransform& t : transforms) {
        s.transforms.Append(DtTransformRecord{t.kind, kSceneNone, s.floatPool.Count(), TransformParamCount(t.kind)});
        for (float p : t.parameters)
            s.floatPool.Append(p);
    }
    return node;
}

// The scene built (without a device) from the data; it keeps the data as its source.
inline SharedRef BuildAnimatedScene(SharedRef data) {
    SharedRef scene(new DrScene);
    scene.As<DrScene>()->BuildFromScenedata(nullptr, data, DrAssimilationOptions());
    return scene;
}

// Root "root" translate (1, 2, 3) then scale (2, 2, 2); child "child" translate (0, 0, 1); then
// "shape_blend" with translate (0.3, 0, 0) and a second "shape_blend" with translate (4, 5, 6).
inline SharedRef AnimatedSceneData() {
    SceneDataBuilder builder;
    const uint32_t root = AddAnimatedNode(builder, kSceneNone, "root",
                                          {{kTransform_Translate, {1, 2, 3}}, {kTransform_Scale, {2, 2, 2}}});
    AddAnimatedNode(builder, root, "child", {{kTransform_Translate, {0, 0, 1}}});
    AddAnimatedNode(builder, kSceneNone, "shape_blend", {{kTransform_Translate, {0.3f, 0, 0}}});
    AddAnimatedNode(builder, kSceneNone, "shape_blend",
                    {{kTransform_Rotate, {0, 0, 1, 0}}, {kTransform_Translate, {4, 5, 6}}});
    return builder.Finish();
}
