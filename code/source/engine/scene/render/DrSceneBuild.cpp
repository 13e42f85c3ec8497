// DrScene's builds from mesh data and scene data (geometries, proxies, skin records, materials,
// nodes and items) and the bounds walk they end with.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/String.h"
#include "graphics/GrDevice.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtSkinController.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"

namespace {

// Sorts the source's nodes into render and proxy nodes, compiles only the meshes those nodes refer
// to, and writes for each node a range of items that point by index into the compiled arrays.
// SceneBuilder's steps pass their results on through vectors indexed like the source's meshes,
// skins and nodes, so they work only in the order Run gives them. Mesh data takes a shorter route
// inside DrScene, with one root node and one item per geometry. Both entry points clear the scene,
// validate the source before following its indices, and finish by walking the draw items with a
// SceneBoundsAccumulator.
const uint32_t kRenderNode = 1;
const uint32_t kProxyNode = 2;

// Fills the last row with 0 0 0 1, so multiplying the result by other affine 4x4 matrices gives
// the same transform as the 3x4 form.
Mat4 AsMat4(const Mat34& m) {
    Mat4 r;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            r.At(row, c) = m.linear.At(row, c);
        r.At(3, c) = 0;
    }
    r.At(0, 3) = m.translation.x;
    r.At(1, 3) = m.translation.y;
    r.At(2, 3) = m.translation.z;
    r.At(3, 3) = 1;
    return r;
}

// The affine part of a 4x4 matrix (its last row dropped).
Mat34 DropLastRow(const Mat4& m) {
    Mat34 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.linear.At(row, c) = m.At(row, c);
    r.translation = {m.At(0, 3), m.At(1, 3), m.At(2, 3)};
    return r;
}

// Grows box in place to the union of both, component by component.
void Extend(Box3& box, const Box3& b) {
    box.min = Vec3{std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)};
    box.max = Vec3{std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)};
}

// A name agrees with the prefix over the shorter of the two lengths, so "proxy" also counts.
bool AgreesWithPrefix(const char* value, const String& prefix) {
    if (!value)
        return false;
    // With a prefix of "proxy_", the value "proxy" is compared over 5 characters and agrees, as
    // does "p" over 1, while "prop" fails at its fourth. A length of zero on either side compares
    // nothing and agrees.
    const size_t n = std::min<size_t>(std::strlen(value), prefix.Length());
    return std::memcmp(value, prefix.CStr(), n) == 0;
}

// Whether the columns of the matrix have lengths that differ (relative to their size).
bool ScalesNonUniformly(const Mat34& m) {
    // Compares the arithmetic and the geometric mean of the three lengths, which are equal only
    // when the lengths are. The gap grows with the square of the difference, so small deviations
    // pass: 1, 1, 1.005 gives about 2.8e-6 against a limit of about 1e-5 and counts as uniform,
    // while 1, 1, 1.02 gives about 4.4e-5 and does not. Mirroring and shear go unnoticed as long
    // as the column lengths agree.
    const float sx = std::sqrt(Vec3::LengthSquared(m.linear.Column(0)));
    const float sy = std::sqrt(Vec3::LengthSquared(m.linear.Column(1)));
    const float sz = std::sqrt(Vec3::LengthSquared(m.linear.Column(2)));
    const float mean = (sx + sy + sz) / 3.0f;
    const float cube = CubeRoot(sx * sy * sz);
    return std::fabs(mean - cube) >= std::fabs(cube + mean) * 5e-6f;
}

// One weight of one joint, numbered as in the controller. A joint of -1 marks an unused slot.
struct Influence {
    float weight;
    int32_t joint;
};

// What a skin controller contributes to every record built from it.
struct SkinSource {
    // Borrowed, like the pointers in targets; the source scene data owns these objects and has to
    // outlive the build.
    const DtSkinController* skin = nullptr;
    Mat4 bindShape{};
    std::vector<uint32_t> jointNode;       // per joint of the controller, -1 unmatched
    std::vector<Influence> influences;     // four per base position, by decreasing |weight|
    std::vector<const DtMeshdata*> targets;
    std::vector<float> targetWeights;
};

// What the build knows of one source mesh. Its geometries lie in one unbroken run of the scene's
// array, so a first index and a count are enough to find them.
struct MeshBuild {
    // A bitwise OR of kRenderNode and kProxyNode over the nodes that use the mesh; 0 means that no
    // node does, and the mesh is then not compiled.
    uint32_t flags = 0;
    // Set once the render pass has run, even if it made no geometry. MakeItems skips mesh
    // instances on render nodes without it.
    bool compiled = false;
    uint32_t firstGeometry = 0;
    uint32_t geometryCount = 0;
    std::vector<uint32_t> geometryMaterial;   // the subset's material index per geometry
    uint32_t proxy = kSceneNoIndex;
};

