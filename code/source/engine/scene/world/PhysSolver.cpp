// PhysSolver: the step, damping, the contact search over oriented-box trees and planes, the drag,
// and the warm-started velocity and position passes.
#include "scene/world/PhysSolver.h"

#include <algorithm>
#include <cmath>

#include "scene/geo/GeoLooseTreeTemplateImpl.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/world/PhysContactGeometry.h"
#include "scene/world/SceneDebugCanvas.h"

namespace {

// Runs one step of the rigid-body simulation. Step notes which bodies can move, damps them, finds
// contacts, applies the drag, then solves velocities and positions by repeated sweeps over the
// contact list. Detection fills shared working lists that the narrower collision methods read, and
// each contact carries its running impulses through the solving passes. Impulses are kept in a
// cache between steps, so the next step can start from them. The order matters: the body table
// must exist before detection, the drag must run before the contacts are sorted, and the turns
// must be built after.
const uint32_t kVelocitySweeps = 150;
const uint32_t kPositionSweeps = 30;
const uint32_t kDragSweeps = 30;
// A pass stops early once the worst error measured in a sweep falls below this.
const float kSweepEnd = 0.001f;
// Penetration up to this depth gets no position correction, so resting bodies keep touching
// instead of losing contact and finding it again.
const float kSlop = 0.05f;
// The limit on the correction asked for by one contact, before the contact's factor is applied.
const float kBiasClamp = -0.25f;
const float kSupportZ = 0.25f;

bool Active(const SceneActor& actor) {
    return (actor.flags & kSceneActorActive) != 0;
}

// A NaN fails the first comparison, so it is refused along with zero, negative and infinite
// values.
bool PositiveFinite(float x) {
    return x > 0.0f && std::isfinite(x);
}

// Sweep i's relaxation: from 0.5 at the first sweep toward 1.5 at the last of n.
float Relaxation(uint32_t i, uint32_t n) {
    // Samples the middle of each sweep's share, so the ends are not quite reached: 30 sweeps run
    // from about 0.517 to 1.483.
    const float b = (float(i) + 0.5f) / float(n);
    return 0.5f * (1.0f - b) + 1.5f * b;
}

Vec3 Scaled(const Mat3& m, const Vec3& v) {
    return Mat3::MultiplyVec3(m, v);
}

float Length(const Vec3& v) {
    return std::sqrt(Vec3::LengthSquared(v));
}

// Adds j along d to A (and the opposite to B when it moves); turnA and turnB are the bodies'
// inverse inertia times the arms, fixed for the step.
void ApplyImpulse(PhysContact& c, const Vec3& d, const Vec3& turnA, const Vec3& turnB, float j) {
    PhysActor& A = *c.bodyA;
    A.velocity = A.velocity + d * (j * A.inverseMass);
    A.angularVelocity = A.angularVelocity + turnA * j;
    if (c.bodyBMoves) {
        PhysActor& B = *c.bodyB;
        B.velocity = B.velocity - d * (j * B.inverseMass);
        B.angularVelocity = B.angularVelocity - turnB * j;
    }
}

float Larger(float a, float b) {
    return a > b ? a : b;
}

// The relative velocity of A against B along d with the given arms.
float RelativeVelocity(const PhysContact& c, const Vec3& d, const Vec3& armA, const Vec3& armB) {
    // An arm is r x d, so its dot product with the angular velocity equals d . (w x r), the speed
    // the spin gives the contact point along d.
    float v = Vec3::Dot(d, c.bodyA->velocity) + Vec3::Dot(armA, c.bodyA->angularVelocity);
    if (c.bodyBMoves)
        v -= Vec3::Dot(d, c.bodyB->velocity) + Vec3::Dot(armB, c.bodyB->angularVelocity);
    return v;
}

}  // namespace

// The local offset is scaled before it is rotated. Contact arms are measured from this point, not
// from the body's position.
Vec3 PhysCentreOfMass(const PhysActor& body) {
    return body.position + Mat3::MultiplyVec3(body.rotation, body.centreOfMass * body.massScale);
}

// Both pointers are kept without ownership, so the list and the index must outlive the solver.
PhysSolver::PhysSolver(Array<SharedRef>* actorList, SceneActorTree* spatialIndex)
    : stepCounter(0),
      actors(actorList),
      index(spatialIndex),
      dragged(nullptr),
      dragTarget{0, 0, 0},
      dragAnchor{0, 0, 0},
      touchedCount(0) {}

PhysSolver::~PhysSolver() = default;

