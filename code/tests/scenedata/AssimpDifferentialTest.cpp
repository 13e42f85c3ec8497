// The 3DS and OBJ readers against an independent importer (assimp): the same triangles by
// position, the same material per triangle and the same texture coordinates, on generated models;
// and a 3DS written by assimp's exporter from a generated OBJ reads to the OBJ's triangles.
#if AQUASIM_HAVE_ASSIMP
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "../../tools/modelgen/ModelFiles.h"
#include "SceneDataTestSupport.h"
#include "core/FsHostTree.h"
#include "scene/data/DtMesh3ds.h"
#include "scene/data/DtMeshObj.h"

namespace {

// Compares two mesh readers with assimp by reducing both sides to the same plain triangle list.
// Generated models are written to a temporary folder, loaded through each importer, brought into
// one coordinate frame and turned into sorted text, so neither triangle order nor the starting
// corner matters. Where the two sides may cut a polygon differently, triangle counts and summed
// areas per material are compared instead. A last test sends a model through assimp's exporter and
// undoes the changes of name and frame that this brings.
struct Corner {
    float p[3];
    float t[2];
};

// One triangle in our frame: corners (position, texture coordinate) and the material's name.
struct Triangle {
    Corner c[3];
    std::string material;
};

// Position x, y, z followed by texture coordinates u, v, each as a whole number of 1/10000 steps.
typedef std::array<long, 5> CornerKey;

// Rounding to integers lets corners be compared and ordered exactly despite small float
// differences between importers: 0.25 becomes 2500, and 0.12344 becomes 1234.
CornerKey KeyOf(const Corner& c) {
    CornerKey k;
    for (int i = 0; i < 3; ++i)
        k[i] = std::lround(double(c.p[i]) * 1e4);
    for (int i = 0; i < 2; ++i)
        k[3 + i] = std::lround(double(c.t[i]) * 1e4);
    return k;
}

// A triangle as text that does not depend on which corner comes first (the winding is kept).
std::string Canonical(const Triangle& t, bool withTexcoords) {
    CornerKey keys[3];
    for (int i = 0; i < 3; ++i) {
        keys[i] = KeyOf(t.c[i]);
        // Cleared before the starting corner is picked, so that ignored texture coordinates cannot
        // influence the choice either.
        if (!withTexcoords)
            keys[i][3] = keys[i][4] = 0;
    }
    int first = 0;
    // The arrays compare lexicographically and the smallest corner goes first. With A smallest,
    // the corners B, C, A are written as A, B, C, while the reversed triangle C, B, A is written
    // as A, C, B and so stays distinct.
    for (int i = 1; i < 3; ++i)
        if (keys[i] < keys[first])
            first = i;
    std::string text = t.material;
    for (int i = 0; i < 3; ++i) {
        const CornerKey& k = keys[(first + i) % 3];
        for (long v : k)
            text += " " + std::to_string(v);
        text += " |";
    }
    return text;
}

// Duplicates are kept, so comparing two results also compares how often each triangle occurs.
std::vector<std::string> Sorted(const std::vector<Triangle>& triangles, bool withTexcoords) {
    std::vector<std::string> out;
    for (const Triangle& t : triangles)
        out.push_back(Canonical(t, withTexcoords));
    std::sort(out.begin(), out.end());
    return out;
}

// Expects a validated triangle mesh, with three entries per primitive in the position indices and,
// if present, the texture indices. A mesh without texture coordinates gets zeros, and one without
// material indices gets an empty name.
std::vector<Triangle> OursOf(const DtMeshdata& m) {
    std::vector<Triangle> out;
    for (uint32_t i = 0; i < m.primitiveCount; ++i) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.positions[m.positionIndices[3 * i + k]];
            t.c[k].p[0] = p.x, t.c[k].p[1] = p.y, t.c[k].p[2] = p.z;
            t.c[k].t[0] = t.c[k].t[1] = 0;
            if (!m.texcoordIndices.IsEmpty()) {
                const Vec2& uv = m.texcoords[m.texcoordIndices[3 * i + k]];
                t.c[k].t[0] = uv.x, t.c[k].t[1] = uv.y;
            }
        }
        if (!m.materialIndices.IsEmpty()) {
            const String& name = m.materials[m.materialIndices[i]].name;
            t.material.assign(name.Data(), name.Length());
        }
        out.push_back(t);
    }
    return out;
}

