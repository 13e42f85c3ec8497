// SceneWorld: the container of scene actors: ids, sixteen layer lists, a loose octree, and the
// two-phase update whose requests are queued and replayed when the outermost update ends.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/HashMap.h"
#include "scene/geo/GeoLooseTreeTemplate.h"
#include "scene/world/SceneActor.h"

class DrRenderQueue;
class SceneDebugCanvas;

// What the octree reads of an actor.
struct SceneActorTreeTraits {
    static Box3 Bounds(const SceneActor& actor) { return actor.bounds; }
    static float Radius(const SceneActor& actor) { return actor.radius; }
    static bool HasVisual(const SceneActor& actor) { return bool(actor.visual); }
    // The visual's own ray test.
    static HitFraction Raycast(const SceneActor& actor, const Segment& ray, float coneCos, uint8_t twoSided);
};

typedef GeoLooseTreeTemplate<SceneActor, SceneActorTreeTraits> SceneActorTree;

// Actor ids: a node keeps the whole 64-bit id and hashes by its low 32 bits.
struct SceneActorIdTraits {
    static uint32_t Hash(uint64_t key, const void*) { return uint32_t(key); }
    static bool Equals(uint64_t stored, uint64_t probe, const void*) { return stored == probe; }
    static void Assign(uint64_t& stored, uint64_t key) { stored = key; }
};

// Deferred requests, replayed in order.
const uint32_t kSceneWorldClear = 0;
const uint32_t kSceneWorldActivate = 1;
const uint32_t kSceneWorldDeactivate = 2;
const uint32_t kSceneWorldAdd = 3;
const uint32_t kSceneWorldRemove = 4;

struct SceneWorldCommand {
    uint32_t command;
    uint64_t id;
    SharedRef actor;
};

class SceneWorld : public DataObj {
public:
    // Empty, the index over levels -4 to 20, not updating.
    SceneWorld();
    // Releases the commands, the layers, the query list, the index and the map, in that order.
    ~SceneWorld() override;
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    // "SceneWorld".
    StringView TypeName() const override;
    // Empties the map, index, query list, layers and commands (queued while updating); the actors'
    // world and flags stay.
    void Clear() override;
    // Draws the world's actors into the queue.
    virtual void Render(DrRenderQueue* queue) = 0;

    // Takes an actor without a world under id and activates it (queued while updating); an id in
    // use gets the new actor. An actor that already has a world is ignored.
    void AddActor(uint64_t id, SharedRef actor);
    // Takes the actor of id out of the map, the index and its layer (queued while updating).
    void RemoveActor(uint64_t id);
    // The actor of id with a reference for the caller, or null; also while updating.
    SharedRef FindActor(uint64_t id) const;
    // First half: advances, re-files and simulates every listed actor; opens an update.
    void BeginUpdate(float dt);
    // Second half: advances and re-files every listed actor, drops the inactive ones, collects the
    // index's garbage; when the outermost update ends, replays the queued requests.
    void EndUpdate(float dt);
    // Draws the proxies of every actor in the canvas's view.
    void DebugDrawWireframes(SceneDebugCanvas& canvas);

    HashMap<uint64_t, SharedRef, SceneActorIdTraits> actorsById;
    SceneActorTree index;
    Array<SharedRef> queryList;
    Array<SharedRef> layers[kSceneLayerCount];
    Array<SceneWorldCommand> commands;
    int32_t nesting;

private:
    // Runs the queued requests on a detached list, so a replayed Clear cannot cut it short.
    void ReplayCommands();
};
