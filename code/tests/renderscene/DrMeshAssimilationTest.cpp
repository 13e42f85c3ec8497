// DrMeshAssimilation on the recording device: layouts, material split, welding, the vertex-cache
// order against a plain rendition of the rule, buffers, lost contents, proxies; and
// DrMesh::BuildFromMeshdata with its subsets, materials and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "../support/LogCapture.h"
#include "MeshBuildSupport.h"
#include "RenderTestObjects.h"
#include "core/MemoryStream.h"
#include "graphics/GrLayout.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"
#include "scene/render/DrProxyGeometry.h"

namespace {

// A recording device whose buffers lose their contents or refuse maps a number of times.
class FlakyDevice : public RecordingDevice {
public:
    // The settings are read as each buffer is made, so a test must fill them in before anything
    // asks this device for a buffer. A kind of 0 matches neither 0x2002 nor 0x2004, which is how a
    // row leaves losing or failing switched off.
    GrBuffer* NewBuffer(uint32_t kind, uint32_t usage) override {
        RecordingBuffer* b = new RecordingBuffer(kind, usage);
        if (kind == loseKind)
            b->loseContents = losses;
        // A thousand refusals outlast the four attempts that the loss rows of
        // LostContentsAndFailingMaps show, so such a buffer never becomes writable during a test.
        if (kind == failKind)
            b->failMaps = 1000;
        // The list keeps its own reference, so the buffer's map count can still be read after a
        // refused geometry has let go of it.
        made.push_back(SharedRef(b));
        return b;
    }
    uint32_t loseKind = 0, failKind = 0;
    int losses = 0;
    std::vector<SharedRef> made;   // kept so the test sees them after a refusal
};

class AssimilationTest : public RecordingDeviceTest {
protected:
    // Sets the flags alone; the other options keep the values they are constructed with.
    static DrAssimilationOptions Options(uint32_t flags) {
        DrAssimilationOptions o;
        o.flags = flags;
        return o;
    }
};

// The vertex-cache order as the rule reads, with a list for the cache and full rescoring.
std::vector<uint32_t> PlainCacheOrder(const std::vector<uint32_t>& idx, uint32_t vertices) {
    const uint32_t triangles = uint32_t(idx.size() / 3);
    // Counts corners, not triangles: a triangle {5, 5, 7} adds two to vertex 5. The pick below
    // takes one off per corner, so the count still reaches zero exactly when the vertex's last
    // triangle is used.
    std::vector<uint32_t> remaining(vertices, 0);
    for (uint32_t v : idx)
        ++remaining[v];
    std::vector<uint32_t> cache;
    // Worked out afresh from the cache and the counts at every call, so no stored score can go
    // stale. A vertex outside the cache gets 0 for its position and keeps only its valence part.
    auto score = [&](uint32_t v) {
        float s = 0;
        auto at = std::find(cache.begin(), cache.end(), v);
        if (at != cache.end()) {
            uint32_t p = uint32_t(at - cache.begin());
            // The three front places score alike. Place 3 gives 1.0 and place 31 gives (1/29)^1.5
            // = 0.0064. Rounding to four decimals before the cast to float yields the same floats
            // as the table's literals, which the exact comparison of orders relies on.
            s = p < 3 ? 0.75f : float(std::round(std::pow(1.0 - (p - 3.0) / 29.0, 1.5) * 10000) / 10000);
        }
        uint32_t r = remaining[v];
        // Three corners left is a case of its own because 2/sqrt(3) would round to 1.1547, while
        // the table holds 1.155. Four left gives exactly 1.0, and 32 or more add nothing. An
        // unused triangle still counts at each of its corners, so the -9999 never enters the score
        // of a candidate.
        float valence = r == 0 ? -9999.0f
                        : r == 3 ? 1.155f
                        : r < 32 ? float(std::round(2.0 / std::sqrt(double(r)) * 10000) / 10000)
                                 : 0.0f;
        return s + valence;
    };
    auto triScore = [&](uint32_t t) {
        // The sum runs in corner order. Float addition depends on its order, and a last-bit
        // difference could turn a tie into a win and change the picks.
        float a = score(idx[t * 3]), b = score(idx[t * 3 + 1]), c = score(idx[t * 3 + 2]);
        return a + b + c;
    };
    std::vector<bool> used(triangles, false);
    std::vector<uint32_t> order;
    uint32_t best = 0;
    // A strict comparison, so among equal scores the lowest triangle number starts the order.
    for (uint32_t t = 1; t < triangles; ++t)
        if (triScore(t) > triScore(best))
            best = t;
    while (order.size() < triangles) {
        uint32_t t = best;
        used[t] = true;
        order.push_back(t);
        // Each corner moves to the front in turn, so picking {4, 5, 6} leaves the cache beginning
        // 6, 5, 4. Erasing before inserting keeps a vertex in the cache once, even when a triangle
        // repeats it.
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t v = idx[t * 3 + k];
            --remaining[v];
            cache.erase(std::remove(cache.begin(), cache.end(), v), cache.end());
            cache.insert(cache.begin(), v);
        }
        // Up to 35 vertices can be listed at this point. The trim has to come before the search,
        // so that vertices pushed out neither offer their triangles nor score for a position.
        if (cache.size() > 32)
            cache.resize(32);
        // Candidates are met from the front of the cache and, for one vertex, by rising triangle
        // number. The first one is taken whatever its score and later ones only if strictly
        // better, so ties go to the one met first. A triangle touching two cached vertices is met
        // twice with the same score, which changes nothing.
        bool found = false;
        float bestScore = 0;
        for (uint32_t v : cache)
            for (uint32_t u = 0; u < triangles; ++u) {
                if (used[u] || (idx[u * 3] != v && idx[u * 3 + 1] != v && idx[u * 3 + 2] != v))
                    continue;
                float s = triScore(u);
                if (!found || s > bestScore) {
                    found = true;
                    bestScore = s;
                    best = u;
                }
            }
        // No cached vertex has an unused triangle left, so the search goes upwards from the
        // triangle just picked and then starts again at 0. With five triangles, after picking 3
        // when 4 is already used, it wraps to the lowest unused one. The size check guarantees
        // that one exists, without which the second loop would run off the end.
        if (!found && order.size() < triangles) {
            uint32_t f = t;
            while (f < triangles && used[f])
                ++f;
            if (f == triangles)
                for (f = 0; used[f];)
                    ++f;
            best = f;
        }
    }
    return order;
}

