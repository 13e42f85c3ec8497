// DrProxyGeometry: reading, writing, edge flags and ray casts.
#include "scene/render/DrProxyGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Stream.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/render/DrBasicGeometry.h"

namespace {
// Loads, stores and ray-tests a triangle list. Read checks the arrays, divides the points by w,
// then runs ComputeEdgeFlags and BuildTree, in that order because the tree is handed pointers into
// the vertex, index and flag arrays. Code that edits those arrays later must repeat both calls.
// Raycast goes through the tree once it has nodes and otherwise tests the triangles directly.
Vec3 Point(const Vec4& v) { return Vec3{v.x / v.w, v.y / v.w, v.z / v.w}; }

// Reads count elements of T as words, refusing a count the bytes left cannot hold.
template <typename T>
bool ReadBoundedArray(Stream& stream, Array<T>& out) {
    uint32_t count = 0;
    // The size is worked out in 64 bits: 0x10000000 elements of 16 bytes would wrap to 0 in 32
    // bits and pass. The extra 4 covers the count word itself.
    if (stream.Read(&count, 4, 1, false) != 1 || uint64_t(count) * sizeof(T) + 4 > stream.GetSize())
        return false;
    return DtReadWordArray(stream, out);
}
}  // namespace

Vec3 ProxyTriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 n = Vec3::Cross(p1 - p0, p2 - p1);
    // A triangle without area has length 0 and yields a NaN normal; NaN fails the cosine
    // comparison in ComputeEdgeFlags, so it neither gets nor gives a flag.
    float length = std::sqrt(Vec3::Dot(n, n));
    return Vec3{n.x / length, n.y / length, n.z / length};
}

DrProxyGeometry::DrProxyGeometry() {
    bounds = EmptyBox3();
}

StringView DrProxyGeometry::TypeName() const { return "DrProxyGeometry"; }

bool DrProxyGeometry::Validate() { return false; }

DataObj* DrProxyGeometry::Creator() { return new DrProxyGeometry(); }

void DrProxyGeometry::Clear() {
    tree.Clear();
    vertices.Clear();
    indices.Clear();
    edgeFlags.Clear();
    bounds = EmptyBox3();
}

bool DrProxyGeometry::Read(SharedRef stream) {
    Clear();
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    uint32_t tag = 0;
    if (!DtReadU32(s, tag))
        return false;
    // The proxy stays empty here, and nothing after the tag has been consumed.
    if (tag != kProxyTag_Current && tag != kProxyTag_V1)
        return true;
    // The && chain fixes the stored order: six bounds floats, vertices, indices. The first failure
    // stops further reading.
    bool sound = DtReadFloats(s, &bounds.min.x, 6) && ReadBoundedArray(s, vertices) && ReadBoundedArray(s, indices) &&
                 indices.Count() % 3 == 0;
    // The tree and the triangle tests read x, y, z as stored: the points are divided out here.
    for (uint32_t i = 0; sound && i < vertices.Count(); ++i) {
        Vec4& v = vertices[i];
        sound = v.w != 0.0f && std::isfinite(v.w);
        // (2, 4, 6, 2) becomes (1, 2, 3, 1). The division also runs for a w that was just refused;
        // the Clear below discards the result.
        v = Vec4{v.x / v.w, v.y / v.w, v.z / v.w, 1.0f};
    }
    // ComputeEdgeFlags looks vertices up by these indices without a check of its own, so each must
    // be in range before it runs.
    for (uint32_t i = 0; sound && i < indices.Count(); ++i)
        sound = indices[i] < vertices.Count();
    if (!sound) {
        Clear();
        return false;
    }
    if (tag == kProxyTag_Current) {
        GeoObbTree stored;   // read to pass over it; the tree is rebuilt from the triangles
        stored.Read(s);
    }
    // Flags come first: this call resizes edgeFlags, whose data pointer BuildTree then passes to
    // the tree.
    ComputeEdgeFlags();
    BuildTree();
    return true;
}

void DrProxyGeometry::Write(SharedRef stream) {
    if (!stream)
        return;
    Stream& s = *stream.As<Stream>();
    DtWriteU32(s, kProxyTag_Current);
    DtWriteFloats(s, &bounds.min.x, 6);
    DtWriteWordArray(s, vertices);
    DtWriteWordArray(s, indices);
    tree.Write(s);
}

