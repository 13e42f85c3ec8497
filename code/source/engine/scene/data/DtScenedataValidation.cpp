// DtScenedata validation: the consistency checks in their order, so that a validated scene is
// safe for every consumer to walk.
#include "core/Log.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtSkinController.h"

// Checks a scene's indices and ranges in a fixed order and stops at the first one that breaks a
// rule. Validate walks strings, subscenes, nodes, transforms, instances, meshes, materials, skins,
// morphs, bindings and animations; later steps index arrays with values that earlier steps have
// bounded, so moving a check can turn it into an out-of-range read. RangeFits and NoneOrBelow
// carry the shared convention that -1 means absent. Problem logs the message together with the
// scene's name and returns false, so a failing check can end in one return statement.
bool DtScenedata::Problem(const char* message) const {
    String line("DtScenedata '");
    const char* sceneName = Text(name);
    line.AppendCString(sceneName ? sceneName : "");
    line.AppendCString("': ");
    line.AppendCString(message);
    LogMessage(kLogError, std::move(line));
    return false;
}

namespace {

// True unless the range is present (not -1 with count 0) and ends beyond the limit.
bool RangeFits(uint32_t first, uint32_t count, uint64_t limit) {
    // Only -1 together with count 0 means absent; -1 with a count goes on to the sum and fails
    // there.
    if (first == kSceneNone && count == 0)
        return true;
    // The sum is made in 64 bits. First 0xFFFFFFFF with count 2 gives 4294967297 and fails, where
    // a 32-bit sum would wrap to 1 and pass.
    return uint64_t(first) + count <= limit;
}

// True when the reference is -1 or below the limit.
bool NoneOrBelow(uint32_t index, uint64_t limit) { return index == kSceneNone || index < limit; }

// The materials of a mesh reference, 0 for null.
uint32_t MaterialCountOf(const SharedRef& mesh) {
    // With 0 for a null mesh, the subset comparison in Validate rejects whatever index is given.
    return mesh ? mesh.As<DtMeshdata>()->materials.Count() : 0;
}

}  // namespace