// Returns a copy of the bytes. The cast is unchecked, so the buffer must have been made by a
// recording device.
std::vector<uint8_t> StoreOf(const SharedRef& buffer) { return static_cast<RecordingBuffer*>(buffer.Get())->store; }

}  // namespace

// Positions alone take four floats. With any other attribute they take three, followed by texture
// coordinates, normals and colours in that order, and the stride is rounded up to a multiple of
// 16: 12 + 8 + 12 + 4 = 36 bytes become 48, and 12 + 8 + 4 = 24 become 32.
TEST_F(AssimilationTest, LayoutsFollowMaskAndContent) {
    struct Row {
        bool texcoords, normals, colors;
        uint32_t mask;
        uint32_t stride;
        std::vector<std::pair<uint16_t, uint16_t>> slotCount;   // per attribute
        std::vector<uint16_t> offsets;
    };
    // In the mask, 1 selects positions, 2 texture coordinates, 4 normals and 8 colours. An
    // attribute needs both its bit and its data: the rows with mask 1 and 0x21 have all the data
    // and still get the lone position, as does the row whose only extra data has its bit cleared.
    const Row rows[] = {
        {false, false, false, 63, 16, {{0, 4}}, {0}},
        {false, false, true, 63, 16, {{0, 3}, {3, 4}}, {0, 12}},
        {false, true, false, 63, 32, {{0, 3}, {2, 3}}, {0, 12}},
        {true, true, false, 63, 32, {{0, 3}, {1, 2}, {2, 3}}, {0, 12, 20}},
        {true, true, true, 63, 48, {{0, 3}, {1, 2}, {2, 3}, {3, 4}}, {0, 12, 20, 32}},
        {true, true, true, 1, 16, {{0, 4}}, {0}},
        {true, true, true, 0x21, 16, {{0, 4}}, {0}},
        {true, false, false, 63 & ~2u, 16, {{0, 4}}, {0}},
        {true, false, true, 2 | 8 | 1, 32, {{0, 3}, {1, 2}, {3, 4}}, {0, 12, 20}},
    };
    for (const Row& row : rows) {
        SharedRef ref = CubeMesh(row.normals);
        DtMeshdata* m = ref.As<DtMeshdata>();
        if (row.texcoords) {
            m->texcoords.Append(Vec2{0.5f, 0.25f});
            // One entry for each of the cube's 36 corners, all naming the single value just
            // appended.
            m->texcoordIndices.AppendRepeated(36, 0);
        }
        if (row.colors) {
            m->colors.Append(Vec4{1, 0, 0, 1});
            m->colorIndices.AppendRepeated(36, 0);
        }
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(ref, Options(0x704)));
        a.SelectRange(0, 12, row.mask);
        SCOPED_TRACE(testing::Message() << "stride " << row.stride << " mask " << row.mask);
        EXPECT_EQ(a.stride, row.stride);
        ASSERT_EQ(a.attributeCount, row.slotCount.size());
        for (uint32_t i = 0; i < a.attributeCount; ++i) {
            EXPECT_EQ(a.layout[i].slot, row.slotCount[i].first);
            EXPECT_EQ(a.layout[i].count, row.slotCount[i].second);
            EXPECT_EQ(a.layout[i].offset, row.offsets[i]);
            // Slot 3 has a component type of its own: its four components fit in the 4 bytes
            // between offset 12 and stride 16 of the second row, where the other attributes use 4
            // bytes for each component.
            EXPECT_EQ(a.layout[i].component_type, row.slotCount[i].first == 3 ? 0x600Cu : 0x6008u);
        }
        EXPECT_EQ(a.useColors, row.colors && (row.mask & 8));
    }
}

TEST_F(AssimilationTest, WeldingCountsUniqueCorners) {
    struct Row {
        bool normals;
        uint32_t mask, first, count, expected;
    };
    // With normals each of the six faces keeps four vertices of its own, giving 24; without them,
    // or with their bit cleared, the faces share the 8 corners. Mask 62 lacks the position bit and
    // welds nothing. A range past the end is cut: first 11, count 5 leaves the one triangle 11
    // with 3 vertices, and first 40 leaves none.
    const Row rows[] = {
        {true, 63, 0, 12, 24}, {false, 63, 0, 12, 8}, {true, 1, 0, 12, 8},  {true, 63, 0, 2, 4},
        {true, 63, 0, 0, 0},   {true, 62, 0, 12, 0},  {true, 63, 11, 5, 3}, {true, 63, 40, 3, 0},
    };
    for (const Row& row : rows) {
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(CubeMesh(row.normals), Options(0x704)));
        EXPECT_EQ(a.SelectRange(row.first, row.count, row.mask), row.expected)
            << row.normals << " " << row.mask << " " << row.first << "+" << row.count;
        EXPECT_EQ(a.vertexCount, row.expected);
    }
    // The weld order: normal then position, vertex numbers rising with every change; each corner
    // points at its record.
    DrMeshAssimilation a;
    ASSERT_TRUE(a.Begin(CubeMesh(true), Options(0)));
    a.SelectRange(0, 12, 63);
    ASSERT_EQ(a.corners.size(), 36u);
    for (size_t i = 1; i < a.corners.size(); ++i) {
        const DrWeldRecord& p = a.corners[i - 1];
        const DrWeldRecord& c = a.corners[i];
        EXPECT_TRUE(p.normal < c.normal || (p.normal == c.normal && p.position <= c.position));
        // The cube has no texture coordinates, and an absent attribute holds this value in every
        // record, so it can never split a vertex.
        EXPECT_EQ(c.texcoord, 0xFFFFFFFFu);
        // Numbers rise by exactly one at a change and stay put otherwise, so they run from 0
        // without gaps and can index the vertex buffer directly.
        EXPECT_EQ(c.vertex, p.vertex + ((p.normal != c.normal || p.position != c.position) ? 1u : 0u));
    }
    // The records are in sorted order and cornerVertex is in corner order; the weld field links
    // the two, leading from a corner back to the record that came from it.
    for (uint32_t k = 0; k < 36; ++k)
        EXPECT_EQ(a.corners[a.cornerVertex[k].weld].corner, k);

    // A point list of one corner gives one vertex; positions without an index list weld by corner.
    SharedRef points(NewTriangleMesh());
    DtMeshdata* p = points.As<DtMeshdata>();
    p->primitiveType = 0xA001;
    p->primitiveCount = 1;
    p->positions.Append(Vec3{1, 2, 3});
    DrMeshAssimilation single;
    ASSERT_TRUE(single.Begin(points, Options(0)));
    EXPECT_EQ(single.verticesPerPrimitive, 1u);
    EXPECT_EQ(single.SelectRange(0, 1, 63), 1u);
}