// Where the records of one source skin ended up in the scene's skins. It stays empty when the base
// mesh is not among the source's meshes or was not compiled.
struct SkinBuild {
    std::vector<uint32_t> records;            // render records
    // Parallel to records: the subset material each record was made for, which MaterialFor later
    // resolves per instance.
    std::vector<uint32_t> recordMaterial;
    uint32_t proxyRecord = kSceneNoIndex;
};

// Holds the working state of one build from scene data. It borrows the scene and the source and is
// meant for a single Run, since its vectors are filled by appending.
class SceneBuilder {
public:
    SceneBuilder(DrScene& scene, const DtScenedata& source, GrDevice* device)
        : scene(scene), source(source), device(device) {}

    // MarkNodes has to come first because CompileMesh reads its flags and skin lists. MakeItems
    // needs the compiled indices, the default material's index from MakeMaterials and the world
    // matrices from CopyNodes. The default material is appended only after MakeItems, when it is
    // known whether an item refers to it; nothing else adds materials in between, so it lands on
    // the index those items already hold.
    void Run() {
        MarkNodes();
        for (uint32_t i = 0; i < source.meshes.Count(); ++i)
            CompileMesh(i);
        MakeMaterials();
        CopyNodes();
        MakeItems();
        if (defaultUsed)
            scene.materials.Append(SharedRef(CreateDefaultMaterial(device, true)));
        scene.TrimVisibleSubscene();
        uint32_t first = 0, count = 0;
        scene.VisibleRange(first, count);
        SceneBoundsAccumulator accumulator(scene);
        // Only the draw ranges and draw items are walked, so proxies add nothing to the scene's
        // bounds.
        scene.AccumulateBounds(accumulator, scene.drawRanges, scene.drawItems, first, count, Mat34::Identity());
        scene.bounds = accumulator.box;
        scene.IndexJoints(0, scene.nodes.Count());
    }

private:
    // Gives kSceneNoIndex for a null reference and for a mesh that the source does not list, so
    // callers need just one test.
    uint32_t MeshIndexOf(const SharedRef& mesh) const {
        auto at = meshIndex.find(mesh.Get());
        return mesh && at != meshIndex.end() ? at->second : kSceneNoIndex;
    }

    // Null unless the skin's further controller is a morph controller; callers then go on without
    // morph targets.
    const DtMorphController* MorphOf(const DtSkinController& skin) const {
        return dynamic_cast<const DtMorphController*>(skin.further.Get());
    }

    // Node flags, then each mesh's flags from the nodes that instance it directly, as a skin's
    // base or as a morph target of that skin.
    void MarkNodes() {
        // emplace keeps the existing entry, so a mesh listed twice is found under its first index.
        // Skins and morph targets that refer to it by object all resolve to that one.
        for (uint32_t i = 0; i < source.meshes.Count(); ++i)
            meshIndex.emplace(source.meshes[i].Get(), i);
        meshes.resize(source.meshes.Count());
        skins.resize(source.skins.Count());
        skinsOfMesh.resize(source.meshes.Count());
        // Turns the skin-to-base relation around, so that CompileMesh can make the skin records
        // while it has the base mesh's ranges selected.
        for (uint32_t s = 0; s < source.skins.Count(); ++s) {
            const uint32_t base = MeshIndexOf(source.skins[s].As<DtSkinController>()->baseMesh);
            if (base != kSceneNoIndex)
                skinsOfMesh[base].push_back(s);
        }
        const uint32_t n = source.nodes.Count();
        // A node's kind comes from its own attributes alone, not from its parent's. One agreeing
        // attribute out of the three is enough, and it replaces the render flag, so a node is one
        // kind or the other and never both.
        nodeFlags.assign(n, kRenderNode);
        for (uint32_t k = 0; k < n; ++k) {
            for (const char* key : {"id", "name", "layer"})
                if (AgreesWithPrefix(source.GetNodeAttribute(k, key), scene.options.proxyPrefix))
                    nodeFlags[k] = kProxyNode;
            // Ranges are stored as (first, count) pairs: node 3 has its own at elements 6 and 7.
            const uint32_t first = source.nodeInstanceRanges[2 * k], count = source.nodeInstanceRanges[2 * k + 1];
            for (uint32_t j = first; j < first + count; ++j) {
                const IndexPair& instance = source.instances[j];
                if (instance.first == kInstance_Mesh && instance.second < meshes.size()) {
                    // OR-ed in, so a mesh used by a render node and by a proxy node ends with 3
                    // and gets both compilations.
                    meshes[instance.second].flags |= nodeFlags[k];
                } else if (instance.first == kInstance_Skin && instance.second < source.skins.Count()) {
                    const DtSkinController& skin = *source.skins[instance.second].As<DtSkinController>();
                    const uint32_t base = MeshIndexOf(skin.baseMesh);
                    if (base != kSceneNoIndex)
                        meshes[base].flags |= nodeFlags[k];
                    if (const DtMorphController* morph = MorphOf(skin))
                        for (const SharedRef& target : morph->targetMeshes) {
                            const uint32_t t = MeshIndexOf(target);
                            if (t != kSceneNoIndex)
                                meshes[t].flags |= nodeFlags[k];
                        }
                }
            }
        }
    }

