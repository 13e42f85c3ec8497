// DtMesh3ds and Autodesk3dsParser: the chunk walk over a 3DS file, its objects and materials.
#include "scene/data/DtMesh3ds.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Log.h"
#include "core/TextCursor.h"
#include "image/GrFormat.h"

// Walks the nested chunks of a 3DS stream and fills a mesh from them. DtMesh3ds::Read runs one
// Autodesk3dsParser, whose Parse checks the root header; from there ReadChunks and Handle call
// each other down the nesting, and the leaf readers write into the mesh or into working fields.
// Objects append behind the data already present, shifted by bases taken at their start, while
// materials are assembled aside and stored by name at their end. An error inside the root sets a
// failure flag, which Parse turns into false, and Read then clears the mesh.
const char* const k3dsMessage_ChunkTooLarge = "Autodesk3dsParser: Chunk size over 64 MB, probably a corrupted 3DS file.";
const char* const k3dsMessage_CorruptStructure = "Autodesk3dsParser: Corrupt chunk structure.";

namespace {

// Two bytes of id and four of size. The stored size counts these six bytes too, so an empty chunk
// has size 6.
const uint32_t kChunkHeaderSize = 6;
const uint32_t kChunkSizeLimit = 0x4000000;

// Grows (never shrinks) an index array to n entries, the new ones 0.
void GrowWithZeros(Array<uint32_t>& values, uint32_t n) {
    // The test also keeps the unsigned difference from wrapping when the array is already longer
    // than n.
    if (values.Count() < n)
        values.AppendRepeated(n - values.Count(), 0u);
}

// Sets an index array to exactly n entries; entries that did not exist become 0.
void ResizeWithZeros(Array<uint32_t>& values, uint32_t n) {
    if (values.Count() < n)
        values.AppendRepeated(n - values.Count(), 0u);
    else
        values.Resize(n);
}

}  // namespace

// The working state of one 3DS read: the cursor, the object being filled and the material being
// built. Each kind of containing chunk has its own set of handled sub-chunks.
class Autodesk3dsParser {
public:
    // Only a reference is kept, so the mesh must outlive the parser.
    explicit Autodesk3dsParser(DtMeshdata& target) : mesh(target) {}

    // Parses the whole stream; true when the root chunk is the whole file and nothing failed.
    bool Parse(Stream& stream);

private:
    // The parent decides which ids mean something: 0x4110 is read inside TriangleMesh and skipped
    // under the other kinds.
    enum class Container { Root, Editor, Object, TriangleMesh, Faces, Material, Colour, Percentage, Map };

    // Reads the sub-chunks of [cursor, rangeEnd) with the handlers of kind; false (with the
    // failure flag set) when the chunks do not tile the range exactly.
    bool ReadChunks(uint32_t rangeEnd, Container kind);
    // Runs the handler of one chunk on [data start, end); false when the chunk is not handled
    // (unknown here, or its nested read failed), so that the caller skips it.
    bool Handle(Container kind, uint32_t end);
    bool HandleMaterialChunk(uint32_t end);

    bool ReadObject(uint32_t end);
    void FinishObject();
    bool ReadPositions(uint32_t end);
    bool ReadFaces(uint32_t end);
    bool ReadFaceMaterials(uint32_t end);
    bool ReadSmoothingGroups(uint32_t end);
    bool ReadTexcoords(uint32_t end);
    bool ReadMaterial(uint32_t end);
    // Material index of the name, appending a default record of that name when none exists.
    uint32_t FindOrAddMaterial(const String& materialName);
    // Turns the material under construction into shading parameters by its shading type and
    // stores it under its name; a material without a name is dropped.
    void FinishMaterial();
    bool ReadColour(uint32_t end, bool gamma, bool bytes);
    bool ReadPercentage(uint32_t end, bool integer);

    // A NUL-terminated text, cut at end when no NUL comes first.
    void ReadName(String& out, uint32_t end);
    // Counted data that does not fit its chunk: logged, the read fails, the chunk counts as read.
    bool DataOverrun();
    // Bytes left before end, or 0 rather than a wrapped difference once the cursor has passed it.
    uint32_t Remaining(uint32_t end) const { return cursor.position < end ? end - cursor.position : 0; }

