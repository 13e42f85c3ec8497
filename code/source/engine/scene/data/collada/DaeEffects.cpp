// DaeEffects: effects into scene materials, images, newparam records, materials, material bindings and texture paths.
#include <cmath>
#include <cstring>
#include <string>

#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"
#include "scene/data/collada/DaeReader.h"

namespace {

// kPhongBit lives in shadingMode and kFlag_OpacityIgnored in flags, so their equal values do not
// clash. kPhongBit is temporary: OnPhongStart sets it, OnShininess reads it, and OnEffectEnd
// clears it before the material is copied into the scene.
const uint32_t kPhongBit = 0x80000000u;
const uint32_t kFlag_Transparent = 0x40000000u;
const uint32_t kFlag_OpacityIgnored = 0x80000000u;

// shadingMode is signed; the unsigned view lets bit 31 be tested and masked like any other bit.
uint32_t ModeWord(const DtMaterialRecord& material) {
    return uint32_t(material.shadingMode);
}

// Blackens the four colours so that one the shading element leaves out stays black instead of
// keeping its SetDefaults value. It has to run before the colour handlers, whose results it would
// wipe.
bool StartShading(DaeReader& reader, uint32_t mode) {
    DtMaterialRecord& material = reader.effectMaterial;
    material.shadingMode = int32_t(mode);
    material.ambient = material.diffuse = material.specular = material.emissive = Vec3{0, 0, 0};
    return true;
}

// Four floats are scanned but the fourth is dropped here; opacity is set through
// OnTransparentColor. A failed scan leaves out untouched.
bool ReadColour(DaeReader& reader, Vec3& out, const char* begin, const char* end) {
    float rgba[4];
    if (!ScanFloatList(rgba, 4, begin, end)) {
        reader.SetMessage("Wrong format in element content.");
        return false;
    }
    out = DtGammaToLinear(Vec3{rgba[0], rgba[1], rgba[2]});
    return true;
}

bool ReadOneFloat(DaeReader& reader, float& out, const char* begin, const char* end) {
    if (!ScanFloatList(&out, 1, begin, end)) {
        reader.SetMessage("Wrong format in element content.");
        return false;
    }
    return true;
}

// Follows texture name to sampler param to surface param to image id, then queues the result. With
// sampler "s" holding "surf" and surface "surf" holding "img", texture "s" yields the entry of
// "img". The binding keeps the effect record, not a material index, because that index is only set
// in OnEffectEnd. A chain that breaks at the sampler or surface is still queued, with kDaeNoEntry.
bool AddTexture(DaeReader& reader, uint32_t slot) {
    const char* name = reader.GetAttribute("texture");
    uint32_t imageEntry = kDaeNoEntry;
    DOM::ObjectRecord* found = reader.FindSidRecord(kDaeRecord_Param, name);
    if (!found) {
        imageEntry = reader.GetAttributeEntry("texture");  // the value names an image itself
    } else if (found->value == 2 && static_cast<DOM::ParamRecord*>(found)->entry != kDaeNoEntry) {
        // A sampler holds either a surface sid, from OnSampler2DSource, or an image url, from
        // OnInstanceImage. The leading '#' tells them apart, and a lone "#" resolves to nothing.
        const char* source = reader.EntryText(static_cast<DOM::ParamRecord*>(found)->entry);
        if (source && source[0] != '#') {
            DOM::ObjectRecord* surface = reader.FindSidRecord(kDaeRecord_Param, source);
            if (surface && surface->value == 1)
                imageEntry = static_cast<DOM::ParamRecord*>(surface)->entry;
        } else if (source && source[1] != '\0') {
            std::string id(source + 1);  // the pool may move while it grows
            imageEntry = reader.pool.AddString(id.c_str());
        }
    }
    reader.textureBindings.Append(DaeTextureBinding{imageEntry, reader.currentEffect, slot});
    return true;
}

// The record at the top of the sid scopes when it is a param record of that sub-kind.
DOM::ParamRecord* TopParam(DaeReader& reader, uint32_t subKind) {
    // Callers treat null as "not inside such a param" and drop their value without failing the
    // load.
    if (reader.sidScopes.IsEmpty())
        return nullptr;
    DOM::ObjectRecord* top = reader.sidScopes.Last().As<DOM::ObjectRecord>();
    if (!top || top->kind != kDaeRecord_Param || top->value != subKind)
        return nullptr;
    return static_cast<DOM::ParamRecord*>(top);
}

bool StoreParamText(DaeReader& reader, uint32_t subKind, const char* begin, const char* end) {
    // The text is closed into a pool entry before the param check, so it stays in the pool even
    // when no matching param takes it.
    reader.AppendAttributeText(begin, end);
    uint32_t entry = reader.CloseString();
    if (DOM::ParamRecord* param = TopParam(reader, subKind))
        param->entry = entry;
    return true;
}

// The record spans the pool entries from attributeBase to the current end, which are this
// element's attributes. Its sid comes from the enclosing newparam, saved by OnNewparamStart, so
// that handler must have run first.
bool StartParam(DaeReader& reader, uint32_t subKind) {
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::ParamRecord(base, reader.pool.EntryCount() - base, subKind));
    reader.RegisterSid(*record.As<DOM::ParamRecord>(), reader.newparamSidEntry);
    return true;
}

