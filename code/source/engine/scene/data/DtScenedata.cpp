// DtScenedata: construction, the native file, queries, change of frame and validation.
#include "scene/data/DtScenedata.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/TextCursor.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/data/collada/XmlLexer.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"

// Holds a whole scene in flat arrays that refer to one another by index, and reads, writes,
// queries and rebases it. Names, attributes, ids and animation targets are entries of one string
// table; transform parameters and animation values lie in one float pool. Each node has a (first,
// count) pair into the transforms. Loading opens a file, clears the scene, picks the layout by its
// tag and reads the sections in the order in which writing puts them out. A change of frame
// rewrites meshes, skins, nodes, parameters and animations together so that they stay in
// agreement.
DtScenedata::DtScenedata() : name(kSceneNone), visibleSubscene(kSceneNone), idMap(&strings), unit(1.0f) {}

DtScenedata::~DtScenedata() {
    // Released in the order the id map, pool, animations, strings, controllers, bindings,
    // materials, meshes, instances, transforms, nodes and subscenes.
    idMap.Clear();
    floatPool.Clear();
    animations.Clear();
    strings.Clear();
    morphs.Clear();
    skins.Clear();
    bindings.Clear();
    bindingRanges.Clear();
    materials.Clear();
    meshes.Clear();
    instances.Clear();
    nodeInstanceRanges.Clear();
    transforms.Clear();
    nodeTransformRanges.Clear();
    nodes.Clear();
    subscenes.Clear();
}

StringView DtScenedata::TypeName() const { return "DtScenedata"; }

void DtScenedata::ToString(String& out) const {
    const char* text = Text(name);
    out = text ? text : "";
}

// Returns every member to its constructed value, which the reader counts on for fields that older
// layouts lack. The id map goes before the string table it was built on.
void DtScenedata::Clear() {
    name = kSceneNone;
    visibleSubscene = kSceneNone;
    idMap.Clear();
    subscenes.Clear();
    nodes.Clear();
    nodeTransformRanges.Clear();
    transforms.Clear();
    nodeInstanceRanges.Clear();
    instances.Clear();
    meshes.Clear();
    materials.Clear();
    bindingRanges.Clear();
    bindings.Clear();
    skins.Clear();
    morphs.Clear();
    strings.Clear();
    animations.Clear();
    floatPool.Clear();
    unit = 1.0f;
}

// Fails on a null file system, a path that does not open, or a failed read. The file system
// reference is dropped before reading starts.
bool DtScenedata::LoadFile(SharedRef fileSystem, String path) {
    SharedRef stream;
    if (fileSystem)
        stream = fileSystem.As<FsSystem>()->Open(path, kOpenModeRead);
    fileSystem.Reset();
    if (!stream)
        return false;
    if (!Read(std::move(stream)))
        return false;
    // The directory keeps its slash: "a/b/c.dae" gives "a/b/", and a path without a slash gives an
    // empty string.
    uint32_t slash = path.FindLast('/');
    ResolveMaterialTexturePaths(materials, slash == kStringNotFound ? String() : path.Substring(0, slash + 1));
    return true;
}

const char* DtScenedata::Text(uint32_t i) const {
    return StringIndexMap::HasText(strings, i) ? strings.Text(i) : nullptr;
}

namespace {

// True when the stream has at least one more byte (a peek).
bool BytesRemain(Stream& stream) {
    uint8_t byte;
    return stream.Read(&byte, 1, 1, false) == 1;
}

// The end of the last (first, count) pair of a range array, 0 when it holds no whole pair.
uint64_t Coverage(const Array<uint32_t>& ranges) {
    if (ranges.Count() < 2)
        return 0;
    // Clearing the low bit ignores an unpaired last word: with 5 words the pair at 2 and 3 is
    // used. Only this last pair is looked at, so the result covers all pairs only if they are
    // stored in ascending order.
    uint32_t last = (ranges.Count() & ~1u) - 2;
    return uint64_t(ranges[last]) + ranges[last + 1];
}

}  // namespace

uint64_t DtScenedata::TransformCoverage() const { return Coverage(nodeTransformRanges); }

uint64_t DtScenedata::InstanceCoverage() const { return Coverage(nodeInstanceRanges); }

