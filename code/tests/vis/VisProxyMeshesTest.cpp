// Proxy meshes: the unit quad and the glass frame, their data, their compiled materials and the
// slots that receive them.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisProxyMeshes.h"

namespace {

// Null when the instance is not a DrMeshInstance or its mesh is not a DrMesh, so one check covers
// both. The pointer is borrowed and needs a live reference to the mesh elsewhere, normally the
// proxy passed in.
DrMesh* MeshOf(const SharedRef& instance) {
    DrMeshInstance* mesh = instance.As<DrMeshInstance>();
    return mesh ? mesh->mesh.As<DrMesh>() : nullptr;
}

// A stand-in for what a slot held before.
struct Held : SharedObj {
    StringView TypeName() const override { return "Held"; }
};

}  // namespace

TEST(VisProxyMeshes, GlassFrameMeshData) {
    struct Case {
        float w, h, d, t;
        const char* what;
    } cases[] = {{60, 40, 30, 1, "a tank"}, {60, 40, 30, 0, "glass thickness 0"}, {2, 500, 1, 0.25f, "tall"}};
    for (const Case& c : cases) {
        DtMeshdata mesh;
        // If this position survived, the count would be 37 and every corner would sit one place
        // later than the indices expect.
        mesh.positions.Append(Vec3{9, 9, 9});   // cleared first
        BuildGlassFrameMesh(mesh, c.w, c.h, c.d, c.t);
        // Nine rectangles of four corners give 36 positions. The 72 triangles are 36 quads, and
        // three corners each make 216 indices. The array counts are asserted because the loops
        // below index up to these limits.
        ASSERT_EQ(mesh.positions.Count(), 36u) << c.what;
        EXPECT_EQ(mesh.primitiveCount, 72u) << c.what;
        EXPECT_EQ(mesh.primitiveType, uint32_t(kPrimitive_Triangles)) << c.what;
        ASSERT_EQ(mesh.positionIndices.Count(), 216u) << c.what;
        ASSERT_EQ(mesh.materialIndices.Count(), 72u) << c.what;
        // The first 32 quads, 64 triangles, use slot 0 for the frame. The last 4 quads, 8
        // triangles, use slot 1 for the glass.
        for (uint32_t i = 0; i < 72; ++i)
            EXPECT_EQ(mesh.materialIndices[i], i < 64 ? 0u : 1u) << c.what << " triangle " << i;
        // Rectangle 0 and its corner order; the top rectangles one unit above the water.
        const Vec3 first[4] = {{-c.w / 2 - c.t, -c.t, -c.t},
                               {c.w / 2 + c.t, -c.t, -c.t},
                               {-c.w / 2 - c.t, c.d + c.t, -c.t},
                               {c.w / 2 + c.t, c.d + c.t, -c.t}};
        // Within a rectangle x changes fastest, then y. For the 60 x 40 x 30 tank with glass 1 the
        // corners are (-31, -1), (31, -1), (-31, 31) and (31, 31), all at z = -1.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(mesh.positions[i].x, first[i].x) << c.what << " corner " << i;
            EXPECT_FLOAT_EQ(mesh.positions[i].y, first[i].y) << c.what << " corner " << i;
            EXPECT_FLOAT_EQ(mesh.positions[i].z, first[i].z) << c.what << " corner " << i;
        }
        // Rectangles 5 to 8 start at position 20. Their height ignores the glass thickness: it is
        // 41 for both 60 x 40 x 30 cases, with glass 1 and with glass 0.
        for (uint32_t i = 20; i < 36; ++i)
            EXPECT_EQ(mesh.positions[i].z, c.h + 1) << c.what << " position " << i;
        // The last corner of the last rectangle lies on the inner edge, without the thickness:
        // (30, 30) for the first tank.
        EXPECT_FLOAT_EQ(mesh.positions[35].x, c.w / 2) << c.what;
        EXPECT_FLOAT_EQ(mesh.positions[35].y, c.d) << c.what;
        // The bytes must match, not just the values, so even a zero of the other sign would fail
        // here.
        if (c.t == 0) {
            for (uint32_t i = 0; i < 4; ++i) {   // with no glass, rectangles 2 and 4 coincide
                EXPECT_EQ(std::memcmp(&mesh.positions[8 + i], &mesh.positions[16 + i], sizeof(Vec3)), 0) << i;
            }
        }
    }
    // Quads in order: (0, 1, 13, 12) then (1, 3, 11, 9); the last, glass (35, 27, 26, 34).
    DtMeshdata mesh;
    BuildGlassFrameMesh(mesh, 60, 40, 30, 1);
    // A quad (a, b, c, d) becomes the triangles a, b, c and c, d, a. So (0, 1, 13, 12) gives 0, 1,
    // 13 and 13, 12, 0, which share the diagonal and keep one winding.
    const uint32_t head[12] = {0, 1, 13, 13, 12, 0, 1, 3, 11, 11, 9, 1};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(mesh.positionIndices[i], head[i]) << i;
    const uint32_t tail[6] = {35, 27, 26, 26, 34, 35};
    // The last quad takes the final 6 of 216 indices, hence the start at 210.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.positionIndices[210 + i], tail[i]) << i;
}

