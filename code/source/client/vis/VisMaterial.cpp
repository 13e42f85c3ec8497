// VisMaterial: the tank switches, the program choice from the tank effect files, and Bind.
#include "vis/VisMaterial.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "core/JsonValue.h"
#include "graphics/GrDevice.h"
#include "graphics/GrProgram.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderCommand.h"

// Builds the shader program names of the tank material and feeds those programs at each draw.
// SelectProgram turns the switches, the loaded maps and the process-wide voxel shadow flag into
// define lists, loads the programs these name and stores their uniform locations; Bind then writes
// uniforms through those locations. When the flag has changed since the choice, Bind calls
// SelectProgram before it draws with the main device. The tank's size, matrix and textures come
// from the one global scene object, and draws with another device get zeros, an identity matrix
// and null textures instead.
VisMaterialScene g_visMaterialScene;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Words of the pass constants block: the water absorption and the four floats after it.
const uint32_t kWord_Absorption = offsetof(DrPassConstants, absorption) / 4;
// Byte offsets divided by 4, because Bind reads the block float by float through ConstantWord;
// each of the two starts a run of four.
const uint32_t kWord_WaterExtra = offsetof(DrPassConstants, waterExtra) / 4;

// The order must follow the kParam_ constants: SelectProgram stores the location of name i in
// programParams[i], and Bind reads it back by constant.
const char* const kMainNames[kParam_Count] = {"transforms", "envdata", "matdata", "mapKd",
                                              "mapKs",      "mapNormal", "mapBump"};

// Atomic because a material may be built on a worker thread while the main thread changes the
// setting.
std::atomic<bool> g_voxelShadows{false};

// Loads a program resource; once it loaded, fills each location by name (-1 without a linked
// program). A program that does not load leaves the locations as they were.
bool LoadAndLookUp(const SharedRef& ref, int32_t* const* locations, const char* const* names, uint32_t count) {
    if (!ref)
        return false;
    GrProgramResource* resource = ref.As<GrProgramResource>();
    resource->Load();
    if (resource->State() != kState_LoadSuccess)
        return false;
    const GrProgram* linked = resource->program.As<GrProgram>();
    for (uint32_t i = 0; i < count; ++i)
        *locations[i] = linked ? linked->UniformLocation(names[i]) : -1;
    return true;
}

}  // namespace

VisMaterialScene::VisMaterialScene() : tankSize{0, 0, 0, 0} {
    std::memcpy(tankToUnit, kIdentity, sizeof tankToUnit);
}

// Maps x from -width/2..width/2 to 0..1, while y and z start at 0 and are only scaled. With width
// 100, x = -50 gives -50/100 + 0.5 = 0 and x = 50 gives 1. Element 12 is the x translation of a
// column-major matrix.
void VisMaterialScene::AttachTank(float width, float depth, float height) {
    std::memset(tankToUnit, 0, sizeof tankToUnit);
    tankToUnit[0] = width != 0 ? 1.0f / width : 0.0f;
    tankToUnit[5] = depth != 0 ? 1.0f / depth : 0.0f;
    tankToUnit[10] = height != 0 ? 1.0f / height : 0.0f;
    tankToUnit[12] = 0.5f;
    tankToUnit[15] = 1.0f;
    tankSize = Vec4{width, depth, height, 0};
}

void VisMaterialScene::DetachTank() {
    tankSize = Vec4{0, 0, 0, 0};
}

bool VisVoxelShadowSetting(const JsonValue* profile) {
    int32_t value = 0;
    // The null test stands first because the next operand dereferences profile. A read that GetInt
    // reports as failed counts as off.
    return profile && JsonValue::GetInt(profile->Find("settings.voxel_shadows"), value) && value != 0;
}

void VisMaterial::SetVoxelShadows(bool on) { g_voxelShadows.store(on, std::memory_order_release); }
bool VisMaterial::VoxelShadows() { return g_voxelShadows.load(std::memory_order_acquire); }

DataObj* CreateVisMaterial() { return new VisMaterial(); }

VisMaterial::VisMaterial() { std::memcpy(textureTransform, kIdentity, sizeof textureTransform); }

VisMaterial::~VisMaterial() { reflectionTexture.Reset(); }

StringView VisMaterial::TypeName() const { return "VisMaterial"; }

