// DtMeshdata: construction, the native form, validation, texture paths and the format factory.
#include "scene/data/DtMeshdata.h"

#include <cfloat>
#include <cstring>
#include <utility>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "image/GrFormat.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtMesh3ds.h"
#include "scene/data/DtMeshObj.h"

// Holds a mesh as value arrays with optional index arrays, and reads, writes and checks it.
// CreateFromStream picks the class that fits a stream's leading bytes; LoadFile opens a file,
// calls Read, and then resolves the texture paths against the file's directory. Read clears the
// object, checks the tag and leaves the fields to ReadBody, whose order has to match Write field
// by field. Validate measures the array lengths against the primitive type and count and tests the
// indices against the arrays they point into.
DtMeshdata::DtMeshdata() : primitiveCount(0), primitiveType(kPrimitive_None) {
    for (float& b : bounds)
        b = 0.0f;
}

// Copies just what it names, so a field added to the class needs a line here too, or copies will
// hold its default value.
DtMeshdata::DtMeshdata(const DtMeshdata& source)
    : DataObj(source),
      name(source.name),
      primitiveCount(source.primitiveCount),
      primitiveType(source.primitiveType),
      positions(source.positions),
      texcoords(source.texcoords),
      normals(source.normals),
      colors(source.colors),
      groupNames(source.groupNames),
      positionIndices(source.positionIndices),
      texcoordIndices(source.texcoordIndices),
      normalIndices(source.normalIndices),
      colorIndices(source.colorIndices),
      materialIndices(source.materialIndices),
      groupIndices(source.groupIndices),
      smoothingValues(source.smoothingValues) {
    std::memcpy(bounds, source.bounds, sizeof bounds);
    // Materials are assigned record by record after sizing, which is why they are missing from the
    // initialiser list above.
    materials.Resize(source.materials.Count());
    for (uint32_t i = 0; i < source.materials.Count(); ++i)
        materials[i] = source.materials[i];
}

StringView DtMeshdata::TypeName() const { return "DtMeshdata"; }

void DtMeshdata::ToString(String& out) const { out = name; }

void DtMeshdata::Clear() {
    name.Clear();
    primitiveType = kPrimitive_None;
    primitiveCount = 0;
    for (int i = 0; i < 3; ++i) {
        // An inverted box, with the lower corner at the largest float and the upper at the
        // smallest, so that the first point merged in sets both. A newly constructed object has
        // six zeros instead.
        bounds[i] = FLT_MAX;
        bounds[3 + i] = -FLT_MAX;
    }
    positions.Clear();
    texcoords.Clear();
    normals.Clear();
    colors.Clear();
    materials.Clear();
    groupNames.Clear();
    positionIndices.Clear();
    texcoordIndices.Clear();
    normalIndices.Clear();
    colorIndices.Clear();
    materialIndices.Clear();
    groupIndices.Clear();
    smoothingValues.Clear();
}

bool DtMeshdata::LoadFile(SharedRef fileSystem, String path) {
    SharedRef stream;
    if (fileSystem)
        stream = fileSystem.As<FsSystem>()->Open(path, kOpenModeRead);
    // The file system is needed just for opening; its reference is dropped before the possibly
    // long read.
    fileSystem.Reset();
    if (!stream)
        return false;
    if (!Read(std::move(stream)))
        return false;
    // The directory keeps its slash: "meshes/car.obj" has it at 6, so the first 7 characters,
    // "meshes/", are passed on. A path without a slash gives an empty directory.
    uint32_t slash = path.FindLast('/');
    ResolveTexturePaths(slash == kStringNotFound ? String() : path.Substring(0, slash + 1));
    return true;
}

bool DtMeshdata::Read(SharedRef streamRef) {
    Clear();
    // A null stream counts as an empty mesh and succeeds.
    if (!streamRef)
        return true;
    Stream& stream = *streamRef.As<Stream>();
    uint32_t tag = 0;
    // Stays true when the tag cannot be read or matches neither form: the caller then gets an
    // empty mesh and no error. A tag that matches but is followed by incomplete data gives false.
    bool ok = true;
    if (DtReadU32(stream, tag)) {
        if (tag == kMeshTag) {
            ok = ReadBody(stream);
        } else if (tag == kMeshTag_Old) {
            // The older form has two more bytes between tag and body. They are skipped unread, and
            // the rest has the same layout.
            uint16_t skipped = 0;
            ok = stream.Read(&skipped, 2, 1, true) == 1 && ReadBody(stream);
        }
    }
    // Drops the fields read before the failure, so callers do not see half a mesh.
    if (!ok)
        Clear();
    // Keeps the low 12 bits of the stored type and replaces the rest: 0x1003 becomes 0xA003. This
    // happens after a failed read as well.
    primitiveType = (primitiveType & 0xFFFu) | 0xA000u;
    return ok;
}