    DtMeshdata& mesh;
    TextCursor cursor = TextCursor::End();
    uint32_t streamSize = 0;
    // Cleared only in Parse, so an error deep in the nesting survives the callers that go on with
    // the next sibling.
    bool failed = false;
    // Header of the chunk read last. Nested reads overwrite both fields, so a handler that needs
    // them afterwards must keep a copy.
    uint16_t chunkId = 0;
    uint32_t chunkSize = 0;
    uint32_t currentGroup = 0;
    // Element counts of the mesh when the current object began. Numbers in the file start at 0 in
    // each object and are shifted by these.
    uint32_t vertexBase = 0;
    uint32_t texcoordBase = 0;
    uint32_t indexBase = 0;
    String nameText;
    // The leaf readers leave mapName, colour and percentage here, and the material chunk around
    // them picks the value up once its nested read returns.
    String mapName;
    Vec3 colour = {0, 0, 0};
    float percentage = 0;
    DtMaterialRecord material;
    // Raw values of the material under construction. They are combined only in FinishMaterial, so
    // the order of the chunks does not matter.
    float shininessExponent = 0;
    float shininessStrength = 1;
    uint16_t shadingType = 2;
    bool selfIllumination = false;
    float selfIlluminationAmount = 0;
    bool additive = false;
    // Name to index in mesh.materials, shared by the face lists and the material definitions, so
    // that either may come first.
    std::unordered_map<std::string, uint32_t> materialMap;
};

bool Autodesk3dsParser::Parse(Stream& stream) {
    stream.dataByteOrder = kByteOrder_Little;
    if (stream.Seek(0, kSeekStart) != kSeekSuccess)
        return false;
    streamSize = stream.GetSize();
    cursor.Open(&stream);
    failed = false;
    currentGroup = 0;
    materialMap.clear();
    if (streamSize < kChunkHeaderSize)
        return false;
    chunkId = cursor.ReadUInt16();
    chunkSize = cursor.ReadUInt32LittleEndian();
    if (chunkSize >= kChunkSizeLimit) {
        LogMessage(kLogError, String(k3dsMessage_ChunkTooLarge));
        return false;
    }
    if (chunkId != 0x4D4D)
        return false;
    // A root that claims more than the file holds is a truncated file, not a complete one.
    if (chunkSize < kChunkHeaderSize || chunkSize > streamSize) {
        LogMessage(kLogError, String(k3dsMessage_CorruptStructure));
        return false;
    }
    // The root starts at offset 0, so its size is also its end. The answer can be dropped because
    // both false returns have set the failure flag.
    ReadChunks(chunkSize, Container::Root);
    // Bytes behind the root also make the read fail: a root of 1000 bytes in a file of 1004 leaves
    // the cursor at 1000.
    return !failed && cursor.position == streamSize;
}

// At the top of each pass the cursor stands on a chunk header. An empty range answers true. The
// recursion depth is bounded, since each container kind opens only kinds further down.
bool Autodesk3dsParser::ReadChunks(uint32_t rangeEnd, Container kind) {
    while (cursor.position < rangeEnd) {
        const uint32_t start = cursor.position;
        if (rangeEnd - start < kChunkHeaderSize) {
            failed = true;
            LogMessage(kLogError, String(k3dsMessage_CorruptStructure));
            return false;
        }
        chunkId = cursor.ReadUInt16();
        chunkSize = cursor.ReadUInt32LittleEndian();
        // No return is needed here: the root passed the same limit, so such a size also exceeds
        // the range and the next test ends the read, with both messages logged.
        if (chunkSize >= kChunkSizeLimit) {
            LogMessage(kLogError, String(k3dsMessage_ChunkTooLarge));
            failed = true;
        }
        // A chunk must hold its header (a size of 0 would be skipped to its own start forever)
        // and end inside its parent, which ends inside the file.
        if (chunkSize < kChunkHeaderSize || chunkSize > rangeEnd - start) {
            failed = true;
            LogMessage(kLogError, String(k3dsMessage_CorruptStructure));
            return false;
        }
        // Computed before the handler runs, because nested reads overwrite chunkSize.
        const uint32_t end = start + chunkSize;
        // The answer is not needed: errors are kept in the failure flag, and a chunk left unread
        // or partly read is passed over by the seek below.
        Handle(kind, end);
        // Handled or not, the next sibling starts at this chunk's end.
        if (cursor.position != end)
            cursor.SeekTo(end);
    }
    return true;
}

