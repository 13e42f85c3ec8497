// GameActorView: what the game state calls on one actor of the open tank (the tank presentation's
// game actor with its physics body), filled in by the tank presentation.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"

class SharedObj;

// The physics state of an actor that the game reads or writes.
struct GameActorPhysics {
    bool dynamic = false;             // moved by the physics world
    bool contact = false;             // found touching something by the last physics step
    Vec3 velocity = {0.0f, 0.0f, 0.0f};
    Vec3 previousVelocity = {0.0f, 0.0f, 0.0f};   // the copy the physics keeps from the previous step
};

// One actor of the open tank: the item it shows, its box, its aspects and its physics body. Owned
// by its tank view; pointers to it are valid while it is in the view.
class GameActorView {
public:
    virtual ~GameActorView() = default;

    // The counted object the actor is, which references keep alive; null for an actor its tank
    // owns outright.
    virtual SharedObj* Counted() { return nullptr; }

    // The inventory id of the item it shows.
    virtual int32_t ItemId() const = 0;
    // The bounding box in world space.
    virtual Box3 Bounds() const = 0;
    // The prototype's category: 1 population (fish), 2 vegetation, others decoration and hardware.
    virtual int32_t Category() const = 0;
    // True for actors the physics never moves (set at creation, for plants and hardware).
    virtual bool IsStatic() const = 0;
    // True when the actor has an aspect of that type name.
    virtual bool HasAspect(StringView typeName) const = 0;
    // The forward axis of its movement aspect in the actor's frame; x for actors without one.
    virtual Vec3 ForwardAxis() const { return {1.0f, 0.0f, 0.0f}; }
    // Spawns count bubbles in the actor's box with radii between the two limits.
    virtual void EmitBubbles(uint32_t count, float minimumRadius, float maximumRadius) = 0;
    // Writes the placement into the item's "position" object ("x", "y", "z", "r", "i", "j", "k",
    // "fixed").
    virtual void StorePosition(JsonValue& item) = 0;
    // Position and orientation.
    virtual Vec3 Position() const = 0;
    virtual Quat Orientation() const = 0;
    virtual void SetPose(const Vec3& position, const Quat& orientation) = 0;
    // Sets the linear velocity (through the actor's first aspect).
    virtual void SetVelocity(const Vec3& velocity) = 0;
    // The physics body's flags and velocities, for reading and writing.
    virtual GameActorPhysics& Physics() = 0;
    // Puts the actor back into its world's layer list, or takes it out (queued while the world updates).
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // Flags kept with the actor: fixated in place, held by the editor's drag, placement drag.
    virtual bool& Fixated() = 0;
    virtual bool& Held() = 0;
    virtual bool& PlacementDrag() = 0;
};
