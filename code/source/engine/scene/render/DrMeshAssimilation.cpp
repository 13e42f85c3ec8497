// DrMeshAssimilation: material split, welding, layout, vertex-cache order and buffer writing.
#include "scene/render/DrMeshAssimilation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "image/GrFormat.h"
#include "image/VertexAttribute.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrProxyGeometry.h"

namespace {
const uint32_t kNone = 0xFFFFFFFFu;
const uint32_t kMapWrite = 0x202;
const uint32_t kIndexBufferKind = 0x2004;
const uint32_t kBufferTries = 4;
const uint32_t kCacheSize = 32;
const uint32_t kReuseRing = 16;

float Round4(double x) { return float(std::round(x * 10000.0) / 10000.0); }

struct ScoreTables {
    float position[kCacheSize];
    float valence[kCacheSize];
    ScoreTables() {
        for (uint32_t p = 0; p < kCacheSize; ++p)
            position[p] = p < 3 ? 0.75f : Round4(std::pow(1.0 - (double(p) - 3.0) / 29.0, 1.5));
        valence[0] = -9999.0f;
        for (uint32_t v = 1; v < kCacheSize; ++v)
            valence[v] = v == 3 ? 1.155f : Round4(2.0 / std::sqrt(double(v)));
    }
};

const ScoreTables& Tables() {
    static const ScoreTables tables;
    return tables;
}

// A vertex's score by cache slot (kCacheSize outside the cache) and remaining triangles (kCacheSize
// for 32 and more): the sum the rule's tables give, looked up once instead of added per use.
struct VertexScores {
    float table[kCacheSize + 1][kCacheSize + 1];
    VertexScores() {
        const ScoreTables& t = Tables();
        for (uint32_t slot = 0; slot <= kCacheSize; ++slot)
            for (uint32_t r = 0; r <= kCacheSize; ++r) {
                const float position = slot < kCacheSize ? t.position[slot] : 0.0f;
                table[slot][r] = position + (r < kCacheSize ? t.valence[r] : 0.0f);
            }
    }
    float Of(uint32_t slot, uint32_t remaining) const { return table[slot][std::min(remaining, kCacheSize)]; }
};

const VertexScores& TheVertexScores() {
    static const VertexScores scores;
    return scores;
}

uint32_t LowestBit(uint64_t m) { return uint32_t(__builtin_ctzll(m)); }

// Entry k of an index list, or the fallback past its end (mesh data nobody validated).
uint32_t IndexAt(const Array<uint32_t>& list, uint64_t k, uint32_t fallback) {
    return k < list.Count() ? list[uint32_t(k)] : fallback;
}

uint64_t Pair(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

bool WeldLess(const DrWeldRecord& a, const DrWeldRecord& b) {
    uint64_t ka = Pair(a.normal, a.position), kb = Pair(b.normal, b.position);
    if (ka != kb)
        return ka < kb;
    ka = Pair(a.color, a.texcoord);
    kb = Pair(b.color, b.texcoord);
    if (ka != kb)
        return ka < kb;
    ka = Pair(a.zero[0], a.zero[1]);
    kb = Pair(b.zero[0], b.zero[1]);
    if (ka != kb)
        return ka < kb;
    return a.corner < b.corner;
}

bool SameVertex(const DrWeldRecord& a, const DrWeldRecord& b) {
    return a.position == b.position && a.normal == b.normal && a.texcoord == b.texcoord && a.color == b.color &&
           a.zero[0] == b.zero[0] && a.zero[1] == b.zero[1];
}

// Bits that hold every value from 0 to v.
uint32_t BitWidth(uint64_t v) {
    uint32_t bits = 0;
    for (; v != 0; v >>= 1)
        ++bits;
    return bits;
}

// Sorts keys by their bits [low, low + width), least significant digit first, keeping the order
// of keys equal there; returns the array that holds the result (keys or spare).
uint64_t* SortKeyBits(uint64_t* keys, uint64_t* spare, size_t n, uint32_t low, uint32_t width) {
    if (width == 0 || n < 2)
        return keys;
    // Digits of at most 11 bits keep the counts within the first-level cache.
    const uint32_t passes = (width + 10) / 11;
    const uint32_t digit = (width + passes - 1) / passes;
    const size_t buckets = size_t(1) << digit;
    const uint64_t mask = buckets - 1;
    std::vector<size_t> counts(size_t(passes) * buckets, 0);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t p = 0; p < passes; ++p)
            ++counts[p * buckets + ((keys[i] >> (low + p * digit)) & mask)];
    for (uint32_t p = 0; p < passes; ++p) {
        size_t* count = &counts[p * buckets];
        const uint32_t shift = low + p * digit;
        if (count[(keys[0] >> shift) & mask] == n)
            continue;   // every key has this digit: the pass would move nothing
        size_t sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const size_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint64_t k = keys[i];
            spare[count[(k >> shift) & mask]++] = k;
        }
        std::swap(keys, spare);
    }
    return keys;
}
}  // namespace