TEST_F(AssimilationTest, BeginRefusesStripsAndAcceptsEmpty) {
    // One object goes through every call here, so the test also shows that Begin can be repeated,
    // after a success as well as after a refusal.
    DrMeshAssimilation a;
    EXPECT_TRUE(a.Begin(SharedRef(), Options(0)));
    EXPECT_EQ(a.primitiveCount, 0u);
    EXPECT_STREQ(a.TypeName().Chars(), "DrMeshAssimilation");
    SharedRef empty(NewTriangleMesh());
    EXPECT_TRUE(a.Begin(empty, Options(0)));
    EXPECT_EQ(a.primitive, 0xA000u);
    SharedRef strip = CubeMesh(false);
    strip.As<DtMeshdata>()->primitiveType = 0xA006;
    EXPECT_FALSE(a.Begin(strip, Options(0)));
    // A refused Begin leaves no mesh held, neither the strip nor the one from the call before.
    EXPECT_FALSE(a.mesh);
    SharedRef cube = CubeMesh(false);
    ASSERT_TRUE(a.Begin(cube, Options(0x4)));
    EXPECT_EQ(a.options.flags, 0x4u);
    EXPECT_EQ(a.verticesPerPrimitive, 3u);
    EXPECT_TRUE(a.indexed);
    EXPECT_FALSE(a.splitByMaterial);
}

TEST_F(AssimilationTest, MaterialSplitOrdersOpaqueFirst) {
    struct Row {
        std::vector<int32_t> blending;          // per material record
        std::vector<uint32_t> perTriangle;      // material index of triangles 0..
        std::vector<std::pair<uint32_t, uint32_t>> subsets;   // (material, count) in order
    };
    // Subsets come by rising blending value, then by rising material index: with blending {0, 2,
    // 1} the order is 0, 2, 1. Indices 300 and 44 are used together because they agree in their
    // low 8 bits (300 - 256 = 44), so keeping only a byte would merge them.
    const Row rows[] = {
        {{3, 0}, {0, 1, 0, 1}, {{1, 2}, {0, 2}}},
        {{3, 0}, {1, 1, 0, 0}, {{1, 2}, {0, 2}}},
        {{0, 2, 1}, {1, 2, 0, 1}, {{0, 1}, {2, 1}, {1, 2}}},
        // Every material index is its own subset, past 255 too, and stays opaque.
        {std::vector<int32_t>(301, 0), {300, 44, 300, 0}, {{0, 1}, {44, 1}, {300, 2}}},
        // An index without a record counts as opaque and reads nothing.
        {{2, 2}, {1, 7, 0}, {{7, 1}, {0, 1}, {1, 1}}},
    };
    for (const Row& row : rows) {
        SharedRef ref = GridMesh(1, false);
        DtMeshdata* m = ref.As<DtMeshdata>();
        m->primitiveCount = uint32_t(row.perTriangle.size());
        m->positionIndices.Clear();
        // Every triangle uses the same three positions, since only the material index matters to
        // the split.
        for (size_t t = 0; t < row.perTriangle.size(); ++t) {
            m->positionIndices.Append(0);
            m->positionIndices.Append(1);
            m->positionIndices.Append(2);
            m->materialIndices.Append(row.perTriangle[t]);
        }
        for (int32_t b : row.blending) {
            DtMaterialRecord r;
            r.blendingMode = b;
            m->materials.Append(r);
        }
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(ref, Options(0x704)));
        ASSERT_TRUE(a.splitByMaterial);
        a.SplitByMaterial();
        ASSERT_EQ(a.subsets.size(), row.subsets.size());
        // The running sum checks that the subsets follow one another without gap or overlap, so a
        // subset's first and count can be handed to SelectRange as they are.
        uint32_t first = 0;
        for (size_t i = 0; i < row.subsets.size(); ++i) {
            EXPECT_EQ(a.subsets[i].material, row.subsets[i].first) << i;
            EXPECT_EQ(a.subsets[i].count, row.subsets[i].second) << i;
            EXPECT_EQ(a.subsets[i].first, first);
            EXPECT_EQ(a.subsets[i].group, 255);
            first += a.subsets[i].count;
        }
        // sortedPrimitives leads from a place in the new order to a triangle, and
        // primitivePosition leads back. The check that each undoes the other catches a triangle
        // lost or listed twice.
        for (uint32_t i = 0; i < a.sortedPrimitives.size(); ++i) {
            const DrSortedPrimitive& p = a.sortedPrimitives[i];
            EXPECT_EQ(p.position, i);
            EXPECT_EQ(a.primitivePosition[p.primitive], i);
            EXPECT_EQ(p.material, row.perTriangle[p.primitive]);
        }
    }
    // One record: no split at all.
    SharedRef one = GridMesh(2, false, 1);
    DrMeshAssimilation a;
    // With a single record there is nothing to separate, and the call to SplitByMaterial has no
    // effect.
    ASSERT_TRUE(a.Begin(one, Options(0)));
    a.SplitByMaterial();
    EXPECT_TRUE(a.subsets.empty());
}