bool IsDriveForm(const std::string& p) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return (p.size() >= 2 && letter(p[0]) && p[1] == ':') || (p.size() >= 3 && letter(p[1]) && p[2] == ':');
}

// Everything after the last '/', then after the last '\' of the rest.
std::string FileName(const std::string& p) {
    // For "a/b\c.png" the first cut leaves "b\c.png" and the second "c.png". A path ending in a
    // separator gives an empty name.
    std::string rest = p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
    size_t backslash = rest.find_last_of('\\');
    return backslash == std::string::npos ? rest : rest.substr(backslash + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when the path's ".." segments climb above its own folder.
bool ClimbsAbove(const std::string& p) {
    // level is the folder depth so far. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0,
    // -1 and is caught at once, even though a later segment would climb back.
    long level = 0;
    size_t start = 0;
    // The last segment sets start to size + 1, which ends the loop; start equal to size is still a
    // valid, empty segment after a trailing separator.
    while (start <= p.size()) {
        size_t stop = p.find_first_of("/\\", start);
        if (stop == std::string::npos)
            stop = p.size();
        std::string segment = p.substr(start, stop - start);
        // Empty segments and "." do not change the depth, so "a//./.." ends at 0.
        if (segment == "..") {
            if (--level < 0)
                return true;
        } else if (!segment.empty() && segment != ".") {
            ++level;
        }
        start = stop + 1;
    }
    return false;
}

}  // namespace

// A texture path as the model names it, made safe to join to the model's folder: "file://"
// dropped, drive forms reduced to the file name, percent escapes decoded (an escape of byte 0
// ends the path), and a path that is absolute or climbs above the folder reduced to its name.
std::string DaeTexturePath(const char* text) {
    std::string p(text ? text : "");
    if (p.compare(0, 7, "file://") == 0)
        p.erase(0, 7);
    if (IsDriveForm(p))
        p = FileName(p);
    std::string decoded;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') {
            decoded += p[i];
            continue;
        }
        uint32_t byte = 0;
        // Up to two characters after '%' are consumed whether or not they are hex digits, but only
        // digits enter byte. "%20" gives 0x20, a space; "%zz" gives 0 and so ends the path.
        for (size_t k = 0; k < 2 && i + 1 < p.size(); ++k) {
            int digit = HexDigit(p[++i]);
            if (digit >= 0)
                byte = (byte << 4) | uint32_t(digit);
        }
        byte &= 0xFF;
        if (byte == 0)
            break;
        decoded += char(byte);
    }
    // The checks run on the decoded text because escapes can hide dots, colons and separators:
    // "%2e%2e/x.png" becomes "../x.png" and is cut to "x.png". The emptiness test comes first as
    // it guards decoded[0].
    if (!decoded.empty() && (decoded[0] == '/' || decoded[0] == '\\' || IsDriveForm(decoded) || ClimbsAbove(decoded)))
        decoded = FileName(decoded);
    return decoded;
}

// --- Effects

