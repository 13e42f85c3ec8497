// DrBasicMaterial: the stored forms, read in every version and written in the current one.
#include "scene/render/DrBasicMaterial.h"

#include <cmath>
#include <utility>

#include "core/FsSystem.h"
#include "core/Stream.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTextureResource.h"
#include "scene/data/DtBinaryIo.h"

namespace {
// A counted string whose length fits in the bytes left, so a damaged length allocates nothing.
bool ReadBoundedString(Stream& stream, String& value) {
    value.Clear();
    uint32_t length = 0;
    if (!DtReadU32(stream, length))
        return false;
    if (length == 0)
        return true;
    if (length > stream.GetSize())
        return false;
    return value.AppendFromStream(stream, length) == length;
}

// A map stored as its texture name. Empty and ":" names leave the map as it is; a relative name
// is taken from the thread's current directory (as it stands without a file system); the
// resource loads at once.
bool ReadMap(Stream& stream, SharedRef& map) {
    String name;
    if (!ReadBoundedString(stream, name))
        return false;
    if (name.IsEmpty() || name[0] == ':')
        return true;
    if (name[0] != '/') {
        SharedRef fileSystem = GetCurrentFsSystem();
        if (fileSystem)
            name = StringView::JoinPath(fileSystem.As<FsSystem>()->GetCurrentDirectory(), '/', name);
    }
    GrTextureResource::SetFromPath(map, std::move(name));
    if (map)
        map.As<Resource>()->Load();
    return true;
}

bool Skip4(Stream& stream) {
    uint32_t ignored;
    return DtReadU32(stream, ignored);
}

bool ReadColours(Stream& stream, DrBasicMaterial& m) {
    return DtReadFloats(stream, &m.auxColor.x, 4) && DtReadFloats(stream, &m.diffuse.x, 4) &&
           DtReadFloats(stream, &m.specular.x, 4) && DtReadFloats(stream, &m.emissive.x, 4);
}

// The bodies after the tag; false when the stream ends inside one.
bool ReadBody(Stream& s, uint32_t tag, DrBasicMaterial& m) {
    String discarded;
    switch (tag) {
        case kRenderMaterialTag_Current:
            return DtReadU32(s, m.flags) && DtReadU32(s, m.lightingMode) && DtReadU32(s, m.blendMode) &&
                   ReadMap(s, m.diffuseMap) && ReadMap(s, m.specularMap) && ReadMap(s, m.normalMap) &&
                   ReadMap(s, m.bumpMap) && ReadColours(s, m);
        case kRenderMaterialTag_V4:
            return DtReadU32(s, m.flags) && DtReadU32(s, m.lightingMode) && DtReadU32(s, m.blendMode) && Skip4(s) &&
                   ReadMap(s, m.diffuseMap) && ReadBoundedString(s, discarded) && ReadMap(s, m.specularMap) &&
                   ReadBoundedString(s, discarded) && ReadMap(s, m.normalMap) && ReadMap(s, m.bumpMap) &&
                   ReadColours(s, m);
        case kRenderMaterialTag_V3:
            return DtReadU32(s, m.flags) && DtReadU32(s, m.lightingMode) && DtReadU32(s, m.blendMode) && Skip4(s) &&
                   ReadMap(s, m.diffuseMap) && ReadMap(s, m.specularMap) && ReadMap(s, m.normalMap) &&
                   ReadMap(s, m.bumpMap) && ReadColours(s, m);
        case kRenderMaterialTag_V2:
            return DtReadU32(s, m.flags) && DtReadU32(s, m.lightingMode) && Skip4(s) && DtReadU32(s, m.blendMode) &&
                   Skip4(s) && ReadMap(s, m.diffuseMap) && ReadMap(s, m.specularMap) && ReadMap(s, m.normalMap) &&
                   ReadColours(s, m);
        case kRenderMaterialTag_V1:
        case kRenderMaterialTag_V0:
        case kRenderMaterialTag_Old: {
            float e = 0;
            if (!(DtReadU32(s, m.flags) && DtReadU32(s, m.lightingMode) && Skip4(s) && DtReadU32(s, m.blendMode) &&
                  Skip4(s) && ReadMap(s, m.diffuseMap) && ReadColours(s, m) && DtReadFloat(s, e)))
                return false;
            // An exponent of 0, below or not a number has no logarithm: no highlight.
            m.auxColor.w = e > 0 && std::isfinite(e) ? std::log2(e) / 12.0f : 0.0f;
            if (tag == kRenderMaterialTag_V0 && (m.flags & kMatFlag_OldAlphaTest))
                m.flags |= kMatFlag_AlphaTest;
            if (tag == kRenderMaterialTag_Old && m.blendMode != 0)
                m.blendMode = 2;
            return true;
        }
        default:
            return true;   // an unknown form: the defaults stand
    }
}

void WriteMapName(Stream& stream, const SharedRef& map) {
    DtWriteString(stream, map ? map.As<Resource>()->Name() : String());
}
}  // namespace

bool DrBasicMaterial::Read(SharedRef stream) {
    SetDefaults();
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    uint32_t tag = 0;
    bool whole = DtReadU32(s, tag) && ReadBody(s, tag, *this);
    if (!whole)
        SetDefaults();   // nothing half-read stays
    SelectProgram(GrDevice::GetCurrent());
    return whole;
}

void DrBasicMaterial::Write(SharedRef stream) {
    if (!stream)
        return;
    Stream& s = *stream.As<Stream>();
    DtWriteU32(s, kRenderMaterialTag_Current);
    DtWriteU32(s, flags);
    DtWriteU32(s, lightingMode);
    DtWriteU32(s, blendMode);
    WriteMapName(s, diffuseMap);
    WriteMapName(s, specularMap);
    WriteMapName(s, normalMap);
    WriteMapName(s, bumpMap);
    DtWriteFloats(s, &auxColor.x, 4);
    DtWriteFloats(s, &diffuse.x, 4);
    DtWriteFloats(s, &specular.x, 4);
    DtWriteFloats(s, &emissive.x, 4);
}
