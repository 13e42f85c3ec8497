// DrSceneInstance: the node walk, command queueing, skin stream layout and deformation, joint
// matrices and ray casts; DrSkinController::Deform.
#include "scene/render/DrSceneInstance.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set only where GCC or Clang builds for x86-64, since the wide path relies on their per-function
// target attribute and __builtin_cpu_supports. The rest of the file can then be built without AVX,
// and the choice is made at run time.
#define AQUASIM_SKIN_AVX 1
#endif

#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"

namespace {

const uint32_t kAccessWrite = 0x202;
// Rewrites after the driver reports the mapped contents lost.
const int kLostRewrites = 3;
// RebuildStreams compares these two with the slots of the base geometry's attributes to find the
// ones that move to the skin stream.
const uint16_t kSlotPosition = 0;
const uint16_t kSlotNormal = 2;

// Four floats for the position, and four more for the normal when there are any. Layout and
// drawing both take the stride from here, so a changed vertex format must also change the blends,
// the attribute offsets and the size sum in RebuildStreams.
uint32_t StrideOf(const DrSkinController& skin) { return skin.normals.Count() ? 32u : 16u; }

// Rounds up by division, so the stride need not be a power of two. Position 48 with stride 32
// gives 79 / 32 = 2, hence 64; a position already on a multiple stays where it is.
uint64_t AlignUp(uint64_t position, uint32_t stride) { return (position + stride - 1) / stride * stride; }

}  // namespace

namespace {

// One vertex's blend over its influences (at most four, ending at a joint of -1 or beyond the
// matrices); the normal only when asked, through each matrix's 3x3 part. Each output component
// is weight x (m0 p.x + m1 p.y + m2 p.z + m3) summed in influence order; the vector form below does
// the same operations in the same order per lane, so both forms give the same bits.
template <bool kNormals>
inline void BlendVertex(const Vec3& p, const Vec3& n, const DrSkinInfluence* influences, uint32_t count,
                        const Mat4* joints, uint32_t jointCount, float* out) {
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
    // Both sums start at +0, so a vertex without a usable influence comes out as all zeros, its w
    // included.
    __m128 position = _mm_setzero_ps(), normal = _mm_setzero_ps();
    float w = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const DrSkinInfluence& influence = influences[j];
        if (uint32_t(influence.joint) >= jointCount)   // -1 wraps to the largest value
            break;
        float weight;
        // The weight is stored as raw bits; copying them reads the float without breaking the
        // aliasing rules.
        std::memcpy(&weight, &influence.weightBits, 4);
        const float* m = joints[influence.joint].m;
        // The matrix is column-major: floats 0, 4 and 8 begin the three axis columns and 12 the
        // translation. The unaligned loads ask nothing of the joint array's alignment.
        const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8);
        const __m128 c3 = _mm_loadu_ps(m + 12);
        const __m128 weights = _mm_set1_ps(weight);
        const __m128 moved =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, px), _mm_mul_ps(c1, py)), _mm_mul_ps(c2, pz)), c3);
        position = _mm_add_ps(position, _mm_mul_ps(weights, moved));
        // The sum is written out as the position's w and nothing is divided by it: weights 0.5 and
        // 0.25 give w = 0.75 beside an x, y, z scaled by the same weights.
        w += weight;
        if (kNormals) {
            const __m128 turned = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, nx), _mm_mul_ps(c1, ny)), _mm_mul_ps(c2, nz));
            normal = _mm_add_ps(normal, _mm_mul_ps(weights, turned));
        }
    }
    // Lane 3 of the blends is the matrices' bottom row: the position's w is the weight sum, the
    // normal's 0. Set in registers: storing the lanes and patching them in memory stalls the next load.
    const __m128 zw = _mm_shuffle_ps(position, _mm_set1_ps(w), _MM_SHUFFLE(0, 0, 2, 2));   // z z w w
    // Takes lanes 0 and 1 of position, then lanes 0 and 2 of zw, which makes x, y, z, w.
    _mm_storeu_ps(out, _mm_shuffle_ps(position, zw, _MM_SHUFFLE(2, 0, 1, 0)));
    if (kNormals)
        _mm_storeu_ps(out + 4, _mm_and_ps(normal, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))));
