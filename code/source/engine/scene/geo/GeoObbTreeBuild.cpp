// GeoObbTree::Build: box fitting (principal axes refined by a simplex search), the split over
// thirteen directions, the partition, and the depth-first node list with its cut-back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Polynomial.h"
#include "image/SortFloats.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/geo/GeoWalkStack.h"

namespace {

Vec3 Normalised(const Vec3& v) {
    const float length = std::sqrt(Vec3::LengthSquared(v));
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

// std::fmin and std::fmax (a NaN operand gives the other one) without a library call, written as
// selections: the split search runs them for every corner of every triangle in thirteen directions.
float Min(float a, float b) {
    const float smaller = a < b ? a : b;
    return b != b ? a : smaller;
}
float Max(float a, float b) {
    const float larger = a > b ? a : b;
    return b != b ? a : larger;
}

struct Axes {
    Vec3 k[3];
};

const Axes kIdentityAxes = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// Ascending by key with NaN last: a strict weak order whatever the keys (an overflowing mesh can
// still produce NaN from finite positions).
bool KeyLess(float a, float b) { return a < b || (a == a && b != b); }

float Volume(const OrientedBox& box) {
    return 8.0f * Length(box.axes[0]) * Length(box.axes[1]) * Length(box.axes[2]);
}

float SurfaceArea(const OrientedBox& box) {
    const float l0 = Length(box.axes[0]), l1 = Length(box.axes[1]), l2 = Length(box.axes[2]);
    return 8.0f * (l0 * l1 + l0 * l2 + l1 * l2);
}

}  // namespace

// The state of one build: the tree being filled and each triangle's area and centroid.
class GeoObbTreeBuilder {
public:
    explicit GeoObbTreeBuilder(GeoObbTree& tree_) : tree(tree_) {}

    void Run();

private:
    struct Split {
        Vec3 direction;
        float value;
    };

    Vec3 Vertex(uint32_t t, int k) const {
        const float* p = tree.positions + size_t(tree.indices[size_t(t) * 3 + k]) * tree.vertexStride;
        return {p[0], p[1], p[2]};
    }
    int32_t BuildTree(uint32_t count);
    OrientedBox FitBox(uint32_t first, uint32_t count);
    // Along the axes, over the points of the range FitBox is fitting.
    OrientedBox FitBoxAlongAxes(const Axes& axes) const;
    Axes PrincipalAxes(uint32_t first, uint32_t count, const Vec3& mean) const;
    Axes RefineBoxAxes(const Axes& start) const;
    bool FindSplit(const OrientedBox& box, uint32_t first, uint32_t count, Split& split);
    uint32_t Partition(const Split& split, uint32_t first, uint32_t count);