// Equal switches give equal text, since the order of the tests is fixed. A two-sided Lambert
// particle material with fog, blend mode 1 and a loaded diffuse map, voxel shadows off, gives
// "FOG,TWOSIDED,ALPHA,PREMULT,LAMBERT,CAUSTICS,MAP_KD,PARTICLE,".
String VisMaterial::MainDefines() const {
    // Joined to the list only in lighting modes 2, 3 and 4, so in other modes the voxel setting
    // does not alter the name.
    String lighting("CAUSTICS,");
    if (VoxelShadows())
        lighting += "VOXEL,";
    String list;
    if (fog)
        list += "FOG,";
    if (flags & kMatFlag_TwoSided)
        list += "TWOSIDED,";
    if (blendMode != 0 || (flags & kMatFlag_AlphaTest))
        list += "ALPHA,";
    if (blendMode == 1)
        list += "PREMULT,";
    if (lightingMode == 2) {
        list += "LAMBERT,";
        list.Append(lighting);
    } else if (lightingMode == 3 || lightingMode == 4) {
        list += "BLINN,";
        list.Append(lighting);
    }
    // Tests for a loaded texture, not just a set reference, as Bind does when it counts units. A
    // map that finishes loading later enters the name at the next SelectProgram.
    if (LoadedTexture(diffuseMap))
        list += "MAP_KD,";
    if (LoadedTexture(specularMap))
        list += "MAP_KS,";
    if (const GrTexture* normals = LoadedTexture(normalMap)) {
        list += "MAP_NORM,";
        if (normals->pixel_layout == kLayout_RG)
            list += "MN_2CH,";
        if (IsSignedType(normals->component_type))
            list += "MN_SIGNED,";
        if (flags & kMatFlag_GreenDown)
            list += "MN_GDOWN,";
    }
    if (LoadedTexture(bumpMap)) {
        list += "MAP_BUMP,";
        if (flags & kMatFlag_Displace)
            list += "DISPLACE,";
    }
    if (flags & kMatFlag_Translucent)
        list += "TRANSL,";
    if (reflection)
        list += "REFLECTION,";
    if (waves)
        list += "WAVES,";
    if (glass)
        list += "GLASS,";
    if (frame)
        list += "FRAME,";
    if (particle)
        list += "PARTICLE,";
    return list;
}

// Without an alpha test the depth pass needs no diffuse map, so the list is empty and the name
// ends at the prefix's colon.
String VisMaterial::DepthDefines() const {
    return (LoadedTexture(diffuseMap) && (flags & kMatFlag_AlphaTest)) ? String("MAP_KD,") : String();
}

void VisMaterial::SelectProgram(GrDevice*) {
    // The renderer's device decides, whichever thread builds the material: the worker's device is
    // a clone of it.
    const GrDevice* main = GrDevice::GetMain();
    // Returns before programChosen is touched, so a material that never got its programs here is
    // not chosen again by Bind.
    if (!main || !(main->caps.flags & kCaps_Shaders))
        return;
    StringView type = main->TypeName();
    const char* mainPrefix = nullptr;
    const char* depthPrefix = nullptr;
    if (!type.Differs("GrDeviceGl")) {
        mainPrefix = depthPrefix = "/repo/shaders/tankshader-glsl110.ysh:";
    } else if (!type.Differs("GrDeviceGl3")) {
        // The -G file is taken only when a bump map is loaded, displacement is on and the material
        // is no reflection. The depth program uses the plain file either way.
        const bool displaced = LoadedTexture(bumpMap) && (flags & kMatFlag_Displace) && !reflection;
        mainPrefix = displaced ? "/repo/shaders/tankshader-glsl150-G.ysh:" : "/repo/shaders/tankshader-glsl140.ysh:";
        depthPrefix = "/repo/shaders/tankshader-glsl140.ysh:";
    }
    // For an unknown device type both names stay, but the lookups below still run on whatever
    // programs the material already holds.
    if (mainPrefix) {
        programChosen = true;
        // Recorded before MainDefines reads the flag again. If the setting flips once between the
        // two reads, the record holds the older value and the next Bind with the main device sees
        // the difference and chooses again.
        voxelChosen = VoxelShadows();
        String mainName(mainPrefix);
        mainName.Append(MainDefines());
        GrProgramResource::SetFromPath(program, std::move(mainName));
        String depthName(depthPrefix);
        depthName.Append(DepthDefines());
        GrProgramResource::SetFromPath(depthProgram, std::move(depthName));
    }

    // Pointers rather than one array, because the targets lie partly in programParams and partly
    // in separate fields. Both arrays must be filled in step.
    int32_t* mainLocations[kParam_Count + 4];
    const char* names[kParam_Count + 4];
    for (uint32_t i = 0; i < kParam_Count; ++i) {
        mainLocations[i] = &programParams[i];
        names[i] = kMainNames[i];
    }
    int32_t* const own[4] = {&miscdataLocation, &extraTransformsLocation, &mapVoxelLocation, &mapWavesLocation};
    const char* const ownNames[4] = {"miscdata", "extra_transforms", "mapVoxel", "mapWaves"};
    for (uint32_t i = 0; i < 4; ++i) {
        mainLocations[kParam_Count + i] = own[i];
        names[kParam_Count + i] = ownNames[i];
    }
    LoadAndLookUp(program, mainLocations, names, kParam_Count + 4);
    // The depth program has its own numbering: mapKd is entry 1 here but entry 3 in the main list.
    int32_t* depthLocations[2] = {&depthProgramParams[0], &depthProgramParams[1]};
    const char* const depthNames[2] = {"transforms", "mapKd"};
    LoadAndLookUp(depthProgram, depthLocations, depthNames, 2);
}

