// DrScene: the asset operations, the stored forms, their checks and the node queries.
#include "scene/render/DrScene.h"

#include <cstring>
#include <utility>

#include "core/HostFile.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrSceneInstance.h"

namespace {
// A count whose elements, at minBytes each, fit in the bytes left.
bool ReadCount(Stream& stream, uint32_t minBytes, uint32_t& count) {
    // The product is taken in 64 bits because a 32-bit one could wrap: 0x40000000 elements of 4
    // bytes would come out as 0 and pass. Callers reserve or loop on the count only after this
    // test, so a damaged count cannot ask for more elements than the stream could hold.
    return DtReadU32(stream, count) && uint64_t(count) * minBytes <= stream.GetSize();
}

// "objects": a count, then each created by the factory under the name and reading its own form.
template <typename T>
bool ReadObjects(const char* name, Stream& s, const SharedRef& stream, Array<SharedRef>& out) {
    uint32_t count = 0;
    if (!ReadCount(s, 4, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The name is fixed by the caller, not stored. A part joins the list only after it was
        // created, proved to be a T and read its whole form, so later code may cast the entries
        // without checking again. On failure the parts already appended stay; DrScene::Read clears
        // them.
        SharedRef part(DrFactory::Create(name));
        if (!part || !dynamic_cast<T*>(part.Get()) || !part.As<DataObj>()->Read(stream))
            return false;
        out.Append(std::move(part));
    }
    return true;
}

// Entries are dereferenced without a test, so the list must hold no empty slot; DrScene::Write
// makes sure of that before it writes anything.
void WriteObjects(Stream& s, const SharedRef& stream, const Array<SharedRef>& list) {
    DtWriteU32(s, list.Count());
    for (const SharedRef& entry : list)
        entry.As<DataObj>()->Write(stream);
}

// "items": a count and three words each (the fourth 0 in memory).
bool ReadItems(Stream& s, Array<DrSceneItem>& items) {
    uint32_t count = 0;
    if (!ReadCount(s, 12, count))
        return false;
    // Emptying first makes the result exactly the stored list, whatever the array held; reserving
    // is affordable because ReadCount has bounded count by the stream's size.
    items.Resize(0);
    items.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w[3];
        if (s.Read(w, 4, 3, true) != 3)
            return false;
        items.Append(DrSceneItem{w[0], w[1], w[2], 0});
    }
    return true;
}

// The reserved word stays out of the stream, which makes an item 12 bytes, the size ReadItems
// counts with.
void WriteItems(Stream& s, const Array<DrSceneItem>& items) {
    DtWriteU32(s, items.Count());
    for (const DrSceneItem& item : items) {
        DtWriteU32(s, item.kind);
        DtWriteU32(s, item.index);
        DtWriteU32(s, item.third);
    }
}

bool ReadSubscenes(Stream& s, DrScene& scene) {
    uint32_t count = 0;
    if (!ReadCount(s, 12, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w[3];
        if (s.Read(w, 4, 3, true) != 3)
            return false;
        // The name turns signed here, so a stored 0xFFFFFFFF becomes -1, no name. Records are
        // appended, which relies on the scene having been cleared before.
        scene.subscenes.Append(DrSceneSubscene{int32_t(w[0]), w[1], w[2]});
    }
    // The index is taken as stored, without a range check: VisibleRange treats a value outside the
    // list as "all nodes".
    return DtReadI32(s, scene.visibleSubscene);
}

bool ReadSkins(Stream& s, DrScene& scene, bool withMorphs) {
    uint32_t count = 0;
    // base, bind shape and six counts at the least
    if (!ReadCount(s, 4 + 64 + 24, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The list grows by one record at a time, so a stream that ends early costs no more memory
        // than the records reached.
        scene.skins.Resize(i + 1);
        if (!scene.skins[i].Read(s, withMorphs))
            return false;
    }
    return true;
}

// The strings, the names over them and the bounds, the tail of every form.
bool ReadTail(Stream& s, DrScene& scene) {
    // The names are read after the strings because their keys are indexes into that pool. The six
    // floats run on from min.x through the whole box, so Box3 has to keep its two corners
    // adjacent.
    return DtReadWordArray(s, scene.strings.Spans()) && s.ReadArray(scene.strings.Bytes()) &&
           s.ReadStringIndexMap(scene.names) && DtReadFloats(s, &scene.bounds.min.x, 6);
}

// The old node record: identifiers instead of attribute strings.
bool ReadOldNodes(Stream& s, Array<DrSceneNode>& nodes, Array<uint32_t>& ids) {
    uint32_t count = 0;
    // 68 bytes are five words (20) and a 3x4 matrix of twelve floats (48).
    if (!ReadCount(s, 68, count))
        return false;
    nodes.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w[5];
        DrSceneNode node;
        if (s.Read(w, 4, 5, true) != 5 || !DtReadFloats(s, &node.local.linear.m[0], 12))
            return false;
        node.parent = w[0];
        node.subtreeCount = w[1];
        // The node starts without attributes, the state ConvertIdentifiers leaves it in when it
        // has no identifiers. The two identifiers go to ids, at 2k and 2k + 1 for node k; the
        // fifth word is read to keep the stream in step and then dropped.
        node.firstAttribute = kSceneNoIndex;
        node.attributeCount = 0;
        nodes.Append(node);
        ids.Append(w[2]);
        ids.Append(w[3]);
    }
    return true;
}

// Appends a string with a span of its own: the stored spans need not end where the bytes do.
void AppendString(BlobPool& pool, const String& text) {
    Array<uint8_t>& bytes = pool.Bytes();
    // The span's length counts the terminating zero, as IsSound looks for a zero inside every span
    // that is not empty: "sid" appended at byte 100 gets the span {100, 4}.
    const uint32_t start = bytes.Count();
    const uint32_t length = uint32_t(std::strlen(text.CStr()));
    pool.AppendBytes(text.CStr(), length);
    pool.AppendByte(0);
    pool.Spans().Append(start);
    pool.Spans().Append(length + 1);
}

// Identifiers of the old form become "id" and "sid" attribute pairs appended to the strings.
// Text of a damaged identifier string reads as empty so keys and values stay paired.
void ConvertIdentifiers(DrScene& scene, const Array<uint32_t>& ids) {
    for (uint32_t k = 0; k < scene.nodes.Count(); ++k) {
        const uint32_t id = ids[2 * k], sid = ids[2 * k + 1];
        DrSceneNode& node = scene.nodes[k];
        if (id == kSceneNoIndex && sid == kSceneNoIndex)
            continue;
        // The node's strings are appended in one run, so its attributes are the entries from here
        // on. With 10 entries in the pool, a node with both identifiers gets 10 "id", 11 its
        // value, 12 "sid", 13 its value, and a count of 4; with only the second it gets 10 and 11
        // and a count of 2.
        node.firstAttribute = scene.strings.EntryCount();
        const uint32_t pairs[2][2] = {{id, 0}, {sid, 1}};
        for (const auto& pair : pairs) {
            if (pair[0] == kSceneNoIndex)
                continue;
            // The identifier comes straight from the stream and the spans have not been through
            // IsSound yet, so the text has to be tested before it is used.
            const char* text = StringIndexMap::HasText(scene.strings, pair[0]) ? scene.strings.Text(pair[0]) : "";
            const String value(text);   // the pool may move while appending
            AppendString(scene.strings, String(pair[1] ? "sid" : "id"));
            AppendString(scene.strings, value);
            node.attributeCount += 2;
        }
    }
}

bool ReadForm(Stream& s, const SharedRef& stream, uint32_t tag, DrScene& scene) {
    // The forms do not simply grow with the version: V3 has proxies and morph targets, V2 proxies
    // only, V1 neither, and V0 morph targets but no proxies. The reads below follow the stored
    // order, so none can be moved without changing the format.
    const bool withProxies = tag == kRenderSceneTag_V3 || tag == kRenderSceneTag_V2;
    const bool withMorphs = tag == kRenderSceneTag_V3 || tag == kRenderSceneTag_V0;
    if (!ReadObjects<DrBasicGeometry>("DrBasicGeometry", s, stream, scene.geometries))
        return false;
    if (withProxies && !ReadObjects<DrProxyGeometry>("DrProxyGeometry", s, stream, scene.proxies))
        return false;
    if (!ReadObjects<DrBasicMaterial>("DrBasicMaterial", s, stream, scene.materials) ||
        !ReadSkins(s, scene, withMorphs))
        return false;
    Array<uint32_t> ids;
    if (tag == kRenderSceneTag_V0 ? !ReadOldNodes(s, scene.nodes, ids) : !DtReadWordArray(s, scene.nodes))
        return false;
    if (!ReadSubscenes(s, scene) || !DtReadWordArray(s, scene.drawRanges) || !ReadItems(s, scene.drawItems))
        return false;
    if (withProxies) {
        if (!DtReadWordArray(s, scene.proxyRanges) || !ReadItems(s, scene.proxyItems))
            return false;
    } else {
        // A form without proxies gets one {0, 0} pair per node, since ItemsSound demands two words
        // for each node in this list as well. The mask drops a stray odd word: 7 draw words give 6
        // here.
        scene.proxyRanges.Resize(scene.drawRanges.Count() & ~1u);
        for (uint32_t& word : scene.proxyRanges)
            word = 0;
    }
    if (!ReadTail(s, scene))
        return false;
    if (tag == kRenderSceneTag_V0) {
        // Spans come in pairs; an odd count is refused before strings are added behind them.
        if (scene.strings.Spans().Count() % 2)
            return false;
        // This has to wait until ReadTail has filled the pool, because the identifiers index its
        // strings and the new attributes are appended behind them.
        ConvertIdentifiers(scene, ids);
    }
    return true;
}

// Items of one list inside the arrays they name; kind-2 ranges strictly before the instancing node.
bool ItemsSound(const DrScene& scene, const Array<uint32_t>& ranges, const Array<DrSceneItem>& items, bool proxyList) {
    const uint32_t n = scene.nodes.Count();
    // Every node needs its {first, count} pair, even one without items, because the walks look up
    // a node's items by its index alone.
    if (ranges.Count() != 2ull * n)
        return false;
    for (uint32_t k = 0; k < n; ++k) {
        // The sum is made in 64 bits so that a large first item and count cannot wrap round to a
        // small end and pass.
        const uint64_t first = ranges[2 * k], end = first + ranges[2 * k + 1];
        if (end > items.Count())
            return false;
        for (uint64_t j = first; j < end; ++j) {
            const DrSceneItem& item = items[uint32_t(j)];
            switch (item.kind) {
            case kSceneItem_Range:
                // Node 5 may instance a subtree of 3 starting at node 2, which ends at 5, but not
                // one of 4, which would contain node 5 itself. As references lead only backwards,
                // a walk that follows them must come to an end.
                if (item.index >= n || uint64_t(item.index) + scene.nodes[item.index].subtreeCount > k)
                    return false;
                break;
            case kSceneItem_Geometry:
                // The proxyList flag keeps the kinds apart: 1 and 3 belong to draw items, 8 and 9
                // to proxy items, and 2 to both.
                if (proxyList || item.index >= scene.geometries.Count())
                    return false;
                break;
            case kSceneItem_Skin: {
                if (proxyList || item.index >= scene.skins.Count())
                    return false;
                const DrSkinController& skin = scene.skins[item.index];
                // The base slot is dereferenced without a null test, which is why IsSound rejects
                // empty slots before it calls this. The skin must have exactly as many positions
                // as its base has vertices.
                if (skin.base >= scene.geometries.Count() ||
                    !skin.IsWhole(scene.geometries[skin.base].As<DrBasicGeometry>()->vertexCount))
                    return false;
                break;
            }
            case kSceneItem_Proxy:
                if (!proxyList || item.index >= scene.proxies.Count())
                    return false;
                break;
            case kSceneItem_SkinProxy: {
                if (!proxyList || item.index >= scene.skins.Count())
                    return false;
                const DrSkinController& skin = scene.skins[item.index];
                // For this kind the skin's base counts in proxies, not geometries, and the proxy's
                // vertex array gives the number to match.
                if (skin.base >= scene.proxies.Count() ||
                    !skin.IsWhole(scene.proxies[skin.base].As<DrProxyGeometry>()->vertices.Count()))
                    return false;
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}
}  // namespace

// Fields are read in the order Write stores them. When a read fails the controller is left half
// filled, so the caller must discard it.
bool DrSkinController::Read(Stream& s, bool withMorphs) {
    if (!DtReadU32(s, base) || !DtReadFloats(s, bindShape.m, 16) || !DtReadWordArray(s, inverseBinds) ||
        !DtReadWordArray(s, jointNodes) || !DtReadWordArray(s, positions) || !DtReadWordArray(s, normals) ||
        !DtReadWordArray(s, influences))
        return false;
    if (withMorphs) {
        uint32_t count = 0;
        if (!ReadCount(s, 8, count))
            return false;
        for (uint32_t t = 0; t < count; ++t) {
            // Targets are added one by one as their data arrives, as the skins are in ReadSkins.
            morphTargets.Resize(t + 1);
            if (!DtReadWordArray(s, morphTargets[t].positions) || !DtReadWordArray(s, morphTargets[t].normals))
                return false;
        }
        if (!DtReadWordArray(s, morphWeights))
            return false;
    }
    // The products are derived and not stored. They have to be made here, because IsWhole requires
    // one per inverse bind and would refuse the record otherwise.
    ComputeBindProducts();
    return true;
}

// The morph part is written even when it is empty, as two zero counts, because a reader of the
// version 3 form expects it. The bind products are left out.
void DrSkinController::Write(Stream& s) const {
    DtWriteU32(s, base);
    DtWriteFloats(s, bindShape.m, 16);
    DtWriteWordArray(s, inverseBinds);
    DtWriteWordArray(s, jointNodes);
    DtWriteWordArray(s, positions);
    DtWriteWordArray(s, normals);
    DtWriteWordArray(s, influences);
    DtWriteU32(s, morphTargets.Count());
    for (const DrSceneMorphTarget& target : morphTargets) {
        DtWriteWordArray(s, target.positions);
        DtWriteWordArray(s, target.normals);
    }
    DtWriteWordArray(s, morphWeights);
}

void DrSkinController::ComputeBindProducts() {
    // The products are a cache: code that changes inverseBinds or bindShape has to call this
    // again.
    bindProducts.Resize(inverseBinds.Count());
    for (uint32_t j = 0; j < inverseBinds.Count(); ++j)
        bindProducts[j] = Mat34::MultiplyMat4(inverseBinds[j], bindShape);
}

bool DrSkinController::IsWhole(uint32_t vertexCount) const {
    const uint32_t n = positions.Count();
    // The factor 4ull keeps the influence count from wrapping: 0x40000000 vertices times 4 would
    // be 0 in 32 bits.
    if (n != vertexCount || (normals.Count() != 0 && normals.Count() != n) || influences.Count() != 4ull * n ||
        jointNodes.Count() != inverseBinds.Count() || bindProducts.Count() != inverseBinds.Count())
        return false;
    // The value -1 passes as the end mark of a vertex's influences. Other negatives are refused
    // before the cast to unsigned, and the rest must name an existing joint.
    for (const DrSkinInfluence& influence : influences)
        if (influence.joint != -1 && (influence.joint < 0 || uint32_t(influence.joint) >= jointNodes.Count()))
            return false;
    if (morphWeights.Count() != morphTargets.Count())
        return false;
    // A target's normals are stored when it has them; skinning reads only the base normals.
    for (const DrSceneMorphTarget& target : morphTargets)
        if (target.positions.Count() != n || (target.normals.Count() != 0 && target.normals.Count() != normals.Count()))
            return false;
    return true;
}

// The index keeps the address of this object's own strings, which is why ConstructCopy refills
// names rather than assigning it.
DrScene::DrScene() : names(&strings), bounds(EmptyBox3()) {}

DrScene::~DrScene() {
    // Clear leaves the sources alone so that a scene can be emptied and rebuilt from them; here
    // they are dropped separately.
    Clear();
    sourceScene.Reset();
    sourceMesh.Reset();
}

StringView DrScene::TypeName() const { return "DrScene"; }

DataObj* DrScene::Creator() { return new DrScene(); }

void DrScene::ToString(String& out) const {
    if (sourceScene)
        sourceScene->ToString(out);
    else if (sourceMesh)
        sourceMesh->ToString(out);
    else
        Describe(out);
}

void DrScene::Clear() {
    // The index and the string pool have to be emptied together, since the index's keys are
    // positions in that pool.
    names.Clear();
    geometries.Clear();
    proxies.Clear();
    materials.Clear();
    skins.Clear();
    meshes.Clear();
    nodes.Clear();
    subscenes.Clear();
    visibleSubscene = -1;
    drawRanges.Clear();
    drawItems.Clear();
    proxyRanges.Clear();
    proxyItems.Clear();
    strings.Clear();
    bounds = EmptyBox3();
    flagByte = 0;
    appendedRoots = 0;
    options = DrAssimilationOptions();
}

bool DrScene::IsSound() const {
    const uint32_t n = nodes.Count();
    for (uint32_t k = 0; k < n; ++k) {
        const DrSceneNode& node = nodes[k];
        // A root of subtree 0 holds nothing below it (the builds give baked proxies such roots).
        if ((node.subtreeCount == 0 && node.parent != kSceneNoIndex) || uint64_t(k) + node.subtreeCount > n)
            return false;
        if (node.parent != kSceneNoIndex) {
            // Requiring the parent at a lower index rules out cycles and lets world matrices be
            // computed in one forward pass.
            if (node.parent >= k)
                return false;
            const DrSceneNode& parent = nodes[node.parent];
            // The child's subtree must end inside its parent's: a parent at 2 with a count of 4
            // covers nodes 2 to 5, so a child at 4 may have a count of 2 but not 3.
            if (uint64_t(k) + node.subtreeCount > uint64_t(node.parent) + parent.subtreeCount)
                return false;
        }
        // With no attributes firstAttribute is normally -1, so it is checked only when the count
        // is not 0.
        if (node.attributeCount != 0 && uint64_t(node.firstAttribute) + node.attributeCount > strings.EntryCount())
            return false;
    }
    for (const DrSceneSubscene& sub : subscenes)
        if (uint64_t(sub.firstNode) + sub.nodeCount > n)
            return false;
    const Array<uint32_t>& spans = strings.Spans();
    if (spans.Count() % 2)
        return false;
    for (uint32_t i = 0; i < strings.EntryCount(); ++i) {
        const uint64_t start = spans[2 * i], length = spans[2 * i + 1];
        if (start + length > strings.Bytes().Count())
            return false;
        // Texts are used as C strings, so the zero has to lie within the span; without it a reader
        // would run on into the next string or past the pool.
        if (length && !std::memchr(strings.Bytes().Data() + start, 0, size_t(length)))
            return false;
    }
    for (const StringIndexMap::Node& entry : names)
        if (entry.value >= n)
            return false;
    // This has to come before ItemsSound, which dereferences the geometries and proxies that skins
    // name.
    for (const Array<SharedRef>* list : {&geometries, &proxies, &materials})
        for (const SharedRef& entry : *list)
            if (!entry)
                return false;
    for (const DrSkinController& skin : skins)
        if (!skin.IsWhole(skin.positions.Count()))
            return false;
    return ItemsSound(*this, drawRanges, drawItems, false) && ItemsSound(*this, proxyRanges, proxyItems, true);
}

bool DrScene::Read(SharedRef stream) {
    Clear();
    sourceScene.Reset();
    sourceMesh.Reset();
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    uint32_t tag = 0;
    bool ok = DtReadU32(s, tag);
    // With an unknown tag ok stays true and nothing more is read, so the scene remains empty and
    // the stream stands just behind the tag.
    if (ok && (tag == kRenderSceneTag_V3 || tag == kRenderSceneTag_V2 || tag == kRenderSceneTag_V1 ||
               tag == kRenderSceneTag_V0))
        ok = ReadForm(s, stream, tag, *this) && IsSound();
    if (!ok) {
        Clear();
        return false;
    }
    // Both steps index nodes, parents and strings freely, so they run only on a scene that IsSound
    // has accepted. Joints are indexed over all nodes, not just the visible ones, so those outside
    // the trimmed range can be found by name too.
    TrimVisibleSubscene();
    IndexJoints(0, nodes.Count());
    return true;
}

void DrScene::Write(SharedRef stream) {
    if (!stream)
        return;
    // The whole scene is checked before the first word goes out, so a refused scene leaves the
    // stream untouched rather than holding half a form.
    for (const Array<SharedRef>* list : {&geometries, &proxies, &materials})
        for (const SharedRef& entry : *list)
            if (!entry) {
                LogMessage(kLogError, String("DrScene: cannot write a scene holding an empty geometry, proxy or material slot"));
                return;
            }
    Stream& s = *stream.As<Stream>();
    // A scene read from an older form is written as version 3. The order below must match
    // ReadForm, and the visible subscene goes out as Read or a build has trimmed it.
    DtWriteU32(s, kRenderSceneTag_V3);
    WriteObjects(s, stream, geometries);
    WriteObjects(s, stream, proxies);
    WriteObjects(s, stream, materials);
    DtWriteU32(s, skins.Count());
    for (const DrSkinController& skin : skins)
        skin.Write(s);
    DtWriteWordArray(s, nodes);
    DtWriteU32(s, subscenes.Count());
    for (const DrSceneSubscene& sub : subscenes) {
        DtWriteI32(s, sub.name);
        DtWriteU32(s, sub.firstNode);
        DtWriteU32(s, sub.nodeCount);
    }
    DtWriteI32(s, visibleSubscene);
    DtWriteWordArray(s, drawRanges);
    WriteItems(s, drawItems);
    DtWriteWordArray(s, proxyRanges);
    WriteItems(s, proxyItems);
    DtWriteWordArray(s, strings.Spans());
    s.WriteArray(strings.Bytes());
    s.WriteStringIndexMap(names);
    DtWriteFloats(s, &bounds.min.x, 6);
}

DrInstance* DrScene::CreateInstance() { return new DrSceneInstance(SharedRef(this)); }

bool DrScene::RefreshMaterial(GrDevice* device, uint32_t sourceIndex) {
    // Several materials may come from the same record, so the loop does not stop at the first
    // match. Entries of another class are passed over, and finding no match still answers true.
    for (const SharedRef& entry : materials) {
        DrBasicMaterial* material = dynamic_cast<DrBasicMaterial*>(entry.Get());
        if (material && material->sourceIndex == sourceIndex)
            material->RefreshFromSource(device);
    }
    return true;
}

void DrScene::ResolveTexturePaths(String path) {
    // Only the source's records are given the path; the built entries in materials are not touched
    // here.
    if (sourceScene)
        ResolveMaterialTexturePaths(sourceScene.As<DtScenedata>()->materials, path);
    else if (sourceMesh)
        sourceMesh.As<DtMeshdata>()->ResolveTexturePaths(path);
}

DrAsset* DrScene::Clone() { return ConstructCopy(); }

uint32_t DrScene::MaterialCount() const {
    if (sourceScene)
        return sourceScene.As<DtScenedata>()->materials.Count();
    return sourceMesh ? sourceMesh.As<DtMeshdata>()->materials.Count() : 0;
}

const DtMaterialRecord& DrScene::Material(uint32_t i) const {
    if (sourceScene) {
        const Array<DtMaterialRecord>& records = sourceScene.As<DtScenedata>()->materials;
        // When there is a source scene it alone decides: an index beyond its records gives the
        // empty record, even if a source mesh is set as well.
        return i < records.Count() ? records[i] : EmptyMaterial();
    }
    if (sourceMesh && i < sourceMesh.As<DtMeshdata>()->materials.Count())
        return sourceMesh.As<DtMeshdata>()->materials[i];
    return EmptyMaterial();
}

DrScene* DrScene::ConstructCopy() const {
    DrScene* copy = new DrScene();
    copy->geometries = geometries;
    copy->proxies = proxies;
    copy->materials = materials;
    copy->skins = skins;
    copy->meshes = meshes;
    copy->nodes = nodes;
    copy->subscenes = subscenes;
    copy->visibleSubscene = visibleSubscene;
    copy->drawRanges = drawRanges;
    copy->drawItems = drawItems;
    copy->proxyRanges = proxyRanges;
    copy->proxyItems = proxyItems;
    // The strings are copied before the names are inserted again below. The copy's pool has the
    // same entries in the same order, so each key's string index keeps its meaning there.
    copy->strings = strings;
    for (const StringIndexMap::Node& entry : names)
        copy->names.FindOrInsert(entry.key.index, entry.value);
    copy->bounds = bounds;
    copy->sourceScene = sourceScene;
    copy->sourceMesh = sourceMesh;
    copy->flagByte = flagByte;
    copy->appendedRoots = appendedRoots;
    copy->options = options;
    return copy;
}

int32_t DrScene::FindNamedIndex(StringView name) const {
    if (names.Count() == 0)
        return -1;
    const StringIndexMap::Node* entry = names.FindText(name);
    return entry ? int32_t(entry->value) : -1;
}

uint32_t DrScene::NodeAttributeIndex(uint32_t node, StringView key) const {
    if (node >= nodes.Count())
        return kSceneNoIndex;
    // In 64 bits a node without attributes gives first = end = 0xFFFFFFFF and the loop does not
    // run.
    const uint64_t first = nodes[node].firstAttribute;
    const uint64_t end = first + nodes[node].attributeCount;
    // Keys stand at every second entry: with first 10 and a count of 4 they are 10 and 12, their
    // values 11 and 13. A key without text matches an entry without text, and a last key with no
    // value behind it is ignored.
    for (uint64_t j = first; j < end; j += 2) {
        const char* text = strings.Text(uint32_t(j));
        const bool equal = key.HasText() ? (text && !StringView(text).Differs(key)) : text == nullptr;
        if (equal && j + 1 < end)
            return uint32_t(j + 1);
    }
    return kSceneNoIndex;
}

const char* DrScene::GetNodeAttribute(uint32_t node, StringView key) const {
    const uint32_t value = NodeAttributeIndex(node, key);
    return value == kSceneNoIndex ? nullptr : strings.Text(value);
}

Mat34 DrScene::NodeWorldMatrix(uint32_t node) const {
    if (node >= nodes.Count())
        return Mat34::Identity();
    // The chain from the node up to its root, then multiplied from the root down as the recursive
    // definition does, so the result is the same to the bit.
    Array<uint32_t> chain;
    for (uint32_t k = node;;) {
        chain.Append(k);
        const uint32_t parent = nodes[k].parent;
        // A root's parent is 0xFFFFFFFF, so this test ends the chain there as well. The indexes
        // strictly fall, so the loop ends whatever the parents hold.
        if (parent >= k)
            break;
        k = parent;
    }
    Mat34 world = nodes[chain.Last()].local;
    // The chain runs from node to root, so it is multiplied backwards: for {7, 3, 0} the matrix
    // starts as node 0's, then takes node 3's and last node 7's.
    for (uint32_t i = chain.Count() - 1; i-- > 0;)
        world = Mat34::Multiply(world, nodes[chain[i]].local);
    return world;
}

void DrScene::VisibleRange(uint32_t& first, uint32_t& count) const {
    // An index of -1 or one beyond the list selects all nodes, so callers need not check it.
    if (visibleSubscene >= 0 && uint32_t(visibleSubscene) < subscenes.Count()) {
        first = subscenes[visibleSubscene].firstNode;
        count = subscenes[visibleSubscene].nodeCount;
    } else {
        first = 0;
        count = nodes.Count();
    }
}

const DrProxyGeometry* DrScene::ProxyAt(uint32_t index) const {
    return index < proxies.Count() ? proxies[index].As<const DrProxyGeometry>() : nullptr;
}

void DrScene::CollectProxies(Array<DrProxyRecord>& list, const Mat34& matrix) const {
    // The records point at trees inside the proxies, so the list must not outlive them. A skinned
    // proxy is recorded under its node's matrix like a plain one; the skin is not applied.
    WalkProxies(matrix, [&](const Mat34& world, const DrProxyGeometry& proxy, const DrSkinController*) {
        if (proxy.tree.Nodes().Count() != 0)
            list.Append(DrProxyRecord{&proxy.tree, world});
    });
}

void DrScene::IndexJoints(uint32_t first, uint32_t count) {
    const uint64_t end = uint64_t(first) + count;
    for (uint64_t k = first; k < end && k < nodes.Count(); ++k) {
        const char* type = GetNodeAttribute(uint32_t(k), "type");
        if (!type || std::strcmp(type, "JOINT") != 0)
            continue;
        uint32_t name = kSceneNoIndex;
        // The keys are tried in order of preference. One whose value has no text is passed over,
        // and name is reset so that its index is not registered when the later keys fail as well.
        for (const char* key : {"id", "sid", "name"}) {
            name = NodeAttributeIndex(uint32_t(k), key);
            if (name != kSceneNoIndex && strings.Text(name))
                break;
            name = kSceneNoIndex;
        }
        if (name != kSceneNoIndex)
            names.FindOrInsert(name, uint32_t(k));
    }
}

void DrScene::TrimVisibleSubscene() {
    uint32_t a = 0, n = 0;
    VisibleRange(a, n);
    uint64_t low = UINT64_MAX, high = 0;
    // A node is kept when it draws or collides, and so are its ancestors inside the range; the
    // walk up stops at the first ancestor already kept.
    Array<uint8_t> kept;
    // The marks are indexed relative to a, the first node of the range.
    kept.Resize(n);
    if (n)
        std::memset(kept.Data(), 0, n);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t k = a + i;
        if (k >= nodes.Count())
            break;
        const bool draws = 2 * k + 1 < drawRanges.Count() && drawRanges[uint32_t(2 * k + 1)] != 0;
        const bool collides = 2 * k + 1 < proxyRanges.Count() && proxyRanges[uint32_t(2 * k + 1)] != 0;
        if (!draws && !collides)
            continue;
        // Nodes are visited in rising order and ancestors lie before their descendants, so the
        // last node that draws or collides sets the end.
        high = k + 1;
        kept[uint32_t(i)] = 1;
        if (k < low)
            low = k;
        // The walk ends at a root (p is then 0xFFFFFFFF, not below c), at the range's start, or at
        // a marked ancestor, whose own ancestors have already been counted in low. Ancestors must
        // stay in the range because WalkItems gives a node whose parent lies outside it the roots'
        // parent matrix, which would lose their transforms.
        for (uint32_t p = nodes[uint32_t(k)].parent, c = uint32_t(k); p < c && p >= a && !kept[p - a];
             c = p, p = nodes[p].parent) {
            kept[p - a] = 1;
            if (p < low)
                low = p;
        }
    }
    // The range stays as it is when nothing in it draws or collides, or when it is already tight.
    if (high == 0 || (low == a && high == uint64_t(a) + n))
        return;
    if (visibleSubscene < 0 || uint32_t(visibleSubscene) >= subscenes.Count()) {
        // With all nodes visible there is no subscene to narrow, so an unnamed one is added and
        // made the visible one.
        subscenes.Append(DrSceneSubscene{-1, 0, 0});
        visibleSubscene = int32_t(subscenes.Count() - 1);
    }
    // The result is one unbroken span: if only node 5 draws and its parent, node 3, is a root, low
    // is 3 and high 6, giving 3 nodes from node 3. Node 4 stays in although it draws nothing.
    subscenes[visibleSubscene].firstNode = uint32_t(low);
    subscenes[visibleSubscene].nodeCount = uint32_t(high - low);
}