bool Autodesk3dsParser::Handle(Container kind, uint32_t end) {
    const uint16_t id = chunkId;
    switch (kind) {
    case Container::Root:
        return id == 0x3D3D && ReadChunks(end, Container::Editor);
    case Container::Editor:
        if (id == 0x4000)
            return ReadObject(end);
        if (id == 0xAFFF)
            return ReadMaterial(end);
        return false;
    case Container::Object:
        return id == 0x4100 && ReadChunks(end, Container::TriangleMesh);
    case Container::TriangleMesh:
        if (id == 0x4110)
            return ReadPositions(end);
        if (id == 0x4120)
            return ReadFaces(end);
        if (id == 0x4140)
            return ReadTexcoords(end);
        return false;
    case Container::Faces:
        if (id == 0x4130)
            return ReadFaceMaterials(end);
        if (id == 0x4150)
            return ReadSmoothingGroups(end);
        return false;
    case Container::Material:
        return HandleMaterialChunk(end);
    case Container::Colour:
        // 0x0010 and 0x0013 hold floats, 0x0011 and 0x0012 bytes; the first two ids are converted
        // from gamma, the last two taken as linear. If a parent holds several, the last one read
        // stays.
        switch (id) {
        case 0x0010:
            return ReadColour(end, true, false);
        case 0x0011:
            return ReadColour(end, true, true);
        case 0x0012:
            return ReadColour(end, false, true);
        case 0x0013:
            return ReadColour(end, false, false);
        default:
            return false;
        }
    case Container::Percentage:
        if (id == 0x0030)
            return ReadPercentage(end, true);
        if (id == 0x0031)
            return ReadPercentage(end, false);
        return false;
    case Container::Map:
        if (id != 0xA300)
            return false;
        mapName.Clear();
        ReadName(mapName, end);
        return true;
    }
    return false;
}

// Changes only the material under construction and the working fields; nothing reaches the mesh
// before FinishMaterial. When a nested read fails, the target field keeps its earlier value.
bool Autodesk3dsParser::HandleMaterialChunk(uint32_t end) {
    // The shared cases below test the id after a nested read, when chunkId already belongs to a
    // sub-chunk.
    const uint16_t id = chunkId;
    switch (id) {
    case 0xA000:
        ReadName(material.name, end);
        return true;
    case 0xA010:  // ambient: read, not kept
        return ReadChunks(end, Container::Colour);
    case 0xA020:
        if (!ReadChunks(end, Container::Colour))
            return false;
        material.diffuse = colour;
        return true;
    case 0xA030:
        if (!ReadChunks(end, Container::Colour))
            return false;
        material.specular = colour;
        return true;
    // These five share the percentage form. The exponent is scaled back, so 0.5 becomes 50, while
    // 0xA050 holds transparency, so 0.3 becomes opacity 0.7.
    case 0xA040:
    case 0xA041:
    case 0xA050:
    case 0xA084:
    case 0xA252:
        if (!ReadChunks(end, Container::Percentage))
            return false;
        if (id == 0xA040)
            shininessExponent = percentage * 100.0f;
        else if (id == 0xA041)
            shininessStrength = percentage;
        else if (id == 0xA050)
            material.opacity = 1.0f - percentage;
        else if (id == 0xA084)
            selfIlluminationAmount = percentage;
        else
            material.bumpAmount = percentage;
        return true;
    // For this chunk and the next two, presence alone is the information; their contents are not
    // read.
    case 0xA080:
        selfIllumination = true;
        return true;
    case 0xA081:
        material.flags |= kMaterialFlag_TwoSided;
        return true;
    case 0xA083:
        additive = true;
        return true;
    case 0xA100:
        if (Remaining(end) < 2)
            return DataOverrun();
        shadingType = cursor.ReadUInt16();
        return true;
    case 0xA200:
    case 0xA204:
    case 0xA230:
    case 0xA33D: {
        if (!ReadChunks(end, Container::Map))
            return false;
        uint32_t slot = id == 0xA200   ? kMaterialSlot_Diffuse
                        : id == 0xA204 ? kMaterialSlot_Specular
                        : id == 0xA230 ? kMaterialSlot_Bump
                                       : kMaterialSlot_Emissive;
        material.slots[slot].path = mapName;
        if (slot != kMaterialSlot_Emissive)  // the self-illumination map keeps only its path
            material.slots[slot].flags |= 1;
        return true;
    }
    // Walking these maps still checks their chunk structure, but the name found is not stored in
    // the material.
    case 0xA210:
    case 0xA33C:
        return ReadChunks(end, Container::Map);
    default:
        return false;
    }
}

