// VisParticleSystem: the shared particle materials and layout, the pool with its free list, the
// motions, the surface ripples of leaving bubbles, and the camera-facing squares.
#include "vis/VisParticleSystem.h"

#include <cmath>
#include <mutex>

#include "game/GameTankView.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "graphics/GrTextureResource.h"
#include "image/GrFormat.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisMaterial.h"

// Moves a pool of particles through the tank and draws each living one as a square turned to the
// camera. Spawn takes a slot from the free list or grows the pool, Update moves particles and
// frees those that leave through the surface or the floor, and Draw writes six vertices for each
// survivor. Systems share one set of materials and one layout, counted under a lock. FoodList
// belongs to the class, not to a system: each Update given a tank clears it and refills it with
// indices into its own pool.
Array<uint32_t> VisParticleSystem::FoodList;

namespace {

// The tank's water surface field, in cells across the width and the depth.
const float kSurfaceColumns = 128.0f;
// Update scales positions by these counts before it calls AddRipple.
const float kSurfaceRows = 64.0f;

// What every particle system of the process shares. Made by the first living system and released
// by the last under one lock: a tank built on the worker may come and go while the main thread
// drops another. Never destroyed, so a system outliving the program's statics finds it intact.
struct SharedParticleState {
    // Held while the count changes and while the shared objects are made or released. Material and
    // Layout read without it, so what they return lasts only while some system is living.
    std::mutex lock;
    uint32_t living = 0;
    SharedRef materials[kParticleKindCount];   // VisMaterial
    SharedRef layout;                          // GrLayout
};

// The language makes the first call's initialisation of a local static thread-safe, so two first
// systems on different threads get the same object.
SharedParticleState& Shared() {
    static SharedParticleState* state = new SharedParticleState();
    return *state;
}

struct KindLook {
    // Becomes the material's lightingMode: 3 selects the BLINN define for bubbles, which also have
    // a specular map, and 2 selects LAMBERT for the other two.
    uint32_t shading;
    const char* maps[3];   // diffuse, specular, normal; null for none
};
// Indexed by kind, so the rows must keep the order of the particle kind constants.
const KindLook kKinds[kParticleKindCount] = {
    {3, {"/repo/particles/bubble_d.png", "/repo/particles/bubble_s.png", "/repo/particles/bubble_n.png:L"}},
    {2, {"/repo/particles/food_d.png:P", nullptr, "/repo/particles/food_n.png:L"}},
    {2, {"/repo/particles/egg_d.png:P", nullptr, "/repo/particles/egg_n.png:L"}},
};

// Loads at once instead of on first use, because SelectProgram adds a map's define only when its
// texture is already loaded. A null name gives an empty reference.
SharedRef LoadedMap(const char* name) {
    if (!name)
        return SharedRef();
    SharedRef map = GrTextureResource::FindOrCreate(String(name), kResource_Create | kResource_Find);
    if (GrTextureResource* texture = map.As<GrTextureResource>())
        texture->Load();   // a failure is the resource's to log; the particles still move and draw
    return map;
}

// Runs under the shared lock, from the constructor that raised the count from 0. Without a current
// device the materials are still made, but the layout stays empty.
void MakeShared(SharedParticleState& shared) {
    GrDevice* device = GrDevice::GetCurrent();
    for (int32_t kind = 0; kind < kParticleKindCount; ++kind) {
        VisMaterial* material = new VisMaterial();
        shared.materials[kind] = material;
        const KindLook& look = kKinds[kind];
        material->blendMode = 1;
        material->lightingMode = look.shading;
        // Particles are hidden by nearer things but write no depth; otherwise the transparent
        // corners of one square would cut holes in squares drawn after it.
        material->flags |= kMatFlag_DepthTest;
        material->flags &= ~kMatFlag_DepthWrite;
        material->flags |= kMatFlag_TwoSided;
        material->diffuse = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
        material->specular = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
        if (look.maps[0])
            material->diffuseMap = LoadedMap(look.maps[0]);
        if (look.maps[1])
            material->specularMap = LoadedMap(look.maps[1]);
        if (look.maps[2])
            material->normalMap = LoadedMap(look.maps[2]);
        material->particle = true;
        // Comes last because it reads the blend mode, flags, maps and particle switch set above.
        material->SelectProgram(device);
    }
    if (device) {
        // Must match ParticleVertex: three floats at byte 0, then two signed normalised 16-bit
        // values at byte 12.
        const GrVertexAttribute attributes[2] = {{0, 0, kType_Float, 3, 0, 0}, {1, 0, kType_Snorm16, 2, 12, 0}};
        shared.layout = device->NewLayout(attributes, 2);
    }
}

bool Finite(float x) { return std::isfinite(x); }
bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// v / |v|, or zero when |v|² is not above 0.
Vec3 NormalizedOrZero(const Vec3& v) {
    const float lengthSquared = Vec3::Dot(v, v);
    // Written as a negated test so that a NaN length also gives the zero vector.
    if (!(lengthSquared > 0.0f))
        return Vec3{0.0f, 0.0f, 0.0f};
    const float length = std::sqrt(lengthSquared);
    return Vec3{v.x / length, v.y / length, v.z / length};
}

struct ParticleVertex {
    float x, y, z;
    int16_t u, v;
};
static_assert(sizeof(ParticleVertex) == 16, "particle vertices are 16 bytes");

// P + w·(a·R + b·U), each component as written: w times the signed sum.
ParticleVertex Corner(const Vec3& P, float w, const Vec3& R, const Vec3& U, float a, float b, int16_t u, int16_t v) {
    // The size is half the side of the square. With P at the origin, w = 2, R = (1,0,0) and U =
    // (0,0,1), the corner a = -1, b = 1 lies at (-2, 0, 2).
    return ParticleVertex{P.x + w * (a * R.x + b * U.x), P.y + w * (a * R.y + b * U.y), P.z + w * (a * R.z + b * U.z),
                          u, v};
}

}  // namespace

