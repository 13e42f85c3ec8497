// DrBasicMaterial: defaults, filling from a material record, sources and the program choice.
#include "scene/render/DrBasicMaterial.h"

#include <utility>

#include "graphics/GrDevice.h"
#include "graphics/GrProgram.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrFactory.h"

namespace {
// The order must follow DrProgramParam: LoadProgram stores the location of name i in params[i],
// and Bind picks the entry by enum value. A name moved here without its enumerator would send
// values to the wrong uniform.
const char* const kParamNames[kParam_Count] = {"transforms", "envdata", "matdata", "mapKd",
                                               "mapKs",      "mapNormal", "mapBump"};

// A record slot's texture when the slot is in use (even a null one), else null.
SharedRef SlotTexture(const DtMaterialRecord& record, uint32_t slot) {
    return (record.slots[slot].flags & 1) ? record.slots[slot].texture : SharedRef();
}

// The texture resource named by the used slot's texture name followed by the flag suffix, or
// null when the slot is unused or has no texture.
SharedRef SuffixedSlotTexture(const DtMaterialRecord& record, uint32_t slot, const char* suffix) {
    SharedRef map;
    const DtTextureSlot& s = record.slots[slot];
    if ((s.flags & 1) && s.texture) {
        // The suffix makes a different resource name from the slot's own texture, so a slot naming
        // "a.png" with ":L" asks for "a.png:L". The slot's texture only lends its name and need
        // not be loaded.
        String name = s.texture.As<Resource>()->Name();
        name += suffix;
        GrTextureResource::SetFromPath(map, std::move(name));
    }
    return map;
}

void LoadMap(const SharedRef& map) {
    if (map)
        map.As<Resource>()->Load();
}

// Loads a program resource and, once loaded, fills count parameter indices by name.
void LoadProgram(const SharedRef& ref, int32_t* params, const char* const* names, uint32_t count) {
    if (!ref)
        return;
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    // After a failed load the indices keep their earlier values. A loaded resource without a
    // linked program sets them to -1 instead.
    if (resource->State() != kState_LoadSuccess)
        return;
    const GrProgram* linked = resource->program.As<GrProgram>();
    for (uint32_t i = 0; i < count; ++i)
        params[i] = linked ? linked->UniformLocation(names[i]) : -1;
}
}  // namespace

DrBasicMaterial::DrBasicMaterial()
    : flags(0), blendMode(0), lightingMode(0), auxColor{}, diffuse{}, specular{}, emissive{}, sourceIndex(0) {
    // SetDefaults leaves the parameter indices alone, so they get their "not found" value here,
    // before any program is looked up.
    for (int32_t& param : programParams)
        param = -1;
    depthProgramParams[0] = depthProgramParams[1] = -1;
    SetDefaults();
}

DrBasicMaterial::DrBasicMaterial(const DrBasicMaterial& other)
    : DrMaterial(other),
      flags(other.flags),
      blendMode(other.blendMode),
      diffuseMap(other.diffuseMap),
      specularMap(other.specularMap),
      normalMap(other.normalMap),
      bumpMap(other.bumpMap),
      lightingMode(other.lightingMode),
      auxColor(other.auxColor),
      diffuse(other.diffuse),
      specular(other.specular),
      emissive(other.emissive),
      sourceMesh(other.sourceMesh),
      sourceScene(other.sourceScene),
      sourceIndex(other.sourceIndex),
      program(other.program),
      depthProgram(other.depthProgram) {
    // The indices are locations inside the programs shared just above, so they are copied along
    // with them and the copy can be bound without another SelectProgram.
    for (uint32_t i = 0; i < kParam_Count; ++i)
        programParams[i] = other.programParams[i];
    depthProgramParams[0] = other.depthProgramParams[0];
    depthProgramParams[1] = other.depthProgramParams[1];
}

