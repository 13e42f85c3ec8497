// Meshes written by the test, read onto both OpenGL devices, written back through mapped buffers
// and drawn through mesh instances, the render queue and the engine's material: an indexed quad
// pair drawn from a nonzero first index and a triangle drawn in vertex order.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../core/FsTestSupport.h"
#include "GeometryTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// A vertex: position, normal +z, texture coordinate (32 bytes).
void AddVertex(std::vector<float>& v, float x, float y) {
    const float fields[8] = {x, y, 0, 0, 0, 1, 0, 0};
    v.insert(v.end(), fields, fields + 8);
}

FormBytes Geometry(const std::vector<float>& vertices, const std::vector<uint32_t>& indices, uint32_t firstIndex,
                   uint32_t indexCount, float x0, float x1) {
    FormBytes f;
    f.U32(0xD6C6E002).Floats({x0, -0.9f, 0, x1, 0.9f, 0}).U32(0xA005);
    f.Layout({{0, 0x6008, 3, 0}, {2, 0x6008, 3, 12}, {1, 0x6008, 2, 24}});
    f.Buffer(0x2002, 0x3001, vertices.data(), uint32_t(vertices.size() * 4));
    f.U32(0).U32(uint32_t(vertices.size() / 8)).U32(32).U32(0x6006);
    if (indices.empty())
        f.U32(0);
    else
        f.Buffer(0x2004, 0x3001, indices.data(), uint32_t(indices.size() * 4));
    return f.U32(firstIndex).U32(indexCount);
}

// An unlit opaque material of one colour in the current stored form.
FormBytes Material(float r, float g, float b) {
    FormBytes f;
    f.U32(0xD6C25705).U32(0).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0);
    f.Floats({0, 0, 0, 0, r, g, b, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    return f;
}

// A red indexed quad pair over x in [-0.9, -0.1] (its six indices after three unused ones) and a
// green triangle over x in [0.1, 0.9].
FormBytes MeshBytes() {
    std::vector<float> quad, triangle;
    const float corners[4][2] = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.1f, 0.9f}, {-0.9f, 0.9f}};
    for (const auto& c : corners)
        AddVertex(quad, c[0], c[1]);
    AddVertex(triangle, 0.1f, -0.9f);
    AddVertex(triangle, 0.9f, -0.9f);
    AddVertex(triangle, 0.9f, 0.9f);
    FormBytes f;
    f.U32(0xD67E5401).Floats({-0.9f, -0.9f, 0, 0.9f, 0.9f, 0});
    for (int i = 0; i < 16; ++i)
        f.U32(0);
    f.U32(2).Append(Geometry(quad, {3, 3, 3, 0, 1, 2, 0, 2, 3}, 3, 6, -0.9f, -0.1f));
    f.Append(Geometry(triangle, {}, 0, 0, 0.1f, 0.9f));
    f.U32(2).Append(Material(1, 0, 0)).Append(Material(0, 1, 0));
    return f;
}

class MeshGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        queue.Release();
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    static int Channel(uint32_t pixel, int i) { return int((pixel >> (24 - 8 * i)) & 0xFF); }
    void ExpectRgb(uint32_t pixel, int r, int g, int b, const char* what) {
        EXPECT_NEAR(Channel(pixel, 0), r, 2) << what;
        EXPECT_NEAR(Channel(pixel, 1), g, 2) << what;
        EXPECT_NEAR(Channel(pixel, 2), b, 2) << what;
    }

    SharedRef root;
    DrRenderQueue queue;
};

}  // namespace

TEST_P(MeshGlTest, WrittenMeshesReadBackAndDrawn) {
    const FormBytes written = MeshBytes();
    SharedRef first(new DrMesh());
    ASSERT_TRUE(first.As<DrMesh>()->Read(written.Stream()));
    ASSERT_EQ(first.As<DrMesh>()->geometries.Count(), 2u);
    // Written again from the device's buffers: the same bytes.
    SharedRef out(new GrowableMemoryStream());
    first.As<DrMesh>()->Write(out);
    const GrowableMemoryStream* again = out.As<GrowableMemoryStream>();
    ASSERT_EQ(again->Size(), written.Size());
    EXPECT_EQ(std::memcmp(again->Bytes().Data(), written.bytes.data(), written.Size()), 0);
    out.As<Stream>()->Seek(0, kSeekStart);
    SharedRef mesh(new DrMesh());
    ASSERT_TRUE(mesh.As<DrMesh>()->Read(out));
    for (const SharedRef& m : mesh.As<DrMesh>()->materials)
        ASSERT_TRUE(m.As<DrBasicMaterial>()->program) << "the material has its program";

    SharedRef instance(mesh.As<DrMesh>()->CreateInstance());
    for (int frame = 0; frame < 2; ++frame) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
        const float background[4] = {0, 0, 1, 1};
        std::memcpy(pass->clearColor, background, sizeof background);
        // The renderer's block: the default raster word, identity view (whose third row is the
        // depth plane) and projection.
        float words[54] = {};
        const uint32_t raster = uint32_t(kRaster_Default);
        std::memcpy(&words[0], &raster, 4);
        words[14] = words[19] = words[24] = 1;
        words[26] = words[31] = words[36] = words[41] = 1;
        std::memcpy(queue.AllocConstants(sizeof words), words, sizeof words);
        instance.As<DrInstance>()->Draw(&queue);
        queue.Sort();
        queue.Execute();
        ExpectRgb(Pixel(16, 24), 255, 0, 0, "the indexed quad pair");
        ExpectRgb(Pixel(16, 47), 0, 0, 255, "above the quad");
        ExpectRgb(Pixel(54, 12), 0, 255, 0, "inside the triangle");
        ExpectRgb(Pixel(38, 36), 0, 0, 255, "beside the triangle");
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_FOR_EACH_DEVICE(MeshGlTest);