TEST_F(AssimilationTest, CacheOrderMatchesPlainRule) {
    std::mt19937 random(57);
    std::vector<SharedRef> meshes = {GridMesh(1, false), GridMesh(3, false), GridMesh(9, true), CubeMesh(true)};
    // Random soups over small vertex pools (shared vertices, repeated corners in a triangle).
    for (uint32_t pool : {4u, 12u, 40u}) {
        SharedRef ref(NewTriangleMesh());
        DtMeshdata* m = ref.As<DtMeshdata>();
        for (uint32_t i = 0; i < pool; ++i)
            m->positions.Append(Vec3{float(i), 0, 0});
        m->primitiveCount = 150;
        for (uint32_t i = 0; i < 450; ++i)
            m->positionIndices.Append(random() % pool);
        meshes.push_back(ref);
    }
    for (const SharedRef& mesh : meshes) {
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(mesh, Options(0x704)));
        // The range has to be welded first: the order is worked out from the vertex numbers that
        // SelectRange leaves in cornerVertex.
        a.SelectRange(0, a.primitiveCount, 63);
        a.ComputeTriangleOrder();
        // The reference gets welded vertex numbers, not position indices. Where normals split a
        // position, as on the cube, the two differ, and the cache holds vertices as the index
        // buffer names them.
        std::vector<uint32_t> idx;
        for (const DrCornerVertex& c : a.cornerVertex)
            idx.push_back(c.vertex);
        EXPECT_EQ(a.triangleOrder, PlainCacheOrder(idx, a.vertexCount)) << a.primitiveCount;
        // Without the option, or without welding, no order.
        DrMeshAssimilation b;
        // 0x304 is 0x704 without the bit 0x400, which is the one that asks for the cache order. An
        // empty order means that triangles stay in range order.
        ASSERT_TRUE(b.Begin(mesh, Options(0x304)));
        b.SelectRange(0, b.primitiveCount, 63);
        b.ComputeTriangleOrder();
        EXPECT_TRUE(b.triangleOrder.empty());
    }
    // The tables as the rule gives them.
    EXPECT_EQ(CachePositionScores()[2], 0.75f);
    EXPECT_EQ(CachePositionScores()[3], 1.0f);
    EXPECT_EQ(CachePositionScores()[31], 0.0064f);
    EXPECT_EQ(CacheValenceScores()[0], -9999.0f);
    EXPECT_EQ(CacheValenceScores()[1], 2.0f);
    EXPECT_EQ(CacheValenceScores()[3], 1.155f);
    EXPECT_EQ(CacheValenceScores()[4], 1.0f);
}

// The weld as the rule reads: one record per corner of the selected range, a comparison sort by
// (normal, position), (colour, texture coordinate), the zero words, then corner, and a new vertex
// number wherever the indices change.
struct PlainWeld {
    // Here the records stand in sorted order, while cornerVertex is indexed by corner number
    // within the range.
    std::vector<DrWeldRecord> corners;
    std::vector<DrCornerVertex> cornerVertex;
    uint32_t vertexCount = 0;
};

// Reads the range, the split and the corner count from the assimilation, so SelectRange must have
// run on it with the same mask. The range has already been cut to the mesh by then; cutting it is
// not repeated here.
PlainWeld WeldByRule(const DtMeshdata& m, const DrMeshAssimilation& a, uint32_t mask) {
    PlainWeld out;
    // An attribute takes part only if its mask bit is set and the mesh has an index list for it.
    // Otherwise all records get 0xFFFFFFFF there and the sort and the numbering ignore it.
    const bool normals = (mask & 4) && !m.normalIndices.IsEmpty();
    const bool texcoords = (mask & 2) && !m.texcoordIndices.IsEmpty();
    const bool colors = (mask & 8) && !m.colorIndices.IsEmpty();
    // Reading past the end of an index list yields 0 instead of touching memory outside it.
    auto at = [](const Array<uint32_t>& list, uint64_t k) { return k < list.Count() ? list[uint32_t(k)] : 0u; };
    for (uint32_t i = 0; i < a.rangeCount; ++i) {
        const uint32_t position = a.rangeFirst + i;
        // After a material split the range counts places in the sorted order, so each place is
        // first turned into the triangle that stands there.
        const uint32_t p = a.splitByMaterial ? a.sortedPrimitives[position].primitive : position;
        for (uint32_t k = 0; k < a.verticesPerPrimitive; ++k) {
            // Multiplied in 64 bits, so a large primitive number cannot wrap round to an earlier
            // corner.
            const uint64_t corner = uint64_t(p) * a.verticesPerPrimitive + k;
            // Cleared as a whole, because the test compares records byte by byte and the zero
            // words are part of the key.
            DrWeldRecord w{};
            // Counts within the selected range, not within the mesh: for a range starting at
            // triangle 10 the first record has corner 0, although its indices are read from corner
            // 30 (or from the sorted triangle's).
            w.corner = uint32_t(out.corners.size());
            w.position = a.indexed ? at(m.positionIndices, corner) : uint32_t(corner);
            w.normal = normals ? at(m.normalIndices, corner) : 0xFFFFFFFFu;
            w.texcoord = texcoords ? at(m.texcoordIndices, corner) : 0xFFFFFFFFu;
            w.color = colors ? at(m.colorIndices, corner) : 0xFFFFFFFFu;
            out.corners.push_back(w);
        }
    }
    // Each pair of indices is packed into one 64-bit number with the more significant one on top.
    // The corner comes last and differs in every record, so no two keys are equal and the result
    // is unique although std::sort is not stable.
    auto key = [](const DrWeldRecord& w) {
        return std::make_tuple(uint64_t(w.normal) << 32 | w.position, uint64_t(w.color) << 32 | w.texcoord,
                               uint64_t(w.zero[0]) << 32 | w.zero[1], w.corner);
    };
    std::sort(out.corners.begin(), out.corners.end(),
              [&](const DrWeldRecord& x, const DrWeldRecord& y) { return key(x) < key(y); });
    out.cornerVertex.resize(out.corners.size());
    uint32_t number = 0;
    for (size_t i = 0; i < out.corners.size(); ++i) {
        DrWeldRecord& w = out.corners[i];
        if (i > 0) {
            // The corner number is left out of this comparison; with it every corner would become
            // a vertex of its own.
            const auto now = key(w), before = key(out.corners[i - 1]);
            if (std::get<0>(now) != std::get<0>(before) || std::get<1>(now) != std::get<1>(before) ||
                std::get<2>(now) != std::get<2>(before))
                ++number;
        }
        w.vertex = number;
        out.cornerVertex[w.corner] = DrCornerVertex{number, uint32_t(i)};
    }
    // The numbers start at 0, so the count is the last number plus one, except for an empty range,
    // which has no last number.
    out.vertexCount = out.corners.empty() ? 0 : number + 1;
    return out;
}