const float* CachePositionScores() { return Tables().position; }
const float* CacheValenceScores() { return Tables().valence; }

DrMeshAssimilation::DrMeshAssimilation() = default;
DrMeshAssimilation::~DrMeshAssimilation() = default;

StringView DrMeshAssimilation::TypeName() const { return "DrMeshAssimilation"; }

void DrMeshAssimilation::Reset() {
    mesh.Reset();
    primitiveCount = 0;
    primitive = kPrimitive_None;
    verticesPerPrimitive = 0;
    splitByMaterial = indexed = useTexcoords = useNormals = useColors = false;
    std::memset(layout, 0, sizeof(layout));
    attributeCount = stride = 0;
    subsets.clear();
    sortedPrimitives.clear();
    primitivePosition.clear();
    rangeFirst = rangeCount = vertexCount = 0;
    corners.clear();
    cornerVertex.clear();
    triangleOrder.clear();
}

bool DrMeshAssimilation::Begin(SharedRef source, const DrAssimilationOptions& opts) {
    Reset();
    options = opts;
    const DtMeshdata* m = source.As<DtMeshdata>();
    if (!m || m->primitiveCount == 0)
        return true;
    if (!IsListPrimitive(m->primitiveType))
        return false;
    primitiveCount = m->primitiveCount;
    primitive = m->primitiveType;
    verticesPerPrimitive = VertexCountFromPrimitives(primitive, 1);
    splitByMaterial = !m->materialIndices.IsEmpty() && m->materials.Count() > 1;
    indexed = !m->positionIndices.IsEmpty();
    mesh = std::move(source);
    return true;
}

void DrMeshAssimilation::SplitByMaterial() {
    if (!splitByMaterial)
        return;
    const DtMeshdata& m = *mesh.As<DtMeshdata>();
    struct Keyed {
        uint64_t key;
        uint32_t primitive;
    };
    std::vector<Keyed> keyed(primitiveCount);
    sortedPrimitives.assign(primitiveCount, DrSortedPrimitive{});
    for (uint32_t j = 0; j < primitiveCount; ++j) {
        uint32_t material = IndexAt(m.materialIndices, j, 0);
        // A material index without a record counts as opaque.
        uint8_t blended = material < m.materials.Count() ? uint8_t(m.materials[material].blendingMode) : 0;
        const uint8_t group = 255;
        sortedPrimitives[j] = DrSortedPrimitive{j, 0, material, blended, group};
        keyed[j] = Keyed{(uint64_t(blended) << 40) | (uint64_t(material) << 8) | group, j};
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.primitive < b.primitive;
    });
    std::vector<DrSortedPrimitive> byPrimitive;
    byPrimitive.swap(sortedPrimitives);
    sortedPrimitives.resize(primitiveCount);
    primitivePosition.assign(primitiveCount, 0);
    for (uint32_t i = 0; i < primitiveCount; ++i) {
        DrSortedPrimitive p = byPrimitive[keyed[i].primitive];
        p.position = i;
        sortedPrimitives[i] = p;
        primitivePosition[p.primitive] = i;
        if (i == 0 || keyed[i].key != keyed[i - 1].key)
            subsets.push_back(DrAssimilationSubset{p.material, p.group, i, 0});
        ++subsets.back().count;
    }
}