DrBasicMaterial::~DrBasicMaterial() {
    depthProgram.Reset();
    program.Reset();
    sourceScene.Reset();
    sourceMesh.Reset();
    bumpMap.Reset();
    normalMap.Reset();
    specularMap.Reset();
    diffuseMap.Reset();
}

StringView DrBasicMaterial::TypeName() const { return "DrBasicMaterial"; }
void DrBasicMaterial::Clear() { SetDefaults(); }
bool DrBasicMaterial::Validate() { return false; }

DataObj* DrBasicMaterial::Creator() { return new DrBasicMaterial(); }

DrBasicMaterial* DrBasicMaterial::Clone() const { return new DrBasicMaterial(*this); }

GrTexture* DrBasicMaterial::LoadedTexture(const SharedRef& map) {
    if (!map)
        return nullptr;
    GrTextureResource* resource = map.As<GrTextureResource>();
    return resource->State() == kState_LoadSuccess ? resource->texture.As<GrTexture>() : nullptr;
}

uint32_t DrBasicMaterial::BlendWord(uint32_t mode) {
    // All nine words leave bit 30 clear, because BindFull ORs 0x40000000 into the result for
    // alpha-tested materials. A new word has to keep that bit free.
    static const uint32_t kWords[9] = {0x3C220110, 0x3C220611, 0x3C220629, 0x3C220211, 0x3C220241,
                                       0x3C220139, 0x3C220213, 0x3C220114, 0x3C220115};
    return mode < 9 ? kWords[mode] : kWords[0];
}

void DrBasicMaterial::SetDefaults() {
    auxColor = diffuse = Vec4{0.5f, 0.5f, 0.5f, 0.5f};
    specular = emissive = Vec4{0, 0, 0, 0};
    flags = blendMode = lightingMode = 0;
    diffuseMap = GrTextureResource::FindOrCreate(String(), kResource_Create | kResource_Find);
    specularMap = GrTextureResource::FindOrCreate(String(), kResource_Create | kResource_Find);
    normalMap = GrTextureResource::FindOrCreate(String(), kResource_Create | kResource_Find);
    bumpMap = GrTextureResource::FindOrCreate(String(), kResource_Create | kResource_Find);
    // Both sources are dropped here, so a caller that binds a source must store it after this
    // call, not before.
    sourceMesh.Reset();
    sourceScene.Reset();
    sourceIndex = 0;
    program = GrProgramResource::FindOrCreate(String(), kResource_Create | kResource_Find);
}