void DrProxyGeometry::BuildTree() {
    tree.Clear();
    // An empty vertex array has no element 0 to take the address of, so the mesh gets null with a
    // count of 0.
    GeoObbMesh mesh{vertices.IsEmpty() ? nullptr : &vertices[0].x, vertices.Count(), indices.Data(), indices.Count(),
                    edgeFlags.Data()};
    tree.BindMesh(mesh);
    tree.Build();
}

HitFraction DrProxyGeometry::Raycast(const Segment& segment, float coneCos, uint32_t twoSided) const {
    if (tree.QueryNodeCount() > 0)
        return tree.RayCast(segment, coneCos, twoSided != 0);
    // Without a whole triangle the vertex array may be empty too, so this returns before
    // vertices[0] is touched.
    if (indices.Count() < 3)
        return HitFraction{0.0f, 0.0f};
    return IntersectSegmentTriangles(segment, coneCos, &vertices[0].x, indices.Data(), indices.Count() / 3, 4,
                                     uint8_t(twoSided != 0), nullptr);
}

void DrProxyGeometry::ComputeEdgeFlags() {
    const uint32_t triangles = indices.Count() / 3;
    edgeFlags.Resize(triangles * 3);
    if (triangles == 0)
        return;
    // The loops below write only ones, so flags from an earlier run must be wiped first.
    std::fill(edgeFlags.begin(), edgeFlags.end(), uint8_t(0));
    const uint32_t* idx = indices.Data();
    std::vector<Vec3> normals(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        normals[t] = ProxyTriangleNormal(Point(vertices[idx[3 * t]]), Point(vertices[idx[3 * t + 1]]),
                                         Point(vertices[idx[3 * t + 2]]));
    // Every directed edge (from << 32 | to) with its triangle, sorted by edge.
    struct Edge {
        uint64_t key;
        uint32_t triangle;
    };
    std::vector<Edge> edges(size_t(triangles) * 3);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t e = 0; e < 3; ++e)
            edges[3 * t + e] = Edge{uint64_t(idx[3 * t + e]) << 32 | idx[3 * t + (e + 1) % 3], t};
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.key < b.key || (a.key == b.key && a.triangle < b.triangle); });
    auto contains = [&](uint32_t t, uint64_t key) {
        for (uint32_t e = 0; e < 3; ++e)
            if ((uint64_t(idx[3 * t + e]) << 32 | idx[3 * t + (e + 1) % 3]) == key)
                return true;
        return false;
    };
    for (uint32_t i = 0; i < triangles; ++i) {
        uint64_t reversed[3];
        // Triangles wound alike run their shared edge in opposite directions. For (0, 1, 2) and
        // (2, 1, 3), edge 1-2 of the first reverses to key 2 << 32 | 1, which is the first edge of
        // the second.
        for (uint32_t e = 0; e < 3; ++e)
            reversed[e] = uint64_t(idx[3 * i + (e + 1) % 3]) << 32 | idx[3 * i + e];
        for (uint32_t e = 0; e < 3; ++e) {
            // This comparison ignores the triangle number, so the range holds every triangle with
            // that directed edge; the 0 is only a filler.
            auto range = std::equal_range(edges.begin(), edges.end(), Edge{reversed[e], 0},
                                          [](const Edge& a, const Edge& b) { return a.key < b.key; });
            for (auto at = range.first; at != range.second; ++at) {
                uint32_t j = at->triangle;
                // A triangle that repeats an index, such as (1, 2, 1), contains its own reversed
                // edge and would otherwise be its own neighbour.
                if (j == i)
                    continue;
                // A neighbour across an earlier edge of i counts for that edge only.
                bool earlier = false;
                for (uint32_t f = 0; f < e && !earlier; ++f)
                    earlier = contains(j, reversed[f]);
                // Only the flag of i is set; j gets its own when the outer loop reaches it.
                if (!earlier && Vec3::Dot(normals[j], normals[i]) >= kCoplanarCosine)
                    edgeFlags[3 * i + e] = 1;
            }
        }
    }
}
