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

#if AQUASIM_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace {

// A triangle's corner positions as rounded text from the smallest corner on (winding kept).
std::string PositionKey(const float (&p)[3][3]) {
    std::string corners[3];
    for (int k = 0; k < 3; ++k) {
        char text[96];
        std::snprintf(text, sizeof text, "%ld %ld %ld", std::lround(p[k][0] * 1e4), std::lround(p[k][1] * 1e4),
                      std::lround(p[k][2] * 1e4));
        corners[k] = text;
    }
    int first = 0;
    for (int k = 1; k < 3; ++k)
        if (corners[k] < corners[first])
            first = k;
    return corners[first] + " | " + corners[(first + 1) % 3] + " | " + corners[(first + 2) % 3];
}

std::vector<std::string> OurPositions(const DtScenedata& scene) {
    std::vector<std::string> out;
    for (const SharedRef& ref : scene.meshes) {
        const DtMeshdata& m = *ref.As<DtMeshdata>();
        for (uint32_t i = 0; m.primitiveType == kPrimitive_Triangles && i < m.primitiveCount; ++i) {
            float p[3][3];
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = m.positions[m.positionIndices[3 * i + k]];
                p[k][0] = v.x, p[k][1] = v.y, p[k][2] = v.z;
            }
            out.push_back(PositionKey(p));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// assimp's triangles in our frame: its Y-up (x, y, z) becomes (x, -z, y).
std::vector<std::string> TheirPositions(const aiScene* scene) {
    std::vector<std::string> out;
    for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
        const aiMesh* mesh = scene->mMeshes[mi];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            float p[3][3];
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = mesh->mVertices[face.mIndices[k]];
                p[k][0] = v.x, p[k][1] = -v.z, p[k][2] = v.y;
            }
            out.push_back(PositionKey(p));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ModelgenDaeAssimpTest, ColladaWrittenByAssimpReadsToTheObjTriangles) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        folder.Write("m.mtl", modelgen::WriteMtl(shape.model));
        folder.Write("m.obj", modelgen::WriteObj(shape.model, "m.mtl"));
        Assimp::Importer importer;
        const aiScene* imported = importer.ReadFile(folder.path + "/m.obj", aiProcess_Triangulate);
        ASSERT_NE(imported, nullptr);
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(imported, "collada");
        ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
        std::string document(static_cast<const char*>(blob->data), blob->size);

        SharedRef sceneRef(new DtSceneDae);
        DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
        ASSERT_TRUE(scene.Load(StreamOf(document)));
        EXPECT_TRUE(scene.Validate());
        DtMeshObj obj;
        ASSERT_TRUE(obj.LoadFile(SharedRef(new FsHostTree(String((folder.path + "/").c_str()))), String("/m.obj")));
        SharedRef objScene(new DtScenedata);
        objScene.As<DtScenedata>()->meshes.Append(SharedRef(new DtMeshdata(obj)));
        // assimp triangulates the fish's concave fins its own way; the other shapes have quads at most.
        if (std::string(shape.name) == "fish")
            EXPECT_EQ(OurPositions(scene).size(), OurPositions(*objScene.As<DtScenedata>()).size());
        else
            EXPECT_EQ(OurPositions(scene), OurPositions(*objScene.As<DtScenedata>()));
    }
}

// The world matrix of an assimp node: its parents' transformations down to it.
aiMatrix4x4 WorldOf(const aiNode* node) {
    aiMatrix4x4 m;
    for (; node; node = node->mParent)
        m = node->mTransformation * m;
    return m;
}

const aiNode* FindNamed(const aiNode* node, const std::string& name) {
    if (name == node->mName.C_Str())
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = FindNamed(node->mChildren[i], name))
            return found;
    return nullptr;
}

unsigned CountBelow(const aiNode* node, const char* except) {
    unsigned n = 0;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (std::string(node->mChildren[i]->mName.C_Str()) != except)
            n += 1 + CountBelow(node->mChildren[i], except);
    return n;
}

TEST(ModelgenDaeAssimpTest, NodesAndTrianglesAgreeWithAssimp) {
    for (const Shape& shape : Shapes()) {
        for (const char* form : {"triangles", "polylist", "polygons"}) {
            SCOPED_TRACE(std::string(shape.name) + " " + form);
            modelgen::DaeOptions options;
            options.primitives = form;
            options.skewAndLookat = false;  // assimp's reader asserts on them
            const std::string document = modelgen::WriteDae(shape.model, options);
            Assimp::Importer importer;
            const aiScene* theirs = importer.ReadFileFromMemory(document.data(), document.size(),
                                                                aiProcess_Triangulate, "dae");
            ASSERT_NE(theirs, nullptr) << importer.GetErrorString();
            SharedRef sceneRef(new DtSceneDae);
            DtSceneDae& ours = *sceneRef.As<DtSceneDae>();
            ASSERT_TRUE(ours.Load(StreamOf(document)));
            // assimp cuts the fish's concave fins its own way when they come as polygons.
            if (std::string(shape.name) == "fish" && std::string(form) != "triangles")
                EXPECT_EQ(OurPositions(ours).size(), TheirPositions(theirs).size());
            else
                EXPECT_EQ(OurPositions(ours), TheirPositions(theirs));

            // The visible scene's nodes (the library node "shared" is instanced by assimp as a copy).
            const DtSceneSubscene& visible = ours.subscenes[ours.visibleSubscene];
            EXPECT_EQ(visible.nodeCount, CountBelow(theirs->mRootNode, "shared"));
            for (uint32_t i = visible.firstNode; i < visible.firstNode + visible.nodeCount; ++i) {
                const char* name = ours.GetNodeAttribute(i, "name");
                ASSERT_NE(name, nullptr);
                const aiNode* node = FindNamed(theirs->mRootNode, name);
                ASSERT_NE(node, nullptr) << name;
                // Ours is in the Z-up frame: C x world x C^-1 with C (x, y, z) -> (x, -z, y).
                aiMatrix4x4 w = WorldOf(node);
                const Mat34 m = ours.GetNodeMatrix(i);
                const float c[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
                for (int r = 0; r < 3; ++r) {
                    for (int col = 0; col < 3; ++col) {
                        double expected = 0;
                        for (int a = 0; a < 3; ++a)
                            for (int b = 0; b < 3; ++b)
                                expected += c[r][a] * w[a][b] * c[col][b];
                        EXPECT_NEAR(m.linear.At(r, col), expected, 1e-4) << name << " " << r << "," << col;
                    }
                    double t = 0;
                    for (int a = 0; a < 3; ++a)
                        t += c[r][a] * w[a][3];
                    EXPECT_NEAR((&m.translation.x)[r], t, 1e-4) << name << " translation " << r;
                }
            }
        }
    }
}

}  // namespace
#endif