bool DtScenedata::Validate() {
    // The counts are held in 64 bits so that 2 * n and the sums compared with them below cannot
    // wrap.
    const uint64_t s = StringCount();
    const uint64_t n = nodes.Count();
    const uint64_t f = floatPool.Count();
    // This failure is logged directly, since Problem would look up the very name that is out of
    // range. A name of -1 is accepted.
    if (!NoneOrBelow(name, s)) {
        LogMessage(kLogError, String("Scene name index out of bounds"));
        return false;
    }
    // Every string a consumer reads: its bytes and NUL inside the string bytes.
    if (strings.Spans().Count() & 1)
        return Problem("String record array of uneven length");
    // Entries of length 0 are skipped: an empty string counts as absent, and Text answers null for
    // it.
    for (uint32_t i = 0; i < s; ++i)
        if (strings.EntryLength(i) && !StringIndexMap::HasText(strings, i))
            return Problem("String record out of bounds");
    // No allowance for -1 here: an empty subscene passes with a firstNode up to n.
    for (const DtSceneSubscene& sub : subscenes)
        if (uint64_t(sub.firstNode) + sub.nodeCount > n)
            return Problem("Subscene record out of bounds");
    if (!NoneOrBelow(visibleSubscene, subscenes.Count()))
        return Problem("Visible subscene index out of bounds");
    for (uint32_t i = 0; i < n; ++i) {
        const DtSceneNode& node = nodes[i];
        // A parent must have a smaller index, so node 0 has to be a root. It also means that the
        // parent's own subtreeSize has been checked by the time a child is compared with it.
        if (node.parent != kSceneNone && node.parent >= i)
            return Problem("Node parent-child out of order");
        if (!RangeFits(node.firstAttribute, node.attributeCount, s))
            return Problem("Node attribute range out of bounds");
        // Keys and values alternate, so an odd count would leave a key without its value.
        if (node.attributeCount & 1)
            return Problem("Node attribute length uneven");
        // The size counts the node itself, so 1 is the smallest valid value, used by a leaf.
        if (node.subtreeSize == 0 || uint64_t(i) + node.subtreeSize > n)
            return Problem("Node subtree out of bounds");
        // A child's subtree must end no later than its parent's. A parent 2 of size 3 covers nodes
        // 2 to 4; a child 4 of size 2 would end at 6, beyond 5, and fails.
        if (node.parent != kSceneNone &&
            uint64_t(i) + node.subtreeSize > uint64_t(node.parent) + nodes[node.parent].subtreeSize)
            return Problem("Node subtree outside its parent");
    }
    // Two words per node, first and count; the loop below indexes 2 * i + 1 and relies on this.
    if (nodeTransformRanges.Count() != 2 * n)
        return Problem("Array size mismatch of nodes and transforms");
    // A node without transforms still needs a first inside the array or at its end: (0, 0) passes,
    // while -1 with count 0 is not treated as absent.
    for (uint32_t i = 0; i < n; ++i)
        if (uint64_t(nodeTransformRanges[2 * i]) + nodeTransformRanges[2 * i + 1] > transforms.Count())
            return Problem("Node transform range out of bounds");
    // Taken only after the ranges have been checked: the coverage is the last node's first plus
    // count, so it is now known to stay within transforms.
    const uint64_t t = TransformCoverage();
    for (uint64_t i = 0; i < t; ++i) {
        const DtTransformRecord& record = transforms[uint32_t(i)];
        // Comes before TransformParamCount is asked about the kind, so that only kinds 0 to 5
        // reach it.
        if (record.kind >= 6)
            return Problem("Transform type invalid");
        if (!NoneOrBelow(record.name, s))
            return Problem("Transform name index out of bounds");
        if (!RangeFits(record.firstParameter, record.parameterCount, f))
            return Problem("Transform parameter range out of bounds");
        // Consumers can take the number of parameters from the kind alone, because the stored
        // count must agree with it.
        if (record.parameterCount != TransformParamCount(record.kind))
            return Problem("Transform parameter range mismatch with type");
    }
    if (nodeInstanceRanges.Count() != 2 * n)
        return Problem("Array size mismatch of nodes and instances");
    for (uint32_t i = 0; i < n; ++i)
        if (uint64_t(nodeInstanceRanges[2 * i]) + nodeInstanceRanges[2 * i + 1] > instances.Count())
            return Problem("Node instance range out of bounds");
    // Like the transform coverage, this is bounded by the range check just above. It also fixes
    // how many binding ranges are expected further down.
    const uint64_t instanceCount = InstanceCoverage();
    for (uint64_t i = 0; i < instanceCount; ++i) {
        const IndexPair& instance = instances[uint32_t(i)];
        const uint32_t kind = instance.first, ref = instance.second;
        // Kinds 1 to 4 refer to a scene array; kinds 5 to 8 carry a string index instead, which
        // may be -1.
        if (kind < 1 || kind > 8)
            return Problem("Instance type invalid");
        if (kind == kInstance_Mesh && ref >= meshes.Count())
            return Problem("Instance mesh reference out of bounds");
        if (kind == kInstance_Node && ref >= n)
            return Problem("Instance node reference out of bounds");
        if (kind == kInstance_Skin && ref >= skins.Count())
            return Problem("Instance skin reference out of bounds");
        if (kind == kInstance_Morph && ref >= morphs.Count())
            return Problem("Instance morph reference out of bounds");
        if (kind >= 5 && !NoneOrBelow(ref, s))
            return Problem("Instance name reference out of bounds");
    }
    // A node instance draws the subtree of an earlier node that ends before the instancing one;
    // self- or cyclic instancing would send a walk of child ranges round forever.
    for (uint32_t i = 0; i < n; ++i) {
        // The range was checked against instances above, so first + count cannot wrap in 32 bits.
        const uint32_t first = nodeInstanceRanges[2 * i], count = nodeInstanceRanges[2 * i + 1];
        for (uint32_t k = first; k < first + count; ++k) {
            const IndexPair& instance = instances[k];
            if (instance.first != kInstance_Node)
                continue;
            // Repeated because this loop follows each node's own range, which may reach instances
            // beyond the coverage checked before.
            if (instance.second >= n)
                return Problem("Instance node reference out of bounds");
            // Node 5 may instance node 2 of size 3, since 2 + 3 = 5 is not above 5; with size 4
            // the subtree would contain node 5 itself and fails. An ancestor is refused for the
            // same reason.
            if (uint64_t(instance.second) + nodes[instance.second].subtreeSize > i)
                return Problem("Instance node reference does not precede the instancing node");
        }
    }
    for (const SharedRef& mesh : meshes) {
        if (!mesh || !mesh.As<DtMeshdata>()->Validate())
            return Problem("Mesh failed to validate.");
    }
    for (const DtMaterialRecord& material : materials)
        if (!material.Validate())
            return Problem("Material failed to validate.");
    // Skins and morphs must have a base mesh here, because the binding check below dereferences
    // them to count materials.
    for (const SharedRef& ref : skins) {
        DtSkinController* skin = ref.As<DtSkinController>();
        if (!skin || !skin->baseMesh)
            return Problem("Skin controller base mesh not defined");
        // The cast turns -1 into kSceneNone, so a base mesh that is linked but has no index
        // passes; -2 becomes 0xFFFFFFFE and fails.
        if (!NoneOrBelow(uint32_t(skin->baseMeshIndex), meshes.Count()))
            return Problem("Skin controller base mesh index is out of bounds");
        // The skin logs nothing itself and leaves its reason in lastError, which is passed on
        // here.
        if (!skin->Validate()) {
            String message("Skin controller failed to validate: ");
            message.Append(skin->lastError);
            return Problem(message.CStr());
        }
    }
    for (const SharedRef& ref : morphs) {
        DtMorphController* morph = ref.As<DtMorphController>();
        if (!morph || !morph->baseMesh)
            return Problem("Morph controller base mesh not defined");
        if (!NoneOrBelow(uint32_t(morph->baseMeshIndex), meshes.Count()))
            return Problem("Morph controller base mesh index is out of bounds");
    }
    // Sized by the covered instances, not by the length of the instance array.
    if (bindingRanges.Count() != 2 * instanceCount)
        return Problem("Array size mismatch of instances and material bindings");
    if (bindingRanges.Count() >= 2) {
        for (uint64_t i = 0; i < instanceCount; ++i) {
            const uint32_t first = bindingRanges[2 * i], count = bindingRanges[2 * i + 1];
            if (uint64_t(first) + count > bindings.Count())
                return Problem("Material binding range out of bounds");
            const IndexPair& instance = instances[uint32_t(i)];
            for (uint32_t b = first; b < first + count; ++b) {
                const IndexPair& binding = bindings[b];
                if (binding.first >= materials.Count())
                    return Problem("Material binding index out of bounds");
                const uint32_t kind = instance.first;
                // Only kinds that lead to a mesh can be bound. Other kinds pass as long as their
                // binding count is 0, since this loop then never runs.
                if (kind != kInstance_Mesh && kind != kInstance_Skin && kind != kInstance_Morph)
                    return Problem("Material binding for wrong instance type");
                uint32_t subsets = 0;
                // The reference was bounded in the instance loop and the mesh or controller found
                // non-null above, so the lookups need no checks here.
                if (kind == kInstance_Mesh)
                    subsets = MaterialCountOf(meshes[instance.second]);
                else if (kind == kInstance_Skin)
                    subsets = MaterialCountOf(skins[instance.second].As<DtSkinController>()->baseMesh);
                else
                    subsets = MaterialCountOf(morphs[instance.second].As<DtMorphController>()->baseMesh);
                if (binding.second >= subsets)
                    return Problem("Material binding subset index out of bounds");
            }
        }
    }
    const uint64_t a = animations.Count();
    for (uint32_t i = 0; i < a; ++i) {
        const DtSceneAnimation& anim = animations[i];
        // Animations form a tree under the same rules as nodes: parents first, subtrees nested.
        if (anim.parent != kSceneNone && anim.parent >= i)
            return Problem("Animation parent-child out of order");
        if (anim.subtreeSize == 0 || uint64_t(i) + anim.subtreeSize > a ||
            (anim.parent != kSceneNone &&
             uint64_t(i) + anim.subtreeSize > uint64_t(anim.parent) + animations[anim.parent].subtreeSize))
            return Problem("Animation subtree out of bounds");
        if (!RangeFits(anim.firstAttribute, anim.attributeCount, s))
            return Problem("Animation attribute range out of bounds");
        if (anim.attributeCount & 1)
            return Problem("Animation attribute length uneven");
        // Kinds above 3 must be rejected here, because kPerKey has four entries and is indexed by
        // the kind below.
        if ((anim.controlKind == 0 && (anim.keyCount || anim.valueCount || anim.inTangentCount)) ||
            anim.controlKind > 3)
            return Problem("Animation control point type invalid");
        static const uint64_t kPerKey[4] = {0, 1, 3, 16};
        // Kind 2 with 5 keys needs 3 * 5 = 15 values, kind 3 needs 80. The 64-bit table makes the
        // product 64-bit, so a huge key count cannot wrap into a match.
        if (anim.controlKind != 0 && anim.valueCount != kPerKey[anim.controlKind] * anim.keyCount)
            return Problem("Animation control point length mismatch");
        if (!RangeFits(anim.keyStart, anim.keyCount, f) || !RangeFits(anim.valueStart, anim.valueCount, f) ||
            !RangeFits(anim.inTangentStart, anim.inTangentCount, f) ||
            !RangeFits(anim.outTangentStart, anim.outTangentCount, f))
            return Problem("Animation control point range out of bounds");
        // In-tangents are optional, but when present there is one for each value float, not one
        // for each key.
        if (anim.inTangentStart != kSceneNone && anim.inTangentCount != anim.valueCount)
            return Problem("Animation control point tangents length mismatch");
        if (!NoneOrBelow(anim.target, s))
            return Problem("Animation target name index out of bounds");
    }
    return true;
}
