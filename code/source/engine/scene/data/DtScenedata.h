// DtScenedata: the import-side scene (nodes, transforms, instances, meshes, materials, bindings,
// controllers, animations over a float pool, a string table and an id index), its native file,
// validation, queries and change of frame.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/BlobPool.h"
#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "core/StringIndexMap.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtTransformRecord.h"

// Tags of the native scene file: 01 has no name, 03 adds the unit; 03 is written.
const uint32_t kSceneTag_V1 = 0xD75CE701;
const uint32_t kSceneTag_V2 = 0xD75CE702;
const uint32_t kSceneTag = 0xD75CE703;

const uint32_t kSceneNone = 0xFFFFFFFFu;

// Instance kinds.
const uint32_t kInstance_Mesh = 1;
const uint32_t kInstance_Node = 2;
const uint32_t kInstance_Skin = 3;
const uint32_t kInstance_Morph = 4;

// Two words: an instance (kind, reference) or a material binding (material, subset).
struct IndexPair {
    uint32_t first;
    uint32_t second;
};

// A run of consecutive nodes; three words in the file, a fourth word 0 in memory.
struct DtSceneSubscene {
    uint32_t name;
    uint32_t firstNode;
    uint32_t nodeCount;
    uint32_t reserved;
};

// Parents precede their children; a node's subtree (itself and its descendants) follows it.
struct DtSceneNode {
    uint32_t parent;          // -1 for a root
    uint32_t subtreeSize;
    uint32_t firstAttribute;  // key and value strings alternate
    uint32_t attributeCount;
    Mat34 local;
};
static_assert(sizeof(DtSceneNode) == 64, "four words and twelve floats");

// One animation channel: ranges into the float pool for key times, values and tangents, and the
// target path "node id/transform name[.selector]". Words 14 and 15 are not stored.
struct DtSceneAnimation {
    uint32_t parent;
    uint32_t subtreeSize;
    uint32_t firstAttribute;
    uint32_t attributeCount;
    uint32_t controlKind;  // 0 none, 1, 2 or 3: one, three or sixteen floats per key
    uint32_t keyStart, valueStart, inTangentStart, outTangentStart;
    uint32_t keyCount, valueCount, inTangentCount, outTangentCount;
    uint32_t target;       // string index
    uint32_t extra[2];
};
static_assert(sizeof(DtSceneAnimation) == 64, "sixteen words");

class DtScenedata : public DataObj {
public:
    // Name and visible subscene -1, everything empty, unit 1.
    DtScenedata();
    ~DtScenedata() override;
    DtScenedata(const DtScenedata&) = delete;
    DtScenedata& operator=(const DtScenedata&) = delete;

    // "DtScenedata".
    StringView TypeName() const override;
    // The scene's name string, empty when absent.
    void ToString(String& out) const override;
    // Back to the constructed state, releasing every element.
    void Clear() override;
    // Opens the path (false when it cannot be opened), reads it and on success resolves the
    // materials' texture paths against the path's directory.
    bool LoadFile(SharedRef fileSystem, String path) override;
    // Clear, then the native file. An unknown tag leaves the empty scene (true); a recognised file
    // that ends early answers false.
    bool Read(SharedRef stream) override;
    // The native file, tag kSceneTag.
    void Write(SharedRef stream) override;
    // The consistency checks; logs the first failure as an error. A validated scene is safe to walk.
    bool Validate() override;

    // The node's world matrix (parents' local matrices from the root down); the identity for an
    // index out of range.
    Mat34 GetNodeMatrix(uint32_t node) const;
    // The value string after the first attribute key equal to key; null when none matches, the
    // value is empty or the node has no attributes.
    const char* GetNodeAttribute(uint32_t node, StringView key) const;
    // The node whose "id" text this is, or -1.
    uint32_t FindNodeById(StringView text) const;
    // The transform named by "node id/transform name" (leading slashes of the name skipped), or -1.
    uint32_t ResolveTransform(StringView path) const;
    // Re-bases the scene into another frame: meshes, skins, node matrices, transform parameters
    // and the animation values that drive them (inverse in row layout).
    void Transform(const Mat34& m, const float* inverseRows);

    // The NUL-terminated text of string i, or null when it is absent (out of range, empty, or not
    // a terminated text inside the string bytes).
    const char* Text(uint32_t i) const;
    // Number of strings.
    uint32_t StringCount() const { return strings.EntryCount(); }
    // Number of transform records the node ranges cover (last node's first + count), 0 without ranges.
    uint64_t TransformCoverage() const;
    // Number of instance records the node ranges cover, likewise.
    uint64_t InstanceCoverage() const;

    // The object for a stream's first bytes: a native scene (bytes 1-3 E7 5C D7) comes back
    // empty and unread; a document whose first start tag (among its first 100 XML tokens) is
    // exactly "COLLADA" gives an empty DtSceneDae; anything else gives null with the stream back
    // where the first 16 bytes left it. The stream reference is consumed.
    static DtScenedata* CreateFromStream(SharedRef stream);

    uint32_t name;
    Array<DtSceneSubscene> subscenes;
    uint32_t visibleSubscene;
    Array<DtSceneNode> nodes;
    Array<uint32_t> nodeTransformRanges;
    Array<DtTransformRecord> transforms;
    Array<uint32_t> nodeInstanceRanges;
    Array<IndexPair> instances;
    Array<SharedRef> meshes;           // DtMeshdata
    Array<DtMaterialRecord> materials;
    Array<uint32_t> bindingRanges;     // per instance: first binding, count
    Array<IndexPair> bindings;         // material index, subset index
    Array<SharedRef> skins;            // DtSkinController
    Array<SharedRef> morphs;           // DtMorphController, not stored in the file
    BlobPool strings;
    Array<DtSceneAnimation> animations;
    Array<float> floatPool;
    StringIndexMap idMap;              // node "id" text -> node index
    float unit;

private:
    bool ReadBody(Stream& stream, uint32_t tag, SharedRef& streamRef);
    bool Problem(const char* message) const;
    void RebaseAnimation(const Mat34& m, const float* inverseRows, DtSceneAnimation& animation);
};