// assimp's triangles brought into our frame: OBJ positions (x, y, z) become (x, -z, y); texture
// coordinates (u, v) become (u, 1 - v).
std::vector<Triangle> TheirsOf(const aiScene* scene, bool objFrame) {
    std::vector<Triangle> out;
    for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
        const aiMesh* mesh = scene->mMeshes[mi];
        aiString name;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulating leaves points and lines as they are, so faces of other sizes can still
            // turn up here; only triangles have a counterpart on our side.
            if (face.mNumIndices != 3)
                continue;
            Triangle t;
            t.material = name.C_Str();
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = mesh->mVertices[face.mIndices[k]];
                // The file position (1, 2, 3) becomes (1, -3, 2). This is a rotation, so the
                // winding is unchanged.
                if (objFrame)
                    t.c[k].p[0] = v.x, t.c[k].p[1] = -v.z, t.c[k].p[2] = v.y;
                else
                    t.c[k].p[0] = v.x, t.c[k].p[1] = v.y, t.c[k].p[2] = v.z;
                t.c[k].t[0] = t.c[k].t[1] = 0;
                if (mesh->HasTextureCoords(0)) {
                    const aiVector3D& uv = mesh->mTextureCoords[0][face.mIndices[k]];
                    t.c[k].t[0] = uv.x;
                    t.c[k].t[1] = 1.0f - uv.y;
                }
            }
            out.push_back(t);
        }
    }
    return out;
}

// Per material: the triangle count and the summed vector area, which every triangulation of the
// same polygons shares.
std::map<std::string, std::array<double, 4>> AreasOf(const std::vector<Triangle>& triangles) {
    // Slot 0 counts triangles and slots 1 to 3 sum the edge cross products, each twice the
    // triangle's vector area; both sides carry that factor. A unit square in the xy plane gives a
    // count of 2 and the sum (0, 0, 2) whichever diagonal splits it.
    std::map<std::string, std::array<double, 4>> out;
    for (const Triangle& t : triangles) {
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = double(t.c[1].p[i]) - t.c[0].p[i];
            e2[i] = double(t.c[2].p[i]) - t.c[0].p[i];
        }
        std::array<double, 4>& a = out[t.material];
        a[0] += 1;
        a[1] += e1[1] * e2[2] - e1[2] * e2[1];
        a[2] += e1[2] * e2[0] - e1[0] * e2[2];
        a[3] += e1[0] * e2[1] - e1[1] * e2[0];
    }
    return out;
}

// Equal map sizes plus finding each of our names on the other side means that the material sets
// match. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectSameAreas(const std::vector<Triangle>& ours, const std::vector<Triangle>& theirs) {
    auto a = AreasOf(ours), b = AreasOf(theirs);
    ASSERT_EQ(a.size(), b.size());
    for (auto& entry : a) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(b.count(entry.first));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(entry.second[i], b[entry.first][i], 1e-4);
    }
}

// A temporary folder that lasts as long as the object. The destructor deletes only the names
// listed in files, and rmdir removes only an empty directory, so a file created here by other
// means has to be added to that list.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/aquasim-assimp-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why name is a writable array and
        // not a pointer to a literal.
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~Folder() {
        for (const std::string& f : files)
            unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFileBytes(path + "/" + name, bytes);
        files.push_back(name);
        return path + "/" + name;
    }
    std::string Write(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string path;
    std::vector<std::string> files;
};

struct Shape {
    const char* name;
    modelgen::Model model;
    bool polygonsBeyondQuads;  // fans and other triangulations differ; compare areas then
};

std::vector<Shape> Shapes() {
    return {{"box", modelgen::MakeBox(), false},
            {"sphere", modelgen::MakeSphere(6, 9), false},
            {"fish", modelgen::MakeFish(), true}};
}

TEST(AssimpDifferential, ObjFilesGiveTheSameTriangles) {
    TextureRegistryScope textures;
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        std::string base = shape.name;
        // The material file is stored under the very name that WriteObj puts into the OBJ, and
        // before either importer opens it.
        folder.Write(base + ".mtl", modelgen::WriteMtl(shape.model));
        std::string obj = folder.Write(base + ".obj", modelgen::WriteObj(shape.model, base + ".mtl"));
        DtMeshObj ours;
        // The tree is rooted at the temporary folder, so our reader gets a path such as
        // "/box.obj", while assimp is given the full host path.
        ASSERT_TRUE(ours.LoadFile(SharedRef(new FsHostTree(String((folder.path + "/").c_str()))),
                                  String(("/" + base + ".obj").c_str())));
        ASSERT_TRUE(ours.Validate());
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(obj, aiProcess_Triangulate);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        std::vector<Triangle> mine = OursOf(ours), theirs = TheirsOf(scene, true);
        // Checking against the model's own count catches triangles that both importers would drop
        // alike.
        EXPECT_EQ(mine.size(), shape.model.TriangleCount());
        EXPECT_EQ(mine.size(), theirs.size());
        if (shape.polygonsBeyondQuads)
            ExpectSameAreas(mine, theirs);
        else
            EXPECT_EQ(Sorted(mine, true), Sorted(theirs, true));
    }
}

