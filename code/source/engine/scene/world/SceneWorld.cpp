// SceneWorld: actor ownership by id, layer lists, the octree, the two-phase update with its
// deferred requests, and the proxy wireframes of the actors in view.
#include "scene/world/SceneWorld.h"

#include <utility>

#include "scene/geo/GeoLooseTreeTemplateImpl.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrSceneInstance.h"
#include "scene/world/SceneDebugCanvas.h"

// Holds actors through an id map, layer lists and a loose octree, and moves them in two halves
// around whatever the caller runs between BeginUpdate and EndUpdate. BeginUpdate raises nesting;
// while it is above zero, AddActor, RemoveActor, Clear and the actors' Activate and Deactivate
// only queue commands, so the lists are not changed under the walk. The outermost EndUpdate brings
// nesting back to zero and replays the queue in order. AddActor does not touch the octree; the
// update halves hand it the actors found in the layer lists.
HitFraction SceneActorTreeTraits::Raycast(const SceneActor& actor, const Segment& ray, float coneCos,
                                          uint8_t twoSided) {
    DrInstance* instance = dynamic_cast<DrInstance*>(actor.visual.Get());
    return instance ? instance->Raycast(ray, coneCos, twoSided) : HitFraction{0, 0};
}

template class GeoLooseTreeTemplate<SceneActor, SceneActorTreeTraits>;

SceneWorld::SceneWorld() : nesting(0) {
    index.Init(-4, 20);
}

SceneWorld::~SceneWorld() {
    commands.Clear();
    for (Array<SharedRef>& list : layers)
        list.Clear();
    queryList.Clear();
    index.Clear();
    actorsById.Clear();
}

StringView SceneWorld::TypeName() const {
    return "SceneWorld";
}

void SceneWorld::Clear() {
    if (nesting != 0) {
        commands.Append(SceneWorldCommand{kSceneWorldClear, 0, SharedRef()});
        return;
    }
    actorsById.Clear();
    index.Clear();
    queryList.Clear();
    for (Array<SharedRef>& list : layers)
        list.Clear();
    commands.Clear();
}

void SceneWorld::AddActor(uint64_t id, SharedRef actor) {
    if (nesting != 0) {
        commands.Append(SceneWorldCommand{kSceneWorldAdd, id, std::move(actor)});
        return;
    }
    SceneActor* a = actor.As<SceneActor>();
    if (!a || a->world)
        return;
    // The world has to be set before Activate, which returns at once for an actor without one.
    a->world = this;
    a->Activate();
    actorsById.InsertOrAssign(id, actor);
}

void SceneWorld::RemoveActor(uint64_t id) {
    if (nesting != 0) {
        commands.Append(SceneWorldCommand{kSceneWorldRemove, id, SharedRef()});
        return;
    }
    SharedRef* found = actorsById.FindValue(id);
    if (!found)
        return;
    // A reference of its own keeps the actor alive: the map entry that found points to goes away
    // on the next line, and the index and the layer give up theirs after it.
    const SharedRef actor = *found;
    actorsById.Remove(id);
    index.RemoveItem(actor);
    queryList.Clear();
    actor.As<SceneActor>()->Deactivate();
}

SharedRef SceneWorld::FindActor(uint64_t id) const {
    const SharedRef* found = actorsById.FindValue(id);
    return found ? *found : SharedRef();
}

void SceneWorld::BeginUpdate(float dt) {
    ++nesting;
    for (Array<SharedRef>& list : layers)
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const SharedRef ref = list[i];
            SceneActor* actor = ref.As<SceneActor>();
            actor->Advance(dt);
            index.UpdateItem(ref);
            // Only the bit is cleared. The actor stays in the list, so the positions in this walk
            // hold, and it still gets its second Advance before EndUpdate drops it.
            if (!actor->Simulate(dt))
                actor->flags &= ~kSceneActorActive;
        }
}

