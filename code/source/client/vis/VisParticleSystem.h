// VisParticleSystem: a tank's bubbles, food flakes and eggs: a pool of particles with a free list,
// their motions, and their drawing as camera-facing squares through a state bucket.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "scene/render/DrStatebucket.h"

class DrMaterial;
class DrRenderQueue;
class GameTankView;
class GrLayout;

// Particle kinds: the index of the kind's shared material.
enum VisParticleKind : int32_t {
    kParticle_Bubble = 0,
    kParticle_Food = 1,
    kParticle_Egg = 2,
};
const int32_t kParticleKindCount = 3;

// How a particle moves each update.
enum VisParticleMotion : int32_t {
    kMotion_Spiral = 0,      // constant vertical speed, the horizontal velocity turning
    kMotion_Rise = 1,        // relaxes toward the rise speed of its size
    kMotion_OneFrame = 99,   // still; released at the start of the next update
};

// Particles one system holds at most.
const uint32_t kParticlePoolSize = 0x4000;
// Stream buffers a system's draws take in turn: a frame's passes are all queued before the queue
// runs, so each pass of a frame needs vertices of its own.
const uint32_t kParticleStreams = 8;

// One particle (a plain record).
struct VisParticle {
    int32_t link;        // -2 while alive; while free the next free index (-1 ends the list)
    float size;          // half the edge of the drawn square, and the radius of its motion and ripple
    Vec3 position;       // tank coordinates
    Vec3 velocity;       // units per second
    int32_t motion;      // VisParticleMotion; other values stand still until freed
    int32_t kind;        // VisParticleKind
};
const int32_t kParticleLink_Alive = -2;

// The rise speed of a bubble of that size: 1408 s² up to 0.125, 11 sqrt(0.5 / s) up to 0.5,
// 11 sqrt(2 s) beyond (22 at 0.125, 11 at 0.5).
float BubbleRiseSpeed(float size);

// The particles of one tank. Spawn, Free, Update and Draw run on the main thread; construction and
// destruction may run on any thread with a current device (the worker builds tanks too).
class VisParticleSystem {
public:
    // Empty pool; the first living system makes the three shared materials and the vertex layout
    // on the calling thread's device; the stream buffers on that device, sort bucket 0xD000.
    VisParticleSystem();
    // The last living system releases the shared materials and layout.
    ~VisParticleSystem();
    VisParticleSystem(const VisParticleSystem&) = delete;
    VisParticleSystem& operator=(const VisParticleSystem&) = delete;

    // A new particle's index (the last freed slot first, else a new one), -1 when the pool is full,
    // the kind is not 0 to 2, or the size, position or velocity is not finite. One-frame particles
    // are also listed for release by the next update.
    int32_t Spawn(float size, const Vec3& position, const Vec3& velocity, int32_t motion, int32_t kind);
    // Returns a living particle to the free list; free particles and indices beyond the pool are
    // left alone.
    void Free(uint32_t index);
    // One frame inside the tank shown (whose height retires bubbles and whose water surface takes
    // their ripples); nothing without one. Releases last frame's one-frame particles, moves the
    // rest (a step that is not finite counts as 0), frees those above the water or below the floor
    // and rebuilds FoodList.
    void Update(float dt, GameTankView* tank);
    // Appends every living particle as a square facing the camera of the queue's current pass
    // constants and flushes them into the queue, one draw per kind, into the next of the stream
    // buffers; nothing without pass constants.
    void Draw(DrRenderQueue* queue);

    // The particle at index when it is alive, else null.
    const VisParticle* Living(uint32_t index) const;
    // True when index holds a living food flake: what a reader of FoodList checks first.
    bool IsLivingFood(uint32_t index) const;
    // The pool (free slots included) and the one-frame list.
    const Array<VisParticle>& Pool() const { return pool; }
    const Array<uint32_t>& OneFrameList() const { return oneFrame; }
    int32_t FreeHead() const { return freeHead; }
    // The number of living particles.
    uint32_t LivingCount() const;
    DrParticleStatebucket& Bucket() { return bucket; }

    // The indices of the living food flakes of the system updated last (emptied when a tank is
    // attached). Readers check each index with IsLivingFood of the tank shown.
    static Array<uint32_t> FoodList;
    // The shared material of a kind (null outside 0 to 2 or while no system lives), the shared
    // layout, and the number of living systems.
    static DrMaterial* Material(int32_t kind);
    static GrLayout* Layout();
    static uint32_t LivingSystems();

private:
    Array<VisParticle> pool;
    int32_t freeHead = -1;
    Array<uint32_t> oneFrame;
    DrParticleStatebucket bucket;
    SharedRef streams[kParticleStreams];   // GrBuffer
    uint32_t nextStream = 0;
};