// Stops at the first field that cannot be read and leaves the earlier ones filled; Read does the
// clean-up.
bool DtMeshdata::ReadBody(Stream& stream) {
    if (!DtReadString(stream, name) || !DtReadU32(stream, primitiveCount) || !DtReadU32(stream, primitiveType) ||
        !DtReadFloats(stream, bounds, 6))
        return false;
    if (!DtReadWordArray(stream, positions) || !DtReadWordArray(stream, texcoords) ||
        !DtReadWordArray(stream, normals) || !DtReadWordArray(stream, colors))
        return false;
    // Records and names arrive one by one: the stored counts size nothing ahead of the data.
    uint32_t count = 0;
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Growing by one means a huge count over a short stream ends at the first missing record
        // instead of reserving memory for all of them.
        materials.Resize(i + 1);
        if (!materials[i].Read(stream))
            return false;
    }
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        groupNames.Resize(i + 1);
        if (!DtReadString(stream, groupNames[i]))
            return false;
    }
    return DtReadWordArray(stream, positionIndices) && DtReadWordArray(stream, texcoordIndices) &&
           DtReadWordArray(stream, normalIndices) && DtReadWordArray(stream, colorIndices) &&
           DtReadWordArray(stream, materialIndices) && DtReadWordArray(stream, groupIndices) &&
           DtReadWordArray(stream, smoothingValues);
}

void DtMeshdata::Write(SharedRef streamRef) {
    if (!streamRef)
        return;
    Stream& stream = *streamRef.As<Stream>();
    // The current tag is written whatever form the mesh was read from, so saving a mesh in the
    // older form converts it.
    DtWriteU32(stream, kMeshTag);
    DtWriteString(stream, name);
    DtWriteU32(stream, primitiveCount);
    DtWriteU32(stream, primitiveType);
    DtWriteFloats(stream, bounds, 6);
    DtWriteWordArray(stream, positions);
    DtWriteWordArray(stream, texcoords);
    DtWriteWordArray(stream, normals);
    DtWriteWordArray(stream, colors);
    // The count has to precede the records, since ReadBody loops by it; the same goes for the
    // group names.
    DtWriteU32(stream, materials.Count());
    for (const DtMaterialRecord& record : materials)
        record.Write(stream);
    DtWriteU32(stream, groupNames.Count());
    for (const String& group : groupNames)
        DtWriteString(stream, group);
    DtWriteWordArray(stream, positionIndices);
    DtWriteWordArray(stream, texcoordIndices);
    DtWriteWordArray(stream, normalIndices);
    DtWriteWordArray(stream, colorIndices);
    DtWriteWordArray(stream, materialIndices);
    DtWriteWordArray(stream, groupIndices);
    DtWriteWordArray(stream, smoothingValues);
}

uint64_t DtMeshdata::CornerCount() const {
    // Corner counts are affine in the primitive count; taking the slope and offset from the
    // topology table keeps one definition of it while the product cannot wrap.
    uint32_t offset = VertexCountFromPrimitives(primitiveType, 0);
    uint32_t slope = VertexCountFromPrimitives(primitiveType, 1) - offset;
    // Widened before the multiplication: 2000000000 separate triangles need 6000000000 corners,
    // which 32 bits cannot hold.
    return uint64_t(slope) * primitiveCount + offset;
}

namespace {

// Returns false so that each check in Validate can log and leave in one statement.
bool Fail(const char* message) {
    LogMessage(kLogError, String(message));
    return false;
}

// True when every index is below the count.
bool IndicesBelow(const Array<uint32_t>& indices, uint32_t count) {
    // An empty index array passes, which suits attributes that are not indexed.
    for (uint32_t index : indices)
        if (index >= count)
            return false;
    return true;
}

}  // namespace

