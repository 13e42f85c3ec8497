// DrAssetResource: recognising a model file's form, importing and compiling it, and the registry.
#include "scene/render/DrAssetResource.h"

#include <utility>

#include "core/FsSystem.h"
#include "core/Stream.h"
#include "graphics/GrDevice.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"

namespace {

const uint32_t kOpenForReading = 513;

bool IsSwitchTag(uint32_t tag) { return tag == 0xD6105600u || tag == 0xD6105601u || tag == 0xD610D561u; }
bool IsSceneTag(uint32_t tag) { return tag >= 0xD65CE700u && tag <= 0xD65CE703u; }
bool IsMeshTag(uint32_t tag) {
    return tag == kRenderMeshTag_Current || tag == kRenderMeshTag_Old || tag == kRenderMeshTag_V0;
}

// Without a file system the result is an empty reference, the same as for a missing stream, so
// callers in this file need only one test.
SharedRef OpenPath(const SharedRef& fileSystem, const String& path) {
    FsSystem* fs = fileSystem.As<FsSystem>();
    return fs ? fs->Open(path, kOpenForReading) : SharedRef();
}

// The first four bytes as a little-endian word, the stream left where it was; false when short.
bool PeekTag(Stream& stream, uint32_t& tag) {
    uint8_t b[4];
    if (stream.Read(b, 1, 4, false) != 4)
        return false;
    // Built byte by byte, so the tag does not depend on the host's byte order: the bytes 00 56 10
    // D6 give 0xD6105600, a switch tag.
    tag = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// A factory object of that class reading the stream; null when its reader refuses the body.
SharedRef ReadNative(const char* kind, const SharedRef& stream) {
    SharedRef object(DrFactory::Create(kind));
    if (!object || !object.As<DataObj>()->Read(stream))
        return SharedRef();
    return object;
}

// The file name without folder and extension: after the last "/", cut at the last "." after it.
String BaseName(const String& path) {
    // For "models/ship.v2.mesh" start is 7 and the backward scan stops at the last dot, index 14,
    // which leaves "ship.v2". The scan never goes below start, so a dot in a folder name cuts
    // nothing: "a.b/ship" gives "ship". A name such as ".mesh" comes out empty, which
    // LoadSceneAsset handles.
    const char* chars = path.Data();
    const uint32_t length = path.Length();
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (chars[i] == '/')
            start = i + 1;
    uint32_t end = length;
    for (uint32_t i = length; i > start; --i)
        if (chars[i - 1] == '.') {
            end = i - 1;
            break;
        }
    return String(chars + start, end - start);
}

}  // namespace

DrAssetResource::DrAssetResource(String path) : FileResource(std::move(path)) {}

DrAssetResource::~DrAssetResource() {
    Orphan();
    asset.Reset();
    // The registry entry is looked up by name, which is inherited and so still alive in this
    // destructor's body.
    Registry().Remove(name, this);
}

StringView DrAssetResource::TypeName() const { return "DrAssetResource"; }

DrAsset* DrAssetResource::Asset() const { return asset.As<DrAsset>(); }

bool DrAssetResource::DoLoad() {
    SharedRef fileSystem = GetCurrentFsSystem();
    FsSystem* fs = fileSystem.As<FsSystem>();
    if (!fs)
        return false;
    // Watching starts before the load is tried, so a file that fails to load is watched too;
    // without a file system nothing is.
    WatchSource(name);
    uint32_t folder = 0;
    for (uint32_t i = 0; i < name.Length(); ++i)
        if (name.Data()[i] == '/')
            folder = i + 1;
    // The folder keeps its trailing slash: "models/ship.mesh" gives "models/", and a path without
    // a slash gives an empty string.
    const String directory(name.Data(), folder);
    fs->SetCurrentDirectory(directory);
    // A failed load also replaces whatever asset was held before, leaving it null.
    asset = LoadAsset(fileSystem, name);
    return bool(asset);
}

void DrAssetResource::DoUnload() { asset.Reset(); }

SharedRef DrAssetResource::LoadAsset(SharedRef fileSystem, const String& path) {
    SharedRef stream = OpenPath(fileSystem, path);
    if (!stream)
        return SharedRef();
    uint32_t tag = 0;
    // A recognised tag is final: if the native reader then refuses the body, the result is null
    // and no import is tried.
    if (PeekTag(*stream.As<Stream>(), tag)) {
        if (IsSwitchTag(tag))
            return ReadNative("DrLodSwitch", stream);
        if (IsSceneTag(tag))
            return ReadNative("DrScene", stream);
        if (IsMeshTag(tag))
            return ReadNative("DrMesh", stream);
    }
    stream.Reset();
    const DrAssimilationOptions options;
    // The probes only find out which kind of data the file holds. Each gets a freshly opened
    // stream, and their objects are not passed on, since the loaders below open the path again and
    // make their own.
    SharedRef meshProbe(DtMeshdata::CreateFromStream(OpenPath(fileSystem, path)));
    // Mesh data is asked first and its answer stands: when LoadMeshAsset fails on a file the probe
    // accepted, the scene import is not tried.
    if (meshProbe)
        return LoadMeshAsset(fileSystem, path, options);
    SharedRef sceneProbe(DtScenedata::CreateFromStream(OpenPath(fileSystem, path)));
    if (sceneProbe)
        return LoadSceneAsset(fileSystem, path, options);
    return SharedRef();
}

SharedRef DrAssetResource::LoadMeshAsset(SharedRef fileSystem, const String& path, const DrAssimilationOptions& options) {
    SharedRef stream = OpenPath(fileSystem, path);
    if (!stream)
        return SharedRef();
    uint32_t tag = 0;
    // LoadAsset has already ruled out native tags by the time it calls this, but the function is
    // public and may be handed a native mesh directly.
    if (PeekTag(*stream.As<Stream>(), tag) && IsMeshTag(tag))
        return ReadNative("DrMesh", stream);
    stream.Reset();
    SharedRef data(DtMeshdata::CreateFromStream(OpenPath(fileSystem, path)));
    DtMeshdata* mesh = data.As<DtMeshdata>();
    // The order matters: As gives null when no reader took the stream, LoadFile fills the data,
    // and Validate judges it before PostProcess and the build work on it.
    if (!mesh || !mesh->LoadFile(fileSystem, path) || !mesh->Validate())
        return SharedRef();
    mesh->PostProcess();
    mesh->name = BaseName(path);
    SharedRef result(DrFactory::Create("DrMesh"));
    if (DrMesh* built = result.As<DrMesh>())
        built->BuildFromMeshdata(GrDevice::GetCurrent(), data, options);
    return result;
}

SharedRef DrAssetResource::LoadSceneAsset(SharedRef fileSystem, const String& path, const DrAssimilationOptions& options) {
    SharedRef stream = OpenPath(fileSystem, path);
    if (!stream)
        return SharedRef();
    uint32_t tag = 0;
    if (PeekTag(*stream.As<Stream>(), tag) && IsSceneTag(tag))
        return ReadNative("DrScene", stream);
    GrDevice* device = GrDevice::GetCurrent();
    // PeekTag left the position at the start, so the same stream can still serve to recognise the
    // format.
    SharedRef sceneData(DtScenedata::CreateFromStream(stream));
    if (DtScenedata* data = sceneData.As<DtScenedata>()) {
        // If LoadFile fails, control drops out of both blocks to the mesh import below instead of
        // returning null.
        if (data->LoadFile(fileSystem, path)) {
            const String base = BaseName(path);
            // A scene's name is an entry in its own string table, not a String as in mesh data, so
            // an empty base name becomes kSceneNone.
            data->name = base.IsEmpty() ? kSceneNone : data->strings.AddString(base);
            SharedRef result(DrFactory::Create("DrScene"));
            result.As<DrScene>()->BuildFromScenedata(device, sceneData, options);
            return result;
        }
    }
    // The first stream has been given to the scene reader, so the mesh attempt opens the file
    // anew.
    SharedRef meshData(DtMeshdata::CreateFromStream(OpenPath(fileSystem, path)));
    DtMeshdata* mesh = meshData.As<DtMeshdata>();
    if (!mesh || !mesh->LoadFile(fileSystem, path) || !mesh->Validate())
        return SharedRef();
    mesh->name = BaseName(path);
    mesh->PostProcess();
    SharedRef result(DrFactory::Create("DrScene"));
    result.As<DrScene>()->BuildFromMeshdata(device, meshData, options);
    return result;
}

SharedRef DrAssetResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<DrAssetResource>& DrAssetResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<DrAssetResource>* registry = new ResourceRegistry<DrAssetResource>;
    return *registry;
}
