// DrMeshInstance::Draw on the recording device: the commands a mesh instance queues, keyed by
// material and depth, as one table of cases; and the instance's other slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RenderTestObjects.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"

namespace {

// One entry of the mesh's two parallel lists. The sentinel values add a null reference instead of
// leaving the entry out, so geometry i and material i still belong to the same pair.
struct Pair {
    float centreZ;        // the geometry's bounds are [-1, 1]^2 x {centreZ}; NaN: no geometry
    int32_t blendMode;    // -1: no material
    uint32_t flags;
};

// The header fields that depend on blending and depth. sortTag holds the upper 16 bits of the
// depth as a float: 2.0 is 0x40000000, giving 0x4000, and 10.0 is 0x41200000, giving 0x4120.
// Blended pairs leave it 0 and put the complement in orderHigh: 0xBFFF for 2.0 and 0xBEDF for
// 10.0, so the farther one has the smaller key.
struct Expected {
    uint16_t bucket, sortTag, orderHigh;
};

// A mesh of the pairs (a geometry list one longer than the materials when `extraGeometry`).
SharedRef MakeMesh(const std::vector<Pair>& pairs, bool extraGeometry) {
    SharedRef ref(new DrMesh());
    DrMesh& mesh = *ref.As<DrMesh>();
    for (const Pair& p : pairs) {
        // False only for NaN, which never equals itself; that is how a row asks for a null
        // geometry.
        if (p.centreZ == p.centreZ) {
            DrBasicGeometry* g = new DrBasicGeometry();
            g->bounds = Box3{{-1, -1, p.centreZ}, {1, 1, p.centreZ}};
            mesh.geometries.Append(SharedRef(g));
        } else {
            mesh.geometries.Append(SharedRef());
        }
        if (p.blendMode >= 0) {
            DrBasicMaterial* m = new DrBasicMaterial();
            m->blendMode = uint32_t(p.blendMode);
            m->flags = p.flags;
            mesh.materials.Append(SharedRef(m));
        } else {
            mesh.materials.Append(SharedRef());
        }
    }
    // This geometry has no material at its index, so Draw must stop at the shorter list and queue
    // nothing for it.
    if (extraGeometry)
        mesh.geometries.Append(SharedRef(new DrBasicGeometry()));
    return ref;
}

const float kNaN = __builtin_nanf("");

}  // namespace

