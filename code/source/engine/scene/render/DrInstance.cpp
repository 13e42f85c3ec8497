// DrInstance and DrMeshInstance: placement and the mesh instance's commands.
#include "scene/render/DrInstance.h"

#include <cstring>
#include <utility>

#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"

// Words of the constants block that hold the depth plane (normal x, y, z, offset w).
const uint32_t kDepthPlaneWord = 22;

DrInstance::DrInstance() : bounds(), matrix(Mat34::Identity()), overrideBucket(0) {}

StringView DrInstance::TypeName() const { return "DrInstance"; }

void DrInstance::Clear() {
    bounds = EmptyBox3();
    matrix = Mat34::Identity();
}

bool DrInstance::Validate() { return false; }

HitFraction DrInstance::Raycast(const Segment&, float, uint32_t) { return HitFraction{0.0f, 0.0f}; }

// Reads the plane out of the constants the queue holds at this moment, so the pass's constants
// must be set before Draw is called.
void DrInstance::CurrentDepthPlane(DrRenderQueue* queue, float plane[4]) {
    uint32_t blockSize = 0;
    const uint8_t* block = queue->CurrentConstants(&blockSize);
    for (uint32_t i = 0; i < 4; ++i)
        plane[i] = DrConstantWord(block, blockSize, kDepthPlaneWord + i);
}

// Each group of three in m is the image of one local axis, so a is the normal dotted with those
// images and b is the depth of the local origin. With plane (0, 0, 1, -1) and a pure translation
// (0, 0, 5), a is (0, 0, 1) and b is 4, so local z = 2 has depth 6.
void DrInstance::LocalDepthPlane(const float plane[4], const Mat34& world, float a[3], float& b) {
    const float* c = world.linear.m;
    a[0] = plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2];
    a[1] = plane[0] * c[3] + plane[1] * c[4] + plane[2] * c[5];
    a[2] = plane[0] * c[6] + plane[1] * c[7] + plane[2] * c[8];
    b = plane[0] * world.translation.x + plane[1] * world.translation.y + plane[2] * world.translation.z + plane[3];
}

DrMeshCommand* DrInstance::QueueMeshCommand(DrRenderQueue* queue, DrBasicMaterial* material,
                                            DrBasicGeometry* geometry, const float a[3], float b,
                                            const Mat34& world) const {
    const Box3& box = geometry->bounds;
    // Halved before adding, so two very large corners of the same sign cannot overflow to
    // infinity.
    const float centre[3] = {box.min.x * 0.5f + box.max.x * 0.5f, box.min.y * 0.5f + box.max.y * 0.5f,
                             box.min.z * 0.5f + box.max.z * 0.5f};
    const float d = a[0] * centre[0] + a[1] * centre[1] + a[2] * centre[2] + b;
    DrMeshCommand* command = queue->NewCommand144(material, geometry);
    if (!command)
        return nullptr;
    DrRenderCommand& h = command->header;
    // Low 16 bits of the addresses: equal objects give equal tags, but different objects can share
    // one, so a tag does not identify an object.
    h.geometryTag = uint16_t(reinterpret_cast<uintptr_t>(geometry));
    h.stateTag = uint16_t(reinterpret_cast<uintptr_t>(material->program.Get()));
    // An overridden command gets no depth key here; neither sortTag nor orderHigh is set on this
    // path.
    if (overrideBucket != 0) {
        h.bucket = uint16_t(overrideBucket);
    } else {
        // A negative float has its top bit set and would give a huge key, so depths behind the
        // plane become 0.
        const float depth = d > 0.0f ? d : 0.0f;   // NaN counts as 0 too
        uint32_t bits;
        std::memcpy(&bits, &depth, 4);
        // For non-negative floats the bit patterns order like the values, so the upper half is a
        // coarse depth key: 1.0 gives 0x3F80 and 2.0 gives 0x4000. Depths that differ only in the
        // dropped low bits tie.
        const uint16_t k = uint16_t(bits >> 16);
        if (material->blendMode != 0) {
            h.bucket = kBucket_Blended;
            // The complement reverses the order: depth 2.0 gives 0xBFFF and depth 1.0 gives
            // 0xC07F, so the farther one has the smaller key.
            h.orderHigh = uint16_t(~k);
        } else {
            h.bucket = (material->flags & kMatFlag_AlphaTest) ? kBucket_OpaqueLate : kBucket_Opaque;
            h.sortTag = k;
        }
    }
    command->tailMatrix = world;
    return command;
}

DrMeshInstance::DrMeshInstance(SharedRef meshRef) : mesh(std::move(meshRef)) {
    const DrMesh* held = mesh.As<DrMesh>();
    bounds = held ? held->bounds : EmptyBox3();
}

DrMeshInstance::~DrMeshInstance() { mesh.Reset(); }

StringView DrMeshInstance::TypeName() const { return "DrMeshInstance"; }

DrAsset* DrMeshInstance::GetAsset() { return mesh.As<DrMesh>(); }

void DrMeshInstance::Draw(DrRenderQueue* queue) {
    const DrMesh* m = mesh.As<DrMesh>();
    if (!m || !queue)
        return;
    // The plane is taken to local space once, since every pair shares the instance's matrix.
    float plane[4], a[3], b;
    CurrentDepthPlane(queue, plane);
    LocalDepthPlane(plane, matrix, a, b);
    const uint32_t pairs = m->geometries.Count() < m->materials.Count() ? m->geometries.Count() : m->materials.Count();
    for (uint32_t i = 0; i < pairs; ++i) {
        DrBasicGeometry* geometry = m->geometries[i].As<DrBasicGeometry>();
        DrBasicMaterial* material = m->materials[i].As<DrBasicMaterial>();
        if (!geometry || !material)
            continue;
        // Commands queued for earlier pairs stay in the queue when a later one finds no room.
        if (!QueueMeshCommand(queue, material, geometry, a, b, matrix))
            return;
    }
}
