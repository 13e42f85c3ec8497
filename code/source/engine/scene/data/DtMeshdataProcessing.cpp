// DtMeshdata processing: normals, orientation test, bounds, degenerate primitives, welds, the v
// flip and affine transforms.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"

namespace {

// Recomputes and reshapes the arrays of a mesh in place: normals from geometry, the box, removal
// of primitives without extent, merging of equal values, the v flip and affine changes. The
// operations that rewrite arrays through indices test those indices and the array lengths before
// their first write, so a mesh that does not fit is left as it was. Corner c of a list with k
// corners per primitive belongs to primitive c / k, and that numbering ties the arrays together.
// No operation here calls another, so the caller picks the order and calls for new bounds after
// positions change.
const uint32_t kNone = 0xFFFFFFFFu;

// The negated test also catches NaN, so zero-length and NaN vectors both become zero instead of
// being divided. Such a zero adds nothing to a sum of normals and gives 0 in a dot product.
Vec3 Unit(const Vec3& v) {
    float squared = Vec3::LengthSquared(v);
    if (!(squared > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    float length = std::sqrt(squared);
    return {v.x / length, v.y / length, v.z / length};
}

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN. The
// clamp keeps the angle between about 0.0014 and 3.1402 radians.
float ClampedAcos(float cosine) {
    if (cosine < -0.999999f)
        cosine = -0.999999f;
    if (cosine > 0.999999f)
        cosine = 0.999999f;
    return std::acos(cosine);
}

// True when the array is empty or holds at least n entries.
template <typename T>
bool AbsentOrCovers(const Array<T>& a, uint64_t n) {
    return a.IsEmpty() || a.Count() >= n;
}

// The position index of every corner: the position indices, or one position per corner when
// there are none and exactly as many positions as corners. False when neither fits or an index
// is out of range.
bool CornerPositions(const DtMeshdata& mesh, uint32_t v, std::vector<uint32_t>& out) {
    // Exactly v indices are required; a longer index array is refused too. On any false return the
    // contents of out are not to be used.
    const bool indexed = mesh.positionIndices.Count() == v;
    if (!indexed && !(mesh.positionIndices.IsEmpty() && mesh.positions.Count() == v))
        return false;  // checked before sizing anything by the primitive count
    out.resize(v);
    if (indexed) {
        for (uint32_t c = 0; c < v; ++c) {
            uint32_t index = mesh.positionIndices[c];
            if (index >= mesh.positions.Count())
                return false;
            out[c] = index;
        }
        return true;
    }
    if (mesh.positionIndices.IsEmpty() && mesh.positions.Count() == v) {
        for (uint32_t c = 0; c < v; ++c)
            out[c] = c;
        return true;
    }
    return false;
}

}  // namespace

// Works in three passes: link the corners that share a position index, find each triangle's unit
// normal and corner angles, then sum the weighted face normals around each corner's position.
// Sharing goes by index, so equal positions stored under different indices do not smooth into each
// other. The threshold is compared with cosines: 0.5 stands for 60 degrees.
void DtMeshdata::ComputeNormals(float threshold) {
    const uint32_t p = primitiveCount;
    const uint64_t v64 = CornerCount();
    // The last test keeps every corner number below kNone, which marks the end of a corner list.
    if (positions.IsEmpty() || p == 0 || !IsListPrimitive(primitiveType) || v64 != uint64_t(p) * 3 ||
        v64 > 0xFFFFFFFFu)
        return;
    const uint32_t v = uint32_t(v64);
    std::vector<uint32_t> pos;
    if (!CornerPositions(*this, v, pos))
        return;

    // Corner lists per position, each running from the highest corner down.
    std::vector<uint32_t> head(positions.Count(), kNone);
    // head holds the latest corner seen at a position and next the one before it. If corners 0 and
    // 4 use position 7, then head[7] is 4, next[4] is 0 and next[0] is kNone.
    std::vector<uint32_t> next(v);
    for (uint32_t c = 0; c < v; ++c) {
        next[c] = head[pos[c]];
        head[pos[c]] = c;
    }

    std::vector<Vec3> face(p);
    std::vector<float> angle(v);
    for (uint32_t t = 0; t < p; ++t) {
        const Vec3& p0 = positions[pos[3 * t]];
        const Vec3& p1 = positions[pos[3 * t + 1]];
        const Vec3& p2 = positions[pos[3 * t + 2]];
        // Unit edges keep the triangle's size out of the result; only direction and corner angle
        // count later. A triangle with coinciding corners ends with a zero face normal and so
        // contributes nothing.
        Vec3 e1 = Unit(p2 - p1);
        Vec3 e2 = Unit(p0 - p2);
        Vec3 e3 = Unit(p1 - p0);
        face[t] = Unit(Vec3::Cross(e1, e2) + Vec3::Cross(e2, e3) + Vec3::Cross(e3, e1));
        // Edge e3 leaves p0 while e2 arrives there, hence the minus sign. For p0 (0,0,0), p1
        // (1,0,0), p2 (0,1,0), e3 is (1,0,0) and e2 is (0,-1,0), so the cosine is 0 and the angle
        // a quarter turn.
        angle[3 * t] = ClampedAcos(-Vec3::Dot(e3, e2));
        angle[3 * t + 1] = ClampedAcos(-Vec3::Dot(e3, e1));
        angle[3 * t + 2] = ClampedAcos(-Vec3::Dot(e2, e1));
    }

    // With a value for each triangle the groups decide which faces merge, and the threshold then
    // only decides the sign a face is added with.
    const bool groups = smoothingValues.Count() >= p;
    normals.SetCount(v, false);
    for (uint32_t c = 0; c < v; ++c) {
        const uint32_t t = c / 3;
        const Vec3& own = face[t];
        Vec3 sum{0.0f, 0.0f, 0.0f};
        if (groups) {
            const uint32_t g = smoothingValues[t];
            // A triangle in no group is flat: its three corners take the face normal unchanged.
            if (g == 0) {
                normals[c] = own;
                continue;
            }
            // Widens the triangle's groups by those of the neighbours it overlaps, one step only.
            // With g = 1 and a neighbour holding 3, mask becomes 3, so a third triangle holding 2
            // also counts although it shares no bit with g.
            uint32_t mask = 0;
            for (uint32_t k = head[pos[c]]; k != kNone; k = next[k])
                if (smoothingValues[k / 3] & g)
                    mask |= smoothingValues[k / 3];
            for (uint32_t k = head[pos[c]]; k != kNone; k = next[k]) {
                const uint32_t u = k / 3;
                if (!(smoothingValues[u] & mask))
                    continue;
                // A face pointing clearly the other way, as with opposite winding, is subtracted
                // so that it reinforces the sum instead of cancelling it.
                float d = Vec3::Dot(own, face[u]);
                if (d >= -threshold)
                    sum = sum + face[u] * angle[k];
                else
                    sum = sum - face[u] * angle[k];
            }
        } else {
            for (uint32_t k = head[pos[c]]; k != kNone; k = next[k]) {
                const uint32_t u = k / 3;
                float d = Vec3::Dot(own, face[u]);
                // With threshold 0.5, a neighbour at d = 0.8 is added, one at -0.8 is subtracted
                // and one at 0.2 is a crease and skipped. The corner's own triangle is exempt from
                // the skip.
                if (!(std::fabs(d) >= threshold) && u != t)
                    continue;
                if (d >= -threshold)
                    sum = sum + face[u] * angle[k];
                else
                    sum = sum - face[u] * angle[k];
            }
        }
        normals[c] = Unit(sum);
    }
    normalIndices.SetCount(v, false);
    for (uint32_t c = 0; c < v; ++c)
        normalIndices[c] = c;
}

bool DtMeshdata::HasConsistentOrientation(uint32_t first, uint32_t count) const {
    if (primitiveType != kPrimitive_Triangles)
        return false;
    if (positions.IsEmpty())
        return true;
    const uint64_t p = primitiveCount;
    const uint64_t start = std::min<uint64_t>(first, p);
    // Triangles past the stored corners cannot be read and count as consistent: the walk ends
    // there instead of running through a primitive count that no data backs.
    const uint64_t readable = (positionIndices.IsEmpty() ? positions.Count() : positionIndices.Count()) / 3;
    // The sum is taken in 64 bits so that a large count cannot wrap. With first 5, count 10 and 8
    // stored triangles, the range ends at 8.
    const uint64_t end = std::min<uint64_t>(std::min<uint64_t>(uint64_t(first) + count, p), readable);
    // Fewer than two triangles leave nothing to compare.
    if (end < start + 2)
        return true;
    // The unnormalised normal of triangle i; zero when a corner cannot be read.
    auto normalOf = [&](uint64_t i) -> Vec3 {
        Vec3 q[3];
        for (uint32_t k = 0; k < 3; ++k) {
            uint64_t corner = 3 * i + k;
            uint64_t index = corner;
            if (!positionIndices.IsEmpty()) {
                if (corner >= positionIndices.Count())
                    return {0.0f, 0.0f, 0.0f};
                index = positionIndices[uint32_t(corner)];
            }
            if (index >= positions.Count())
                return {0.0f, 0.0f, 0.0f};
            q[k] = positions[uint32_t(index)];
        }
        return Vec3::Cross(q[1] - q[0], q[2] - q[1]);
    };
    const Vec3 reference = normalOf(start);
    // Only a negative dot product fails, so a triangle with a zero normal passes.
    for (uint64_t i = start + 1; i < end; ++i)
        if (Vec3::Dot(normalOf(i), reference) < 0.0f)
            return false;
    return true;
}

void DtMeshdata::ComputeBounds() {
    // The box starts inside out so that the first position sets both ends; without positions it
    // stays that way, which is the empty box. A NaN coordinate fails the comparisons and leaves
    // the box alone.
    Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vec3& q : positions) {
        lo.x = std::min(lo.x, q.x);
        lo.y = std::min(lo.y, q.y);
        lo.z = std::min(lo.z, q.z);
        hi.x = std::max(hi.x, q.x);
        hi.y = std::max(hi.y, q.y);
        hi.z = std::max(hi.z, q.z);
    }
    bounds[0] = lo.x;
    bounds[1] = lo.y;
    bounds[2] = lo.z;
    bounds[3] = hi.x;
    bounds[4] = hi.y;
    bounds[5] = hi.z;
}

namespace {

// One per-corner or per-primitive array seen as words of a fixed element width.
struct Lane {
    // Points straight into the array's storage, so the array must not be resized while the lane is
    // in use.
    uint8_t* data;
    uint32_t elementBytes;
};

template <typename T>
void AddLane(std::vector<Lane>& lanes, Array<T>& a) {
    if (!a.IsEmpty())
        lanes.push_back({reinterpret_cast<uint8_t*>(a.Data()), uint32_t(sizeof(T))});
}

// The empty test matters because resizing an absent array would create entries for an attribute
// the mesh does not have.
template <typename T>
void Truncate(Array<T>& a, uint32_t n) {
    if (!a.IsEmpty())
        a.Resize(n);
}

}  // namespace

// Compacts in one pass: primitive i is copied down to slot w, tested there, and w advances only if
// it is kept, so a dropped one is overwritten by the next. All arrays move in step, which keeps
// corners, materials, groups and smoothing values matched.
void DtMeshdata::RemoveDegeneratePrimitives() {
    const uint32_t p = primitiveCount;
    const uint64_t v64 = CornerCount();
    if (!IsListPrimitive(primitiveType) || p == 0 || v64 == 0 || v64 > 0xFFFFFFFFu)
        return;
    const uint32_t v = uint32_t(v64);
    const uint32_t k = v / p;
    if (k < 2 || k > 4)
        return;
    // Every array this walks must cover its corners or primitives, and every position it reads
    // must exist.
    if (!AbsentOrCovers(positionIndices, v) || !AbsentOrCovers(texcoordIndices, v) ||
        !AbsentOrCovers(normalIndices, v) || !AbsentOrCovers(colorIndices, v) ||
        !AbsentOrCovers(materialIndices, p) || !AbsentOrCovers(groupIndices, p) ||
        !AbsentOrCovers(smoothingValues, p))
        return;
    if (positionIndices.IsEmpty() ? positions.Count() < v : false)
        return;
    // Values are walked corner by corner only when they have no index array; indexed values stay
    // in place and need no such length.
    if ((texcoordIndices.IsEmpty() && !AbsentOrCovers(texcoords, v)) ||
        (normalIndices.IsEmpty() && !AbsentOrCovers(normals, v)) ||
        (colorIndices.IsEmpty() && !AbsentOrCovers(colors, v)))
        return;
    if (!positionIndices.IsEmpty())
        for (uint32_t c = 0; c < v; ++c)
            if (positionIndices[c] >= positions.Count())
                return;

    std::vector<Lane> corners;
    AddLane(corners, positionIndices);
    AddLane(corners, texcoordIndices);
    AddLane(corners, normalIndices);
    AddLane(corners, colorIndices);
    if (positionIndices.IsEmpty())
        AddLane(corners, positions);
    if (texcoordIndices.IsEmpty())
        AddLane(corners, texcoords);
    if (normalIndices.IsEmpty())
        AddLane(corners, normals);
    if (colorIndices.IsEmpty())
        AddLane(corners, colors);
    std::vector<Lane> prims;
    AddLane(prims, materialIndices);
    AddLane(prims, groupIndices);
    AddLane(prims, smoothingValues);

    // Reads through the arrays being compacted, so it must be given corners of slot w, where the
    // primitive has just been moved.
    auto at = [&](uint32_t corner) -> Vec3 {
        return positions[positionIndices.IsEmpty() ? corner : positionIndices[corner]];
    };
    uint32_t w = 0;
    for (uint32_t i = 0; i < p; ++i) {
        // Until the first drop w equals i and nothing needs moving. With triangles, w = 1 and i =
        // 2 copies corners 6 to 8 onto 3 to 5.
        if (w != i) {
            for (const Lane& lane : corners)
                std::memmove(lane.data + size_t(w) * k * lane.elementBytes, lane.data + size_t(i) * k * lane.elementBytes,
                             size_t(k) * lane.elementBytes);
            for (const Lane& lane : prims)
                std::memcpy(lane.data + size_t(w) * lane.elementBytes, lane.data + size_t(i) * lane.elementBytes,
                            lane.elementBytes);
        }
        const uint32_t base = w * k;
        bool keep;
        if (k == 2) {
            Vec3 a = at(base), b = at(base + 1);
            keep = a.x != b.x || a.y != b.y || a.z != b.z;
        } else if (k == 3) {
            Vec3 a = at(base), b = at(base + 1), c = at(base + 2);
            keep = Vec3::LengthSquared(Vec3::Cross(b - a, b - c)) != 0.0f;
        } else {
            Vec3 q0 = at(base), q1 = at(base + 1), q2 = at(base + 2), q3 = at(base + 3);
            // Tests triangles q1 q2 q3 and q0 q1 q2; the product is zero as soon as one of them
            // has no area, and the primitive is then dropped.
            float first = Vec3::LengthSquared(Vec3::Cross(q1 - q3, q2 - q3));
            float second = Vec3::LengthSquared(Vec3::Cross(q1 - q0, q2 - q0));
            keep = first * second != 0.0f;
        }
        if (keep)
            ++w;
    }
    const uint32_t kept = w * k;
    // The index arrays are cut first. If no primitive is kept they are empty by the time of the
    // tests below, so the value arrays are emptied as well.
    Truncate(positionIndices, kept);
    Truncate(texcoordIndices, kept);
    Truncate(normalIndices, kept);
    Truncate(colorIndices, kept);
    if (positionIndices.IsEmpty())
        Truncate(positions, kept);
    if (texcoordIndices.IsEmpty())
        Truncate(texcoords, kept);
    if (normalIndices.IsEmpty())
        Truncate(normals, kept);
    if (colorIndices.IsEmpty())
        Truncate(colors, kept);
    Truncate(materialIndices, w);
    Truncate(groupIndices, w);
    Truncate(smoothingValues, w);
    primitiveCount = w;
}

namespace {

// Merges equal values (float comparison per component) and rewrites the indices; values are
// sorted by a hash of their bit patterns so that equal values meet.
template <typename T>
void Weld(Array<T>& values, Array<uint32_t>& indices) {
    constexpr uint32_t kComponents = sizeof(T) / sizeof(float);
    const uint32_t n = values.Count();
    if (n == 0 || indices.IsEmpty())
        return;
    // One index out of range stops the weld before anything is changed, since the map lookup
    // further down relies on this check.
    for (uint32_t index : indices)
        if (index >= n)
            return;
    struct Record {
        uint32_t key;
        uint32_t position;
    };
    std::vector<Record> records(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t words[kComponents];
        std::memcpy(words, &values[i], sizeof(T));
        uint32_t h = 1;
        for (uint32_t c = 0; c < kComponents; ++c)
            h = words[c] - h * 0x700CF81Fu;
        records[i] = {h, i};
    }
    // Ascending by key: two counting passes over 16-bit digits (equal keys keep their order,
    // which the merge does not depend on).
    {
        std::vector<Record> scratch(n);
        std::vector<uint32_t> offsets(65537);
        // The low digit goes first and the second pass must keep its order among equal high
        // digits, or the keys would not end up sorted. Two swaps leave the result in records.
        for (int shift = 0; shift < 32; shift += 16) {
            std::fill(offsets.begin(), offsets.end(), 0u);
            // Counting one slot ahead turns the running sums into start positions: digits 2, 0, 2
            // give digit 0 the start 0 and digit 2 the start 1.
            for (const Record& r : records)
                ++offsets[((r.key >> shift) & 0xFFFFu) + 1];
            for (uint32_t d = 1; d <= 65536; ++d)
                offsets[d] += offsets[d - 1];
            for (const Record& r : records)
                scratch[offsets[(r.key >> shift) & 0xFFFFu]++] = r;
            records.swap(scratch);
        }
    }
    // Steps through consecutive floats from x, so T must consist of floats alone with x first.
    auto equal = [](const T& a, const T& b) {
        const float* fa = &a.x;
        const float* fb = &b.x;
        for (uint32_t c = 0; c < kComponents; ++c)
            if (!(fa[c] == fb[c]))
                return false;
        return true;
    };
    std::vector<uint32_t> map(n);
    Array<T> distinct;
    distinct.Reserve(n);
    // Each value is compared only with its predecessor in key order. A hash collision can
    // therefore leave a duplicate but cannot join unequal values. The distinct values come out in
    // key order, not in their old order.
    for (uint32_t r = 0; r < n; ++r) {
        const T& value = values[records[r].position];
        if (r == 0 || !equal(value, values[records[r - 1].position]))
            distinct.Append(value);
        map[records[r].position] = distinct.Count() - 1;
    }
    for (uint32_t& index : indices)
        index = map[index];
    values.Resize(distinct.Count());
    std::memcpy(static_cast<void*>(values.Data()), distinct.Data(), sizeof(T) * distinct.Count());
}

}  // namespace

void DtMeshdata::WeldNormals() { Weld(normals, normalIndices); }

void DtMeshdata::WeldColors() { Weld(colors, colorIndices); }

void DtMeshdata::WeldTexcoords() { Weld(texcoords, texcoordIndices); }

void DtMeshdata::FlipTexcoordV() {
    for (Vec2& t : texcoords)
        t.y = 1.0f - t.y;
}

void DtMeshdata::Transform(const Mat34& m, const float* inv) {
    for (Vec3& q : positions)
        q = Mat34::TransformPoint(m, q);
    for (Vec3& n : normals) {
        // Elements 0, 4 and 8 form the first column of the inverse, which gives the transpose; 3,
        // 7 and 11 hold its translation and are left out, as a normal has no place. Doubling x
        // makes inv[0] 0.5, so normal (1,0,0) becomes (0.5,0,0).
        Vec3 r{inv[0] * n.x + inv[4] * n.y + inv[8] * n.z, inv[1] * n.x + inv[5] * n.y + inv[9] * n.z,
               inv[2] * n.x + inv[6] * n.y + inv[10] * n.z};
        n = r;
    }
}
