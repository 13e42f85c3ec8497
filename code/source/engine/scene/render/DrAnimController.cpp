// DrAnimController: the rest pose of a scene's nodes.
#include "scene/render/DrAnimController.h"

#include <utility>

#include "scene/render/DrScene.h"

DrAnimController::DrAnimController(SharedRef sceneRef) : scene(std::move(sceneRef)) {
    const DrScene* s = Scene();
    nodeMatrices.Resize(s ? s->nodes.Count() : 0);
    ResetPose();
}

DrAnimController::~DrAnimController() { scene.Reset(); }

StringView DrAnimController::TypeName() const { return "DrAnimController"; }

void DrAnimController::Clear() {}

DrScene* DrAnimController::Scene() const { return scene.As<DrScene>(); }

void DrAnimController::ResetPose() {
    const DrScene* s = Scene();
    const uint32_t nodeCount = s ? s->nodes.Count() : 0;
    // Parents precede children, so one pass gives every world matrix: the same products, in the
    // same order, as DrScene::NodeWorldMatrix, without walking each node's ancestors again.
    for (uint32_t i = 0; i < nodeMatrices.Count(); ++i) {
        if (i >= nodeCount) {
            nodeMatrices[i] = Mat34::Identity();
            continue;
        }
        const DrSceneNode& node = s->nodes[i];
        nodeMatrices[i] = node.parent < i ? Mat34::Multiply(nodeMatrices[node.parent], node.local) : node.local;
    }
}