TEST(AssimpDifferential, ThreeDsFilesGiveTheSameTriangles) {
    TextureRegistryScope textures;
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        std::vector<uint8_t> bytes = modelgen::Write3ds(shape.model);
        std::string file = folder.Write(std::string(shape.name) + ".3ds", bytes);
        DtMesh3ds ours;
        ASSERT_TRUE(ours.Read(StreamOver(bytes)));
        ASSERT_TRUE(ours.Validate());
        Assimp::Importer importer;
        // No post-processing is requested, since 3DS faces are triangles already. Both readers see
        // the same bytes, ours from memory and assimp's from the file.
        const aiScene* scene = importer.ReadFile(file, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        std::vector<Triangle> mine = OursOf(ours), theirs = TheirsOf(scene, false);
        EXPECT_EQ(mine.size(), theirs.size());
        // Our writer fans the polygons itself, so the triangles are the same ones here.
        EXPECT_EQ(Sorted(mine, true), Sorted(theirs, true));
    }
}

TEST(AssimpDifferential, ThreeDsWrittenByAssimpReadsToTheObjTriangles) {
    TextureRegistryScope textures;
    for (const Shape& shape : Shapes()) {
        // The exported file holds assimp's triangulation and the OBJ side holds ours, so an exact
        // comparison needs shapes that both cut the same way.
        if (shape.polygonsBeyondQuads)
            continue;
        SCOPED_TRACE(shape.name);
        Folder folder;
        std::string base = shape.name;
        folder.Write(base + ".mtl", modelgen::WriteMtl(shape.model));
        std::string obj = folder.Write(base + ".obj", modelgen::WriteObj(shape.model, base + ".mtl"));
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(obj, aiProcess_Triangulate);
        ASSERT_NE(scene, nullptr);
        Assimp::Exporter exporter;
        std::string exported = folder.path + "/" + base + "_assimp.3ds";
        // The exporter creates this file itself. Listing it before the export lets the folder
        // clean it up even when the assertion below ends the test.
        folder.files.push_back(base + "_assimp.3ds");
        ASSERT_EQ(exporter.Export(scene, "3ds", exported), aiReturn_SUCCESS) << exporter.GetErrorString();

        DtMesh3ds fromAssimp;
        SharedRef fs(new FsHostTree(String((folder.path + "/").c_str())));
        ASSERT_TRUE(fromAssimp.LoadFile(fs, String(("/" + base + "_assimp.3ds").c_str())));
        ASSERT_TRUE(fromAssimp.Validate());
        DtMeshObj fromObj;
        ASSERT_TRUE(fromObj.LoadFile(fs, String(("/" + base + ".obj").c_str())));
        std::vector<Triangle> a = OursOf(fromAssimp), b = OursOf(fromObj);
        ASSERT_EQ(a.size(), b.size());
        // assimp's exporter numbers its material names ("wood_1"): compare the names before it.
        for (Triangle& t : a) {
            // Only a last underscore followed by nothing but digits is cut: "wood_1" becomes
            // "wood", "red_oak" stays whole, and "a_2_1" loses just its final "_1".
            size_t cut = t.material.rfind('_');
            if (cut != std::string::npos && t.material.find_first_not_of("0123456789", cut + 1) == std::string::npos)
                t.material.resize(cut);
        }
        // assimp's exporter writes the file's own frame: bring the OBJ triangles back to it.
        for (Triangle& t : b)
            for (Corner& c : t.c) {
                // Both values are saved first because p[1] is overwritten before p[2] is computed.
                // Our (1, -3, 2) goes back to the file's (1, 2, 3).
                float y = c.p[1], z = c.p[2];
                c.p[1] = z;
                c.p[2] = -y;
            }
        EXPECT_EQ(Sorted(a, true), Sorted(b, true));
    }
}

}  // namespace
#endif