TEST_F(RecordingDeviceTest, MeshInstanceCommands) {
    struct Row {
        const char* name;
        std::vector<Pair> pairs;
        bool extraGeometry;
        uint32_t overrideBucket;
        float translationZ;
        uint32_t blockWords;   // the constants block's size in words; the plane lies in words 22-25
        std::vector<Expected> commands;
    };
    // Opaque pairs land in bucket 0x5000, or 0x5800 with flag 0x40, and blended ones in 0xD000
    // whatever that flag says. Depths below zero count as 0, hence the order key 0xFFFF for a
    // blended pair at -3. An override replaces the bucket with its low 16 bits, 0x13800 becoming
    // 0x3800, and leaves both depth keys 0.
    const Row rows[] = {
        {"three geometries, two materials", {{2, 0, 0}, {10, 0, 0}}, true, 0, 0, 26, {{0x5000, 0x4000, 0}, {0x5000, 0x4120, 0}}},
        {"depths 2.0 and 10.0 by the translation", {{1, 0, 0}, {9, 0, 0}}, false, 0, 1, 26, {{0x5000, 0x4000, 0}, {0x5000, 0x4120, 0}}},
        {"alpha-tested opaque goes late", {{2, 0, 0x40}}, false, 0, 0, 26, {{0x5800, 0x4000, 0}}},
        {"blended: far first", {{2, 2, 0}, {10, 1, 0x40}}, false, 0, 0, 26, {{0xD000, 0, 0xBFFF}, {0xD000, 0, 0xBEDF}}},
        {"behind the plane", {{-3, 0, 0}, {-3, 4, 0}}, false, 0, 0, 26, {{0x5000, 0, 0}, {0xD000, 0, 0xFFFF}}},
        {"override 0x3800 whatever the blend", {{2, 0, 0}, {10, 3, 0}}, false, 0x13800, 0, 26,
         {{0x3800, 0, 0}, {0x3800, 0, 0}}},
        {"null geometry or material skipped", {{kNaN, 0, 0}, {2, -1, 0}, {10, 0, 0}}, false, 0, 0, 26, {{0x5000, 0x4120, 0}}},
        {"a block too short for the plane reads depth 0", {{10, 0, 0}, {10, 2, 0}}, false, 0, 0, 24, {{0x5000, 0, 0}, {0xD000, 0, 0xFFFF}}},
    };
    for (const Row& r : rows) {
        SharedRef mesh = MakeMesh(r.pairs, r.extraGeometry);
        DrMeshInstance instance(mesh);
        instance.SetRefCount(int32_t(0x80000001u));
        instance.overrideBucket = r.overrideBucket;
        // Depth is measured in world space, so centres 1 and 9 moved by 1 must give the same keys
        // as centres 2 and 10 at the origin.
        instance.matrix.translation.z = r.translationZ;
        DrRenderQueue queue;
        queue.Reset();
        // The block must exist before Draw, which takes the depth plane from the queue's current
        // constants.
        float* block = static_cast<float*>(queue.AllocConstants(r.blockWords * 4));
        std::memset(block, 0, r.blockWords * 4);
        // The normal fills words 22 to 24 and the offset word 25. A 24-word block ends before word
        // 24, so there the 1 goes to word 0 and the plane stays unreadable.
        block[r.blockWords > 24 ? 24 : 0] = 1;   // normal (0, 0, 1), offset 0: depth = world z
        instance.Draw(&queue);
        const uint32_t made = queue.CommandBytes() / 144;
        // Fatal on a mismatch, because the loop below indexes both the expected list and the
        // command bytes by this count.
        ASSERT_EQ(made, r.commands.size()) << r.name;
        const DrMesh& m = *mesh.As<DrMesh>();
        uint32_t at = 0;
        // Here i walks the pairs and at walks the commands. A skipped pair queues nothing, so in
        // the null row the third pair is checked against command 0.
        for (uint32_t i = 0; i < m.geometries.Count() && i < m.materials.Count(); ++i) {
            if (!m.geometries[i] || !m.materials[i])
                continue;
            const DrMeshCommand* c = reinterpret_cast<const DrMeshCommand*>(queue.CommandAt(at * 144));
            const Expected& e = r.commands[at];
            const std::string what = std::string(r.name) + ", command " + std::to_string(at);
            EXPECT_EQ(c->header.bucket, e.bucket) << what;
            EXPECT_EQ(c->header.sortTag, e.sortTag) << what;
            EXPECT_EQ(c->header.orderHigh, e.orderHigh) << what;
            EXPECT_EQ(c->header.orderLow, 0u) << what;
            EXPECT_EQ(c->header.material, m.materials[i].Get()) << what;
            EXPECT_EQ(c->header.geometry, m.geometries[i].Get()) << what;
            // The tags are the low 16 bits of the addresses of the geometry and of the material's
            // program, so the expected values have to be computed at run time.
            EXPECT_EQ(c->header.geometryTag, uint16_t(reinterpret_cast<uintptr_t>(m.geometries[i].Get()))) << what;
            EXPECT_EQ(c->header.stateTag,
                      uint16_t(reinterpret_cast<uintptr_t>(m.materials[i].As<DrBasicMaterial>()->program.Get())))
                << what;
            EXPECT_EQ(std::memcmp(&c->tailMatrix, &instance.matrix, sizeof(Mat34)), 0) << what;
            EXPECT_EQ(c->streamBuffer, nullptr) << what;
            at++;
        }
    }
}

TEST_F(RecordingDeviceTest, MeshInstanceSlots) {
    SharedRef mesh = MakeMesh({{2, 0, 0}}, false);
    DrMeshInstance instance(mesh);
    instance.SetRefCount(int32_t(0x80000001u));
    EXPECT_EQ(std::string(instance.TypeName().Chars()), "DrMeshInstance");
    // Starts at z = 5 and runs 10 units down to z = -5, crossing the geometry's bounds at z = 2;
    // the instance still answers 0/0.
    const Segment through{{0, 0, -10}, {0, 0, 5}};
    HitFraction hit = instance.Raycast(through, 1.0f, 1);
    EXPECT_EQ(hit.numerator, 0.0f);
    EXPECT_EQ(hit.denominator, 0.0f);
    // Each value is moved off its default first, so that what Clear resets can be told from what
    // it keeps.
    instance.overrideBucket = 0x3000;
    instance.matrix.translation.x = 4;
    instance.bounds.min.x = 0;
    instance.Clear();
    EXPECT_EQ(instance.overrideBucket, 0x3000u) << "Clear keeps the override";
    EXPECT_EQ(instance.matrix.translation.x, 0.0f);
    // The largest float as the minimum marks an empty box, which the first point merged into it
    // replaces.
    EXPECT_EQ(instance.bounds.min.x, 3.4028235e38f);
    // Without a mesh nothing is queued.
    DrMeshInstance none{SharedRef()};
    none.SetRefCount(int32_t(0x80000001u));
    DrRenderQueue queue;
    queue.Reset();
    none.Draw(&queue);
    EXPECT_EQ(queue.CommandBytes(), 0u);
    EXPECT_EQ(none.GetAsset(), nullptr);
}
