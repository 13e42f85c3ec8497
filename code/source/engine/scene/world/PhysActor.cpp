// PhysActor: the rigid body's world frame and its mass properties from closed proxy meshes.
#include "scene/world/PhysActor.h"

#include <cmath>

#include "core/Log.h"
#include "core/Polynomial.h"
#include "scene/render/DrProxyGeometry.h"

namespace {

// Places a rigid body in the world and derives its mass properties from the triangles of its
// visual's proxy meshes. ComputeMassProperties walks the proxies, AccumulateProxyNode adds each
// triangle's signed tetrahedron to shared sums, and the sums become volume, centre, principal axes
// and moments. Those results are stored together or not at all. The two matrix methods combine the
// stored axes and centre with position, rotation and scale, so they follow whatever was last
// stored.
Mat3 Identity3() {
    Mat3 m;
    m.SetScaledIdentity(1.0f);
    return m;
}

// A vector of zero length stays (0, 0, 0).
Vec3 Normalized(const Vec3& v) {
    const float length = std::sqrt(Vec3::LengthSquared(v));
    return length > 0.0f ? v * (1.0f / length) : Vec3{0, 0, 0};
}

Vec3 Row(const Mat3& m, int r) {
    return {m.At(r, 0), m.At(r, 1), m.At(r, 2)};
}

void SetColumn(Mat3& m, int c, const Vec3& v) {
    m.At(0, c) = v.x;
    m.At(1, c) = v.y;
    m.At(2, c) = v.z;
}

bool PositiveFinite(float x) {
    return x > 0.0f && std::isfinite(x);
}

}  // namespace

// The zero inverseMass matches dynamic being false: an impulse cannot move such a body.
// ComputeMassProperties does not derive inverseMass or inverseInertia, so they keep these values
// until other code sets them.
PhysActor::PhysActor()
    : dynamic(false),
      id(-1),
      scale(1.0f),
      position{0, 0, 0},
      velocity{0, 0, 0},
      orientation{0, 0, 0, 1},
      rotation(Identity3()),
      angularVelocity{0, 0, 0},
      volume(1.0f),
      centreOfMass{0, 0, 0},
      principalAxes(Identity3()),
      principalMoments{1, 1, 1},
      friction(0.0f),
      supported(false),
      sinkSpeed(12.0f),
      touched(false),
      biasVelocity{0, 0, 0},
      biasAngularVelocity{0, 0, 0},
      inverseMass(0.0f),
      inverseInertia(Identity3()),
      massScale(1.0f),
      proxyTransform(Mat34::Identity()),
      previousVelocity{0, 0, 0} {}

StringView PhysActor::TypeName() const {
    return "PhysActor";
}

bool PhysActor::CollidesWith(PhysActor*) {
    return true;
}

void PhysActor::ComputeWorldMatrix(Mat34& out) const {
    const Mat34 placement{rotation, position};
    Mat34 local{principalAxes, centreOfMass};
    // The scale goes into the axes and the centre before the placement is applied, so the body
    // grows about its own origin and position is not scaled.
    for (float& x : local.linear.m)
        x *= scale;
    local.translation = local.translation * scale;
    out = Mat34::Multiply(placement, local);
}

// Undoes ComputeWorldMatrix in reverse order: placement, then scale, then principal frame. The
// rigid inverses need rotation and principalAxes to be orthonormal, and scale must not be 0.
void PhysActor::ComputeInverseWorldMatrix(Mat34& out) const {
    Mat34 placement = Mat34::InverseRigid(Mat34{rotation, position});
    for (float& x : placement.linear.m)
        x /= scale;
    placement.translation = {placement.translation.x / scale, placement.translation.y / scale,
                             placement.translation.z / scale};
    out = Mat34::Multiply(Mat34::InverseRigid(Mat34{principalAxes, centreOfMass}), placement);
}

