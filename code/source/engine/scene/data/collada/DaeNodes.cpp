// DaeNodes: nodes with their attributes, transforms and instances, subscenes, the visible scene and the document end.
#include <cstring>

#include "core/HashMap.h"
#include "scene/data/DtTransformRecord.h"
#include "scene/data/collada/DaeReader.h"

namespace {

// Builds the scene's node tree as flat arrays while the document is read. A node start appends a
// node and pushes its record on nodeStack, the transform and instance handlers append to shared
// arrays, and the closing steps store where each node's part begins and how long it is. The node
// end fills in the subtree size and makes the parent current again. The document end works on the
// finished arrays: it indexes the node ids and turns the scene to Z up.
DOM::NodeRecord* CurrentNode(DaeReader& reader) {
    return reader.currentNode.As<DOM::NodeRecord>();
}

// Appends the node's pair of first transform and count, then folds those transforms in document
// order into the node's local matrix. The flag set here keeps OnNodeEnd from appending a second
// pair.
void CloseTransforms(DaeReader& reader, DOM::NodeRecord& node) {
    DtScenedata& scene = *reader.scene;
    node.transformsClosed = true;
    uint32_t first = node.firstTransform;
    scene.nodeTransformRanges.Append(first);
    scene.nodeTransformRanges.Append(scene.transforms.Count() - first);
    if (node.value >= scene.nodes.Count())
        return;
    Mat34 local = Mat34::Identity();
    for (uint32_t t = first; t < scene.transforms.Count(); ++t) {
        const DtTransformRecord& record = scene.transforms[t];
        // The sum is 64 bits wide so that it cannot wrap, and a record whose parameters lie
        // outside the pool is left out of the matrix.
        if (uint64_t(record.firstParameter) + record.parameterCount <= scene.floatPool.Count())
            Mat34::ApplyTransform(local, record.kind, scene.floatPool.Data() + record.firstParameter);
    }
    scene.nodes[node.value].local = local;
}

void CloseInstances(DaeReader& reader, DOM::NodeRecord& node) {
    DtScenedata& scene = *reader.scene;
    node.instancesClosed = true;
    scene.nodeInstanceRanges.Append(node.firstInstance);
    scene.nodeInstanceRanges.Append(scene.instances.Count() - node.firstInstance);
}

bool AddTransform(DaeReader& reader, uint32_t kind, const char* begin, const char* end) {
    DOM::NodeRecord* node = CurrentNode(reader);
    if (!node)
        return false;
    uint32_t n = TransformParamCount(kind);
    float parameters[16];
    // All numbers are scanned into the local buffer before the scene is touched, so a malformed
    // element leaves neither a record nor stray floats.
    if (!ScanFloatList(parameters, n, begin, end)) {
        reader.SetMessage("Wrong format in element content.");
        return false;
    }
    DtScenedata& scene = *reader.scene;
    const char* sid = reader.GetAttribute("sid");
    uint32_t name = sid && *sid ? scene.strings.AddString(sid) : kSceneNone;
    // The pool's size is taken as the first parameter before the numbers are appended: with 16
    // floats in the pool, a record of 3 parameters starts at 16 and fills 16 to 18.
    scene.transforms.Append(DtTransformRecord{kind, name, scene.floatPool.Count(), n});
    for (uint32_t i = 0; i < n; ++i)
        scene.floatPool.Append(parameters[i]);
    return true;
}

// An instance that does not resolve: the url text as written, -1 when empty.
IndexPair Unresolved(DaeReader& reader, uint32_t type, const char* url) {
    return IndexPair{type, *url ? reader.scene->strings.AddString(url) : kSceneNone};
}

bool AddInstance(DaeReader& reader, IndexPair instance) {
    reader.scene->instances.Append(instance);
    // Marks where this instance's bindings begin; OnInstanceEnd turns the mark into a range, so it
    // has to run before the next instance is added.
    reader.instanceBindingStart = reader.scene->bindings.Count();
    return true;
}

}  // namespace