bool Autodesk3dsParser::ReadObject(uint32_t end) {
    // The bases must be taken before a sub-chunk appends data.
    vertexBase = mesh.positions.Count();
    texcoordBase = mesh.texcoords.Count();
    indexBase = mesh.positionIndices.Count();
    String objectName;
    ReadName(objectName, end);
    // Added before the contents are known, so an object without triangles leaves a group that no
    // triangle uses.
    currentGroup = mesh.groupNames.Append(objectName);
    if (!ReadChunks(end, Container::Object))
        return false;
    FinishObject();
    return true;
}

// Runs after all sub-chunks, because texture coordinates may follow the faces. It keeps the
// optional index arrays parallel to the triangles: once one object has filled such an array, later
// objects without that data get zeros.
void Autodesk3dsParser::FinishObject() {
    const uint32_t indexCount = mesh.positionIndices.Count();
    if (mesh.texcoords.Count() > texcoordBase) {
        GrowWithZeros(mesh.texcoordIndices, indexCount);
        // Texture coordinates are numbered like the object's vertices, so the position index only
        // changes its base. With vertexBase 100 and texcoordBase 40, position 103 gives texture
        // coordinate 43.
        for (uint32_t i = indexBase; i < indexCount; ++i)
            mesh.texcoordIndices[i] = mesh.positionIndices[i] - vertexBase + texcoordBase;
    } else if (!mesh.texcoordIndices.IsEmpty()) {
        GrowWithZeros(mesh.texcoordIndices, indexCount);
    }
    const uint32_t triangles = indexCount / 3;
    if (!mesh.materialIndices.IsEmpty())
        GrowWithZeros(mesh.materialIndices, triangles);
    if (!mesh.smoothingValues.IsEmpty())
        GrowWithZeros(mesh.smoothingValues, triangles);
}

bool Autodesk3dsParser::ReadPositions(uint32_t end) {
    if (Remaining(end) < 2)
        return DataOverrun();
    const uint32_t n = cursor.ReadUInt16();
    // The count comes from the file, so it is tested against the chunk before the mesh is resized.
    if (uint64_t(n) * 12 > Remaining(end))
        return DataOverrun();
    // Sized from the object's base, not appended, so a second list in the same object replaces the
    // first.
    mesh.positions.Resize(vertexBase + n);
    if (n)
        cursor.ReadBytes(mesh.positions.Data() + vertexBase, n * 12, true);
    return true;
}

bool Autodesk3dsParser::ReadFaces(uint32_t end) {
    if (Remaining(end) < 2)
        return DataOverrun();
    const uint32_t n = cursor.ReadUInt16();
    if (uint64_t(n) * 8 > Remaining(end))
        return DataOverrun();
    std::vector<uint16_t> faces(size_t(n) * 4);
    if (n)
        cursor.ReadBytes(faces.data(), n * 8, true);
    mesh.positionIndices.Resize(indexBase + 3 * n);
    ResizeWithZeros(mesh.groupIndices, indexBase / 3 + n);
    // Both pointers are taken after the resizes, which may move the data.
    uint32_t* indices = mesh.positionIndices.Data() + indexBase;
    uint32_t* groups = mesh.groupIndices.Data() + indexBase / 3;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 3; ++k)
            indices[3 * i + k] = faces[4 * i + k] + vertexBase;  // the fourth word holds edge flags
        groups[i] = currentGroup;
    }
    // The rest of the chunk holds sub-chunks that refer to these faces, so the triangles must be
    // stored first.
    return ReadChunks(end, Container::Faces);
}

