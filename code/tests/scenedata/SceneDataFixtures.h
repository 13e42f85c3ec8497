// Stored forms and meshes the scene-data tests build: material records of every version and
// small meshes, shared with the writer of the fuzz seeds.
#pragma once
#include <string>
#include <vector>

#include "SceneDataTestSupport.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtSkinController.h"

// The body shared by versions 04-08 up to the slots: name, flags, modes, colours, factors.
inline void CommonHead(ByteWriter& w, uint32_t tag) {
    w.U32(tag).Str("shell").U32(0x1002).U32(3).U32(7);
    w.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f});
    if (tag == kMaterialTag_V4)
        w.Floats({2.0f, 0.25f, 0.75f, 0.5f});
    else
        w.Floats({2.0f, 0.25f, 0.75f, 0.5f, 9.0f});
}

// A record of a version from 04 to 08; slot i has path "p<i>.png" and texture "/t/<i>.png".
inline std::vector<uint8_t> TaggedRecord(uint32_t tag) {
    ByteWriter w;
    CommonHead(w, tag);
    const bool flags = tag == kMaterialTag_Current;
    auto slot = [&](int i) {
        w.Str("p" + std::to_string(i) + ".png").Str("/t/" + std::to_string(i) + ".png");
        if (flags)
            w.U32(0x10 + i);
    };
    for (int i = 0; i < 4; ++i)
        slot(i);
    int retired = tag == kMaterialTag_V6 ? 3 : (tag <= kMaterialTag_V5 ? 2 : 0);
    for (int i = 0; i < retired; ++i)
        w.Str("gone").Str("/t/gone.png");
    slot(5);
    slot(4);
    return w.bytes;
}

// An untagged old record body (name first) with the given specular level and exponent.
inline void OldBody(ByteWriter& w, float level, float exponent) {
    w.Str("old").U32(2);
    w.Floats({0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f});
    w.Floats({3.0f, level, exponent, 0.5f});
    for (int i = 0; i < 4; ++i)
        w.Str("o" + std::to_string(i)).Str("");
    w.Str("x").Str("").Str("y").Str("");
    w.Str("o5").Str("/t/o5.png");
    w.U32(0x30);
}

// The two-triangle mesh of four positions (a unit quad) with six position indices.
inline void MakeQuad(DtMeshdata& m) {
    m.Clear();
    m.name = "quad";
    m.primitiveType = kPrimitive_Triangles;
    m.primitiveCount = 2;
    m.positions.Append({0, 0, 0});
    m.positions.Append({1, 0, 0});
    m.positions.Append({1, 1, 0});
    m.positions.Append({0, 1, 0});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        m.positionIndices.Append(i);
}

// A mesh with every array filled, for round trips.
inline void MakeFull(DtMeshdata& m) {
    MakeQuad(m);
    m.ComputeBounds();
    m.texcoords.Append({0, 0});
    m.texcoords.Append({1, 1});
    m.normals.Append({0, 0, 1});
    m.colors.Append({1, 0.5f, 0.25f, 1});
    m.materials.Resize(2);
    m.materials[0].name = "skin";
    m.materials[0].slots[1].path = "tex\\skin.png";
    m.materials[1].name = "fin";
    m.materials[1].opacity = 0.5f;
    m.groupNames.Append(String("body"));
    for (uint32_t i : {0u, 1u, 1u, 0u, 1u, 1u})
        m.texcoordIndices.Append(i);
    for (int i = 0; i < 6; ++i) {
        m.normalIndices.Append(0);
        m.colorIndices.Append(0);
    }
    m.materialIndices.Append(0);
    m.materialIndices.Append(1);
    m.groupIndices.Append(0);
    m.groupIndices.Append(0);
    m.smoothingValues.Append(1);
    m.smoothingValues.Append(3);
}

inline std::vector<uint8_t> Written(DtMeshdata& m) {
    GrowableMemoryStream* out = new GrowableMemoryStream;
    SharedRef ref(out);
    m.Write(ref);
    return BytesOf(*out);
}