    // Joints matched to the first node whose "id" or "sid" equals their name; influences sorted
    // per position; the morph targets whole enough to read at the base's indices.
    void PrepareSkin(uint32_t s, const DtMeshdata& base, SkinSource& out) {
        const DtSkinController& skin = *source.skins[s].As<DtSkinController>();
        out.skin = &skin;
        out.bindShape = AsMat4(skin.bindShape);
        // The lookup table is built when the first skin asks for it and then shared by the later
        // ones. emplace keeps the earliest node for a repeated text, and within one node "id" is
        // entered before "sid".
        if (!nodeIdsMade) {
            nodeIdsMade = true;
            for (uint32_t k = 0; k < source.nodes.Count(); ++k)
                for (const char* key : {"id", "sid"})
                    if (const char* text = source.GetNodeAttribute(k, key))
                        nodeIds.emplace(std::string(text), k);
        }
        const uint32_t joints = skin.jointNameRecords.Count() / 2;
        out.jointNode.assign(joints, kSceneNoIndex);
        const Array<uint8_t>& bytes = skin.jointNameBytes;
        for (uint32_t j = 0; j < joints; ++j) {
            // Widened to 64 bits so that offset + length cannot wrap and slip past the bounds test
            // below. A record that fails the test leaves its joint unmatched, which keeps the
            // numbering of the others intact.
            const uint64_t offset = skin.jointNameRecords[2 * j], length = skin.jointNameRecords[2 * j + 1];
            if (offset + length > bytes.Count() || length == 0)
                continue;
            const char* text = reinterpret_cast<const char*>(bytes.Data() + offset);
            const std::string name(text, LengthBeforeNul(text, size_t(length)));
            auto at = nodeIds.find(name);
            if (!name.empty() && at != nodeIds.end())
                out.jointNode[j] = at->second;
        }

        const uint32_t positions = skin.weightRanges.Count() / 2;
        const uint32_t ranged = std::min(positions, skin.influenceRanges.Count() / 2);
        // Sized by the base's positions, not by the controller's ranges, so a position without
        // influences still has four slots, all unused.
        out.influences.assign(size_t(base.positions.Count()) * 4, Influence{0, -1});
        for (uint32_t p = 0; p < ranged && p < base.positions.Count(); ++p) {
            const uint64_t wf = skin.weightRanges[2 * p], inf = skin.influenceRanges[2 * p];
            // Weights and joints are separate arrays with separate ranges; only the entries both
            // ranges cover can be paired.
            uint64_t count = std::min(skin.weightRanges[2 * p + 1], skin.influenceRanges[2 * p + 1]);
            // Entries past the arrays are missing ones, (0, -1) like the rest.
            count = std::min(count, wf < skin.weights.Count() ? skin.weights.Count() - wf : 0);
            count = std::min(count, inf < skin.influences.Count() ? skin.influences.Count() - inf : 0);
            Influence* kept = &out.influences[size_t(p) * 4];
            uint32_t used = 0;
            // Ranks by magnitude, so a weight of -0.5 goes ahead of 0.3 and keeps its sign. NaN
            // does not compare in any useful order; the key -1 puts it behind every real weight.
            auto key = [](float w) { return std::isnan(w) ? -1.0f : std::fabs(w); };
            for (uint64_t i = 0; i < count; ++i) {
                const float w = skin.weights[uint32_t(wf + i)];
                const uint32_t joint = skin.influences[uint32_t(inf + i)];
                // Since joint is unsigned, a stored -1 reads as a huge number and is dropped here
                // along with other joints out of range. SkinRecord relies on this when it indexes
                // by joint without a test of its own.
                if (w == 0.0f || joint >= joints)
                    continue;
                // Insertion behind equal keys keeps the earlier of equal weights first.
                uint32_t at = used;
                // Walks from the smallest kept weight towards the largest. If it does not move
                // while all four slots are used, at stays 4 and the entry is dropped.
                while (at > 0 && key(kept[at - 1].weight) < key(w))
                    --at;
                if (at >= 4)
                    continue;
                // Moves the smaller weights one slot back, the last one falling out when the slots
                // are full. With 0.4, 0.2, 0.2, 0.1 kept, a new 0.3 goes in at 1 and leaves 0.4,
                // 0.3, 0.2, 0.2. The weights kept are not rescaled to make up for those dropped.
                for (uint32_t m = std::min(used, 3u); m > at; --m)
                    kept[m] = kept[m - 1];
                kept[at] = Influence{w, int32_t(joint)};
                used = std::min(used + 1, 4u);
            }
        }

        if (const DtMorphController* morph = MorphOf(skin)) {
            for (uint32_t t = 0; t < morph->targetMeshes.Count(); ++t) {
                const DtMeshdata* target = morph->targetMeshes[t].As<DtMeshdata>();
                // Targets are read at the base's indices: one with fewer values is left out.
                if (!target || target->positions.Count() < base.positions.Count() ||
                    (target->normals.Count() != 0 && target->normals.Count() < base.normals.Count()))
                    continue;
                float weight = 0;
                // The weight is found by the target's place in the controller's own list, so
                // leaving out an earlier target does not shift the weights: with firstWeight 10,
                // target 1 reads entry 11 even if target 0 was skipped. The sum is taken in 64
                // bits so that it cannot wrap.
                const uint64_t at = uint64_t(uint32_t(morph->firstWeight)) + t;
                if (morph->firstWeight >= 0 && t < morph->weightCount && at < source.floatPool.Count())
                    weight = source.floatPool[uint32_t(at)];
                // Both vectors grow together; SkinRecord takes the same index to mean the same
                // target in each. A target without a usable weight stays in with weight 0.
                out.targets.push_back(target);
                out.targetWeights.push_back(weight);
            }
        }
    }