bool Autodesk3dsParser::ReadFaceMaterials(uint32_t end) {
    ReadName(nameText, end);
    if (Remaining(end) < 2)
        return DataOverrun();
    const uint32_t n = cursor.ReadUInt16();
    if (uint64_t(n) * 2 > Remaining(end))
        return DataOverrun();
    std::vector<uint16_t> faces(n);
    if (n)
        cursor.ReadBytes(faces.data(), n * 2, true);
    // If the definition has not been read yet, a default record holds the index until
    // FinishMaterial overwrites it.
    const uint32_t index = FindOrAddMaterial(nameText);
    const uint32_t triangles = mesh.positionIndices.Count() / 3;
    // This also covers earlier objects; triangles that no list names get index 0.
    GrowWithZeros(mesh.materialIndices, triangles);
    for (uint16_t f : faces) {
        // Face numbers are local to the object: with indexBase 36, face 2 is triangle 12 + 2 = 14.
        uint32_t t = indexBase / 3 + f;
        if (t < triangles)  // face numbers beyond the object's triangles name nothing
            mesh.materialIndices[t] = index;
    }
    return true;
}

bool Autodesk3dsParser::ReadSmoothingGroups(uint32_t end) {
    const uint32_t indexCount = mesh.positionIndices.Count();
    // The chunk carries no count, so its length follows from the faces ReadFaces stored for this
    // object, at 4 bytes each.
    const uint32_t faces = indexCount > indexBase ? (indexCount - indexBase) / 3 : 0;
    if (uint64_t(faces) * 4 > Remaining(end))
        return DataOverrun();
    ResizeWithZeros(mesh.smoothingValues, indexBase / 3 + faces);
    if (faces)
        cursor.ReadBytes(mesh.smoothingValues.Data() + indexBase / 3, faces * 4, true);
    return true;
}

bool Autodesk3dsParser::ReadTexcoords(uint32_t end) {
    if (Remaining(end) < 2)
        return DataOverrun();
    const uint32_t n = cursor.ReadUInt16();
    if (uint64_t(n) * 8 > Remaining(end))
        return DataOverrun();
    mesh.texcoords.Resize(texcoordBase + n);
    if (n)
        cursor.ReadBytes(mesh.texcoords.Data() + texcoordBase, n * 8, true);
    // Flips v, so 0.25 becomes 0.75. Starting at the base leaves earlier objects, already flipped,
    // alone.
    for (uint32_t i = texcoordBase; i < texcoordBase + n; ++i)
        mesh.texcoords[i].y = 1.0f - mesh.texcoords[i].y;
    return true;
}

bool Autodesk3dsParser::ReadMaterial(uint32_t end) {
    // Nothing may carry over from the previous material: a chunk missing from this one leaves the
    // default set here in force.
    shininessStrength = 1.0f;
    shininessExponent = 0.0f;
    selfIllumination = false;
    selfIlluminationAmount = 0.0f;
    additive = false;
    shadingType = 2;
    material.SetDefaults();
    material.shadingMode = 1;
    if (!ReadChunks(end, Container::Material))
        return false;
    FinishMaterial();
    return true;
}

// Names match byte for byte, including case. Records are never removed or reordered during the
// parse, so an index handed out stays valid.
uint32_t Autodesk3dsParser::FindOrAddMaterial(const String& materialName) {
    std::string key(materialName.Data(), materialName.Length());
    auto found = materialMap.find(key);
    if (found != materialMap.end())
        return found->second;
    uint32_t index = mesh.materials.Count();
    mesh.materials.Resize(index + 1);
    mesh.materials[index].name = materialName;
    materialMap.emplace(std::move(key), index);
    return index;
}

