// A tank world's actors splatted into a voxel grid: resting-only skips the active actors, and
// plants splat their translucent leaves tinted.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TankWorldSupport.h"
#include "image/GrFormat.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"
#include "vis/Aspect.h"
#include "vis/VisVoxelGrid.h"

using namespace vistest;

namespace {

const char* kPrototypes = R"([
  {pid: "rock", category: "decoration", asset: "/models/rock.obj"},
  {pid: "plant", category: "vegetation", asset: "/models/leaf.obj"}
])";

// A box from -1 to 1 across and 0 to 2 up with a normal per face: positions with normals are
// stored as three floats, which the splat reads (a lone position takes four).
std::string BoxWithNormals() {
    std::string obj = BoxObj(-1, -1, 0, 1, 1, 2);
    obj = obj.substr(0, obj.find("f "));
    obj += "vn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 1 0 0\nvn 0 0 -1\nvn -1 0 0\n";
    obj += "f 1//1 2//1 3//1 4//1\nf 5//2 8//2 7//2 6//2\nf 1//3 5//3 6//3 2//3\n"
           "f 2//4 6//4 7//4 3//4\nf 3//5 7//5 8//5 4//5\nf 5//6 1//6 4//6 8//6\n";
    return obj;
}

// Stands in for the plant animation: the tank only asks for an aspect of this name.
class PlantStandIn : public Aspect {
public:
    using Aspect::Aspect;
    StringView TypeName() const override { return "AspectAnimationPlant"; }
};

// Counts of touched voxels left and right of the middle, and of those whose colour is not grey.
struct Seen {
    uint32_t left = 0, right = 0, tintedRight = 0;
};
Seen Look(const VisVoxelGrid& grid) {
    Seen seen;
    for (uint32_t z = 0; z < grid.cellsZ; ++z)
        for (uint32_t y = 0; y < grid.cellsY; ++y)
            for (uint32_t x = 0; x < grid.cellsX; ++x) {
                const uint8_t* v = grid.bytes.Data() + ((size_t(z) * grid.cellsY + y) * grid.cellsX + x) * 3;
                if ((v[0] | v[1] | v[2]) == 0)
                    continue;
                if (x < grid.cellsX / 2) {
                    seen.left++;
                } else {
                    seen.right++;
                    seen.tintedRight += v[0] != v[1] || v[1] != v[2];
                }
            }
    return seen;
}

// Every material of the actor's asset, whatever kind of asset it is.
void MakeLeaves(GameActor& actor) {
    DrInstance* visual = actor.visual.As<DrInstance>();
    ASSERT_TRUE(visual);
    DrAsset* asset = visual->GetAsset();
    Array<SharedRef>* materials = nullptr;
    if (auto* mesh = dynamic_cast<DrMesh*>(asset))
        materials = &mesh->materials;
    else if (auto* scene = dynamic_cast<DrScene*>(asset))
        materials = &scene->materials;
    ASSERT_TRUE(materials && materials->Count() > 0);
    for (SharedRef& ref : *materials) {
        auto* material = dynamic_cast<DrBasicMaterial*>(ref.Get());
        ASSERT_TRUE(material);
        material->flags |= kMatFlag_Translucent;
        material->auxColor.w = 1.0f;
    }
}

}  // namespace

TEST_F(TankWorldTest, VoxelizeSkipsActiveActorsWhenRestingOnlyAndTintsPlants) {
    Put("/models/rock.obj", BoxWithNormals());
    Put("/models/leaf.obj", BoxWithNormals());
    state.SetPrototypes(kPrototypes);
    state.SetInventory(R"([{id: 1, pid: "rock", position: {x: -15, y: 15, z: 10}},
                           {id: 2, pid: "plant", position: {x: 15, y: 15, z: 10}}])");
    SharedRef world = NewWorld("{id: 1, items: [1, 2], dimensions: {width: 60, height: 40, depth: 30}}");
    VisTank& tank = *world.As<VisTank>();
    ASSERT_EQ(tank.ActorCount(), 2u);
    GameActor& rock = *tank.ActorAt(0).As<GameActor>();
    GameActor& plant = *tank.ActorAt(1).As<GameActor>();
    MakeLeaves(plant);

    VisVoxelGrid grid;
    grid.Init(64, 32, 32, kLayout_RGB);
    Mat34 toCells = Mat34::Identity();
    toCells.linear.At(0, 0) = 64.0f / 60.0f;
    toCells.linear.At(1, 1) = 32.0f / 30.0f;
    toCells.linear.At(2, 2) = 32.0f / 40.0f;
    toCells.translation = Vec3{32, 0, 0};
    grid.transform = toCells;

    rock.Deactivate();
    plant.Deactivate();
    std::memset(grid.bytes.Data(), 0x11, grid.bytes.Count());
    tank.Voxelize(grid, true);
    const Seen both = Look(grid);
    EXPECT_GT(both.left, 0u) << "the rock";
    EXPECT_GT(both.right, 0u) << "the leaf";
    EXPECT_EQ(both.tintedRight, 0u) << "without the plant aspect the leaf is no plant";

    plant.aspects.Append(SharedRef(new PlantStandIn(&plant)));
    rock.Activate();
    ASSERT_TRUE(rock.flags & kSceneActorActive);
    tank.Voxelize(grid, true);
    Seen resting = Look(grid);
    EXPECT_EQ(resting.left, 0u) << "the active rock is left out, and the grid cleared first";
    EXPECT_EQ(resting.right, both.right);
    EXPECT_GT(resting.tintedRight, 0u) << "the leaf lets green through";

    tank.Voxelize(grid, false);
    const Seen all = Look(grid);
    EXPECT_EQ(all.left, both.left);
    EXPECT_EQ(all.right, both.right);
}