    // The record of the assimilation's selected range: its welded vertices in vertex order, the
    // joints they use renumbered by first use.
    DrSkinController SkinRecord(const DrMeshAssimilation& a, const DtMeshdata& base, const SkinSource& src,
                                uint32_t baseIndex) const {
        DrSkinController record;
        record.base = baseIndex;
        record.bindShape = src.bindShape;
        const DtSkinController& skin = *src.skin;
        // Starts afresh for each record, so the same controller joint can have different numbers
        // in the records of two subsets.
        std::vector<int32_t> renumbered(src.jointNode.size(), -1);
        record.morphTargets.Resize(uint32_t(src.targets.size()));
        for (float w : src.targetWeights)
            record.morphWeights.Append(w);
        for (size_t i = 0; i < a.corners.size(); ++i) {
            const DrWeldRecord& w = a.corners[i];
            // Skips further corners of a welded vertex. This relies on corners of one vertex being
            // neighbours: vertices 0, 0, 1, 2, 2 give three entries.
            if (i > 0 && w.vertex == a.corners[i - 1].vertex)
                continue;
            const uint32_t p = w.position;
            // An index out of range yields a zero vector instead of being skipped, because the
            // record's arrays must stay aligned vertex by vertex.
            record.positions.Append(p < base.positions.Count() ? base.positions[p] : Vec3{0, 0, 0});
            if (a.useNormals)
                record.normals.Append(w.normal < base.normals.Count() ? base.normals[w.normal] : Vec3{0, 0, 0});
            for (uint32_t k = 0; k < 4; ++k) {
                Influence in = size_t(p) * 4 + k < src.influences.size() ? src.influences[size_t(p) * 4 + k]
                                                                          : Influence{0, -1};
                DrSkinInfluence out{0, -1};
                if (in.joint >= 0) {
                    // A joint gets the next free number at its first use: controller joints 7, 3,
                    // 7 become 0, 1, 0, and jointNodes then holds the nodes of 7 and 3. The
                    // inverse bind is appended in the same step, which keeps both arrays under the
                    // same numbering. An unmatched joint is numbered too, with kSceneNoIndex as
                    // its node.
                    int32_t& number = renumbered[uint32_t(in.joint)];
                    if (number < 0) {
                        number = int32_t(record.jointNodes.Count());
                        record.jointNodes.Append(src.jointNode[uint32_t(in.joint)]);
                        record.inverseBinds.Append(uint32_t(in.joint) < skin.inverseBindMatrices.Count()
                                                       ? skin.inverseBindMatrices[uint32_t(in.joint)]
                                                       : Mat34::Identity());
                    }
                    // Copies the float's bit pattern unchanged into the integer field; an
                    // assignment would convert the value and lose the fraction.
                    std::memcpy(&out.weightBits, &in.weight, 4);
                    out.joint = number;
                }
                // Unused slots are appended as well, so vertex v always has its influences at 4 *
                // v to 4 * v + 3.
                record.influences.Append(out);
            }
            for (size_t t = 0; t < src.targets.size(); ++t) {
                const DtMeshdata& target = *src.targets[t];
                record.morphTargets[uint32_t(t)].positions.Append(p < target.positions.Count() ? target.positions[p]
                                                                                              : Vec3{0, 0, 0});
                // Morph normals are written for every vertex or for none, so their array is either
                // empty or as long as the positions.
                if (a.useNormals && target.normals.Count())
                    record.morphTargets[uint32_t(t)].normals.Append(
                        w.normal < target.normals.Count() ? target.normals[w.normal] : Vec3{0, 0, 0});
            }
        }
        record.ComputeBindProducts();
        return record;
    }

