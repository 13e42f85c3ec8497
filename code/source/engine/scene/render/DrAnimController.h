// DrAnimController: a pose of a DrScene's nodes, one world matrix per node, and the shape-blend
// weights a scene instance hands its skins' deformation.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/MathTypes.h"

class DrScene;

// The base controller holds the scene's rest pose; controllers that animate rewrite nodeMatrices
// (and blendWeights) between frames.
class DrAnimController : public DataObj {
public:
    // Takes the scene reference (consumed; null allowed), one matrix per node, then ResetPose.
    explicit DrAnimController(SharedRef sceneRef);
    // Releases the scene.
    ~DrAnimController() override;
    DrAnimController(const DrAnimController&) = delete;
    DrAnimController& operator=(const DrAnimController&) = delete;

    // "DrAnimController".
    StringView TypeName() const override;
    // Nothing: the pose stays.
    void Clear() override;
    // nodeMatrices[i] = the scene's world matrix of node i (identity for a node the scene lacks).
    virtual void ResetPose();

    // The scene, or null.
    DrScene* Scene() const;

    Array<Mat34> nodeMatrices; // one per node of the scene
    Array<float> blendWeights; // shape-blend weights; none here
    SharedRef scene;           // DrScene
};
