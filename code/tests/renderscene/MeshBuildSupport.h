// Mesh data built in code for the assimilation tests, the fuzz seeds and the benchmark.
#pragma once
#include <cstdint>
#include <vector>

#include "core/SharedObj.h"
#include "scene/data/DtMeshdata.h"

// A fresh triangle-list mesh (count 0 until the caller fills it).
inline DtMeshdata* NewTriangleMesh() {
    DtMeshdata* m = new DtMeshdata();
    m->primitiveType = 0xA005;
    return m;
}

// The unit cube: 12 triangles over 8 positions, with per-face normals (6) when asked.
inline SharedRef CubeMesh(bool normals) {
    DtMeshdata* m = NewTriangleMesh();
    SharedRef ref(m);
    for (int i = 0; i < 8; ++i)
        m->positions.Append(Vec3{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    // Each face: four corners in order, split into two triangles; its outward normal.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const Vec3 normalOf[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (uint32_t f = 0; f < 6; ++f) {
        const uint32_t tri[6] = {faces[f][0], faces[f][1], faces[f][2], faces[f][0], faces[f][2], faces[f][3]};
        for (uint32_t c : tri) {
            m->positionIndices.Append(c);
            if (normals)
                m->normalIndices.Append(f);
        }
        if (normals)
            m->normals.Append(normalOf[f]);
    }
    m->primitiveCount = 12;
    return ref;
}

// A grid of (n + 1) x (n + 1) positions in the z = 0 plane, two triangles per cell, optionally
// with one normal per position (the same index) and per-triangle materials cycling over
// materialCount records.
inline SharedRef GridMesh(uint32_t n, bool normals, uint32_t materialCount = 0) {
    DtMeshdata* m = NewTriangleMesh();
    SharedRef ref(m);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            m->positions.Append(Vec3{float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f});
            if (normals)
                m->normals.Append(Vec3{0, 0, 1});
        }
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            const uint32_t tri[6] = {a, b, d, a, d, c};
            for (uint32_t i : tri) {
                m->positionIndices.Append(i);
                if (normals)
                    m->normalIndices.Append(i);
            }
        }
    m->primitiveCount = n * n * 2;
    if (materialCount) {
        for (uint32_t i = 0; i < materialCount; ++i)
            m->materials.Append(DtMaterialRecord());
        for (uint32_t t = 0; t < m->primitiveCount; ++t)
            m->materialIndices.Append(t % materialCount);
    }
    return ref;
}
