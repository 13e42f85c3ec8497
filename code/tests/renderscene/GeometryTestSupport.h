// Stored geometry, proxy and mesh forms built byte by byte for the render-scene tests, fuzz seeds
// and benchmarks, and the quadratic edge-flag rule kept as the reference for the linear one.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/MemoryStream.h"
#include "scene/render/DrProxyGeometry.h"

// Little-endian bytes appended field by field.
struct FormBytes {
    std::vector<uint8_t> bytes;

    FormBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    FormBytes& U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    FormBytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    FormBytes& Floats(std::initializer_list<float> values) {
        for (float f : values)
            F32(f);
        return *this;
    }
    FormBytes& Raw(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    FormBytes& Append(const FormBytes& other) { return Raw(other.bytes.data(), other.bytes.size()); }
    // A buffer record of kind and usage holding the bytes (kind 0: no buffer).
    FormBytes& Buffer(uint32_t kind, uint32_t usage, const void* data, uint32_t size) {
        U32(kind);
        if (kind == 0)
            return *this;
        U32(usage).U32(size);
        return Raw(data, size);
    }
    // A layout record: per attribute {slot, type, count, offset}.
    struct Attribute {
        uint16_t slot;
        uint32_t type, count, offset;
    };
    FormBytes& Layout(std::initializer_list<Attribute> attributes) {
        U32(uint32_t(attributes.size()));
        for (const Attribute& a : attributes)
            U16(uint16_t(a.slot + 1)).U32(0).U32(a.type).U32(a.count).U32(a.offset);
        return *this;
    }
    // A stream over a copy of the bytes.
    SharedRef Stream() const {
        MemoryStream* s = new MemoryStream(uint32_t(bytes.size()));
        if (!bytes.empty())
            std::memcpy(s->Data(), bytes.data(), bytes.size());
        return SharedRef(s);
    }
    size_t Size() const { return bytes.size(); }
};

// What a test geometry holds: positions (x, y, z) per vertex, optional indices.
struct GeometrySpec {
    uint32_t primitive = 0xA005;
    std::vector<float> positions;      // three per vertex, stride 12
    std::vector<uint32_t> indices;     // empty: no index buffer
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    float bounds[6] = {0, 0, 0, 0, 0, 0};
};

// The body of a current-form geometry from the layout record on.
inline FormBytes GeometryTail(const GeometrySpec& g) {
    FormBytes f;
    f.Layout({{0, 0x6008, 3, 0}});
    f.Buffer(0x2002, 0x3001, g.positions.data(), uint32_t(g.positions.size() * 4));
    f.U32(0).U32(uint32_t(g.positions.size() / 3)).U32(12).U32(0x6006);
    if (g.indices.empty())
        f.U32(0);
    else
        f.Buffer(0x2004, 0x3001, g.indices.data(), uint32_t(g.indices.size() * 4));
    f.U32(g.firstIndex).U32(g.indexCount);
    return f;
}

// A whole current-form (0xD6C6E002) geometry.
inline FormBytes GeometryForm(const GeometrySpec& g, uint32_t tag = 0xD6C6E002) {
    FormBytes f;
    f.U32(tag);
    for (float b : g.bounds)
        f.F32(b);
    f.U32(g.primitive);
    return f.Append(GeometryTail(g));
}

// An indexed quad pair: six indices over four corners in [-e, e] at height z, drawn from firstIndex
// (the indices before it name vertex 0).
inline GeometrySpec IndexedQuad(float e, float z, uint32_t firstIndex) {
    GeometrySpec g;
    g.positions = {-e, -e, z, e, -e, z, e, e, z, -e, e, z};
    g.indices.assign(firstIndex, 0);
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        g.indices.push_back(i);
    g.firstIndex = firstIndex;
    g.indexCount = 6;
    const float b[6] = {-e, -e, z, e, e, z};
    std::memcpy(g.bounds, b, sizeof b);
    return g;
}

// A stored proxy (0xD6C25001, or 0xD6C25002 followed by the given tree bytes).
inline FormBytes ProxyForm(const std::vector<float>& xyzw, const std::vector<uint32_t>& indices, uint32_t tag = 0xD6C25001,
                           const FormBytes& tree = FormBytes()) {
    FormBytes f;
    f.U32(tag).Floats({0, 0, 0, 1, 1, 1});
    f.U32(uint32_t(xyzw.size() / 4));
    for (float v : xyzw)
        f.F32(v);
    f.U32(uint32_t(indices.size()));
    for (uint32_t i : indices)
        f.U32(i);
    if (tag == 0xD6C25002)
        f.Append(tree);
    return f;
}

// The edge flags by the quadratic rule: every other triangle compared with each triangle.
inline std::vector<uint8_t> QuadraticEdgeFlags(const DrProxyGeometry& proxy) {
    const uint32_t t = proxy.indices.Count() / 3;
    std::vector<uint8_t> flags(size_t(t) * 3, 0);
    const uint32_t* I = proxy.indices.Data();
    auto point = [&](uint32_t v) {
        const Vec4& p = proxy.vertices[v];
        return Vec3{p.x / p.w, p.y / p.w, p.z / p.w};
    };
    std::vector<Vec3> normals(t);
    for (uint32_t i = 0; i < t; ++i)
        normals[i] = ProxyTriangleNormal(point(I[3 * i]), point(I[3 * i + 1]), point(I[3 * i + 2]));
    auto has = [&](uint32_t j, uint32_t from, uint32_t to) {
        const uint32_t* J = I + 3 * j;
        return (J[2] == from && J[0] == to) || (J[0] == from && J[1] == to) || (J[1] == from && J[2] == to);
    };
    for (uint32_t i = 0; i < t; ++i) {
        const uint32_t* T = I + 3 * i;
        for (uint32_t j = 0; j < t; ++j) {
            if (j == i)
                continue;
            int edge = has(j, T[1], T[0]) ? 0 : has(j, T[2], T[1]) ? 1 : has(j, T[0], T[2]) ? 2 : -1;
            if (edge >= 0 && Vec3::Dot(normals[j], normals[i]) >= kCoplanarCosine)
                flags[3 * i + edge] = 1;
        }
    }
    return flags;
}
