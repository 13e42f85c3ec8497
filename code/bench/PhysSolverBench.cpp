// Rigid-body step of N resting boxes (stacks of three in a grid on the floor), ours beside Bullet's
// discrete dynamics world with the same boxes as convex hulls of their corners (and as box shapes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../tools/physscene/PhysBoxScene.h"
#include "scene/world/PhysSolver.h"
#include "scene/world/SceneWorld.h"

#ifdef AQUASIM_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

const float kDt = 1.0f / 60.0f;
// At 1/60 s a step this is four simulated seconds, run untimed in both worlds so that the timed
// steps start after the same amount of settling.
const int kSettleSteps = 240;

// The centres of n boxes of side 2: stacks of three, 2.5 apart, resting on the floor.
std::vector<Vec3> Places(int n) {
    std::vector<Vec3> out;
    // Rounding up gives a partial stack its own place in the grid. 99 boxes make 33 stacks on a
    // grid 6 wide, and 999 make 333 on a grid 19 wide.
    const int stacks = (n + 2) / 3;
    const int side = int(std::ceil(std::sqrt(double(stacks))));
    for (int k = 0; k < n; ++k) {
        const int s = k / 3, level = k % 3;
        // Heights 1, 3 and 5 make boxes of half side 1 just touch the floor at z = 0 and each
        // other, while the 2.5 spacing leaves a gap of 0.5 between stacks. Box 4 is in stack 1 at
        // level 1, so it lands at (2.5, 0, 3).
        out.push_back({2.5f * float(s % side), 2.5f * float(s / side), 1.0f + 2.0f * float(level)});
    }
    return out;
}

using physscene::Body;
using physscene::BoxScene;
using physscene::Tank;

void BM_PhysStep_Ours(benchmark::State& state) {
    const int n = int(state.range(0));
    Tank tank;
    Array<SharedRef> list;
    // The solver is given the addresses of the list and the index before any body is added. Both
    // are declared ahead of it and so outlive it.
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
        // The tank's key equals the body's id, counted from 1. The same reference also goes into
        // the list that the solver was given.
        tank.AddActor(uint64_t(k + 1), ref);
        list.Append(ref);
    }
    auto step = [&] {
        tank.BeginUpdate(kDt);
        // The planes are rebuilt inside the timed step. Without the clear, the list would gain
        // another copy of the floor z = 0 on every step.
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
// Both counts divide by three, so there are no partial stacks.
BENCHMARK(BM_PhysStep_Ours)->Arg(99)->Arg(999)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_BULLET
// Bullet's world with every body kept awake (ours steps every active body), gravity toward -z.
void RunBullet(benchmark::State& state, bool hull) {
    const int n = int(state.range(0));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the four objects above, so they must be declared first to be
    // destroyed after it.
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -10));
    btStaticPlaneShape floorShape(btVector3(0, 0, 1), 0);
    btDefaultMotionState floorMotion;
    // Mass 0 makes the floor a static body in Bullet.
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, &floorMotion, &floorShape));
    world.addRigidBody(&floor);
    std::unique_ptr<btCollisionShape> shape;
    if (hull) {
        btConvexHullShape* h = new btConvexHullShape();
        // The bits of k choose the signs of a corner: k = 5 gives (1, -1, 1). The last argument
        // has the bounding box recomputed only once, after the eighth point.
        for (int k = 0; k < 8; ++k)
            h->addPoint(btVector3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1), k == 7);
        shape.reset(h);
    } else {
        // Bullet's box takes half extents, so 1 means a side of 2, the same size as the hull.
        shape.reset(new btBoxShape(btVector3(1, 1, 1)));
    }
    btVector3 inertia;
    // Mass 8 is the volume of a box of side 2 at density 1. One shape and one inertia serve all
    // the boxes.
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
    // With 0 as the substep limit, Bullet takes exactly one step of kDt per call instead of
    // splitting the time into fixed substeps, so one iteration is one step.
    for (int s = 0; s < kSettleSteps; ++s)
        world.stepSimulation(kDt, 0);
    for (auto _ : state)
        world.stepSimulation(kDt, 0);
    // The bodies, motion states and shape are destroyed before the world, as they are declared
    // after it. They must be taken out first, or the world would be left with dangling pointers.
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