bool DaeReader::OnEffectStart(DaeReader& reader) {
    const char* id = reader.GetAttribute("id");
    if (!id) {
        reader.SetMessage("Anonymous effect.");
        return false;
    }
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::ObjectRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Effect));
    reader.RegisterId(*record.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids);
    // effectMaterial is one scratch material reused for each effect, so it is reset here to keep
    // values of the previous effect out of this one.
    reader.effectMaterial.SetDefaults();
    reader.effectMaterial.name = String(id);
    reader.currentEffect = record;
    return true;
}

bool DaeReader::OnEffectEnd(DaeReader& reader) {
    DOM::ObjectRecord* effect = reader.currentEffect.As<DOM::ObjectRecord>();
    if (!effect)
        return false;
    DtScenedata& scene = *reader.scene;
    // The count is read before the append, so it is the index the new material will get: with 3
    // materials present, value becomes 3.
    effect->value = scene.materials.Count();
    // Phong's 0x80000003 becomes plain 3, the same stored mode as Blinn.
    reader.effectMaterial.shadingMode = int32_t(ModeWord(reader.effectMaterial) & ~kPhongBit);
    scene.materials.Append(reader.effectMaterial);
    // Clearing the reference makes an end without a matching start fail at the check above.
    reader.currentEffect.Reset();
    return true;
}

bool DaeReader::OnConstantStart(DaeReader& reader) { return StartShading(reader, 1); }
bool DaeReader::OnLambertStart(DaeReader& reader) { return StartShading(reader, 2); }
// Phong shares mode 3 with Blinn; the extra bit only tells OnShininess to rescale the exponent.
bool DaeReader::OnPhongStart(DaeReader& reader) { return StartShading(reader, 3 | kPhongBit); }
bool DaeReader::OnBlinnStart(DaeReader& reader) { return StartShading(reader, 3); }

// A missing opaque attribute counts as "A_ONE". Any other mode sets the flag that makes
// OnTransparentColor and OnTransparency skip their content, leaving opacity as it was.
bool DaeReader::OnTransparentStart(DaeReader& reader) {
    uint32_t& flags = reader.effectMaterial.flags;
    flags |= kFlag_Transparent;
    const char* opaque = reader.GetAttribute("opaque");
    if (opaque && std::strcmp(opaque, "A_ONE") != 0)
        flags |= kFlag_OpacityIgnored;
    return true;
}

bool DaeReader::OnAmbientColor(DaeReader& r, const char* b, const char* e) {
    return ReadColour(r, r.effectMaterial.ambient, b, e);
}
bool DaeReader::OnDiffuseColor(DaeReader& r, const char* b, const char* e) {
    return ReadColour(r, r.effectMaterial.diffuse, b, e);
}
bool DaeReader::OnSpecularColor(DaeReader& r, const char* b, const char* e) {
    return ReadColour(r, r.effectMaterial.specular, b, e);
}
bool DaeReader::OnEmissionColor(DaeReader& r, const char* b, const char* e) {
    return ReadColour(r, r.effectMaterial.emissive, b, e);
}

bool DaeReader::OnTransparentColor(DaeReader& reader, const char* begin, const char* end) {
    if (reader.effectMaterial.flags & kFlag_OpacityIgnored)
        return true;
    float rgba[4];
    if (!ScanFloatList(rgba, 4, begin, end)) {
        reader.SetMessage("Wrong format in element content.");
        return false;
    }
    // Only alpha is used. This assigns while OnTransparency multiplies, so alpha 0.5 followed by
    // transparency 0.5 gives 0.25; in the reverse order the factor would be overwritten.
    reader.effectMaterial.opacity = rgba[3];
    return true;
}

bool DaeReader::OnTransparency(DaeReader& reader, const char* begin, const char* end) {
    if (reader.effectMaterial.flags & kFlag_OpacityIgnored)
        return true;
    float factor;
    if (!ReadOneFloat(reader, factor, begin, end))
        return false;
    reader.effectMaterial.opacity *= factor;
    return true;
}