    GeoObbTree& tree;
    Array<float> area;
    Array<Vec3> centroid;
    struct Entry {
        uint32_t triangle;
        float lo, hi, key;
    };
    Array<Entry> entries;  // reused by every split search
    Array<Entry> spare;    // the radix sort's second buffer
    void SortEntries();
    // The distinct vertices of the range being fitted, in the order of their first use by its
    // triangles: the extremes along any axes are those of every corner of every triangle (a
    // vertex shared by six triangles is projected once instead of six times per fit).
    Array<Vec3> points;
    Array<uint32_t> gathered;  // per vertex, the number of the fit that last took it
    uint32_t fits = 0;
};

void GeoObbTree::Build() {
    if (triangleCount == 0 || vertexStride == 0 || !positions || !indices) {
        Clear();
        return;
    }
    GeoObbTreeBuilder(*this).Run();
    CheckFit();
}

void GeoObbTreeBuilder::Run() {
    const uint32_t n = tree.triangleCount;
    tree.nodes.Clear();
    tree.triangleOrder.Resize(n);
    area.Resize(n);
    centroid.Resize(n);
    uint32_t vertices = 0;
    for (uint32_t i = 0; i < n * 3; ++i)
        vertices = tree.indices[i] + 1 > vertices ? tree.indices[i] + 1 : vertices;
    gathered.AppendRepeated(vertices, 0);
    for (uint32_t t = 0; t < n; ++t) {
        tree.triangleOrder[t] = t;
        const Vec3 p0 = Vertex(t, 0), p1 = Vertex(t, 1), p2 = Vertex(t, 2);
        area[t] = 0.5f * Length(Vec3::Cross(p1 - p0, p2 - p1));
        const Vec3 sum = p0 + p1 + p2;
        centroid[t] = {sum.x / 3.0f, sum.y / 3.0f, sum.z / 3.0f};
    }
    BuildTree(n);
}

// BuildNode(0, count) with an explicit stack: a build keeps only four triangles on a side, so a
// large mesh can make a tree far deeper than a loading thread's stack allows for recursion. The
// nodes come out in the same depth-first order, and a failed child cuts both subtrees back.
int32_t GeoObbTreeBuilder::BuildTree(uint32_t count) {
    struct Frame {
        uint32_t first, count;
        uint32_t split;     // first position of the second part
        uint32_t mark;      // node-list length before the children
        int32_t node;
        int32_t child0;
        int stage;          // 0 entering, 1 first child built, 2 second child built
    };
    GeoWalkStack<Frame> stack;
    stack.Push(Frame{0, count, 0, 0, -1, -1, 0});
    int32_t result = -1;  // what the frame just finished answers its parent
    while (!stack.IsEmpty()) {
        Frame frame = stack.Pop();
        if (frame.stage == 0) {
            if (frame.count == 0) {
                result = -1;
                continue;
            }
            const OrientedBox box = FitBox(frame.first, frame.count);
            float axisSum = 0.0f;
            for (const Vec3& a : box.axes)
                axisSum += std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
            if (axisSum == 0.0f) {
                result = -1;
                continue;
            }
            frame.node = int32_t(tree.nodes.Append(ObbNode{box, -1, -1, frame.first, frame.count}));
            result = frame.node;
            Split split;
            if (!FindSplit(box, frame.first, frame.count, split))
                continue;
            const uint32_t t = Partition(split, frame.first, frame.count);
            if (t < frame.first + 4 || t > frame.first + frame.count - 4)
                continue;
            frame.split = t;
            frame.mark = tree.nodes.Count();
            frame.stage = 1;
            stack.Push(frame);
            stack.Push(Frame{frame.first, t - frame.first, 0, 0, -1, -1, 0});
        } else if (frame.stage == 1) {
            frame.child0 = result;
            frame.stage = 2;
            stack.Push(frame);
            stack.Push(Frame{frame.split, frame.first + frame.count - frame.split, 0, 0, -1, -1, 0});
        } else {
            if (frame.child0 == -1 || result == -1) {
                tree.nodes.Resize(frame.mark);  // both subtrees go; the node stays a leaf
            } else {
                tree.nodes[uint32_t(frame.node)].child0 = frame.child0;
                tree.nodes[uint32_t(frame.node)].child1 = result;
            }
            result = frame.node;
        }
    }
    return result;
}

OrientedBox GeoObbTreeBuilder::FitBoxAlongAxes(const Axes& axes) const {
    float mn[3] = {0.0f, 0.0f, 0.0f}, mx[3] = {0.0f, 0.0f, 0.0f};
    bool any = false;
    for (const Vec3& p : points) {
        for (int k = 0; k < 3; ++k) {
            const float d = Vec3::Dot(axes.k[k], p);
            if (!any || d < mn[k])
                mn[k] = d;
            if (!any || d > mx[k])
                mx[k] = d;
        }
        any = true;
    }
    OrientedBox box;
    box.centre = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        box.axes[k] = axes.k[k] * ((mx[k] - mn[k]) / 2.0f);
        box.centre = box.centre + axes.k[k] * ((mn[k] + mx[k]) / 2.0f);
    }
    return box;
}

