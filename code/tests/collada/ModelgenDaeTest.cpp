// modelgen's COLLADA documents through the reader: every primitive form and up axis, the box, and
// the same shapes read from OBJ and from COLLADA giving the same triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "../../tools/modelgen/DaeModelFile.h"
#include "../../tools/modelgen/ModelFiles.h"
#include "../support/ScratchFolder.h"
#include "ColladaTestSupport.h"
#include "core/FsHostTree.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshObj.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"
#include "core/MemoryStream.h"
#include "scene/data/collada/DtSceneDae.h"

using colladatest::StreamOf;

namespace {

// Triangles as sorted texts of rounded corner positions and texture coordinates, with the
// material's name; the winding is kept (the text starts at the smallest corner).
std::vector<std::string> TrianglesOf(const DtMeshdata& m) {
    // Entries come out in primitive order, unsorted; comparing two meshes is up to the caller, who
    // sorts. A mesh of lines gives an empty list.
    std::vector<std::string> out;
    if (m.primitiveType != kPrimitive_Triangles)
        return out;
    for (uint32_t i = 0; i < m.primitiveCount; ++i) {
        std::string corners[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.positions[m.positionIndices[3 * i + k]];
            char text[128];
            float u = 0, v = 0;
            // Without texture coordinates both values stay 0, so such a triangle equals one whose
            // coordinates are all (0, 0).
            if (!m.texcoordIndices.IsEmpty()) {
                u = m.texcoords[m.texcoordIndices[3 * i + k]].x;
                v = m.texcoords[m.texcoordIndices[3 * i + k]].y;
            }
            // Scaling by 10000 before rounding compares to four decimals, so 0.25 becomes 2500 and
            // small float differences between two readers vanish. Rounding to an integer also
            // makes -0 and 0 the same text.
            std::snprintf(text, sizeof text, "%ld %ld %ld %ld %ld", std::lround(p.x * 1e4), std::lround(p.y * 1e4),
                          std::lround(p.z * 1e4), std::lround(u * 1e4), std::lround(v * 1e4));
            corners[k] = text;
        }
        // Rotates the triangle to a fixed start without mirroring it: B C A and C A B both become
        // A B C, while the reversed A C B stays different. A reader that flips the winding is
        // therefore caught.
        int first = 0;
        for (int k = 1; k < 3; ++k)
            if (corners[k] < corners[first])
                first = k;
        // The material is looked up per triangle and compared by name, because two readers may
        // number the same materials differently.
        const String& name = m.materials[m.materialIndices[i]].name;
        std::string t(name.Data(), name.Length());
        for (int k = 0; k < 3; ++k)
            t += " | " + corners[(first + k) % 3];
        out.push_back(t);
    }
    return out;
}

// Gathers the triangles of all meshes and sorts them, so neither the order of meshes nor how
// triangles are divided among them matters. Repeated triangles stay in the list, so their number
// is compared too.
std::vector<std::string> TrianglesOf(const DtScenedata& scene) {
    std::vector<std::string> out;
    for (const SharedRef& mesh : scene.meshes) {
        std::vector<std::string> t = TrianglesOf(*mesh.As<DtMeshdata>());
        out.insert(out.end(), t.begin(), t.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A model with the name that SCOPED_TRACE and the fish exceptions use.
struct Shape {
    const char* name;
    modelgen::Model model;
};

// Builds the models anew for each call, so tests share no state. The fish is the shape with
// concave polygons, which matters where another library triangulates.
std::vector<Shape> Shapes() {
    return {{"box", modelgen::MakeBox()}, {"sphere", modelgen::MakeSphere(6, 9)}, {"fish", modelgen::MakeFish()}};
}

TEST(ModelgenDaeTest, EveryFormAndAxisLoadsAndValidates) {
    for (const Shape& shape : Shapes()) {
        // A face with n corners has n edges, and an edge shared by two faces counts twice: two
        // neighbouring quads give 8. This is the number of lines expected from the "lines" form
        // below.
        uint32_t edges = 0;
        for (const modelgen::Object& o : shape.model.objects)
            for (const modelgen::Face& f : o.faces)
                edges += uint32_t(f.corners.size());
        // Four forms times three axes make 12 documents per shape. The checks after loading are
        // the same for them all except for the primitive count.
        for (const char* form : {"triangles", "polylist", "polygons", "lines"}) {
            for (char axis : {'X', 'Y', 'Z'}) {
                SCOPED_TRACE(std::string(shape.name) + " " + form + " " + axis);
                modelgen::DaeOptions options;
                options.primitives = form;
                options.upAxis = axis;
                // 0.25 is exact in binary, so the unit can be compared with EXPECT_EQ after its
                // way through text.
                options.meter = 0.25f;
                SharedRef sceneRef(new DtSceneDae);
                DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
                ASSERT_TRUE(scene.Load(StreamOf(modelgen::WriteDae(shape.model, options))));
                EXPECT_TRUE(scene.Validate());
                EXPECT_EQ(scene.meshes.Count(), shape.model.objects.size());
                // Counts are summed per primitive type over all meshes, so a mesh that came out as
                // the wrong type lowers the total that is checked.
                uint32_t triangles = 0, lines = 0;
                for (const SharedRef& ref : scene.meshes) {
                    const DtMeshdata& m = *ref.As<DtMeshdata>();
                    (m.primitiveType == kPrimitive_Lines ? lines : triangles) += m.primitiveCount;
                }
                if (std::string(form) == "lines")
                    EXPECT_EQ(lines, edges);
                else
                    EXPECT_EQ(triangles, shape.model.TriangleCount());
                // The node and transform counts do not depend on the shape: they come from the
                // scene that WriteDae puts around the model.
                EXPECT_EQ(scene.nodes.Count(), 5u);
                EXPECT_EQ(scene.transforms.Count(), 9u) << "all six kinds";
                EXPECT_EQ(scene.unit, 0.25f);
                EXPECT_EQ(scene.visibleSubscene, 1u);
                // One instance per object and two more, so the box with its single object has 3.
                EXPECT_EQ(scene.instances.Count(), shape.model.objects.size() + 2);
            }
        }
    }
}

// Checks known numbers instead of values derived from the model: six sides of two triangles, and
// two materials in the one mesh. An error shared by the model's own count and the reader would
// show here.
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
    // path is initialised from scratch, which works because members are initialised in the order
    // of their declaration; scratch has to stay declared first.
    Folder() : scratch(new ScratchFolder("aquasim-dae-")), path(scratch->Path()) {}
    void Write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte on any platform. If the file cannot be opened,
        // nothing is written and no error is raised here.
        FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    // Owns the scratch folder for as long as this object lives, so a Folder has to outlive the
    // reading of its files.
    std::unique_ptr<ScratchFolder> scratch;
    std::string path;
};

// The two readers share the model but not the file format, so equal triangle lists check
// positions, winding, texture coordinates and material names of both at once.
TEST(ModelgenDaeTest, SameShapeFromObjAndCollada) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        // The material file's name has to be the one passed to WriteObj, which refers to it.
        folder.Write("m.mtl", modelgen::WriteMtl(shape.model));
        folder.Write("m.obj", modelgen::WriteObj(shape.model, "m.mtl"));
        DtMeshObj obj;
        // The tree is opened on the scratch folder, so the path names the file relative to that
        // folder.
        ASSERT_TRUE(obj.LoadFile(SharedRef(new FsHostTree(String((folder.path + "/").c_str()))), String("/m.obj")));
        ASSERT_TRUE(obj.Validate());
        std::vector<std::string> fromObj = TrianglesOf(obj);
        // The mesh overload of TrianglesOf does not sort, while the scene overload used below
        // does; without this the lists would differ in order alone.
        std::sort(fromObj.begin(), fromObj.end());
        // The "lines" form is left out because TrianglesOf returns nothing for meshes of lines.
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

TEST(ModelgenDaeTest, SkinsMorphsAndAnimationsLoadValidateAndSurviveTheNativeFile) {
    // Which optional parts WriteDae adds to the document. The expected counts below are derived
    // from these three flags.
    struct Variant {
        const char* name;
        bool skin, morph, anim;
    };
    // The last row has skin and morph together, the case in which the skin takes the morph as its
    // source instead of the mesh directly.
    const Variant variants[] = {{"skin", true, false, false},
                                {"morph", false, true, false},
                                {"anim", false, false, true},
                                {"skin anim", true, false, true},
                                {"skin on morph, anim", true, true, true}};
    for (const Shape& shape : Shapes()) {
        for (const Variant& v : variants) {
            for (char axis : {'Y', 'Z'}) {
                SCOPED_TRACE(std::string(shape.name) + " " + v.name + " " + axis);
                modelgen::DaeOptions options;
                options.upAxis = axis;
                options.skin = v.skin;
                options.morph = v.morph;
                options.anim = v.anim;
                options.keys = 5;
                SharedRef sceneRef(new DtSceneDae);
                DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
                // The capture starts before Load so that it sees the reader's messages.
                colladatest::LogCapture log;
                ASSERT_TRUE(scene.Load(StreamOf(modelgen::WriteDae(shape.model, options))));
                // The fish may produce a message, the other shapes may not. The text after the
                // check is evaluated only when the check fails, and then there is a first line to
                // index. Comparing with a std::string compares the characters, not the pointers.
                EXPECT_TRUE(log.Lines().empty() || shape.name == std::string("fish")) << log.Lines()[0].second;
                ASSERT_TRUE(scene.Validate());

                // Effects: one material per model material, textures through newparam and by id.
                ASSERT_EQ(scene.materials.Count(), shape.model.materials.size());
                for (uint32_t i = 0; i < scene.materials.Count(); ++i) {
                    const modelgen::Material& source = shape.model.materials[i];
                    const DtMaterialRecord& m = scene.materials[i];
                    EXPECT_EQ(std::string(m.name.CStr()), source.name + "-fx");
                    // The writer puts textures under "maps/", so "a.png" is expected as
                    // "maps/a.png". A material without a texture must keep an empty path, not the
                    // bare folder name.
                    const std::string path = source.texture.empty() ? "" : "maps/" + source.texture;
                    EXPECT_EQ(std::string(m.slots[kMaterialSlot_Diffuse].path.CStr()), path) << source.name;
                    EXPECT_EQ(std::string(m.slots[kMaterialSlot_Specular].path.CStr()), path) << source.name;
                }
                // Every instance binds every material its mesh uses.
                ASSERT_EQ(scene.bindingRanges.Count(), 2 * scene.instances.Count());
                const uint32_t root = scene.FindNodeById("root");
                ASSERT_NE(root, kSceneNone);
                // The even entry for a node is the index of its first instance. The instance is
                // itself a pair: a kind, and an index whose meaning depends on that kind.
                const IndexPair rootInstance = scene.instances[scene.nodeInstanceRanges[2 * root]];
                // Finds the mesh behind the instance. For a skin that takes one more step through
                // baseMeshIndex; for a mesh the second value is the index already.
                const uint32_t first = rootInstance.first == kInstance_Skin
                                           ? uint32_t(scene.skins[0].As<DtSkinController>()->baseMeshIndex)
                                           : rootInstance.second;
                // With a morph at the root and no skin, the value computed above is not known to
                // be a mesh index, so the binding count is left unchecked.
                if (rootInstance.first == kInstance_Mesh || v.skin) {
                    EXPECT_EQ(scene.bindingRanges[2 * scene.nodeInstanceRanges[2 * root] + 1],
                              scene.meshes[first].As<DtMeshdata>()->materials.Count());
                }

                EXPECT_EQ(scene.skins.Count(), v.skin ? 1u : 0u);
                EXPECT_EQ(scene.morphs.Count(), v.morph ? 1u : 0u);
                // An animated document gives one animation without a skin and four with one.
                // Variants without animation must give none.
                EXPECT_EQ(scene.animations.Count(), v.anim ? (v.skin ? 4u : 1u) : 0u);
                if (v.skin) {
                    const DtSkinController& skin = *scene.skins[0].As<DtSkinController>();
                    // Two numbers per joint name record make 6 for three joints, which agrees with
                    // the three inverse bind matrices.
                    EXPECT_EQ(skin.jointNameRecords.Count(), 6u);
                    EXPECT_EQ(skin.inverseBindMatrices.Count(), 3u);
                    // The ranges are pairs as well, so half their number must equal the vertex
                    // count of the skinned object, which is the first one of the model.
                    EXPECT_EQ(skin.weightRanges.Count() / 2, shape.model.objects[0].positions.size());
                    EXPECT_EQ(skin.baseMeshIndex, 0);
                    EXPECT_EQ(bool(skin.further), v.morph) << "the skin deforms the morph";
                    EXPECT_EQ(rootInstance.first, kInstance_Skin);
                }
                for (const DtSceneAnimation& a : scene.animations) {
                    // Entries with control kind 0 have no target to check here and are passed
                    // over.
                    if (a.controlKind == 0)
                        continue;
                    EXPECT_EQ(a.keyCount, 5u);
                    const std::string target = scene.Text(a.target);
                    // A target such as "a/b.ANGLE" is cut to "a/b", since ResolveTransform is
                    // given the transform without its component. Without a dot, find returns npos
                    // and the whole text is kept.
                    const std::string path = target.substr(0, target.find('.'));  // the selector cut off
                    EXPECT_NE(scene.ResolveTransform(StringView(path.c_str())), kSceneNone) << target;
                }

                // The second half of the test writes the loaded scene in the native format and
                // reads it with the base class, so the result cannot depend on anything that
                // exists only in DtSceneDae.
                GrowableMemoryStream* out = new GrowableMemoryStream;
                SharedRef outRef(out);
                scene.Write(outRef);
                SharedRef backRef(new DtScenedata);
                DtScenedata& back = *backRef.As<DtScenedata>();
                // The bytes are copied into a new stream, which starts at the beginning; the
                // written one stands at its end.
                ASSERT_TRUE(back.Read(StreamOf(std::string(out->Bytes().begin(), out->Bytes().end()))));
                ASSERT_TRUE(back.Validate());
                ASSERT_EQ(back.skins.Count(), scene.skins.Count());
                for (const SharedRef& ref : back.skins) {
                    const DtSkinController& skin = *ref.As<DtSkinController>();
                    // Compares object identity, not content: after reading, a skin has to point to
                    // the very mesh that the scene holds under baseMeshIndex, not to a second copy
                    // of it.
                    EXPECT_EQ(skin.baseMesh.Get(), back.meshes[uint32_t(skin.baseMeshIndex)].Get()) << "relinked";
                }
                EXPECT_EQ(back.animations.Count(), scene.animations.Count());
                EXPECT_EQ(back.materials.Count(), scene.materials.Count());
            }
        }
    }
}

}  // namespace

#if AQUASIM_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <map>
#include <set>

#include "image/SrgbTransfer.h"

namespace {

// A triangle's corner positions as rounded text from the smallest corner on (winding kept).
std::string PositionKey(const float (&p)[3][3]) {
    // The same rounding and rotation as in TrianglesOf, without texture coordinates and materials,
    // so that triangles from assimp's structures can be compared by geometry alone.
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
        // The type check stands in the loop condition, so a mesh of lines adds nothing.
        for (uint32_t i = 0; m.primitiveType == kPrimitive_Triangles && i < m.primitiveCount; ++i) {
            float p[3][3];
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = m.positions[m.positionIndices[3 * i + k]];
                p[k][0] = v.x, p[k][1] = v.y, p[k][2] = v.z;
            }
            out.push_back(PositionKey(p));
        }
    }
    // Sorted because the two libraries may order meshes and triangles differently.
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
            // Triangulation leaves points and lines as they are, so faces with another number of
            // corners can still occur.
            if (face.mNumIndices != 3)
                continue;
            float p[3][3];
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = mesh->mVertices[face.mIndices[k]];
                // The point (1, 2, 3) becomes (1, -3, 2). This is a rotation about x, not a
                // mirroring, so the winding stays comparable.
                p[k][0] = v.x, p[k][1] = -v.z, p[k][2] = v.y;
            }
            out.push_back(PositionKey(p));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Takes the model through a foreign writer: our OBJ text is read by assimp, exported by it as
// COLLADA and loaded by our reader. The reference is the same OBJ file read by our OBJ reader, so
// differences point to COLLADA as another program writes it.
TEST(ModelgenDaeAssimpTest, ColladaWrittenByAssimpReadsToTheObjTriangles) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Folder folder;
        folder.Write("m.mtl", modelgen::WriteMtl(shape.model));
        folder.Write("m.obj", modelgen::WriteObj(shape.model, "m.mtl"));
        // The importer owns the scene it returns, so it has to stay alive until the export is
        // done.
        Assimp::Importer importer;
        const aiScene* imported = importer.ReadFile(folder.path + "/m.obj", aiProcess_Triangulate);
        ASSERT_NE(imported, nullptr);
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(imported, "collada");
        ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
        // The blob belongs to the exporter and is not a terminated string, so its bytes are copied
        // by size.
        std::string document(static_cast<const char*>(blob->data), blob->size);

