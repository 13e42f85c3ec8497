// DaeGeometry: meshes from geometry elements: vertices, primitive inputs, index lists with fans, materials, the mesh end.
#include <cstring>

#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/collada/DaeReader.h"

namespace {

// Turns the geometry elements of the document into DtMeshdata objects appended to the scene. The
// handlers share state on the reader: a mesh start makes currentMesh and zeroes cornerCount, the
// input handlers bind index arrays to offsets within a corner, the index handlers scan numbers
// into those arrays, and the mesh end validates and stores the result. A primitive start has to
// come before its inputs and indices, because it resets the bindings and chooses the material.
// Polygons and polylists are cut into triangle fans, so they can share a mesh with triangles but
// not with lines.
DtMeshdata* MeshOf(DaeReader& reader) {
    return reader.currentMesh.As<DtMeshdata>();
}

// The mesh's primitive type becomes type when it has none; another type refuses the list.
bool TakePrimitiveType(DaeReader& reader, uint32_t type) {
    DtMeshdata* mesh = MeshOf(reader);
    if (!mesh)
        return false;
    if (mesh->primitiveType == kPrimitive_None)
        mesh->primitiveType = type;
    return mesh->primitiveType == type;
}

// Keeps one material index per primitive, so materialIndices grows by the same number as
// primitiveCount. The material is the one OnPrimitiveStart chose for the current list.
void AddPrimitives(DaeReader& reader, uint64_t count) {
    DtMeshdata* mesh = MeshOf(reader);
    mesh->primitiveCount += uint32_t(count);
    mesh->materialIndices.AppendRepeated(uint32_t(count), reader.materialIndex);
}

// The orientation check over the triangles a polygon added.
void CheckOrientation(DaeReader& reader, uint32_t first, uint32_t count) {
    DtMeshdata* mesh = MeshOf(reader);
    // A bad orientation only leaves a message; the polygon stays in the mesh and reading goes on.
    // A polygon that gave no triangles is not checked.
    if (count && !mesh->HasConsistentOrientation(first, count)) {
        String text("Inconsistent triangle orientation in geometry ");
        text.Append(mesh->name);
        text.AppendCString(".");
        reader.message = text;
    }
}

// An empty array means the mesh has no such attribute and stays empty. One that some list filled
// is brought up to the corner count with zeros: with 6 normal indices and 9 corners, three zeros
// are added.
void PadIndices(Array<uint32_t>& indices, uint32_t corners) {
    if (!indices.IsEmpty() && indices.Count() < corners)
        indices.AppendRepeated(corners - indices.Count(), 0u);
}

}  // namespace


bool DaeReader::OnGeometryStart(DaeReader& reader) {
    uint32_t entry = reader.GetAttributeEntry("id");
    if (entry == kDaeNoEntry) {
        reader.SetMessage("Anonymous geometry.");
        return false;
    }
    // Kept for OnMeshStart, since attributeBase moves on to the attributes of each element read
    // inside this one.
    reader.geometryIdEntry = entry;
    return true;
}

// Registers the geometry under its id and starts an empty mesh named after that id. The record
// gets its mesh index later, in OnMeshEnd, and only when the mesh validates.
bool DaeReader::OnMeshStart(DaeReader& reader) {
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::OwnerRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Geometry, 2));
    reader.RegisterId(*record.As<DOM::OwnerRecord>(), reader.geometryIdEntry, reader.ids);
    DtMeshdata* mesh = new DtMeshdata;
    reader.currentMesh = SharedRef(mesh);
    const char* name = reader.EntryText(reader.geometryIdEntry);
    mesh->name = String(name ? name : "");
    reader.currentGeometry = record;
    // Corners are counted over the whole mesh, not per primitive list, so several lists append to
    // the same index arrays.
    reader.cornerCount = 0;
    reader.verticesInputs.Clear();  // the bindings point into the mesh they were made for
    reader.primitiveInputs.Clear();
    return true;
}

bool DaeReader::OnVerticesStart(DaeReader& reader) {
    reader.verticesIdEntry = reader.GetAttributeEntry("id");
    reader.verticesInputs.RemoveLast(reader.verticesInputs.Count());
    return true;
}