// Answers from the table that Step fills, so a null actor or one missing from the table counts as
// not moving.
bool PhysSolver::Moves(const PhysActor* actor) const {
    const BodyInfo* info = actor ? Info(actor) : nullptr;
    return info && info->moves;
}

// Leaves out the contacts, because they stay readable after the step ends. Step clears those
// itself at the start of the next one.
void PhysSolver::EmptyWorkingLists() {
    proxiesA.Resize(0);
    candidates.Resize(0);
    proxiesB.Resize(0);
    pairs.Resize(0);
    labelsA.Resize(0);
    labelsB.Resize(0);
    planesA.Resize(0);
    pointsA.Resize(0);
    planesB.Resize(0);
    pointsB.Resize(0);
    heldContacts.Resize(0);
}

void PhysSolver::Step(float dt) {
    EmptyWorkingLists();
    contacts.Resize(0);
    bodies.Clear();
    // The fixed order of bodies is their place in the list, noted before anything moves.
    for (uint32_t i = 0; i < actors->Count(); ++i) {
        PhysActor* body = (*actors)[i].As<PhysActor>();
        // A body listed twice keeps its first place, and its moments and flags are set up only
        // once.
        if (!body || bodies.Find(body))
            continue;
        BodyInfo info{i, false};
        if (body->dynamic) {
            // Taken before damping, so it holds the velocity the body brought into the step.
            body->previousVelocity = body->velocity;
            const float s = body->massScale;
            // Volume grows with the cube of the scale and the moments with its fifth power: at
            // scale 2 the mass is 8 times and the moments 32 times the unscaled ones. The scaled
            // volume serves directly as the mass.
            const float s3 = s * s * s, s5 = s3 * s * s;
            const float m[3] = {s5 * body->principalMoments.x, s5 * body->principalMoments.y,
                                s5 * body->principalMoments.z};
            const float mass = s3 * body->volume;
            // A body without a positive, finite scaled mass and moments would gain energy from
            // every impulse: it takes part as an obstacle.
            info.moves = PositiveFinite(mass) && PositiveFinite(m[0]) && PositiveFinite(m[1]) && PositiveFinite(m[2]);
            if (info.moves) {
                body->inverseMass = 1.0f / mass;
                // R turns principal axes into world axes, so R D R^T is the inverse inertia in
                // world coordinates. It is computed once here and stays fixed for the whole step.
                const Mat3 R = Mat3::Multiply(body->rotation, body->principalAxes);
                Mat3 D;
                D.SetScaledIdentity(0.0f);
                for (int k = 0; k < 3; ++k)
                    D.At(k, k) = 1.0f / m[k];
                body->inverseInertia = Mat3::Multiply(Mat3::Multiply(R, D), Mat3::Transpose(R));
            }
            body->supported = false;
            body->touched = false;
        }
        bodies.InsertOrAssign(body, info);
    }
    // Runs before detection, so the sliding directions chosen for contacts come from damped
    // velocities. Each call changes only its own body, so the table's iteration order has no
    // effect.
    for (const auto& node : bodies)
        if (node.value.moves && Active(*node.key))
            Damp(*const_cast<PhysActor*>(node.key), dt);
    const int n = DetectCollisions();
    // The drag divides by dt, hence the test. It must also come before the sort below, because
    // heldContacts stores indices into the contact list as detection left it.
    if (dragged && dt > 0.0f && Moves(dragged))
        Drag(dt);
    // Bodies can be touched while the list stays empty, since contacts of an inactive A only set
    // flags.
    if (n > 0 && contacts.Count() != 0) {
        // Orders contacts from lowest to highest so that sweeps can travel up or down a stack. The
        // stable sort keeps contacts of equal height in detection order.
        std::stable_sort(contacts.begin(), contacts.end(),
                         [](const PhysContact& a, const PhysContact& b) { return a.point.z < b.point.z; });
        // Entry k belongs to contact k, so from here on the contact list must be neither reordered
        // nor resized.
        turns.Resize(contacts.Count());
        for (uint32_t k = 0; k < contacts.Count(); ++k) {
            const PhysContact& c = contacts[k];
            PhysContactTurns& t = turns[k];
            t.a[0] = Scaled(c.bodyA->inverseInertia, c.armANormal);
            t.a[1] = Scaled(c.bodyA->inverseInertia, c.armATangent1);
            t.a[2] = Scaled(c.bodyA->inverseInertia, c.armATangent2);
            for (Vec3& b : t.b)
                b = Vec3{0, 0, 0};
            if (c.bodyBMoves) {
                t.b[0] = Scaled(c.bodyB->inverseInertia, c.armBNormal);
                t.b[1] = Scaled(c.bodyB->inverseInertia, c.armBTangent1);
                t.b[2] = Scaled(c.bodyB->inverseInertia, c.armBTangent2);
            }
        }
        WarmStart();
        VelocityPass();
        PositionPass();
        StoreCache();
    }
    EmptyWorkingLists();
    ++stepCounter;
}