TEST_F(AssimilationTest, WeldMatchesComparisonSortOnRandomMeshes) {
    std::mt19937 random(93);
    for (int round = 0; round < 300; ++round) {
        SharedRef ref(NewTriangleMesh());
        DtMeshdata* m = ref.As<DtMeshdata>();
        const uint32_t triangles = 1 + random() % (round < 250 ? 60 : 1500);
        m->primitiveCount = triangles;
        // Small pools share many vertices; a pool far above the array sizes (mesh data nobody
        // validated) makes keys too wide for one 64-bit number.
        const uint32_t pools[] = {1, 3, 17, 250, 70000, 0x7FFFFFFF, 0xFFFFFFFF};
        // Every list draws its own pool and, one time in three, a random base, so narrow and wide
        // indices meet in one mesh. The unsigned sum may wrap, which still gives a valid test
        // value.
        auto fill = [&](Array<uint32_t>& list) {
            const uint32_t pool = pools[random() % 7];
            const uint32_t base = random() % 3 == 0 ? uint32_t(random()) : 0;
            for (uint32_t i = 0; i < triangles * 3; ++i)
                list.Append(base + uint32_t(random() % pool));
        };
        fill(m->positionIndices);
        if (random() % 2)
            fill(m->normalIndices);
        if (random() % 2)
            fill(m->texcoordIndices);
        if (random() % 3 == 0)
            fill(m->colorIndices);
        if (random() % 3 == 0) {   // split by material: the range follows the sorted order
            for (uint32_t i = 0; i < 3; ++i) {
                DtMaterialRecord r;
                r.blendingMode = int32_t(random() % 2);
                m->materials.Append(r);
            }
            for (uint32_t t = 0; t < triangles; ++t)
                m->materialIndices.Append(random() % 3);
        }
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(ref, Options(0x704)));
        // Must come before SelectRange, which reads the sorted order when the mesh is split.
        // Without a split it does nothing.
        a.SplitByMaterial();
        const uint32_t first = random() % 2 ? 0 : random() % triangles;
        // May reach past the last triangle when the range does not start at 0, so the cutting of
        // ranges is exercised too.
        const uint32_t count = random() % 2 ? triangles : 1 + random() % triangles;
        // Either everything or an odd number from 1 to 15. The position bit is always set, since
        // without it the weld would be empty.
        const uint32_t mask = random() % 4 ? 63 : 1 + 2 * (random() % 8);
        const uint32_t vertices = a.SelectRange(first, count, mask);
        const PlainWeld plain = WeldByRule(*m, a, mask);
        ASSERT_EQ(vertices, plain.vertexCount) << round;
        ASSERT_EQ(a.corners.size(), plain.corners.size()) << round;
        // Whole records are compared, vertex numbers and zero words included, so even the order
        // among corners with equal indices has to agree.
        for (size_t i = 0; i < plain.corners.size(); ++i)
            ASSERT_EQ(std::memcmp(&a.corners[i], &plain.corners[i], sizeof(DrWeldRecord)), 0) << round << " " << i;
        for (size_t i = 0; i < plain.cornerVertex.size(); ++i) {
            ASSERT_EQ(a.cornerVertex[i].vertex, plain.cornerVertex[i].vertex) << round << " " << i;
            ASSERT_EQ(a.cornerVertex[i].weld, plain.cornerVertex[i].weld) << round << " " << i;
        }
        // The vertex-cache order of larger welded ranges against the plain rule as well.
        if (round >= 250 && (mask & 1) && a.rangeCount <= 400) {
            // The plain order goes through all triangles for each cached vertex after every pick:
            // 400 triangles already mean 400 x 32 x 400, about 5 million checks, which is why
            // larger ranges are left out.
            a.ComputeTriangleOrder();
            std::vector<uint32_t> idx;
            for (const DrCornerVertex& c : a.cornerVertex)
                idx.push_back(c.vertex);
            EXPECT_EQ(a.triangleOrder, PlainCacheOrder(idx, a.vertexCount)) << round;
        }
    }
}

