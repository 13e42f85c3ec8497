// modelgen's COLLADA documents through the reader: every primitive form and up axis, the box, and
// the same shapes read from OBJ and from COLLADA giving the same triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "ColladaTestSupport.h"
#include "core/FsHostTree.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshObj.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/collada/DtSceneDae.h"

using colladatest::StreamOf;

namespace {

// Triangles as sorted texts of rounded corner positions and texture coordinates, with the
// material's name; the winding is kept (the text starts at the smallest corner).
std::vector<std::string> TrianglesOf(const DtMeshdata& m) {
    std::vector<std::string> out;
    if (m.primitiveType != kPrimitive_Triangles)
        return out;
    for (uint32_t i = 0; i < m.primitiveCount; ++i) {
        std::string corners[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.positions[m.positionIndices[3 * i + k]];
            char text[128];
            float u = 0, v = 0;
            if (!m.texcoordIndices.IsEmpty()) {
                u = m.texcoords[m.texcoordIndices[3 * i + k]].x;
                v = m.texcoords[m.texcoordIndices[3 * i + k]].y;
            }
            std::snprintf(text, sizeof text, "%ld %ld %ld %ld %ld", std::lround(p.x * 1e4), std::lround(p.y * 1e4),
                          std::lround(p.z * 1e4), std::lround(u * 1e4), std::lround(v * 1e4));
            corners[k] = text;
        }
        int first = 0;
        for (int k = 1; k < 3; ++k)
            if (corners[k] < corners[first])
                first = k;
        const String& name = m.materials[m.materialIndices[i]].name;
        std::string t(name.Data(), name.Length());
        for (int k = 0; k < 3; ++k)
            t += " | " + corners[(first + k) % 3];
        out.push_back(t);
    }
    return out;
}

std::vector<std::string> TrianglesOf(const DtScenedata& scene) {
    std::vector<std::string> out;
    for (const SharedRef& mesh : scene.meshes) {
        std::vector<std::string> t = TrianglesOf(*mesh.As<DtMeshdata>());
        out.insert(out.end(), t.begin(), t.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Shape {
    const char* name;
    modelgen::Model model;
};

std::vector<Shape> Shapes() {
    return {{"box", modelgen::MakeBox()}, {"sphere", modelgen::MakeSphere(6, 9)}, {"fish", modelgen::MakeFish()}};
}

TEST(ModelgenDaeTest, EveryFormAndAxisLoadsAndValidates) {
    for (const Shape& shape : Shapes()) {
        uint32_t edges = 0;
        for (const modelgen::Object& o : shape.model.objects)
            for (const modelgen::Face& f : o.faces)
                edges += uint32_t(f.corners.size());
        for (const char* form : {"triangles", "polylist", "polygons", "lines"}) {
            for (char axis : {'X', 'Y', 'Z'}) {
                SCOPED_TRACE(std::string(shape.name) + " " + form + " " + axis);
                modelgen::DaeOptions options;
                options.primitives = form;
                options.upAxis = axis;
                options.meter = 0.25f;
                SharedRef sceneRef(new DtSceneDae);
                DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
                ASSERT_TRUE(scene.Load(StreamOf(modelgen::WriteDae(shape.model, options))));
                EXPECT_TRUE(scene.Validate());
                EXPECT_EQ(scene.meshes.Count(), shape.model.objects.size());
                uint32_t triangles = 0, lines = 0;
                for (const SharedRef& ref : scene.meshes) {
                    const DtMeshdata& m = *ref.As<DtMeshdata>();
                    (m.primitiveType == kPrimitive_Lines ? lines : triangles) += m.primitiveCount;
                }
                if (std::string(form) == "lines")
                    EXPECT_EQ(lines, edges);
                else
                    EXPECT_EQ(triangles, shape.model.TriangleCount());
                EXPECT_EQ(scene.nodes.Count(), 5u);
                EXPECT_EQ(scene.transforms.Count(), 9u) << "all six kinds";
                EXPECT_EQ(scene.unit, 0.25f);
                EXPECT_EQ(scene.visibleSubscene, 1u);
                EXPECT_EQ(scene.instances.Count(), shape.model.objects.size() + 2);
            }
        }
    }
}

TEST(ModelgenDaeTest, BoxHasTwelveTriangles) {
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    ASSERT_TRUE(scene.Load(StreamOf(modelgen::WriteDae(modelgen::MakeBox(), modelgen::DaeOptions()))));
    ASSERT_EQ(scene.meshes.Count(), 1u);
    EXPECT_EQ(scene.meshes[0].As<DtMeshdata>()->primitiveCount, 12u);
    EXPECT_EQ(scene.meshes[0].As<DtMeshdata>()->materials.Count(), 2u);
}

// A folder on disk for the OBJ reader's LoadFile.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/aquasim-dae-XXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~Folder() {
        for (const std::string& f : files)
            unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    void Write(const std::string& name, const std::string& text) {
        FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        files.push_back(name);
    }
    std::string path;
    std::vector<std::string> files;
};

TEST(ModelgenDaeTest, SameShapeFromObjAndCollada) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        folder.Write("m.mtl", modelgen::WriteMtl(shape.model));
        folder.Write("m.obj", modelgen::WriteObj(shape.model, "m.mtl"));
        DtMeshObj obj;
        ASSERT_TRUE(obj.LoadFile(SharedRef(new FsHostTree(String((folder.path + "/").c_str()))), String("/m.obj")));
        ASSERT_TRUE(obj.Validate());
        std::vector<std::string> fromObj = TrianglesOf(obj);
        std::sort(fromObj.begin(), fromObj.end());
        for (const char* form : {"triangles", "polylist", "polygons"}) {
            modelgen::DaeOptions options;
            options.primitives = form;
            SharedRef sceneRef(new DtSceneDae);
            DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
            ASSERT_TRUE(scene.Load(StreamOf(modelgen::WriteDae(shape.model, options)))) << form;
            EXPECT_EQ(TrianglesOf(scene), fromObj) << form << ": both map Y-up files the same way";
        }
    }
}

}  // namespace