bool VisMaterial::Bind(GrDevice* device, const DrDrawInfo* info) {
    // The player switches voxel shadows while the tank is shown: a material whose program was
    // chosen under the other setting chooses again at its first draw with the main device (the
    // first command of a material in the queue binds its program anew).
    if (programChosen && voxelChosen != VoxelShadows() && device == GrDevice::GetMain())
        SelectProgram(device);
    // Comes before the uniforms below, which name no program and so go to the one this call bound.
    const bool result = DrBasicMaterial::Bind(device, info);
    const DrRenderCommand* command = info->command;
    // Buckets are compared by number: those below kBucket_Opaque are the depth passes, which use
    // none of the tank's uniforms.
    if (command->bucket < kBucket_Opaque)
        return result;
    // The renderer swaps its tank and textures on the main thread; a draw on another thread's
    // device (the worker's thumbnails) takes none of them.
    const bool mainThread = device == GrDevice::GetMain();
    const VisMaterialScene& scene = g_visMaterialScene;

    // Uniform values stay with the program: after a draw of the same material under the same
    // constants only the command's own colours can differ. A depth-only draw before it bound the
    // other program.
    const DrRenderCommand* previous = info->previous;
    const bool fresh = info->materialChanged || info->constantsChanged || !previous || previous->bucket < kBucket_Opaque;
    const Vec4& colour = command->drawParams[0];
    const Vec4& overlay = command->drawParams[1];
    // The comparison may dereference previous because fresh is already true when previous is null.
    // Two draws in a row with the same material, constants and colours skip this upload.
    if (fresh || std::memcmp(previous->drawParams, command->drawParams, sizeof command->drawParams) != 0) {
        // Five rows of the miscdata array: absorption, the extra water floats, draw colour,
        // overlay and tank size. The copy below fills the last three, and the colour's fourth
        // component is sent as 0.
        float misc[5][4];
        for (uint32_t i = 0; i < 4; ++i) {
            misc[0][i] = info->ConstantWord(kWord_Absorption + i);
            misc[1][i] = info->ConstantWord(kWord_WaterExtra + i);
        }
        const Vec4 size = mainThread ? scene.tankSize : Vec4{0, 0, 0, 0};
        const float rows[3][4] = {{colour.x, colour.y, colour.z, 0}, {overlay.x, overlay.y, overlay.z, overlay.w},
                                  {size.x, size.y, size.z, size.w}};
        std::memcpy(misc[2], rows, sizeof rows);
        device->SetUniformVec4Array(miscdataLocation, 5, &misc[0][0]);
    }

    if (reflection) {
        // extra_transforms carries the texture transform here and the tank-to-unit matrix in the
        // other path, hence the return before that path. Texture units belong to the device, not
        // the program, so the textures are set at each draw while the uniforms wait for fresh.
        if (fresh) {
            device->SetUniformMat4Array(extraTransformsLocation, 1, textureTransform);
            device->SetUniformInt(programParams[kParam_MapKd], 0);
        }
        device->SetTexture(0, reflectionTexture.As<GrTexture>());
        if (waves) {
            if (fresh)
                device->SetUniformInt(mapWavesLocation, 1);
            device->SetTexture(1, mainThread ? scene.surfaceWaves.As<GrTexture>() : nullptr);
        }
        return result;
    }
    if (command->bucket >= kBucket_Interface)
        return result;
    if (fresh)
        device->SetUniformMat4Array(extraTransformsLocation, 1, mainThread ? scene.tankToUnit : kIdentity);
    // Counts the loaded maps so that the tank's textures take the units after them. With a diffuse
    // and a normal map loaded, the voxel volume gets unit 2 and the waves unit 3.
    uint32_t unit = 0;
    for (const SharedRef* map : {&diffuseMap, &specularMap, &normalMap, &bumpMap})
        if (LoadedTexture(*map))
            unit++;
    // A location of -1 means the program has no voxel sampler; no unit is spent on it and the
    // waves move down by one.
    if (mapVoxelLocation != -1) {
        if (fresh)
            device->SetUniformInt(mapVoxelLocation, int32_t(unit));
        device->SetTexture(unit, mainThread ? scene.voxelVolume.As<GrTexture>() : nullptr);
        unit++;
    }
    if (fresh)
        device->SetUniformInt(mapWavesLocation, int32_t(unit));
    device->SetTexture(unit, mainThread ? scene.surfaceWaves.As<GrTexture>() : nullptr);
    return result;
}