void SceneWorld::EndUpdate(float dt) {
    for (Array<SharedRef>& list : layers) {
        // Packs the list in place: kept never passes i, so no unread entry is overwritten. With A,
        // B, C and B inactive, C is copied to slot 1 and the list is cut to 2. A dropped actor
        // stays in the id map and can be activated again.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const SharedRef ref = list[i];
            SceneActor* actor = ref.As<SceneActor>();
            actor->Advance(dt);
            index.UpdateItem(ref);
            if (actor->flags & kSceneActorActive) {
                if (kept != i)
                    list[kept] = ref;
                ++kept;
            }
        }
        list.Resize(kept);
    }
    // An end without a begin does not open an update that never ends.
    if (nesting > 0)
        --nesting;
    index.CollectGarbage(dt * 0.001f);
    // After two nested begins the first end leaves nesting at 1 and the queue waits for the
    // second.
    if (nesting == 0 && commands.Count() != 0)
        ReplayCommands();
}

// Runs with nesting at zero, so each call below acts at once instead of queuing itself again.
// Order matters: an add followed by a remove of the same id leaves no actor under that id.
void SceneWorld::ReplayCommands() {
    Array<SceneWorldCommand> pending;
    pending.Swap(commands);
    for (SceneWorldCommand& c : pending) {
        switch (c.command) {
        case kSceneWorldClear:
            Clear();
            break;
        case kSceneWorldActivate:
            // The actor needs no null test here, as Activate and Deactivate queue a reference to
            // themselves.
            c.actor.As<SceneActor>()->Activate();
            break;
        case kSceneWorldDeactivate:
            c.actor.As<SceneActor>()->Deactivate();
            break;
        case kSceneWorldAdd:
            AddActor(c.id, std::move(c.actor));
            break;
        case kSceneWorldRemove:
            RemoveActor(c.id);
            break;
        }
    }
}

void SceneWorld::DebugDrawWireframes(SceneDebugCanvas& canvas) {
    const Mat4 M = canvas.ViewProjection();
    // Row r of the column-major matrix is (m[r], m[4 + r], m[8 + r], m[12 + r]).
    auto row = [&](int r) { return Vec4{M.m[r], M.m[4 + r], M.m[8 + r], M.m[12 + r]}; };
    const Vec4 w = row(3);
    Vec4 planes[6];
    for (int r = 0; r < 3; ++r) {
        const Vec4 a = row(r);
        // A point is in view when -w <= x <= w, and likewise for y and z, which gives the two
        // planes w + x >= 0 and w - x >= 0. Row 1 fills planes 2 and 3. The planes are not
        // normalised.
        planes[2 * r] = Vec4{w.x + a.x, w.y + a.y, w.z + a.z, w.w + a.w};
        planes[2 * r + 1] = Vec4{w.x - a.x, w.y - a.y, w.z - a.z, w.w - a.w};
    }
    queryList.Clear();
    index.QueryPlanes(queryList, planes, 6);
    const Vec4 color{0.03f, 0.99f, 0.3f, 1.0f};
    Array<Mat4> joints;
    Array<Vec4> deformed;
    for (const SharedRef& ref : queryList) {
        const SceneActor* actor = ref.As<SceneActor>();
        const DrScene* scene = SceneOfVisual(actor->visual);
        if (!scene)
            continue;
        const DrSceneInstance* instance = actor->visual.As<DrSceneInstance>();
        scene->WalkProxies(instance->matrix, [&](const Mat34& world, const DrProxyGeometry& proxy,
                                                 const DrSkinController* skin) {
            const Vec4* positions = nullptr;
            uint32_t positionCount = 0;
            // Deformed positions stand in for the proxy's only when there is one per vertex.
            if (skin && skin->positions.Count() == proxy.vertices.Count()) {
                joints.Resize(skin->jointNodes.Count());
                const uint32_t n = instance->ComputeJointMatrices(joints.Data(), joints.Count(), *skin);
                deformed.Resize(skin->positions.Count());
                skin->Deform(deformed.Data(), joints.Data(), n, false, nullptr, 0);
                positions = deformed.Data();
                positionCount = deformed.Count();
            }
            // Three indices make a triangle, so 36 indices draw 12.
            canvas.DrawMeshWireframe(&proxy, world, color, positions, positionCount, 0, proxy.indices.Count() / 3,
                                     nullptr, 0);
        });
    }
    // Drops the references the query collected, so the list does not keep actors alive until the
    // next query.
    queryList.Clear();
}
