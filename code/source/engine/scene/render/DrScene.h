// DrScene: the render asset of a whole model (geometries, collision proxies, materials, skins, a
// node hierarchy with draw and proxy items, pooled strings and a joint name index), its stored
// forms and the queries made on it; DrSkinController, one skinned or morphed geometry.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/BlobPool.h"
#include "core/MathTypes.h"
#include "core/StringIndexMap.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrMeshAssimilation.h"

class DrProxyGeometry;
class GeoObbTree;
class GrDevice;
class Stream;
class SceneBoundsAccumulator;

// Tags of the stored scene forms; the first is written.
const uint32_t kRenderSceneTag_V3 = 0xD65CE703;
const uint32_t kRenderSceneTag_V2 = 0xD65CE702;   // skins without morph targets
const uint32_t kRenderSceneTag_V1 = 0xD65CE701;   // no proxies
const uint32_t kRenderSceneTag_V0 = 0xD65CE700;   // node identifiers instead of attribute strings

// Item kinds: in draw items 1 geometry (third word = material), 2 a child range, 3 a skin; in
// proxy items 8 a proxy, 2 a child range, 9 a skin whose base is a proxy.
const uint32_t kSceneItem_Geometry = 1;
const uint32_t kSceneItem_Range = 2;
const uint32_t kSceneItem_Skin = 3;
const uint32_t kSceneItem_Proxy = 8;
const uint32_t kSceneItem_SkinProxy = 9;

const uint32_t kSceneNoIndex = 0xFFFFFFFFu;

// Parents precede children; a node's subtree (itself and its descendants) follows it.
struct DrSceneNode {
    uint32_t parent;          // -1 for a root
    uint32_t subtreeCount;
    uint32_t firstAttribute;  // (key, value) string pairs; -1 and 0 without attributes
    uint32_t attributeCount;
    Mat34 local;
};
static_assert(sizeof(DrSceneNode) == 64, "four words and twelve floats");

// Three words stored, the fourth 0.
struct DrSceneItem {
    uint32_t kind;
    uint32_t index;
    uint32_t third;
    uint32_t reserved;
};

struct DrSceneMesh {
    int32_t name;             // string index, -1 none
    uint32_t firstGeometry;
    uint32_t geometryCount;
    SharedRef source;         // DtMeshdata
};

struct DrSceneSubscene {
    int32_t name;
    uint32_t firstNode;
    uint32_t nodeCount;
};

struct DrSceneMorphTarget {
    Array<Vec3> positions;
    Array<Vec3> normals;
};

// Four per vertex; a joint of -1 (or beyond the joints) ends the vertex's influences.
struct DrSkinInfluence {
    uint32_t weightBits;      // the float weight's bit pattern
    int32_t joint;
};

class DrSkinController {
public:
    // Reads one record (version 3 with morph targets, else version 1) and computes the bind
    // products. False when it ends early or a count exceeds the bytes left.
    bool Read(Stream& stream, bool withMorphs);
    // The version 3 record.
    void Write(Stream& stream) const;
    // bindProducts[j] = inverseBinds[j] x bindShape, one per inverse bind.
    void ComputeBindProducts();
    // The record's own consistency: vertexCount positions, normals none or as many, four
    // influences per vertex with joints below the joint count, as many joint nodes as inverse
    // binds, morph targets (and weights) sized like the base.
    bool IsWhole(uint32_t vertexCount) const;
    // Writes one deformed vertex per base position to dst: the position (morphed by the weights,
    // then blended over the vertex's joints) as four floats, w the sum of the weights used, and with
    // normals the blended normal as four more (w 0). Influences end at a joint of -1 or at or beyond
    // jointCount; a vertex without any gets zeros. Null weights take morphWeights; targets beyond
    // weightCount weigh 0, and targets with fewer positions than the base take no part.
    void Deform(void* dst, const Mat4* jointMatrices, uint32_t jointCount, bool withNormals, const float* weights,
                uint32_t weightCount) const;

    uint32_t base = 0;        // base geometry (or proxy, for kind-9 items)
    Mat4 bindShape{};
    Array<Mat34> inverseBinds;
    Array<Mat4> bindProducts;
    Array<uint32_t> jointNodes;   // node per joint, -1 none
    Array<Vec3> positions;
    Array<Vec3> normals;
    Array<DrSkinInfluence> influences;
    Array<DrSceneMorphTarget> morphTargets;
    Array<float> morphWeights;
};

// One collision shape found by CollectProxies: the proxy's tree and its world matrix.
struct DrProxyRecord {
    const GeoObbTree* tree;
    Mat34 world;
};

class DrScene : public DrAsset {
public:
    // Empty arrays, visible subscene -1, names over the scene's own strings, no sources.
    DrScene();
    // Releases every reference.
    ~DrScene() override;
    DrScene(const DrScene&) = delete;
    DrScene& operator=(const DrScene&) = delete;