#else
    float x = 0, y = 0, z = 0, w = 0, nx = 0, ny = 0, nz = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const DrSkinInfluence& influence = influences[j];
        if (uint32_t(influence.joint) >= jointCount)   // -1 wraps to the largest value
            break;
        float weight;
        std::memcpy(&weight, &influence.weightBits, 4);
        const float* m = joints[influence.joint].m;
        // m[0], m[4] and m[8] are the first row of the 3x3 part and m[12] its translation. Keep
        // the order of the additions: floating-point sums depend on it, and the vector forms match
        // it.
        x += weight * (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]);
        y += weight * (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]);
        z += weight * (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
        w += weight;
        if (kNormals) {
            // Directions take no translation, so m[12] to m[14] are left out here.
            nx += weight * (m[0] * n.x + m[4] * n.y + m[8] * n.z);
            ny += weight * (m[1] * n.x + m[5] * n.y + m[9] * n.z);
            nz += weight * (m[2] * n.x + m[6] * n.y + m[10] * n.z);
        }
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
    if (kNormals) {
        out[4] = nx;
        out[5] = ny;
        out[6] = nz;
        out[7] = 0.0f;
    }
#endif
}

// The vertex loop shared by all the blends. The blend passed in must write eight floats when
// kNormals is set and four when it is not, because out advances by that amount whatever the blend
// really stored.
template <bool kNormals, typename Blend>
inline void DeformVertices(const DrSkinController& skin, float* out, const Mat4* joints, uint32_t jointCount,
                    const float* weights, uint32_t targetCount, float total, Blend blend) {
    const uint32_t vertexCount = skin.positions.Count();
    const Vec3* positions = skin.positions.Data();
    // With fewer normals than vertices the array is not read at all: each vertex then gets a zero
    // normal, and the output keeps its 32-byte stride.
    const Vec3* normals = skin.normals.Count() >= vertexCount ? skin.normals.Data() : nullptr;
    const DrSkinInfluence* influences = skin.influences.Data();
    const uint64_t influenceCount = skin.influences.Count();
    const bool morphing = total != 0.0f;
    // The base position keeps what the targets leave over. With weights 0.25 and 0.5, total is
    // 0.75 and the result is 0.25 of the base plus 0.25 of the first target plus 0.5 of the
    // second. Normals are not morphed.
    const float keep = 1.0f - total;
    const Vec3 none{0, 0, 0};
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Vec3 p = positions[i];
        if (morphing) {
            p = p * keep;
            for (uint32_t k = 0; k < targetCount; ++k) {
                const Array<Vec3>& target = skin.morphTargets[k].positions;
                // The same length test as in Deform's sum of the weights. The two must stay alike,
                // or keep and the added targets would no longer add up to 1.
                if (target.Count() >= vertexCount)
                    p = p + target[i] * weights[k];
            }
        }
        // Influences lie in fixed groups of four per vertex; the 64-bit product cannot overflow
        // for a large vertex index.
        const uint64_t at = 4ull * i;
        // A list that ends early gives the last vertices fewer influences. With 10 of them, vertex
        // 2 starts at 8 and gets 2, while vertex 3 would start at 12 and gets 0. The call below
        // then passes offset 0, so no pointer beyond the array is formed.
        const uint32_t count = at + 4 <= influenceCount ? 4u : at < influenceCount ? uint32_t(influenceCount - at) : 0u;
        blend(p, kNormals && normals ? normals[i] : none, influences + (count ? at : 0), count, joints,
                              jointCount, out);
        out += kNormals ? 8 : 4;
    }
}


