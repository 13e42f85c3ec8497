// Reading and validating a native scene of 50k nodes and 200 meshes from memory, beside assimp
// reading its own binary dump (".assbin", written by its exporter from the same data) from memory
// when assimp is available.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "AssbinRead.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"

namespace {

// Times how long a large generated scene takes to come back from a file image in memory, in the
// native format and in assimp's. MakeBigScene fills a DtScenedata by fixed arithmetic, so both
// benchmarks start from equal data. The native one writes it once, then reads and validates those
// bytes on each pass. The assimp one converts it with MakeAssimpScene and hands the result to
// TimeAssbinRead. Generating, native writing and converting all happen before the timed work.
const uint32_t kNodes = 50000;
const uint32_t kMeshes = 200;
const uint32_t kGrid = 8;  // each mesh a grid of 8 x 8 cells, 128 triangles

// A mesh: a small wavy grid with one position per corner index.
void MakeGridMesh(DtMeshdata& m, uint32_t seed) {
    m.Clear();
    m.primitiveType = kPrimitive_Triangles;
    // 8 cells need 9 corners a side, so this makes 81 positions. The height depends on the seed
    // only through its remainder by 5: seeds 0 and 5 give the same mesh.
    for (uint32_t y = 0; y <= kGrid; ++y)
        for (uint32_t x = 0; x <= kGrid; ++x)
            m.positions.Append({float(x), float(y), float((x * 7 + y * 3 + seed) % 5) * 0.1f});
    for (uint32_t y = 0; y < kGrid; ++y)
        for (uint32_t x = 0; x < kGrid; ++x) {
            // Corners are numbered row by row, 9 to a row. Cell x = 2, y = 1 has a = 11, b = 12, c
            // = 20, d = 21 and gives triangles 11, 12, 21 and 11, 21, 20, which share the diagonal
            // from a to d.
            uint32_t a = y * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
            for (uint32_t i : {a, b, d, a, d, c})
                m.positionIndices.Append(i);
        }
    m.primitiveCount = m.positionIndices.Count() / 3;
    m.materials.Resize(1);
    m.ComputeBounds();
}

// 50k nodes: 200 groups under one root, each with a chain-free fan of children; every group node
// instances one mesh; every node has an id attribute and a translate transform.
void MakeBigScene(DtScenedata& s) {
    s.Clear();
    uint32_t idKey = s.strings.AddString("id");
    // The root is set aside before dividing: 49999 / 200 = 249 nodes per group, the group node
    // included, so 248 children. Root and groups make 49801 nodes; the while loop below adds the
    // other 199.
    const uint32_t perGroup = (kNodes - 1) / kMeshes;
    // Appends a node with everything but its instance range. The caller must append that pair
    // before adding another node, because node i's pair is looked up at 2 * i and 2 * i + 1. The
    // size counts the node and its whole subtree: 50000 for the root, 249 for a group, 1 for a
    // leaf.
    auto addNode = [&](uint32_t parent, uint32_t size) {
        uint32_t index = s.nodes.Count();
        // Key and value are added back to back, because the value is later found at key + 1, both
        // by the id map here and by MakeAssimpScene for the node's name.
        uint32_t key = s.strings.AddString("id");
        s.strings.AddString(("n" + std::to_string(index)).c_str());
        DtSceneNode node{parent, size, key, 2, Mat34::Identity()};
        node.local.translation = {float(index % 100), 0, 0};
        s.nodes.Append(node);
        // The start is taken before the transform is appended, so the pair names the entry about
        // to be added. The float pool offset below works the same way.
        s.nodeTransformRanges.Append(s.transforms.Count());
        s.nodeTransformRanges.Append(1);
        s.transforms.Append({kTransform_Translate, kSceneNone, s.floatPool.Count(), 3});
        for (int k = 0; k < 3; ++k)
            s.floatPool.Append(float(index % 7));
        s.idMap.FindOrInsert(key + 1, index);
        return index;
    };
    (void)idKey;
    addNode(kSceneNone, kNodes);
    s.nodeInstanceRanges.Append(0);
    s.nodeInstanceRanges.Append(0);
    for (uint32_t g = 0; g < kMeshes; ++g) {
        uint32_t group = addNode(0, perGroup);
        // Also taken before the append: group g gets start g and count 1, and that instance names
        // mesh g.
        s.nodeInstanceRanges.Append(s.instances.Count());
        s.nodeInstanceRanges.Append(1);
        s.instances.Append({kInstance_Mesh, g});
        for (uint32_t c = 1; c < perGroup; ++c) {
            addNode(group, 1);
            // An empty range still takes its two entries, or the pairs of later nodes would shift.
            s.nodeInstanceRanges.Append(s.instances.Count());
            s.nodeInstanceRanges.Append(0);
        }
    }
    while (s.nodes.Count() < kNodes) {  // the remainder under the root
        addNode(0, 1);
        s.nodeInstanceRanges.Append(s.instances.Count());
        s.nodeInstanceRanges.Append(0);
    }
    // Mesh g must land at index g, the number its instance already holds.
    for (uint32_t g = 0; g < kMeshes; ++g) {
        DtMeshdata* mesh = new DtMeshdata;
        MakeGridMesh(*mesh, g);
        s.meshes.Append(SharedRef(mesh));
    }
    for (uint32_t i = 0; i < s.instances.Count(); ++i) {
        s.bindingRanges.Append(0);
        s.bindingRanges.Append(0);
    }
}

void BM_ReadAndValidateNativeScene(benchmark::State& state) {
    SharedRef scene(new DtScenedata);
    MakeBigScene(*scene.As<DtScenedata>());
    GrowableMemoryStream* out = new GrowableMemoryStream;
    SharedRef outRef(out);
    scene.As<DtScenedata>()->Write(outRef);
    // Checked once before timing, so a badly generated scene is reported instead of measured.
    if (!scene.As<DtScenedata>()->Validate()) {
        state.SkipWithError("the generated scene does not validate");
        return;
    }
    for (auto _ : state) {
        // The stream only borrows the bytes, which stay with out; a new stream each pass starts
        // again at the first byte.
        SharedRef in(new MemoryStream(out->Bytes().Data(), out->Size(), false));
        // Released at the end of each pass, so freeing the scene is part of the measured time.
        SharedRef back(new DtScenedata);
        bool ok = back.As<DtScenedata>()->Read(in) && back.As<DtScenedata>()->Validate();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["bytes"] = out->Size();
}
BENCHMARK(BM_ReadAndValidateNativeScene)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_ASSIMP
// The same nodes, meshes and translations as an assimp scene, dumped through its exporter.
aiScene* MakeAssimpScene(DtScenedata& s) {
    // Everything hung on the scene is allocated with new or new[], because assimp's destructors
    // free it that way.
    aiScene* scene = new aiScene;
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial;
    scene->mNumMeshes = s.meshes.Count();
    scene->mMeshes = new aiMesh*[scene->mNumMeshes];
    for (uint32_t i = 0; i < scene->mNumMeshes; ++i) {
        const DtMeshdata& m = *s.meshes[i].As<DtMeshdata>();
        aiMesh* mesh = new aiMesh;
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mMaterialIndex = 0;
        mesh->mNumVertices = m.positions.Count();
        mesh->mVertices = new aiVector3D[mesh->mNumVertices];
        for (uint32_t v = 0; v < mesh->mNumVertices; ++v)
            mesh->mVertices[v] = aiVector3D(m.positions[v].x, m.positions[v].y, m.positions[v].z);
        mesh->mNumFaces = m.primitiveCount;
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (uint32_t f = 0; f < mesh->mNumFaces; ++f) {
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f].mIndices = new unsigned int[3]{m.positionIndices[3 * f], m.positionIndices[3 * f + 1],
                                                           m.positionIndices[3 * f + 2]};
        }
        scene->mMeshes[i] = mesh;
    }
    // Nodes in the scene's order: children of each node counted first, then linked.
    const uint32_t n = s.nodes.Count();
    aiNode** nodes = new aiNode*[n];
    uint32_t* childCount = new uint32_t[n]();
    // Starts at 1 because the root's parent is kSceneNone, which is not an index into the counts.
    for (uint32_t i = 1; i < n; ++i)
        ++childCount[s.nodes[i].parent];
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i] = new aiNode(std::string(s.Text(s.nodes[i].firstAttribute + 1)));
        const Vec3& t = s.nodes[i].local.translation;
        // The arguments run row by row, so the translation is the fourth value of each of the
        // first three rows.
        nodes[i]->mTransformation = aiMatrix4x4(1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1);
        if (childCount[i]) {
            nodes[i]->mChildren = new aiNode*[childCount[i]];
        }
        uint32_t first = s.nodeInstanceRanges[2 * i], count = s.nodeInstanceRanges[2 * i + 1];
        if (count) {
            nodes[i]->mNumMeshes = count;
            nodes[i]->mMeshes = new unsigned int[count];
            for (uint32_t k = 0; k < count; ++k)
                nodes[i]->mMeshes[k] = s.instances[first + k].second;
        }
    }
    for (uint32_t i = 1; i < n; ++i) {
        aiNode* parent = nodes[s.nodes[i].parent];
        nodes[i]->mParent = parent;
        // mNumChildren starts at 0 and serves as the fill position, ending at the count the array
        // was allocated for. Linking needs its own loop, after every node and child array exists.
        parent->mChildren[parent->mNumChildren++] = nodes[i];
    }
    scene->mRootNode = nodes[0];
    delete[] nodes;
    delete[] childCount;
    return scene;
}

void BM_AssimpReadAssbinFromMemory(benchmark::State& state) {
    SharedRef ours(new DtScenedata);
    MakeBigScene(*ours.As<DtScenedata>());
    aiScene* scene = MakeAssimpScene(*ours.As<DtScenedata>());
    TimeAssbinRead(state, scene);
    // Frees the meshes, the material and the node tree along with the scene.
    delete scene;
}
BENCHMARK(BM_AssimpReadAssbinFromMemory)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