    // "DrScene".
    StringView TypeName() const override;
    // The source scene's text, else the source mesh's, else Describe.
    void ToString(String& out) const override;
    // Empties every array and the name index, visible subscene -1, empty bounds, default options;
    // sources kept.
    void Clear() override;
    // Clear, drop the sources, read one stored form, trim the visible subscene and index the
    // joints. Another tag leaves the empty scene (true). A form that ends early or whose contents
    // do not hold together (indices, ranges, spans, skins) leaves the scene cleared and answers false.
    bool Read(SharedRef stream) override;
    // The version 3 form. A scene holding a null geometry, proxy or material writes nothing and logs.
    void Write(SharedRef stream) override;

    // A new DrSceneInstance holding the scene.
    DrInstance* CreateInstance() override;
    // Refreshes every material built from the source record; true.
    bool RefreshMaterial(GrDevice* device, uint32_t sourceIndex) override;
    // Hands the path to the source scene, else the source mesh.
    void ResolveTexturePaths(String path) override;
    // ConstructCopy.
    DrAsset* Clone() override;

    // Rebuilds the scene from one mesh: its render geometry under a single root node, each
    // geometry i drawn with material i (no materials are made). The mesh becomes the only source
    // and the options are kept. Mesh data that fails its validation builds nothing (false).
    bool BuildFromMeshdata(GrDevice* device, SharedRef meshdata, const DrAssimilationOptions& options);
    // Rebuilds the scene from scene data: geometries, proxies, skins, materials, nodes with their
    // attributes, draw and proxy items, bounds and the joint index. The data becomes the only
    // source and the options are kept. Scene data that fails its validation builds nothing (false).
    // Without a device there are no geometries, but nodes, items, proxies and proxy skins are built.
    bool BuildFromScenedata(GrDevice* device, SharedRef scenedata, const DrAssimilationOptions& options);
    // Hands every item of nodes first .. first + count - 1 (and of the ranges their kind-2 items
    // instance) to the accumulator with the node's world matrix, parent being the roots' parent.
    void AccumulateBounds(SceneBoundsAccumulator& accumulator, const Array<uint32_t>& ranges,
                          const Array<DrSceneItem>& items, uint32_t first, uint32_t count,
                          const Mat34& parent) const;
    // The source scene's (else the source mesh's) material record count, 0 without a source.
    uint32_t MaterialCount() const override;
    // Record i of the source, or the shared empty record.
    const DtMaterialRecord& Material(uint32_t i) const override;

    // A new scene sharing geometries, proxies, materials and sources, copying everything else,
    // with a name index of its own over its own strings.
    DrScene* ConstructCopy() const;
    // The factory's creator of "DrScene".
    static DataObj* Creator();

    // The node registered under the name, or -1.
    int32_t FindNamedIndex(StringView name) const;
    // The value of the node's first attribute whose key equals key; null when none matches, the
    // value is empty or the node is out of range.
    const char* GetNodeAttribute(uint32_t node, StringView key) const;
    // As GetNodeAttribute, but the value's string index (-1 when none matches).
    uint32_t NodeAttributeIndex(uint32_t node, StringView key) const;
    // The product of the node's ancestors' local matrices and its own; a parent at or after its
    // child counts as a root; the identity for an index beyond the nodes.
    Mat34 NodeWorldMatrix(uint32_t node) const;
    // Appends {tree, world matrix} for every proxy of the visible nodes (and the ranges they
    // instance) whose tree has nodes, with matrix as the parent of the roots.
    void CollectProxies(Array<DrProxyRecord>& list, const Mat34& matrix) const;
    // Registers every node of the range whose "type" is "JOINT" under its "id", "sid" or "name".
    void IndexJoints(uint32_t first, uint32_t count);
    // Narrows the visible subscene to the span of the nodes that draw or collide and their ancestors.
    void TrimVisibleSubscene();
    // The visible node range: the visible subscene's, or all nodes.
    void VisibleRange(uint32_t& first, uint32_t& count) const;

    // Walks nodes a .. a + n - 1 with parent as the roots' parent, handing visit(node, world,
    // item) every item of each node in order and entering kind-2 ranges depth-first. World
    // matrices live in scratch and the ranges on an explicit stack, so deep scenes need no stack;
    // a kind-2 range that does not end at or before its instancing node is not entered.
    template <typename Visit>
    void WalkItems(const Array<uint32_t>& ranges, const Array<DrSceneItem>& items, uint32_t a, uint32_t n,
                   const Mat34& parent, Array<Mat34>& scratch, Visit&& visit) const;
    // Proxy index of the list, or null beyond it.
    const DrProxyGeometry* ProxyAt(uint32_t index) const;
    // Walks the visible nodes' proxy items under matrix (nothing without proxy ranges), handing
    // visit(world, proxy, skin) each kind-8 item (skin null) and kind-9 item (the skin whose base
    // is the proxy); items naming a skin or proxy beyond the lists, or a null proxy, are skipped.
    template <typename Visit>
    void WalkProxies(const Mat34& matrix, Visit&& visit) const;