Axes GeoObbTreeBuilder::PrincipalAxes(uint32_t first, uint32_t count, const Vec3& m) const {
    // Covariance of the triangle surfaces about m, sampled on at most about 256 triangles.
    float c[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const uint32_t step = count / 256 + 1;
    for (uint32_t i = first; i < first + count; i += step) {
        const uint32_t t = tree.triangleOrder[i];
        const Vec3 d0 = Vertex(t, 0) - m, d1 = Vertex(t, 1) - m, d2 = Vertex(t, 2) - m;
        const float a = area[t];
        const float x[3][3] = {{d0.x, d1.x, d2.x}, {d0.y, d1.y, d2.y}, {d0.z, d1.z, d2.z}};  // [coordinate][vertex]
        for (int k = 0; k < 3; ++k) {
            const float* q = x[k];
            c[k][k] += 2.0f * a * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[0] * q[1] + q[0] * q[2] + q[1] * q[2]);
            for (int l = k + 1; l < 3; ++l) {
                const float* r = x[l];
                c[k][l] += a * ((2.0f * q[0] + q[1] + q[2]) * r[0] + (2.0f * q[1] + q[2] + q[0]) * r[1] +
                                (2.0f * q[2] + q[0] + q[1]) * r[2]);
            }
        }
    }
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k)
        for (int l = k; l < 3; ++l)
            largest = std::fmax(largest, std::fabs(c[k][l]));
    // No spread at all (no area sampled, or everything at m): the covariance has no axes to offer.
    if (!(largest > 0.0f) || !std::isfinite(largest))
        return kIdentityAxes;
    Mat3 cov;
    for (int k = 0; k < 3; ++k)
        for (int l = k; l < 3; ++l)
            cov.At(k, l) = cov.At(l, k) = c[k][l] / largest;

    float roots[3] = {0.0f, 0.0f, 0.0f};
    const int rootCount = SymmetricEigenvalues3(roots, cov);
    auto eigenvector = [&](float lambda) {
        Vec3 v{0.0f, 0.0f, 0.0f};
        ComputeEigenvector(v, cov, lambda);
        return Normalised(v);
    };
    Axes axes;
    if (rootCount == 2) {
        axes.k[0] = eigenvector(roots[0]);
        const float ax = std::fabs(axes.k[0].x), ay = std::fabs(axes.k[0].y), az = std::fabs(axes.k[0].z);
        int middle;  // the coordinate whose magnitude is neither the largest nor the smallest
        if ((ax >= ay && ax <= az) || (ax <= ay && ax >= az))
            middle = 0;
        else if ((ay >= ax && ay <= az) || (ay <= ax && ay >= az))
            middle = 1;
        else
            middle = 2;
        axes.k[1] = Normalised(Vec3::Cross(kIdentityAxes.k[middle], axes.k[0]));
        axes.k[2] = Normalised(Vec3::Cross(axes.k[0], axes.k[1]));
    } else if (rootCount == 3) {
        SortFloats(roots, roots + 3);
        axes.k[0] = eigenvector(roots[2]);
        axes.k[1] = eigenvector(roots[1]);
        axes.k[2] = eigenvector(roots[0]);
    } else {
        return kIdentityAxes;
    }
    // The eigenvectors of near-equal roots need not be perpendicular, and the fit along axes is
    // only a box for orthonormal ones: made orthonormal here, or not used at all.
    axes.k[0] = Normalised(axes.k[0]);
    axes.k[1] = Normalised(axes.k[1] - axes.k[0] * Vec3::Dot(axes.k[1], axes.k[0]));
    axes.k[2] = Normalised(axes.k[2] - axes.k[0] * Vec3::Dot(axes.k[2], axes.k[0]) -
                           axes.k[1] * Vec3::Dot(axes.k[2], axes.k[1]));
    for (const Vec3& a : axes.k)
        if (!(Vec3::LengthSquared(a) > 0.5f))
            return kIdentityAxes;
    return axes;
}