    // Render geometry per subset (or for the whole mesh) and a proxy, as the mesh's flags ask,
    // with the skin records of the controllers based on it.
    void CompileMesh(uint32_t i) {
        MeshBuild& build = meshes[i];
        if (!build.flags)
            return;
        const SharedRef& ref = source.meshes[i];
        const DtMeshdata& mesh = *ref.As<DtMeshdata>();
        DrMeshAssimilation a;
        // On failure the mesh keeps compiled false and no proxy, and the skins based on it get no
        // records; the rest of the scene is still built.
        if (!a.Begin(ref, scene.options))
            return;
        a.SplitByMaterial();
        const std::vector<uint32_t>& based = skinsOfMesh[i];
        std::vector<SkinSource> sources(based.size());
        for (size_t s = 0; s < based.size(); ++s)
            PrepareSkin(based[s], mesh, sources[s]);
        // Records are made while the range is selected and appended skin by skin afterwards.
        std::vector<std::vector<std::pair<DrSkinController, uint32_t>>> renderRecords(based.size());
        std::vector<std::vector<DrSkinController>> proxyRecords(based.size());

        if (build.flags & kRenderNode) {
            build.firstGeometry = scene.geometries.Count();
            // A copy, so the fallback below can add a range without changing the assimilation. A
            // mesh without subsets is built as one range over all its primitives.
            std::vector<DrAssimilationSubset> ranges = a.subsets;
            if (ranges.empty())
                ranges.push_back(DrAssimilationSubset{0, 255, 0, a.primitiveCount});
            for (const DrAssimilationSubset& range : ranges) {
                // The selection is state inside the assimilation: CreateGeometry and SkinRecord
                // both work on the range selected last, so both have to run before the next one is
                // selected.
                a.SelectRange(range.first, range.count, kSelect_Render);
                SharedRef geometry(a.CreateGeometry());
                if (!geometry)
                    continue;
                // A range that yields no geometry was skipped above, so geometryMaterial has
                // exactly one entry per geometry appended and MakeItems can index both by the same
                // g.
                const uint32_t index = scene.geometries.Append(std::move(geometry));
                build.geometryMaterial.push_back(range.material);
                for (size_t s = 0; s < based.size(); ++s)
                    renderRecords[s].emplace_back(SkinRecord(a, mesh, sources[s], index), range.material);
            }
            build.geometryCount = scene.geometries.Count() - build.firstGeometry;
            build.compiled = true;
            const int32_t name = mesh.name.IsEmpty() ? -1 : int32_t(scene.strings.AddString(mesh.name));
            scene.meshes.Append(DrSceneMesh{name, build.firstGeometry, build.geometryCount, ref});
        }
        if (build.flags & kProxyNode) {
            // The proxy covers all primitives at once, whatever their material. The base of its
            // skin records is an index into the scene's proxies, while that of the render records
            // is one into its geometries.
            a.SelectRange(0, a.primitiveCount, kSelect_Positions);
            SharedRef proxy(a.CreateProxy());
            if (proxy) {
                build.proxy = scene.proxies.Append(std::move(proxy));
                for (size_t s = 0; s < based.size(); ++s)
                    proxyRecords[s].push_back(SkinRecord(a, mesh, sources[s], build.proxy));
            }
        }
        // Groups the records by skin: two skins A and B over two ranges are made as A0, B0, A1, B1
        // but stored as A0, A1, A's proxy record, then B's.
        for (size_t s = 0; s < based.size(); ++s) {
            SkinBuild& skin = skins[based[s]];
            for (auto& made : renderRecords[s]) {
                skin.records.push_back(scene.skins.Append(std::move(made.first)));
                skin.recordMaterial.push_back(made.second);
            }
            for (DrSkinController& made : proxyRecords[s])
                skin.proxyRecord = scene.skins.Append(std::move(made));
        }
    }

    void MakeMaterials() {
        for (uint32_t i = 0; i < source.materials.Count(); ++i) {
            DataObj* made = DrFactory::Create("DrBasicMaterial");
            // An object of this class or one derived from it is used as the factory made it; for
            // anything else, null included, a plain DrBasicMaterial takes its place.
            DrBasicMaterial* material = dynamic_cast<DrBasicMaterial*>(made);
            if (!material) {
                // Takes hold of the object of the wrong type so that it is released at the end of
                // this block.
                SharedRef drop(made);
                material = new DrBasicMaterial();
            }
            SharedRef ref(material);
            // The material is tied to the source by its index, so one material is appended per
            // source material and in the same order.
            material->BindSceneSource(device, scene.sourceScene, i);
            scene.materials.Append(std::move(ref));
        }
        // One past the last source material. Items may carry this index before the material
        // exists; Run appends it if any does.
        defaultMaterial = scene.materials.Count();
    }