uint32_t DrMeshAssimilation::RangePrimitive(uint32_t i) const {
    uint32_t position = rangeFirst + i;
    return splitByMaterial && !sortedPrimitives.empty() ? sortedPrimitives[position].primitive : position;
}

template <typename Visit>
void DrMeshAssimilation::ForEachCorner(Visit&& visit) const {
    const DtMeshdata* m = mesh.As<DtMeshdata>();
    for (uint32_t i = 0, c = 0; i < rangeCount; ++i) {
        const uint64_t base = uint64_t(RangePrimitive(i)) * verticesPerPrimitive;
        for (uint32_t k = 0; k < verticesPerPrimitive; ++k, ++c) {
            const uint64_t corner = base + k;
            const uint32_t fields[4] = {useNormals ? IndexAt(m->normalIndices, corner, 0) : kNone,
                                        indexed ? IndexAt(m->positionIndices, corner, 0) : uint32_t(corner),
                                        useColors ? IndexAt(m->colorIndices, corner, 0) : kNone,
                                        useTexcoords ? IndexAt(m->texcoordIndices, corner, 0) : kNone};
            visit(c, fields);
        }
    }
}

uint32_t DrMeshAssimilation::SelectRange(uint32_t first, uint32_t count, uint32_t mask) {
    corners.clear();
    cornerVertex.clear();
    triangleOrder.clear();
    vertexCount = 0;
    rangeFirst = std::min(first, primitiveCount);
    rangeCount = std::min(count, primitiveCount - rangeFirst);
    const DtMeshdata* m = mesh.As<DtMeshdata>();
    useTexcoords = m && (mask & kSelect_Texcoords) && !m->texcoordIndices.IsEmpty();
    useNormals = m && (mask & kSelect_Normals) && !m->normalIndices.IsEmpty();
    useColors = m && (mask & kSelect_Colors) && !m->colorIndices.IsEmpty();

    // Attributes packed in usage order; a lone position takes four components.
    std::memset(layout, 0, sizeof(layout));
    attributeCount = 0;
    uint32_t offset = 0;
    auto add = [&](uint16_t slot, uint32_t type, uint16_t n) {
        layout[attributeCount++] = GrVertexAttribute{slot, 0, type, n, uint16_t(offset), 0};
        offset += AttributeByteSize(type, n);
    };
    const bool alone = !useTexcoords && !useNormals && !useColors;
    add(0, kType_Float, alone ? 4 : 3);
    if (useTexcoords)
        add(1, kType_Float, 2);
    if (useNormals)
        add(2, kType_Float, 3);
    if (useColors)
        add(3, kType_Unorm8, 4);
    stride = (offset + 15) & ~15u;

    if (!m || !(mask & kSelect_Weld) || rangeCount == 0)
        return vertexCount;
    const uint64_t n = uint64_t(rangeCount) * verticesPerPrimitive;
    // The weld order is that of one number: each index less its least value, packed above the
    // corner number, which breaks ties. When that fits in 64 bits a radix sort of the numbers
    // gives the order of the comparison sort in linear time.
    uint32_t least[4] = {kNone, kNone, kNone, kNone}, most[4] = {0, 0, 0, 0};
    ForEachCorner([&](uint32_t, const uint32_t* fields) {
        for (int f = 0; f < 4; ++f) {
            least[f] = std::min(least[f], fields[f]);
            most[f] = std::max(most[f], fields[f]);
        }
    });
    const uint32_t cornerBits = BitWidth(n - 1);
    uint32_t bits[4], shift[4], keyBits = cornerBits;
    for (int f = 3; f >= 0; --f) {
        bits[f] = BitWidth(most[f] - least[f]);
        shift[f] = keyBits;
        keyBits += bits[f];
    }
    if (keyBits > 64) {
        WeldByComparison();
        return vertexCount;
    }
    std::vector<uint64_t, ZeroedBlockAllocator<uint64_t>> keys(static_cast<size_t>(n)), spare(static_cast<size_t>(n));
    ForEachCorner([&](uint32_t c, const uint32_t* fields) {
        uint64_t key = c;
        for (int f = 0; f < 4; ++f)
            if (bits[f] != 0)   // a field that never changes may sit at shift 64
                key |= uint64_t(fields[f] - least[f]) << shift[f];
        keys[c] = key;
    });
    const uint64_t* sorted = SortKeyBits(keys.data(), spare.data(), size_t(n), cornerBits, keyBits - cornerBits);
    const uint64_t cornerMask = (uint64_t(1) << cornerBits) - 1;
    auto field = [&](uint64_t key, int f) {
        return bits[f] == 0 ? least[f] : least[f] + uint32_t((key >> shift[f]) & ((uint64_t(1) << bits[f]) - 1));
    };
    corners.reserve(size_t(n));
    cornerVertex.resize(size_t(n));
    uint32_t number = 0;
    for (size_t i = 0; i < size_t(n); ++i) {
        const uint64_t key = sorted[i];
        if (i > 0 && (key >> cornerBits) != (sorted[i - 1] >> cornerBits))
            ++number;
        const uint32_t c = uint32_t(key & cornerMask);
        corners.push_back(DrWeldRecord{c, number, field(key, 1), field(key, 0), field(key, 3), field(key, 2), {0, 0}});
        cornerVertex[c] = DrCornerVertex{number, uint32_t(i)};
    }
    vertexCount = number + 1;
    return vertexCount;
}