void PhysActor::AccumulateProxyNode(PhysMassSums& sums, const DrProxyGeometry& proxy, const Mat34& T) {
    const float l0 = std::sqrt(Vec3::LengthSquared(T.linear.Column(0)));
    const float l1 = std::sqrt(Vec3::LengthSquared(T.linear.Column(1)));
    const float l2 = std::sqrt(Vec3::LengthSquared(T.linear.Column(2)));
    // The geometric mean of the column lengths equals their arithmetic mean only when all three
    // are equal, so the gap between them measures uneven scale. Lengths 1, 1 and 2 give 1.26
    // against 1.33, far over the tolerance. The result is only logged; the triangles are still
    // added.
    const float g = CubeRoot(l0 * l1 * l2);
    const float a = (l0 + l1 + l2) / 3.0f;
    if (std::fabs(a - g) >= std::fabs(g + a) * 5e-6f)
        LogMessage(kLogWarning, "Proxy node in object has non-uniform transform.");
    const Array<Vec4>& v = proxy.vertices;
    const Array<uint32_t>& index = proxy.indices;
    for (uint32_t i = 0; i + 2 < index.Count(); i += 3) {
        // A triangle with an index past the vertex array is left out, and the loop bound drops an
        // incomplete last triple.
        if (index[i] >= v.Count() || index[i + 1] >= v.Count() || index[i + 2] >= v.Count())
            continue;
        Vec3 p[3];
        for (int k = 0; k < 3; ++k) {
            const Vec4& q = v[index[i + k]];
            p[k] = Mat34::TransformPoint(T, Vec3{q.x, q.y, q.z});
        }
        // Six times the signed volume of the tetrahedron from the origin to this triangle. Over a
        // closed mesh the parts outside the body cancel by sign, so the origin need not lie
        // inside.
        const float d = Vec3::Dot(p[0], Vec3::Cross(p[1], p[2]));
        sums.S += d;
        const Vec3 s = p[0] + p[1] + p[2];
        // The tetrahedron's centroid is s / 4, its fourth corner being the origin, so this is the
        // first moment with the same factor of six as S.
        sums.m = sums.m + s * (d / 4.0f);
        // A K A^T with K = (I + ones) / 120 is (sum of p p^T + s s^T) / 120.
        const float w = d / 120.0f;
        const float x[4][3] = {{p[0].x, p[0].y, p[0].z}, {p[1].x, p[1].y, p[1].z}, {p[2].x, p[2].y, p[2].z},
                               {s.x, s.y, s.z}};
        // Unlike S and m, this sum carries no factor of six: d is the determinant the integral
        // needs. That is why the caller divides M by the volume and not by S.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                sums.M.At(r, c) += w * (x[0][r] * x[0][c] + x[1][r] * x[1][c] + x[2][r] * x[2][c] + x[3][r] * x[3][c]);
    }
}