// A small scene: a root with a translate, a "fin" child with rotate "rotX", scale "scale" and
// translate "trans", and a third node instancing the fin; one mesh instance with bindings, one
// skin, animations of the fin's scale x, translation and translation y, and the id map.
inline void MakeScene(DtScenedata& s) {
    s.Clear();
    const char* texts[] = {"scene", "id", "root", "name", "", "id", "fin", "rotX", "scale", "trans",
                           "fin/scale.X", "fin//rotX", "fin/trans.Y", "fin/trans", "anim"};
    for (const char* t : texts)
        s.strings.AddString(t);
    s.name = 0;
    s.subscenes.Append({0, 0, 3, 0});
    s.visibleSubscene = 0;
    auto node = [](uint32_t parent, uint32_t size, uint32_t first, uint32_t count, Vec3 t) {
        DtSceneNode n{parent, size, first, count, Mat34::Identity()};
        n.local.translation = t;
        return n;
    };
    s.nodes.Append(node(kSceneNone, 3, 1, 4, {0, 0, 1}));
    s.nodes.Append(node(0, 1, 5, 2, {1, 0, 0}));
    s.nodes.Append(node(0, 1, kSceneNone, 0, {0, 2, 0}));
    for (uint32_t w : {0u, 1u, 1u, 3u, 4u, 0u})
        s.nodeTransformRanges.Append(w);
    s.transforms.Append({kTransform_Translate, kSceneNone, 0, 3});
    s.transforms.Append({kTransform_Rotate, 7, 3, 4});
    s.transforms.Append({kTransform_Scale, 8, 7, 3});
    s.transforms.Append({kTransform_Translate, 9, 10, 3});
    for (uint32_t w : {0u, 1u, 1u, 1u, 2u, 1u})
        s.nodeInstanceRanges.Append(w);
    s.instances.Append({kInstance_Mesh, 0});
    s.instances.Append({kInstance_Skin, 0});
    s.instances.Append({kInstance_Node, 1});
    DtMeshdata* mesh = new DtMeshdata;
    MakeQuad(*mesh);
    mesh->materials.Resize(2);
    mesh->ComputeBounds();
    s.meshes.Append(SharedRef(mesh));
    s.materials.Resize(2);
    s.materials[0].name = "shell";
    s.materials[1].name = "eye";
    for (uint32_t w : {0u, 1u, 1u, 1u, 2u, 0u})
        s.bindingRanges.Append(w);
    s.bindings.Append({0, 1});
    s.bindings.Append({1, 0});
    DtSkinController* skin = new DtSkinController;
    skin->baseMesh = s.meshes[0];
    skin->baseMeshIndex = 0;
    skin->jointNameBytes.Resize(9);
    std::memcpy(skin->jointNameBytes.Data(), "root\0fin\0", 9);
    for (uint32_t w : {0u, 5u, 5u, 4u})
        skin->jointNameRecords.Append(w);
    skin->inverseBindMatrices.Append(Mat34::Identity());
    skin->inverseBindMatrices.Append(Mat34::Identity());
    for (uint32_t p = 0; p < 4; ++p) {
        skin->weightRanges.Append(p);
        skin->weightRanges.Append(1);
        skin->influenceRanges.Append(p);
        skin->influenceRanges.Append(1);
        skin->weights.Append(1.0f);
        skin->influences.Append(p % 2);
    }
    s.skins.Append(SharedRef(skin));
    const float pool[] = {1, 2, 3, 0, 0, 1, 90, 1, 2, 3, 0, 0, 0, 0, 1, 1, 2, 0, 1, 1, 2, 3, 4, 5, 6, 5, 7};
    for (float f : pool)
        s.floatPool.Append(f);
    auto anim = [](uint32_t parent, uint32_t size, uint32_t kind, uint32_t keys, uint32_t values,
                   uint32_t keyCount, uint32_t valueCount, uint32_t target) {
        DtSceneAnimation a;
        std::memset(&a, 0, sizeof a);
        a.parent = parent;
        a.subtreeSize = size;
        a.firstAttribute = kSceneNone;
        a.controlKind = kind;
        a.keyStart = keys;
        a.valueStart = values;
        a.inTangentStart = a.outTangentStart = kSceneNone;
        a.keyCount = keyCount;
        a.valueCount = valueCount;
        a.target = target;
        return a;
    };
    s.animations.Append(anim(kSceneNone, 4, 0, kSceneNone, kSceneNone, 0, 0, 14));
    s.animations.Append(anim(0, 1, 1, 13, 15, 2, 2, 10));
    s.animations.Append(anim(0, 1, 2, 17, 19, 2, 6, 13));
    s.animations.Append(anim(0, 1, 1, 13, 25, 2, 2, 12));
    s.idMap.FindOrInsert(2, 0);
    s.idMap.FindOrInsert(6, 1);
    s.unit = 2.5f;
}

inline std::vector<uint8_t> Written(DtScenedata& s) {
    GrowableMemoryStream* out = new GrowableMemoryStream;
    SharedRef ref(out);
    s.Write(ref);
    return BytesOf(*out);
}