void DrBasicMaterial::SetFromRecord(GrDevice* device, const DtMaterialRecord& record) {
    diffuseMap = SlotTexture(record, 1);
    specularMap = SlotTexture(record, 2);
    normalMap = SuffixedSlotTexture(record, 5, ":L");
    bumpMap = SuffixedSlotTexture(record, 4, ":LRQ");
    // The loads come before everything below, since the colour overrides here and the switch list
    // in SelectProgram count a map only when its resource reached the loaded state.
    LoadMap(diffuseMap);
    LoadMap(specularMap);
    LoadMap(normalMap);
    LoadMap(bumpMap);

    Vec3 d = record.diffuse, s = record.specular;
    float opacity = record.opacity, shininess = record.shininess;
    // A loaded map replaces the record's colour with white, and its opacity with 1 if the texture
    // has an alpha channel, unless the record's keep flags say otherwise. A map that failed to
    // load leaves the record's values in force.
    if (const GrTexture* texture = LoadedTexture(diffuseMap)) {
        if (!(record.flags & kMaterialFlag_KeepDiffuse))
            d = Vec3{1, 1, 1};
        if (LayoutHasAlpha(texture->pixel_layout) && !(record.flags & kMaterialFlag_KeepOpacity))
            opacity = 1;
    }
    if (const GrTexture* texture = LoadedTexture(specularMap)) {
        if (!(record.flags & kMaterialFlag_KeepSpecular))
            s = Vec3{1, 1, 1};
        if (LayoutHasAlpha(texture->pixel_layout) && !(record.flags & kMaterialFlag_KeepShininess))
            shininess = 1;
    }

    blendMode = uint32_t(record.blendingMode);
    lightingMode = uint32_t(record.shadingMode);
    // A record without a shading mode gets 3 when the source mesh has normals and 1 otherwise.
    // This reads sourceMesh, so BindSource stores it before the record is applied; with a scene
    // source there is no mesh and the result is 1.
    if (lightingMode == 0) {
        const DtMeshdata* mesh = sourceMesh.As<DtMeshdata>();
        lightingMode = mesh && mesh->normals.Count() ? 3 : 1;
    }
    // Black specular lowers modes above 2 to the "LAMBERT," program. The test uses s after the map
    // override, so a loaded specular map normally keeps the higher mode even if the record's own
    // colour is black.
    if (s.x == 0 && s.y == 0 && s.z == 0 && lightingMode > 2)
        lightingMode = 2;

    uint32_t rf = record.flags;
    // Record bit 0 stays at bit 0, bit 1 moves to bit 3 and bits 3 to 7 move to bits 6 to 10. For
    // example, record flags 0x0A with blend mode 0 and shading mode 0 give 0x2 | 0x4 | 0x8 | 0x40
    // = 0x4E.
    uint32_t made = (rf & 1) | kMatFlag_DepthTest | (blendMode == 0 ? kMatFlag_DepthWrite : 0) |
                    ((rf >> 1) & 1) << 3 | (record.shadingMode == 3 ? kMatFlag_Specular : 0) |
                    ((rf >> 3) & 0x1F) << 6;
    // The mask covers every bit computed above and leaves out 0x10, so kMatFlag_OldAlphaTest and
    // bits above 10 survive a refresh from the record.
    flags = (flags & ~0x7EFu) | made;

    // Opacity is multiplied into the diffuse colour for modes 1, 3 and 4, but into specular only
    // for 3 and 4. With opacity 0.5 and mode 1, diffuse 0.8 becomes 0.4 while specular stays as it
    // was.
    float diffuseScale = blendMode == 1 || blendMode == 3 || blendMode == 4 ? opacity : 1.0f;
    float specularScale = blendMode == 3 || blendMode == 4 ? opacity : 1.0f;
    auxColor = Vec4{0, 0, 0, record.extraFactor};
    diffuse = Vec4{d.x * diffuseScale, d.y * diffuseScale, d.z * diffuseScale, opacity};
    specular = Vec4{s.x * specularScale, s.y * specularScale, s.z * specularScale, shininess};
    emissive = Vec4{record.emissive.x, record.emissive.y, record.emissive.z, record.bumpAmount};
    // Must stay last: it reads the flags, lighting mode and maps set above.
    SelectProgram(device);
}

