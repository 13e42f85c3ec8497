// Scene data assembled in code for the scene-build tests and the fuzz seeds: nodes with
// attributes, instances and material bindings, meshes, materials, skins and morphs.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/MemoryStream.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtSkinController.h"

// Assembles a DtScenedata in memory through append calls, several of which return the index that
// later calls use to refer to the new entry. A mesh therefore has to be added before a skin of it,
// and a skin before its morph. Nodes, instances and bindings go into shared pools, with ranges
// stored as (first, count) pairs beside them. Subtree sizes are not valid until the closing step
// has summed them and handed out the scene, which can then be written to bytes.
struct SceneInstance {
    uint32_t kind;
    uint32_t ref;
    std::vector<IndexPair> bindings;   // (scene material, subset)
};

using SceneAttributes = std::vector<std::pair<const char*, const char*>>;

// Nodes are added depth first (a node's descendants right after it); Finish computes the subtree
// sizes and the range arrays.
class SceneDataBuilder {
public:
    // Members are initialised in declaration order, so ref has to stay declared before s, whose
    // initialiser reads it. ref owns the scene and s is only an alias into it.
    SceneDataBuilder() : ref(new DtScenedata()), s(*ref.As<DtScenedata>()) {}

    uint32_t AddMesh(SharedRef mesh) { return s.meshes.Append(std::move(mesh)); }

    uint32_t AddMaterial(const char* name) {
        const uint32_t i = s.materials.Count();
        s.materials.Resize(i + 1);
        s.materials[i].name = name;
        return i;
    }

    uint32_t AddNode(uint32_t parent, const Mat34& local, const SceneAttributes& attributes,
                     const std::vector<SceneInstance>& instances = {}) {
        DtSceneNode node{parent, 0, kSceneNone, 0, local};
        if (!attributes.empty()) {
            // Read before the strings are added, so it names the first of them. The count is in
            // strings, two per pair: two pairs on top of 6 entries give firstAttribute 6 and
            // attributeCount 4.
            node.firstAttribute = s.strings.EntryCount();
            node.attributeCount = uint32_t(attributes.size() * 2);
            for (const auto& pair : attributes) {
                s.strings.AddString(pair.first);
                s.strings.AddString(pair.second);
            }
        }
        const uint32_t index = s.nodes.Append(node);
        s.nodeTransformRanges.Append(0);
        s.nodeTransformRanges.Append(0);
        // Taken before this node's own instances are appended: with 3 instances stored and 2
        // given, the pair is 3, 2. A node without instances still gets a pair, which keeps the
        // array at two entries per node.
        s.nodeInstanceRanges.Append(s.instances.Count());
        s.nodeInstanceRanges.Append(uint32_t(instances.size()));
        for (const SceneInstance& instance : instances) {
            s.instances.Append(IndexPair{instance.kind, instance.ref});
            s.bindingRanges.Append(s.bindings.Count());
            s.bindingRanges.Append(uint32_t(instance.bindings.size()));
            for (const IndexPair& binding : instance.bindings)
                s.bindings.Append(binding);
        }
        return index;
    }

    // A skin of the base mesh: joint names, one inverse bind per joint, and per base position its
    // (joint, weight) pairs.
    uint32_t AddSkin(uint32_t baseMesh, const std::vector<std::string>& joints, const std::vector<Mat34>& inverseBinds,
                     const std::vector<std::vector<std::pair<uint32_t, float>>>& perPosition,
                     const Mat34& bindShape = Mat34::Identity()) {
        DtSkinController* skin = new DtSkinController();
        skin->baseMesh = s.meshes[baseMesh];
        skin->baseMeshIndex = int32_t(baseMesh);
        skin->bindShape = bindShape;
        for (const std::string& name : joints) {
            // Each record is the offset and length of a name in the byte pool, with the
            // terminating zero counted: "hip" then "tail" give (0, 4) and (4, 5).
            skin->jointNameRecords.Append(skin->jointNameBytes.Count());
            skin->jointNameRecords.Append(uint32_t(name.size() + 1));
            for (char c : name)
                skin->jointNameBytes.Append(uint8_t(c));
            skin->jointNameBytes.Append(0);
        }
        for (const Mat34& m : inverseBinds)
            skin->inverseBindMatrices.Append(m);
        for (const auto& pairs : perPosition) {
            skin->weightRanges.Append(skin->weights.Count());
            skin->weightRanges.Append(uint32_t(pairs.size()));
            skin->influenceRanges.Append(skin->influences.Count());
            skin->influenceRanges.Append(uint32_t(pairs.size()));
            for (const auto& pair : pairs) {
                skin->influences.Append(pair.first);
                skin->weights.Append(pair.second);
            }
        }
        return s.skins.Append(SharedRef(skin));
    }

    // A morph of the skin's base mesh towards the target meshes with default weights from the
    // float pool; the skin deforms the morph.
    void AddMorph(uint32_t skin, const std::vector<uint32_t>& targets, const std::vector<float>& weights) {
        DtSkinController* owner = s.skins[skin].As<DtSkinController>();
        DtMorphController* morph = new DtMorphController();
        SharedRef morphRef(morph);
        morph->baseMesh = owner->baseMesh;
        morph->baseMeshIndex = owner->baseMeshIndex;
        for (uint32_t t : targets) {
            morph->targetMeshes.Append(s.meshes[t]);
            morph->targetMeshIndices.Append(t);
        }
        // The start has to be read before the weights are appended, because the pool is shared
        // with earlier morphs.
        morph->firstWeight = int32_t(s.floatPool.Count());
        morph->weightCount = uint32_t(weights.size());
        for (float w : weights)
            s.floatPool.Append(w);
        s.morphs.Append(morphRef);
        // The scene's list and the skin share one morph object. A second call for the same skin
        // replaces this link, while the earlier morph stays in the list.
        owner->further = morphRef;
    }

    void AddSubscene(uint32_t first, uint32_t count) { s.subscenes.Append(DtSceneSubscene{kSceneNone, first, count, 0}); }

    SharedRef Finish() {
        // Walking backwards means a node's descendants have already added their sizes when its own
        // turn comes. For a chain 0, 1, 2 the sizes become 1 for node 2, 2 for node 1 and 3 for
        // node 0. The sums add to what is stored, so this may run only once per scene.
        for (uint32_t k = s.nodes.Count(); k-- > 0;) {
            s.nodes[k].subtreeSize += 1;
            if (s.nodes[k].parent != kSceneNone)
                s.nodes[s.nodes[k].parent].subtreeSize += s.nodes[k].subtreeSize;
        }
        return ref;
    }

    SharedRef ref;
    DtScenedata& s;
};

inline Mat34 ScaleMatrix(float x, float y, float z) {
    Mat34 m = Mat34::Identity();
    m.linear.At(0, 0) = x;
    m.linear.At(1, 1) = y;
    m.linear.At(2, 2) = z;
    return m;
}

inline Mat34 MoveMatrix(float x, float y, float z) {
    Mat34 m = Mat34::Identity();
    m.translation = {x, y, z};
    return m;
}

// The native bytes of scene data.
inline std::vector<uint8_t> ScenedataBytes(DtScenedata& scene) {
    SharedRef out(new GrowableMemoryStream());
    scene.Write(out);
    GrowableMemoryStream& s = *out.As<GrowableMemoryStream>();
    return std::vector<uint8_t>(s.Bytes().Data(), s.Bytes().Data() + s.Size());
}