OrientedBox GeoObbTreeBuilder::FitBox(uint32_t first, uint32_t count) {
    Vec3 S{0.0f, 0.0f, 0.0f};
    float A = 0.0f;
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t t = tree.triangleOrder[i];
        S = S + centroid[t] * area[t];
        A += area[t];
    }
    if (A == 0.0f) {
        OrientedBox zero;
        std::memset(&zero, 0, sizeof zero);
        return zero;
    }
    const Vec3 mean{S.x / A, S.y / A, S.z / A};
    ++fits;
    points.Resize(0);
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t t = tree.triangleOrder[i];
        for (int v = 0; v < 3; ++v) {
            const uint32_t index = tree.indices[size_t(t) * 3 + v];
            if (gathered[index] != fits) {
                gathered[index] = fits;
                points.Append(Vertex(t, v));
            }
        }
    }
    const OrientedBox aligned = FitBoxAlongAxes(kIdentityAxes);
    const Axes principalAxes = PrincipalAxes(first, count, mean);
    const OrientedBox principal = FitBoxAlongAxes(principalAxes);
    const float V1 = Volume(aligned), V2 = Volume(principal);
    if (V1 != 0.0f && V2 != 0.0f) {
        const Axes refined = RefineBoxAxes(V1 > V2 ? principalAxes : kIdentityAxes);
        return FitBoxAlongAxes(refined);
    }
    return SurfaceArea(aligned) > SurfaceArea(principal) ? principal : aligned;
}

Axes GeoObbTreeBuilder::RefineBoxAxes(const Axes& start) const {
    struct Point {
        float p[3];
        float value;
        Axes axes;
    };
    const Vec3& m0 = start.k[0];
    const Vec3& m1 = start.k[1];
    const Vec3& m2 = start.k[2];
    auto evaluate = [&](Point& point) {
        const float x = point.p[0], y = point.p[1], z = point.p[2];
        Axes& a = point.axes;
        a.k[0] = Normalised(m0 + m1 * x + m2 * y);
        const Vec3 b1 = m1 - m2 * z;
        a.k[1] = Normalised(b1 - a.k[0] * Vec3::Dot(b1, a.k[0]));
        const Vec3 b2 = m2 + m1 * z;
        a.k[2] = Normalised(b2 - a.k[0] * Vec3::Dot(b2, a.k[0]) - a.k[1] * Vec3::Dot(b2, a.k[1]));
        const OrientedBox box = FitBoxAlongAxes(a);
        point.value = Vec3::LengthSquared(box.axes[0]) * Vec3::LengthSquared(box.axes[1]) *
                      Vec3::LengthSquared(box.axes[2]);
    };
    auto make = [&](float x, float y, float z) {
        Point point{{x, y, z}, 0.0f, kIdentityAxes};
        evaluate(point);
        return point;
    };
    Point s[4] = {make(0, 0, 0), make(1, 0, 0), make(0, 1, 0), make(0, 0, 1)};
    for (int step = 0;; ++step) {
        // Insertion sort by value, stable (and defined whatever the values).
        for (int i = 1; i < 4; ++i)
            for (int j = i; j > 0 && KeyLess(s[j].value, s[j - 1].value); --j)
                std::swap(s[j], s[j - 1]);
        if (step >= 24 || s[0].value >= 0.995f * s[3].value)
            break;
        Point& w = s[3];
        float g[3];
        for (int k = 0; k < 3; ++k)
            g[k] = (s[0].p[k] + s[1].p[k] + s[2].p[k]) / 3.0f;
        const Point r = make(2 * g[0] - w.p[0], 2 * g[1] - w.p[1], 2 * g[2] - w.p[2]);
        if (r.value < s[0].value) {
            const Point e = make(2 * r.p[0] - g[0], 2 * r.p[1] - g[1], 2 * r.p[2] - g[2]);
            w = e.value <= r.value ? e : r;
        } else if (r.value < s[2].value) {
            w = r;
        } else {
            const Point q = r.value < w.value ? r : w;
            const Point k = make(g[0] + (q.p[0] - g[0]) / 2, g[1] + (q.p[1] - g[1]) / 2, g[2] + (q.p[2] - g[2]) / 2);
            if (k.value < q.value) {
                w = k;
            } else {
                for (int i = 1; i < 4; ++i)
                    s[i] = make(s[i].p[0] + (s[0].p[0] - s[i].p[0]) / 2, s[i].p[1] + (s[0].p[1] - s[i].p[1]) / 2,
                                s[i].p[2] + (s[0].p[2] - s[i].p[2]) / 2);
            }
        }
    }
    return s[0].axes;
}

