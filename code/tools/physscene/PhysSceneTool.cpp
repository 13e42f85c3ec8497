// physscene: runs boxes in a tank through the scene world and the rigid-body solver, headless,
// at 60 steps a second, and prints how they came to rest.
//
//   physscene --scenario drop|stack3|pile [--bodies N] [--seconds S]
//
// drop: one side-2 box thrown sideways toward a wall; stack3: three boxes stacked; pile: N boxes
// (default 20) dropped in layers. The tank has a floor at z 0 and walls 6 units from its centre
// (more for a large pile). Prints "key value" lines: bodies, resting (yes when every speed stayed
// below 0.01 over the last second), rise (the largest height any body gained above its start),
// rest_energy (the largest kinetic energy over the second half of the run), and "z I value" with
// each body's final height.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PhysBoxScene.h"
#include "scene/world/PhysSolver.h"

namespace {

using physscene::Body;
using physscene::BoxScene;
using physscene::Tank;

int Usage() {
    std::fprintf(stderr, "usage: physscene --scenario drop|stack3|pile [--bodies N] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario;
    int bodies = 20;
    float seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--scenario") && more)
            scenario = argv[++i];
        else if (!std::strcmp(argv[i], "--bodies") && more)
            bodies = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && more)
            seconds = float(std::atof(argv[++i]));
        else
            return Usage();
    }
    std::vector<Vec3> starts, speeds;
    if (scenario == "drop") {
        starts.push_back({2, 0, 4});
        speeds.push_back({6, 0, 0});
    } else if (scenario == "stack3") {
        for (int k = 0; k < 3; ++k)
            starts.push_back({0, 0, 1.05f + 2.1f * k});
    } else if (scenario == "pile") {
        if (bodies < 1 || bodies > 10000)
            return Usage();
        // Layers of a 3 x 3 grid, each layer shifted so boxes land on edges and corners.
        for (int k = 0; k < bodies; ++k) {
            const int layer = k / 9, cell = k % 9;
            const float shift = layer % 2 ? 0.9f : 0.0f;
            starts.push_back({-2.6f + 2.6f * float(cell % 3) + shift, -2.6f + 2.6f * float(cell / 3) + 0.4f * shift,
                              1.2f + 2.4f * float(layer)});
        }
    } else {
        return Usage();
    }
    if (!(seconds > 0) || seconds > 36000)
        return Usage();
    speeds.resize(starts.size(), Vec3{0, 0, 0});

    Tank tank;
    Array<SharedRef> list;
    PhysSolver solver(&list, &tank.index);
    const SharedRef scene = BoxScene();
    for (size_t k = 0; k < starts.size(); ++k) {
        SharedRef ref(new Body());
        Body* body = ref.As<Body>();
        body->visual = scene.As<DrScene>()->CreateInstance();
        body->dynamic = true;
        body->id = int32_t(k) + 1;
        body->friction = 1.0f;
        body->sinkSpeed = 12.0f;
        body->position = starts[k];
        body->velocity = speeds[k];
        body->Place();
        body->ComputeMassProperties();
        tank.AddActor(uint64_t(body->id), ref);
        list.Append(ref);
    }
    const float half = scenario == "pile" ? 6.0f + float(bodies / 90) : 6.0f;
    const float dt = 1.0f / 60.0f;
    const int frames = int(std::lround(seconds * 60.0f));
    float rise = 0, restEnergy = 0;
    bool resting = true;
    for (int frame = 0; frame < frames; ++frame) {
        tank.BeginUpdate(dt);
        solver.planes.Clear();
        solver.planes.Append(Vec4{0, 0, 1, 0});
        solver.planes.Append(Vec4{1, 0, 0, half});
        solver.planes.Append(Vec4{-1, 0, 0, half});
        solver.planes.Append(Vec4{0, 1, 0, half});
        solver.planes.Append(Vec4{0, -1, 0, half});
        solver.Step(dt);
        tank.EndUpdate(dt);
        float energy = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            const PhysActor* b = list[uint32_t(k)].As<PhysActor>();
            rise = std::fmax(rise, b->position.z - starts[k].z);
            const float speed = std::sqrt(Vec3::LengthSquared(b->velocity));
            if (frame >= frames - 60 && !(speed < 0.01f))
                resting = false;
            // Kinetic energy for unit density: translation plus rotation about the principal axes.
            const Mat3 axes = Mat3::Multiply(b->rotation, b->principalAxes);
            const float m[3] = {b->principalMoments.x, b->principalMoments.y, b->principalMoments.z};
            energy += 0.5f * b->volume * Vec3::LengthSquared(b->velocity);
            for (int a = 0; a < 3; ++a) {
                const float w = Vec3::Dot(b->angularVelocity, axes.Column(a));
                energy += 0.5f * m[a] * w * w;
            }
        }
        if (frame >= frames / 2)
            restEnergy = std::fmax(restEnergy, energy);
    }
    std::printf("bodies %zu\n", starts.size());
    std::printf("resting %s\n", resting ? "yes" : "no");
    std::printf("rise %.6g\n", rise);
    std::printf("rest_energy %.6g\n", restEnergy);
    for (size_t k = 0; k < starts.size(); ++k)
        std::printf("z %zu %.6g\n", k, list[uint32_t(k)].As<PhysActor>()->position.z);
    return 0;
}