void PhysSolver::Damp(PhysActor& body, float dt) const {
    // With dt 0 damping changes nothing, and its rates could give 0 x infinity.
    if (!(dt > 0.0f))
        return;
    // Velocity decays exponentially toward falling at sinkSpeed, which also supplies the downward
    // pull: from rest it starts at 24 units per second squared, whatever sinkSpeed is. With
    // sinkSpeed 48 and dt 0.02, k is 0.5, e about 0.990, and the body gains about 0.478 downward.
    const float k = 24.0f / body.sinkSpeed;
    const float e = std::exp(-k * dt);
    const Vec3 T{0, 0, -body.sinkSpeed};
    // A small negative sinkSpeed can make e overflow; the velocity then stays as it was.
    if (std::isfinite(e))
        body.velocity = T + (body.velocity - T) * e;
    const Mat3 axes = Mat3::Multiply(body.rotation, body.principalAxes);
    const float m[3] = {body.principalMoments.x, body.principalMoments.y, body.principalMoments.z};
    Vec3 w{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Vec3 u = axes.Column(i);
        // The spin is split along the principal axes and rebuilt, each part decaying at its own
        // rate, faster where the moment is smaller. Volume 4 and moment 1 give a rate of 4 per
        // second, so dt 0.25 keeps about 0.37 of that part.
        w = w + u * (Vec3::Dot(body.angularVelocity, u) * std::exp(-2.0f * dt * std::sqrt(body.volume / m[i])));
    }
    body.angularVelocity = w;
}

// Takes each moving body as A, finds candidates whose boxes overlap its proxies, and passes the
// accepted ones to CollideBodies, then tests the planes. It relies on the body table filled by
// Step, since without an entry no body counts as moving.
int PhysSolver::DetectCollisions() {
    contacts.Resize(0);
    heldContacts.Resize(0);
    touchedCount = 0;
    for (uint32_t i = 0; i < actors->Count(); ++i) {
        PhysActor* A = (*actors)[i].As<PhysActor>();
        if (!A || !Moves(A))
            continue;
        const Vec3 cA = PhysCentreOfMass(*A);
        proxiesA.Resize(0);
        // proxiesA stays filled for both CollideBodies and CollidePlanes, so neither may overwrite
        // it. Without proxies the body is skipped for planes too.
        if (!A->GetProxyGeometry(proxiesA, A->proxyTransform))
            continue;
        candidates.Resize(0);
        for (const DrProxyRecord& p : proxiesA)
            index->QueryOrientedBox(candidates, OrientedBox::Transformed(p.world, p.tree->Nodes()[0].box));
        for (uint32_t c = 0; c < candidates.Count(); ++c) {
            PhysActor* B = dynamic_cast<PhysActor*>(candidates[c].As<SceneActor>());
            if (!B || B == A)
                continue;
            const BodyInfo* infoA = Info(A);
            const BodyInfo* infoB = Info(B);
            // Two moving bodies meet in both orders, and these tests keep one. An active body is A
            // against an inactive one; otherwise the later in the list is A, except that a dragged
            // body is A against any active one, so that its contacts can be recorded as held. With
            // orders 2 and 5, both active and undragged, 5 is A. A body that does not move is
            // never A, so it needs no such choice.
            if (B->dynamic && infoB && infoB->moves) {
                const bool activeA = Active(*A), activeB = Active(*B);
                const bool before = infoA->order < infoB->order;
                if (!activeA && activeB)
                    continue;
                if (!activeA && !activeB && before)
                    continue;
                if (activeA && activeB && (B == dragged || (A != dragged && B != dragged && before)))
                    continue;
            }
            if (!B->CollidesWith(A))
                continue;
            CollideBodies(*A, cA, *B);
        }
        CollidePlanes(*A, cA);
    }
    return touchedCount;
}

