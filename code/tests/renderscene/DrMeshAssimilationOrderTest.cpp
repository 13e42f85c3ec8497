// DrMeshAssimilation's vertex-cache order against a straightforward rendition that rescores the
// whole cache and searches every cached vertex's unused triangles after each pick, on grids,
// fans, strips, soups and degenerate index lists (repeated corners, isolated vertices, one
// triangle, the same triangle many times, vertices of very high valence); and its buffers and
// bounds against writing each vertex where the index order first meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MeshBuildSupport.h"
#include "RenderTestObjects.h"
#include "graphics/GrBuffer.h"
#include "image/VertexAttribute.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrMeshAssimilation.h"
#include "scene/render/DrProxyGeometry.h"

namespace {

// The order of the triangles idx (three vertex numbers each, below vertices) by the rule: per
// vertex a row of its unused triangles, every cached vertex rescored after each pick, and the
// next triangle searched through the rows of the cached vertices from the front of the cache.
std::vector<uint32_t> StraightCacheOrder(const std::vector<uint32_t>& idx, uint32_t vertices) {
    const uint32_t kSize = 32;
    const float* position = CachePositionScores();
    const float* valence = CacheValenceScores();
    const uint32_t triangles = uint32_t(idx.size() / 3);
    std::vector<std::vector<uint32_t>> rows(vertices);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            rows[idx[t * 3 + k]].push_back(t);
    std::vector<int32_t> slot(vertices, -1);
    std::vector<float> score(vertices);
    auto rescore = [&](uint32_t v) {
        const float p = slot[v] >= 0 ? position[slot[v]] : 0.0f;
        const size_t r = rows[v].size();
        score[v] = p + (r < kSize ? valence[r] : 0.0f);
    };
    for (uint32_t v = 0; v < vertices; ++v)
        rescore(v);
    auto triangleScore = [&](uint32_t t) { return score[idx[t * 3]] + score[idx[t * 3 + 1]] + score[idx[t * 3 + 2]]; };
    std::vector<uint8_t> used(triangles, 0);
    std::vector<uint32_t> order;
    uint32_t best = 0;
    for (uint32_t t = 1; t < triangles; ++t)
        if (triangleScore(t) > triangleScore(best))
            best = t;
    std::vector<uint32_t> cache;
    while (order.size() < triangles) {
        const uint32_t t = best;
        used[t] = 1;
        order.push_back(t);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = idx[t * 3 + k];
            rows[v].erase(std::find(rows[v].begin(), rows[v].end(), t));
            cache.erase(std::remove(cache.begin(), cache.end(), v), cache.end());
            cache.insert(cache.begin(), v);
        }
        for (size_t i = kSize; i < cache.size(); ++i) {
            slot[cache[i]] = -1;
            rescore(cache[i]);
        }
        cache.resize(std::min<size_t>(cache.size(), kSize));
        for (size_t i = 0; i < cache.size(); ++i) {
            slot[cache[i]] = int32_t(i);
            rescore(cache[i]);
        }
        if (order.size() == triangles)
            break;
        bool found = false;
        float bestScore = -FLT_MAX;
        for (uint32_t v : cache)
            for (uint32_t u : rows[v]) {
                const float s = triangleScore(u);
                if (!found || s > bestScore) {
                    found = true;
                    bestScore = s;
                    best = u;
                }
            }
        if (found)
            continue;
        best = t;
        while (best < triangles && used[best])
            ++best;
        if (best == triangles)
            for (best = 0; used[best];)
                ++best;
    }
    return order;
}