bool DaeReader::OnNodeStart(DaeReader& reader) {
    // The stack holds the nodes still open, so its size is the nesting depth.
    if (reader.nodeStack.Count() >= kDaeMaxNodeDepth) {
        reader.SetMessage("Max node depth exceeded; maybe an infinite instancing recursion.");
        return false;
    }
    DtScenedata& scene = *reader.scene;
    uint32_t base = reader.attributeBase;
    uint32_t entries = reader.pool.EntryCount() - base;
    // The record's value is the index the node gets when it is appended below, so nothing may be
    // added to scene.nodes in between.
    SharedRef recordRef(new DOM::NodeRecord(base, entries, scene.nodes.Count()));
    DOM::NodeRecord& record = *recordRef.As<DOM::NodeRecord>();
    if (reader.GetAttributeEntry("id") != kDaeNoEntry)
        reader.RegisterId(record, kDaeNoEntry, reader.ids);
    // Read before currentNode is replaced, while it still names the enclosing node; with none open
    // the node becomes a root.
    DOM::NodeRecord* parent = CurrentNode(reader);
    DtSceneNode node;
    node.parent = parent ? parent->value : kSceneNone;
    node.subtreeSize = 0;
    // Taken before the strings are added, so it is the entry of the first attribute name. Names
    // and values alternate from there, and attributeCount counts both.
    node.firstAttribute = scene.strings.EntryCount();
    node.attributeCount = entries;
    for (uint32_t i = 0; i < entries; ++i) {
        const char* text = reader.EntryText(base + i);
        // A missing text is stored as an empty one, since leaving it out would shift the names and
        // values behind it.
        scene.strings.AddString(text ? text : "");
    }
    node.local = Mat34::Identity();
    record.firstTransform = scene.transforms.Count();
    // OnNodeTransformsEnd sets this again. The value here serves a node whose content fails before
    // that step, which OnNodeEnd then closes.
    record.firstInstance = scene.instances.Count();
    scene.nodes.Append(node);
    reader.currentNode = recordRef;
    reader.nodeStack.Append(recordRef);
    return true;
}

bool DaeReader::OnNodeTransformsEnd(DaeReader& reader) {
    DOM::NodeRecord* node = CurrentNode(reader);
    if (!node)
        return false;
    CloseTransforms(reader, *node);
    // The node's instance range starts here, so instances appended earlier do not count as its
    // own.
    node->firstInstance = reader.scene->instances.Count();
    return true;
}

bool DaeReader::OnNodeInstancesEnd(DaeReader& reader) {
    DOM::NodeRecord* node = CurrentNode(reader);
    if (!node)
        return false;
    CloseInstances(reader, *node);
    return true;
}

// Closes whatever the content steps left open, then gives the node its subtree size and returns to
// the enclosing node.
bool DaeReader::OnNodeEnd(DaeReader& reader) {
    DOM::NodeRecord* node = CurrentNode(reader);
    if (!node)
        return false;
    // A node whose content failed still gets both ranges, so every node keeps its pair.
    if (!node->transformsClosed)
        CloseTransforms(reader, *node);
    if (!node->instancesClosed)
        CloseInstances(reader, *node);
    DtScenedata& scene = *reader.scene;
    if (node->value < scene.nodes.Count())
        scene.nodes[node->value].subtreeSize = scene.nodes.Count() - node->value;
    reader.nodeStack.RemoveLast();
    // What is left on top of the stack is the parent; an empty stack means that a root was closed.
    reader.currentNode = reader.nodeStack.IsEmpty() ? SharedRef() : reader.nodeStack.Last();
    return true;
}

