// SceneActor: a member of a scene world, living in one of its layers with a visual and world
// bounds; the derived class advances it around the physics step.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "scene/render/DrScene.h"

class SceneWorld;

// Bit of SceneActor::flags: the actor is in its layer's list.
const uint32_t kSceneActorActive = 1;
// A world has this many layers; an actor of a higher layer is never listed.
const uint32_t kSceneLayerCount = 16;

class SceneActor : public SharedObj {
public:
    // Outside any world, inactive, layer 0, no visual, empty bounds, radius 0.
    SceneActor();
    // Releases the visual.
    ~SceneActor() override;

    // "SceneActor".
    StringView TypeName() const override;
    // Integrates half a frame; called before and after each physics step while active.
    virtual void Advance(float dt) = 0;
    // The frame's own work, right after the first Advance; false deactivates the actor.
    virtual bool Simulate(float dt) = 0;

    // Sets the active bit and lists the actor in its layer, or queues that while the world
    // updates. Nothing without a world, when already active, or for a layer beyond the sixteen.
    void Activate();
    // Takes the actor out of its layer's list and clears the active bit (true when it was listed),
    // or queues that while the world updates (false). False without a world or for a layer
    // beyond the sixteen.
    bool Deactivate();
    // World bounds and radius from the visual's local box and matrix; nothing without a visual; an
    // empty local box gives empty bounds and radius 0.
    void UpdateBounds();
    // Appends {tree, world matrix} for the proxies of the visual's visible subscene under
    // transform; false when the visual is not a scene instance.
    bool GetProxyGeometry(Array<DrProxyRecord>& list, const Mat34& transform) const;

    SceneWorld* world;   // not counted; set once by SceneWorld::AddActor
    uint32_t flags;
    uint32_t layer;
    SharedRef visual;    // a DrInstance; physics needs a DrSceneInstance
    Box3 bounds;
    float radius;
};

// The scene of a visual that is a "DrSceneInstance", or null.
const DrScene* SceneOfVisual(const SharedRef& visual);
