// Box bodies for headless physics runs (physscene and the solver benchmark): a rigid body advanced
// as the game advances its actors, a world that draws nothing, and a one-node scene over a side-2
// box proxy.
#pragma once
#include <cmath>

#include "scene/render/DrInstance.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"
#include "scene/world/PhysActor.h"
#include "scene/world/SceneWorld.h"

namespace physscene {

// A box body advanced as the game advances its actors: half a frame of velocity per call, the
// orientation turned about the centre of mass and renormalised.
class Body : public PhysActor {
public:
    void Advance(float dt) override {
        const float h = 0.5f * dt;
        const Vec3 com = position + Mat3::MultiplyVec3(rotation, centreOfMass * scale);
        const Quat w{angularVelocity.x, angularVelocity.y, angularVelocity.z, 0.0f};
        const Quat dq = Quat::Multiply(w, orientation);
        Quat q{orientation.x + 0.5f * h * dq.x, orientation.y + 0.5f * h * dq.y, orientation.z + 0.5f * h * dq.z,
               orientation.w + 0.5f * h * dq.w};
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        orientation = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
        rotation = Quat::ToMat3(orientation);
        position = com + velocity * h - Mat3::MultiplyVec3(rotation, centreOfMass * scale);
        Place();
    }
    bool Simulate(float) override { return true; }
    void Place() {
        Mat34 placement{rotation, position};
        for (float& x : placement.linear.m)
            x *= scale;
        proxyTransform = placement;
        visual.As<DrInstance>()->matrix = placement;
        UpdateBounds();
    }
};

class Tank : public SceneWorld {
public:
    void Render(DrRenderQueue*) override {}
};

// A side-2 box proxy around the origin, outward-wound.
inline SharedRef BoxScene() {
    SharedRef proxyRef(new DrProxyGeometry());
    DrProxyGeometry* proxy = proxyRef.As<DrProxyGeometry>();
    for (int k = 0; k < 8; ++k)
        proxy->vertices.Append(Vec4{k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1.0f});
    const uint32_t faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    for (uint32_t i : faces)
        proxy->indices.Append(i);
    proxy->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    proxy->ComputeEdgeFlags();
    proxy->BuildTree();
    SharedRef sceneRef(new DrScene());
    DrScene* scene = sceneRef.As<DrScene>();
    scene->proxies.Append(proxyRef);
    scene->nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Mat34::Identity()});
    scene->drawRanges.Append(0);
    scene->drawRanges.Append(0);
    scene->proxyRanges.Append(0);
    scene->proxyRanges.Append(1);
    scene->proxyItems.Append(DrSceneItem{kSceneItem_Proxy, 0, kSceneNoIndex, 0});
    scene->bounds = proxy->bounds;
    return sceneRef;
}

}  // namespace physscene
