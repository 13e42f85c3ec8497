// VisMaterial: the material of everything drawn inside the tank: its program from the tank effect
// files and what it binds beyond the engine material (water, draw colour, reflections, voxel
// shadows, waves), and the renderer state it reads.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "scene/render/DrBasicMaterial.h"

class GrDevice;
class JsonValue;

// The renderer state the tank material binds. Written on the main thread only; Bind reads it only
// when it draws with the main device, so a thumbnail drawn on the worker never sees it change.
struct VisMaterialScene {
    SharedRef voxelVolume;     // GrTexture: the voxel shadow volume, null until the renderer has one
    SharedRef surfaceWaves;    // GrTexture: slopes and curvature of the water surface
    float tankToUnit[16];      // column-major: tank coordinates to the voxel volume's unit cube
    Vec4 tankSize;             // width, depth, height of the attached tank, then 0; all 0 without one

    // No textures, the identity matrix, no tank.
    VisMaterialScene();
    // The tank's size and its tank-to-unit matrix: x / W + 0.5, y / D, z / H (a zero extent gives
    // a zero column, so nothing non-finite reaches the programs).
    void AttachTank(float width, float depth, float height);
    // No tank: size 0; the matrix stays the last tank's (nothing of a tank is drawn without one).
    void DetachTank();
};
extern VisMaterialScene g_visMaterialScene;

// "settings.voxel_shadows" of a profile: on when it reads as a non-zero integer.
bool VisVoxelShadowSetting(const JsonValue* profile);

// Derives from the engine material and keeps its layout; the switches are the tank's own program
// choices. Whoever changes a switch, a map or the reflection texture calls SelectProgram again.
class VisMaterial : public DrBasicMaterial {
public:
    // The engine material's defaults, fog on, the other switches off, no program chosen.
    VisMaterial();
    VisMaterial(const VisMaterial&) = delete;
    VisMaterial& operator=(const VisMaterial&) = delete;
    // Releases the reflection texture, then the engine material's references.
    ~VisMaterial() override;

    // "VisMaterial".
    StringView TypeName() const override;
    // With the main device, first the programs chosen again when the voxel shadow setting changed
    // since SelectProgram. The engine material's binding; outside the depth buckets then "miscdata" and, with the
    // reflection switch, the texture transform and the reflection image (and the waves); without
    // it, below the UI bucket, the tank-to-unit matrix, the voxel volume and the waves. The
    // engine material's result.
    bool Bind(GrDevice* device, const DrDrawInfo* info) override;
    // Picks the main and depth programs from the tank effect files for the main device's type
    // (the argument is not used) and looks up their uniforms; with a main device lacking
    // programs, or of another type, the programs stay as they are.
    void SelectProgram(GrDevice* device) override;

    // The define lists SelectProgram passes, in their order.
    String MainDefines() const;
    String DepthDefines() const;

    // The voxel shadow setting SelectProgram reads, copied here by the main thread.
    static void SetVoxelShadows(bool on);
    static bool VoxelShadows();

    bool fog = true;
    bool particle = false;
    bool reflection = false;
    bool waves = false;
    bool glass = false;
    bool frame = false;
    float textureTransform[16];    // column-major: world to the reflection image's clip space
    SharedRef reflectionTexture;   // GrTexture
    int32_t miscdataLocation = -1;
    int32_t extraTransformsLocation = -1;
    int32_t mapVoxelLocation = -1;
    int32_t mapWavesLocation = -1;
    bool programChosen = false;    // SelectProgram chose the programs from the tank effect files
    bool voxelChosen = false;      // the voxel shadow setting they were chosen under
};

// The factory creator registered under "DrBasicMaterial": a new VisMaterial.
DataObj* CreateVisMaterial();
