// DtMesh3ds: the mesh read from a 3DS chunk file (all named triangle objects and materials in one
// multi-indexed triangle list).
#pragma once
#include "scene/data/DtMeshdata.h"

// Messages of the 3DS reader.
extern const char* const k3dsMessage_ChunkTooLarge;
extern const char* const k3dsMessage_CorruptStructure;

// A DtMeshdata filled from a 3DS file: positions, texture coordinates, triangles with position,
// texture-coordinate, material, group and smoothing indices, one group per named object and the
// file's materials. Every chunk the reader does not know is skipped.
class DtMesh3ds : public DtMeshdata {
public:
    // "DtMesh3ds".
    StringView TypeName() const override;
    // Clears, then parses the stream as 3DS (a null stream answers false). On success the mesh is a
    // triangle list; on any size or structure error the mesh is cleared and the answer is false.
    bool Read(SharedRef stream) override;
    // Drops degenerate triangles, computes normals (crease 0.5 or smoothing groups), welds
    // normals, texture coordinates and colours, and computes the bounds, in that order.
    void PostProcess() override;
};