// Index lists of named shapes; vertex numbers may leave some vertices unused.
struct Shape {
    std::string name;
    std::vector<uint32_t> idx;
    uint32_t vertices;
};

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    std::mt19937 random(1093);
    auto grid = [](uint32_t w, uint32_t h, uint32_t stride) {
        std::vector<uint32_t> idx;
        for (uint32_t r = 0; r < h; ++r) {
            const uint32_t y = (r * stride) % h;   // rows interleaved when stride > 1
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
                idx.insert(idx.end(), {a, b, d, a, d, c});
            }
        }
        return idx;
    };
    auto shuffled = [&](uint32_t n) {
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        return order;
    };
    shapes.push_back({"one triangle", {0, 1, 2}, 3});
    shapes.push_back({"one triangle, one vertex", {0, 0, 0}, 1});
    shapes.push_back({"one triangle among isolated vertices", {7, 3, 5}, 9});
    shapes.push_back({"grid 40x40", grid(40, 40, 1), 41 * 41});
    shapes.push_back({"grid 70x50 interleaved", grid(70, 50, 17), 71 * 51});
    shapes.push_back({"grid 3x200", grid(3, 200, 7), 4 * 201});
    {
        // A fan of 3000 triangles about vertex 0, and a closed one: valences far past 32.
        Shape fan{"fan", {}, 3002};
        for (uint32_t i = 1; i <= 3000; ++i)
            fan.idx.insert(fan.idx.end(), {0, i, i + 1});
        shapes.push_back(fan);
        Shape closed{"closed fan, shuffled", {}, 801};
        for (uint32_t i : shuffled(800))
            closed.idx.insert(closed.idx.end(), {1 + i, 0, 1 + (i + 1) % 800});
        shapes.push_back(closed);
    }
    {
        Shape strip{"strip", {}, 2002};
        for (uint32_t i = 0; i < 2000; ++i)
            strip.idx.insert(strip.idx.end(), {i, i + 1, i + 2});
        shapes.push_back(strip);
    }
    shapes.push_back({"the same triangle 300 times", {}, 3});
    for (uint32_t i = 0; i < 300; ++i)
        shapes.back().idx.insert(shapes.back().idx.end(), {0, 1, 2});
    shapes.push_back({"triangles sharing all vertices, turned", {}, 3});
    for (uint32_t i = 0; i < 300; ++i)
        shapes.back().idx.insert(shapes.back().idx.end(), {i % 3, (i + 1) % 3, (i + 2) % 3});
    {
        // Separate triangles (every pick after the first falls back), in a scattered order.
        Shape apart{"separate triangles", {}, 3000};
        for (uint32_t i : shuffled(1000))
            apart.idx.insert(apart.idx.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        shapes.push_back(apart);
    }
    // Soups over pools from one vertex (every corner repeated) to many (sparse sharing, some
    // vertices never used), some of them leaning on a few vertices of high valence.
    for (uint32_t pool : {1u, 2u, 3u, 5u, 12u, 40u, 200u, 1000u, 9000u})
        for (int lean = 0; lean < 2; ++lean) {
            Shape soup{"soup over " + std::to_string(pool) + (lean ? ", leaning" : ""), {}, pool + 5};
            const uint32_t triangles = 1 + random() % 3000;
            for (uint32_t i = 0; i < triangles * 3; ++i)
                soup.idx.push_back(lean && random() % 4 == 0 ? random() % 3 : random() % pool);
            shapes.push_back(soup);
        }
    return shapes;
}

}  // namespace

TEST_F(RecordingDeviceTest, CacheOrderMatchesStraightRendition) {
    for (const Shape& shape : Shapes()) {
        // Any welded triangle range will do for Begin; the index list is then set directly.
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(GridMesh(1, false), DrAssimilationOptions()));
        a.SelectRange(0, a.primitiveCount, 63);
        a.rangeCount = uint32_t(shape.idx.size() / 3);
        a.vertexCount = shape.vertices;
        a.cornerVertex.clear();
        for (uint32_t v : shape.idx)
            a.cornerVertex.push_back(DrCornerVertex{v, 0});
        a.ComputeTriangleOrder();
        const std::vector<uint32_t> expected = StraightCacheOrder(shape.idx, shape.vertices);
        ASSERT_EQ(a.triangleOrder.size(), expected.size()) << shape.name;
        EXPECT_EQ(a.triangleOrder, expected) << shape.name;
    }
}

namespace {

// The vertex bytes and bounds of the selected range written the plain way: in the index order,
// each vertex when first met, from that corner's weld record.
struct FirstMetWrite {
    std::vector<uint8_t> vertices;
    float bounds[6];
};

FirstMetWrite WriteFirstMet(const DrMeshAssimilation& a) {
    const DtMeshdata& m = *a.mesh.As<DtMeshdata>();
    FirstMetWrite out;
    out.vertices.assign(size_t(a.vertexCount) * a.stride, 0);
    float* b = out.bounds;
    for (int i = 0; i < 3; ++i) {
        b[i] = FLT_MAX;
        b[i + 3] = -FLT_MAX;
    }
    std::vector<bool> met(a.vertexCount, false);
    for (uint32_t i = 0; i < a.rangeCount; ++i) {
        const uint32_t p = a.triangleOrder.empty() ? i : a.triangleOrder[i];
        for (uint32_t k = 0; k < a.verticesPerPrimitive; ++k) {
            const DrCornerVertex& cv = a.cornerVertex[size_t(p) * a.verticesPerPrimitive + k];
            if (met[cv.vertex])
                continue;
            met[cv.vertex] = true;
            const DrWeldRecord& w = a.corners[cv.weld];
            for (uint32_t at = 0; at < a.attributeCount; ++at) {
                const GrVertexAttribute& l = a.layout[at];
                Vec4 value{0, 0, 0, 0};
                if (l.slot == 0) {
                    value = Vec4{0, 0, 0, 1};
                    if (w.position < m.positions.Count()) {
                        const Vec3& q = m.positions[w.position];
                        value = Vec4{q.x, q.y, q.z, 1};
                        const float xyz[3] = {q.x, q.y, q.z};
                        for (int c = 0; c < 3; ++c) {
                            b[c] = std::min(b[c], xyz[c]);
                            b[c + 3] = std::max(b[c + 3], xyz[c]);
                        }
                    }
                } else if (l.slot == 1) {
                    value = w.texcoord < m.texcoords.Count()
                                ? Vec4{m.texcoords[w.texcoord].x, m.texcoords[w.texcoord].y, 0, 1}
                                : Vec4{0, 0, 0, 1};
                } else if (l.slot == 2) {
                    if (w.normal < m.normals.Count())
                        value = Vec4{m.normals[w.normal].x, m.normals[w.normal].y, m.normals[w.normal].z, 0};
                } else {
                    value = w.color < m.colors.Count() ? m.colors[w.color] : Vec4{0, 0, 0, 1};
                }
                StoreAttribute(out.vertices.data() + size_t(cv.vertex) * a.stride + l.offset, value,
                               l.component_type, l.count);
            }
        }
    }
    return out;
}

}  // namespace

