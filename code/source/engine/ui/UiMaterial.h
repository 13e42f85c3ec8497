// UiMaterial: the render state of what the UI canvas draws: program variant, texture, blend mode,
// scissor, multisampling and greyscale.
#pragma once
#include <atomic>
#include <cstdint>

#include "scene/render/DrMaterial.h"

class GrDevice;
class GrTexture;

// Program slots: plain, textured, font, and the same three in grey.
const uint32_t kUiProgramCount = 6;

class UiMaterial : public DrMaterial {
public:
    // Scissor off; takes a counted reference to the texture (null for untextured draws).
    UiMaterial(GrTexture* texture, int32_t blendMode, bool antialias, bool greyscale);
    // The same with the scissor rectangle (window pixels) on.
    UiMaterial(GrTexture* texture, const float scissor[4], int32_t blendMode, bool antialias, bool greyscale);
    // The last instance releases the shared programs; then the texture is released.
    ~UiMaterial() override;

    // "UiMaterial".
    StringView TypeName() const override;
    // Does nothing.
    void Clear() override;
    // Makes program, texture and state words current; false (the draw is skipped) when the program
    // of this state is missing or failed to load. Nothing is touched for an unchanged material.
    bool Bind(GrDevice* device, const DrDrawInfo* info) override;

    // Points the six shared program references at the effect of the device's type ("GrDeviceGl":
    // GLSL 1.10, "GrDeviceGl3": GLSL 1.40); other devices load nothing.
    static void LoadPrograms(GrDevice* device);
    // The program slot this state draws with (0-5).
    uint32_t ProgramIndex() const;
    // The blend state word of a blend mode.
    static uint32_t BlendWord(int32_t blendMode);
    // Live instances.
    static int32_t LiveCount();
    // Shared program reference i (a GrProgramResource), null when not loaded.
    static SharedRef& Program(uint32_t index);

    SharedRef texture;
    int32_t blendMode;
    float scissorRect[4];
    bool scissorOn;
    bool antialias;
    bool greyscale;
};