        SharedRef sceneRef(new DtSceneDae);
        DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
        ASSERT_TRUE(scene.Load(StreamOf(document)));
        EXPECT_TRUE(scene.Validate());
        DtMeshObj obj;
        ASSERT_TRUE(obj.LoadFile(SharedRef(new FsHostTree(String((folder.path + "/").c_str()))), String("/m.obj")));
        // Wraps a copy of the OBJ mesh in a scene, so that OurPositions can treat both sides
        // alike.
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
    // Starts from the identity and multiplies each parent from the left on the way up: for root R,
    // child P and node N the result is R * P * N. Multiplying from the right would apply the
    // transformations in the wrong order.
    aiMatrix4x4 m;
    for (; node; node = node->mParent)
        m = node->mTransformation * m;
    return m;
}

// Depth-first search that includes the start node and returns the first match, or null if no node
// has the name.
const aiNode* FindNamed(const aiNode* node, const std::string& name) {
    if (name == node->mName.C_Str())
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = FindNamed(node->mChildren[i], name))
            return found;
    return nullptr;
}

// Counts descendants without the start node. A child called except is left out with everything
// below it: a root with a chain of two nodes and an excluded child with one child of its own gives
// 2.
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
            // A document in memory has no file extension, so "dae" tells assimp which format to
            // expect.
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
            // Assimp's root is not counted by CountBelow, and the instanced copy of the library
            // node is excluded, which leaves the nodes our scene lists for the visible subscene.
            EXPECT_EQ(visible.nodeCount, CountBelow(theirs->mRootNode, "shared"));
            // The nodes of a subscene lie in one contiguous range, so a start and a count are
            // enough to visit them.
            for (uint32_t i = visible.firstNode; i < visible.firstNode + visible.nodeCount; ++i) {
                const char* name = ours.GetNodeAttribute(i, "name");
                // The name is checked before it is used, because a null pointer must not be turned
                // into a std::string for the search.
                ASSERT_NE(name, nullptr);
                const aiNode* node = FindNamed(theirs->mRootNode, name);
                ASSERT_NE(node, nullptr) << name;
                // Ours is in the Z-up frame: C x world x C^-1 with C (x, y, z) -> (x, -z, y).
                aiMatrix4x4 w = WorldOf(node);
                const Mat34 m = ours.GetNodeMatrix(i);
                const float c[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
                for (int r = 0; r < 3; ++r) {
                    for (int col = 0; col < 3; ++col) {
                        // Element (r, col) of the product. C is a rotation, so its inverse is its
                        // transpose, and the right-hand factor can be read from the same table as
                        // c[col][b] with the indices swapped.
                        double expected = 0;
                        for (int a = 0; a < 3; ++a)
                            for (int b = 0; b < 3; ++b)
                                expected += c[r][a] * w[a][b] * c[col][b];
                        EXPECT_NEAR(m.linear.At(r, col), expected, 1e-4) << name << " " << r << "," << col;
                    }
                    // The translation needs C on the left only, because C itself moves nothing: an
                    // offset of (1, 2, 3) becomes (1, -3, 2), as with the vertices.
                    double t = 0;
                    for (int a = 0; a < 3; ++a)
                        t += c[r][a] * w[a][3];
                    // Indexes the components from the address of x, which relies on x, y and z
                    // lying next to each other.
                    EXPECT_NEAR((&m.translation.x)[r], t, 1e-4) << name << " translation " << r;
                }
            }
        }
    }
}