// The pieces meet at their limits: at 0.125 both give 22, at 0.5 both give 11. Speed thus climbs
// to 22, falls to 11 and climbs again. Size 0 falls in the first piece, which keeps it out of the
// division.
float BubbleRiseSpeed(float size) {
    if (size <= 0.125f)
        return 1408.0f * size * size;
    if (size <= 0.5f)
        return 11.0f * std::sqrt(0.5f / size);
    return 11.0f * std::sqrt(2.0f * size);
}

VisParticleSystem::VisParticleSystem() {
    SharedParticleState& shared = Shared();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        // Making the objects inside the lock lets a second system on another thread wait until
        // they are complete.
        if (shared.living++ == 0)
            MakeShared(shared);
    }
    // CreateBuffer leaves its new buffer in bucket.buffer, and the stream keeps a reference before
    // the next turn replaces it.
    for (SharedRef& stream : streams) {
        bucket.CreateBuffer(GrDevice::GetCurrent());
        stream = bucket.buffer;
    }
    bucket.templateCommand.header.bucket = kBucket_Blended;
}

VisParticleSystem::~VisParticleSystem() {
    {
        SharedParticleState& shared = Shared();
        std::lock_guard<std::mutex> hold(shared.lock);
        // The last system releases the shared objects; a system built later finds the count at 0
        // and makes them anew.
        if (--shared.living == 0) {
            for (SharedRef& material : shared.materials)
                material.Reset();
            shared.layout.Reset();
        }
    }
    bucket.ReleaseBuffer();
    for (SharedRef& stream : streams)
        stream.Reset();
    bucket.Reset();
}

// Returns a borrowed pointer, null for a kind out of range.
DrMaterial* VisParticleSystem::Material(int32_t kind) {
    if (kind < 0 || kind >= kParticleKindCount)
        return nullptr;
    return Shared().materials[kind].As<DrMaterial>();
}

GrLayout* VisParticleSystem::Layout() { return Shared().layout.As<GrLayout>(); }

uint32_t VisParticleSystem::LivingSystems() {
    SharedParticleState& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.living;
}