// Splits the overlapping triangle pairs into convex patches of A, then each of those into patches
// of B. Every resulting patch pair gets one shared normal, and its triangle pairs then yield
// contacts along it.
void PhysSolver::CollideBodies(PhysActor& A, const Vec3& cA, PhysActor& B) {
    proxiesB.Resize(0);
    if (!B.GetProxyGeometry(proxiesB, B.proxyTransform))
        return;
    const Vec3 cB = PhysCentreOfMass(B);
    for (const DrProxyRecord& pb : proxiesB)
        for (const DrProxyRecord& pa : proxiesA) {
            // Carries B's mesh coordinates into A's, so the two trees can be compared in A's
            // space.
            const Mat34 T = Mat34::Multiply(Mat34::Inverse(pa.world), pb.world);
            pairs.Resize(0);
            if (!CollectObbTreePairs(pairs, *pa.tree, *pb.tree, T))
                continue;
            const uint32_t n = pairs.Count();
            labelsA.Resize(n);
            labelsB.Resize(n);
            GroupConvexPatches(pairs.Data(), labelsA.Data(), n, false, *pa.tree);
            for (uint32_t s = 0; s < n;) {
                uint32_t e = s + 1;
                while (e < n && labelsA[e] == labelsA[s])
                    ++e;
                planesA.Resize(0);
                pointsA.Resize(0);
                GatherPatchGeometry(pairs.Data() + s, e - s, false, *pa.tree, pa.world, planesA, pointsA);
                // Reorders pairs only inside the current run of A's patch. The bounds s and e
                // therefore stay valid, and labelsA still holds because its labels are equal
                // across the run.
                GroupConvexPatches(pairs.Data() + s, labelsB.Data() + s, e - s, true, *pb.tree);
                for (uint32_t s2 = s; s2 < e;) {
                    uint32_t e2 = s2 + 1;
                    while (e2 < e && labelsB[e2] == labelsB[s2])
                        ++e2;
                    planesB.Resize(0);
                    pointsB.Resize(0);
                    GatherPatchGeometry(pairs.Data() + s2, e2 - s2, true, *pb.tree, pb.world, planesB, pointsB);
                    // Looks for the face plane with the least penetration. For each plane, t is
                    // the distance of the other side's deepest point, and the largest t wins: with
                    // -0.3 from a plane of A and -0.1 from one of B, B's is taken.
                    float best = -1e36f;
                    Vec3 normal{0, 0, 0};
                    if (pointsB.Count())
                        for (const Vec4& P : planesA) {
                            float t = 1e36f;
                            for (const Vec3& q : pointsB)
                                t = std::fmin(t, P.x * q.x + P.y * q.y + P.z * q.z + P.w);
                            if (t > best) {
                                best = t;
                                // A's plane faces away from A, so it is negated to point from B
                                // toward A. B's planes below already point that way.
                                normal = Vec3{-P.x, -P.y, -P.z};
                            }
                        }
                    if (pointsA.Count())
                        for (const Vec4& Q : planesB) {
                            float t = 1e36f;
                            for (const Vec3& q : pointsA)
                                t = std::fmin(t, Q.x * q.x + Q.y * q.y + Q.z * q.z + Q.w);
                            if (t > best) {
                                best = t;
                                normal = Vec3{Q.x, Q.y, Q.z};
                            }
                        }
                    // The normal stays zero when neither side had both a plane and points to test
                    // it against; the patch pair then makes no contact.
                    if (normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f)
                        for (uint32_t k = s2; k < e2; ++k) {
                            const uint32_t ta = uint32_t(pairs[k]), tb = uint32_t(pairs[k] >> 32);
                            Vec3 a[3], b[3];
                            pa.tree->Triangle(ta, a);
                            pb.tree->Triangle(tb, b);
                            for (int q = 0; q < 3; ++q) {
                                a[q] = Mat34::TransformPoint(pa.world, a[q]);
                                b[q] = Mat34::TransformPoint(pb.world, b[q]);
                            }
                            float depth;
                            Vec3 point, own;
                            if (!TriangleContact(a, b, depth, point, own))
                                continue;
                            // The triangles' own normal only filters out pairs that face more than
                            // about 5 degrees away from the patch normal. The contact keeps the
                            // pair's depth and point but takes the shared normal.
                            if (Vec3::Dot(own, normal) >= kPhysNormalAgreement && depth < 0.0f)
                                MakeContact(A, cA, &B, cB, int32_t(ta), int32_t(tb), depth, point, normal, 0.25f);
                        }
                    s2 = e2;
                }
                s = e;
            }
        }
}