#if defined(AQUASIM_SKIN_AVX)
// The blend with position and normal side by side in one eight-lane register: the same operations in
// the same order per lane as the four-lane form. The normal lanes add the translation's upper half,
// which is zero; x + 0 differs from x only for x = -0, and a zero product then adds to a sum that
// starts at +0 and so is +0 whenever it is zero: the bits agree.
__attribute__((target("avx"))) inline void BlendVertexWide(const Vec3& p, const Vec3& n,
                                                            const DrSkinInfluence* influences, uint32_t count,
                                                            const Mat4* joints, uint32_t jointCount, float* out) {
    // The low four lanes carry the position and the high four the normal, so one multiply by a
    // matrix column serves both.
    const __m256 x = _mm256_setr_ps(p.x, p.x, p.x, p.x, n.x, n.x, n.x, n.x);
    const __m256 y = _mm256_setr_ps(p.y, p.y, p.y, p.y, n.y, n.y, n.y, n.y);
    const __m256 z = _mm256_setr_ps(p.z, p.z, p.z, p.z, n.z, n.z, n.z, n.z);
    __m256 sum = _mm256_setzero_ps();
    // Kept apart from the lanes and put in at the end: blend mask 0x88 has bits 3 and 7 set, so
    // lane 3 takes w and lane 7 takes 0.
    float w = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const DrSkinInfluence& influence = influences[j];
        if (uint32_t(influence.joint) >= jointCount)   // -1 wraps to the largest value
            break;
        float weight;
        std::memcpy(&weight, &influence.weightBits, 4);
        const float* m = joints[influence.joint].m;
        const __m256 c0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m));
        const __m256 c1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m + 4));
        const __m256 c2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m + 8));
        // The translation goes into the low half only, over a zeroed register, so that it moves
        // the position but not the normal.
        const __m256 c3 = _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(m + 12), 0);
        const __m256 moved =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0, x), _mm256_mul_ps(c1, y)), _mm256_mul_ps(c2, z)), c3);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weight), moved));
        w += weight;
    }
    // Lanes 3 and 7 are the matrices' bottom row: the position's w is the weight sum, the normal's 0.
    // Set in registers: storing the lanes and patching them in memory stalls the next load.
    _mm256_storeu_ps(out, _mm256_blend_ps(sum, _mm256_setr_ps(0, 0, 0, w, 0, 0, 0, 0), 0x88));
}

// Flatten pulls the shared loop and the blend into this one AVX function, which saves a call per
// vertex. The lambda is a function of its own and so carries the target attribute itself. Call
// this only after HasWideBlend has answered true: a processor without AVX would stop on an illegal
// instruction.
__attribute__((target("avx"), flatten)) void DeformVerticesWide(const DrSkinController& skin, float* out,
                                                                 const Mat4* joints, uint32_t jointCount,
                                                                 const float* weights, uint32_t targetCount,
                                                                 float total) {
    DeformVertices<true>(skin, out, joints, jointCount, weights, targetCount, total,
                         [](const Vec3& p, const Vec3& n, const DrSkinInfluence* influences, uint32_t count,
                            const Mat4* matrices, uint32_t matrixCount, float* o)
                             __attribute__((target("avx"))) {
                                 BlendVertexWide(p, n, influences, count, matrices, matrixCount, o);
                             });
}

// The processor is asked once, on the first call, and the answer is kept in the static.
bool HasWideBlend() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#endif
}  // namespace

// Sums the morph weights, then hands the vertex loop the widest blend that fits. dst must have
// room for 32 bytes per position with normals and 16 without; no alignment beyond that of a float
// is needed. Influences whose joint is not below jointCount end their vertex's list, so a short
// matrix array is not read past its end.
void DrSkinController::Deform(void* dst, const Mat4* jointMatrices, uint32_t jointCount, bool withNormals,
                              const float* weights, uint32_t weightCount) const {
    // A null pointer selects the skin's own weights, and the count passed in is then ignored.
    if (!weights) {
        weights = morphWeights.Data();
        weightCount = morphWeights.Count();
    }
    // Morph targets shorter than the base take no part; a target without a weight weighs 0.
    const uint32_t targetCount = morphTargets.Count() < weightCount ? morphTargets.Count() : weightCount;
    float total = 0.0f;
    for (uint32_t k = 0; k < targetCount; ++k)
        if (morphTargets[k].positions.Count() >= positions.Count())
            total += weights[k];
    float* out = static_cast<float*>(dst);
#if defined(AQUASIM_SKIN_AVX)
    // The wide form always writes a normal, so position-only output has to go through the
    // four-lane or scalar blend even where AVX is present.
    if (withNormals && HasWideBlend())
        return DeformVerticesWide(*this, out, jointMatrices, jointCount, weights, targetCount, total);
#endif
    if (withNormals)
        DeformVertices<true>(*this, out, jointMatrices, jointCount, weights, targetCount, total, BlendVertex<true>);
    else
        DeformVertices<false>(*this, out, jointMatrices, jointCount, weights, targetCount, total, BlendVertex<false>);
}

