// GameTankView: what the game state calls on the open tank's view (at most one exists), filled in
// by the tank presentation.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"

class DrRenderQueue;
class GameActorView;
class PhysSolver;
class TankSim;

// The open tank: its size, its actors, its layout snapshot, particles and water ripples.
class GameTankView {
public:
    virtual ~GameTankView() = default;

    // The tank's id in the tank database.
    virtual int32_t TankId() const = 0;
    // Inner size.
    virtual float Width() const = 0;
    virtual float Height() const = 0;
    virtual float Depth() const = 0;

    // The actor of that item id, or null.
    virtual GameActorView* FindActor(int32_t itemId) = 0;
    // Adds an actor, which the view then owns; false when refused (the caller keeps it). A back or
    // ground decoration replaces the previous one, hardware goes into its slot.
    virtual bool AddActor(GameActorView* actor) = 0;
    // Removes and destroys the first actor with that item id; nothing when there is none.
    virtual void RemoveActorById(int32_t itemId) = 0;
    // The back and ground decorations, or null.
    virtual GameActorView* BackDecoration() = 0;
    virtual GameActorView* GroundDecoration() = 0;
    // An actor for the item (one aspect per aspect of its prototype), not yet added; null when
    // the item cannot be shown.
    virtual GameActorView* CreateActor(const JsonValue& item) = 0;

    // The layout snapshot {"items", "table", "hardware"}.
    virtual void CollectState(JsonValue& out) = 0;
    // Stops updating; the actors' poses are then not written back when the view is released.
    virtual void Freeze() = 0;
    // The simulation record of the shown tank, or null.
    virtual TankSim* TankRecord() = 0;

    // Spawns one particle; nothing when the pool is full.
    virtual void SpawnParticle(float size, const Vec3& position, const Vec3& velocity, int32_t kind,
                               float value) = 0;
    // Adds a bump to the water surface at (x, y) in cells.
    virtual void AddRipple(float x, float y, float radius, float amount) = 0;
    // The water surface field's cell counts along x and y.
    virtual void WaterFieldCells(int32_t& columns, int32_t& rows) const {
        columns = rows = 0;
    }
    // Puts an actor that came in without a place of its own (a double click in the container)
    // where a drop of it would land; false when no place is free. Without a world to search, the
    // actor stays as it came.
    virtual bool PlaceAsDropped(GameActorView* actor) {
        (void)actor;
        return true;
    }
    // The plane (n . p + w = 0) on which a dragged item is placed: the tank's floor unless the
    // view says otherwise.
    virtual Vec4 PlacementPlane() const { return {0.0f, 0.0f, 1.0f, 0.0f}; }
    // The lamp's actor, or null when the tank has no lamp.
    virtual GameActorView* LampActor() { return nullptr; }
    // The thickness of the glass (the tank prototype's "hardware.d", 1 when missing).
    virtual float GlassThickness() const { return 1.0f; }
    // Queues the tank's contents into one render pass (the pass's constants are already queued).
    virtual void Render(DrRenderQueue& queue) { (void)queue; }
    // The actors in the view's own order (the HUD labels them by index + 1); none by default.
    virtual uint32_t ActorViewCount() const { return 0; }
    virtual GameActorView* ActorViewAt(uint32_t) { return nullptr; }
    // The solver whose contacts the HUD marks, or null when the view has no physics.
    virtual const PhysSolver* ContactSolver() const { return nullptr; }
};