// The six transform handlers differ only in the kind they pass, which decides how many numbers
// AddTransform expects.
bool DaeReader::OnLookat(DaeReader& r, const char* b, const char* e) { return AddTransform(r, kTransform_LookAt, b, e); }
bool DaeReader::OnMatrix(DaeReader& r, const char* b, const char* e) { return AddTransform(r, kTransform_Matrix, b, e); }
bool DaeReader::OnRotate(DaeReader& r, const char* b, const char* e) { return AddTransform(r, kTransform_Rotate, b, e); }
bool DaeReader::OnScale(DaeReader& r, const char* b, const char* e) { return AddTransform(r, kTransform_Scale, b, e); }
bool DaeReader::OnSkew(DaeReader& r, const char* b, const char* e) { return AddTransform(r, kTransform_Skew, b, e); }
bool DaeReader::OnTranslate(DaeReader& r, const char* b, const char* e) {
    return AddTransform(r, kTransform_Translate, b, e);
}

// Resolves to a mesh index when the url finds a geometry whose mesh was stored. Otherwise the
// instance keeps the url text, so an unknown target is not an error; only a missing url is.
bool DaeReader::OnInstanceGeometry(DaeReader& reader) {
    const char* url = reader.GetAttribute("url");
    if (!url) {
        reader.SetMessage("Url required.");
        return false;
    }
    DOM::ObjectRecord* target = reader.FindUrlRecord(url);
    if (target && target->kind == kDaeRecord_Geometry) {
        // The kind test above is what permits this cast. The index can still be unset, as with a
        // geometry whose mesh failed to validate.
        uint32_t index = static_cast<DOM::OwnerRecord*>(target)->index;
        if (index != kDaeNoEntry)
            return AddInstance(reader, IndexPair{kInstance_Mesh, index});
    }
    return AddInstance(reader, Unresolved(reader, 5, url));
}

bool DaeReader::OnInstanceController(DaeReader& reader) {
    const char* url = reader.GetAttribute("url");
    if (!url) {
        reader.SetMessage("Url required.");
        return false;
    }
    DOM::ObjectRecord* target = reader.FindUrlRecord(url);
    if (target && target->kind == kDaeRecord_Controller && target->value == 1) {
        uint32_t index = static_cast<DOM::OwnerRecord*>(target)->index;
        if (index != kDaeNoEntry)
            return AddInstance(reader, IndexPair{kInstance_Skin, index});
    }
    return AddInstance(reader, Unresolved(reader, 7, url));
}

// A resolved target is stored as its index in scene.nodes, which the record has carried since the
// node started.
bool DaeReader::OnInstanceNode(DaeReader& reader) {
    const char* url = reader.GetAttribute("url");
    if (!url) {
        reader.SetMessage("Url required.");
        return false;
    }
    DOM::ObjectRecord* target = reader.FindUrlRecord(url);
    if (target && target->kind == kDaeRecord_Node) {
        // The node itself or one of its ancestors would contain itself: left as a name.
        bool enclosing = false;
        // Records are compared by identity. If A contains B and B instances A, then A is still on
        // the stack while B is read, and the instance stays a name.
        for (const SharedRef& open : reader.nodeStack)
            enclosing = enclosing || open.Get() == target;
        if (!enclosing)
            return AddInstance(reader, IndexPair{kInstance_Node, target->value});
    }
    return AddInstance(reader, Unresolved(reader, 6, url));
}

// Appends the pair of first binding and count for the instance just read. An instance without
// bindings gets a count of 0, so the pairs stay in step with the instances.
bool DaeReader::OnInstanceEnd(DaeReader& reader) {
    DtScenedata& scene = *reader.scene;
    uint32_t first = reader.instanceBindingStart;
    // Keeps the subtraction below from wrapping around if the mark lies beyond the end.
    if (first > scene.bindings.Count())
        first = scene.bindings.Count();
    scene.bindingRanges.Append(first);
    scene.bindingRanges.Append(scene.bindings.Count() - first);
    return true;
}

// Notes the first node and a name, falling back to the id when there is no name attribute. The
// subscene is held on the reader and joins the scene in OnSubsceneEnd.
bool DaeReader::OnSubsceneStart(DaeReader& reader) {
    const char* name = reader.GetAttribute("name");
    if (!name)
        name = reader.GetAttribute("id");
    DtScenedata& scene = *reader.scene;
    reader.subscene.name = name && *name ? scene.strings.AddString(name) : kSceneNone;
    reader.subscene.firstNode = scene.nodes.Count();
    reader.subscene.nodeCount = 0;
    reader.subscene.reserved = 0;
    return true;
}