// A null stream or an unknown tag is not an error: the scene is left empty and the answer is true.
// Only a known form that breaks off answers false, and whatever was read up to then is cleared.
bool DtScenedata::Read(SharedRef streamRef) {
    Clear();
    if (!streamRef)
        return true;
    Stream& stream = *streamRef.As<Stream>();
    uint32_t tag = 0;
    if (!DtReadU32(stream, tag) || (tag != kSceneTag_V1 && tag != kSceneTag_V2 && tag != kSceneTag))
        return true;
    if (ReadBody(stream, tag, streamRef))
        return true;
    Clear();
    return false;
}

// Any false return may leave sections half filled; the caller clears them. The order of the reads
// is the file format and has to match Write.
bool DtScenedata::ReadBody(Stream& stream, uint32_t tag, SharedRef& streamRef) {
    // The first layout stores no name, so it stays kSceneNone.
    if (tag != kSceneTag_V1 && !DtReadU32(stream, name))
        return false;
    uint32_t count = 0;
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Three words come from the file; the fourth field is not stored and starts at 0.
        DtSceneSubscene subscene = {0, 0, 0, 0};
        if (!DtReadU32(stream, subscene.name) || !DtReadU32(stream, subscene.firstNode) ||
            !DtReadU32(stream, subscene.nodeCount))
            return false;
        subscenes.Append(subscene);
    }
    if (!DtReadU32(stream, visibleSubscene) || !DtReadWordArray(stream, nodes) ||
        !DtReadWordArray(stream, nodeTransformRanges) || !DtReadWordArray(stream, transforms) ||
        !DtReadWordArray(stream, nodeInstanceRanges) || !DtReadWordArray(stream, instances))
        return false;
    // Meshes and skins are made only while bytes remain, so a huge count costs nothing.
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!BytesRemain(stream))
            return false;
        DtMeshdata* mesh = new DtMeshdata;
        // Appended before it is read, so the array already owns the mesh when a failure returns
        // early.
        meshes.Append(SharedRef(mesh));
        // A mesh whose first word does not even fit reads as empty without moving on: stop there.
        const uint32_t before = stream.Tell();
        if (!mesh->Read(streamRef) || stream.Tell() == before)
            return false;
    }
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Grows by one record per successful read, so a false count cannot reserve memory that the
        // stream does not back.
        materials.Resize(i + 1);
        if (!materials[i].Read(stream))
            return false;
    }
    if (!DtReadWordArray(stream, bindingRanges) || !DtReadWordArray(stream, bindings) || !DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!BytesRemain(stream))
            return false;
        DtSkinController* skin = new DtSkinController;
        skins.Append(SharedRef(skin));
        if (!skin->ReadForm(stream))
            return false;
        // The file keeps only the base mesh's index: link the reference from it.
        if (uint32_t(skin->baseMeshIndex) < meshes.Count())
            skin->baseMesh = meshes[uint32_t(skin->baseMeshIndex)];
    }
    if (!DtReadWordArray(stream, strings.Spans()) || !stream.ReadArray(strings.Bytes()) || !DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        DtSceneAnimation animation;
        // The file supplies the first 56 bytes, 14 values of four bytes; anything behind them in
        // the record stays zero.
        std::memset(&animation, 0, sizeof animation);
        if (!DtReadFloats(stream, reinterpret_cast<float*>(&animation), 14))
            return false;
        animations.Append(animation);
    }
    if (!DtReadWordArray(stream, floatPool) || !stream.ReadStringIndexMap(idMap))
        return false;
    // Only the current layout ends with the unit; the older ones keep the 1.0 set by Clear.
    return tag != kSceneTag || DtReadFloat(stream, unit);
}