void PhysSolver::CollidePlanes(PhysActor& A, const Vec3& cA) {
    for (uint32_t k = 0; k < planes.Count(); ++k) {
        const Vec4 plane = planes[k];
        const Vec3 n{plane.x, plane.y, plane.z};
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
            continue;
        // Plane tags start at -65536 and count upward, so the first 65536 planes get negative
        // numbers, apart from the triangle numbers that fill this field for body contacts.
        const int32_t tag = int32_t(k) - 65536;
        for (const DrProxyRecord& p : proxiesA) {
            // The negated plane in the mesh's coordinates: the mesh side in front of it penetrates.
            const Mat3& L = p.world.linear;
            // Since n . (Lx + t) + w equals (L^T n) . x + n . t + w, the plane moves into mesh
            // space without inverting L, even when L scales. For n (0,0,1), w 0 and an unrotated
            // mesh at height 2, the result is (0,0,-1,-2): mesh height -3 gives +1, and its world
            // height is -1, below the plane.
            const Vec3 nm = Mat3::MultiplyVec3(Mat3::Transpose(L), n) * -1.0f;
            const Vec4 meshPlane{nm.x, nm.y, nm.z, -Vec3::Dot(n, p.world.translation) - plane.w};
            pairs.Resize(0);
            CollectObbTreePlaneTriangles(pairs, *p.tree, meshPlane, uint32_t(tag));
            for (uint64_t entry : pairs) {
                const uint32_t t = uint32_t(entry);
                Vec3 corner[3];
                p.tree->Triangle(t, corner);
                int lowest = 0;
                float m = 0.0f;
                for (int q = 0; q < 3; ++q) {
                    corner[q] = Mat34::TransformPoint(p.world, corner[q]);
                    const float d = Vec3::Dot(n, corner[q]) + plane.w;
                    // The first corner seeds the minimum; after that only a strictly lower one
                    // replaces it. Each triangle gives at most one contact, at its deepest corner.
                    if (q == 0 || d < m) {
                        m = d;
                        lowest = q;
                    }
                }
                if (m < 0.0f)
                    MakeContact(A, cA, nullptr, Vec3{0, 0, 0}, int32_t(t), tag, m, corner[lowest], n, 0.75f);
            }
        }
    }
}

// Builds the contact's tangents, arms, bias and effective masses, then updates the touched and
// supported flags. These flags are set even when the contact is not listed for solving.
void PhysSolver::MakeContact(PhysActor& A, const Vec3& cA, PhysActor* B, const Vec3& cB, int32_t featureA,
                             int32_t featureB, float depth, const Vec3& point, const Vec3& normal, float factor) {
    PhysContact c{};
    c.bodyA = &A;
    c.bodyB = B;
    // An inactive B is treated as immovable, so impulses and corrections go to A alone.
    c.bodyBMoves = B && B->dynamic && Moves(B) && Active(*B);
    c.featureA = featureA;
    c.featureB = featureB;
    c.depth = depth;
    c.point = point;
    c.normal = normal;
    const Vec3 rA = point - cA, rB = point - cB;
    Vec3 v = A.velocity + Vec3::Cross(A.angularVelocity, rA);
    if (B)
        v = v - (B->velocity + Vec3::Cross(B->angularVelocity, rB));
    const Vec3 t = v - normal * Vec3::Dot(normal, v);
    const float length = Length(t);
    // The first tangent follows the sliding direction. Without sliding both tangents are zero,
    // their arms vanish, and the tangent inverse masses reduce to the bodies' own, so later
    // divisions still have a positive divisor.
    c.tangent1 = length > 0.0f && std::isfinite(length) ? t * (1.0f / length) : Vec3{0, 0, 0};
    c.tangent2 = Vec3::Cross(normal, c.tangent1);
    c.armANormal = Vec3::Cross(rA, normal);
    c.armATangent1 = Vec3::Cross(rA, c.tangent1);
    c.armATangent2 = Vec3::Cross(rA, c.tangent2);
    if (c.bodyBMoves) {
        c.armBNormal = Vec3::Cross(rB, normal);
        c.armBTangent1 = Vec3::Cross(rB, c.tangent1);
        c.armBTangent2 = Vec3::Cross(rB, c.tangent2);
    }
    // Gives the separation asked of this contact in the step, as a value from -0.25 x factor to 0.
    // Depth -0.03 lies within the slop and gives 0; depth -0.15 with factor 0.25 gives -0.025;
    // depth -1 with factor 0.75 hits the clamp and gives -0.1875.
    c.bias = factor * std::fmin(0.0f, std::fmax(kBiasClamp, depth + kSlop));
    auto invMass = [&](const Vec3& armA, const Vec3& armB) {
        // The velocity change at the contact per unit of impulse along one direction: the linear
        // share plus the share from turning.
        float m = A.inverseMass + Vec3::Dot(armA, Scaled(A.inverseInertia, armA));
        if (c.bodyBMoves)
            m += B->inverseMass + Vec3::Dot(armB, Scaled(B->inverseInertia, armB));
        return m;
    };
    c.invMassNormal = invMass(c.armANormal, c.armBNormal);
    c.invMassTangent1 = invMass(c.armATangent1, c.armBTangent1);
    c.invMassTangent2 = invMass(c.armATangent2, c.armBTangent2);
    // Counts each body once however many contacts it has. The flag also decides which bodies
    // PositionPass moves.
    if (!A.touched) {
        A.touched = true;
        ++touchedCount;
    }
    if (c.bodyBMoves && !B->touched) {
        B->touched = true;
        ++touchedCount;
    }
    if (B) {
        // The normal points toward A, so a large upward part means A rests on B. This counts only
        // when B cannot move in this step.
        if (normal.z >= kSupportZ && !c.bodyBMoves)
            A.supported = true;
        if (normal.z < -kSupportZ && !Active(A))
            B->supported = true;
    } else if (normal.z >= kSupportZ) {
        A.supported = true;
    }
    // Contacts of an inactive A end here: they report touching and support but are never solved.
    if (!Active(A))
        return;
    // The count before appending is the index the new contact is about to get.
    if (&A == dragged)
        heldContacts.Append(contacts.Count());
    contacts.Append(c);
}