TEST_F(AssimilationTest, GeometryBuffersHoldTheWeldedRange) {
    for (uint32_t flags : {0x304u, 0x704u}) {
        SharedRef ref = CubeMesh(true);
        DtMeshdata* m = ref.As<DtMeshdata>();
        // One colour for the whole cube, so it adds 4 bytes per vertex without splitting any: the
        // weld still gives 24.
        m->colors.Append(Vec4{1, 0.5f, 0, 1});
        m->colorIndices.AppendRepeated(36, 0);
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(ref, Options(flags)));
        ASSERT_EQ(a.SelectRange(0, 12, 63), 24u);
        SharedRef g(a.CreateGeometry());
        ASSERT_TRUE(g);
        DrBasicGeometry* geo = g.As<DrBasicGeometry>();
        EXPECT_EQ(geo->primitive, 0xA005u);
        EXPECT_EQ(geo->vertexCount, 24u);
        EXPECT_EQ(geo->stride, 32u);
        EXPECT_EQ(geo->indexCount, 36u);
        EXPECT_EQ(geo->indexType, 0x6006u);
        EXPECT_EQ(geo->vertexOffset, 0u);
        EXPECT_EQ(geo->bounds.min.x, 0.0f);
        EXPECT_EQ(geo->bounds.max.z, 1.0f);
        ASSERT_TRUE(geo->layout);
        EXPECT_EQ(geo->layout.As<GrLayout>()->attribute_count, 3u);
        EXPECT_EQ(geo->vertexBuffer.As<GrBuffer>()->kind, 0x2002u);
        EXPECT_EQ(geo->indexBuffer.As<GrBuffer>()->kind, 0x2004u);
        EXPECT_EQ(geo->indexBuffer.As<GrBuffer>()->usage, 0x3001u);
        std::vector<uint8_t> ib = StoreOf(geo->indexBuffer), vb = StoreOf(geo->vertexBuffer);
        // 36 indices of 4 bytes each.
        ASSERT_EQ(ib.size(), 144u);
        ASSERT_EQ(vb.size(), 24u * 32u);
        std::vector<uint32_t> indices(36);
        std::memcpy(indices.data(), ib.data(), 144);
        // Each index's vertex holds its corner's position, normal, colour; padding zero.
        std::vector<uint32_t> order = a.triangleOrder;
        if (flags == 0x304u) {
            EXPECT_TRUE(order.empty());
            for (uint32_t t = 0; t < 12; ++t)
                order.push_back(t);
        }
        ASSERT_EQ(order.size(), 12u);
        uint32_t ring[16], hits = 0;
        // Filled with a value that no vertex number can equal, all of them being below 24, so
        // slots not yet written count no hits.
        std::fill(ring, ring + 16, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < 36; ++i) {
            // Index i belongs to corner i % 3 of the triangle drawn in place i / 3. If order[2] is
            // 5, index 7 comes from corner 5 * 3 + 1 = 16.
            const uint32_t corner = order[i / 3] * 3 + i % 3;
            const uint32_t v = indices[i];
            ASSERT_LT(v, 24u);
            // The index buffer holds the weld's own numbers: the cache order rearranges triangles
            // and leaves the vertices where the weld put them.
            EXPECT_EQ(v, a.cornerVertex[corner].vertex);
            hits += std::find(ring, ring + 15, v) != ring + 15;
            ring[i % 16] = v;
            float f[6];
            // 12 bytes of position and 12 of normal; the colour follows at 24, and bytes 28 to 31
            // fill the vertex up to its stride.
            std::memcpy(f, vb.data() + v * 32, 24);
            const Vec3& p = m->positions[m->positionIndices[corner]];
            const Vec3& n = m->normals[m->normalIndices[corner]];
            EXPECT_EQ(f[0], p.x);
            EXPECT_EQ(f[1], p.y);
            EXPECT_EQ(f[2], p.z);
            EXPECT_EQ(f[3], n.x);
            EXPECT_EQ(f[4], n.y);
            EXPECT_EQ(f[5], n.z);
            const uint8_t* c = vb.data() + v * 32 + 24;
            EXPECT_EQ(c[0], 255);
            // 0.5 x 255 = 127.5 is stored rounded up.
            EXPECT_EQ(c[1], 128);
            EXPECT_EQ(c[2], 0);
            EXPECT_EQ(c[3], 255);
            for (int b = 28; b < 32; ++b)
                EXPECT_EQ(vb[v * 32 + b], 0);
        }
        EXPECT_EQ(geo->cacheHits, hits);
    }
}

TEST_F(AssimilationTest, LostContentsAndFailingMaps) {
    struct Row {
        uint32_t loseKind;
        int losses;
        uint32_t failKind;
        bool made;
        int maps;   // of the vertex buffer
    };
    // One loss costs one more round and the fourth loss in a row gives up. Both buffers are
    // written again together: when the index buffer loses its contents three times, the vertex
    // buffer is mapped four times. The indices go first, so a refused index map leaves the vertex
    // buffer at 0 maps, and a refusal is not tried again.
    const Row rows[] = {
        {0x2002, 0, 0, true, 1},      {0x2002, 1, 0, true, 2},  {0x2004, 3, 0, true, 4},
        {0x2002, 4, 0, false, 4},     {0x2004, 100, 0, false, 4}, {0, 0, 0x2004, false, 0},
        {0, 0, 0x2002, false, 1},
    };
    for (const Row& row : rows) {
        FlakyDevice* flaky = new FlakyDevice();
        // Taken before the device is made current, so it stays alive until the end of the row,
        // after it has been released below.
        SharedRef hold(flaky);
        GrDevice::ReleaseCurrent();
        flaky->loseKind = row.loseKind;
        flaky->losses = row.losses;
        flaky->failKind = row.failKind;
        ASSERT_TRUE(GrDevice::MakeCurrent(flaky));
        DrMeshAssimilation a;
        ASSERT_TRUE(a.Begin(CubeMesh(true), Options(0x704)));
        a.SelectRange(0, 12, 63);
        SharedRef g(a.CreateGeometry());
        EXPECT_EQ(bool(g), row.made) << row.loseKind << " " << row.losses << " " << row.failKind;
        // Both buffers are created before either is mapped, so there are two even when the first
        // map is refused.
        ASSERT_EQ(flaky->made.size(), 2u);
        for (const SharedRef& held : flaky->made) {
            const RecordingBuffer* b = static_cast<const RecordingBuffer*>(held.Get());
            // Holds for the failing rows as well: giving up must not leave a buffer mapped.
            EXPECT_FALSE(b->mapped);
            if (b->kind == 0x2002) {
                EXPECT_EQ(b->maps, row.maps);
            }
        }
        GrDevice::ReleaseCurrent();
        // Puts the fixture's own device back, which the next row and the tests after it expect to
        // be current.
        ASSERT_TRUE(GrDevice::MakeCurrent(device));
    }
}