bool DaeReader::OnVerticesInput(DaeReader& reader) {
    // The inputs of a vertices element have no offset of their own, so the number already bound is
    // passed in its place. The index comes later from the primitive input that refers to the
    // vertices.
    return reader.HandleSourceReferenceIndexed(SemanticCode(reader.GetAttribute("semantic")),
                                               reader.GetAttribute("source"), reader.verticesInputs.Count(),
                                               reader.verticesInputs);
}

// Primitive lists with the same material name share one entry of the mesh. A missing or empty name
// is filed under "(dummy)", so a primitive still has a valid material index.
uint32_t DaeReader::FindOrAddMeshMaterial(const char* name) {
    DtMeshdata* mesh = currentMesh.As<DtMeshdata>();
    if (!name || !*name)
        name = "(dummy)";
    for (uint32_t i = 0; i < mesh->materials.Count(); ++i)
        if (mesh->materials[i].name.EqualsCString(name))
            return i;
    DtMaterialRecord material;
    material.name = String(name);
    return mesh->materials.Append(material);
}

bool DaeReader::OnPrimitiveStart(DaeReader& reader) {
    reader.primitiveCountAttribute = StringView(reader.GetAttribute("count")).ToUnsigned();
    reader.inputsPerCorner = 0;
    reader.primitiveInputs.RemoveLast(reader.primitiveInputs.Count());
    if (!MeshOf(reader))
        return false;
    // Needs the current mesh, which is why the test above comes first: FindOrAddMeshMaterial uses
    // it without checking.
    reader.materialIndex = reader.FindOrAddMeshMaterial(reader.GetAttribute("material"));
    return true;
}

bool DaeReader::OnPrimitiveInput(DaeReader& reader) {
    const char* offsetText = reader.GetAttribute("offset");
    // Without an offset attribute the input takes the number of inputs bound so far as its place
    // in the corner.
    uint32_t offset = offsetText ? StringView(offsetText).ToUnsigned() : reader.primitiveInputs.Count();
    // A corner has as many numbers as the highest offset plus one, not as there are inputs,
    // because inputs may share an offset: offsets 0, 1 and 1 give 2. The sum is 64 bits wide so
    // that the largest offset does not wrap to 0; the clamped value is then refused by the limit
    // of 32 in the parsers.
    uint64_t perCorner = uint64_t(offset) + 1;
    if (perCorner > reader.inputsPerCorner)
        reader.inputsPerCorner = perCorner > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(perCorner);
    return reader.HandleSourceReferenceIndexed(SemanticCode(reader.GetAttribute("semantic")),
                                               reader.GetAttribute("source"), offset, reader.primitiveInputs);
}

// Reads count corners of n numbers each and hands each number to the arrays bound to its offset.
// The cursor is left behind the last number read. On failure the corners already read stay in the
// arrays and in cornerCount.
bool DaeReader::ParseIndexTuples(uint64_t count, uint32_t n, const char*& cursor, const char* end) {
    if (n >= 32) {
        SetMessage("Max number of input elements exceeded.");
        return false;
    }
    if (n == 0) {  // tuples of no numbers would count corners without reading anything
        SetMessage("Wrong format in element contents.");
        return false;
    }
    // Room for the tuples the text can hold (at least two characters per index), so the index
    // arrays grow once.
    uint64_t fit = (uint64_t(end - cursor) + 1) / (2 * uint64_t(n));
    uint32_t more = uint32_t(count < fit ? count : fit);
    const uint64_t room = uint64_t(cornerCount) + more;
    if (room <= 0xFFFFFFFFu) {
        for (const DaeInput& input : primitiveInputs) {
            // An input without an array of its own stands for the inputs of the vertices element,
            // whose arrays are served instead.
            if (input.indices) {
                input.indices->Reserve(uint32_t(room));
                continue;
            }
            for (const DaeInput& vertexInput : verticesInputs)
                if (vertexInput.indices)
                    vertexInput.indices->Reserve(uint32_t(room));
        }
    }
    // The arrays each tuple feeds, in the order DistributeIndexTuple feeds them.
    struct Feed {
        Array<uint32_t>* indices;
        uint32_t offset;
    };
    Array<Feed> feeds;
    for (const DaeInput& input : primitiveInputs) {
        if (input.indices) {
            feeds.Append(Feed{input.indices, input.offset});
            continue;
        }
        for (const DaeInput& vertexInput : verticesInputs)
            if (vertexInput.indices)
                feeds.Append(Feed{vertexInput.indices, input.offset});
    }
    // The refusal of n >= 32 above keeps both k and the feeds' offsets inside this array, as an
    // offset is below inputsPerCorner.
    uint32_t tuple[32];
    for (uint64_t t = 0; t < count; ++t) {
        for (uint32_t k = 0; k < n; ++k) {
            int got = DaeScanIndex(tuple[k], cursor, end);
            if (got == 0) {
                SetMessage("Wrong count in element contents.");
                return false;
            }
            if (got < 0) {
                SetMessage("Wrong format in element contents.");
                return false;
            }
        }
        for (const Feed& feed : feeds) {
            // Zeros stand in for the corners before it, so that entry i of an array belongs to
            // corner i. An array still empty when cornerCount is 6 gets six zeros before its first
            // index.
            if (feed.indices->Count() < cornerCount)  // an array that started late
                feed.indices->AppendRepeated(cornerCount - feed.indices->Count(), 0u);
            feed.indices->Append(tuple[feed.offset]);
        }
        ++cornerCount;
    }
    return true;
}