// lastFrame starts at the largest 64-bit value, so the first ordinary Draw finds a different frame
// number and lays the streams out.
DrSceneInstance::DrSceneInstance(SharedRef sceneRef)
    : scene(std::move(sceneRef)), lastFrame(~uint64_t(0)), skinBytes(0), skinStreamIndex(0), mapped(nullptr) {
    const DrScene* s = scene.As<DrScene>();
    bounds = s ? s->bounds : EmptyBox3();
}

DrSceneInstance::~DrSceneInstance() {
    skinStreams.Clear();
    skinBuffer.Reset();
    animController.Reset();
    scene.Reset();
}

StringView DrSceneInstance::TypeName() const { return "DrSceneInstance"; }

DrAsset* DrSceneInstance::GetAsset() { return scene.As<DrScene>(); }

void DrSceneInstance::Draw(DrRenderQueue* queue) { Draw(queue, false); }

uint32_t DrSceneInstance::ComputeJointMatrices(Mat4* out, uint32_t count, const DrSkinController& skin) const {
    // A joint needs both a node and a bind product, so the shorter list sets the limit, and the
    // caller's room may lower it further. The number returned is what Deform must be given as
    // jointCount.
    uint32_t n = skin.jointNodes.Count() < skin.bindProducts.Count() ? skin.jointNodes.Count() : skin.bindProducts.Count();
    if (count < n)
        n = count;
    const DrAnimController* controller = animController.As<DrAnimController>();
    for (uint32_t j = 0; j < n; ++j) {
        // A joint without a node holds -1, which becomes 4294967295 as an unsigned value and fails
        // the range test below, so it needs no test of its own.
        const uint32_t node = skin.jointNodes[j];
        if (controller && node < controller->nodeMatrices.Count())
            out[j] = Mat34::MultiplyMat4(controller->nodeMatrices[node], skin.bindProducts[j]);
        else
            out[j] = skin.bindShape;
    }
    return n;
}

// The order matters: RebuildStreams finds the total size and makes the buffer, Allocate and Map
// then use that size, and WalkDraw resets skinBytes to use it as a write position. Allocating
// after the walk has begun would lose the size.
void DrSceneInstance::Draw(DrRenderQueue* queue, bool restPose) {
    const DrScene* s = scene.As<DrScene>();
    mapped = nullptr;
    GrDevice* device = GrDevice::GetCurrent();
    if (!s || !device)
        return;
    GrBuffer* buffer = nullptr;
    if (restPose) {
        // With no stream records DrawItem returns before it attaches a stream, so the queued
        // commands keep the base geometry.
        skinStreams.Clear();
    } else if (device->frame_number != lastFrame) {
        RebuildStreams(*s, device);
        buffer = skinBuffer.As<GrBuffer>();
        if (buffer && skinBytes != 0)
            buffer->Allocate(skinBytes, nullptr);
        if (buffer && skinBytes != 0)
            mapped = static_cast<uint8_t*>(buffer->Map(kAccessWrite));
    }
    WalkDraw(*s, queue);
    if (mapped) {
        // Commands are queued once; a lost store only has its vertices written again.
        DrRenderQueue* const none = nullptr;
        // Unmap answers false when the store was lost. It is called before the counter is tested,
        // so the first write may be followed by up to three rewrites, each of them unmapped in
        // turn. Every walk starts again at byte 0 and so fills the same places.
        for (int rewrite = 0; !buffer->Unmap() && rewrite < kLostRewrites; ++rewrite) {
            mapped = static_cast<uint8_t*>(buffer->Map(kAccessWrite));
            // Nothing is mapped at this point, so the loop must be left without another Unmap.
            if (!mapped)
                break;
            WalkDraw(*s, none);
        }
        mapped = nullptr;
    }
    // A rest-pose Draw left no streams: the next Draw of this frame must lay them out again.
    lastFrame = restPose ? ~uint64_t(0) : device->frame_number;
}