void DrBasicMaterial::SelectProgram(GrDevice* device) {
    // The lists become part of the resource name, so the switches are appended in a fixed order
    // and equal settings yield equal names. A two-sided material in mode 2 with a diffuse map
    // gives "TWOSIDED,LAMBERT,MAP_KD,". Mode 1 adds no lighting switch.
    String main, depth;
    if (flags & kMatFlag_TwoSided)
        main += "TWOSIDED,";
    if (lightingMode == 2)
        main += "LAMBERT,";
    else if (lightingMode == 3 || lightingMode == 4)
        main += "BLINN,";
    if (LoadedTexture(diffuseMap)) {
        main += "MAP_KD,";
        // The depth program samples the diffuse map only for alpha testing; otherwise its list
        // stays empty.
        if (flags & kMatFlag_AlphaTest)
            depth += "MAP_KD,";
    }
    if (LoadedTexture(specularMap))
        main += "MAP_KS,";
    if (const GrTexture* normals = LoadedTexture(normalMap)) {
        main += "MAP_NORM,";
        if (normals->pixel_layout == kLayout_RG)
            main += "MN_2CH,";
        if (IsSignedType(normals->component_type))
            main += "MN_SIGNED,";
        if (flags & kMatFlag_GreenDown)
            main += "MN_GDOWN,";
    }
    bool displaced = false;
    if (LoadedTexture(bumpMap)) {
        main += "MAP_BUMP,";
        // The displace flag counts only with a loaded bump map, so the flag alone never selects
        // the geometry-stage file below.
        if (flags & kMatFlag_Displace) {
            main += "DISPLACE,";
            displaced = true;
        }
    }
    if (flags & kMatFlag_VertexColor)
        main += "ATTR_COL,";
    if (flags & kMatFlag_Translucent)
        main += "TRANSL,";

    // Tools and fuzz targets read materials on threads without a device: nothing to load on.
    if (!device || !(device->caps.flags & kCaps_Shaders))
        return;
    // Differs is true on a mismatch, hence the negations. For any other device type both prefixes
    // stay null and the current program references are kept, though they are still loaded and
    // looked up below.
    StringView type = device->TypeName();
    const char* mainPrefix = nullptr;
    const char* depthPrefix = nullptr;
    if (!type.Differs("GrDeviceGl")) {
        mainPrefix = depthPrefix = "/libkrt/shaders/commonprg-glsl110.ysh:";
    } else if (!type.Differs("GrDeviceGl3")) {
        mainPrefix = displaced ? "/libkrt/shaders/commonprg-glsl150-G.ysh:" : "/libkrt/shaders/commonprg-glsl140.ysh:";
        depthPrefix = "/libkrt/shaders/commonprg-glsl140.ysh:";
    }
    if (mainPrefix) {
        String mainName(mainPrefix);
        mainName.Append(main);
        GrProgramResource::SetFromPath(program, std::move(mainName));
        String depthName(depthPrefix);
        depthName.Append(depth);
        GrProgramResource::SetFromPath(depthProgram, std::move(depthName));
    }
    LoadProgram(program, programParams, kParamNames, kParam_Count);
    // The order is fixed by BindDepth, which uses index 0 for the transforms and index 1 for the
    // diffuse map's unit.
    const char* const depthNames[2] = {"transforms", "mapKd"};
    LoadProgram(depthProgram, depthProgramParams, depthNames, 2);
}

void DrBasicMaterial::BindSource(GrDevice* device, SharedRef meshdata, uint32_t index) {
    // SetDefaults clears sources and index, so it has to run before they are stored, and
    // RefreshFromSource after. An index out of range leaves the defaults with the source still
    // bound.
    SetDefaults();
    sourceMesh = std::move(meshdata);
    sourceIndex = index;
    RefreshFromSource(device);
}

void DrBasicMaterial::BindSceneSource(GrDevice* device, SharedRef scenedata, uint32_t index) {
    // This also drops any earlier mesh source, which would otherwise take precedence in
    // RefreshFromSource and hide the scene.
    SetDefaults();
    sourceScene = std::move(scenedata);
    sourceIndex = index;
    RefreshFromSource(device);
}

void DrBasicMaterial::RefreshFromSource(GrDevice* device) {
    if (const DtMeshdata* mesh = sourceMesh.As<DtMeshdata>()) {
        if (sourceIndex < mesh->materials.Count())
            SetFromRecord(device, mesh->materials[sourceIndex]);
        // Mesh data ends the search even when the index is out of range; the scene is not tried as
        // a fallback.
        return;
    }
    const DtScenedata* scene = sourceScene.As<DtScenedata>();
    if (scene && sourceIndex < scene->materials.Count())   // checked as for a mesh
        SetFromRecord(device, scene->materials[sourceIndex]);
}

DrBasicMaterial* DrBasicMaterial::CreateSubsetMaterial(GrDevice* device, SharedRef meshdata, uint32_t index) {
    // The cast is unchecked, so whatever class is registered under this name must derive from
    // DrBasicMaterial.
    DrBasicMaterial* material = static_cast<DrBasicMaterial*>(DrFactory::Create("DrBasicMaterial"));
    if (material)
        material->BindSource(device, std::move(meshdata), index);
    return material;
}