// Reads one polygon and emits it as a fan: corners 0 1 2 3 4 become (0,1,2), (0,2,3) and (0,3,4).
// The number of complete corners is returned in corners even on failure, from which the callers
// work out how many triangles were emitted. A count of all ones means to read until the text ends.
bool DaeReader::ParsePolygonIndices(uint64_t count, uint32_t n, const char*& cursor, const char* end,
                                    uint64_t& corners) {
    corners = 0;
    if (n >= 32) {
        SetMessage("Max number of input elements exceeded.");
        return false;
    }
    if (n == 0) {
        SetMessage("Wrong format in element contents.");
        return false;
    }
    // The first corner, the previous one and the current one; the first two are held back until
    // a third comes, so a polygon of fewer corners distributes nothing.
    uint32_t slots[3][32];
    for (uint64_t k = 0; k < count; ++k) {
        uint32_t* corner = slots[k < 2 ? k : 2];
        for (uint32_t j = 0; j < n; ++j) {
            int got = DaeScanIndex(corner[j], cursor, end);
            // Only the end of the text at the first number of a corner is a proper end. Text that
            // stops in the middle of a corner, or before a known count is reached, is an error.
            if (got == 0 && j == 0 && count == ~uint64_t(0))
                return true;  // an unbounded polygon ends with its text
            if (got <= 0) {
                SetMessage(got == 0 ? "Wrong count in element contents." : "Wrong format in element contents.");
                return false;
            }
        }
        ++corners;
        if (k < 2)
            continue;
        // Corner 0, the previous corner, this corner: the fan keeps the polygon's winding.
        DistributeIndexTuple(slots[0]);
        DistributeIndexTuple(slots[1]);
        DistributeIndexTuple(slots[2]);
        // The current corner becomes the previous one for the next triangle, while slot 0 stays
        // fixed as the centre of the fan.
        std::memcpy(slots[1], slots[2], sizeof slots[1]);
    }
    return true;
}

// Lines and triangles: the element's count of primitives, each of a fixed number of corners.
static bool ReadFixedPrimitives(DaeReader& reader, uint32_t type, uint32_t corners, const char* begin,
                                const char* end) {
    if (!TakePrimitiveType(reader, type))
        return false;
    uint64_t count = reader.primitiveCountAttribute;
    if (!reader.ParseIndexTuples(count * corners, reader.inputsPerCorner, begin, end))
        return false;
    AddPrimitives(reader, count);
    return true;
}

bool DaeReader::OnLinesIndices(DaeReader& reader, const char* begin, const char* end) {
    return ReadFixedPrimitives(reader, kPrimitive_Lines, 2, begin, end);
}

bool DaeReader::OnTrianglesIndices(DaeReader& reader, const char* begin, const char* end) {
    return ReadFixedPrimitives(reader, kPrimitive_Triangles, 3, begin, end);
}