// Gives each skinned item of the walk an offset, a stride and a layout without writing any
// vertices. The records have no key but their order: DrawItem must pass over exactly the items
// passed over here, or later items would be paired with the wrong record.
void DrSceneInstance::RebuildStreams(const DrScene& s, GrDevice* device) {
    uint64_t position = 0;
    uint32_t record = 0;
    uint32_t first = 0, count = 0;
    s.VisibleRange(first, count);
    s.WalkItems(s.drawRanges, s.drawItems, first, count, matrix, worldScratch,
                [&](uint32_t, const Mat34&, const DrSceneItem& item) {
                    if (item.kind != kSceneItem_Skin || item.index >= s.skins.Count())
                        return;
                    const DrSkinController& skin = s.skins[item.index];
                    // Records from the last layout are reused in place, and the surplus is cut off
                    // after the walk.
                    if (record >= skinStreams.Count())
                        skinStreams.Resize(record + 1);
                    if (!skinBuffer)
                        skinBuffer = SharedRef(device->NewBuffer(kBuffer_Vertex, kUsage_StreamDraw));
                    DrSkinStream& stream = skinStreams[record];
                    stream.stride = StrideOf(skin);
                    // With 48 bytes used and a 32-byte stride the stream starts at 64 and the gap
                    // is 16.
                    const uint64_t aligned = AlignUp(position, stream.stride);
                    // Positions past 4 GiB are caught below; the stored words may wrap until then.
                    stream.gap = uint32_t(aligned - position);
                    stream.offset = uint32_t(aligned);
                    // The record may still hold the layout of another item from an earlier frame;
                    // without the reset, an item whose geometry has no layout would inherit it.
                    stream.layout.Reset();
                    const DrBasicGeometry* geometry =
                        skin.base < s.geometries.Count() ? s.geometries[skin.base].As<DrBasicGeometry>() : nullptr;
                    const GrLayout* base = geometry ? geometry->layout.As<GrLayout>() : nullptr;
                    if (base) {
                        GrVertexAttribute attributes[kLayoutMaxAttributes];
                        const uint32_t n = base->attribute_count < kLayoutMaxAttributes ? base->attribute_count
                                                                                          : kLayoutMaxAttributes;
                        for (uint32_t a = 0; a < n; ++a) {
                            // Attributes are copied whole and only position and normal are
                            // redirected, so the others still come from the geometry's own stream.
                            attributes[a] = base->attributes[a];
                            // A skin without normals streams none: its geometry keeps its own.
                            if (attributes[a].slot == kSlotPosition) {
                                attributes[a].stream = 1;
                                attributes[a].offset = 0;
                            } else if (attributes[a].slot == kSlotNormal && skin.normals.Count()) {
                                attributes[a].stream = 1;
                                // The normal follows the four floats of the position, 16 bytes
                                // into each 32-byte vertex.
                                attributes[a].offset = 16;
                            }
                        }
                        stream.layout = SharedRef(device->NewLayout(attributes, n));
                    }
                    // Each position and each normal takes 16 bytes: 10 vertices with 10 normals
                    // need 320, the same as 10 strides of 32.
                    position = aligned + (uint64_t(skin.positions.Count()) + skin.normals.Count()) * 16;
                    ++record;
                });
    // Exactly 4 GiB is refused too, since it would wrap to 0 in the 32-bit skinBytes. With the
    // records gone, skinned items draw their base geometry.
    if (position >= (uint64_t(1) << 32)) {
        skinStreams.Clear();
        skinBytes = 0;
        skinStreamIndex = 0;
        return;
    }
    skinStreams.Resize(record);
    skinBytes = uint32_t(position);
    skinStreamIndex = record;
}

