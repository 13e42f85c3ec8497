// GameActor: one inventory item placed in the shown tank, a rigid body with the item's condition,
// a visual of its prototype's render asset and its aspects; writes its placement back every frame.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "game/GameActorView.h"
#include "scene/world/PhysActor.h"

class Aspect;
class VisTank;

// Category codes of the prototype's "category".
const int32_t kActorCategory_None = 0;
const int32_t kActorCategory_Population = 1;
const int32_t kActorCategory_Vegetation = 2;
const int32_t kActorCategory_Decoration = 3;
const int32_t kActorCategory_Medication = 4;
const int32_t kActorCategory_Hardware = 5;

// Bubbles one EmitBubbles call spawns at most: the particle pool's size.
const uint32_t kActorMaxBubbles = 16384;

class GameActor : public PhysActor, public GameActorView {
public:
    // A new actor with its aspects (count 0: the caller takes the first reference); tank gives the
    // floor the ground choice covers and may be null (a 1 x 1 floor).
    static GameActor* Create(const JsonValue& item, const VisTank* tank);
    // Builds the actor from the item and its prototype; only Create calls it.
    GameActor(const JsonValue& item, const VisTank* tank);
    // Releases the aspects in list order, then the asset, the pid and the visual.
    ~GameActor() override;

    // "GameActor".
    StringView TypeName() const override;
    // The actor itself: references to it keep it alive.
    SharedObj* Counted() override { return this; }
    // Half a frame: static actors only refresh the rotation; others move by dt/2 of velocity and
    // turn by |ω|·dt/2 about the centre of mass. Then the visual and body transforms and the bounds.
    void Advance(float dt) override;
    // Re-reads age, stress and health, runs every aspect, writes the placement back; true keeps the
    // actor active.
    bool Simulate(float dt) override;
    // True for decoration and hardware.
    bool CollidesWith(PhysActor* other) override;

    // The first aspect of that type name, uncounted, or null.
    Aspect* FindAspect(StringView name) const;
    // Spawns up to count bubbles (at most kActorMaxBubbles) from the actor's box into its world's
    // particles; nothing outside a world or for radii not above 0 or not finite.
    void EmitBubbles(uint32_t count, float radiusMin, float radiusMax) override;
    // Replaces the record's "position" by the eight doubles "x", "y", "z", "r", "i", "j", "k",
    // "fixed"; nothing for the shared nil or a record that is not an object.
    void StorePosition(JsonValue& record) override;
    // Aspect::Detach of every aspect in list order.
    void DetachAspects();
    // The render asset's resource, or null.
    SharedObj* AssetResource() const { return asset.Get(); }

    // The game's view of the actor.
    int32_t ItemId() const override { return itemId; }
    Box3 Bounds() const override { return bounds; }
    int32_t Category() const override { return category; }
    bool IsStatic() const override { return isStatic; }
    bool HasAspect(StringView typeName) const override { return FindAspect(typeName) != nullptr; }
    Vec3 Position() const override { return position; }
    Quat Orientation() const override { return orientation; }
    // Sets position and orientation and refreshes the rotation.
    void SetPose(const Vec3& p, const Quat& q) override;
    // The fish aspect's forward axis; x without one.
    Vec3 ForwardAxis() const override;
    // Through the first aspect when there is one.
    void SetVelocity(const Vec3& v) override;
    // A mirror of the body's flags and velocities; what the game writes into it reaches the body
    // at the next Advance or Simulate.
    GameActorPhysics& Physics() override;
    void Activate() override { SceneActor::Activate(); }
    void Deactivate() override { SceneActor::Deactivate(); }
    bool& Fixated() override { return fixed; }
    bool& Held() override { return dropped; }
    bool& PlacementDrag() override { return placementDrag; }

    // Recomputes the rotation from the orientation, bringing the orientation back to unit length
    // first when its squared length has left [0.999, 1.001].
    void RefreshRotation();
    // Visual matrix and body transform from the rotation, the scales and the position.
    void PlaceVisual();

    int32_t itemId;
    String pid;
    int32_t category;
    SharedRef asset;                // DrAssetResource
    Array<SharedRef> aspects;       // Aspect
    bool isStatic;
    bool fixed;
    float age;
    float dna;
    float stress;
    float health;
    bool male;
    bool dropped;
    bool placementDrag = false;
    // The inventory load the actor was built against: positions are written back only while it
    // is still the one loaded.
    uint32_t inventoryGeneration;

private:
    // Copies what the game wrote into the physics mirror onto the body.
    void TakePhysicsWrites();

    GameActorPhysics physicsMirror;
    GameActorPhysics physicsHanded;
};

// The generator of GameActor::EmitBubbles (main thread only).
extern uint32_t g_bubbleRandom;