void DrMeshAssimilation::WeldByComparison() {
    const uint64_t n = uint64_t(rangeCount) * verticesPerPrimitive;
    corners.resize(size_t(n));
    ForEachCorner([&](uint32_t c, const uint32_t* f) {
        corners[c] = DrWeldRecord{c, 0, f[1], f[0], f[3], f[2], {0, 0}};
    });
    std::sort(corners.begin(), corners.end(), WeldLess);
    cornerVertex.resize(corners.size());
    uint32_t number = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (i > 0 && !SameVertex(corners[i], corners[i - 1]))
            ++number;
        corners[i].vertex = number;
        cornerVertex[corners[i].corner] = DrCornerVertex{number, uint32_t(i)};
    }
    vertexCount = number + 1;
}

void DrMeshAssimilation::ComputeTriangleOrder() {
    triangleOrder.clear();
    if (!(options.flags & kAssimilation_CacheOrder) || primitive != kPrimitive_Triangles || rangeCount == 0 ||
        cornerVertex.size() != size_t(rangeCount) * 3)
        return;
    const VertexScores& scores = TheVertexScores();
    const uint32_t triangles = rangeCount;
    const DrCornerVertex* cv = cornerVertex.data();
    // Per vertex: its score and cache slot (kCacheSize outside the cache), which the search
    // reads, then how many of its triangles are unused and where its row of them starts.
    struct VertexState {
        float score;
        uint32_t slot;
        uint32_t remaining;
        uint32_t first;
    };
    std::vector<VertexState, ZeroedBlockAllocator<VertexState>> state(vertexCount);
    for (size_t c = 0; c < cornerVertex.size(); ++c)
        ++state[cv[c].vertex].remaining;
    uint32_t rows = 0;
    for (VertexState& s : state) {
        s.first = rows;
        rows += s.remaining;
        s.score = scores.Of(kCacheSize, s.remaining);
        s.slot = kCacheSize;
    }
    // Rows of unused triangles per vertex, in triangle order (a triangle once per corner);
    // remaining counts the entries made so far while they are filled.
    std::vector<uint32_t, ZeroedBlockAllocator<uint32_t>> adjacency(cornerVertex.size());
    for (VertexState& s : state)
        s.remaining = 0;
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            VertexState& s = state[cv[size_t(t) * 3 + k].vertex];
            adjacency[s.first + s.remaining++] = t;
        }
    auto triangleScore = [&](uint32_t t) {
        const DrCornerVertex* c = cv + size_t(t) * 3;
        return state[c[0].vertex].score + state[c[1].vertex].score + state[c[2].vertex].score;
    };

    // The candidates are the unused triangles with a corner in the cache, kept as a set with
    // their vertices' states beside them, so that each is scored once per pick however many of
    // its corners are cached. A triangle is in the set while its count of cached corners is not
    // zero. The states stay in place: state is never resized here.
    struct Candidate {
        const VertexState* corner[3];
        uint32_t triangle;
    };
    std::vector<Candidate> candidates;
    std::vector<uint32_t, ZeroedBlockAllocator<uint32_t>> candidateAt(triangles);
    std::vector<uint8_t, ZeroedBlockAllocator<uint8_t>> cachedCorners(triangles);
    std::vector<uint8_t, ZeroedBlockAllocator<uint8_t>> used(triangles);
    auto drop = [&](uint32_t t) {
        const uint32_t at = candidateAt[t];
        candidates[at] = candidates.back();
        candidateAt[candidates[at].triangle] = at;
        candidates.pop_back();
    };
    auto enter = [&](const VertexState& s) {
        const uint32_t* row = adjacency.data() + s.first;
        for (uint32_t a = 0; a < s.remaining; ++a) {
            const uint32_t u = row[a];
            if (cachedCorners[u]++ != 0)
                continue;
            candidateAt[u] = uint32_t(candidates.size());
            const DrCornerVertex* c = cv + size_t(u) * 3;
            candidates.push_back(Candidate{{&state[c[0].vertex], &state[c[1].vertex], &state[c[2].vertex]}, u});
        }
    };
    auto leave = [&](const VertexState& s) {
        const uint32_t* row = adjacency.data() + s.first;
        for (uint32_t a = 0; a < s.remaining; ++a)
            if (--cachedCorners[row[a]] == 0)
                drop(row[a]);
    };

    uint32_t best = 0;
    float bestScore = triangleScore(0);
    for (uint32_t t = 1; t < triangles; ++t) {
        float s = triangleScore(t);
        if (s > bestScore) {
            bestScore = s;
            best = t;
        }
    }
    // The cache (its vertices' states, which stay in place), and a bit per entry whose vertex has
    // unused triangles: the others are never scored again (no candidate uses them), so only
    // their place in the cache is kept.
    VertexState* cache[kCacheSize];
    uint32_t cached = 0;
    uint64_t live = 0;
    uint32_t fallback = 0;
    triangleOrder.reserve(triangles);
    for (uint32_t picked = 0; picked < triangles; ++picked) {
        const uint32_t t = best;
        used[t] = 1;
        triangleOrder.push_back(t);
        if (cachedCorners[t] != 0)
            drop(t);
        const uint32_t corners3[3] = {cv[size_t(t) * 3].vertex, cv[size_t(t) * 3 + 1].vertex,
                                      cv[size_t(t) * 3 + 2].vertex};
        for (uint32_t k = 0; k < 3; ++k) {
            // The picked triangle leaves the vertex's row of unused triangles, the rest keeping
            // their order.
            VertexState& s = state[corners3[k]];
            uint32_t* row = adjacency.data() + s.first;
            uint32_t a = 0;
            while (row[a] != t)
                ++a;
            for (--s.remaining; a < s.remaining; ++a)
                row[a] = row[a + 1];
        }
        // Moving the three corners to the front one after another leaves the distinct ones of
        // (third, second, first) in that order, then the other entries in their old order.
        uint32_t front[3] = {corners3[2], corners3[2], corners3[2]};
        uint32_t fronts = 1;
        if (corners3[1] != front[0])
            front[fronts++] = corners3[1];
        if (corners3[0] != front[0] && corners3[0] != front[1])
            front[fronts++] = corners3[0];
        // The old slots of the corners that were cached leave holes; the runs of entries between
        // them move back together, each behind the front and the runs before it.
        uint32_t holes[4];
        uint32_t holeCount = 0;
        for (uint32_t i = 0; i < fronts; ++i) {
            const VertexState& s = state[front[i]];
            if (s.slot != kCacheSize)
                holes[holeCount++] = s.slot;
            else
                enter(s);
        }
        if (holeCount > 1 && holes[0] > holes[1])
            std::swap(holes[0], holes[1]);
        if (holeCount > 2 && holes[1] > holes[2]) {
            std::swap(holes[1], holes[2]);
            if (holes[0] > holes[1])
                std::swap(holes[0], holes[1]);
        }
        holes[holeCount] = cached;
        VertexState* next[kCacheSize];
        uint64_t nextLive = 0;
        uint32_t slot = 0;
        for (; slot < fronts; ++slot) {
            next[slot] = &state[front[slot]];
            nextLive |= uint64_t(next[slot]->remaining != 0) << slot;
        }
        for (uint32_t h = 0, from = 0; h <= holeCount; from = holes[h++] + 1) {
            if (holes[h] <= from)
                continue;
            const uint32_t run = holes[h] - from;
            const uint32_t keep = std::min(run, kCacheSize - slot);
            std::copy(cache + from, cache + from + keep, next + slot);
            nextLive |= ((live >> from) & ((uint64_t(1) << keep) - 1)) << slot;
            slot += keep;
            // Entries pushed past the last slot leave the cache and lose their position score.
            for (uint64_t out = (live >> (from + keep)) & ((uint64_t(1) << (run - keep)) - 1); out != 0;
                 out &= out - 1) {
                VertexState& s = *cache[from + keep + LowestBit(out)];
                leave(s);
                s.slot = kCacheSize;
                s.score = scores.Of(kCacheSize, s.remaining);
            }
        }
        std::copy(next, next + slot, cache);
        cached = slot;
        live = nextLive;
        for (uint64_t m = live; m != 0; m &= m - 1) {
            const uint32_t i = LowestBit(m);
            VertexState& s = *cache[i];
            s.slot = i;
            s.score = scores.Of(i, s.remaining);
        }
        if (picked + 1 == triangles)
            break;
        if (!candidates.empty()) {
            // The rule scans the cache from the front and each vertex's unused triangles in
            // triangle order, keeping the first of equal scores: among the best-scoring
            // candidates that is the one whose frontmost cached corner comes first, then the
            // lowest triangle number.
            bestScore = -FLT_MAX;
            uint64_t bestKey = ~uint64_t(0);
            for (const Candidate& c : candidates) {
                const VertexState& a = *c.corner[0];
                const VertexState& b = *c.corner[1];
                const VertexState& d = *c.corner[2];
                const float s = a.score + b.score + d.score;
                if (s < bestScore)
                    continue;
                const uint64_t key = (uint64_t(std::min(std::min(a.slot, b.slot), d.slot)) << 32) | c.triangle;
                if (s > bestScore || key < bestKey) {
                    bestScore = s;
                    bestKey = key;
                }
            }
            best = uint32_t(bestKey);
            continue;
        }
        fallback = t;
        while (fallback < triangles && used[fallback])
            ++fallback;
        if (fallback == triangles) {
            fallback = 0;
            while (used[fallback])
                ++fallback;
        }
        best = fallback;
    }
}