    // Nodes with their attribute strings (a missing or empty one as an entry without text, which
    // reads as null like the source's), the subscenes without names.
    void CopyNodes() {
        const uint32_t n = source.nodes.Count();
        world.resize(n);
        for (uint32_t k = 0; k < n; ++k) {
            const DtSceneNode& from = source.nodes[k];
            DrSceneNode node{from.parent, from.subtreeSize, kSceneNoIndex, 0, from.local};
            if (from.attributeCount) {
                // Taken before any text is added. Each attribute closes exactly one entry, even
                // without text, so attribute i is found at firstAttribute + i.
                node.firstAttribute = scene.strings.EntryCount();
                node.attributeCount = from.attributeCount;
                for (uint32_t i = 0; i < from.attributeCount; ++i) {
                    const char* text = source.Text(from.firstAttribute + i);
                    if (text && *text)
                        scene.strings.AddString(text);
                    else
                        scene.strings.CloseEntry();
                }
            }
            scene.nodes.Append(node);
            // Relies on parents being stored before their children, so world[parent] is already
            // final. A root's kSceneNoIndex is not below k, and its local matrix is then its world
            // matrix.
            world[k] = from.parent < k ? Mat34::Multiply(world[from.parent], from.local) : from.local;
        }
        for (const DtSceneSubscene& sub : source.subscenes)
            scene.subscenes.Append(DrSceneSubscene{-1, sub.firstNode, sub.nodeCount});
        scene.visibleSubscene = int32_t(source.visibleSubscene);
    }

    // The scene material bound to the instance for the subset's material, else the default one.
    uint32_t MaterialFor(uint32_t instance, uint32_t subsetMaterial) {
        // Computed in 64 bits so that a large instance number cannot wrap. An instance without a
        // range of bindings falls through to the default material.
        if (2ull * instance + 1 < source.bindingRanges.Count()) {
            const uint32_t first = source.bindingRanges[2 * instance], count = source.bindingRanges[2 * instance + 1];
            // The first matching pair wins: with bindings (5, 2) and (6, 2), subset material 2
            // gives scene material 5. The loop also stops at the end of the bindings if the range
            // runs past it.
            for (uint64_t b = first; b < uint64_t(first) + count && b < source.bindings.Count(); ++b)
                if (source.bindings[uint32_t(b)].second == subsetMaterial)
                    return source.bindings[uint32_t(b)].first;
        }
        // A side effect callers depend on: this is what makes Run append the default material.
        defaultUsed = true;
        return defaultMaterial;
    }

