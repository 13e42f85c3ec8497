// Rigid-body step of N resting boxes (stacks of three in a grid on the floor), ours beside Bullet's
// discrete dynamics world with the same boxes as convex hulls of their corners (and as box shapes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "scene/render/DrInstance.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"
#include "scene/world/PhysSolver.h"
#include "scene/world/SceneWorld.h"

#ifdef AQUASIM_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

const float kDt = 1.0f / 60.0f;
const int kSettleSteps = 240;

// The centres of n boxes of side 2: stacks of three, 2.5 apart, resting on the floor.
std::vector<Vec3> Places(int n) {
    std::vector<Vec3> out;
    const int stacks = (n + 2) / 3;
    const int side = int(std::ceil(std::sqrt(double(stacks))));
    for (int k = 0; k < n; ++k) {
        const int s = k / 3, level = k % 3;
        out.push_back({2.5f * float(s % side), 2.5f * float(s / side), 1.0f + 2.0f * float(level)});
    }
    return out;
}

class Body : public PhysActor {
public:
    void Advance(float dt) override {
        const float h = 0.5f * dt;
        const Quat w{angularVelocity.x, angularVelocity.y, angularVelocity.z, 0.0f};
        const Quat dq = Quat::Multiply(w, orientation);
        Quat q{orientation.x + 0.5f * h * dq.x, orientation.y + 0.5f * h * dq.y, orientation.z + 0.5f * h * dq.z,
               orientation.w + 0.5f * h * dq.w};
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        orientation = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
        rotation = Quat::ToMat3(orientation);
        position = position + velocity * h;   // the box's centre of mass is its origin
        Place();
    }
    bool Simulate(float) override { return true; }
    void Place() {
        proxyTransform = Mat34{rotation, position};
        visual.As<DrInstance>()->matrix = proxyTransform;
        UpdateBounds();
    }
};

class Tank : public SceneWorld {
public:
    void Render(DrRenderQueue*) override {}
};

SharedRef BoxScene() {
    SharedRef proxyRef(new DrProxyGeometry());
    DrProxyGeometry* proxy = proxyRef.As<DrProxyGeometry>();
    for (int k = 0; k < 8; ++k)
        proxy->vertices.Append(Vec4{k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1.0f});
    const uint32_t faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    for (uint32_t i : faces)
        proxy->indices.Append(i);
    proxy->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    proxy->ComputeEdgeFlags();
    proxy->BuildTree();
    SharedRef sceneRef(new DrScene());
    DrScene* scene = sceneRef.As<DrScene>();
    scene->proxies.Append(proxyRef);
    scene->nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Mat34::Identity()});
    scene->drawRanges.Append(0);
    scene->drawRanges.Append(0);
    scene->proxyRanges.Append(0);
    scene->proxyRanges.Append(1);
    scene->proxyItems.Append(DrSceneItem{kSceneItem_Proxy, 0, kSceneNoIndex, 0});
    scene->bounds = proxy->bounds;
    return sceneRef;
}

void BM_PhysStep_Ours(benchmark::State& state) {
    const int n = int(state.range(0));
    Tank tank;
    Array<SharedRef> list;
    PhysSolver solver(&list, &tank.index);
    const SharedRef scene = BoxScene();
    const std::vector<Vec3> places = Places(n);
    for (int k = 0; k < n; ++k) {
        SharedRef ref(new Body());
        Body* body = ref.As<Body>();
        body->visual = scene.As<DrScene>()->CreateInstance();
        body->dynamic = true;
        body->id = k + 1;
        body->friction = 1.0f;
        body->sinkSpeed = 12.0f;
        body->position = places[size_t(k)];
        body->Place();
        body->ComputeMassProperties();
        tank.AddActor(uint64_t(k + 1), ref);
        list.Append(ref);
    }
    auto step = [&] {
        tank.BeginUpdate(kDt);
        solver.planes.Clear();
        solver.planes.Append(Vec4{0, 0, 1, 0});
        solver.Step(kDt);
        tank.EndUpdate(kDt);
    };
    for (int s = 0; s < kSettleSteps; ++s)
        step();
    for (auto _ : state)
        step();
    state.counters["contacts"] = double(solver.Contacts().Count());
    state.SetLabel("ours");
}
BENCHMARK(BM_PhysStep_Ours)->Arg(99)->Arg(999)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_BULLET
// Bullet's world with every body kept awake (ours steps every active body), gravity toward -z.
void RunBullet(benchmark::State& state, bool hull) {
    const int n = int(state.range(0));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -10));
    btStaticPlaneShape floorShape(btVector3(0, 0, 1), 0);
    btDefaultMotionState floorMotion;
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, &floorMotion, &floorShape));
    world.addRigidBody(&floor);
    std::unique_ptr<btCollisionShape> shape;
    if (hull) {
        btConvexHullShape* h = new btConvexHullShape();
        for (int k = 0; k < 8; ++k)
            h->addPoint(btVector3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1), k == 7);
        shape.reset(h);
    } else {
        shape.reset(new btBoxShape(btVector3(1, 1, 1)));
    }
    btVector3 inertia;
    shape->calculateLocalInertia(8, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (const Vec3& p : Places(n)) {
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(p.x, p.y, p.z));
        motions.emplace_back(new btDefaultMotionState(t));
        bodies.emplace_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(8, motions.back().get(),
                                                                                     shape.get(), inertia)));
        bodies.back()->setFriction(1.0);
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
    }
    for (int s = 0; s < kSettleSteps; ++s)
        world.stepSimulation(kDt, 0);
    for (auto _ : state)
        world.stepSimulation(kDt, 0);
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
    world.removeRigidBody(&floor);
    state.SetLabel("peer");
}

void BM_PhysStep_PeerBullet(benchmark::State& state) {
    RunBullet(state, true);
}
BENCHMARK(BM_PhysStep_PeerBullet)->Arg(99)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_PhysStepBoxShape_PeerBullet(benchmark::State& state) {
    RunBullet(state, false);
}
BENCHMARK(BM_PhysStepBoxShape_PeerBullet)->Arg(99)->Arg(999)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