uint32_t DrMeshAssimilation::WriteRange(uint32_t* indices, uint8_t* vertices, float* b) const {
    const DtMeshdata& m = *mesh.As<DtMeshdata>();
    uint32_t ring[kReuseRing];
    std::fill(ring, ring + kReuseRing, kNone);
    uint32_t hits = 0;
    uint32_t written32 = 0;
    const bool ordered = !triangleOrder.empty();
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const uint32_t p = ordered ? triangleOrder[i] : i;
        for (uint32_t k = 0; k < verticesPerPrimitive; ++k) {
            const uint32_t v = cornerVertex[size_t(p) * verticesPerPrimitive + k].vertex;
            // Without an early exit the fixed 15 compares become a few vector instructions.
            uint32_t hit = 0;
            for (uint32_t r = 0; r + 1 < kReuseRing; ++r)
                hit |= uint32_t(ring[r] == v);
            hits += hit;
            ring[written32 % kReuseRing] = v;
            indices[written32++] = v;
        }
    }
    // Every vertex number belongs to some corner of the range and every weld record of a vertex
    // holds the same indices, so the vertices are written in number order from their first
    // records (in weld order), reading the records in turn instead of wherever the index order
    // first meets them.
    for (int i = 0; i < 3; ++i) {
        b[i] = FLT_MAX;
        b[i + 3] = -FLT_MAX;
    }
    auto bound = [&](const Vec3& q) {
        const float xyz[3] = {q.x, q.y, q.z};
        for (int c = 0; c < 3; ++c) {
            b[c] = std::min(b[c], xyz[c]);
            b[c + 3] = std::max(b[c + 3], xyz[c]);
        }
    };
    // The bounds keep the first of equal values in the index order; only zeros of both signs
    // in one coordinate can tell another order apart.
    uint32_t zeroSigns[3] = {0, 0, 0};   // bit 0: +0 seen, bit 1: -0 seen
    for (size_t i = 0; i < corners.size(); ++i) {
        const DrWeldRecord& w = corners[i];
        if (i > 0 && w.vertex == corners[i - 1].vertex)
            continue;
        uint8_t* out = vertices + size_t(w.vertex) * stride;
        for (uint32_t a = 0; a < attributeCount; ++a) {
            const GrVertexAttribute& at = layout[a];
            Vec4 value{0, 0, 0, 0};
            switch (at.slot) {
            case 0:
                if (w.position < m.positions.Count()) {
                    const Vec3& q = m.positions[w.position];
                    value = Vec4{q.x, q.y, q.z, 1};
                    bound(q);
                    const float xyz[3] = {q.x, q.y, q.z};
                    for (int c = 0; c < 3; ++c)
                        if (xyz[c] == 0.0f)
                            zeroSigns[c] |= std::signbit(xyz[c]) ? 2u : 1u;
                } else {
                    value = Vec4{0, 0, 0, 1};
                }
                break;
            case 1:
                value = w.texcoord < m.texcoords.Count()
                            ? Vec4{m.texcoords[w.texcoord].x, m.texcoords[w.texcoord].y, 0, 1}
                            : Vec4{0, 0, 0, 1};
                break;
            case 2:
                if (w.normal < m.normals.Count())
                    value = Vec4{m.normals[w.normal].x, m.normals[w.normal].y, m.normals[w.normal].z, 0};
                break;
            default:
                value = w.color < m.colors.Count() ? m.colors[w.color] : Vec4{0, 0, 0, 1};
                break;
            }
            StoreAttribute(out + at.offset, value, at.component_type, at.count);
        }
    }
    bool mixed = false;
    for (int c = 0; c < 3; ++c)
        mixed |= zeroSigns[c] == 3 && (b[c] == 0.0f || b[c + 3] == 0.0f);
    if (!mixed)
        return hits;
    for (int i = 0; i < 3; ++i) {
        b[i] = FLT_MAX;
        b[i + 3] = -FLT_MAX;
    }
    std::vector<uint8_t> met(vertexCount, 0);
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const uint32_t p = ordered ? triangleOrder[i] : i;
        for (uint32_t k = 0; k < verticesPerPrimitive; ++k) {
            const DrCornerVertex& cv = cornerVertex[size_t(p) * verticesPerPrimitive + k];
            if (met[cv.vertex])
                continue;
            met[cv.vertex] = 1;
            const DrWeldRecord& w = corners[cv.weld];
            if (w.position < m.positions.Count())
                bound(m.positions[w.position]);
        }
    }
    return hits;
}

