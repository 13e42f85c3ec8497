// StubTankView: a tank view of a given size that holds no actors and ignores what it is given;
// tests derive from it and answer the few calls they look at.
#pragma once
#include "game/GameTankView.h"

class StubTankView : public GameTankView {
public:
    StubTankView(float width, float height, float depth, TankSim* record = nullptr)
        : width(width), height(height), depth(depth), record(record) {}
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

    float width, height, depth;
    TankSim* record;
};