TEST_F(AssimilationTest, GeometryRefusals) {
    DrMeshAssimilation a;
    ASSERT_TRUE(a.Begin(CubeMesh(true), Options(0x704)));
    // Not welded: nothing to write.
    a.SelectRange(0, 12, 62);
    EXPECT_EQ(a.CreateGeometry(), nullptr);
    // 4 GiB of vertices or more.
    a.SelectRange(0, 12, 63);
    // Set by hand, as no mesh of that size is needed to reach the check. 0x08000000 x 32 is 2^32,
    // which would be 0 in 32 bits, so the size has to be worked out in a wider type to be refused.
    a.vertexCount = 0x08000000;   // x 32 bytes = 4 GiB
    EXPECT_EQ(a.CreateGeometry(), nullptr);
    EXPECT_TRUE(device->CallsOf(RecordedCall::kDrawArrays).empty());
    // No device.
    a.SelectRange(0, 12, 63);
    GrDevice::ReleaseCurrent();
    EXPECT_EQ(a.CreateGeometry(), nullptr);
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
}

TEST_F(AssimilationTest, ProxiesOnlyFromLonePositions) {
    DrMeshAssimilation a;
    ASSERT_TRUE(a.Begin(CubeMesh(true), Options(0x704)));
    a.SelectRange(0, 12, 1);
    SharedRef proxyRef(a.CreateProxy());
    ASSERT_TRUE(proxyRef);
    DrProxyGeometry* proxy = proxyRef.As<DrProxyGeometry>();
    EXPECT_EQ(proxy->vertices.Count(), 8u);
    EXPECT_EQ(proxy->indices.Count(), 36u);
    // One flag per index, each standing for an edge of that index's triangle.
    EXPECT_EQ(proxy->edgeFlags.Count(), 36u);
    for (const Vec4& v : proxy->vertices)
        EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(proxy->bounds.max.y, 1.0f);
    // Flat faces: the diagonal of each face is a flagged edge, the cube's edges are not.
    uint32_t flagged = 0;
    for (uint8_t f : proxy->edgeFlags)
        flagged += f != 0;
    // Six faces with one diagonal each, and every diagonal is flagged in both triangles that share
    // it.
    EXPECT_EQ(flagged, 12u);
    HitFraction hit = proxy->Raycast(Segment{{0, 0, 3}, {0.5f, 0.5f, -1}}, 0, 1);
    ASSERT_TRUE(hit.IsHit());
    EXPECT_NEAR(hit.numerator / std::fabs(hit.denominator), 1.0f / 3.0f, 1e-5f);

    a.SelectRange(0, 12, 63);   // with normals
    EXPECT_EQ(a.CreateProxy(), nullptr);
    SharedRef lines = CubeMesh(false);
    lines.As<DtMeshdata>()->primitiveType = 0xA002;
    // 18 lines use the same 36 corners as the 12 triangles, so only the primitive type is left as
    // a reason to refuse.
    lines.As<DtMeshdata>()->primitiveCount = 18;
    ASSERT_TRUE(a.Begin(lines, Options(0x704)));
    a.SelectRange(0, 18, 1);
    EXPECT_EQ(a.CreateProxy(), nullptr);
}

TEST_F(AssimilationTest, BuildFromMeshdataSubsetsAndMaterials) {
    // Three subsets: three geometries and three materials in subset order.
    SharedRef grid = GridMesh(4, true, 3);
    // The blended material 0 moves behind the opaque ones, giving the subset order 1, 2, 0 that is
    // expected below.
    grid.As<DtMeshdata>()->materials[0].blendingMode = 2;
    for (uint32_t flags : {0x704u, 0xF04u}) {
        SharedRef meshRef(DrFactory::Create("DrMesh"));
        DrMesh* mesh = meshRef.As<DrMesh>();
        DrAssimilationOptions options;
        options.flags = flags;
        mesh->BuildFromMeshdata(device, grid, options);
        EXPECT_EQ(mesh->source.Get(), grid.Get());
        ASSERT_EQ(mesh->geometries.Count(), 3u);
        const uint32_t expectedMaterial[3] = {1, 2, 0};
        // The bit 0x800, the only difference between the two flag values, leaves the materials out
        // while the geometries stay the same.
        if (flags & 0x800) {
            EXPECT_EQ(mesh->materials.Count(), 0u);
        } else {
            ASSERT_EQ(mesh->materials.Count(), 3u);
            for (uint32_t i = 0; i < 3; ++i) {
                const DrBasicMaterial* mat = mesh->materials[i].As<DrBasicMaterial>();
                EXPECT_EQ(mat->sourceIndex, expectedMaterial[i]);
                EXPECT_EQ(mat->sourceMesh.Get(), grid.Get());
            }
        }
        uint32_t triangles = 0;
        for (const SharedRef& g : mesh->geometries)
            triangles += g.As<DrBasicGeometry>()->indexCount / 3;
        // A 4 x 4 grid has two triangles per cell; the sum shows that the split dropped or doubled
        // none.
        EXPECT_EQ(triangles, 32u);
        EXPECT_EQ(mesh->bounds.min.x, 0.0f);
        EXPECT_EQ(mesh->bounds.max.x, 4.0f);
        EXPECT_EQ(mesh->bounds.max.y, 4.0f);
    }
}