void PhysSolver::Drag(float dt) {
    PhysActor& H = *dragged;
    Mat34 W;
    H.ComputeWorldMatrix(W);
    const Vec3 r = Mat3::MultiplyVec3(W.linear, dragAnchor);
    const Vec3 grab = W.translation + r;
    // Aims to close a quarter of the remaining gap per step: dt 0.02 gives 12.5 per second.
    const float f = 0.25f / dt;
    const Vec3 e = (grab - dragTarget) * f;
    const float le = Length(e);
    // The gap counts for at most the body's radius, or 2 if that is larger. With radius 5, a gap
    // of 8 and f 12.5, the speed is 62.5 instead of 100.
    const float speed = std::fmin(le, std::fmax(2.0f, H.radius) * f);
    const Vec3 u = le > 0.0f ? e * (1.0f / le) : Vec3{0, 0, 0};
    // u points from the target to the grab point, so the wanted velocity is -u x speed, and ve is
    // how far the grab point's velocity is from it.
    const Vec3 ve = H.velocity + Vec3::Cross(H.angularVelocity, r) + u * speed;
    const float lve = Length(ve);
    if (lve < 0.001f)
        return;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float vc[3] = {ve.x, ve.y, ve.z};
    float P3[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 ra = Vec3::Cross(r, axes[k]);
        // Each world axis is solved on its own: the impulse that would cancel that component of ve
        // if applied alone.
        P3[k] = -vc[k] / (H.inverseMass + Vec3::Dot(ra, Scaled(H.inverseInertia, ra)));
    }
    const Vec3 P{P3[0], P3[1], P3[2]};
    // A grab at the centre of mass, or a pull along r, turns nothing: all of it goes into translation.
    float k = 1.0f;
    const float lr = Length(r);
    const float D = Length(Scaled(H.inverseInertia, Vec3::Cross(r, P)));
    if (lr > 0.0f && D > 0.0f && std::isfinite(D)) {
        const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Vec3::Dot(ve * -1.0f, r) / (lve * lr)));
        // D is the spin the full impulse would cause. Scaling by k limits the spin gained to half
        // the angle between the pull and r: a right angle with D equal to pi gives k 0.25.
        k = std::fmin(1.0f, std::acos(cosine) * 0.5f / D);
    }
    // What k takes from the turn is added to the translation: k 1 gives the plain impulse and k
    // 0.25 gives 1.75 times it.
    Vec3 dv = P * ((2.0f - k) * H.inverseMass);
    Vec3 dw = Scaled(H.inverseInertia, Vec3::Cross(r, P) * k);
    // Holds the impulse gathered per held contact. The sweeps change dv and dw so that the drag's
    // own velocity change does not push the body into its contacts, treating the other bodies as
    // still.
    Array<float> own;
    own.AppendRepeated(heldContacts.Count(), 0.0f);
    for (uint32_t i = 0; i < kDragSweeps; ++i) {
        const float b = (float(i) + 0.5f) / float(kDragSweeps);
        float measure = 0.0f;
        for (uint32_t h = 0; h < heldContacts.Count(); ++h) {
            const PhysContact& c = contacts[heldContacts[h]];
            const float vn = Vec3::Dot(c.normal, dv) + Vec3::Dot(c.armANormal, dw);
            measure = std::fmax(measure, -vn);
            const float m = H.inverseMass + Vec3::Dot(c.armANormal, Scaled(H.inverseInertia, c.armANormal));
            // The running total is kept at zero or above, so a contact can take back an earlier
            // push but never pull.
            const float next = std::fmax(0.0f, own[h] - vn * b / m);
            const float diff = next - own[h];
            own[h] = next;
            dv = dv + c.normal * (diff * H.inverseMass);
            dw = dw + Scaled(H.inverseInertia, c.armANormal) * diff;
        }
        if (measure < kSweepEnd)
            break;
    }
    H.velocity = H.velocity + dv;
    H.angularVelocity = H.angularVelocity + dw;
}

