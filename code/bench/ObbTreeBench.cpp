// Ray casts per second against the oriented-box tree of a noisy sphere of about 100k triangles,
// random rays from outside, front faces only; beside Bullet's triangle-mesh tree casting the same
// rays with back faces filtered. The build times of both trees are reported beside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/geo/GeoObbTree.h"

#ifdef AQUASIM_HAVE_BULLET
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>
#endif

namespace {

// Both benchmarks build their tree once from the same cached mesh, timing only that step by hand,
// and then cast one ray per iteration from the same list of 4096. The mesh and the rays come from
// generators with fixed seeds, so the two sides get equal work. Rays start well outside the sphere
// and aim at points inside it, so they should meet a front face, and hit_share shows whether the
// two trees agree on that. The mesh must outlive the trees, which holds because it is a
// function-local static.
struct Random {
    uint64_t state;
    // The state must be nonzero, because the shifts and xors map zero to zero; the seeds used here
    // are 5 and 17.
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    float Unit() { return float(Next() >> 40) / float(1 << 24); }  // [0, 1)
    // Draws points in the surrounding cube until one falls inside the ball, which spreads them
    // evenly over its volume. About 52 % of the draws are kept, so a call takes about two tries on
    // average and uses a varying number of random values.
    Vec3 InBall(float radius) {
        for (;;) {
            const Vec3 p{2 * Unit() - 1, 2 * Unit() - 1, 2 * Unit() - 1};
            if (Vec3::LengthSquared(p) <= 1.0f)
                return p * radius;
        }
    }
};

const float kRadius = 10.0f;

// The noisy sphere: 158 rings of 320 segments, vertices moved radially by up to 5 %.
struct Mesh {
    std::vector<float> positions;  // x, y, z, 1
    std::vector<uint32_t> indices;