void DrSceneInstance::WalkDraw(const DrScene& s, DrRenderQueue* queue) {
    // Stays zero without a queue; DrawItem reads the plane only when it queues a command.
    float plane[4] = {0, 0, 0, 0};
    if (queue)
        CurrentDepthPlane(queue, plane);
    // Both members now change meaning, from the totals of the layout to the running position and
    // record index. They must restart at 0 for every walk, rewrites included, to meet the records
    // in order.
    skinBytes = 0;
    skinStreamIndex = 0;
    uint32_t first = 0, count = 0;
    s.VisibleRange(first, count);
    s.WalkItems(s.drawRanges, s.drawItems, first, count, matrix, worldScratch,
                [&](uint32_t, const Mat34& world, const DrSceneItem& item) { DrawItem(s, queue, world, item, plane); });
}

// Queues the item's command, then, for a skin, deforms it into its record's place and points the
// command at that stream. An item of another kind or with a skin index out of range returns before
// the record index moves, just as RebuildStreams gave it no record.
void DrSceneInstance::DrawItem(const DrScene& s, DrRenderQueue* queue, const Mat34& world, const DrSceneItem& item,
                               const float plane[4]) {
    const DrSkinController* skin = nullptr;
    uint32_t geometryIndex = item.index;
    if (item.kind == kSceneItem_Skin) {
        if (item.index >= s.skins.Count())
            return;
        skin = &s.skins[item.index];
        geometryIndex = skin->base;
    } else if (item.kind != kSceneItem_Geometry) {
        return;
    }
    DrBasicGeometry* geometry =
        geometryIndex < s.geometries.Count() ? s.geometries[geometryIndex].As<DrBasicGeometry>() : nullptr;
    DrBasicMaterial* material = item.third < s.materials.Count() ? s.materials[item.third].As<DrBasicMaterial>() : nullptr;
    // A skin that lacks its geometry or material is neither queued nor deformed, but it still goes
    // on to advance the position and record index at the end, because the layout reserved space
    // for it.
    const bool drawable = geometry && material;
    DrMeshCommand* command = nullptr;
    if (drawable && queue) {
        float a[3], b;
        LocalDepthPlane(plane, world, a, b);
        command = QueueMeshCommand(queue, material, geometry, a, b, world);
    }
    if (!skin || skinStreamIndex >= skinStreams.Count())
        return;
    const DrSkinStream& stream = skinStreams[skinStreamIndex];
    const uint32_t stride = StrideOf(*skin);
    // The place is worked out again from the running position and compared with the record.
    // Vertices are written only if offset, stride and gap all agree and the end lies within the
    // buffer, which keeps a skin changed since the layout from writing over its neighbours or past
    // the store.
    const uint64_t aligned = AlignUp(skinBytes, stride);
    const uint64_t end = aligned + uint64_t(skin->positions.Count()) * stride;
    const bool matches = stream.offset == aligned && stream.stride == stride && stream.gap == aligned - skinBytes;
    if (drawable && mapped && matches && end <= skinBuffer.As<GrBuffer>()->size) {
        // The padding before the stream is part of the mapped store, so it is given defined
        // contents as well.
        std::memset(mapped + skinBytes, 0, stream.gap);
        DeformInto(*skin, uint32_t(aligned), stride == 32);
    }
    // A geometry with more vertices than the skin would read past its stream: it draws undeformed.
    if (command && skinBuffer && stream.layout && geometry->vertexCount <= skin->positions.Count()) {
        // The command stores plain pointers, so one reference is taken for each of the two objects
        // put into it.
        skinBuffer->AddRef();
        stream.layout->AddRef();
        command->streamBuffer = skinBuffer.As<GrBuffer>();
        command->streamLayout = stream.layout.As<GrLayout>();
        command->streamOffset = stream.offset;
        command->streamStride = stream.stride;
    }
    // Advances even when nothing was written, so that the next skin is compared with the right
    // offset.
    skinBytes = uint32_t(end);
    ++skinStreamIndex;
}