bool GeoObbTreeBuilder::FindSplit(const OrientedBox& box, uint32_t first, uint32_t count, Split& split) {
    const Vec3& a0 = box.axes[0];
    const Vec3& a1 = box.axes[1];
    const Vec3& a2 = box.axes[2];
    const Vec3 directions[13] = {a0,      a1,      a2,      a1 - a2,      a1 + a2,      a2 - a0,     a0 + a2,
                                 a0 - a1, a0 + a1, a0 - a1 - a2, a0 + a1 - a2, a0 - a1 + a2, a0 + a1 + a2};
    const uint32_t n = count;
    const float nf = float(n);
    bool found = false;
    float bestCost = 0.0f;
    entries.Resize(n);
    for (const Vec3& raw : directions) {
        const Vec3 d = Normalised(raw);
        float LO = 0.0f, HI = 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t t = tree.triangleOrder[first + i];
            Entry& entry = entries[i];
            entry.triangle = t;
            entry.key = Vec3::Dot(d, centroid[t]);
            entry.lo = entry.hi = Vec3::Dot(d, Vertex(t, 0));
            for (int v = 1; v < 3; ++v) {
                const float p = Vec3::Dot(d, Vertex(t, v));
                entry.lo = Min(entry.lo, p);
                entry.hi = Max(entry.hi, p);
            }
            LO = i == 0 ? entry.lo : Min(LO, entry.lo);
            HI = i == 0 ? entry.hi : Max(HI, entry.hi);
        }
        SortEntries();
        for (uint32_t i = n - 1; i-- > 0;)
            entries[i].lo = Min(entries[i].lo, entries[i + 1].lo);
        for (uint32_t i = 1; i < n; ++i)
            entries[i].hi = Max(entries[i].hi, entries[i - 1].hi);
        const float E = HI - LO;
        for (uint32_t i = 4; i + 4 <= n; ++i) {
            const float L = entries[i - 1].hi, R = entries[i].lo;
            if (!(E / 2.0f > L - R))
                continue;
            const float mid = (L + R) / 2.0f;
            const float fi = float(i);
            const float cost = 3.0f * (L - R) / E - 2.0f * (fi + 0.5f) * (nf - fi - 0.5f) / (nf * nf) -
                               (mid - LO) * (HI - mid) / (E * E);
            if (!found || cost < bestCost) {
                found = true;
                bestCost = cost;
                split.direction = d;
                split.value = (entries[i - 1].key + entries[i].key) / 2.0f;
            }
        }
    }
    return found;
}

// Ascending by key with NaN last (KeyLess's order; equal keys may end in any order). Large
// ranges go through three passes of 11 bits over the keys' bits mapped to unsigned order.
void GeoObbTreeBuilder::SortEntries() {
    const uint32_t n = entries.Count();
    if (n < 512) {
        std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return KeyLess(x.key, y.key); });
        return;
    }
    auto order = [](float key) {
        if (key != key)
            return 0xFFFFFFFFu;  // NaN last
        uint32_t bits;
        std::memcpy(&bits, &key, 4);
        return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    };
    spare.Resize(n);
    Entry* from = entries.Data();
    Entry* to = spare.Data();
    for (int shift = 0; shift < 33; shift += 11) {
        uint32_t counts[2048] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++counts[(order(from[i].key) >> shift) & 2047u];
        uint32_t total = 0;
        for (uint32_t& c : counts) {
            const uint32_t here = c;
            c = total;
            total += here;
        }
        for (uint32_t i = 0; i < n; ++i)
            to[counts[(order(from[i].key) >> shift) & 2047u]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries.Data())
        std::memcpy(entries.Data(), from, sizeof(Entry) * n);
}

uint32_t GeoObbTreeBuilder::Partition(const Split& split, uint32_t first, uint32_t count) {
    Array<uint32_t>& order = tree.triangleOrder;
    auto below = [&](uint32_t position) { return Vec3::Dot(split.direction, centroid[order[position]]) < split.value; };
    uint32_t i = first;
    uint32_t j = first + count - 1;
    // "Not below" rather than ">=": the same for numbers, and a NaN key cannot stall both ends.
    while (i < j) {
        while (below(i)) {
            if (++i == j)
                return i;
        }
        while (!below(j)) {
            if (--j == i)
                return i;
        }
        std::swap(order[i], order[j]);
    }
    return i;
}
