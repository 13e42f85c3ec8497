// A generated box loaded from OBJ text, compiled into a mesh on both OpenGL devices and drawn
// through an instance and the render queue: the lit colour, the clear colour around it and the
// area of the projected cube; the mesh written and read back draws the same pixels.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/modelgen/ModelFiles.h"
#include "../core/FsTestSupport.h"
#include "LitPassConstants.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "scene/data/DtMeshObj.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"
#include "scene/render/DrRenderQueue.h"

namespace {

const float kDegrees = 3.14159265f / 180.0f;
const float kScaleX = 0.75f, kScaleY = 1.0f, kScaleZ = 0.5f;

// The view: a turn about y, then about x (rows of world -> view).
void ViewRows(float rows[3][3]) {
    const float a = 25 * kDegrees, b = 20 * kDegrees;
    const float ry[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
    const float rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            rows[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                rows[i][j] += rx[i][k] * ry[k][j];
        }
}

// The window pixels the cube covers: the hull of its projected corners (a convex shape whose
// corners, taken by angle around the centre, are the hull's) times the pixels per view unit.
double ProjectedArea() {
    float r[3][3];
    ViewRows(r);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        points.emplace_back(r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2],
                            r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2]);
    }
    // Monotone chain hull.
    std::sort(points.begin(), points.end());
    std::vector<std::pair<double, double>> hull(16);
    auto cross = [](const std::pair<double, double>& o, const std::pair<double, double>& a,
                    const std::pair<double, double>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
            --k;
        hull[k++] = points[i - 1];
    }
    double area = 0;
    for (size_t i = 0; i + 1 < k; ++i)
        area += hull[i].first * hull[i + 1].second - hull[i + 1].first * hull[i].second;
    return std::fabs(area) / 2 * (kScaleX * 32) * (kScaleY * 24);
}

class MeshBuildGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        root.As<FsSystem>()->Mount("model", SharedRef(new FsHostTree(String((folder.Path() + "/").c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        queue.Release();
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }

    // The box with every material red and without maps or highlights, as OBJ and MTL files.
    SharedRef LoadBox() {
        modelgen::Model model = modelgen::MakeBox();
        for (modelgen::Material& m : model.materials) {
            m.diffuse = {{1, 0, 0}};
            m.specular = {{0, 0, 0}};
            m.texture.clear();
        }
        fstest::WriteHostText(folder / "box.obj", modelgen::WriteObj(model, "box.mtl"));
        fstest::WriteHostText(folder / "box.mtl", modelgen::WriteMtl(model));
        SharedRef obj(new DtMeshObj());
        EXPECT_TRUE(obj.As<DtMeshObj>()->LoadFile(root, String("/model/box.obj")));
        EXPECT_TRUE(obj.As<DtMeshObj>()->Validate());
        obj.As<DtMeshObj>()->PostProcess();
        // The text has no normals; the lit records need them.
        obj.As<DtMeshObj>()->ComputeNormals(0.5f);
        EXPECT_TRUE(obj.As<DtMeshObj>()->Validate());
        EXPECT_FALSE(obj.As<DtMeshObj>()->normalIndices.IsEmpty());
        return obj;
    }

    // One frame of the mesh through an instance: blue clear, ambient 0.25, light 0.5 towards +z.
    std::vector<uint32_t> Draw(const SharedRef& mesh) {
        SharedRef instance(mesh.As<DrMesh>()->CreateInstance());
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor | kPass_ClearDepthStencil;
        const float background[4] = {0, 0, 1, 1};
        std::memcpy(pass->clearColor, background, sizeof background);
        LitPassConstants constants;
        float r[3][3];
        ViewRows(r);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                constants.words[14 + 4 * i + j] = r[i][j];
        constants.Scale(kScaleX, kScaleY, kScaleZ);
        constants.Append(queue);
        instance.As<DrInstance>()->Draw(&queue);
        queue.Sort();
        queue.Execute();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    }
    static int Channel(uint32_t pixel, int i) { return int((pixel >> (24 - 8 * i)) & 0xFF); }

    fstest::TempFolder folder;
    SharedRef root;
    DrRenderQueue queue;
};

}  // namespace

TEST_P(MeshBuildGlTest, GeneratedBoxDrawsLitAndCoversItsProjection) {
    SharedRef data = LoadBox();
    ASSERT_GT(data.As<DtMeshdata>()->primitiveCount, 0u);
    SharedRef mesh(new DrMesh());
    mesh.As<DrMesh>()->BuildFromMeshdata(device, data, DrAssimilationOptions());
    ASSERT_GE(mesh.As<DrMesh>()->geometries.Count(), 1u);
    ASSERT_EQ(mesh.As<DrMesh>()->materials.Count(), mesh.As<DrMesh>()->geometries.Count());
    for (const SharedRef& m : mesh.As<DrMesh>()->materials)
        ASSERT_TRUE(m.As<DrBasicMaterial>()->program);
    EXPECT_EQ(mesh.As<DrMesh>()->bounds.max.x, 0.5f);

    const std::vector<uint32_t> pixels = Draw(mesh);
    // The centre sees the face towards the light: red x (ambient + light).
    const uint32_t centre = pixels[24 * 64 + 32];
    EXPECT_NEAR(Channel(centre, 0), 191, 6);
    EXPECT_LE(Channel(centre, 1), 3);
    EXPECT_LE(Channel(centre, 2), 3);
    for (uint32_t corner : {pixels[0], pixels[63], pixels[47 * 64], pixels[47 * 64 + 63]}) {
        EXPECT_EQ(Channel(corner, 0), 0);
        EXPECT_EQ(Channel(corner, 2), 255);
    }
    size_t covered = 0;
    for (uint32_t p : pixels)
        covered += Channel(p, 2) < 128;
    const double expected = ProjectedArea();
    EXPECT_NEAR(double(covered), expected, expected * 0.02);

    // Written and read back: the same pixels.
    SharedRef out(new GrowableMemoryStream());
    mesh.As<DrMesh>()->Write(out);
    out.As<Stream>()->Seek(0, kSeekStart);
    SharedRef back(new DrMesh());
    ASSERT_TRUE(back.As<DrMesh>()->Read(out));
    EXPECT_EQ(Draw(back), pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_FOR_EACH_DEVICE(MeshBuildGlTest);
