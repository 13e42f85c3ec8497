// Stored forms and meshes the scene-data tests build: material records of every version and
// small meshes, shared with the writer of the fuzz seeds.
#pragma once
#include <string>
#include <vector>

#include "SceneDataTestSupport.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"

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