void Autodesk3dsParser::FinishMaterial() {
    if (material.name.IsEmpty())
        return;
    float x = shininessExponent;
    // The negated test also sends NaN to 1. The range 1 to 4096 makes log2(x) / 12 run from 0 to
    // 1.
    if (!(x >= 1.0f))
        x = 1.0f;
    if (x > 4096.0f)
        x = 4096.0f;
    const Vec3 black = {0.0f, 0.0f, 0.0f};
    // Applied before the switch, so the tinted highlight of type 4 and the glow taken from it
    // include the strength.
    material.specular = material.specular * shininessStrength;
    Vec3 glow = material.diffuse;
    switch (shadingType) {
    case 2:
        material.shadingMode = 2;
        material.specular = black;
        material.shininess = 0.0f;
        break;
    case 3:
        material.shadingMode = 3;
        // The factor darkens the highlight as the exponent rises: x = 64 gives 2 / 66, about 0.03,
        // and a shininess of 6 / 12 = 0.5.
        material.specular = material.specular * (2.0f / (x + 2.0f));
        material.shininess = std::log2(x) / 12.0f;
        break;
    case 4:
        material.shadingMode = 3;
        // The diffuse colour must be multiplied in before it is set to black below.
        material.specular = {material.diffuse.x * material.specular.x, material.diffuse.y * material.specular.y,
                             material.diffuse.z * material.specular.z};
        material.diffuse = black;
        material.shininess = std::log2(x) / 12.0f;
        glow = material.specular;
        break;
    default:  // 0 (wire-frame), 1 and anything above 4: constant colour
        if (shadingType == 0)
            material.flags |= kMaterialFlag_Wireframe;
        material.shadingMode = 1;
        material.specular = black;
        material.emissive = black;
        material.shininess = 0.0f;
        break;
    }
    if (shadingType >= 2 && shadingType <= 4)
        material.emissive = selfIllumination ? glow * selfIlluminationAmount : black;
    // An opaque material keeps blending mode 0 even if it was marked additive.
    if (material.opacity < 1.0f)
        material.blendingMode = additive ? 3 : 1;
    uint32_t index = FindOrAddMaterial(material.name);
    // Replaces the whole record, so of two definitions with one name the later wins, and face
    // lists that already use the index see it.
    mesh.materials[index] = material;
}

bool Autodesk3dsParser::ReadColour(uint32_t end, bool gamma, bool bytes) {
    if (bytes) {
        if (Remaining(end) < 3)
            return DataOverrun();
        uint8_t b[3];
        cursor.ReadBytes(b, 3, true);
        colour = {float(b[0]) / 255.0f, float(b[1]) / 255.0f, float(b[2]) / 255.0f};
    } else {
        if (Remaining(end) < 12)
            return DataOverrun();
        cursor.ReadBytes(&colour, 12, true);
    }
    if (gamma)
        colour = DtGammaToLinear(colour);
    return true;
}

bool Autodesk3dsParser::ReadPercentage(uint32_t end, bool integer) {
    if (Remaining(end) < (integer ? 2u : 4u))
        return DataOverrun();
    if (integer) {
        // Signed, in whole percent: 75 gives 0.75 and 0xFFFF gives -0.01. The float form below is
        // used unscaled.
        percentage = float(int16_t(cursor.ReadUInt16())) / 100.0f;
    } else {
        uint32_t bits = cursor.ReadUInt32LittleEndian();
        std::memcpy(&percentage, &bits, 4);
    }
    return true;
}

// Gathers up to 64 bytes before each append. The NUL is consumed but not stored, which leaves the
// cursor on the data behind the name, where ReadObject and ReadFaceMaterials go on reading.
void Autodesk3dsParser::ReadName(String& out, uint32_t end) {
    out.Clear();
    char run[64];
    uint32_t n = 0;
    while (cursor.position < end && !cursor.AtEnd()) {
        char c = cursor.Current();
        cursor.Advance();
        if (c == '\0')
            break;
        run[n++] = c;
        if (n == sizeof run) {
            out.AppendBytes(run, n);
            n = 0;
        }
    }
    out.AppendBytes(run, n);
}

// Does not stop the walk: ReadChunks seeks to the chunk's end and continues with the siblings, and
// Parse answers false at the end.
bool Autodesk3dsParser::DataOverrun() {
    failed = true;
    LogMessage(kLogError, String(k3dsMessage_CorruptStructure));
    return true;
}

StringView DtMesh3ds::TypeName() const { return "DtMesh3ds"; }

bool DtMesh3ds::Read(SharedRef streamRef) {
    Clear();
    if (!streamRef)
        return false;
    bool ok;
    {
        // The inner scope destroys the parser, whose cursor was opened on the stream, before the
        // reference to that stream is released.
        Autodesk3dsParser parser(*this);
        ok = parser.Parse(*streamRef.As<Stream>());
    }
    streamRef.Reset();
    if (!ok) {
        // The parser fills this mesh in place, so a failed read leaves partial data to remove.
        Clear();
        return false;
    }
    primitiveType = kPrimitive_Triangles;
    primitiveCount = positionIndices.Count() / 3;
    return true;
}

void DtMesh3ds::PostProcess() {
    RemoveDegeneratePrimitives();
    // The reader stores no normals, so they have to be computed before they can be welded.
    ComputeNormals(0.5f);
    WeldNormals();
    WeldTexcoords();
    WeldColors();
    ComputeBounds();
}
