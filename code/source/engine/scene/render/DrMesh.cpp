// DrMesh: the asset operations and the stored forms.
#include "scene/render/DrMesh.h"

#include <algorithm>
#include <utility>

#include "core/HostFile.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMeshAssimilation.h"

namespace {
const uint32_t kReservedWords = 16;

// One object of the factory's class read from the stream; null when the factory makes none, it is
// not of class T, or its form fails.
template <typename T>
SharedRef ReadPart(const char* name, const SharedRef& stream) {
    SharedRef part(DrFactory::Create(name));
    // The reference above owns the object before the checks, so a wrong class or a failed read
    // releases it. A class derived from T passes, which lets the factory supply its own.
    if (!part || !dynamic_cast<T*>(part.Get()) || !part.As<DataObj>()->Read(stream))
        return SharedRef();
    return part;
}

// A count whose elements, at minBytes each, fit in the bytes left.
bool ReadCount(Stream& stream, uint32_t minBytes, uint32_t& count) {
    // The product is taken in 64 bits: a count of 0x40000000 at 4 bytes would wrap to 0 in 32 bits
    // and pass.
    return DtReadU32(stream, count) && uint64_t(count) * minBytes <= stream.GetSize();
}

// Appends straight into the mesh, so a false return can leave it partly filled; Read clears it
// then.
bool ReadBody(Stream& s, const SharedRef& stream, uint32_t tag, DrMesh& mesh) {
    uint32_t reserved[kReservedWords];
    uint32_t count = 0;
    // A stored geometry or material holds at least its tag.
    if (!DtReadFloats(s, &mesh.bounds.min.x, 6) || s.Read(reserved, 4, kReservedWords, true) != kReservedWords ||
        !ReadCount(s, 4, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SharedRef geometry = ReadPart<DrBasicGeometry>("DrBasicGeometry", stream);
        if (!geometry)
            return false;
        mesh.geometries.Append(std::move(geometry));
    }
    if (tag == kRenderMeshTag_Old) {
        for (SharedRef& geometry : mesh.geometries) {
            DrBasicGeometry* g = geometry.As<DrBasicGeometry>();
            // The old form has no material list, so each geometry's material moves to the same
            // position in the mesh's list. A geometry without one leaves a null slot, which Write
            // refuses.
            mesh.materials.Append(std::move(g->material));
            g->material.Reset();
        }
        return true;
    }
    if (!ReadCount(s, 4, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SharedRef material = ReadPart<DrBasicMaterial>("DrBasicMaterial", stream);
        if (!material)
            return false;
        mesh.materials.Append(std::move(material));
    }
    return true;
}
}  // namespace

DrMesh::DrMesh() : bounds{{0, 0, 0}, {0, 0, 0}} {}

DrMesh::DrMesh(const DrMesh& other)
    : DrAsset(), geometries(other.geometries), materials(other.materials), bounds(other.bounds), source(other.source) {}

DrMesh::~DrMesh() {
    source.Reset();
    materials.Clear();
    geometries.Clear();
}

StringView DrMesh::TypeName() const { return "DrMesh"; }

DataObj* DrMesh::Creator() { return new DrMesh(); }

void DrMesh::ToString(String& out) const {
    if (source)
        source->ToString(out);
    else
        Describe(out);
}

void DrMesh::Clear() {
    geometries.Clear();
    materials.Clear();
    bounds = EmptyBox3();
}

bool DrMesh::Read(SharedRef stream) {
    Clear();
    // Clear keeps the source, so it is dropped here; otherwise ToString and MaterialCount would go
    // on answering for the old mesh data.
    source.Reset();
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    uint32_t tag = 0;
    if (!DtReadU32(s, tag))
        return false;
    if (tag != kRenderMeshTag_Current && tag != kRenderMeshTag_V0 && tag != kRenderMeshTag_Old) {
        s.Seek(-4, kSeekCurrent);   // another reader may know the form
        return true;
    }
    if (ReadBody(s, stream, tag, *this))
        return true;
    Clear();
    return false;
}

void DrMesh::Write(SharedRef stream) {
    if (!stream)
        return;
    // Both lists are checked before the first byte goes out. A refused mesh thus leaves the stream
    // position unchanged, which is how DrLodSwitch::Write notices that a level was not written.
    for (const Array<SharedRef>* list : {&geometries, &materials})
        for (const SharedRef& entry : *list)
            if (!entry) {
                LogMessage(kLogError, String("DrMesh: cannot write a mesh holding an empty geometry or material slot"));
                return;
            }
    Stream& s = *stream.As<Stream>();
    DtWriteU32(s, kRenderMeshTag_Current);
    DtWriteFloats(s, &bounds.min.x, 6);
    for (uint32_t i = 0; i < kReservedWords; ++i)
        DtWriteU32(s, 0);
    DtWriteU32(s, geometries.Count());
    for (const SharedRef& geometry : geometries)
        geometry.As<DataObj>()->Write(stream);
    DtWriteU32(s, materials.Count());
    for (const SharedRef& material : materials)
        material.As<DataObj>()->Write(stream);
}

DrInstance* DrMesh::CreateInstance() { return new DrMeshInstance(SharedRef(this)); }

bool DrMesh::RefreshMaterial(GrDevice* device, uint32_t sourceIndex) {
    for (const SharedRef& entry : materials) {
        // The cast passes over null entries and materials of an unrelated class. Copies made by
        // ConstructCopy share these materials, so a refresh shows in them too.
        DrBasicMaterial* material = dynamic_cast<DrBasicMaterial*>(entry.Get());
        if (material && material->sourceIndex == sourceIndex)
            material->RefreshFromSource(device);
    }
    return true;
}

void DrMesh::ResolveTexturePaths(String path) {
    if (source)
        source.As<DtMeshdata>()->ResolveTexturePaths(path);
}

DrAsset* DrMesh::Clone() { return ConstructCopy(); }

DrMesh* DrMesh::ConstructCopy() const { return new DrMesh(*this); }

uint32_t DrMesh::MaterialCount() const {
    // Counts source records, not entries of materials: a mesh read from a stream can hold
    // materials but has no source and answers 0.
    return source ? source.As<DtMeshdata>()->materials.Count() : 0;
}

const DtMaterialRecord& DrMesh::Material(uint32_t i) const {
    if (source && i < source.As<DtMeshdata>()->materials.Count())
        return source.As<DtMeshdata>()->materials[i];
    return EmptyMaterial();
}

void DrMesh::BuildFromMeshdata(GrDevice* device, SharedRef meshdata, const DrAssimilationOptions& options) {
    Clear();
    SharedRef previous(std::move(source));
    source = std::move(meshdata);
    DtMeshdata* data = source.As<DtMeshdata>();
    // Mesh data nobody validated (shapes built in code) is checked here; unsound data stays the
    // source and compiles to nothing.
    if (!data || !device || !data->Validate())
        return;
    DrMeshAssimilation assimilation;
    // Begin also succeeds on mesh data without primitives, so the count is tested separately; it
    // fails for primitives that are not lists.
    if (!assimilation.Begin(source, options) || assimilation.primitiveCount == 0)
        return;
    // Sorts primitives by blending mode, then material, and makes one subset per run: three
    // unblended triangles with materials 1, 0, 1 give a subset for material 0 with one triangle,
    // then one for material 1 with two. Without material indices or with fewer than two records it
    // makes no subsets.
    assimilation.SplitByMaterial();
    const bool makeMaterials = !(options.flags & kAssimilation_NoMaterials);
    auto addGeometry = [&](uint32_t first, uint32_t count) {
        // CreateGeometry builds from the range and vertices selected last, so this call must come
        // first for every subset.
        assimilation.SelectRange(first, count, kSelect_Render);
        SharedRef geometry(assimilation.CreateGeometry());
        if (!geometry)
            return false;
        const Box3& b = geometry.As<DrBasicGeometry>()->bounds;
        // Clear left the empty box, so the first geometry sets the bounds and later ones can only
        // widen them.
        bounds.min = Vec3{std::min(bounds.min.x, b.min.x), std::min(bounds.min.y, b.min.y),
                          std::min(bounds.min.z, b.min.z)};
        bounds.max = Vec3{std::max(bounds.max.x, b.max.x), std::max(bounds.max.y, b.max.y),
                          std::max(bounds.max.z, b.max.z)};
        geometries.Append(std::move(geometry));
        return true;
    };
    if (!assimilation.subsets.empty()) {
        for (const DrAssimilationSubset& subset : assimilation.subsets) {
            // A left-out subset must add no material either, since geometries and materials pair
            // by position.
            if (!addGeometry(subset.first, subset.count))
                continue;
            if (makeMaterials)
                materials.Append(SharedRef(DrBasicMaterial::CreateSubsetMaterial(device, source, subset.material)));
        }
        return;
    }
    if (!addGeometry(0, assimilation.primitiveCount) || !makeMaterials)
        return;
    // An unsplit mesh uses record 0, even when several records exist but no material indices
    // choose among them. The default material is lit only when there are normal indices.
    if (!data->materials.IsEmpty())
        materials.Append(SharedRef(DrBasicMaterial::CreateSubsetMaterial(device, source, 0)));
    else
        materials.Append(SharedRef(CreateDefaultMaterial(device, !data->normalIndices.IsEmpty())));
}