TEST(VisProxyMeshes, WithoutADeviceTheSlotsStayNull) {
    // The whole test depends on this: with a current device the materials could compile and the
    // slots would be filled.
    ASSERT_EQ(GrDevice::GetCurrent(), nullptr);
    SharedRef material(new Held);
    SharedRef quad = CreateQuadProxy(material);
    // The proxy still has its mesh without a device; only the material is missing, so callers get
    // an object they can draw.
    ASSERT_NE(MeshOf(quad), nullptr);
    EXPECT_EQ(material.Get(), nullptr) << "nothing compiled: no material, the old one released";
    SharedRef frame, glass(new Held);
    SharedRef frameProxy = CreateGlassFrameProxy(60, 40, 30, 1, frame, glass);
    EXPECT_EQ(frame.Get(), nullptr);
    EXPECT_EQ(glass.Get(), nullptr);
    DrRenderQueue queue;
    queue.Reset();
    // Both proxies go into the same queue, so one byte count covers the two of them.
    quad.As<DrInstance>()->Draw(&queue);
    frameProxy.As<DrInstance>()->Draw(&queue);
    EXPECT_EQ(queue.CommandBytes(), 0u) << "an empty proxy draws nothing";
}

// The device with the engine's shaders mounted, so the default materials find their programs.
class VisProxyGlTest : public AttachedDeviceTest {
protected:
    // The order matters: the device comes first, then the mount table is filled, and only then is
    // it made current, so a lookup cannot meet an empty table.
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // The reverse of SetUp: the current file system is unset before root drops its reference, and
    // the device set up by the base class goes last.
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        AttachedDeviceTest::TearDown();
    }
    SharedRef root;
};

TEST_F(VisProxyGlTest, QuadCompilesOneMaterialIntoTheSlot) {
    Held* old = new Held;
    SharedRef material(old);
    // The extra reference keeps the object alive after the slot drops it, so its count can still
    // be read. The 1 expected below is this reference alone, and Release gives it back.
    old->AddRef();   // watch it
    SharedRef quad = CreateQuadProxy(material);
    EXPECT_EQ(old->RefCount(), 1) << "the slot let go of what it held";
    old->Release();
    DrMesh* mesh = MeshOf(quad);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->materials.Count(), 1u);
    // The slot and the mesh must hold the same object, not equal copies, so that a change made
    // through the slot reaches the mesh.
    EXPECT_EQ(material.Get(), mesh->materials[0].Get());
    EXPECT_NE(material.As<DrBasicMaterial>(), nullptr);
    const DtMeshdata* data = mesh->source.As<DtMeshdata>();
    ASSERT_NE(data, nullptr);
    // The quad has no index list, so its two triangles spell out all 2 x 3 = 6 corners.
    EXPECT_EQ(data->positions.Count(), 6u);
    EXPECT_EQ(data->primitiveCount, 2u);
    EXPECT_TRUE(data->positionIndices.IsEmpty());
    EXPECT_TRUE(data->materials.IsEmpty());
    EXPECT_EQ(mesh->bounds.max.x, 1.0f);
    EXPECT_EQ(mesh->bounds.max.y, 1.0f);
    EXPECT_EQ(mesh->bounds.max.z, 0.0f);
    // A rebuilt proxy replaces the material in its slot.
    SharedRef first = material;
    // The reference in first keeps the old material alive, so the new one cannot be allocated at
    // the same address and make the comparison below fail by chance.
    SharedRef again = CreateQuadProxy(material);
    EXPECT_NE(material.Get(), first.Get());
    EXPECT_EQ(material.Get(), MeshOf(again)->materials[0].Get());
}

TEST_F(VisProxyGlTest, GlassFrameCompilesFrameAndGlassMaterials) {
    SharedRef frame, glass;
    SharedRef proxy = CreateGlassFrameProxy(60, 40, 30, 1, frame, glass);
    DrMesh* mesh = MeshOf(proxy);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->materials.Count(), 2u);
    // The slot order has to agree with the material indices of the mesh data: 0 is the frame, 1
    // the glass. Swapped, the panes would be drawn with the frame's material.
    EXPECT_EQ(frame.Get(), mesh->materials[0].Get());
    EXPECT_EQ(glass.Get(), mesh->materials[1].Get());
    EXPECT_NE(frame.Get(), glass.Get());
    const DtMeshdata* data = mesh->source.As<DtMeshdata>();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->materials.Count(), 2u);
    EXPECT_EQ(data->materials[0].shadingMode, 2);
    EXPECT_EQ(data->materials[1].shadingMode, 1);
    EXPECT_FLOAT_EQ(data->materials[1].diffuse.y, 0.32f);
    EXPECT_TRUE(const_cast<DtMeshdata*>(data)->Validate());
    EXPECT_FALSE(data->normalIndices.IsEmpty()) << "normals computed and welded";
    // Fewer normals than indices means that some corners share one; without welding there could be
    // one per corner.
    EXPECT_LT(data->normals.Count(), data->normalIndices.Count());
    // The box spans the frame from one glass thickness below the floor, -1, to the water height 40
    // plus 1.
    EXPECT_EQ(mesh->bounds.max.z, 41.0f) << "the top one unit above the water";
    EXPECT_EQ(mesh->bounds.min.z, -1.0f);
    // The proxy is expected unmoved and unscaled, since the mesh data already holds tank
    // coordinates. One translation and one diagonal element are sampled.
    const Mat34& m = proxy.As<DrInstance>()->matrix;
    EXPECT_EQ(m.translation.x, 0.0f);
    EXPECT_EQ(m.linear.m[0], 1.0f);
}