bool DaeReader::OnShininess(DaeReader& reader, const char* begin, const char* end) {
    float s;
    if (!ReadOneFloat(reader, s, begin, end))
        return false;
    DtMaterialRecord& material = reader.effectMaterial;
    // Zero turns the highlight off and leaves shininess alone. It must be tested before the clamp,
    // which would raise it to 1.
    if (s == 0.0f) {
        material.specular = Vec3{0, 0, 0};
        return true;
    }
    // A Blinn highlight needs roughly four times the Phong exponent to look as wide, so Phong
    // values are brought to the Blinn scale.
    if (ModeWord(material) & kPhongBit)
        s *= 4.0f;
    if (!(s >= 1.0f))  // a NaN clamps low as well
        s = 1.0f;
    if (s > 4096.0f)
        s = 4096.0f;
    // The clamp to 1..4096 gives a log2 of 0..12, hence a result of 0..1. A Phong exponent of 16
    // becomes 64, then 6 / 12 = 0.5.
    material.shininess = std::log2(s) / 12.0f;
    return true;
}

bool DaeReader::OnAmbientTexture(DaeReader& reader) { return AddTexture(reader, kMaterialSlot_Ambient); }
bool DaeReader::OnDiffuseTexture(DaeReader& reader) { return AddTexture(reader, kMaterialSlot_Diffuse); }
bool DaeReader::OnSpecularTexture(DaeReader& reader) { return AddTexture(reader, kMaterialSlot_Specular); }
bool DaeReader::OnEmissionTexture(DaeReader& reader) { return AddTexture(reader, kMaterialSlot_Emissive); }

// --- Newparam records

bool DaeReader::OnNewparamStart(DaeReader& reader) {
    // Kept in the reader because the nested surface or sampler2D, not the newparam itself, creates
    // the record that carries this sid.
    reader.newparamSidEntry = reader.GetAttributeEntry("sid");
    if (reader.newparamSidEntry == kDaeNoEntry) {
        reader.SetMessage("Scoped id required.");
        return false;
    }
    return true;
}

bool DaeReader::OnSurfaceStart(DaeReader& reader) { return StartParam(reader, 1); }
bool DaeReader::OnSampler2DStart(DaeReader& reader) { return StartParam(reader, 2); }

bool DaeReader::OnSidScopeEnd(DaeReader& reader) {
    if (!reader.sidScopes.IsEmpty())
        reader.PopSidScope();
    return true;
}

// The sub-kind must match the one given at the element's start: 1 for a surface, whose text names
// an image, and 2 for a sampler, whose text names a surface.
bool DaeReader::OnSurfaceInitFrom(DaeReader& r, const char* b, const char* e) { return StoreParamText(r, 1, b, e); }
bool DaeReader::OnSampler2DSource(DaeReader& r, const char* b, const char* e) { return StoreParamText(r, 2, b, e); }

bool DaeReader::OnInstanceImage(DaeReader& reader) {
    // The url is stored with its '#', which AddTexture relies on to read it as an image reference.
    if (DOM::ParamRecord* sampler = TopParam(reader, 2))
        sampler->entry = reader.GetAttributeEntry("url");
    return true;
}

// --- Images and materials

bool DaeReader::OnImageStart(DaeReader& reader) {
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::ObjectRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Image));
    if (reader.GetAttributeEntry("id") == kDaeNoEntry) {
        reader.SetMessage("Anonymous image.");
        return false;
    }
    reader.RegisterId(*record.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids);
    // OnImageInitFrom writes the path entry into this record; if several texts arrive, the last
    // one stays.
    reader.currentImage = record;
    return true;
}

bool DaeReader::OnImageInitFrom(DaeReader& reader, const char* begin, const char* end) {
    reader.AppendAttributeText(begin, end);
    uint32_t entry = reader.CloseString();
    if (DOM::ObjectRecord* image = reader.currentImage.As<DOM::ObjectRecord>())
        image->value = entry;
    return true;
}

bool DaeReader::OnMaterialStart(DaeReader& reader) {
    // Only the id is saved here. The material's record is made in OnInstanceEffect, so a material
    // without that element gets none from these handlers.
    reader.materialIdEntry = reader.GetAttributeEntry("id");
    if (reader.materialIdEntry == kDaeNoEntry) {
        reader.SetMessage("Anonymous material.");
        return false;
    }
    return true;
}

