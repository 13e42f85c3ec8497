// DtMaterialRecord: the import side's surface material (flags, modes, colours, factors, six
// texture slots) with its versioned native form and its validation.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/Stream.h"
#include "core/String.h"

// Tags of the stored record versions.
const uint32_t kMaterialTag_Current = 0xD74A7E08;
const uint32_t kMaterialTag_V7 = 0xD74A7E07;
const uint32_t kMaterialTag_V6 = 0xD74A7E06;
const uint32_t kMaterialTag_V5 = 0xD74A7E05;
const uint32_t kMaterialTag_V4 = 0xD74A7E04;
const uint32_t kMaterialTag_V3 = 0xD74A7E03;
const uint32_t kMaterialTag_Old2 = 0xD74E4A02;
const uint32_t kMaterialTag_Old1 = 0xD74E4A01;

// Texture slot roles.
const uint32_t kMaterialSlot_Ambient = 0;
const uint32_t kMaterialSlot_Diffuse = 1;
const uint32_t kMaterialSlot_Specular = 2;
const uint32_t kMaterialSlot_Emissive = 3;
const uint32_t kMaterialSlot_Bump = 4;
const uint32_t kMaterialSlot_Extra = 5;
const uint32_t kMaterialSlotCount = 6;

// Flag bits of the record.
const uint32_t kMaterialFlag_Wireframe = 0x1;
const uint32_t kMaterialFlag_TwoSided = 0x2;
const uint32_t kMaterialFlag_OldTrailing = 0x8;
const uint32_t kMaterialFlag_KeepDiffuse = 0x100;
const uint32_t kMaterialFlag_KeepOpacity = 0x200;
const uint32_t kMaterialFlag_KeepSpecular = 0x400;
const uint32_t kMaterialFlag_KeepShininess = 0x800;

// One map of a material: the authored path, the texture resource it resolved to, and bit 0 of
// the slot flag when the map is in use.
struct DtTextureSlot {
    String path;
    SharedRef texture;
    uint32_t flags = 0;

    // Path empty, texture released, flag 0.
    void Clear();
};

// A value type: copies share name and path blocks and add a reference to each texture; moves
// take them over. Destruction releases the slots from 5 down to 0, then the name.
class DtMaterialRecord {
public:
    // Every field at its default (SetDefaults).
    DtMaterialRecord() { SetDefaults(); }

    // Name empty, flags and modes 0, ambient/specular/emissive black, diffuse 0.5 grey, factors 0
    // except opacity 1, every slot cleared (textures released).
    void SetDefaults();
    // Reads one record of any stored version into this one; versions that store nothing leave it
    // unchanged, an unknown tag is taken as the start of an untagged old record. False when the
    // stream ended inside the record.
    bool Read(Stream& stream);
    // Writes the current version (kMaterialTag_Current), slots in the order 0, 1, 2, 3, 5, 4.
    void Write(Stream& stream) const;
    // True when the shading mode is at most 4 and the blending mode at most 10 (signed); otherwise
    // logs the first problem as an error, prefixed with the record's name, and answers false.
    bool Validate() const;

    String name;
    uint32_t flags;
    int32_t shadingMode;   // 0 render material's choice, 1 constant, 2 diffuse, 3 diffuse + specular, 4
    int32_t blendingMode;  // 0 none, 1-10 blend modes
    Vec3 ambient;
    Vec3 diffuse;
    Vec3 specular;
    Vec3 emissive;
    float reservedFactor;
    float shininess;  // log2(specular exponent) / 12
    float opacity;
    float bumpAmount;
    float extraFactor;
    DtTextureSlot slots[kMaterialSlotCount];

private:
    // The untagged body of the oldest records (also behind tag kMaterialTag_Old1).
    bool ReadOldBody(Stream& stream);
};

// A colour component authored in gamma 2.2 brought to linear: the engine's fast power c^2.2 (0
// stays 0). Shared by every reader of authored colours so they agree bit for bit.
float DtGammaToLinear(float c);
// DtGammaToLinear of each component.
Vec3 DtGammaToLinear(const Vec3& c);

// Rewrites backslashes in the paths of slots 1, 2, 5 and 4 of every record and points their
// textures at the resolved paths: absolute paths as they are, "./x" as directory + "/x", others
// joined to the directory; empty paths get a null texture. Slots 0 and 3 are left alone.
void ResolveMaterialTexturePaths(Array<DtMaterialRecord>& materials, const String& directory);
