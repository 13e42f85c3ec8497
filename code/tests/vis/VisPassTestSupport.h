// A tank view for the pass tests: given size, an optional lamp and simulation record, and a draw
// hook that counts its passes.
#pragma once
#include <functional>

#include "../support/StubTankView.h"
#include "game/GameActorView.h"
#include "game/GameTankView.h"
#include "sim/TankSim.h"

// An actor that only has a position.
class PassTestActor final : public GameActorView {
public:
    // The start position goes to both the getter and Bounds, so a lamp placed here can be compared
    // exactly with the light position a pass takes from it.
    explicit PassTestActor(Vec3 position) : position(position) {}
    int32_t ItemId() const override { return 1; }
    // A box of zero size: both corners are the position, so it follows SetPose without being
    // stored.
    Box3 Bounds() const override { return Box3{position, position}; }
    int32_t Category() const override { return 5; }
    bool IsStatic() const override { return true; }
    bool HasAspect(StringView) const override { return false; }
    void EmitBubbles(uint32_t, float, float) override {}
    void StorePosition(JsonValue&) override {}
    Vec3 Position() const override { return position; }
    Quat Orientation() const override { return {0, 0, 0, 1}; }
    void SetPose(const Vec3& p, const Quat&) override { position = p; }
    void SetVelocity(const Vec3&) override {}
    GameActorPhysics& Physics() override { return physics; }
    void Activate() override {}
    void Deactivate() override {}
    // Fixated, Held and PlacementDrag hand out the same flag by reference, so a write through one
    // is seen through the other two.
    bool& Fixated() override { return flag; }
    bool& Held() override { return flag; }
    bool& PlacementDrag() override { return flag; }

    Vec3 position;
    GameActorPhysics physics;
    bool flag = false;
};

class PassTestTank final : public StubTankView {
public:
    PassTestTank(float width, float height, float depth) : StubTankView(width, height, depth) {}
    GameActorView* LampActor() override { return lamp; }
    float GlassThickness() const override { return glass; }
    // The count rises even when no hook is set, so a test can count passes without drawing. It
    // rises before the hook runs, so the hook sees 1 during the first pass.
    void Render(DrRenderQueue& queue) override {
        ++renders;
        if (draw)
            draw(queue);
    }

    float glass = 1.0f;
    // Not owned: the actor has to outlive its use here. Null means a tank without a lamp.
    GameActorView* lamp = nullptr;
    uint32_t renders = 0;
    std::function<void(DrRenderQueue&)> draw;
};