bool DaeReader::OnInstanceEffect(DaeReader& reader) {
    if (reader.GetAttributeEntry("url") == kDaeNoEntry) {
        reader.SetMessage("Url required.");
        return false;
    }
    // The record spans the attributes of instance_effect, not of material, so OnInstanceMaterial
    // can later read "url" from it. The id belongs to the parent element and is therefore passed
    // in explicitly.
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::ObjectRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Material));
    reader.RegisterId(*record.As<DOM::ObjectRecord>(), reader.materialIdEntry, reader.ids);
    return true;
}

// Resolves target to a material record, its url to an effect, and the effect to a scene material
// index. Missing attributes fail the load, while references that do not resolve just leave the
// part unbound.
bool DaeReader::OnInstanceMaterial(DaeReader& reader) {
    const char* target = reader.GetAttribute("target");
    const char* symbol = reader.GetAttribute("symbol");
    if (!target || !symbol) {
        reader.SetMessage("Target and symbol attributes required.");
        return false;
    }
    DOM::ObjectRecord* material = reader.FindUrlRecord(target);
    if (!material || material->kind != kDaeRecord_Material)
        return true;
    DOM::ObjectRecord* effect = reader.FindUrlRecord(reader.GetRecordAttribute(*material, "url"));
    if (!effect || effect->kind != kDaeRecord_Effect || effect->value == kDaeNoEntry)
        return true;
    DtScenedata& scene = *reader.scene;
    if (scene.instances.IsEmpty())
        return true;
    // The binding goes to the instance appended last, so the geometry or controller instance must
    // already be in the scene when this runs.
    const IndexPair& instance = scene.instances.Last();
    DtMeshdata* mesh = nullptr;
    if (instance.first == kInstance_Mesh && instance.second < scene.meshes.Count()) {
        mesh = scene.meshes[instance.second].As<DtMeshdata>();
    } else if (instance.first == kInstance_Skin && instance.second < scene.skins.Count()) {
        // A skin has no material list of its own here; the symbols are looked up in its base mesh.
        DtSkinController* skin = scene.skins[instance.second].As<DtSkinController>();
        mesh = skin ? skin->baseMesh.As<DtMeshdata>() : nullptr;
    }
    if (!mesh)
        return true;
    for (uint32_t i = 0; i < mesh->materials.Count(); ++i) {
        if (mesh->materials[i].name.EqualsCString(symbol)) {
            // The pair is scene material index, then mesh material index: effect material 4 bound
            // to the mesh's second material gives {4, 1}. Only the first name match is bound, and
            // an unknown symbol adds nothing.
            scene.bindings.Append(IndexPair{effect->value, i});
            break;
        }
    }
    return true;
}

// Turns the queued bindings into slot paths. It must run once effects have ended and images are
// registered, since it needs the material index from OnEffectEnd and the path entry from
// OnImageInitFrom. Bindings that do not resolve are skipped.
void DaeReader::AttachTexturePaths() {
    DtScenedata& scene = *this->scene;
    for (const DaeTextureBinding& binding : textureBindings) {
        const char* id = EntryText(binding.imageEntry);
        if (!id)
            continue;
        DaeIdMap::Node* node = FindIdRecord(ids, StringView(id).Hash(), id);
        DOM::ObjectRecord* image = node ? node->value.As<DOM::ObjectRecord>() : nullptr;
        if (!image || image->kind != kDaeRecord_Image || image->value == kDaeNoEntry)
            continue;
        const DOM::ObjectRecord* effect = binding.effect.As<DOM::ObjectRecord>();
        // The range checks come before the indexing below; they also drop an effect whose value is
        // not an index into the materials.
        if (!effect || effect->value >= scene.materials.Count() || binding.slot >= kMaterialSlotCount)
            continue;
        std::string path = DaeTexturePath(EntryText(image->value));
        if (path.empty())
            continue;
        // When two bindings name the same material and slot, the later one replaces the path.
        DtTextureSlot& slot = scene.materials[effect->value].slots[binding.slot];
        slot.path = String(path.c_str());
        slot.flags |= 1;
    }
}