    // A copy of the mesh carried into the node's world frame, compiled into a proxy of its own.
    uint32_t BakeProxy(uint32_t mesh, const Mat34& m) {
        // Works on a copy because the source mesh is shared with its other instances and must keep
        // its own coordinates.
        DtMeshdata* copy = new DtMeshdata(*source.meshes[mesh].As<DtMeshdata>());
        SharedRef ref(copy);
        const Mat34 inverse = Mat34::Inverse(m);
        // Row-major, three rows of four, with the inverse's translation at 3, 7 and 11.
        float rows[12];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                rows[r * 4 + c] = inverse.linear.At(r, c);
            rows[r * 4 + 3] = r == 0 ? inverse.translation.x : r == 1 ? inverse.translation.y : inverse.translation.z;
        }
        copy->Transform(m, rows);
        DrMeshAssimilation a;
        if (!a.Begin(ref, scene.options))
            return kSceneNoIndex;
        a.SplitByMaterial();
        a.SelectRange(0, a.primitiveCount, kSelect_Positions);
        SharedRef proxy(a.CreateProxy());
        return proxy ? scene.proxies.Append(std::move(proxy)) : kSceneNoIndex;
    }

    // Goes through each node's instances and appends items to the draw list or the proxy list,
    // depending on the node's kind. References to meshes or skins that were not compiled are
    // passed over, so a node may end up with empty ranges.
    void MakeItems() {
        const uint32_t n = source.nodes.Count();
        std::vector<uint32_t> baked;
        for (uint32_t k = 0; k < n; ++k) {
            // The list lengths before this node's items are added; the differences after the loop
            // are the counts.
            const uint32_t drawFirst = scene.drawItems.Count(), proxyFirst = scene.proxyItems.Count();
            const uint32_t first = source.nodeInstanceRanges[2 * k], count = source.nodeInstanceRanges[2 * k + 1];
            for (uint32_t j = first; j < first + count; ++j) {
                const uint32_t kind = source.instances[j].first, ref = source.instances[j].second;
                if (nodeFlags[k] == kRenderNode) {
                    if (kind == kInstance_Mesh && ref < meshes.size() && meshes[ref].compiled) {
                        const MeshBuild& mesh = meshes[ref];
                        // One item per geometry, because the instance's bindings may give each
                        // subset a different material.
                        for (uint32_t g = 0; g < mesh.geometryCount; ++g)
                            scene.drawItems.Append(DrSceneItem{kSceneItem_Geometry, mesh.firstGeometry + g,
                                                               MaterialFor(j, mesh.geometryMaterial[g]), 0});
                    } else if (kind == kInstance_Skin && ref < skins.size()) {
                        const SkinBuild& skin = skins[ref];
                        for (size_t r = 0; r < skin.records.size(); ++r)
                            scene.drawItems.Append(DrSceneItem{kSceneItem_Skin, skin.records[r],
                                                               MaterialFor(j, skin.recordMaterial[r]), 0});
                    } else if (kind == kInstance_Node) {
                        scene.drawItems.Append(DrSceneItem{kSceneItem_Range, ref, kSceneNoIndex, 0});
                    }
                    continue;
                }
                if (kind == kInstance_Node) {
                    scene.proxyItems.Append(DrSceneItem{kSceneItem_Range, ref, kSceneNoIndex, 0});
                } else if (kind == kInstance_Skin && ref < skins.size()) {
                    if (skins[ref].proxyRecord != kSceneNoIndex)
                        scene.proxyItems.Append(DrSceneItem{kSceneItem_SkinProxy, skins[ref].proxyRecord, kSceneNoIndex, 0});
                } else if (kind == kInstance_Mesh && ref < meshes.size()) {
                    // With a world matrix that scales unevenly, the mesh's shared proxy is not
                    // used. One is compiled from transformed vertices instead, and it gets no item
                    // on this node, since its position is already part of the vertices.
                    if (ScalesNonUniformly(world[k])) {
                        const uint32_t proxy = BakeProxy(ref, world[k]);
                        if (proxy != kSceneNoIndex)
                            baked.push_back(proxy);
                    } else if (meshes[ref].proxy != kSceneNoIndex) {
                        scene.proxyItems.Append(DrSceneItem{kSceneItem_Proxy, meshes[ref].proxy, kSceneNoIndex, 0});
                    }
                }
            }
            // Both pairs are written for every node, empty or not, because a node's ranges are
            // found by position: node k has its own at 2 * k and 2 * k + 1.
            scene.drawRanges.Append(drawFirst);
            scene.drawRanges.Append(scene.drawItems.Count() - drawFirst);
            scene.proxyRanges.Append(proxyFirst);
            scene.proxyRanges.Append(scene.proxyItems.Count() - proxyFirst);
        }
        if (baked.empty())
            return;
        // Baked proxies hang from roots of their own, so every node has to show.
        if (scene.visibleSubscene >= 0) {
            scene.subscenes.Erase(uint32_t(scene.visibleSubscene), 1);
            scene.visibleSubscene = -1;
        }
        for (uint32_t proxy : baked) {
            // The transform is identity because the vertices are already in world space; any other
            // would apply the placement twice. With 5 source nodes and 2 baked proxies, the new
            // roots are nodes 5 and 6.
            scene.nodes.Append(DrSceneNode{kSceneNoIndex, 0, kSceneNoIndex, 0, Mat34::Identity()});
            scene.drawRanges.Append(scene.drawItems.Count());
            scene.drawRanges.Append(0);
            // The start of the range has to be read before the item is appended below, so that the
            // pair (start, 1) covers just that item.
            scene.proxyRanges.Append(scene.proxyItems.Count());
            scene.proxyRanges.Append(1);
            scene.proxyItems.Append(DrSceneItem{kSceneItem_Proxy, proxy, kSceneNoIndex, 0});
        }
        // Tells how many nodes at the end of the array have no counterpart in the source.
        scene.appendedRoots = uint32_t(baked.size());
    }

    DrScene& scene;
    const DtScenedata& source;
    GrDevice* device;
    std::unordered_map<const SharedObj*, uint32_t> meshIndex;   // the first index of each mesh
    std::unordered_map<std::string, uint32_t> nodeIds;          // "id" or "sid" text -> first node
    bool nodeIdsMade = false;
    // Per source node, exactly one of kRenderNode and kProxyNode.
    std::vector<uint32_t> nodeFlags;
    std::vector<MeshBuild> meshes;
    std::vector<SkinBuild> skins;
    std::vector<std::vector<uint32_t>> skinsOfMesh;
    // Per source node, the product of the local matrices down its parent chain.
    std::vector<Mat34> world;
    uint32_t defaultMaterial = 0;
    bool defaultUsed = false;
};

}  // namespace