DrBasicGeometry* DrMeshAssimilation::CreateGeometry() {
    GrDevice* device = GrDevice::GetCurrent();
    if (!device || !mesh || vertexCount == 0 || cornerVertex.empty())
        return nullptr;
    const uint64_t indexBytes = uint64_t(rangeCount) * verticesPerPrimitive * 4;
    const uint64_t vertexBytes = uint64_t(vertexCount) * stride;
    if (indexBytes > 0xFFFFFFFFull || vertexBytes > 0xFFFFFFFFull)
        return nullptr;
    SharedRef indexBuffer(device->NewBuffer(kIndexBufferKind, kUsage_StaticDraw));
    SharedRef vertexBuffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    if (!indexBuffer || !vertexBuffer)
        return nullptr;
    GrBuffer* ib = indexBuffer.As<GrBuffer>();
    GrBuffer* vb = vertexBuffer.As<GrBuffer>();
    ib->Allocate(uint32_t(indexBytes), nullptr);
    vb->Allocate(uint32_t(vertexBytes), nullptr);
    ComputeTriangleOrder();
    float b[6];
    uint32_t hits = 0;
    bool kept = false;
    for (uint32_t attempt = 0; attempt < kBufferTries && !kept; ++attempt) {
        void* indices = ib->Map(kMapWrite);
        void* vertices = indices ? vb->Map(kMapWrite) : nullptr;
        if (!indices || !vertices) {
            if (indices)
                ib->Unmap();
            return nullptr;
        }
        // Zeroed first so that padding and unwritten vertices are the same in every build.
        std::memset(indices, 0, size_t(indexBytes));
        std::memset(vertices, 0, size_t(vertexBytes));
        hits = WriteRange(static_cast<uint32_t*>(indices), static_cast<uint8_t*>(vertices), b);
        const bool indicesKept = ib->Unmap();
        const bool verticesKept = vb->Unmap();
        kept = indicesKept && verticesKept;
    }
    if (!kept)
        return nullptr;
    DataObj* made = DrFactory::Create("DrBasicGeometry");
    DrBasicGeometry* g = dynamic_cast<DrBasicGeometry*>(made);
    if (!g) {
        SharedRef drop(made);
        return nullptr;
    }
    g->bounds = Box3{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
    g->primitive = primitive;
    g->vertexCount = vertexCount;
    g->layout = device->NewLayout(layout, attributeCount);
    g->vertexBuffer = vertexBuffer;
    g->vertexOffset = 0;
    g->stride = stride;
    g->firstIndex = 0;
    g->indexCount = uint32_t(uint64_t(rangeCount) * verticesPerPrimitive);
    g->indexType = kType_Uint32;
    g->indexBuffer = indexBuffer;
    g->cacheHits = hits;
    return g;
}

DrProxyGeometry* DrMeshAssimilation::CreateProxy() {
    if (!mesh || attributeCount != 1 || layout[0].component_type != kType_Float || layout[0].count != 4 ||
        layout[0].offset != 0 || stride != 16 || primitive != kPrimitive_Triangles ||
        cornerVertex.size() != size_t(rangeCount) * 3)
        return nullptr;
    const uint64_t indexCount = uint64_t(rangeCount) * 3;
    if (indexCount > 0xFFFFFFFFull)
        return nullptr;
    DrProxyGeometry* proxy = new DrProxyGeometry();
    proxy->indices.SetCount(uint32_t(indexCount), false);
    proxy->vertices.SetCount(vertexCount, false);
    std::memset(proxy->vertices.Data(), 0, size_t(vertexCount) * sizeof(Vec4));
    ComputeTriangleOrder();
    float b[6];
    WriteRange(proxy->indices.Data(), reinterpret_cast<uint8_t*>(proxy->vertices.Data()), b);
    proxy->bounds = Box3{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
    proxy->ComputeEdgeFlags();
    proxy->BuildTree();
    return proxy;
}

DrBasicMaterial* CreateDefaultMaterial(GrDevice* device, bool lit) {
    DataObj* made = DrFactory::Create("DrBasicMaterial");
    DrBasicMaterial* material = dynamic_cast<DrBasicMaterial*>(made);
    if (!material) {
        SharedRef drop(made);
        return nullptr;
    }
    material->flags |= 0xE;
    material->lightingMode = lit ? 2 : 1;
    material->auxColor = GrDevice::GammaEncodeColor(device, Vec4{0.5f, 0.5f, 0.5f, 0.0f});
    material->diffuse = GrDevice::GammaEncodeColor(device, Vec4{0.5f, 0.5f, 0.5f, 1.0f});
    material->SelectProgram(device);
    return material;
}
