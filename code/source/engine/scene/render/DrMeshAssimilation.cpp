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
    corners.resize(size_t(n));
    for (uint32_t i = 0, c = 0; i < rangeCount; ++i) {
        const uint64_t base = uint64_t(RangePrimitive(i)) * verticesPerPrimitive;
        for (uint32_t k = 0; k < verticesPerPrimitive; ++k, ++c) {
            const uint64_t corner = base + k;
            DrWeldRecord& w = corners[c];
            w.corner = c;
            w.vertex = 0;
            w.position = indexed ? IndexAt(m->positionIndices, corner, 0) : uint32_t(corner);
            w.normal = useNormals ? IndexAt(m->normalIndices, corner, 0) : kNone;
            w.texcoord = useTexcoords ? IndexAt(m->texcoordIndices, corner, 0) : kNone;
            w.color = useColors ? IndexAt(m->colorIndices, corner, 0) : kNone;
            w.zero[0] = w.zero[1] = 0;
        }
    }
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
    return vertexCount;
}

void DrMeshAssimilation::ComputeTriangleOrder() {
    triangleOrder.clear();
    if (!(options.flags & kAssimilation_CacheOrder) || primitive != kPrimitive_Triangles || rangeCount == 0 ||
        cornerVertex.size() != size_t(rangeCount) * 3)
        return;
    const ScoreTables& tables = Tables();
    const uint32_t triangles = rangeCount;
    // Triangles of each vertex, in triangle order (compressed rows).
    std::vector<uint32_t> start(vertexCount + 1, 0), remaining(vertexCount, 0);
    for (const DrCornerVertex& c : cornerVertex)
        ++start[c.vertex + 1];
    for (uint32_t v = 0; v < vertexCount; ++v) {
        remaining[v] = start[v + 1];
        start[v + 1] += start[v];
    }
    std::vector<uint32_t> adjacency(cornerVertex.size()), fill(start.begin(), start.end() - 1);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            adjacency[fill[cornerVertex[t * 3 + k].vertex]++] = t;

    std::vector<int32_t> cachePosition(vertexCount, -1);
    std::vector<float> score(vertexCount);
    auto vertexScore = [&](uint32_t v) {
        int32_t p = cachePosition[v];
        float s = p >= 0 ? tables.position[p] : 0.0f;
        return s + (remaining[v] < kCacheSize ? tables.valence[remaining[v]] : 0.0f);
    };
    for (uint32_t v = 0; v < vertexCount; ++v)
        score[v] = vertexScore(v);
    auto triangleScore = [&](uint32_t t) {
        const DrCornerVertex* c = &cornerVertex[size_t(t) * 3];
        return score[c[0].vertex] + score[c[1].vertex] + score[c[2].vertex];
    };

    std::vector<uint8_t> used(triangles, 0);
    uint32_t best = 0;
    float bestScore = triangleScore(0);
    for (uint32_t t = 1; t < triangles; ++t) {
        float s = triangleScore(t);
        if (s > bestScore) {
            bestScore = s;
            best = t;
        }
    }
    uint32_t cache[kCacheSize + 3];
    uint32_t cached = 0;
    uint32_t fallback = 0;
    triangleOrder.reserve(triangles);
    for (uint32_t picked = 0; picked < triangles; ++picked) {
        const uint32_t t = best;
        used[t] = 1;
        triangleOrder.push_back(t);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = cornerVertex[size_t(t) * 3 + k].vertex;
            --remaining[v];
            uint32_t at = cached;
            for (uint32_t i = 0; i < cached; ++i)
                if (cache[i] == v) {
                    at = i;
                    break;
                }
            if (at == cached)
                ++cached;
            std::memmove(cache + 1, cache, at * sizeof(uint32_t));
            cache[0] = v;
        }
        for (uint32_t i = kCacheSize; i < cached; ++i) {
            cachePosition[cache[i]] = -1;
            score[cache[i]] = vertexScore(cache[i]);
        }
        cached = std::min(cached, kCacheSize);
        for (uint32_t i = 0; i < cached; ++i) {
            cachePosition[cache[i]] = int32_t(i);
            score[cache[i]] = vertexScore(cache[i]);
        }
        if (picked + 1 == triangles)
            break;
        bool found = false;
        for (uint32_t i = 0; i < cached; ++i) {
            const uint32_t v = cache[i];
            for (uint32_t a = start[v]; a < start[v + 1]; ++a) {
                const uint32_t u = adjacency[a];
                if (used[u])
                    continue;
                float s = triangleScore(u);
                if (!found || s > bestScore) {
                    found = true;
                    bestScore = s;
                    best = u;
                }
            }
        }
        if (found)
            continue;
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
    std::vector<uint8_t> written(vertexCount, 0);
    for (int i = 0; i < 3; ++i) {
        b[i] = FLT_MAX;
        b[i + 3] = -FLT_MAX;
    }
    uint32_t ring[kReuseRing];
    std::fill(ring, ring + kReuseRing, kNone);
    uint32_t hits = 0;
    uint32_t written32 = 0;
    const bool ordered = !triangleOrder.empty();
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const uint32_t p = ordered ? triangleOrder[i] : i;
        for (uint32_t k = 0; k < verticesPerPrimitive; ++k) {
            const DrCornerVertex& cv = cornerVertex[size_t(p) * verticesPerPrimitive + k];
            const uint32_t v = cv.vertex;
            for (uint32_t r = 0; r + 1 < kReuseRing; ++r)
                if (ring[r] == v) {
                    ++hits;
                    break;
                }
            ring[written32 % kReuseRing] = v;
            indices[written32++] = v;
            if (written[v])
                continue;
            written[v] = 1;
            const DrWeldRecord& w = corners[cv.weld];
            uint8_t* out = vertices + size_t(v) * stride;
            for (uint32_t a = 0; a < attributeCount; ++a) {
                const GrVertexAttribute& at = layout[a];
                Vec4 value{0, 0, 0, 0};
                switch (at.slot) {
                case 0:
                    if (w.position < m.positions.Count()) {
                        const Vec3& q = m.positions[w.position];
                        value = Vec4{q.x, q.y, q.z, 1};
                        const float xyz[3] = {q.x, q.y, q.z};
                        for (int c = 0; c < 3; ++c) {
                            b[c] = std::min(b[c], xyz[c]);
                            b[c + 3] = std::max(b[c + 3], xyz[c]);
                        }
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
