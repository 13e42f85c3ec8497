// DrKeyframeController: keyframe channels over the parameters of each node's transform list,
// sampled at a time into node matrices and shape-blend weights, and its ".ya" stream form.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrAnimController.h"

// Stream tags: 01 has no weights, 02 (written) adds weightCount and weightMap.
const uint32_t kKeyframeTag_V1 = 0xD6504401;
const uint32_t kKeyframeTag = 0xD6504402;

// Channel record words this controller reads (the scene data's record, its later words reused):
// valueCount = 1 always takes the first key, inTangentCount / outTangentCount nonzero when those
// tangents exist, target = the first index into params (-1 unbound).
class DrKeyframeController : public DrAnimController {
public:
    // The rest pose over the scene (consumed), then BindScene with the scene's kept source data
    // (when it has one) and the rest pose again with the bound weights.
    explicit DrKeyframeController(SharedRef sceneRef);
    // Releases the source.
    ~DrKeyframeController() override;
    DrKeyframeController(const DrKeyframeController&) = delete;
    DrKeyframeController& operator=(const DrKeyframeController&) = delete;

    // Empties every keyframe array and the weights, times 0, weightCount 0, no source; the node
    // matrices stay.
    void Clear() override;
    // Clear, then the stream form, sampled at startTime, then the rest pose. Another tag reads
    // nothing (the stream goes back 4 bytes) and answers true; a form that ends early or does not
    // hold together leaves the controller cleared and answers false.
    bool Read(SharedRef stream) override;
    // The 0xD6504402 form.
    void Write(SharedRef stream) override;
    // The base rest pose; then weightCount weights, each pair of weightMap setting its weight to
    // the parameter's base value (the others 0).
    void ResetPose() override;

    // Clear, then (when the data's node and transform-range counts equal the scene's node count
    // without the roots its build appended) parents, transform lists, base parameters and the
    // shape-blend weight map from the data.
    void BindScene(SharedRef scenedata);
    // Evaluates every bound channel at t into params.
    void Sample(float t);
    // Rebuilds the node matrices from params (relative to their parents with localOnly, else
    // world) and copies mapped parameters into non-empty blendWeights.
    void Apply(bool localOnly);

    // Floats per key of a value kind (1, 3, 16), 0 for another kind.
    static uint32_t ValueSize(uint32_t kind);

    Array<uint32_t> parents;
    Array<uint32_t> transformCounts;
    Array<uint32_t> transformKinds;
    Array<float> baseParams;
    Array<DtSceneAnimation> channels;
    Array<float> pool;
    float startTime = 0.0f;
    float endTime = 0.0f;
    Array<float> params;
    uint32_t weightCount = 0;
    Array<uint32_t> weightMap;        // pairs (parameter index, weight index)
    SharedRef source;                 // DtScenedata
    Array<uint32_t> shapeBlendNodes;

private:
    bool ReadForm(Stream& stream, uint32_t tag);
    bool IsSound() const;
};