void PhysSolver::WarmStart() {
    for (PhysContact& c : contacts) {
        const ContactCacheKey key{c.bodyA->id, c.bodyB ? c.bodyB->id : 0, c.featureA, c.featureB};
        const ContactCacheEntry* entry = contactCache.FindValue(key);
        if (!entry)
            continue;
        // Steps without contacts advance the counter but leave the cache alone, so older entries
        // can survive. One stored in step 7 is refused in step 9, because 7 + 1 is not 9.
        if (entry->step + 1 != stepCounter) {
            contactCache.Remove(key);
            continue;
        }
        c.impulseNormal = entry->impulseNormal;
        c.impulseTangent1 = entry->impulseTangent1;
        c.impulseTangent2 = entry->impulseTangent2;
        const PhysContactTurns& t = turns[uint32_t(&c - contacts.begin())];
        // The stored impulses must also act on the velocities here, because the velocity pass
        // applies only differences from these totals.
        ApplyImpulse(c, c.normal, t.a[0], t.b[0], c.impulseNormal);
        ApplyImpulse(c, c.tangent1, t.a[1], t.b[1], c.impulseTangent1);
        ApplyImpulse(c, c.tangent2, t.a[2], t.b[2], c.impulseTangent2);
    }
}

void PhysSolver::VelocityPass() {
    const uint32_t n = contacts.Count();
    for (uint32_t i = 0; i < kVelocitySweeps; ++i) {
        const float w = Relaxation(i, kVelocitySweeps);
        float measure = 0.0f;
        for (uint32_t s = 0; s < n; ++s) {
            // Even sweeps run from the highest contact down and odd ones from the lowest up, so
            // corrections spread both ways through a stack.
            const uint32_t at = i % 2 == 0 ? n - 1 - s : s;
            PhysContact& c = contacts[at];
            const PhysContactTurns& t = turns[at];
            // The larger friction of the two bodies is used; against a plane it is A's, or 0 if
            // that is negative.
            const float mu = std::fmax(c.bodyA->friction, c.bodyB ? c.bodyB->friction : 0.0f);
            const float vn = RelativeVelocity(c, c.normal, c.armANormal, c.armBNormal);
            // The total is clamped, not the change: with 3 gathered and a change of -5, the total
            // becomes 0 and -3 is applied.
            const float normal = std::fmax(0.0f, c.impulseNormal - vn * w / c.invMassNormal);
            ApplyImpulse(c, c.normal, t.a[0], t.b[0], normal - c.impulseNormal);
            c.impulseNormal = normal;
            // Read after the normal impulse has been applied, so friction answers the velocity
            // that impulse leaves.
            const float vt1 = RelativeVelocity(c, c.tangent1, c.armATangent1, c.armBTangent1);
            const float vt2 = RelativeVelocity(c, c.tangent2, c.armATangent2, c.armBTangent2);
            const float g = std::sqrt(vt1 * vt1 + vt2 * vt2);
            float c1 = c.impulseTangent1 - vt1 * w / c.invMassTangent1;
            float c2 = c.impulseTangent2 - vt2 * w / c.invMassTangent2;
            const float L = mu * normal;
            const float lc = std::sqrt(c1 * c1 + c2 * c2);
            // Friction is limited to mu times the normal impulse by shortening the pair while
            // keeping its direction: 3 and 4 against a limit of 2.5 become 1.5 and 2. The small
            // margin keeps a zero limit from dividing by a zero length.
            if (lc >= L + 0.001f) {
                c1 *= L / lc;
                c2 *= L / lc;
            }
            ApplyImpulse(c, c.tangent1, t.a[1], t.b[1], c1 - c.impulseTangent1);
            ApplyImpulse(c, c.tangent2, t.a[2], t.b[2], c2 - c.impulseTangent2);
            c.impulseTangent1 = c1;
            c.impulseTangent2 = c2;
            // Approach and sliding count, separation does not. Both are taken before this
            // contact's correction, so a contact that still slides at its friction limit keeps the
            // sweeps going.
            measure = Larger(measure, Larger(-vn, g));
        }
        if (measure < kSweepEnd)
            break;
    }
}

