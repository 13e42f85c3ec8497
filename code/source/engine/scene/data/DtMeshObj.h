// DtMeshObj: the mesh read from Wavefront OBJ text, with the materials of its MTL libraries.
#pragma once
#include "scene/data/DtMeshdata.h"

// A DtMeshdata filled from OBJ text: positions mapped from Y-up (x, y, z) to (x, -z, y), normals
// normalised, texture coordinates with v flipped, polygons as fans around their first corner, and
// per triangle the material, group and smoothing group in force.
class DtMeshObj : public DtMeshdata {
public:
    // "DtMeshObj".
    StringView TypeName() const override;
    // Opens the path (false with "DtMeshObj: Could not open path '...'." when it cannot), parses
    // it (false with "DtMeshObj: At line N: " and what stood there when the text does not
    // parse), then reads every material library it names and resolves texture paths against the
    // file's folder. Libraries that cannot be opened or parsed only give warnings.
    bool LoadFile(SharedRef fileSystem, String path) override;
    // Clears and parses the stream as OBJ, without libraries; on failure logs "Error at line N: "
    // and what stood there, clears and answers false.
    bool Read(SharedRef stream) override;
    // Drops degenerate triangles, welds normals, texture coordinates and colours and computes the
    // bounds; normals are not computed.
    void PostProcess() override;
    // Parses the stream from its beginning into this mesh and answers whether at least one line
    // parsed completely; the stream's position is restored.
    bool Probe(const SharedRef& stream);

    // Library names met by the last parse, in order.
    Array<String> libraries;
};