// Called once for each polygon's index text. The count attribute serves as the number of polygons
// still allowed, so one more than declared is refused.
bool DaeReader::OnPolygonIndices(DaeReader& reader, const char* begin, const char* end) {
    if (!TakePrimitiveType(reader, kPrimitive_Triangles))
        return false;
    if (reader.primitiveCountAttribute == 0) {
        reader.SetMessage("Wrong polygon count.");
        return false;
    }
    --reader.primitiveCountAttribute;
    uint64_t corners = 0;
    bool read = reader.ParsePolygonIndices(~uint64_t(0), reader.inputsPerCorner, begin, end, corners);
    uint64_t triangles = corners >= 3 ? corners - 2 : 0;
    uint32_t first = MeshOf(reader)->primitiveCount;
    // Done before the read result is tested, so that primitiveCount and the material indices also
    // cover the triangles emitted before a failure.
    AddPrimitives(reader, triangles);
    if (!read)
        return false;
    CheckOrientation(reader, first, uint32_t(triangles));
    return true;
}

bool DaeReader::OnPolylistIndices(DaeReader& reader, const char* begin, const char* end) {
    if (!TakePrimitiveType(reader, kPrimitive_Triangles))
        return false;
    // One cursor runs through the whole index text, each polygon starting where the last one
    // stopped. Counts of 4 and 3 take 7 corners and give 2 + 1 triangles; a count of 2 takes its
    // corners but adds no triangle.
    const char* cursor = begin;
    for (uint32_t i = 0; i < reader.vcount.Count(); ++i) {
        uint32_t v = reader.vcount[i];
        uint64_t corners = 0;
        bool read = reader.ParsePolygonIndices(v, reader.inputsPerCorner, cursor, end, corners);
        uint64_t triangles = corners >= 3 ? corners - 2 : 0;
        uint32_t first = MeshOf(reader)->primitiveCount;
        AddPrimitives(reader, triangles);
        if (!read)
            return false;
        CheckOrientation(reader, first, uint32_t(triangles));
    }
    return true;
}

bool DaeReader::OnVcount(DaeReader& reader, const char* begin, const char* end) {
    uint64_t fit = (uint64_t(end - begin) + 1) / 2;  // never more entries than the text can hold
    uint32_t size = reader.primitiveCountAttribute < fit ? reader.primitiveCountAttribute : uint32_t(fit);
    reader.vcount.RemoveLast(reader.vcount.Count());
    // Filled with zeros first because the loop below stops at the first number it cannot read. The
    // entries behind it stay 0, and OnPolylistIndices reads nothing for them.
    reader.vcount.AppendRepeated(size, 0u);
    const char* cursor = begin;
    for (uint32_t i = 0; i < size; ++i)
        if (DaeScanIndex(reader.vcount[i], cursor, end) <= 0)
            break;
    return true;
}

// Evens out the optional arrays after each list, for example when an earlier list had normals and
// this one had none.
bool DaeReader::OnPrimitiveEnd(DaeReader& reader) {
    DtMeshdata* mesh = MeshOf(reader);
    if (!mesh)
        return false;
    PadIndices(mesh->texcoordIndices, reader.cornerCount);
    PadIndices(mesh->normalIndices, reader.cornerCount);
    PadIndices(mesh->colorIndices, reader.cornerCount);
    return true;
}

bool DaeReader::OnMeshEnd(DaeReader& reader) {
    DtMeshdata* mesh = MeshOf(reader);
    if (!mesh)
        return false;
    // These bindings hold pointers into the mesh's index arrays, so they go before the mesh is
    // changed or released.
    reader.verticesInputs.Clear();
    reader.primitiveInputs.Clear();
    if (mesh->Validate()) {
        mesh->RemoveDegeneratePrimitives();
        mesh->WeldTexcoords();
        mesh->WeldColors();
        mesh->WeldNormals();
        mesh->FlipTexcoordV();
        mesh->ComputeBounds();
        if (DOM::OwnerRecord* geometry = reader.currentGeometry.As<DOM::OwnerRecord>())
            geometry->index = reader.scene->meshes.Count();
        reader.scene->meshes.Append(reader.currentMesh);
    } else {
        // The mesh is dropped with a message but the handler still succeeds, so one bad mesh does
        // not end the reading.
        reader.SetMessage("Mesh failed to validate.");
    }
    reader.currentMesh.Reset();
    reader.currentGeometry.Reset();
    return true;
}