// Returns the slot index, or -1 when the input is refused or the pool is full with no free slot.
int32_t VisParticleSystem::Spawn(float size, const Vec3& position, const Vec3& velocity, int32_t motion,
                                 int32_t kind) {
    // The draw indexes the materials by kind, and a particle that is not finite never leaves.
    if (kind < 0 || kind >= kParticleKindCount || !Finite(size) || !Finite(position) || !Finite(velocity))
        return -1;
    // The slot freed last is reused first: after Free(3) and Free(7), the next two spawns get 7
    // and then 3. In a free slot, link holds the next free index, or -1 at the end, so it must be
    // read before the alive mark overwrites it.
    int32_t index = freeHead;
    if (index >= 0) {
        freeHead = pool[uint32_t(index)].link;
    } else {
        if (pool.Count() >= kParticlePoolSize)
            return -1;
        VisParticle fresh{};
        fresh.link = -1;
        index = int32_t(pool.Append(fresh));
    }
    VisParticle& particle = pool[uint32_t(index)];
    particle.link = kParticleLink_Alive;
    particle.size = size;
    particle.position = position;
    particle.velocity = velocity;
    particle.motion = motion;
    particle.kind = kind;
    // Noted here so that the next Update can free it, which leaves it visible to draws in between.
    if (motion == kMotion_OneFrame)
        oneFrame.Append(uint32_t(index));
    return index;
}

// Changes only the slot's link. The pool is not compacted, so the indices of other particles stay
// valid.
void VisParticleSystem::Free(uint32_t index) {
    // A free particle freed again would close the free list on itself.
    if (index >= pool.Count() || pool[index].link != kParticleLink_Alive)
        return;
    pool[index].link = freeHead;
    freeHead = int32_t(index);
}

// An index kept after its particle died answers for the new particle once the slot is reused.
const VisParticle* VisParticleSystem::Living(uint32_t index) const {
    if (index >= pool.Count() || pool[index].link != kParticleLink_Alive)
        return nullptr;
    return &pool[index];
}

bool VisParticleSystem::IsLivingFood(uint32_t index) const {
    const VisParticle* particle = Living(index);
    return particle && particle->kind == kParticle_Food;
}

uint32_t VisParticleSystem::LivingCount() const {
    uint32_t n = 0;
    for (const VisParticle& particle : pool)
        if (particle.link == kParticleLink_Alive)
            ++n;
    return n;
}

// A null tank leaves everything as it was, the food list included. Motions other than spiral and
// rise do not move a particle, but the bounds and food tests still apply to it.
void VisParticleSystem::Update(float dt, GameTankView* tank) {
    if (!tank)
        return;
    FoodList.Resize(0);
    // Freed before the motion loop, so a one-frame particle is neither moved nor listed as food.
    for (uint32_t index : oneFrame)
        Free(index);
    oneFrame.Resize(0);
    // A NaN or infinite step would spoil the stored positions; as 0 it leaves them in place while
    // the bounds and food tests still run.
    if (!Finite(dt))
        dt = 0.0f;

    const float W = tank->Width(), H = tank->Height(), D = tank->Depth();
    const uint32_t n = pool.Count();
    for (uint32_t i = 0; i < n; ++i) {
        VisParticle& p = pool[i];
        if (p.link != kParticleLink_Alive)
            continue;
        Vec3& v = p.velocity;
        Vec3& x = p.position;
        if (p.motion == kMotion_Spiral) {
            // Size 0.5 with a step of 0.016 gives 0.016 * 0.5 / 0.02 = 0.4; the cap of 1 holds
            // large particles and long steps.
            const float turn = std::fmin(1.0f, dt * p.size / 0.02f);
            v.x = v.x + turn * v.y;
            // Uses the v.x just updated. With both lines reading the old values, the sideways
            // speed would grow at each step.
            v.y = v.y - turn * v.x;
            x.x += dt * v.x;
            x.y += dt * v.y;
            x.z += dt * v.z;
        } else if (p.motion == kMotion_Rise) {
            const float s = BubbleRiseSpeed(p.size);
            // This is e^(-2 dt), the share of the old velocity that remains; the rest is drawn
            // towards (0, 0, s). For dt = 0.1, k is about 0.819, so a bubble at rest with s = 11
            // reaches about 1.99. Two half steps give the same velocity as one whole step.
            const float k = 1.0f + std::expm1(-2.0f * dt);
            v.x = k * v.x;
            v.y = k * v.y;
            v.z = k * v.z + (1.0f - k) * s;
            x.x += dt * v.x;
            x.y += dt * v.y;
            x.z += dt * v.z;
        }
        if (x.z > H) {
            // Freeing alters only the link, so the ripple below can still read the position and
            // size through p.
            Free(i);
            // In a tank 100 wide and 50 deep, a particle of size 0.5 leaving at x = 0, y = 25
            // gives column 64, row 32, then 1.28 and 0.125.
            tank->AddRipple((x.x / W + 0.5f) * kSurfaceColumns, x.y / D * kSurfaceRows,
                            p.size / W * kSurfaceColumns * 2.0f, p.size * 0.25f);
        } else if (x.z < 0.0f) {
            Free(i);
        } else if (p.kind == kParticle_Food) {
            FoodList.Append(i);
        }
    }
}