    Mesh() {
        const uint32_t rings = 158, segments = 320;
        Random rng{5};
        const float pi = 3.14159265f;
        // Ring 0 and ring 158 are the poles, so there are 159 rows of 320 vertices, 50,880 in all.
        for (uint32_t r = 0; r <= rings; ++r)
            for (uint32_t s = 0; s < segments; ++s) {
                const float theta = pi * float(r) / float(rings), phi = 2 * pi * float(s) / float(segments);
                // The pole rows keep the exact radius, because their 320 vertices are the same
                // point apart from rounding; separate noise would pull them apart into spikes.
                // Other vertices lie between 9.5 and 10.5 from the centre.
                const float rr = kRadius * (r == 0 || r == rings ? 1.0f : 0.95f + 0.1f * rng.Unit());
                positions.insert(positions.end(), {rr * std::sin(theta) * std::cos(phi),
                                                   rr * std::sin(theta) * std::sin(phi), rr * std::cos(theta), 1.0f});
            }
        // The segment number wraps, so the last column joins the first without duplicate seam
        // vertices: at(3, 320) is 960, the same as at(3, 0).
        auto at = [&](uint32_t r, uint32_t s) { return r * segments + s % segments; };
        for (uint32_t r = 0; r < rings; ++r)
            for (uint32_t s = 0; s < segments; ++s) {
                const uint32_t a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
                // At the first ring a and d are both the pole, and at the last ring b and c are,
                // so the triangle that would have no area is left out. That leaves 158 x 320 x 2 -
                // 640 = 100,480 triangles. Both are wound counter-clockwise seen from outside,
                // which front-face casting depends on.
                if (r != 0)
                    indices.insert(indices.end(), {a, b, d});
                if (r != rings - 1)
                    indices.insert(indices.end(), {d, b, c});
            }
    }
    // The view holds pointers into the two vectors, so they must not be changed or destroyed while
    // it is in use. Each vertex takes four floats, hence the division by 4.
    GeoObbMesh View() const {
        return GeoObbMesh{positions.data(), uint32_t(positions.size() / 4), indices.data(), uint32_t(indices.size()),
                          nullptr};
    }
};

const Mesh& TheMesh() {
    static const Mesh mesh;
    return mesh;
}

// 4096 segments from a shell at three radii towards points inside the sphere, reaching past it.
std::vector<Segment> Rays() {
    Random rng{17};
    std::vector<Segment> rays;
    for (int i = 0; i < 4096; ++i) {
        Vec3 from = rng.InBall(1.0f);
        const float len = std::sqrt(Vec3::LengthSquared(from));
        // Scaling to length 30 puts the start on a shell around the sphere. A draw within 0.01 of
        // the centre has no dependable direction, so a fixed point on the x axis replaces it.
        from = len > 0.01f ? from * (3 * kRadius / len) : Vec3{3 * kRadius, 0, 0};
        const Vec3 to = rng.InBall(0.8f * kRadius);
        // The direction comes first and spans the whole segment. Doubling it places the target at
        // fraction 0.5: from x = 30 towards 0, the segment ends at -30. Targets lie within 8 of
        // the centre, inside the lowest dents of the surface.
        rays.push_back(Segment{(to - from) * 2.0f, from});
    }
    return rays;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ObbTreeRayCast_Ours(benchmark::State& state) {
    GeoObbTree tree;
    // The mesh has to be bound before Build, and the clock starts after binding, so build_ms
    // covers the build alone.
    tree.BindMesh(TheMesh().View());
    const auto start = std::chrono::steady_clock::now();
    tree.Build();
    state.counters["build_ms"] = Seconds(start) * 1000.0;
    state.counters["nodes"] = tree.Nodes().Count();
    const std::vector<Segment> rays = Rays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        // The index wraps around the 4096 rays, so the iteration count may exceed the list.
        const HitFraction hit = tree.RayCast(rays[i++ % rays.size()], 1.0f, false);
        hits += hit.IsHit();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ObbTreeRayCast_Ours);

#ifdef AQUASIM_HAVE_BULLET
struct NearestFront : btTriangleRaycastCallback {
    NearestFront(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, kF_FilterBackfaces) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        hit = true;
        // The returned fraction becomes the callback's new limit, so once a triangle is hit at
        // 0.4, one at 0.6 is no longer reported.
        return fraction;  // later hits must be nearer
    }
    bool hit = false;
};

void BM_ObbTreeRayCast_PeerBullet(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    // Bullet may be built with double-precision scalars: its own copies of the arrays.
    std::vector<btScalar> vertices(mesh.positions.begin(), mesh.positions.end());
    std::vector<int> indices(mesh.indices.begin(), mesh.indices.end());
    // Bullet keeps pointers to these arrays instead of copying them, so both vectors must outlive
    // the shape. The vertex stride of four scalars steps over the unused fourth component.
    btTriangleIndexVertexArray array(int(indices.size() / 3), indices.data(), int(3 * sizeof(int)),
                                     int(vertices.size() / 4), vertices.data(), int(4 * sizeof(btScalar)));
    const auto start = std::chrono::steady_clock::now();
    // The two flags ask for quantized bounds and for the tree to be built in the constructor, so
    // timing the construction measures the build.
    btBvhTriangleMeshShape shape(&array, true, true);
    state.counters["build_ms"] = Seconds(start) * 1000.0;
    const std::vector<Segment> rays = Rays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const Segment& ray = rays[i++ % rays.size()];
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        const btVector3 to(ray.origin.x + ray.direction.x, ray.origin.y + ray.direction.y,
                           ray.origin.z + ray.direction.z);
        // A new callback is needed for each ray, since its hit fraction starts at 1 and shrinks; a
        // reused one would discard hits beyond the previous ray's nearest.
        NearestFront callback(from, to);
        shape.performRaycast(&callback, from, to);
        hits += callback.hit;
        benchmark::DoNotOptimize(callback.m_hitFraction);
    }
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ObbTreeRayCast_PeerBullet);
#endif

}  // namespace