// Puts out the current layout whatever tag the scene was read from, so an older file gains its
// name and unit fields when saved again. A new section needs the same place here and in ReadBody.
void DtScenedata::Write(SharedRef streamRef) {
    if (!streamRef)
        return;
    Stream& stream = *streamRef.As<Stream>();
    DtWriteU32(stream, kSceneTag);
    DtWriteU32(stream, name);
    DtWriteU32(stream, subscenes.Count());
    for (const DtSceneSubscene& s : subscenes)
        DtWriteFloats(stream, reinterpret_cast<const float*>(&s), 3);
    DtWriteU32(stream, visibleSubscene);
    DtWriteWordArray(stream, nodes);
    DtWriteWordArray(stream, nodeTransformRanges);
    DtWriteWordArray(stream, transforms);
    DtWriteWordArray(stream, nodeInstanceRanges);
    DtWriteWordArray(stream, instances);
    DtWriteU32(stream, meshes.Count());
    for (const SharedRef& mesh : meshes) {
        // An empty mesh stands in for a null one, so that the count stays true and the mesh
        // indices held elsewhere, such as a skin's base mesh, still hit the same entries.
        if (mesh) {
            mesh.As<DtMeshdata>()->Write(streamRef);
        } else {
            SharedRef empty(new DtMeshdata);
            empty.As<DtMeshdata>()->Write(streamRef);
        }
    }
    DtWriteU32(stream, materials.Count());
    for (const DtMaterialRecord& record : materials)
        record.Write(stream);
    DtWriteWordArray(stream, bindingRanges);
    DtWriteWordArray(stream, bindings);
    DtWriteU32(stream, skins.Count());
    for (const SharedRef& skin : skins) {
        // A null skin is likewise written as a default one to keep the count and positions right.
        if (skin)
            skin.As<DtSkinController>()->WriteForm(stream);
        else
            DtSkinController().WriteForm(stream);
    }
    DtWriteWordArray(stream, strings.Spans());
    stream.WriteArray(strings.Bytes());
    DtWriteU32(stream, animations.Count());
    for (const DtSceneAnimation& animation : animations)
        DtWriteFloats(stream, reinterpret_cast<const float*>(&animation), 14);
    DtWriteWordArray(stream, floatPool);
    stream.WriteStringIndexMap(idMap);
    DtWriteFloat(stream, unit);
}

// Multiplies the local matrices from the root down to the node; an index past the nodes gives the
// identity.
Mat34 DtScenedata::GetNodeMatrix(uint32_t node) const {
    if (node >= nodes.Count())
        return Mat34::Identity();
    // Up the parents while each is below its child (so the walk ends on any scene), then down.
    std::vector<uint32_t> chain;
    for (uint32_t n = node;;) {
        chain.push_back(n);
        uint32_t parent = nodes[n].parent;
        // A parent index at or above the child's own ends the walk, which covers both roots and
        // cycles.
        if (parent >= n)
            break;
        n = parent;
    }
    Mat34 world = nodes[chain.back()].local;
    // For node 5 under 2 under 0 the chain is 5, 2, 0 and the result is local 0 times local 2
    // times local 5.
    for (size_t i = chain.size() - 1; i-- > 0;)
        world = Mat34::Multiply(world, nodes[chain[i]].local);
    return world;
}

// Attributes are neighbouring strings, key then value, and attributeCount counts both. With first
// 10 and count 4 the pairs are 10, 11 and 12, 13.
const char* DtScenedata::GetNodeAttribute(uint32_t node, StringView key) const {
    if (node >= nodes.Count() || !key.HasText())
        return nullptr;
    const uint64_t first = nodes[node].firstAttribute;
    // Strings past the table are absent and match nothing: the walk ends there.
    const uint64_t end = std::min<uint64_t>(first + nodes[node].attributeCount, StringCount());
    for (uint64_t i = first; i + 1 < end && i + 1 <= 0xFFFFFFFFu; i += 2) {
        const char* k = Text(uint32_t(i));
        if (!k || StringView(k).Compare(key) != 0)
            continue;
        const char* value = Text(uint32_t(i + 1));
        // The first matching key decides. An empty value is reported like a missing one, and later
        // duplicates are not searched.
        return value && *value ? value : nullptr;
    }
    return nullptr;
}

// The value comes from the map as stored, so callers must still check it against the node count.
uint32_t DtScenedata::FindNodeById(StringView text) const {
    const StringIndexMap::Node* entry = idMap.FindText(text);
    return entry ? entry->value : kSceneNone;
}