void VisParticleSystem::Draw(DrRenderQueue* queue) {
    if (!queue)
        return;
    uint32_t size = 0;
    const uint8_t* block = queue->CurrentConstants(&size);
    // The size is checked before the cast, since a block of another length cannot be read as
    // DrPassConstants.
    if (!block || size != sizeof(DrPassConstants))
        return;   // no pass camera to face
    const DrPassConstants* constants = reinterpret_cast<const DrPassConstants*>(block);
    const Vec3 E = constants->camera.translation;
    const Vec3 Y = constants->camera.linear.Column(1);

    GrLayout* layout = Layout();
    DrMaterial* materials[kParticleKindCount];
    for (int32_t kind = 0; kind < kParticleKindCount; ++kind)
        materials[kind] = Material(kind);
    const int16_t one = 32767;
    for (const VisParticle& p : pool) {
        if (p.link != kParticleLink_Alive)
            continue;
        const Vec3& P = p.position;
        const float w = p.size;
        // d points from the camera to the particle, and R and U span the plane across it, so each
        // square faces the eye point. A particle at the eye, or exactly along Y, gets zero vectors
        // and its square shrinks to a point.
        const Vec3 d = NormalizedOrZero(P - E);
        const Vec3 R = NormalizedOrZero(Vec3::Cross(d, Y));
        const Vec3 U = Vec3::Cross(R, d);
        // Two triangles share the diagonal from the first corner to the third. The value 32767
        // reads as 1.0 in a signed normalised attribute, and v runs from 1 at the bottom edge to 0
        // at the top.
        const ParticleVertex vertices[6] = {
            Corner(P, w, R, U, -1.0f, -1.0f, 0, one), Corner(P, w, R, U, 1.0f, -1.0f, one, one),
            Corner(P, w, R, U, 1.0f, 1.0f, one, 0),   Corner(P, w, R, U, -1.0f, -1.0f, 0, one),
            Corner(P, w, R, U, 1.0f, 1.0f, one, 0),   Corner(P, w, R, U, -1.0f, 1.0f, 0, 0),
        };
        // Indexing by kind needs no test here because Spawn refuses kinds out of range.
        bucket.Append(0, materials[p.kind], layout, sizeof(ParticleVertex), 6, vertices, kPrimitive_Triangles);
    }
    DrMeshCommand& part = bucket.templateCommand;
    // The corners already include the particle's position, so the matrix is the identity.
    // VisMaterial::Bind passes the two draw parameters on as colour and overlay.
    part.tailMatrix = Mat34::Identity();
    part.header.drawParams[0] = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    part.header.drawParams[1] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    // The queue runs after the frame's last pass: a pass that refilled an earlier pass's buffer
    // would hand that pass its own camera's squares.
    bucket.buffer = streams[nextStream];
    nextStream = (nextStream + 1) % kParticleStreams;
    bucket.Flush(queue);
}
