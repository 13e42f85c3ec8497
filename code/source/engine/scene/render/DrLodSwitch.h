// DrLodSwitch and DrLodSwitchInstance: one model at several levels of detail, each drawn or hit
// when the model's projected size calls for it.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrInstance.h"

// Tags: 00 is written, 61 is read as well; 01 is handed to a switch but reads as an empty one.
const uint32_t kLodSwitchTag = 0xD6105600;
const uint32_t kLodSwitchTag_Empty = 0xD6105601;
const uint32_t kLodSwitchTag_Old = 0xD610D561;

// One level: an instance of the level's asset (null for a level that could not be read) and its
// size; the first level is the most detailed.
struct DrLodLevel {
    SharedRef instance;   // DrSceneInstance or DrMeshInstance
    float size;
};

class DrLodSwitch : public DrAsset {
public:
    // No levels, bounds all 0.
    DrLodSwitch();
    // Releases the levels.
    ~DrLodSwitch() override;
    DrLodSwitch(const DrLodSwitch&) = delete;
    DrLodSwitch& operator=(const DrLodSwitch&) = delete;

    // "DrLodSwitch".
    StringView TypeName() const override;
    // Empty bounds, no levels.
    void Clear() override;
    // Clear, then the stored form. Another tag reads nothing (true). Levels are read while their
    // tags name a scene or a mesh; an unknown tag ends them with one null level standing for the
    // rest. False when the form ends early or a level's own reader refuses it (the levels read
    // before stay).
    bool Read(SharedRef stream) override;
    // The 0xD6105600 form; a null last level is written as a zero tag and its size. A switch that
    // would not read back with all its levels (a level whose asset writes nothing, a null level
    // before the last) writes nothing and logs an error.
    void Write(SharedRef stream) override;
    // A new DrLodSwitchInstance holding the switch.
    DrInstance* CreateInstance() override;
    // False; nothing is refreshed.
    bool RefreshMaterial(GrDevice* device, uint32_t sourceIndex) override;
    // Nothing; the path is released.
    void ResolveTexturePaths(String path) override;
    // Null: switches are not copied.
    DrAsset* Clone() override;
    // 0.
    uint32_t MaterialCount() const override;
    // The shared empty record.
    const DtMaterialRecord& Material(uint32_t i) const override;

    // The level to use for a model of scale s at distance d: the most detailed non-null level
    // when d is not positive or the first size is 0 or not finite; -1 when none is taken.
    int32_t ChooseLevel(double s, double d) const;

    // The factory's creator of "DrLodSwitch".
    static DataObj* Creator();

    Array<DrLodLevel> levels;
    Box3 bounds;
};

// Places a switch: every draw and ray cast picks a level by the projected size and forwards to
// an instance of that level's asset. Each switch instance has level instances of its own, so
// switch instances drawn on different threads share no writable state.
class DrLodSwitchInstance : public DrInstance {
public:
    // Takes the reference (consumed; null allowed); the switch's bounds or the empty box; one
    // instance per level of the switch's assets (null where the level is null).
    explicit DrLodSwitchInstance(SharedRef switchRef);
    // Releases the switch and the level instances.
    ~DrLodSwitchInstance() override;

    // "DrLodSwitchInstance".
    StringView TypeName() const override;
    // The chosen level drawn with this instance's matrix, the distance being the queue's depth
    // plane at the instance's position.
    void Draw(DrRenderQueue* queue) override;
    // The switch, or null.
    DrAsset* GetAsset() override;
    // The chosen level's hit, the distance being the position's along the segment's direction;
    // {0, 0} without a level or for a zero direction.
    HitFraction Raycast(const Segment& segment, float coneCos, uint32_t twoSided) override;

    SharedRef lodSwitch;              // DrLodSwitch
    Array<SharedRef> levelInstances;  // one per level of the switch

private:
    DrInstance* Choose(double distance);
};