// Splits the path at its first run of slashes: "a/b" and "a//b" both give id "a" and name "b". The
// name is then searched for only among that node's transforms, and the first match wins.
uint32_t DtScenedata::ResolveTransform(StringView path) const {
    const char* chars = path.Chars();
    if (!chars)
        return kSceneNone;
    const uint32_t length = path.Length();
    uint32_t slash = 0;
    while (slash < length && chars[slash] != '/')
        ++slash;
    const String id(chars, slash);
    uint32_t rest = slash;
    while (rest < length && chars[rest] == '/')
        ++rest;
    const String transformName(chars + rest, length - rest);
    const uint32_t node = FindNodeById(id);
    // Covers an unknown id as well as a node that has no complete range pair.
    if (node >= nodes.Count() || uint64_t(node) * 2 + 1 >= nodeTransformRanges.Count())
        return kSceneNone;
    const uint64_t first = nodeTransformRanges[2 * node];
    const uint64_t end = first + nodeTransformRanges[2 * node + 1];
    for (uint64_t t = first; t < end && t < transforms.Count(); ++t) {
        const char* text = Text(transforms[uint32_t(t)].name);
        // A transform without text matches only an empty name, which is what a path without a
        // slash produces.
        if (!text ? transformName.IsEmpty() : transformName == text)
            return uint32_t(t);
    }
    return kSceneNone;
}

namespace {

// M4 x item x I4 for a 16-float matrix item (row by row), as for matrix parameters.
void RebaseMatrixItem(const Mat34& m, const float* inverseRows, float* item) {
    TransformParams(m, inverseRows, kTransform_Matrix, item);
}

}  // namespace

// Takes a target of the form path or path.letter, finds the transform it drives, and converts the
// keys as that transform's own parameters are converted. Targets that resolve to nothing and kinds
// without a case below are left alone.
void DtScenedata::RebaseAnimation(const Mat34& m, const float* inv, DtSceneAnimation& animation) {
    const uint32_t targetIndex = animation.target;
    const char* target = Text(targetIndex);
    if (!target || !*target)
        return;
    const char* dot = std::strchr(target, '.');
    const String path(target, dot ? uint32_t(dot - target) : uint32_t(std::strlen(target)));
    const uint32_t t = ResolveTransform(path);
    if (t >= transforms.Count())
        return;
    const uint32_t kind = transforms[t].kind;
    const float* pool = floatPool.Data();
    const uint64_t poolSize = floatPool.Count();
    // Whole items of the value and in-tangent ranges that lie inside the float pool.
    auto forItems = [&](uint32_t itemSize, auto&& apply) {
        const uint32_t ranges[2][2] = {{animation.valueStart, animation.valueCount},
                                       {animation.inTangentStart, animation.inTangentCount}};
        for (const auto& range : ranges)
            for (uint64_t j = 0; (j + 1) * itemSize <= range[1] && range[0] + (j + 1) * itemSize <= poolSize; ++j)
                apply(floatPool.Data() + range[0] + j * itemSize);
    };
    (void)pool;
    // Without a selector each key carries the full parameter set: 16 floats for a matrix, three
    // for a scale or translation.
    if (!dot) {
        if (kind == kTransform_Matrix)
            forItems(16, [&](float* item) { RebaseMatrixItem(m, inv, item); });
        else if (kind == kTransform_Scale)
            forItems(3, [&](float* item) { TransformParams(m, inv, kTransform_Scale, item); });
        else if (kind == kTransform_Translate)
            forItems(3, [&](float* item) { TransformParams(m, inv, kTransform_Translate, item); });
        return;
    }
    if (kind != kTransform_Scale && kind != kTransform_Translate)
        return;
    // Has to precede the look at dot[2]: a target that ends in the dot returns here, before
    // anything behind its terminator is read.
    if (dot[1] != 'X' && dot[1] != 'Y' && dot[1] != 'Z')
        return;
    if (dot[2] != 0)
        return;  // a selector other than a single axis letter
    // The axis the letter's column maps to, and the element that decided it.
    const int column = dot[1] - 'X';
    const Vec3 c = m.linear.Column(column);
    const float components[3] = {c.x, c.y, c.z};
    int axis = -1;
    // Takes the first nonzero component off the letter's own axis. If y maps to (0,0,-1), "Y"
    // becomes "Z" with factor -1. If x maps to (1,0,0) no axis is found and the channel stays as
    // it is.
    for (int k = 0; k < 3 && axis < 0; ++k)
        if (k != column && components[k] != 0.0f)
            axis = k;
    if (axis < 0)
        return;
    const uint32_t letterAt = strings.EntryStart(targetIndex) + uint32_t(dot + 1 - target);
    // One letter replaces another in the table itself, so the string keeps its length and the
    // spans stay valid.
    strings.Bytes()[letterAt] = uint8_t('X' + axis);
    const float factor = components[axis];
    // Only translations take the factor; scale keys keep their values and change just the letter.
    if (kind == kTransform_Translate && factor != 1.0f)
        forItems(1, [&](float* value) { *value *= factor; });
}