TEST_F(RecordingDeviceTest, BuffersMatchWritingInFirstMetOrder) {
    std::mt19937 random(4093);
    // Coordinates where the order of equal values shows: zeros of both signs, not-a-number,
    // infinities; mostly a few plain values so that vertices share them.
    const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, NAN, INFINITY, -INFINITY, 3.25f, -7.0f};
    for (int round = 0; round < 200; ++round) {
        SharedRef ref(NewTriangleMesh());
        DtMeshdata* m = ref.As<DtMeshdata>();
        const uint32_t triangles = 1 + random() % (round < 150 ? 40 : 2000);
        m->primitiveCount = triangles;
        const uint32_t spread = 1 + random() % 10;   // how many of the values a mesh draws from
        auto value = [&] { return kValues[random() % spread]; };
        const uint32_t positions = 1 + random() % 300;
        for (uint32_t i = 0; i < positions; ++i)
            m->positions.Append(Vec3{value(), value(), value()});
        for (uint32_t i = 0; i < triangles * 3; ++i)
            // Now and then past the end of the positions (mesh data nobody validated).
            m->positionIndices.Append(random() % 50 == 0 ? positions + random() % 4 : random() % positions);
        const uint32_t extra = random() % 4;   // bit 0: normals, bit 1: texture coordinates and colours
        if (extra & 1) {
            for (uint32_t i = 0; i < 7; ++i)
                m->normals.Append(Vec3{value(), 0, 1});
            for (uint32_t i = 0; i < triangles * 3; ++i)
                m->normalIndices.Append(random() % 8);
        }
        if (extra & 2) {
            for (uint32_t i = 0; i < 5; ++i) {
                m->texcoords.Append(Vec2{value(), 0.25f});
                m->colors.Append(Vec4{0.5f, value(), 0, 1});
            }
            for (uint32_t i = 0; i < triangles * 3; ++i) {
                m->texcoordIndices.Append(random() % 6);
                m->colorIndices.Append(random() % 5);
            }
        }
        // Render geometry, and a proxy of the positions alone; with and without the cache order.
        for (uint32_t flags : {0x304u, 0x704u})
            for (uint32_t mask : {63u, 1u}) {
                DrAssimilationOptions options;
                options.flags = flags;
                DrMeshAssimilation a;
                ASSERT_TRUE(a.Begin(ref, options));
                a.SelectRange(0, triangles, mask);
                std::vector<uint8_t> bytes;
                Box3 bounds;
                if (mask == 63) {
                    SharedRef g(a.CreateGeometry());
                    ASSERT_TRUE(g) << round;
                    bytes = static_cast<RecordingBuffer*>(g.As<DrBasicGeometry>()->vertexBuffer.Get())->store;
                    bounds = g.As<DrBasicGeometry>()->bounds;
                } else {
                    SharedRef proxy(a.CreateProxy());
                    ASSERT_TRUE(proxy) << round;
                    const DrProxyGeometry* pg = proxy.As<DrProxyGeometry>();
                    const uint8_t* data = reinterpret_cast<const uint8_t*>(pg->vertices.Data());
                    bytes.assign(data, data + size_t(pg->vertices.Count()) * sizeof(Vec4));
                    bounds = pg->bounds;
                }
                const FirstMetWrite plain = WriteFirstMet(a);
                EXPECT_EQ(bytes, plain.vertices) << round << " " << mask;
                EXPECT_EQ(std::memcmp(&bounds, plain.bounds, sizeof plain.bounds), 0) << round << " " << mask;
            }
    }
}
