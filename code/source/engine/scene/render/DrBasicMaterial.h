// DrBasicMaterial: the standard render material of meshes and scenes, built from an import-side
// material record, with its program choice, its binding for each command and its native form.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "scene/render/DrMaterial.h"

class DtMaterialRecord;
class GrTexture;

// Tags of the stored material forms.
const uint32_t kRenderMaterialTag_Current = 0xD6C25705;
const uint32_t kRenderMaterialTag_V4 = 0xD6C25704;
const uint32_t kRenderMaterialTag_V3 = 0xD6C25703;
const uint32_t kRenderMaterialTag_V2 = 0xD6C25702;
const uint32_t kRenderMaterialTag_V1 = 0xD6C25701;
const uint32_t kRenderMaterialTag_V0 = 0xD6C25700;
const uint32_t kRenderMaterialTag_Old = 0xD6C04257;

// Flag bits of DrBasicMaterial::flags.
const uint32_t kMatFlag_Wireframe = 0x1;      // raster word bit 0
const uint32_t kMatFlag_DepthTest = 0x2;      // depth word bit 0
const uint32_t kMatFlag_DepthWrite = 0x4;     // depth word bit 1; opaque materials only
const uint32_t kMatFlag_TwoSided = 0x8;       // no culling, normals of mirrored instances flipped
const uint32_t kMatFlag_OldAlphaTest = 0x10;  // kept from stored forms only
const uint32_t kMatFlag_Specular = 0x20;      // the record asked for diffuse and specular shading
const uint32_t kMatFlag_AlphaTest = 0x40;     // alpha test, the late opaque bucket, MAP_KD for depth
const uint32_t kMatFlag_GreenDown = 0x80;     // the normal map's green points down
const uint32_t kMatFlag_Displace = 0x100;     // the bump map displaces (geometry-stage program)
const uint32_t kMatFlag_VertexColor = 0x200;
const uint32_t kMatFlag_Translucent = 0x400;

// Indices into programParams.
enum DrProgramParam : uint32_t {
    kParam_Transforms = 0,
    kParam_Envdata,
    kParam_Matdata,
    kParam_MapKd,
    kParam_MapKs,
    kParam_MapNormal,
    kParam_MapBump,
    kParam_Count
};

// Members are public: the game's material derives from this class and keeps its layout. The maps
// and programs are counted references to texture and program resources; a map counts only once
// its resource loaded. Bind sets per command only what can differ between commands of one
// material; the rest only when the material changes. Used by the thread whose device draws it.
class DrBasicMaterial : public DrMaterial {
public:
    // No maps, no programs, parameter indices -1, then SetDefaults.
    DrBasicMaterial();
    // Copies every member, adding references to maps, programs and sources.
    DrBasicMaterial(const DrBasicMaterial& other);
    // Releases the depth program, the program, the scene and mesh sources and the bump, normal,
    // specular and diffuse maps, in that order.
    ~DrBasicMaterial() override;
    DrBasicMaterial& operator=(const DrBasicMaterial&) = delete;

    // "DrBasicMaterial".
    StringView TypeName() const override;
    // SetDefaults.
    void Clear() override;
    // SetDefaults, then one stored form, then SelectProgram with the thread's current device.
    // True for a whole form and for an unknown tag (which leaves the defaults); false when a known
    // form ends early (the material is then at its defaults).
    bool Read(SharedRef stream) override;
    // The current form (kRenderMaterialTag_Current).
    void Write(SharedRef stream) override;
    // False.
    bool Validate() override;
    // The depth-only path for commands in buckets 0x3000 and 0x3800, else the full path; true.
    bool Bind(GrDevice* device, const DrDrawInfo* info) override;
    // A new engine material (this class, whatever the object's class) with every member copied.
    virtual DrBasicMaterial* Clone() const;
    // Builds the switch lists from flags, lighting mode and loaded maps and, on a device with
    // shader programs, picks and loads the programs and looks up their parameters. Without a
    // device the programs stay as they are.
    virtual void SelectProgram(GrDevice* device);

    // Colours grey half-transparent, black specular and emissive, flags and modes 0, no maps, no
    // sources, index 0, the program of the empty name (none). The depth program and the
    // parameter indices stay.
    void SetDefaults();
    // Takes maps, modes, flags and colours from the record, then SelectProgram.
    void SetFromRecord(GrDevice* device, const DtMaterialRecord& record);
    // SetDefaults, keeps the mesh data (reference taken over) and index, then RefreshFromSource.
    void BindSource(GrDevice* device, SharedRef meshdata, uint32_t index);
    // The same with scene data as the source.
    void BindSceneSource(GrDevice* device, SharedRef scenedata, uint32_t index);
    // SetFromRecord with source record sourceIndex: of the mesh data when set and in range, else,
    // without mesh data, of the scene data when in range; nothing otherwise.
    void RefreshFromSource(GrDevice* device);
    // A new material from the factory's "DrBasicMaterial" (the game's class when registered)
    // bound to record index of the mesh data; null when the factory makes none.
    static DrBasicMaterial* CreateSubsetMaterial(GrDevice* device, SharedRef meshdata, uint32_t index);
    // The factory's creator of the built-in names.
    static DataObj* Creator();

    // The texture of a map whose resource loaded, else null.
    static GrTexture* LoadedTexture(const SharedRef& map);
    // The blend state word of a blend mode (the opaque word for 0 and for 9 and above).
    static uint32_t BlendWord(uint32_t blendMode);

    uint32_t flags;
    uint32_t blendMode;
    SharedRef diffuseMap;
    SharedRef specularMap;
    SharedRef normalMap;
    SharedRef bumpMap;
    uint32_t lightingMode;   // 0 not chosen, 1 unlit, 2 "LAMBERT,", 3 and 4 "BLINN,"
    Vec4 auxColor;           // w: the extra factor
    Vec4 diffuse;            // w: opacity
    Vec4 specular;           // w: shininess
    Vec4 emissive;           // w: bump amount
    SharedRef sourceMesh;    // DtMeshdata
    SharedRef sourceScene;   // DtScenedata; used only without sourceMesh
    uint32_t sourceIndex;
    SharedRef program;       // GrProgramResource
    int32_t programParams[kParam_Count];
    SharedRef depthProgram;  // GrProgramResource
    int32_t depthProgramParams[2];   // "transforms", "mapKd"

private:
    // The full path of Bind.
    void BindFull(GrDevice* device, const DrDrawInfo* info);
    // The depth-only path of Bind.
    void BindDepth(GrDevice* device, const DrDrawInfo* info);
};