void PhysActor::ComputeMassProperties() {
    const DrScene* scene = SceneOfVisual(visual);
    if (!scene)
        return;
    PhysMassSums sums{0.0f, {0, 0, 0}, {}};
    sums.M.SetScaledIdentity(0.0f);
    // Starting from the identity keeps the sums in the visual's own space; the body's placement
    // and scale enter only in the matrix methods.
    scene->WalkProxies(Mat34::Identity(), [&](const Mat34& world, const DrProxyGeometry& proxy,
                                              const DrSkinController*) { AccumulateProxyNode(sums, proxy, world); });
    // An empty, open or inward-wound proxy gives no positive volume: the solver needs a positive mass.
    if (!PositiveFinite(sums.S))
        return;
    const float newVolume = sums.S / 6.0f;
    // Both sums carry the factor of six, so it cancels here.
    const Vec3 centre = sums.m * (1.0f / sums.S);
    const float cc[3] = {centre.x, centre.y, centre.z};
    Mat3 Q;
    // Dividing by the volume gives the mean of x x^T about the origin, and subtracting the
    // centre's product moves it to the centre of mass. A cube of side 2 gives 1/3 on the diagonal
    // wherever it lies.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Q.At(r, c) = sums.M.At(r, c) / newVolume - cc[r] * cc[c];
    const float trace = Q.At(0, 0) + Q.At(1, 1) + Q.At(2, 2);
    Mat3 J;
    for (int i = 0; i < 9; ++i)
        J.m[i] = -Q.m[i];
    // Inertia about an axis counts the spread along the other two, hence the trace minus the
    // axis's own term. For the cube of side 2 that is 1 - 1/3 = 2/3.
    for (int k = 0; k < 3; ++k)
        J.At(k, k) = trace - Q.At(k, k);

    Mat3 axes = Identity3();
    float roots[3] = {principalMoments.x, principalMoments.y, principalMoments.z};
    const int found = SymmetricEigenvalues3(roots, J);
    // One distinct root means J is a multiple of the identity up to rounding. Its rows then point
    // along the axes and their lengths are the root, so no eigenvector is solved for.
    if (found == 1) {
        const Vec3 a0 = Normalized(Row(J, 0));
        const Vec3 a1 = Normalized(Row(J, 1));
        SetColumn(axes, 0, a0);
        SetColumn(axes, 1, a1);
        SetColumn(axes, 2, Normalized(Vec3::Cross(a0, a1)));
        for (int k = 0; k < 3; ++k)
            roots[k] = std::sqrt(Vec3::LengthSquared(Row(J, k)));
    } else if (found == 2) {
        // Two distinct roots: the code takes roots[0] as the single one and roots[1] as the
        // repeated one. Any perpendicular pair in the plane across a0 serves as the other two
        // axes.
        Vec3 a0{0, 0, 0};
        ComputeEigenvector(a0, J, roots[0]);
        a0 = Normalized(a0);
        // The coordinate axis of the component with the middle absolute value.
        const float c[3] = {std::fabs(a0.x), std::fabs(a0.y), std::fabs(a0.z)};
        int middle = 0;
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3, l = (k + 2) % 3;
            // Both orders are tested with ties allowed, so some component always qualifies for
            // finite values. The axis of the middle one cannot be parallel to a unit a0, which
            // keeps the cross product below away from zero. For a0 = (0.6, 0, 0.8) the x axis is
            // chosen and a1 becomes (0, -1, 0).
            if ((c[k] >= c[j] && c[k] <= c[l]) || (c[k] <= c[j] && c[k] >= c[l])) {
                middle = k;
                break;
            }
        }
        const Vec3 h{middle == 0 ? 1.0f : 0.0f, middle == 1 ? 1.0f : 0.0f, middle == 2 ? 1.0f : 0.0f};
        const Vec3 a1 = Normalized(Vec3::Cross(h, a0));
        SetColumn(axes, 0, a0);
        SetColumn(axes, 1, a1);
        SetColumn(axes, 2, Normalized(Vec3::Cross(a0, a1)));
        // The repeated root belongs to both remaining axes.
        roots[2] = roots[1];
    } else if (found == 3) {
        Vec3 a0{0, 0, 0}, a1{0, 0, 0};
        ComputeEigenvector(a0, J, roots[0]);
        ComputeEigenvector(a1, J, roots[1]);
        a0 = Normalized(a0);
        a1 = Normalized(a1);
        SetColumn(axes, 0, a0);
        SetColumn(axes, 1, a1);
        // Eigenvectors of distinct roots of a symmetric matrix are perpendicular, so the cross
        // product is the third one. It also makes the frame right-handed, as the rigid inverse of
        // a rotation expects.
        SetColumn(axes, 2, Normalized(Vec3::Cross(a0, a1)));
    }
    // J was taken per unit of volume, so this gives the moments at density 1. The cube of side 2
    // has volume 8 and moments of 8 * 2/3, about 5.33.
    const Vec3 moments{roots[0] * newVolume, roots[1] * newVolume, roots[2] * newVolume};
    // A moment of 0 or below (or not finite) would give the solver an infinite or negative inverse
    // inertia: the previous values stay.
    if (!PositiveFinite(moments.x) || !PositiveFinite(moments.y) || !PositiveFinite(moments.z) ||
        !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        return;
    // Nothing is stored before this point, so an early return leaves the four values consistent
    // with one another.
    volume = newVolume;
    centreOfMass = centre;
    principalAxes = axes;
    principalMoments = moments;
}
