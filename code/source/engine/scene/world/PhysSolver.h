// PhysSolver: one step of the rigid bodies of a world: damping, contacts against each other and
// bounding planes, an optional drag, and sequential impulses with a warm start, friction and a
// separate position correction.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/MathTypes.h"
#include "scene/world/PhysActor.h"
#include "scene/world/SceneWorld.h"

class SceneDebugCanvas;

// One contact of a step; B is null against a plane.
struct PhysContact {
    PhysActor* bodyA;
    PhysActor* bodyB;
    bool bodyBMoves;
    int32_t featureA;
    int32_t featureB;
    float depth;
    Vec3 point;
    Vec3 normal;      // from B toward A
    Vec3 tangent1;
    Vec3 tangent2;
    Vec3 armANormal, armBNormal;
    Vec3 armATangent1, armBTangent1;
    Vec3 armATangent2, armBTangent2;
    float bias;
    float invMassNormal, invMassTangent1, invMassTangent2;
    float impulseNormal, impulseTangent1, impulseTangent2;
};

// The cache key is hashed over its 16 bytes, so it holds no padding.
struct ContactCacheKey {
    int32_t idA;
    int32_t idB;
    int32_t featureA;
    int32_t featureB;
};
static_assert(sizeof(ContactCacheKey) == 16, "four words, no padding");

// Per contact of a step: each body's inverse inertia times its three arms (normal, tangent1,
// tangent2), fixed while the passes run.
struct PhysContactTurns {
    Vec3 a[3];
    Vec3 b[3];
};

struct ContactCacheEntry {
    uint32_t step;
    float impulseNormal, impulseTangent1, impulseTangent2;
};

class PhysSolver {
public:
    // Over the owner's actor list and spatial index: counter 0, empty cache and lists, nothing held.
    PhysSolver(Array<SharedRef>* actorList, SceneActorTree* spatialIndex);
    ~PhysSolver();
    PhysSolver(const PhysSolver&) = delete;
    PhysSolver& operator=(const PhysSolver&) = delete;

    // Moves the dynamic bodies by one step of dt seconds. The contacts stay listed until the next step.
    void Step(float dt);
    // Fills the contact list and the held body's contact indices; the number of bodies touched.
    int DetectCollisions();
    // A cross and an arrow through each listed contact deeper than depthThreshold.
    void DebugDrawContacts(SceneDebugCanvas& canvas, float depthThreshold) const;
    // The contacts of the last step.
    const Array<PhysContact>& Contacts() const { return contacts; }

    uint32_t stepCounter;
    Array<SharedRef>* actors;
    SceneActorTree* index;
    HashMap<ContactCacheKey, ContactCacheEntry> contactCache;
    Array<Vec4> planes;          // allowed side n . p + w > 0; refilled by the owner before each step
    PhysActor* dragged;          // not counted
    Vec3 dragTarget;
    Vec3 dragAnchor;             // in the held body's principal frame

private:
    // Per body of the step: its place in the actor list and whether it moves (dynamic with a
    // positive, finite scaled mass and moments).
    struct BodyInfo {
        uint32_t order;
        bool moves;
    };
    const BodyInfo* Info(const PhysActor* actor) const { return bodies.FindValue(actor); }
    bool Moves(const PhysActor* actor) const;
    void Damp(PhysActor& body, float dt) const;
    void Drag(float dt);
    void CollideBodies(PhysActor& A, const Vec3& cA, PhysActor& B);
    void CollidePlanes(PhysActor& A, const Vec3& cA);
    void MakeContact(PhysActor& A, const Vec3& cA, PhysActor* B, const Vec3& cB, int32_t featureA, int32_t featureB,
                     float depth, const Vec3& point, const Vec3& normal, float factor);
    void WarmStart();
    void VelocityPass();
    void PositionPass();
    void StoreCache();
    void EmptyWorkingLists();

    HashMap<const PhysActor*, BodyInfo> bodies;
    int touchedCount;
    // Working lists, kept allocated between steps.
    Array<DrProxyRecord> proxiesA;
    Array<SharedRef> candidates;
    Array<DrProxyRecord> proxiesB;
    Array<uint64_t> pairs;
    Array<uint32_t> labelsA;
    Array<uint32_t> labelsB;
    Array<PhysContact> contacts;
    Array<Vec4> planesA;
    Array<Vec3> pointsA;
    Array<Vec4> planesB;
    Array<Vec3> pointsB;
    Array<uint32_t> heldContacts;
    Array<PhysContactTurns> turns;
};

// The world centre of mass of a body: position + rotation x (massScale x centreOfMass).
Vec3 PhysCentreOfMass(const PhysActor& body);
