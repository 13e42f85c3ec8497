// A tank view for the pass tests: given size, an optional lamp and simulation record, and a draw
// hook that counts its passes.
#pragma once
#include <functional>

#include "game/GameActorView.h"
#include "game/GameTankView.h"
#include "sim/TankSim.h"

// An actor that only has a position.
class PassTestActor final : public GameActorView {
public:
    explicit PassTestActor(Vec3 position) : position(position) {}
    int32_t ItemId() const override { return 1; }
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
    bool& Fixated() override { return flag; }
    bool& Held() override { return flag; }
    bool& PlacementDrag() override { return flag; }

    Vec3 position;
    GameActorPhysics physics;
    bool flag = false;
};

class PassTestTank final : public GameTankView {
public:
    PassTestTank(float width, float height, float depth) : width(width), height(height), depth(depth) {}
    int32_t TankId() const override { return 1; }
    float Width() const override { return width; }
    float Height() const override { return height; }
    float Depth() const override { return depth; }
    GameActorView* FindActor(int32_t) override { return nullptr; }
    bool AddActor(GameActorView*) override { return false; }
    void RemoveActorById(int32_t) override {}
    GameActorView* BackDecoration() override { return nullptr; }
    GameActorView* GroundDecoration() override { return nullptr; }
    GameActorView* CreateActor(const JsonValue&) override { return nullptr; }
    void CollectState(JsonValue&) override {}
    void Freeze() override {}
    TankSim* TankRecord() override { return record; }
    void SpawnParticle(float, const Vec3&, const Vec3&, int32_t, float) override {}
    void AddRipple(float, float, float, float) override {}
    GameActorView* LampActor() override { return lamp; }
    float GlassThickness() const override { return glass; }
    void Render(DrRenderQueue& queue) override {
        ++renders;
        if (draw)
            draw(queue);
    }

    float width, height, depth;
    float glass = 1.0f;
    GameActorView* lamp = nullptr;
    TankSim* record = nullptr;
    uint32_t renders = 0;
    std::function<void(DrRenderQueue&)> draw;
};