// Expects inverseRows to be the inverse of m, in rows of four floats; the two are not checked
// against each other.
void DtScenedata::Transform(const Mat34& m, const float* inverseRows) {
    for (SharedRef& mesh : meshes)
        if (mesh)
            mesh.As<DtMeshdata>()->Transform(m, inverseRows);
    for (SharedRef& skin : skins)
        if (skin)
            skin.As<DtSkinController>()->Transform(m, inverseRows);
    const Mat34 inverse = Mat34FromRows(inverseRows);
    for (DtSceneNode& node : nodes)
        node.local = Mat34::Multiply(Mat34::Multiply(m, node.local), inverse);
    const uint64_t covered = TransformCoverage();
    for (uint64_t t = 0; t < covered && t < transforms.Count(); ++t) {
        const DtTransformRecord& record = transforms[uint32_t(t)];
        const uint32_t n = TransformParamCount(record.kind);
        // Kinds without parameters are skipped, and so are records whose parameters would run past
        // the pool.
        if (n && uint64_t(record.firstParameter) + n <= floatPool.Count())
            TransformParams(m, inverseRows, record.kind, floatPool.Data() + record.firstParameter);
    }
    for (DtSceneAnimation& animation : animations)
        RebaseAnimation(m, inverseRows, animation);
}

namespace {

// The first start tag among the stream's first 100 tokens is exactly "COLLADA". Otherwise the
// stream goes back to where it was.
bool IsColladaDocument(Stream& stream) {
    // Kept for the way back: the search starts at byte 0 wherever the stream stands. On a match
    // the stream is not returned to this position.
    uint32_t remembered = stream.Tell();
    if (stream.Seek(0, kSeekStart) == kSeekSuccess) {
        TextCursor cursor;
        cursor.Open(&stream);
        TextCursor endCursor = TextCursor::End();
        XmlLexer<TextCursor> lexer(cursor, &endCursor);
        lexer.Next();
        for (uint32_t examined = 0; examined < 100 && !lexer.AtEnd(); ++examined, lexer.Next()) {
            // Passes over whatever precedes the root element, such as a declaration or comments.
            // The first start tag settles the answer either way.
            if (lexer.kind != kToken_StartTag)
                continue;
            char name[8] = {0};
            uint32_t length = lexer.textEnd.position - lexer.textBegin.position;
            // The length test makes the match exact, so a longer name that merely begins with the
            // same letters is refused.
            if (length == 7) {
                // Reading from a copy leaves the lexer's own cursor where it was.
                TextCursor text = lexer.textBegin;
                text.ReadBytes(name, 7, false);
                if (std::memcmp(name, "COLLADA", 7) == 0)
                    return true;
            }
            break;
        }
    }
    stream.Seek(int32_t(remembered), kSeekStart);
    return false;
}

}  // namespace

// Only chooses the class: the object returned is empty and still has to read the stream. Null
// means a null stream or an unrecognised one. The caller owns the result.
DtScenedata* DtScenedata::CreateFromStream(SharedRef streamRef) {
    if (!streamRef)
        return nullptr;
    Stream* stream = streamRef.As<Stream>();
    // Zeroed so that a stream too short to fill it fails the comparison below. Byte 0 is not part
    // of the test.
    uint8_t head[16] = {0};
    stream->Read(head, 1, 16, true);
    if (head[1] == 0xE7 && head[2] == 0x5C && head[3] == 0xD7)
        return new DtScenedata;
    return IsColladaDocument(*stream) ? new DtSceneDae : nullptr;
}