TEST_F(AssimilationTest, BuildFromMeshdataDefaultMaterialAndFailures) {
    // No records, no subsets: one geometry and the default material, lit with normals.
    for (bool normals : {true, false}) {
        SharedRef meshRef(DrFactory::Create("DrMesh"));
        DrMesh* mesh = meshRef.As<DrMesh>();
        mesh->BuildFromMeshdata(device, CubeMesh(normals), DrAssimilationOptions());
        ASSERT_EQ(mesh->geometries.Count(), 1u);
        ASSERT_EQ(mesh->materials.Count(), 1u);
        const DrBasicMaterial* mat = mesh->materials[0].As<DrBasicMaterial>();
        EXPECT_EQ(mat->lightingMode, normals ? 2u : 1u);
        EXPECT_EQ(mat->flags & 0xE, 0xEu);
        EXPECT_EQ(mat->diffuse.w, 1.0f);
        EXPECT_EQ(mat->auxColor.w, 0.0f);
        // Grey encoded for a device that does not output sRGB.
        EXPECT_NEAR(mat->diffuse.x, 0.7297f, 2e-3f);
        // 0.5^(1/2.2) is 0.7297. The tolerance is tight enough to tell this from the piecewise
        // sRGB curve, which gives about 0.7354.
        EXPECT_NEAR(mat->auxColor.y, 0.7297f, 2e-3f);
        EXPECT_EQ(mesh->geometries[0].As<DrBasicGeometry>()->vertexCount, normals ? 24u : 8u);
    }
    // A device writing sRGB takes the grey as it is.
    {
        // This device is never made current; the material depends only on the device passed in.
        RecordingDevice* srgb = new RecordingDevice("GrDeviceGl3", kCaps_Shaders | kCaps_SrgbFramebuffer);
        SharedRef hold(srgb);
        SharedRef mat(CreateDefaultMaterial(srgb, true));
        ASSERT_TRUE(mat);
        EXPECT_EQ(mat.As<DrBasicMaterial>()->diffuse.x, 0.5f);
        EXPECT_EQ(mat.As<DrBasicMaterial>()->lightingMode, 2u);
    }
    // One record, no split: the record's material.
    {
        SharedRef meshRef(DrFactory::Create("DrMesh"));
        DrMesh* mesh = meshRef.As<DrMesh>();
        mesh->BuildFromMeshdata(device, GridMesh(2, false, 1), DrAssimilationOptions());
        ASSERT_EQ(mesh->materials.Count(), 1u);
        EXPECT_EQ(mesh->materials[0].As<DrBasicMaterial>()->sourceMesh.Get(), mesh->source.Get());
    }
    struct Row {
        const char* what;
        bool withDevice;
        int damage;   // 0 none, 1 index out of range, 2 strip, 3 no primitives
    };
    const Row rows[] = {{"no device", false, 0},
                        {"unvalidated index", true, 1},
                        {"strip", true, 2},
                        {"empty", true, 3}};
    for (const Row& row : rows) {
        LogCapture log;
        // Built anew for each row, since the damage is done to the mesh data itself.
        SharedRef data = CubeMesh(true);
        DtMeshdata* m = data.As<DtMeshdata>();
        if (row.damage == 1)
            m->positionIndices[5] = 99;
        if (row.damage == 2)
            m->primitiveType = 0xA006;
        // The index lists are cleared along with the values, so the data is merely empty and holds
        // no index that points at nothing.
        if (row.damage == 3) {
            m->primitiveCount = 0;
            m->positions.Clear();
            m->normals.Clear();
            m->positionIndices.Clear();
            m->normalIndices.Clear();
        }
        SharedRef meshRef(DrFactory::Create("DrMesh"));
        DrMesh* mesh = meshRef.As<DrMesh>();
        // A geometry left from before, so that the count of 0 below proves that a failed build
        // clears the mesh and does not just add nothing.
        mesh->geometries.Append(SharedRef(DrFactory::Create("DrBasicGeometry")));
        mesh->BuildFromMeshdata(row.withDevice ? device : nullptr, data, DrAssimilationOptions());
        EXPECT_EQ(mesh->source.Get(), data.Get()) << row.what;
        EXPECT_EQ(mesh->geometries.Count(), 0u) << row.what;
        EXPECT_EQ(mesh->materials.Count(), 0u) << row.what;
        // The bounds are back at the empty box, whose minimum starts at the largest float so that
        // any point added later replaces it.
        EXPECT_EQ(mesh->bounds.min.x, FLT_MAX) << row.what;
    }
}

TEST_F(AssimilationTest, BuiltMeshesWriteTheSameBytes) {
    std::vector<uint8_t> first;
    for (int round = 0; round < 2; ++round) {
        // A new mesh from newly built data in each round, so equal bytes show that neither
        // addresses nor leftover memory reach the stream.
        SharedRef meshRef(DrFactory::Create("DrMesh"));
        DrMesh* mesh = meshRef.As<DrMesh>();
        mesh->BuildFromMeshdata(device, GridMesh(3, true, 2), DrAssimilationOptions());
        SharedRef out(new GrowableMemoryStream());
        mesh->Write(out);
        GrowableMemoryStream* s = out.As<GrowableMemoryStream>();
        std::vector<uint8_t> bytes(s->Bytes().Data(), s->Bytes().Data() + s->Size());
        if (round == 0) {
            first = bytes;
            // Read back: same bounds, geometry and material counts.
            SharedRef back(DrFactory::Create("DrMesh"));
            SharedRef in(new MemoryStream(uint32_t(bytes.size())));
            std::memcpy(in.As<MemoryStream>()->Data(), bytes.data(), bytes.size());
            ASSERT_TRUE(back.As<DrMesh>()->Read(in));
            EXPECT_EQ(back.As<DrMesh>()->geometries.Count(), 2u);
            EXPECT_EQ(back.As<DrMesh>()->materials.Count(), 2u);
            // Compared bit for bit, since writing and reading back should not change a float at
            // all.
            EXPECT_EQ(std::memcmp(&back.As<DrMesh>()->bounds, &mesh->bounds, sizeof(Box3)), 0);
        } else {
            EXPECT_EQ(bytes, first);
        }
    }
}
