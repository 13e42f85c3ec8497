// Meshes the geometry tests generate: random soups, a sphere, a thin strip, a planar grid, and
// triangles without area; vertex records of four floats as the box tree binds them.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/MathTypes.h"
#include "scene/geo/GeoObbTree.h"

struct TestMesh {
    std::vector<float> positions;  // x, y, z, 1 per vertex
    std::vector<uint32_t> indices;

    uint32_t VertexCount() const { return uint32_t(positions.size() / 4); }
    uint32_t TriangleCount() const { return uint32_t(indices.size() / 3); }
    GeoObbMesh View() const {
        return GeoObbMesh{positions.data(), VertexCount(), indices.data(), uint32_t(indices.size()), nullptr};
    }
    uint32_t AddVertex(const Vec3& p) {
        positions.insert(positions.end(), {p.x, p.y, p.z, 1.0f});
        return VertexCount() - 1;
    }
    void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
        const uint32_t ia = AddVertex(a), ib = AddVertex(b), ic = AddVertex(c);
        indices.insert(indices.end(), {ia, ib, ic});
    }
    Vec3 Vertex(uint32_t t, int k) const {
        const float* p = &positions[size_t(indices[size_t(t) * 3 + k]) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline Vec3 RandomPoint(std::mt19937& rng, float half) {
    std::uniform_real_distribution<float> u(-half, half);
    const float x = u(rng), y = u(rng), z = u(rng);
    return {x, y, z};
}

// Triangles of edge length up to about `size` scattered in a cube of half side `half`.
inline TestMesh RandomSoup(uint32_t seed, uint32_t count, float half, float size) {
    std::mt19937 rng(seed);
    TestMesh mesh;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 c = RandomPoint(rng, half);
        mesh.AddTriangle(c + RandomPoint(rng, size), c + RandomPoint(rng, size), c + RandomPoint(rng, size));
    }
    return mesh;
}

// A closed sphere (outward, counter-clockwise seen from outside) of rings x segments quads;
// noise moves each vertex radially by up to that fraction.
inline TestMesh Sphere(uint32_t rings, uint32_t segments, float radius, float noise = 0.0f, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-noise, noise);
    TestMesh mesh;
    const float pi = 3.14159265f;
    for (uint32_t r = 0; r <= rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const float theta = pi * float(r) / float(rings), phi = 2.0f * pi * float(s) / float(segments);
            const float rr = radius * (1.0f + (r == 0 || r == rings ? 0.0f : u(rng)));
            mesh.AddVertex({rr * std::sin(theta) * std::cos(phi), rr * std::sin(theta) * std::sin(phi), rr * std::cos(theta)});
        }
    auto at = [&](uint32_t r, uint32_t s) { return r * segments + s % segments; };
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
            if (r != 0)
                mesh.indices.insert(mesh.indices.end(), {a, b, d});
            if (r != rings - 1)
                mesh.indices.insert(mesh.indices.end(), {d, b, c});
        }
    return mesh;
}

// A strip of 2n triangles along x, `width` wide in y, in the plane z = 0.
inline TestMesh ThinStrip(uint32_t n, float width) {
    TestMesh mesh;
    for (uint32_t i = 0; i < n; ++i) {
        const float x0 = float(i), x1 = float(i + 1);
        mesh.AddTriangle({x0, 0, 0}, {x1, 0, 0}, {x1, width, 0});
        mesh.AddTriangle({x0, 0, 0}, {x1, width, 0}, {x0, width, 0});
    }
    return mesh;
}

// An nx x ny grid of unit squares (two triangles each) in the plane z = 0, turned by `angle` about z.
inline TestMesh PlanarGrid(uint32_t nx, uint32_t ny, float angle) {
    TestMesh mesh;
    const float c = std::cos(angle), s = std::sin(angle);
    auto p = [&](float x, float y) { return Vec3{c * x - s * y, s * x + c * y, 0.0f}; };
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j) {
            const float x = float(i), y = float(j);
            mesh.AddTriangle(p(x, y), p(x + 1, y), p(x + 1, y + 1));
            mesh.AddTriangle(p(x, y), p(x + 1, y + 1), p(x, y + 1));
        }
    return mesh;
}

// A soup in which every third triangle has no area (its corners on one line or one point).
inline TestMesh WithZeroAreaTriangles(uint32_t seed, uint32_t count) {
    std::mt19937 rng(seed);
    TestMesh mesh;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 a = RandomPoint(rng, 10.0f), b = a + RandomPoint(rng, 1.0f);
        if (i % 3 == 0)
            mesh.AddTriangle(a, b, a + (b - a) * 0.5f);
        else
            mesh.AddTriangle(a, b, a + RandomPoint(rng, 1.0f));
    }
    return mesh;
}