// The box starts out as EmptyBox3 and remains so if no item contributes bounds.
SceneBoundsAccumulator::SceneBoundsAccumulator(const DrScene& scene) : scene(&scene), box(EmptyBox3()) {}

// Handles geometry and skin items; items of other kinds and indices without a geometry leave the
// box as it is.
void SceneBoundsAccumulator::AddInstance(const DrSceneItem& item, const Mat34& world) {
    if (item.kind == kSceneItem_Geometry) {
        if (item.index < scene->geometries.Count() && scene->geometries[item.index])
            Extend(box, Box3::Transform(world, scene->geometries[item.index].As<DrBasicGeometry>()->bounds));
    } else if (item.kind == kSceneItem_Skin && item.index < scene->skins.Count()) {
        const DrSkinController& skin = scene->skins[item.index];
        if (skin.base < scene->geometries.Count() && scene->geometries[skin.base]) {
            // The bind shape acts on the vertices first and the node's world matrix second. Joint
            // transforms and morph weights are not taken into account, so a skin counts with the
            // bounds of its undeformed base geometry.
            const Mat34 m = DropLastRow(Mat34::MultiplyMat4(world, skin.bindShape));
            Extend(box, Box3::Transform(m, scene->geometries[skin.base].As<DrBasicGeometry>()->bounds));
        }
    }
}

void DrScene::AccumulateBounds(SceneBoundsAccumulator& accumulator, const Array<uint32_t>& ranges,
                               const Array<DrSceneItem>& items, uint32_t first, uint32_t count,
                               const Mat34& parent) const {
    Array<Mat34> scratch;
    WalkItems(ranges, items, first, count, parent, scratch,
              [&](uint32_t, const Mat34& world, const DrSceneItem& item) { accumulator.AddInstance(item, world); });
}

bool DrScene::BuildFromMeshdata(GrDevice*, SharedRef meshdata, const DrAssimilationOptions& settings) {
    const DrAssimilationOptions kept = settings;   // settings may be this scene's own options
    Clear();
    sourceScene.Reset();
    sourceMesh = std::move(meshdata);
    options = kept;
    // Building from a null reference is a valid way to empty the scene and reports success.
    if (!sourceMesh)
        return true;
    DtMeshdata* data = dynamic_cast<DtMeshdata*>(sourceMesh.Get());
    // The assimilation walks index lists as stored: unsound mesh data builds nothing.
    if (!data || !data->Validate())
        return false;
    DrMeshAssimilation a;
    // If the assimilation cannot begin, the scene still gets its root node, with no items, and the
    // build succeeds.
    if (a.Begin(sourceMesh, options)) {
        a.SplitByMaterial();
        std::vector<DrAssimilationSubset> ranges = a.subsets;
        if (ranges.empty())
            ranges.push_back(DrAssimilationSubset{0, 255, 0, a.primitiveCount});
        for (const DrAssimilationSubset& range : ranges) {
            a.SelectRange(range.first, range.count, kSelect_Render);
            SharedRef geometry(a.CreateGeometry());
            if (geometry)
                geometries.Append(std::move(geometry));
        }
        const int32_t name = data->name.IsEmpty() ? -1 : int32_t(strings.AddString(data->name));
        meshes.Append(DrSceneMesh{name, 0, geometries.Count(), sourceMesh});
    }
    nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Mat34::Identity()});
    // The single node owns all draw items, as the pair (0, geometry count), and its proxy range is
    // empty.
    drawRanges.Append(0);
    drawRanges.Append(geometries.Count());
    proxyRanges.Append(0);
    proxyRanges.Append(0);
    // Geometry i is paired with material index i, not with the subset's own material index; no
    // materials are created here.
    for (uint32_t i = 0; i < geometries.Count(); ++i)
        drawItems.Append(DrSceneItem{kSceneItem_Geometry, i, i, 0});
    SceneBoundsAccumulator accumulator(*this);
    AccumulateBounds(accumulator, drawRanges, drawItems, 0, 1, Mat34::Identity());
    bounds = accumulator.box;
    return true;
}

bool DrScene::BuildFromScenedata(GrDevice* device, SharedRef scenedata, const DrAssimilationOptions& settings) {
    // Copied before Clear for the same reason as in the build from mesh data: the reference may
    // point at this scene's options.
    const DrAssimilationOptions kept = settings;
    Clear();
    sourceMesh.Reset();
    // Has to be set before the builder runs: it keeps the data alive that the builder borrows, and
    // MakeMaterials hands it on to the materials.
    sourceScene = std::move(scenedata);
    options = kept;
    if (!sourceScene)
        return true;
    const DtScenedata* data = dynamic_cast<DtScenedata*>(sourceScene.Get());
    // Every index the build follows is checked by the validation first.
    if (!data || !sourceScene.As<DtScenedata>()->Validate())
        return false;
    SceneBuilder(*this, *data, device).Run();
    return true;
}
