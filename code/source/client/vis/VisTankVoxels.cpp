// VisTank's voxel shadows: its actors splatted into a voxel grid.
#include "core/String.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrSceneInstance.h"
#include "vis/GameActor.h"
#include "vis/VisTank.h"
#include "vis/VisVoxelGrid.h"

// Rebuilds the grid from zero, so it holds only the actors found by this call. With restingOnly
// set, an actor carrying kSceneActorActive is left out, as is one without a visual.
void VisTank::Voxelize(VisVoxelGrid& grid, bool restingOnly) {
    grid.Clear();
    // Leaves let light through tinted green; everything else shadows fully.
    const Vec3 plantTint{0.1f, 0.3f, 0.03f}, noTint{0.0f, 0.0f, 0.0f};
    for (SharedRef& ref : actors) {
        GameActor* actor = ref.As<GameActor>();
        if (!actor || (restingOnly && (actor->flags & kSceneActorActive)))
            continue;
        const SharedObj* visual = actor->visual.Get();
        if (!visual)
            continue;
        const Vec3& tint = actor->FindAspect("AspectAnimationPlant") ? plantTint : noTint;
        // Differs is false for equal names, so the negated tests pick the type that makes each
        // static_cast valid. A visual of another type adds nothing to the grid.
        const StringView type = visual->TypeName();
        if (!type.Differs("DrMeshInstance"))
            grid.VoxelizeMeshInstance(*static_cast<const DrMeshInstance*>(visual), tint);
        else if (!type.Differs("DrSceneInstance"))
            grid.VoxelizeSceneInstance(*static_cast<const DrSceneInstance*>(visual), tint);
    }
}