void PhysSolver::PositionPass() {
    for (const SharedRef& ref : *actors)
        if (PhysActor* body = ref.As<PhysActor>()) {
            // The correction uses its own velocities, cleared every time, so pushing bodies apart
            // adds nothing to their real velocities.
            body->biasVelocity = Vec3{0, 0, 0};
            body->biasAngularVelocity = Vec3{0, 0, 0};
        }
    const uint32_t n = contacts.Count();
    for (uint32_t i = 0; i < kPositionSweeps; ++i) {
        const float w = Relaxation(i, kPositionSweeps);
        float measure = 0.0f;
        for (uint32_t s = 0; s < n; ++s) {
            PhysContact& c = contacts[i % 2 == 0 ? n - 1 - s : s];
            PhysActor& A = *c.bodyA;
            float l = Vec3::Dot(c.normal, A.biasVelocity) + Vec3::Dot(c.armANormal, A.biasAngularVelocity) + c.bias;
            if (c.bodyBMoves)
                l -= Vec3::Dot(c.normal, c.bodyB->biasVelocity) + Vec3::Dot(c.armBNormal, c.bodyB->biasAngularVelocity);
            const float p = -(l * w / c.invMassNormal);
            A.biasVelocity = A.biasVelocity + c.normal * (p * A.inverseMass);
            A.biasAngularVelocity = A.biasAngularVelocity + Scaled(A.inverseInertia, c.armANormal) * p;
            if (c.bodyBMoves) {
                PhysActor& B = *c.bodyB;
                B.biasVelocity = B.biasVelocity - c.normal * (p * B.inverseMass);
                B.biasAngularVelocity = B.biasAngularVelocity - Scaled(B.inverseInertia, c.armBNormal) * p;
            }
            measure = std::fmax(measure, -l);
        }
        if (measure < kSweepEnd)
            break;
    }
    for (const auto& node : bodies) {
        PhysActor& body = *const_cast<PhysActor*>(node.key);
        if (!body.dynamic || !body.touched || !node.value.moves)
            continue;
        // The bias velocities are already displacements for one step, so dt does not appear.
        body.position = body.position + body.biasVelocity;
        const Vec3 v = body.biasAngularVelocity;
        const float half = 0.5f * Length(v);
        // Below the threshold sin(half) / half differs from 1 by no more than about 3e-8, so 1
        // stands in and a zero turn never divides by zero.
        const float factor = half < 0.000422864f ? 1.0f : std::sin(half) / half;
        // Turns by the length of v about its direction. For v (0,0,0.2), half is 0.1 and the z
        // part is sin(0.1), about 0.0998. Multiplying on the left applies the turn in world axes.
        const Quat dq{0.5f * factor * v.x, 0.5f * factor * v.y, 0.5f * factor * v.z, std::cos(half)};
        body.orientation = Quat::Multiply(dq, body.orientation);
    }
}

void PhysSolver::StoreCache() {
    for (const PhysContact& c : contacts) {
        // Must be built exactly as in WarmStart, with 0 standing for a plane, or the next step
        // will not find the entry.
        const ContactCacheKey key{c.bodyA->id, c.bodyB ? c.bodyB->id : 0, c.featureA, c.featureB};
        contactCache.InsertOrAssign(key, ContactCacheEntry{stepCounter, c.impulseNormal, c.impulseTangent1,
                                                           c.impulseTangent2});
    }
    // Entries this step did not refresh are never used again: the cache stays near one step's contacts.
    Array<ContactCacheKey> stale;
    // Keys are gathered first so the table does not change while it is being walked.
    for (const auto& node : contactCache)
        if (node.value.step != stepCounter)
            stale.Append(node.key);
    for (const ContactCacheKey& key : stale)
        contactCache.Remove(key);
}

void PhysSolver::DebugDrawContacts(SceneDebugCanvas& canvas, float depthThreshold) const {
    const Vec4 color{0.175f, 0.25f, 0.025f, 0.25f};
    for (const PhysContact& c : contacts) {
        // Penetration is negative, so deeper means smaller: a threshold of -0.1 draws a depth of
        // -0.2 but not -0.05.
        if (!(c.depth < depthThreshold))
            continue;
        canvas.DrawMarker3D(c.point, color, 4.0f, 2);
        // With a negative depth the line runs along the normal, toward A, and is as long as the
        // penetration: depth -0.2 starts 0.1 behind the point and ends 0.1 ahead.
        canvas.DrawLine3D(c.point + c.normal * (c.depth / 2.0f), c.point - c.normal * (c.depth / 2.0f), color, true,
                          0.5f);
    }
}