bool DaeReader::OnSubsceneEnd(DaeReader& reader) {
    DtScenedata& scene = *reader.scene;
    uint32_t first = reader.subscene.firstNode <= scene.nodes.Count() ? reader.subscene.firstNode : scene.nodes.Count();
    // Counts all nodes appended since the start, nested ones included: a first node of 4 and a
    // total of 10 give 6.
    reader.subscene.nodeCount = scene.nodes.Count() - first;
    scene.subscenes.Append(reader.subscene);
    return true;
}

bool DaeReader::OnVisualSceneStart(DaeReader& reader) {
    if (reader.GetAttributeEntry("id") != kDaeNoEntry) {
        uint32_t base = reader.attributeBase;
        // The record's value is the index the subscene will have once OnSubsceneEnd appends it,
        // which OnInstanceVisualScene later reads.
        SharedRef record(new DOM::ObjectRecord(base, reader.pool.EntryCount() - base, kDaeRecord_VisualScene,
                                               reader.scene->subscenes.Count()));
        reader.RegisterId(*record.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.visualSceneIds);
    }
    return OnSubsceneStart(reader);
}

bool DaeReader::OnInstanceVisualScene(DaeReader& reader) {
    const char* url = reader.GetAttribute("url");
    // Only references within this document are followed. Any other url, or an id that is not
    // found, leaves visibleSubscene as it was and does not fail the reading.
    if (!url || url[0] != '#')
        return true;
    DaeIdMap::Node* node = reader.FindIdRecord(reader.visualSceneIds, StringView(url + 1).Hash(), url + 1);
    if (node && node->value)
        reader.scene->visibleSubscene = node->value.As<DOM::ObjectRecord>()->value;
    return true;
}

bool DaeReader::OnDocumentEnd(DaeReader& reader) {
    DtScenedata& scene = *reader.scene;
    for (uint32_t i = 0; i < scene.nodes.Count(); ++i) {
        const DtSceneNode& node = scene.nodes[i];
        // Steps over name and value pairs; the test on a + 1 makes sure a value follows the name.
        for (uint32_t a = 0; a + 1 < node.attributeCount; a += 2) {
            const char* name = scene.Text(node.firstAttribute + a);
            if (name && std::strcmp(name, "id") == 0) {
                // The key is the string entry that holds the id's value, not the text itself, and
                // it maps to the node's index.
                scene.idMap.FindOrInsert(node.firstAttribute + a + 1, i);
                break;
            }
        }
    }
    // Into the Z-up frame: X up maps (x, y, z) to (-y, -z, x), Y up maps it to (x, -z, y). Both are
    // rotations, so the normal matrix is the same and the inverse is the transpose.
    if (reader.mark.upAxis == 1 || reader.mark.upAxis == 2) {
        Mat34 m = Mat34::Identity();
        // Each group of three is the image of one axis: x goes to (0, 0, 1), y to (-1, 0, 0) and z
        // to (0, -1, 0). The point (1, 2, 3) becomes (-2, -3, 1) here and (1, -3, 2) with the
        // table below.
        const float xUp[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};  // columns
        const float yUp[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
        std::memcpy(m.linear.m, reader.mark.upAxis == 1 ? xUp : yUp, sizeof xUp);
        // Three rows of four, the last column being the translation, which is zero for a pure
        // rotation.
        float inverseRows[12];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                inverseRows[r * 4 + c] = m.linear.At(c, r);  // row r of the transpose
            inverseRows[r * 4 + 3] = 0;
        }
        // Runs at the document end because the whole scene has to be present to be turned at once.
        scene.Transform(m, inverseRows);
    }
    scene.unit = reader.mark.meter;
    reader.AttachTexturePaths();
    return true;
}