// Lengths are checked first, then missing value arrays, then index ranges; the first violation is
// logged and ends the check. Two separate triangles, for example, need 6 entries per corner array
// and 2 per primitive array.
bool DtMeshdata::Validate() {
    const uint64_t v = CornerCount();
    const uint64_t p = primitiveCount;
    // Without indices the values are taken corner by corner, so their number must match exactly.
    // Positions have no exception for being empty, unlike the optional attributes below.
    if (positionIndices.IsEmpty() && positions.Count() != v)
        return Fail("Size mismatch of positions and primitive count.");
    if (texcoordIndices.IsEmpty() && !texcoords.IsEmpty() && texcoords.Count() != v)
        return Fail("Size mismatch of texcoords and primitive count.");
    if (normalIndices.IsEmpty() && !normals.IsEmpty() && normals.Count() != v)
        return Fail("Size mismatch of normals and primitive count.");
    if (colorIndices.IsEmpty() && !colors.IsEmpty() && colors.Count() != v)
        return Fail("Size mismatch of colors and primitive count.");
    if (!positionIndices.IsEmpty() && positionIndices.Count() != v)
        return Fail("Size mismatch of position indices and primitive count.");
    if (!texcoordIndices.IsEmpty() && texcoordIndices.Count() != v)
        return Fail("Size mismatch of texcoord indices and primitive count.");
    if (!normalIndices.IsEmpty() && normalIndices.Count() != v)
        return Fail("Size mismatch of normal indices and primitive count.");
    if (!colorIndices.IsEmpty() && colorIndices.Count() != v)
        return Fail("Size mismatch of color indices and primitive count.");
    // Materials, groups and smoothing values belong to whole primitives, so they are measured
    // against the primitive count and not the corner count.
    if (!materialIndices.IsEmpty() && materialIndices.Count() != p)
        return Fail("Size mismatch of material indices and primitive count.");
    if (!groupIndices.IsEmpty() && groupIndices.Count() != p)
        return Fail("Size mismatch of group indices and primitive count.");
    if (!smoothingValues.IsEmpty() && smoothingValues.Count() != p)
        return Fail("Size mismatch of smoothing indices and primitive count.");
    // The range checks further down would refuse these cases too, but with a message that hides
    // the real cause.
    if (!positionIndices.IsEmpty() && positions.IsEmpty())
        return Fail("Position indices available, but no source data.");
    if (!texcoordIndices.IsEmpty() && texcoords.IsEmpty())
        return Fail("Texcoord indices available, but no source data.");
    if (!normalIndices.IsEmpty() && normals.IsEmpty())
        return Fail("Normal indices available, but no source data.");
    if (!colorIndices.IsEmpty() && colors.IsEmpty())
        return Fail("Color indices available, but no source data.");
    if (!materialIndices.IsEmpty() && materials.IsEmpty())
        return Fail("Material indices available, but no source data.");
    if (!groupIndices.IsEmpty() && groupNames.IsEmpty())
        return Fail("Group indices available, but no source data.");
    // Also catches OBJ indices that reached back too far and wrapped to a huge value in the
    // parser.
    if (!IndicesBelow(positionIndices, positions.Count()))
        return Fail("A position index was out of bounds.");
    if (!IndicesBelow(texcoordIndices, texcoords.Count()))
        return Fail("A texcoord index was of bounds.");
    if (!IndicesBelow(normalIndices, normals.Count()))
        return Fail("A normal index was of bounds.");
    if (!IndicesBelow(colorIndices, colors.Count()))
        return Fail("A color index was of bounds.");
    if (!IndicesBelow(materialIndices, materials.Count()))
        return Fail("A material index was of bounds.");
    // Smoothing values get no such test: they are plain values and point into no array.
    if (!IndicesBelow(groupIndices, groupNames.Count()))
        return Fail("A group index was of bounds.");
    return true;
}

void DtMeshdata::PostProcess() {}

void DtMeshdata::ResolveTexturePaths(const String& directory) { ResolveMaterialTexturePaths(materials, directory); }

DtMeshdata* DtMeshdata::CreateFromStream(SharedRef streamRef) {
    if (!streamRef)
        return nullptr;
    // Zeroed so that a stream shorter than 16 bytes leaves zeros, which match neither signature
    // below.
    uint8_t head[16] = {0};
    streamRef.As<Stream>()->Read(head, 1, 16, true);
    DtMeshdata* mesh = nullptr;
    // Byte 0 is not tested; the three bytes after it decide.
    if (head[1] == 0x64 && head[2] == 0x4E && head[3] == 0xD7)
        mesh = new DtMeshdata;
    else if (head[0] == 0x4D && head[1] == 0x4D)
        mesh = new DtMesh3ds;
    else {
        // Text has no signature, so it is tried last and the object itself judges the stream. If
        // it declines, it is deleted and the caller gets null.
        DtMeshObj* text = new DtMeshObj;
        if (text->Probe(streamRef))
            mesh = text;
        else
            delete text;
    }
    streamRef.Reset();
    // The caller owns the object and still has to read the data into it, since this function does
    // not call Read.
    return mesh;
}