void DrSceneInstance::DeformInto(const DrSkinController& skin, uint32_t offset, bool withNormals) {
    // The scratch array is shared with Raycast and sized anew for each skin; its contents do not
    // outlast the Deform call.
    jointScratch.Resize(skin.jointNodes.Count());
    const uint32_t joints = ComputeJointMatrices(jointScratch.Data(), jointScratch.Count(), skin);
    const DrAnimController* controller = animController.As<DrAnimController>();
    // A controller without blend weights passes null, which makes Deform fall back on the skin's
    // own.
    const bool blend = controller && controller->blendWeights.Count();
    skin.Deform(mapped + offset, jointScratch.Data(), joints, withNormals,
                blend ? controller->blendWeights.Data() : nullptr, blend ? controller->blendWeights.Count() : 0);
}

HitFraction DrSceneInstance::Raycast(const Segment& segment, float coneCos, uint32_t twoSided) {
    HitFraction best{0.0f, 0.0f};
    const DrScene* s = scene.As<DrScene>();
    if (!s || s->proxyRanges.Count() == 0)
        return best;
    uint32_t first = 0, count = 0;
    s->VisibleRange(first, count);
    s->WalkItems(s->proxyRanges, s->proxyItems, first, count, matrix, worldScratch,
                 [&](uint32_t, const Mat34& world, const DrSceneItem& item) {
                     const DrSkinController* skin = nullptr;
                     uint32_t proxyIndex = item.index;
                     if (item.kind == kSceneItem_SkinProxy) {
                         if (item.index >= s->skins.Count())
                             return;
                         skin = &s->skins[item.index];
                         proxyIndex = skin->base;
                     } else if (item.kind != kSceneItem_Proxy) {
                         return;
                     }
                     const DrProxyGeometry* proxy =
                         proxyIndex < s->proxies.Count() ? s->proxies[proxyIndex].As<DrProxyGeometry>() : nullptr;
                     if (!proxy)
                         return;
                     // The segment is moved into the node's space instead of moving the triangles
                     // into the world. The direction is turned by the linear part alone and not
                     // normalized, so a fraction along the local segment marks the same point as
                     // in the world, and hits from differently scaled nodes can be compared.
                     const Mat34 inverse = Mat34::Inverse(world);
                     Segment local;
                     local.direction = Mat3::MultiplyVec3(inverse.linear, segment.direction);
                     local.origin = Mat34::TransformPoint(inverse, segment.origin);
                     HitFraction hit{0.0f, 0.0f};
                     if (!skin) {
                         hit = proxy->Raycast(local, coneCos, twoSided);
                     } else {
                         // The proxy's indices name its own vertices: a skin of another size cannot stand in.
                         if (skin->positions.Count() != proxy->vertices.Count())
                             return;
                         jointScratch.Resize(skin->jointNodes.Count());
                         const uint32_t joints = ComputeJointMatrices(jointScratch.Data(), jointScratch.Count(), *skin);
                         vertexScratch.Resize(skin->positions.Count());
                         // Without normals Deform writes four floats per vertex, which is the size
                         // of one Vec4 in the scratch array and the vertex step of 4 given to the
                         // triangle test.
                         skin->Deform(vertexScratch.Data(), jointScratch.Data(), joints, false, nullptr, 0);
                         hit = IntersectSegmentTriangles(local, coneCos, reinterpret_cast<const float*>(vertexScratch.Data()), proxy->indices.Data(),
                                                         proxy->indices.Count() / 3, 4, uint8_t(twoSided != 0), nullptr);
                     }
                     // Compares numerator / denominator by cross-multiplication, which avoids the
                     // division and holds for positive denominators. With best 3/4 and a new hit
                     // 1/2, 2 x 3 = 6 exceeds 1 x 4 = 4, so the new hit is nearer and replaces it.
                     // On a tie the earlier item stays.
                     if (hit.IsHit() &&
                         (!best.IsHit() || hit.denominator * best.numerator > hit.numerator * best.denominator))
                         best = hit;
                 });
    return best;
}
