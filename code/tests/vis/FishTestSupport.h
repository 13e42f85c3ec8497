// Fish fixtures: modelgen's skinned, animated fish as a COLLADA model with its ".ya" keyframes,
// a COLLADA box for obstacles and an OBJ box fish of known extents, written into the tank-world
// fixture's folder; prototypes of fish using them; helpers to place actors and find their aspects.
#pragma once
#include <string>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "../../tools/scenebake/BakedForms.h"
#include "BoxDaeSupport.h"
#include "TankWorldSupport.h"
#include "scene/render/DrAssetResource.h"
#include "vis/AspectMovementFish.h"

namespace vistest {

// The fish's spine: modelgen's joint chain has this many joints, named "joint0" upward.
const uint32_t kFishTestJoints = 5;

// Writes "/models/fish.dae" (skinned, animated) with "/models/fish.ya", "/models/rock.dae" (a 2-unit
// cube about its origin), "/models/slab.obj" (a box 4 long in x, 2 wide in y, 2 high in z, centred)
// and "/models/tall.obj" (the same 6 high) into the folder.
inline void WriteFishModels(TankWorldTest& test, const std::string& folder) {
    modelgen::DaeOptions options;
    options.skin = true;
    options.anim = true;
    options.joints = kFishTestJoints;
    options.skewAndLookat = false;
    modelgen::Model fish = modelgen::MakeFish();
    for (modelgen::Material& m : fish.materials)
        m.texture.clear();
    const std::string fishDae = modelgen::WriteDae(fish, options);
    std::ofstream(folder + "/models/fish.dae", std::ios::binary) << fishDae;
    std::ofstream(folder + "/models/rock.dae", std::ios::binary) << BoxDae(-1, -1, -1, 1, 1, 1);
    std::ofstream(folder + "/models/boxfish.dae", std::ios::binary) << BoxDae(0.5f, -1, -1, 3, 1, 1);
    std::ofstream(folder + "/models/slab.obj", std::ios::binary) << BoxObj(-2, -1, -1, 2, 1, 1);
    std::ofstream(folder + "/models/tall.obj", std::ios::binary) << BoxObj(-2, -1, -3, 2, 1, 3);
    // The keyframes of the fish's animations, baked as the game's tools bake them.
    SharedRef scene = DrAssetResource::LoadAsset(GetCurrentFsSystem(), String("/models/fish.dae"));
    SharedRef keys = scene ? scenebake::BakeKeyframes(scene) : SharedRef();
    ASSERT_TRUE(keys) << "the fish model has animations";
    const std::vector<uint8_t> bytes = scenebake::StoredBytes(*keys.As<DataObj>());
    std::ofstream(folder + "/models/fish.ya", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    (void)test;
}

// Prototypes: "guppy" (the animated fish), "slab" (box fish, unbound), "tall" (box fish 6 high),
// "boxfish" (a colliding box lying ahead of the fish's own origin),
// "bare" (a fish without a model), "rock" (a COLLADA box decoration).
inline const char* FishPrototypes() {
    return R"([
  {pid: "guppy", category: "population", asset: "/models/fish.dae",
   physio: {adult_length: 6, freeswim_length: 1, hatch_time: 24, hatch_length: 0.6, growth_t50: 48},
   aspects: [{type: "fish-movement", spinejoints: ["joint0", "joint1", "joint2", "joint3", "joint4"]}]},
  {pid: "slab", category: "population", asset: "/models/slab.obj", aspects: [{type: "fish-movement"}]},
  {pid: "tall", category: "population", asset: "/models/tall.obj", aspects: [{type: "fish-movement"}]},
  {pid: "bare", category: "population", aspects: [{type: "fish-movement"}]},
  {pid: "boxfish", category: "population", asset: "/models/boxfish.dae", aspects: [{type: "fish-movement"}]},
  {pid: "rock", category: "decoration", asset: "/models/rock.dae"}
])";
}

// The fish tests' world: the fish models and prototypes in place, worlds of 60 x 30 x 36 (width,
// depth, height) holding the inventory's items.
class FishWorldTest : public TankWorldTest {
protected:
    void SetUp() override {
        TankWorldTest::SetUp();
        WriteFishModels(*this, folder);
        state.SetPrototypes(FishPrototypes());
    }
    SharedRef World(const std::string& inventory, const std::string& ids) {
        state.SetInventory(inventory);
        return NewWorld("{id: 1, items: " + ids + ", dimensions: {width: 60, height: 36, depth: 30}}");
    }
};

// The fish aspect of an actor, or null.
inline AspectMovementFish* FishOf(const SharedRef& actor) {
    GameActor* a = actor.As<GameActor>();
    return a ? dynamic_cast<AspectMovementFish*>(a->FindAspect("AspectMovementFish")) : nullptr;
}

// Places the actor (position, orientation), refreshes its visual and bounds and files it again in
// its world's index.
inline void Place(const SharedRef& actor, const Vec3& p, const Quat& q = Quat{0, 0, 0, 1}) {
    GameActor& a = *actor.As<GameActor>();
    a.SetPose(p, q);
    a.PlaceVisual();
    a.UpdateBounds();
    if (a.world)
        a.world->index.UpdateItem(actor);
}

// The quaternion of a turn by angle (radians) about a unit axis.
inline Quat AxisAngle(const Vec3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

}  // namespace vistest