    Array<SharedRef> geometries;   // DrBasicGeometry
    Array<SharedRef> proxies;      // DrProxyGeometry
    Array<SharedRef> materials;    // DrBasicMaterial or the game's class
    Array<DrSkinController> skins;
    Array<DrSceneMesh> meshes;
    Array<DrSceneNode> nodes;
    Array<DrSceneSubscene> subscenes;
    int32_t visibleSubscene = -1;
    Array<uint32_t> drawRanges;    // {first item, count} per node
    Array<DrSceneItem> drawItems;
    Array<uint32_t> proxyRanges;
    Array<DrSceneItem> proxyItems;
    BlobPool strings;
    StringIndexMap names;
    Box3 bounds;
    SharedRef sourceScene;         // DtScenedata
    SharedRef sourceMesh;          // DtMeshdata
    uint8_t flagByte = 0;
    DrAssimilationOptions options;   // the settings of the last build, used again by a rebuild
    uint32_t appendedRoots = 0;      // roots the last build appended after the source's nodes (baked proxies)

private:
    // Whether a read scene holds together; see Read.
    bool IsSound() const;
};

// Extends one box by the bounds of the draw items handed to it: a geometry's bounds under the
// node's world matrix, a skin's base geometry under the world matrix times the bind shape; other
// kinds and items naming nothing are ignored.
class SceneBoundsAccumulator {
public:
    explicit SceneBoundsAccumulator(const DrScene& scene);
    void AddInstance(const DrSceneItem& item, const Mat34& world);

    const DrScene* scene;
    Box3 box;   // starts empty
};

template <typename Visit>
void DrScene::WalkItems(const Array<uint32_t>& ranges, const Array<DrSceneItem>& items, uint32_t a, uint32_t n,
                        const Mat34& parent, Array<Mat34>& scratch, Visit&& visit) const {
    struct Frame {
        uint32_t a, n, i, item, itemEnd, base;
        Mat34 parent;
    };
    Array<Frame> stack;
    scratch.Resize(0);
    stack.Append(Frame{a, n, 0, 0, 0, 0, parent});
    while (stack.Count()) {
        Frame& f = stack.Last();
        if (f.item >= f.itemEnd) {
            const uint32_t k = f.a + f.i;
            if (f.i >= f.n || k < f.a || k >= nodes.Count()) {
                scratch.Resize(f.base);
                stack.RemoveLast();
                continue;
            }
            const uint32_t p = nodes[k].parent - f.a;
            const Mat34 pm = p < f.i ? scratch[f.base + p] : f.parent;
            scratch.Append(Mat34::Multiply(pm, nodes[k].local));
            ++f.i;
            f.item = f.itemEnd = 0;
            if (2ull * k + 1 < ranges.Count()) {
                f.item = ranges[2 * k];
                const uint64_t end = uint64_t(f.item) + ranges[2 * k + 1];
                f.itemEnd = uint32_t(end < items.Count() ? end : items.Count());
            }
            continue;
        }
        const DrSceneItem item = items[f.item++];
        const uint32_t k = f.a + f.i - 1;
        const Mat34 world = scratch[f.base + f.i - 1];
        visit(k, world, item);
        // A range is entered only when it ends at or before the node instancing it, so every walk ends.
        if (item.kind == kSceneItem_Range && item.index < nodes.Count() &&
            uint64_t(item.index) + nodes[item.index].subtreeCount <= k) {
            const uint32_t base = scratch.Count();
            stack.Append(Frame{item.index, nodes[item.index].subtreeCount, 0, 0, 0, base, world});
        }
    }
}

template <typename Visit>
void DrScene::WalkProxies(const Mat34& matrix, Visit&& visit) const {
    if (proxyRanges.Count() == 0)
        return;
    uint32_t first = 0, count = 0;
    VisibleRange(first, count);
    Array<Mat34> scratch;
    WalkItems(proxyRanges, proxyItems, first, count, matrix, scratch,
              [&](uint32_t, const Mat34& world, const DrSceneItem& item) {
                  uint32_t index = kSceneNoIndex;
                  const DrSkinController* skin = nullptr;
                  if (item.kind == kSceneItem_Proxy) {
                      index = item.index;
                  } else if (item.kind == kSceneItem_SkinProxy && item.index < skins.Count()) {
                      skin = &skins[item.index];
                      index = skin->base;
                  }
                  if (const DrProxyGeometry* proxy = ProxyAt(index))
                      visit(world, *proxy, skin);
              });
}