// A joint's name in a controller's name records.
std::string JointName(const DtSkinController& skin, uint32_t j) {
    // Records are pairs, and the first number is the offset of the name in the shared byte array.
    // The name is read up to its terminating zero.
    return reinterpret_cast<const char*>(skin.jointNameBytes.Data() + skin.jointNameRecords[2 * j]);
}

// Single-point form of the rounding used above. Both sides must build their keys with it, since
// the map below finds vertices by exact text.
std::string RoundedKey(float x, float y, float z) {
    char text[96];
    std::snprintf(text, sizeof text, "%ld %ld %ld", std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4));
    return text;
}

TEST(ModelgenDaeAssimpTest, SkinsAnimationsAndMaterialsAgreeWithAssimp) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        modelgen::DaeOptions options;
        options.upAxis = 'Z';  // both keep the file's coordinates
        options.skewAndLookat = false;
        options.skin = true;
        options.anim = true;
        options.keys = 6;
        const std::string document = modelgen::WriteDae(shape.model, options);
        Assimp::Importer importer;
        // No post-processing flags: the vertices and bones are compared as assimp's reader
        // delivers them.
        const aiScene* theirs = importer.ReadFileFromMemory(document.data(), document.size(), 0, "dae");
        ASSERT_NE(theirs, nullptr) << importer.GetErrorString();
        SharedRef sceneRef(new DtSceneDae);
        DtSceneDae& ours = *sceneRef.As<DtSceneDae>();
        ASSERT_TRUE(ours.Load(StreamOf(document)));
        ASSERT_EQ(ours.skins.Count(), 1u);
        const DtSkinController& skin = *ours.skins[0].As<DtSkinController>();
        const DtMeshdata& base = *skin.baseMesh.As<DtMeshdata>();

        // Joint names, and per vertex the (joint, weight) pairs: assimp splits the skinned mesh by
        // material and gives every corner its own vertex, found again by its position.
        std::map<std::string, uint32_t> ourPosition;
        // emplace keeps the first index when several vertices round to the same position, so a
        // corner found there is compared with the weights of that first vertex.
        for (uint32_t i = 0; i < base.positions.Count(); ++i)
            ourPosition.emplace(RoundedKey(base.positions[i].x, base.positions[i].y, base.positions[i].z), i);
        // A set, because the two sides need not list the joints in the same order.
        std::set<std::string> joints;
        for (uint32_t j = 0; j < skin.jointNameRecords.Count() / 2; ++j)
            joints.insert(JointName(skin, j));
        EXPECT_EQ(joints, (std::set<std::string>{"joint0", "joint1", "joint2"}));
        uint32_t skinnedVertices = 0;
        for (unsigned mi = 0; mi < theirs->mNumMeshes; ++mi) {
            const aiMesh* mesh = theirs->mMeshes[mi];
            // Meshes without bones belong to the objects that are not skinned.
            if (!mesh->HasBones())
                continue;
            std::vector<std::map<std::string, float>> theirWeights(mesh->mNumVertices);
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                EXPECT_TRUE(joints.count(bone->mName.C_Str())) << bone->mName.C_Str();
                // Assimp lists vertices per bone, our data lists joints per vertex. This turns the
                // first into the second, adding up weights if a bone names a vertex more than
                // once.
                for (unsigned w = 0; w < bone->mNumWeights; ++w)
                    theirWeights[bone->mWeights[w].mVertexId][bone->mName.C_Str()] += bone->mWeights[w].mWeight;
            }
            for (unsigned v = 0; v < mesh->mNumVertices; ++v, ++skinnedVertices) {
                const aiVector3D& p = mesh->mVertices[v];
                auto found = ourPosition.find(RoundedKey(p.x, p.y, p.z));
                ASSERT_NE(found, ourPosition.end());
                // The even entry is the first influence of the vertex, the odd one the number of
                // influences. influences and weights run in parallel, so one index k serves both.
                const uint32_t first = skin.weightRanges[2 * found->second];
                const uint32_t count = skin.weightRanges[2 * found->second + 1];
                std::map<std::string, float> mine;
                for (uint32_t k = first; k < first + count; ++k)
                    mine[JointName(skin, skin.influences[k])] += skin.weights[k];
                // Has to come before the loop: indexing theirWeights with a name it lacks would
                // insert a weight of 0. With equal sizes, checking our entries covers theirs as
                // well.
                ASSERT_EQ(mine.size(), theirWeights[v].size()) << v;
                for (const auto& entry : mine)
                    EXPECT_FLOAT_EQ(theirWeights[v][entry.first], entry.second) << entry.first;
            }
        }
        // Guards against a test that passes because no mesh had bones and nothing was compared.
        EXPECT_GT(skinnedVertices, 0u);

        // Key times and values per channel: assimp keys each animated node in milliseconds with its
        // whole local transform, so a channel's value is read back from the matching component.
        std::map<std::string, const aiNodeAnim*> channels;
        // Channels are found by node name. If two animations had a channel for the same node, the
        // later one would replace the earlier.
        for (unsigned a = 0; a < theirs->mNumAnimations; ++a)
            for (unsigned c = 0; c < theirs->mAnimations[a]->mNumChannels; ++c)
                channels[theirs->mAnimations[a]->mChannels[c]->mNodeName.C_Str()] = theirs->mAnimations[a]->mChannels[c];
        uint32_t compared = 0;
        for (const DtSceneAnimation& a : ours.animations) {
            if (a.controlKind == 0)
                continue;
            const std::string target = ours.Text(a.target);
            // The node's id is the part before the slash: "a/b.ANGLE" gives "a".
            const std::string node = target.substr(0, target.find('/'));
            // Checked before the lookup, because operator[] would insert a null channel for an
            // unknown node.
            ASSERT_TRUE(channels.count(node)) << target;
            const aiNodeAnim* channel = channels[node];
            // An angle is compared with the rotation keys, any other target with the position
            // keys. The key count is taken from the same list.
            const bool angle = target.find(".ANGLE") != std::string::npos;
            const unsigned keys = angle ? channel->mNumRotationKeys : channel->mNumPositionKeys;
            ASSERT_EQ(keys, a.keyCount) << target;
            // Values per key: 16 for a whole matrix, fewer for single components.
            const uint32_t n = a.valueCount / a.keyCount;
            for (uint32_t k = 0; k < a.keyCount; ++k, ++compared) {
                const float time = ours.floatPool[a.keyStart + k];
                // Times and values share one pool. The values of key k start k * n floats after
                // valueStart, so key 2 of a matrix channel begins 32 floats in.
                const float* value = ours.floatPool.Data() + a.valueStart + k * n;
                if (angle) {
                    const aiQuatKey& key = channel->mRotationKeys[k];
                    // Our times are in seconds: 0.5 has to match 500.
                    EXPECT_NEAR(key.mTime, time * 1000.0, 1e-3) << target;
                    // For a turn about the z axis the quaternion is z = sin(a/2), w = cos(a/2), so
                    // twice the arctangent gives the angle back: z = w = 0.7071 gives 90 degrees.
                    // This holds for that axis alone.
                    const double degrees = 2 * std::atan2(key.mValue.z, key.mValue.w) * 180 / 3.14159265358979;
                    EXPECT_NEAR(degrees, value[0], 1e-3) << target << " key " << k;
                } else {
                    const aiVectorKey& key = channel->mPositionKeys[k];
                    EXPECT_NEAR(key.mTime, time * 1000.0, 1e-3) << target;
                    if (n == 16) {
                        // The 16 values are stored row by row with the translation in the last
                        // column, hence places 3, 7 and 11.
                        EXPECT_NEAR(key.mValue.x, value[3], 1e-5) << target << " key " << k;
                        EXPECT_NEAR(key.mValue.y, value[7], 1e-5) << target << " key " << k;
                        EXPECT_NEAR(key.mValue.z, value[11], 1e-5) << target << " key " << k;
                    } else {
                        // A channel that is not a matrix is compared by its first value, which
                        // stands for the x position.
                        EXPECT_NEAR(key.mValue.x, value[0], 1e-5) << target << " key " << k;
                    }
                }
            }
        }
        // Three channels with six keys each make 18 comparisons. A channel that was skipped or
        // missing would otherwise go unnoticed.
        EXPECT_EQ(compared, 3u * options.keys);

        // Material colours (ours linearised) and texture paths, by the material's name.
        ASSERT_EQ(ours.materials.Count(), theirs->mNumMaterials);
        for (unsigned i = 0; i < theirs->mNumMaterials; ++i) {
            const aiMaterial* material = theirs->mMaterials[i];
            aiString name;
            ASSERT_EQ(material->Get(AI_MATKEY_NAME, name), aiReturn_SUCCESS);
            const DtMaterialRecord* mine = nullptr;
            // Matches by name instead of by index, since the orders may differ. Our records carry
            // the effect's name, which has "-fx" appended.
            for (const DtMaterialRecord& m : ours.materials)
                if (std::string(m.name.CStr()) == std::string(name.C_Str()) + "-fx")
                    mine = &m;
            ASSERT_NE(mine, nullptr) << name.C_Str();
            aiString diffusePath, specularPath;
            const bool textured = material->GetTexture(aiTextureType_DIFFUSE, 0, &diffusePath) == aiReturn_SUCCESS;
            // When assimp finds no diffuse texture, our path has to be empty.
            EXPECT_EQ(std::string(mine->slots[kMaterialSlot_Diffuse].path.CStr()), textured ? diffusePath.C_Str() : "");
            if (material->GetTexture(aiTextureType_SPECULAR, 0, &specularPath) == aiReturn_SUCCESS) {
                EXPECT_STREQ(mine->slots[kMaterialSlot_Specular].path.CStr(), specularPath.C_Str());
            }
            aiColor4D diffuse, specular;
            // Colours are compared for materials without a diffuse texture, and only if assimp
            // reports one.
            if (!textured && material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == aiReturn_SUCCESS) {
                // The reader's colours are linear and assimp's are as written in the file. Exact
                // equality is possible because the expected value is computed with FastPow and the
                // exponent 2.2; another power function could differ in the last bits.
                EXPECT_EQ(mine->diffuse.x, FastPow(diffuse.r, 2.2f)) << name.C_Str();
                EXPECT_EQ(mine->diffuse.y, FastPow(diffuse.g, 2.2f)) << name.C_Str();
                EXPECT_EQ(mine->diffuse.z, FastPow(diffuse.b, 2.2f)) << name.C_Str();
            }
            // The specular colour is compared only for records whose shading mode is 3, and one
            // component is enough here.
            if (!textured && mine->shadingMode == 3 && material->Get(AI_MATKEY_COLOR_SPECULAR, specular) == aiReturn_SUCCESS) {
                EXPECT_EQ(mine->specular.x, FastPow(specular.r, 2.2f)) << name.C_Str();
            }
        }
    }
}

}  // namespace
#endif
