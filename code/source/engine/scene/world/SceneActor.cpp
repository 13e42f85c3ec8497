// SceneActor: activation through the world's layer lists or its deferred commands, bounds from
// the visual, and the visual's proxies.
#include "scene/world/SceneActor.h"

#include <cmath>

#include "scene/render/DrInstance.h"
#include "scene/world/SceneWorld.h"

// Keeps an actor's place in its world: the active bit, the entry in a layer list and the world
// bounds. Activate and Deactivate change the list at once only while the world's nesting counter
// is zero; otherwise they queue a command holding a reference, and the world calls them again when
// its update ends. UpdateBounds has to run again after the visual's matrix or local box changes,
// because the box and radius stored here are computed copies.
SceneActor::SceneActor()
    : world(nullptr),
      flags(0),
      layer(0),
      bounds{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}},
      radius(0.0f) {}

SceneActor::~SceneActor() = default;

StringView SceneActor::TypeName() const {
    return "SceneActor";
}

void SceneActor::Activate() {
    if (!world || (flags & kSceneActorActive) || layer >= kSceneLayerCount)
        return;
    if (world->nesting != 0) {
        // The active bit stays as it is here, so two requests in one update queue two commands; on
        // replay the second finds the bit set and returns.
        world->commands.Append(SceneWorldCommand{kSceneWorldActivate, 0, SharedRef(this)});
        return;
    }
    flags |= kSceneActorActive;
    world->layers[layer].Append(SharedRef(this));
}

bool SceneActor::Deactivate() {
    if (!world || layer >= kSceneLayerCount)
        return false;
    if (world->nesting != 0) {
        world->commands.Append(SceneWorldCommand{kSceneWorldDeactivate, 0, SharedRef(this)});
        return false;
    }
    Array<SharedRef>& list = world->layers[layer];
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i].Get() != this)
            continue;
        // The list's reference may be the last one: keep the actor alive until the bit is cleared.
        SharedRef self(this);
        list.Erase(i, 1);
        flags &= ~kSceneActorActive;
        return true;
    }
    return false;
}

void SceneActor::UpdateBounds() {
    const DrInstance* instance = dynamic_cast<const DrInstance*>(visual.Get());
    if (!instance)
        return;
    const Box3& local = instance->bounds;
    if (!(local.min.x <= local.max.x && local.min.y <= local.max.y && local.min.z <= local.max.z)) {
        // The inverted box would transform into one every query finds, and its diagonal overflows.
        bounds = Box3{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                      {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
        radius = 0.0f;
        return;
    }
    bounds = Box3::Transform(instance->matrix, local);
    const Vec3 d = local.max - local.min;
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        // A column's length is the scale along that local axis, and the largest one covers uneven
        // scaling. A 2 by 2 by 1 box has diagonal 3, so scales 1, 1 and 2 give radius 0.5 * 3 * 2
        // = 3.
        const float length = std::sqrt(Vec3::LengthSquared(instance->matrix.linear.Column(c)));
        largest = length > largest ? length : largest;
    }
    radius = 0.5f * std::sqrt(Vec3::LengthSquared(d)) * largest;
}

bool SceneActor::GetProxyGeometry(Array<DrProxyRecord>& list, const Mat34& transform) const {
    const DrScene* scene = SceneOfVisual(visual);
    if (!scene)
        return false;
    scene->CollectProxies(list, transform);
    return true;
}

const DrScene* SceneOfVisual(const SharedRef& visual) {
    // A DrInstance with another type name gives null here, before any cast.
    if (!visual || visual->TypeName().Compare("DrSceneInstance") != 0)
        return nullptr;
    DrInstance* instance = dynamic_cast<DrInstance*>(visual.Get());
    return instance ? dynamic_cast<const DrScene*>(instance->GetAsset()) : nullptr;
}
